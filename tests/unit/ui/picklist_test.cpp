// Pick list: moves, the key routine's modes and replies, availability, the window, bindings and
// re-entry.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/components.h"
#include "platform/keyboard.h"
#include "platform/memvar.h"
#include "platform/terminal.h"
#include "support/scenario.h"
#include "ui_test_util.h"

namespace dv {
namespace {

using test::Scenario;
using test::Script;
using test::texts;

const std::vector<Value> kOpen = texts({"Database", "Index", "Tags", "Tela"});

struct Call {
  int mode, item, row;
  bool operator==(const Call&) const = default;
};

// A key routine with the pull-down menus' protocol: Enter chooses, Esc closes, Home and End are
// queued as Ctrl+PgUp and Ctrl+PgDn, a letter seeks, other keys go on.
struct MenuRoutine {
  std::vector<Call>* log;
  int operator()(int mode, int item, int row) const {
    log->push_back({mode, item, row});
    if (mode != pick::kKey) return mode == pick::kNoItem ? pick::kClose : pick::kGoOn;
    int k = last_key();
    if (k == key::Enter) return pick::kChoose;
    if (k == key::Esc) return pick::kClose;
    if (k == key::Home) put_keys({key::CtrlPgUp});
    if (k == key::End) put_keys({key::CtrlPgDn});
    if (k >= 32 && k <= 248) return pick::kSeek;
    return pick::kGoOn;
  }
};

int run_list(Scenario& sc, const Script& keys, PickList p, test::RunResult* out = nullptr) {
  int result = -1;
  auto r = sc.run(keys, [&] { result = pick_list(p); });
  if (out) *out = r;
  return result;
}

TEST(PickList, PlainListKeys) {
  struct Case {
    const char* keys;
    int start;
    int expect;
  } cases[] = {
      {"Enter", 1, 1},
      {"Down Enter", 1, 2},
      {"Down Down Down Down Down Enter", 1, 4},  // no wrapping at the end
      {"Up Enter", 1, 1},                        // nor at the start
      {"Esc", 3, 0},
      {"Ctrl+PgDn Enter", 1, 4},
      {"Ctrl+PgDn Ctrl+PgUp Enter", 1, 1},
      {"PgDn Enter", 1, 4},
      {"x Right Home Enter", 2, 2},  // without a routine other keys are ignored
      {"Enter", 3, 3},
      {"Enter", 9, 4},  // a start beyond the list is brought into it
  };
  for (const Case& c : cases) {
    Scenario sc(25, 80);
    PickList p{{3, 10, 6, 19}, kOpen};
    p.start_item = c.start;
    EXPECT_EQ(run_list(sc, c.keys, p), c.expect) << c.keys;
  }
}

TEST(PickList, RoutineModesAndReplies) {
  struct Case {
    const char* keys;
    int expect;
    std::vector<Call> calls;
  } cases[] = {
      // Idle once at the start; Up on the first item is mode 1; a move is followed by mode 0.
      {"Up Down Esc", 0, {{0, 1, 0}, {1, 1, 0}, {0, 2, 1}, {3, 2, 1}}},
      {"Ctrl+PgDn Down Enter", 4, {{0, 1, 0}, {0, 4, 3}, {2, 4, 3}, {3, 4, 3}}},
      // Home and End put back as Ctrl+PgUp and Ctrl+PgDn are read next.
      {"End Enter", 4, {{0, 1, 0}, {3, 1, 0}, {0, 4, 3}, {3, 4, 3}}},
      {"End Home Enter", 1, {{0, 1, 0}, {3, 1, 0}, {0, 4, 3}, {3, 4, 3}, {0, 1, 0}, {3, 1, 0}}},
      // Reply 3 seeks the next item beginning with the letter, either case, wrapping round.
      {"t Enter", 3, {{0, 1, 0}, {3, 1, 0}, {0, 3, 2}, {3, 3, 2}}},
      {"t T Enter", 4, {{0, 1, 0}, {3, 1, 0}, {0, 3, 2}, {3, 3, 2}, {0, 4, 3}, {3, 4, 3}}},
      {"t t t Enter", 3, {}},
      {"q Enter", 1, {{0, 1, 0}, {3, 1, 0}, {3, 1, 0}}},  // no match: the bar stays
      {"Right Enter", 1, {{0, 1, 0}, {3, 1, 0}, {3, 1, 0}}},
  };
  for (const Case& c : cases) {
    Scenario sc(25, 80);
    std::vector<Call> log;
    PickList p{{3, 10, 6, 19}, kOpen};
    p.routine = MenuRoutine{&log};
    EXPECT_EQ(run_list(sc, c.keys, p), c.expect) << c.keys;
    if (!c.calls.empty()) {
      EXPECT_EQ(log, c.calls) << c.keys;
    }
  }
}

TEST(PickList, EdgeReplyZeroEndsTheList) {
  // A routine that replies 0 to a move beyond the ends (as the set-up screen's bands do).
  for (auto [keys, expect_mode] : {std::pair{"Up", 1}, std::pair{"End PgDn", 2}}) {
    Scenario sc(25, 80);
    int edge = -1;
    PickList p{{3, 10, 6, 19}, kOpen};
    p.routine = [&](int mode, int, int) {
      if (mode == pick::kAboveFirst || mode == pick::kBelowLast) {
        edge = mode;
        return pick::kClose;
      }
      if (mode == pick::kKey && last_key() == key::End) put_keys({key::CtrlPgDn});
      return pick::kGoOn;
    };
    EXPECT_EQ(run_list(sc, keys, p), 0);
    EXPECT_EQ(edge, expect_mode);
  }
}

TEST(PickList, AvailabilityByLogicalAndMissingElement) {
  // Items 2 and 4 unavailable; element 3 is absent from a shorter list: available.
  std::vector<Value> avail = {Value::logic(true), Value::logic(false)};
  std::vector<Value> items = texts({"One", "Two", "Three", "Four", "Five"});
  std::vector<Value> avail5 = {Value(), Value::logic(false), Value(), Value::logic(false)};
  struct Case {
    const char* keys;
    int start;
    int expect;
  } cases[] = {
      {"Down Enter", 1, 3},
      {"Down Down Enter", 1, 5},
      {"Down Down Up Enter", 1, 3},
      {"Ctrl+PgDn Enter", 1, 5},
      {"Enter", 2, 3},  // the start item unavailable: the bar goes on to the next available one
      {"Enter", 4, 5},
  };
  for (const Case& c : cases) {
    Scenario sc(25, 80);
    PickList p{{3, 10, 9, 19}, items, avail5};
    p.start_item = c.start;
    EXPECT_EQ(run_list(sc, c.keys, p), c.expect) << c.keys << " from " << c.start;
  }
  // Colours: unavailable items in the unselected part, the bar in the enhanced part.
  Scenario sc(25, 80);
  sc.terminal().set_color("B/BG,B/W,,,W/BG");
  PickList p{{3, 10, 9, 19}, items, avail5};
  test::RunResult r;
  run_list(sc, "Down snapshot Enter", p, &r);
  ASSERT_EQ(r.snapshots.size(), 1u);
  const auto& s = r.snapshots[0];
  EXPECT_EQ(s.text(3, 10, 10), "One       ");
  EXPECT_EQ(s.color(3, 10), "B/BG");
  EXPECT_EQ(s.color(4, 10), "W/BG");
  EXPECT_EQ(s.color(5, 10), "B/W");
  EXPECT_EQ(s.cursor_row, 5);  // the cursor stays on the bar's row
  EXPECT_EQ(s.cursor_col, 10);
}

TEST(PickList, NoItemAvailable) {
  std::vector<Value> none = {Value::logic(false), Value::logic(false), Value::logic(false), Value::logic(false)};
  {
    // With a routine: drawn without a bar, mode 4 once, 0 whatever the reply, no key read.
    Scenario sc(25, 80);
    sc.check_script_used(false);  // no key may be read: the key left is checked below
    sc.terminal().set_color("W+/N,N/W,,,W/N");
    std::vector<Call> log;
    PickList p{{3, 10, 6, 19}, kOpen, none};
    p.routine = [&](int mode, int item, int row) {
      log.push_back({mode, item, row});
      return pick::kChoose;
    };
    test::RunResult r;
    EXPECT_EQ(run_list(sc, "Enter", p, &r), 0);
    EXPECT_EQ(log, (std::vector<Call>{{4, 1, 0}}));
    EXPECT_EQ(r.steps_left, 1u);
    EXPECT_EQ(r.final.text(4, 10, 10), "Index     ");
    for (int row = 3; row <= 6; ++row) EXPECT_EQ(r.final.color(row, 10), "W/N");
  }
  {
    // Without one: the page is drawn and the list returns at once.
    Scenario sc(25, 80);
    sc.check_script_used(false);
    PickList p{{3, 10, 6, 19}, kOpen, none};
    test::RunResult r;
    EXPECT_EQ(run_list(sc, "Enter", p, &r), 0);
    EXPECT_EQ(r.steps_left, 1u);
    EXPECT_EQ(r.final.text(6, 10, 10), "Tela      ");
  }
}

TEST(PickList, ReadOnlyPageKeepsItsTopInsideTheList) {
  // Nothing available and no routine: a page is drawn from the start item and the list returns.
  std::vector<Value> items = texts({"i01", "i02", "i03", "i04", "i05", "i06", "i07", "i08", "i09", "i10"});
  std::vector<Value> none(10, Value::logic(false));
  struct Case {
    int start;
    const char* top;
  } cases[] = {{1, "i01"}, {8, "i08"}, {9, "i08"}, {12, "i08"}};
  for (const Case& c : cases) {
    Scenario sc(25, 80);
    PickList p{{3, 10, 5, 19}, items, none};
    p.start_item = c.start;
    test::RunResult r;
    EXPECT_EQ(run_list(sc, "", p, &r), 0);
    EXPECT_EQ(r.final.text(3, 10, 3), c.top) << c.start;
  }
}

TEST(PickList, EndsAtFirstEmptyEntryAndBlankCounts) {
  Scenario sc(25, 80);
  std::vector<Value> items = texts({"a", "b", " ", "", "d"});
  PickList p{{3, 10, 8, 19}, items};
  test::RunResult r;
  EXPECT_EQ(run_list(sc, "Down Down Down Down snapshot Enter", p, &r), 3);
  EXPECT_EQ(r.snapshots[0].text(6, 10, 10), std::string(10, ' '));  // "d" is past the end
}

TEST(PickList, WindowScrollingAndStartRow) {
  std::vector<Value> items = texts({"i01", "i02", "i03", "i04", "i05", "i06", "i07", "i08", "i09", "i10"});
  struct Case {
    int start, row;
    const char* keys;
    int expect;
    const char* top_text;  // the window's first row at the snapshot
    int bar_row;           // window row of the bar at the snapshot
  } cases[] = {
      {5, 1, "snapshot Enter", 5, "i04", 1},
      {10, 0, "snapshot Enter", 10, "i08", 2},  // no rows past the last item
      {1, 0, "PgDn snapshot Enter", 4, "i04", 0},
      {1, 0, "PgDn PgDn PgDn snapshot Enter", 10, "i08", 2},
      {10, 2, "PgUp snapshot Enter", 7, "i05", 2},
      {1, 0, "Down Down Down Down snapshot Enter", 5, "i03", 2},
      {2, 5, "snapshot Enter", 2, "i01", 1},  // the row is kept inside the list
      {5, 0, "Ctrl+End snapshot Enter", 7, "i05", 2},
      {5, 0, "Ctrl+End Ctrl+Home snapshot Enter", 5, "i05", 0},
  };
  for (const Case& c : cases) {
    Scenario sc(25, 80);
    PickList p{{3, 10, 5, 19}, items};
    p.start_item = c.start;
    p.start_row = c.row;
    test::RunResult r;
    EXPECT_EQ(run_list(sc, c.keys, p, &r), c.expect) << c.keys;
    ASSERT_EQ(r.snapshots.size(), 1u);
    EXPECT_EQ(r.snapshots[0].text(3, 10, 3), c.top_text) << c.keys;
    EXPECT_EQ(r.snapshots[0].cursor_row, 3 + c.bar_row) << c.keys;
  }
}

TEST(PickList, ItemsCutAtTheWindowEdge) {
  Scenario sc(25, 80);
  std::vector<Value> items = texts({"a rather long entry text", "b"});
  PickList p{{3, 10, 4, 15}, items};
  test::RunResult r;
  run_list(sc, "Enter", p, &r);
  EXPECT_EQ(r.final.text(3, 10, 7), "a rath ");
  EXPECT_EQ(r.final.text(4, 10, 7), "b      ");
}

TEST(PickList, BindingRunsWhileWaitingAndMayOpenAnotherList) {
  Scenario sc(25, 80);
  int inner = -1;
  bind_key(key::CtrlF2, [&] {
    std::vector<Value> sizes = texts({"25x80", "43x80", "43x132"});
    ScreenImage saved = term().save_screen();
    inner = pick_list(PickList{{10, 30, 12, 50}, sizes});
    term().restore(saved);
  });
  std::vector<Call> log;
  PickList p{{3, 10, 6, 19}, kOpen};
  p.routine = MenuRoutine{&log};
  int outer = run_list(sc, "Down Ctrl+F2 Down Down Enter Down Enter", p);
  EXPECT_EQ(inner, 3);
  EXPECT_EQ(outer, 3);
  // The bound key never reached the routine: its only mode-3 call is the last Enter.
  int key_calls = 0;
  for (const Call& c : log) key_calls += c.mode == pick::kKey;
  EXPECT_EQ(key_calls, 1);
  unbind_key(key::CtrlF2);
}

TEST(PickList, AvailabilityByConditionText) {
  create_public("sysfunc", Value::number(0));
  create_public("box_open", Value::logic(false));
  std::vector<Value> avail = {Value::text("sysfunc = 0 .AND. .NOT. box_open"), Value::text("sysfunc = 5"),
                              Value::text(""), Value::text("7")};
  struct Case {
    double sysfunc;
    const char* keys;
    int expect;
  } cases[] = {
      {0, "Down Enter", 3},  // item 2 needs sysfunc 5; "" and a number leave 3 and 4 available
      {5, "Enter", 2},       // item 1 now unavailable: the bar starts on 2
      {0, "Ctrl+PgDn Enter", 4},
  };
  for (const Case& c : cases) {
    Scenario sc(25, 80);
    var("sysfunc") = Value::number(c.sysfunc);
    PickList p{{3, 10, 6, 19}, kOpen, avail};
    EXPECT_EQ(run_list(sc, c.keys, p), c.expect) << c.keys;
  }
  // The conditions are evaluated again after every key.
  Scenario sc(25, 80);
  var("sysfunc") = Value::number(0);
  PickList p{{3, 10, 6, 19}, kOpen, avail};
  p.routine = [](int mode, int, int) {
    if (mode == pick::kKey && last_key() == 'x') var("sysfunc") = Value::number(5);
    if (mode == pick::kKey && last_key() == key::Enter) return pick::kChoose;
    return pick::kGoOn;
  };
  EXPECT_EQ(run_list(sc, "x Enter", p), 2);
}

}  // namespace
}  // namespace dv
