// Making an index file again over an existing one: never while another open of it exists (its use
// lock), never leaving a half-written file, the structural index closed in every area and found
// again by the next open; and the length of character keys whose values differ in length.
#include <filesystem>
#include <set>

#include "platform/table/cdx/cdx.h"
#include "support/files.h"
#include "support/table_orders.h"

namespace dv::test {
namespace {

class CdxReplace : public TableTest {
 protected:
  void SetUp() override {
    make("CUST.DBF", {{"NAME", 'C', 12, 0}, {"QTY", 'N', 5, 0}}, Share::Shared);
    const char* names[] = {"CY", "BARTHOLOMEW", "AL", "DEE", "BO"};
    for (int i = 0; i < 5; ++i) add({names[i], std::to_string(50 - 10 * i)});
    ws.current().unlock();
  }
  std::string path(const char* f) const { return dir / f; }
  std::set<std::string> files() const {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) out.insert(e.path().filename());
    return out;
  }
};

// Another open of the file (another program's, here a second open file description) refuses the
// replacement: a message naming the file, the file's bytes as they were, the area's orders back as
// they stood. Once it is closed the file is made again.
TEST_F(CdxReplace, AFileOpenElsewhereIsNotReplaced) {
  WorkArea& a = ws.current();
  ASSERT_TRUE(a.create_index(path("CUST.CDX"), "NAME"));  // the structural index
  a.set_order(1);
  const std::string before = file_bytes(path("CUST.CDX"));
  {
    std::string err;
    std::unique_ptr<cdx::Index> other = cdx::Index::open(path("CUST.CDX"), cdx::Access::Shared, &err);
    ASSERT_TRUE(other) << err;
    TableStatus st = a.create_index(path("CUST.CDX"), "QTY");
    EXPECT_FALSE(st);
    EXPECT_NE(st.message.find("CUST.CDX"), std::string::npos) << st.message;
    EXPECT_NE(st.message.find("open in another program"), std::string::npos) << st.message;
    EXPECT_EQ(file_bytes(path("CUST.CDX")), before);
    ASSERT_EQ(a.order_count(), 1);
    EXPECT_EQ(a.order(), 1);
    EXPECT_TRUE(a.order_structural(1));
    EXPECT_EQ(a.order_key(1), "NAME");
    EXPECT_EQ(layer_walk(a, 1), (std::vector<uint32_t>{3, 2, 5, 1, 4}));
    EXPECT_EQ(files(), (std::set<std::string>{"CUST.DBF", "CUST.CDX"}));
  }
  ASSERT_TRUE(a.create_index(path("CUST.CDX"), "QTY"));
  EXPECT_EQ(a.order_key(1), "QTY");
}

// While a replacement holds the file, it cannot be opened (a reader would otherwise keep reading
// the file that is about to go).
TEST_F(CdxReplace, NoOpenDuringAReplacement) {
  ASSERT_TRUE(ws.current().create_index(path("Q.CDX"), "QTY"));
  ws.current().close_indexes();
  cdx::ReplaceLock lock(path("Q.CDX"));
  ASSERT_TRUE(lock.held()) << lock.error();
  TableStatus st = ws.current().open_index(path("Q.CDX"));
  EXPECT_FALSE(st);
  EXPECT_NE(st.message.find("being replaced"), std::string::npos) << st.message;
}

// A build that fails part way (the key's type changes at record 3) leaves the old file as it was
// and no other file behind.
TEST_F(CdxReplace, AFailedBuildLeavesTheOldFile) {
  WorkArea& a = ws.current();
  ASSERT_TRUE(a.create_index(path("X.CDX"), "NAME"));
  const std::string before = file_bytes(path("X.CDX"));
  TableStatus st = a.create_index(path("X.CDX"), "IIF(RECNO() = 3, 1, NAME)");
  EXPECT_FALSE(st);
  EXPECT_EQ(file_bytes(path("X.CDX")), before);
  EXPECT_EQ(files(), (std::set<std::string>{"CUST.DBF", "X.CDX"}));
}

// The structural index made again from one area: closed in every area that had it, the header
// flag still set, the one new tag found by the next open of the table.
TEST_F(CdxReplace, TheStructuralIndexIsClosedEverywhereAndFoundAgain) {
  ASSERT_TRUE(ws.current().create_index(path("CUST.CDX"), "NAME"));
  ws.select(2);
  ASSERT_TRUE(ws.open(path("CUST.DBF"), Share::Shared, "TWO"));
  ASSERT_EQ(ws.current().order_count(), 1);
  ws.current().set_order(1);
  ws.select(1);
  WorkArea& one = ws.area(1);
  ASSERT_TRUE(one.create_index(path("CUST.CDX"), "STR(QTY, 5)"));
  EXPECT_EQ(ws.area(2).order_count(), 0);
  EXPECT_EQ(ws.area(2).order(), 0);
  ASSERT_EQ(one.order_count(), 1);
  EXPECT_TRUE(one.order_structural(1));
  EXPECT_EQ(one.table_flags() & 1, 1);
  ws.select(3);
  ASSERT_TRUE(ws.open(path("CUST.DBF"), Share::Shared, "THREE"));
  ASSERT_EQ(ws.current().order_count(), 1);
  EXPECT_EQ(ws.current().order_key(1), "STR(QTY, 5)");
  EXPECT_EQ(layer_walk(ws.current(), 1), (std::vector<uint32_t>{5, 4, 3, 2, 1}));
}

// A character key whose values differ in length takes the longest over the records, whatever the
// current record gives; shorter values are padded, so every value is found by seek. A value over
// 240 bytes on any record refuses the key and writes no file.
TEST_F(CdxReplace, VariableLengthKeysTakeTheLongestValue) {
  WorkArea& a = ws.current();
  a.go_to(3);  // "AL": 2 bytes
  ASSERT_TRUE(a.create_index(path("T.CDX"), "TRIM(NAME)"));
  std::string err;
  auto ix = cdx::Index::open(path("T.CDX"), cdx::Access::ReadOnly, &err);
  ASSERT_TRUE(ix) << err;
  EXPECT_EQ(ix->tag(0).key_len, 11);
  ix.reset();
  EXPECT_EQ(layer_walk(a, 1), model_walk(ws, 1, {"TRIM(NAME)"}));
  a.set_order(1);
  EXPECT_TRUE(a.seek(Value::text("BARTHOLOMEW")));
  EXPECT_EQ(a.recno(), 2u);
  EXPECT_TRUE(a.seek(Value::text("AL")));
  EXPECT_EQ(a.recno(), 3u);

  a.go_to(1);
  TableStatus st = a.create_index(path("LONG.CDX"), "IIF(RECNO() = 4, REPLICATE(NAME, 30), NAME)");
  EXPECT_FALSE(st);
  EXPECT_NE(st.message.find("240"), std::string::npos) << st.message;
  EXPECT_FALSE(std::filesystem::exists(path("LONG.CDX")));
}

}  // namespace
}  // namespace dv::test
