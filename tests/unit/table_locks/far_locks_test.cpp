// Record and file locks of a table past 1 GB without a structural index, between real processes:
// there the record bytes 0x40000000 + header + (n - 1) x record length run past the file lock's
// first range (0x40000000, length 0x3FFFFFFF) and over the use byte 0x7FFFFFFF. The table is
// sparse: its records are a hole in the file.
#include <string>

#include "process_util.h"
#include "support/signal.h"
#include "support/table_test.h"

namespace dv::test {
namespace {

// 97-byte header, 34-byte records: record 31,580,640's byte would be the use byte exactly.
constexpr uint64_t kHeader = 97, kRecord = 34;
constexpr uint32_t kOnUseByte = 31580640, kCount = 36000000;  // 1.22 GB
constexpr uint32_t kNear = 100, kFar = 35000000;

off_t record_byte(uint32_t n) { return off_t(0x40000000 + kHeader + (n - 1) * kRecord); }

class FarLocks : public TableTest {
 protected:
  void SetUp() override {
    make("BIG.DBF", {{"SEQ", 'N', 5, 0}, {"NAME", 'C', 28, 0}});
    ws.close();
    grow_sparse(table(), kCount);
    ASSERT_EQ(record_byte(kOnUseByte), 0x7FFFFFFF);
    auto st = ws.open(table(), Share::Shared);
    ASSERT_TRUE(st) << st.message;
  }
  std::string table() const { return dir / "BIG.DBF"; }
};

TEST_F(FarLocks, FileLockRefusesEveryRecordToAnotherProcess) {
  ASSERT_TRUE(ws.current().lock_file());
  EXPECT_FALSE(held_elsewhere(table(), 0x7FFFFFFF, 1, /*read=*/true));  // shared opens still come in
  Signal checked, released;
  pid_t child = spawn([&] {
    Workspace w;
    if (!w.open(table(), Share::Shared)) return 1;
    WorkArea& a = w.current();
    if (a.record_count() != kCount) return 2;
    const uint32_t records[] = {1, kNear, kOnUseByte - 1, kOnUseByte, kOnUseByte + 1, kFar, kCount};
    for (uint32_t n : records)
      if (a.lock_record(n)) return 10;
    checked.raise();
    if (!released.wait()) return 3;
    for (uint32_t n : records)
      if (!a.lock_record(n)) return 20;
    if (!a.lock_file()) return 4;
    return 0;
  });
  ASSERT_TRUE(checked.wait());
  ws.current().unlock();
  released.raise();
  EXPECT_EQ(join(child), 0);
}

TEST_F(FarLocks, AnyRecordLockRefusesTheFileLockToAnotherProcess) {
  for (uint32_t n : {kNear, kOnUseByte, kOnUseByte + 1, kFar, kCount}) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(ws.current().lock_record(n));
    pid_t child = spawn([&] {
      Workspace w;
      if (!w.open(table(), Share::Shared)) return 1;  // the use byte stays free for shared opens
      if (w.current().lock_file()) return 2;
      if (w.current().lock_record(n)) return 3;
      return 0;
    });
    EXPECT_EQ(join(child), 0);
    ws.current().unlock();
  }
}

TEST_F(FarLocks, RecordOnTheUseByteIsLockedOnTheByteAfterIt) {
  ASSERT_TRUE(ws.current().lock_record(kOnUseByte));
  EXPECT_TRUE(held_elsewhere(table(), 0x80000000, 1));
  EXPECT_FALSE(held_elsewhere(table(), 0x7FFFFFFF, 1, /*read=*/true));
  EXPECT_FALSE(held_elsewhere(table(), record_byte(kOnUseByte + 1), 1));
  ws.current().unlock();
  EXPECT_FALSE(held_elsewhere(table(), 0x80000000, 1));
  // A far record sits at its own byte, as other programs look for it.
  ASSERT_TRUE(ws.current().lock_record(kFar));
  EXPECT_TRUE(held_elsewhere(table(), record_byte(kFar), 1));
  EXPECT_FALSE(held_elsewhere(table(), record_byte(kFar) + 1, 1));
}

TEST_F(FarLocks, RefusedFileLockLeavesOurRecordLocksHeld) {
  WorkArea& a = ws.current();
  ASSERT_TRUE(a.lock_record(kFar));
  Signal holding, done;
  pid_t child = spawn([&] {
    Workspace w;
    if (!w.open(table(), Share::Shared) || !w.current().lock_record(kNear)) return 1;
    holding.raise();
    return done.wait() ? 0 : 2;
  });
  ASSERT_TRUE(holding.wait());
  EXPECT_FALSE(a.lock_file());
  EXPECT_TRUE(held_elsewhere(table(), record_byte(kFar), 1));
  EXPECT_TRUE(a.record_locked(kFar));
  EXPECT_FALSE(held_elsewhere(table(), 0x90000000, 1));
  done.raise();
  EXPECT_EQ(join(child), 0);
}

}  // namespace
}  // namespace dv::test
