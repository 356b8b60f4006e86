// Short internal locks that a shared open keeps a moment after use (the append lock of a table,
// the update lock of an index file): another process gets them soon whatever this one does next,
// a run of appends here leaves another copy's index changes their turn, and a kept append lock
// that went with the file lock is never taken for held.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "../table/table_test_util.h"
#include "../table_cdx/cdx_test_util.h"
#include "platform/files.h"
#include "process_util.h"
#include "support/signal.h"

namespace dv::test {
namespace {

// A write lock on one byte, taken by an open file description of its own (which excludes the
// work area's description as another process would), held until the object goes.
class ByteHolder {
 public:
  ByteHolder(const std::string& path, off_t at) : fd_(::open(path.c_str(), O_RDWR)), at_(at) {}
  ~ByteHolder() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool take() { return set(F_WRLCK); }
  void drop() { set(F_UNLCK); }
  // Whether the byte is free to this description (tried, then given back).
  bool free_now() {
    if (!take()) return false;
    drop();
    return true;
  }

 private:
  bool set(short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at_;
    fl.l_len = 1;
    return ::fcntl(fd_, F_OFD_SETLK, &fl) == 0;
  }
  int fd_;
  off_t at_;
};

class KeptLocks : public TableTest {};

TEST_F(KeptLocks, TheAppendLockGoesSoonAndNeverOutlivesTheFileLock) {
  make("S.DBF", {{"WHO", 'N', 2, 0}, {"SEQ", 'N', 5, 0}});
  for (int i = 0; i < 3; ++i) add({"0", std::to_string(i + 1)});
  ws.close();
  const std::string table = dir / "S.DBF";
  ASSERT_TRUE(ws.open(table, Share::Shared));
  WorkArea& a = ws.current();
  ByteHolder other(table, 0x40000000);  // the append lock of a table without a structural index

  // This open does nothing more after its append: the lock is free again within moments.
  ASSERT_TRUE(a.append_blank());
  bool freed = false;
  for (int i = 0; i < 2000 && !freed; ++i) {
    freed = other.free_now();
    if (!freed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(freed) << "the append lock was still held two seconds after the append";

  // The file lock's range takes in the append byte; its release leaves nothing kept behind. (After
  // the pause that follows a timed release, so that this append keeps its lock again.)
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * kept_lock::kKeptPauseMs));
  ASSERT_TRUE(a.append_blank());
  ASSERT_TRUE(a.lock_file());
  a.unlock();
  ASSERT_TRUE(other.take()) << "the append byte is still held after the file lock went";
  EXPECT_FALSE(a.append_blank()) << "an append went on under another program's append lock";
  EXPECT_TRUE(ws.net_error());

  // Another program that holds the append lock for a moment is waited out.
  std::thread let_go([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(kept_lock::kKeptForMs / 2));
    other.drop();
  });
  EXPECT_TRUE(a.append_blank()) << "an append lock held for a moment elsewhere was not waited for";
  let_go.join();
  EXPECT_EQ(a.record_count(), 6u);
}

// One copy appends record after record without a pause (its append lock and index update lock
// kept between them); the other meanwhile changes key fields and appends records of its own, each
// step committed. Every change and every append of the second gets its lock in its time, and the
// tag is exact at the end.
TEST_F(KeptLocks, ARunOfAppendsLeavesAnotherCopysIndexChangesTheirTurn) {
  make("T.DBF", {{"SEQ", 'N', 6, 0}, {"WHO", 'N', 2, 0}});
  for (int i = 1; i <= 10; ++i) add({std::to_string(i), "0"});
  ASSERT_TRUE(ws.current().create_index(dir / "T", "SEQ"));
  ws.close();
  const std::string table = dir / "T.DBF";
  const std::string done = dir / "done";
  Signal go;

  pid_t appender = spawn([&] {
    Workspace w;
    w.install();
    if (!w.open(table, Share::Shared)) return 1;
    WorkArea& a = w.current();
    if (!go.wait()) return 2;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    struct stat st;
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
      if (i % 20 == 0 && ::stat(done.c_str(), &st) == 0) break;
      if (!a.append_blank() || !a.put(0, Value::number(100000 + i)) || !a.put(1, Value::number(1))) return 3;
    }
    return a.commit() ? 0 : 4;
  });
  pid_t changer = spawn([&] {
    struct Done {  // the appender stops when the changer ends, whatever way it ends
      const std::string& path;
      ~Done() {
        if (std::FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
      }
    } at_end{done};
    Workspace w;
    w.install();
    if (!w.open(table, Share::Shared)) return 1;
    WorkArea& a = w.current();
    if (!go.wait()) return 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the appends are under way
    for (int j = 0; j < 10; ++j) {
      a.go_to(1 + j);
      if (!a.lock_record()) return 3;
      if (!a.put(0, Value::number(500 + j)) || !a.put(1, Value::number(2))) return 4;
      a.unlock();
      // An append of its own, tried once, as the append row of a browse tries it.
      if (TableStatus st = a.append_blank(); !st) {
        std::fprintf(stderr, "append %d: %s\n", j, st.message.c_str());
        return 6;
      }
      if (!a.put(0, Value::number(900 + j)) || !a.put(1, Value::number(2))) return 7;
      if (TableStatus st = a.commit(); !st) {
        std::fprintf(stderr, "change %d: %s\n", j, st.message.c_str());
        return 5;
      }
    }
    return 0;
  });
  go.raise();
  go.raise();
  EXPECT_EQ(join(changer), 0) << "changer";
  EXPECT_EQ(join(appender), 0) << "appender";

  ASSERT_TRUE(ws.open(table, Share::Shared));
  WorkArea& a = ws.current();
  EXPECT_GT(a.record_count(), 10u);
  for (int j = 0; j < 10; ++j) {
    a.go_to(1 + j);
    EXPECT_EQ(a.get(0).num(), 500 + j);
  }
  int own = 0;
  for (uint32_t n = 11; n <= a.record_count(); ++n) {
    a.go_to(n);
    own += a.get(1).num() == 2;
  }
  EXPECT_EQ(own, 10) << "the second copy's appends";
  EXPECT_EQ(layer_walk(a, 1), model_walk(ws, a.number(), {"SEQ"}));
}

}  // namespace
}  // namespace dv::test
