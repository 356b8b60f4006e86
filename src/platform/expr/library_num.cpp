// Library: numbers (STR STRZERO VAL INT ROUND ABS MIN MAX MOD) and dates (DATE TIME CTOD DTOC
// DTOS YEAR MONTH DAY DOW CDOW CMONTH).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/expr/library.h"

namespace dv::detail {

int64_t to_int(double d) {
  constexpr double kLimit = 9007199254740992.0;  // 2^53
  if (std::isnan(d)) return 0;
  if (d >= kLimit) return int64_t(kLimit);
  if (d <= -kLimit) return -int64_t(kLimit);
  return int64_t(std::trunc(d));
}

double round_half_away(double x, int decimals) {
  if (!std::isfinite(x)) return x;
  decimals = std::max(-15, std::min(15, decimals));
  const double p = std::pow(10.0, std::abs(decimals));
  double y = decimals >= 0 ? x * p : x / p;
  double a = std::fabs(y);
  if (a >= 4503599627370496.0) return x;  // 2^52: no fraction left to round
  double f = std::floor(a);
  bool up = a - f >= 0.5 - 1e-9;
  if (decimals >= 0) {
    // The number as typed: the shortest decimal text that reads back as x. Its digits up to the
    // place kept are the whole part, the next digit says which way; x * p may have missed a tie
    // by more than any fixed hair (1234567.015 * 100 is 123456701.49999999).
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::fixed);
    if (ec == std::errc()) {
      double whole = 0;
      int kept = -1;  // fraction digits taken so far; -1 before the point
      char next = '0';
      for (const char* c = buf; c < end; ++c) {
        if (*c == '.') {
          kept = 0;
        } else if (kept < 0 || kept < decimals) {
          whole = whole * 10 + (*c - '0');
          if (kept >= 0) ++kept;
        } else {
          next = *c;
          break;
        }
      }
      for (kept = std::max(kept, 0); kept < decimals; ++kept) whole *= 10;
      f = whole;
      // A tie the binary form of a computed number missed by a hair (1.1 * 1.15 is
      // 1.2649999999999999) still rounds up.
      up = next >= '5' || a - f >= 0.5 - 1e-9;
    }
  }
  if (up) f += 1;
  f = std::copysign(f, y);
  double r = decimals >= 0 ? f / p : f * p;
  return r == 0 ? 0.0 : r;  // no negative zero
}

void str_into(const Value& n, int width, int decimals, std::string& out) {
  const double x = n.num();
  int dec;
  if (decimals >= 0)
    dec = decimals;
  else if (width >= 0)
    dec = 0;
  else if (n.decimals() >= 0)
    dec = n.decimals();
  else
    dec = x == std::floor(x) ? 0 : 2;
  dec = std::min(dec, 15);
  int w = width;
  if (w < 0) w = n.width() >= 0 && decimals < 0 ? n.width() : 10 + (dec > 0 ? dec + 1 : 0);
  check_length(size_t(w));
  out.clear();
  if (!std::isfinite(x)) {
    out.assign(size_t(w), '*');
    return;
  }
  char buf[400];
  double r = round_half_away(x, dec);
  int len = std::snprintf(buf, sizeof buf, "%.*f", dec, r);
  if (len < 0 || len >= int(sizeof buf) || len > w) {
    out.assign(size_t(w), '*');
    return;
  }
  out.assign(size_t(w - len), ' ');
  out.append(buf, size_t(len));
}

namespace {

void fn_str(Args a, Value& out, const CallCtx& ctx) {
  num_arg(a, 0, ctx);
  int w = -1, d = -1;
  if (a.has(1)) {
    int64_t v = int_arg(a, 1, ctx);
    if (v < 1) arg_error(ctx);
    w = int(std::min<int64_t>(v, int64_t(kMaxTextLength) + 1));
  }
  if (a.has(2)) d = int(std::max<int64_t>(0, std::min<int64_t>(int_arg(a, 2, ctx), 15)));
  str_into(a[0], w, d, out.make_text());
}

void fn_strzero(Args a, Value& out, const CallCtx& ctx) {
  fn_str(a, out, ctx);
  std::string& s = out.str();
  if (s.empty() || s[0] == '*') return;
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') s[i++] = '0';
  size_t minus = s.find('-');
  if (minus != std::string::npos && minus > 0) {  // "00-5" -> "-005"
    s[minus] = '0';
    s[0] = '-';
  }
}

void fn_val(Args a, Value& out, const CallCtx& ctx) {
  const std::string& s = text_arg(a, 0, ctx);
  size_t i = s.find_first_not_of(' ');
  if (i == std::string::npos) {
    out.set_number(0, -1, 0);
    return;
  }
  bool neg = false;
  if (s[i] == '+' || s[i] == '-') neg = s[i++] == '-';
  size_t start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  int decimals = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      ++i;
      ++decimals;
    }
  }
  double v = 0;
  if (i > start && !(i == start + 1 && s[start] == '.')) {
    auto r = std::from_chars(s.data() + start, s.data() + i, v);
    if (r.ec != std::errc() || !std::isfinite(v)) v = 0;
  }
  out.set_number(neg ? -v : v, -1, decimals);
}

void fn_int(Args a, Value& out, const CallCtx& ctx) {
  double t = std::trunc(num_arg(a, 0, ctx));
  out.set_number(t == 0 ? 0.0 : t, -1, 0);
}

void fn_round(Args a, Value& out, const CallCtx& ctx) {
  double x = num_arg(a, 0, ctx);
  int64_t d = int_arg(a, 1, ctx);
  d = std::max<int64_t>(-15, std::min<int64_t>(15, d));
  out.set_number(round_half_away(x, int(d)), -1, int(std::max<int64_t>(d, 0)));
}

void fn_abs(Args a, Value& out, const CallCtx& ctx) {
  out.set_number(std::fabs(num_arg(a, 0, ctx)), a[0].width(), a[0].decimals());
}

void min_max(Args a, Value& out, const CallCtx& ctx, bool want_max) {
  const Value& x = a[0];
  const Value& y = a[1];
  if (x.is_num() && y.is_num()) {
    const Value& r = (want_max ? x.num() >= y.num() : x.num() <= y.num()) ? x : y;
    out.set_number(r.num(), r.width(), r.decimals());
  } else if (x.is_date() && y.is_date()) {
    out.set_date(want_max ? std::max(x.day(), y.day()) : std::min(x.day(), y.day()));
  } else {
    arg_error(ctx);
  }
}

void fn_min(Args a, Value& out, const CallCtx& ctx) { min_max(a, out, ctx, false); }
void fn_max(Args a, Value& out, const CallCtx& ctx) { min_max(a, out, ctx, true); }

void fn_mod(Args a, Value& out, const CallCtx& ctx) {
  double x = num_arg(a, 0, ctx), y = num_arg(a, 1, ctx);
  if (y == 0) {
    out.set_number(x, -1, a[0].decimals());
    return;
  }
  double r = std::fmod(x, y);
  if (r != 0 && ((r < 0) != (y < 0))) r += y;  // the sign of the divisor
  out.set_number(r, -1, -1);
}

std::tm local_now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

void fn_date(Args, Value& out, const CallCtx&) {
  std::tm tm = local_now();
  out.set_date(julian_from_ymd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday));
}

void fn_time(Args, Value& out, const CallCtx&) {
  std::tm tm = local_now();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour % 100, tm.tm_min % 100, tm.tm_sec % 100);
  out.set_text(buf);
}

void fn_ctod(Args a, Value& out, const CallCtx& ctx) { out.set_date(ctod(text_arg(a, 0, ctx))); }

void fn_dtoc(Args a, Value& out, const CallCtx& ctx) { out.set_text(dtoc(date_arg(a, 0, ctx))); }

void fn_dtos(Args a, Value& out, const CallCtx& ctx) { out.set_text(dtos(date_arg(a, 0, ctx))); }

void date_part(Args a, Value& out, const CallCtx& ctx, int which) {
  int32_t d = date_arg(a, 0, ctx);
  int parts[3] = {0, 0, 0};
  if (d > 0) ymd_from_julian(d, parts[0], parts[1], parts[2]);
  out.set_number(parts[which], -1, 0);
}

void fn_year(Args a, Value& out, const CallCtx& ctx) { date_part(a, out, ctx, 0); }
void fn_month(Args a, Value& out, const CallCtx& ctx) { date_part(a, out, ctx, 1); }
void fn_day(Args a, Value& out, const CallCtx& ctx) { date_part(a, out, ctx, 2); }

void fn_dow(Args a, Value& out, const CallCtx& ctx) { out.set_number(day_of_week(date_arg(a, 0, ctx)), -1, 0); }

void fn_cdow(Args a, Value& out, const CallCtx& ctx) {
  static const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};
  int w = day_of_week(date_arg(a, 0, ctx));
  out.set_text(w == 0 ? "" : kDays[w - 1]);
}

void fn_cmonth(Args a, Value& out, const CallCtx& ctx) {
  static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
  int32_t d = date_arg(a, 0, ctx);
  if (d <= 0) {
    out.set_text("");
    return;
  }
  int y, m, dd;
  ymd_from_julian(d, y, m, dd);
  out.set_text(kMonths[m - 1]);
}

const LibEntry kEntries[] = {
    {"STR", fn_str, 1, 3},      {"STRZERO", fn_strzero, 1, 3}, {"VAL", fn_val, 1, 1},
    {"INT", fn_int, 1, 1},      {"ROUND", fn_round, 2, 2},     {"ABS", fn_abs, 1, 1},
    {"MIN", fn_min, 2, 2},      {"MAX", fn_max, 2, 2},         {"MOD", fn_mod, 2, 2},
    {"DATE", fn_date, 0, 0},    {"TIME", fn_time, 0, 0},       {"CTOD", fn_ctod, 1, 1},
    {"DTOC", fn_dtoc, 1, 1},    {"DTOS", fn_dtos, 1, 1},       {"YEAR", fn_year, 1, 1},
    {"MONTH", fn_month, 1, 1},  {"DAY", fn_day, 1, 1},         {"DOW", fn_dow, 1, 1},
    {"CDOW", fn_cdow, 1, 1},    {"CMONTH", fn_cmonth, 1, 1},
};

}  // namespace

std::span<const LibEntry> number_functions() { return kEntries; }

}  // namespace dv::detail
