// Code page 437 <-> Unicode.
#include <gtest/gtest.h>

#include "platform/terminal.h"

namespace dv {
namespace {

TEST(Cp437, GlyphsOfTheBytesTheScreenUses) {
  struct Case {
    int byte;
    char32_t uc;
  } cases[] = {
      {0xD5, U'╒'}, {0xCD, U'═'}, {0xB8, U'╕'}, {0xB3, U'│'}, {0xBE, U'╛'}, {0xD4, U'╘'},
      {0xD1, U'╤'}, {0xCF, U'╧'}, {0xC2, U'┬'}, {0xC4, U'─'}, {0xD9, U'┘'}, {0xC0, U'└'},
      {0xDA, U'┌'}, {0xBF, U'┐'}, {0xC6, U'╞'}, {0xB5, U'╡'}, {0x18, U'↑'}, {0x19, U'↓'},
      {0x10, U'►'}, {0x11, U'◄'}, {0x1E, U'▲'}, {0x1F, U'▼'}, {0x7F, U'⌂'}, {0x82, U'é'},
      {0x80, U'Ç'}, {0xE1, U'ß'}, {0xFE, U'■'}, {0xDB, U'█'}, {'A', U'A'},  {0x00, U' '},
  };
  for (const Case& c : cases) EXPECT_EQ(cp437_to_unicode(std::uint8_t(c.byte)), c.uc) << std::hex << c.byte;
}

TEST(Cp437, NoByteIsShownAsAControlCharacter) {
  for (int b = 0; b < 256; ++b) {
    char32_t u = cp437_to_unicode(std::uint8_t(b));
    EXPECT_FALSE(u < 0x20 || (u >= 0x7F && u < 0xA0)) << "byte " << b;
  }
}

TEST(Cp437, TypedCharactersComeBackToTheirBytes) {
  for (int b = 0x20; b < 0x100; ++b) {
    if (b == 0x7F) continue;
    auto back = unicode_to_cp437(cp437_to_unicode(std::uint8_t(b)));
    ASSERT_TRUE(back) << b;
    EXPECT_EQ(*back, b);
  }
  EXPECT_FALSE(unicode_to_cp437(U'☺'));  // a control-range glyph is not Ctrl+A
  EXPECT_FALSE(unicode_to_cp437(U'€'));
  EXPECT_FALSE(unicode_to_cp437(U'\x1b'));
}

TEST(Cp437, WholeTexts) {
  EXPECT_EQ(cp437_to_utf8("\xD5\xCD\xB8 Ok"), "╒═╕ Ok");
  EXPECT_EQ(utf8_to_cp437("Ação ü"), "A\x87?o \x81");  // ã is not in the code page
  EXPECT_EQ(utf8_to_cp437("€\xC3"), "??");                // unmappable, then a cut-off sequence
  EXPECT_EQ(utf8_to_cp437(cp437_to_utf8("\xB0\xB1\xB2 caf\x82")), "\xB0\xB1\xB2 caf\x82");
}

}  // namespace
}  // namespace dv
