// Shared and exclusive access against a real second process: the open, lock and append retries
// with their Abort / Retry questions, Pack and Zap in shared and exclusive runs, and opens that
// fail for reasons no retry can mend.
#include <fcntl.h>

#include <filesystem>
#include <fstream>

#include "shell_test_util.h"

namespace dv::test {
namespace {

// A table of `records` records with a character field; the ones listed are marked deleted.
void make_table(const std::string& name, int records, std::initializer_list<int> deleted = {}) {
  // Only NAME, field 0, is filled below, so QTY stays blank in every record; with records = 3 the
  // rows read row1, row2, row3.
  const FieldSpec fields[] = {{"NAME", 'C', 10, 0}, {"QTY", 'N', 5, 0}};
  ASSERT_TRUE(Workspace::create_table(name, fields));
  Workspace& ws = tables();
  // The table is built in work area 9 and closed before the switch back to area 1, so no test and
  // no child process finds it already open.
  ws.select(9);
  ASSERT_TRUE(ws.open(name, Share::Exclusive, "MADE"));
  for (int i = 1; i <= records; ++i) {
    ASSERT_TRUE(ws.current().append_blank());
    ASSERT_TRUE(ws.current().put(0, Value::text("row" + std::to_string(i))));
  }
  // Deleted records are only marked, so record_count still counts them; in Sharing's setup, 3
  // records with record 2 marked drop to 2 after NETPACK.
  for (int d : deleted) {
    ws.current().go_to(d);
    ASSERT_TRUE(ws.current().set_deleted(true));
  }
  ws.close();
  ws.select(1);
}

// The other program's holds.
std::function<bool()> opens(const std::string& name, Share share) {
  // This runs in the child process, and the table stays open there while the child waits for
  // let_go, which is what makes the parent's opens conflict.
  return [name, share] {
    tables().select(1);
    return bool(tables().open(name, share));
  };
}

std::function<bool()> locks_record(const std::string& name, uint32_t n) {
  // The open comes first because a record lock needs an open table; && skips lock_record when the
  // open fails, so the child reports false.
  return [name, n] {
    tables().select(1);
    return tables().open(name, Share::Shared) && tables().current().lock_record(n);
  };
}

// Holds the append lock byte of a table without a structural index, as any program of the lock
// scheme would while it appends.
std::function<bool()> holds_append_lock(const std::string& name) {
  return [name] {
    // The fd test is evaluated before fcntl, so a failed open never reaches it. An
    // open-file-description lock belongs to this descriptor, which is never closed, so the byte
    // stays locked until the child ends; F_OFD_SETLK does not wait, so a conflict returns false at
    // once.
    int fd = ::open(name.c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0x40000000;
    fl.l_len = 1;
    return fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
  };
}

// Every test starts with cust.dbf holding 3 records, record 2 marked deleted. TearDown closes all
// tables and turns shared mode back on, because several tests switch to an exclusive run with
// NETMODE(false).
class Sharing : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_state();
    make_table("cust.dbf", 3, {2});
  }
  void TearDown() override {
    tables().close_all();
    NETMODE(true);
  }
  // A step that looks at the screen (an alert box is up) and answers with key k.
  StepSource::Step look_then(int k) {
    // The snapshot is taken inside the read, while the alert is on screen; looks_ fills in read
    // order, so looks_[0] is the first question.
    return [this, k](double) {
      looks_.push_back(Snapshot::of(term()));
      return k;
    };
  }
  bool screen_shows(const Snapshot& s, const std::string& text) {
    return s.screen_text().find(text) != std::string::npos;
  }

  Scenario s_;
  // src_ takes s_'s clock, so s_ must be declared before it: members are initialised in
  // declaration order.
  StepSource src_{s_.clock()};
  std::vector<Snapshot> looks_;
};

// The other program holds exclusive use, so the default shared open is refused. One empty read,
// then the question answered A: two reads, and the clock at 1.0 means the single wait lasted one
// second.
TEST_F(Sharing, OpenRefusedAsksAbortOrRetryAndAbortGivesFalse) {
  OtherProgram other(opens("cust.dbf", Share::Exclusive));
  ASSERT_TRUE(other.holding());
  UseSource use(src_);
  src_.nothing().step(look_then('A'));
  EXPECT_FALSE(NETUSE("cust.dbf"));
  EXPECT_EQ(src_.reads(), 2);
  EXPECT_DOUBLE_EQ(s_.clock().now(), 1.0);
  ASSERT_EQ(looks_.size(), 1u);
  EXPECT_TRUE(screen_shows(looks_[0], "Unable to open file in")) << looks_[0].screen_text();
  EXPECT_TRUE(screen_shows(looks_[0], "shared mode"));
  EXPECT_TRUE(screen_shows(looks_[0], "Abort"));
  EXPECT_TRUE(screen_shows(looks_[0], "Retry"));
  EXPECT_FALSE(tables().current().used());

  // Exclusive asked for, and Esc instead of Abort.
  src_.nothing().step(look_then(key::Esc));
  EXPECT_FALSE(NETUSE("cust.dbf", true));
  EXPECT_TRUE(screen_shows(looks_.at(1), "exclusive mode"));
}

TEST_F(Sharing, EachRetryGrantsOneMoreAttempt) {
  // Script: an empty wait, R at the question, another empty wait, then a second question whose
  // step releases the other program and answers lowercase r, so the next attempt opens: four
  // reads.
  OtherProgram other(opens("CUST.DBF", Share::Shared));
  ASSERT_TRUE(other.holding());
  NETMODE(false);  // an exclusive run: the open asks for exclusive use
  UseSource use(src_);
  src_.nothing().key('R').nothing().step([&](double) {
    EXPECT_TRUE(other.let_go());
    return 'r';
  });
  EXPECT_TRUE(NETUSE("CUST.DBF"));
  EXPECT_EQ(src_.reads(), 4);
  EXPECT_TRUE(tables().current().used());
  EXPECT_FALSE(tables().current().shared());
  EXPECT_EQ(tables().current().alias(), "CUST");
}

// With a time of 0 the six empty reads each end a wait and no question is asked; the seventh
// releases the other program and returns 0, so the following attempt succeeds. unlimited_reads 0
// shows every read had a time limit.
TEST_F(Sharing, TimeZeroRetriesWithoutEndAndWithoutQuestion) {
  OtherProgram other(opens("cust.dbf", Share::Exclusive));
  ASSERT_TRUE(other.holding());
  UseSource use(src_);
  for (int i = 0; i < 6; ++i) src_.nothing();
  src_.step([&](double) {
    EXPECT_TRUE(other.let_go());
    return 0;
  });
  EXPECT_TRUE(NETUSE("cust.dbf", std::nullopt, 0));
  EXPECT_EQ(src_.reads(), 7);
  EXPECT_EQ(src_.unlimited_reads(), 0);
  EXPECT_TRUE(tables().current().shared());
}

// other.dbf is open in area 1 beforehand; the failed NETUSE leaves the area empty rather than
// keeping it. The key k ends the only wait, and peek_key 0 shows it was consumed, not left queued.
TEST_F(Sharing, NoQuestionGivesFalseAfterOneAttemptAndLeavesTheAreaEmpty) {
  OtherProgram other(opens("cust.dbf", Share::Exclusive));
  ASSERT_TRUE(other.holding());
  make_table("other.dbf", 1);
  ASSERT_TRUE(tables().open("other.dbf", Share::Shared));
  UseSource use(src_);
  src_.key('k');  // a key pressed during the wait ends it and is consumed
  EXPECT_FALSE(NETUSE("cust.dbf", std::nullopt, 1, {}, true));
  EXPECT_EQ(src_.reads(), 1);
  EXPECT_EQ(src_.unlimited_reads(), 0);
  EXPECT_EQ(peek_key(), 0);
  EXPECT_FALSE(tables().current().used());
}

// Each file fails for a reason no retry can mend, so each case reads one key, the Ok answer, with
// no wait before it.
TEST_F(Sharing, AnOpenThatFailsForAnotherReasonSaysWhyAndGivesFalse) {
  std::ofstream("notatable.dbf") << "just some text, not a table at all, long enough to be read";
  std::ofstream("short.dbf") << "\x03\x7c";
  // These two are real tables, so their failure comes from the name; the last NETUSE bears this
  // out by opening the first with an explicit alias.
  make_table("2024-SALES.DBF", 1);
  make_table("A.B.DBF", 1);
  {  // a header whose record count reaches past the end of the file
    // Only the four bytes at offset 4 change; the rest stays a valid copy of cust.dbf.
    std::filesystem::copy_file("cust.dbf", "damaged.dbf");
    std::fstream f("damaged.dbf", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4);
    f.write("\xFF\xFF\xFF\x00", 4);
  }
  for (const char* name : {"notatable.dbf", "short.dbf", "damaged.dbf", "2024-SALES.DBF", "A.B.DBF", "missing.dbf"}) {
    looks_.clear();
    // A fresh source per name keeps reads() counting only this case; the clock is shared.
    StepSource src(s_.clock());
    UseSource use(src);
    src.step(look_then(key::Enter));
    EXPECT_FALSE(NETUSE(name)) << name;
    EXPECT_EQ(src.reads(), 1) << name << ": no retry wait, only the message";
    ASSERT_EQ(looks_.size(), 1u) << name;
    EXPECT_TRUE(screen_shows(looks_[0], "Unable to open file")) << looks_[0].screen_text();
    EXPECT_TRUE(screen_shows(looks_[0], "Ok")) << name;
    EXPECT_FALSE(tables().current().used()) << name;
  }
  // With an alias the table layer accepts, the same file opens.
  EXPECT_TRUE(NETUSE("2024-SALES.DBF", std::nullopt, 1, "SALES"));
}

// Two empty reads before the question together move the clock to 1.0; the third read answers A,
// and record 1 stays unlocked.
TEST_F(Sharing, RecordLockRetriesTwiceASecondThenAsks) {
  OtherProgram other(locks_record("cust.dbf", 1));
  ASSERT_TRUE(other.holding());
  ASSERT_TRUE(tables().open("cust.dbf", Share::Shared));
  tables().current().go_to(1);
  {
    UseSource use(src_);
    src_.nothing().nothing().step(look_then('A'));
    EXPECT_FALSE(NETRLOCK());
    EXPECT_EQ(src_.reads(), 3);
    EXPECT_DOUBLE_EQ(s_.clock().now(), 1.0);
    EXPECT_TRUE(screen_shows(looks_.at(0), "Unable to obtain a record lock"));
    EXPECT_FALSE(tables().current().record_locked(1));
  }
  // Second round: two empty waits, R, then a timed read during which the other program lets go and
  // which returns 0, so the next attempt takes the lock: four reads.
  StepSource src(s_.clock());
  UseSource use(src);
  src.nothing().nothing().key('R').step([&](double) {
    EXPECT_TRUE(other.let_go());
    return 0;
  });
  EXPECT_TRUE(NETRLOCK());  // Retry: two more attempts half a second apart
  EXPECT_EQ(src.reads(), 4);
  EXPECT_TRUE(tables().current().record_locked(1));

  // Another record is free at once.
  tables().current().go_to(2);
  EXPECT_TRUE(NETRLOCK());
}

// In an exclusive run NETRLOCK returns true without reading a key or locking, even though another
// process holds record 1.
TEST_F(Sharing, RecordLockInAnExclusiveRunSucceedsAtOnceWithoutLocking) {
  OtherProgram other(locks_record("cust.dbf", 1));
  ASSERT_TRUE(other.holding());
  ASSERT_TRUE(tables().open("cust.dbf", Share::Shared));
  tables().current().go_to(1);
  NETMODE(false);
  UseSource use(src_);
  EXPECT_TRUE(NETRLOCK());
  EXPECT_EQ(src_.reads(), 0);
  EXPECT_FALSE(tables().current().record_locked(1));
}

// The other process holds only the lock byte and has no table open, so the shared open succeeds
// and only the append waits; Esc at the question leaves 3 records.
TEST_F(Sharing, AppendWaitsForTheAppendLock) {
  OtherProgram other(holds_append_lock("cust.dbf"));
  ASSERT_TRUE(other.holding());
  ASSERT_TRUE(tables().open("cust.dbf", Share::Shared));
  {
    UseSource use(src_);
    src_.nothing().nothing().step(look_then(key::Esc));
    EXPECT_FALSE(NETAPPBLANK());
    EXPECT_EQ(src_.reads(), 3);
    EXPECT_TRUE(screen_shows(looks_.at(0), "Unable to append new record"));
    EXPECT_EQ(tables().current().record_count(), 3u);
  }
  StepSource src(s_.clock());
  UseSource use(src);
  src.nothing().nothing().key('R').step([&](double) {
    EXPECT_TRUE(other.let_go());
    return 0;
  });
  // After Retry the new record is added, made current and locked: 4 records, recno 4.
  EXPECT_TRUE(NETAPPBLANK());
  EXPECT_EQ(src.reads(), 4);
  EXPECT_EQ(tables().current().record_count(), 4u);
  EXPECT_EQ(tables().current().recno(), 4u);
  EXPECT_TRUE(tables().current().record_locked(4));
}

// The other program holds the table shared, so neither operation gets exclusive use. cur_dbf names
// the file; one wait, then the message answered with Enter. The table ends closed, so each pass
// reopens it.
TEST_F(Sharing, PackAndZapNeedExclusiveUseInASharedRun) {
  OtherProgram other(opens("cust.dbf", Share::Shared));
  ASSERT_TRUE(other.holding());
  struct Case {
    bool zap;
    const char* message;
  };
  for (Case c : {Case{false, "PACK failed"}, Case{true, "ZAP failed"}}) {
    looks_.clear();
    ASSERT_TRUE(tables().open("cust.dbf", Share::Shared));
    pv().cur_dbf.set("cust.dbf");
    StepSource src(s_.clock());
    UseSource use(src);
    src.nothing().step(look_then(key::Enter));
    EXPECT_FALSE(c.zap ? NETZAP() : NETPACK());
    EXPECT_EQ(src.reads(), 2);
    ASSERT_EQ(looks_.size(), 1u);
    EXPECT_TRUE(screen_shows(looks_[0], c.message)) << looks_[0].screen_text();
    EXPECT_TRUE(screen_shows(looks_[0], "Unable to obtain exclusive use of file"));
    EXPECT_FALSE(tables().current().used());  // closed: the caller takes it out of its channel
  }
  // Once the other program has gone, Pack works and the table is open shared again.
  ASSERT_TRUE(other.let_go());
  ASSERT_TRUE(tables().open("cust.dbf", Share::Shared));
  UseSource use(src_);
  EXPECT_TRUE(NETPACK());
  EXPECT_EQ(src_.reads(), 0);
  ASSERT_TRUE(tables().current().used());
  EXPECT_TRUE(tables().current().shared());
  EXPECT_EQ(tables().current().record_count(), 2u);
  // Zap empties the table to 0 records and still leaves it open shared.
  EXPECT_TRUE(NETZAP());
  EXPECT_EQ(tables().current().record_count(), 0u);
  EXPECT_TRUE(tables().current().shared());
}

// In an exclusive run NETUSE opens exclusively, and Pack, append and Zap all act on that open
// table without reading a key; the append takes 2 records to 3.
TEST_F(Sharing, PackAndZapInAnExclusiveRunWorkOnTheOpenTable) {
  NETMODE(false);
  ASSERT_TRUE(NETUSE("cust.dbf"));
  pv().cur_dbf.set("cust.dbf");
  UseSource use(src_);
  EXPECT_TRUE(NETPACK());
  EXPECT_EQ(tables().current().record_count(), 2u);
  EXPECT_FALSE(tables().current().shared());
  EXPECT_TRUE(NETAPPBLANK());  // appends at once
  EXPECT_EQ(tables().current().record_count(), 3u);
  EXPECT_TRUE(NETZAP());
  EXPECT_EQ(tables().current().record_count(), 0u);
  EXPECT_EQ(src_.reads(), 0);
}

// Without a button list Enter gives 1 and Esc gives 0; with buttons Abort and Retry the key r
// gives 2, the position of Retry counted from 1.
TEST(Alerts, ErrmsgButtons) {
  Scenario s;
  fresh_state();
  int got = -1;
  s.run("Enter", [&] { got = ERRMSG("One;Two"); });
  EXPECT_EQ(got, 1);
  s.run("Esc", [&] { got = ERRMSG("One"); });
  EXPECT_EQ(got, 0);
  const std::vector<std::string> b = {"Abort", "Retry"};
  RunResult r = s.run("snapshot r", [&] { got = ERRMSG("Unable to obtain a record lock", b); });
  EXPECT_EQ(got, 2);
  EXPECT_NE(r.snapshots.at(0).screen_text().find("Unable to obtain a record lock"), std::string::npos);
}

// NETMODE with an argument returns the new setting, so NETMODE(false) is false while the old one
// was true; without one it only reads. Shared mode is restored for later tests.
TEST(Alerts, SharedModeFlag) {
  NETMODE(true);
  EXPECT_TRUE(NETMODE());
  EXPECT_FALSE(NETMODE(false));
  EXPECT_FALSE(NETMODE());
  NETMODE(true);
}

}  // namespace
}  // namespace dv::test
