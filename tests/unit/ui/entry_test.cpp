// Entry form: pictures, ending keys, the shared insert flag, exit at the ends and the end-edit
// action of a key binding.
#include <gtest/gtest.h>

#include <string>

#include "platform/components.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "support/scenario.h"

namespace dv {
namespace {

using test::Scenario;
using test::Script;

struct Flags {
  bool insert = false;
  bool exit_ends = false;
  bool stay_when_full = false;  // the field's own flag
};

// Runs one read at row 5, column 10; restores the shared flags afterwards.
EntryResult read(Scenario& sc, const Script& keys, const Value& v, const char* picture, Flags f = {},
                 test::RunResult* out = nullptr) {
  set_insert_mode(f.insert);
  set_exit_at_ends(f.exit_ends);
  EntryResult res;
  res.key = -1;
  sc.check_script_used(false);  // the cases check where the edit ended, keys left included
  EntryField field{5, 10, v, picture};
  field.stay_when_full = f.stay_when_full;
  auto r = sc.run(keys, [&] { res = read_entry(field); });
  if (out) *out = r;
  set_insert_mode(false);
  set_exit_at_ends(false);
  return res;
}

TEST(EntryForm, TextPicturesAndKeys) {
  struct Case {
    const char* value;
    const char* picture;
    const char* keys;
    Flags flags;
    const char* expect;
    bool changed;
    int key;
  } cases[] = {
      {"abc       ", "@K!", "'xyz' Enter", {}, "XYZ       ", true, key::Enter},
      {"abc       ", "@!K", "'q' PgDn", {}, "Q         ", true, key::PgDn},
      {"abc", "", "Right 'x' Enter", {}, "axc", true, key::Enter},
      {"abc ", "", "'x' Enter", {true, false}, "xabc", true, key::Enter},          // insert mode
      {"abc", "@K", "Right 'x' Enter", {}, "axc", true, key::Enter},              // a move first: no replace
      {"abc", "@K", "'zz' Esc", {}, "abc", false, key::Esc},                      // Esc drops the edit
      {"abc  ", "@K", "'a;b' Enter", {}, "a;b  ", true, key::Enter},              // ";" is text
      {"abc", "@K", "Enter", {}, "abc", false, key::Enter},
      {"ab", "@K", "'xyz'", {}, "xy", true, 'y'},                                 // typing past the end
      // A field that stays when full: a key past its end is refused, Backspace and Left come back.
      {"ab", "@K", "'xyz' Enter", {false, false, true}, "xy", true, key::Enter},
      {"ab", "@K", "'xyz' Backspace 'q' Enter", {false, false, true}, "xq", true, key::Enter},
      {"ab", "@K", "'xy' Left 'q' Enter", {false, false, true}, "xq", true, key::Enter},
      {"abc", "", "Home Right 'q' 'r' Enter", {true, false, true}, "aqr", true, key::Enter},
      {"abc ", "", "End Backspace Enter", {}, "ab  ", true, key::Enter},
      {"abcd", "", "End Backspace Enter", {}, "abd ", true, key::Enter},  // End on a full field: its last
      {"abcd", "", "Right Del Enter", {}, "acd ", true, key::Enter},
      {"abcd", "", "End 'z' Enter", {}, "abcz", true, 'z'},                        // End: after the last non-blank
      {"ab  ", "", "End 'z' Enter", {}, "abz ", true, key::Enter},
      {"abc", "", "Right Right Home 'x' Enter", {}, "xbc", true, key::Enter},
      {"abc", "", "Up Down PgUp", {}, "abc", false, key::PgUp},                   // Up, Down ignored
      {"abc", "", "Down", {false, true}, "abc", false, key::Down},                // ... unless exit at ends
      {"abc", "", "Up", {false, true}, "abc", false, key::Up},
      {"abc", "", "F9 Ctrl+W Tab 'q' Enter", {}, "qbc", true, key::Enter},        // unknown keys ignored
      {"abc", "", "'A' Ins 'x' Enter", {}, "Axb", true, key::Enter},             // Ins switches the flag
      {"12ab", "9999", "'7' Right 'x' '5' Enter", {}, "725b", true, key::Enter},  // 9 takes digits only
      {"", "", "'x'", {}, "", false, 'x'},                                       // nothing to edit
      {"12345", "99-99", "'9' '8' '7' Enter", {}, "98-75", true, key::Enter},      // literals are skipped
      {"abcdef", "", "Right Right Ctrl+Y Enter", {}, "ab    ", true, key::Enter},   // Ctrl+Y: blank to the end
      {"abc", "@K", "Ctrl+Y 'x' Enter", {}, "x  ", true, key::Enter},             // ... from the start
      {"12345", "99-99", "Right Right Ctrl+Y '7' Enter", {}, "12-7 ", true, key::Enter},  // literals stay
  };
  for (const Case& c : cases) {
    Scenario sc(25, 80);
    EntryResult r = read(sc, c.keys, Value::text(c.value), c.picture, c.flags);
    EXPECT_EQ(r.value.str(), c.expect) << c.keys;
    EXPECT_EQ(r.changed, c.changed) << c.keys;
    EXPECT_EQ(r.key, c.key) << c.keys;
    EXPECT_EQ(last_key(), r.key);
  }
}

TEST(EntryForm, NumberPictures) {
  struct Case {
    double value;
    int width, decimals;
    const char* picture;
    const char* keys;
    Flags flags;
    double expect;
    bool changed;
    const char* shown;  // the field after the read
  } cases[] = {
      {10, -1, -1, "9999", "'5' Enter", {}, 5, true, "   5"},  // the first digit clears the number
      {10, -1, -1, "9999", "Enter", {}, 10, false, "  10"},
      {10, -1, -1, "9999", "'1234'", {}, 1234, true, "1234"},  // typed full
      {10, -1, -1, "9999", "'x' '7' Enter", {}, 7, true, "   7"},
      {0, -1, -1, "99999999", "'123' Enter", {}, 123, true, "     123"},
      {0, -1, -1, "99999999", "'12' Up", {false, true}, 12, true, "      12"},
      {0, -1, -1, "99999999", "'12' Esc", {}, 0, false, "       0"},
      {1.5, 6, 2, "", "'2.75' Enter", {}, 2.75, true, "  2.75"},
      {1.5, 6, 2, "", "'-3' Enter", {}, -3, true, " -3.00"},
      {42, 3, 0, "", "Enter", {}, 42, false, " 42"},
      {42, 3, 0, "", "Right Right '7' Enter", {}, 47, true, " 47"},
      // Digits fill the integer part only: once it is full they are refused until "." (or
      // Right); they never flow into the decimals.
      // A refused digit keeps the field open at the first Enter (see RefusedKeys below).
      {0, 10, 2, "", "'123456789' Enter Enter", {}, 1234567, true, "1234567.00"},
      {0, 10, 2, "", "'123456789.5' Enter Enter", {}, 1234567.5, true, "1234567.50"},
      {0, 10, 2, "", "'1234567.891'", {}, 1234567.89, true, "1234567.89"},  // typed full: the field ends
      {0, 10, 2, "", "'1234567' Right '4' Enter", {}, 1234567.4, true, "1234567.40"},
      {0, 6, 2, "", "'12' Backspace '3.5' Enter", {}, 13.5, true, " 13.50"},
      {0, 6, 2, "", "'1234' Backspace '5' Enter", {}, 125, true, "125.00"},  // Backspace from after the part
      {1234567, 10, 2, "", "Right '9' Enter Enter", {true, false}, 1234567, false, "1234567.00"},  // insert: no room
      {0, 6, 2, "", "'12' Home '9' Enter", {true, false}, 912, true, "912.00"},
      {0, 6, 2, "", "'1-2' Enter Enter", {}, 12, true, " 12.00"},  // a sign only in front
  };
  for (const Case& c : cases) {
    Scenario sc(25, 80);
    test::RunResult run;
    EntryResult r = read(sc, c.keys, Value::number(c.value, c.width, c.decimals), c.picture, c.flags, &run);
    ASSERT_TRUE(r.value.is_num()) << c.keys;
    EXPECT_DOUBLE_EQ(r.value.num(), c.expect) << c.keys;
    EXPECT_EQ(r.changed, c.changed) << c.keys;
    EXPECT_EQ(run.final.text(5, 10, int(std::string(c.shown).size())), c.shown) << c.keys;
  }
}

// Every character the field does not take rings the bell, and only those. A number that lost a
// digit, a sign or a point that way is not taken at the first ending key: the field stays open,
// silently, showing the number as it stands, and the next ending key takes it. Esc drops it as
// ever; other refused characters and other types end as usual.
TEST(EntryForm, RefusedKeys) {
  struct Case {
    const char* label;
    Value value;
    const char* picture;
    const char* keys;
    Flags flags;
    int beeps;
    bool open;           // the read is still open when the keys are used up
    const char* result;  // the value read, as the field shows it afterwards
  } cases[] = {
      {"digit past the integer part", Value::number(0, 8, 2), "", "'123456.78' Enter", {}, 1, false, "12345.78"},
      {"... not taken at once", Value::number(0, 8, 2), "", "'123456.78'", {}, 1, true, ""},
      {"digits refused, Enter", Value::number(0, 8, 2), "", "'123456789' Enter", {}, 4, true, ""},
      {"... Enter again", Value::number(0, 8, 2), "", "'123456789' Enter Enter", {}, 4, false, "12345.00"},
      {"... Down with exit at the ends", Value::number(0, 8, 2), "", "'123456' Down Down", {false, true}, 1, false,
       "12345.00"},
      {"... Esc", Value::number(3, 8, 2), "", "'123456' Esc", {}, 1, false, "    3.00"},
      {"point in a whole number", Value::number(0, 5, 0), "", "'12.5' Enter Enter", {}, 1, false, "  125"},
      {"sign behind a digit", Value::number(0, 5, 0), "", "'1-' Enter Enter", {}, 1, false, "    1"},
      {"a letter in a number", Value::number(0, 5, 0), "", "'1x2' Enter", {}, 1, false, "   12"},
      {"full line", Value::text("ab"), "@K", "'xyz' Enter", {false, false, true}, 1, false, "xy"},
      {"template digit", Value::text("  "), "99", "'a1b2'", {}, 2, false, "12"},
      {"logical", Value::logic(false), "", "'q' 'y'", {}, 1, false, "T"},
      {"date", Value::date(0), "", "'x010221'", {}, 1, false, "01/02/21"},
      {"corrected after the bell", Value::number(0, 6, 2), "", "'1234' Backspace '5' Enter", {}, 1, false, "125.00"},
      {"nothing refused", Value::number(0, 8, 2), "", "'12.5' Enter", {}, 0, false, "   12.50"},
  };
  for (const Case& c : cases) {
    Scenario sc(25, 80);
    test::RunResult run;
    EntryResult r = read(sc, c.keys, c.value, c.picture, c.flags, &run);
    EXPECT_EQ(sc.terminal().beeps(), c.beeps) << c.label;
    EXPECT_EQ(run.script_used_up, c.open) << c.label;
    if (!c.open) {
      EXPECT_EQ(run.final.text(5, 10, int(std::string(c.result).size())), c.result) << c.label;
      EXPECT_NE(r.key, -1) << c.label;
    }
  }
}

TEST(EntryForm, DatesAndLogicals) {
  {
    Scenario sc(25, 80);
    EntryResult r = read(sc, "'123124' Enter", Value::date(0), "");
    EXPECT_EQ(r.value.day(), julian_from_ymd(2024, 12, 31));
    EXPECT_EQ(r.key, '4');  // the last digit filled the field
  }
  {
    // Not a valid date: the read stays in the field; Esc then keeps the original.
    Scenario sc(25, 80);
    int32_t d = julian_from_ymd(1999, 1, 2);
    EntryResult r = read(sc, "'133124' Enter Esc", Value::date(d), "");
    EXPECT_EQ(r.value.day(), d);
    EXPECT_EQ(r.key, key::Esc);
  }
  {
    // An impossible date, a half-blank one: each refusal calls the field's invalid action and the
    // edit stays open. Ctrl+Y from the start blanks it, and a blank date is the empty date.
    Scenario sc(25, 80);
    int32_t d = julian_from_ymd(1999, 1, 2);
    int refusals = 0;
    EntryResult r;
    sc.run("'023121' Enter Right Right Right Ctrl+Y Enter Home Ctrl+Y Enter", [&] {
      EntryField f{5, 10, Value::date(d), ""};
      f.invalid = [&] { ++refusals; };
      r = read_entry(f);
    });
    EXPECT_EQ(refusals, 3);  // typed full, Enter, Enter on "02/3 /  "
    EXPECT_EQ(r.value.day(), 0);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.key, key::Enter);
  }
  {
    // Two-digit years fall in the window from 1930.
    Scenario sc(25, 80);
    EntryResult r = read(sc, "'070429'", Value::date(0), "");
    EXPECT_EQ(r.value.day(), julian_from_ymd(1929 + 100, 7, 4));
  }
  struct Case {
    bool value;
    const char* keys;
    bool expect;
    bool changed;
  } logicals[] = {{false, "'y'", true, true}, {true, "'n'", false, true}, {false, "'T'", true, true},
                  {true, "'x' Enter", true, false}, {false, "'f'", false, false}};
  for (const Case& c : logicals) {
    Scenario sc(25, 80);
    EntryResult r = read(sc, c.keys, Value::logic(c.value), "");
    EXPECT_EQ(r.value.logic_value(), c.expect) << c.keys;
    EXPECT_EQ(r.changed, c.changed) << c.keys;
  }
}

TEST(EntryForm, ScrollingWindow) {
  Scenario sc(25, 80);
  test::RunResult run;
  std::string name(64, ' ');
  EntryResult r = read(sc, "'abcdefghij' snapshot Enter", Value::text(name), "@K!S8", {}, &run);
  EXPECT_EQ(r.value.str().substr(0, 12), "ABCDEFGHIJ  ");
  ASSERT_EQ(run.snapshots.size(), 1u);
  // The window shows 8 columns ending with the cursor's position, and nothing beyond them.
  EXPECT_EQ(run.snapshots[0].text(5, 10, 9), "DEFGHIJ  ");
  EXPECT_EQ(run.snapshots[0].cursor_col, 17);
  // After the read the field is shown from its start.
  EXPECT_EQ(run.final.text(5, 10, 8), "ABCDEFGH");
}

TEST(EntryForm, ColoursWhileReadingAndAfter) {
  Scenario sc(25, 80);
  sc.terminal().set_color("W+/B,N/BG");
  test::RunResult run;
  read(sc, "'x' snapshot Enter", Value::text("ab"), "", {}, &run);
  EXPECT_EQ(run.snapshots[0].color(5, 10), "N/BG");
  EXPECT_EQ(run.final.color(5, 10), "W+/B");
}

TEST(EntryForm, EndEditActionKeepsTheTypedValue) {
  struct Case {
    const char* keys;
    int bound;
    const char* expect;
    int key;
  } cases[] = {
      {"'xy' Down", key::Down, "xyc", key::Down},
      {"'xy' Up", key::Up, "xyc", key::Up},
      {"'x' F2", key::F2, "xbc", key::F2},  // the caller drops it for a menu key, not the form
  };
  for (const Case& c : cases) {
    Scenario sc(25, 80);
    bind_key(c.bound, [] { end_edit(); });
    EntryResult r = read(sc, c.keys, Value::text("abc"), "");
    EXPECT_EQ(r.value.str(), c.expect) << c.keys;
    EXPECT_EQ(r.key, c.key) << c.keys;
    unbind_key(c.bound);
  }
  {
    // An action that is not the end-edit action leaves the read going.
    Scenario sc(25, 80);
    int ran = 0;
    bind_key(key::CtrlF2, [&] { ++ran; });
    EntryResult r = read(sc, "'x' Ctrl+F2 'y' Enter", Value::text("abc"), "");
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(r.value.str(), "xyc");
    unbind_key(key::CtrlF2);
  }
  {
    // A bound action that opens its own read ends only that one.
    Scenario sc(25, 80);
    bind_key(key::Down, [] { end_edit(); });
    std::string inner;
    bind_key(key::CtrlF2, [&] { inner = read_entry(EntryField{7, 10, Value::text("in"), ""}).value.str(); });
    EntryResult r = read(sc, "'x' Ctrl+F2 'q' Down 'y' Enter", Value::text("abc"), "");
    EXPECT_EQ(inner, "qn");
    EXPECT_EQ(r.value.str(), "xyc");
    EXPECT_EQ(r.key, key::Enter);
    unbind_key(key::Down);
    unbind_key(key::CtrlF2);
  }
  // No form reading: nothing happens.
  end_edit();
}

TEST(EntryForm, InsertFlagIsTheMemoEditorsToo) {
  Scenario sc(25, 80);
  set_insert_mode(false);
  MemoResult m;
  sc.run("Ins Enter 'x' Ctrl+W", [&] {
    read_entry(EntryField{5, 10, Value::text("abc"), ""});  // Ins here switches insert mode on
    m = memo_edit(MemoEdit{{10, 10, 12, 30}, "abc", true});
  });
  EXPECT_TRUE(insert_mode());
  EXPECT_EQ(m.text, "xabc");  // inserted, not overwritten
  set_insert_mode(false);
}

}  // namespace
}  // namespace dv
