// Colour strings: pairs, five-part strings with empty parts, and the current colour.
#include <gtest/gtest.h>

#include "platform/terminal.h"

namespace dv {
namespace {

TEST(ColorPair, ParsesLettersBrightnessAndDefaults) {
  struct Case {
    const char* text;
    int fg, bg;
  } cases[] = {
      {"W+/B", 15, 1}, {"N/W", 0, 7},   {"B/BG", 1, 3},  {"GR+/RB", 14, 5}, {"w+/b", 15, 1},
      {"GB/N", 3, 0},  {"+W/B", 15, 1}, {"B", 1, 0},     {"/B", 0, 1},      {" W / R ", 7, 4},
      {"R/G", 4, 2},   {"N+/N", 8, 0},  {"RGB/N", 7, 0},
  };
  for (const Case& c : cases) {
    auto a = parse_color_pair(c.text);
    ASSERT_TRUE(a) << c.text;
    EXPECT_EQ(attr_fg(*a), c.fg) << c.text;
    EXPECT_EQ(attr_bg(*a), c.bg) << c.text;
  }
}

TEST(ColorPair, RejectsWhatIsNotAColour) {
  for (const char* bad : {"", " ", "X/B", "W/B/R", "W/B+", "W1/B", "Y"}) EXPECT_FALSE(parse_color_pair(bad)) << bad;
}

TEST(ColorPair, TextRoundTripsEveryForegroundAndBackground) {
  for (int fg = 0; fg < 16; ++fg)
    for (int bg = 0; bg < 8; ++bg) {
      Attr a = make_attr(fg, bg);
      auto back = parse_color_pair(color_pair_text(a));
      ASSERT_TRUE(back) << color_pair_text(a);
      EXPECT_EQ(*back, a);
    }
  EXPECT_EQ(color_pair_text(make_attr(15, 1)), "W+/B");
  EXPECT_EQ(color_pair_text(make_attr(1, 3)), "B/BG");
}

TEST(ColorSpec, FivePartsWithEmptyOnes) {
  auto s = parse_color("W+/B,B/W,,,W+/B");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->standard(), make_attr(15, 1));
  EXPECT_EQ(s->enhanced(), make_attr(1, 7));
  EXPECT_FALSE(s->part[2]);
  EXPECT_FALSE(s->part[3]);
  EXPECT_EQ(s->unselected(), make_attr(15, 1));
  EXPECT_EQ(s->text(), "W+/B,B/W,,,W+/B");

  auto three = parse_color("W+/B,N/W,B");
  ASSERT_TRUE(three);
  EXPECT_EQ(three->border(), make_attr(1, 0));
  EXPECT_FALSE(three->part[4]);
  EXPECT_EQ(three->unselected(), make_attr(0, 7));  // default of an unset part

  auto empty = parse_color("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->standard(), make_attr(7, 0));
  EXPECT_EQ(empty->enhanced(), make_attr(0, 7));

  EXPECT_FALSE(parse_color("W/N,N/W,N,N,N/W,W/N"));  // six parts
  EXPECT_FALSE(parse_color("W/N,Q/W"));
}

TEST(CurrentColor, EmptyPartsKeepTheirValueAndGetRestoresExactly) {
  Terminal t(5, 10);
  EXPECT_EQ(t.color(), "W/N,N/W,N/N,N/N,N/W");
  ASSERT_TRUE(t.set_color("B/BG,B/W,,,W/BG"));
  ASSERT_TRUE(t.set_color("W+/B"));  // only the standard part
  EXPECT_EQ(t.color(), "W+/B,B/W,N/N,N/N,W/BG");
  std::string saved = t.color();
  ASSERT_TRUE(t.set_color("N/W,W/N,R/R,G/G,GR/N"));
  ASSERT_TRUE(t.set_color(saved));
  EXPECT_EQ(t.color(), saved);
  EXPECT_FALSE(t.set_color("bogus"));
  EXPECT_EQ(t.color(), saved);
}

}  // namespace
}  // namespace dv
