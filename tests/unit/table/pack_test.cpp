// Pack and zap: exclusive use only; the new table is written beside the old one and renamed over
// it, so the old file is never changed in place.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/table_test.h"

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

// A directory the user may not write, holding a table the user may: the work file of the pack
// cannot be made there. The failure names that file (not the table, which could be written) and
// the table stays as it was. Run as an ordinary user in a child process.
TEST_F(TablePack, WorkFileThatCannotBeMadeIsNamed) {
  ws.close();
  const std::string before = file_bytes(dir / "P.DBF");
  constexpr uid_t kNobody = 65534;
  const bool root = ::geteuid() == 0;  // root writes anywhere: the child becomes nobody
  if (root) {
    ASSERT_EQ(::chown((dir / "P.DBF").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown((dir / "P.FPT").c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    std::string message = "cannot become an ordinary user";
    if (!root || (::setgid(kNobody) == 0 && ::setuid(kNobody) == 0)) {
      Workspace w;
      TableStatus st = w.open(dir / "P.DBF", Share::Exclusive);
      message = st ? (st = w.current().pack()).message : "open: " + st.message;
    }
    (void)!::write(out[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string message;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) message.append(buf, size_t(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::chmod(dir.path().c_str(), 0700);
  const std::string work = dir / ".P.DBF";
  EXPECT_EQ(message.substr(0, work.size()), work) << message;
  EXPECT_NE(message.find(": cannot create: Permission denied"), std::string::npos) << message;
  EXPECT_TRUE(file_bytes(dir / "P.DBF") == before);
}

}  // namespace
}  // namespace dv::test
