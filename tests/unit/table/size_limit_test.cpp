// A table file never passes 2^31 - 1 bytes: appends of every kind and copies to a table stop before
// the record that would pass it, keep what came before it whole and say so. The tables near the
// limit are sparse (their old records are a hole in the file).
#include <sys/stat.h>

#include <string>

#include "support/table_test.h"

namespace dv::test {
namespace {

// 97-byte header, 1000-byte records: 2,147,483 records make 2,147,483,098 bytes, one more would
// make 2,147,484,098.
constexpr uint64_t kHeader = 97, kRecord = 1000, kLimit = 0x7FFFFFFF;
constexpr uint32_t kMost = 2147483;

class SizeLimit : public TableTest {
 protected:
  void SetUp() override {
    make("BIG.DBF", {{"SEQ", 'N', 6, 0}, {"NAME", 'C', 993, 0}});
    ws.close();
    std::string sdf;
    for (int i = 1; i <= 10; ++i) sdf += std::to_string(100000 + i) + "line" + std::to_string(i) + "\r\n";
    spit(dir / "TEN.TXT", sdf);
  }
  std::string table() const { return dir / "BIG.DBF"; }
  // The table with room for three more records, open in the selected area.
  void near_limit(Share share) {
    ws.close();
    grow_sparse(table(), kMost - 3);
    auto st = ws.open(table(), share);
    ASSERT_TRUE(st) << st.message;
  }
  // On disk: the header counts kMost records, the file ends with 0x1A right after the last and is
  // within the limit, and the records appended last hold SEQ first, first + 1, first + 2.
  void full_on_disk(int first) {
    ws.close();
    struct stat s {};
    ASSERT_EQ(::stat(table().c_str(), &s), 0);
    EXPECT_EQ(uint64_t(s.st_size), kHeader + uint64_t(kMost) * kRecord + 1);
    EXPECT_LE(uint64_t(s.st_size), kLimit);
    ASSERT_TRUE(ws.open(table()));
    WorkArea& a = ws.current();
    EXPECT_EQ(a.record_count(), kMost);
    for (uint32_t i = 0; i < 3; ++i) {
      a.go_to(kMost - 2 + i);
      EXPECT_EQ(a.get(0).num(), first + i) << kMost - 2 + i;
    }
    int fd = ::open(table().c_str(), O_RDONLY);
    char last = 0;
    EXPECT_EQ(::pread(fd, &last, 1, s.st_size - 1), 1);
    ::close(fd);
    EXPECT_EQ(last, '\x1A');
  }
  static void says_full(const TableStatus& st) {
    EXPECT_FALSE(st);
    EXPECT_FALSE(st.stopped);
    EXPECT_NE(st.message.find("BIG.DBF: full"), std::string::npos) << st.message;
    EXPECT_NE(st.message.find("2147483647 bytes"), std::string::npos) << st.message;
  }
};

TEST_F(SizeLimit, AppendFromTextStopsAtTheLimit) {
  struct Case {
    const char* what;
    Share share;
    bool other_locks_a_record;  // the file lock is refused: records go in one by one
  } cases[] = {{"exclusive, in bulk", Share::Exclusive, false},
               {"shared, in bulk under the file lock", Share::Shared, false},
               {"shared, one by one", Share::Shared, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    near_limit(c.share);
    Workspace other;
    if (c.other_locks_a_record) {
      ASSERT_TRUE(other.open(table(), Share::Shared));
      ASSERT_TRUE(other.current().lock_record(1));
    }
    WorkArea& a = ws.current();
    TableStatus st = a.append_from(dir / "TEN.TXT", Transfer::Sdf, {});
    says_full(st);
    EXPECT_EQ(a.recno(), kMost);
    other.close();
    full_on_disk(100001);
  }
}

TEST_F(SizeLimit, AppendFromTableStopsAtTheLimit) {
  ws.select(2);
  make("TEN.DBF", {{"SEQ", 'N', 6, 0}, {"NAME", 'C', 993, 0}});
  for (int i = 1; i <= 10; ++i) add({std::to_string(200000 + i), "x"});
  ws.close();
  ws.select(1);
  for (Share share : {Share::Exclusive, Share::Shared}) {
    near_limit(share);
    says_full(ws.current().append_from(dir / "TEN.DBF", Transfer::Table, {}));
    full_on_disk(200001);
  }
}

TEST_F(SizeLimit, AppendBlankIsRefusedPastTheLimit) {
  for (Share share : {Share::Exclusive, Share::Shared}) {
    near_limit(share);
    WorkArea& a = ws.current();
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(a.append_blank());
      ASSERT_TRUE(a.put(0, Value::number(300001 + i)));
    }
    TableStatus st = a.append_blank();
    says_full(st);
    EXPECT_FALSE(ws.net_error());  // no other program to wait for
    EXPECT_EQ(a.recno(), kMost);
    full_on_disk(300001);
  }
}

// The copy writes its records for real, two gigabytes of them: records of 40 KB keep the walk
// short.
TEST_F(SizeLimit, CopyToTableKeepsWhatFitsAndSaysSo) {
  std::vector<FieldSpec> wide{{"SEQ", 'N', 6, 0}};
  for (int i = 0; i < 40; ++i) wide.push_back({"C" + std::to_string(i), 'C', 1000, 0});
  ASSERT_TRUE(Workspace::create_table(dir / "WIDE.DBF", wide));
  const uint64_t header = 32 * 42 + 1, record = 40007;
  const uint32_t most = uint32_t((kLimit - 1 - header) / record);
  grow_sparse(dir / "WIDE.DBF", most + 2);  // past the limit, as another program may have left it
  ASSERT_TRUE(ws.open(dir / "WIDE.DBF"));
  TableStatus st = ws.current().copy_to(dir / "OUT.DBF", Transfer::Table, {});
  EXPECT_FALSE(st);
  EXPECT_EQ(st.message, dir / "OUT.DBF" + ": full: a table may hold at most 2 GB (2147483647 bytes); " +
                            std::to_string(most) + " records copied");
  ws.close();
  struct stat s {};
  ASSERT_EQ(::stat((dir / "OUT.DBF").c_str(), &s), 0);
  EXPECT_EQ(uint64_t(s.st_size), header + uint64_t(most) * record + 1);
  ASSERT_TRUE(ws.open(dir / "OUT.DBF"));
  EXPECT_EQ(ws.current().record_count(), most);
}

}  // namespace
}  // namespace dv::test
