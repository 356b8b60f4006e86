// Start-up: the command line's file and switch rules, the colour choice, the top rows of the
// screen, the help file search, and the exit question with its exit code.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/kyt.h"
#include "platform/keyboard.h"
#include "platform/table.h"
#include "platform/term/tty_caps.h"
#include "shell/kytnet.h"
#include "shell/state.h"
#include "support/command.h"
#include "support/scenario_program.h"

namespace dv {
namespace {

using test::CloseTablesAtEnd;
using test::element;
using test::run_program;
using test::Scenario;
using test::text_var;

constexpr const char* kColourSet1 = "W+/B,N/W,B";
constexpr const char* kMonoSet1 = "W/N,N/W";

TEST(CommandLine, ParseTokens) {
  struct Case {
    const char* text;
    const char* file;
    const char* display;
    bool exclusive;
  } cases[] = {
      {"~~~", "", "", false},
      {"CUST~~~", "CUST", "", false},
      {"CUST.DBF~/E~~", "CUST.DBF", "", true},
      {"/C~/M~~", "", "/M", false},
      {"/M~/C~~", "", "/C", false},
      {"/C/M~~~", "", "/C/M", false},
      {"C~~~", "", "C", false},        // a part of "/C/M": the switch, not a file
      {"C/~M~/~", "", "/", false},
      {"A~B~~", "B", "", false},       // the last file wins
      {"X~Y/Z~~", "Y/Z", "", false},
      {"A~B~C", "B", "", false},       // what follows the last "~" is dropped
      {"/e~~~", "/e", "", false},      // only "/E" itself (the caller upper-cases first)
      {"/EX~~~", "/EX", "", false},
  };
  for (const Case& c : cases) {
    NETMODE(true);
    auto [file, display] = PARSECOMMLINE(c.text);
    EXPECT_EQ(file, c.file) << c.text;
    EXPECT_EQ(display, c.display) << c.text;
    EXPECT_EQ(!NETMODE(), c.exclusive) << c.text;
  }
  NETMODE(true);
}

// The colour set by the switch and the display: "/M" always gives the monochrome set; "/C" the
// colour set wherever the display can show colours, and then colours are shown even where the
// user asked for none; on a display without colours "/C" gives the monochrome set too.
TEST(CommandLine, ColourChoice) {
  struct Case {
    std::vector<std::string> args;
    bool can_colour;    // the display can show colours
    bool shows_colour;  // ... and shows them unless asked to
    const char* color1;
    bool shown_after;   // whether colours are shown after start-up
  } cases[] = {
      {{"/C", "/M"}, true, true, kMonoSet1, true},
      {{"/M", "/C"}, true, true, kColourSet1, true},
      {{"/M", "/C"}, false, false, kMonoSet1, false},
      {{"/M", "/C"}, true, false, kColourSet1, true},
      {{"/C/M"}, true, true, kMonoSet1, true},
      {{}, true, true, kColourSet1, true},
      {{}, false, false, kMonoSet1, false},
      {{}, true, false, kMonoSet1, false},
      {{"c"}, false, false, kMonoSet1, false},   // "C" is the switch, but holds no "/C": the display decides
      {{"c"}, true, true, kColourSet1, true},
      {{"/c"}, false, false, kMonoSet1, false},
      {{"/c"}, true, false, kColourSet1, true},
      {{"m"}, true, true, kColourSet1, true},
  };
  for (const Case& c : cases) {
    Scenario sc;
    sc.terminal().set_can_color(c.can_colour);
    sc.terminal().set_has_color(c.shows_colour);
    CloseTablesAtEnd close;
    sc.run("", [&] { KYT_START(c.args); });
    std::string args;
    for (const auto& a : c.args) args += a + " ";
    EXPECT_EQ(text_var("color1"), c.color1) << args << c.can_colour << c.shows_colour;
    EXPECT_EQ(sc.terminal().has_color(), c.shown_after) << args << c.can_colour << c.shows_colour;
  }
}

// The colours of the user's terminal: every terminal with colours gets the colour set (those of
// eight colours and 64 pairs included), NO_COLOR set and not empty gives the monochrome set as a
// display without colour would, "/C" the colour set where the terminal has colours (NO_COLOR or
// not) and the monochrome set where it has none, and "/M" the monochrome set anyway.
TEST(CommandLine, ColourOfTheUsersTerminal) {
  struct Term {
    const char* name;
    int colors, pairs;  // as the terminal descriptions give them (-1: none)
    ColorMode mode;
  } terms[] = {
      {"xterm", 8, 64, ColorMode::Eight},        {"screen", 8, 64, ColorMode::Eight},
      {"linux", 8, 64, ColorMode::Eight},        {"tmux", 8, 64, ColorMode::Eight},
      {"xterm-256color", 256, 65536, ColorMode::Sixteen}, {"vt100", -1, -1, ColorMode::Mono},
      {"dumb", -1, -1, ColorMode::Mono},
  };
  for (const Term& t : terms) {
    // Where the description is installed, its numbers are the table's.
    const std::string tput = "tput -T" + std::string(t.name);
    if (std::system((tput + " longname >/dev/null 2>&1").c_str()) == 0) {
      EXPECT_EQ(test::command_output(tput + " colors"), std::to_string(t.colors) + "\n") << t.name;
      if (t.pairs > 0) {
        EXPECT_EQ(test::command_output(tput + " pairs"), std::to_string(t.pairs) + "\n") << t.name;
      }
    }
    struct Env {
      const char* no_color;
      std::vector<std::string> args;
      ColorMode mode;  // of a terminal with colours
      const char* color1;
    } envs[] = {
        {nullptr, {}, t.mode, kColourSet1},  {"", {}, t.mode, kColourSet1},
        {"1", {}, ColorMode::Mono, kMonoSet1}, {"1", {"/C"}, ColorMode::Mono, kColourSet1},
        {nullptr, {"/M"}, t.mode, kMonoSet1}, {nullptr, {"/C"}, t.mode, kColourSet1},
    };
    for (const Env& e : envs) {
      const ColorMode mode = choose_color_mode(t.colors, t.pairs, e.no_color);
      const ColorMode want = t.mode == ColorMode::Mono ? ColorMode::Mono : e.mode;
      EXPECT_EQ(mode, want) << t.name << " NO_COLOR=" << (e.no_color ? e.no_color : "(unset)");
      Scenario sc;
      sc.terminal().set_can_color(choose_color_mode(t.colors, t.pairs, nullptr) != ColorMode::Mono);
      sc.terminal().set_has_color(mode != ColorMode::Mono);
      CloseTablesAtEnd close;
      sc.run("", [&] { KYT_START(e.args); });
      const bool colour_display = t.mode != ColorMode::Mono && !(e.no_color && *e.no_color);
      const bool forced = !e.args.empty();
      const bool colours = t.mode != ColorMode::Mono;
      const std::string want1 = forced ? (colours ? e.color1 : kMonoSet1) : colour_display ? e.color1 : kMonoSet1;
      EXPECT_EQ(text_var("color1"), want1) << t.name << " NO_COLOR=" << (e.no_color ? e.no_color : "(unset)")
                                          << " " << (e.args.empty() ? "" : e.args[0]);
      EXPECT_EQ(sc.terminal().has_color(), colour_display || want1 == kColourSet1) << t.name;
    }
  }
}

// Rows 0 to 3 as start-up leaves them, and the exit question answered "N", then "Y".
TEST(Startup, TopRowsTitleAndExit) {
  Scenario sc;
  int code = -2;
  auto run = run_program(sc, "snapshot Esc snapshot x n snapshot Esc y", {}, &code);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(run.script_used_up);
  ASSERT_EQ(run.snapshots.size(), 3u);

  const auto& s = run.snapshots[0];
  std::string row0(80, ' ');
  for (int n = 1; n <= 8; ++n) row0.replace(size_t(10 * (n - 1) + 1), 2, "F" + std::to_string(n));
  EXPECT_EQ(s.text(0, 0, 80), row0);
  EXPECT_EQ(s.row_text(1), " Help      Open      Create    Save      Browse    Utility   Move      Set");
  std::string rule;
  for (int i = 0; i < 149; ++i) rule += "─";
  EXPECT_EQ(s.text(2, 0, 149), rule);
  EXPECT_EQ(s.text(2, 149, 1), " ");
  EXPECT_EQ(s.color(0, 1), "W+/B");
  EXPECT_EQ(s.row_text(3), std::string(title_line()));
  EXPECT_EQ(s.color(3, 0), "W+/R");
  EXPECT_EQ(s.color(3, int(title_line().size())), "W+/B");
  EXPECT_EQ(s.color(3, 149), "W+/B");
  EXPECT_EQ(s.cursor_shape, CursorShape::Hidden);

  // The question, asked again after a key that is no answer; "n" keeps the program running.
  EXPECT_EQ(run.snapshots[1].row_text(3), "Exit to DOS? (Y/N)");
  EXPECT_EQ(run.snapshots[1].color(3, 0), "W+/R");
  EXPECT_EQ(run.snapshots[2].row_text(3), "");

  // The exit: the screen cleared in the terminal's default colour, the cursor shown at 0,0.
  const auto& f = run.final;
  EXPECT_EQ(f.screen_text(), std::string(43, '\n'));
  EXPECT_EQ(f.color(0, 0), "W/N");
  EXPECT_EQ(f.color(42, 149), "W/N");
  EXPECT_EQ(f.cursor_row, 0);
  EXPECT_EQ(f.cursor_col, 0);
  EXPECT_EQ(f.cursor_shape, CursorShape::Normal);
  EXPECT_EQ(sc.terminal().rows(), 43);
  EXPECT_EQ(sc.terminal().cols(), 150);
}

TEST(Startup, TableOnTheCommandLineOpensSharedAndStartsTheBrowse) {
  Scenario sc;
  test::make_table("CUST.DBF", {"ADAMS", "BAKER"});
  int code = -2;
  bool shared = false, open = false;
  auto run = sc.run("snapshot Esc Esc Y", [&] {
    std::vector<std::string> args = {"cust"};
    KYT_START(args);
    open = tables().area(1).used();
    shared = open && tables().area(1).shared();
    EXPECT_EQ(tables().area(1).alias(), "CUST");
    EXPECT_EQ(element("dbf", 1), "CUST.DBF");
    EXPECT_EQ(test::num_var("n_files"), 1);
    EXPECT_EQ(element("field_n1", 1), "NAME");
    EXPECT_EQ(element("field_n1", 2), "QTY");
    EXPECT_EQ(element("field_n1", 3), "");
    EXPECT_TRUE(test::logic_var("need_field"));
    EXPECT_EQ(text_var("view_err"), "");
    EXPECT_EQ(text_var("com_line"), "CUST.DBF");
    code = KYT_LOOP();
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(open);
  EXPECT_TRUE(shared);
  // 252 and Enter: Browse > Database ran through the main loop's checks into the browse.
  EXPECT_EQ(element("field_list", 1), "NAME");
  EXPECT_EQ(element("field_list", 3), "");
  ASSERT_EQ(run.snapshots.size(), 1u);
  EXPECT_EQ(run.snapshots[0].row_text(3), "");
  EXPECT_EQ(run.snapshots[0].text(8, 0, 1), "╒");  // the browse's frame
  EXPECT_FALSE(tables().area(1).used());  // the exit closed it
}

TEST(Startup, ExclusiveSwitchAndFileNameCase) {
  Scenario sc;
  test::make_table("sales.dbf", {"ONE"});
  bool exclusive = false;
  sc.run("", [&] {
    CloseTablesAtEnd close;
    std::vector<std::string> args = {"SALES.DBF", "/e"};
    KYT_START(args);
    exclusive = tables().area(1).used() && !tables().area(1).shared();
    EXPECT_FALSE(NETMODE());
  });
  EXPECT_TRUE(exclusive);
}

// What a killed copy of the program left in the current directory is settled at start-up: a copy
// to a new table that had passed its commit point is completed; temporaries of writers that no
// longer run and a structure work file that no copy holds are removed.
TEST(Startup, LeftoversOfAKilledCopyAreSettled) {
  namespace fs = std::filesystem;
  Scenario sc;
  test::make_table("CUST.DBF", {"ADAMS", "BAKER"});
  const std::string temp = ".NEW.DBF.dvtmp999999-abcdef";
  fs::copy_file("CUST.DBF", temp);
  std::ofstream(".CUST.DBF.dvtmp999999-zzzzzz") << "left";
  std::ofstream("kkyytttt.ext") << "left";
  std::ofstream(".NEW.DBF.dvintent") << "DEVUDE REWRITE 1\npid 999999\nrename " << temp << "\tNEW.DBF\nend\n";
  int code = -2;
  run_program(sc, "Esc y", {}, &code);
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(fs::exists("NEW.DBF"));
  EXPECT_EQ(test::file_bytes("NEW.DBF"), test::file_bytes("CUST.DBF"));
  for (const auto& e : fs::directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    EXPECT_EQ(name.find(".dv"), std::string::npos) << name << " left";
    EXPECT_NE(name, "kkyytttt.ext");
  }
}

// Which file a command line opens, and what comes of it.
TEST(Startup, CommandLineFiles) {
  struct Case {
    std::vector<const char*> present;   // tables made in the directory
    std::vector<const char*> other;     // other files made (one line of text)
    std::vector<std::string> args;
    const char* dbf1;                   // dbf[1] after start-up
    const char* error;                  // row 3 after the first pass ("" = the browse started)
  } cases[] = {
      {{"SALES.DBF"}, {}, {"SALES"}, "SALES.DBF", ""},
      {{"SALES.DBF"}, {"SALES.TXT"}, {" sales "}, "SALES.DBF", ""},
      {{"A.DBF", "B.DBF"}, {}, {"A", "B"}, "B.DBF", ""},
      {{"A.DBF", "W.DBF"}, {}, {"", "", "", "W"}, "", "title"},  // the fourth is never seen
      {{"C.DBF"}, {}, {"c"}, "", "title"},                        // "c" is the display switch
      {{"DATA.TXT"}, {}, {"DATA.TXT"}, "DATA.TXT", ""},           // any extension but .VEW is a table
      {{}, {}, {"NOSUCH"}, "", "title"},
      {{}, {}, {"NOSUCH.DBF"}, "", "title"},
      {{"SALES.DBF"}, {}, {"SALES.DB"}, "", "title"},             // with an extension: exactly that
      {{"sub/DEEP.DBF"}, {}, {"sub/deep"}, "SUB/DEEP.DBF", ""},
  };
  for (const Case& c : cases) {
    Scenario sc;
    std::filesystem::create_directory("sub");
    for (const char* t : c.present) test::make_table(t, {"ONE"});
    for (const char* f : c.other) std::ofstream(f) << "x\n";
    std::string label;
    for (const auto& a : c.args) label += "[" + a + "]";
    const bool browse = std::string(c.error).empty();
    auto run = run_program(sc, browse ? "snapshot Esc Esc Y" : "snapshot Esc Y", c.args);
    ASSERT_EQ(run.snapshots.size(), 1u) << label;
    EXPECT_EQ(element("dbf", 1), c.dbf1) << label;
    EXPECT_EQ(text_var("view_file"), "") << label;
    std::string want = std::string(c.error) == "title" ? std::string(title_line())
                       : browse ? ""
                                                      : c.error;
    EXPECT_EQ(run.snapshots[0].row_text(3), want) << label;
    EXPECT_EQ(run.snapshots[0].text(8, 0, 1) == "╒", browse) << label;  // the browse's frame
  }
}

// A name without extension is tried as a view file first, also when that file is no view file:
// the restore's message then stands on row 3, and no Browse menu is opened over it.
TEST(Startup, ViewFileBeforeTable) {
  Scenario sc;
  test::make_table("SALES.DBF", {"ONE"});
  test::make_table("SALES.VEW", {"ONE"});
  auto run = run_program(sc, "snapshot Esc Y", {"Sales"});
  EXPECT_EQ(text_var("view_file"), "SALES.VEW");
  EXPECT_EQ(element("dbf", 1), "");
  EXPECT_EQ(element("field_n1", 1), "");  // the table was not opened in its place
  ASSERT_EQ(run.snapshots.size(), 1u);
  EXPECT_EQ(run.snapshots[0].row_text(3), "Invalid view file");
  EXPECT_EQ(run.snapshots[0].color(1, 41), "W+/B");
}

// A file that is not a table, or whose name makes no valid alias, is refused with a message;
// the program goes on with an empty channel 1.
TEST(Startup, FilesThatCannotOpen) {
  struct Case {
    const char* file;
    bool table;
  } cases[] = {{"NOTES.TXT", false}, {"2024-SALES.DBF", true}, {"A.B.DBF", true}};
  for (const Case& c : cases) {
    Scenario sc;
    if (c.table) test::make_table(c.file, {"ONE"});
    else std::ofstream(c.file) << "just some text\r\n";
    int code = -2;
    auto run = run_program(sc, "snapshot Enter snapshot Esc Y", {c.file}, &code);
    EXPECT_EQ(code, 0) << c.file;
    ASSERT_EQ(run.snapshots.size(), 2u) << c.file;
    EXPECT_NE(run.snapshots[0].screen_text().find("Unable to open file"), std::string::npos)
        << c.file << "\n" << run.snapshots[0].screen_text();
    EXPECT_EQ(element("dbf", 1), "") << c.file;
    EXPECT_EQ(run.snapshots[1].row_text(3), title_line()) << c.file;
  }
}

TEST(Startup, HelpFileFromTheCurrentDirectoryOrPath) {
  Scenario sc;
  std::filesystem::create_directories("bin");
  std::filesystem::create_directories("tools");
  std::ofstream("tools/kyt.hlp") << std::string(512, '\0');
  const std::string tools = (sc.dir() / "tools").string();
  test::PathGuard path((sc.dir() / "bin").string() + "/:" + tools);
  CloseTablesAtEnd close;
  sc.run("", [] { KYT_START({}); });
  EXPECT_EQ(text_var("helpfile"), tools + "/kyt.hlp");

  std::ofstream("kyt.hlp") << std::string(512, '\0');
  sc.run("", [] { KYT_START({}); });
  EXPECT_EQ(text_var("helpfile"), "kyt.hlp");
}

TEST(Startup, NoHelpFile) {
  Scenario sc;
  test::PathGuard path((sc.dir() / "nothing-here").string());
  auto run = run_program(sc, "F1 Enter snapshot Esc Y", {});
  EXPECT_EQ(text_var("helpfile"), "");
  ASSERT_EQ(run.snapshots.size(), 1u);
  EXPECT_EQ(run.snapshots[0].row_text(3), "Can't find KYT.HLP");
}

TEST(Startup, HelpTopicFromTheBuiltHelpFileOnPath) {
  const std::filesystem::path built = std::filesystem::path(DEVUDE_BINARY_DIR) / "help" / "kyt.hlp";
  if (!std::filesystem::exists(built)) GTEST_SKIP() << "the help file is not built";
  Scenario sc;
  test::PathGuard path(built.parent_path().string());
  auto run = run_program(sc, "F1 Enter snapshot Esc Esc Y", {});
  ASSERT_EQ(run.snapshots.size(), 1u);
  EXPECT_EQ(text_var("helpfile"), built.string());
  const auto& s = run.snapshots[0];
  EXPECT_NE(s.row_text(8).find("  GENERAL INFORMATION  "), std::string::npos) << s.screen_text();
  EXPECT_NE(s.text(9, 11, 58), std::string(58, ' ')) << s.screen_text();
}

}  // namespace
}  // namespace dv
