// Opening tables, index files and fields into the view: the inline entries and the boxes, every
// refusal with its message, and what is left when an open fails half-way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/kyt.h"
#include "platform/keyboard.h"
#include "platform/table.h"
#include "shell/kytnet.h"
#include "support/scenario_setup.h"
#include "view/open.h"
#include "view/view.h"

namespace dv {
namespace {

using test::names;
using test::Scenario;
using test::used;

// CUST in channel 1 and ORDERS in channel 2, typed; the cursor back on CUST in the table band.
constexpr const char* kTwoTables = "\"cust\" Enter Right \"orders\" Enter Left ";

// Each refusal leaves one message on row 3 in the error colour and changes nothing.
TEST(OpenRefusals, EachCheckHasItsMessage) {
  struct Case {
    const char* keys;  // after kTwoTables, ending where the message stands
    const char* message;
  } cases[] = {
      // A typed name of 9 characters gets ".DBF" beyond the twelfth character.
      {"End \"customers\" Enter", "Can't open CUSTOMERS.DB"},
      {"End \"nosuch\" Enter", "Can't open NOSUCH.DBF"},
      {"Right \"cust\" Enter", "Data file would be open in two areas"},
      {"Ins", "Data file would be open in two areas"},  // in the box, below: CUST before itself
      {"Down \"custno\" Enter Right \"custno\" Enter", "Index file already open"},
      {"Down \"nosuch\" Enter", "Can't open NOSUCH.cdx"},
      {"Down Down \"namex\" Enter", "NAMEX does not exist"},
      // The same base name in another directory, and a name that makes no alias.
      {"End \"sub/cust\" Enter", "Alias CUST already in use"},
      {"End \"1abc\" Enter", "Invalid alias 1ABC"},
      // Ok in the boxes with nothing chosen: the list hands the focus left, on to Ok.
      {"End Enter Left Down Enter", "Data file not selected"},
      {"Down Enter Left Down Enter", "Index file not selected"},
      {"Down Down Enter idle 1 Left idle 1 Left Enter", "Field name not selected"},
  };
  for (const Case& c : cases) {
    Scenario sc;
    test::make_shop();
    std::filesystem::create_directory("sub");
    test::make_dbf("sub/CUST.DBF", {{"CUSTNO", 'C', 5, 0}});
    test::make_dbf("1ABC.DBF", {{"A", 'C', 1, 0}});
    std::string keys = std::string(kTwoTables) + c.keys;
    // Ins on CUST opens the table box; once its list has the focus, C finds CUST.DBF, Enter
    // takes it and sends the focus to Ok, and Enter there inserts CUST before itself.
    if (std::string(c.keys) == "Ins") keys += " idle 1 C Enter Enter";
    auto run = test::run_program(sc, test::keys(keys + " snapshot"), {});
    ASSERT_EQ(run.snapshots.size(), 1u) << c.keys << "\n" << run.final.screen_text();
    EXPECT_EQ(run.snapshots[0].row_text(3), c.message) << c.keys;
    EXPECT_EQ(run.snapshots[0].color(3, 0), "W+/R") << c.keys;
    EXPECT_EQ(used("dbf"), names({"CUST.DBF", "ORDERS.DBF"})) << c.keys;
    EXPECT_EQ(used("field_n1"), names({"CUSTNO", "NAME", "CITY"})) << c.keys;
  }
}

// Puts CUST into channel 1 as start-up would, listing CUSTNO.CDX, with n_files as given.
void view_of_cust(int n_files) {
  tables().select(1);
  ASSERT_TRUE(NETUSE("CUST.DBF"));
  ArrayVar("dbf").at(1) = Value::text("CUST.DBF");
  ArrayVar("ntx1").at(1) = Value::text("CUSTNO.CDX");
  ALL_FIELDS(1, ArrayVar("field_n1").get());
  NumVar("n_files").set(n_files);
}

// With 14 files in the view nothing adds a file: the table band refuses every key that would
// open a table, the index band opens no entry, not even in place of another; deleting entries
// and the field band work as usual.
TEST(OpenRefusals, TooManyFiles) {
  struct Case {
    const char* keys;
    const char* message;
    std::vector<std::string> ntx1;
    std::vector<std::string> fields;
  } cases[] = {
      {"x", "Too many files open", {"CUSTNO.CDX"}, {"CUSTNO", "NAME", "CITY"}},
      {"Enter", "Too many files open", {"CUSTNO.CDX"}, {"CUSTNO", "NAME", "CITY"}},
      {"Ins", "Too many files open", {"CUSTNO.CDX"}, {"CUSTNO", "NAME", "CITY"}},
      {"F2 Enter", "Too many files open", {"CUSTNO.CDX"}, {"CUSTNO", "NAME", "CITY"}},
      {"Down x", "Too many files open", {"CUSTNO.CDX"}, {"CUSTNO", "NAME", "CITY"}},
      {"Down Enter", "Too many files open", {"CUSTNO.CDX"}, {"CUSTNO", "NAME", "CITY"}},
      {"Down Down x", "Too many files open", {"CUSTNO.CDX"}, {"CUSTNO", "NAME", "CITY"}},
      {"Down Ins", "Too many files open", {"CUSTNO.CDX"}, {"CUSTNO", "NAME", "CITY"}},
      {"F2 Down Enter", "Too many files open", {"CUSTNO.CDX"}, {"CUSTNO", "NAME", "CITY"}},
      {"Down Del", "", {}, {"CUSTNO", "NAME", "CITY"}},
      {"Down Down Down Del", "", {"CUSTNO.CDX"}, {"NAME", "CITY"}},
      {"Down Down Down \"name\" Enter", "", {"CUSTNO.CDX"}, {"NAME", "NAME", "CITY"}},
  };
  for (const Case& c : cases) {
    Scenario sc;
    test::make_shop();
    auto run = test::run_with(sc, test::keys(std::string(c.keys) + " snapshot"), {},
                              [] { view_of_cust(14); });
    ASSERT_EQ(run.snapshots.size(), 1u) << c.keys;
    EXPECT_EQ(run.snapshots[0].row_text(3), c.message) << c.keys;
    EXPECT_EQ(used("dbf"), names({"CUST.DBF"})) << c.keys;
    EXPECT_EQ(used("ntx1"), c.ntx1) << c.keys;
    EXPECT_EQ(used("field_n1"), c.fields) << c.keys;
    EXPECT_EQ(test::num_var("n_files"), 13 + int(c.ntx1.size())) << c.keys;
  }
}

// An entry replaced by itself changes nothing: an index file typed again or picked from the box
// under the list's upper-case spelling (the typed name got the lower-case ".cdx"), and the
// channel's own table typed again, which opens it afresh. Deleting the controlling index or
// replacing the table takes the relation into the channel with it.
TEST(OpenTables, EntryReplacedByItself) {
  struct Case {
    const char* keys;  // on ORDERS's index entry 1 (ORDCUST.cdx), ACUST -> BORDERS related
    std::vector<std::string> ntx2;
    bool relation_kept;
    int n_files;
  } cases[] = {
      {"\"ordcust\" Enter", {"ORDCUST.cdx"}, true, 3},
      {"Enter idle 1 O Enter Enter", {"ORDCUST.cdx"}, true, 3},
      {"Del", {}, false, 2},
      {"Up \"orders\" Enter", {}, false, 2},
  };
  for (const Case& c : cases) {
    Scenario sc;
    test::make_shop();
    auto relate = [] {
      ArrayVar("s_relate").at(1) = Value::text("ACUST");
      ArrayVar("k_relate").at(1) = Value::text("CUSTNO");
      ArrayVar("t_relate").at(1) = Value::text("BORDERS");
    };
    auto run = test::run_with(
        sc,
        test::keys(std::string(kTwoTables) + "Right Down \"ordcust\" Enter F1 F10 Esc " + c.keys +
                   " snapshot Esc Y"),
        {}, [&] { bind_key(key::F10, relate); });
    ASSERT_EQ(run.snapshots.size(), 1u) << c.keys << "\n" << run.final.screen_text();
    EXPECT_EQ(run.snapshots[0].row_text(3), "") << c.keys;
    EXPECT_EQ(used("dbf"), names({"CUST.DBF", "ORDERS.DBF"})) << c.keys;
    EXPECT_EQ(used("ntx2"), c.ntx2) << c.keys;
    EXPECT_EQ(used("field_n2"), names({"ORDERNO", "CUSTNO", "AMOUNT"})) << c.keys;
    EXPECT_EQ(test::element("k_relate", 1), c.relation_kept ? "CUSTNO" : "") << c.keys;
    EXPECT_EQ(test::num_var("n_files"), c.n_files) << c.keys;
  }
}

// The structure editor's call: cur_dbf into the current channel (here the empty slot after CUST
// and ORDERS) without an entry or a box, under the same checks and messages.
TEST(OpenTables, OpensTheCurrentTableWithoutEntryOrBox) {
  struct Case {
    const char* table;
    bool opened;
    const char* message;
    std::vector<std::string> dbf;
  } cases[] = {
      {"ITEMS.DBF", true, "", {"CUST.DBF", "ORDERS.DBF", "ITEMS.DBF"}},
      {"NOSUCH.DBF", false, "Can't open NOSUCH.DBF", {"CUST.DBF", "ORDERS.DBF"}},
      {"CUST.DBF", false, "Data file would be open in two areas", {"CUST.DBF", "ORDERS.DBF"}},
  };
  for (const Case& c : cases) {
    Scenario sc;
    test::make_shop();
    test::make_dbf("ITEMS.DBF", {{"ITEMNO", 'C', 4, 0}});
    bool opened = !c.opened;
    std::string message;
    auto call = [&] {
      TextVar("cur_dbf").set(c.table);
      opened = OPEN_DBF(false, true);
      message = test::Snapshot::of(sc.terminal()).row_text(3);
    };
    test::run_with(sc, test::keys(std::string(kTwoTables) + "End F1 F10 Esc Esc Y"), {},
                   [&] { bind_key(key::F10, call); });
    EXPECT_EQ(opened, c.opened) << c.table;
    EXPECT_EQ(message, c.message) << c.table;
    EXPECT_EQ(used("dbf"), c.dbf) << c.table;
    EXPECT_EQ(used("field_n3"), c.opened ? names({"ITEMNO"}) : names({})) << c.table;
    EXPECT_EQ(test::num_var("n_files"), int(c.dbf.size())) << c.table;
    EXPECT_EQ(test::num_var("help_code"), 1) << c.table;
  }
}

// Names typed faster than the screen reads them (a paste, a fast typist) lose no letter: the key
// that opens an entry is put back in front of the ones typed after it, and the entry gets them all.
TEST(OpenTables, NamesTypedInOneBurst) {
  Scenario sc;
  test::make_shop();
  auto run = test::run_with(sc, "burst \"cust\" Enter Down burst \"custno\" Enter snapshot Esc Y", {}, {});
  ASSERT_EQ(run.snapshots.size(), 1u);
  EXPECT_EQ(run.snapshots[0].row_text(3), "");
  EXPECT_EQ(used("dbf"), names({"CUST.DBF"}));
  EXPECT_EQ(used("ntx1"), names({"CUSTNO.cdx"}));  // the default extension is lower case
}

// Files on disk in lower case are found by the upper-case names typed.
TEST(OpenTables, LowerCaseFilesByUpperCaseNames) {
  Scenario sc;
  test::make_dbf("orders.dbf", {{"ORDERNO", 'C', 6, 0}});
  std::ofstream("ordno.cdx") << "x";
  std::string alias;
  auto run = test::run_with(sc, "\"orders\" Enter Down \"ordno\" Enter F1 F10 Esc snapshot Esc Y", {},
                            [&] { bind_key(key::F10, [&] { alias = tables().area(1).alias(); }); });
  ASSERT_EQ(run.snapshots.size(), 1u);
  EXPECT_EQ(run.snapshots[0].text(6, 29, 8), "ORDERS  ");
  EXPECT_EQ(run.snapshots[0].text(10, 29, 8), "ORDNO   ");
  EXPECT_EQ(alias, "ORDERS");
  EXPECT_EQ(used("dbf"), names({"ORDERS.DBF"}));
  EXPECT_EQ(used("ntx1"), names({"ORDNO.cdx"}));
  EXPECT_EQ(used("field_n1"), names({"ORDERNO"}));
  EXPECT_EQ(test::num_var("n_files"), 2);
}

// CUST, ORDERS and ITEMS in channels 1 to 3, and BAD.DBF, which is no table.
void make_three(Scenario&) {
  test::make_shop();
  test::make_dbf("ITEMS.DBF", {{"ITEMNO", 'C', 4, 0}});
  std::ofstream("BAD.DBF") << "this is not a table";
}
constexpr const char* kThreeTables =
    "\"cust\" Enter Right \"orders\" Enter Right \"items\" Enter ";

// What the work areas hold, read from inside the run (F1 F10 Esc).
std::vector<std::string> aliases() {
  std::vector<std::string> out;
  for (int i = 1; i <= 6; ++i) out.push_back(tables().area(i).used() ? tables().area(i).alias() : "");
  return out;
}

// A table that exists but does not open, replacing ORDERS: CLEAR_DBF has already emptied the
// channel, so the channels close up (no empty channel between tables), the current table is the
// one that moved in, and the screen shows it.
TEST(OpenTables, FailedReplacementClosesTheChannelsUp) {
  Scenario sc;
  make_three(sc);
  std::vector<std::string> areas;
  int looks = 0;
  auto look = [&] {
    if (looks++ == 0) {  // first: a relation from CUST into ITEMS
      ArrayVar("s_relate").at(1) = Value::text("ACUST");
      ArrayVar("k_relate").at(1) = Value::text("CUSTNO");
      ArrayVar("t_relate").at(1) = Value::text("CITEMS");
    }
    areas = aliases();
  };
  auto run = test::run_with(
      sc,
      test::keys(std::string(kThreeTables) +
                 "F1 F10 Esc Left \"bad\" Enter snapshot Enter F1 F10 Esc snapshot Esc Y"),
      {}, [&] { bind_key(key::F10, look); });
  ASSERT_EQ(run.snapshots.size(), 2u);
  EXPECT_NE(run.snapshots[0].screen_text().find("BAD.DBF"), std::string::npos)  // the open's alert
      << run.snapshots[0].screen_text();
  const auto& after = run.snapshots[1];
  EXPECT_EQ(after.row_text(5), std::string(21, ' ') + "════════════╤════════════╤════════════");
  EXPECT_EQ(after.text(6, 23, 8), "CUST    ");
  EXPECT_EQ(after.text(6, 36, 8), "ITEMS   ");
  EXPECT_EQ(after.color(6, 36), "B/W");  // the current table, lit
  EXPECT_EQ(after.text(16, 35, 10), "ITEMNO    ");
  EXPECT_EQ(used("dbf"), names({"CUST.DBF", "ITEMS.DBF"}));
  EXPECT_EQ(used("field_n2"), names({"ITEMNO"}));
  EXPECT_EQ(used("field_n3"), names({}));
  EXPECT_EQ(test::text_var("cur_dbf"), "ITEMS.DBF");
  EXPECT_EQ(areas, names({"CUST", "ITEMS", "", "", "", ""}));
  EXPECT_EQ(test::num_var("n_files"), 2);
  // The relation follows ITEMS into channel 2.
  EXPECT_EQ(test::element("s_relate", 1), "ACUST");
  EXPECT_EQ(test::element("t_relate", 1), "BITEMS");
  EXPECT_TRUE(test::logic_var("need_relat"));
}

// The same for an insertion: the box keeps the inserted channel while it is open (a later Ok
// would fill it); when it closes without a table, the channels close up again.
TEST(OpenTables, FailedInsertionClosesTheChannelsUpWhenTheBoxCloses) {
  Scenario sc;
  make_three(sc);
  std::vector<std::string> in_box, areas;
  auto run = test::run_with(
      sc,
      test::keys(std::string(kThreeTables) +
                 "Home Ins idle 1 B Enter Enter snapshot Enter idle 1 F1 F10 Esc Esc F1 F10 Esc snapshot Esc Y"),
      {}, [&] {
        bind_key(key::F10, [&] {
          if (in_box.empty())
            for (size_t i = 1; i <= 4; ++i) in_box.push_back(test::element("dbf", i));
          areas = aliases();
        });
      });
  ASSERT_EQ(run.snapshots.size(), 2u);
  EXPECT_EQ(in_box, names({"", "CUST.DBF", "ORDERS.DBF", "ITEMS.DBF"}));
  const auto& after = run.snapshots[1];
  EXPECT_EQ(after.text(6, 16, 8), "CUST    ");
  EXPECT_EQ(after.text(6, 29, 8), "ORDERS  ");
  EXPECT_EQ(after.text(6, 42, 8), "ITEMS   ");
  EXPECT_EQ(after.row_text(3), "");
  EXPECT_EQ(used("dbf"), names({"CUST.DBF", "ORDERS.DBF", "ITEMS.DBF"}));
  EXPECT_EQ(used("field_n1"), names({"CUSTNO", "NAME", "CITY"}));
  EXPECT_EQ(used("field_n3"), names({"ITEMNO"}));
  EXPECT_EQ(test::text_var("cur_dbf"), "CUST.DBF");
  EXPECT_EQ(areas, names({"CUST", "ORDERS", "ITEMS", "", "", ""}));
  EXPECT_EQ(test::num_var("n_files"), 3);
}

}  // namespace
}  // namespace dv
