// Create > Index driven through the whole program: the dialog from an empty index entry and from
// a listed file, its four refusals, the file lists it feeds, and the new order at work in the
// browse and in Move > Seek.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "shell/kytutil.h"
#include "shell/state.h"
#include "support/scenario_program.h"
#include "support/scenario_setup.h"
#include "view/view.h"

namespace dv {
namespace {

using test::element;
using test::Scenario;
using test::Snapshot;

// Esc leaves the Browse menu that start-up opens; F3, End, Enter chooses Create > Index.
constexpr const char* kOpenBuilder = "Esc F3 End Enter ";

// CUST.DBF: NAME C10, QTY N5; names not in record order.
void make_cust() { test::make_table("CUST.DBF", {"CAROL", "ADAMS", "EVANS", "BAKER", "DAVIS"}); }

std::string message(const Snapshot& s) { return s.row_text(3); }

bool in_ntx_list(const std::string& name) {
  for (const std::string& e : test::used("ntx_list"))
    if (rtrim(e.substr(0, 12)) == name) return true;
  return false;
}

// The dialog opened on the empty index entry: the box, the focus on the File entry; a name typed
// without extension gets ".cdx" and Enter moves on to KEY; the key and Ok build the file, which
// joins ntx_list and the channel's list (one more file open) with the entry drawn unlit again.
TEST(IndexBuilder, EmptyEntryTypedNameKeyOk) {
  Scenario sc;
  make_cust();
  auto run = test::run_program(
      sc, test::keys(std::string(kOpenBuilder) + "snapshot \"names\" Enter snapshot \"NAME\" Enter snapshot Enter snapshot Esc Y"),
      {"CUST"});
  ASSERT_EQ(run.snapshots.size(), 4u) << run.final.screen_text();
  const Snapshot& box = run.snapshots[0];
  EXPECT_EQ(box.text(14, 19, 22), "Index CUST.DBF to...  ");
  EXPECT_EQ(box.text(17, 19, 7), "File   ");
  EXPECT_EQ(box.text(19, 19, 7), "KEY    ");
  EXPECT_NE(box.row_text(22).find(" Ok "), std::string::npos);
  EXPECT_NE(box.row_text(22).find(" Cancel "), std::string::npos);
  EXPECT_NE(box.row_text(14).find("*.cdx"), std::string::npos) << box.screen_text();
  EXPECT_EQ(box.color(10, 2), box.color(6, 2)) << "the index entry is lit like the table name";
  const Snapshot& typed = run.snapshots[1];
  EXPECT_EQ(typed.text(17, 26, 9), "NAMES.cdx");
  const Snapshot& keyed = run.snapshots[2];
  EXPECT_EQ(keyed.text(19, 26, 4), "NAME");
  const Snapshot& after = run.snapshots[3];
  EXPECT_EQ(message(after), "File indexed") << after.screen_text();
  EXPECT_TRUE(std::filesystem::exists("NAMES.cdx"));
  EXPECT_EQ(element("ntx1", 1), "NAMES.cdx");
  EXPECT_EQ(test::num_var("n_files"), 2);
  EXPECT_TRUE(in_ntx_list("NAMES.cdx"));
  EXPECT_TRUE(test::logic_var("need_ntx"));
}

// The keys of the tags of an index file, read through the table layer.
std::vector<std::string> tag_keys(const std::string& file) {
  std::vector<std::string> keys;
  test::with_table_open("CUST.DBF", [&](WorkArea& a) { keys = a.index_file_keys(file); });
  return keys;
}

// Starts the program on CUST with a hook before the main loop.
test::RunResult run_cust(Scenario& sc, const std::string& keys, const std::function<void()>& before) {
  return test::run_with(sc, test::keys(keys), {"CUST"}, before);
}

// A file listed at the cursor: the box opens with its name and the focus on Ok; a compound index
// file keeps no key text for the dialog, so Ok asks for a key until one is typed (Up from Ok
// reaches the KEY entry); the file is built again on that key and the list does not change.
TEST(IndexBuilder, ListedFileNeedsAKey) {
  Scenario sc;
  make_cust();
  test::make_index("CUST.DBF", "BYNAME.CDX", "NAME");
  auto run = run_cust(sc, std::string(kOpenBuilder) + "snapshot Enter snapshot Up \"QTY\" Enter Enter snapshot Esc Y", [] {
    ArrayVar("ntx1").at(1) = Value::text("BYNAME.CDX");
    pv().n_files.set(2);
  });
  ASSERT_EQ(run.snapshots.size(), 3u) << run.final.screen_text();
  EXPECT_EQ(run.snapshots[0].text(17, 26, 10), "BYNAME.CDX");
  EXPECT_EQ(run.snapshots[0].text(19, 26, 4), "    ");
  EXPECT_EQ(message(run.snapshots[1]), "Index key not entered");
  EXPECT_EQ(run.snapshots[1].text(14, 19, 22), "Index CUST.DBF to...  ") << "the box stays open";
  EXPECT_EQ(message(run.snapshots[2]), "File indexed") << run.snapshots[2].screen_text();
  EXPECT_EQ(test::used("ntx1"), std::vector<std::string>{"BYNAME.CDX"});
  EXPECT_EQ(test::num_var("n_files"), 2);
  EXPECT_EQ(tag_keys("BYNAME.CDX"), std::vector<std::string>{"QTY"});
}

// The refusals of Ok, in their order; each leaves the box open and builds nothing.
TEST(IndexBuilder, Refusals) {
  struct Case {
    const char* keys;  // typed in the open box, ending on Ok
    const char* message;
  } cases[] = {
      {"Down Down Enter", "Index file not selected"},
      {"\"other\" Enter \"NAME\" Enter Enter", "Index in use by another data file"},
      {"\"x\" Enter Down Enter", "Index key not entered"},
      {"\"x\" Enter \"QTY > 1\" Enter Enter", "Key expression not valid"},
      {"\"x\" Enter \"NOSUCH\" Enter Enter", "Key expression not valid"},
      {"\"x\" Enter \"NAME +\" Enter Enter", "Key expression not valid"},
      {"\"x\" Enter \"REPLICATE(NAME, 25)\" Enter Enter", "Key expression not valid"},  // 250 bytes
  };
  for (const Case& c : cases) {
    Scenario sc;
    make_cust();
    test::make_table("ORDERS.DBF", {"ONE"});
    auto run = run_cust(sc, std::string(kOpenBuilder) + c.keys + " snapshot Esc Esc Y", [] {
      // A second channel that lists OTHER.cdx.
      Workspace& ws = tables();
      ws.select(2);
      ASSERT_TRUE(ws.open("ORDERS.DBF", Share::Shared));
      pv().dbf.at(2) = Value::text("ORDERS.DBF");
      ALL_FIELDS(2, ArrayVar("field_n2").get());
      ArrayVar("ntx2").at(1) = Value::text("OTHER.cdx");
      pv().n_files.set(3);
      ws.select(1);
    });
    ASSERT_EQ(run.snapshots.size(), 1u) << c.keys << run.final.screen_text();
    EXPECT_EQ(message(run.snapshots[0]), c.message) << c.keys;
    EXPECT_EQ(run.snapshots[0].text(14, 19, 22), "Index CUST.DBF to...  ") << c.keys;
    EXPECT_FALSE(std::filesystem::exists("X.cdx")) << c.keys;
    EXPECT_FALSE(std::filesystem::exists("OTHER.cdx")) << c.keys;
    EXPECT_EQ(test::used("ntx1"), std::vector<std::string>{}) << c.keys;
  }
}

// Names as typed: the default extension is added when none is given; a name ending in the
// index extension in any letter case joins ntx_list, another extension does not; a key joining
// two fields builds.
TEST(IndexBuilder, TypedNamesAndPickList) {
  struct Case {
    const char* typed;
    const char* name;
    bool listed;
  } cases[] = {
      {"names", "NAMES.cdx", true},
      {"names.cdx", "NAMES.CDX", true},
      {"names.idx", "NAMES.IDX", false},
  };
  for (const Case& c : cases) {
    Scenario sc;
    make_cust();
    run_cust(sc, std::string(kOpenBuilder) + "\"" + c.typed + "\" Enter \"UPPER(NAME)+STR(QTY,5)\" Enter Enter Esc Y", {});
    EXPECT_TRUE(std::filesystem::exists(c.name)) << c.typed;
    EXPECT_EQ(element("ntx1", 1), c.name) << c.typed;
    EXPECT_EQ(in_ntx_list(c.name), c.listed) << c.typed;
    EXPECT_EQ(tag_keys(c.name), std::vector<std::string>{"UPPER(NAME)+STR(QTY,5)"}) << c.typed;
  }
}

// A name picked in the list (Down to Ok, Right to Cancel and on to the list, Enter on the entry): the box shows the
// whole entry, Ok asks for a key, and the file of that name is built and listed at the cursor.
TEST(IndexBuilder, PickedName) {
  Scenario sc;
  make_cust();
  test::make_index("CUST.DBF", "OLD.CDX", "NAME");
  auto run = run_cust(sc, std::string(kOpenBuilder) + "Down Down Right Right snapshot Enter snapshot Enter Up \"QTY\" Enter Enter Esc Y", {});
  ASSERT_EQ(run.snapshots.size(), 2u);
  EXPECT_EQ(run.snapshots[0].text(15, 49, 7), "OLD.CDX") << "the list holds the file";
  EXPECT_EQ(run.snapshots[1].text(17, 26, 20), "OLD.CDX     -000003K") << run.snapshots[1].screen_text();
  EXPECT_EQ(test::used("ntx1"), std::vector<std::string>{"OLD.CDX"});
  EXPECT_EQ(test::num_var("n_files"), 2);
  EXPECT_EQ(tag_keys("OLD.CDX"), std::vector<std::string>{"QTY"});
}

// Cancel: the filter and index files were closed in the work area when the box opened, and the
// rebuild flags stay raised for the next SETUP.
TEST(IndexBuilder, CancelLeavesFlagsRaised) {
  Scenario sc;
  make_cust();
  bool had_filter = false, filter_in_box = true;
  test::Probe probe([&] { filter_in_box = tables().area(1).has_filter(); });
  run_cust(sc, std::string(kOpenBuilder) + "F1 Ctrl+F10 Esc Esc Esc Y", [&] {
    set_var("kf1", Value::text("QTY > 2"));
    pv().need_filtr.set(true);
    SETUP();
    had_filter = tables().area(1).has_filter();
  });
  EXPECT_TRUE(had_filter);
  EXPECT_FALSE(filter_in_box);
  EXPECT_TRUE(test::logic_var("need_ntx"));
  EXPECT_TRUE(test::logic_var("need_filtr"));
  EXPECT_EQ(test::text_var("kf1"), "QTY > 2");
}

// With 14 files open and the cursor on the empty entry, the file is built but not listed.
TEST(IndexBuilder, FourteenFilesOpen) {
  Scenario sc;
  make_cust();
  auto run = run_cust(sc, std::string(kOpenBuilder) + "\"names\" Enter \"NAME\" Enter Enter snapshot Esc Y",
                      [] { pv().n_files.set(14); });
  ASSERT_EQ(run.snapshots.size(), 1u);
  EXPECT_EQ(message(run.snapshots[0]), "File indexed");
  EXPECT_TRUE(std::filesystem::exists("NAMES.cdx"));
  EXPECT_EQ(test::used("ntx1"), std::vector<std::string>{});
  EXPECT_EQ(test::num_var("n_files"), 14);
}

// The new file at work: Browse > Database runs SETUP, which opens it as the controlling order, so
// the browse lists the names in key order, and Move > Seek finds a key in it.
TEST(IndexBuilder, BrowseAndSeekInTheNewOrder) {
  Scenario sc;
  make_cust();
  uint32_t found = 0;
  std::string order_key;
  test::Probe probe([&] {
    found = tables().area(1).recno();
    order_key = tables().area(1).order_key(tables().area(1).order());
  });
  auto run = run_cust(sc, std::string(kOpenBuilder) + "\"names\" Enter \"NAME\" Enter Enter "
                      "F5 Enter idle 1 snapshot F7 Enter \"DAV\" Enter Enter idle 1 F7 Ctrl+F10 Esc Esc Esc Y", {});
  ASSERT_EQ(run.snapshots.size(), 1u);
  const Snapshot& browse = run.snapshots[0];
  std::vector<std::string> names;
  for (int r = 12; r < 16; ++r) names.push_back(browse.text(r, 1, 5));
  // From the current record (1, CAROL) on, in key order.
  EXPECT_EQ(names, (std::vector<std::string>{"CAROL", "DAVIS", "EVANS", "     "})) << browse.screen_text();
  EXPECT_EQ(order_key, "NAME");
  EXPECT_EQ(found, 5u);  // DAVIS
}

}  // namespace
}  // namespace dv
