// The standard file box, opened as the program's texts open it ("filebox(...)" through the
// evaluator): where the focus starts, picking from the list, typing a name (upper case, the default
// extension added), emptying it, Esc and a menu key during the edit, the list's Left and its
// scroll markers, Help from the list.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialog_support.h"
#include "platform/expr.h"
#include "shell/dialog.h"
#include "shell/state.h"

namespace dv {
namespace {

using test::menu_open;
using test::Scenario;
using test::Snapshot;
using test::Spot;

// Box at rows 8..16: title row 9, file entry row 12 (name from column 26), Ok and Cancel row 15,
// the list from column 49 over rows 10..15 (scroll markers in column 61).
constexpr Spot kSpots[] = {{"file", 12, 26}, {"ok", 15, 26}, {"cancel", 15, 35}};
constexpr Spot kList{"list", 10, 49};
std::string lit(const Snapshot& s) { return test::lit(s, kSpots, &kList, 15); }

constexpr const char* kThree[] = {"CUST.DBF", "ORDERS.DBF", "ZIP.DBF"};
constexpr const char* kEight[] = {"A.DBF", "B.DBF", "C.DBF", "D.DBF", "E.DBF", "F.DBF", "G.DBF", "H.DBF"};

TEST(FileBox, Table) {
  struct Case {
    const char* name;
    std::vector<const char*> files;
    bool creat;
    const char* filename;  // before the box
    const char* keys;      // the box is looked at ("idle 1 snapshot") where the focus is told
    const char* focus;     // lit at the last snapshot
    int result;
    int ok_runs;
    const char* filename_after;
    std::function<void(const std::vector<Snapshot>&)> more{};
  } cases[] = {
      {"opening: the list first", {kThree, kThree + 3}, false, "", "idle 1 snapshot Esc", "list@0", 0, 0, "",
       [](const std::vector<Snapshot>& s) {
         EXPECT_EQ(s[0].text(9, 19, 11), "Test box...");
         EXPECT_EQ(s[0].text(12, 19, 27), "File   " + std::string(20, ' '));
         // Focused: whole entries, the scroll marker column covering the 13th character of the first
         // and last rows.
         EXPECT_EQ(s[0].text(10, 49, 20), "CUST.DBF     000002K");
         EXPECT_EQ(s[0].text(11, 49, 20), "ORDERS.DBF  -000000K");
       }},
      {"pick", {kThree, kThree + 3}, false, "", "Down Enter idle 1 snapshot Enter", "ok", 4, 1,
       "ORDERS.DBF  -000000K",
       [](const std::vector<Snapshot>& s) { EXPECT_EQ(s[0].text(12, 26, 20), "ORDERS.DBF  -000000K"); }},
      {"typed", {kThree, kThree + 3}, false, "", "Left 'cust' idle 1 snapshot Enter idle 1 snapshot Enter", "ok",
       4, 1, "CUST.DBF",
       [](const std::vector<Snapshot>& s) {
         // While typing: upper case in the entry's window, the cursor shown after the text.
         EXPECT_EQ(s[0].text(12, 26, 5), "CUST ");
         EXPECT_EQ(s[0].cursor_shape, CursorShape::Normal);
         EXPECT_EQ(s[0].cursor_col, 30);
         EXPECT_EQ(s[1].text(12, 26, 9), "CUST.DBF ");
         EXPECT_EQ(s[1].cursor_shape, CursorShape::Hidden);
       }},
      {"dot only in a directory", {kThree, kThree + 3}, false, "", "Left 'data.d\\x' Enter Esc", "", 0, 0,
       "DATA.D\\X.DBF"},
      {"extension kept", {}, true, "", "'a.txt' Enter Esc", "", 0, 0, "A.TXT"},
      {"emptied", {kThree, kThree + 3}, false, "OLD.DBF", "Left ' ' Enter idle 1 snapshot Esc", "file", 0, 0, ""},
      {"Esc during the edit", {kThree, kThree + 3}, false, "OLD.DBF", "Left 'new' Esc idle 1 snapshot Esc", "file",
       0, 0, "OLD.DBF",
       [](const std::vector<Snapshot>& s) { EXPECT_EQ(s[0].text(12, 26, 8), "OLD.DBF "); }},
      {"menu key during the edit", {kThree, kThree + 3}, false, "OLD.DBF",
       "Left 'new' F2 idle 1 snapshot Esc idle 1 snapshot Esc", "file", 0, 0, "OLD.DBF",
       [](const std::vector<Snapshot>& s) {
         EXPECT_TRUE(menu_open(s[0], 2)) << s[0].screen_text();
         EXPECT_FALSE(menu_open(s[1], 2));
         EXPECT_EQ(s[1].text(12, 26, 8), "OLD.DBF ");
       }},
      {"saving, no name", {kThree, kThree + 3}, true, "", "idle 1 snapshot Esc", "file", 0, 0, ""},
      {"saving, a name", {kThree, kThree + 3}, true, "NEW.DBF", "idle 1 snapshot Enter", "ok", 4, 1, "NEW.DBF"},
      {"empty pick list", {}, false, "", "idle 1 snapshot Esc", "file", 0, 0, ""},
      {"Left below the entry's row", {kEight, kEight + 8}, false, "", "Down Down Down Left idle 1 snapshot Esc",
       "cancel", 0, 0, ""},
      {"Right from the entry", {kThree, kThree + 3}, true, "", "Right idle 1 snapshot Esc", "list@2", 0, 0, ""},
      {"Esc in the list", {kThree, kThree + 3}, false, "", "Esc", "", 0, 0, ""},
      // A letter moves the bar to the next entry beginning with it; nothing is taken.
      {"letters in the list", {kThree, kThree + 3}, false, "", "'z' idle 1 snapshot 'o' idle 1 snapshot Esc",
       "list@1", 0, 0, "", [](const std::vector<Snapshot>& s) { EXPECT_EQ(lit(s[0]), "list@2"); }},
      // A choice in an exit menu made from the list closes the box as cancelled.
      {"exit menu from the list", {kThree, kThree + 3}, false, "", "F3 Enter", "", 0, 0, ""},
      // Help > Help: the help window over the box (topic 12, the box's), then the list again.
      {"help from the list", {kThree, kThree + 3}, false, "", "F1 Enter idle 1 snapshot Esc idle 1 snapshot Esc",
       "list@0", 0, 0, "",
       [](const std::vector<Snapshot>& s) {
         EXPECT_EQ(s[0].text(8, 36, 8), "  COPY  ");
         EXPECT_EQ(s[0].text(9, 11, 9), "Copy help");
         EXPECT_EQ(s[1].text(9, 17, 13), "│ Test box...");
       }},
      {"scroll markers", {kEight, kEight + 8}, false, "",
       "idle 1 snapshot PgDn idle 1 snapshot Home idle 1 snapshot End idle 1 snapshot Esc", "list@5", 0, 0, "",
       [](const std::vector<Snapshot>& s) {
         auto markers = [](const Snapshot& x) { return x.text(10, 61, 1) + x.text(15, 61, 1); };
         EXPECT_EQ(markers(s[0]), " ↓");
         EXPECT_EQ(lit(s[1]), "list@4");  // a page on: entry 7
         EXPECT_EQ(markers(s[1]), "↑ ");
         EXPECT_EQ(lit(s[2]), "list@0");  // Home: the first entry
         EXPECT_EQ(markers(s[2]), " ↓");
         EXPECT_EQ(markers(s[3]), "↑ ");  // End: the last entry on the last row
       }},
  };
  for (const Case& c : cases) {
    Scenario sc;
    for (const char* f : c.files) test::make_files({f}, std::string(f) == "CUST.DBF" ? 1536 : 0);
    int result = -1;
    std::string filename_after = "<none>";
    Snapshot before;
    // The person waits for the box before typing, so that the first focus is drawn.
    auto run = sc.run(test::Script("idle 1").append(test::Script(c.keys)), [&] {
      test::fresh_state();
      test::register_test_items();
      test::make_help_file("kyt.hlp", 12, "Copy help");
      pv().helpfile.set("kyt.hlp");
      pv().help_code.set(12);
      PrivateFrame frame;
      create_private("filename", Value::text(c.filename));
      before = Snapshot::of(term());
      const std::string call = std::string("filebox('.DBF', 'dbf_list', 'tst_title', 'do_tst', ") +
                               (c.creat ? ".T." : ".F.") + ", 8)";
      const Value r = Expr::compile(call, Origin::Program)->eval();
      result = r.is_num() ? int(r.num()) : -2;
      const Value* f = find_var("filename");
      filename_after = f && f->is_text() ? f->str() : "<not a text>";
    });
    ASSERT_FALSE(run.script_used_up) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(test::ok_action().runs, c.ok_runs) << c.name;
    EXPECT_EQ(filename_after, c.filename_after) << c.name;
    if (*c.focus) {
      ASSERT_FALSE(run.snapshots.empty()) << c.name;
      EXPECT_EQ(lit(run.snapshots.back()), c.focus) << c.name << "\n" << run.snapshots.back().screen_text();
    }
    if (c.more) c.more(run.snapshots);
    EXPECT_TRUE(test::same_cells(run.final, before, 8, 17, 16, 69)) << c.name;  // the screen under the box
  }
}

}  // namespace
}  // namespace dv
