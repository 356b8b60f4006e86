// The terminal's own character set: what each code-page-437 byte is shown as, and the typed
// characters read back to code-page-437 bytes (or refused).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/term/charset.h"
#include "platform/term/key_decoder.h"
#include "platform/terminal.h"

namespace dv {
namespace {

Charset charset(const char* name) {
  auto cs = Charset::named(name);
  EXPECT_TRUE(cs) << name;
  return cs ? *cs : *Charset::named("UTF-8");
}

TEST(Charset, ShownGlyphPerSet) {
  struct Case {
    const char* set;
    unsigned char byte;
    char32_t ch;  // 0: drawn with the line-drawing character `line`
    char line;
  } cases[] = {
      {"UTF-8", 0xCD, U'═', 0},          {"UTF-8", 0x82, U'é', 0},         {"UTF-8", 0xE0, U'α', 0},
      {"ISO-8859-1", 'A', U'A', 0},      {"ISO-8859-1", 0x82, U'é', 0},    {"ISO-8859-1", 0x99, U'Ö', 0},
      {"ISO-8859-1", 0xCD, 0, 'q'},      {"ISO-8859-1", 0xBA, 0, 'x'},     {"ISO-8859-1", 0xD5, 0, 'l'},
      {"ISO-8859-1", 0xB8, 0, 'k'},      {"ISO-8859-1", 0xBE, 0, 'j'},     {"ISO-8859-1", 0xD4, 0, 'm'},
      {"ISO-8859-1", 0xD1, 0, 'w'},      {"ISO-8859-1", 0xCF, 0, 'v'},     {"ISO-8859-1", 0xC2, 0, 'w'},
      {"ISO-8859-1", 0xC5, 0, 'n'},      {"ISO-8859-1", 0xC6, 0, 't'},     {"ISO-8859-1", 0xB5, 0, 'u'},
      {"ISO-8859-1", 0x18, 0, '-'},      {"ISO-8859-1", 0x19, 0, '.'},     {"ISO-8859-1", 0xB1, 0, 'a'},
      {"ISO-8859-1", 0xDB, 0, '0'},      {"ISO-8859-1", 0xF8, U'°', 0},    {"ISO-8859-1", 0xE0, U'?', 0},
      {"ISO-8859-1", 0x9E, U'?', 0},     {"ISO-8859-15", 0x9C, U'£', 0},   {"ANSI_X3.4-1968", 0x82, U'?', 0},
      {"ANSI_X3.4-1968", 0xC4, 0, 'q'},  {"ANSI_X3.4-1968", 'z', U'z', 0}, {"ANSI_X3.4-1968", 0xF8, 0, 'f'},
  };
  for (const Case& c : cases) {
    ShownGlyph g = shown_glyph(charset(c.set), c.byte);
    EXPECT_EQ(uint32_t(g.ch), uint32_t(c.ch)) << c.set << " " << int(c.byte);
    EXPECT_EQ(g.line, c.line) << c.set << " " << int(c.byte);
  }
  EXPECT_FALSE(Charset::named("NO-SUCH-SET"));
}

// Every byte the set can show comes back as the same byte when it is typed in that set: data
// shown and typed over keeps its code-page-437 bytes.
TEST(Charset, TypedCharactersComeBackAsTheBytesShown) {
  for (const char* set : {"ISO-8859-1", "ISO-8859-15", "CP850", "UTF-8"}) {
    Charset cs = charset(set);
    int shown = 0;
    for (int b = 0x20; b < 256; ++b) {
      if (b == 0x7F) continue;  // shown as a house, typed it is Backspace
      ShownGlyph g = shown_glyph(cs, std::uint8_t(b));
      if (g.ch == 0 || g.ch == U'?') continue;
      if (b == 0xFF) continue;  // the no-break space
      auto bytes = cs.encode(g.ch);
      ASSERT_TRUE(bytes) << set << " " << b;
      KeyDecoder d;
      d.set_charset(&cs);
      d.feed(*bytes);
      EXPECT_EQ(d.next(true), b) << set << " " << b;
      ++shown;
    }
    EXPECT_GT(shown, 95 + 40) << set;  // ASCII and a good part of the rest
  }
}

// Characters code page 437 cannot hold (or bytes that are no character) give no key and are
// counted as refused, in UTF-8 and in a set of the terminal's own.
TEST(Charset, TypedCharactersOutsideCodePage437AreRefused) {
  struct Case {
    const char* set;  // nullptr: UTF-8, the decoder's own
    std::string bytes;
    std::vector<int> keys;
    int refused;
  } cases[] = {
      {nullptr, "a\xE2\x82\xAC" "b", {'a', 'b'}, 1},          // €
      {nullptr, "\xC3\x98", {}, 1},                           // Ø
      {nullptr, "\xC3\xA9\xC3\x87", {0x82, 0x80}, 0},         // é Ç
      {nullptr, "\x80x", {'x'}, 1},                           // a stray continuation byte
      {"ISO-8859-1", "caf\xE9", {'c', 'a', 'f', 0x82}, 0},    // café
      {"ISO-8859-1", "\xD8\xFC", {0x81}, 1},                  // Ø refused, ü taken
      {"ISO-8859-15", "\xA4", {}, 1},                         // € of Latin-9
      {"ANSI_X3.4-1968", "\xE9z", {'z'}, 1},
      {"ISO-8859-1", "\x1b[A\xE9", {5, 0x82}, 0},             // sequences are the same in every set
  };
  for (const Case& c : cases) {
    std::optional<Charset> cs;
    KeyDecoder d;
    if (c.set) {
      cs = Charset::named(c.set);
      ASSERT_TRUE(cs) << c.set;
      d.set_charset(&*cs);
    }
    d.feed(c.bytes);
    std::vector<int> keys;
    while (auto k = d.next(true)) keys.push_back(*k);
    EXPECT_EQ(keys, c.keys) << (c.set ? c.set : "UTF-8") << " " << testing::PrintToString(c.bytes);
    EXPECT_EQ(d.take_refused(), c.refused) << testing::PrintToString(c.bytes);
    EXPECT_EQ(d.take_refused(), 0);
  }
}

}  // namespace
}  // namespace dv
