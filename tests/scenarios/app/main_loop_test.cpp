// The main loop: the checks before Browse, the functions of the Create and Utility menus, the
// command window, and the path of an error that no routine handles.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/kyt.h"
#include "platform/expr.h"
#include "platform/keyboard.h"
#include "platform/table.h"
#include "shell/state.h"
#include "support/scenario_program.h"

namespace dv {
namespace {

using test::element;
using test::run_program;
using test::Scenario;

TEST(MainLoop, BrowseChecks) {
  struct Case {
    const char* keys;         // queued after start-up in place of start-up's own
    bool empty_field_list;    // channel 1's field list emptied
    const char* message;
  } cases[] = {
      {"\xFC\r", true, "No active field list in current select area"},    // Browse > Database
      {"\xFC\x18\r", true, "No active field list"},                       // Browse > View
      {"\xFC\x18\r", false, ""},  // the browse cleared the message line
  };
  for (const Case& c : cases) {
    Scenario sc;
    test::make_table("CUST.DBF", {"ADAMS"});
    auto run = sc.run("snapshot Esc Y", [&] {
      test::CloseTablesAtEnd close;
      KYT_START(std::vector<std::string>{"CUST"});
      if (c.empty_field_list) ArrayVar("field_n1").at(1) = Value::text("");
      clear_keys();
      put_keys(c.keys);
      KYT_LOOP();
    });
    ASSERT_EQ(run.snapshots.size(), 1u);
    EXPECT_EQ(run.snapshots[0].row_text(3), c.message);
    EXPECT_EQ(run.snapshots[0].text(8, 0, 1) == "╒", !c.empty_field_list);  // the browse's frame
  }
}

// Create > Database with no table in the view: afterwards the set-up screen looks the current
// channel up again.
TEST(MainLoop, CreateDatabaseWithoutTable) {
  Scenario sc;
  auto run = run_program(sc, "F3 Enter snapshot Esc snapshot Esc Y", {});
  ASSERT_EQ(run.snapshots.size(), 2u);
  EXPECT_EQ(run.snapshots[0].text(9, 22, 23), "Structure of <new file>");
  EXPECT_EQ(test::num_var("cur_area"), 1);  // 0 from the main loop, then found again on the set-up screen
}

// F6, End (the last item, Run), Enter.
constexpr const char* kRun = "F6 End Enter ";

TEST(CommandWindow, RunsOnEnterAndOffersTheLineAgain) {
  Scenario sc;
  test::make_table("CUST.DBF", {"ADAMS"});
  auto run = run_program(
      sc, test::keys("Esc " + std::string(kRun) + "snapshot \"echo hi > out.txt\" Enter snapshot Esc snapshot Esc Y"),
      {"CUST"});
  ASSERT_EQ(run.snapshots.size(), 3u);
  const auto& prompt = run.snapshots[0];
  EXPECT_EQ(prompt.row_text(24), "Run ═►");
  EXPECT_EQ(prompt.text(24, 0, 7), "Run ═► ");
  EXPECT_EQ(prompt.cursor_row, 24);
  EXPECT_EQ(prompt.cursor_col, 7);
  EXPECT_EQ(prompt.cursor_shape, CursorShape::Normal);
  EXPECT_EQ(prompt.text(1, 1, 4), "Help");
  std::string rule;
  for (int i = 0; i < 80; ++i) rule += "─";
  EXPECT_EQ(prompt.text(2, 0, 80), rule);
  EXPECT_EQ(test::file_bytes("out.txt"), "hi\n");
  EXPECT_EQ(run.snapshots[1].row_text(24), "Run ═► echo hi > out.txt");
  EXPECT_EQ(test::text_var("com_line"), "echo hi > out.txt");
  // Esc left the window: rows 3 on cleared, back on the set-up screen.
  EXPECT_EQ(run.snapshots[2].row_text(24), "");
  EXPECT_EQ(test::num_var("sysfunc"), 0);
}

// A line of 127 characters, the most the window takes, stays in the entry: a key typed past its
// end is refused, Backspace takes its last character back, and Enter runs the line.
TEST(CommandWindow, AFullLineIsKept) {
  const std::string name(121, 'A');
  const std::string line = "touch " + name;
  ASSERT_EQ(line.size(), 127u);
  struct Case {
    const char* label;
    std::string typed;  // keys after the line
    std::string file;   // the file the command made
  } cases[] = {
      {"extra keys refused", "'BB'", name},
      {"backspace", "'B' Backspace 'Z'", name.substr(0, 120) + "Z"},
  };
  for (const Case& c : cases) {
    Scenario sc;
    auto run = run_program(sc,
                           test::keys(std::string(kRun) + "\"" + line + "\" " + c.typed + " Enter snapshot Esc Esc Y"), {});
    ASSERT_EQ(run.snapshots.size(), 1u) << c.label;
    EXPECT_TRUE(std::filesystem::exists(c.file)) << c.label;
    EXPECT_EQ(test::text_var("com_line"), "touch " + c.file) << c.label;
  }
}

// The line runs exactly as typed: ";" is part of it like any other character.
TEST(CommandWindow, RunsTheLineExactlyAsTyped) {
  Scenario sc;
  const std::string line = "echo one > out.txt; echo two >> out.txt; printf 'a;b' >> out.txt";
  run_program(sc, test::keys(std::string(kRun) + "\"" + line + "\" Enter Esc Esc Y"), {});
  EXPECT_EQ(test::text_var("com_line"), line);
  EXPECT_EQ(test::file_bytes("out.txt"), "one\ntwo\na;b");
}

TEST(CommandWindow, NothingRunsWithoutEnter) {
  Scenario sc;
  auto run = run_program(
      sc, test::keys(std::string(kRun) + "\"touch typed.txt\" Esc " + kRun + "Enter snapshot Esc Esc Y"), {});
  EXPECT_FALSE(std::filesystem::exists("typed.txt"));
  ASSERT_EQ(run.snapshots.size(), 1u);
  EXPECT_EQ(run.snapshots[0].row_text(24), "Run ═►");  // Enter on the empty line ran nothing
}

TEST(CommandWindow, PromptIsEmptyEachTimeTheWindowOpens) {
  Scenario sc;
  auto run = run_program(
      sc, test::keys(std::string(kRun) + "\"echo a > a.txt\" Enter Esc " + kRun + "snapshot Esc Esc Y"), {});
  EXPECT_TRUE(std::filesystem::exists("a.txt"));
  ASSERT_EQ(run.snapshots.size(), 1u);
  EXPECT_EQ(run.snapshots[0].row_text(24), "Run ═►");
}

// Only Help acts in the command window; without a help file it says so on row 3.
TEST(CommandWindow, HelpMenu) {
  Scenario sc;
  test::PathGuard path((sc.dir() / "nothing-here").string());
  auto run = run_program(sc, test::keys(std::string(kRun) + "F1 Enter snapshot Esc Esc Y"), {});
  ASSERT_EQ(run.snapshots.size(), 1u);
  EXPECT_EQ(run.snapshots[0].row_text(3), "Can't find KYT.HLP");
  EXPECT_EQ(run.snapshots[0].row_text(24), "Run ═►");
}

// The index pick list lists every "?DX" extension at start-up, only the table layer's index
// extension after the command window.
TEST(CommandWindow, RereadsTheFileLists) {
  Scenario sc;
  test::make_table("CUST.DBF", {"ADAMS"});
  std::ofstream("X.CDX") << "x";
  std::ofstream("Y.IDX") << "y";
  std::vector<std::string> before, after;
  sc.run(test::keys(std::string(kRun) + "\"echo > NEW.DBF\" Enter Esc Esc Y"), [&] {
    test::CloseTablesAtEnd close;
    KYT_START({});
    before = {element("ntx_list", 1).substr(0, 12), element("ntx_list", 2).substr(0, 12)};
    KYT_LOOP();
    after = {element("ntx_list", 1).substr(0, 12), element("ntx_list", 2).substr(0, 12)};
  });
  EXPECT_EQ(before, (std::vector<std::string>{"X.CDX       ", "Y.IDX       "}));
  EXPECT_EQ(after, (std::vector<std::string>{"X.CDX       ", ""}));
  EXPECT_EQ(element("dbf_list", 2).substr(0, 12), "NEW.DBF     ");
  EXPECT_EQ(test::num_var("cur_area"), 1);  // 0 from the command window, then found again on the set-up screen
}

// An error that no routine handles: an alert names it; quitting ends the program with exit code
// 1, every table written and closed and the screen cleared.
TEST(ErrorPath, UnhandledErrorQuitsWithCodeOne) {
  Scenario sc;
  test::make_table("CUST.DBF", {"ADAMS", "BAKER"});
  test::Probe probe([] {
    ASSERT_TRUE(tables().area(1).put(0, Value::text("CHANGED")));
    throw EvalError("something went wrong");
  });
  int code = -2;
  auto run = run_program(sc, "F1 Ctrl+F10 snapshot Enter", {"CUST", "/E"}, &code);
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(run.script_used_up);
  ASSERT_EQ(run.snapshots.size(), 1u);
  std::string alert = run.snapshots[0].screen_text();
  EXPECT_NE(alert.find("Unrecoverable error"), std::string::npos) << alert;
  EXPECT_NE(alert.find("something went wrong"), std::string::npos) << alert;
  EXPECT_NE(alert.find("Quit"), std::string::npos) << alert;
  EXPECT_EQ(test::stored_records("CUST.DBF"), (std::vector<std::string>{"CHANGED", "BAKER"}));
  EXPECT_FALSE(tables().area(1).used());
  EXPECT_EQ(run.final.screen_text(), std::string(43, '\n'));
  EXPECT_EQ(run.final.cursor_shape, CursorShape::Normal);
}

// The end of a test's key script is not an error of the program: it passes through KYT, which
// closes its tables on the way.
TEST(ErrorPath, EndOfInputPassesThrough) {
  Scenario sc;
  test::make_table("CUST.DBF", {"ADAMS"});
  int code = -2;
  auto run = run_program(sc, "F6", {"CUST"}, &code);
  EXPECT_TRUE(run.script_used_up);
  EXPECT_EQ(code, -1);
  EXPECT_FALSE(tables().area(1).used());
}

}  // namespace
}  // namespace dv
