// The status row's record position of a table of more than 9,999,999 records is shown whole. The
// table is a sparse file whose header counts 10,000,000 records (no data blocks on disk).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "support/files.h"
#include "support/scenario_browse.h"

namespace dv {
namespace {

using test::kStatusRow;

TEST(BrowseRecordCount, TenMillionRecordsShowTheWholeCount) {
  test::Scenario sc;
  test::make_table("BIG.DBF", {"ADAMS"});
  std::string head = test::file_bytes("BIG.DBF");
  const uint32_t count = 10000000;
  const uint32_t header = uint8_t(head[8]) | uint8_t(head[9]) << 8;
  const uint32_t len = uint8_t(head[10]) | uint8_t(head[11]) << 8;
  {
    std::fstream f("BIG.DBF", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4);
    f.write(reinterpret_cast<const char*>(&count), 4);
  }
  ASSERT_EQ(::truncate("BIG.DBF", off_t(uint64_t(header) + uint64_t(count) * len + 1)), 0);
  auto run = test::run_program(sc, "idle 1 snapshot Ctrl+PgDn idle 1 snapshot Esc Esc Y", {"BIG"});
  ASSERT_EQ(run.snapshots.size(), 2u);
  EXPECT_EQ(run.snapshots[0].text(kStatusRow, 41, 17 + 15), "          Record 1/10000000     ");
  // 17 characters: the label moves two columns to the left.
  EXPECT_EQ(run.snapshots[1].text(kStatusRow, 39, 17 + 17 + 6),
            "          Record 10000000/10000000      ")
      << run.snapshots[1].row_text(kStatusRow);
}

}  // namespace
}  // namespace dv
