// The program in a terminal smaller than the 43 by 150 grid that start-up asks for: it lays its
// screens out for the largest of the screen-size chooser's sizes that the terminal holds, fits
// them again when the terminal is resized, and the chooser offers its sizes within what fits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "support/scenario_program.h"

namespace dv {
namespace {

using test::Scenario;
using test::Snapshot;

std::vector<std::string> hundred_names() {
  std::vector<std::string> names;
  for (int n = 1; n <= 100; ++n) names.push_back("N" + std::string(n < 10 ? "00" : n < 100 ? "0" : "") + std::to_string(n));
  return names;
}

// The row that shows text, -1 when none does.
int row_of(const Snapshot& s, const std::string& text) {
  for (int r = 0; r < s.rows; ++r)
    if (s.row_text(r).find(text) != std::string::npos) return r;
  return -1;
}

// On a terminal of 25 by 80 every screen is laid out for 25 by 80: the browse's current row stays
// on the screen as it walks and pages through 100 records, its frame closes on the screen, and the
// set-up screen, a menu and the screen-size chooser fit.
TEST(SmallTerminal, ScreensAreLaidOutFor25By80) {
  Scenario sc(25, 80);
  test::make_table("CUST.DBF", hundred_names());
  std::string keys = "idle 1 snapshot";
  for (int i = 0; i < 20; ++i) keys += " Down";
  keys += " idle 1 snapshot PgDn idle 1 snapshot Esc idle 1 snapshot F2 snapshot Esc Esc Y";
  int code = -2;
  auto run = test::run_program(sc, test::keys(keys), {"CUST"}, &code);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(run.snapshots.size(), 5u);
  for (const Snapshot& s : run.snapshots) {
    EXPECT_EQ(s.rows, 25);
    EXPECT_EQ(s.cols, 80);
    if (s.cursor_shape == CursorShape::Normal) {
      EXPECT_LT(s.cursor_row, 25) << s.screen_text();
      EXPECT_LT(s.cursor_col, 80) << s.screen_text();
    }
  }
  const Snapshot& first = run.snapshots[0];
  EXPECT_NE(first.row_text(9).find("Record 1/100"), std::string::npos) << first.screen_text();
  EXPECT_EQ(first.text(23, 0, 1), "╘") << first.screen_text();  // the frame ends on the screen
  EXPECT_EQ(first.text(12, 1, 4), "N001");

  // After 20 Downs: record 21, shown lit on a row of the screen.
  const Snapshot& walked = run.snapshots[1];
  EXPECT_NE(walked.row_text(9).find("Record 21/100"), std::string::npos) << walked.screen_text();
  const int row21 = row_of(walked, "N021");
  ASSERT_GE(row21, 12) << walked.screen_text();
  EXPECT_LT(row21, 23);
  EXPECT_EQ(walked.color(row21, 1), "B/W") << walked.screen_text();
  // PgDn: a page further, still on the screen.
  const Snapshot& paged = run.snapshots[2];
  const int lit = [&] {
    for (int r = 12; r < 23; ++r)
      if (paged.color(r, 1) == "B/W") return r;
    return -1;
  }();
  ASSERT_GE(lit, 12) << paged.screen_text();
  const std::string name = paged.text(lit, 1, 4);
  EXPECT_GT(name, "N021") << paged.screen_text();
  EXPECT_NE(paged.row_text(9).find("Record " + std::to_string(std::stoi(name.substr(1))) + "/100"), std::string::npos)
      << paged.screen_text();

  // The set-up screen and the Open menu.
  EXPECT_EQ(run.snapshots[3].row_text(4).find("Files"), 37u) << run.snapshots[3].screen_text();
  EXPECT_NE(row_of(run.snapshots[4], "Tela"), -1) << run.snapshots[4].screen_text();
}

// A resize while the program runs fits the grid again (the set-up screen, which lies in the top
// left 25 by 80, is kept whole), a terminal smaller than 25 by 80 keeps the 25 by 80 grid, and
// growing back gives the 43 by 150 grid again. The chooser's sizes larger than the terminal give
// the largest that fits.
TEST(SmallTerminal, ResizeFitsTheGridAgain) {
  Scenario sc(43, 150);
  std::vector<ScreenSize> sizes;
  test::Probe probe([&] {
    static const ScreenSize rooms[] = {{25, 80}, {20, 60}, {50, 200}, {30, 100}};
    term().set_room(rooms[sizes.size()].rows, rooms[sizes.size()].cols);
    sizes.push_back({term().rows(), term().cols()});
  });
  // Ctrl+F10 (the probe) inside the Help menu; the last room stays for the chooser, where the
  // sixth size (43 by 132) is chosen.
  auto run = test::run_program(
      sc, "idle 1 snapshot F1 Ctrl+F10 Esc idle 1 snapshot F1 Ctrl+F10 Esc F1 Ctrl+F10 Esc F1 Ctrl+F10 Esc "
          "F2 End Enter Ctrl+PgDn Enter idle 1 snapshot Esc Y",
      {});
  ASSERT_EQ(run.snapshots.size(), 3u);
  EXPECT_EQ(sizes, (std::vector<ScreenSize>{{25, 80}, {25, 80}, {43, 150}, {25, 100}}));
  const Snapshot& before = run.snapshots[0];
  const Snapshot& small = run.snapshots[1];
  EXPECT_EQ(small.rows, 25);
  EXPECT_EQ(small.cols, 80);
  for (int r = 0; r < 25; ++r) {
    if (r == 3) continue;  // the title went at the key read
    EXPECT_EQ(small.text(r, 0, 79), before.text(r, 0, 79)) << r;
  }
  const Snapshot& chosen = run.snapshots[2];
  EXPECT_EQ(chosen.rows, 25);  // 43 by 132 chosen, 25 by 100 fits in 30 by 100
  EXPECT_EQ(chosen.cols, 100);
  EXPECT_EQ(term().asked_rows(), 43);
  EXPECT_EQ(term().asked_cols(), 132);
}

// A resize during the browse lays its grid out again for the new size, on the same record.
TEST(SmallTerminal, BrowseFollowsAResize) {
  Scenario sc(43, 150);
  test::make_table("CUST.DBF", hundred_names());
  test::Probe probe([] { term().set_room(25, 80); });
  std::string keys = "idle 1";
  for (int i = 0; i < 25; ++i) keys += " Down";
  // Ctrl+F10 (the probe) while the Move menu is open; Esc closes it.
  keys += " idle 1 snapshot F7 Ctrl+F10 Esc idle 1 snapshot Down idle 1 snapshot Esc Esc Y";
  auto run = test::run_program(sc, test::keys(keys), {"CUST"});
  ASSERT_EQ(run.snapshots.size(), 3u);
  const Snapshot& big = run.snapshots[0];
  EXPECT_EQ(big.rows, 43);
  EXPECT_GT(row_of(big, "N026"), 25) << big.screen_text();  // below what 25 rows show
  for (int i = 1; i <= 2; ++i) {
    const Snapshot& s = run.snapshots[size_t(i)];
    const std::string name = i == 1 ? "N026" : "N027";
    ASSERT_EQ(s.rows, 25);
    EXPECT_NE(s.row_text(9).find("Record " + name.substr(2) + "/100"), std::string::npos) << s.screen_text();
    const int r = row_of(s, name);
    ASSERT_GE(r, 12) << s.screen_text();
    EXPECT_LT(r, 23) << s.screen_text();
    EXPECT_EQ(s.color(r, 1), "B/W") << s.screen_text();
    EXPECT_EQ(s.text(23, 0, 1), "╘") << s.screen_text();
  }
}

}  // namespace
}  // namespace dv
