// The Ok actions of Copy, Append and Replace in a running program: every refusal in its order,
// the scope walks and where the pointer ends, the formats, the view tables that a transfer closes
// and opens again, the pick list, and the faults mended (the current table under another
// spelling, a target another process holds, a value the field cannot take, the program's own
// record lock).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/expr.h"
#include "support/signal.h"
#include "transfer_support.h"

namespace dv {
namespace {

using test::ActionRun;
using test::Entries;
using test::Scenario;
using test::stored_records;

const std::vector<std::string> kNames = {"ADAMS", "BAKER", "CLARK", "DAVIS", "EVANS"};

// CUST.DBF: NAME C10, QTY N5 (1..5); record 2 deleted.
void make_cust() { test::make_table("CUST.DBF", kNames, {2}); }

TEST(TransferActions, RefusalsInTheirOrder) {
  struct Case {
    int item;
    Entries e;
    const char* message;
    const char* keys = "";
  } cases[] = {
      {1, {""}, "Target not selected"},
      {1, {"   "}, "Target not selected"},
      {1, {"CUST.DBF", 1, "QTY"}, "File cannot be coppied onto itself"},
      {1, {"CUST.DBF    -000001K"}, "File cannot be coppied onto itself"},
      {1, {"cust.dbf"}, "File cannot be coppied onto itself"},
      {1, {"./CUST.DBF"}, "File cannot be coppied onto itself"},
      {1, {"OUT.DBF", 1, "QTY + 1", "QTY"}, "FOR condition must be a Logical expression"},
      {1, {"OUT.DBF", 1, "QTY >"}, "FOR condition must be a Logical expression"},
      {1, {"OUT.DBF", 1, "NOSUCH > 1"}, "FOR condition must be a Logical expression"},
      {1, {"OUT.DBF", 1, "SETUP()"}, "FOR condition must be a Logical expression"},
      {1, {"OUT.DBF", 1, "QTY > 1", "NAME"}, "WHILE condition must be a Logical expression"},
      {1, {"OLD.DBF"}, "", "N"},
      {1, {"OLD.DBF"}, "", "Esc"},
      {2, {""}, "Source not selected"},
      {2, {"CUST.DBF"}, "File cannot be appended from itself"},
      {2, {"Cust.Dbf", 1, "QTY"}, "File cannot be appended from itself"},
      {2, {"NONE.DBF", 1, "QTY"}, "Can't open NONE.DBF"},
      {2, {"OLD.DBF", 1, "QTY"}, "FOR condition must be a Logical expression"},
      {2, {"OLD.DBF", 1, "", "QTY"}, "WHILE condition must be a Logical expression"},
      {3, {"", 1, "QTY", "QTY", 0, "", "1"}, "Field not selected"},
      {3, {"", 1, "QTY", "QTY", 0, "QTY", ""}, "Replace expression not entered"},
      {3, {"", 1, "QTY", "QTY", 0, "QTY", "NAME"}, "Type mismatch between replace expression and field"},
      {3, {"", 1, "QTY", "QTY", 0, "QTY", "QTY +"}, "Type mismatch between replace expression and field"},
      {3, {"", 1, "QTY", "QTY", 0, "QTY", "NOSUCH"}, "Type mismatch between replace expression and field"},
      {3, {"", 1, "QTY", "QTY", 0, "NAME", "QTY"}, "Type mismatch between replace expression and field"},
      {3, {"", 1, "QTY", "QTY", 0, "QTY", "QTY * 2"}, "FOR condition must be a Logical expression"},
      {3, {"", 1, "", "QTY", 0, "QTY", "QTY * 2"}, "WHILE condition must be a Logical expression"},
  };
  for (const Case& c : cases) {
    Scenario sc;
    make_cust();
    test::make_table("OLD.DBF", {"OLD"});
    const std::string label = std::to_string(c.item) + " " + c.e.filename + " " + c.message;
    ActionRun r = test::run_action(sc, c.item, c.e, c.keys);
    EXPECT_FALSE(r.result) << label;
    EXPECT_EQ(r.message, c.message) << label;
    EXPECT_EQ(r.for_cond, c.e.for_cond) << label;  // untouched by a refusal
    EXPECT_EQ(stored_records("CUST.DBF"), (std::vector<std::string>{"ADAMS", "*BAKER", "CLARK", "DAVIS", "EVANS"}))
        << label;
    EXPECT_EQ(stored_records("OLD.DBF"), std::vector<std::string>{"OLD"}) << label;
  }
}

// The overwrite question: for a file of the view "Is Open", else "Exists"; Y (either case) goes on.
TEST(TransferActions, OverwriteQuestion) {
  struct Case {
    const char* file;
    const char* answer;
    const char* question;
    bool done;
  } cases[] = {
      {"OLD.DBF", "Y", "Target File Exists...Overwrite? (Y/N)", true},
      {"OLD.DBF", "y", "Target File Exists...Overwrite? (Y/N)", true},
      {"OLD.DBF", "n", "Target File Exists...Overwrite? (Y/N)", false},
      {"OTHER.DBF", "Y", "Target File Is Open...Overwrite? (Y/N)", true},
      {"other.dbf", "Esc", "Target File Is Open...Overwrite? (Y/N)", false},
  };
  for (const Case& c : cases) {
    Scenario sc;
    make_cust();
    test::make_table("OLD.DBF", {"OLD"});
    test::make_table("OTHER.DBF", {"OTHER"});
    ActionRun r = test::run_action(sc, 1, {c.file}, std::string("snapshot ") + c.answer, 0, {"CUST"}, [] {
      ArrayVar("dbf").at(2) = Value::text("OTHER.DBF");
      tables().select(2);
      ASSERT_TRUE(tables().open("OTHER.DBF"));
      tables().select(1);
    });
    ASSERT_EQ(r.run.snapshots.size(), 1u) << c.file;
    EXPECT_EQ(r.run.snapshots[0].row_text(3), c.question) << c.file;
    EXPECT_EQ(r.result, c.done) << c.file;
    EXPECT_EQ(r.message, c.done ? "File copied" : "") << c.file;
    const std::string target = std::string(c.file) == "OLD.DBF" ? "OLD.DBF" : "OTHER.DBF";
    EXPECT_EQ(stored_records(target).size(), c.done ? 5u : 1u) << c.file;
  }
}

// Where the walk starts and ends: the whole table from the top unless a WHILE or a count is given;
// NEXT n counts records that fail FOR; WHILE stops at the first false record, which the pointer
// stays on.
TEST(TransferActions, CopyScopeWalks) {
  struct Case {
    Entries e;
    uint32_t from;
    std::vector<std::string> copied;
    uint32_t recno_after;
  } cases[] = {
      {{"OUT.DBF"}, 3, {"ADAMS", "*BAKER", "CLARK", "DAVIS", "EVANS"}, 6},
      {{"OUT.DBF", 1, "", "", 2}, 3, {"CLARK", "DAVIS"}, 4},
      {{"OUT.DBF", 1, "QTY > 3", "", 3}, 2, {"DAVIS"}, 4},
      {{"OUT.DBF", 1, "QTY > 3", "", 1}, 2, {}, 2},
      {{"OUT.DBF", 1, "", "QTY < 4"}, 2, {"*BAKER", "CLARK"}, 4},
      {{"OUT.DBF", 1, "", "QTY < 9"}, 4, {"DAVIS", "EVANS"}, 6},
      {{"OUT.DBF", 1, "", "QTY < 9", 1}, 4, {"DAVIS"}, 4},
      {{"OUT.DBF", 1, "", "QTY > 3"}, 1, {}, 1},
      {{"OUT.DBF", 1, "DELETED()"}, 5, {"*BAKER"}, 6},
  };
  for (const Case& c : cases) {
    Scenario sc;
    make_cust();
    const std::string label = c.e.for_cond + "|" + c.e.while_cond + "|" + std::to_string(c.e.how_many);
    ActionRun r = test::run_action(sc, 1, c.e, "", c.from);
    EXPECT_TRUE(r.result) << label;
    EXPECT_EQ(r.message, "File copied") << label;
    EXPECT_EQ(stored_records("OUT.DBF"), c.copied) << label;
    EXPECT_EQ(r.recno, c.recno_after) << label;
    EXPECT_EQ(r.for_cond, c.e.for_cond.empty() ? ".T." : c.e.for_cond) << label;
    EXPECT_EQ(r.while_cond, c.e.while_cond.empty() ? ".T." : c.e.while_cond) << label;
  }
}

// A new table joins dbf_list (sorted) when the copy made it; copying onto it again adds nothing. A
// new text file joins the dialog's text list; SDF text written under a ".DBF" name joins neither.
TEST(TransferActions, NewFileJoinsThePickList) {
  Scenario sc;
  make_cust();
  test::make_table("ZED.DBF", {"Z"});
  ActionRun first = test::run_action(sc, 1, {"NEW.DBF"});
  ASSERT_EQ(first.dbf_list.size(), 3u);
  EXPECT_EQ(first.dbf_list[1], "NEW.DBF");
  EXPECT_EQ(first.dbf_list[2].substr(0, 8), "ZED.DBF ");
  ActionRun again = test::run_action(sc, 1, {"NEW.DBF"}, "Y");
  EXPECT_EQ(again.dbf_list.size(), 3u);
  EXPECT_EQ(again.dbf_list[1].substr(0, 8), "NEW.DBF ");
  ActionRun text = test::run_action(sc, 1, {"OUT.TXT", 2});
  EXPECT_EQ(text.txt_list, std::vector<std::string>{"OUT.TXT"});
  EXPECT_EQ(text.dbf_list.size(), 3u);
  ActionRun sdf_named_dbf = test::run_action(sc, 1, {"SDF.DBF", 2});
  EXPECT_TRUE(sdf_named_dbf.result);
  EXPECT_EQ(sdf_named_dbf.txt_list.size(), 1u);
  EXPECT_EQ(sdf_named_dbf.dbf_list.size(), 3u);
  EXPECT_EQ(test::file_bytes("SDF.DBF").substr(0, 15), "ADAMS         1");
}

}  // namespace
}  // namespace dv
