// The dialog-box engine on a box made of the standard items (title, a file entry, two expression
// entries, Ok, Cancel and a file list, laid out as the transfer dialogs are): the focus moves of
// the arrow keys and of the dialog's own Left key 219, how the box closes (Enter on Ok or Cancel,
// Esc, a choice in an exit menu) and what it leaves behind, and the keys items put back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_support.h"
#include "platform/keyboard.h"
#include "shell/dialog.h"
#include "shell/kytutil.h"
#include "shell/state.h"

namespace dv {
namespace {

using test::Scenario;
using test::Script;
using test::Spot;

// Box at rows 8..16, columns 17..69: title row 9, file entry row 11, FOR row 12, WHILE row 13,
// Ok and Cancel row 15, the list from column 49 over rows 10..15.
constexpr int kTop = 8, kHeight = 7;
const std::initializer_list<const char*> kItems = {
    "tst_title(sysparam)",
    "getfile(sysparam, 3)",
    "get_exp(sysparam, 'FOR    ', 4, 'for_cond')",
    "get_exp(sysparam, 'WHILE  ', 5, 'while_cond')",
    "ok_button(sysparam)",
    "can_button(sysparam)",
    "filelist(sysparam)"};
constexpr Spot kSpots[] = {{"file", 11, 26}, {"for", 12, 26}, {"while", 13, 26}, {"ok", 15, 26}, {"cancel", 15, 35}};
constexpr Spot kList{"list", 10, 49};
constexpr int kListBottom = 15;

std::string lit(const test::Snapshot& s) { return test::lit(s, kSpots, &kList, kListBottom); }

// Eight table files: the list holds more entries than its six rows.
void eight_files() {
  test::make_files({"A.DBF", "B.DBF", "C.DBF", "D.DBF", "E.DBF", "F.DBF", "G.DBF", "H.DBF"});
}

// Each step: a key, then the screen once it has settled, and the item lit then. "list@n": the
// list has the focus with its bar on window row n.
TEST(DialogEngine, FocusMoves) {
  struct Step {
    const char* keys;
    const char* focus;
  } steps[] = {
      {"", "file"},
      {"Up", "file"},         // the title never takes the focus
      {"Left", "file"},       // nothing at the left
      {"Down", "for"},
      {"Down", "while"},
      {"Down", "ok"},         // Cancel, further right, loses to Ok
      {"Down", "ok"},         // nothing below the buttons: no wrap
      {"Right", "cancel"},
      {"Left", "ok"},
      {"Right", "cancel"},
      {"Right", "list@5"},    // the bar comes to the row the focus left: entry 6
      {"Right", "list@5"},    // Right means nothing in a list
      {"Left", "cancel"},     // bar below the entries: the nearest item before on that row
      {"#219", "ok"},         // the dialog's own Left
      {"Up", "while"},        // the nearest of the entries above in Ok's column
      {"Up", "for"},
      {"Up", "file"},
      {"Up", "file"},
      {"Right", "list@1"},    // arrives on the file entry's row
      {"Up", "list@0"},
      {"Up", "list@0"},       // Up on the first entry: the bar and the focus stay
      {"Down Down", "list@2"},
      {"Left", "for"},        // bar on the FOR row: the topmost item at the left on it or below
      {"Tab", "for"},
      {"PgUp", "for"},
  };
  Scenario sc;
  eight_files();
  Script script;
  for (const Step& s : steps) script.append(Script(s.keys)).idle(1).snapshot();
  script.append(Script("Esc"));
  int result = -1;
  test::Snapshot before;
  auto run = sc.run(script, [&] {
    test::fresh_state();
    test::register_test_items();
    PrivateFrame frame;
    test::make_context("getfile(3, 3)");
    before = test::Snapshot::of(term());
    result = test::run_box(kTop, kHeight, 2, kItems);
  });
  ASSERT_FALSE(run.script_used_up);
  ASSERT_EQ(run.snapshots.size(), std::size(steps));
  for (size_t i = 0; i < std::size(steps); ++i)
    EXPECT_EQ(lit(run.snapshots[i]), steps[i].focus) << "step " << i << ": " << steps[i].keys << "\n"
                                                     << run.snapshots[i].screen_text();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(test::Snapshot::of(term()).screen_text(), before.screen_text());
  EXPECT_EQ(run.final.cells, before.cells);  // the screen under the box put back exactly
}

// How the box closes, and what it leaves: the result, the Ok action's runs, keystroke 0 (so the
// Esc that closed it never reaches the screen behind), box_open false and the help topic back.
TEST(DialogEngine, ClosingAndKeysPutBack) {
  struct Case {
    const char* name;
    int first;            // item with the first focus
    bool ok_result;       // what the Ok action yields
    const char* keys;     // the box looked at after them (the last snapshot)
    const char* focus;    // lit at that snapshot ("" for none taken)
    int result;
    int ok_runs;
    const char* filename;  // after the box
  } cases[] = {
      {"Enter on Ok", 5, true, "Enter", "", 4, 1, ""},
      {"Ok action fails", 5, false, "Enter idle 1 snapshot Esc", "ok", 0, 1, ""},
      {"Enter on Cancel", 6, true, "Enter", "", 0, 0, ""},
      {"data key on Ok", 5, true, "x idle 1 snapshot Esc", "ok", 0, 0, ""},
      {"data key on Cancel", 6, true, "x idle 1 snapshot Esc", "cancel", 0, 0, ""},
      {"Esc on an entry", 3, true, "Esc", "", 0, 0, ""},
      // The file entry's hook sends the focus to Ok (TO_OK: the item before Ok, then Down).
      {"name typed", 2, true, "'cust' Enter idle 1 snapshot Enter", "ok", 4, 1, "CUST.DBF"},
      // A completed expression edit moves the focus down (Down put back).
      {"expression typed", 3, true, "'a>1' Enter idle 1 snapshot Esc", "while", 0, 0, ""},
      // Help > Help: the help window (here its message), the focus where it was.
      {"help", 5, true, "F1 Enter idle 1 snapshot Esc", "ok", 0, 0, ""},
      // A menu closed with Esc: the box does not see it.
      {"menu Esc", 5, true, "F2 Esc idle 1 snapshot Esc", "ok", 0, 0, ""},
      // A choice in an exit menu (Create > Database) closes the box as cancelled.
      {"exit menu", 5, true, "F3 Enter", "", 0, 0, ""},
  };
  for (const Case& c : cases) {
    Scenario sc;
    int result = -1;
    double help_after = -1, keystroke_after = -1, sysfunc_after = -1;
    bool box_open_after = true;
    auto run = sc.run(Script(c.keys), [&] {
      test::fresh_state();
      test::register_test_items();
      test::ok_action().result = c.ok_result;
      pv().helpfile.set("");
      pv().help_code.set(12);
      PrivateFrame frame;
      test::make_context("getfile(3, 3)");
      result = test::run_box(kTop, kHeight, c.first, kItems);
      help_after = pv().help_code.get();
      keystroke_after = pv().keystroke.get();
      box_open_after = pv().box_open.get();
      sysfunc_after = pv().sysfunc.get();
    });
    ASSERT_FALSE(run.script_used_up) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(test::ok_action().runs, c.ok_runs) << c.name;
    if (c.ok_runs) {
      EXPECT_EQ(test::ok_action().filename_seen, c.filename) << c.name;
    }
    EXPECT_EQ(keystroke_after, 0) << c.name;
    EXPECT_FALSE(box_open_after) << c.name;
    EXPECT_EQ(help_after, 12) << c.name;
    if (*c.focus) {
      ASSERT_FALSE(run.snapshots.empty()) << c.name;
      EXPECT_EQ(lit(run.snapshots.back()), c.focus) << c.name << "\n" << run.snapshots.back().screen_text();
    }
    if (std::string(c.name) == "help") {
      EXPECT_EQ(run.snapshots.back().row_text(3), "Can't find KYT.HLP");
    }
    EXPECT_EQ(sysfunc_after, std::string(c.name) == "exit menu" ? 3 : 0) << c.name;
  }
}

// An error message standing on row 3 when the box opens: drawing a list that holds entries clears
// it; otherwise it stays until the box's first key read that waits has got its key.
TEST(DialogEngine, StandingErrorMessage) {
  struct Case {
    const char* name;
    bool files;             // the file list holds entries
    const char* keys;
    const char* row3[2];    // row 3 at the snapshots
  } cases[] = {
      {"list with entries", true, "idle 1 snapshot Right idle 1 snapshot Esc", {"", ""}},
      {"empty list", false, "idle 1 snapshot Right idle 1 snapshot Esc", {"An error", ""}},
  };
  for (const Case& c : cases) {
    Scenario sc;
    if (c.files) test::make_files({"CUST.DBF"});
    auto run = sc.run(Script(c.keys), [&] {
      test::fresh_state();
      test::register_test_items();
      PrivateFrame frame;
      test::make_context("getfile(3, 3)");
      ERROR_MSG("An error");
      test::run_box(kTop, kHeight, 5, kItems);
    });
    ASSERT_FALSE(run.script_used_up) << c.name;
    ASSERT_EQ(run.snapshots.size(), 2u) << c.name;
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(run.snapshots[i].row_text(3), c.row3[i]) << c.name << " " << i;
    EXPECT_EQ(lit(run.snapshots[1]), "cancel") << c.name;
  }
}

// While the box is open, box_open is true (the menus test it) and the items draw in colornorm:
// the frame, the title, the labels and the list heading at their places.
TEST(DialogEngine, DrawnBox) {
  Scenario sc;
  test::make_files({"CUST.DBF"});
  bool open_inside = false;
  auto run = sc.run("idle 1 snapshot Esc", [&] {
    test::fresh_state();
    test::register_test_items();
    PrivateFrame frame;
    test::make_context("getfile(3, 3)");
    set_var("for_cond", Value::text("QTY > 1"));
    register_routine("tst_probe", [&](std::span<const Value>) {
      open_inside = pv().box_open.get();
      return Value::number(2);
    });
    test::run_box(kTop, kHeight, 5, {"tst_title(sysparam)", "getfile(sysparam, 3)",
                                     "get_exp(sysparam, 'FOR    ', 4, 'for_cond')",
                                     "get_exp(sysparam, 'WHILE  ', 5, 'while_cond')", "ok_button(sysparam)",
                                     "can_button(sysparam)", "filelist(sysparam)", "tst_probe(sysparam)"});
  });
  ASSERT_EQ(run.snapshots.size(), 1u);
  const test::Snapshot& s = run.snapshots[0];
  EXPECT_TRUE(open_inside);
  auto rule = [](int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += "═";
    return r;
  };
  // The box's double frame, the list panel's frame joining it at column 47.
  EXPECT_EQ(s.text(8, 17, 53), "╒" + rule(29) + "╤" + rule(21) + "╕");
  EXPECT_EQ(s.text(16, 17, 53), "╘" + rule(29) + "╧" + rule(21) + "╛");
  EXPECT_EQ(s.text(9, 17, 30), "│ Test box..." + std::string(17, ' '));
  EXPECT_EQ(s.text(9, 48, 22), "─── *.DBF ────" + std::string(7, ' ') + "│");
  EXPECT_EQ(s.text(11, 19, 27), "File                       ");
  EXPECT_EQ(s.text(12, 19, 27), "FOR    QTY > 1             ");
  EXPECT_EQ(s.text(13, 19, 7), "WHILE  ");
  EXPECT_EQ(s.text(15, 25, 17), " Ok " + std::string(5, ' ') + " Cancel ");
  EXPECT_EQ(s.color(15, 26), "B/BG");  // Ok has the focus
  EXPECT_EQ(s.color(15, 35), "B/W");
  EXPECT_EQ(s.color(9, 19), "B/W");
  EXPECT_EQ(s.text(10, 49, 12), "CUST.DBF    ");  // unfocused list: the first 12 characters
}

}  // namespace
}  // namespace dv
