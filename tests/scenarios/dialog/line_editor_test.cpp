// The line editor ENTER_RC with each edit picture the program uses: the text it returns, the key
// it leaves in keystroke, what it shows while and after it edits, and what it puts back.
#include <gtest/gtest.h>

#include <string>

#include "platform/components.h"
#include "platform/keyboard.h"
#include "shell/dialog.h"
#include "shell/kytutil.h"
#include "shell/state.h"
#include "support/scenario_dialog.h"

namespace dv {
namespace {

using test::Scenario;

constexpr int kRow = 20, kCol = 10;

TEST(LineEditor, Pictures) {
  struct Case {
    const char* use;
    const char* picture;
    int max_len;
    const char* text;
    const char* keys;     // typed after a first look at the edit
    const char* result;
    int keystroke;
    const char* shown;    // the row from kCol once the edit has ended (trimmed)
    bool bind_down = false;  // Down bound to CLEAR_GETS, as the dialog entries do
  } cases[] = {
      // File entry of a dialog: the first key replaces the text, letters in upper case.
      {"file entry", "@K!S20", 64, "old.dbf", "'cust' Enter", "CUST", 13, "CUST"},
      {"file entry, Down", "@K!S20", 64, "OLD.DBF", "Down", "OLD.DBF", 24, "OLD.DBF", true},
      {"file entry, F2", "@K!S20", 64, "OLD.DBF", "'new' F2", "", -1, "NEW"},
      // Expression entry: no upper case; a cursor move first keeps the text.
      {"expression", "@KS20", 127, "qty > 1", "End Backspace '2' Enter", "qty > 2", 13, "qty > 2"},
      {"expression, Esc", "@KS20", 127, "qty > 1", "'x' Esc", "", 27, "qty > 1"},
      // One-line expression entry and the command window: a long text in a window.
      {"one-line entry", "@KS30", 127, "", "'name = \"SMITH\"' Enter", "name = \"SMITH\"", 13, "name = \"SMITH\""},
      {"one-line entry, F1", "@KS30", 127, "keep", "'x' F1", "", 28, "x"},
      {"command window", "@KS73", 127, "dir", "'ls -l' Enter", "ls -l", 13, "ls -l"},
      // Names typed on the set-up screen: eight columns shown of up to 64 characters.
      {"table name", "@K!S8", 64, "", "'orders.dbf' Enter", "ORDERS.DBF", 13, "ORDERS.D"},
      // A field name: ten characters; typing past the end ends the edit with that key.
      {"field name", "@K!", 10, "", "'abcdefghij'", "ABCDEFGHIJ", 'j', "ABCDEFGHIJ"},
      {"field name, long text", "@K!", 10, "ABCDEFGHIJKL", "Enter", "ABCDEFGHIJ", 13, "ABCDEFGHIJ"},
      {"field name, Esc", "@K!", 10, "ABCDEFGHIJKL", "Esc", "", 27, "ABCDEFGHIJ"},
      // The relation key: "@KS" and the window's width.
      {"relation key", "@KS12", 127, "CUSTNO", "Right Right Del Enter", "CUTNO", 13, "CUTNO"},
      {"no picture", "", 5, "abc", "'x' Enter", "xbc", 13, "xbc"},
      // Ctrl+Y blanks the text from the cursor to its end; at the start (the K rule not yet
      // used) it empties the entry, and Enter then stores the empty text.
      {"Ctrl+Y in a text", "@KS20", 127, "qty > 1 .and. x", "Right Right Right Ctrl+Y Enter", "qty", 13, "qty"},
      {"Ctrl+Y at the start", "@K!S20", 64, "OLD.DBF", "Ctrl+Y Enter", "", 13, ""},
      {"Ctrl+Y, then typing", "@K!S20", 64, "OLD.DBF", "Right Right Right Right Ctrl+Y 'txt' Enter", "OLD.TXT", 13,
       "OLD.TXT"},
  };
  for (const Case& c : cases) {
    Scenario sc;
    std::string result = "<none>";
    double keystroke = -100;
    bool error_on = true, f2_bound = true;
    std::string colour_before, colour_after;
    auto run = sc.run(test::Script("snapshot").append(test::Script(c.keys)), [&] {
      test::fresh_state();
      set_insert_mode(false);
      term().set_color("W+/B,N/W,B");
      colour_before = term().color();
      ERROR_MSG("An error");  // a standing error message goes when the edit ends
      KeyAction before;
      if (c.bind_down) before = bind_key(key::Down, [] { CLEAR_GETS(); });
      result = ENTER_RC(c.text, kRow, kCol, c.max_len, c.picture, color(9));
      if (c.bind_down) bind_key(key::Down, before);
      keystroke = pv().keystroke.get();
      error_on = pv().error_on.get();
      f2_bound = bool(key_binding(key::F2));
      colour_after = term().color();
    });
    ASSERT_EQ(run.snapshots.size(), 1u) << c.use;
    const test::Snapshot& during = run.snapshots[0];
    EXPECT_EQ(during.cursor_shape, CursorShape::Normal) << c.use;
    EXPECT_EQ(during.cursor_row, kRow) << c.use;
    EXPECT_EQ(result, c.result) << c.use;
    EXPECT_EQ(keystroke, c.keystroke) << c.use;
    EXPECT_FALSE(error_on) << c.use;
    EXPECT_EQ(run.final.row_text(3), "") << c.use;
    EXPECT_FALSE(f2_bound) << c.use;  // F1 to F8 end only the edit
    EXPECT_EQ(run.final.cursor_shape, CursorShape::Hidden) << c.use;
    EXPECT_EQ(colour_after, colour_before) << c.use;
    std::string shown = run.final.row_text(kRow);
    EXPECT_EQ(shown.substr(std::min<size_t>(shown.size(), kCol)), c.shown) << c.use;
  }
}

}  // namespace
}  // namespace dv
