// Field texts (see field_codec.h).
#include "platform/table/disk/field_codec.h"

#include <algorithm>
#include <charconv>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace dv::codec {

namespace {

// Days since the civil epoch for a proleptic Gregorian date (H. Hinnant's algorithm), shifted to
// Julian day numbers: 2000-01-01 is 2451545.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

void civil_from_days(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(yy + (m <= 2));
}

constexpr int64_t kJulianOfEpoch = 2440588;  // 1970-01-01

bool parse_ymd(std::string_view s, int& y, int& m, int& d) {
  if (s.size() != 8) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  y = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
  m = (s[4] - '0') * 10 + (s[5] - '0');
  d = (s[6] - '0') * 10 + (s[7] - '0');
  static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  int max = mdays[m - 1] + (m == 2 && leap ? 1 : 0);
  return d <= max;
}

}  // namespace

double parse_number(std::string_view t) {
  size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  // The usual field text, [-]digits[.digits] with at most 15 digits, exactly: the digits as an
  // integer divided by a power of ten are both exact doubles, and one division rounds correctly.
  {
    static const double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* p = t.data() + i;
    const char* const end = t.data() + t.size();
    const bool neg = p < end && *p == '-';
    if (neg) ++p;
    uint64_t digits = 0;  // may wrap past 19 digits; then unused
    const char* first = p;
    while (p < end && unsigned(*p - '0') < 10) digits = digits * 10 + unsigned(*p++ - '0');
    size_t count = size_t(p - first), frac = 0;
    if (p < end && *p == '.') {
      const char* f = ++p;
      while (p < end && unsigned(*p - '0') < 10) digits = digits * 10 + unsigned(*p++ - '0');
      frac = size_t(p - f);
      count += frac;
    }
    if (p == end && count > 0 && count <= 15) {
      double v = double(digits);
      if (frac > 0) v /= kPow10[frac];
      return neg ? -v : v;
    }
  }
  if (i < t.size() && t[i] == '+') ++i;
  double v = 0;
  auto r = std::from_chars(t.data() + i, t.data() + t.size(), v, std::chars_format::fixed);
  if (r.ec != std::errc()) return 0;
  return v;
}

namespace {

// format_number's text without the formatter: the digits the formatter gives, which round the
// exact value of |v| x 10^dec to the nearest whole number, a tie to the even one. False: too
// large, the formatter decides.
bool format_scaled(double v, int width, int dec, char* out) {
  static const double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const double a = std::fabs(v);
  const double x = a * kPow10[dec];
  // Below 2^40 the product is off by less than 2^-12 from the exact one.
  if (!(x < 1099511627776.0)) return false;
  const double whole = std::floor(x);
  const double frac = x - whole;  // exact
  bool up = frac > 0.5;
  if (std::fabs(frac - 0.5) < 1e-3) {
    // Near a tie the product's rounding decides: the exact product is x + err (err exact by the
    // fused multiply-add). frac - 0.5 is exact here and, when not zero, a multiple of x's last
    // place, so larger than |err|; when zero, err's sign decides, and a true tie goes to even.
    const double d = frac - 0.5;
    const double err = std::fma(a, kPow10[dec], -x);
    up = d != 0 ? d > 0 : err != 0 ? err > 0 : (uint64_t(whole) & 1) != 0;
  }
  uint64_t n = uint64_t(whole) + (up ? 1 : 0);
  const bool minus = v < 0 && n != 0;  // a value that shows as zero has no minus
  // The digits, last first, two at a time; at least dec + 1 of them.
  static constexpr std::array<char, 200> kPairs = [] {
    std::array<char, 200> a{};
    for (int i = 0; i < 100; ++i) {
      a[size_t(2 * i)] = char('0' + i / 10);
      a[size_t(2 * i + 1)] = char('0' + i % 10);
    }
    return a;
  }();
  char digits[24];
  int len = 0;
  for (; n >= 100; n /= 100) {
    const char* d = &kPairs[size_t(n % 100) * 2];
    digits[len++] = d[1];
    digits[len++] = d[0];
  }
  digits[len++] = char('0' + n % 10);
  if (n >= 10) digits[len++] = char('0' + n / 10);
  while (len <= dec) digits[len++] = '0';
  const int n_out = len + (dec > 0 ? 1 : 0) + (minus ? 1 : 0);
  if (n_out > width) return false;
  char* p = out + width;
  for (int i = 0; i < len; ++i) {
    if (dec > 0 && i == dec) *--p = '.';
    *--p = digits[i];
  }
  if (minus) *--p = '-';
  std::memset(out, ' ', size_t(p - out));
  return true;
}

// Whether a number's text is already what format_number makes of it: [-]digits, with "." and
// exactly dec digits after it when dec > 0, no leading zero before another digit, no minus
// before a zero, at most 14 digits (so that the text and its double stand for each other).
bool stored_form(std::string_view t, int dec) {
  size_t i = 0;
  const bool neg = !t.empty() && t[0] == '-';
  if (neg) ++i;
  const size_t int_start = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  const size_t int_len = i - int_start;
  if (int_len == 0 || (int_len > 1 && t[int_start] == '0')) return false;
  size_t digits = int_len;
  bool nonzero = int_len > 1 || t[int_start] != '0';
  if (dec > 0) {
    if (i >= t.size() || t[i] != '.') return false;
    ++i;
    for (int k = 0; k < dec; ++k, ++i) {
      if (i >= t.size() || t[i] < '0' || t[i] > '9') return false;
      nonzero = nonzero || t[i] != '0';
    }
    digits += size_t(dec);
  }
  return i == t.size() && digits <= 14 && (!neg || nonzero);
}

}  // namespace

bool format_number(double v, int width, int dec, char* out) {
  if (width <= 0) return false;
  if (!std::isfinite(v) || std::fabs(v) >= 1e20) {
    return false;
  }
  // Nudge away from zero by a few units in the last place so that values such as 2.675, stored
  // as 2.67499999..., round the way their decimal text says.
  double nudged = v + v * 4.0e-16;
  if (dec >= 0 && dec <= 15 && format_scaled(nudged, width, dec, out)) return true;
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%.*f", dec, nudged);
  if (n <= 0 || n >= int(sizeof buf)) return false;
  const char* p = buf;
  if (buf[0] == '-') {
    bool all_zero = true;
    for (int i = 1; i < n; ++i)
      if (buf[i] >= '1' && buf[i] <= '9') all_zero = false;
    if (all_zero) {
      ++p;
      --n;
    }
  }
  if (n > width) return false;
  std::memset(out, ' ', size_t(width - n));
  std::memcpy(out + (width - n), p, size_t(n));
  return true;
}

std::string trimmed_number(std::string_view stored, int dec) {
  size_t i = 0;
  while (i < stored.size() && stored[i] == ' ') ++i;
  if (i == stored.size()) {
    std::string z = "0";
    if (dec > 0) {
      z += '.';
      z.append(size_t(dec), '0');
    }
    return z;
  }
  return std::string(stored.substr(i));
}

int32_t day_from_stored(std::string_view s) {
  int y, m, d;
  if (!parse_ymd(s, y, m, d)) return 0;
  return int32_t(days_from_civil(y, unsigned(m), unsigned(d)) + kJulianOfEpoch);
}

bool valid_stored_date(std::string_view s) {
  int y, m, d;
  return parse_ymd(s, y, m, d);
}

void stored_from_day(int32_t day, char* out) {
  if (day <= 0) {
    std::memset(out, ' ', 8);
    return;
  }
  int y, m, d;
  civil_from_days(int64_t(day) - kJulianOfEpoch, y, m, d);
  if (y < 1 || y > 9999) {
    std::memset(out, ' ', 8);
    return;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
  std::memcpy(out, buf, 8);
}

bool encode_text(std::string_view name, char type, int width, int decimals, std::string_view text,
                 uint8_t* dst, std::string& err) {
  const size_t w = size_t(width);
  auto trimmed = [&] {
    size_t a = 0, b = text.size();
    while (a < b && text[a] == ' ') ++a;
    while (b > a && text[b - 1] == ' ') --b;
    return text.substr(a, b - a);
  };
  switch (type) {
    case 'N':
    case 'F': {
      std::string_view t = trimmed();
      if (t.empty()) {
        std::memset(dst, ' ', w);
        return true;
      }
      if (t.size() <= w && stored_form(t, decimals)) {
        std::memset(dst, ' ', w - t.size());
        std::memcpy(dst + (w - t.size()), t.data(), t.size());
        return true;
      }
      if (!format_number(parse_number(t), width, decimals, reinterpret_cast<char*>(dst))) {
        err = "number " + std::string(t) + " does not fit field " + std::string(name);
        return false;
      }
      return true;
    }
    case 'D': {
      std::string_view t = trimmed();
      if (valid_stored_date(t))
        std::memcpy(dst, t.data(), 8);
      else
        std::memset(dst, ' ', w);
      return true;
    }
    case 'L': {
      std::string_view t = trimmed();
      dst[0] = t.empty() ? ' ' : (logical_true(uint8_t(t[0])) ? 'T' : 'F');
      if (w > 1) std::memset(dst + 1, ' ', w - 1);
      return true;
    }
    default: {
      size_t n = std::min(w, text.size());
      std::memcpy(dst, text.data(), n);
      std::memset(dst + n, ' ', w - n);
      return true;
    }
  }
}

MemoPointer read_memo_pointer(const uint8_t* f, uint32_t width, uint32_t& block) {
  block = 0;
  if (width == 4) {
    block = uint32_t(f[0]) | uint32_t(f[1]) << 8 | uint32_t(f[2]) << 16 | uint32_t(f[3]) << 24;
    return block ? MemoPointer::Block : MemoPointer::None;
  }
  uint64_t v = 0;
  bool large = false;
  for (uint32_t i = 0; i < width; ++i) {
    uint8_t c = f[i];
    if (c >= '0' && c <= '9') {
      v = v * 10 + uint32_t(c - '0');
      if (v > kLargestMemoBlock) {
        large = true;
        v = 0;
      }
    } else if (c != ' ' && c != 0) {
      return MemoPointer::NotANumber;
    }
  }
  if (large) return MemoPointer::TooLarge;
  block = uint32_t(v);
  return block ? MemoPointer::Block : MemoPointer::None;
}

uint32_t memo_block(const uint8_t* f, uint32_t width) {
  uint32_t block = 0;
  read_memo_pointer(f, width, block);
  return block;
}

void put_memo_block(uint8_t* f, uint32_t width, uint32_t block) {
  if (width == 4) {
    f[0] = uint8_t(block);
    f[1] = uint8_t(block >> 8);
    f[2] = uint8_t(block >> 16);
    f[3] = uint8_t(block >> 24);
    return;
  }
  std::memset(f, ' ', width);
  if (block == 0) return;
  char buf[16];
  int n = std::snprintf(buf, sizeof buf, "%u", block);
  if (n > int(width)) return;
  std::memcpy(f + (width - uint32_t(n)), buf, size_t(n));
}

}  // namespace dv::codec
