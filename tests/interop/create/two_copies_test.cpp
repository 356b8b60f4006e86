// Create > Index with another copy of the program running on the same table, each copy in a
// process of its own: a file the other copy holds open is not replaced; a file it only lists is,
// and the other copy's next SETUP opens the new file.
//
// The other copy is a forked child running the whole program on a headless terminal; it is forked
// before this process opens any table. Its script holds a marker key (#-90) at which it tells this
// process and waits for the word to go on; it reports what it saw by its exit code.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/scenario_browse.h"

namespace dv {
namespace {

using test::Scenario;
using test::Signal;

struct OtherCopy {
  Signal at_marker, go;
  pid_t pid = -1;

  // Forks the child: the program on CUST with the script; probe runs at Ctrl+F10 (test::Probe) and
  // check, run when the program has ended, gives the exit code 0 when true.
  OtherCopy(const std::filesystem::path& dir, const std::string& script, const std::function<void()>& probe,
            const std::function<bool()>& check) {
    pid = ::fork();
    if (pid != 0) return;
    int code = 2;
    {
      Scenario sc;
      std::filesystem::current_path(dir);
      test::Probe at_probe(probe);
      auto run = sc.run(test::keys(script), [&] {
        test::HookedKeys hook([&](int) {
          at_marker.raise();
          go.wait();
        }, 0.05);
        code = KYT(std::vector<std::string>{"CUST"});
      });
      if (code == 0 && !check()) code = 4;
    }
    ::_exit(code);
  }
  // The child's exit code; -1 when it did not end within a minute.
  int wait() {
    for (int i = 0; i < 60000; ++i) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      ::usleep(1000);
    }
    return -1;
  }
  ~OtherCopy() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

// CUST.DBF: NAME C10, QTY N5 (1..5), names not in record order.
void make_cust() { test::make_table("CUST.DBF", {"CAROL", "ADAMS", "EVANS", "BAKER", "DAVIS"}); }

// The other copy has CUST open, so its structural index is open there: this copy's build of that
// file is refused with a message naming it, and the file stays as it was.
TEST(IndexTwoCopies, AFileTheOtherCopyHoldsIsNotReplaced) {
  Scenario sc;
  make_cust();
  test::make_index("CUST.DBF", "CUST.CDX", "NAME");
  tables().close_all();
  const std::string before = test::file_bytes("CUST.CDX");
  OtherCopy other(sc.dir(), "Esc #-90 Esc Y", [] {}, [] { return true; });
  ASSERT_TRUE(other.at_marker.wait());
  auto run = test::run_program(sc, "Esc F3 End Enter \"cust\" Enter \"QTY\" Enter Enter snapshot Esc Esc Y", {"CUST"});
  other.go.raise();
  EXPECT_EQ(other.wait(), 0);
  ASSERT_EQ(run.snapshots.size(), 1u);
  EXPECT_EQ(run.snapshots[0].row_text(3), "CUST.CDX: index file is open in another program");
  EXPECT_EQ(test::file_bytes("CUST.CDX"), before);
}

// The other copy lists X.cdx (typed in its index band) but has not opened it yet; this copy
// builds X.cdx again on another key; the other copy's Browse then runs SETUP, which opens the new
// file: its controlling key is the new one.
TEST(IndexTwoCopies, TheOtherCopysNextSetupOpensTheNewFile) {
  Scenario sc;
  make_cust();
  test::make_index("CUST.DBF", "X.CDX", "NAME");
  tables().close_all();
  std::string seen;  // in the child: the controlling key of its browse
  OtherCopy other(
      sc.dir(), "Esc Down \"x\" Enter #-90 F5 Enter idle 1 F7 Ctrl+F10 Esc Esc Esc Y",
      [&] { seen = tables().area(1).order_key(tables().area(1).order()); },
      [&] { return seen == "STR(100-QTY,3)"; });
  ASSERT_TRUE(other.at_marker.wait());
  auto run = test::run_program(sc, "Esc F3 End Enter \"x\" Enter \"STR(100-QTY,3)\" Enter Enter snapshot Esc Y", {"CUST"});
  ASSERT_EQ(run.snapshots.size(), 1u);
  EXPECT_EQ(run.snapshots[0].row_text(3), "File indexed");
  other.go.raise();
  EXPECT_EQ(other.wait(), 0);
}

}  // namespace
}  // namespace dv
