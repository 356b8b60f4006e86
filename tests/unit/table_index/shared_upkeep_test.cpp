// Two processes appending and changing keys in one shared table keep every tag exact: the
// structural index and a listed file, each updated under the index-update lock.
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "platform/table/cdx/cdx.h"
#include "support/table_orders.h"

namespace dv::test {
namespace {

// One process's work: appends and key changes of its own and of the other's records. Returns
// the number of steps that failed.
int work(const std::string& table, const std::string& listed, unsigned seed) {
  Workspace w;
  w.install();
  if (TableStatus st = w.open(table, Share::Shared); !st) {
    std::fprintf(stderr, "%s\n", st.message.c_str());
    return 100;
  }
  WorkArea& a = w.current();
  if (TableStatus st = a.open_index(listed); !st) {
    std::fprintf(stderr, "%s\n", st.message.c_str());
    return 101;
  }
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
  int failures = 0;
  for (int i = 0; i < 150; ++i) {
    if (pick(2) == 0 || a.record_count() < 5) {
      TableStatus st;
      for (int tries = 0; tries < 20000; ++tries) {
        st = a.append_blank();
        if (st || !w.net_error()) break;
        ::usleep(100);
      }
      if (!st) {
        std::fprintf(stderr, "%s\n", st.message.c_str());
        ++failures;
        continue;
      }
    } else {
      a.go_to(1 + pick(int(a.record_count())));
      if (!a.lock_record()) continue;  // the other process holds it: another time
    }
    if (!a.put(0, Value::text("P" + std::to_string(seed) + "-" + std::to_string(pick(100)))) ||
        !a.put(1, Value::number(pick(1000))))
      ++failures;
    if (TableStatus st = a.commit(); !st) std::fprintf(stderr, "%s\n", st.message.c_str());
    a.unlock();
  }
  w.close_all();
  return failures;
}

TEST_F(TableTest, TwoProcessesKeepEveryTagExact) {
  make("CUST.DBF", {{"NAME", 'C', 12, 0}, {"QTY", 'N', 6, 0}});
  add({"START", "5"});
  ASSERT_TRUE(ws.current().create_index(dir / "CUST.CDX", "NAME"));  // structural
  ASSERT_TRUE(ws.current().create_index(dir / "QTY.CDX", "QTY"));
  ws.close_all();
  std::string table = dir / "CUST.DBF", listed = dir / "QTY.CDX";
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(std::min(work(table, listed, 2), 255));
  int mine = work(table, listed, 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(mine, 0);

  ws.install();  // this process's worker workspace was the evaluator's field host until it ended
  TableStatus st = ws.open(table);
  ASSERT_TRUE(st) << st.message;
  WorkArea& a = ws.current();
  ASSERT_TRUE(a.open_index(listed));
  ASSERT_EQ(a.order_count(), 2);
  EXPECT_GT(a.record_count(), 100u);
  EXPECT_EQ(layer_walk(a, 1), model_walk(ws, a.number(), {"NAME"}));
  EXPECT_EQ(layer_walk(a, 2), model_walk(ws, a.number(), {"QTY"}));
  ws.close_all();
  for (const std::string& f : {dir / "CUST.CDX", listed}) {
    std::string err;
    auto ix = cdx::Index::open(f, cdx::Access::ReadOnly, &err);
    ASSERT_TRUE(ix) << err;
    EXPECT_EQ(ix->check(), "") << f;
  }
}

}  // namespace
}  // namespace dv::test
