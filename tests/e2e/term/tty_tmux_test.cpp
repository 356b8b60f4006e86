// The tty backend in a real terminal: tests/e2e/term_echo runs in a tmux session of 150 by 43;
// tmux types keys into it and its screen is read back with capture-pane.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs a command through the shell and returns its standard output.
std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Waits (up to a generous limit) until cond holds; the limit only guards against a hang.
bool eventually(const std::function<bool()>& cond) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return cond();
}

class TmuxTty : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed (scripts/install-deps.sh installs it)";
    program_ = fs::path(DEVUDE_BINARY_DIR) / "tests" / "term_echo";
    ASSERT_TRUE(fs::exists(program_)) << program_;
    char tmpl[] = "/tmp/devude-tmux-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    socket_ = (dir_ / "sock").string();
    marker_ = (dir_ / "marker").string();
  }

  void TearDown() override {
    if (!socket_.empty()) run(tmux("kill-server") + " 2>/dev/null");
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::string tmux(const std::string& args) const { return "tmux -S " + quote(socket_) + " " + args; }

  // Starts term_echo in a new detached session of 150 by 43, from a shell that writes a line
  // before it and its exit status after it, then stays (so the pane shows the user's screen).
  void start() {
    std::string cmd = "echo user-screen; env LANG=C.UTF-8 LC_ALL= ASAN_OPTIONS=detect_leaks=0 " +
                      quote(program_.string()) + " " + quote(marker_) + "; echo exit=$?; sleep 600";
    run(tmux("-f /dev/null new-session -d -x 150 -y 43 -s t " + quote("sh -c " + quote(cmd))));
    ASSERT_TRUE(eventually([&] { return screen().find("READY") != std::string::npos; })) << screen();
    std::string s = screen();
    std::size_t at = s.find("pid=");
    ASSERT_NE(at, std::string::npos) << s;
    pid_ = std::stoi(s.substr(at + 4));
  }

  // Whether the program still runs (a zombie does not count: nobody may reap it here).
  bool running() const {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid_) + "/stat").c_str(), "r");
    if (!f) return false;
    char buf[512] = {};
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    std::string st(buf, n);
    std::size_t close_paren = st.rfind(')');
    return close_paren != std::string::npos && close_paren + 2 < st.size() && st[close_paren + 2] != 'Z';
  }

  std::string screen() const { return run(tmux("capture-pane -p -t t") + " 2>/dev/null"); }
  std::string pane(const std::string& fmt) const {
    std::string s = run(tmux("display-message -p -t t " + quote(fmt)));
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  void keys(const std::string& args) const { run(tmux("send-keys -t t " + args)); }

  int pid_ = 0;
  fs::path program_, dir_;
  std::string socket_, marker_;
};

TEST_F(TmuxTty, DrawsCodePage437AsUnicodeAndDecodesTheKeysTmuxSends) {
  start();
  std::string s = screen();
  EXPECT_NE(s.find("╒════"), std::string::npos) << s;
  EXPECT_NE(s.find("════╕"), std::string::npos) << s;
  EXPECT_NE(s.find("╘════"), std::string::npos) << s;
  EXPECT_NE(s.find("│ glyphs: ↑↓►◄▲▼ █░ café"), std::string::npos) << s;
  EXPECT_NE(s.find("READY 43x150"), std::string::npos) << s;
  EXPECT_EQ(pane("#{pane_width}x#{pane_height}"), "150x43");

  struct Key {
    const char* tmux_name;
    int code;
  } sent[] = {
      {"F1", 28},       {"F2", -1},       {"F3", -2},       {"F4", -3},      {"F5", -4},
      {"F6", -5},       {"F7", -6},       {"F8", -7},       {"F9", -8},      {"F10", -9},
      {"C-F2", -21},    {"Up", 5},        {"Down", 24},     {"Left", 19},    {"Right", 4},
      {"Home", 1},      {"End", 6},       {"PPage", 18},    {"NPage", 3},    {"C-PPage", 31},
      {"C-NPage", 30},  {"IC", 22},       {"DC", 7},        {"C-Left", 26},  {"C-Right", 2},
      {"C-Home", 29},   {"C-End", 279},   {"Enter", 13},    {"BSpace", 8},   {"C-c", 3},
      {"C-s", 19},      {"C-q", 17},      {"C-z", 26},      {"C-w", 23},     {"C-y", 25},
      {"Escape", 27},
  };
  std::string expected;
  int count = 0;
  for (const Key& k : sent) {
    keys(k.tmux_name);
    expected += std::to_string(k.code) + " ";
    ++count;
    // One key at a time, so that a lone Escape is not joined to the next key's bytes.
    ASSERT_TRUE(eventually([&] { return screen().find("count=" + std::to_string(count) + " ") != std::string::npos; }))
        << "after " << k.tmux_name << "\n" << screen();
  }
  keys("-l " + quote("éÇüx"));
  expected += "130 128 129 120 ";
  count += 4;
  ASSERT_TRUE(eventually([&] { return screen().find("count=" + std::to_string(count) + " ") != std::string::npos; }))
      << screen();
  s = screen();
  // The row after "count=" holds the codes: "│ 28 -1 ... │".
  std::size_t at = s.find('\n', s.find("count="));
  ASSERT_NE(at, std::string::npos) << s;
  std::string line = s.substr(at + 1, s.find('\n', at + 1) - at - 1);
  std::size_t b = line.find("│ "), e = line.rfind("│");
  ASSERT_TRUE(b != std::string::npos && e != std::string::npos && e > b) << line;
  std::string shown = line.substr(b + std::string("│ ").size(), e - b - std::string("│ ").size());
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  while (!expected.empty() && expected.back() == ' ') expected.pop_back();
  EXPECT_EQ(shown, expected) << s;

  // A terminal smaller than the grid shows one line asking for a larger window; back at full size
  // the grid is redrawn whole.
  run(tmux("resize-window -t t -x 60 -y 20"));
  ASSERT_TRUE(eventually([&] { return screen().find("Please enlarge this window to at least 150x43.\n") == 0; }))
      << screen();
  EXPECT_EQ(screen().find("╒"), std::string::npos) << screen();
  run(tmux("resize-window -t t -x 150 -y 43"));
  ASSERT_TRUE(eventually([&] { return screen().find("════╕") != std::string::npos; })) << screen();
  // The redraw comes at the program's next key read, whole; the pane may be read in the middle.
  EXPECT_TRUE(eventually([&] { return screen().find("count=" + std::to_string(count) + " ") != std::string::npos; }))
      << screen();

  keys("q");
  ASSERT_TRUE(eventually([&] { return screen().find("exit=") != std::string::npos; })) << screen();
  s = screen();
  EXPECT_NE(s.find("user-screen\nterm_echo done\nexit=0"), std::string::npos) << s;  // the user's screen is back
  EXPECT_EQ(s.find("╒"), std::string::npos) << s;
}

TEST_F(TmuxTty, TerminationRunsTheShutdownAndRestoresTheTerminal) {
  start();
  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  ASSERT_TRUE(eventually([&] { return screen().find("exit=") != std::string::npos; })) << screen();
  EXPECT_TRUE(fs::exists(marker_));
  std::string s = screen();
  EXPECT_NE(s.find("user-screen\nexit=" + std::to_string(128 + SIGTERM)), std::string::npos) << s;
  EXPECT_EQ(s.find("╒"), std::string::npos) << s;  // the alternate screen was left
}

TEST_F(TmuxTty, HangUpRunsTheShutdown) {
  start();
  ASSERT_TRUE(running());
  run(tmux("kill-session -t t"));  // the pane's terminal goes away: SIGHUP
  EXPECT_TRUE(eventually([&] { return fs::exists(marker_); }));
  EXPECT_TRUE(eventually([&] { return !running(); }));
}

}  // namespace
