// The order hooks: navigation, seek and relations go through the controlling order, and every
// append, field write, delete mark and pack reaches each open order. The order here is a small
// in-memory index kept only through those hooks, as an index engine would keep its file.
#include <map>
#include <set>

#include "platform/table/index/order.h"
#include "support/table_test.h"

namespace dv::test {
namespace {

// An ascending index on one character field, with a FOR condition "not deleted".
class FakeOrder : public Order {
 public:
  FakeOrder(WorkArea& area, int field) : area_(area), field_(field) {}

  const std::string& name() const override { return name_; }
  const std::string& key_text() const override { return key_; }
  const std::string& for_text() const override { return for_; }
  const std::string& file() const override { return file_; }
  bool structural() const override { return false; }

  uint32_t first() override { return keys_.empty() ? 0 : keys_.begin()->second; }
  uint32_t last() override { return keys_.empty() ? 0 : keys_.rbegin()->second; }
  uint32_t next(uint32_t recno) override {
    auto it = keys_.upper_bound({current_key(), recno});
    return it == keys_.end() ? 0 : it->second;
  }
  uint32_t prev(uint32_t recno) override {
    auto it = keys_.lower_bound({current_key(), recno});
    return it == keys_.begin() ? 0 : std::prev(it)->second;
  }
  uint32_t seek(const Value& key) override {
    auto it = keys_.lower_bound({key.str(), 0});
    return it == keys_.end() ? 0 : it->second;
  }
  bool key_matches(const Value& key) override { return current_key().starts_with(key.str()); }

  TableStatus appended(uint32_t recno) override {
    log.push_back("appended " + std::to_string(recno) + " " + stored(recno));
    if (area_.recno() != recno) return TableStatus::failure("not positioned");
    insert(recno);
    return {};
  }
  void changing(uint32_t recno) override {
    log.push_back("changing " + std::to_string(recno));
    old_ = {current_key(), recno};
    old_in_ = !area_.deleted();
  }
  // Each logs the key the table file holds for the record at that moment.
  TableStatus before_write(uint32_t recno) override {
    log.push_back("before " + std::to_string(recno) + " " + stored(recno));
    if (old_in_) keys_.erase(old_);
    return {};
  }
  TableStatus after_write(uint32_t recno, bool written) override {
    log.push_back("after " + std::to_string(recno) + " " + stored(recno));
    if (written) insert(recno);
    old_ = {current_key(), recno};
    old_in_ = !area_.deleted();
    return {};
  }
  TableStatus rebuild() override {
    log.push_back("rebuild");
    keys_.clear();
    uint32_t keep = area_.recno();
    for (uint32_t r = 1; r <= area_.record_count(); ++r) {
      area_.go_to(r);
      insert(r);
    }
    area_.go_to(keep);
    return {};
  }

  std::vector<std::string> log;

 private:
  std::string current_key() { return std::string(area_.raw(field_)); }
  std::string stored(uint32_t recno) {
    RecordPeek peek(area_, recno);
    return current_key();
  }
  void insert(uint32_t recno) {
    if (!area_.deleted()) keys_.insert({current_key(), recno});
  }

  WorkArea& area_;
  int field_;
  std::string name_ = "NAME", key_ = "NAME", for_ = ".NOT. DELETED()", file_ = "fake.cdx";
  std::set<std::pair<std::string, uint32_t>> keys_;
  std::pair<std::string, uint32_t> old_;
  bool old_in_ = false;
};

class TableOrders : public TableTest {
 protected:
  void SetUp() override {
    ws.select(2);  // area 1 is left for a table whose relations lead here
    make("T.DBF", {{"NAME", 'C', 4, 0}, {"N", 'N', 2, 0}});
    auto o = std::make_unique<FakeOrder>(ws.current(), 0);
    order = o.get();
    std::vector<std::unique_ptr<Order>> v;
    v.push_back(std::move(o));
    ws.current().add_orders(std::move(v));
    for (const char* name : {"dd", "bb", "ee", "aa", "cc"}) add({name, "1"});
  }
  std::vector<uint32_t> walk() {
    std::vector<uint32_t> out;
    WorkArea& a = ws.current();
    for (a.go_top(); !a.eof(); a.skip()) out.push_back(a.recno());
    return out;
  }
  FakeOrder* order = nullptr;
};

TEST_F(TableOrders, NavigationFollowsTheControllingOrder) {
  WorkArea& a = ws.current();
  EXPECT_EQ(a.order_count(), 1);
  EXPECT_EQ(a.order(), 0);
  EXPECT_EQ(walk(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  a.set_order(1);
  EXPECT_EQ(walk(), (std::vector<uint32_t>{4, 2, 5, 1, 3}));
  a.go_bottom();
  EXPECT_EQ(a.recno(), 3u);
  a.skip(-2);
  EXPECT_EQ(a.recno(), 5u);
  a.set_filter(compiled("NAME <> \"cc\""));
  a.go_bottom();
  a.skip(-2);
  EXPECT_EQ(a.recno(), 2u);
  a.skip(-5);
  EXPECT_TRUE(a.bof());
  EXPECT_EQ(a.recno(), 4u);
  a.clear_filter();
  a.set_order(7);  // no such order: record order
  EXPECT_EQ(a.order(), 0);
}

TEST_F(TableOrders, SeekAndRelationsUseTheOrder) {
  WorkArea& a = ws.current();
  EXPECT_FALSE(a.seek(Value::text("cc")));  // no controlling order: not found, no move
  a.set_order(1);
  EXPECT_TRUE(a.seek(Value::text("cc")));
  EXPECT_EQ(a.recno(), 5u);
  EXPECT_TRUE(a.found());
  EXPECT_TRUE(a.seek(Value::text("e")));  // a leading part of a character key
  EXPECT_EQ(a.recno(), 3u);
  EXPECT_FALSE(a.seek(Value::text("zz")));
  EXPECT_TRUE(a.eof());
  EXPECT_FALSE(a.found());
  EXPECT_FALSE(a.seek(Value::text("ab")));
  EXPECT_TRUE(a.eof());

  ws.select(1);
  make("P.DBF", {{"REF", 'C', 4, 0}});
  add({"bb"});
  add({"xx"});
  WorkArea& p = ws.current();
  ASSERT_TRUE(p.set_relation(2, compiled("REF")));
  p.go_top();
  EXPECT_EQ(a.recno(), 2u);
  EXPECT_TRUE(a.found());
  p.skip();
  EXPECT_TRUE(a.eof());
}

TEST_F(TableOrders, UpkeepHooksSeeEveryChange) {
  WorkArea& a = ws.current();
  a.set_order(1);
  ASSERT_TRUE(a.commit());  // the last record added
  order->log.clear();
  a.go_to(4);
  ASSERT_TRUE(a.put(0, Value::text("zz")));  // "aa" moves to the end
  ASSERT_TRUE(a.put(1, Value::number(2)));
  // The entry follows the record when it is written, not as its fields are put: the old entry
  // goes before the write, the new one comes after it.
  EXPECT_EQ(order->log, (std::vector<std::string>{"changing 4"}));
  EXPECT_EQ(walk(), (std::vector<uint32_t>{2, 5, 1, 3, 4}));
  EXPECT_EQ(order->log, (std::vector<std::string>{"changing 4", "before 4 aa  ", "after 4 zz  "}));
  order->log.clear();
  a.go_to(5);
  ASSERT_TRUE(a.set_deleted(true));  // leaves the order through its FOR condition
  ASSERT_TRUE(a.append_blank());
  ASSERT_TRUE(a.put(0, Value::text("ab")));
  ASSERT_TRUE(a.commit());
  // An appended record's entry goes in once, after its first write, with the key it then holds.
  EXPECT_EQ(order->log, (std::vector<std::string>{"changing 5", "before 5 cc  ", "after 5 cc  ",
                                                  "appended 6 ab  "}));
  EXPECT_EQ(walk(), (std::vector<uint32_t>{6, 2, 1, 3, 4}));
  order->log.clear();
  ASSERT_TRUE(a.pack());
  EXPECT_EQ(order->log, (std::vector<std::string>{"rebuild"}));
  EXPECT_EQ(walk(), (std::vector<uint32_t>{5, 2, 1, 3, 4}));
  order->log.clear();
  ASSERT_TRUE(a.append_blank());  // left as it is: its entry goes in, blank, when it is left
  EXPECT_EQ(order->log, std::vector<std::string>{});
  EXPECT_EQ(walk(), (std::vector<uint32_t>{6, 5, 2, 1, 3, 4}));
  EXPECT_EQ(order->log, (std::vector<std::string>{"appended 6     "}));
  ASSERT_TRUE(a.zap());
  EXPECT_EQ(walk(), std::vector<uint32_t>{});
  a.close_indexes();
  EXPECT_EQ(a.order_count(), 0);
  EXPECT_EQ(a.order(), 0);
}

TEST_F(TableOrders, IndexFilesNeedADriver) {
  ws.set_index_driver(nullptr);
  TableStatus st = ws.current().open_index(dir / "X.CDX");
  EXPECT_FALSE(st);
  EXPECT_NE(st.message.find("X.CDX"), std::string::npos);
  EXPECT_FALSE(ws.current().create_index(dir / "X.CDX", "NAME"));
}

}  // namespace
}  // namespace dv::test
