// Names and what texts reach through them: fields before variables, aliases, assignment, macros,
// code blocks, the program's routines and where they may be called from, the type query, and
// bounds on hostile input.
#include <gtest/gtest.h>

#include "eval_helpers.h"
#include "support/fake_host.h"
#include "platform/memvar.h"

namespace dv {
namespace {

using testing::error_of;
using testing::ev;
using testing::FakeHost;
using testing::HostScope;

// The fixture opens two fake tables through FakeHost: CUST in area 1 with six typed fields, and
// ORDERS in area 2, which shares the field NAME. It selects area 1, and HostScope installs the
// host for each test. Tests compile texts with Expr::compile and check how a name resolves:
// selected-area field first, then an alias or another area, then a private variable. They also
// check what := stores in host fields or variables, and which texts may call registered routines.
// Origin sets the limits: User texts may not assign, and may call only routines registered with
// the third argument true. PrivateFrame is the last member, so it is destroyed before the scope
// and the host.
class ExprNames : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each value carries its field's shape: QTY is 7 in a 5-wide number with no decimals, and text
    // fields are padded to their width, which the expected outputs keep.
    host.open(1, "CUST",
              {{"NAME", Value::text("SMITH     ")},
               {"QTY", Value::number(7, 5, 0)},
               {"CITY", Value::text("BOSTON    ")},
               {"BORN", Value::date(julian_from_ymd(1970, 5, 17))},
               {"ACTIVE", Value::logic(true)},
               {"NOTES", Value::memo("long text")}});
    host.open(2, "ORDERS", {{"NAME", Value::text("ORDER1  ")}, {"TOTAL", Value::number(12.5, 8, 2)}});
    host.select(1);
  }

  FakeHost host;
  // Members are built in declaration order, so the scope receives a host that already exists and
  // is destroyed before it.
  HostScope scope{&host};
  PrivateFrame frame;  // what the tests create goes when they end
};

// A bare name reads the selected area's fields before variables. M-> and MEMVAR-> skip the fields,
// FIELD-> and _FIELD-> skip the variables, and an alias reaches another area without selecting it.
// A memo field keeps type M alone but joins with text as character.
TEST_F(ExprNames, FieldsOfTheSelectedAreaComeBeforeVariables) {
  create_private("NAME", Value::text("variable"));
  create_private("only_var", Value::number(3));
  struct Case { const char* text; const char* want; } cases[] = {
      {"NAME", "C:SMITH     "},          {"name", "C:SMITH     "},
      {"M->NAME", "C:variable"},         {"MEMVAR->name", "C:variable"},
      {"only_var", "N:3"},               {"CUST->CITY", "C:BOSTON    "},
      {"orders->TOTAL", "N:12.5"},       {"FIELD->QTY", "N:7"},
      {"_FIELD->ACTIVE", "L:T"},         {"NOTES", "M:long text"},
      {"NOTES + '!'", "C:long text!"},   {"FIELD->only_var", "ERR"},
      {"NOALIAS->NAME", "ERR"},          {"no_such_name", "ERR"},
  };
  for (auto c : cases) EXPECT_EQ(ev(c.text), c.want) << c.text;
  host.select(2);
  EXPECT_EQ(ev("NAME"), "C:ORDER1  ");
  EXPECT_EQ(ev("QTY"), "ERR");  // area 2 has no QTY and there is no such variable
  EXPECT_EQ(ev("CUST->QTY"), "N:7");
  // With no field host, FIELD-> always fails and a bare NAME falls through to the private
  // variable.
  set_field_host(nullptr);  // no tables: every name is a variable
  EXPECT_EQ(ev("NAME"), "C:variable");
  EXPECT_EQ(ev("FIELD->NAME"), "ERR");
}

// The lookup is made once (find_calls does not move over five more evaluations). Yet changing the
// area, reopening area 1 with a new layout and closing it all change the result, so the cached
// lookup still follows the current tables.
TEST_F(ExprNames, CompiledLookupsFollowTheSelectedAreaAndTheLayout) {
  auto e = Expr::compile("NAME", Origin::User);
  ASSERT_TRUE(e);
  EXPECT_EQ(testing::show(e->eval()), "C:SMITH     ");
  int calls = host.find_calls;
  for (int i = 0; i < 5; ++i) e->eval();
  EXPECT_EQ(host.find_calls, calls);  // looked up once
  host.select(2);
  EXPECT_EQ(testing::show(e->eval()), "C:ORDER1  ");
  host.select(1);
  EXPECT_EQ(testing::show(e->eval()), "C:SMITH     ");
  host.open(1, "OTHER", {{"NAME", Value::text("REOPENED")}});  // a new layout
  EXPECT_EQ(testing::show(e->eval()), "C:REOPENED");
  host.close(1);
  create_private("NAME", Value::text("now a variable"));
  EXPECT_EQ(testing::show(e->eval()), "C:now a variable");
}

TEST_F(ExprNames, AssignmentOnlyInTheProgramsTexts) {
  SyntaxError err;
  EXPECT_FALSE(Expr::compile("QTY > 5 .AND. (FIELD->QTY := 0) = 0", Origin::User, &err));
  // The position is zero-based: offset 26 is the colon of := in the text.
  EXPECT_EQ(err.position, 26u);
  EXPECT_EQ(err.message, "Assignment is not allowed in this text");
  create_private("msneak", Value::text("FIELD->QTY := 0"));
  // Building the block only yields the block value B. Its body, which holds the macro, is never
  // run here.
  EXPECT_EQ(ev("{|| &msneak}", Origin::Program), "B");
  EXPECT_EQ(ev("&msneak", Origin::Program), "ERR");  // spliced text is a user's text
  EXPECT_EQ(host.field(1, "QTY").num(), 7);
}

// Assignment writes through to the host, which pads text to the field width. := chains right to
// left, and a wrong type or unknown field is a run-time error. The spaces around " CITY " do not
// stop it naming CITY.
TEST_F(ExprNames, AssignmentToVariablesAndFields) {
  create_private("fname", Value::text(" CITY "));
  struct Case { const char* text; const char* want; } cases[] = {
      {"FIELD->NAME := 'JONES'", "C:JONES"},
      {"CUST->QTY := QTY + 1", "N:8"},
      {"_FIELD->&fname := 'PARIS'", "C:PARIS"},
      {"NAME := 'to a variable'", "C:to a variable"},  // a bare name assigns a variable
      {"a_var := b_var := 4", "N:4"},
      {"FIELD->QTY := 'text'", "ERR"},
      {"ORDERS->NOPE := 1", "ERR"},
      {"FIELD->&no_var := 1", "ERR"},
  };
  for (auto c : cases) EXPECT_EQ(ev(c.text), c.want) << c.text;
  EXPECT_EQ(host.field(1, "NAME").str(), "JONES     ");
  EXPECT_EQ(host.field(1, "QTY").num(), 8);
  EXPECT_EQ(host.field(1, "CITY").str(), "PARIS     ");
  // A bare name left of := made a variable even though the field NAME exists, while reading NAME
  // still returns the field.
  EXPECT_EQ(var("NAME").str(), "to a variable");
  EXPECT_EQ(ev("NAME"), "C:JONES     ");
  EXPECT_EQ(var("a_var").num(), 4);
  EXPECT_EQ(var("b_var").num(), 4);
}

TEST_F(ExprNames, MacrosCompileTheVariablesTextInPlace) {
  create_private("mac", Value::text("QTY * 2"));
  create_private("mname", Value::text("only_here"));
  create_private("only_here", Value::text("found"));
  create_private("mnum", Value::number(1));
  create_private("mbad", Value::text("1 +"));
  // The & text is compiled again from the variable, so QTY * 2 + 1 gives 15. After set_text, QTY *
  // 3 + 1 gives 22. A number, a bad text or a missing variable behind & is a run-time error.
  auto e = Expr::compile("&mac + 1", Origin::User);
  ASSERT_TRUE(e);
  EXPECT_EQ(testing::show(e->eval()), "N:15");
  var("mac").set_text("QTY * 3");  // the new text is compiled
  EXPECT_EQ(testing::show(e->eval()), "N:22");
  EXPECT_EQ(ev("M->&mname"), "C:found");
  EXPECT_EQ(ev("&mname"), "C:found");
  EXPECT_EQ(ev("&mnum"), "ERR");
  EXPECT_EQ(ev("&mbad"), "ERR");
  EXPECT_EQ(ev("&nothing"), "ERR");

  // The Replace action as the program builds it.
  create_private("field_mvar", Value::text("QTY"));
  create_private("with_what", Value::text("QTY * 10"));
  // Both the field name and the value come from variables, so the block runs _FIELD->QTY := QTY *
  // 10 and turns 7 into 70.
  auto action = Expr::compile("{|| _FIELD->&field_mvar := &with_what}", Origin::Program);
  ASSERT_TRUE(action);
  Value block = action->eval();
  eval_block(block);
  EXPECT_EQ(host.field(1, "QTY").num(), 70);
}

// A macro that names itself, directly or through a pair, is stopped by the nesting limit as a
// run-time error.
TEST_F(ExprNames, MacrosThatNameThemselvesEndInAnError) {
  create_private("selfm", Value::text("&selfm"));
  create_private("ping", Value::text("1 + &pong"));
  create_private("pong", Value::text("1 + &ping"));
  EXPECT_EQ(error_of("&selfm"), "Expressions nested too deeply");
  EXPECT_EQ(error_of("&ping"), "Expressions nested too deeply");
}

TEST_F(ExprNames, CodeBlocks) {
  // run evaluates the text to a block value and then calls it with args. It returns "SYNTAX" for a
  // compile failure and "ERR" for a run-time error.
  auto run = [](const char* text, std::vector<Value> args = {}) {
    auto e = Expr::compile(text, Origin::Program);
    if (!e) return std::string("SYNTAX");
    try {
      return testing::show(eval_block(e->eval(), args));
    } catch (const EvalError&) {
      return std::string("ERR");
    }
  };
  EXPECT_EQ(run("{|| QTY + 1}"), "N:8");
  EXPECT_EQ(run("{|a, b| a * b}", {Value::number(6), Value::number(7)}), "N:42");
  EXPECT_EQ(run("{|a, b| b}", {Value::number(6)}), "U");  // a missing argument is NIL
  EXPECT_EQ(run("{|qty| qty}", {Value::number(3)}), "N:3");  // a parameter hides the field
  // A block body may hold a comma list, and its value is the last item, here 1 + 1.
  EXPECT_EQ(run("{|| bl_x := 1, bl_x + 1}"), "N:2");
  EXPECT_EQ(run("{|a| {|| a}}", {Value::number(1)}), "B");
  EXPECT_EQ(ev("{|| 1}"), "B");
  EXPECT_THROW(eval_block(Value::number(1)), EvalError);

  // An inner block does not reach the outer one's parameters; its value outlives the Expr.
  Value inner;
  {
    auto e = Expr::compile("{|a| {|| a}}", Origin::User);
    Value outer = e->eval();
    Value one[] = {Value::number(1)};
    inner = eval_block(outer, one);
  }
  EXPECT_THROW(eval_block(inner), EvalError);  // no variable A
  create_private("a", Value::text("variable a"));
  // Once a private A exists the same inner block finds it, so the inner A is resolved as an
  // ordinary name when the block runs.
  EXPECT_EQ(testing::show(eval_block(inner)), "C:variable a");
}

// Routine names ignore case. A User text calling rt_prog is refused with the routine's name
// upper-cased in the message. rt_runs ends at 2 because only the two direct Program calls ran, not
// the refused call or either macro call.
TEST_F(ExprNames, RoutinesAreCalledByNameOnlyFromTheProgramsTexts) {
  create_private("rt_runs", Value::number(0));
  register_routine("rt_prog", [](std::span<const Value> args) {
    var("rt_runs").set_number(var("rt_runs").num() + 1);
    return Value::number(args.empty() ? -1 : args[0].num() * 2);
  });
  register_routine("rt_user", [](std::span<const Value> args) {
    return Value::text(args.size() == 1 && args[0].is_text() ? "digit" : "bad");
  }, true);
  // An item routine reads the variable that its argument names, as "not_empty('filename')" does.
  register_routine("rt_not_empty", [](std::span<const Value> args) {
    Value* v = args.size() == 1 && args[0].is_text() ? find_var(args[0].str()) : nullptr;
    return Value::logic(v && v->is_text() && v->str().find_first_not_of(' ') != std::string::npos);
  });
  create_private("sysparam", Value::number(4));
  create_private("filename", Value::text("CUST.DBF"));

  EXPECT_EQ(ev("rt_prog(sysparam)"), "N:8");
  EXPECT_EQ(ev("RT_PROG()"), "N:-1");
  EXPECT_EQ(ev("rt_not_empty('filename')"), "L:T");
  EXPECT_EQ(ev("rt_user('12345678')", Origin::User), "C:digit");
  EXPECT_EQ(ev("rt_user('1') + rt_user(1)"), "C:digitbad");
  EXPECT_EQ(error_of("rt_prog(1)", Origin::User), "RT_PROG() may not be called from this text");
  create_private("mcall", Value::text("rt_prog(1)"));
  EXPECT_EQ(ev("&mcall", Origin::User), "ERR");  // a variable's text is a user's text
  EXPECT_EQ(ev("&mcall", Origin::Program), "ERR");
  EXPECT_EQ(var("rt_runs").num(), 2);

  // A name unknown when compiled is looked up again when run.
  auto late = Expr::compile("rt_late(5)", Origin::Program);
  ASSERT_TRUE(late);
  EXPECT_FALSE(late->calls_routine());
  EXPECT_THROW(late->eval(), EvalError);
  register_routine("RT_LATE", [](std::span<const Value> a) { return a[0]; });
  EXPECT_EQ(testing::show(late->eval()), "N:5");
  register_routine("rt_late", [](std::span<const Value>) { return Value::text("replaced"); });
  EXPECT_EQ(testing::show(late->eval()), "C:replaced");
  EXPECT_TRUE(is_routine("Rt_Late"));
  EXPECT_TRUE(Expr::compile("rt_prog()", Origin::User)->calls_routine());
}

// type_of evaluates without side effects. It answers U for a run-time error or unknown name, and
// UE for a syntax error or a User assignment. It answers UI when the text would call a routine
// registered without the user flag, in either origin, even behind .F. .AND. or a macro. The huge
// SPACE is U because building it fails when run.
TEST_F(ExprNames, TheTypeQuery) {
  create_private("tq_runs", Value::number(0));
  register_routine("tq_prog", [](std::span<const Value>) {
    var("tq_runs").set_number(1);
    return Value::logic(true);
  });
  register_routine("tq_check", [](std::span<const Value>) { return Value::text("0"); }, true);
  create_private("tq_macro", Value::text("tq_prog()"));
  create_private("tq_text", Value::text("abc"));
  struct Case { const char* text; const char* want; } cases[] = {
      {"NAME", "C"},          {"QTY", "N"},                {"BORN", "D"},
      {"ACTIVE", "L"},        {"NOTES", "M"},              {"{|| 1}", "B"},
      {"{|| tq_prog()}", "B"}, {"no_such_name", "U"},      {"QTY + 'a'", "U"},
      {"nofn(1)", "U"},       {"1 +", "UE"},               {"", "UE"},
      {"QTY > 5 .AND. ACTIVE", "L"}, {"UPPER(NAME) = 'SM'", "L"}, {"RECNO()", "N"},
      {"tq_prog()", "UI"},    {".F. .AND. tq_prog()", "UI"}, {"tq_check(NAME)", "C"},
      {"&tq_macro", "UI"},    {"tq_text", "C"},           {"CTOD('01/01/24')", "D"},
      {"SPACE(1000000000000)", "U"},
  };
  for (auto c : cases) {
    EXPECT_EQ(type_of(c.text, Origin::User), c.want) << c.text;
    EXPECT_EQ(type_of(c.text, Origin::Program), c.want) << c.text;
  }
  // Assignments: only the program's texts assign, and the query stores nothing.
  EXPECT_EQ(type_of("tq_new := 5", Origin::Program), "N");
  EXPECT_EQ(type_of("FIELD->NAME := 'ZZ'", Origin::Program), "C");
  EXPECT_EQ(type_of("tq_new := 5", Origin::User), "UE");
  EXPECT_EQ(type_of("(FIELD->NAME := 'ZZ') = 'ZZ'", Origin::User), "UE");
  EXPECT_EQ(var("tq_runs").num(), 0);       // no routine ran
  EXPECT_EQ(find_var("tq_new"), nullptr);   // no assignment stored
  EXPECT_EQ(host.field(1, "NAME").str(), "SMITH     ");
  host.select(2);
  EXPECT_EQ(type_of("QTY > 5"), "U");       // the field of another area
}

// With no field host every name here is a variable, and each compiled condition follows later
// changes to them. dbf[1] reads the array element set as index 0 on the C++ side, and eval_logic
// throws for a value that is not logical.
TEST_F(ExprNames, MenuConditionsOverProgramWideVariables) {
  set_field_host(nullptr);
  create_private("sysfunc", Value::number(0));
  create_private("box_open", Value::logic(false));
  create_private("cur_dbf", Value::text(""));
  create_private("cur_ntx", Value::text(""));
  Value dbf = Value::array(6);
  for (auto& v : *dbf.arr()) v = Value::text("");
  create_private("dbf", dbf);
  auto index = Expr::compile("sysfunc = 0 .AND. .NOT. box_open .AND. .NOT. EMPTY(cur_dbf)", Origin::Program);
  std::string seek = "sysfunc = 5 .AND. .NOT. box_open";
  seek += " .AND. .NOT. EMPTY(cur_ntx)";
  auto seek_e = Expr::compile(seek, Origin::Program);
  auto view = Expr::compile("sysfunc = 0 .AND. .NOT. EMPTY(dbf[1])", Origin::Program);
  ASSERT_TRUE(index && seek_e && view);
  EXPECT_FALSE(index->eval_logic());
  var("cur_dbf").set_text("CUST.DBF");
  EXPECT_TRUE(index->eval_logic());
  var("box_open").set_logic(true);
  EXPECT_FALSE(index->eval_logic());
  EXPECT_FALSE(view->eval_logic());
  (*var("dbf").arr())[0] = Value::text("CUST.DBF");
  EXPECT_TRUE(view->eval_logic());
  var("sysfunc").set_number(5);
  EXPECT_FALSE(seek_e->eval_logic());
  var("box_open").set_logic(false);
  var("cur_ntx").set_text("CUST.CDX");
  EXPECT_TRUE(seek_e->eval_logic());
  EXPECT_THROW(Expr::compile("cur_dbf", Origin::Program)->eval_logic(), EvalError);
}

TEST_F(ExprNames, EvaluatingIntoAVariableItReads) {
  Value& v = create_private("ev_self", Value::text("x"));
  auto e = Expr::compile("ev_self + ev_self + 'a'", Origin::Program);
  // Each round writes into the variable it reads, and the reads must see the old value. x becomes
  // xxa, then xxaxxaa, then xxaxxaaxxaxxaaa.
  for (int i = 0; i < 3; ++i) e->eval(v);
  EXPECT_EQ(v.str(), "xxaxxaaxxaxxaaa");
}

TEST_F(ExprNames, ARoutineMayEvaluateTheTextThatCalledIt) {
  // The routine re-enters this Expr, which is static so the capture-free lambda can reach it. Each
  // level opens its own PrivateFrame so n_again shadows the caller's, counting 5 down to 0 and
  // adding one per level. reset destroys the Expr before the test ends.
  static std::optional<Expr> again;
  again = Expr::compile("rt_again(n_again - 1) + 1", Origin::Program);
  register_routine("rt_again", [](std::span<const Value> args) {
    double n = args[0].num();
    if (n <= 0) return Value::number(0);
    PrivateFrame f;
    create_private("n_again", Value::number(n));
    return again->eval();
  });
  create_private("n_again", Value::number(5));
  EXPECT_EQ(testing::show(again->eval()), "N:5");
  var("n_again").set_number(1e9);  // unbounded recursion ends in an error
  EXPECT_EQ(error_of("rt_again(n_again)"), "Expressions nested too deeply");
  again.reset();
}

// Nine shapes of deep nesting must each be refused at compile time as too complex, and type_of
// calls them UE. Shallow texts still evaluate: 50 parentheses, and 199 additions giving 200. A
// text of all 256 byte values is a syntax error.
TEST(ExprBounds, DeepOrLongTextsAreRefused) {
  auto nested = [](const std::string& open, const std::string& mid, const std::string& close, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += open;
    s += mid;
    for (int i = 0; i < n; ++i) s += close;
    return s;
  };
  std::string texts[] = {
      nested("(", "1", ")", 100000), nested("-", "1", "", 100000),  nested(".NOT.", ".T.", "", 50000),
      nested("UPPER(", "'a'", ")", 5000), nested("{||", "1", "}", 5000), nested("a[", "1", "]", 5000),
      nested("x := ", "1", "", 50000),     nested("1+", "1", "", 100000),  nested("!", ".T.", "", 100000),
  };
  for (const auto& t : texts) {
    SyntaxError err;
    EXPECT_FALSE(Expr::compile(t, Origin::Program, &err)) << t.substr(0, 20);
    EXPECT_EQ(err.message, "Expression too complex") << t.substr(0, 20);
    EXPECT_EQ(type_of(t), "UE");
  }
  EXPECT_EQ(ev(nested("(", "1", ")", 50)), "N:1");
  EXPECT_EQ(ev(nested("1+", "1", "", 199)), "N:200");
  std::string bytes;
  for (int c = 0; c < 256; ++c) bytes += char(c);
  EXPECT_EQ(type_of(bytes), "UE");
}

}  // namespace
}  // namespace dv
