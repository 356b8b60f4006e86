// Reading the reference files written by an independent library (copied to a temporary folder).
// Expected sums were taken from an independent reader.
#include "support/table_test.h"

namespace dv::test {
namespace {

uint64_t fnv(const std::string& s, uint64_t h) {
  // Folds each byte in by xor and then multiply, in the FNV-1a order. The caller passes the
  // running hash back in, so one hash covers every record's memo.
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

using TableReferenceFiles = TableTest;

TEST_F(TableReferenceFiles, MemosRecordsAndDeletedMarks) {
  struct Case {
    const char* base;
    const char* memo_field;
    uint32_t records, deleted;
    size_t memo_bytes;
    uint64_t memo_hash;
  } cases[] = {{"REFDATA", "MEMO", 1000, 76, 281779, 0x9b522bcce99a1253ULL},
               {"REFPACK", "MEMO", 924, 0, 246766, 0x152dbcf8f09e9122ULL},
               {"MEMO512", "NOTES", 3, 0, 1510, 0xf623137922f37ab6ULL}};
  for (const auto& c : cases) {
    copy_fixture(dir, std::string(c.base) + ".dbf");
    copy_fixture(dir, std::string(c.base) + ".fpt");
    // The name is given without an extension, while the copied files are lowercase ".dbf", so this
    // also relies on open finding names regardless of case or extension.
    TableStatus st = ws.open(dir / c.base, Share::Shared);
    ASSERT_TRUE(st) << st.message;
    WorkArea& a = ws.current();
    EXPECT_EQ(a.record_count(), c.records);
    int m = a.field_index(c.memo_field);
    ASSERT_GE(m, 0);
    uint32_t deleted = 0;
    size_t bytes = 0;
    // The hash starts again for each file, so each case's sum covers only its own file.
    uint64_t h = 0xcbf29ce484222325ULL;
    std::string text;
    for (a.go_top(); !a.eof(); a.skip()) {
      // No filter is set, so records marked deleted are visited and counted as well.
      deleted += a.deleted();
      // Every record's memo is read. An empty one adds no bytes and leaves the hash as it was.
      ASSERT_TRUE(a.read_memo(m, text)) << a.recno();
      bytes += text.size();
      h = fnv(text, h);
    }
    EXPECT_EQ(deleted, c.deleted) << c.base;
    EXPECT_EQ(bytes, c.memo_bytes) << c.base;
    EXPECT_EQ(h, c.memo_hash) << c.base;
    ws.close();
  }
}

TEST_F(TableReferenceFiles, FieldValues) {
  copy_fixture(dir, "REFDATA.dbf");
  copy_fixture(dir, "REFDATA.fpt");
  ASSERT_TRUE(ws.open(dir / "REFDATA.DBF", Share::Shared));
  WorkArea& a = ws.current();
  ASSERT_EQ(a.field_count(), 9);
  EXPECT_EQ(a.field(2), (FieldSpec{"NOTE", 'C', 300, 0}));
  EXPECT_EQ(a.field(3), (FieldSpec{"AMOUNT", 'N', 12, 2}));
  EXPECT_EQ(a.table_flags() & 1, 1);
  a.go_to(1);
  // Character values keep their trailing blanks and come back at the full 20-character width.
  EXPECT_EQ(a.get(0).str(), "Davies" + std::string(14, ' '));
  EXPECT_DOUBLE_EQ(a.get(3).num(), -4208.09);
  EXPECT_EQ(a.get(4).num(), -13);
  EXPECT_EQ(a.get(5).day(), julian_from_ymd(1899, 12, 31));
  EXPECT_FALSE(a.get(6).logic_value());
  EXPECT_EQ(a.get(7).str(), "Memo of record 1");
  a.go_to(7);
  EXPECT_DOUBLE_EQ(a.get(3).num(), 999999999.99);
  EXPECT_EQ(a.get(5).day(), julian_from_ymd(9999, 12, 31));
  a.go_to(8);
  EXPECT_DOUBLE_EQ(a.get(3).num(), -99999999.99);
  EXPECT_EQ(a.get(5).day(), julian_from_ymd(1, 1, 1));
  // The 300-byte character field: count the records that fill it to the last byte.
  int full = 0;
  // A record counts only when the 300th byte is not a blank.
  for (a.go_top(); !a.eof(); a.skip()) full += a.raw(2).back() != ' ';
  EXPECT_EQ(full, 53);
  // The memo of every byte value.
  ASSERT_TRUE(a.locate(compiled("SEQ = 503")));
  std::string all;
  for (int i = 0; i < 256; ++i) all += char(i);
  // The memo holds the bytes 0 to 255 in order, so it must come back whole, with nothing cut off
  // at the zero byte.
  EXPECT_EQ(a.get(7).str(), all);
}

TEST_F(TableReferenceFiles, SmallFiles) {
  copy_fixture(dir, "EMPTY.dbf");
  copy_fixture(dir, "EMPTY.fpt");
  // PLAIN is copied without a memo file.
  copy_fixture(dir, "PLAIN.dbf");
  ASSERT_TRUE(ws.open(dir / "EMPTY.DBF"));
  EXPECT_EQ(ws.current().record_count(), 0u);
  EXPECT_TRUE(ws.current().eof());
  EXPECT_TRUE(ws.current().bof());
  ASSERT_TRUE(ws.open(dir / "PLAIN.DBF"));
  EXPECT_EQ(ws.current().record_count(), 7u);
  EXPECT_EQ(ws.current().field(1), (FieldSpec{"CONTENTS", 'C', 10, 0}));
}

// Without the reference folder (a checkout missing tests/fixtures/third-party) the loader fails the
// test with a message naming what is missing, before anything reads the file.
TEST(ReferenceFileLoader, MissingFolderOrFileIsNamed) {
  // Returns the text of the thrown error, or "(nothing thrown)", so a loader that does not throw
  // makes the find fail.
  auto message = [](auto&& load) -> std::string {
    try {
      load();
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "(nothing thrown)";
  };
  TempDir dir;
  std::string gone = (dir.path() / "no-such-folder").string();
  EXPECT_NE(message([&] { fixture_in(gone, "REFDATA.dbf"); }).find(gone), std::string::npos);
  EXPECT_NE(message([] { fixture("NO-SUCH-FILE.dbf"); }).find("NO-SUCH-FILE.dbf is missing"),
            std::string::npos);
  EXPECT_NE(message([&] { copy_fixture(dir, "NO-SUCH-FILE.dbf"); }).find("is missing"),
            std::string::npos);
}

}  // namespace
}  // namespace dv::test
