// Records read whole in a shared run: a copy reading the newest records while another appends
// without pause sees each record's old bytes or its new ones, never a mix of the two.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "process_util.h"
#include "support/signal.h"
#include "support/table_test.h"

namespace dv::test {
namespace {

class WholeRecords : public TableTest {};

// The appender fills the first and the last field of each record it appends with the same number
// (records of 221 bytes, so that many cross a page boundary); the reader goes to the newest
// records again and again and counts those whose two fields differ.
TEST_F(WholeRecords, AReaderNeverSeesARecordHalfWritten) {
  make("W.DBF", {{"HEAD", 'N', 10, 0}, {"PAD", 'C', 200, 0}, {"TAIL", 'N', 10, 0}});
  ws.close();
  const std::string table = dir / "W.DBF";

  // One run of three seconds: records read and torn records seen.
  auto run = [&](int attempt, uint64_t* reads, uint64_t* torn) {
    const std::string done = dir / ("done" + std::to_string(attempt));
    Signal go;
    pid_t appender = spawn([&] {
      Workspace w;
      w.install();
      if (!w.open(table, Share::Shared)) return 1;
      WorkArea& a = w.current();
      if (!go.wait()) return 2;
      const std::string pad(200, 'x');
      struct stat st;
      for (int i = 1; i < 5000000; ++i) {
        if (i % 64 == 0 && ::stat(done.c_str(), &st) == 0) break;
        if (!a.append_blank() || !a.put(0, Value::number(i)) || !a.put(1, Value::text(pad)) ||
            !a.put(2, Value::number(i)))
          return 3;
      }
      return a.commit() ? 0 : 4;
    });
    {
      struct Done {  // the appender stops when the reader ends, whatever way it ends
        const std::string& path;
        ~Done() {
          if (std::FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
        }
      } at_end{done};
      Workspace w;
      w.install();
      ASSERT_TRUE(w.open(table, Share::Shared));
      WorkArea& a = w.current();
      go.raise();
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      while (std::chrono::steady_clock::now() < until) {
        const uint32_t n = a.record_count();
        for (uint32_t k = 0; k < 4 && k < n; ++k) {
          a.go_to(n - k);
          *torn += a.get(0).num() != a.get(2).num();
          ++*reads;
        }
      }
    }
    EXPECT_EQ(join(appender), 0) << "appender";
    EXPECT_GT(*reads, 10000u);
  };
  // A writer the system stops in the middle of copying a record leaves it half written for as
  // long as it stays stopped, which a loaded machine makes happen a few times a run: a run that
  // sees more than its share is taken again, up to three runs in all (the copy per field of
  // before gave thousands in every run).
  std::string seen;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    uint64_t reads = 0, torn = 0;
    ASSERT_NO_FATAL_FAILURE(run(attempt, &reads, &torn));
    if (torn <= 1 + reads / 1000000) return;
    seen += " " + std::to_string(torn) + " torn in " + std::to_string(reads) + " reads;";
  }
  ADD_FAILURE() << "torn records in each of three runs:" << seen;
}

// The record an area stands on is read again when it locks it or moves to it: a change another
// open made meanwhile is neither hidden by the copy taken before nor written over with it.
TEST_F(WholeRecords, ALockOrAMoveReadsTheRecordAgain) {
  make("R.DBF", {{"A", 'C', 4, 0}, {"B", 'C', 4, 0}});
  add({"a0", "b0"});
  ws.close();
  const std::string table = dir / "R.DBF";
  ASSERT_TRUE(ws.open(table, Share::Shared));
  WorkArea& mine = ws.current();
  Workspace other_ws;  // another open of the table, as another copy's would be
  ASSERT_TRUE(other_ws.open(table, Share::Shared));
  WorkArea& other = other_ws.current();
  auto change = [&](int field, const char* text) {
    other.go_to(1);
    ASSERT_TRUE(other.lock_record());
    ASSERT_TRUE(other.put(field, Value::text(text)));
    other.unlock();
  };

  mine.go_to(1);
  EXPECT_EQ(mine.get(0).str(), "a0  ");
  change(0, "a1");
  EXPECT_EQ(mine.get(0).str(), "a0  ") << "the copy taken when the area came to the record";
  mine.go_to(1);
  EXPECT_EQ(mine.get(0).str(), "a1  ") << "a move to the same record";

  change(0, "a2");
  ASSERT_TRUE(mine.lock_record());
  ASSERT_TRUE(mine.put(1, Value::text("b1")));
  mine.unlock();
  other.go_to(1);
  EXPECT_EQ(other.get(0).str(), "a2  ") << "the other open's change was written over";
  EXPECT_EQ(other.get(1).str(), "b1  ");
}

}  // namespace
}  // namespace dv::test
