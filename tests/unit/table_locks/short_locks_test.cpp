// The layer's own short locks (the append lock of a table, the update lock of an index file):
// another copy gets them within moments whatever this one does, they are never open to another
// copy while their holder uses them or holds the file lock, and a copy appending without pause
// leaves another copy's appends and key changes their turn.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "platform/table/cdx/cdx.h"
#include "platform/table/disk/locks.h"
#include "process_util.h"
#include "support/signal.h"
#include "support/table_orders.h"
#include "support/table_test.h"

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

class ShortLocks : public TableTest {};

TEST_F(ShortLocks, TheAppendLockGoesWithTheAppendAndNeverOutlivesTheFileLock) {
  make("S.DBF", {{"WHO", 'N', 2, 0}, {"SEQ", 'N', 5, 0}});
  for (int i = 0; i < 3; ++i) add({"0", std::to_string(i + 1)});
  ws.close();
  const std::string table = dir / "S.DBF";
  ASSERT_TRUE(ws.open(table, Share::Shared));
  WorkArea& a = ws.current();
  ByteHolder other(table, 0x40000000);  // the append lock of a table without a structural index

  // The append is over: the lock is free to another copy at once.
  ASSERT_TRUE(a.append_blank());
  EXPECT_TRUE(other.free_now()) << "the append lock outlived the append";

  // The file lock's range takes in the append byte: after an append, under the file lock, it stays
  // closed to another copy however long this one waits, and its release leaves nothing behind.
  ASSERT_TRUE(a.append_blank());
  ASSERT_TRUE(a.lock_file());
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(other.free_now()) << "the append byte opened under the file lock";
  a.unlock();
  ASSERT_TRUE(other.take()) << "the append byte is still held after the file lock went";
  EXPECT_FALSE(a.append_blank()) << "an append went on under another program's append lock";
  EXPECT_TRUE(ws.net_error());

  // Another program that holds the append lock for a moment is waited out.
  std::thread let_go([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    other.drop();
  });
  EXPECT_TRUE(a.append_blank()) << "an append lock held for a moment elsewhere was not waited for";
  let_go.join();
  EXPECT_EQ(a.record_count(), 6u);
}

// An update of an index file holds its update lock from begin to end, however long it lasts, and
// gives it back at its end.
TEST_F(ShortLocks, AnIndexUpdateHoldsItsLockUntilItEnds) {
  make("U.DBF", {{"SEQ", 'N', 6, 0}});
  add({"1"});
  ASSERT_TRUE(ws.current().create_index(dir / "U", "SEQ"));
  ws.close();
  const std::string path = dir / "U.CDX";
  std::string err;
  auto ix = cdx::Index::open(path, cdx::Access::Shared, &err);
  ASSERT_TRUE(ix) << err;
  ByteHolder other(path, 0x7FFFFFFE);
  ASSERT_TRUE(ix->begin_update());
  ASSERT_TRUE(ix->insert(0, std::string(8, 'A'), 2));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(other.free_now()) << "the update lock opened during the update";
  ASSERT_TRUE(ix->end_update());
  EXPECT_TRUE(other.free_now()) << "the update lock outlived the update";
}

// The p-th part (0..1) of the sorted times.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// One copy appends record after record without a pause, each committed and unlocked; the other
// meanwhile, every 100 ms as the append row of a browse does, appends a record (tried once) and
// changes the key of a record of its own. Not one of the second's appends is refused, its key
// changes wait little for the index update lock, and the tag lists every record at the end.
TEST_F(ShortLocks, ACopyAppendingWithoutPauseLeavesAnotherCopyItsTurn) {
  make("T.DBF", {{"SEQ", 'N', 6, 0}, {"WHO", 'N', 2, 0}});
  for (int i = 1; i <= 10; ++i) add({std::to_string(i), "0"});
  ASSERT_TRUE(ws.current().create_index(dir / "T", "SEQ"));
  ws.close();
  const std::string table = dir / "T.DBF";
  const std::string done = dir / "done";
  const std::string times = dir / "times";
  constexpr int kRounds = 25;
  Signal go;

  pid_t appender = spawn([&] {
    Workspace w;
    w.install();
    if (!w.open(table, Share::Shared)) return 1;
    WorkArea& a = w.current();
    if (!go.wait()) return 2;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    struct stat st;
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
      if (::stat(done.c_str(), &st) == 0) return 0;
      if (!a.append_blank() || !a.put(0, Value::number(100000 + i)) || !a.put(1, Value::number(1))) return 3;
      if (!a.commit()) return 4;
      a.unlock();
    }
    return 5;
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
    std::FILE* out = std::fopen(times.c_str(), "w");
    if (!out) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the appends are under way
    for (int j = 0; j < kRounds; ++j) {
      // An append, tried once, as the append row tries it.
      if (TableStatus st = a.append_blank(); !st) {
        std::fprintf(stderr, "append %d: %s\n", j, st.message.c_str());
        return 4;
      }
      const uint32_t own = a.recno();
      if (!a.put(0, Value::number(900 + j)) || !a.put(1, Value::number(2)) || !a.commit()) return 5;
      a.unlock();
      // A key change of the record just appended, timed from its lock to its release.
      const auto t0 = std::chrono::steady_clock::now();
      a.go_to(own);
      if (!a.lock_record()) return 6;
      if (!a.put(0, Value::number(500 + j))) return 7;
      a.unlock();  // writes the record and its index entries
      const double waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (TableStatus st = a.commit(); !st) {  // tells a write that failed in the unlock
        std::fprintf(stderr, "change %d: %s\n", j, st.message.c_str());
        return 8;
      }
      std::fprintf(out, "%f\n", waited);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::fclose(out) == 0 ? 0 : 9;
  });
  go.raise();
  go.raise();
  EXPECT_EQ(join(changer), 0) << "changer";
  EXPECT_EQ(join(appender), 0) << "appender";

  std::vector<double> ms;
  if (std::FILE* in = std::fopen(times.c_str(), "r")) {
    for (double t; std::fscanf(in, "%lf", &t) == 1;) ms.push_back(t);
    std::fclose(in);
  }
  ASSERT_EQ(ms.size(), size_t(kRounds));
  EXPECT_LE(percentile(ms, 0.99), 100.0) << "key changes waited too long for the index";

  ASSERT_TRUE(ws.open(table, Share::Shared));
  WorkArea& a = ws.current();
  EXPECT_GT(a.record_count(), 10u + kRounds);
  int own = 0;
  for (uint32_t n = 11; n <= a.record_count(); ++n) {
    a.go_to(n);
    if (a.get(1).num() == 2) {
      EXPECT_EQ(a.get(0).num(), 500 + own) << "record " << n;
      ++own;
    }
  }
  EXPECT_EQ(own, kRounds) << "the second copy's appends";
  EXPECT_EQ(layer_walk(a, 1), model_walk(ws, a.number(), {"SEQ"}));
}

// A program's appends made back to back keep their records locked and out of the index only until
// its next call of another kind; then every one of them is listed and free to another copy, while
// the lock of the record it stands on, and another copy's lock on a record appended between them,
// stay. Appends with a pause between them (a user's) are listed one by one as they are left. With
// a structural index (record lock bytes counting down from the top) and with an index file of its
// own (lock bytes a record length apart).
TEST_F(ShortLocks, BackToBackAppendsAreListedAndFreedAtTheNextCall) {
  for (const bool structural : {true, false}) {
    SCOPED_TRACE(structural ? "structural index" : "index file of its own");
    const std::string name = structural ? "B" : "C";
    make(name + ".DBF", {{"SEQ", 'N', 6, 0}});
    for (int i = 1; i <= 3; ++i) add({std::to_string(i)});
    ASSERT_TRUE(ws.current().create_index(dir / (structural ? name : "OWN"), "SEQ"));
    ws.close();
    const std::string table = dir / (name + ".DBF");
    auto open_both = [&](Workspace& w) {
      ASSERT_TRUE(w.open(table, Share::Shared));
      if (!structural) {
        ASSERT_TRUE(w.current().open_index(dir / "OWN.CDX"));
      }
      w.current().set_order(1);
    };
    open_both(ws);
    Workspace other;
    other.install();
    open_both(other);
    WorkArea& a = ws.current();
    WorkArea& b = other.current();
    ws.install();
    uint8_t hl[2] = {};
    {
      const int fd = ::open(table.c_str(), O_RDONLY);
      ASSERT_EQ(::pread(fd, hl, 2, 8), 2);
      ::close(fd);
    }
    const uint32_t header_len = uint32_t(hl[0] | hl[1] << 8);
    auto byte_of = [&](uint32_t n) { return off_t(lock::record_offset(structural, n, header_len, 7)); };
    auto append = [&](Workspace& w, WorkArea& x, int seq) {
      w.install();
      ASSERT_TRUE(x.append_blank());
      ASSERT_TRUE(x.put(0, Value::number(seq)));
    };

    // Back to back: records 4, 6, 7 by this copy, 5 by the other between them.
    append(ws, a, 104);
    append(other, b, 105);
    append(ws, a, 106);
    append(ws, a, 107);
    ws.install();
    a.go_to(7);  // the run ends
    for (uint32_t n : {4u, 6u})
      EXPECT_TRUE(ByteHolder(table, byte_of(n)).free_now()) << "record " << n << " still locked";
    EXPECT_FALSE(ByteHolder(table, byte_of(5)).free_now()) << "the other copy's lock on record 5 went";
    EXPECT_FALSE(ByteHolder(table, byte_of(7)).free_now()) << "the record stood on lost its lock";
    other.install();
    b.unlock();
    for (int seq : {104, 106, 107}) {
      EXPECT_TRUE(b.seek(Value::number(seq))) << seq << " not in the other copy's index";
      EXPECT_EQ(b.recno(), uint32_t(seq - 100));
    }

    // A pause between two appends: the first is listed and free as soon as the second is made.
    ws.install();
    a.unlock();
    append(ws, a, 108);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    append(ws, a, 109);
    EXPECT_TRUE(ByteHolder(table, byte_of(8)).free_now()) << "a user's appended record stayed locked";
    other.install();
    EXPECT_TRUE(b.seek(Value::number(108))) << "a user's appended record waited to be listed";
    ws.install();
    a.unlock();
    other.close_all();
    ws.close_all();
  }
}

}  // namespace
}  // namespace dv::test
