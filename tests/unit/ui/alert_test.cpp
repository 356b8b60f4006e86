// Alert box: lines split at ";", buttons, keys, the screen given back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/components.h"
#include "platform/terminal.h"
#include "support/scenario.h"

namespace dv {
namespace {

using test::Scenario;

TEST(Alert, KeysChooseAButton) {
  const std::vector<std::string> abort_retry = {"Abort", "Retry"};
  struct Case {
    const char* keys;
    bool two_buttons;
    int expect;
  } cases[] = {
      {"Enter", true, 1},       {"Right Enter", true, 2}, {"Right Right Left Enter", true, 1},
      {"Left Enter", true, 1},  {"r", true, 2},           {"R", true, 2},
      {"a", true, 1},           {"Esc", true, 0},         {"x Down F2 Right Esc", true, 0},
      {"Enter", false, 1},      {"o", false, 1},          {"Esc", false, 0},
  };
  for (const Case& c : cases) {
    Scenario sc(25, 80);
    int got = -1;
    sc.run(c.keys, [&] {
      got = c.two_buttons ? alert("Unable to obtain a record lock", abort_retry) : alert("PACK failed");
    });
    EXPECT_EQ(got, c.expect) << c.keys;
  }
}

TEST(Alert, ShowsLinesAndButtonsAndRestoresTheScreen) {
  Scenario sc(25, 80);
  Terminal& t = sc.terminal();
  for (int r = 0; r < 25; ++r) t.write(r, 0, std::string(80, char('a' + r % 26)), "W/B");
  t.set_cursor(2, 3);
  t.set_cursor_shape(CursorShape::Normal);
  ScreenImage before = t.save_screen();
  test::RunResult run = sc.run("snapshot Esc", [] {
    alert("Unable to reopen file after PACK;The database is closed");
  });
  const auto& s = run.snapshots[0];
  std::string all = s.screen_text();
  EXPECT_NE(all.find("Unable to reopen file after PACK"), std::string::npos);
  EXPECT_NE(all.find("The database is closed"), std::string::npos);
  EXPECT_NE(all.find(" Ok "), std::string::npos);
  // The two lines on consecutive rows.
  int first = -1;
  for (int r = 0; r < 25; ++r)
    if (s.row_text(r).find("Unable to reopen") != std::string::npos) first = r;
  ASSERT_GE(first, 0);
  EXPECT_NE(s.row_text(first + 1).find("The database is closed"), std::string::npos);
  // Everything back as it was.
  ScreenImage after = t.save_screen();
  EXPECT_EQ(after.cells, before.cells);
  EXPECT_EQ(t.cursor_row(), 2);
  EXPECT_EQ(t.cursor_col(), 3);
  EXPECT_EQ(t.cursor_shape(), CursorShape::Normal);
}

}  // namespace
}  // namespace dv
