// The Move dialog (Seek, Goto, Locate, Skip) driven through MOVE_PTR on a small indexed table, and
// DO_SEEK as the browse's F9 calls it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browse/move.h"
#include "platform/components.h"
#include "platform/expr.h"
#include "platform/keyboard.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "platform/value.h"
#include "shell/kytutil.h"
#include "shell/state.h"
#include "support/scenario_program.h"

namespace dv {
namespace {

using test::Scenario;
using test::Snapshot;

// CUST.DBF: NAME C10, QTY N5, WHEN D8; 15 records. Names are not in record order; QTY is the
// record number times 3; WHEN is December 31 of 2015 + record number (record 14: 2029).
const char* const kNames[] = {"MILLER", "ADAMS", "KING",  "BAKER", "NASH",  "CLARK", "OWEN", "DAVIS",
                              "PRICE",  "EVANS", "QUINN", "FOX",   "REED",  "GRANT", "SHAW"};
constexpr int kRecords = 15;

void make_cust() {
  const FieldSpec fields[] = {{"NAME", 'C', 10, 0}, {"QTY", 'N', 5, 0}, {"WHEN", 'D', 8, 0}};
  ASSERT_TRUE(Workspace::create_table("CUST.DBF", fields));
  Workspace& ws = tables();
  ws.select(1);
  ASSERT_TRUE(ws.open("CUST.DBF", Share::Exclusive));
  WorkArea& a = ws.current();
  for (int n = 1; n <= kRecords; ++n) {
    ASSERT_TRUE(a.append_blank());
    ASSERT_TRUE(a.put(0, Value::text(kNames[n - 1])));
    ASSERT_TRUE(a.put(1, Value::number(3 * n)));
    ASSERT_TRUE(a.put(2, Value::date(julian_from_ymd(2015 + n, 12, 31))));
  }
  ASSERT_TRUE(a.create_index("BYNAME.CDX", "NAME"));
  ASSERT_TRUE(a.create_index("BYQTY.CDX", "QTY"));
  ASSERT_TRUE(a.create_index("BYWHEN.CDX", "WHEN"));
  ASSERT_TRUE(a.create_index("BYCHK.CDX", "GDV1(STR(QTY,5))+NAME"));
  a.set_order(0);
  a.go_top();
}

// What one MOVE_PTR call left.
struct MoveRun {
  test::RunResult run;
  uint32_t recno = 0;
};

class MoveDialog : public ::testing::Test {
 protected:
  MoveDialog() : sc_(43, 150) {
    create_program_state(true);
    register_program_routines();
    tables().install();
    pv().sysfunc.set(5);  // as while the browse runs
    pv().cur_func.set(5);
    make_cust();
    inputs_ = Array(4, Value::text(""));
  }
  ~MoveDialog() override { tables().close_all(); }

  // Opens Move item sel on record `from` under order `order` and types the keys.
  MoveRun move(int sel, const std::string& keys, int from = 1, int order = 0) {
    WorkArea& a = tables().area(1);
    a.set_order(order);
    a.go_to(from);
    pv().local_sel.set(sel);
    pv().help_code.set(3);
    MoveRun m;
    m.run = sc_.run(test::keys(keys), [&] { MOVE_PTR(inputs_, "CUST.DBF"); });
    m.recno = a.recno();
    return m;
  }

  // Types `typed` into item sel's emptied entry (Enter alone when it is "") and presses Ok; when the
  // box is expected to stay open (closes false), a snapshot is taken before Esc closes it.
  MoveRun type_ok(int sel, const char* typed, bool closes, int from, int order = 0) {
    const std::string entry = *typed ? std::string("'") + typed + "' " : "Enter ";
    inputs_ = Array(4, Value::text(""));
    return move(sel, entry + "Enter Enter" + (closes ? "" : " snapshot Esc"), from, order);
  }

  std::string input(int sel) const {
    const Value& v = inputs_[size_t(sel - 1)];
    return v.is_text() ? v.str() : "<not a text>";
  }

  Scenario sc_;
  Array inputs_;
};

// The message line (row 3) as it stands.
std::string message(const Snapshot& s) { return s.row_text(3); }

// The message of a type_ok() run: while the box stayed open, else after it closed.
std::string message(const MoveRun& m) {
  return message(m.run.snapshots.empty() ? m.run.final : m.run.snapshots[0]);
}

// A case of an item whose text is typed on record `from` under order `order`: the record it
// leaves and the message it shows.
struct TypedCase {
  const char* typed;
  int from, order;
  uint32_t recno;
  const char* msg;
};

// The box: titles, label, entry and buttons at their places; the help topic and Ins (the insert
// mode, shown on the browse's status row) while it is open, both put back afterwards.
TEST_F(MoveDialog, BoxLayoutPerItem) {
  struct Case {
    int sel;
    const char* title;
    const char* label;
    int help;
  } cases[] = {
      {1, "Seek in file CUST.DBF...", "Expression  ", 13},
      {2, "Move pointer in file CUST.DBF to...", "Record#     ", 14},
      {3, "Locate in file CUST.DBF...", "Expression  ", 10},
      {4, "Skip records in file CUST.DBF...", "Number      ", 20},
  };
  for (const Case& c : cases) {
    inputs_[size_t(c.sel - 1)] = Value::text("prev");
    // F10 typed while the entry is edited looks at the help topic and the Ins binding.
    double help_inside = -1;
    bool ins_bound = false;
    bind_key(key::F10, [&] {
      help_inside = pv().help_code.get();
      ins_bound = bool(key_binding(key::Ins));
    });
    pv().local_sel.set(c.sel);
    pv().help_code.set(3);
    const bool insert_before = insert_mode();
    auto run = sc_.run("snapshot x Ins F10 Esc Esc", [&] { MOVE_PTR(inputs_, "/data/CUST.DBF"); });
    EXPECT_EQ(help_inside, c.help);
    EXPECT_TRUE(ins_bound);
    EXPECT_NE(insert_mode(), insert_before);  // Ins in the entry switched the insert mode
    EXPECT_EQ(run.final.text(9, 4, 8), insert_before ? "        " : "<Insert>");
    ASSERT_EQ(run.snapshots.size(), 1u) << c.sel;
    const Snapshot& s = run.snapshots[0];
    EXPECT_EQ(s.text(14, 17, 1), "╒") << s.screen_text();
    EXPECT_EQ(s.text(20, 69, 1), "╛");
    EXPECT_EQ(s.text(15, 19, int(std::string(c.title).size())), c.title);
    EXPECT_EQ(s.text(17, 19, 12), c.label);
    EXPECT_EQ(s.text(17, 31, 30), "prev" + std::string(26, ' '));
    EXPECT_EQ(s.text(19, 25, 4), " Ok ");
    EXPECT_EQ(s.text(19, 34, 8), " Cancel ");
    // Focus on the entry: its text lit.
    EXPECT_EQ(s.attr(17, 31), parse_color(color(10))->standard());
    EXPECT_EQ(pv().help_code.get(), 3);
    EXPECT_FALSE(bool(key_binding(key::Ins)));
    EXPECT_EQ(input(c.sel), "prev");
    EXPECT_EQ(run.final.row_text(15), "");  // the screen under the box is back
  }
  unbind_key(key::F10);
}

// Seek by the type of the controlling key: text as typed, the number at the start, a date as
// mm/dd/yy (two-digit years from 1930); a miss keeps the box open with "Not found" and the
// pointer back; "Found" stays after the box has closed.
TEST_F(MoveDialog, Seek) {
  struct Case {
    int order;
    const char* typed;
    bool found;
    uint32_t recno;
  } cases[] = {
      {1, "CLARK", true, 6},
      {1, "CL", true, 6},        // a key that begins with the text
      {1, "clark", false, 3},    // as typed: no upper-casing
      {2, "42", true, 14},
      {2, "42abc", true, 14},
      {2, "43", false, 3},
      {3, "12/31/29", true, 14},  // 2029
      {3, "12/31/30", false, 3},  // 1930
      {3, "13/45/20", false, 3},  // not a date: the empty date
      {4, "0S", true, 15},        // a key that calls the check digit is of type C
      {4, "0X", false, 3},
  };
  for (const Case& c : cases) {
    const std::string keys = std::string("\"") + c.typed + "\" Enter Enter" + (c.found ? "" : " snapshot Esc");
    MoveRun m = move(1, keys, 3, c.order);
    EXPECT_EQ(m.recno, c.recno) << c.typed;
    EXPECT_EQ(input(1), c.typed);
    if (c.found) {
      EXPECT_EQ(message(m.run.final), "Found") << c.typed;
      EXPECT_EQ(m.run.final.row_text(15), "") << c.typed;  // the box is gone
    } else {
      ASSERT_EQ(m.run.snapshots.size(), 1u) << c.typed;
      EXPECT_EQ(message(m.run.snapshots[0]), "Not found") << c.typed;
      EXPECT_NE(m.run.snapshots[0].row_text(15).find("Seek in file"), std::string::npos) << c.typed;
    }
    EXPECT_FALSE(tables().area(1).eof()) << c.typed;
  }
  // An empty entry.
  inputs_ = Array(4, Value::text(""));
  MoveRun m = move(1, "Enter Enter Enter snapshot Esc", 3, 1);
  EXPECT_EQ(message(m.run.snapshots[0]), "Expression not entered");
  EXPECT_EQ(m.recno, 3u);
}

// F9 of the browse: DO_SEEK on k_trim and ntx_expr as the browse sets them; without a controlling
// order nothing is sought and the pointer stays.
TEST_F(MoveDialog, SeekAgainWithoutDialog) {
  struct Case {
    int order;
    const char* ntx_expr;
    const char* k_trim;
    bool result;
    uint32_t recno;
    const char* msg;
  } cases[] = {
      {1, "NAME", "KING", true, 3, "Found"},
      {0, "", "KING", false, 5, "Not found"},
      {2, "QTY", "", false, 5, "Expression not entered"},
  };
  for (const Case& c : cases) {
    bool result = !c.result;
    auto run = sc_.run("", [&] {
      PrivateFrame frame;
      create_private("k_trim", Value::text(c.k_trim));
      create_private("ntx_expr", Value::text(c.ntx_expr));
      WorkArea& a = tables().area(1);
      a.set_order(c.order);
      a.go_to(5);
      result = DO_SEEK();
    });
    EXPECT_EQ(result, c.result) << c.k_trim;
    EXPECT_EQ(tables().area(1).recno(), c.recno) << c.k_trim;
    EXPECT_EQ(message(run.final), c.msg);
  }
}

// Goto: the number at the start after leading blanks; its checks in order; a record the filter
// hides is reached all the same.
TEST_F(MoveDialog, Goto) {
  struct Case {
    const char* typed;
    uint32_t recno;
    const char* msg;
  } cases[] = {
      {" 12", 12, ""},
      {"12abc", 12, ""},
      {"+7", 7, ""},
      {"15", 15, ""},
      {"abc", 4, "Record number not numeric"},
      {"0", 4, "Record out of range"},
      {"-3", 4, "Record out of range"},
      {"16", 4, "Record out of range"},
      {"", 4, "Record number not entered"},
  };
  tables().area(1).set_filter(RecordExpr(*Expr::compile("QTY < 30", Origin::User)));
  for (const Case& c : cases) {
    MoveRun m = type_ok(2, c.typed, std::string(c.msg).empty(), 4);
    EXPECT_EQ(m.recno, c.recno) << c.typed;
    EXPECT_EQ(message(m), c.msg) << c.typed;
  }
  tables().area(1).clear_filter();
}

// Locate: from the current record, after it when it meets the condition; in the controlling
// order; a miss leaves the pointer; conditions that are not logical are refused before any search.
TEST_F(MoveDialog, Locate) {
  const TypedCase cases[] = {
      {"QTY > 10", 1, 0, 4, "Found"},
      {"QTY > 10", 4, 0, 5, "Found"},            // the current record meets it: the next one
      {"QTY > 40", 14, 0, 15, "Found"},
      {"QTY > 44", 15, 0, 15, "Not found"},      // the current one only: no further match
      {"QTY > 99", 2, 0, 2, "Not found"},
      {"NAME = \"S\"", 1, 1, 15, "Found"},       // in name order from ADAMS
      {"NAME < \"C\"", 2, 1, 4, "Found"},        // ADAMS meets it: BAKER next in name order
      // The check digit is callable from the user's texts and types like a library function
      // (GDV1 of STR(QTY,5) is "0" on records 2 and 15 only).
      {"GDV1(STR(QTY,5)) = \"0\"", 1, 0, 2, "Found"},
      {"GDV1(STR(QTY,5)) = \"0\"", 2, 0, 15, "Found"},
      {"GDV1(STR(QTY,5))", 2, 0, 2, "Expression Type must be Logical"},
      {"DO_SKIP()", 2, 0, 2, "Expression Type must be Logical"},  // not for the user's texts
      {"QTY", 2, 0, 2, "Expression Type must be Logical"},
      {"NOSUCH = 1", 2, 0, 2, "Expression Type must be Logical"},
      {"QTY >", 2, 0, 2, "Expression Type must be Logical"},
      {"", 2, 0, 2, "Expression not entered"},
  };
  for (const TypedCase& c : cases) {
    MoveRun m = type_ok(3, c.typed, std::string(c.msg) == "Found", c.from, c.order);
    EXPECT_EQ(m.recno, c.recno) << c.typed << " from " << c.from;
    EXPECT_EQ(message(m), c.msg) << c.typed << " from " << c.from;
  }
}

// Skip: forward and back in the controlling order, stopping on the last or the first record.
TEST_F(MoveDialog, Skip) {
  const TypedCase cases[] = {
      {"-5", 3, 0, 1, ""},
      {"2", 3, 0, 5, ""},
      {"100", 3, 0, 15, ""},
      {"99999999999999999999", 3, 0, 15, ""},
      {" -1", 3, 0, 2, ""},
      {"2", 2, 1, 6, ""},  // ADAMS, BAKER, CLARK in name order
      {"0", 3, 0, 3, "Skip value zero"},
      {"-", 3, 0, 3, "Skip value zero"},
      {"x1", 3, 0, 3, "Skip value not numeric"},
      {"", 3, 0, 3, "Skip value not entered"},
  };
  for (const TypedCase& c : cases) {
    MoveRun m = type_ok(4, c.typed, std::string(c.msg).empty(), c.from, c.order);
    EXPECT_EQ(m.recno, c.recno) << c.typed;
    EXPECT_EQ(message(m), c.msg) << c.typed;
    EXPECT_FALSE(tables().area(1).eof()) << c.typed;
    EXPECT_FALSE(tables().area(1).bof()) << c.typed;
  }
}

// The text typed is kept per item whether the box closed by Ok, Cancel or Esc, and comes back in
// the entry when the same item opens again; the four items keep their own texts.
TEST_F(MoveDialog, TextsKeptPerItem) {
  move(4, "\"5\" Enter Right Enter");  // Cancel
  EXPECT_EQ(input(4), "5");
  move(2, "\"9\" Enter Esc");           // Esc on Ok
  EXPECT_EQ(input(2), "9");
  move(3, "\"QTY > 1\" Esc Esc");       // Esc in the edit keeps the entry's old text
  EXPECT_EQ(input(3), "");
  EXPECT_EQ(input(1), "");
  MoveRun again = move(4, "snapshot Esc", 3);
  EXPECT_EQ(again.run.snapshots[0].text(17, 31, 3), "5  ");
  EXPECT_EQ(again.recno, 3u);
  // Ok with the kept text at once: Down to Ok, Enter.
  MoveRun ok = move(4, "Down Enter", 3);
  EXPECT_EQ(ok.recno, 8u);
}

}  // namespace
}  // namespace dv
