// Character sets through iconv (see charset.h). Characters travel as UTF-32LE between iconv and
// this file.
#include "platform/term/charset.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

#include "platform/terminal.h"

namespace dv {

// Holds the two iconv descriptors behind a shared_ptr, so Charset copies share them and they are
// closed when the last one goes.
struct Charset::Converters {
  iconv_t to_set = iconv_t(-1);    // UTF-32LE -> the set
  iconv_t from_set = iconv_t(-1);  // the set -> UTF-32LE
  ~Converters() {
    if (to_set != iconv_t(-1)) iconv_close(to_set);
    if (from_set != iconv_t(-1)) iconv_close(from_set);
  }
};

namespace {

// Hyphens, underscores and ASCII case are ignored, so "utf8", "UTF_8" and "utf-8" all count as
// UTF-8.
bool same_name(std::string_view a, std::string_view b) {
  auto norm = [](std::string_view s) {
    std::string n;
    for (char ch : s)
      if (ch != '-' && ch != '_') n += char(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
    return n;
  };
  return norm(a) == norm(b);
}

}  // namespace

std::optional<Charset> Charset::named(const std::string& codeset) {
  auto conv = std::make_shared<Converters>();
  conv->to_set = iconv_open(codeset.c_str(), "UTF-32LE");
  conv->from_set = iconv_open("UTF-32LE", codeset.c_str());
  // Both directions must open; when one fails the Converters destructor closes the other.
  if (conv->to_set == iconv_t(-1) || conv->from_set == iconv_t(-1)) return std::nullopt;
  Charset cs;
  cs.name_ = codeset;
  cs.utf8_ = same_name(codeset, "UTF-8");
  cs.conv_ = std::move(conv);
  return cs;
}

std::optional<std::string> Charset::encode(char32_t c) const {
  // The code point is laid out as four little-endian bytes to match UTF-32LE.
  unsigned char in[4] = {std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16), std::uint8_t(c >> 24)};
  char out[16];
  char* inp = reinterpret_cast<char*>(in);
  char* outp = out;
  std::size_t inleft = sizeof in, outleft = sizeof out;
  iconv(conv_->to_set, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  // A character the set cannot hold fails the conversion and gives nullopt, which holds relies on.
  if (iconv(conv_->to_set, &inp, &inleft, &outp, &outleft) == std::size_t(-1)) return std::nullopt;
  // A stateful set may need a closing shift sequence.
  if (iconv(conv_->to_set, nullptr, nullptr, &outp, &outleft) == std::size_t(-1)) return std::nullopt;
  return std::string(out, std::size_t(outp - out));
}

bool Charset::holds(char32_t c) const { return encode(c).has_value(); }

// Maps box-drawing, shade, arrow and a few symbol characters to a single letter; every other
// character gives 0.
char line_drawing_fallback(char32_t c) {
  switch (c) {
    case 0x2500: case 0x2550: return 'q';  // ─ ═
    case 0x2502: case 0x2551: return 'x';  // │ ║
    case 0x250C: case 0x2552: case 0x2553: case 0x2554: return 'l';  // ┌ ╒ ╓ ╔
    case 0x2510: case 0x2555: case 0x2556: case 0x2557: return 'k';  // ┐ ╕ ╖ ╗
    case 0x2514: case 0x2558: case 0x2559: case 0x255A: return 'm';  // └ ╘ ╙ ╚
    case 0x2518: case 0x255B: case 0x255C: case 0x255D: return 'j';  // ┘ ╛ ╜ ╝
    case 0x251C: case 0x255E: case 0x255F: case 0x2560: return 't';  // ├ ╞ ╟ ╠
    case 0x2524: case 0x2561: case 0x2562: case 0x2563: return 'u';  // ┤ ╡ ╢ ╣
    case 0x2534: case 0x2567: case 0x2568: case 0x2569: return 'v';  // ┴ ╧ ╨ ╩
    case 0x252C: case 0x2564: case 0x2565: case 0x2566: return 'w';  // ┬ ╤ ╥ ╦
    case 0x253C: case 0x256A: case 0x256B: case 0x256C: return 'n';  // ┼ ╪ ╫ ╬
    case 0x2591: case 0x2592: case 0x2593: return 'a';                // ░ ▒ ▓
    case 0x2588: case 0x2584: case 0x258C: case 0x2590: case 0x2580: case 0x25A0: return '0';
    case 0x2191: case 0x25B2: return '-';  // ↑ ▲
    case 0x2193: case 0x25BC: return '.';  // ↓ ▼
    case 0x2190: case 0x25C4: return ',';  // ← ◄
    case 0x2192: case 0x25BA: return '+';  // → ►
    case 0x00B7: case 0x2219: case 0x2022: return '~';
    case 0x00B0: return 'f';
    case 0x00B1: return 'g';
    case 0x2264: return 'y';
    case 0x2265: return 'z';
    case 0x03C0: return '{';
    case 0x00A3: return '}';
    default: return 0;
  }
}

// The byte goes through cp437_to_unicode and is shown as that character on a UTF-8 terminal, for
// ASCII, or when the set holds it; otherwise a line-drawing letter goes in the second member, and
// failing that a question mark.
ShownGlyph shown_glyph(const Charset& cs, std::uint8_t byte) {
  const char32_t u = cp437_to_unicode(byte);
  if (cs.is_utf8() || u < 0x80 || cs.holds(u)) return {u, 0};
  if (char line = line_drawing_fallback(u)) return {0, line};
  return {U'?', 0};
}

// Returns the bytes consumed: 0 when fewer than 8 bytes might still grow into one character, or 1
// with kInvalid for an invalid byte; a two-byte UTF-8 character fails with EINVAL at n = 1 and
// converts at n = 2, returning 2.
std::size_t Charset::read(std::string_view bytes, char32_t* c) const {
  // Converts the shortest prefix that makes one character.
  for (std::size_t n = 1; n <= bytes.size() && n <= 8; ++n) {
    char* inp = const_cast<char*>(bytes.data());
    std::size_t inleft = n;
    unsigned char out[4];
    char* outp = reinterpret_cast<char*>(out);
    std::size_t outleft = sizeof out;
    iconv(conv_->from_set, nullptr, nullptr, nullptr, nullptr);
    std::size_t r = iconv(conv_->from_set, &inp, &inleft, &outp, &outleft);
    // E2BIG with all four output bytes filled also means one whole character came out.
    if (r != std::size_t(-1) || (errno == E2BIG && outleft == 0)) {
      if (outleft == 0) {
        *c = char32_t(out[0]) | char32_t(out[1]) << 8 | char32_t(out[2]) << 16 | char32_t(out[3]) << 24;
        // n - inleft counts only the bytes iconv actually used.
        return n - inleft;
      }
      continue;  // a shift sequence alone: take more bytes
    }
    if (errno == EINVAL) continue;  // the bytes end inside a character
    *c = kInvalid;                  // EILSEQ
    return 1;
  }
  if (bytes.size() < 8) return 0;
  *c = kInvalid;
  return 1;
}

}  // namespace dv
