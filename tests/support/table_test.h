// Helpers of the table tests: whole-file writes, compiled conditions and a fixture with a
// workspace; the scratch folder, file reads and reference-file copies come from the headers beside
// this one.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/expr.h"
#include "platform/table.h"
#include "support/files.h"
#include "support/fixture.h"
#include "support/temp_dir.h"

namespace dv::test {

// A compiled expression of the user's kind; fails the test on a syntax error.
inline RecordExpr compiled(const std::string& text, Origin origin = Origin::User) {
  SyntaxError err;
  auto e = Expr::compile(text, origin, &err);
  EXPECT_TRUE(e.has_value()) << text << ": " << err.message;
  if (!e) return RecordExpr();
  return RecordExpr(*e);
}

// Makes the closed table at path hold count records without writing them: the header's count is
// set and the file extended with a hole where the records would be (zero bytes that take no disk),
// so that a table of a gigabyte or two costs nothing.
inline void grow_sparse(const std::string& path, uint32_t count) {
  int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0) << path;
  uint8_t h[12] = {};
  ASSERT_EQ(::pread(fd, h, sizeof h, 0), ssize_t(sizeof h));
  const uint64_t header_len = h[8] | h[9] << 8, record_len = h[10] | h[11] << 8;
  const uint8_t n[4] = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24)};
  const uint64_t end = header_len + count * record_len;
  const uint8_t eof = 0x1A;
  EXPECT_EQ(::pwrite(fd, n, 4, 4), 4);
  EXPECT_EQ(::ftruncate(fd, off_t(end)), 0);
  EXPECT_EQ(::pwrite(fd, &eof, 1, off_t(end)), 1);
  ::close(fd);
}

// A workspace installed as the evaluator's field host, with a fixed header date.
class TableTest : public ::testing::Test {
 protected:
  TableTest() {
    set_update_date(2026, 1, 15);
    ws.install();
  }
  ~TableTest() override { set_update_date(0, 0, 0); }

  // Creates a table and opens it in the selected area.
  void make(const std::string& name, std::vector<FieldSpec> fields,
            Share share = Share::Exclusive) {
    ASSERT_TRUE(Workspace::create_table(dir / name, fields)) << name;
    auto st = ws.open(dir / name, share);
    ASSERT_TRUE(st) << st.message;
  }
  // Appends a record with the given field texts (put_text), in the current area.
  void add(std::vector<std::string> texts, bool deleted = false) {
    WorkArea& a = ws.current();
    ASSERT_TRUE(a.append_blank());
    for (size_t i = 0; i < texts.size(); ++i) ASSERT_TRUE(a.put_text(int(i), texts[i])) << texts[i];
    if (deleted) {
      ASSERT_TRUE(a.set_deleted(true));
    }
  }

  TempDir dir;
  Workspace ws;
};

}  // namespace dv::test
