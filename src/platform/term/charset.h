// The user's terminal's character set (the locale's): which characters it can show, and reading
// the characters of the bytes the terminal sends. Conversions go through iconv, so any set the C
// library knows is served, whether or not a locale for it is installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dv {

class Charset {
 public:
  // The set of that name, in the form nl_langinfo(CODESET) gives ("UTF-8", "ISO-8859-1",
  // "ANSI_X3.4-1968" ...). nullopt when the system has no conversion for it.
  static std::optional<Charset> named(const std::string& codeset);

  const std::string& name() const { return name_; }
  bool is_utf8() const { return utf8_; }

  // Whether the set holds the character (so that the terminal can show it).
  bool holds(char32_t c) const;

  // Reads one character from the start of bytes (REQUIRES: not empty). Returns the number of
  // bytes it took and sets *c; 0 when the bytes end inside a character (more may come). Bytes that
  // are no character of the set take 1 byte and set *c to kInvalid.
  std::size_t read(std::string_view bytes, char32_t* c) const;

  // The bytes of a character in the set; nullopt when the set does not hold it.
  std::optional<std::string> encode(char32_t c) const;

  static constexpr char32_t kInvalid = 0xFFFFFFFF;

 private:
  struct Converters;
  Charset() = default;
  std::string name_;
  bool utf8_ = false;
  std::shared_ptr<Converters> conv_;  // the two iconv descriptors, closed with the last copy
};

// The character of the VT100 line-drawing set (the terminal's alternate set: 'q' horizontal line,
// 'x' vertical line, 'l' 'k' 'm' 'j' corners, 't' 'u' 'v' 'w' tees, 'n' cross, 'a' shade, '0'
// block, arrows '-' '.' ',' '+', '~' bullet, 'f' degree, 'g' plus-minus, 'y' 'z' less and greater
// or equal, '{' pi, '}' pound) that stands in for c where the terminal's own set lacks c: double
// and mixed lines are drawn single. 0 when it has none.
char line_drawing_fallback(char32_t c);

// How a code-page-437 byte is shown in a terminal of the set cs: its character where the set holds
// it (ch), else the line-drawing character that stands in for it (line, with ch 0), else "?". The
// byte itself is never changed by what it is shown as.
struct ShownGlyph {
  char32_t ch = 0;
  char line = 0;
};
ShownGlyph shown_glyph(const Charset& cs, std::uint8_t byte);

}  // namespace dv
