// Set > Relation and Set > Filter on the set-up screen, the view applied by SETUP (the child
// follows the parent; no match leaves it at the end of file), and a view holding both saved to a
// view file and restored from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/memvar.h"
#include "platform/table.h"
#include "relation_support.h"
#include "app/kyt.h"
#include "shell/state.h"
#include "view/setup.h"
#include "view/view.h"

namespace dv {
namespace {

using test::relation;
using test::Scenario;

// CUST in channel 1 and ORDERS in channel 2 with the index file ORDCUST.CDX (key CUSTNO) listed
// and not yet applied, as after opening both on the set-up screen.
void open_cust_and_orders() {
  test::open_view({"CUST.DBF", "ORDERS.DBF"});
  var("ntx2").arr()->front() = Value::text("ORDCUST.CDX");
  pv().n_files.set(pv().n_files.get() + 1);
  pv().need_ntx.set(true);
  pv().cur_area.set(0);  // the set-up screen finds cur_dbf again and draws the whole view
  pv().cur_func.set(0);
}

// The ORDERNO of ORDERS' current record, or -1 at the end of file.
int order_no() {
  WorkArea& o = tables().area(2);
  return o.eof() ? -1 : int(o.get(0).num());
}

int cust_no() { return int(tables().area(1).get(0).num()); }

void make_files() {
  test::make_cust();
  test::make_orders("");
  test::make_index("ORDERS.DBF", "ORDCUST.CDX", "CUSTNO");
}

TEST(ViewIntegration, RelationAndFilterFromTheSetUpScreenAppliedBySetup) {
  Scenario sc;
  make_files();
  std::vector<std::pair<int, int>> walk;  // (CUSTNO, ORDERNO) as CUST moves
  int first_of_all = 0;
  std::string kf1;
  test::CloseTablesAtEnd closer;
  auto r = sc.run(
      // Set > Relation: "c" inserts a row from CUST, "o" names ORDERS, then the key; Esc closes
      // the editor. Set > Filter: a condition and Ok. Browse > Database ends the screen.
      "F8 Enter c o \"CUSTNO\" Enter snapshot Esc snapshot "
      "F8 Down Enter \"CUSTNO > 1\" Enter Enter snapshot F5 Enter",
      [&] {
        KYT_START(std::vector<std::string>{});
        open_cust_and_orders();
        SET_VIEW();
        kf1 = test::text_var("kf1");
        SETUP();
        Workspace& ws = tables();
        ws.select(1);
        for (ws.current().go_top(); !ws.current().eof(); ws.current().skip())
          walk.push_back({cust_no(), order_no()});
        ws.current().go_to(1);  // the filter hides customer 1, go_to does not
        first_of_all = order_no();
      });
  EXPECT_EQ(relation(1), "ACUST|CUSTNO|BORDERS");
  EXPECT_EQ(kf1, "CUSTNO > 1");
  // The child follows the parent; a customer without orders leaves it at the end of file.
  EXPECT_EQ(walk, (std::vector<std::pair<int, int>>{{2, -1}, {3, 12}}));
  EXPECT_EQ(first_of_all, 10);

  ASSERT_EQ(r.snapshots.size(), 3u);
  // The relation drawn in the editor's box over the set-up screen (two tables: three slots).
  const test::Snapshot& box = r.snapshots[0];
  EXPECT_EQ(box.text(9, 35, 9), "Relations");
  EXPECT_EQ(box.text(11, 23, 19), "CUST────────►ORDERS");
  EXPECT_EQ(box.text(12, 23, 6), "CUSTNO");
  // Esc closed the editor only: no exit question, the set-up screen's bands are back.
  const test::Snapshot& after = r.snapshots[1];
  EXPECT_EQ(after.row_text(3), "");
  EXPECT_EQ(after.text(8, 36, 7), "Indexes");
  EXPECT_EQ(after.text(6, 23, 4), "CUST");
  // The filter dialog closed too; the set-up screen waits again.
  EXPECT_EQ(r.snapshots[2].text(8, 36, 7), "Indexes");
}

TEST(ViewIntegration, SaveAndRestoreAViewWithRelationAndFilter) {
  Scenario sc;
  make_files();
  test::CloseTablesAtEnd closer;
  // Save > View on the set-up screen: the file box opens on CUST.VEW with the focus on Ok.
  sc.run("F4 Enter Enter F5 Enter", [&] {
    KYT_START(std::vector<std::string>{});
    open_cust_and_orders();
    test::set_relations({"ACUST|CUSTNO|BORDERS"});
    var("kf1") = Value::text("CUSTNO > 1");
    var("kf2") = Value::text("ITEM <> 'INK'");
    SET_VIEW();
    tables().close_all();
  });
  ASSERT_TRUE(std::filesystem::exists(sc.dir() / "CUST.VEW"));

  std::vector<std::pair<int, int>> walk;
  bool flags = false;
  std::string kf1, kf2;
  sc.run("", [&] {
    KYT_START(std::vector<std::string>{"CUST.VEW"});
    const ProgramVars& v = pv();
    flags = v.need_relat.get() && v.need_filtr.get() && v.need_ntx.get();
    kf1 = test::text_var("kf1");
    kf2 = test::text_var("kf2");
    SETUP();
    Workspace& ws = tables();
    ws.select(1);
    for (ws.current().go_top(); !ws.current().eof(); ws.current().skip())
      walk.push_back({cust_no(), order_no()});
  });
  EXPECT_TRUE(flags);
  EXPECT_EQ(relation(1), "ACUST|CUSTNO|BORDERS");
  EXPECT_EQ(relation(2), "||");
  EXPECT_EQ(kf1, "CUSTNO > 1");
  EXPECT_EQ(kf2, "ITEM <> 'INK'");
  EXPECT_EQ(walk, (std::vector<std::pair<int, int>>{{2, -1}, {3, 12}}));
}

}  // namespace
}  // namespace dv
