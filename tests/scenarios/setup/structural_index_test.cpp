// A table whose structural index is missing or damaged: the program opens it without orders and
// says so on the message line where the user sees it; a damaged file is left as it is until
// Create > Index makes it again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/table.h"
#include "support/damaged_cdx.h"
#include "support/scenario_create.h"
#include "support/scenario_setup.h"

namespace dv {
namespace {

using test::Scenario;

// CUST.DBF (NAME C10, QTY N5) with its structural index CUST.CDX on NAME.
void make_cust() {
  test::make_table("CUST.DBF", {"CAROL", "ADAMS", "EVANS"});
  test::make_index("CUST.DBF", "CUST.CDX", "NAME");
}

// Started on the table, the program shows the browse at once (keys put back by start-up): the
// notice stands on the message line of the browse.
TEST(StructuralIndex, MissingIsToldOnScreen) {
  Scenario sc;
  make_cust();
  std::filesystem::remove("CUST.CDX");
  auto run = test::run_program(sc, "idle 1 snapshot", {"CUST"});
  ASSERT_EQ(run.snapshots.size(), 1u);
  EXPECT_EQ(run.snapshots[0].row_text(3), "Structural index CUST.CDX not found")
      << run.snapshots[0].screen_text();
}

// Each damaged header: the table opens without orders and the user is told; a cell edited in the
// browse is written to the table but not to the damaged file; Create > Index on the table's own
// index name makes it again, and the table then opens with its order.
TEST(StructuralIndex, DamagedIsToldAndMadeAgain) {
  for (const test::DamagedCdxHeader& c : test::damaged_cdx_headers()) {
    SCOPED_TRACE(c.what);
    Scenario sc;
    make_cust();
    std::string bytes = test::file_bytes("CUST.CDX");
    c.damage(bytes);
    test::spit("CUST.CDX", bytes);
    auto run = test::run_program(
        sc, "idle 1 snapshot Enter \"ZED\" Enter idle 1 snapshot Esc F3 End Enter \"cust\" Enter \"NAME\" Enter Enter snapshot",
        {"CUST"});
    ASSERT_EQ(run.snapshots.size(), 3u) << run.final.screen_text();
    EXPECT_EQ(run.snapshots[0].row_text(3),
              "Structural index CUST.CDX is damaged: build it again (Create > Index)")
        << run.snapshots[0].screen_text();
    EXPECT_EQ(run.snapshots[1].row_text(3), "") << "told once";
    EXPECT_EQ(test::stored_records("CUST.DBF")[0], "ZEDOL");
    EXPECT_EQ(run.snapshots[2].row_text(3), "File indexed") << run.snapshots[2].screen_text();
    tables().close_all();
    test::with_table_open("CUST.DBF", [](WorkArea& a) {
      ASSERT_EQ(a.order_count(), 1);
      a.set_order(1);
      std::vector<std::string> names;
      for (a.go_top(); !a.eof() && names.size() < 4; a.skip(1)) names.push_back(std::string(a.raw(0)));
      EXPECT_EQ(names, (std::vector<std::string>{"ADAMS     ", "EVANS     ", "ZEDOL     "}));
    });
    EXPECT_EQ(tables().take_notice(), "");
  }
}

// Nothing is written to the damaged file while the table is open without it.
TEST(StructuralIndex, DamagedFileIsLeftAlone) {
  Scenario sc;
  make_cust();
  std::string bytes = test::file_bytes("CUST.CDX");
  test::damaged_cdx_headers()[0].damage(bytes);
  test::spit("CUST.CDX", bytes);
  auto run = test::run_program(sc, "idle 1 snapshot Enter \"ZED\" Enter Down \"5\" Enter idle 1 snapshot",
                               {"CUST"});
  ASSERT_EQ(run.snapshots.size(), 2u) << run.final.screen_text();
  tables().close_all();
  EXPECT_EQ(test::stored_records("CUST.DBF"),
            (std::vector<std::string>{"ZEDOL", "ADAMS", "EVANS"}));
  EXPECT_EQ(test::column_texts("CUST.DBF", "QTY"), (std::vector<std::string>{"1", "5", "3"}));
  EXPECT_EQ(test::file_bytes("CUST.CDX"), bytes);
}

// The table's structural index, open with it, may be listed in the index band as well (Seek
// searches the first file listed there): the two orders share one open of the file.
TEST(StructuralIndex, ListingItIsAccepted) {
  Scenario sc;
  make_cust();
  auto run = test::run_program(sc, test::keys("\"cust\" Enter Down \"CUST.CDX\" Enter snapshot"), {});
  ASSERT_EQ(run.snapshots.size(), 1u);
  EXPECT_EQ(run.snapshots[0].row_text(3), "") << run.snapshots[0].screen_text();
  EXPECT_EQ(test::used("ntx1"), std::vector<std::string>{"CUST.CDX"});
}

}  // namespace
}  // namespace dv
