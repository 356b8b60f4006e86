// The lock places of the shared lock scheme, checked by an independent process (a Python probe
// that asks the kernel about byte ranges at offsets written out here), so that a lock of ours that
// moved by one byte is seen both ways: the probe finds the byte free while we hold the lock, or we
// are not kept out while the probe holds the byte another program would take.
#include <string>

#include "support/lock_probe.h"
#include "support/table_test.h"

namespace dv::test {
namespace {

// The scheme's places, written out as other programs know them.
constexpr uint64_t kBase = 0x40000000, kTop = 0x7FFFFFFE, kUse = 0x7FFFFFFF;

class LockPlaces : public TableTest {
 protected:
  void SetUp() override {
    if (!probe.available()) GTEST_SKIP() << "/usr/bin/python3 is missing";
    make("S.DBF", {{"SEQ", 'N', 5, 0}, {"NOTE", 'M', 10, 0}});
    for (int i = 0; i < 3; ++i) add({std::to_string(i + 1)});
    ws.close();
  }
  // Reopens the table shared, with or without the header's structural-index flag.
  void open_shared(bool structural) {
    ASSERT_TRUE(ws.open(table()));
    ASSERT_TRUE(ws.current().set_table_flags(structural ? 1 : 0));
    ws.close();
    auto st = ws.open(table(), Share::Shared);
    ASSERT_TRUE(st) << st.message;
  }
  std::string table() const { return dir / "S.DBF"; }
  std::string memo() const { return dir / "S.FPT"; }
  uint64_t record_byte(bool structural, uint32_t n) const {
    return structural ? kTop - n : kBase + kHeader + (n - 1) * kRecord;
  }

  static constexpr uint64_t kHeader = 32 * 3 + 1, kRecord = 1 + 5 + 10;
  LockProbe probe;
};

TEST_F(LockPlaces, WhatWeHoldIsSeenAtTheExactByte) {
  for (bool structural : {false, true}) {
    SCOPED_TRACE(structural ? "structural index" : "no structural index");
    open_shared(structural);
    WorkArea& a = ws.current();
    // Shared use: a read lock on the use byte (others may read-lock it, nobody may write-lock it).
    EXPECT_TRUE(probe.locked(table(), kUse));
    EXPECT_FALSE(probe.locked(table(), kUse, 1, /*read=*/true));
    ASSERT_TRUE(a.lock_record(2));
    const uint64_t r2 = record_byte(structural, 2);
    EXPECT_TRUE(probe.locked(table(), r2));
    EXPECT_FALSE(probe.locked(table(), r2 - 1));
    EXPECT_FALSE(probe.locked(table(), r2 + 1));
    a.unlock();
    EXPECT_FALSE(probe.locked(table(), r2));
    ASSERT_TRUE(a.lock_file());
    EXPECT_TRUE(probe.locked(table(), kBase));
    EXPECT_TRUE(probe.locked(table(), kBase + 0x3FFFFFFE));
    EXPECT_FALSE(probe.locked(table(), kBase - 1));
    a.unlock();
    EXPECT_FALSE(probe.locked(table(), kBase, 0x3FFFFFFF));
    ws.close();
    EXPECT_FALSE(probe.locked(table(), kUse));
  }
  // Exclusive use: a write lock on the use byte.
  ASSERT_TRUE(ws.open(table(), Share::Exclusive));
  EXPECT_TRUE(probe.locked(table(), kUse, 1, /*read=*/true));
}

TEST_F(LockPlaces, WhatTheOtherProgramHoldsKeepsUsOut) {
  for (bool structural : {false, true}) {
    SCOPED_TRACE(structural ? "structural index" : "no structural index");
    open_shared(structural);
    WorkArea& a = ws.current();
    // The append lock.
    const uint64_t append = structural ? kTop : kBase;
    ASSERT_TRUE(probe.hold(table(), append));
    EXPECT_FALSE(a.append_blank());
    EXPECT_TRUE(ws.net_error());
    probe.release(table(), append);
    ASSERT_TRUE(a.append_blank());
    a.unlock();
    // A record lock: that record is refused, its neighbours are not.
    const uint64_t r3 = record_byte(structural, 3);
    ASSERT_TRUE(probe.hold(table(), r3));
    EXPECT_FALSE(a.lock_record(3));
    EXPECT_TRUE(a.lock_record(2));
    EXPECT_TRUE(a.lock_record(4));
    a.unlock();
    // The file lock covers every record.
    EXPECT_FALSE(a.lock_file());
    probe.release(table(), r3);
    // The memo allocation lock: a memo needs new blocks while the other program allocates.
    const std::string text(structural ? 300 : 100, 'm');  // longer than any memo before it
    ASSERT_TRUE(probe.hold(memo(), kBase));
    ASSERT_TRUE(a.lock_record(1));
    a.go_to(1);
    EXPECT_FALSE(a.write_memo(1, text));
    probe.release(memo(), kBase);
    EXPECT_TRUE(a.write_memo(1, text));
    a.unlock();
    ws.close();
  }
}

TEST_F(LockPlaces, TheUseByteDecidesSharedAgainstExclusive) {
  struct Case {
    bool probe_reads;  // the other program's open: shared (read lock) or exclusive (write lock)
    Share mine;
    bool refused;
  } cases[] = {{true, Share::Shared, false},
               {true, Share::Exclusive, true},
               {false, Share::Shared, true},
               {false, Share::Exclusive, true}};
  for (const auto& c : cases) {
    ASSERT_TRUE(probe.hold(table(), kUse, 1, c.probe_reads));
    TableStatus st = ws.open(table(), c.mine);
    EXPECT_EQ(!st, c.refused) << c.probe_reads << " " << int(c.mine) << " " << st.message;
    ws.close();
    probe.release(table(), kUse);
  }
}

}  // namespace
}  // namespace dv::test
