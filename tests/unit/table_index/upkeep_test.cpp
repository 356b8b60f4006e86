// Upkeep: appends, key changes, FOR changes and delete marks keep every open order equal to the
// order computed from the table's data, in the reference files' tags (FOR, unique, descending)
// and in files this layer creates; the files stay sound pages and free list included, and their
// leaf pages read back from their stored bytes alone (as strict readers read them).
#include <random>

#include "platform/table/cdx/cdx.h"
#include "support/cdx_leaves.h"
#include "support/command.h"
#include "support/table_orders.h"

namespace dv::test {
namespace {

struct Named {
  std::string name;
  TagModel model;
};

class CdxUpkeep : public TableTest {
 protected:
  void check_all(const std::vector<Named>& tags, const std::string& when) {
    WorkArea& a = ws.current();
    uint32_t keep = a.recno();
    for (const Named& t : tags) {
      int n = 1;
      while (n <= a.order_count() && a.order_name(n) != t.name) ++n;
      ASSERT_LE(n, a.order_count()) << t.name;
      ASSERT_EQ(layer_walk(a, n), model_walk(ws, a.number(), t.model)) << t.name << " " << when;
    }
    a.set_order(0);
    a.go_to(keep);
  }
  void check_file(const std::string& path) {
    std::string err;
    auto ix = cdx::Index::open(path, cdx::Access::ReadOnly, &err);
    ASSERT_TRUE(ix) << err;
    EXPECT_EQ(ix->check(), "") << path;
  }
  // The leaf entries of a character tag, read from the stored bytes alone, keep the layout rule
  // and hold the key text's value of their record; gives them in stored order.
  std::vector<std::pair<std::string, uint32_t>> check_leaves(const std::string& path,
                                                             const std::string& tag,
                                                             const std::string& key) {
    SCOPED_TRACE(path + " " + tag);
    LeafRead got = read_leaves(path, tag);
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.faults, std::vector<std::string>{});
    WorkArea& a = ws.current();
    uint32_t keep = a.recno();
    RecordExpr k = compiled(key);
    for (auto& [bytes, rec] : got.entries) {
      a.go_to(rec);
      Value v;
      k.eval(v);
      EXPECT_EQ(bytes, v.str()) << "record " << rec;
    }
    a.go_to(keep);
    return got.entries;
  }
};

TEST_F(CdxUpkeep, ReferenceTagsFollowEveryChange) {
  copy_fixture(dir, "REFDATA.dbf");
  copy_fixture(dir, "REFDATA.fpt");
  copy_fixture(dir, "REFDATA.cdx");
  copy_fixture(dir, "BYCITY.cdx");
  ASSERT_TRUE(ws.open(dir / "REFDATA.dbf"));
  WorkArea& a = ws.current();
  ASSERT_TRUE(a.open_index(dir / "BYCITY.cdx"));
  const std::vector<Named> tags = {
      {"NAME", {"NAME"}}, {"AMOUNT", {"AMOUNT"}}, {"BDATE", {"BDATE"}},
      {"NAMEDATE", {"UPPER(NAME)+DTOS(BDATE)"}}, {"QTYDESC", {"QTY", "", false, true}},
      {"ACTNAME", {"UPPER(NAME)", "ACTIVE"}}, {"UCITY", {"CITY", "", true}},
      {"CITYQTY", {"CITY+STR(QTY,5)"}}, {"BYCITY", {"CITY"}}};
  const int name = a.field_index("NAME"), amount = a.field_index("AMOUNT"),
            bdate = a.field_index("BDATE"), qty = a.field_index("QTY"),
            active = a.field_index("ACTIVE"), city = a.field_index("CITY");
  std::mt19937 rng(5);
  auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
  auto change = [&](int what) {
    switch (what) {
      case 0: ASSERT_TRUE(a.put(name, Value::text(std::string(1, char('A' + pick(26))) + "upkeep" + std::to_string(pick(50))))); break;
      case 1: ASSERT_TRUE(a.put(amount, Value::number(double(pick(200000)) / 100 - 1000))); break;
      case 2: ASSERT_TRUE(a.put(bdate, Value::date(2440000 + pick(30000)))); break;
      case 3: ASSERT_TRUE(a.put(qty, Value::number(pick(2000) - 1000))); break;
      case 4: ASSERT_TRUE(a.put(active, Value::logic(pick(2) == 0))); break;
      case 5: ASSERT_TRUE(a.set_deleted(pick(2) == 0)); break;
    }
  };
  for (int batch = 0; batch < 6; ++batch) {
    for (int i = 0; i < 60; ++i) {
      if (pick(4) == 0) {
        ASSERT_TRUE(a.append_blank());
        // A new record's city, unique in the table, so that the unique tag takes it.
        ASSERT_TRUE(a.put(city, Value::text("NEWCITY" + std::to_string(a.recno()))));
      } else {
        a.go_to(1 + pick(int(a.record_count())));
      }
      for (int k = 0; k < 3; ++k) change(pick(6));
    }
    a.commit();
    check_all(tags, "batch " + std::to_string(batch));
    // Moving through an order while changing the key it walks on.
    a.set_order(1);
    a.go_top();
    a.skip(10);
    ASSERT_TRUE(a.put(name, Value::text("zzz last")));
    a.set_order(0);
  }
  check_all(tags, "end");
  for (const Named& t : tags)
    if (t.name != "BYCITY" && (t.name.find("NAME") != std::string::npos || t.name.find("CITY") != std::string::npos))
      check_leaves(dir / "REFDATA.cdx", t.name, t.model.key);
  ws.close();
  check_file(dir / "REFDATA.cdx");
  check_file(dir / "BYCITY.cdx");
  // The structural index opens again with the table, as current as it was left.
  ASSERT_TRUE(ws.open(dir / "REFDATA.dbf"));
  ASSERT_EQ(ws.current().order_count(), 8);
  ASSERT_TRUE(ws.current().open_index(dir / "BYCITY.cdx"));
  check_all(tags, "reopened");
}

TEST_F(CdxUpkeep, CreatedOrdersOfEveryKeyTypeFollowChanges) {
  make("T.DBF", {{"NAME", 'C', 12, 0}, {"QTY", 'N', 8, 2}, {"DAY", 'D', 8, 0}});
  WorkArea& a = ws.current();
  std::mt19937 rng(11);
  auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
  auto fill = [&] {
    ASSERT_TRUE(a.put(0, Value::text("N" + std::to_string(pick(300)))));
    ASSERT_TRUE(a.put(1, Value::number(double(pick(100000)) / 100 - 300)));
    ASSERT_TRUE(a.put(2, Value::date(pick(5) == 0 ? 0 : 2450000 + pick(4000))));
  };
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(a.append_blank());
    fill();
  }
  ASSERT_TRUE(a.create_index(dir / "BYNAME", "NAME"));
  ASSERT_TRUE(a.create_index(dir / "BYQTY.CDX", "QTY"));
  ASSERT_TRUE(a.create_index(dir / "BYDAY.CDX", "DAY"));
  ASSERT_TRUE(a.create_index(dir / "BYMIX.CDX", "UPPER(NAME)+STR(QTY,8,2)"));
  const std::vector<Named> tags = {{"BYNAME", {"NAME"}}, {"BYQTY", {"QTY"}}, {"BYDAY", {"DAY"}},
                                   {"BYMIX", {"UPPER(NAME)+STR(QTY,8,2)"}}};
  check_all(tags, "created");
  for (int batch = 0; batch < 8; ++batch) {
    for (int i = 0; i < 300; ++i) {
      if (pick(3) == 0) {
        ASSERT_TRUE(a.append_blank());
      } else {
        a.go_to(1 + pick(int(a.record_count())));
      }
      fill();
      if (pick(5) == 0) {
        ASSERT_TRUE(a.set_deleted(true));
      }
    }
    check_all(tags, "batch " + std::to_string(batch));
  }
  ws.close();
  for (const char* f : {"BYNAME.CDX", "BYQTY.CDX", "BYDAY.CDX", "BYMIX.CDX"}) check_file(dir / f);
}

TEST_F(CdxUpkeep, KeysWithBlanksKeepEveryLeafReadableByStrictReaders) {
  // Two C15 parts, the first often blank or short, so that shared prefixes run into its blanks;
  // records are appended and changed one at a time.
  copy_fixture(dir, "BLANKS.dbf");
  copy_fixture(dir, "BLANKS.cdx");
  ASSERT_TRUE(ws.open(dir / "BLANKS.dbf"));
  WorkArea& a = ws.current();
  const std::vector<Named> tags = {{"LF", {"L+F"}}, {"NAME", {"NAME"}}};
  const int l = a.field_index("L"), f = a.field_index("F"), name = a.field_index("NAME");
  std::mt19937 rng(55);
  const char* parts[] = {"", "", " ", "A", "AB", " LEAD", "A B", "SMITH", "SMITH  X", "A  C"};
  auto part = [&] { return Value::text(std::string(parts[rng() % 10]) + std::string(rng() % 2, 'Z')); };
  for (int batch = 0; batch < 5; ++batch) {
    for (int i = 0; i < 80; ++i) {
      if (rng() % 3 == 0) ASSERT_TRUE(a.append_blank());
      else a.go_to(1 + rng() % a.record_count());
      ASSERT_TRUE(a.put(l, part()));
      ASSERT_TRUE(a.put(f, part()));
      if (rng() % 2) {
        ASSERT_TRUE(a.put(name, part()));
      }
    }
    a.commit();
    check_all(tags, "batch " + std::to_string(batch));
    check_leaves(dir / "BLANKS.cdx", "LF", "L+F");
    check_leaves(dir / "BLANKS.cdx", "NAME", "NAME");
  }
  auto entries = check_leaves(dir / "BLANKS.cdx", "LF", "L+F");
  ASSERT_EQ(entries.size(), a.record_count());
  ws.close();
  check_file(dir / "BLANKS.cdx");
  // Perl's XBase::Index reads the same keys.
  if (std::system("command -v index_dump >/dev/null 2>&1") != 0) GTEST_SKIP() << "no index_dump";
  std::string want;
  for (auto& [k, r] : entries) want += k.substr(0, k.find_last_not_of(' ') + 1) + " " + std::to_string(r) + "\n";
  EXPECT_EQ(command_output("index_dump -type=char '" + (dir / "BLANKS.cdx") + "' LF 2>&1"), want);
}

TEST_F(CdxUpkeep, UniqueTagsListTheLowestRecordOfEveryKeyAfterEveryChange) {
  copy_fixture(dir, "REFDATA.dbf");
  copy_fixture(dir, "REFDATA.fpt");
  copy_fixture(dir, "REFDATA.cdx");
  ASSERT_TRUE(ws.open(dir / "REFDATA.dbf"));
  WorkArea& a = ws.current();
  const int city = a.field_index("CITY"), active = a.field_index("ACTIVE");
  // Beside the file's UCITY (CITY, unique), a unique tag with a FOR condition, built in bulk.
  {
    cdx::KeySorter keys(15);
    RecordExpr act = compiled("ACTIVE");
    for (uint32_t n = 1; n <= a.record_count(); ++n) {
      a.go_to(n);
      if (act.test()) keys.add(a.get(city).str().data(), n);
    }
    cdx::TagSpec spec{"UACT", 15, cdx::KeyType::Character, "CITY", "ACTIVE", true, false};
    cdx::IndexWriter w(dir / "UACT.cdx");
    ASSERT_TRUE(w.add_tag(spec, keys));
    ASSERT_TRUE(w.commit());
  }
  ASSERT_TRUE(a.open_index(dir / "UACT.cdx"));
  const std::vector<Named> tags = {{"UCITY", {"CITY", "", true}}, {"UACT", {"CITY", "ACTIVE", true}}};
  check_all(tags, "opened");
  int ucity = 1;
  while (a.order_name(ucity) != "UCITY") ++ucity;

  // The record UCITY lists for "Berlin" moves to another city: the next one takes its place.
  a.set_order(ucity);
  ASSERT_TRUE(a.seek(Value::text("Berlin")));
  uint32_t listed = a.recno();
  ASSERT_TRUE(a.put(city, Value::text("Nowhere")));
  a.commit();
  ASSERT_TRUE(a.seek(Value::text("Berlin")));
  EXPECT_GT(a.recno(), listed);
  a.set_order(0);
  check_all(tags, "Berlin moved");

  // Random changes of the key and of the FOR condition, appends and delete marks.
  std::mt19937 rng(2);
  const char* cities[] = {"Berlin", "Paris", "Oslo", "", "Rome", "Nowhere"};
  for (int i = 1; i <= 300; ++i) {
    if (rng() % 8 == 0) ASSERT_TRUE(a.append_blank());
    else a.go_to(1 + rng() % a.record_count());
    switch (rng() % 4) {
      case 0: ASSERT_TRUE(a.put(active, Value::logic(rng() % 2 == 0))); break;
      case 1: ASSERT_TRUE(a.set_deleted(rng() % 2 == 0)); break;
      default: ASSERT_TRUE(a.put(city, Value::text(cities[rng() % 6]))); break;
    }
    if (i % 3 == 0) check_all(tags, "change " + std::to_string(i));
  }
  ws.close();
  check_file(dir / "REFDATA.cdx");
  check_file(dir / "UACT.cdx");
}

}  // namespace
}  // namespace dv::test
