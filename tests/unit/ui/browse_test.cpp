// Table browse: the first screen, cursor and page moves with the hit flags, step-by-step drawing,
// refresh, the phantom row at the end, columns and panning, and reads limited to the rows shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browse_source.h"
#include "platform/components.h"
#include "platform/terminal.h"
#include "support/scenario.h"

namespace dv {
namespace {

using test::FakeTable;

// Rows 10..20, columns 1..40: heading on row 10, heading separator 11, data rows 12..19 (8),
// footing separator on row 20.
const Rect kWin{10, 1, 20, 40};
const std::string kHeadSep = "\xCD\xD1\xCD";  // ═╤═
const std::string kColSep = " \xB3 ";          // " │ "
const std::string kFootSep = "\xCD\xCF\xCD";  // ═╧═

struct Fixture {
  explicit Fixture(int records) : table(records) {
    term().set_color("B/BG,B/W");
    b = std::make_unique<Browse>(kWin, table.source(), kHeadSep, kColSep, kFootSep);
    b->add_column(table.name_column());
    b->add_column(table.num_column());
    table.reads = 0;
    table.skip_log.clear();
  }
  std::string row(int r) const { return term().row_text(12 + r - 1).substr(1, 8); }
  FakeTable table;
  std::unique_ptr<Browse> b;
};

TEST(Browse, FirstScreen) {
  HeadlessTerminal ht(25, 80);
  Fixture f(100);
  f.b->force_stable();
  Terminal& t = term();
  EXPECT_EQ(t.row_text(10).substr(1, 16), "NAME     \xB3   NUM");
  EXPECT_EQ(t.row_text(11).substr(1, 14), std::string(9, '\xCD') + "\xD1" + std::string(4, '\xCD'));
  EXPECT_EQ(f.row(1), "R0000001");
  EXPECT_EQ(f.row(8), "R0000008");
  EXPECT_EQ(t.row_text(12).substr(9, 8), " \xB3     1");
  EXPECT_EQ(t.row_text(20).substr(1, 14), std::string(9, '\xCD') + "\xCF" + std::string(4, '\xCD'));
  EXPECT_EQ(f.table.reads, 8);
  EXPECT_EQ(f.table.pos, 1);
  // The cursor is left on the current cell, which is lit.
  EXPECT_EQ(t.cursor_row(), 12);
  EXPECT_EQ(t.cursor_col(), 1);
  EXPECT_EQ(color_pair_text(t.cell(12, 1).attr), "B/W");
  EXPECT_EQ(color_pair_text(t.cell(12, 12).attr), "B/BG");
  EXPECT_EQ(color_pair_text(t.cell(13, 1).attr), "B/BG");
  EXPECT_EQ(f.b->row_count(), 8);
}

TEST(Browse, Moves) {
  enum M { D, U, PD, PU, T, B };
  struct Case {
    std::vector<M> moves;
    int pos;       // the source's record afterwards
    int row;       // the cursor row (1-based)
    int top;       // the record on the first row
    bool hit_top, hit_bottom;
  } cases[] = {
      {{D, D, D}, 4, 4, 1, false, false},
      {{D, D, D, D, D, D, D, D}, 9, 8, 2, false, false},  // the window scrolls at the bottom
      {{U}, 1, 1, 1, true, false},
      {{D, U, U}, 1, 1, 1, true, false},
      {{PD}, 9, 1, 9, false, false},
      {{PD, PD}, 17, 1, 17, false, false},
      {{PD, PD, PD}, 20, 8, 13, false, false},  // the end came first: the last record at the bottom
      {{PD, PD, PD, PD}, 20, 8, 13, false, true},
      {{B}, 20, 8, 13, false, false},
      {{B, D}, 20, 8, 13, false, true},
      {{B, PU}, 12, 8, 5, false, false},
      {{B, U, U, U, U, U, U, U, U}, 12, 1, 12, false, false},
      {{B, T}, 1, 1, 1, false, false},
      {{D, D, PU}, 1, 1, 1, false, false},  // fewer than a page above: the first record on top
      {{PU}, 1, 1, 1, true, false},
  };
  const char* names = "DUpuTB";
  for (const Case& c : cases) {
    HeadlessTerminal ht(25, 80);
    Fixture f(20);
    f.b->force_stable();
    std::string seq;
    for (M m : c.moves) {
      seq += names[m];
      switch (m) {
        case D: f.b->down(); break;
        case U: f.b->up(); break;
        case PD: f.b->page_down(); break;
        case PU: f.b->page_up(); break;
        case T: f.b->go_top(); break;
        case B: f.b->go_bottom(); break;
      }
      f.b->force_stable();
    }
    EXPECT_EQ(f.table.pos, c.pos) << seq;
    EXPECT_EQ(f.b->row_pos(), c.row) << seq;
    char top[16];
    std::snprintf(top, sizeof top, "R%07d", c.top);
    EXPECT_EQ(f.row(1), top) << seq;
    EXPECT_EQ(f.b->hit_top(), c.hit_top) << seq;
    EXPECT_EQ(f.b->hit_bottom(), c.hit_bottom) << seq;
    EXPECT_EQ(term().cursor_row(), 12 + c.row - 1) << seq;
  }
}

TEST(Browse, DrawsStepByStep) {
  HeadlessTerminal ht(25, 80);
  Fixture f(100);
  f.b->force_stable();
  f.table.reads = 0;
  f.b->page_down();
  EXPECT_FALSE(f.b->stable());
  int steps = 0;
  std::vector<long> reads;
  while (!f.b->stabilize()) {
    ++steps;
    reads.push_back(f.table.reads);
    EXPECT_LE(f.table.reads, steps);  // at most one row read per step
  }
  EXPECT_EQ(steps, 8);  // the move, then the rows one by one (the last step ends it)
  EXPECT_EQ(f.table.reads, 8);
  EXPECT_TRUE(f.b->stable());
  EXPECT_TRUE(f.b->stabilize());

  // A key polled between steps: a move made before the drawing ended still lands right.
  f.b->page_down();
  f.b->stabilize();
  f.b->stabilize();
  f.b->stabilize();
  f.b->down();
  f.b->force_stable();
  EXPECT_EQ(f.table.pos, 18);
  EXPECT_EQ(f.row(1), "R0000017");
  EXPECT_EQ(f.row(8), "R0000024");
  EXPECT_EQ(f.b->row_pos(), 2);
}

TEST(Browse, Refresh) {
  HeadlessTerminal ht(25, 80);
  Fixture f(100);
  f.b->force_stable();
  f.b->down();
  f.b->down();
  f.b->force_stable();
  f.table.reads = 0;
  f.table.skip_log.clear();
  f.b->refresh_current();
  f.b->force_stable();
  EXPECT_EQ(f.table.reads, 1);
  EXPECT_EQ(f.table.skip_log, std::vector<int>{0});  // a skip by 0 re-reads the record

  f.table.reads = 0;
  f.b->refresh_all();
  f.b->force_stable();
  EXPECT_EQ(f.table.reads, 8);
  EXPECT_EQ(f.table.pos, 3);
  EXPECT_EQ(f.b->row_pos(), 3);  // the cursor's record stays on its row
  EXPECT_EQ(f.row(1), "R0000001");

  // Records that vanished below: the rows past the end are blank and the cursor comes up.
  f.b->go_bottom();
  f.b->force_stable();
  f.table.n = 95;
  f.table.pos = 95;
  f.b->refresh_all();
  f.b->force_stable();
  EXPECT_EQ(f.table.pos, 95);
  EXPECT_EQ(f.row(8), "R0000095");
}

TEST(Browse, PhantomRowAtTheEnd) {
  HeadlessTerminal ht(25, 80);
  Fixture f(20);
  f.b->go_bottom();
  f.b->force_stable();
  f.b->down();
  f.b->force_stable();
  EXPECT_TRUE(f.b->hit_bottom());
  // The program turns to its append row: the skip action now steps past the last record.
  f.table.append = true;
  f.b->down();
  f.b->force_stable();
  EXPECT_FALSE(f.b->hit_bottom());
  EXPECT_EQ(f.table.pos, 21);
  EXPECT_EQ(f.b->row_pos(), 8);
  EXPECT_EQ(f.row(8), std::string(8, ' '));
  EXPECT_EQ(f.row(7), "R0000020");
  EXPECT_EQ(color_pair_text(term().cell(19, 1).attr), "B/W");
  // Leaving append mode: re-read, the cursor goes back onto the last record.
  f.table.append = false;
  f.b->refresh_all();
  f.b->force_stable();
  EXPECT_EQ(f.table.pos, 20);
  EXPECT_EQ(f.row(f.b->row_pos()), "R0000020");
}

TEST(Browse, EmptyTable) {
  HeadlessTerminal ht(25, 80);
  Fixture f(0);
  f.b->force_stable();
  EXPECT_EQ(f.b->row_pos(), 1);
  EXPECT_EQ(f.row(1), std::string(8, ' '));  // the cursor row holds the phantom record
  EXPECT_EQ(f.table.reads, 1);
  f.b->down();
  f.b->force_stable();
  EXPECT_TRUE(f.b->hit_bottom());
}

TEST(Browse, ColumnsAndPanning) {
  HeadlessTerminal ht(25, 80);
  FakeTable table(10);
  // 30 columns wide: two columns of 10 with " │ " between them fit (23), a third does not.
  Browse b({5, 0, 12, 29}, table.source(), kHeadSep, kColSep, "");
  for (int i = 1; i <= 5; ++i) {
    std::string h = "COL" + std::to_string(i);
    b.add_column({h, [h] { return Value::text(h + "-value"); }});
  }
  b.force_stable();
  enum M { R, L, H, E, PL, PR, PH, PE };
  struct Case {
    std::vector<M> moves;
    int col;
    const char* first_heading;  // the heading at the window's left
    int cell_col;
  } cases[] = {
      {{}, 1, "COL1", 0},
      {{R}, 2, "COL1", 13},
      {{R, R}, 3, "COL2", 13},  // brought in as the rightmost column
      {{R, R, H}, 2, "COL2", 0},
      {{R, R, H, E}, 3, "COL2", 13},
      {{R, R, R, R, R, R}, 5, "COL4", 13},
      {{L}, 1, "COL1", 0},
      {{PE}, 5, "COL4", 13},
      {{PE, PH}, 1, "COL1", 0},
      {{PE, PL}, 4, "COL3", 13},  // the cursor stays in view
      {{PR}, 2, "COL2", 0},
      {{PR, PR, PR, PR, PR}, 4, "COL4", 0},
  };
  for (const Case& c : cases) {
    b.pan_home();
    for (M m : c.moves) {
      switch (m) {
        case R: b.right(); break;
        case L: b.left(); break;
        case H: b.home(); break;
        case E: b.end(); break;
        case PL: b.pan_left(); break;
        case PR: b.pan_right(); break;
        case PH: b.pan_home(); break;
        case PE: b.pan_end(); break;
      }
    }
    b.force_stable();
    EXPECT_EQ(b.col_pos(), c.col);
    EXPECT_EQ(term().row_text(5).substr(0, 4), c.first_heading);
    EXPECT_EQ(b.cell_col(), c.cell_col);
    EXPECT_EQ(term().cursor_col(), c.cell_col);
  }
}

TEST(Browse, WideColumnCutAndTwoLineHeadings) {
  HeadlessTerminal ht(25, 80);
  FakeTable table(3);
  Browse b({0, 0, 7, 19}, table.source(), kHeadSep, kColSep, "");
  b.add_column({"CUST->;NAME", [] { return Value::text(std::string(50, 'x')); }});
  b.add_column({"AMOUNT", [] { return Value::number(12.5, 8, 2); }});
  b.force_stable();
  EXPECT_EQ(term().row_text(0).substr(0, 20), "CUST->              ");
  EXPECT_EQ(term().row_text(1).substr(0, 20), "NAME                ");
  EXPECT_EQ(term().row_text(3).substr(0, 20), std::string(20, 'x'));  // cut to the window
  b.right();
  b.force_stable();
  EXPECT_EQ(term().row_text(1).substr(0, 8), "  AMOUNT");  // a number's heading stands on the right
  EXPECT_EQ(term().row_text(3).substr(0, 8), "   12.50");
}

TEST(Browse, MillionRecordsReadOnlyTheRowsShown) {
  HeadlessTerminal ht(25, 80);
  for (int n : {1000, 1000000}) {
    Fixture f(n);
    f.b->force_stable();
    EXPECT_EQ(f.table.reads, 8);
    struct Step {
      const char* name;
      void (Browse::*move)();
      long max_reads;
    } steps[] = {{"page_down", &Browse::page_down, 8}, {"down", &Browse::down, 1},
                 {"go_bottom", &Browse::go_bottom, 8}, {"page_up", &Browse::page_up, 8},
                 {"up", &Browse::up, 1},               {"go_top", &Browse::go_top, 8}};
    for (const Step& s : steps) {
      f.table.reads = 0;
      f.table.skip_log.clear();
      (f.b.get()->*s.move)();
      f.b->force_stable();
      EXPECT_LE(f.table.reads, s.max_reads) << s.name << " on " << n;
      long moved = 0;
      for (int k : f.table.skip_log) moved += k < 0 ? -k : k;
      EXPECT_LE(moved, 3 * 8) << s.name << " on " << n;  // the source is never walked further
    }
    EXPECT_EQ(f.table.pos, 1);
  }
}

}  // namespace
}  // namespace dv
