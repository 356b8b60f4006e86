// The help file and the help window: reading topics by the index, finding the file in the
// current directory or on PATH, and the window over the screen.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "shell/kythelp.h"
#include "shell_test_util.h"

namespace dv::test {
namespace {

namespace fs = std::filesystem;

// A help file: the 512-byte index, then the texts; each topic (offset, length) as given, or
// placed after the index when offset is 0.
struct Topic {
  // Topic number, 1-based; write_help puts its index entry at bytes 4*(n-1), so the 512-byte index
  // has room for topics 1 to 128.
  int n;
  std::string text;
  // Zero places the text after the index and appends it to the body. Any other value goes into the
  // index as a file offset and adds no text, so several entries can point into the same bytes.
  unsigned offset = 0;
  // The all-ones default means "use the text's size"; an explicit 0 gives an empty topic.
  unsigned length = 0xFFFFFFFF;  // the text's length unless given
};

// Each index entry is four bytes: offset low, offset high, length low, length high, so both fields
// are 16-bit little-endian. After topic 1 "First topic\r\nsecond line" (24 bytes), topic 2 "Two"
// gets offset 512 + 24 = 536, stored as 0x18 0x02, and length 3. A nonzero truncate_to cuts the
// finished file to that many bytes.
void write_help(const fs::path& path, const std::vector<Topic>& topics, size_t truncate_to = 0) {
  std::string index(512, '\0'), body;
  for (const Topic& t : topics) {
    // Taken before body grows, so each placed text starts where the previous placed text ended.
    unsigned off = t.offset ? t.offset : unsigned(512 + body.size());
    unsigned len = t.length == 0xFFFFFFFF ? unsigned(t.text.size()) : t.length;
    if (!t.offset) body += t.text;
    size_t e = 4 * size_t(t.n - 1);
    index[e] = char(off & 0xFF);
    index[e + 1] = char(off >> 8);
    index[e + 2] = char(len & 0xFF);
    index[e + 3] = char(len >> 8);
  }
  std::string all = index + body;
  if (truncate_to) all.resize(truncate_to);
  // Binary mode keeps "\r\n" as two bytes, so the offsets into the texts match the byte counts
  // above.
  std::ofstream(path, std::ios::binary).write(all.data(), std::streamsize(all.size()));
}

// Sets PATH for its lifetime.
class PathVar {
 public:
  // old_ stays empty when PATH was not set; the destructor writes back whatever old_ holds.
  explicit PathVar(const std::string& value) {
    if (const char* p = std::getenv("PATH")) old_ = p;
    ::setenv("PATH", value.c_str(), 1);
  }
  ~PathVar() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

TEST(HelpFile, TopicsByTheIndex) {
  Scenario s;
  // The body holds topic 1 at 512..535 and topic 2 at 536..538, so the file ends at byte 539.
  write_help(s.dir() / "kyt.hlp", {{1, "First topic\r\nsecond line"},
                                   {2, "Two"},
                                   {3, "", 512, 0},
                                   {4, "", 512 + 6, 6},          // shares the first topic's text
                                   {5, "", 512 + 21, 10},        // runs past the end: blanks
                                   {6, "", 9000, 4}});           // wholly past the end
  EXPECT_EQ(HELPTEXT("kyt.hlp", 1), "First topic\r\nsecond line");
  EXPECT_EQ(HELPTEXT("kyt.hlp", 2), "Two");
  EXPECT_EQ(HELPTEXT("kyt.hlp", 3), "");
  // Offset 518 skips "First " and takes six bytes, ending on the "\r".
  EXPECT_EQ(HELPTEXT("kyt.hlp", 4), "topic\r");
  // Bytes 533..538 read "ineTwo"; the four bytes asked for at 539 and beyond are past the end and
  // come back as blanks.
  EXPECT_EQ(HELPTEXT("kyt.hlp", 5), "ineTwo    ");
  EXPECT_EQ(HELPTEXT("kyt.hlp", 6), "    ");
  EXPECT_EQ(HELPTEXT("KYT.HLP", 2), "Two");  // found without regard to case
  EXPECT_EQ(HELPTEXT("missing.hlp", 1), "");
  // Topic 0 and topic 129 fall outside the 128 entries the index holds.
  EXPECT_EQ(HELPTEXT("kyt.hlp", 0), "");
  EXPECT_EQ(HELPTEXT("kyt.hlp", 129), "");

  // A file shorter than the index: entries it does not hold read as blanks (8,224 each).
  write_help(s.dir() / "short.hlp", {{1, "x"}}, 100);
  // Entry 30 sits at bytes 116..119, beyond the 100-byte file. Two blank bytes read as 0x2020 =
  // 8224 for both offset and length, and offset 8224 is past the end, so all 8224 characters are
  // blanks.
  EXPECT_EQ(HELPTEXT("short.hlp", 30), std::string(8224, ' '));
}

TEST(HelpFile, TheBuiltFileHoldsEveryTopic) {
  const std::string built = std::string(DEVUDE_BINARY_DIR) + "/help/kyt.hlp";
  if (!fs::exists(built)) GTEST_SKIP() << "help file not built: " << built;
  // Topics 1 to 22 are the ones the help window has titles for; code 23 shows nothing in
  // ATopicOutsideTheTitlesShowsNothing.
  for (int n = 1; n <= 22; ++n) {
    std::string t = HELPTEXT(built, n);
    EXPECT_GT(t.size(), 20u) << n;
    EXPECT_EQ(t.find('\0'), std::string::npos) << n;
  }
}

// Copy (12) and Replace (22) walk the order that rules the table at the time, chosen with Ctrl+F2
// or Open > Tags, not always its first index.
TEST(HelpFile, CopyAndReplaceTopicsNameTheOrderWalked) {
  const std::string built = std::string(DEVUDE_BINARY_DIR) + "/help/kyt.hlp";
  if (!fs::exists(built)) GTEST_SKIP() << "help file not built: " << built;
  for (int n : {12, 22}) {
    std::string t = HELPTEXT(built, n);
    // Line breaks become blanks before the runs collapse, and leading blanks are dropped, so a
    // phrase is found even where the text wraps it across lines.
    for (char& c : t)
      if (c == '\r' || c == '\n') c = ' ';
    std::string words;  // the text with every run of blanks made one
    for (char c : t)
      if (c != ' ' || (!words.empty() && words.back() != ' ')) words += c;
    EXPECT_NE(words.find("chosen with Ctrl+F2"), std::string::npos) << n;
    EXPECT_EQ(words.find("in the order of the table's first index"), std::string::npos) << n;
  }
}

TEST(HelpFile, FoundInTheCurrentDirectoryElseOnPath) {
  Scenario s;
  fs::create_directories(s.dir() / "bin");
  fs::create_directories(s.dir() / "tools");
  write_help(s.dir() / "tools" / "kyt.hlp", {{1, "x"}});
  const std::string bin = (s.dir() / "bin").string(), tools = (s.dir() / "tools").string();

  struct Case {
    std::string path;
    std::string found;
  };
  // The PATH entries are searched in order. A trailing "/" or "\" on a directory and the empty
  // entries from "::" are both accepted. The result joins the directory and "/kyt.hlp" without
  // doubling the separator. A PATH with no directory holding the file gives "".
  const Case cases[] = {
      {bin + "/:" + tools, tools + "/kyt.hlp"},
      {"::" + bin + ":" + tools + "/", tools + "/kyt.hlp"},
      {tools + "\\", tools + "/kyt.hlp"},
      {bin, ""},
      {"", ""},
  };
  // Each PathVar restores PATH at the end of its iteration, and both lookups must agree on every
  // case.
  for (const Case& c : cases) {
    PathVar p(c.path);
    EXPECT_EQ(GETHELPFILE(), c.found) << c.path;
    EXPECT_EQ(find_help_file(), c.found) << c.path;
  }
  {
    PathVar p(bin + ":" + tools);
    // bin comes before tools in PATH, so the upper-case file there is found first and is returned
    // with the letter case it has on disk.
    write_help(s.dir() / "bin" / "KYT.HLP", {{1, "y"}});  // another letter case
    EXPECT_EQ(GETHELPFILE(), bin + "/KYT.HLP");
    write_help(s.dir() / "kyt.hlp", {{1, "z"}});
    // The relative names HELPTEXT reads above show that the scenario directory is the current
    // directory; it is checked before PATH.
    EXPECT_EQ(find_help_file(), "kyt.hlp");  // the current directory wins, by its relative name
  }
}

class HelpWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string lines;
    for (int i = 1; i <= 30; ++i) lines += "Line " + std::to_string(i) + "\r\n";
    // Topic 9 has 30 lines, more than the window's 13 text rows (rows 9 to 21), so it has to
    // scroll.
    write_help(s_.dir() / "kyt.hlp", {{1, "General help text."}, {7, "Filters help."}, {9, lines}});
    fresh_state();
    pv().helpfile.set("kyt.hlp");
    // local_func starts at 1 so that the tests can see SYSHELP reset it to 0.
    pv().local_func.set(1);
    // Row r is filled with 'a' + r % 26, so row 8 reads 'i' and row 23 reads 'x'. Any cell the
    // window fails to give back shows up against these letters.
    for (int r = 0; r < 43; ++r) term().write(r, 0, std::string(150, char('a' + r % 26)), "W/N");
    term().set_cursor(40, 5);
    term().set_cursor_shape(CursorShape::Hidden);
  }
  Scenario s_;
};

TEST_F(HelpWindow, ShowsTheTopicOfTheRunningScreenAndGivesTheScreenBack) {
  const Snapshot before = Snapshot::of(term());
  pv().help_code.set(1);
  RunResult r = s_.run("snapshot Esc", [] { SYSHELP(); });
  const Snapshot& w = r.snapshots.at(0);
  // The window spans columns 10 to 69, which is 60 wide. The title with two blanks on each side is
  // 23 wide, so it starts at 10 + (60 - 23) / 2 = 28. In the same way FILTERS (11 wide) starts at
  // 34 and SET RELATIONSHIP (20 wide) at 30.
  EXPECT_EQ(w.text(8, 28, 23), "  GENERAL INFORMATION  ");
  EXPECT_EQ(w.color(8, 28), "B/BG");
  EXPECT_EQ(w.text(8, 10, 1), "╒");
  EXPECT_EQ(w.text(22, 69, 1), "╛");
  EXPECT_EQ(w.color(8, 10), "B/W");
  EXPECT_EQ(w.text(9, 11, 18), "General help text.");
  EXPECT_EQ(w.color(9, 11), "B/W");
  EXPECT_EQ(w.text(21, 68, 1), " ");
  EXPECT_EQ(w.text(8, 9, 1), "i");   // outside the window nothing changed
  EXPECT_EQ(w.text(23, 10, 1), "x");

  EXPECT_EQ(r.final.cells, before.cells);
  EXPECT_EQ(r.final.cursor_row, 40);
  EXPECT_EQ(r.final.cursor_col, 5);
  EXPECT_EQ(r.final.cursor_shape, CursorShape::Hidden);
  EXPECT_EQ(pv().local_func.get(), 0);
}

TEST_F(HelpWindow, TitlesOfOtherTopicsAndTheCursorOnTheAppendRow) {
  struct Case {
    int code;
    const char* title;
    int col;
  };
  for (Case c : {Case{7, "FILTERS", 34}, Case{9, "SET RELATIONSHIP", 30}}) {
    pv().help_code.set(c.code);
    // The final cursor shape follows curs_on, not the shape from before the window: Normal where
    // curs_on is set, Hidden otherwise.
    pv().curs_on.set(c.code == 9);
    RunResult r = s_.run("snapshot Esc", [] { SYSHELP(); });
    EXPECT_EQ(r.snapshots.at(0).text(8, c.col, int(std::string(c.title).size()) + 4),
              "  " + std::string(c.title) + "  ");
    EXPECT_EQ(r.final.cursor_shape, c.code == 9 ? CursorShape::Normal : CursorShape::Hidden);
  }
}

TEST_F(HelpWindow, ALongTextScrollsInsideTheWindow) {
  pv().help_code.set(9);
  const Snapshot before = Snapshot::of(term());
  RunResult r = s_.run("snapshot PgDn PgDn snapshot Esc", [] { SYSHELP(); });
  EXPECT_EQ(r.snapshots.at(0).text(9, 11, 6), "Line 1");
  EXPECT_EQ(r.snapshots.at(0).text(21, 11, 7), "Line 13");
  const Snapshot& scrolled = r.snapshots.at(1);
  EXPECT_NE(scrolled.text(9, 11, 7), "Line 1 ");
  // Scrolling stays inside the window. Rows above and below it keep their bytes, and so do columns
  // 0..9 and 70..149 of a row inside it.
  for (int row : {0, 7, 23, 42})
    EXPECT_EQ(scrolled.row_bytes(row), before.row_bytes(row)) << row;
  EXPECT_EQ(scrolled.text(12, 0, 10), before.text(12, 0, 10));
  EXPECT_EQ(scrolled.text(12, 70, 80), before.text(12, 70, 80));
}

TEST_F(HelpWindow, ReadsTheFileAgainForEveryRequest) {
  pv().help_code.set(1);
  RunResult r = s_.run("snapshot Esc", [] { SYSHELP(); });
  EXPECT_EQ(r.snapshots.at(0).text(9, 11, 7), "General");
  // The file is rewritten between the two runs and the new text shows, so nothing from the old
  // file is kept between requests.
  write_help(s_.dir() / "kyt.hlp", {{1, "Replaced text"}});
  r = s_.run("snapshot Esc", [] { SYSHELP(); });
  EXPECT_EQ(r.snapshots.at(0).text(9, 11, 13), "Replaced text");
}

TEST_F(HelpWindow, WithoutAHelpFileOnlyAMessage) {
  pv().helpfile.set("");
  pv().help_code.set(3);
  const Snapshot before = Snapshot::of(term());
  RunResult r = s_.run("", [] { SYSHELP(); });
  // Without a help file no window is drawn. A message appears on row 3 in W+/R, error_on is set,
  // row 8 is untouched, and local_func is still cleared.
  EXPECT_EQ(r.final.row_text(3), "Can't find KYT.HLP");
  EXPECT_EQ(r.final.color(3, 0), "W+/R");
  EXPECT_TRUE(pv().error_on.get());
  EXPECT_EQ(r.final.row_bytes(8), before.row_bytes(8));
  EXPECT_EQ(pv().local_func.get(), 0);
}

TEST_F(HelpWindow, ATopicOutsideTheTitlesShowsNothing) {
  // Codes below 1 or above 22 leave the screen untouched but still clear local_func.
  for (int code : {0, 23, -1, 200}) {
    pv().help_code.set(code);
    pv().local_func.set(1);
    const Snapshot before = Snapshot::of(term());
    RunResult r = s_.run("", [] { SYSHELP(); });
    EXPECT_EQ(r.final.cells, before.cells) << code;
    EXPECT_EQ(pv().local_func.get(), 0) << code;
  }
}

TEST_F(HelpWindow, AnEmptyTopicShowsItsTitleOnly) {
  // Offset 512 with length 0 gives an empty text, so every text row of the window stays blank.
  write_help(s_.dir() / "kyt.hlp", {{1, "", 512, 0}});
  pv().help_code.set(1);
  RunResult r = s_.run("snapshot Esc", [] { SYSHELP(); });
  EXPECT_EQ(r.snapshots.at(0).text(8, 30, 19), "GENERAL INFORMATION");
  EXPECT_EQ(r.snapshots.at(0).text(9, 11, 58), std::string(58, ' '));
}

}  // namespace
}  // namespace dv::test
