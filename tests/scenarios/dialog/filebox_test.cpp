// The standard file box as the program opens it: the set-up screen's table box (Enter on the
// empty table entry of an empty view: the box at row 8, the list first, Ok opens the table) and
// the structure editor's Save box (Save > Struct: the box at row 13, the File entry or Ok first).
// Where the focus starts, picking from the list, typing a name (upper case, the default extension
// added), emptying it, Esc and a menu key during the edit, the list's Left, letters and scroll
// markers, Help and an exit menu from the list.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/dialog.h"
#include "shell/state.h"
#include "support/scenario_dialog.h"

namespace dv {
namespace {

using test::menu_open;
using test::Scenario;
using test::Snapshot;
using test::Spot;

// The table box at rows 8..16: title row 9, File entry row 12 (name from column 26), Ok and Cancel
// row 15, the list from column 49 over rows 10..15 (scroll markers in column 61).
constexpr Spot kSpots[] = {{"file", 12, 26}, {"ok", 15, 25}, {"cancel", 15, 34}};
constexpr Spot kList{"list", 10, 49};
constexpr test::BoxSpots kOpenBox{kSpots, &kList, 15};
// The Save box: the same five rows lower.
constexpr Spot kSaveSpots[] = {{"file", 17, 26}, {"ok", 20, 25}, {"cancel", 20, 34}};
constexpr Spot kSaveList{"list", 15, 49};
constexpr test::BoxSpots kSaveBox{kSaveSpots, &kSaveList, 20};

constexpr const char* kThree[] = {"CUST.DBF", "ORDERS.DBF", "ZIP.DBF"};
constexpr const char* kEight[] = {"A.DBF", "B.DBF", "C.DBF", "D.DBF", "E.DBF", "F.DBF", "G.DBF", "H.DBF"};

// Opens the table box from the set-up screen of an empty view.
constexpr const char* kOpen = "idle 1 snapshot Enter idle 1 ";
// Create > Database, one field typed, Save > Struct: a new table's Save box, no name yet.
constexpr const char* kSaveNew = "F3 Enter \"name\" Enter c \"20\" Enter F4 S Enter idle 1 ";
// CUST opened by its typed name, Create > Database (its structure), Save > Struct: its name in the
// Save box.
constexpr const char* kSaveCust = "\"cust\" Enter F3 Enter F4 S Enter idle 1 ";

TEST(FileBox, Table) {
  struct Case {
    const char* name;
    std::vector<const char*> tables;
    const char* keys;      // the box is looked at ("idle 1 snapshot") where the focus is told
    const char* focus;     // lit at the last snapshot
    const char* opened;    // the table in channel 1 afterwards
    std::function<void(const std::vector<Snapshot>&)> more{};
    const char* open = kOpen;  // the keys that open the box
  } cases[] = {
      {"opening: the list first", {kThree, kThree + 3}, "idle 1 snapshot Esc", "list@0", "",
       [](const std::vector<Snapshot>& s) {
         EXPECT_EQ(s[1].text(9, 19, 17), "Open data file...");
         EXPECT_EQ(s[1].text(12, 19, 27), "File   " + std::string(20, ' '));
         // Focused: whole entries, the scroll marker column covering the 13th character of the
         // first and last rows.
         EXPECT_EQ(s[1].text(10, 49, 20), "CUST.DBF     000000K");
         EXPECT_EQ(s[1].text(11, 49, 20), "ORDERS.DBF  -000000K");
       }},
      {"pick", {kThree, kThree + 3}, "Down Enter idle 1 snapshot Enter", "ok", "ORDERS.DBF",
       [](const std::vector<Snapshot>& s) { EXPECT_EQ(s[1].text(12, 26, 20), "ORDERS.DBF  -000000K"); }},
      {"typed", {kThree, kThree + 3}, "Left 'cust' idle 1 snapshot Enter idle 1 snapshot Enter", "ok", "CUST.DBF",
       [](const std::vector<Snapshot>& s) {
         // While typing: upper case in the entry's window, the cursor shown after the text.
         EXPECT_EQ(s[1].text(12, 26, 5), "CUST ");
         EXPECT_EQ(s[1].cursor_shape, CursorShape::Normal);
         EXPECT_EQ(s[1].cursor_col, 30);
         EXPECT_EQ(s[2].text(12, 26, 9), "CUST.DBF ");
         EXPECT_EQ(s[2].cursor_shape, CursorShape::Hidden);
       }},
      {"dot only in a directory", {kThree, kThree + 3}, "Left 'data.d\\x' Enter idle 1 snapshot Enter idle 1 snapshot Esc",
       "ok", "",
       [](const std::vector<Snapshot>& s) {
         EXPECT_EQ(s[1].text(12, 26, 13), "DATA.D\\X.DBF ");
         EXPECT_EQ(s[2].row_text(3), "Can't open DATA.D\\X.DBF");
       }},
      {"extension kept", {}, "'a.txt' Enter idle 1 snapshot Esc", "ok", "",
       [](const std::vector<Snapshot>& s) { EXPECT_EQ(s[1].text(12, 26, 6), "A.TXT "); }},
      {"emptied", {kThree, kThree + 3}, "Left 'old' Enter Up ' ' Enter idle 1 snapshot Esc", "file", "",
       [](const std::vector<Snapshot>& s) { EXPECT_EQ(s[1].text(12, 26, 8), std::string(8, ' ')); }},
      {"Esc during the edit", {kThree, kThree + 3}, "Left 'old' Enter Up 'new' Esc idle 1 snapshot Esc", "file", "",
       [](const std::vector<Snapshot>& s) { EXPECT_EQ(s[1].text(12, 26, 8), "OLD.DBF "); }},
      {"menu key during the edit", {kThree, kThree + 3},
       "Left 'old' Enter Up 'new' F2 idle 1 snapshot Esc idle 1 snapshot Esc", "file", "",
       [](const std::vector<Snapshot>& s) {
         EXPECT_TRUE(menu_open(s[1], 2)) << s[1].screen_text();
         EXPECT_FALSE(menu_open(s[2], 2));
         EXPECT_EQ(s[2].text(12, 26, 8), "OLD.DBF ");
       }},
      {"empty pick list", {}, "idle 1 snapshot Esc", "file", ""},
      {"Left below the entry's row", {kEight, kEight + 8}, "Down Down Down Left idle 1 snapshot Esc", "cancel", ""},
      {"Esc in the list", {kThree, kThree + 3}, "Esc idle 1 snapshot", "", "",
       [](const std::vector<Snapshot>& s) { EXPECT_TRUE(test::same_cells(s[1], s[0], 8, 17, 16, 69)); }},
      // A letter moves the bar to the next entry beginning with it; nothing is taken.
      {"letters in the list", {kThree, kThree + 3}, "'z' idle 1 snapshot 'o' idle 1 snapshot Esc", "list@1", "",
       [](const std::vector<Snapshot>& s) { EXPECT_EQ(kOpenBox.lit(s[1]), "list@2"); }},
      // A choice in an exit menu made from the list closes the box as cancelled, and the
      // function chosen runs: Create > Database opens the structure editor.
      {"exit menu from the list", {kThree, kThree + 3}, "F3 Enter idle 1 snapshot", "", "",
       [](const std::vector<Snapshot>& s) { EXPECT_EQ(s[1].text(9, 22, 23), "Structure of <new file>"); }},
      // Help > Help: the help window over the box (the box's topic, 6), then the list again.
      {"help from the list", {kThree, kThree + 3}, "F1 Enter idle 1 snapshot Esc idle 1 snapshot Esc", "list@0", "",
       [](const std::vector<Snapshot>& s) {
         EXPECT_EQ(s[1].text(9, 11, 9), "Open help") << s[1].screen_text();
         EXPECT_EQ(s[2].text(9, 17, 19), "│ Open data file...");
       }},
      {"scroll markers", {kEight, kEight + 8},
       "idle 1 snapshot PgDn idle 1 snapshot Home idle 1 snapshot End idle 1 snapshot Esc", "list@5", "",
       [](const std::vector<Snapshot>& s) {
         auto markers = [](const Snapshot& x) { return x.text(10, 61, 1) + x.text(15, 61, 1); };
         EXPECT_EQ(markers(s[1]), " ↓");
         EXPECT_EQ(kOpenBox.lit(s[2]), "list@4");  // a page on: entry 7
         EXPECT_EQ(markers(s[2]), "↑ ");
         EXPECT_EQ(kOpenBox.lit(s[3]), "list@0");  // Home: the first entry
         EXPECT_EQ(markers(s[3]), " ↓");
         EXPECT_EQ(markers(s[4]), "↑ ");  // End: the last entry on the last row
       }},
      // Saving a new table: no name yet, so the File entry first.
      {"saving, no name", {kThree, kThree + 3}, "snapshot Esc", "file", "",
       [](const std::vector<Snapshot>& s) { EXPECT_EQ(s[0].text(14, 19, 20), "Save structure as...") << s[0].screen_text(); }, kSaveNew},
      {"saving, a name: Ok first", {kThree, kThree + 3}, "snapshot Esc", "ok", "CUST.DBF",
       [](const std::vector<Snapshot>& s) { EXPECT_EQ(s[0].text(17, 26, 9), "CUST.DBF "); }, kSaveCust},
      {"saving, Right from the entry", {kThree, kThree + 3}, "Right idle 1 snapshot Esc", "list@2", "", {}, kSaveNew},
  };
  for (const Case& c : cases) {
    Scenario sc;
    for (const char* t : c.tables) test::make_table(t, {"ADAMS"});
    test::make_help_file("kyt.hlp", 6, "Open help");
    test::CloseTablesAtEnd close;
    auto run = test::run_program(sc, test::keys(std::string(c.open) + c.keys), {});
    ASSERT_TRUE(run.script_used_up) << c.name;  // the program runs on until the keys are used up
    EXPECT_EQ(test::element("dbf", 1), c.opened) << c.name;
    if (*c.focus) {
      ASSERT_FALSE(run.snapshots.empty()) << c.name;
      const Snapshot& s = run.snapshots.back();
      EXPECT_EQ((c.open == kOpen ? kOpenBox : kSaveBox).lit(s), c.focus) << c.name << "\n" << s.screen_text();
    }
    if (c.more) c.more(run.snapshots);
  }
}

}  // namespace
}  // namespace dv
