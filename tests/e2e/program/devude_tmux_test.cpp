// The program itself in a real terminal: devude runs in a tmux session of 150 by 43 in a
// directory of demo tables (written by mkdemo); tmux types the keys and capture-pane reads the
// screen back. Most keys wait for their visible effect before the next is sent, so that each step
// can be checked; the type-ahead test sends whole words at once, as a paste would.
//   - One edit, start to end: `devude CUST` opens the browse, a cell is edited, Esc leads back to
//     the set-up screen, Esc and "Y" end the program and give the terminal back; the table
//     holds the new value, for an independent reader and through its index.
//   - A view: a second table typed into the set-up screen, the view saved with Save > View, and
//     `devude TWOVIEW` restoring both tables.
//   - Type-ahead: names sent in one piece reach their entries whole.
//   - A view file that cannot be restored: its message stays on the screen.
//   - The command window: a command's output stays readable under the prompt, a command that
//     reads the terminal gets the keys typed, and leaving the window redraws the set-up screen.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/table.h"
#include "platform/value.h"
#include "support/command.h"
#include "support/files.h"
#include "support/scenario_program.h"

namespace dv {
namespace {

namespace fs = std::filesystem;
using test::command_output;
using test::file_bytes;

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The names of the demo's customers, in record order.
constexpr const char* kNames[] = {
    "Abernathy Hardware", "Bluewater Marine Supply", "Cedar Lane Books",   "Delgado & Sons",
    "Evergreen Nursery",  "Fairview Dental Lab",     "Granite State Tools", "Harbor Light Cafe",
    "Ironwood Furniture", "Juniper Print Shop",      "Keystone Auto Parts", "Lakeside Bakery",
};

class DevudeInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (command_output("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed (scripts/install-deps.sh installs it)";
    ASSERT_TRUE(fs::exists(DEVUDE_PROGRAM)) << DEVUDE_PROGRAM;
    char tmpl[] = "/tmp/devude-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    socket_ = (dir_ / "sock").string();
    data_ = dir_ / "data";
    std::string out = command_output(quote(DEVUDE_MKDEMO) + " " + quote(data_.string()) + " 2>&1; echo rc=$?");
    ASSERT_EQ(out, "rc=0\n");
  }

  void TearDown() override {
    if (!socket_.empty()) command_output(tmux("kill-server") + " 2>/dev/null");
    tables().close_all();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::string tmux(const std::string& args) const { return "tmux -S " + quote(socket_) + " " + args; }

  // Starts `devude args` in the data directory, in a new session of 150 by 43, from a shell that
  // writes a line before it and its exit status after it and then stays, so that the pane shows
  // the screen the program gives back. The program's own error output goes to a file. Each run
  // has a session of its own (an earlier one stays until the end, so the server never exits
  // between runs).
  // env: more NAME=value words for the program's environment; cols, rows: the terminal's size.
  void start(const std::string& args, const std::string& env = "", int cols = 150, int rows = 43) {
    session_ = "run" + std::to_string(++runs_);
    fs::remove(stderr_file());
    const std::string cmd = "echo user-screen; env LANG=C.UTF-8 LC_ALL= ASAN_OPTIONS=detect_leaks=1 "
                            "UBSAN_OPTIONS=print_stacktrace=1 " + env + " " +
                            quote(DEVUDE_PROGRAM) + " " + args + " 2>" + quote(stderr_file().string()) +
                            "; echo exit=$?; sleep 600";
    command_output(tmux("-f /dev/null new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
                        " -s " + session_ + " -c " + quote(data_.string()) + " " + quote("sh -c " + quote(cmd))));
  }

  fs::path stderr_file() const { return dir_ / "stderr"; }
  std::string screen() const { return command_output(tmux("capture-pane -p -t " + session_) + " 2>/dev/null"); }
  // The screen with its colour changes as escape sequences.
  std::string styled() const { return command_output(tmux("capture-pane -e -p -t " + session_) + " 2>/dev/null"); }
  std::string row(int n) const {
    const std::string s = screen();
    size_t at = 0;
    for (int i = 0; i < n; ++i) {
      at = s.find('\n', at);
      if (at == std::string::npos) return "";
      ++at;
    }
    return s.substr(at, s.find('\n', at) - at);
  }
  void keys(const std::string& names) const { command_output(tmux("send-keys -t " + session_ + " " + names)); }
  void type(const std::string& text) const { command_output(tmux("send-keys -t " + session_ + " -l " + quote(text))); }

  // Waits until cond holds; the generous limit only guards against a hang (the program runs
  // under the sanitizers, beside other tests).
  static bool eventually(const std::function<bool()>& cond) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return cond();
  }
  bool shows(const std::string& text) const {
    return eventually([&] { return screen().find(text) != std::string::npos; });
  }
  std::string report() const { return "screen:\n" + screen() + "\nerror output:\n" + file_bytes(stderr_file()); }

  // Esc on the set-up screen and "Y": the program ends with exit code 0, nothing on its error
  // output, and the user's screen is back (the program's screen is gone).
  void quit() {
    keys("Escape");
    ASSERT_TRUE(shows("Exit to DOS? (Y/N)")) << report();
    keys("Y");
    ASSERT_TRUE(shows("exit=")) << report();
    const std::string s = screen();
    EXPECT_NE(s.find("user-screen\nexit=0\n"), std::string::npos) << report();
    EXPECT_EQ(s.find("Files"), std::string::npos) << report();
    EXPECT_EQ(s.find("F1"), std::string::npos) << report();
    EXPECT_EQ(file_bytes(stderr_file()), "");
  }

  fs::path dir_, data_;
  std::string socket_, session_;
  int runs_ = 0;
};

TEST_F(DevudeInTmux, EditACellAndLeave) {
  start("CUST");
  ASSERT_TRUE(shows("Record 1/12")) << report();
  ASSERT_TRUE(shows("│C00001  │ Abernathy Hardware ")) << report();

  // To the NAME column, Enter edits the cell; the keys typed overwrite its start.
  keys("Right");
  keys("Enter");
  type("Z");
  ASSERT_TRUE(shows("│C00001  │ Zbernathy Hardware ")) << report();
  type("enith");
  ASSERT_TRUE(shows("│C00001  │ Zeniththy Hardware ")) << report();
  keys("Enter");

  // Esc ends the browse: the set-up screen shows the table.
  keys("Escape");
  ASSERT_TRUE(shows("Indexes")) << report();
  EXPECT_EQ(screen().find("Record 1/12"), std::string::npos) << report();
  EXPECT_EQ(row(4).find("Files"), 37u) << report();
  EXPECT_NE(row(6).find("CUST"), std::string::npos) << report();
  EXPECT_NE(row(16).find("CUST_ID"), std::string::npos) << report();
  quit();
  if (HasFatalFailure()) return;

  // An independent reader sees the new name, and nothing else changed.
  std::string want;
  for (const char* n : kNames) want += n + std::string("\n");
  want.replace(0, 18, "Zeniththy Hardware");
  const std::string got = command_output(
      "/usr/bin/python3 -c " +
      quote("import sys, dbfread\n"
            "for r in dbfread.DBF(sys.argv[1], load=False): print(r['NAME'])") +
      " " + quote((data_ / "CUST.DBF").string()) + " 2>&1");
  EXPECT_EQ(got, want);

  // The structural index, opened with the table, still finds the record.
  Workspace& ws = tables();
  ws.install();  // the index's key expression names the table's fields
  ws.select(1);
  const TableStatus opened = ws.open((data_ / "CUST.DBF").string(), Share::Shared);
  ASSERT_TRUE(opened) << opened.message;
  WorkArea& a = ws.current();
  ASSERT_GE(a.order_count(), 1);
  a.set_order(1);
  ASSERT_TRUE(a.seek(Value::text("C00001")));
  EXPECT_EQ(a.recno(), 1u);
  EXPECT_EQ(a.get(a.field_index("NAME")).str(), "Zeniththy Hardware            ");
  EXPECT_EQ(a.record_count(), 12u);
  ws.close_all();
}

TEST_F(DevudeInTmux, SaveAViewOfTwoTablesAndStartFromIt) {
  start("CUST");
  ASSERT_TRUE(shows("Record 1/12")) << report();
  keys("Escape");
  ASSERT_TRUE(shows("Indexes")) << report();

  // The empty slot to the right of CUST, and the table's name typed into it: the first key opens
  // the entry, which then takes the rest.
  keys("Right");
  type("O");
  ASSERT_TRUE(shows("CUST      │  O         │")) << report();
  type("RDERS");
  ASSERT_TRUE(shows("CUST      │  ORDERS    │")) << report();
  keys("Enter");
  ASSERT_TRUE(shows("CUST_ID    │ ORDER_NO   │")) << report();

  // Save > View: the box offers CUST.VEW with the focus on Ok; Up goes to the File entry, where
  // the first key typed replaces the name; Enter adds the extension and moves on to Ok.
  keys("F4");
  ASSERT_TRUE(shows("│View    │")) << report();
  keys("Enter");
  ASSERT_TRUE(shows("│ File   CUST.VEW ")) << report();
  // A focused item is drawn in its own colour: a colour change on each side of it.
  ASSERT_TRUE(eventually([&] { return styled().find("m Ok \x1b[") != std::string::npos; })) << report();
  keys("Up");
  ASSERT_TRUE(eventually([&] { return styled().find("File   \x1b[") != std::string::npos; })) << report();
  type("T");
  ASSERT_TRUE(shows("│ File   T ")) << report();
  type("WOVIEW");
  ASSERT_TRUE(shows("│ File   TWOVIEW ")) << report();
  keys("Enter");
  ASSERT_TRUE(shows("│ File   TWOVIEW.VEW ")) << report();
  ASSERT_TRUE(eventually([&] { return styled().find("m Ok \x1b[") != std::string::npos; })) << report();
  keys("Enter");
  ASSERT_TRUE(eventually([&] {
    const std::string s = screen();
    return s.find("Save view as...") == std::string::npos && s.find("Indexes") != std::string::npos;
  })) << report();
  EXPECT_TRUE(fs::exists(data_ / "TWOVIEW.VEW"));
  quit();
  if (HasFatalFailure()) return;

  // The view's name on the command line restores the view and starts its browse, whose columns
  // include the second table's fields; Esc shows both tables on the set-up screen.
  start("TWOVIEW");
  ASSERT_TRUE(shows("Record 1/12")) << report();
  ASSERT_TRUE(shows("ORDERS->")) << report();
  keys("Escape");
  ASSERT_TRUE(shows("Indexes")) << report();
  EXPECT_EQ(row(4).find("Files"), 37u) << report();
  EXPECT_NE(row(6).find("CUST      │  ORDERS    │"), std::string::npos) << report();
  EXPECT_NE(row(16).find("CUST_ID    │ ORDER_NO   │"), std::string::npos) << report();
  EXPECT_NE(row(20).find("BALANCE    │ SHIPPED    │"), std::string::npos) << report();
  quit();
}

// Names sent in one piece, faster than the program reads them, reach their entries whole: the
// key that opens an entry is put back in front of the ones typed after it.
TEST_F(DevudeInTmux, WordsTypedAtOnceAreKeptWhole) {
  start("");
  ASSERT_TRUE(shows("Indexes")) << report();
  type("CUST\r");
  ASSERT_TRUE(shows("CUST_ID")) << report();
  EXPECT_NE(row(6).find("CUST"), std::string::npos) << report();
  type("\x1b[CORDERS\r");  // Right, the name, Enter
  ASSERT_TRUE(shows("ORDER_NO")) << report();
  EXPECT_NE(row(6).find("CUST      │  ORDERS    │"), std::string::npos) << report();
  EXPECT_EQ(screen().find("Can't open"), std::string::npos) << report();
  quit();
}

// `devude BROKEN.VEW` with a file that is no view file: the reason stays on the message line (no
// Browse menu opens over it) until a key is pressed.
TEST_F(DevudeInTmux, ViewFileThatCannotBeRestoredSaysWhy) {
  { std::ofstream(data_ / "BROKEN.VEW") << "cur_dir\r\nn_files\r\n"; }
  start("BROKEN.VEW");
  ASSERT_TRUE(shows("Invalid view file")) << report();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_NE(row(3).find("Invalid view file"), std::string::npos) << report();
  EXPECT_EQ(screen().find("│Database│"), std::string::npos) << report();  // no Browse menu
  quit();
}

// The command window: what a command writes stays on the screen below the prompt until the next
// command or until the window is left; a command that reads from the terminal gets the keys.
TEST_F(DevudeInTmux, CommandOutputStaysUntilTheWindowIsLeft) {
  start("");
  ASSERT_TRUE(shows("Indexes")) << report();
  keys("F6");
  ASSERT_TRUE(shows("│Run     │")) << report();
  keys("End");
  keys("Enter");
  ASSERT_TRUE(shows("Run ═►")) << report();
  type("echo first-line; echo second-line");
  keys("Enter");
  ASSERT_TRUE(shows("second-line")) << report();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  std::string s = screen();
  EXPECT_NE(s.find("first-line\nsecond-line"), std::string::npos) << report();
  EXPECT_NE(s.find("Run ═► echo first-line; echo second-line"), std::string::npos) << report();
  EXPECT_NE(row(1).find("Help"), std::string::npos) << report();  // the menu bar drawn again

  // A command that reads the terminal: the line typed goes to it, and its answer stays too.
  type("x");  // replaces the line offered again
  keys("BSpace");
  type("read answer; echo got-$answer");
  keys("Enter");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the command waits for its line
  type("hello");
  keys("Enter");
  ASSERT_TRUE(shows("got-hello")) << report();
  ASSERT_TRUE(shows("Run ═► read answer; echo got-$answer")) << report();

  // Leaving the window: the set-up screen again, the output gone.
  keys("Escape");
  ASSERT_TRUE(eventually([&] { return screen().find("got-hello") == std::string::npos; })) << report();
  ASSERT_TRUE(shows("Indexes")) << report();
  EXPECT_EQ(screen().find("second-line"), std::string::npos) << report();
  quit();
}

// In a terminal of 80 by 25 the screens are laid out for 25 by 80: the browse's current record
// stays in view as it walks down a table of 40 records. A window made smaller than 25 by 80 shows
// one line asking for a larger one; made large enough again, the screen comes back.
TEST_F(DevudeInTmux, SmallTerminal) {
  std::vector<std::string> names;
  for (int n = 1; n <= 40; ++n) names.push_back("NAME" + std::to_string(100 + n));
  test::make_table((data_ / "BIG.DBF").string(), names);
  start("BIG", "", 80, 25);
  ASSERT_TRUE(shows("Record 1/40")) << report();
  for (int n = 2; n <= 21; ++n) {
    keys("Down");
    ASSERT_TRUE(shows("Record " + std::to_string(n) + "/40")) << report();
  }
  ASSERT_TRUE(shows("NAME121")) << report();  // record 21 is on the screen
  EXPECT_EQ(row(23).rfind("╘", 0), 0u) << report();   // and so is the frame's bottom line
  command_output(tmux("resize-window -t " + session_ + " -x 60 -y 20"));
  ASSERT_TRUE(shows("Please enlarge this window to at least 80x25.")) << report();
  EXPECT_EQ(screen().find("Record"), std::string::npos) << report();
  command_output(tmux("resize-window -t " + session_ + " -x 80 -y 25"));
  ASSERT_TRUE(shows("Record 21/40")) << report();
  ASSERT_TRUE(shows("NAME121")) << report();
  keys("Escape");
  ASSERT_TRUE(shows("Indexes")) << report();
  quit();
}

// The number of characters of a UTF-8 text.
size_t chars(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// A resize is seen while the browse waits for a key: the screen is laid out again for the grid's
// new size at once, without a key and without using up the next one, and nothing of the old
// layout stays; grown back, the browse has its first layout again.
TEST_F(DevudeInTmux, ResizeIsLaidOutWhileWaiting) {
  start("CUST");
  ASSERT_TRUE(shows("Record 1/12")) << report();
  ASSERT_EQ(row(41).rfind("╘", 0), 0u) << report();
  struct Step {
    int cols, rows;      // the terminal's new size
    int grid_cols, grid_rows;  // the grid the program takes for it
  } steps[] = {{100, 30, 100, 25}, {150, 43, 150, 43}, {132, 43, 132, 43}, {80, 25, 80, 25}, {150, 43, 150, 43}};
  int record = 1;
  for (const Step& st : steps) {
    const std::string size = std::to_string(st.cols) + "x" + std::to_string(st.rows);
    command_output(tmux("resize-window -t " + session_ + " -x " + std::to_string(st.cols) + " -y " +
                        std::to_string(st.rows)));
    // No key is sent: the frame's bottom line comes on the grid's last row but one, as wide as the
    // grid, and below it nothing.
    // The whole new layout is awaited, not its bottom line alone: tmux may show the screen while
    // the program is still drawing it.
    const int bottom = st.grid_rows - 2;
    const std::string title = "Record " + std::to_string(record) + "/12";
    eventually([&] {
      const std::string r = row(bottom);
      if (r.rfind("╘", 0) != 0 || chars(r) != size_t(st.grid_cols)) return false;
      for (int below = bottom + 1; below < st.rows; ++below)
        if (!row(below).empty()) return false;
      return chars(row(2)) == size_t(st.grid_cols - 1) && screen().find(title) != std::string::npos;
    });
    ASSERT_EQ(row(bottom).rfind("╘", 0), 0u) << size << "\n" << report();
    ASSERT_EQ(chars(row(bottom)), size_t(st.grid_cols)) << size << "\n" << report();
    for (int r = bottom + 1; r < st.rows; ++r) EXPECT_EQ(row(r), "") << size << " row " << r << "\n" << report();
    EXPECT_EQ(chars(row(2)), size_t(st.grid_cols - 1)) << size << "\n" << report();  // the rule under the titles
    EXPECT_NE(screen().find(title), std::string::npos) << size << "\n" << report();
    // The next key is the browse's own.
    keys("Down");
    ++record;
    ASSERT_TRUE(shows("Record " + std::to_string(record) + "/12")) << size << "\n" << report();
  }
  keys("Escape");
  ASSERT_TRUE(shows("Indexes")) << report();
  quit();
}

// "/C" where the terminal cannot show colours (TERM=vt100) falls back to the monochrome set: the
// current cell is shown in reverse video and the next row is not. Where it can, "/C" shows colours
// even with NO_COLOR set; without "/C", NO_COLOR gives the monochrome set.
TEST_F(DevudeInTmux, ColourSwitchFollowsWhatTheTerminalCanShow) {
  struct Case {
    const char* env;
    const char* args;
    bool colours;  // background colours on the screen
  } cases[] = {
      {"TERM=vt100", "CUST /C", false},
      {"NO_COLOR=1", "CUST /C", true},
      {"NO_COLOR=1", "CUST", false},
  };
  for (const Case& c : cases) {
    start(c.args, c.env);
    ASSERT_TRUE(shows("Record 1/12")) << c.env << "\n" << report();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the browse's focus drawn
    const std::string all = styled();
    std::vector<std::string> rows;
    for (size_t at = 0; at <= all.size();) {
      size_t nl = all.find('\n', at);
      if (nl == std::string::npos) nl = all.size();
      rows.push_back(all.substr(at, nl - at));
      at = nl + 1;
    }
    ASSERT_GT(rows.size(), 13u) << c.env;
    const std::string& lit = rows[12];
    const std::string& next = rows[13];
    // The current cell is set apart from what stands before it, and the same column of the next
    // row is not.
    EXPECT_NE(lit.find("mC00001"), std::string::npos) << c.env << " " << c.args << "\n" << lit;
    EXPECT_EQ(next.find("mC00002"), std::string::npos) << c.env << " " << c.args << "\n" << next;
    bool background = false;
    for (char d = '0'; d <= '7'; ++d)
      if (all.find(std::string("\x1b[4") + d + "m") != std::string::npos) background = true;
    EXPECT_EQ(background, c.colours) << c.env << " " << c.args;
    if (!c.colours) {
      EXPECT_NE(lit.find("\x1b[7mC00001"), std::string::npos) << c.env << " " << c.args << "\n" << lit;
    }
    // The program ends as ever (a vt100 has no alternate screen to give the user's screen back).
    keys("Escape");
    ASSERT_TRUE(shows("Indexes")) << report();
    keys("Escape");
    ASSERT_TRUE(shows("Exit to DOS? (Y/N)")) << report();
    keys("Y");
    ASSERT_TRUE(shows("exit=0")) << report();
    EXPECT_EQ(file_bytes(stderr_file()), "") << c.env;
  }
}

// A terminal that cannot place the cursor is refused at once, with a message and exit code 1,
// before anything is drawn; so is a run without TERM.
TEST_F(DevudeInTmux, RefusesATerminalWithoutCursorAddressing) {
  struct Case {
    const char* env;
    const char* message;
  } cases[] = {
      {"TERM=dumb", "devude: the terminal \"dumb\" (TERM) cannot place the cursor: a full-screen terminal is needed"},
      {"TERM=", "devude: the TERM environment variable is not set: a full-screen terminal is needed"},
  };
  for (const Case& c : cases) {
    start("CUST", c.env);
    ASSERT_TRUE(shows("exit=")) << report();
    EXPECT_EQ(screen().substr(0, screen().find("\n\n")), "user-screen\nexit=1") << report();
    EXPECT_EQ(file_bytes(stderr_file()), c.message + std::string("\n")) << c.env;
  }
}

// Alt+key comes as ESC and the key at once: one key that the program ignores, not Esc followed
// by the key. Alt+X leaves neither the browse nor types X; Alt+Y does not end the program.
TEST_F(DevudeInTmux, AltKeysAreIgnored) {
  start("CUST");
  ASSERT_TRUE(shows("Record 1/12")) << report();
  keys("M-x");
  keys("Down");
  ASSERT_TRUE(shows("Record 2/12")) << report();  // still in the browse
  keys("Escape");
  ASSERT_TRUE(shows("Indexes")) << report();
  keys("M-y");
  keys("M-X");
  keys("F1");
  ASSERT_TRUE(shows("│Help")) << report();  // the Help menu: the program still runs
  EXPECT_EQ(screen().find("Exit to DOS?"), std::string::npos) << report();
  keys("Escape");
  ASSERT_TRUE(eventually([&] { return screen().find("│Help") == std::string::npos; })) << report();
  EXPECT_EQ(row(6).find(" X "), std::string::npos) << report();  // nothing typed into the Files band
  EXPECT_NE(row(6).find("CUST"), std::string::npos) << report();
  quit();
}

}  // namespace
}  // namespace dv
