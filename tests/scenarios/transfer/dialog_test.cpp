// The Copy, Append and Replace dialog boxes driven through the whole program: first focus,
// titles, the focus and help topic of every item, the format toggles and their frames, the scope
// entry's keys, the Replace field list and WITH entry, and a fresh start at every opening.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "support/scenario_dialog.h"
#include "support/scenario_transfer.h"
#include "transfer/transfer.h"

namespace dv {
namespace {

using test::Scenario;
using test::Snapshot;

std::vector<std::string> split_words(const std::string& s) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < s.size()) {
    size_t e = s.find(' ', at);
    if (e == std::string::npos) e = s.size();
    if (e > at) out.push_back(s.substr(at, e - at));
    at = e + 1;
  }
  return out;
}

// Where the focus shows in Copy and Append, and in Replace: see support/scenario_dialog.h.
std::string lit_file_box(const Snapshot& s) { return test::kCopyBox.lit(s); }
std::string lit_replace_box(const Snapshot& s) { return test::kReplaceBox.lit(s); }

// Records help_code each time Ctrl+F10 is typed in a menu (the probe runs in component waits).
struct HelpProbe {
  std::vector<int> seen;
  test::Probe probe{[this] { seen.push_back(int(pv().help_code.get())); }};
};
// Opens the Help menu, records the topic in force and closes the menu again.
constexpr const char* kHelp = "F1 Ctrl+F10 Esc ";

TEST(TransferDialog, FirstFocusAndTitle) {
  struct Case {
    const char* open;
    bool replace;
    const char* title;
    const char* focus;
  } cases[] = {
      {test::kCopy, false, "Copy CUST.DBF to...", "file"},
      {test::kAppend, false, "Append to CUST.DBF from", "list@0"},
      {test::kReplace, true, "Replace in CUST.DBF...", "list@0"},
  };
  for (const Case& c : cases) {
    Scenario sc;
    test::make_table("CUST.DBF", {"ADAMS", "BAKER"});
    auto r = test::run_dialog(sc, std::string(c.open) + "snapshot");
    ASSERT_EQ(r.snapshots.size(), 1u) << c.open;
    const Snapshot& s = r.snapshots[0];
    EXPECT_EQ(rtrim(s.text(9, 19, 28)), c.title) << c.open;
    EXPECT_EQ(c.replace ? lit_replace_box(s) : lit_file_box(s), c.focus) << c.open << "\n" << s.screen_text();
    if (!c.replace) {
      EXPECT_EQ(s.text(15, 19, 27), "SCOPE  ALL                 ") << c.open;
    }
  }
}

// Every item sets its topic: the dialog's own, 16 on FOR and WHILE, 17 on the scope, 11 on the
// toggles; after the box closes help_code holds the dialog's topic again.
TEST(TransferDialog, FocusMovesAndHelpTopicFollowsIt) {
  struct Case {
    const char* open;
    bool replace;
    const char* moves;  // one key per step, each followed by a look at the focus and the topic
    std::vector<std::string> focus;
    std::vector<int> help;
  } cases[] = {
      {test::kCopy, false, "Down Down Down Down Down Right Up Right",
       {"file", "for", "while", "scope", "sdf", "ok", "cancel", "delim", "list@0"},
       {12, 16, 16, 17, 11, 12, 12, 11, 12}},
      {test::kAppend, false, "Left Down Up",
       {"list@0", "file", "for", "file"},
       {15, 15, 16, 15}},
      {test::kReplace, true, "Left Down Down Down Down Right Up",
       {"list@0", "with", "for", "while", "scope", "ok", "cancel", "scope"},
       {22, 22, 16, 16, 17, 22, 22, 17}},
  };
  for (const Case& c : cases) {
    Scenario sc;
    test::make_table("CUST.DBF", {"ADAMS", "BAKER"});
    HelpProbe help;
    std::string script = std::string(c.open) + "snapshot " + kHelp;
    for (const std::string& k : split_words(c.moves)) script += k + " idle 1 snapshot " + kHelp;
    auto r = test::run_dialog(sc, script);
    ASSERT_EQ(r.snapshots.size(), c.focus.size()) << c.open;
    for (size_t i = 0; i < c.focus.size(); ++i)
      EXPECT_EQ(c.replace ? lit_replace_box(r.snapshots[i]) : lit_file_box(r.snapshots[i]), c.focus[i])
          << c.open << " step " << i;
    EXPECT_EQ(help.seen, c.help) << c.open;
  }
}

// CAPPREP returns with the dialog's own topic in help_code, however the box closed.
TEST(TransferDialog, HelpTopicAfterTheBoxCloses) {
  struct Case {
    int item;
    const char* keys;
    int help;
  } cases[] = {{1, "Esc", 12}, {2, "Esc", 15}, {3, "Esc", 22}};
  for (const Case& c : cases) {
    Scenario sc;
    test::make_table("CUST.DBF", {"ADAMS"});
    int after = 0, result = -1;
    sc.run(test::keys(c.keys), [&] {
      test::CloseTablesAtEnd close;
      KYT_START(std::vector<std::string>{"CUST"});
      clear_keys();
      pv().cur_area.set(1);
      pv().cur_dbf.set("CUST.DBF");
      pv().func_sel.set(c.item);
      pv().help_code.set(1);
      result = CAPPREP();
      after = int(pv().help_code.get());
    });
    EXPECT_EQ(after, c.help) << c.item;
    EXPECT_EQ(result, 0) << c.item;  // cancelled
  }
}

// The toggles: Enter switches the format (frames, list and its caption), any other key nothing.
TEST(TransferDialog, FormatToggles) {
  struct Case {
    const char* keys;  // from the SDF toggle (Copy: File, Down x4)
    bool sdf_frame, delim_frame;
    const char* caption;
    const char* first_entry;
  } cases[] = {
      {"", false, false, "*.DBF", "CUST.DBF"},
      {"Enter", true, false, "*.TXT", "A.TXT"},
      {"a", false, false, "*.DBF", "CUST.DBF"},
      {"Space", false, false, "*.DBF", "CUST.DBF"},
      {"Enter Enter", false, false, "*.DBF", "CUST.DBF"},
      {"Enter Right Enter", false, true, "*.TXT", "A.TXT"},
      {"Right Enter", false, true, "*.TXT", "A.TXT"},
      {"Right Enter Left Enter", true, false, "*.TXT", "A.TXT"},
      {"Right Enter Enter", false, false, "*.DBF", "CUST.DBF"},
  };
  for (const Case& c : cases) {
    Scenario sc;
    test::make_table("CUST.DBF", {"ADAMS"});
    test::make_files({"A.TXT", "B.TXT", "C.TXT"});
    auto r = test::run_dialog(sc, std::string(test::kCopy) + "Down Down Down Down " + c.keys + " idle 1 snapshot");
    ASSERT_EQ(r.snapshots.size(), 1u) << c.keys;
    const Snapshot& s = r.snapshots[0];
    EXPECT_EQ(s.text(16, 24, 1), c.sdf_frame ? "┌" : " ") << c.keys;
    EXPECT_EQ(s.text(18, 30, 1), c.sdf_frame ? "┘" : " ") << c.keys;
    EXPECT_EQ(s.text(16, 33, 1), c.delim_frame ? "┌" : " ") << c.keys;
    EXPECT_EQ(s.text(18, 45, 1), c.delim_frame ? "┘" : " ") << c.keys;
    EXPECT_EQ(s.text(17, 25, 5), " SDF ") << c.keys;
    EXPECT_EQ(s.text(17, 34, 11), " DELIMITED ") << c.keys;
    EXPECT_NE(s.row_text(9).find(c.caption), std::string::npos) << c.keys << "\n" << s.screen_text();
    EXPECT_EQ(rtrim(s.text(10, 49, 12)), c.first_entry) << c.keys;
  }
}

// Switching back to the table list starts its window again at its first entry.
TEST(TransferDialog, ListStartsAgainAfterASwitch) {
  Scenario sc;
  test::make_table("CUST.DBF", {"ADAMS"});
  for (const char* n : {"T1.DBF", "T2.DBF", "T3.DBF", "T4.DBF", "T5.DBF", "T6.DBF", "T7.DBF", "T8.DBF", "T9.DBF",
                        "TA.DBF", "TB.DBF", "TC.DBF"})
    test::make_table(n, {"X"});
  // Append starts in the list: End takes the bar to the last entry, the window scrolls.
  auto r = test::run_dialog(
      sc, std::string(test::kAppend) + "idle 1 Down Down Down Down Down Down Down Down Down Down Down Down idle 1 snapshot Left Down Down Down Down Enter Enter idle 1 snapshot");
  ASSERT_EQ(r.snapshots.size(), 2u);
  EXPECT_EQ(rtrim(r.snapshots[0].text(10, 49, 12)), "T3.DBF") << r.snapshots[0].screen_text();
  EXPECT_EQ(rtrim(r.snapshots[1].text(10, 49, 12)), "CUST.DBF");
}

// The scope entry: the keys that open, end and leave it.
TEST(TransferDialog, ScopeEntryKeys) {
  struct Case {
    const char* keys;  // on the scope item (Copy: File, Down x3)
    const char* scope;
    const char* focus;
    int menu = 0;  // the menu open at the snapshot
  } cases[] = {
      {"5 Enter", "NEXT 5", "ok"},
      {"Enter Enter", "ALL", "ok"},
      {"Enter 1 2 Enter", "NEXT 12", "ok"},
      {"A", "ALL", "scope"},
      {"1 2 Enter Up Up a", "ALL", "scope"},
      {"Space", "ALL", "scope"},
      {"3 Up", "NEXT 3", "while"},
      {"3 Down", "NEXT 3", "sdf"},
      {"3 Enter Up Up 7 Esc", "NEXT 3", "scope"},
      {"4 Enter Up Up 7 F2", "NEXT 4", "scope", 2},
      {"4 Enter Up Up 7 F1", "NEXT 4", "scope", 1},
      {"\"12345678\"", "NEXT 12345678", "scope"},
  };
  for (const Case& c : cases) {
    Scenario sc;
    test::make_table("CUST.DBF", {"ADAMS"});
    // A menu that the entry's key opened is closed again before the look.
    auto r = test::run_dialog(sc, std::string(test::kCopy) + "Down Down Down " + c.keys + " idle 1 snapshot" +
                                      (c.menu ? " Esc idle 1 snapshot" : ""));
    ASSERT_EQ(r.snapshots.size(), c.menu ? 2u : 1u) << c.keys;
    const Snapshot& s = r.snapshots.back();
    EXPECT_EQ(rtrim(s.text(15, 26, 20)), c.scope) << c.keys << "\n" << s.screen_text();
    if (c.menu) {
      EXPECT_TRUE(test::menu_open(r.snapshots[0], c.menu)) << c.keys;
    }
    EXPECT_EQ(lit_file_box(s), c.focus) << c.keys;
  }
}

// While the count is typed: "NEXT" lit at the scope's place and the count at column 31.
TEST(TransferDialog, ScopeEntryWhileTyping) {
  Scenario sc;
  test::make_table("CUST.DBF", {"ADAMS"});
  auto r = test::run_dialog(sc, std::string(test::kCopy) + "Down Down Down 4 2 snapshot");
  ASSERT_EQ(r.snapshots.size(), 1u);
  const Snapshot& s = r.snapshots[0];
  EXPECT_EQ(s.text(15, 26, 5), "NEXT ");
  EXPECT_EQ(s.color(15, 26), "B/BG");
  EXPECT_EQ(s.text(15, 31, 8), "42      ");
  EXPECT_EQ(s.cursor_row, 15);
  EXPECT_EQ(s.cursor_col, 33);
  EXPECT_EQ(s.cursor_shape, CursorShape::Normal);
}

// Replace: the field list holds the table's fields in structure order; a pick shows the field and
// puts the focus on WITH; Up from WITH goes through the Field item into the list; Enter in WITH
// with a text moves the focus to Ok.
TEST(TransferDialog, ReplaceFieldListAndWith) {
  Scenario sc;
  const FieldSpec fields[] = {{"NAME", 'C', 10, 0}, {"QTY", 'N', 5, 0}, {"WHEN", 'D', 8, 0}};
  test::make_fixture("CUST.DBF", fields, [](WorkArea&) {});
  auto r = test::run_dialog(sc, std::string(test::kReplace) +
                                    "snapshot Down Enter idle 1 snapshot Up idle 1 snapshot Down Enter idle 1 "
                                    "\"QTY + 1\" Enter idle 1 snapshot Up Up Up \"x\" Enter idle 1 snapshot");
  ASSERT_EQ(r.snapshots.size(), 5u);
  const Snapshot& open = r.snapshots[0];
  EXPECT_NE(open.row_text(9).find("Fields"), std::string::npos);
  EXPECT_EQ(rtrim(open.text(10, 51, 10)), "NAME");
  EXPECT_EQ(rtrim(open.text(11, 51, 10)), "QTY");
  EXPECT_EQ(rtrim(open.text(12, 51, 10)), "WHEN");
  EXPECT_EQ(rtrim(open.text(13, 51, 10)), "");
  EXPECT_EQ(rtrim(r.snapshots[1].text(11, 19, 27)), "Field  QTY");
  EXPECT_EQ(lit_replace_box(r.snapshots[1]), "with");
  EXPECT_EQ(lit_replace_box(r.snapshots[2]), "list@1");
  EXPECT_EQ(rtrim(r.snapshots[3].text(12, 19, 27)), "WITH   QTY + 1");
  EXPECT_EQ(lit_replace_box(r.snapshots[3]), "ok");
  // The FOR entry takes a text and the focus moves on down, not to Ok.
  EXPECT_EQ(lit_replace_box(r.snapshots[4]), "while");
}

// Copy's File entry: a typed name gets ".DBF" and the focus moves to Ok; a toggle afterwards keeps
// the name; a pick shows the whole list entry and moves the focus to Ok.
TEST(TransferDialog, FileEntryAndPick) {
  Scenario sc;
  test::make_table("CUST.DBF", {"ADAMS"});
  auto r = test::run_dialog(sc, std::string(test::kCopy) +
                                    "Enter \"out\" Enter idle 1 snapshot Up Enter idle 1 snapshot "
                                    "Enter Right Right idle 1 Enter idle 1 snapshot");
  ASSERT_EQ(r.snapshots.size(), 3u);
  EXPECT_EQ(rtrim(r.snapshots[0].text(11, 19, 27)), "File   OUT.DBF");
  EXPECT_EQ(lit_file_box(r.snapshots[0]), "ok");
  EXPECT_EQ(rtrim(r.snapshots[1].text(11, 19, 27)), "File   OUT.DBF");
  EXPECT_EQ(rtrim(r.snapshots[1].row_text(9)).find("*.TXT") != std::string::npos, true);
  EXPECT_EQ(r.snapshots[2].text(11, 26, 20), "CUST.DBF    -000000K");
  EXPECT_EQ(lit_file_box(r.snapshots[2]), "ok");
}

// Append in a directory without tables: the empty list hands the focus to the File entry.
TEST(TransferDialog, AppendWithoutTablesStartsOnTheFileEntry) {
  Scenario sc;
  std::filesystem::create_directory("sub");
  test::make_table("sub/CUST.DBF", {"ADAMS"});
  auto r = test::run_dialog(sc, std::string(test::kAppend) + "idle 1 snapshot", {"sub/CUST.DBF"});
  ASSERT_EQ(r.snapshots.size(), 1u);
  EXPECT_EQ(lit_file_box(r.snapshots[0]), "file");
  EXPECT_EQ(rtrim(r.snapshots[0].text(10, 49, 12)), "");
}

// A new opening after a cancelled one starts afresh, and reads the text files again.
TEST(TransferDialog, EveryOpeningStartsAfresh) {
  Scenario sc;
  test::make_table("CUST.DBF", {"ADAMS"});
  test::make_files({"A.TXT"});
  auto r = test::run_dialog(sc, std::string(test::kCopy) +
                                    "Enter \"out\" Enter Up Up Up Up \"QTY>1\" Enter \"QTY<9\" Enter 7 Enter "
                                    "Up Enter idle 1 snapshot Esc F6 Enter Down Down Down Down Enter idle 1 snapshot");
  ASSERT_EQ(r.snapshots.size(), 2u);
  const Snapshot& before = r.snapshots[0];
  EXPECT_EQ(rtrim(before.text(13, 19, 27)), "FOR    QTY>1");
  EXPECT_EQ(rtrim(before.text(14, 19, 27)), "WHILE  QTY<9");
  EXPECT_EQ(rtrim(before.text(15, 19, 27)), "SCOPE  NEXT 7");
  EXPECT_EQ(rtrim(before.text(10, 49, 12)), "A.TXT");
  const Snapshot& again = r.snapshots[1];
  EXPECT_EQ(rtrim(again.text(11, 19, 27)), "File");
  EXPECT_EQ(rtrim(again.text(13, 19, 27)), "FOR");
  EXPECT_EQ(rtrim(again.text(14, 19, 27)), "WHILE");
  EXPECT_EQ(rtrim(again.text(15, 19, 27)), "SCOPE  ALL");
  EXPECT_EQ(again.text(16, 24, 1), "┌");  // SDF from table mode
  EXPECT_EQ(rtrim(again.text(10, 49, 12)), "A.TXT");
}

}  // namespace
}  // namespace dv
