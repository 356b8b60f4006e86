// Copy never replaces a file the program has open: the current table's memo or index file under
// another name (same base name and another extension, a long name cut onto it, SDF text typed
// onto it), nor a file of another table of the view that stays open. The refusal comes before the
// overwrite question, names the file and writes nothing; a view table copied onto by its own name
// is still closed, written and opened again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/scenario_transfer.h"

namespace dv {
namespace {

using test::Entries;
using test::Scenario;

const std::vector<FieldSpec> kCustFields = {{"CUST_ID", 'C', 6, 0}, {"NAME", 'C', 10, 0}, {"NOTES", 'M', 10, 0}};

// CUST.DBF as in the demo folder: customer ids, names and notes in the memo file CUST.FPT, and
// the structural index CUST.CDX on CUST_ID.
void make_cust(const std::string& name = "CUST") {
  test::make_dbf(name + ".DBF", kCustFields,
                 {{"C00001", "ADAMS", "first customer's notes"},
                  {"C00002", "BAKER", ""},
                  {"C00011", "CLARK", "eleventh customer's notes"}});
  test::make_index(name + ".DBF", name + ".CDX", "CUST_ID");
}

std::vector<std::string> notes_of(const std::string& table) {
  std::vector<std::string> out;
  test::with_table_open(table, [&](WorkArea& a) {
    for (a.go_top(); !a.eof(); a.skip(1)) {
      std::string text;
      EXPECT_TRUE(a.read_memo(2, text));
      out.push_back(text);
    }
  });
  return out;
}

const std::vector<std::string> kNotes = {"first customer's notes", "", "eleventh customer's notes"};

// Through the dialog: File, FOR and the format as typed; Ok; Y to any question.
TEST(CopyGuard, FilesOfTheOpenTableAreNeverReplaced) {
  struct Case {
    const char* keys;  // after the Copy box opened, ending on Ok
    const char* message;
    const char* not_made;  // a file the copy must not have made ("" none)
  } cases[] = {
      // The same base name with another extension: the memo file would be CUST.FPT.
      {"Down \"CUST_ID = 'C00011'\" Enter Up Up Enter \"cust.x\" Enter Enter Y",
       "Cannot copy onto CUST.FPT: file of an open table", "CUST.X"},
      // A long name cut to 12 characters lands on the same base name.
      {"Enter \"cust.x23456789\" Enter Enter Y", "Cannot copy onto CUST.FPT: file of an open table", "CUST.X23456"},
      // SDF text typed onto the memo file and onto the index file.
      {"Down Down Down Down Enter Up Up Up Up Enter \"cust.fpt\" Enter Enter Y",
       "Cannot copy onto CUST.FPT: file of an open table", ""},
      {"Down Down Down Down Enter Up Up Up Up Enter \"cust.cdx\" Enter Enter Y",
       "Cannot copy onto CUST.CDX: file of an open table", ""},
      // A table-mode copy onto the memo file itself.
      {"Enter \"cust.fpt\" Enter Enter Y", "Cannot copy onto CUST.FPT: file of an open table", ""},
  };
  for (const Case& c : cases) {
    Scenario sc;
    make_cust();
    const std::string fpt = test::file_bytes("CUST.FPT"), cdx = test::file_bytes("CUST.CDX"),
                      dbf = test::file_bytes("CUST.DBF");
    auto r = test::run_dialog(sc, std::string(test::kCopy) + c.keys + " idle 1 snapshot");
    ASSERT_EQ(r.snapshots.size(), 1u) << c.keys;
    const test::Snapshot& s = r.snapshots[0];
    EXPECT_EQ(rtrim(s.row_text(3)), c.message) << c.keys << "\n" << s.screen_text();
    EXPECT_EQ(rtrim(s.text(9, 19, 28)), "Copy CUST.DBF to...") << c.keys;  // the box stays open
    EXPECT_TRUE(test::file_bytes("CUST.FPT") == fpt) << "CUST.FPT changed: " << c.keys;
    EXPECT_TRUE(test::file_bytes("CUST.CDX") == cdx) << "CUST.CDX changed: " << c.keys;
    EXPECT_TRUE(test::file_bytes("CUST.DBF") == dbf) << "CUST.DBF changed: " << c.keys;
    if (*c.not_made) {
      EXPECT_FALSE(std::filesystem::exists(c.not_made)) << c.keys;
    }
    sc.run(test::Script(), [&] { EXPECT_EQ(notes_of("CUST.DBF"), kNotes) << c.keys; });
  }
}

// Another table of the view: a copy onto a file that stays open (its memo file, reached through a
// name of its own base) is refused before any question; a copy onto the table by its name still
// asks "Is Open", closes it, writes it with its memo file and opens it again.
TEST(CopyGuard, OtherViewTables) {
  struct Case {
    const char* file;
    bool done;
    const char* message;
  } cases[] = {
      {"OTHER.X", false, "Cannot copy onto OTHER.FPT: file of an open table"},
      {"OTHER.DBF", true, "File copied"},
  };
  for (const Case& c : cases) {
    Scenario sc;
    make_cust();
    make_cust("OTHER");
    const std::string other_fpt = test::file_bytes("OTHER.FPT");
    test::ActionRun r = test::run_action(sc, 1, {c.file}, c.done ? "snapshot Y" : "", 0, {"CUST"}, [] {
      ArrayVar("dbf").at(2) = Value::text("OTHER.DBF");
      tables().select(2);
      ASSERT_TRUE(tables().open("OTHER.DBF"));
      tables().select(1);
    });
    EXPECT_EQ(r.result, c.done) << c.file;
    EXPECT_EQ(r.message, c.message) << c.file;
    if (c.done) {
      ASSERT_EQ(r.run.snapshots.size(), 1u);
      EXPECT_EQ(r.run.snapshots[0].row_text(3), "Target File Is Open...Overwrite? (Y/N)");
    } else {
      EXPECT_TRUE(test::file_bytes("OTHER.FPT") == other_fpt) << "OTHER.FPT changed";
    }
    sc.run(test::Script(), [&] {
      EXPECT_EQ(notes_of("CUST.DBF"), kNotes) << c.file;
      EXPECT_EQ(notes_of("OTHER.DBF"), kNotes) << c.file;
    });
  }
}

// A target named as its own memo file would be: the table and its memo file would be one file, the
// memo file written last replacing the table. Refused under any letter case, before the overwrite
// question, with nothing written (an existing file of that name stays as it was).
TEST(CopyGuard, TargetThatIsItsOwnMemoFile) {
  struct Case {
    const char* file;
    bool exists;  // a file ORDERS.FPT is there before
    const char* message;
  } cases[] = {
      {"ORDERS.FPT", false, "Cannot copy to ORDERS.FPT: the table and its memo file would be one file"},
      {"orders.fpt", false, "Cannot copy to orders.fpt: the table and its memo file would be one file"},
      {"ORDERS.Fpt", false, "Cannot copy to ORDERS.FPT: the table and its memo file would be one file"},
      {"orders.fpt", true, "Cannot copy to ORDERS.FPT: the table and its memo file would be one file"},
  };
  for (const Case& c : cases) {
    Scenario sc;
    make_cust();
    if (c.exists) test::spit("ORDERS.FPT", "kept as it is");
    test::ActionRun r = test::run_action(sc, 1, {c.file});
    EXPECT_FALSE(r.result) << c.file;
    EXPECT_EQ(r.message, c.message) << c.file;
    std::vector<std::string> made;
    for (const auto& e : std::filesystem::directory_iterator("."))
      if (e.path().filename().string().rfind("ORDERS", 0) == 0 ||
          e.path().filename().string().rfind("orders", 0) == 0)
        made.push_back(e.path().filename().string());
    EXPECT_EQ(made, c.exists ? std::vector<std::string>{"ORDERS.FPT"} : std::vector<std::string>{}) << c.file;
    if (c.exists) {
      EXPECT_EQ(test::file_bytes("ORDERS.FPT"), "kept as it is");
    }
  }
  // The table layer refuses it as well; a table without memo fields writes no memo file.
  Scenario sc;
  make_cust();
  test::make_table("SMALL.DBF", {"A"});
  sc.run(test::Script(), [&] {
    Workspace& ws = tables();
    ASSERT_TRUE(ws.open("CUST.DBF"));
    const TableStatus st = ws.current().copy_to("ORDERS.FPT", Transfer::Table, Scope{});
    EXPECT_EQ(st.message, "ORDERS.FPT: the table and its memo file would be one file; not written");
    ASSERT_TRUE(ws.open("SMALL.DBF"));
    EXPECT_TRUE(ws.current().copy_to("SMALL2.FPT", Transfer::Table, Scope{}));
    ws.close_all();
  });
  EXPECT_FALSE(std::filesystem::exists("ORDERS.FPT"));
  EXPECT_EQ(test::stored_records("SMALL2.FPT").size(), 1u);
}

// The table layer itself refuses to replace any file an area of its workspace has open.
TEST(CopyGuard, TableLayerRefusesOpenFiles) {
  Scenario sc;
  make_cust();
  test::make_table("SMALL.DBF", {"A"});
  sc.run(test::Script(), [&] {
    Workspace& ws = tables();
    ws.select(1);
    ASSERT_TRUE(ws.open("CUST.DBF"));
    ws.select(2);
    ASSERT_TRUE(ws.open("SMALL.DBF"));
    WorkArea& small = ws.current();
    for (const char* target : {"CUST.DBF", "cust.fpt", "CUST.CDX"}) {
      const TableStatus st = small.copy_to(target, Transfer::Sdf, Scope{});
      EXPECT_FALSE(st) << target;
      EXPECT_NE(st.message.find("open in this program; not replaced"), std::string::npos) << st.message;
    }
    ws.close_all();
  });
  EXPECT_EQ(test::stored_records("CUST.DBF").size(), 3u);
}

}  // namespace
}  // namespace dv
