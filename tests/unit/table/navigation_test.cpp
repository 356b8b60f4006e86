// Navigation in record order under a filter, locate, relations, and the evaluator's view of the
// work areas (fields by name and ALIAS->NAME, table functions).
#include "support/table_test.h"

namespace dv::test {
namespace {

class TableNavigation : public TableTest {
 protected:
  void SetUp() override {
    make("T.DBF", {{"QTY", 'N', 3, 0}, {"NAME", 'C', 5, 0}});
    for (int i = 1; i <= 10; ++i) add({std::to_string(i), std::string(1, char('a' + i - 1))});
  }
  Value eval(const std::string& text, Origin origin = Origin::User) {
    Value v;
    compiled(text, origin).eval(v);
    return v;
  }
  WorkArea& t() { return ws.area(1); }
};

// One step of a navigation script and where it must leave the area.
struct Step {
  const char* op;  // top, bottom, skip, goto
  int arg;
  uint32_t recno;
  bool eof, bof;
};

void run(WorkArea& a, std::initializer_list<Step> steps) {
  int n = 0;
  for (const Step& s : steps) {
    std::string op = s.op;
    if (op == "top") a.go_top();
    if (op == "bottom") a.go_bottom();
    if (op == "skip") a.skip(s.arg);
    if (op == "goto") a.go_to(s.arg);
    EXPECT_EQ(a.recno(), s.recno) << "step " << n << " " << op << " " << s.arg;
    EXPECT_EQ(a.eof(), s.eof) << "step " << n << " " << op << " " << s.arg;
    EXPECT_EQ(a.bof(), s.bof) << "step " << n << " " << op << " " << s.arg;
    ++n;
  }
}

TEST_F(TableNavigation, RecordOrder) {
  run(t(), {{"top", 0, 1, false, false},   {"skip", -1, 1, false, true}, {"skip", 3, 4, false, false},
            {"bottom", 0, 10, false, false}, {"skip", 1, 11, true, false}, {"skip", 1, 11, true, false},
            {"skip", -1, 10, false, false}, {"skip", -20, 1, false, true}, {"goto", 0, 11, true, false},
            {"goto", 11, 11, true, false}, {"goto", 7, 7, false, false},  {"skip", 0, 7, false, false}});
}

TEST_F(TableNavigation, UnderAFilter) {
  t().set_filter(compiled("QTY % 2 = 0"));
  EXPECT_EQ(t().filter_text(), "QTY % 2 = 0");
  run(t(), {{"top", 0, 2, false, false},   {"skip", 1, 4, false, false},  {"skip", -1, 2, false, false},
            {"skip", -1, 2, false, true},  {"bottom", 0, 10, false, false}, {"skip", 1, 11, true, false},
            {"skip", -1, 10, false, false}, {"goto", 3, 3, false, false},  {"skip", 1, 4, false, false},
            {"goto", 3, 3, false, false},  {"skip", -1, 2, false, false}, {"skip", 3, 8, false, false},
            {"skip", 10, 11, true, false}});
  t().set_filter(RecordExpr::condition([] { return false; }, "none"));
  run(t(), {{"top", 0, 11, true, true}, {"bottom", 0, 11, true, true}, {"skip", -1, 11, true, true}});
  t().clear_filter();
  EXPECT_FALSE(t().has_filter());
  run(t(), {{"top", 0, 1, false, false}});
}

TEST_F(TableNavigation, EmptyTable) {
  ws.select(2);
  make("E.DBF", {{"X", 'C', 1, 0}});
  run(ws.area(2), {{"top", 0, 1, true, true}, {"bottom", 0, 1, true, true}, {"skip", 1, 1, true, true},
                   {"goto", 1, 1, true, true}});
}

TEST_F(TableNavigation, DeletedRecordsAreNotHidden) {
  t().go_to(5);
  ASSERT_TRUE(t().set_deleted(true));
  t().go_to(4);
  t().skip(1);
  EXPECT_EQ(t().recno(), 5u);
  EXPECT_TRUE(t().deleted());
}

TEST_F(TableNavigation, LocateFromTheTopOrFromHere) {
  EXPECT_TRUE(t().locate(compiled("QTY > 4")));
  EXPECT_EQ(t().recno(), 5u);
  EXPECT_TRUE(t().found());
  // With a WHILE condition the search starts at the current record.
  Scope here;
  here.while_cond = compiled(".T.");
  t().skip(1);
  EXPECT_TRUE(t().locate(compiled("QTY > 4"), here));
  EXPECT_EQ(t().recno(), 6u);
  EXPECT_FALSE(t().locate(compiled("QTY > 40"), here));
  EXPECT_TRUE(t().eof());
  EXPECT_FALSE(t().found());
  t().set_filter(compiled("QTY <> 7"));
  t().go_to(6);
  EXPECT_TRUE(t().locate(compiled("QTY >= 7"), here));
  EXPECT_EQ(t().recno(), 8u);
}

TEST_F(TableNavigation, FieldsAndTableFunctionsReachTheEvaluator) {
  ws.select(2);
  make("OTHER.DBF", {{"NAME", 'C', 3, 0}});
  add({"zzz"});
  ws.select(1);
  t().go_to(3);
  EXPECT_EQ(eval("NAME").str(), "c    ");
  EXPECT_EQ(eval("other->NAME").str(), "zzz");
  EXPECT_EQ(eval("T->QTY * 2").num(), 6);
  EXPECT_EQ(eval("RECNO()").num(), 3);
  EXPECT_EQ(eval("RECCOUNT()").num(), 10);
  EXPECT_EQ(eval("LASTREC()").num(), 10);
  EXPECT_EQ(eval("ALIAS()").str(), "T");
  EXPECT_EQ(eval("SELECT()").num(), 1);
  EXPECT_EQ(eval("SELECT(\"OTHER\")").num(), 2);
  EXPECT_EQ(eval("FIELD(2)").str(), "NAME");
  EXPECT_EQ(eval("FIELD(9)").str(), "");
  EXPECT_FALSE(eval("EOF()").logic_value());
  EXPECT_FALSE(eval("DELETED()").logic_value());
  EXPECT_EQ(eval("RECNO(2)").num(), 1);
  EXPECT_EQ(eval("ALIAS(3)").str(), "");
  // Assignment to a field goes through the record buffer.
  eval("_FIELD->NAME := \"new\"", Origin::Program);
  EXPECT_EQ(t().raw(1), "new  ");
  EXPECT_THROW(eval("_FIELD->QTY := \"x\"", Origin::Program), EvalError);
  EXPECT_THROW(eval("_FIELD->QTY := 1000", Origin::Program), EvalError);
  // Closing an area makes its fields unknown to expressions compiled before.
  RecordExpr e = compiled("other->NAME");
  Value v;
  e.eval(v);
  ws.close(2);
  EXPECT_THROW(e.eval(v), EvalError);
}

// A workspace destroyed while it is the evaluator's field host leaves none behind; one that is not
// the host leaves the host alone.
TEST(TableFieldHost, AWorkspaceGoneLeavesNoHostBehind) {
  FieldHost* const was = field_host();
  {
    Workspace w;
    w.install();
    { Workspace other; }
    EXPECT_EQ(field_host(), &w);
  }
  EXPECT_EQ(field_host(), nullptr);
  set_field_host(was);
}

TEST_F(TableNavigation, RelationPositionsTheTargetByRecordNumber) {
  ws.select(2);
  make("C.DBF", {{"CNAME", 'C', 5, 0}});
  add({"one"});
  add({"two"});
  add({"three"});
  ws.select(1);
  ASSERT_TRUE(t().set_relation(2, compiled("QTY")));
  WorkArea& c = ws.area(2);
  t().go_top();
  EXPECT_EQ(c.recno(), 1u);
  t().skip(1);
  EXPECT_EQ(c.recno(), 2u);
  EXPECT_TRUE(c.found());
  t().go_to(7);
  EXPECT_TRUE(c.eof());
  EXPECT_FALSE(c.found());
  // A filter of the source may name the target's fields: the target follows every candidate.
  t().set_filter(compiled("C->CNAME = \"three\""));
  t().go_top();
  EXPECT_EQ(t().recno(), 3u);
  t().skip(1);
  EXPECT_TRUE(t().eof());
  // A target record that the target's filter hides gives end of file in the target.
  t().clear_filter();
  c.set_filter(compiled("CNAME <> \"two\""));
  t().go_to(2);
  EXPECT_TRUE(c.eof());
  t().clear_relations();
  EXPECT_TRUE(t().relations().empty());
  // Closing the target drops the relation.
  ASSERT_TRUE(t().set_relation(2, compiled("QTY")));
  ws.close(2);
  EXPECT_TRUE(t().relations().empty());
}

TEST_F(TableNavigation, ConditionMustBeLogical) {
  t().set_filter(compiled("QTY"));
  EXPECT_THROW(t().go_top(), EvalError);
}

}  // namespace
}  // namespace dv::test
