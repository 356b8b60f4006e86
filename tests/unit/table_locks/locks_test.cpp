// Sharing between real processes: the lock places of the shared lock scheme, record and file locks
// refused across processes, shared against exclusive use, concurrent appends and memo saves.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "process_util.h"
#include "support/signal.h"
#include "support/table_test.h"

namespace dv::test {
namespace {

// Runs child(1) and child(2) in two processes that start together when go is raised; both must
// exit with 0.
void run_two(const std::function<std::function<int()>(int)>& child, Signal& go) {
  pid_t c1 = spawn(child(1)), c2 = spawn(child(2));
  // go is raised twice, once for each of the two children, and only after both have been spawned,
  // so neither child starts its work before the other exists.
  go.raise();
  go.raise();
  EXPECT_EQ(join(c1), 0) << "child 1";
  EXPECT_EQ(join(c2), 0) << "child 2";
}

class TableSharing : public TableTest {
 protected:
  void SetUp() override {
    // Each record is 18 bytes: the deletion flag plus field widths 2, 5 and 10. The three seed
    // records carry WHO 0 and SEQ 1 to 3.
    make("S.DBF", {{"WHO", 'N', 2, 0}, {"SEQ", 'N', 5, 0}, {"NOTE", 'M', 10, 0}});
    for (int i = 0; i < 3; ++i) add({"0", std::to_string(i + 1)});
    ws.close();
  }
  std::string table() const { return dir / "S.DBF"; }
};

TEST_F(TableSharing, LocksSitAtTheSchemePlaces) {
  // hl is the header length: 32 header bytes, three 32-byte field descriptors and one terminator
  // byte, so 129. rl is 18. Record n locks byte 0x40000000 + hl + (n - 1) * rl, so record 2 locks
  // 0x40000000 + 147.
  const off_t hl = 32 * 4 + 1, rl = 1 + 2 + 5 + 10;
  ASSERT_TRUE(ws.open(table(), Share::Shared));
  WorkArea& a = ws.current();
  // Another description's write lock is refused while a read lock is held, so this call detects
  // the read-type use lock.
  EXPECT_TRUE(held_elsewhere(table(), 0x7FFFFFFF, 1));  // the shared use lock (read)
  ASSERT_TRUE(a.lock_record(2));
  EXPECT_TRUE(held_elsewhere(table(), 0x40000000 + hl + rl, 1));
  // Record 1's byte, at offset hl, must be free, which shows the lock lands on record 2's own
  // byte.
  EXPECT_FALSE(held_elsewhere(table(), 0x40000000 + hl, 1));
  ASSERT_TRUE(a.lock_record(3));  // releases record 2
  EXPECT_FALSE(held_elsewhere(table(), 0x40000000 + hl + rl, 1));
  EXPECT_TRUE(held_elsewhere(table(), 0x40000000 + hl + 2 * rl, 1));
  a.unlock();
  // This range runs from 0x40000000 through 0x7FFFFFFE, covering every record byte and the
  // file-lock range but not the use-lock byte at 0x7FFFFFFF.
  EXPECT_FALSE(held_elsewhere(table(), 0x40000000, 0x3FFFFFFF));
  ASSERT_TRUE(a.lock_file());
  // The file lock is probed at both ends of its range, the first record byte and the top byte just
  // below the use lock.
  EXPECT_TRUE(held_elsewhere(table(), 0x40000000, 1));
  EXPECT_TRUE(held_elsewhere(table(), 0x7FFFFFFE, 1));
  a.unlock();
  EXPECT_FALSE(held_elsewhere(table(), 0x40000000, 0x3FFFFFFF));
  EXPECT_TRUE(held_elsewhere(table(), 0x7FFFFFFF, 1));  // the use lock stays
  // A table with a structural index: records count down from 0x7FFFFFFE.
  ws.close();
  ASSERT_TRUE(ws.open(table()));
  // Flag 1 marks a structural index, which moves record locks to count down from the top.
  ASSERT_TRUE(ws.current().set_table_flags(1));
  ws.close();
  ASSERT_TRUE(ws.open(table(), Share::Shared));
  ASSERT_TRUE(ws.current().lock_record(2));
  // Under the structural index, record n locks 0x7FFFFFFE - n, so record 2 locks 0x7FFFFFFC.
  EXPECT_TRUE(held_elsewhere(table(), 0x7FFFFFFE - 2, 1));
  EXPECT_FALSE(held_elsewhere(table(), 0x40000000 + hl + rl, 1));
  ws.close();
  // With a length of 0, fcntl tests from offset 0 to the end of the file and beyond.
  EXPECT_FALSE(held_elsewhere(table(), 0, 0));  // closing drops everything
}

TEST_F(TableSharing, RecordAndFileLocksAreRefusedToTheOtherProcess) {
  ASSERT_TRUE(ws.open(table(), Share::Shared));
  ASSERT_TRUE(ws.current().lock_record(2));
  Signal checked, released;
  // Each distinct nonzero return value names the step that failed.
  pid_t child = spawn([&] {
    Workspace w;
    if (!w.open(table(), Share::Shared)) return 1;
    WorkArea& a = w.current();
    // This must fail because the parent still holds record 2, while record 3 must succeed.
    if (a.lock_record(2)) return 2;
    if (!a.lock_record(3)) return 3;
    if (a.lock_file()) return 4;
    a.go_to(2);
    if (a.put(1, Value::number(5))) return 5;  // writing needs the lock
    checked.raise();
    if (!released.wait()) return 6;
    if (!a.lock_record(2)) return 7;
    if (!a.put(1, Value::number(42))) return 8;
    a.unlock();
    return 0;
  });
  // The parent keeps its lock until the child reports its refusals, so those checks cannot race
  // the release.
  ASSERT_TRUE(checked.wait());
  ws.current().unlock();
  released.raise();
  EXPECT_EQ(join(child), 0);
  ws.current().go_to(2);
  EXPECT_EQ(ws.current().get(1).num(), 42);  // seen through the map without re-reading
}

TEST_F(TableSharing, FileLockRefusesAppendsAndRaisesTheNetworkError) {
  ASSERT_TRUE(ws.open(table(), Share::Shared));
  ASSERT_TRUE(ws.current().lock_file());
  pid_t child = spawn([&] {
    Workspace w;
    if (!w.open(table(), Share::Shared)) return 1;
    // The parent's file lock must refuse the append with a network error and leave the count at 3.
    if (w.current().append_blank()) return 2;
    if (!w.net_error()) return 3;
    if (w.current().lock_record(1)) return 4;
    if (w.current().record_count() != 3) return 5;
    return 0;
  });
  EXPECT_EQ(join(child), 0);
}

TEST_F(TableSharing, ExclusiveUseRefusesSharedOpens) {
  struct Case {
    Share mine, theirs;
    bool refused;
  } cases[] = {{Share::Exclusive, Share::Shared, true},
               {Share::Exclusive, Share::Exclusive, true},
               {Share::Shared, Share::Exclusive, true},
               {Share::Shared, Share::Shared, false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(ws.open(table(), c.mine));
    pid_t child = spawn([&] {
      Workspace w;
      // The child opens into area 4, and after a refusal that area must still be unused.
      w.select(4);
      TableStatus st = w.open(table(), c.theirs);
      // A status that converts to true means the open succeeded, which must be the opposite of
      // refused.
      if (bool(st) == c.refused) return 1;
      if (w.net_error() != c.refused) return 2;
      if (c.refused && w.current().used()) return 3;
      return 0;
    });
    EXPECT_EQ(join(child), 0) << int(c.mine) << int(c.theirs);
    // Closing before the next case means each case starts with no use lock held.
    ws.close();
  }
}

TEST_F(TableSharing, ConcurrentAppendsAllArrive) {
  constexpr int kEach = 500;
  Signal go;
  auto appender = [&](int who) {
    return [&, who] {
      Workspace w;
      if (TableStatus st = w.open(table(), Share::Shared); !st) {
        std::fprintf(stderr, "appender %d: %s\n", who, st.message.c_str());
        return 1;
      }
      WorkArea& a = w.current();
      if (!go.wait()) return 2;
      for (int i = 0; i < kEach; ++i) {
        // A refused append is retried only when it raised the network error, meaning the other
        // process held the lock. Any other failure ends the child with 3.
        while (!a.append_blank()) {
          if (!w.net_error()) return 3;
        }
        if (!a.put(0, Value::number(who)) || !a.put(1, Value::number(i))) return 4;
        // Unlocking releases the appended record so the other appender can proceed.
        a.unlock();
      }
      return 0;
    };
  };
  run_two(appender, go);
  ASSERT_TRUE(ws.open(table(), Share::Shared));
  WorkArea& a = ws.current();
  // Expected count: 3 seed records plus 2 * 500, so 1003.
  ASSERT_EQ(a.record_count(), 3u + 2 * kEach);
  std::string bytes = file_bytes(table());
  // Expected size: 129 header bytes + 1003 * 18 record bytes + 1 end marker, so 18184.
  EXPECT_EQ(bytes.size(), 32u * 4 + 1 + (3 + 2 * kEach) * 18 + 1);
  EXPECT_EQ(bytes.back(), '\x1A');
  // 1000 distinct (WHO, SEQ) pairs prove that no append overwrote another.
  std::set<std::pair<int, int>> seen;
  // Starting at record 4 skips the three seed records.
  for (a.go_to(4); !a.eof(); a.skip())
    seen.insert({int(a.get(0).num()), int(a.get(1).num())});
  EXPECT_EQ(seen.size(), size_t(2 * kEach));
}

TEST_F(TableSharing, ConcurrentMemoSavesBothSurvive) {
  constexpr int kEach = 150;
  Signal go;
  auto writer = [&](int who) {
    return [&, who] {
      Workspace w;
      if (!w.open(table(), Share::Shared)) return 1;
      WorkArea& a = w.current();
      if (!go.wait()) return 2;
      for (int i = 0; i < kEach; ++i) {
        // The retry here does not check the error kind.
        while (!a.append_blank()) {
        }
        if (!a.put(0, Value::number(who)) || !a.put(1, Value::number(i))) return 3;
        // Lengths cycle between 40 and 339. For example, i = 1 gives 77 and i = 10 gives 40 + 370
        // % 300 = 110.
        std::string text(size_t(40 + (i * 37) % 300), char('a' + who));
        if (!a.write_memo(2, text + std::to_string(i))) return 4;
        // Growing a memo moves it to newly allocated blocks.
        if (!a.write_memo(2, text + text + std::to_string(i))) return 5;
        a.unlock();
      }
      return 0;
    };
  };
  run_two(writer, go);
  ASSERT_TRUE(ws.open(table(), Share::Shared));
  WorkArea& a = ws.current();
  int checked = 0;
  for (a.go_to(4); !a.eof(); a.skip()) {
    int who = int(a.get(0).num()), i = int(a.get(1).num());
    std::string text(size_t(40 + (i * 37) % 300), char('a' + who));
    // Each memo must hold the second, doubled write, so neither process lost the other's blocks.
    EXPECT_EQ(a.get(2).str(), text + text + std::to_string(i)) << who << "/" << i;
    ++checked;
  }
  EXPECT_EQ(checked, 2 * kEach);
}

TEST_F(TableSharing, OtherProcessesAppendsAreSeenWithoutReopening) {
  ASSERT_TRUE(ws.open(table(), Share::Shared));
  WorkArea& a = ws.current();
  a.go_bottom();
  ASSERT_EQ(a.recno(), 3u);
  pid_t child = spawn([&] {
    Workspace w;
    if (!w.open(table(), Share::Shared)) return 1;
    for (int i = 0; i < 2000; ++i) {  // enough to outgrow the first map
      if (!w.current().append_blank()) return 2;
      if (!w.current().put_text(1, std::to_string(100 + i))) return 3;
    }
    w.current().unlock();
    return 0;
  });
  ASSERT_EQ(join(child), 0);
  // Moving from record 3 reaches the child's first record. Its SEQ was written as the text "100".
  a.skip(1);
  EXPECT_EQ(a.recno(), 4u);
  EXPECT_EQ(a.get(1).num(), 100);
  // 3 seed records plus 2000 appended, so 2003.
  EXPECT_EQ(a.record_count(), 2003u);
  a.go_bottom();
  // The last append has i = 1999, so its SEQ is 2099.
  EXPECT_EQ(a.get(1).num(), 2099);
}

}  // namespace
}  // namespace dv::test
