// TRANSFORM: a value shown through a picture. The picture is an optional function part ("@" and
// letters, ended by a blank or the end) and an optional template.
#include <cmath>
#include <cstdio>

#include "platform/expr/library.h"

namespace dv::detail {

namespace {

struct Picture {
  bool upper = false;       // @!
  bool left = false;        // @B
  bool blank_zero = false;  // @Z
  std::string_view tmpl;
};

Picture parse_picture(std::string_view pic) {
  Picture p;
  if (!pic.empty() && pic[0] == '@') {
    size_t end = pic.find(' ');
    std::string_view fn = pic.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
    for (size_t i = 0; i < fn.size(); ++i) {
      char c = to_upper(fn[i]);
      if (c == '!') p.upper = true;
      else if (c == 'B') p.left = true;
      else if (c == 'Z') p.blank_zero = true;
      else if (c == 'S')  // S<width>: a scrolling window while editing
        while (i + 1 < fn.size() && fn[i + 1] >= '0' && fn[i + 1] <= '9') ++i;
      // K and anything else concern editing only
    }
    pic = end == std::string_view::npos ? std::string_view() : pic.substr(end + 1);
  }
  p.tmpl = pic;
  return p;
}

bool is_digit_slot(char c) { return c == '9' || c == '#'; }

void number_into(const Value& v, const Picture& p, std::string& out) {
  const double x = v.num();
  if (p.tmpl.empty()) {
    str_into(v, -1, -1, out);
  } else {
    // Digits of the template: the integer slots before the point, the decimals after it.
    size_t point = p.tmpl.find('.');
    int decimals = 0;
    if (point != std::string_view::npos)
      for (size_t i = point + 1; i < p.tmpl.size(); ++i)
        if (is_digit_slot(p.tmpl[i])) ++decimals;
    char buf[400];
    double r = std::isfinite(x) ? round_half_away(std::fabs(x), decimals) : 0;
    int len = std::isfinite(x) ? std::snprintf(buf, sizeof buf, "%.*f", decimals, r) : -1;
    bool overflow = len < 0 || len >= int(sizeof buf);
    std::string_view digits(buf, overflow ? 0 : size_t(len));
    size_t dot = digits.find('.');
    std::string_view whole = digits.substr(0, dot);
    std::string_view frac = dot == std::string_view::npos ? std::string_view() : digits.substr(dot + 1);
    bool negative = x < 0 && r != 0;
    out.assign(p.tmpl.size(), ' ');
    // Fraction, left to right after the point.
    size_t fi = 0;
    if (point != std::string_view::npos) {
      out[point] = '.';
      for (size_t i = point + 1; i < p.tmpl.size(); ++i)
        out[i] = is_digit_slot(p.tmpl[i]) ? (fi < frac.size() ? frac[fi++] : '0') : p.tmpl[i];
    }
    // Whole part, right to left before the point.
    size_t end = point == std::string_view::npos ? p.tmpl.size() : point;
    size_t wi = whole.size();
    bool sign_done = !negative;
    for (size_t i = end; i-- > 0;) {
      char t = p.tmpl[i];
      if (is_digit_slot(t)) {
        if (wi > 0) out[i] = whole[--wi];
        else if (!sign_done) out[i] = '-', sign_done = true;
      } else if (t == ',') {
        out[i] = wi > 0 ? ',' : ' ';
      } else {
        out[i] = t;
      }
    }
    if (overflow || wi > 0 || !sign_done)
      for (size_t i = 0; i < out.size(); ++i)
        if (is_digit_slot(p.tmpl[i]) || p.tmpl[i] == '.' || p.tmpl[i] == ',') out[i] = '*';
  }
  if (p.blank_zero && x == 0) out.assign(out.size(), ' ');
  if (p.left) {
    size_t b = out.find_first_not_of(' ');
    if (b != std::string::npos && b > 0) {
      out.erase(0, b);
      out.append(b, ' ');
    }
  }
}

void text_into(std::string_view s, const Picture& p, std::string& out) {
  if (p.tmpl.empty()) {
    out.assign(s);
    if (p.upper)
      for (char& c : out) c = to_upper(c);
    return;
  }
  out.assign(p.tmpl.size(), ' ');
  for (size_t i = 0; i < p.tmpl.size(); ++i) {
    char t = p.tmpl[i];
    char c = i < s.size() ? s[i] : ' ';
    switch (to_upper(t)) {
      case '!': out[i] = to_upper(c); break;
      case 'A': case 'N': case 'X': case 'L': case 'Y': case '9': case '#':
        out[i] = p.upper ? to_upper(c) : c;
        break;
      default: out[i] = t;
    }
  }
}

}  // namespace

void transform_into(const Value& v, std::string_view picture, std::string& out) {
  Picture p = parse_picture(picture);
  switch (v.type()) {
    case Type::Char:
    case Type::Memo: text_into(v.str(), p, out); break;
    case Type::Num: number_into(v, p, out); break;
    case Type::Date: out = dtoc(v.day()); break;
    case Type::Logic: {
      bool yes_no = !p.tmpl.empty() && to_upper(p.tmpl[0]) == 'Y';
      out.assign(1, v.logic_value() ? (yes_no ? 'Y' : 'T') : (yes_no ? 'N' : 'F'));
      break;
    }
    default: fail("Argument error: TRANSFORM");
  }
}

}  // namespace dv::detail

namespace dv {

std::string transform(const Value& v, std::string_view picture) {
  std::string s;
  detail::transform_into(v, picture, s);
  return s;
}

}  // namespace dv
