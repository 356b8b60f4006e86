// Memo editor: word wrap without soft breaks in the text, CR LF lines, moves, editing, the key
// routine's modes and replies, Ctrl+W and Esc.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/components.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "platform/ui/memo_text.h"
#include "support/scenario.h"

namespace dv {
namespace {

using test::Scenario;
using test::Script;

const Rect kWin{10, 10, 13, 19};  // 4 rows of 10 columns

MemoResult edit(Scenario& sc, const Script& keys, const std::string& text, bool editable = true,
                MemoRoutine routine = {}, test::RunResult* out = nullptr) {
  MemoResult m;
  m.key = -1;
  auto r = sc.run(keys, [&] { m = memo_edit(MemoEdit{kWin, text, editable, routine}); });
  if (out) *out = r;
  return m;
}

TEST(MemoWrap, Lines) {
  struct Case {
    const char* text;
    int width;
    std::vector<std::string> lines;
  } cases[] = {
      {"", 10, {""}},
      {"exactly 10", 10, {"exactly 10"}},                  // a line of the width shows as written
      {"the quick brown fox", 10, {"the quick ", "brown fox"}},
      {"the quick\r\nbrown", 10, {"the quick", "brown"}},
      {"a\r\n\r\nb\r\n", 10, {"a", "", "b", ""}},
      {"a\nb", 10, {"a", "b"}},                            // a lone LF ends a line too
      {"abcdefghijklmnop", 10, {"abcdefghij", "klmnop"}},  // no blank: cut at the width
      {"abcdefghij klm", 10, {"abcdefghij ", "klm"}},       // broken at a blank just past the width
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    std::vector<MemoLine> lines = wrap_text(text, c.width);
    std::vector<std::string> got;
    for (const MemoLine& l : lines) got.push_back(text.substr(l.start, l.end - l.start));
    EXPECT_EQ(got, c.lines) << c.text;
  }
}

TEST(MemoEditor, ShowsWrappedTextAndKeepsItUnchanged) {
  Scenario sc(25, 80);
  const std::string text = "the quick brown fox jumps over\r\nthe lazy dog";
  test::RunResult run;
  MemoResult m = edit(sc, "snapshot Ctrl+W", text, true, {}, &run);
  EXPECT_TRUE(m.saved);
  EXPECT_EQ(m.text, text);  // no soft breaks were written into it
  const auto& s = run.snapshots[0];
  EXPECT_EQ(s.text(10, 10, 10), "the quick ");
  EXPECT_EQ(s.text(11, 10, 10), "brown fox ");
  EXPECT_EQ(s.text(12, 10, 10), "jumps over");
  EXPECT_EQ(s.text(13, 10, 10), "the lazy  ");  // "dog" wraps below the window
  EXPECT_EQ(s.text(13, 20, 1), " ");  // nothing outside the window
  EXPECT_EQ(s.cursor_row, 10);
  EXPECT_EQ(s.cursor_col, 10);
  EXPECT_EQ(s.cursor_shape, CursorShape::Normal);
}

TEST(MemoEditor, EditingKeys) {
  struct Case {
    const char* text;
    const char* keys;
    bool insert;
    const char* expect;
  } cases[] = {
      {"line1\r\nline2", "Down End 'X' Ctrl+W", false, "line1\r\nline2X"},
      {"abc", "'x' Ctrl+W", false, "xbc"},                        // overwrite
      {"abc", "'x' Ctrl+W", true, "xabc"},                        // insert
      {"abc", "Right Enter Ctrl+W", true, "a\r\nbc"},             // Enter makes a CR LF line end
      {"ab\r\ncd", "Enter 'x' Ctrl+W", false, "ab\r\nxd"},        // overwrite: Enter goes to the next line
      {"ab", "End Enter 'x' Ctrl+W", false, "ab\r\nx"},           // ... or adds one at the end
      {"ab\r\ncd", "Down Backspace Ctrl+W", false, "abcd"},       // the line end is one character
      {"ab\r\ncd", "End Del Ctrl+W", false, "abcd"},
      {"abc", "Right Right Backspace Ctrl+W", false, "ac"},
      {"one two three four", "Down 'X' Ctrl+W", false, "one two Xhree four"},
      {"abc", "Ctrl+PgDn 'z' Ctrl+PgUp 'y' Ctrl+W", true, "yabcz"},
      {"abcdefghij klm", "Down Home 'Z' Ctrl+W", true, "abcdefghij Zklm"},
      {"abc", "Ctrl+End 'z' Ctrl+Home 'y' Ctrl+W", true, "yabcz"},  // Ctrl+End is not Ctrl+W
      // Ctrl+Y deletes the shown line: a wrapped one without its neighbours, a hard one with its
      // line end; the last line of the text leaves an empty line.
      {"aaa bbb ccc ddd eee", "Down Ctrl+Y Ctrl+W", false, "aaa bbb eee"},
      {"ab\r\ncd\r\nef", "Down Right Ctrl+Y 'x' Ctrl+W", false, "ab\r\nxf"},
      {"ab\r\ncd", "Down Ctrl+Y Ctrl+W", false, "ab\r\n"},
      {"", "Ctrl+Y Ctrl+W", false, ""},
  };
  for (const Case& c : cases) {
    Scenario sc(25, 80);
    set_insert_mode(c.insert);
    MemoResult m = edit(sc, c.keys, c.text);
    set_insert_mode(false);
    EXPECT_TRUE(m.saved) << c.keys;
    EXPECT_EQ(m.text, c.expect) << c.keys;
    EXPECT_EQ(m.key, key::CtrlW);
  }
}

TEST(MemoEditor, EscDropsTheChanges) {
  Scenario sc(25, 80);
  MemoResult m = edit(sc, "'xyz' Esc", "abc");
  EXPECT_FALSE(m.saved);
  EXPECT_EQ(m.text, "abc");
  EXPECT_EQ(m.key, key::Esc);
}

TEST(MemoEditor, ReadOnlyMovesButDoesNotChange) {
  Scenario sc(25, 80);
  std::string text;
  for (int i = 1; i <= 20; ++i) text += "line " + std::to_string(i) + "\r\n";
  test::RunResult run;
  MemoResult m = edit(sc, "'x' Del Enter PgDn snapshot Down Down Down Down snapshot Ctrl+PgDn snapshot Esc", text,
                      false, {}, &run);
  EXPECT_EQ(m.text, text);
  ASSERT_EQ(run.snapshots.size(), 3u);
  EXPECT_EQ(run.snapshots[0].text(10, 10, 10), "line 5    ");
  EXPECT_EQ(run.snapshots[1].text(10, 10, 10), "line 6    ");  // the window follows the cursor
  EXPECT_EQ(run.snapshots[1].cursor_row, 13);
  EXPECT_EQ(run.snapshots[2].text(13, 10, 10), std::string(10, ' '));  // the empty last line
  EXPECT_EQ(run.snapshots[2].text(12, 10, 10), "line 20   ");
}

TEST(MemoEditor, RoutineModesAndReplies) {
  struct Call {
    int mode, key;
    bool operator==(const Call&) const = default;
  };
  struct Case {
    const char* keys;
    bool saved;
    const char* text;
    std::vector<Call> calls;  // modes other than idle, with the key then
  } cases[] = {
      // Esc with the text unchanged: mode 1; with it changed: mode 2, here ignored once (32).
      {"Esc", false, "abc", {{3, 0}, {1, key::Esc}}},
      {"'x' Esc Ctrl+W", true, "xbc", {{3, 0}, {2, key::Esc}, {2, key::CtrlW}}},
      // Ins is passed on and ignored by reply 32: the flag stays off; F2 passed on, handled (nothing).
      {"Ins F2 'q' Ctrl+W", true, "qbc", {{3, 0}, {1, key::Ins}, {1, key::F2}, {2, key::CtrlW}}},
      // Moves and typing are the editor's own.
      {"Right Down 'z' Ctrl+W", true, "azc", {{3, 0}, {2, key::CtrlW}}},
  };
  for (const Case& c : cases) {
    Scenario sc(25, 80);
    set_insert_mode(false);
    std::vector<Call> calls;
    int idle = 0;
    bool asked = false;
    MemoRoutine routine = [&](int mode, int, int) {
      if (mode == memo::kIdle) {
        ++idle;
        return memo::kHandle;
      }
      calls.push_back({mode, mode == memo::kStart ? 0 : last_key()});
      if (last_key() == key::Ins) return memo::kIgnore;
      if (last_key() == key::Esc && mode == memo::kKeyChanged && !asked) {
        asked = true;
        return memo::kIgnore;
      }
      return memo::kHandle;
    };
    MemoResult m = edit(sc, c.keys, "abc", true, routine);
    EXPECT_EQ(m.saved, c.saved) << c.keys;
    EXPECT_EQ(m.text, c.saved ? c.text : "abc") << c.keys;
    EXPECT_EQ(calls, c.calls) << c.keys;
    EXPECT_GT(idle, 0);
    EXPECT_FALSE(insert_mode());
  }
}

TEST(MemoEditor, RoutineSeesLineAndColumn) {
  Scenario sc(25, 80);
  std::vector<std::pair<int, int>> at;
  edit(sc, "Down Right F9 Esc", "the quick brown fox", true, [&](int mode, int line, int col) {
    if (mode == memo::kKey) at.push_back({line, col});
    return memo::kHandle;
  });
  EXPECT_EQ(at, (std::vector<std::pair<int, int>>{{2, 1}, {2, 1}}));
}

TEST(MemoEditor, BindingsRunWhileItWaits) {
  Scenario sc(25, 80);
  int ran = 0;
  bind_key(key::CtrlF2, [&] { ++ran; });
  MemoResult m = edit(sc, "Ctrl+F2 'x' Ctrl+W", "abc");
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(m.text, "xbc");
  unbind_key(key::CtrlF2);
}

TEST(MemoEditor, GivesBackTheCursor) {
  Scenario sc(25, 80);
  sc.terminal().set_cursor(3, 4);
  sc.terminal().set_cursor_shape(CursorShape::Hidden);
  test::RunResult run;
  edit(sc, "Esc", "abc", false, {}, &run);
  EXPECT_EQ(run.final.cursor_row, 3);
  EXPECT_EQ(run.final.cursor_col, 4);
  EXPECT_EQ(run.final.cursor_shape, CursorShape::Hidden);
}

}  // namespace
}  // namespace dv
