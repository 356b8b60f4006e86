// Index files on which ordered walks once ran for ever (found by fuzzing; they are also inputs of
// the table_orders fuzz target). Each is opened as an index of the fuzz target's 300-record table
// and walked in every direction: from the top forward, from the bottom back, and from every record
// reached by number both ways. Every walk must end within its own bound of steps, stand only on
// records of the table, and the disagreement must be posted as a notice naming the index file.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "support/table_orders.h"

namespace dv::test {
namespace {

constexpr uint32_t kRecords = 300;

namespace fs = std::filesystem;

fs::path corpus_dir() { return fs::path(DEVUDE_SOURCE_DIR) / "tests/fuzz/corpus/table_orders/endless"; }

std::vector<fs::path> endless_files() {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(corpus_dir()))
    if (e.is_regular_file()) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// A hang inside one step (rather than a walk that goes on step after step) ends the test process
// after a minute instead of at the test runner's limit.
class Watchdog {
 public:
  explicit Watchdog(unsigned seconds) { ::alarm(seconds); }
  ~Watchdog() { ::alarm(0); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
};

class EndlessWalks : public TableTest, public ::testing::WithParamInterface<fs::path> {
 protected:
  void SetUp() override {
    // The fuzz target's table: NAME C20, names in a scrambled record order.
    make("T.dbf", {{"NAME", 'C', 20, 0}});
    for (uint32_t i = 1; i <= kRecords; ++i) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "Name %04u", (i * 7919u) % 1000u);
      add({buf});
    }
    ws.close();
    ASSERT_TRUE(ws.open(dir / "T.dbf", Share::Shared, {}, true));
    index_ = dir / "I.cdx";
    fs::copy_file(GetParam(), index_);
    bound_ = size_t(fs::file_size(index_)) + kRecords + 2;
  }

  // Walks on from where the area stands (forward or back) until the walk ends; false when it
  // took more steps than the index could list entries or left the table.
  ::testing::AssertionResult walk(bool forward, const std::string& what) {
    WorkArea& a = ws.current();
    for (size_t steps = 0; !a.eof() && (forward || !a.bof()); a.skip(forward ? 1 : -1)) {
      if (a.recno() < 1 || a.recno() > kRecords)
        return ::testing::AssertionFailure() << what << ": stands on record " << a.recno();
      if (++steps > bound_)
        return ::testing::AssertionFailure() << what << ": no end after " << bound_ << " steps";
    }
    return ::testing::AssertionSuccess();
  }

  std::string index_;
  size_t bound_ = 0;
};

TEST_P(EndlessWalks, EveryWalkEndsAndTheMismatchIsPosted) {
  Watchdog dog(60);
  WorkArea& a = ws.current();
  ASSERT_TRUE(a.open_index(index_));
  ASSERT_GE(a.order_count(), 1);
  for (int n = 1; n <= a.order_count() && n <= 8; ++n) {
    a.set_order(n);
    const std::string tag = "order " + std::to_string(n);
    a.go_top();
    ASSERT_TRUE(walk(true, tag + " from the top"));
    a.go_bottom();
    ASSERT_TRUE(walk(false, tag + " from the bottom"));
    for (uint32_t r = 1; r <= kRecords; ++r) {
      a.go_to(r);
      ASSERT_TRUE(walk(true, tag + " forward from record " + std::to_string(r)));
      a.go_to(r);
      ASSERT_TRUE(walk(false, tag + " back from record " + std::to_string(r)));
    }
  }
  bool named = false;
  while (ws.has_notice()) named |= ws.take_notice().find("I.cdx") != std::string::npos;
  EXPECT_TRUE(named) << "no notice names the index that does not match the table";
}

INSTANTIATE_TEST_SUITE_P(Files, EndlessWalks, ::testing::ValuesIn(endless_files()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                           return info.param.stem().string();
                         });

}  // namespace
}  // namespace dv::test
