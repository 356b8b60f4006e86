// Helpers of the table tests: a temporary directory, whole-file reads and writes, compiled
// conditions.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/expr.h"
#include "platform/table.h"

namespace dv::test {

class TempDir {
 public:
  TempDir() {
    char t[] = "/tmp/dvtableXXXXXX";
    path_ = ::mkdtemp(t);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void spit(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A compiled expression of the user's kind; fails the test on a syntax error.
inline RecordExpr compiled(const std::string& text, Origin origin = Origin::User) {
  SyntaxError err;
  auto e = Expr::compile(text, origin, &err);
  EXPECT_TRUE(e.has_value()) << text << ": " << err.message;
  if (!e) return RecordExpr();
  return RecordExpr(*e);
}

// Copies a reference file into dir, writable.
inline std::string copy_fixture(const TempDir& dir, const std::string& name) {
  std::string from = std::string(DEVUDE_FIXTURES_DIR) + "/third-party/" + name;
  std::string to = dir / name;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  return to;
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
