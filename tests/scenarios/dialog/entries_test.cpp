// The entry items in boxes shaped as the program's dialogs: the one-line expression entry (as in
// the Move and filter dialogs), the expression entries (as in Copy) and the field item with the
// field list (as in the field chooser and Replace). For each: what the edit stores, which ending
// keys keep or empty the value, and where the keys put back send the focus.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "dialog_support.h"
#include "shell/dialog.h"
#include "shell/state.h"

namespace dv {
namespace {

using test::menu_open;
using test::Scenario;
using test::Snapshot;
using test::Spot;

struct Box {
  int top, height, first;
  std::initializer_list<const char*> items;
  std::span<const Spot> spots;
  const Spot* list;
  int list_bottom;
  const char* fi_disp;
};

struct Case {
  const char* name;
  const char* var;       // the variable the entry edits, and its value before
  const char* before;
  const char* keys;
  const char* focus;     // lit at the last snapshot
  const char* after;     // the variable after the box
  int result = 0;
  bool menu = false;     // the Open menu is open at the first snapshot
  int first = 0;         // first focus, when not the box's
};

void run_cases(const Box& box, std::span<const Case> cases) {
  for (const Case& c : cases) {
    Scenario sc;
    int result = -1;
    std::string after = "<none>";
    auto run = sc.run(test::Script("idle 1").append(test::Script(c.keys)), [&] {
      test::fresh_state();
      test::register_test_items();
      PrivateFrame frame;
      test::make_context(box.fi_disp, {"NAME", "QTY", "CITY"});
      set_var(c.var, Value::text(c.before));
      result = test::run_box(box.top, box.height, c.first ? c.first : box.first, box.items);
      const Value* v = find_var(c.var);
      after = v && v->is_text() ? v->str() : "<not a text>";
    });
    ASSERT_FALSE(run.script_used_up) << c.name;
    ASSERT_FALSE(run.snapshots.empty()) << c.name;
    EXPECT_EQ(test::lit(run.snapshots.back(), box.spots, box.list, box.list_bottom), c.focus)
        << c.name << "\n" << run.snapshots.back().screen_text();
    EXPECT_EQ(after, c.after) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(menu_open(run.snapshots.front(), 2), c.menu) << c.name;
  }
}

// The Move dialog's shape: rows 14..20, the entry on row 17 (label from column 19, text from 31),
// Ok and Cancel on row 19.
TEST(Entries, OneLineExpression) {
  static constexpr Spot spots[] = {{"entry", 17, 31}, {"ok", 19, 26}, {"cancel", 19, 35}};
  const Box box{14, 5, 2,
                {"tst_title(sysparam)", "get_k_trim(sysparam, 'Expression')", "ok_button(sysparam)",
                 "can_button(sysparam)"},
                spots, nullptr, 0, ""};
  const Case cases[] = {
      {"typed, Enter", "k_trim", "", "'abc' Enter idle 1 snapshot Enter", "ok", "abc", 4},
      {"typed, Down", "k_trim", "old", "'abc' Down idle 1 snapshot Esc", "ok", "abc"},
      {"emptied, Enter", "k_trim", "old", "' ' Enter idle 1 snapshot Esc", "ok", ""},
      {"Esc keeps", "k_trim", "old", "'abc' Esc idle 1 snapshot Esc", "entry", "old"},
      {"menu key keeps", "k_trim", "old", "'abc' F2 idle 1 snapshot Esc idle 1 snapshot Esc", "entry", "old", 0, true},
      {"Up ends nothing", "k_trim", "old", "Enter Up Enter idle 1 snapshot Esc", "ok", "old"},
  };
  run_cases(box, cases);

  // Where the label and the text stand.
  Scenario sc;
  auto run = sc.run("idle 1 snapshot Esc", [&] {
    test::fresh_state();
    test::register_test_items();
    PrivateFrame frame;
    test::make_context("");
    set_var("k_trim", Value::text("RECNO() > 5"));
    test::run_box(box.top, box.height, 3, box.items);
  });
  ASSERT_EQ(run.snapshots.size(), 1u);
  EXPECT_EQ(run.snapshots[0].text(17, 19, 24), "Expression  RECNO() > 5 ");
}

// The Copy dialog's shape (see engine_test.cpp): FOR on row 12 and WHILE on row 13.
TEST(Entries, Expressions) {
  static constexpr Spot spots[] = {{"file", 11, 26}, {"for", 12, 26}, {"while", 13, 26}, {"ok", 15, 26}, {"cancel", 15, 35}};
  const Box box{8, 7, 3,
                {"tst_title(sysparam)", "getfile(sysparam, 3)", "get_exp(sysparam, 'FOR    ', 4, 'for_cond')",
                 "get_exp(sysparam, 'WHILE  ', 5, 'while_cond')", "ok_button(sysparam)", "can_button(sysparam)"},
                spots, nullptr, 0, ""};
  const Case cases[] = {
      {"typed, Enter: on down", "for_cond", "", "'qty > 1' Enter idle 1 snapshot Esc", "while", "qty > 1"},
      {"typed, Up: stored, up", "for_cond", "a", "'b' Up idle 1 snapshot Esc", "file", "b"},
      {"emptied with Up: stored, up", "while_cond", "old", "' ' Up idle 1 snapshot Esc", "for", "", 0, false, 4},
      {"emptied with Enter: stays", "for_cond", "old", "' ' Enter idle 1 snapshot Esc", "for", ""},
      {"emptied with Down", "for_cond", "old", "' ' Down idle 1 snapshot Esc", "while", ""},
      {"Esc keeps", "for_cond", "old", "'x' Esc idle 1 snapshot Esc", "for", "old"},
      {"menu key keeps", "for_cond", "keep", "'zz' F2 idle 1 snapshot Esc idle 1 snapshot Esc", "for", "keep", 0,
       true},
  };
  run_cases(box, cases);
}

// The field chooser's shape: rows 7..13, the field item on row 10, Ok and Cancel on row 12, the
// field list from column 51 over rows 9..12. The field item never keeps the focus.
TEST(Entries, FieldItem) {
  static constexpr Spot spots[] = {{"ok", 12, 26}, {"cancel", 12, 35}};
  static constexpr Spot list{"list", 9, 51};
  const Box chooser{7, 5, 5,
                    {"tst_title(sysparam)", "genfield(sysparam, .F.)", "ok_button(sysparam)", "can_button(sysparam)",
                     "fieldlist(sysparam)"},
                    spots, &list, 12, "genfield(3, .F.)"};
  const Case cases[] = {
      {"picked: on to Ok", "field_mvar", "", "Down Enter idle 1 snapshot Enter", "ok", "QTY", 4},
      // Picked on a row below the field item's: the field item redrawn by fi_disp leaves the
      // cursor on its own row, so the Left goes to it and the Down from it to Ok.
      {"picked lower: on to Ok", "field_mvar", "", "Down Down Enter idle 1 snapshot Enter", "ok", "CITY", 4},
      {"Left, none chosen: Cancel", "field_mvar", "", "Left idle 1 snapshot Esc", "cancel", ""},
      {"Left, one chosen: Ok", "field_mvar", "NAME", "Left idle 1 snapshot Esc", "ok", "NAME"},
      {"Up from Ok: on to the list", "field_mvar", "NAME", "Up idle 1 snapshot Esc", "list@1", "NAME", 0, false, 3},
  };
  run_cases(chooser, cases);

  // Replace: the field item hands the focus on down, to the WITH entry.
  static constexpr Spot replace_spots[] = {{"with", 11, 26}, {"ok", 13, 26}, {"cancel", 13, 35}};
  static constexpr Spot replace_list{"list", 9, 51};
  const Box replace{7, 6, 6,
                    {"tst_title(sysparam)", "genfield(sysparam, .T.)", "get_exp(sysparam, 'WITH   ', 4, 'with_what')",
                     "ok_button(sysparam)", "can_button(sysparam)", "fieldlist(sysparam)"},
                    replace_spots, &replace_list, 13, "genfield(3, .T.)"};
  const Case replace_cases[] = {
      {"Left from the list", "with_what", "", "Left idle 1 snapshot Esc", "with", ""},
      {"Up from WITH: the list", "with_what", "", "Up idle 1 snapshot Esc", "list@1", "", 0, false, 3},
  };
  run_cases(replace, replace_cases);
}

}  // namespace
}  // namespace dv
