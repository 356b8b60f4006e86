// The menu bar and key reading: every menu with its availability in the states the screens give
// it, moving between menus, choosing by Enter, by the menu's own key and by first letter, Home
// and End, menus without an available item, what a choice sets, and the key reads around it.
#include "platform/components.h"
#include "shell_test_util.h"

namespace dv::test {
namespace {

// Item counts per menu, indexed 1 to 8. Entry 0 is unused so that a menu number indexes the array
// directly.
constexpr int kItemsOf[9] = {0, 1, 4, 2, 2, 2, 6, 4, 3};
// The key that opens menu n, with the same indexing.
const int kMenuKey[9] = {0, key::F1, key::F2, key::F3, key::F4, key::F5, key::F6, key::F7, key::F8};

// What a snapshot shows of item i of an open menu n: 'B' the bar, 'a' available, '-' unavailable.
char item_state(const Snapshot& s, int n, int i) {
  // Menus sit 10 columns apart from column 0, and item i is on row 2 + i, under the box top on row
  // 2. Column 10*(n-1)+1 is the first cell inside the box.
  const std::string c = s.color(2 + i, 10 * (n - 1) + 1);
  if (c == "B/W") return 'B';
  if (c == "B/BG") return 'a';
  if (c == "W/BG") return '-';
  // '?' means the cell has none of the three menu colors.
  return '?';
}

std::string menu_states(const Snapshot& s, int n) {
  std::string out;
  for (int i = 1; i <= kItemsOf[n]; ++i) out += item_state(s, n, i);
  return out;
}

// The item the bar stands on (0 when none).
int bar_item(const Snapshot& s, int n) {
  for (int i = 1; i <= kItemsOf[n]; ++i)
    if (item_state(s, n, i) == 'B') return i;
  return 0;
}

// A table in channel ch of the view (channel 1 also the current one).
void table_in_channel(int ch, const char* name) {
  (*var("dbf").arr())[size_t(ch - 1)] = Value::text(name);
  // Channels are 1-based while the dbf array is 0-based, and only channel 1 also becomes the
  // current table.
  if (ch == 1) pv().cur_dbf.set(name);
}

class MenuBar : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_state();
    Terminal& t = term();
    // Row 0 labels the keys every 10 columns; SHOW_KEYS writes the captions on row 1.
    t.write(0, 0, "  F1        F2        F3        F4        F5        F6        F7        F8");
    SHOW_KEYS();
    // Row 2 is the rule the menu boxes are drawn on.
    t.write(2, 0, std::string(149, '\xC4'));
    // Row r is filled with 'a' + r % 26, so row 4 reads 'e', and any box left on screen after
    // closing shows up.
    for (int r = 4; r < 43; ++r) t.write(r, 0, std::string(150, char('a' + r % 26)));
  }
  // Opens menu n as a key read would and runs the script; returns the run.
  RunResult open_menu(int n, const Script& script, bool* chose = nullptr) {
    return s_.run(script, [&] {
      // SYSMENU takes the menu to open from keystroke, as it would after a key read.
      pv().keystroke.set(kMenuKey[n]);
      bool c = SYSMENU();
      // SYSMENU's result: true when an item was chosen.
      if (chose) *chose = c;
    });
  }

  Scenario s_{43, 150};
};

TEST_F(MenuBar, AvailabilityOfEveryItemInEachScreensState) {
  struct Case {
    const char* state;
    std::function<void(MenuBar&)> set;
    const char* menus[9];  // menu n: one letter per item, 'a' available, '-' not
  };
  const Case cases[] = {
      {"set-up screen, empty view",
       [](MenuBar&) {},
       {"", "a", "a-aa", "a-", "a-", "--", "-----a", "----", "---"}},
      {"set-up screen, a table",
       [](MenuBar&) { table_in_channel(1, "CUST.DBF"); },
       {"", "a", "aaaa", "aa", "a-", "aa", "aaaaaa", "----", "-aa"}},
      {"set-up screen, two tables",
       [](MenuBar&) {
         table_in_channel(1, "CUST.DBF");
         table_in_channel(2, "ORDERS.DBF");
       },
       {"", "a", "aaaa", "aa", "a-", "aa", "aaaaaa", "----", "aaa"}},
      {"set-up screen, a dialog box open",
       [](MenuBar&) {
         table_in_channel(1, "CUST.DBF");
         table_in_channel(2, "ORDERS.DBF");
         pv().box_open.set(true);
       },
       {"", "a", "---a", "aa", "--", "aa", "aaaaaa", "----", "---"}},
      {"a view in channel 1, no current channel yet",
       [](MenuBar&) { (*var("dbf").arr())[0] = Value::text("CUST.DBF"); },
       {"", "a", "a-aa", "a-", "a-", "-a", "-----a", "----", "---"}},
      {"browse without a controlling index",
       [](MenuBar&) {
         table_in_channel(1, "CUST.DBF");
         pv().sysfunc.set(5);
         pv().cur_func.set(5);
       },
       {"", "a", "---a", "--", "--", "--", "------", "-aaa", "---"}},
      {"browse with a controlling index",
       [](MenuBar&) {
         table_in_channel(1, "CUST.DBF");
         pv().sysfunc.set(5);
         pv().cur_func.set(5);
         pv().cur_ntx.set("CUST.CDX");
       },
       {"", "a", "---a", "--", "--", "--", "------", "aaaa", "---"}},
      {"browse with the memo window open",
       [](MenuBar&) {
         table_in_channel(1, "CUST.DBF");
         pv().sysfunc.set(5);
         pv().cur_func.set(5);
         pv().cur_ntx.set("CUST.CDX");
         pv().box_open.set(true);
       },
       {"", "a", "---a", "--", "--", "--", "------", "----", "---"}},
      {"structure editor, create",
       [](MenuBar&) {
         pv().sysfunc.set(3);
         pv().func_sel.set(1);
         pv().cur_func.set(3);
       },
       {"", "a", "---a", "--", "-a", "--", "------", "----", "---"}},
      {"index builder",
       [](MenuBar&) {
         pv().sysfunc.set(3);
         pv().func_sel.set(2);
         pv().cur_func.set(3);
       },
       {"", "a", "---a", "--", "--", "--", "------", "----", "---"}},
  };
  for (const Case& c : cases) {
    for (int n = 1; n <= 8; ++n) {
      // Each menu of each case starts from a fresh state, so nothing chosen or remembered carries
      // over.
      fresh_state();
      c.set(*this);
      RunResult r = open_menu(n, "snapshot Esc");
      ASSERT_EQ(r.snapshots.size(), 1u) << c.state << " menu " << n;
      std::string got = menu_states(r.snapshots[0], n);
      // The bar can rest only on an available item, so it counts as 'a'.
      for (char& ch : got)
        if (ch == 'B') ch = 'a';
      EXPECT_EQ(got, c.menus[n]) << c.state << ", menu " << n << "\n" << r.snapshots[0].screen_text();
    }
  }
}

TEST_F(MenuBar, DrawsTheBoxAndTitleAndGivesTheScreenBack) {
  const Snapshot before = Snapshot::of(term());
  term().set_cursor(30, 40);
  RunResult r = open_menu(2, "snapshot Esc");
  const Snapshot& s = r.snapshots.at(0);
  // Title lit with a blank either side; box on the rule of row 2 down to row 7.
  EXPECT_EQ(s.text(1, 10, 6), " Open ");
  EXPECT_EQ(s.color(1, 10), "W+/BG");
  EXPECT_EQ(s.color(1, 15), "W+/BG");
  EXPECT_EQ(s.color(1, 21), before.color(1, 21));
  // The box spans columns 10..19 from row 2 to row 7. Menu 2's four items sit on rows 3 to 6, and
  // the top corners "┬" join the rule.
  EXPECT_EQ(s.text(2, 10, 10), "┬────────┬");
  EXPECT_EQ(s.text(7, 10, 10), "└────────┘");
  EXPECT_EQ(s.text(3, 10, 10), "│Database│");
  EXPECT_EQ(s.text(6, 10, 10), "│Tela    │");
  EXPECT_EQ(s.color(2, 10), "W+/BG");
  EXPECT_EQ(s.color(3, 11), "B/W");  // the bar
  // Index, item 2, is unavailable while there is no current table.
  EXPECT_EQ(s.color(4, 11), "W/BG");  // Index: no current table
  EXPECT_EQ(s.color(5, 11), "B/BG");
  EXPECT_EQ(s.text(8, 10, 10), before.text(8, 10, 10));

  // Esc: everything as before, the cursor back, the title dimmed in color1.
  EXPECT_EQ(r.final.cells, before.cells);
  EXPECT_EQ(r.final.cursor_row, 30);
  EXPECT_EQ(r.final.cursor_col, 40);
  // The cell check above includes colors, so row 1 was already W+/B from SHOW_KEYS before the
  // menu; closing the menu dims the title back to that color.
  EXPECT_EQ(r.final.color(1, 11), "W+/B");
}

TEST_F(MenuBar, AChoiceInAnExitMenuRequestsAMainFunction) {
  table_in_channel(1, "CUST.DBF");
  bool ready = false;
  // With a table, two Downs move from item 1 to item 3. A choice in menu 6 sets sysfunc and
  // func_sel, clears keystroke and reports a key ready.
  RunResult r = s_.run("F6 Down Down Enter", [&] { ready = KEY_READY(); });
  EXPECT_TRUE(ready);
  EXPECT_EQ(pv().sysfunc.get(), 6);
  EXPECT_EQ(pv().func_sel.get(), 3);
  EXPECT_EQ(pv().keystroke.get(), 0);
  EXPECT_EQ(pv().local_func.get(), 0);
  // menu_deflt keeps the chosen item for the next opening.
  EXPECT_EQ(pv().menu_deflt.at(6).num(), 3);
  // Q_CHECK is true once sysfunc differs from cur_func, as ExitTest shows.
  EXPECT_TRUE(Q_CHECK());  // the running screen ends
}

TEST_F(MenuBar, AChoiceInAnotherMenuIsLeftForTheRunningScreen) {
  RunResult r = s_.run("F2 Down Enter", [&] { EXPECT_TRUE(KEY_READY()); });
  // Menu 2 leaves its choice in local_func and local_sel and sets no sysfunc, so Q_CHECK stays
  // false and the running screen handles the choice.
  EXPECT_EQ(pv().local_func.get(), 2);
  EXPECT_EQ(pv().local_sel.get(), 3);  // Tags: Index was passed over
  EXPECT_EQ(pv().sysfunc.get(), 0);
  EXPECT_FALSE(Q_CHECK());
  // The next key read that gets a key clears it; an empty one leaves it.
  r = s_.run("idle 1", [] { EXPECT_FALSE(KEY_READY()); });
  EXPECT_EQ(pv().local_func.get(), 2);
  r = s_.run("x", [] { EXPECT_TRUE(KEY_READY()); });
  EXPECT_EQ(pv().local_func.get(), 0);
  EXPECT_EQ(pv().lkey.get(), 0);
  EXPECT_EQ(pv().keystroke.get(), 'x');
}

TEST_F(MenuBar, EscClosesTheMenuAndTheScreenBehindSeesNothing) {
  // Values left over from an earlier choice, which Esc must clear.
  pv().local_func.set(8);
  pv().local_sel.set(2);
  bool ready = true;
  RunResult r = s_.run("F5 Esc", [&] { ready = KEY_READY(); });
  EXPECT_FALSE(ready);
  EXPECT_EQ(pv().keystroke.get(), 0);
  EXPECT_EQ(pv().local_func.get(), 0);
  EXPECT_EQ(pv().local_sel.get(), 0);
  EXPECT_EQ(pv().sysfunc.get(), 0);
  EXPECT_FALSE(Q_CHECK());
}

TEST_F(MenuBar, RightAndLeftGoToTheNeighbourMenusAndWrap) {
  // Right from menu 8 wraps to menu 1, the first Left wraps back to 8, and the second Left goes to
  // 7.
  RunResult r = open_menu(8, "snapshot Right snapshot Left snapshot Left snapshot Esc");
  ASSERT_EQ(r.snapshots.size(), 4u);
  auto lit = [](const Snapshot& s) {
    // found becomes -1 when more than one title is lit, so a stale highlight fails the checks.
    int found = 0;
    for (int n = 1; n <= 8; ++n)
      if (s.color(1, 10 * (n - 1) + 1) == "W+/BG") found = found ? -1 : n;
    return found;
  };
  EXPECT_EQ(lit(r.snapshots[0]), 8);
  EXPECT_EQ(lit(r.snapshots[1]), 1);
  // Menu 1 has one item, so its box ends on row 4.
  EXPECT_EQ(r.snapshots[1].text(3, 0, 10), "│Help    │");
  EXPECT_EQ(r.snapshots[1].text(4, 0, 10), "└────────┘");
  EXPECT_EQ(lit(r.snapshots[2]), 8);
  EXPECT_EQ(lit(r.snapshots[3]), 7);
  // Each change gave the screen under the old box back.
  EXPECT_EQ(r.snapshots[3].text(4, 0, 10), std::string(10, 'e'));
  EXPECT_EQ(r.snapshots[3].text(4, 70, 10), std::string(10, 'e'));
}

TEST_F(MenuBar, AnotherMenuKeyOpensThatMenuAndTheOwnKeyChooses) {
  bool chose = false;
  // The first F3 switches to menu 3. The second F3 is that menu's own key, so it chooses the item
  // under the bar, which is item 1.
  RunResult r = open_menu(2, "snapshot F3 snapshot F3", &chose);
  EXPECT_TRUE(chose);
  EXPECT_EQ(r.snapshots.at(1).color(1, 21), "W+/BG");
  // Column 21 is menu 3's title, now lit; column 11 is menu 2's title, now dimmed.
  EXPECT_EQ(r.snapshots.at(1).color(1, 11), "W+/B");
  EXPECT_EQ(pv().sysfunc.get(), 3);
  EXPECT_EQ(pv().func_sel.get(), 1);
}

TEST_F(MenuBar, FirstLetterMovesTheBarWithoutChoosing) {
  // Letters match without regard to case. Pressing the same letter again moves to the next item
  // starting with it and wraps around. "D" goes back to item 1, and "i" finds only the unavailable
  // Index.
  RunResult r = open_menu(2, "T snapshot t snapshot T snapshot D snapshot i snapshot Esc");
  ASSERT_EQ(r.snapshots.size(), 5u);
  EXPECT_EQ(bar_item(r.snapshots[0], 2), 3);  // Tags
  EXPECT_EQ(bar_item(r.snapshots[1], 2), 4);  // Tela
  EXPECT_EQ(bar_item(r.snapshots[2], 2), 3);  // Tags again
  EXPECT_EQ(bar_item(r.snapshots[3], 2), 1);  // Database
  EXPECT_EQ(bar_item(r.snapshots[4], 2), 1);  // Index is not available: the bar stays
  // Moving the bar never chooses an item.
  EXPECT_EQ(pv().local_func.get(), 0);
}

TEST_F(MenuBar, HomeAndEndGoToTheFirstAndLastAvailableItem) {
  table_in_channel(1, "CUST.DBF");
  // With a table all six items of menu 6 are available, so End reaches item 6 and Home reaches
  // item 1.
  RunResult r = open_menu(6, "End snapshot Home snapshot Esc");
  EXPECT_EQ(bar_item(r.snapshots.at(0), 6), 6);
  EXPECT_EQ(bar_item(r.snapshots.at(1), 6), 1);

  fresh_state();
  pv().sysfunc.set(5);
  pv().cur_func.set(5);
  // In browse without an index, menu 7 reads "-aaa", so Home stops on item 2, End on item 4, and
  // Up from 4 on item 3.
  r = open_menu(7, "Home snapshot End snapshot Up snapshot Esc");  // Seek unavailable
  EXPECT_EQ(bar_item(r.snapshots.at(0), 7), 2);
  EXPECT_EQ(bar_item(r.snapshots.at(1), 7), 4);
  EXPECT_EQ(bar_item(r.snapshots.at(2), 7), 3);
}

TEST_F(MenuBar, AMenuWithoutAvailableItemWaitsForKeysItself) {
  bool chose = true;
  // With every item unavailable, Enter, the menu's own F7, a letter and Down all leave the menu
  // open and choose nothing.
  RunResult r = open_menu(7, "snapshot Enter F7 x Down snapshot Esc", &chose);
  EXPECT_FALSE(chose);
  ASSERT_EQ(r.snapshots.size(), 2u);
  for (const Snapshot& s : r.snapshots) {
    EXPECT_EQ(menu_states(s, 7), "----");
    EXPECT_EQ(s.color(1, 61), "W+/BG");
  }
  EXPECT_EQ(pv().local_func.get(), 0);
  // Nothing was chosen, so the remembered item stays at 1.
  EXPECT_EQ(pv().menu_deflt.at(7).num(), 1);

  // Another menu key or Right still switches away from an empty menu. F2 lights menu 2 and dims
  // menu 7, and Right lights menu 8 at column 71.
  r = open_menu(7, "F2 snapshot Esc");
  EXPECT_EQ(r.snapshots.at(0).color(1, 11), "W+/BG");
  EXPECT_EQ(r.snapshots.at(0).color(1, 61), "W+/B");
  r = open_menu(7, "Right snapshot Esc");
  EXPECT_EQ(r.snapshots.at(0).color(1, 71), "W+/BG");
}

TEST_F(MenuBar, AMenuReopensOnTheItemLastChosen) {
  table_in_channel(1, "CUST.DBF");
  // With a table, three Downs from item 1 reach item 4.
  open_menu(6, "Down Down Down Enter");
  EXPECT_EQ(pv().func_sel.get(), 4);
  pv().sysfunc.set(0);
  RunResult r = open_menu(6, "snapshot Down Esc");
  EXPECT_EQ(bar_item(r.snapshots.at(0), 6), 4);
  // Moving the bar and then leaving with Esc does not change the remembered item.
  r = open_menu(6, "snapshot Esc");
  EXPECT_EQ(bar_item(r.snapshots.at(0), 6), 4);  // not Zap, highlighted before Esc
}

TEST_F(MenuBar, AFunctionKeyPutBackAsOneByteOpensItsMenu) {
  struct Case {
    int put;
    int menu;
  };
  for (Case c : {Case{key::F2, 2}, Case{key::F8, 8}, Case{key::F1, 1}}) {
    RunResult r = s_.run("snapshot Esc", [&] {
      // A function key put back as a single code opens its menu when KEY_READY reads it; after Esc
      // the read reports no key.
      put_keys({c.put});
      EXPECT_FALSE(KEY_READY());
    });
    EXPECT_EQ(r.snapshots.at(0).color(1, 10 * (c.menu - 1) + 1), "W+/BG") << c.put;
  }
}

TEST_F(MenuBar, OtherFunctionKeysAreOrdinaryKeys) {
  // Only F1 to F8 without a modifier open menus. These keys come back as the keystroke, clear
  // local_func and leave every title dim.
  for (int k : {key::F9, key::F10, key::ShiftF1, key::CtrlF1, key::AltF1, key::CtrlF2}) {
    pv().local_func.set(4);
    RunResult r = s_.run(Script().key(k), [] { EXPECT_TRUE(KEY_READY()); });
    EXPECT_EQ(pv().keystroke.get(), k);
    EXPECT_EQ(pv().local_func.get(), 0);
    EXPECT_EQ(r.final.color(1, 1), "W+/B");
  }
}

TEST_F(MenuBar, OpeningAMenuClearsAStandingError) {
  ERROR_MSG("Something went wrong");
  RunResult r = open_menu(1, "snapshot Esc");
  EXPECT_EQ(r.snapshots.at(0).text(3, 0, 10), "│Help    │");
  // Opening a menu blanks row 3, where the error stood, past the box and clears error_on.
  EXPECT_EQ(r.snapshots.at(0).text(3, 10, 140), std::string(140, ' '));
  EXPECT_FALSE(pv().error_on.get());
}

TEST_F(MenuBar, HelpChosenWithEnterSetsLocalFunc) {
  bool chose = false;
  open_menu(1, "Enter", &chose);
  EXPECT_TRUE(chose);
  // Help reports through local_func and local_sel, not sysfunc; this is the same local_func 1 that
  // the HelpWindow fixture sets.
  EXPECT_EQ(pv().local_func.get(), 1);
  EXPECT_EQ(pv().local_sel.get(), 1);
}

TEST(KeyReads, ATimedReadWithoutAKey) {
  Scenario s;
  fresh_state();
  pv().keystroke.set('q');
  pv().local_func.set(2);
  // A timed read with no key moves the last keystroke into lkey, sets keystroke to 0 and keeps
  // local_func. A second empty read moves that 0 along, which clears lkey.
  s.run("idle 1", [] { EXPECT_FALSE(KEY_READY()); });
  EXPECT_EQ(pv().keystroke.get(), 0);
  EXPECT_EQ(pv().lkey.get(), 'q');
  EXPECT_EQ(pv().local_func.get(), 2);
  s.run("idle 1", [] { EXPECT_FALSE(KEY_READY()); });
  EXPECT_EQ(pv().lkey.get(), 0);
  // READ_KEY waits through empty reads and returns the key.
  s.run("idle 3 z", [] { EXPECT_EQ(READ_KEY(), 'z'); });
  EXPECT_EQ(pv().keystroke.get(), 'z');
}

TEST(KeyReads, ExitTest) {
  Scenario s;
  fresh_state();
  struct Case {
    double cur_func, sysfunc;
    int keystroke;
    bool exit;
  };
  // Q_CHECK is true when keystroke is 27 or when sysfunc differs from cur_func. So (5, 5, 13)
  // stays false, and (3, 3, 27) is true only because of the key.
  for (Case c : {Case{0, 0, 0, false}, Case{0, 0, 27, true}, Case{0, 5, 0, true}, Case{5, 5, 13, false},
                 Case{5, 0, 0, true}, Case{3, 3, 27, true}}) {
    pv().cur_func.set(c.cur_func);
    pv().sysfunc.set(c.sysfunc);
    pv().keystroke.set(c.keystroke);
    EXPECT_EQ(Q_CHECK(), c.exit) << c.cur_func << " " << c.sysfunc << " " << c.keystroke;
  }
}

TEST(KeyReads, CaptionsOfRowOne) {
  Scenario s(25, 80);
  fresh_state(false);
  term().write(1, 0, std::string(80, 'x'));
  SHOW_KEYS();
  Snapshot snap = Snapshot::of(term());
  EXPECT_EQ(snap.row_text(1), " Help      Open      Create    Save      Browse    Utility   Move      Set");
  // Caption 6 starts at column 50, since each caption takes 10 columns.
  LITE_FKEY(6);
  snap = Snapshot::of(term());
  EXPECT_EQ(snap.text(1, 50, 9), " Utility ");
  EXPECT_EQ(snap.color(1, 50), "N/W");  // monochrome color11
  DIM_FKEY(6);
  snap = Snapshot::of(term());
  // DIM_FKEY puts the caption back in W/N.
  EXPECT_EQ(snap.color(1, 50), "W/N");
}

TEST(KeyReads, FunctionKeysEndAFieldEditWhileBound) {
  Scenario s;
  fresh_state();
  // XKEY_CLEAR binds F1, F2, F5 and F8, so an F2 pressed during read_entry ends the edit and is
  // returned as its key; F9 stays unbound.
  XKEY_CLEAR();
  EntryResult res;
  s.run("a b F2", [&] { res = read_entry({5, 5, Value::text("          "), "@K"}); });
  EXPECT_EQ(res.key, key::F2);
  for (int k : {key::F1, key::F2, key::F5, key::F8}) EXPECT_TRUE(bool(key_binding(k))) << k;
  EXPECT_FALSE(bool(key_binding(key::F9)));
  // XKEY_NORM removes those bindings again.
  XKEY_NORM();
  for (int k : {key::F1, key::F2, key::F5, key::F8}) EXPECT_FALSE(bool(key_binding(k))) << k;
}

}  // namespace
}  // namespace dv::test
