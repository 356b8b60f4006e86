// The dialog-box engine on the program's own dialogs, opened by their own routines: the focus
// moves of the arrow keys and of the dialog's own Left key 219 (Copy: entries, toggles, buttons
// and a file list longer than its window), how a box closes (Enter on Ok or Cancel, Esc, a choice
// in an exit menu) and what it leaves behind, a standing error message, and the drawn box.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "shell/dialog.h"
#include "shell/kytutil.h"
#include "shell/state.h"
#include "support/scenario_dialog.h"
#include "view/relation.h"

namespace dv {
namespace {

using test::Scenario;
using test::Script;
using test::Snapshot;

// CUST.DBF and eleven more tables: the Copy box's file list holds more entries than its ten rows.
void twelve_tables() {
  test::make_table("CUST.DBF", {"ADAMS", "BAKER"});
  for (const char* n : {"T1.DBF", "T2.DBF", "T3.DBF", "T4.DBF", "T5.DBF", "T6.DBF", "T7.DBF", "T8.DBF", "T9.DBF",
                        "TA.DBF", "TB.DBF"})
    test::make_files({n});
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
      {"Down", "for"},        // past the empty row
      {"Down", "while"},
      {"Down", "scope"},
      {"Down", "sdf"},
      {"Down", "ok"},
      {"Down", "ok"},         // nothing below the buttons: no wrap
      {"Right", "cancel"},
      {"Left", "ok"},
      {"Right", "cancel"},
      {"Right", "list@9"},    // the bar comes to the row the focus left: entry 10
      {"Right", "list@9"},    // Right means nothing in a list
      {"Left", "cancel"},     // the nearest item before, on the bar's row
      {"#219", "ok"},         // the dialog's own Left
      {"Up", "sdf"},          // the nearest above in Ok's column
      {"Right", "delim"},
      {"Down", "cancel"},
      {"Up", "delim"},
      {"Left", "sdf"},
      {"Up", "scope"},
      {"Up", "while"},
      {"Up", "for"},
      {"Up", "file"},
      {"Up", "file"},
      {"Right", "list@1"},    // arrives on the File entry's row
      {"Up", "list@0"},
      {"Up", "list@0"},       // Up on the first entry: the bar and the focus stay
      {"Down Down", "list@2"},
      {"Left", "for"},        // nothing on the bar's row: the topmost item at the left below it
      {"Tab", "for"},
      {"PgUp", "for"},
  };
  Scenario sc;
  twelve_tables();
  Script script;
  for (const Step& s : steps) script.append(Script(s.keys)).idle(1).snapshot();
  script.append(Script("Esc"));
  test::Closed closed;
  auto run = test::run_opener(sc, script, test::transfer(1), &closed);
  ASSERT_FALSE(run.script_used_up);
  ASSERT_EQ(run.snapshots.size(), std::size(steps));
  for (size_t i = 0; i < std::size(steps); ++i)
    EXPECT_EQ(test::kCopyBox.lit(run.snapshots[i]), steps[i].focus)
        << "step " << i << ": " << steps[i].keys << "\n" << run.snapshots[i].screen_text();
  EXPECT_EQ(closed.result, 0);
  EXPECT_EQ(run.final.cells, closed.before.cells);  // the screen under the box put back exactly
}

// How a box closes, and what it leaves: the result, whether the Ok action did its work, keystroke
// 0 (so the Esc that closed it never reaches the screen behind), box_open false and the help topic
// in force when the box opened (not the topic of the item last focused: Copy's FOR has 16). Copy
// runs under the Utility menu, where the menu bar offers no other function; the filter dialog
// runs on the set-up screen, where a choice in an exit menu closes the box.
TEST(DialogEngine, ClosingAndKeysPutBack) {
  struct Case {
    const char* name;
    const char* keys;      // the box looked at after them (the last snapshot)
    const char* focus;     // lit in Copy at that snapshot ("" for none taken)
    int result;
    bool copied;           // the Ok action made OUT.DBF
    const char* message = "";  // row 3 at the last snapshot
    bool filter = false;   // the filter dialog in place of Copy
  } cases[] = {
      // The File entry's hook sends the focus to Ok (TO_OK: the item before Ok, then Down).
      {"name typed, Enter on Ok", "Enter 'out' Enter idle 1 snapshot Enter", "ok", 4, true},
      {"Ok action fails", "Down Down Down Down Down Enter idle 1 snapshot Esc", "ok", 0, false,
       "Target not selected"},
      {"Enter on Cancel", "Down Down Down Down Down Right Enter", "", 0, false},
      {"data key on Ok", "Down Down Down Down Down x idle 1 snapshot Esc", "ok", 0, false},
      {"data key on Cancel", "Down Down Down Down Down Right x idle 1 snapshot Esc", "cancel", 0, false},
      {"Esc on an entry", "Down Esc", "", 0, false},
      // A completed expression edit moves the focus down (Down put back).
      {"expression typed", "Down 'QTY>1' Enter idle 1 snapshot Down Esc", "while", 0, false},
      // Help > Help: the help window (here its message), the focus where it was.
      {"help", "Down F1 Enter idle 1 snapshot Esc", "for", 0, false, "Can't find KYT.HLP"},
      // A menu closed with Esc: the box does not see it.
      {"menu Esc", "Down F2 Esc idle 1 snapshot Esc", "for", 0, false},
      // Create > Database.
      {"exit menu", "F3 Enter", "", 0, false, "", true},
  };
  for (const Case& c : cases) {
    Scenario sc;
    test::make_table("CUST.DBF", {"ADAMS", "BAKER"});
    test::Closed closed;
    auto filter = [] {
      test::in_function(0);
      pv().help_code.set(1);
      return GET_FILTER();
    };
    auto run = test::run_opener(sc, Script(c.keys), c.filter ? filter : test::transfer(1), &closed);
    ASSERT_FALSE(run.script_used_up) << c.name;
    EXPECT_EQ(closed.result, c.result) << c.name;
    EXPECT_EQ(std::filesystem::exists("OUT.DBF"), c.copied) << c.name;
    EXPECT_EQ(closed.keystroke, 0) << c.name;
    EXPECT_FALSE(closed.box_open) << c.name;
    EXPECT_EQ(closed.help, c.filter ? 1 : 12) << c.name;
    EXPECT_EQ(closed.sysfunc, c.filter ? 3 : 6) << c.name;
    if (*c.focus) {
      ASSERT_FALSE(run.snapshots.empty()) << c.name;
      const Snapshot& s = run.snapshots.back();
      EXPECT_EQ(test::kCopyBox.lit(s), c.focus) << c.name << "\n" << s.screen_text();
      EXPECT_EQ(s.row_text(3), c.message) << c.name;
    }
  }
}

// An error message standing on row 3 when the box opens: drawing a list that holds entries clears
// it; otherwise it stays until the box's first key read has got its key. Copy with its table in a
// directory of its own has an empty list.
TEST(DialogEngine, StandingErrorMessage) {
  struct Case {
    const char* name;
    const char* table;      // the table copied
    const char* row3[2];    // row 3 at the snapshots
  } cases[] = {
      {"list with entries", "CUST.DBF", {"", ""}},
      {"empty list", "sub/CUST.DBF", {"An error", ""}},
  };
  for (const Case& c : cases) {
    Scenario sc;
    std::filesystem::create_directory("sub");
    test::make_table(c.table, {"ADAMS"});
    auto run = test::run_opener(
        sc, Script("idle 1 snapshot Down idle 1 snapshot Esc"),
        [] {
          ERROR_MSG("An error");
          return test::transfer(1)();
        },
        nullptr, {c.table});
    ASSERT_FALSE(run.script_used_up) << c.name;
    ASSERT_EQ(run.snapshots.size(), 2u) << c.name;
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(run.snapshots[i].row_text(3), c.row3[i]) << c.name << " " << i;
      EXPECT_EQ(test::kCopyBox.lit(run.snapshots[i]), i ? "for" : "file") << c.name << " " << i;
    }
  }
}

// While the box is open, box_open is true (the menus test it) and the items draw in colornorm:
// the frame with the list panel's joining it, the title, the labels, the toggles, the buttons and
// the list heading at their places.
TEST(DialogEngine, DrawnBox) {
  Scenario sc;
  test::make_table("CUST.DBF", {"ADAMS"});
  test::make_files({"ORDERS.DBF"}, 1536);
  bool open_inside = false;
  test::Probe probe([&] { open_inside = pv().box_open.get(); });
  auto run = test::run_opener(sc, Script("Down Down Down Down Down idle 1 snapshot F1 Ctrl+F10 Esc Esc"),
                              test::transfer(1));
  ASSERT_EQ(run.snapshots.size(), 1u);
  const Snapshot& s = run.snapshots[0];
  EXPECT_TRUE(open_inside);
  auto rule = [](int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += "═";
    return r;
  };
  EXPECT_EQ(s.text(8, 17, 53), "╒" + rule(29) + "╤" + rule(21) + "╕") << s.screen_text();
  EXPECT_EQ(s.text(20, 17, 53), "╘" + rule(29) + "╧" + rule(21) + "╛");
  EXPECT_EQ(s.text(9, 17, 30), "│ Copy CUST.DBF to..." + std::string(9, ' '));
  EXPECT_EQ(s.text(9, 48, 22), "─── *.DBF ────" + std::string(7, ' ') + "│");
  EXPECT_EQ(s.text(11, 19, 27), "File                       ");
  EXPECT_EQ(s.text(13, 19, 7), "FOR    ");
  EXPECT_EQ(s.text(14, 19, 7), "WHILE  ");
  EXPECT_EQ(s.text(15, 19, 27), "SCOPE  ALL                 ");
  EXPECT_EQ(s.text(17, 25, 20), " SDF      DELIMITED ");
  EXPECT_EQ(s.text(19, 25, 17), " Ok " + std::string(5, ' ') + " Cancel ");
  EXPECT_EQ(s.color(19, 26), "B/BG");  // Ok has the focus
  EXPECT_EQ(s.color(19, 35), "B/W");
  EXPECT_EQ(s.color(9, 19), "B/W");
  EXPECT_EQ(s.text(10, 49, 12), "CUST.DBF    ");  // unfocused list: the first 12 characters
  EXPECT_EQ(s.text(11, 49, 12), "ORDERS.DBF  ");
}

}  // namespace
}  // namespace dv
