// The structure editor's field rules: type and width changes, the row check and when it speaks,
// and the conversion of a value whose field changed type or width.
#include <gtest/gtest.h>

#include <string>

#include "create/structure.h"
#include "platform/keyboard.h"

namespace dv {
namespace {

// Each test runs one structure-editor rule over a table of cases. The rules are apply_type,
// apply_width, check_row, fault_shown and carry_text. Each case starts from its own row or spec
// and compares the whole result, and a failure prints the inputs that produced it. A StruRow holds
// name, type, len and dec. For character rows the cases treat len plus 256 times dec as the width,
// so for that type dec acts as a high byte. The tests share no state.
TEST(StructureRules, TypeChange) {
  struct Case {
    StruRow from;
    char type;
    StruRow want;
  } cases[] = {
      {{"A", 'N', 10, 2}, 'C', {"A", 'C', 10, 0}},   // numeric 10,2 -> character 10
      {{"A", 'D', 8, 0}, 'C', {"A", 'C', 8, 0}},
      {{"A", 'M', 10, 0}, 'C', {"A", 'C', 10, 0}},
      {{"A", 'C', 44, 1}, 'N', {"A", 'N', 10, 0}},   // character 300 does not fit a number
      {{"A", 'C', 30, 0}, 'N', {"A", 'N', 10, 0}},   // nor does 30
      {{"A", 'C', 15, 0}, 'N', {"A", 'N', 15, 0}},
      {{"A", 'C', 19, 0}, 'N', {"A", 'N', 19, 0}},
      {{"A", 'D', 8, 0}, 'N', {"A", 'N', 8, 0}},
      {{"A", 'L', 1, 0}, 'N', {"A", 'N', 1, 0}},
      {{"A", 'N', 10, 2}, 'L', {"A", 'L', 1, 0}},
      {{"A", 'C', 44, 1}, 'D', {"A", 'D', 8, 0}},
      {{"A", 'C', 20, 0}, 'M', {"A", 'M', 10, 0}},
      {{"A", 'N', 10, 2}, 'N', {"A", 'N', 10, 2}},   // the same type changes nothing
      {{"A", 'T', 8, 0}, 'C', {"A", 'C', 8, 0}},     // a type of another program
  };
  for (const Case& c : cases) {
    StruRow r = c.from;
    apply_type(r, c.type);
    // The message names the starting type, the new type and the starting len,dec (for example
    // "C->N 44,1"), because the row no longer holds them after apply_type.
    EXPECT_EQ(r, c.want) << c.from.type << "->" << c.type << " " << c.from.len << "," << c.from.dec;
  }
  // Space steps through the five types; character 30 comes back as character 10.
  StruRow r{"A", 'C', 30, 0};
  // Each step starts from the previous row. Following the table, C 30 becomes N 10 at once, so the
  // 30 is lost, and the 10 that M hands back to C is what remains.
  for (char t : std::string("NDLMC")) apply_type(r, t);
  EXPECT_EQ(r, (StruRow{"A", 'C', 10, 0}));
}

// apply_width returns whether it stored the width. A character width is split as len = width mod
// 256 and dec = width / 256, so 300 gives 44,1 and 1024 gives 0,4. A numeric width above 255 is
// refused and leaves the row as it was.
TEST(StructureRules, WidthTyped) {
  struct Case {
    StruRow from;
    int width;
    bool stored;
    StruRow want;
  } cases[] = {
      {{"A", 'C', 10, 0}, 300, true, {"A", 'C', 44, 1}},
      {{"A", 'C', 10, 0}, 1024, true, {"A", 'C', 0, 4}},
      {{"A", 'C', 10, 0}, 266, true, {"A", 'C', 10, 1}},
      {{"A", 'N', 10, 2}, 19, true, {"A", 'N', 19, 2}},
      {{"A", 'N', 10, 2}, 255, true, {"A", 'N', 255, 2}},  // stored, refused by the check
      {{"A", 'N', 10, 2}, 256, false, {"A", 'N', 10, 2}},
      {{"A", 'N', 10, 2}, 300, false, {"A", 'N', 10, 2}},
  };
  for (const Case& c : cases) {
    StruRow r = c.from;
    // Storing and checking are separate steps: a numeric 255 is stored here, yet check_row refuses
    // any numeric width over 19.
    EXPECT_EQ(apply_width(r, c.width), c.stored) << c.width;
    EXPECT_EQ(r, c.want) << c.width;
  }
  // stru_width reverses the character split (44 + 1 * 256 = 300), but for a numeric row it reads
  // len alone and ignores dec.
  EXPECT_EQ(stru_width({"A", 'C', 44, 1}), 300);
  EXPECT_EQ(stru_width({"A", 'N', 12, 1}), 12);
}

// check_row reports a column for the fault (1 name, 3 width, 4 decimals, 0 none) with its message.
// The duplicate flag is passed in because one row cannot see the others' names.
TEST(StructureRules, RowCheck) {
  struct Case {
    StruRow row;
    bool duplicate;
    int column;
    const char* message;
  } cases[] = {
      {{"", 'C', 10, 0}, false, 1, "Blank Field Name"},
      {{"          ", 'C', 10, 0}, false, 1, "Blank Field Name"},
      {{" NAME", 'C', 10, 0}, false, 1, "Illegal Field Name"},
      {{"NA ME", 'C', 10, 0}, false, 1, "Illegal Field Name"},
      {{"_NAME", 'C', 10, 0}, false, 1, "Illegal Field Name"},
      {{"1NAME", 'C', 10, 0}, false, 1, "Illegal Field Name"},
      {{"NAME-1", 'C', 10, 0}, false, 1, "Illegal Field Name"},
      {{"N_1_AME9", 'C', 10, 0}, false, 0, ""},
      {{"NAME", 'C', 10, 0}, true, 1, "Duplicate Field Name"},
      {{"NAME", 'C', 1, 0}, false, 0, ""},
      {{"NAME", 'C', 0, 4}, false, 0, ""},     // 1024
      {{"NAME", 'C', 0, 0}, false, 3, "Invalid Field Width"},
      {{"NAME", 'C', 1, 4}, false, 3, "Invalid Field Width"},  // 1025
      {{"NAME", 'C', 44, 1}, false, 0, ""},    // 300
      {{"NAME", 'N', 19, 0}, false, 0, ""},
      {{"NAME", 'N', 20, 0}, false, 3, "Invalid Field Width"},
      {{"NAME", 'N', 0, 0}, false, 3, "Invalid Field Width"},
      {{"NAME", 'N', 2, 1}, false, 4, "Invalid Decimal Width"},
      {{"NAME", 'N', 3, 1}, false, 0, ""},
      {{"NAME", 'N', 17, 15}, false, 0, ""},
      {{"NAME", 'N', 19, 16}, false, 4, "Invalid Decimal Width"},
      {{"NAME", 'N', 18, 15}, false, 0, ""},
      {{"NAME", 'N', 3, 2}, false, 4, "Invalid Decimal Width"},   // width - 1 is too many
      {{"NAME", 'N', 10, 9}, false, 4, "Invalid Decimal Width"},
      {{"NAME", 'N', 10, 8}, false, 0, ""},
      {{"NAME", 'N', 19, -1}, false, 4, "Invalid Decimal Width"},  // a negative cell of a row
      {{"NAME", 'N', -1, 0}, false, 3, "Invalid Field Width"},
      {{"NAME", 'C', -1, 0}, false, 3, "Invalid Field Width"},
      {{"NAME", 'C', 10, -1}, false, 3, "Invalid Field Width"},
      {{"NAME", 'T', 8, 0}, false, 0, ""},     // another program's type keeps its width
      {{"NAME", 'V', 200, 0}, false, 0, ""},
  };
  for (const Case& c : cases) {
    // For a character row a negative dec makes the combined width negative (10 - 256), so that
    // case is a width fault, not a decimal fault.
    const RowFault f = check_row(c.row, c.duplicate);
    // The numeric cases fix the decimal bound. dec must leave a digit and the point (10,8 passes,
    // 10,9 fails) and may not pass 15 (19,16 fails although 16 would fit).
    EXPECT_EQ(f.column, c.column) << "'" << c.row.name << "' " << c.row.type << c.row.len << "," << c.row.dec;
    EXPECT_EQ(f.message, c.message) << "'" << c.row.name << "' " << c.row.type << c.row.len << "," << c.row.dec;
  }
}

// Only these pairs are pinned. A blank-name fault shows with a true second argument and key 0, and
// stays hidden with false on Down. A duplicate-name fault shows on Down but not on Up. An empty
// fault never shows, even with true and Down.
TEST(StructureRules, WhenTheCheckSpeaks) {
  const RowFault blank{1, "Blank Field Name"}, dup{1, "Duplicate Field Name"}, ok{};
  EXPECT_TRUE(fault_shown(blank, true, 0));
  EXPECT_FALSE(fault_shown(blank, false, key::Down));
  EXPECT_TRUE(fault_shown(dup, false, key::Down));
  EXPECT_FALSE(fault_shown(dup, false, key::Up));
  EXPECT_FALSE(fault_shown(ok, true, key::Down));
}

// carry_text reshapes the stored text for the new field, or returns empty text when it cannot
// carry the value. Numbers are re-rounded and right-aligned: " 12.35" in N 8,2 becomes " 12.4" in
// N 5,1. A number that does not fit is blanked, and character text is returned uncut. Text into a
// number must be digits, and text into a date must be a real date. A logical maps to T or F, and
// any unlisted pair gives blank.
TEST(StructureRules, CarriedText) {
  const FieldSpec c5{"F", 'C', 5, 0}, c10{"F", 'C', 10, 0}, c3{"F", 'C', 3, 0};
  const FieldSpec n82{"F", 'N', 8, 2}, n51{"F", 'N', 5, 1}, n40{"F", 'N', 4, 0}, n60{"F", 'N', 6, 0};
  const FieldSpec d{"F", 'D', 8, 0}, l{"F", 'L', 1, 0}, m{"F", 'M', 10, 0};
  struct Case {
    FieldSpec from;
    const char* stored;
    FieldSpec to;
    const char* want;
  } cases[] = {
      {c10, "HELLO WORL", c5, "HELLO WORL"},  // cut by the field itself
      {c5, "HELLO", c10, "HELLO"},
      {n82, " 1234.56", n51, ""},            // 1234.6 is 6 wide: does not fit 5
      {n82, "   12.35", n51, " 12.4"},       // rounded half away from zero
      {n82, "  -12.35", n51, "-12.4"},
      {n82, "99999.99", n40, ""},            // too wide: blank, never starred
      {n82, "        ", n51, ""},
      {c10, "  42      ", n60, "    42"},
      {c10, "4x2       ", n60, ""},
      {c10, "1234567   ", n40, ""},
      {n82, "   12.50", c5, "12.50"},
      {n82, " 1234.50", c5, ""},
      {n82, " 1234.50", c10, "1234.50"},
      {d, "20240229", c10, "20240229"},
      {d, "        ", c10, ""},
      {c10, "20240229  ", d, "20240229"},
      {c10, "20230229  ", d, ""},            // not a real date
      {c10, "hello     ", d, ""},
      {l, "T", c3, "T"},
      {l, "y", c3, "T"},
      {l, "F", c3, "F"},
      {l, " ", c3, ""},
      {m, "memo text", c10, "memo text"},
      {c10, "some text ", m, "some text "},
      {d, "20240101", n82, ""},              // any other pair: blank
      {l, "T", n82, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(carry_text(c.from, c.stored, c.to), c.want)
        << c.from.type << c.from.width << " '" << c.stored << "' -> " << c.to.type << c.to.width;
}

}  // namespace
}  // namespace dv
