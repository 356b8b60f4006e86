// Two copies of the program on the same tables, each in a process of its own: a change made by
// one shows in the other's browse after 5 idle seconds; appends made at once both land; a record
// locked by another process gives the Abort/Retry alert and Abort writes nothing; memos saved at
// once by two copies both survive.
//
// A copy is a forked child that runs the whole program on a headless terminal with a key script
// in the test's directory. Children are forked before the parent opens any table, so that no
// open file (and no lock) is shared between the processes. Where the copies must act at the same
// moment, their scripts hold a marker key (#-90) at which the child waits for the parent's word.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/scenario_browse.h"

namespace dv {
namespace {

using test::Scenario;
using test::Signal;
using test::stored_records;

// A copy of the program in a child process.
class Copy {
 public:
  // Forks the child: it waits for start (when given), runs the program with args and the script
  // in dir, and at each marker key raises `at_marker` and waits for `go`. Timed waits also take
  // a little real time (retries against the other copy are spaced as they would be).
  Copy(std::filesystem::path dir, std::string script, std::vector<std::string> args, const Signal* start = nullptr)
      : script_(std::move(script)) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    int code = 2;
    if (!start || start->wait()) {
      Scenario sc;
      std::filesystem::current_path(dir);
      auto run = sc.run(test::keys(script_), [&] {
        test::HookedKeys hook(
            [&](int) {
              at_marker_.raise();
              go_.wait();
            },
            0.05);
        code = KYT(args);
      });
      if (run.script_used_up) code = 3;
    }
    ::_exit(code);
  }
  ~Copy() {
    if (!waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;

  bool reached_marker() const { return at_marker_.wait(); }
  void go() const { go_.raise(); }
  // The child's exit code (0: the program ended with Esc and "Y"); -1 when it did not end in a
  // minute.
  int wait() {
    for (int i = 0; i < 60000; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      ::usleep(1000);
    }
    return -1;
  }

 private:
  std::string script_;
  pid_t pid_ = -1;
  bool waited_ = false;
  Signal at_marker_, go_;
};

// Lets two copies waiting at their markers go on at once; both must end with exit code 0.
void run_together(Copy& one, Copy& two) {
  ASSERT_TRUE(one.reached_marker());
  ASSERT_TRUE(two.reached_marker());
  one.go();
  two.go();
  EXPECT_EQ(one.wait(), 0);
  EXPECT_EQ(two.wait(), 0);
}

// Runs the program here on `args` with `keys`; at the script's marker the other copy, waiting for
// `start`, runs to its end. other_code receives the other copy's exit code.
test::RunResult run_with_other(Scenario& sc, const std::string& keys, const std::string& table, Copy& other,
                               const Signal& start, int& other_code) {
  return sc.run(test::keys(keys), [&] {
    test::CloseTablesAtEnd close;
    test::HookedKeys hook([&](int) {
      start.raise();
      other_code = other.wait();
    });
    KYT(std::vector<std::string>{table});
  });
}

// Another program that holds a record lock until told to let go.
class LockHolder {
 public:
  LockHolder(const std::string& table, uint32_t record) {
    pid_ = ::fork();
    if (pid_ == 0) {
      Workspace& ws = tables();
      ws.select(1);
      bool ok = ws.open(table, Share::Shared) && ws.current().lock_record(record);
      if (ok) held_.raise();
      release_.wait();
      ::_exit(ok ? 0 : 1);
    }
    ok_ = held_.wait();
  }
  ~LockHolder() {
    release_.raise();
    ::waitpid(pid_, nullptr, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool holding() const { return ok_; }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
  Signal held_, release_;
};

// The NOTES memo of every record as Python's dbfread reads it, one per line.
std::string dbfread_memos(const std::string& table) {
  const std::string cmd = "/usr/bin/python3 -c \"import dbfread,sys\n"
                          "for r in dbfread.DBF(sys.argv[1], encoding='cp437'): print(r['NOTES'])\" " +
                          table + " 2>&1";
  return test::command_output(cmd);
}

// The parent runs its browse; at its marker (after 1 idle second) the other copy edits record 2
// and ends. The change is not shown at once, but after the refresh 5 seconds after the start.
TEST(TwoCopies, ChangeShowsAfterFiveIdleSeconds) {
  Scenario sc;
  test::make_table("CUST.DBF", {"ADAMS", "BAKER"});
  Signal start;
  Copy other(sc.dir(), "Down Enter B R O W N Enter Esc Esc Y", {"CUST"}, &start);
  int other_code = -2;
  auto run = run_with_other(sc, "idle 1 snapshot #-90 idle 2 snapshot idle 3 snapshot Esc Esc Y", "CUST", other,
                            start, other_code);
  EXPECT_EQ(other_code, 0);
  EXPECT_EQ(stored_records("CUST.DBF"), (std::vector<std::string>{"ADAMS", "BROWN"}));
  ASSERT_EQ(run.snapshots.size(), 3u);
  EXPECT_EQ(run.snapshots[0].text(test::kFirstDataRow + 1, 1, 5), "BAKER") << run.snapshots[0].screen_text();
  EXPECT_EQ(run.snapshots[1].text(test::kFirstDataRow + 1, 1, 5), "BAKER");
  EXPECT_EQ(run.snapshots[2].text(test::kFirstDataRow + 1, 1, 5), "BROWN");
}

// Two copies on the append row type a value at the same moment: both records are appended.
TEST(TwoCopies, AppendingAtOnceKeepsBothRecords) {
  Scenario sc;
  test::make_table("CUST.DBF", {"ADAMS"});
  const std::string script = "Ctrl+PgDn Down idle 1 #-90 \"NEW%\" Enter idle 1 Esc Esc Y";
  std::string first = script, second = script;
  first.replace(first.find('%'), 1, "1");
  second.replace(second.find('%'), 1, "2");
  Copy one(sc.dir(), first, {"CUST"});
  Copy two(sc.dir(), second, {"CUST"});
  ASSERT_NO_FATAL_FAILURE(run_together(one, two));
  std::vector<std::string> records = stored_records("CUST.DBF");
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], "ADAMS");
  std::sort(records.begin() + 1, records.end());
  EXPECT_EQ(records[1], "NEW1");
  EXPECT_EQ(records[2], "NEW2");
}

// One copy waits on its append row while the other appends a record from its own. Whether the
// waiting copy's idle refresh ran or not, what it does next never touches the other's record: a
// value typed there appends a record of its own, Del there marks nothing, and a memo saved there
// starts from an empty text and goes into a record of its own.
TEST(TwoCopies, OthersAppendNeverTurnsTheAppendRowIntoTheirRecord) {
  struct Case {
    const char* keys;  // after the other copy's append
    std::vector<std::string> records;
  } cases[] = {
      {"idle 6 snapshot \"MINER\" Enter", {"ADAMS", "OTHER", "MINER"}},
      {"\"MINER\" Enter", {"ADAMS", "OTHER", "MINER"}},
      {"idle 6 Del", {"ADAMS", "OTHER"}},
      {"Del", {"ADAMS", "OTHER"}},
  };
  for (const Case& c : cases) {
    Scenario sc;
    test::make_table("CUST.DBF", {"ADAMS"});
    Signal start;
    Copy other(sc.dir(), "Ctrl+PgDn Down idle 1 \"OTHER\" Enter idle 1 Esc Esc Y", {"CUST"}, &start);
    int other_code = -2;
    const std::string keys = std::string("Ctrl+PgDn Down idle 1 #-90 ") + c.keys + " idle 1 snapshot Esc Esc Y";
    auto run = run_with_other(sc, keys, "CUST", other, start, other_code);
    EXPECT_EQ(other_code, 0) << c.keys;
    EXPECT_EQ(stored_records("CUST.DBF"), c.records) << c.keys;
    ASSERT_FALSE(run.snapshots.empty()) << c.keys;
    if (std::string(c.keys).find("snapshot") != std::string::npos) {
      // After the refresh: the other's record above, the cursor on the append row below it.
      const test::Snapshot& s = run.snapshots[0];
      EXPECT_EQ(s.text(test::kFirstDataRow + 1, 1, 5), "OTHER") << c.keys << "\n" << s.screen_text();
      EXPECT_EQ(s.cursor_row, test::kFirstDataRow + 2) << c.keys;
      EXPECT_EQ(s.text(test::kStatusRow, 58, 21), std::string(16, ' ') + "<new>") << c.keys;
    }
  }
}

// A memo saved on the append row after the other copy's append and the refresh starts from an
// empty text and lands in a record of its own.
TEST(TwoCopies, MemoOnTheAppendRowAfterOthersAppend) {
  Scenario sc;
  test::make_memo_table("NOTES.DBF", {{"ADAMS", "first"}});
  Signal start;
  Copy other(sc.dir(), "Ctrl+PgDn Down idle 1 \"OTHER\" Right Enter \"theirs\" Ctrl+W idle 1 Esc Esc Y", {"NOTES"}, &start);
  int other_code = -2;
  auto run = run_with_other(sc, "Ctrl+PgDn Down idle 1 #-90 idle 6 Right Enter idle 1 snapshot \"mine\" Ctrl+W idle 1 Esc Esc Y",
                            "NOTES", other, start, other_code);
  EXPECT_EQ(other_code, 0);
  ASSERT_EQ(run.snapshots.size(), 1u);
  EXPECT_EQ(run.snapshots[0].text(11, 11, 10), "          ") << run.snapshots[0].screen_text();
  EXPECT_EQ(stored_records("NOTES.DBF"), (std::vector<std::string>{"ADAMS", "OTHER", ""}));
  EXPECT_EQ(test::stored_memos("NOTES.DBF", 1), (std::vector<std::string>{"first", "theirs", "mine"}));
  EXPECT_EQ(dbfread_memos("NOTES.DBF"), "first\ntheirs\nmine\n");
}

// Another process holds the record's lock: after the retries the alert asks Abort or Retry, and
// Abort writes nothing, whether the change was a cell, the deleted mark, a memo or a field of a
// related table (whose record, not the main table's, is the one locked). After a cell or a memo
// the browse still moves on to the next column.
TEST(TwoCopies, LockedRecordAbortWritesNothing) {
  struct Case {
    const char* table;  // the table whose record 1 the other process locks
    const char* keys;   // up to the alert (the first snapshot)
    bool view;          // Browse > View of CUST and CITY, else CUST or NOTES named on the command line
    std::vector<std::string> records;  // CUST.DBF afterwards ("" to skip)
    std::vector<std::string> cities;   // CITY.DBF afterwards (view only)
    std::vector<std::string> memos;    // NOTES.DBF's memos afterwards ("" to skip)
    int lit_col;                       // the current cell's column afterwards, on the first row
  } cases[] = {
      {"CUST.DBF", "Enter Z Enter", false, {"ADAMS", "BAKER"}, {}, {}, 14},  // on to QTY
      {"CUST.DBF", "Del", false, {"ADAMS", "BAKER"}, {}, {}, 1},
      {"NOTES.DBF", "Right Enter \"more\" Ctrl+W", false, {}, {}, {"first", "second"}, 14},
      {"CITY.DBF", "Right Right Enter X Enter", true, {"ADAMS", "BAKER"}, {"SPRINGFIELD"}, {}, 21},
  };
  for (const Case& c : cases) {
    Scenario sc;
    const std::string table = c.table;
    if (c.view)
      test::make_city_view_tables();
    else if (table == "NOTES.DBF")
      test::make_memo_table("NOTES.DBF", {{"ADAMS", "first"}, {"BAKER", "second"}});
    else
      test::make_table("CUST.DBF", {"ADAMS", "BAKER"});
    LockHolder holder(table, 1);
    ASSERT_TRUE(holder.holding()) << c.keys;
    const std::string keys = std::string(c.keys) + " idle 2 snapshot A idle 1 snapshot Esc";
    test::RunResult run;
    if (c.view) {
      run = sc.run(test::keys(keys), [&] {
        test::CloseTablesAtEnd close;
        test::browse_city_view();
      });
    } else {
      int code = -2;
      run = test::run_program(sc, test::keys(keys + " Esc Y"), {table.substr(0, table.find('.'))}, &code);
      EXPECT_EQ(code, 0) << c.keys;
    }
    ASSERT_EQ(run.snapshots.size(), 2u) << c.keys;
    const std::string alert = run.snapshots[0].screen_text();
    EXPECT_NE(alert.find("Unable to obtain a record lock"), std::string::npos) << c.keys << "\n" << alert;
    EXPECT_NE(alert.find("Abort"), std::string::npos) << c.keys;
    EXPECT_NE(alert.find("Retry"), std::string::npos) << c.keys;
    if (!c.records.empty()) {
      EXPECT_EQ(stored_records("CUST.DBF"), c.records) << c.keys;
    }
    if (!c.cities.empty()) {
      EXPECT_EQ(stored_records("CITY.DBF"), c.cities) << c.keys;
    }
    if (!c.memos.empty()) {
      EXPECT_EQ(test::stored_memos("NOTES.DBF", 1), c.memos) << c.keys;
    }
    const test::Snapshot& after = run.snapshots[1];
    EXPECT_EQ(after.text(test::kFirstDataRow + (c.view ? 1 : 0), 1, 5), "ADAMS") << after.screen_text();
    EXPECT_EQ(after.color(test::kFirstDataRow + (c.view ? 1 : 0), c.lit_col), "B/W") << c.keys;
    EXPECT_EQ(after.text(test::kStatusRow, 28, 9), "         ") << c.keys;  // no deleted mark
  }
}

// Two copies save longer memos of two records at the same moment: each gets blocks of its own.
TEST(TwoCopies, MemoSavesFromTwoCopiesBothSurvive) {
  Scenario sc;
  test::make_memo_table("NOTES.DBF", {{"ADAMS", "first"}, {"BAKER", "second"}});
  const std::string one_text(90, 'a'), two_text(120, 'b');
  Copy one(sc.dir(), "Right Enter idle 1 #-90 End \"" + one_text + "\" Ctrl+W idle 1 Esc Esc Y", {"NOTES"});
  Copy two(sc.dir(), "Down Right Enter idle 1 #-90 End \"" + two_text + "\" Ctrl+W idle 1 Esc Esc Y", {"NOTES"});
  ASSERT_NO_FATAL_FAILURE(run_together(one, two));
  EXPECT_EQ(test::stored_memos("NOTES.DBF", 1),
            (std::vector<std::string>{"first" + one_text, "second" + two_text}));
  // An independent reader sees the same.
  EXPECT_EQ(dbfread_memos("NOTES.DBF"), "first" + one_text + "\nsecond" + two_text + "\n");
}

}  // namespace
}  // namespace dv
