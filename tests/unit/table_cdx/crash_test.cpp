// Kills in the middle of whole-table rewrites: a child process runs the operation and dies at the
// k-th write, sync, rename or removal the layer reaches (k = 1, 2, ... until the operation ends
// before it). After each death the next open finds the table, its memo file and its index files
// all old or all new: every record value equal to one side, every index walking in order over
// exactly the table's records, and no temporary or intent file left behind.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "cdx_test_util.h"
#include "platform/table/atomic_file.h"

namespace dv::test {
namespace {

namespace fs = std::filesystem;

int g_kill_at = 0;
int g_reached = 0;

void kill_here(const char*) {
  if (++g_reached == g_kill_at) ::_exit(77);
}

// Runs op in a child process that dies at its k-th fault point (never when k is 0). True when
// the child died there, false when the operation ran to its end.
bool run_killed(int k, const std::function<void()>& op) {
  pid_t pid = ::fork();
  if (pid == 0) {
    g_kill_at = k;
    g_reached = 0;
    set_fault_hook(kill_here);
    op();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << "child crashed";
  return WIFEXITED(status) && WEXITSTATUS(status) == 77;
}

// What a table holds: every record's deleted mark and field values, and per order its key and
// whether it walks in order over exactly the table's records.
struct Content {
  std::vector<std::string> records;
  std::vector<std::string> orders;
  bool operator==(const Content&) const = default;
};

class CdxCrash : public TableTest {
 protected:
  void SetUp() override {
    pristine_ = dir / "pristine";
    work_ = dir / "work";
    fs::create_directories(pristine_);
    make("pristine/T.dbf", {{"NAME", 'C', 20, 0}, {"NOTE", 'M', 10, 0}});
    for (int i = 1; i <= 60; ++i) add({"Name " + std::to_string((i * 37) % 100), "memo of " + std::to_string(i)}, i % 3 == 0);
    ASSERT_TRUE(ws.current().create_index(pristine_ + "/T", "NAME"));
    ASSERT_TRUE(ws.current().create_index(pristine_ + "/X", "SUBSTR(NAME,6,2)"));
    ws.close();
    make("pristine/S.dbf", {{"NAME", 'C', 20, 0}, {"NOTE", 'M', 10, 0}});
    for (int i = 1; i <= 25; ++i) add({"Other " + std::to_string(i), std::string(200, char('a' + i % 26))});
    ws.close();
  }

  void fresh() {
    fs::remove_all(work_);
    fs::copy(pristine_, work_);
  }

  Content read(bool with_x) {
    Content c;
    auto st = ws.open(work_ + "/T.dbf");
    EXPECT_TRUE(st) << st.message;
    if (!st) return c;
    WorkArea& a = ws.current();
    if (with_x && fs::exists(work_ + "/X.cdx")) EXPECT_TRUE(a.open_index(work_ + "/X.cdx"));
    for (uint32_t n = 1; n <= a.record_count(); ++n) {
      a.go_to(n);
      std::string r = a.deleted() ? "*" : " ";
      for (int f = 0; f < a.field_count(); ++f) r += "|" + a.get(f).str();
      c.records.push_back(r);
    }
    for (int n = 1; n <= a.order_count(); ++n) {
      bool sound = layer_walk(a, n) == model_walk(ws, a.number(), {a.order_key(n)});
      c.orders.push_back(a.order_name(n) + ":" + a.order_key(n) + (sound ? "" : " (walk differs)"));
    }
    EXPECT_EQ(ws.take_notice(), "");
    ws.close();
    for (const auto& e : fs::directory_iterator(work_)) {
      std::string name = e.path().filename().string();
      EXPECT_EQ(name.find(".dvtmp"), std::string::npos) << name << " left behind";
      EXPECT_EQ(name.find(".dvintent"), std::string::npos) << name << " left behind";
    }
    return c;
  }

  // Kills op at every point in turn; each time the files must hold the old or the new content.
  void kill_everywhere(const std::string& what, const std::function<void(Workspace&)>& op,
                       bool with_x) {
    fresh();
    const Content before = read(with_x);
    auto child = [&] {
      Workspace w;
      w.install();
      op(w);
    };
    ASSERT_FALSE(run_killed(0, child));
    const Content after = read(with_x);
    ASSERT_NE(before, after) << what;
    int k = 1;
    for (;; ++k) {
      fresh();
      bool died = run_killed(k, child);
      Content now = read(with_x);
      EXPECT_TRUE(now == before || now == after) << what << ": killed at point " << k;
      if (!died) break;
    }
    EXPECT_GT(k, 3) << what << ": too few points";
  }

  std::string pristine_, work_;
};

TEST_F(CdxCrash, PackZapCopyAndIndexCreationAreAllOldOrAllNew) {
  kill_everywhere("pack", [&](Workspace& w) {
    ASSERT_TRUE(w.open(work_ + "/T.dbf"));
    ASSERT_TRUE(w.current().open_index(work_ + "/X.cdx"));
    ASSERT_TRUE(w.current().pack());
  }, true);
  kill_everywhere("zap", [&](Workspace& w) {
    ASSERT_TRUE(w.open(work_ + "/T.dbf"));
    ASSERT_TRUE(w.current().open_index(work_ + "/X.cdx"));
    ASSERT_TRUE(w.current().zap());
  }, true);
  kill_everywhere("copy onto an existing table", [&](Workspace& w) {
    ASSERT_TRUE(w.open(work_ + "/S.dbf"));
    ASSERT_TRUE(w.current().copy_to(work_ + "/T.dbf", Transfer::Table, {}));
  }, false);
  kill_everywhere("create_index", [&](Workspace& w) {
    ASSERT_TRUE(w.open(work_ + "/T.dbf"));
    ASSERT_TRUE(w.current().create_index(work_ + "/T", "SUBSTR(NAME,7,1)+NAME"));
  }, false);
}

// Leftovers of a process that died while writing are removed by the next open of their table;
// those of a process that still runs stay.
TEST_F(CdxCrash, LeftoverTemporariesGoAtTheNextOpen) {
  fresh();
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const std::string gone = work_ + "/.T.dbf.dvtmp" + std::to_string(dead) + "-abcdef";
  const std::string gone_ix = gone + ".tmp" + std::to_string(dead) + "_0";
  const std::string alive = work_ + "/.T.dbf.dvtmp" + std::to_string(::getpid()) + "-abcdef";
  const std::string other = work_ + "/.S.dbf.dvtmp" + std::to_string(dead) + "-abcdef";
  for (const auto& p : {gone, gone_ix, alive, other}) spit(p, "x");
  ASSERT_TRUE(ws.open(work_ + "/T.dbf"));
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_FALSE(fs::exists(gone_ix));
  EXPECT_TRUE(fs::exists(alive));
  EXPECT_TRUE(fs::exists(other));  // another table's
}

}  // namespace
}  // namespace dv::test
