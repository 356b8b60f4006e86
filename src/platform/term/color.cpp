// Colour strings: "W+/B,N/W,B,,W/BG" into attributes and back.
#include <cctype>

#include "platform/terminal.h"

namespace dv {
namespace {

// One colour name: letters B G R add up, W is all three, N none. Returns -1 on anything else.
// `bright` is set when a "+" occurs.
int parse_one(std::string_view s, bool* bright) {
  int v = 0;
  for (char ch : s) {
    switch (std::toupper(static_cast<unsigned char>(ch))) {
      case 'B': v |= 1; break;
      case 'G': v |= 2; break;
      case 'R': v |= 4; break;
      case 'W': v |= 7; break;
      case 'N': break;
      case '+': *bright = true; break;
      case ' ': break;
      default: return -1;
    }
  }
  return v;
}

const char* const kNames[8] = {"N", "B", "G", "BG", "R", "RB", "GR", "W"};
const Attr kDefaults[5] = {make_attr(7, 0), make_attr(0, 7), make_attr(0, 0), make_attr(0, 0),
                           make_attr(0, 7)};

}  // namespace

std::optional<Attr> parse_color_pair(std::string_view text) {
  std::string_view fg = text, bg;
  if (auto slash = text.find('/'); slash != std::string_view::npos) {
    fg = text.substr(0, slash);
    bg = text.substr(slash + 1);
    if (bg.find('/') != std::string_view::npos) return std::nullopt;
  }
  bool any = false;
  for (char ch : text)
    if (ch != ' ') any = true;
  if (!any) return std::nullopt;
  bool bright = false, bg_bright = false;
  int f = parse_one(fg, &bright);
  int b = parse_one(bg, &bg_bright);
  if (f < 0 || b < 0 || bg_bright) return std::nullopt;
  return make_attr(f | (bright ? 8 : 0), b);
}

std::string color_pair_text(Attr a) {
  std::string s = kNames[attr_fg(a) & 7];
  if (attr_fg(a) & 8) s += '+';
  s += '/';
  s += kNames[attr_bg(a) & 7];
  if (attr_bg(a) & 8) s += '+';  // never made by parsing; shown so that no value is hidden
  return s;
}

Attr ColorSpec::standard() const { return part[0].value_or(kDefaults[0]); }
Attr ColorSpec::enhanced() const { return part[1].value_or(kDefaults[1]); }
Attr ColorSpec::border() const { return part[2].value_or(kDefaults[2]); }
Attr ColorSpec::background() const { return part[3].value_or(kDefaults[3]); }
Attr ColorSpec::unselected() const { return part[4].value_or(kDefaults[4]); }

std::string ColorSpec::text() const {
  int last = -1;
  for (int i = 0; i < 5; ++i)
    if (part[std::size_t(i)]) last = i;
  std::string s;
  for (int i = 0; i <= last; ++i) {
    if (i) s += ',';
    if (part[std::size_t(i)]) s += color_pair_text(*part[std::size_t(i)]);
  }
  return s;
}

std::optional<ColorSpec> parse_color(std::string_view text) {
  ColorSpec spec;
  std::size_t i = 0, start = 0;
  for (;;) {
    std::size_t comma = text.find(',', start);
    std::string_view p = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
    if (i >= 5) return std::nullopt;
    bool blank = true;
    for (char ch : p)
      if (ch != ' ') blank = false;
    if (!blank) {
      auto a = parse_color_pair(p);
      if (!a) return std::nullopt;
      spec.part[i] = *a;
    }
    ++i;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return spec;
}

}  // namespace dv
