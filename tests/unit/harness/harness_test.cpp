// The scenario harness: script text, snapshots, the end of the script, the temporary directory.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "support/scenario.h"

namespace dv::test {
namespace {

// Each key word parses to exactly one Key step carrying the code checked here. "#n" gives the
// number n as written, a negative one included.
TEST(ScriptText, KeyNamesAndWords) {
  struct Case {
    const char* text;
    int key;
  } cases[] = {
      {"F1", 28},          {"f2", -1},           {"F10", -9},          {"Ctrl+F2", -21},
      {"Shift+F1", -10},   {"Alt+F3", -32},      {"Enter", 13},        {"Esc", 27},
      {"Up", 5},           {"Down", 24},         {"Left", 19},         {"Right", 4},
      {"Home", 1},         {"End", 6},           {"PgUp", 18},         {"PgDn", 3},
      {"Ctrl+PgUp", 31},   {"Ctrl+PgDn", 30},    {"Ins", 22},          {"Del", 7},
      {"Ctrl+Left", 26},   {"Ctrl+Right", 2},    {"Ctrl+Home", 29},    {"Ctrl+End", 279},
      {"Ctrl+W", 23},      {"#252", 252},        {"#-21", -21},        {"Space", 32},
  };
  for (const Case& c : cases) {
    Script s(c.text);
    ASSERT_EQ(s.steps().size(), 1u) << c.text;
    EXPECT_EQ(s.steps()[0].kind, ScriptStep::Key) << c.text;
    EXPECT_EQ(s.steps()[0].key, c.key) << c.text;
  }
  // A quoted text gives one key per character, and é is a single key. "idle" takes a number, with
  // the word "seconds" optional.
  Script s("'Aé' idle 2.5 seconds snapshot idle 1 Enter");
  ASSERT_EQ(s.steps().size(), 6u);
  EXPECT_EQ(s.steps()[0].key, 'A');
  EXPECT_EQ(s.steps()[1].key, 0x82);
  EXPECT_EQ(s.steps()[2].kind, ScriptStep::Idle);
  EXPECT_DOUBLE_EQ(s.steps()[2].seconds, 2.5);
  EXPECT_EQ(s.steps()[3].kind, ScriptStep::Snapshot);
  EXPECT_EQ(s.steps()[4].kind, ScriptStep::Idle);
  EXPECT_EQ(s.steps()[5].key, 13);

  // Unknown names, a modifier without a key, idle without a number, an unclosed quote and "#"
  // without a number all throw std::invalid_argument.
  for (const char* bad : {"F11", "Ctrl+", "idle", "idle x", "'open", "Bogus", "#x"})
    EXPECT_THROW(Script::parse(bad), std::invalid_argument) << bad;
}

// The snapshot step lets the first timed wait run out, returning 0 after 0.1 seconds. That gives
// the loop time to draw its focus, and the screen is captured at the next wait, before "after" is
// written. That wait then gets x and ends the loop.
TEST(Harness, ASnapshotLetsOneTimedWaitPassSoTheFocusIsDrawn) {
  Scenario sc(4, 10);
  auto r = sc.run("snapshot x", [] {
    term().write(0, 0, "screen");
    while (wait_key(0.1) == 0) term().write(1, 0, "focus", make_attr(1, 3));  // the loop's focus
    term().write(2, 0, "after");
  });
  ASSERT_EQ(r.snapshots.size(), 1u);
  EXPECT_EQ(r.snapshots[0].row_text(0), "screen");
  EXPECT_EQ(r.snapshots[0].row_text(1), "focus");
  EXPECT_EQ(r.snapshots[0].color(1, 0), "B/BG");
  EXPECT_EQ(r.snapshots[0].row_text(2), "");
  EXPECT_DOUBLE_EQ(r.snapshots[0].time, 0.1);
  // script_used_up stays false because the code never asked for a key past the last step.
  EXPECT_FALSE(r.script_used_up);
  EXPECT_EQ(r.final.row_text(2), "after");
}

// A poll or an untimed wait takes the pending snapshot before returning the next key, cursor
// position included.
TEST(Harness, PollsAndWaitsWithoutLimitTakeTheSnapshotAtOnce) {
  Scenario sc(3, 10);
  auto r = sc.run("snapshot a snapshot b", [] {
    term().write(0, 0, "one");
    EXPECT_EQ(poll_key(), 'a');
    term().write(0, 0, "two");
    term().set_cursor(2, 4);
    EXPECT_EQ(wait_key(), 'b');
  });
  ASSERT_EQ(r.snapshots.size(), 2u);
  EXPECT_EQ(r.snapshots[0].row_text(0), "one");
  EXPECT_EQ(r.snapshots[1].row_text(0), "two");
  EXPECT_EQ(r.snapshots[1].cursor_row, 2);
  EXPECT_EQ(r.snapshots[1].cursor_col, 4);
  EXPECT_FALSE(r.script_used_up);
  EXPECT_EQ(r.steps_left, 0u);
}

// Once the script is spent, a wait throws something that is not a std::exception. It passes the
// code's own catch blocks and still runs destructors such as Guard's on the way out.
TEST(Harness, TheEndOfTheScriptUnwindsThroughTheCodesOwnHandlers) {
  Scenario sc(3, 10);
  bool cleaned_up = false;
  auto r = sc.run("a b", [&] {
    struct Guard {
      bool& flag;
      ~Guard() { flag = true; }
    } g{cleaned_up};
    for (;;) {
      try {
        wait_key();
      } catch (const std::exception&) {
        ADD_FAILURE() << "EndOfInput must not be a std::exception";
      }
    }
  });
  EXPECT_TRUE(r.script_used_up);
  EXPECT_TRUE(cleaned_up);
}

// row_text shows each cell as a display character, while row_bytes keeps the stored byte. color
// names a cell's attribute, and cell throws std::out_of_range past the last row.
TEST(Harness, SnapshotsReadTextAndColoursOfCells) {
  Scenario sc(3, 12);
  auto r = sc.run("snapshot", [] {
    term().set_color("W+/B");
    term().clear_screen();
    term().box(0, 0, 2, 11, "\xD5\xCD\xB8\xB3\xBE\xCD\xD4\xB3");
    term().write(1, 2, "caf\x82", "GR+/R");
    wait_key();
  });
  ASSERT_EQ(r.snapshots.size(), 1u);
  const Snapshot& s = r.snapshots[0];
  EXPECT_EQ(s.row_text(0), "╒══════════╕");
  EXPECT_EQ(s.row_text(1), "│ café     │");
  EXPECT_EQ(s.text(1, 2, 4), "café");
  EXPECT_EQ(s.row_bytes(1).substr(2, 4), "caf\x82");
  EXPECT_EQ(s.color(1, 2), "GR+/R");
  EXPECT_EQ(s.color(1, 7), "W+/B");
  EXPECT_EQ(s.attr(0, 0), make_attr(15, 1));
  EXPECT_THROW(s.cell(3, 0), std::out_of_range);
}

// A default Scenario works in a fresh empty directory with a 43 by 150 screen. On destruction it
// removes that directory and restores the previous current directory.
TEST(Harness, EachScenarioHasAFreshDirectoryThatGoesAway) {
  std::filesystem::path before = std::filesystem::current_path(), dir;
  {
    Scenario sc;
    dir = sc.dir();
    EXPECT_EQ(std::filesystem::current_path(), dir);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    std::ofstream("CUST.DBF") << "x";
    std::filesystem::path copied = sc.copy_in(dir / "CUST.DBF", "OTHER.DBF");
    EXPECT_TRUE(std::filesystem::exists(copied));
    EXPECT_EQ(term().rows(), 43);
    EXPECT_EQ(term().cols(), 150);
  }
  EXPECT_FALSE(std::filesystem::exists(dir));
  EXPECT_EQ(std::filesystem::current_path(), before);
  Scenario again;
  EXPECT_NE(again.dir(), dir);
  EXPECT_TRUE(std::filesystem::is_empty(again.dir()));
}

}  // namespace
}  // namespace dv::test
