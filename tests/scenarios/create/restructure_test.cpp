// Saving the structure of a table of the view: its records carried by name or by position, the
// questions before, the channel afterwards, and another copy of the program holding the table.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/table.h"
#include "shell/state.h"
#include "support/other_copy.h"
#include "support/scenario_create.h"
#include "support/scenario_setup.h"
#include "view/view.h"

namespace dv {
namespace {

using test::run_program;
using test::Scenario;

constexpr const char* kSave = "F4 S Enter ";

// CUST: NAME C10, QTY N5, NOTES M; ADAMS with a memo, BAKER deleted with a memo, CLARK.
void make_cust() {
  test::make_fixture("CUST.DBF",
                     std::vector<FieldSpec>{{"NAME", 'C', 10, 0}, {"QTY", 'N', 5, 0}, {"NOTES", 'M', 10, 0}},
                     [](WorkArea& a) {
                       const char* names[] = {"ADAMS", "BAKER", "CLARK"};
                       const char* memos[] = {"first memo", "second memo", ""};
                       for (int i = 0; i < 3; ++i) {
                         ASSERT_TRUE(a.append_blank());
                         ASSERT_TRUE(a.put(0, Value::text(names[i])));
                         ASSERT_TRUE(a.put(1, Value::number(i + 1)));
                         if (*memos[i]) {
                           ASSERT_TRUE(a.write_memo(2, memos[i]));
                         }
                       }
                       a.go_to(2);
                       ASSERT_TRUE(a.set_deleted(true));
                     });
}

const std::vector<std::string> kNames = {"ADAMS", "*BAKER", "CLARK"};
const std::vector<std::string> kMemos = {"first memo", "*second memo", ""};

bool no_work_files() {
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    const std::string n = e.path().filename().string();
    if (n.rfind("KKYYTTTT", 0) == 0 || n.rfind("kkyytttt", 0) == 0) return false;
  }
  return true;
}

// A width changed and a field added: carried by name without a question; the table is open again
// in its channel with all its fields.
TEST(Restructure, ByNameKeepsRecordsMemosAndMarks) {
  Scenario sc;
  make_cust();
  auto run = run_program(sc,
                         test::keys(std::string("Esc F3 Enter Right Right \"20\" Enter Down Down Down "
                                                "\"added\" Enter ") +
                                    kSave + "Enter snapshot"),
                         {"CUST"});
  ASSERT_EQ(run.snapshots.size(), 1u);
  EXPECT_EQ(test::fields_of("CUST.DBF"),
            (std::vector<FieldSpec>{{"NAME", 'C', 20, 0}, {"QTY", 'N', 5, 0}, {"NOTES", 'M', 10, 0},
                                    {"ADDED", 'C', 10, 0}}));
  EXPECT_EQ(test::column_texts("CUST.DBF", "NAME"), kNames);
  EXPECT_EQ(test::column_texts("CUST.DBF", "QTY"), (std::vector<std::string>{"1", "*2", "3"}));
  EXPECT_EQ(test::column_texts("CUST.DBF", "NOTES"), kMemos);
  EXPECT_EQ(test::used("field_n1"), (std::vector<std::string>{"NAME", "QTY", "NOTES", "ADDED"}));
  EXPECT_EQ(test::element("dbf", 1), "CUST.DBF");
  EXPECT_TRUE(no_work_files());
  EXPECT_FALSE(tables().area(1).shared());  // open again, exclusive
}

// Only a name changed: "Y" carries by position (the renamed field keeps its data, memos go after
// the warning); "N" by name (the renamed field comes out empty, memos stay); Esc keeps the dialog
// and changes nothing.
TEST(Restructure, RenamedFieldByPositionOrByName) {
  struct Case {
    const char* answers;
    std::vector<std::string> fullname;
    std::vector<std::string> notes;
  } cases[] = {
      {"snapshot Y snapshot Y", kNames, {"", "*", ""}},
      {"snapshot N", {"", "*", ""}, kMemos},
  };
  for (const Case& c : cases) {
    Scenario sc;
    make_cust();
    auto run = run_program(
        sc, test::keys(std::string("Esc F3 Enter \"fullname\" Enter ") + kSave + "Enter " + c.answers),
        {"CUST"});
    ASSERT_GE(run.snapshots.size(), 1u);
    EXPECT_EQ(run.snapshots[0].row_text(3), "Change Field Name(s)? (Y/N)");
    if (run.snapshots.size() > 1) {
      EXPECT_EQ(run.snapshots[1].row_text(3), "Warning: Memos Will Be Lost...Proceed? (Y/N)");
    }
    EXPECT_EQ(test::column_texts("CUST.DBF", "FULLNAME"), c.fullname) << c.answers;
    EXPECT_EQ(test::column_texts("CUST.DBF", "NOTES"), c.notes) << c.answers;
    EXPECT_TRUE(no_work_files());
  }

  Scenario sc;
  make_cust();
  auto run = run_program(
      sc, test::keys(std::string("Esc F3 Enter \"fullname\" Enter ") + kSave + "Enter Esc snapshot"),
      {"CUST"});
  ASSERT_EQ(run.snapshots.size(), 1u);
  EXPECT_EQ(run.snapshots[0].text(14, 19, 20), "Save structure as...");  // the box stays
  EXPECT_EQ(test::column_texts("CUST.DBF", "NAME"), kNames);
  EXPECT_EQ(test::element("dbf", 1), "CUST.DBF");
}

// Saving under the name of another existing table asks first, then rebuilds that table with the
// edited structure and its own records.
TEST(Restructure, OverAnotherExistingTable) {
  Scenario sc;
  make_cust();
  test::make_table("OTHER.DBF", {"ZED", "YAK"});
  auto run = run_program(sc,
                         test::keys(std::string("Esc F3 Enter Right Right \"15\" Enter ") + kSave +
                                    "Up \"other\" Enter Enter snapshot Y"),
                         {"CUST"});
  ASSERT_EQ(run.snapshots.size(), 1u);
  EXPECT_EQ(run.snapshots[0].row_text(3), "OTHER.DBF Already Exists...Overwrite? (Y/N)");
  EXPECT_EQ(test::fields_of("OTHER.DBF"),
            (std::vector<FieldSpec>{{"NAME", 'C', 15, 0}, {"QTY", 'N', 5, 0}, {"NOTES", 'M', 10, 0}}));
  EXPECT_EQ(test::column_texts("OTHER.DBF", "NAME"), (std::vector<std::string>{"ZED", "YAK"}));
  EXPECT_EQ(test::column_texts("CUST.DBF", "NAME"), kNames);  // the edited table is untouched
  EXPECT_EQ(test::element("dbf", 1), "OTHER.DBF");          // and OTHER takes its channel
}

// Work files of a save that did not finish: the save refuses with their name, the dialog stays.
TEST(Restructure, RefusedWhenWorkFilesAreLeft) {
  Scenario sc;
  make_cust();
  { std::ofstream("KKYYTTTT.TMP") << "old data"; }
  auto run = run_program(sc,
                         test::keys(std::string("Esc F3 Enter Right Right \"20\" Enter ") + kSave +
                                    "Enter snapshot"),
                         {"CUST"});
  ASSERT_EQ(run.snapshots.size(), 1u);
  EXPECT_EQ(run.snapshots[0].row_text(3).rfind("Work file ", 0), 0u) << run.snapshots[0].row_text(3);
  EXPECT_EQ(test::fields_of("CUST.DBF")[0], (FieldSpec{"NAME", 'C', 10, 0}));
  EXPECT_EQ(test::file_bytes("KKYYTTTT.TMP"), "old data");
}

// Another copy of the program holds the table: the editor cannot have it exclusive; saving over a
// table that the other copy holds is refused.
TEST(Restructure, AnotherCopyHoldsTheTable) {
  Scenario sc;
  make_cust();
  {
    test::OtherCopy other([](Workspace& ws) {
      ws.select(1);
      return bool(ws.open("CUST.DBF", Share::Shared));
    });
    ASSERT_TRUE(other.started());
    auto run = run_program(sc, "Esc F3 Enter snapshot", {"CUST"});
    ASSERT_EQ(run.snapshots.size(), 1u);
    const std::string screen = run.snapshots[0].screen_text();
    EXPECT_NE(screen.find("Cannot modify the structure of CUST.DBF:"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Unable to obtain exclusive use"), std::string::npos) << screen;
  }

  // A new table saved over OTHER.DBF, which the other copy holds.
  Scenario sc2;
  test::make_table("OTHER.DBF", {"ZED"});
  {
    test::OtherCopy other([&](Workspace& ws) {
      ws.select(1);
      return bool(ws.open(std::filesystem::path(sc2.dir() / "OTHER.DBF").string(), Share::Shared));
    });
    ASSERT_TRUE(other.started());
    auto run2 = run_program(sc2, "F3 Enter \"name\" Enter F4 S Enter \"other\" Enter Enter Y N snapshot", {});
    ASSERT_EQ(run2.snapshots.size(), 1u);
    EXPECT_NE(run2.snapshots[0].row_text(3).find("Unable to obtain exclusive use"), std::string::npos)
        << run2.snapshots[0].row_text(3);
  }
  EXPECT_EQ(test::column_texts("OTHER.DBF", "NAME"), (std::vector<std::string>{"ZED"}));
}

// Another copy of the program running the editor in the same directory holds the structure table
// of the fixed name: this copy's editor does not start and leaves that file alone, and ends
// without erasing it.
TEST(Restructure, AnotherCopysStructureTableIsLeftAlone) {
  Scenario sc;
  {
    test::OtherCopy other([](Workspace& ws) {
      ws.select(1);
      return Workspace::create_table("MODEL.DBF", std::vector<FieldSpec>{{"MINE", 'N', 7, 2}}) &&
             ws.open("MODEL.DBF") && ws.current().write_structure("kkyytttt.ext") &&
             ws.open("kkyytttt.ext", Share::Exclusive);
    });
    ASSERT_TRUE(other.started());
    auto run = run_program(sc, "F3 Enter snapshot Esc Esc", {});
    ASSERT_EQ(run.snapshots.size(), 1u);
    const std::string screen = run.snapshots[0].screen_text();
    EXPECT_NE(screen.find("is in use by another copy of the program"), std::string::npos) << screen;
  }
  std::vector<FieldSpec> fields;
  ASSERT_TRUE(Workspace::read_structure("kkyytttt.ext", fields));
  EXPECT_EQ(fields, (std::vector<FieldSpec>{{"MINE", 'N', 7, 2}}));
}

// ORDERS (CUST_ID C6, AMOUNT N8.2) with two index files listed for its channel: ORDCUST.CDX on
// CUST_ID first, ORDAMT.CDX on AMOUNT.
void make_orders_with_indexes() {
  test::make_dbf("ORDERS.DBF", {{"CUST_ID", 'C', 6, 0}, {"AMOUNT", 'N', 8, 2}},
                 {{"C2", "7"}, {"C1", "5"}});
  test::make_index("ORDERS.DBF", "ORDCUST.CDX", "CUST_ID");
  test::make_index("ORDERS.DBF", "ORDAMT.CDX", "AMOUNT");
}

void list_orders_indexes() {
  ArrayVar("ntx1").at(1) = Value::text("ORDCUST.CDX");
  ArrayVar("ntx1").at(2) = Value::text("ORDAMT.CDX");
  pv().n_files.set(3);
}

// A rename by name leaves ORDCUST.CDX without its only tag: the file is removed and leaves the
// channel's index list with it (one file fewer open), the message names the tag and the file, and
// Browse then opens the view with ORDAMT.CDX as the controlling order. A save that keeps every
// tag leaves the list alone.
TEST(Restructure, IndexFileLeftWithoutTagsLeavesTheList) {
  Scenario sc;
  make_orders_with_indexes();
  std::string order_key;
  test::Probe probe([&] { order_key = tables().area(1).order_key(tables().area(1).order()); });
  auto run = test::run_with(
      sc, test::keys(std::string("Esc F3 Enter \"custid\" Enter ") + kSave +
                     "Enter N snapshot F5 Enter idle 1 snapshot F7 Ctrl+F10 Esc"),
      {"ORDERS"}, list_orders_indexes);
  ASSERT_EQ(run.snapshots.size(), 2u) << run.final.screen_text();
  EXPECT_EQ(run.snapshots[0].row_text(3), "Index tags dropped: ORDCUST; index files removed: ORDCUST.CDX")
      << run.snapshots[0].screen_text();
  EXPECT_FALSE(std::filesystem::exists("ORDCUST.CDX"));
  EXPECT_TRUE(std::filesystem::exists("ORDAMT.CDX"));
  EXPECT_EQ(test::used("ntx1"), std::vector<std::string>{"ORDAMT.CDX"});
  EXPECT_EQ(test::num_var("n_files"), 2);
  const std::string browse = run.snapshots[1].screen_text();
  EXPECT_EQ(browse.find("Can't open index file"), std::string::npos) << browse;
  EXPECT_EQ(order_key, "AMOUNT");

  // A width change keeps both tags: nothing is removed, the list stays, no message.
  Scenario sc2;
  make_orders_with_indexes();
  auto run2 = test::run_with(
      sc2, test::keys(std::string("Esc F3 Enter Right Right \"8\" Enter ") + kSave + "Enter snapshot"),
      {"ORDERS"}, list_orders_indexes);
  ASSERT_EQ(run2.snapshots.size(), 1u);
  EXPECT_EQ(run2.snapshots[0].row_text(3), "") << run2.snapshots[0].screen_text();
  EXPECT_EQ(test::used("ntx1"), (std::vector<std::string>{"ORDCUST.CDX", "ORDAMT.CDX"}));
  EXPECT_EQ(test::num_var("n_files"), 3);
  EXPECT_TRUE(std::filesystem::exists("ORDCUST.CDX"));
}

// With CUST in channel 1 related into ORDERS (channel 2): a save that removes the file of entry 1
// of ORDERS's index list changes its controlling order, so the relation into the channel leaves
// the relation list; one that removes the file of entry 2 leaves the relation as it was. The
// message names each removed file as it is spelt on disk.
TEST(Restructure, RemovedFirstIndexFileTakesTheRelationsIntoTheChannel) {
  struct Case {
    const char* keys;  // the structure editor's edit
    const char* removed;
    std::string relation;  // relation 1 afterwards: source|key|target
  } cases[] = {
      {"Enter \"custid\" Enter ", "ORDCUST.CDX", "||"},
      {"Down Enter \"amt\" Enter ", "OrdAmt.cdx", "ACUST|CUST_ID|BORDERS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed);
    Scenario sc;
    make_orders_with_indexes();
    std::filesystem::rename("ORDAMT.CDX", "OrdAmt.cdx");
    test::make_dbf("CUST.DBF", {{"CUST_ID", 'C', 6, 0}}, {{"C1"}, {"C2"}});
    auto run = test::run_with(sc, test::keys(std::string("Esc Right F3 Enter ") + c.keys + kSave + "Enter N snapshot"),
                              {"CUST"}, [] {
                                const ProgramVars& v = pv();
                                tables().select(2);
                                ASSERT_TRUE(tables().open("ORDERS.DBF", Share::Shared));
                                v.dbf.at(2) = Value::text("ORDERS.DBF");
                                ALL_FIELDS(2, *var("field_n2").arr());
                                ArrayVar("ntx2").at(1) = Value::text("ORDCUST.CDX");
                                ArrayVar("ntx2").at(2) = Value::text("OrdAmt.cdx");
                                v.n_files.set(v.n_files.get() + 3);
                                v.s_relate.at(1) = Value::text("ACUST");
                                v.k_relate.at(1) = Value::text("CUST_ID");
                                v.t_relate.at(1) = Value::text("BORDERS");
                                v.need_ntx.set(true);
                                v.need_relat.set(true);
                                tables().select(1);
                              });
    ASSERT_EQ(run.snapshots.size(), 1u) << run.final.screen_text();
    const std::string row = run.snapshots[0].row_text(3);
    const size_t at = row.find("index files removed: ");
    EXPECT_EQ(at == std::string::npos ? row : row.substr(at), std::string("index files removed: ") + c.removed)
        << run.snapshots[0].screen_text();
    EXPECT_EQ(test::element("s_relate", 1) + "|" + test::element("k_relate", 1) + "|" + test::element("t_relate", 1),
              c.relation);
  }
}

// An unset logical ("?") and the other bytes a logical may hold are carried by name as stored,
// by a save with no change as by one that changes another field.
TEST(Restructure, LogicalsCarriedByNameKeepTheirByte) {
  for (const char* edit : {"", "Down Right Right \"12\" Enter "}) {
    Scenario sc;
    test::make_dbf("FLAGS.DBF", {{"OK", 'L', 1, 0}, {"NAME", 'C', 10, 0}},
                   {{"T", "a"}, {"F", "b"}, {"", "c"}, {"", "d"}});
    // Record 3 holds "?", record 4 a lower-case "t", as other programs write them.
    std::string bytes = test::file_bytes("FLAGS.DBF");
    const size_t header = size_t(uint8_t(bytes[8])) | size_t(uint8_t(bytes[9])) << 8;
    bytes[header + 2 * 12 + 1] = '?';
    bytes[header + 3 * 12 + 1] = 't';
    test::spit("FLAGS.DBF", bytes);
    auto run = run_program(sc, test::keys(std::string("Esc F3 Enter ") + edit + kSave + "Enter snapshot"),
                           {"FLAGS"});
    ASSERT_EQ(run.snapshots.size(), 1u) << edit;
    EXPECT_EQ(test::column_texts("FLAGS.DBF", "OK"), (std::vector<std::string>{"T", "F", "?", "t"})) << edit;
    EXPECT_EQ(test::column_texts("FLAGS.DBF", "NAME"), (std::vector<std::string>{"a", "b", "c", "d"})) << edit;
  }
}

}  // namespace
}  // namespace dv
