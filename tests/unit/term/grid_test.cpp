// The cell grid: writing, frames, clearing, scrolling, save and restore, batches.
#include <gtest/gtest.h>

#include <vector>

#include "platform/terminal.h"

namespace dv {
namespace {

// Rows of a small grid as text, '.' for blanks so that tests show the layout.
std::string picture(const Terminal& t) {
  std::string s;
  for (int r = 0; r < t.rows(); ++r) {
    for (char c : t.row_text(r)) s += c == ' ' ? '.' : c;
    s += '\n';
  }
  return s;
}

TEST(Grid, WriteClipsAtTheRightEdgeAndLeavesTheCursorAfterTheText) {
  Terminal t(3, 8);
  t.set_color("W+/B");
  t.write(1, 5, "abcdef");
  EXPECT_EQ(t.row_text(1), "     abc");
  EXPECT_EQ(t.cell(1, 5).attr, make_attr(15, 1));
  EXPECT_EQ(t.cursor_row(), 1);
  EXPECT_EQ(t.cursor_col(), 11);  // past the last column: the text's end, not clipped
  t.write(0, -2, "xyz", make_attr(4, 0));
  EXPECT_EQ(t.row_text(0), "z       ");
  EXPECT_EQ(t.cell(0, 0).attr, make_attr(4, 0));
  t.write(2, 0, "q", "GR/N,W/N");
  EXPECT_EQ(t.cell(2, 0).attr, make_attr(6, 0));
  t.write(7, 0, "nothing");  // outside: no change, no crash
  EXPECT_EQ(t.max_row(), 2);
  EXPECT_EQ(t.max_col(), 7);
}

TEST(Grid, FramesOfEightCharacters) {
  Terminal t(5, 7);
  t.box(0, 0, 3, 5, "12345678");
  EXPECT_EQ(picture(t),
            "122223.\n"
            "8....4.\n"
            "8....4.\n"
            "766665.\n"
            ".......\n");
  EXPECT_EQ(t.cursor_row(), 1);
  EXPECT_EQ(t.cursor_col(), 1);

  Terminal s(3, 4);
  s.box_single(0, 0, 2, 3);
  EXPECT_EQ(s.row_text(0), "\xDA\xC4\xC4\xBF");
  EXPECT_EQ(s.row_text(1), "\xB3  \xB3");
  EXPECT_EQ(s.row_text(2), "\xC0\xC4\xC4\xD9");
}

TEST(Grid, DegenerateAndClippedBoxes) {
  Terminal t(4, 6);
  t.box(1, 1, 1, 4, "12345678");  // one row: top line
  t.box(2, 0, 3, 0, "12345678");  // one column: left side
  t.box(3, 3, 2, 5, "12345678");  // bottom above top: nothing
  t.box(2, 4, 9, 9, "1234");      // reaches outside; short frame padded with blanks
  EXPECT_EQ(picture(t),
            "......\n"
            ".1223.\n"
            "8...12\n"
            "8.....\n");
}

TEST(Grid, ClearAndScrollUseTheCurrentColourAndKeepTheCursor) {
  Terminal t(4, 4);
  for (int r = 0; r < 4; ++r) t.write(r, 0, std::string(4, char('a' + r)));
  t.set_cursor(3, 3);
  t.set_color("N/W");
  t.scroll(0, 1, 3, 2, 1);
  EXPECT_EQ(picture(t),
            "abba\n"
            "bccb\n"
            "cddc\n"
            "d..d\n");
  EXPECT_EQ(t.cell(3, 1).attr, make_attr(0, 7));
  t.scroll(0, 0, 2, 3, -2);
  EXPECT_EQ(picture(t),
            "....\n"
            "....\n"
            "abba\n"
            "d..d\n");
  t.scroll(2, 0, 3, 3, 5);  // more than its height: cleared
  EXPECT_EQ(t.row_text(2), "    ");
  EXPECT_EQ(t.row_text(3), "    ");
  t.write(1, 0, "wxyz");
  t.clear(1, 1, 1, 2);
  EXPECT_EQ(t.row_text(1), "w  z");
  EXPECT_EQ(t.cursor_row(), 1);
  EXPECT_EQ(t.cursor_col(), 4);
  t.clear_screen();
  EXPECT_EQ(t.cursor_row(), 0);
  EXPECT_EQ(t.cursor_col(), 0);
}

TEST(Grid, SaveAndRestoreKeepColoursAndSurviveASizeChange) {
  Terminal t(25, 80);
  t.set_color("W+/B");
  t.clear_screen();
  t.write(0, 0, "top-left", make_attr(14, 4));
  t.write(24, 72, "corner!!", make_attr(1, 3));
  ScreenImage whole = t.save_screen();
  ScreenImage part = t.save(0, 0, 24, 79);

  t.set_size(43, 132);
  EXPECT_EQ(t.rows(), 43);
  EXPECT_EQ(t.row_text(0).substr(0, 8), "        ");
  t.restore(part);
  EXPECT_EQ(t.row_text(0).substr(0, 8), "top-left");
  EXPECT_EQ(t.cell(0, 0).attr, make_attr(14, 4));
  EXPECT_EQ(t.row_text(24).substr(72, 8), "corner!!");
  EXPECT_EQ(t.cell(24, 79).attr, make_attr(1, 3));
  EXPECT_EQ(t.row_text(30), std::string(132, ' '));  // the rest stays blank

  t.set_size(10, 20);  // smaller: what falls outside is dropped
  t.restore(whole);
  EXPECT_EQ(t.row_text(0), "top-left            ");
  t.restore(whole, 5, 15);  // elsewhere
  EXPECT_EQ(t.row_text(5).substr(15), "top-l");
  EXPECT_EQ(t.cell(5, 15).attr, make_attr(14, 4));
}

TEST(Grid, SavedRectangleOutsideTheGridComesBackBlank) {
  Terminal t(3, 3);
  t.write(2, 2, "x");
  ScreenImage img = t.save(2, 2, 3, 3);
  ASSERT_EQ(img.rows, 2);
  ASSERT_EQ(img.cols, 2);
  EXPECT_EQ(img.at(0, 0).ch, 'x');
  EXPECT_EQ(img.at(1, 1).ch, ' ');
}

struct CountingDisplay : Display {
  int shows = 0;
  void show(Terminal& t) override {
    ++shows;
    t.clear_dirty();
  }
};

TEST(Grid, BatchesShowOnceAtTheEndOfTheOutermost) {
  Terminal t(5, 5);
  CountingDisplay d;
  t.set_display(&d);
  int base = d.shows;
  t.write(0, 0, "a");
  EXPECT_EQ(d.shows, base + 1);
  {
    ScreenBatch outer(t);
    t.write(1, 0, "b");
    {
      ScreenBatch inner(t);
      t.clear(0, 0, 4, 4);
    }
    t.box_single(0, 0, 4, 4);
    EXPECT_EQ(d.shows, base + 1);
    EXPECT_EQ(t.cell(0, 0).ch, 0xDA);  // the grid changes at once
  }
  EXPECT_EQ(d.shows, base + 2);
  t.set_display(nullptr);
}

const std::vector<ScreenSize> kSixSizes = {{25, 80}, {25, 100}, {25, 132}, {43, 80}, {43, 100}, {43, 132}};

// Asked for more than the user's terminal holds, the grid takes the largest fallback size that it
// holds and that is no larger than asked; below the smallest, the smallest (and it does not fit).
TEST(Grid, SizeFitsTheRoomThroughTheFallbackSizes) {
  struct Case {
    int room_rows, room_cols, ask_rows, ask_cols;
    int rows, cols;
    bool fits;
  } cases[] = {
      {43, 150, 43, 150, 43, 150, true},  {60, 200, 43, 150, 43, 150, true},
      {25, 80, 43, 150, 25, 80, true},    {43, 100, 43, 150, 43, 100, true},
      {30, 132, 43, 150, 25, 132, true},  {42, 131, 43, 150, 25, 100, true},
      {50, 140, 43, 150, 43, 132, true},  {24, 200, 43, 150, 25, 80, false},
      {20, 60, 43, 150, 25, 80, false},   {40, 90, 25, 132, 25, 80, true},
      {40, 90, 43, 80, 25, 80, true},     {24, 79, 25, 80, 25, 80, false},
      {10, 10, 5, 5, 5, 5, true},         {4, 4, 5, 5, 5, 5, false},  // nothing to fall back on
  };
  for (const Case& c : cases) {
    Terminal t(c.room_rows, c.room_cols);
    t.set_fallback_sizes(kSixSizes);
    t.set_size(c.ask_rows, c.ask_cols);
    EXPECT_EQ(t.rows(), c.rows) << c.room_rows << "x" << c.room_cols << " " << c.ask_rows << "x" << c.ask_cols;
    EXPECT_EQ(t.cols(), c.cols) << c.room_rows << "x" << c.room_cols << " " << c.ask_rows << "x" << c.ask_cols;
    EXPECT_EQ(t.fits_room(), c.fits) << c.room_rows << "x" << c.room_cols;
    EXPECT_EQ(t.asked_rows(), c.ask_rows);
    EXPECT_EQ(t.asked_cols(), c.ask_cols);
  }
  Terminal plain(25, 80);  // no fallback sizes: the size asked for, clipped by the display
  plain.set_size(43, 150);
  EXPECT_EQ(plain.rows(), 43);
  EXPECT_FALSE(plain.fits_room());
}

// A resize of the user's terminal fits the grid again to the size last asked for, keeping the
// cells both grids share and the cursor; it grows back when the room does.
TEST(Grid, RoomChangeFitsAgainKeepingTheTopLeft) {
  Terminal t(43, 150);
  t.set_fallback_sizes(kSixSizes);
  t.set_size(43, 150);
  CountingDisplay d;
  t.set_display(&d);
  t.write(0, 0, "top left");
  t.write(30, 120, "far corner");
  t.write(24, 70, "0123456789");
  t.set_cursor(5, 7);
  const int shows = d.shows;
  t.set_room(25, 80);
  EXPECT_EQ(d.shows, shows + 1);  // shown once
  ASSERT_EQ(t.rows(), 25);
  ASSERT_EQ(t.cols(), 80);
  EXPECT_EQ(t.row_text(0).substr(0, 8), "top left");
  EXPECT_EQ(t.row_text(24).substr(70), "0123456789");
  EXPECT_EQ(t.cursor_row(), 5);
  EXPECT_EQ(t.cursor_col(), 7);
  t.set_room(25, 80);
  EXPECT_EQ(d.shows, shows + 1);  // the same room: nothing to do

  t.set_room(50, 200);
  ASSERT_EQ(t.rows(), 43);
  ASSERT_EQ(t.cols(), 150);
  EXPECT_EQ(t.row_text(0).substr(0, 8), "top left");
  EXPECT_EQ(t.row_text(30), std::string(150, ' '));  // lost while the grid was smaller
  EXPECT_EQ(t.cell(30, 0).attr, t.standard_attr());
  t.set_room(20, 70);
  EXPECT_EQ(t.rows(), 25);
  EXPECT_FALSE(t.fits_room());
  t.set_display(nullptr);
}

}  // namespace
}  // namespace dv
