// The append row of a table that holds all a table file may (2^31 - 1 bytes) says so and appends
// nothing. The table is a sparse file whose header counts its records (no data blocks on disk).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "support/files.h"
#include "support/scenario_browse.h"

namespace dv {
namespace {

TEST(BrowseFullTable, AppendRowSaysTheTableIsFull) {
  test::Scenario sc;
  test::make_table("BIG.DBF", {"ADAMS"});
  std::string head = test::file_bytes("BIG.DBF");
  const uint32_t header = uint8_t(head[8]) | uint8_t(head[9]) << 8;
  const uint32_t len = uint8_t(head[10]) | uint8_t(head[11]) << 8;
  const uint32_t count = uint32_t((0x7FFFFFFFull - 1 - header) / len);  // the most it may hold
  {
    std::fstream f("BIG.DBF", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4);
    f.write(reinterpret_cast<const char*>(&count), 4);
  }
  const off_t size = off_t(uint64_t(header) + uint64_t(count) * len + 1);
  ASSERT_EQ(::truncate("BIG.DBF", size), 0);
  auto run = test::run_program(sc, "idle 1 Ctrl+PgDn idle 1 Down idle 1 X Enter idle 1 snapshot Enter idle 1", {"BIG"});
  ASSERT_EQ(run.snapshots.size(), 1u);
  const std::string screen = run.snapshots[0].screen_text();
  EXPECT_NE(screen.find("Unable to append new record"), std::string::npos) << screen;
  EXPECT_NE(screen.find("2147483647 bytes"), std::string::npos) << screen;
  struct stat s {};
  ASSERT_EQ(::stat("BIG.DBF", &s), 0);
  EXPECT_EQ(s.st_size, size);
}

}  // namespace
}  // namespace dv
