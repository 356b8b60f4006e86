// Reading compound index files written by an independent library: every tag of the reference
// files walked through the work area (both ways) gives the order computed from the table's data,
// and seeks hit and miss as they should.
#include "platform/table/cdx/cdx.h"
#include "support/table_orders.h"

namespace dv::test {
namespace {

std::string squeeze(std::string s) {
  std::erase(s, ' ');
  for (char& c : s) c = char(std::toupper(uint8_t(c)));
  return s;
}

struct RefTag {
  const char* name;
  TagModel model;
};

// The tags as the reference files' description gives them.
const RefTag kRefData[] = {
    {"NAME", {"NAME"}},
    {"AMOUNT", {"AMOUNT"}},
    {"BDATE", {"BDATE"}},
    {"NAMEDATE", {"UPPER(NAME)+DTOS(BDATE)"}},
    {"QTYDESC", {"QTY", "", false, true}},
    {"ACTNAME", {"UPPER(NAME)", "ACTIVE"}},
    {"UCITY", {"CITY", "", true}},
    {"CITYQTY", {"CITY+STR(QTY,5)"}},
};

class CdxReference : public TableTest {
 protected:
  void copy(const std::string& base, bool cdx = true) {
    copy_fixture(dir, base + ".dbf");
    copy_fixture(dir, base + ".fpt");
    if (cdx) copy_fixture(dir, base + ".cdx");
  }
  // Every order of the area from first_order on against its model (found by tag name), walked
  // down and up.
  void check_orders(const std::vector<RefTag>& tags, int first_order) {
    WorkArea& a = ws.current();
    for (size_t i = 0; i < tags.size(); ++i) {
      SCOPED_TRACE(tags[i].name);
      int n = first_order;
      while (n <= a.order_count() && a.order_name(n) != tags[i].name) ++n;
      ASSERT_LE(n, a.order_count());
      EXPECT_EQ(squeeze(a.order_key(n)), squeeze(tags[i].model.key));
      EXPECT_EQ(squeeze(a.order_for(n)), squeeze(tags[i].model.cond));
      std::vector<uint32_t> want = model_walk(ws, a.number(), tags[i].model);
      EXPECT_FALSE(want.empty());
      EXPECT_EQ(layer_walk(a, n), want);
      EXPECT_EQ(layer_walk_back(a, n), want);
    }
  }
};

TEST_F(CdxReference, EveryTagWalksInTheOrderOfTheData) {
  for (const char* base : {"REFDATA", "REFPACK"}) {
    SCOPED_TRACE(base);
    copy(base);
    ASSERT_TRUE(ws.open(dir / (std::string(base) + ".dbf")));  // its structural index opens along
    WorkArea& a = ws.current();
    ASSERT_EQ(a.order_count(), 8);
    EXPECT_TRUE(a.order_structural(1));
    EXPECT_EQ(a.order_file(1), dir / (std::string(base) + ".cdx"));
    check_orders(std::vector<RefTag>(std::begin(kRefData), std::end(kRefData)), 1);
    ws.close();
  }
}

TEST_F(CdxReference, FilesOpenedByNameFollowTheStructuralTagsAndClose) {
  copy("REFDATA");
  copy_fixture(dir, "BYCITY.cdx");
  ASSERT_TRUE(ws.open(dir / "REFDATA"));  // the extension found without regard to case
  WorkArea& a = ws.current();
  ASSERT_TRUE(a.open_index(dir / "bycity"));  // ".cdx" added, found without regard to case
  ASSERT_EQ(a.order_count(), 9);
  EXPECT_FALSE(a.order_structural(9));
  check_orders({{"BYCITY", {"CITY"}}}, 9);
  a.set_order(9);
  a.close_indexes();
  EXPECT_EQ(a.order_count(), 8);
  EXPECT_EQ(a.order(), 0);
  // A number that does not exist: record order, empty name.
  a.set_order(12);
  EXPECT_EQ(a.order(), 0);
  EXPECT_EQ(a.order_name(12), "");
  EXPECT_EQ(layer_walk(a, 0).size(), a.record_count());
  TableStatus st = a.open_index(dir / "NOSUCH.CDX");
  EXPECT_FALSE(st);
  EXPECT_NE(st.message.find("NOSUCH"), std::string::npos);
}

TEST_F(CdxReference, EmptyIndexWalksNothing) {
  copy("EMPTY");
  ASSERT_TRUE(ws.open(dir / "EMPTY.dbf"));
  WorkArea& a = ws.current();
  ASSERT_EQ(a.order_count(), 1);
  EXPECT_EQ(layer_walk(a, 1), std::vector<uint32_t>{});
  EXPECT_TRUE(a.eof());
  EXPECT_FALSE(a.seek(Value::text("A")));
  EXPECT_TRUE(a.eof());
}

TEST_F(CdxReference, SeeksHitAndMiss) {
  copy("REFDATA");
  ASSERT_TRUE(ws.open(dir / "REFDATA.dbf"));
  WorkArea& a = ws.current();
  // The first record (in each order) of a key taken from the data, and of a leading part of it.
  auto number_of = [&](const std::string& name) {
    for (int n = 1; n <= a.order_count(); ++n)
      if (a.order_name(n) == name) return n;
    return 0;
  };
  for (int t : {0, 1, 2, 4, 6}) {
    int n = number_of(kRefData[t].name);
    ASSERT_NE(n, 0);
    SCOPED_TRACE(a.order_name(n));
    std::vector<uint32_t> walk = model_walk(ws, a.number(), kRefData[t].model);
    ASSERT_GT(walk.size(), 5u);
    uint32_t target = walk[walk.size() / 2];
    a.set_order(0);
    a.go_to(target);
    Value key = Expr::compile(a.order_key(n), Origin::User)->eval();
    a.set_order(n);
    ASSERT_TRUE(a.seek(key));
    EXPECT_TRUE(a.found());
    Value again = Expr::compile(a.order_key(n), Origin::User)->eval();
    EXPECT_EQ(again.type(), key.type());
    if (key.is_text()) EXPECT_EQ(again.str(), key.str());
    else if (key.is_num()) EXPECT_EQ(again.num(), key.num());
    else EXPECT_EQ(again.day(), key.day());
    // It is the first such record in walk order.
    auto it = std::find(walk.begin(), walk.end(), a.recno());
    ASSERT_NE(it, walk.end());
    if (it != walk.begin()) {
      a.skip(-1);
      Value before = Expr::compile(a.order_key(n), Origin::User)->eval();
      if (key.is_text()) EXPECT_NE(before.str(), key.str());
      else if (key.is_num()) EXPECT_NE(before.num(), key.num());
      else EXPECT_NE(before.day(), key.day());
    }
  }
  // A leading part of a character key; then keys that are not there.
  a.set_order(number_of("NAME"));
  a.go_top();
  a.skip(500);
  std::string name = a.get(0).str();
  ASSERT_TRUE(a.seek(Value::text(name.substr(0, 3))));
  EXPECT_EQ(a.get(0).str().substr(0, 3), name.substr(0, 3));
  EXPECT_FALSE(a.seek(Value::text("~~~~nothing")));
  EXPECT_TRUE(a.eof());
  EXPECT_FALSE(a.found());
  a.set_order(number_of("AMOUNT"));
  EXPECT_FALSE(a.seek(Value::number(123456.789)));
  EXPECT_TRUE(a.eof());
  EXPECT_TRUE(a.seek(Value::number(999999999.99)));
  EXPECT_DOUBLE_EQ(a.get(3).num(), 999999999.99);
  EXPECT_FALSE(a.seek(Value::text("X")));  // a value of another type finds nothing
  EXPECT_TRUE(a.eof());
  a.set_order(number_of("BDATE"));
  EXPECT_FALSE(a.seek(Value::date(1)));
  EXPECT_TRUE(a.eof());
}

TEST_F(CdxReference, ATagWhoseKeyLengthDoesNotFitTheTableIsRefused) {
  // A table of the reference file's shape but for the width of CITY: BYCITY's keys (15 bytes)
  // were made for another version of it.
  make("CITIES.dbf", {{"CITY", 'C', 20, 0}, {"QTY", 'N', 5, 0}});
  for (const char* c : {"Oslo", "Rome", "", "Lisbon"}) add({c, "7"});
  WorkArea& a = ws.current();
  copy_fixture(dir, "BYCITY.cdx");
  TableStatus st = a.open_index(dir / "BYCITY.cdx");
  EXPECT_FALSE(st);
  EXPECT_NE(st.message.find(dir / "BYCITY.cdx"), std::string::npos) << st.message;
  EXPECT_NE(st.message.find("tag BYCITY"), std::string::npos) << st.message;
  EXPECT_NE(st.message.find("key length 15"), std::string::npos) << st.message;
  EXPECT_EQ(a.order_count(), 0);

  struct Case {
    const char* expr;
    int key_len;
    cdx::KeyType type;
    bool fits;
  };
  const Case cases[] = {
      {"CITY", 20, cdx::KeyType::Character, true},
      {"CITY", 21, cdx::KeyType::Character, false},
      {"UPPER(CITY)+STR(QTY,5)", 25, cdx::KeyType::Character, true},
      {"UPPER(CITY)+STR(QTY,5)", 20, cdx::KeyType::Character, false},
      {"TRIM(CITY)", 20, cdx::KeyType::Character, true},  // any width: its keys are padded
      {"QTY", 8, cdx::KeyType::Numeric, true},
      {"QTY", 4, cdx::KeyType::Numeric, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.expr) + " " + std::to_string(c.key_len));
    std::string file = dir / ("K" + std::to_string(++n) + ".cdx");
    cdx::KeySorter keys(c.key_len);
    cdx::IndexWriter w(file);
    ASSERT_TRUE(w.add_tag({"K", c.key_len, c.type, c.expr, "", false, false}, keys));
    ASSERT_TRUE(w.commit());
    st = a.open_index(file);
    EXPECT_EQ(bool(st), c.fits) << st.message;
    if (!c.fits) {
      EXPECT_NE(st.message.find(file + ": tag K: key length"), std::string::npos) << st.message;
    }
  }
  EXPECT_EQ(a.order_count(), 4);

  // A structural index that does not fit refuses the table, naming the file and the tag.
  ws.close();
  make("REFDATA.dbf", {{"NAME", 'C', 25, 0}, {"CITY", 'C', 15, 0}, {"AMOUNT", 'N', 12, 2},
                       {"QTY", 'N', 5, 0}, {"BDATE", 'D', 8, 0}, {"ACTIVE", 'L', 1, 0}});
  ASSERT_TRUE(ws.current().set_table_flags(1));
  ws.close();
  copy_fixture(dir, "REFDATA.cdx");
  st = ws.open(dir / "REFDATA.dbf");
  EXPECT_FALSE(st);
  EXPECT_NE(st.message.find(dir / "REFDATA.cdx"), std::string::npos) << st.message;
  EXPECT_NE(st.message.find("tag NAME"), std::string::npos) << st.message;
}

}  // namespace
}  // namespace dv::test
