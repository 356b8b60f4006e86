// The relation editor driven directly on a view built in the work areas: its box and slots,
// choosing source and target, the key entry with its type check, moving through the list, insert
// and delete, and CTRL_KEY.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/expr.h"
#include "platform/keyboard.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "relation_support.h"
#include "app/kyt.h"
#include "shell/kytutil.h"
#include "shell/state.h"
#include "view/relation.h"

namespace dv {
namespace {

using test::relation;
using test::Scenario;
using test::set_relations;

// The set-up screen's ruler and slot columns for a number of screen slots, as the screen leaves
// them (0: bar_line empty, for the editor to build).
void ruler(int slots) {
  if (slots == 0) {
    create_private("bar_line", Value::text(""));
    return;
  }
  std::string bar(12, '\xCD');
  for (int k = 2; k <= slots; ++k) bar += '\xD1' + std::string(12, '\xCD');
  create_private("bar_line", Value::text(bar));
  Array& col = *var("column").arr();
  for (int k = 1; k <= slots; ++k)
    col[size_t(k - 1)] = Value::number((80 - int(bar.size())) / 2 + 13 * (k - 1));
}

// Start-up binds Ctrl+F2 to the tag chooser; in these runs it calls the test's probe instead
// (key bindings act in component waits: here, the key entry of a relation).
void rearm_probe() {
  bind_key(key::CtrlF2, [] {
    if (test::probe()) test::probe()();
  });
}

struct View {
  std::initializer_list<const char*> files;
  std::vector<std::string> rels;
  int slots = 3;
  std::function<void()> before{};  // after the view is open, before the editor
  std::function<void()> after{};   // once the editor has closed
};

test::RunResult run_editor(Scenario& sc, const test::Script& script, const View& view) {
  test::CloseTablesAtEnd closer;
  return sc.run(script, [&] {
    KYT_START(std::vector<std::string>{});
    rearm_probe();
    test::open_view(view.files);
    set_relations(view.rels);
    if (view.before) view.before();
    PrivateFrame frame;
    ruler(view.slots);
    SET_RELATION();
    if (view.after) view.after();
  });
}

// The message line, read by the probe (Ctrl+F2 in the key entry).
struct MessageProbe {
  std::string text;
  test::Probe probe{[this] { text = test::Snapshot::of(term()).row_text(3); }};
};

void make_view_tables() {
  test::make_cust();
  test::make_orders("");
  test::make_codes("ITEMS.DBF", {"A"});
}

constexpr const char* kRel = "ACUST|CUSTNO|BORDERS";
const std::initializer_list<const char*> kThree = {"CUST.DBF", "ORDERS.DBF", "ITEMS.DBF"};
const std::initializer_list<const char*> kTwo = {"CUST.DBF", "ORDERS.DBF"};

Attr attr_of(int n) { return parse_color(color(n))->standard(); }

// The slot whose relation is lit (its source alias in color2, or the blank of a free entry), -1.
int lit_slot(const test::Snapshot& s, int left) {
  for (int slot = 0; slot < 6; ++slot)
    for (int col = left + 2; col < left + 40; col += 13)
      if (s.attr(11 + 2 * slot, col) == attr_of(2)) return slot;
  return -1;
}

TEST(RelationEditor, BoxAndSlotLayout) {
  // Three slots: column[1] 21, column[2] 34, text width 37, marker column 58, box 20..59.
  Scenario sc;
  make_view_tables();
  auto r = run_editor(sc, "snapshot Esc", {kThree, {kRel}, 3});
  ASSERT_EQ(r.snapshots.size(), 1u);
  const test::Snapshot& s = r.snapshots[0];
  EXPECT_EQ(s.text(8, 20, 40), "╒══════════════════════════════════════╕");
  EXPECT_EQ(s.text(23, 20, 1), "╘");
  EXPECT_EQ(s.text(23, 59, 1), "╛");
  EXPECT_EQ(s.text(9, 35, 9), "Relations");
  EXPECT_EQ(s.text(10, 21, 38), "════════════╤════════════╤════════════");
  EXPECT_EQ(s.text(11, 21, 38), "  CUST────────►ORDERS                 ");
  EXPECT_EQ(s.text(12, 21, 38), "  CUSTNO                              ");
  // The current relation is lit while the editor waits: only its aliases take color2.
  EXPECT_EQ(s.attr(11, 23), attr_of(2));
  EXPECT_EQ(s.attr(11, 36), attr_of(2));
  EXPECT_EQ(s.attr(11, 30), attr_of(7));
  EXPECT_EQ(s.attr(12, 23), attr_of(7));
  // Closed: the screen under the box is back, and the Esc did not stay in keystroke.
  EXPECT_EQ(r.final.text(9, 35, 9), "         ");
  EXPECT_FALSE(test::logic_var("box_open"));
  EXPECT_EQ(test::num_var("keystroke"), 0);
}

TEST(RelationEditor, BuildsTheRulerWhenTheScreenHasNone) {
  // Two tables: BLINE gives three slots (the empty one after the last table).
  Scenario sc;
  make_view_tables();
  std::string bar;
  auto r = run_editor(sc, "snapshot Esc", {kTwo, {kRel}, 0, {}, [&] { bar = test::text_var("bar_line"); }});
  ASSERT_EQ(r.snapshots.size(), 1u);
  EXPECT_EQ(bar.size(), 38u);
  EXPECT_EQ(r.snapshots[0].text(8, 20, 1), "╒");
  EXPECT_EQ(r.snapshots[0].text(8, 59, 1), "╕");
  EXPECT_EQ(r.snapshots[0].text(11, 23, 19), "CUST────────►ORDERS");
}

TEST(RelationEditor, HelpTopicAndBoxFlagWhileOpen) {
  Scenario sc;
  make_view_tables();
  double help = -1, help_after = -1;
  bool open = false, open_after = true;
  test::Probe probe([&] {
    help = test::num_var("help_code");
    open = test::logic_var("box_open");
  });
  // Ctrl+F2 runs the probe in a component wait: the key entry of a relation.
  run_editor(sc, "Enter Enter Enter Ctrl+F2 Esc Esc",
             {kTwo,
              {},
              3,
              [] { pv().help_code.set(1); },
              [&] {
                open_after = test::logic_var("box_open");
                help_after = test::num_var("help_code");
              }});
  EXPECT_EQ(help, 9);
  EXPECT_TRUE(open);
  EXPECT_FALSE(open_after);
  EXPECT_EQ(help_after, 1);
}

TEST(RelationEditor, ExitMenuChoiceClosesTheEditor) {
  // Browse > Database while the editor is open: it closes and the main function is requested.
  Scenario sc;
  make_view_tables();
  double sysfunc = -1, keystroke = -1;
  bool open = true;
  auto r = run_editor(sc, "F5 Enter", {kTwo, {kRel}, 3, {}, [&] {
                                         sysfunc = test::num_var("sysfunc");
                                         keystroke = test::num_var("keystroke");
                                         open = test::logic_var("box_open");
                                       }});
  EXPECT_FALSE(r.script_used_up);
  EXPECT_EQ(sysfunc, 5);
  EXPECT_EQ(keystroke, 0);
  EXPECT_FALSE(open);
  EXPECT_EQ(relation(1), kRel);
}

TEST(RelationEditor, CSearch) {
  Array dbf = {Value::text("CUST.DBF"),  Value::text("ORDERS.DBF"), Value::text("c:\\x\\ITEMS.DBF"),
               Value::text("CODES.DBF"), Value::text(""),           Value::text("")};
  struct Case {
    const char* letter;
    int start, used, want;
  } cases[] = {
      {"C", 0, 4, 1},                  // from the start
      {"c", 1, 4, 3},                  // after the start, case ignored; a path's drive letter is what counts
      {"C", 3, 4, 4}, {"C", 4, 4, 1},  // wraps to the front
      {"O", 2, 4, 2},                  // only the start itself begins so: the start comes back
      {"Z", 3, 4, 3},                  // none: the start
      {"Z", 0, 4, 1},                  // none from 0: 1
      {"C", 1, 1, 1},                  // entries past the used ones are not looked at
      {"o", 4, 1, 2},                  // ... after the start; the wrap looks at all before it
      {"", 2, 4, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(C_SEARCH(c.letter, dbf, c.start, c.used), c.want) << c.letter << " " << c.start;
}

TEST(RelationEditor, ChoosingSourceAndTarget) {
  struct Case {
    const char* keys;
    std::string stored;  // relation 1 afterwards
  } cases[] = {
      // Enter on the free entry, Enter confirms CUST, Enter confirms ORDERS, then the key.
      {"Enter Enter Enter \"CUSTNO\" Enter Esc", kRel},
      // A letter inserts a row whose source is the table it starts, already confirmed; the next
      // letter names the target and goes on to the key.
      {"c o \"CUSTNO\" Enter Esc", kRel},
      {"c i \"CUSTNO\" Enter Esc", "ACUST|CUSTNO|CITEMS"},
      // A letter naming a table not after the source makes it the source again.
      {"o c Enter Enter \"CUSTNO\" Enter Esc", kRel},
      // A letter that starts no table's name: the source starts at channel 1.
      {"z Enter Enter \"CUSTNO\" Enter Esc", kRel},
      // Left from the target next to the source goes back to the source; Right moves it on.
      {"Enter Enter Left Right Enter Enter \"CUSTNO\" Enter Esc", "BORDERS|CUSTNO|CITEMS"},
      // The target never reaches an empty channel; the source never goes left of channel 1.
      {"Enter Left Enter Right Right Right Enter \"CUSTNO\" Enter Esc", "ACUST|CUSTNO|CITEMS"},
      // Enter on the last table as source does nothing.
      {"Enter Right Right Enter Left Enter Enter \"CUSTNO\" Enter Esc", "BORDERS|CUSTNO|CITEMS"},
      // Esc while choosing the tables, or an empty key, stores nothing.
      {"Enter Esc Esc", "||"},
      {"Enter Enter Esc Esc", "||"},
      {"Enter Enter Enter Enter Esc", "||"},
      {"c o Esc Esc", "||"},
  };
  for (const Case& c : cases) {
    Scenario sc;
    make_view_tables();
    bool need = false;
    run_editor(sc, c.keys, {kThree, {}, 4, {}, [&] { need = test::logic_var("need_relat"); }});
    EXPECT_EQ(relation(1), c.stored) << c.keys;
    EXPECT_EQ(need, c.stored != "||") << c.keys;
    EXPECT_EQ(relation(2), "||") << c.keys;
  }
}

TEST(RelationEditor, KeyTypeMustMatchTheTargetsControllingKey) {
  struct Case {
    const char* target_key;  // the key of the index file listed (and applied) for ORDERS, "" none
    const char* typed;
    bool refused;
  } cases[] = {
      {"CUSTNO", "CUSTNO", false},
      {"CUSTNO", "NAME", true},
      {"", "CUSTNO", false},  // no controlling order: related by record number
      {"", "NAME", true},
      {"ITEM", "NAME", false},
      {"ITEM", "CUSTNO", true},
      {"STR(CUSTNO,5)", "STR(CUSTNO,5)", false},
      {"CUSTNO", "NOSUCHFIELD", true},      // a key that cannot be evaluated
      {"CUSTNO", "CUSTNO +", true},         // not an expression
      {"GDV1(ITEM)", "GDV1(NAME)", false},  // the check digit routine may be called from keys
  };
  for (const Case& c : cases) {
    Scenario sc;
    test::make_cust();
    test::make_orders("");
    if (*c.target_key) test::make_index("ORDERS.DBF", "ORDKEY.CDX", c.target_key);
    MessageProbe msg;
    // After a refusal the entry stays open with the typed text; Ctrl+F2 reads the message line,
    // then Esc abandons the entry and Esc leaves the editor. An accepted key closes the entry.
    run_editor(sc, test::keys(std::string("Enter Enter Enter \"") + c.typed + "\" Enter Ctrl+F2 Esc" +
                              (c.refused ? " Esc" : "")),
               {kTwo, {}, 3, [&] {
                  if (*c.target_key) test::apply_index(2, "ORDKEY.CDX");
                }});
    const std::string label = std::string(c.target_key) + " / " + c.typed;
    if (c.refused) {
      EXPECT_EQ(msg.text, "Invalid Expression") << label;
      EXPECT_EQ(relation(1), "||") << label;
    } else {
      EXPECT_EQ(relation(1), std::string("ACUST|") + c.typed + "|BORDERS") << label;
    }
  }
}

TEST(RelationEditor, KeyOfUnknownTypeNeverFits) {
  // The target's key names a variable that is gone by the time the relation is entered, so its
  // type is unknown ("U"); a key that cannot be evaluated either ("U" too) is still refused.
  Scenario sc;
  test::make_cust();
  test::make_orders("");
  {
    PrivateFrame f;
    create_private("XV", Value::number(0));
    test::make_index("ORDERS.DBF", "ORDKEY.CDX", "CUSTNO+XV");
  }
  MessageProbe msg;
  run_editor(sc, "Enter Enter Enter \"NOSUCHFIELD\" Enter Ctrl+F2 Esc Esc",
             {kTwo, {}, 3, [] {
                PrivateFrame f;
                create_private("XV", Value::number(0));
                test::apply_index(2, "ORDKEY.CDX");
              }});
  EXPECT_EQ(msg.text, "Invalid Expression");
  EXPECT_EQ(relation(1), "||");
}

TEST(RelationEditor, WrongKeyStaysForCorrection) {
  // A date target: CUSTNO is refused and stays in the entry; typing over it with SINCE fits.
  Scenario sc;
  test::make_cust();
  const FieldSpec f[] = {{"DUE", 'D', 8, 0}};
  ASSERT_TRUE(Workspace::create_table("DUES.DBF", f));
  test::make_index("DUES.DBF", "DUEDATE.CDX", "DUE");
  MessageProbe msg;
  std::string shown;
  test::Probe probe([&] {
    msg.text = test::Snapshot::of(term()).row_text(3);
    shown = test::Snapshot::of(term()).text(12, 23, 8);
  });
  run_editor(sc, "Enter Enter Enter \"CUSTNO\" Enter Ctrl+F2 \"SINCE\" Enter Esc",
             {{"CUST.DBF", "DUES.DBF"}, {}, 3, [] { test::apply_index(2, "DUEDATE.CDX"); }});
  EXPECT_EQ(msg.text, "Invalid Expression");
  EXPECT_EQ(shown, "CUSTNO  ");
  EXPECT_EQ(relation(1), "ACUST|SINCE|BDUES");
}

TEST(RelationEditor, EnterOnARelationThenEscKeepsIt) {
  Scenario sc;
  make_view_tables();
  bool need = true;
  auto r = run_editor(sc, "Enter Enter Enter Esc snapshot Esc",
                      {kTwo, {kRel}, 3, {}, [&] { need = test::logic_var("need_relat"); }});
  EXPECT_EQ(relation(1), kRel);
  EXPECT_FALSE(need);
  ASSERT_EQ(r.snapshots.size(), 1u);
  EXPECT_EQ(r.snapshots[0].text(11, 21, 38), "  CUST────────►ORDERS                 ");
  EXPECT_EQ(r.snapshots[0].text(12, 21, 38), "  CUSTNO                              ");
}

std::vector<std::string> numbered(int n) {
  std::vector<std::string> rels;
  for (int i = 1; i <= n; ++i) rels.push_back("ACUST|K" + std::to_string(i) + "|BORDERS");
  return rels;
}

TEST(RelationEditor, MovingThroughTheList) {
  // Seven relations in three slots (marker column 58); each snapshot: the lit slot, the key in
  // slot 0, the markers on rows 11 and 22.
  Scenario sc;
  make_view_tables();
  auto r = run_editor(sc,
                      "snapshot Up snapshot Down Down Down Down Down snapshot Down snapshot "
                      "Down snapshot Down Del snapshot PgUp snapshot PgUp snapshot PgDn snapshot Esc",
                      {kTwo, numbered(7), 3});
  struct Want {
    int lit;
    const char* key0;
    const char* up;
    const char* down;
  } want[] = {
      {0, "K1", " ", "↓"},  // start
      {0, "K1", " ", "↓"},  // Up on relation 1: nothing
      {5, "K1", " ", "↓"},  // five Downs: relation 6 in the last slot
      {5, "K2", "↑", " "},  // scrolled by one: relation 7 at the bottom, nothing below it
      {5, "K3", "↑", " "},  // the free entry 8, still reachable
      {5, "K3", "↑", " "},  // Down and Del on the free entry: nothing
      {5, "K1", " ", "↓"},  // PgUp: back to the window that starts at 1, the slot kept
      {0, "K1", " ", "↓"},  // PgUp at the top: relation 1
      {0, "K3", "↑", " "},  // PgDn: the window ends on the free entry 8
  };
  ASSERT_EQ(r.snapshots.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const test::Snapshot& s = r.snapshots[i];
    EXPECT_EQ(lit_slot(s, 21), want[i].lit) << i;
    EXPECT_EQ(s.text(12, 23, 2), want[i].key0) << i;
    EXPECT_EQ(s.text(11, 58, 1), want[i].up) << i;
    EXPECT_EQ(s.text(22, 58, 1), want[i].down) << i;
  }
  EXPECT_EQ(relation(7), "ACUST|K7|BORDERS");
  EXPECT_FALSE(test::logic_var("need_relat"));
}

TEST(RelationEditor, PgDnOnAShortListGoesToTheFreeEntry) {
  Scenario sc;
  make_view_tables();
  auto r = run_editor(sc, "PgDn snapshot Esc", {kTwo, numbered(3), 3});
  ASSERT_EQ(r.snapshots.size(), 1u);
  const test::Snapshot& s = r.snapshots[0];
  EXPECT_EQ(lit_slot(s, 21), 3);
  EXPECT_EQ(s.attr(17, 23), attr_of(2));  // the blank that marks the free entry
  EXPECT_EQ(s.text(12, 23, 2), "K1");
  EXPECT_EQ(s.text(16, 23, 2), "K3");
}

TEST(RelationEditor, InsertIntoAFullList) {
  struct Case {
    const char* keys;
    std::vector<std::string> first_two;
    std::string last;
    const char* row12;  // the key shown in slot 0 afterwards
  } cases[] = {
      // Abandoned while choosing the tables or in the key entry: the row goes again and the
      // relation pushed out of the full list comes back.
      {"Ins Esc snapshot Esc", {"ACUST|K1|BORDERS", "ACUST|K2|BORDERS"}, "ACUST|K15|BORDERS", "K1"},
      {"Ins Enter Enter Esc snapshot Esc",
       {"ACUST|K1|BORDERS", "ACUST|K2|BORDERS"},
       "ACUST|K15|BORDERS",
       "K1"},
      {"c o Esc snapshot Esc", {"ACUST|K1|BORDERS", "ACUST|K2|BORDERS"}, "ACUST|K15|BORDERS", "K1"},
      // Stored: the fifteenth relation is lost.
      {"Ins Enter Enter \"1+CUSTNO\" Enter snapshot Esc",
       {"ACUST|1+CUSTNO|BORDERS", "ACUST|K1|BORDERS"},
       "ACUST|K14|BORDERS",
       "1+C"},
  };
  for (const Case& c : cases) {
    Scenario sc;
    make_view_tables();
    auto r = run_editor(sc, c.keys, {kTwo, numbered(15), 3});
    EXPECT_EQ(relation(1), c.first_two[0]) << c.keys;
    EXPECT_EQ(relation(2), c.first_two[1]) << c.keys;
    EXPECT_EQ(relation(15), c.last) << c.keys;
    ASSERT_EQ(r.snapshots.size(), 1u);
    EXPECT_EQ(r.snapshots[0].text(12, 23, 3), PAD(c.row12, 3)) << c.keys;
    EXPECT_EQ(r.snapshots[0].text(14, 23, 2), c.first_two[1].substr(6, 2)) << c.keys;
  }
}

TEST(RelationEditor, InsertInTheMiddleOfTheWindow) {
  // Two relations; the cursor on the second; a new one goes between them and the rows below
  // move down; abandoning it closes the rows again.
  Scenario sc;
  make_view_tables();
  auto r = run_editor(sc, "Down Ins snapshot Enter Enter \"CUSTNO\" Enter snapshot Down Ins Esc snapshot Esc",
                      {kTwo, numbered(2), 3});
  EXPECT_EQ(relation(1), "ACUST|K1|BORDERS");
  EXPECT_EQ(relation(2), kRel);
  EXPECT_EQ(relation(3), "ACUST|K2|BORDERS");
  EXPECT_EQ(relation(4), "||");
  ASSERT_EQ(r.snapshots.size(), 3u);
  EXPECT_EQ(r.snapshots[0].text(13, 23, 4), "CUST");  // the new row, its source lit in color12
  EXPECT_EQ(r.snapshots[0].text(14, 23, 2), "  ");
  EXPECT_EQ(r.snapshots[0].text(16, 23, 2), "K2");
  EXPECT_EQ(r.snapshots[1].text(14, 23, 6), "CUSTNO");
  EXPECT_EQ(r.snapshots[1].text(16, 23, 2), "K2");
  EXPECT_EQ(r.snapshots[2].text(16, 23, 2), "K2");
  EXPECT_EQ(r.snapshots[2].text(18, 23, 2), "  ");
}

TEST(RelationEditor, DeleteClearsTheSourceAreasRelationsAtOnce) {
  Scenario sc;
  make_view_tables();
  size_t from_cust = 9, from_orders = 9;
  int selected = 0;
  bool need = false;
  auto r = run_editor(sc, "Del snapshot Esc",
                      {kThree,
                       {"ACUST|CUSTNO|BORDERS", "ACUST|CUSTNO|CITEMS", "BORDERS|RECNO()|CITEMS"},
                       4,
                       [] {
                         Workspace& ws = tables();
                         for (auto [from, to] : {std::pair{1, 2}, std::pair{1, 3}, std::pair{2, 3}}) {
                           ws.select(from);
                           auto key = Expr::compile(from == 1 ? "CUSTNO" : "RECNO()", Origin::User);
                           ASSERT_TRUE(ws.current().set_relation(to, *key));
                         }
                         ws.select(3);
                       },
                       [&] {
                         selected = tables().selected();
                         from_cust = tables().area(1).relations().size();
                         from_orders = tables().area(2).relations().size();
                         need = test::logic_var("need_relat");
                       }});
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(from_cust, 0u);  // the other relation from CUST too, until SETUP sets it again
  EXPECT_EQ(from_orders, 1u);
  EXPECT_TRUE(need);
  EXPECT_EQ(relation(1), "ACUST|CUSTNO|CITEMS");
  EXPECT_EQ(relation(2), "BORDERS|RECNO()|CITEMS");
  EXPECT_EQ(relation(3), "||");
  ASSERT_EQ(r.snapshots.size(), 1u);
  // Four slots (column 14, 27, 40): CUST at 16, the run up to column 40, the arrow, ITEMS at 42.
  EXPECT_EQ(r.snapshots[0].text(11, 16, 31), "CUST─────────────────────►ITEMS");
  EXPECT_EQ(r.snapshots[0].text(13, 29, 18), "ORDERS──────►ITEMS");
  EXPECT_EQ(r.snapshots[0].text(15, 16, 10), "          ");
}

TEST(RelationEditor, ControllingKey) {
  struct Case {
    const char* listed;  // ntx2 entry 1 ("" none)
    bool applied;        // the listed file is open and controlling, as SETUP leaves it
    bool need_ntx;
    bool structural;  // ORDERS has a structural index on ITEM
    const char* want;
  } cases[] = {
      {"", false, false, false, ""},
      {"", false, false, true, ""},  // the structural index opens without controlling
      {"ORDKEY.CDX", true, false, false, "CUSTNO"},
      {"ORDKEY.CDX", true, true, false, "CUSTNO"},
      // Listed but not applied yet: the key the order will have once SETUP has run.
      {"ORDKEY.CDX", false, true, false, "CUSTNO"},
      {"ORDKEY.CDX", false, true, true, "ITEM"},  // the structural index comes first
      {"ORDKEY.CDX", false, false, false, ""},    // not applied, and nothing asks for it
      {"MISSING.CDX", false, true, false, ""},
      // An index list emptied since: SETUP leaves the work area as it is.
      {"", true, true, false, "CUSTNO"},
  };
  for (const Case& c : cases) {
    Scenario sc;
    test::make_cust();
    test::make_orders(c.structural ? "ITEM" : "");
    test::make_index("ORDERS.DBF", "ORDKEY.CDX", "CUSTNO");
    std::string got = "<not run>";
    test::CloseTablesAtEnd closer;
    sc.run("", [&] {
      KYT_START(std::vector<std::string>{});
      test::open_view(kTwo);
      if (c.applied) test::apply_index(2, "ORDKEY.CDX");
      var("ntx2").arr()->front() = Value::text(c.listed);
      pv().need_ntx.set(c.need_ntx);
      tables().select(2);
      got = CTRL_KEY();
      EXPECT_EQ(tables().area(2).order_count(), (c.applied ? 1 : 0) + (c.structural ? 1 : 0));
    });
    EXPECT_EQ(got, c.want) << c.listed << " applied " << c.applied << " need " << c.need_ntx << " structural "
                           << c.structural;
  }
}

}  // namespace
}  // namespace dv
