// The entry items in the program's own dialogs: the one-line expression entry (the filter
// dialog's Condition), the expression entries (Copy's FOR and WHILE) and the field item with the
// field list (the field chooser of the set-up screen). For each: what the edit stores, which
// ending keys keep or empty the value, and where the keys put back send the focus. Replace's Field
// item and WITH entry are covered with that dialog (tests/scenarios/transfer/dialog_test.cpp).
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "shell/dialog.h"
#include "shell/state.h"
#include "support/scenario_dialog.h"
#include "view/open.h"
#include "view/relation.h"

namespace dv {
namespace {

using test::menu_open;
using test::Scenario;
using test::Snapshot;
using test::Spot;

struct Case {
  const char* name;
  const char* keys;      // typed once the box has opened, ending where the focus is told
  const char* focus;     // lit then
  const char* after;     // the variable the entry edits, read then
  bool menu = false;     // the Open menu is open at the first snapshot
};

// Runs each case in the dialog `open` opens, then reads the variable `var` while the box is
// still open and closes the box with Esc.
void run_cases(const std::function<int()>& open, const test::BoxSpots& box, const char* var,
               std::span<const Case> cases) {
  for (const Case& c : cases) {
    Scenario sc;
    const FieldSpec fields[] = {{"NAME", 'C', 10, 0}, {"QTY", 'N', 5, 0}, {"CITY", 'C', 10, 0}};
    test::make_fixture("CUST.DBF", fields, [](WorkArea&) {});
    test::VarProbe probe(var);
    auto run = test::run_opener(
        sc, test::keys(std::string("idle 1 ") + c.keys + " idle 1 snapshot" + test::kReadVar + " Esc"), open);
    ASSERT_FALSE(run.script_used_up) << c.name;
    ASSERT_FALSE(run.snapshots.empty()) << c.name;
    EXPECT_EQ(box.lit(run.snapshots.back()), c.focus) << c.name << "\n" << run.snapshots.back().screen_text();
    EXPECT_EQ(probe.seen, std::vector<std::string>{c.after}) << c.name;
    EXPECT_EQ(menu_open(run.snapshots.front(), 2), c.menu) << c.name;
  }
}

// The filter dialog (rows 7..13): the Condition entry on row 10 (text from column 31), Ok and
// Cancel on row 12. The channel's filter "old" is the entry's text when the box opens.
TEST(Entries, OneLineExpression) {
  static constexpr Spot spots[] = {{"entry", 10, 31}, {"ok", 12, 25}, {"cancel", 12, 34}};
  const Case cases[] = {
      {"typed, Enter", "'abc' Enter", "ok", "abc"},
      {"typed, Down", "'abc' Down", "ok", "abc"},
      {"emptied, Enter", "' ' Enter", "ok", ""},
      {"Esc keeps", "'abc' Esc", "entry", "old"},
      {"menu key keeps", "'abc' F2 idle 1 snapshot Esc", "entry", "old", true},
      {"Up ends nothing", "Enter Up Enter", "ok", "old"},
  };
  run_cases(
      [] {
        test::in_function(0);
        var("kf1") = Value::text("old");
        return GET_FILTER();
      },
      {spots}, "k_trim", cases);
}

// Copy (rows 8..20, see support/scenario_dialog.h): FOR on row 13 and WHILE on row 14, both empty
// when the box opens; the File entry above them, SCOPE below.
TEST(Entries, Expressions) {
  const Case for_cases[] = {
      {"typed, Enter: on down", "Down 'qty > 1' Enter", "while", "qty > 1"},
      {"typed, Up: stored, up", "Down 'b' Up", "file", "b"},
      {"emptied with Enter: stays", "Down 'old' Enter Up ' ' Enter", "for", ""},
      {"emptied with Down", "Down 'old' Enter Up ' ' Down", "while", ""},
      {"Esc keeps", "Down 'old' Enter Up 'x' Esc", "for", "old"},
      {"menu key keeps", "Down 'old' Enter Up 'zz' F2 idle 1 snapshot Esc", "for", "old", true},
  };
  run_cases(test::transfer(1), test::kCopyBox, "for_cond", for_cases);
  const Case while_cases[] = {
      {"emptied with Up: stored, up", "Down Down 'old' Enter Up ' ' Up", "for", ""},
  };
  run_cases(test::transfer(1), test::kCopyBox, "while_cond", while_cases);
}

// The field chooser of the set-up screen's field band (rows 7..13): the field item on row 10, Ok
// and Cancel on row 12, the field list from column 51 over rows 9..12; it opens on the list. The
// field item never keeps the focus.
TEST(Entries, FieldItem) {
  static constexpr Spot spots[] = {{"ok", 12, 25}, {"cancel", 12, 34}};
  static constexpr Spot list{"list", 9, 51};
  const Case cases[] = {
      {"picked: on to Ok", "Down Enter", "ok", "QTY"},
      // Picked on a row below the field item's: the field item redrawn by fi_disp leaves the
      // cursor on its own row, so the Left goes to it and the Down from it to Ok.
      {"picked lower: on to Ok", "Down Down Enter", "ok", "CITY"},
      {"Left, none chosen: Cancel", "Left", "cancel", ""},
      {"Up from Ok: on to the list", "Enter Up", "list@1", "NAME"},
      {"Left, one chosen: Ok", "Enter Up Up Left", "ok", "NAME"},
  };
  run_cases(
      [] {
        test::in_function(0);
        pv().keystroke.set(0);
        GET_FIELD(17, 29, 1, "");
        return 0;
      },
      {spots, &list, 12}, "field_mvar", cases);
}

}  // namespace
}  // namespace dv
