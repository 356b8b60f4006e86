// Pack and zap: exclusive use only; the new table is written beside the old one and renamed over
// it, so the old file is never changed in place.
#include <sys/stat.h>
#include <unistd.h>

#include "table_test_util.h"

namespace dv::test {
namespace {

class TablePack : public TableTest {
 protected:
  void SetUp() override {
    make("P.DBF", {{"ID", 'N', 3, 0}, {"NOTE", 'M', 10, 0}});
    for (int i = 1; i <= 10; ++i) {
      add({std::to_string(i), "memo " + std::to_string(i)});
      if (i % 3 == 0) {
        ASSERT_TRUE(ws.current().set_deleted(true));
      }
    }
    ASSERT_TRUE(ws.current().commit());
  }
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    WorkArea& a = ws.current();
    for (a.go_top(); !a.eof(); a.skip()) out.push_back(std::string(a.raw(0)) + "=" + a.get(1).str());
    return out;
  }
  size_t files_in_dir() {
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) n += e.is_regular_file();
    return n;
  }
};

TEST_F(TablePack, RemovesDeletedRecordsBesideTheOldFile) {
  ASSERT_EQ(::link((dir / "P.DBF").c_str(), (dir / "OLD.DBF").c_str()), 0);
  std::string before = file_bytes(dir / "P.DBF");
  size_t files = files_in_dir();
  ASSERT_TRUE(ws.current().pack());
  EXPECT_EQ(file_bytes(dir / "OLD.DBF"), before);  // the old file was never written
  EXPECT_EQ(files_in_dir(), files);           // no work file left behind
  EXPECT_EQ(ws.current().recno(), 1u);
  std::vector<std::string> expected = {"  1=memo 1", "  2=memo 2", "  4=memo 4", "  5=memo 5",
                                       "  7=memo 7", "  8=memo 8", " 10=memo 10"};
  EXPECT_EQ(ids(), expected);
  std::string after = file_bytes(dir / "P.DBF");
  EXPECT_EQ(after.size(), 32u * 3 + 1 + 7 * 14 + 1);
  EXPECT_EQ(after[4], 7);
  // The area goes on working on the new file, still held exclusive.
  add({"11", "memo 11"});
  ASSERT_TRUE(ws.current().commit());
  EXPECT_EQ(ws.current().record_count(), 8u);
  Workspace other;
  TableStatus st = other.open(dir / "P.DBF", Share::Shared);
  EXPECT_FALSE(st);
  EXPECT_TRUE(other.net_error());
}

TEST_F(TablePack, ZapEmptiesTableAndMemoFile) {
  ASSERT_TRUE(ws.current().zap());
  EXPECT_EQ(ws.current().record_count(), 0u);
  EXPECT_TRUE(ws.current().eof());
  EXPECT_EQ(file_bytes(dir / "P.DBF").size(), 32u * 3 + 1 + 1);
  EXPECT_EQ(file_bytes(dir / "P.FPT").size(), 1024u);
  add({"1", "again"});
  EXPECT_EQ(ids(), std::vector<std::string>{"  1=again"});
}

// Other programs read the date of last update from header bytes 1-3: pack and zap write it.
TEST_F(TablePack, PackAndZapWriteTheDateOfLastUpdate) {
  for (auto op : {&WorkArea::pack, &WorkArea::zap}) {
    set_update_date(2027, 3, 4);
    ASSERT_TRUE((ws.current().*op)());
    std::string h = file_bytes(dir / "P.DBF");
    EXPECT_EQ(std::vector<int>({h[1], h[2], h[3]}), std::vector<int>({127, 3, 4}));
  }
}

TEST_F(TablePack, NeedsExclusiveUse) {
  ws.close();
  ASSERT_TRUE(ws.open(dir / "P.DBF", Share::Shared));
  for (auto op : {&WorkArea::pack, &WorkArea::zap}) {
    TableStatus st = (ws.current().*op)();
    EXPECT_FALSE(st);
    EXPECT_NE(st.message.find("exclusive"), std::string::npos) << st.message;
  }
  EXPECT_EQ(ws.current().record_count(), 10u);
}

}  // namespace
}  // namespace dv::test
