// Termination and hang-up during a long run: devude runs in a tmux session on a large table and
// searches it with Move > Locate for a condition that never holds. SIGTERM sent to the process, or
// the terminal closed under it (SIGHUP), ends the program promptly, at the next record boundary,
// with the exit status of the signal; the table and its index read back whole, for an independent
// reader and through the table layer.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/table.h"
#include "platform/value.h"
#include "support/command.h"
#include "support/files.h"

namespace dv {
namespace {

namespace fs = std::filesystem;
using test::command_output;

constexpr uint32_t kRecords = 400000;

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string name_of(uint32_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "N%07u", n);
  return buf;
}

class LongRunInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (command_output("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    char tmpl[] = "/tmp/devude-sig-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    socket_ = (dir_ / "sock").string();
    // BIG.DBF: NAME C10 "N0000001" ..., with its structural index on NAME.
    Workspace& ws = tables();
    ws.install();
    ws.select(1);
    const FieldSpec name{"NAME", 'C', 10, 0};
    ASSERT_TRUE(Workspace::create_table((dir_ / "BIG.DBF").string(), {&name, 1}));
    ASSERT_TRUE(ws.open((dir_ / "BIG.DBF").string(), Share::Exclusive));
    WorkArea& a = ws.current();
    ASSERT_TRUE(a.begin_bulk());
    for (uint32_t n = 1; n <= kRecords; ++n) {
      ASSERT_TRUE(a.append_blank());
      ASSERT_TRUE(a.put(0, Value::text(name_of(n))));
    }
    ASSERT_TRUE(a.end_bulk());
    ASSERT_TRUE(a.create_index((dir_ / "BIG").string(), "NAME"));
    ws.close_all();
  }

  void TearDown() override {
    if (!socket_.empty()) command_output(tmux("kill-server") + " 2>/dev/null");
    if (pid_ > 0 && ::kill(pid_, 0) == 0) ::kill(pid_, SIGKILL);  // a failed test leaves none behind
    tables().close_all();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::string tmux(const std::string& args) const { return "tmux -S " + quote(socket_) + " " + args; }
  std::string screen() const { return command_output(tmux("capture-pane -p -t run") + " 2>/dev/null"); }
  void keys(const std::string& names) const { command_output(tmux("send-keys -t run " + names)); }
  void type(const std::string& text) const { command_output(tmux("send-keys -t run -l " + quote(text))); }

  // Waits until the screen shows text; the limit only guards against a hang.
  bool shows(const std::string& text, int seconds = 30) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      if (screen().find(text) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // The process id of devude, the child of the pane's shell.
  pid_t program_pid() const {
    const std::string shell = command_output(tmux("list-panes -t run -F '#{pane_pid}'"));
    const std::string pid = command_output("pgrep -P " + std::to_string(std::atoi(shell.c_str())) + " -x devude");
    return pid_t(std::atoi(pid.c_str()));
  }

  // Starts devude on BIG in the pane (its exit status written to a file, since the pane itself
  // may be gone) and runs Move > Locate for a condition that no record meets.
  void start_locate() {
    const std::string cmd = "env LANG=C.UTF-8 LC_ALL= ASAN_OPTIONS=detect_leaks=0 " +
                            quote(DEVUDE_PROGRAM) + " BIG 2>" + quote((dir_ / "stderr").string()) +
                            "; echo $? >" + quote((dir_ / "status").string()) + "; sleep 600";
    command_output(tmux("-f /dev/null new-session -d -x 150 -y 43 -s run -c " + quote(dir_.string()) +
                        " " + quote("sh -c " + quote(cmd))));
    ASSERT_TRUE(shows("Record 1/" + std::to_string(kRecords))) << screen();
    pid_ = program_pid();
    keys("F7");
    ASSERT_TRUE(shows("Locate")) << screen();
    keys("Down");  // from Goto (Seek needs an order)
    keys("Enter");
    ASSERT_TRUE(shows("Expression")) << screen();
    type("LEN(TRIM(REPLICATE(NAME, 3000))) > 0 .AND. NAME = \"zzz\"");
    keys("Enter");
    keys("Enter");
    ASSERT_TRUE(shows("Searching...")) << screen();
  }

  fs::path dir_;
  std::string socket_;
  pid_t pid_ = 0;
};

// Esc typed while the search runs stops it; the program goes on.
TEST_F(LongRunInTmux, EscStopsTheSearch) {
  start_locate();
  if (HasFatalFailure()) return;
  keys("Escape");
  EXPECT_TRUE(shows("Search stopped", 10)) << screen();
  EXPECT_TRUE(shows("Record 1/" + std::to_string(kRecords))) << screen();
}

class SignalDuringARun : public LongRunInTmux, public ::testing::WithParamInterface<int> {};

TEST_P(SignalDuringARun, EndsAtARecordBoundaryWithTheFilesWhole) {
  const int sig = GetParam();
  start_locate();
  if (HasFatalFailure()) return;
  const pid_t pid = pid_;
  ASSERT_GT(pid, 0);
  const auto sent = std::chrono::steady_clock::now();
  if (sig == SIGHUP)
    command_output(tmux("kill-pane -t run"));  // the terminal goes away under the program
  else
    ::kill(pid, sig);
  // The program is gone within seconds (the whole search takes minutes).
  bool gone = false;
  while (std::chrono::steady_clock::now() - sent < std::chrono::seconds(10)) {
    if (::kill(pid, 0) != 0) {
      gone = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(gone) << "still running after 10 s: " << screen();
  if (sig == SIGTERM) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(test::file_bytes(dir_ / "status"), std::to_string(128 + sig) + "\n");
  }
  EXPECT_EQ(test::file_bytes(dir_ / "stderr"), "");

  // An independent reader reads every record; the layer opens the table with its index sound.
  const std::string got = command_output(
      "/usr/bin/python3 -c " +
      quote("import sys, dbfread\n"
            "t = dbfread.DBF(sys.argv[1], load=False)\n"
            "names = [r['NAME'] for r in t]\n"
            "print(len(names), names[0], names[-1])") +
      " " + quote((dir_ / "BIG.DBF").string()) + " 2>&1");
  EXPECT_EQ(got, std::to_string(kRecords) + " " + name_of(1) + " " + name_of(kRecords) + "\n");
  Workspace& ws = tables();
  ws.install();
  ws.select(1);
  const TableStatus opened = ws.open((dir_ / "BIG.DBF").string(), Share::Exclusive);
  ASSERT_TRUE(opened) << opened.message;
  WorkArea& a = ws.current();
  ASSERT_EQ(a.order_count(), 1);
  a.set_order(1);
  EXPECT_TRUE(a.seek(Value::text(name_of(kRecords / 2))));
  EXPECT_EQ(a.recno(), kRecords / 2);
  EXPECT_FALSE(ws.has_notice()) << ws.take_notice();
  ws.close_all();
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringARun, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return std::string(i.param == SIGTERM ? "Term" : "HangUp");
                         });

}  // namespace
}  // namespace dv
