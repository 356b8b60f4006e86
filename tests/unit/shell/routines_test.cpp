// The shell utilities called from the program's own texts through the evaluator's routine
// registry: names found, arguments converted, lists changed in place, and texts typed by the
// user kept away from them.
#include "platform/expr.h"
#include "shell_test_util.h"

namespace dv::test {
namespace {

// Compiled as program text, so routines may be called; a syntax error fails the test and returns
// an empty Value without evaluating.
Value run(std::string_view text) {
  SyntaxError err;
  auto e = Expr::compile(text, Origin::Program, &err);
  EXPECT_TRUE(e) << text << ": " << err.message;
  return e ? e->eval() : Value();
}

// Each name must be found as a routine and not also as a library function.
TEST(Routines, EveryRoutineIsRegistered) {
  Scenario s;
  fresh_state();
  for (const char* name :
       {"SYSMENU", "MENU_KEY", "KEY_READY", "READ_KEY", "RAW_KEY", "Q_CHECK", "XKEY_CLEAR", "XKEY_NORM",
        "LITE_FKEY", "DIM_FKEY", "ERROR_OFF", "CLEAR_GETS", "SHOW_KEYS", "MU_FUNC", "STAT_MSG", "ERROR_MSG",
        "RSVP", "AFULL", "ASEEK", "ARRAY_INS", "ARRAY_DEL", "ARRAY_SORT", "ARRAY_DIR", "NTX_KEY", "NAME", "LPAD",
        "PAD", "ISDATA", "NETUSE", "NETMODE", "MAKEALIAS", "ERRMSG", "NETRLOCK", "NETPACK", "NETZAP",
        "NETAPPBLANK", "SYSHELP", "HELPTEXT", "GETHELPFILE"}) {
    EXPECT_FALSE(is_library_function(name)) << name;
    EXPECT_TRUE(is_routine(name)) << name;
  }
}

// Positions in the texts count from 1 while C++ indexes from 0: ARRAY_SORT puts CUST.DBF in
// dbf[0], ARRAY_INS(dbf, 1) moves it to dbf[1] with an empty dbf[0], and ARRAY_DEL(dbf, 1) moves
// it back.
TEST(Routines, CalledFromProgramTexts) {
  Scenario s;
  fresh_state();
  Array& dbf = *var("dbf").arr();
  dbf[0] = Value::text("ORDERS.DBF");
  dbf[1] = Value::text("CUST.DBF");

  EXPECT_EQ(run("AFULL(dbf)").num(), 2);
  // The sought text has trailing blanks, yet ASEEK still finds CUST.DBF at position 2.
  EXPECT_EQ(run("ASEEK(dbf, 'CUST.DBF  ')").num(), 2);
  run("ARRAY_SORT(dbf)");
  EXPECT_EQ(dbf[0].str(), "CUST.DBF");
  run("ARRAY_INS(dbf, 1)");
  EXPECT_EQ(dbf[0].str(), "");
  EXPECT_EQ(dbf[1].str(), "CUST.DBF");
  run("ARRAY_DEL(dbf, 1)");
  EXPECT_EQ(dbf[0].str(), "CUST.DBF");
  EXPECT_EQ(run("AFULL('dbf')").num(), 2);  // a list may also be named

  EXPECT_EQ(run("NAME('C:\\DATA\\ORDERS.DBF')").str(), "ORDERS");
  EXPECT_EQ(run("MAKEALIAS('D:CUST.DBF')").str(), "CUST");
  EXPECT_EQ(run("PAD('ab', 4) + '|'").str(), "ab  |");
  EXPECT_EQ(run("LPAD('ab', 4)").str(), "  ab");
  EXPECT_TRUE(run("ISDATA(65)").logic_value());
  EXPECT_FALSE(run("ISDATA(59)").logic_value());
  EXPECT_EQ(run("MENU_KEY()").num(), 0);
  EXPECT_TRUE(run("NETMODE()").logic_value());

  run("STAT_MSG('Setting View')");
  EXPECT_EQ(term().row_text(3).substr(0, 12), "Setting View");
  run("ERROR_MSG('Invalid view file', 1, 2)");
  EXPECT_TRUE(pv().error_on.get());
  run("ERROR_OFF()");
  EXPECT_FALSE(pv().error_on.get());

  // A number in place of a list raises EvalError.
  EXPECT_THROW(run("AFULL(3)"), EvalError);
}

TEST(Routines, ConditionsAndQuestionsFromTexts) {
  Scenario s;
  fresh_state();
  // Q_CHECK is false with sysfunc 0 and cur_func 0, and true once sysfunc is 5.
  pv().sysfunc.set(0);
  pv().cur_func.set(0);
  EXPECT_FALSE(run("Q_CHECK()").logic_value());
  pv().sysfunc.set(5);
  EXPECT_TRUE(run("Q_CHECK()").logic_value());

  Value answer;
  // RSVP skips x, which is not an accepted answer, and returns Y.
  s.run("x y", [&] { answer = run("RSVP('Exit to DOS? (Y/N)')"); });
  EXPECT_EQ(answer.str(), "Y");
}

// Texts of user origin get type UI for routine calls; NETMODE(.F.) either fails to compile or
// throws when evaluated, and shared mode stays on.
TEST(Routines, TextsTypedByTheUserCannotCallThem) {
  Scenario s;
  fresh_state();
  EXPECT_EQ(type_of("NAME('x')", Origin::User), "UI");
  EXPECT_EQ(type_of("AFULL(dbf)", Origin::User), "UI");
  auto e = Expr::compile("NETMODE(.F.)", Origin::User);
  if (e) {
    EXPECT_THROW(e->eval(), EvalError);
  }
  EXPECT_TRUE(NETMODE());
}

}  // namespace
}  // namespace dv::test
