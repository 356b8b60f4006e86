// The set-up screen: building a view from the keyboard, the layout of its slots and bands, the
// cursor's moves, inserting and deleting in each band, the exit question and the start from the
// command line.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/kyt.h"
#include "platform/keyboard.h"
#include "platform/table.h"
#include "shell/kytnet.h"
#include "support/scenario_setup.h"
#include "view/view.h"

namespace dv {
namespace {

using test::names;
using test::num_at;
using test::repeat;
using test::Scenario;
using test::used;

const std::string kRule = "═";
const std::string kSep = "│";

// The ruler of n slots: 12 "═" per slot joined by "╤".
std::string ruler(int slots) {
  std::string r = repeat(kRule, 12);
  for (int k = 2; k <= slots; ++k) r += "╤" + repeat(kRule, 12);
  return r;
}

TEST(SetupScreen, BuildsTheCustomerOrderViewFromTheKeyboard) {
  Scenario sc;
  test::make_shop();
  int code = -2;
  auto run = test::run_program(
      sc,
      "snapshot "                               // 0: the empty view
      "\"cust\" Enter snapshot "                // 1: CUST in channel 1
      "Right \"orders\" Enter snapshot "        // 2: ORDERS in channel 2
      "Left Down \"custno\" Enter snapshot "    // 3: CUSTNO.cdx listed for CUST
      "Down Down snapshot "                     // 4: CUST's field band, first row
      "Down Down Del snapshot "                 // 5: CITY deleted
      "Right snapshot "                         // 6: ORDERS's field band, same row
      "Up Del Up Up \"ordcust\" Enter snapshot "  // 7: CUSTNO deleted, ORDCUST.cdx listed
      "Esc Y",
      {}, &code);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(run.snapshots.size(), 8u) << run.final.screen_text();

  // The empty view: one slot at column 34 with a blank name, the titles, the start-up title on
  // the message line.
  const auto& empty = run.snapshots[0];
  EXPECT_EQ(empty.row_text(3), std::string(title_line()));
  EXPECT_EQ(empty.text(4, 37, 5), "Files");
  EXPECT_EQ(empty.text(8, 36, 7), "Indexes");
  EXPECT_EQ(empty.text(14, 37, 6), "Fields");
  for (int row : {5, 9, 15}) {
    EXPECT_EQ(empty.text(row, 34, 12), ruler(1)) << row;
    EXPECT_EQ(empty.row_text(row), std::string(34, ' ') + ruler(1)) << row;
  }
  EXPECT_EQ(empty.row_text(6), "");
  EXPECT_EQ(empty.color(5, 34), "W+/B");

  // CUST opened by its typed name: two slots from column 27, the name at 29 and its fields from
  // row 16 at column 28.
  const auto& one = run.snapshots[1];
  EXPECT_EQ(one.row_text(5), std::string(27, ' ') + ruler(2));
  EXPECT_EQ(one.text(6, 29, 8), "CUST    ");
  EXPECT_EQ(one.text(6, 39, 1), kSep);
  EXPECT_EQ(one.text(16, 28, 10), "CUSTNO    ");
  EXPECT_EQ(one.text(17, 28, 10), "NAME      ");
  EXPECT_EQ(one.text(18, 28, 10), "CITY      ");
  EXPECT_EQ(one.text(19, 28, 10), std::string(10, ' '));
  for (int row : {10, 12, 16, 22}) EXPECT_EQ(one.text(row, 39, 1), kSep) << row;
  EXPECT_EQ(one.color(6, 29), "B/W");  // lit while the table band waits
  EXPECT_EQ(one.row_text(3), "");      // the title went with the first key

  // Three slots from column 21: CUST at 23, ORDERS at 36, the empty slot from 47.
  const auto& two = run.snapshots[2];
  EXPECT_EQ(two.row_text(5), std::string(21, ' ') + ruler(3));
  EXPECT_EQ(two.text(6, 23, 8), "CUST    ");
  EXPECT_EQ(two.text(6, 36, 8), "ORDERS  ");
  EXPECT_EQ(two.color(6, 36), "B/W");
  EXPECT_EQ(two.color(6, 23), "W+/B");
  EXPECT_EQ(two.text(16, 35, 10), "ORDERNO   ");
  EXPECT_EQ(two.text(18, 35, 10), "AMOUNT    ");
  EXPECT_EQ(two.text(16, 33, 1), kSep);
  EXPECT_EQ(two.text(16, 46, 1), kSep);

  // The index band of CUST: the new entry on row 10 under the bar, the blank row below it.
  const auto& idx = run.snapshots[3];
  EXPECT_EQ(idx.text(10, 23, 8), "CUSTNO  ");
  EXPECT_EQ(idx.color(10, 23), "B/W");
  EXPECT_EQ(idx.color(10, 30), "B/W");
  EXPECT_EQ(idx.color(11, 23), "W+/B");

  // Down twice: the blank row, then the field band at its first row.
  const auto& fields = run.snapshots[4];
  EXPECT_EQ(fields.color(16, 22), "B/W");
  EXPECT_EQ(fields.color(17, 22), "W+/B");

  // CITY deleted: the bar on the blank row where it stood.
  const auto& del = run.snapshots[5];
  EXPECT_EQ(del.text(16, 22, 10), "CUSTNO    ");
  EXPECT_EQ(del.text(17, 22, 10), "NAME      ");
  EXPECT_EQ(del.text(18, 22, 10), std::string(10, ' '));
  EXPECT_EQ(del.color(18, 22), "B/W");

  // Right keeps the field band and the screen row: the bar on ORDERS's third field.
  const auto& right = run.snapshots[6];
  EXPECT_EQ(right.color(18, 35), "B/W");
  EXPECT_EQ(right.text(18, 35, 10), "AMOUNT    ");

  const auto& last = run.snapshots[7];
  EXPECT_EQ(last.text(6, 23, 8), "CUST    ");
  EXPECT_EQ(last.text(6, 36, 8), "ORDERS  ");
  EXPECT_EQ(last.text(10, 23, 8), "CUSTNO  ");
  EXPECT_EQ(last.text(10, 36, 8), "ORDCUST ");
  EXPECT_EQ(last.text(16, 22, 10), "CUSTNO    ");
  EXPECT_EQ(last.text(17, 22, 10), "NAME      ");
  EXPECT_EQ(last.text(16, 35, 10), "ORDERNO   ");
  EXPECT_EQ(last.text(17, 35, 10), "AMOUNT    ");
  EXPECT_EQ(last.text(18, 35, 10), std::string(10, ' '));

  EXPECT_EQ(used("dbf"), names({"CUST.DBF", "ORDERS.DBF"}));
  EXPECT_EQ(used("ntx1"), names({"CUSTNO.cdx"}));
  EXPECT_EQ(used("ntx2"), names({"ORDCUST.cdx"}));
  EXPECT_EQ(used("field_n1"), names({"CUSTNO", "NAME"}));
  EXPECT_EQ(used("field_n2"), names({"ORDERNO", "AMOUNT"}));
  EXPECT_EQ(test::num_var("n_files"), 4);
  EXPECT_TRUE(test::logic_var("need_ntx"));
  EXPECT_TRUE(test::logic_var("need_field"));
}

// CUST in channel 1 and ORDERS in channel 2, typed; the cursor back on CUST in the table band.
constexpr const char* kTwoTables = "\"cust\" Enter Right \"orders\" Enter Left ";

// Ins opens a box in each band and puts the new entry before the one under the cursor; Del
// removes the entry under the cursor. (A box's list takes keys once it has the focus: idle.)
TEST(SetupScreen, InsertAndDeleteInEachBand) {
  Scenario sc;
  test::make_shop();
  test::make_dbf("ITEMS.DBF", {{"ITEMNO", 'C', 4, 0}});
  std::ofstream("NAMES.CDX") << "x";
  std::vector<std::vector<std::string>> dbf, ntx1, fields1;
  std::vector<int> n_files;
  auto note = [&] {
    dbf.push_back(used("dbf"));
    ntx1.push_back(used("ntx1"));
    fields1.push_back(used("field_n1"));
    n_files.push_back(int(test::num_var("n_files")));
  };
  // F10, bound to note, looks at the view from inside the Help menu: F1 F10 Esc.
  const std::string look = "F1 F10 Esc ";
  auto run = test::run_with(
      sc,
      test::keys(std::string(kTwoTables) +
                 "Ins snapshot idle 1 I Enter Enter snapshot " + look +  // 0 preview, 1 ITEMS inserted
                 "Del snapshot " + look +                                  // 2 ITEMS deleted
                 "Down \"custno\" Enter Ins idle 1 N Enter Enter snapshot " + look +  // 3
                 "Del snapshot " + look +                                  // 4
                 "Down Down Ins idle 1 C Enter idle 1 Enter snapshot " + look +  // 5
                 "Del snapshot " + look +                                  // 6
                 "Esc Y"),
      {}, [&] { bind_key(key::F10, note); });
  ASSERT_EQ(run.snapshots.size(), 7u) << run.final.screen_text();
  ASSERT_EQ(dbf.size(), 6u);

  // The insertion preview: the tables from the cursor on one slot to the right, the new slot
  // lit and empty.
  const auto& preview = run.snapshots[0];
  EXPECT_EQ(preview.text(6, 16, 8), std::string(8, ' '));
  EXPECT_EQ(preview.color(6, 16), "B/W");
  EXPECT_EQ(preview.text(6, 29, 8), "CUST    ");
  EXPECT_EQ(preview.text(6, 42, 8), "ORDERS  ");
  EXPECT_EQ(preview.text(8, 17, 20), "╒═══════════════════");  // the table box below

  const auto& inserted = run.snapshots[1];
  EXPECT_EQ(inserted.row_text(5), std::string(14, ' ') + "════════════╤════════════╤════════════╤════════════");
  EXPECT_EQ(inserted.text(6, 16, 8), "ITEMS   ");
  EXPECT_EQ(inserted.text(6, 29, 8), "CUST    ");
  EXPECT_EQ(inserted.text(6, 42, 8), "ORDERS  ");
  EXPECT_EQ(inserted.text(16, 15, 10), "ITEMNO    ");
  EXPECT_EQ(inserted.text(16, 28, 10), "CUSTNO    ");
  EXPECT_EQ(dbf[0], names({"ITEMS.DBF", "CUST.DBF", "ORDERS.DBF"}));  // the picked name, trimmed
  EXPECT_EQ(fields1[0], names({"ITEMNO"}));
  EXPECT_EQ(n_files[0], 3);

  const auto& deleted = run.snapshots[2];
  EXPECT_EQ(deleted.text(6, 23, 8), "CUST    ");
  EXPECT_EQ(deleted.text(6, 36, 8), "ORDERS  ");
  EXPECT_EQ(deleted.text(6, 47, 12), std::string(12, ' '));
  EXPECT_EQ(dbf[1], names({"CUST.DBF", "ORDERS.DBF"}));
  EXPECT_EQ(fields1[1], names({"CUSTNO", "NAME", "CITY"}));
  EXPECT_EQ(n_files[1], 2);

  // Ins on CUSTNO.cdx: NAMES.CDX before it, so it becomes the controlling index.
  EXPECT_EQ(run.snapshots[3].text(10, 23, 8), "NAMES   ");
  EXPECT_EQ(run.snapshots[3].text(11, 23, 8), "CUSTNO  ");
  EXPECT_EQ(ntx1[2], names({"NAMES.CDX", "CUSTNO.cdx"}));
  EXPECT_EQ(n_files[2], 4);
  EXPECT_EQ(run.snapshots[4].text(10, 23, 8), "CUSTNO  ");
  EXPECT_EQ(run.snapshots[4].text(11, 23, 8), std::string(8, ' '));
  EXPECT_EQ(ntx1[3], names({"CUSTNO.cdx"}));
  EXPECT_EQ(n_files[3], 3);

  // Ins on the first field: CITY picked in the field dialog goes before it (a field may stand
  // twice); Del takes it out again.
  EXPECT_EQ(run.snapshots[5].text(16, 22, 10), "CITY      ");
  EXPECT_EQ(run.snapshots[5].text(17, 22, 10), "CUSTNO    ");
  EXPECT_EQ(run.snapshots[5].text(19, 22, 10), "CITY      ");
  EXPECT_EQ(fields1[4], names({"CITY", "CUSTNO", "NAME", "CITY"}));
  EXPECT_EQ(run.snapshots[6].text(16, 22, 10), "CUSTNO    ");
  EXPECT_EQ(run.snapshots[6].text(19, 22, 10), std::string(10, ' '));
  EXPECT_EQ(fields1[5], names({"CUSTNO", "NAME", "CITY"}));
  EXPECT_EQ(n_files[5], 3);
}

// Esc asks "Exit to DOS? (Y/N)": N or Esc keep the screen, Y ends the program. The Esc that
// closes a box or ends an inline entry asks nothing.
TEST(SetupScreen, ExitQuestion) {
  Scenario sc;
  test::make_shop();
  int code = -2;
  auto run = test::run_program(
      sc,
      "\"cust\" Enter Esc snapshot N snapshot Down Esc snapshot Esc snapshot "
      "Up Enter idle 1 Esc snapshot x Esc snapshot Esc snapshot Y",
      {}, &code);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(run.script_used_up);
  ASSERT_EQ(run.snapshots.size(), 7u);
  const auto& asked = run.snapshots[0];
  EXPECT_EQ(asked.row_text(3), "Exit to DOS? (Y/N)");
  EXPECT_EQ(asked.color(3, 0), "W+/R");
  // N: the screen stays as it was.
  EXPECT_EQ(run.snapshots[1].row_text(3), "");
  EXPECT_EQ(run.snapshots[1].text(6, 29, 8), "CUST    ");
  EXPECT_EQ(run.snapshots[1].text(16, 28, 10), "CUSTNO    ");
  // Esc in the index band's list asks too; Esc as the answer keeps the screen.
  EXPECT_EQ(run.snapshots[2].row_text(3), "Exit to DOS? (Y/N)");
  EXPECT_EQ(run.snapshots[3].row_text(3), "");
  EXPECT_EQ(run.snapshots[3].color(10, 29), "B/W");  // still in the index band
  // Esc in the table box closes the box only; Esc in an inline entry ends the entry only.
  EXPECT_EQ(run.snapshots[4].row_text(3), "");
  EXPECT_EQ(run.snapshots[4].text(8, 17, 10), std::string(10, ' '));
  EXPECT_EQ(run.snapshots[4].text(6, 29, 8), "CUST    ");
  EXPECT_EQ(run.snapshots[5].row_text(3), "");
  EXPECT_EQ(run.snapshots[5].text(6, 29, 8), "CUST    ");
  EXPECT_EQ(run.snapshots[6].row_text(3), "Exit to DOS? (Y/N)");
  EXPECT_EQ(used("dbf"), names({"CUST.DBF"}));
}

// A table named on the command line: start-up's keys (252, Enter) choose Browse > Database
// from the set-up screen at once; Esc ends the browse and the set-up screen shows the table.
TEST(SetupScreen, CommandLineTableGoesStraightIntoTheBrowse) {
  Scenario sc;
  test::make_shop();
  int code = -2;
  auto run = test::run_program(sc, "idle 1 snapshot Esc snapshot Esc Y", {"cust"}, &code);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(run.snapshots.size(), 2u);
  const std::string browse = run.snapshots[0].screen_text();
  EXPECT_NE(browse.find("ADAMS"), std::string::npos) << browse;  // the browse shows the record
  const auto& back = run.snapshots[1];
  EXPECT_EQ(back.text(4, 37, 5), "Files");
  EXPECT_EQ(back.text(6, 29, 8), "CUST    ");
  EXPECT_EQ(back.text(16, 28, 10), "CUSTNO    ");
  EXPECT_NE(back.row_text(3), std::string(title_line()));
}

// The cursor's moves between channels and bands, read from inside the run after each key.
TEST(SetupScreen, CursorMoves) {
  Scenario sc;
  test::make_shop();
  test::make_dbf("WIDE.DBF", {{"F1", 'C', 1, 0}, {"F2", 'C', 1, 0}, {"F3", 'C', 1, 0},
                              {"F4", 'C', 1, 0}, {"F5", 'C', 1, 0}, {"F6", 'C', 1, 0}});
  struct Where {
    int area, page, row, el;
    bool operator==(const Where&) const = default;
  };
  std::vector<Where> seen;
  auto note = [&] {
    const int area = int(test::num_var("cur_area")), pg = int(test::num_var("page"));
    const std::string d = std::to_string(area);
    seen.push_back({area, pg, num_at("_cr" + d, size_t(pg)), num_at("_el" + d, size_t(pg))});
  };
  const std::string look = " F1 F10 Esc ";
  const char* moves[] = {
      "Right", "End", "Down", "PgDn",                     // empty view: nothing moves
      "\"cust\" Enter Right \"wide\" Enter Right \"orders\" Enter Home",  // three tables
      "End",                                              // the empty slot after them
      "Home", "Down",                                     // index band of CUST
      "End", "End",                                       // the last table, then the empty slot
      "Home PgDn PgDn",                                   // CUST's field band, first row
      "Right",                                            // WIDE, same row
      "Down Down Down Down",                              // WIDE's fifth field, row 20
      "Left",                                             // CUST: its blank row (entry 4, row 19)
      "Up Up Up Up",                                      // the index band
      "Right Right Right",                                // the empty slot: table band
  };
  std::string keys;
  for (const char* m : moves) keys += std::string(m) + look;
  auto run = test::run_with(sc, test::keys(keys + "Esc Y"), {}, [&] { bind_key(key::F10, note); });
  const std::vector<Where> want = {
      {1, 1, 6, 1}, {1, 1, 6, 1}, {1, 1, 6, 1}, {1, 1, 6, 1},
      {1, 1, 6, 1},
      {4, 1, 6, 1},
      {1, 1, 6, 1}, {1, 2, 10, 1},  // Home keeps the table band; Down enters the index band
      {3, 2, 10, 1}, {4, 1, 6, 1},
      {1, 3, 16, 1},
      {2, 3, 16, 1},
      {2, 3, 20, 5},
      {1, 3, 19, 4},
      {1, 2, 10, 1},
      {4, 1, 6, 1},
  };
  const std::vector<Where>& got = seen;
  ASSERT_EQ(got.size(), want.size()) << keys;
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(got[i], want[i]) << "move " << i << ": " << got[i].area << " " << got[i].page << " "
                               << got[i].row << " " << got[i].el;
}

// Six tables: no empty slot, End goes to channel 6; Ins on channel 3 inserts and the table of
// channel 6 leaves the view; Ins on channel 6 replaces its table; Del there leaves slot 6 empty.
TEST(SetupScreen, SixTables) {
  Scenario sc;
  for (const char* t : {"T1.DBF", "T2.DBF", "T3.DBF", "T4.DBF", "T5.DBF", "T6.DBF", "NEW.DBF", "ZED.DBF"})
    test::make_dbf(t, {{"F", 'C', 1, 0}});
  std::vector<int> areas;
  std::vector<std::vector<std::string>> dbf;
  auto note = [&] {
    areas.push_back(int(test::num_var("cur_area")));
    dbf.push_back(used("dbf"));
  };
  const std::string look = "F1 F10 Esc ";
  auto run = test::run_with(
      sc,
      test::keys("End " + look + "snapshot " +                          // 0
                 "Home Right Right Ins idle 1 N Enter Enter " + look +  // NEW before T3
                 "End Ins idle 1 Z Enter Enter " + look + "snapshot " +  // 1: ZED for T5
                 "Del " + look + "snapshot Esc Y"),                     // 2: ZED closed
      {}, [&] {
        Workspace& ws = tables();
        for (int ch = 1; ch <= 6; ++ch) {
          const std::string file = "T" + std::to_string(ch) + ".DBF";
          ws.select(ch);
          ASSERT_TRUE(NETUSE(file));
          ArrayVar("dbf").at(size_t(ch)) = Value::text(file);
          ALL_FIELDS(ch, ArrayVar("field_n" + std::to_string(ch)).get());
        }
        NumVar("n_files").set(6);
        bind_key(key::F10, note);
      });
  ASSERT_EQ(run.snapshots.size(), 3u) << run.final.screen_text();
  ASSERT_EQ(areas.size(), 4u);
  EXPECT_EQ(areas, (std::vector<int>{6, 3, 6, 6}));
  EXPECT_EQ(dbf[1], names({"T1.DBF", "T2.DBF", "NEW.DBF", "T3.DBF", "T4.DBF", "T5.DBF"}));
  EXPECT_EQ(dbf[2], names({"T1.DBF", "T2.DBF", "NEW.DBF", "T3.DBF", "T4.DBF", "ZED.DBF"}));
  EXPECT_EQ(dbf[3], names({"T1.DBF", "T2.DBF", "NEW.DBF", "T3.DBF", "T4.DBF"}));
  EXPECT_EQ(test::num_var("n_files"), 5);

  // Six slots from column 1, channel 6's name at column 68 lit.
  for (const auto& s : run.snapshots) EXPECT_EQ(s.row_text(5), " " + ruler(6));
  EXPECT_EQ(run.snapshots[0].text(6, 68, 8), "T6      ");
  EXPECT_EQ(run.snapshots[0].color(6, 68), "B/W");
  const auto& replaced = run.snapshots[1];
  EXPECT_EQ(replaced.text(6, 29, 8), "NEW     ");
  EXPECT_EQ(replaced.text(6, 42, 8), "T3      ");
  EXPECT_EQ(replaced.text(6, 68, 8), "ZED     ");
  EXPECT_EQ(replaced.text(16, 67, 10), "F         ");
  const auto& closed = run.snapshots[2];
  EXPECT_EQ(closed.text(6, 55, 8), "T4      ");
  EXPECT_EQ(closed.text(6, 68, 8), std::string(8, ' '));
  EXPECT_EQ(closed.text(16, 67, 10), std::string(10, ' '));
}

// A Left or Right already waiting when the band's list would start leaves the cursor of the
// channel passed over where the move put it, possibly below the end of a shorter list. An entry
// edited there later (Set > Fields from the table band) goes to the list's blank row, not past it.
TEST(SetupScreen, CursorLeftBelowAShortListComesBackIntoIt) {
  Scenario sc;
  test::make_shop();
  test::make_dbf("WIDE.DBF", {{"F1", 'C', 1, 0}, {"F2", 'C', 1, 0}, {"F3", 'C', 1, 0},
                              {"F4", 'C', 1, 0}, {"F5", 'C', 1, 0}, {"F6", 'C', 1, 0}});
  auto run = test::run_with(
      sc,
      test::keys("\"wide\" Enter Right \"cust\" Enter Right \"orders\" Enter Home "
                 "Down Down Down Down Down Down F10 "   // WIDE's fifth field; Right Right queued
                 "Up Up Up Up Up Left "                 // ORDERS's table band, then CUST's
                 "F8 End Enter idle 1 N Enter idle 1 Enter snapshot Esc Y"),  // Set > Fields
      {}, [] { bind_key(key::F10, [] { put_keys({key::Right, key::Right}); }); });
  ASSERT_EQ(run.snapshots.size(), 1u) << run.final.screen_text();
  EXPECT_EQ(test::num_var("cur_area"), 2);
  EXPECT_EQ(used("field_n2"), names({"CUSTNO", "NAME", "CITY", "NAME"}));
  EXPECT_EQ(test::element("field_n2", 5), "");
  const auto& s = run.snapshots[0];
  EXPECT_EQ(s.text(19, 28, 10), "NAME      ");
  EXPECT_EQ(s.text(18, 28, 10), "CITY      ");
  EXPECT_EQ(s.text(20, 28, 10), std::string(10, ' '));
}

// The local menu choices: Open > Index inserts before the entry under the cursor, Set > Fields
// opens the field dialog in the field band, Open > Database inserts before the current table;
// a menu key that ends an inline entry opens its menu once the entry has closed.
TEST(SetupScreen, LocalMenuChoices) {
  Scenario sc;
  test::make_shop();
  std::ofstream("NAMES.CDX") << "x";
  std::vector<std::vector<std::string>> ntx1, fields1, dbf;
  std::vector<int> pages;
  auto note = [&] {
    ntx1.push_back(used("ntx1"));
    fields1.push_back(used("field_n1"));
    dbf.push_back(used("dbf"));
    pages.push_back(int(test::num_var("page")));
  };
  auto run = test::run_with(
      sc,
      test::keys(std::string(kTwoTables) +
                 "Down \"custno\" Enter Up "                      // CUSTNO.cdx; back to the table band
                 "F2 Down Enter idle 1 N Enter Enter F1 F10 Esc "   // Open > Index: NAMES before CUSTNO
                 "F8 End Enter idle 1 N Enter idle 1 Enter F1 F10 Esc "  // Set > Fields: NAME first
                 "F2 Enter idle 1 O Enter Enter F1 F10 Esc "        // Open > Database: ORDERS again
                 "Esc "                                              // (refused; the box closes)
                 "x F2 snapshot Esc Esc Y"),                       // F2 ends the entry, the menu opens
      {}, [&] { bind_key(key::F10, note); });
  ASSERT_EQ(ntx1.size(), 3u) << run.final.screen_text();
  EXPECT_EQ(ntx1[0], names({"NAMES.CDX", "CUSTNO.cdx"}));
  EXPECT_EQ(pages[0], 2);
  EXPECT_EQ(fields1[1], names({"NAME", "CUSTNO", "NAME", "CITY"}));
  EXPECT_EQ(pages[1], 3);
  // Open > Database acts as Ins in the table band: ORDERS before CUST is refused, it is in the view.
  EXPECT_EQ(dbf[2], names({"CUST.DBF", "ORDERS.DBF"}));
  EXPECT_EQ(pages[2], 1);
  ASSERT_EQ(run.snapshots.size(), 1u);
  const auto& menu = run.snapshots[0];
  EXPECT_EQ(menu.text(1, 10, 6), " Open ");
  EXPECT_EQ(menu.text(3, 11, 8), "Database");
  EXPECT_EQ(menu.text(6, 23, 8), "CUST    ");  // the entry changed nothing
  EXPECT_EQ(used("dbf"), names({"CUST.DBF", "ORDERS.DBF"}));
}

// Coming back with cur_area 0: the channel of cur_dbf is current again with its cursor as it
// was; when cur_dbf is not in the view, every cursor is reset and channel 1's table band is
// current.
TEST(SetupScreen, FindsTheCurrentChannelAgain) {
  for (const char* current : {"ORDERS.DBF", "GONE.DBF"}) {
    Scenario sc;
    test::make_shop();
    auto run = test::run_with(sc, "snapshot Esc Y", {}, [&] {
      Workspace& ws = tables();
      const char* files[] = {"CUST.DBF", "ORDERS.DBF"};
      for (int ch = 1; ch <= 2; ++ch) {
        ws.select(ch);
        ASSERT_TRUE(NETUSE(files[ch - 1]));
        ArrayVar("dbf").at(size_t(ch)) = Value::text(files[ch - 1]);
        ALL_FIELDS(ch, ArrayVar("field_n" + std::to_string(ch)).get());
        for (size_t b = 1; b <= 3; ++b) {
          ArrayVar("_cr" + std::to_string(ch)).at(b) = Value::number(b == 3 ? 18 : b == 2 ? 10 : 6);
          ArrayVar("_el" + std::to_string(ch)).at(b) = Value::number(b == 3 ? 3 : 1);
        }
      }
      NumVar("n_files").set(2);
      NumVar("page").set(3);
      TextVar("cur_dbf").set(current);
    });
    ASSERT_EQ(run.snapshots.size(), 1u) << current;
    const auto& s = run.snapshots[0];
    EXPECT_EQ(s.text(6, 23, 8), "CUST    ");
    EXPECT_EQ(s.text(6, 36, 8), "ORDERS  ");
    if (std::string(current) == "ORDERS.DBF") {
      EXPECT_EQ(test::num_var("cur_area"), 2);
      EXPECT_EQ(test::num_var("page"), 3);
      EXPECT_EQ(s.color(18, 35), "B/W");  // the bar on ORDERS's third field
      EXPECT_EQ(num_at("_cr2", 3), 18);
    } else {
      EXPECT_EQ(test::num_var("cur_area"), 1);
      EXPECT_EQ(test::num_var("page"), 1);
      EXPECT_EQ(test::text_var("cur_dbf"), "CUST.DBF");
      EXPECT_EQ(s.color(6, 23), "B/W");  // channel 1's name lit in the table band
      EXPECT_EQ(num_at("_cr2", 3), 16);
      EXPECT_EQ(num_at("_el2", 3), 1);
    }
  }
}

// A full index list: no blank row, the scroll markers, Down on entry 7 into the field band, and
// Ins dropping entry 7 with n_files unchanged.
TEST(SetupScreen, FullIndexList) {
  Scenario sc;
  test::make_shop();
  const std::vector<std::string> seven = {"A1.CDX", "A2.CDX", "A3.CDX", "A4.CDX",
                                          "A5.CDX", "A6.CDX", "A7.CDX"};
  for (const auto& f : seven) std::ofstream(f) << "x";
  std::ofstream("NEW.CDX") << "x";
  std::vector<int> pages;
  auto run = test::run_with(
      sc,
      "Down snapshot Down Down Down snapshot Down Down Down Down F1 F10 Esc "  // entry 7, then Down
      "Up Up Up Up Up Up Up Ins idle 1 N Enter Enter snapshot Esc Y",         // Ins on entry 1
      {}, [&] {
        tables().select(1);
        ASSERT_TRUE(NETUSE("CUST.DBF"));
        ArrayVar("dbf").at(1) = Value::text("CUST.DBF");
        for (size_t i = 0; i < seven.size(); ++i) ArrayVar("ntx1").at(i + 1) = Value::text(seven[i]);
        ALL_FIELDS(1, ArrayVar("field_n1").get());
        NumVar("n_files").set(8);
        bind_key(key::F10, [&] { pages.push_back(int(test::num_var("page"))); });
      });
  ASSERT_EQ(run.snapshots.size(), 3u) << run.final.screen_text();
  const auto& top = run.snapshots[0];
  EXPECT_EQ(top.text(10, 29, 8), "A1      ");
  EXPECT_EQ(top.text(12, 29, 8), "A3      ");
  EXPECT_EQ(top.text(10, 38, 1), " ");
  EXPECT_EQ(top.text(12, 38, 1), "↓");
  const auto& lower = run.snapshots[1];  // entry 4 on the last row
  EXPECT_EQ(lower.text(10, 29, 8), "A2      ");
  EXPECT_EQ(lower.text(12, 29, 8), "A4      ");
  EXPECT_EQ(lower.color(12, 29), "B/W");
  EXPECT_EQ(lower.text(10, 38, 1), "↑");
  EXPECT_EQ(lower.text(12, 38, 1), "↓");
  EXPECT_EQ(pages, std::vector<int>{3});
  std::vector<std::string> want = {"NEW.CDX", "A1.CDX", "A2.CDX", "A3.CDX", "A4.CDX", "A5.CDX", "A6.CDX"};
  EXPECT_EQ(used("ntx1"), want);
  EXPECT_EQ(test::num_var("n_files"), 8);
  EXPECT_EQ(run.snapshots[2].text(10, 29, 8), "NEW     ");
  EXPECT_EQ(run.snapshots[2].text(11, 29, 8), "A1      ");
}

}  // namespace
}  // namespace dv
