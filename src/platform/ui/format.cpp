// Display texts of values, shared by the entry form and the browse.
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/components.h"
#include "platform/ui/format.h"

namespace dv {

// A text with no ";" gives one line, and an empty text gives one empty line. Empty parts are kept,
// so "a;;b" gives "a", "", "b", and a trailing ";" gives a last empty line.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t s = 0;
  for (;;) {
    std::size_t e = text.find(';', s);
    lines.emplace_back(text.substr(s, e == std::string_view::npos ? std::string_view::npos : e - s));
    if (e == std::string_view::npos) break;
    s = e + 1;
  }
  return lines;
}

std::string format_number(double n, int width, int decimals) {
  if (width < 1) width = 10;
  if (decimals < 0) decimals = 0;
  char buf[512];
  int len = std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, n);
  // snprintf returns the length the number needs, so a len above width means it does not fit. For
  // example, 12345.6 at width 6 with 2 decimals needs "12345.60", which is 8 characters, so six
  // asterisks are returned; NaN and infinity give asterisks too.
  if (len < 0 || len > width || !std::isfinite(n)) return std::string(std::size_t(width), '*');
  std::string s(buf, std::size_t(len));
  // "-0" and "-0.00" are shown without the sign.
  bool all_zero = true;
  // Only digits 1 to 9 count, so a value that rounds to zero, such as -0.001 with 2 decimals
  // giving "-0.00", has its sign replaced by a blank and keeps its width.
  for (char c : s)
    if (c >= '1' && c <= '9') all_zero = false;
  if (all_zero) {
    auto p = s.find('-');
    if (p != std::string::npos) s[p] = ' ';
  }
  return s;
}

std::string display_text(const Value& v) {
  switch (v.type()) {
    case Type::Char:
    case Type::Memo:
      return v.str();
    case Type::Num:
      return format_number(v.num(), v.width() > 0 ? v.width() : 10, v.decimals() >= 0 ? v.decimals() : 0);
    case Type::Date:
      return dtoc(v.day());
    case Type::Logic:
      return v.logic_value() ? "T" : "F";
    default:
      return "";
  }
}

}  // namespace dv
