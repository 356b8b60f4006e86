// Dates of Value: Julian day numbers, their "YYYYMMDD" and "mm/dd/yy" texts, the century window.
#include "platform/value.h"

#include <cstdio>

namespace dv {

namespace {

int g_century_window = 1930;

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int32_t julian_from_ymd(int y, int m, int d) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > days_in_month(y, m)) return 0;
  // Gregorian calendar throughout, counted from the Julian period's start.
  int64_t a = (14 - m) / 12;
  int64_t yy = y + 4800 - a;
  int64_t mm = m + 12 * a - 3;
  return int32_t(d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045);
}

void ymd_from_julian(int32_t jd, int& y, int& m, int& d) {
  int64_t a = int64_t(jd) + 32044;
  int64_t b = (4 * a + 3) / 146097;
  int64_t c = a - 146097 * b / 4;
  int64_t dd = (4 * c + 3) / 1461;
  int64_t e = c - 1461 * dd / 4;
  int64_t mm = (5 * e + 2) / 153;
  d = int(e - (153 * mm + 2) / 5 + 1);
  m = int(mm + 3 - 12 * (mm / 10));
  y = int(100 * b + dd - 4800 + mm / 10);
}

int32_t julian_from_dtos(std::string_view s) {
  if (s.size() != 8) return 0;
  for (char c : s)
    if (!is_digit(c)) return 0;
  auto num = [&](size_t from, size_t n) {
    int v = 0;
    for (size_t i = from; i < from + n; ++i) v = v * 10 + (s[i] - '0');
    return v;
  };
  return julian_from_ymd(num(0, 4), num(4, 2), num(6, 2));
}

std::string dtos(int32_t jd) {
  if (jd <= 0) return std::string(8, ' ');
  int y, m, d;
  ymd_from_julian(jd, y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
  return buf;
}

std::string dtoc(int32_t jd) {
  if (jd <= 0) return "  /  /  ";
  int y, m, d;
  ymd_from_julian(jd, y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", m, d, ((y % 100) + 100) % 100);
  return buf;
}

int32_t ctod(std::string_view s) {
  // Month, day and year are the first three runs of digits, whatever separates them; a year of
  // one or two digits falls in the century window.
  int part[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  int n = 0;
  size_t i = 0;
  while (n < 3) {
    while (i < s.size() && !is_digit(s[i])) ++i;
    if (i == s.size()) break;
    while (i < s.size() && is_digit(s[i])) {
      if (digits[n] < 6) part[n] = part[n] * 10 + (s[i] - '0');
      ++digits[n];
      ++i;
    }
    ++n;
  }
  if (n < 3 || digits[0] > 2 || digits[1] > 2 || digits[2] > 4) return 0;
  int year = part[2];
  if (digits[2] <= 2) {
    int base = g_century_window - g_century_window % 100;
    year = base + part[2];
    if (year < g_century_window) year += 100;
  }
  return julian_from_ymd(year, part[0], part[1]);
}

void set_century_window(int first_year) {
  if (first_year >= 100 && first_year <= 9899) g_century_window = first_year;
}

int century_window() { return g_century_window; }

int day_of_week(int32_t jd) { return jd <= 0 ? 0 : int((int64_t(jd) + 1) % 7) + 1; }

}  // namespace dv
