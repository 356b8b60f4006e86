// Creating index files: one ascending tag named after the file, refused keys, replacing a file
// that is open here or in another area, the structural index, pack and zap, relations into an
// indexed area, and an independent reader walking the files made here.
#include <cstdio>

#include "support/command.h"
#include "support/table_orders.h"

namespace dv::test {
namespace {

class CdxCreate : public TableTest {
 protected:
  void SetUp() override {
    make("CUST.DBF", {{"NAME", 'C', 10, 0}, {"QTY", 'N', 5, 0}, {"LONG", 'C', 250, 0}});
    const char* names[] = {"DAVIS", "BAKER", "ADAMS", "CLARK", "BAKER", "EVANS"};
    int qty[] = {40, 10, 30, 20, 50, -5};
    for (int i = 0; i < 6; ++i) add({names[i], std::to_string(qty[i])});
  }
  // Walks the given order's records from the index layer, moving the area onto each one, so the
  // record pointer ends on the last record walked. NAME is a 10-character field stored
  // blank-padded, so trailing blanks are trimmed before the name is collected.
  std::vector<std::string> names_in(int order) {
    WorkArea& a = ws.current();
    std::vector<std::string> out;
    for (uint32_t r : layer_walk(a, order)) {
      a.go_to(r);
      std::string s = a.get(0).str();
      while (!s.empty() && s.back() == ' ') s.pop_back();
      out.push_back(s);
    }
    return out;
  }
};

// A tag's name is taken from the file's stem in upper case and cut to ten characters. Numeric keys
// sort by value, so -5 (EVANS) comes before 10 (BAKER). Equal keys, such as the two BAKERs, both
// stay in the order.
TEST_F(CdxCreate, OneAscendingTagNamedAfterTheFile) {
  WorkArea& a = ws.current();
  ASSERT_TRUE(a.create_index(dir / "namesindex.cdx", "NAME"));
  ASSERT_EQ(a.order_count(), 1);
  EXPECT_EQ(a.order_name(1), "NAMESINDEX");
  EXPECT_EQ(a.order_key(1), "NAME");
  EXPECT_EQ(a.order_for(1), "");
  EXPECT_EQ(names_in(1), (std::vector<std::string>{"ADAMS", "BAKER", "BAKER", "CLARK", "DAVIS", "EVANS"}));
  ASSERT_TRUE(a.create_index(dir / "AVERYLONGNAME.CDX", "QTY"));
  EXPECT_EQ(a.order_name(2), "AVERYLONGN");
  EXPECT_EQ(names_in(2), (std::vector<std::string>{"EVANS", "BAKER", "CLARK", "ADAMS", "DAVIS", "BAKER"}));
  // Bit 0 of the table flags stays clear because neither file carries the table's own name.
  EXPECT_EQ(a.table_flags() & 1, 0);
}

TEST_F(CdxCreate, BadKeysAreRefusedWithAMessage) {
  WorkArea& a = ws.current();
  // LONG is 250 characters wide, so its key is too long, and the message names the 240 limit that
  // LEFT(LONG, 240) then meets.
  TableStatus st = a.create_index(dir / "L.CDX", "LONG");
  EXPECT_FALSE(st);
  EXPECT_NE(st.message.find("240"), std::string::npos);
  // A refused key leaves no file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "L.CDX"));
  EXPECT_TRUE(a.create_index(dir / "L.CDX", "LEFT(LONG, 240)"));
  EXPECT_FALSE(a.create_index(dir / "B.CDX", "QTY > 3"));  // logical keys are not made
  EXPECT_FALSE(a.create_index(dir / "B.CDX", "NAME +"));
  // Only L.CDX was made; the refused logical key and the refused syntax error add no tag.
  EXPECT_EQ(a.order_count(), 1);
}

TEST_F(CdxCreate, ReplacingAFileClosesItWhereverItIsOpen) {
  ws.close();
  ASSERT_TRUE(ws.open(dir / "CUST.DBF", Share::Shared, "ONE"));
  ASSERT_TRUE(ws.current().create_index(dir / "X.CDX", "NAME"));
  ws.select(2);
  ASSERT_TRUE(ws.open(dir / "CUST.DBF", Share::Shared, "TWO"));
  // Area 2 opens the same file under a lower-case name, and it still counts as the file that area
  // 1 replaces.
  ASSERT_TRUE(ws.current().open_index(dir / "x.cdx"));
  ws.current().set_order(1);
  ws.select(1);
  WorkArea& one = ws.area(1);
  one.set_order(1);
  // Making X.CDX again drops it from area 2 entirely. In area 1 it returns holding only the new
  // tag, with the order reset to record order.
  ASSERT_TRUE(one.create_index(dir / "X.CDX", "QTY"));
  EXPECT_EQ(ws.area(2).order_count(), 0);
  EXPECT_EQ(ws.area(2).order(), 0);
  ASSERT_EQ(one.order_count(), 1);
  EXPECT_EQ(one.order(), 0);
  EXPECT_EQ(one.order_key(1), "QTY");
  EXPECT_EQ(names_in(1), (std::vector<std::string>{"EVANS", "BAKER", "CLARK", "ADAMS", "DAVIS", "BAKER"}));
}

TEST_F(CdxCreate, TheTablesOwnNameMakesTheStructuralIndex) {
  WorkArea& a = ws.current();
  ASSERT_TRUE(a.create_index(dir / "OTHER.CDX", "QTY"));
  // A name given without an extension that matches the table's base name makes the structural
  // index and sets bit 0 of the table flags.
  ASSERT_TRUE(a.create_index(dir / "cust", "NAME"));  // extension in the table's letter case
  EXPECT_TRUE(std::filesystem::exists(dir / "cust.CDX") || std::filesystem::exists(dir / "CUST.CDX"));
  EXPECT_EQ(a.table_flags() & 1, 1);
  ASSERT_EQ(a.order_count(), 2);
  EXPECT_TRUE(a.order_structural(1));  // ahead of the file opened before it
  EXPECT_EQ(a.order_name(1), "CUST");
  // Closing indexes keeps the structural one open, and reopening the table opens it again by
  // itself.
  a.close_indexes();
  EXPECT_EQ(a.order_count(), 1);
  ws.close();
  ASSERT_TRUE(ws.open(dir / "CUST.DBF"));
  ASSERT_EQ(ws.current().order_count(), 1);
  EXPECT_EQ(names_in(1), (std::vector<std::string>{"ADAMS", "BAKER", "BAKER", "CLARK", "DAVIS", "EVANS"}));
  // Made again while it is open: still the one structural index.
  ASSERT_TRUE(ws.current().create_index(dir / "CUST.CDX", "QTY"));
  ASSERT_EQ(ws.current().order_count(), 1);
  EXPECT_EQ(ws.current().order_key(1), "QTY");
}

TEST_F(CdxCreate, PackAndZapRebuildEveryOpenOrder) {
  WorkArea& a = ws.current();
  // Order 1 is the structural CUST.CDX, listed ahead of Q.CDX.
  ASSERT_TRUE(a.create_index(dir / "CUST.CDX", "NAME"));
  ASSERT_TRUE(a.create_index(dir / "Q.CDX", "QTY"));
  a.go_to(2);
  ASSERT_TRUE(a.set_deleted(true));
  a.go_to(6);
  ASSERT_TRUE(a.set_deleted(true));
  // The pack removes record 2 (BAKER 10) and record 6 (EVANS -5). The four that remain are
  // renumbered 1 to 4, so by QTY they run CLARK 20, ADAMS 30, DAVIS 40, BAKER 50.
  ASSERT_TRUE(a.pack());
  EXPECT_EQ(names_in(1), (std::vector<std::string>{"ADAMS", "BAKER", "CLARK", "DAVIS"}));
  EXPECT_EQ(names_in(2), (std::vector<std::string>{"CLARK", "ADAMS", "DAVIS", "BAKER"}));
  for (int n : {1, 2}) EXPECT_EQ(layer_walk(a, n), model_walk(ws, 1, {a.order_key(n)}));
  ASSERT_TRUE(a.zap());
  EXPECT_EQ(layer_walk(a, 1), std::vector<uint32_t>{});
  // Records appended after the zap reach both orders: ZED has QTY 1 and ABLE has QTY 2.
  add({"ZED", "1"});
  add({"ABLE", "2"});
  EXPECT_EQ(names_in(1), (std::vector<std::string>{"ABLE", "ZED"}));
  EXPECT_EQ(names_in(2), (std::vector<std::string>{"ZED", "ABLE"}));
}

TEST_F(CdxCreate, RelationIntoAnIndexedAreaPositionsBySeek) {
  WorkArea& cust = ws.current();
  ASSERT_TRUE(cust.create_index(dir / "CUSTNAME.CDX", "NAME"));
  cust.set_order(1);
  ws.select(1);
  // The parent in area 1 must lead to a later area: open the parent there instead.
  ws.close();
  ASSERT_TRUE(Workspace::create_table(dir / "ORD.DBF", std::vector<FieldSpec>{{"WHO", 'C', 10, 0}}));
  ASSERT_TRUE(ws.open(dir / "ORD.DBF"));
  add({"CLARK"});
  add({"NOBODY"});
  add({"BAK"});
  ws.select(2);
  ASSERT_TRUE(ws.open(dir / "CUST.DBF"));
  ASSERT_TRUE(ws.current().open_index(dir / "CUSTNAME.CDX"));
  ws.current().set_order(1);
  ws.select(1);
  WorkArea& parent = ws.current();
  // Each move of the parent seeks WHO in area 2's NAME order. CLARK is record 4 of CUST, and
  // NOBODY matches nothing, which leaves the child at eof.
  ASSERT_TRUE(parent.set_relation(2, compiled("WHO")));
  WorkArea& child = ws.area(2);
  parent.go_to(1);
  EXPECT_FALSE(child.eof());
  EXPECT_EQ(child.recno(), 4u);
  parent.go_to(2);
  EXPECT_TRUE(child.eof());
  parent.go_to(3);  // "BAK   " with its blanks is no leading part of any name
  EXPECT_TRUE(child.eof());
}

TEST_F(CdxCreate, AnIndependentReaderWalksTheSameKeys) {
  WorkArea& a = ws.current();
  // Enough records for several levels of pages.
  for (int i = 0; i < 3000; ++i) add({"K" + std::to_string((i * 7919) % 5000), std::to_string((i * 31) % 2000 - 1000)});
  ASSERT_TRUE(a.create_index(dir / "BYNAME.CDX", "NAME"));
  ASSERT_TRUE(a.create_index(dir / "BYQTY.CDX", "QTY"));
  // Changes after creation go through the upkeep path (splits, removals).
  for (uint32_t r = 7; r <= a.record_count(); r += 5) {
    a.go_to(r);
    ASSERT_TRUE(a.put(0, Value::text("C" + std::to_string(r))));
    ASSERT_TRUE(a.put(1, Value::number(double(r % 997))));
  }
  for (int i = 0; i < 500; ++i) add({"NEW" + std::to_string(i), std::to_string(i)});
  // The commit writes the changes out before the outside reader opens the files.
  a.commit();
  for (int n : {1, 2}) {
    std::string want;
    for (uint32_t r : layer_walk(a, n)) {
      a.go_to(r);
      std::string k;
      if (n == 1) {
        k = a.get(0).str();
        while (!k.empty() && k.back() == ' ') k.pop_back();
      } else {
        // QTY keys are compared as whole numbers, matching the "N" key type handed to the reader.
        k = std::to_string(int64_t(a.get(1).num()));
      }
      // Each entry becomes a line of the form "key|record\n", walked in index order.
      want += k + "|" + std::to_string(r) + "\n";
    }
    std::string got = perl_index_walk(a.order_file(n), a.order_name(n), n == 1 ? "char" : "N");
    if (n == 1) {  // the reader may leave the keys' trailing blanks on
      std::string trimmed;
      size_t from = 0;
      while (from < got.size()) {
        size_t bar = got.find('|', from), nl = got.find('\n', from);
        // A line without a bar before its newline ends the trimming, so the rest is dropped and
        // the comparison fails.
        if (bar == std::string::npos || nl == std::string::npos || bar > nl) break;
        std::string k = got.substr(from, bar - from);
        while (!k.empty() && k.back() == ' ') k.pop_back();
        trimmed += k + got.substr(bar, nl + 1 - bar);
        from = nl + 1;
      }
      got = trimmed;
    }
    EXPECT_EQ(got, want) << a.order_name(n);
  }
}

}  // namespace
}  // namespace dv::test
