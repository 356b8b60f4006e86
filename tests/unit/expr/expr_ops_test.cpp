// Operators: precedence, the three text comparisons, arithmetic on numbers, texts and dates,
// short-circuit logic, syntax errors with their positions.
#include <gtest/gtest.h>

#include "eval_helpers.h"
#include "platform/memvar.h"

namespace dv {
namespace {

using testing::ev;
using testing::run_table;

TEST(ExprOperators, Precedence) {
  run_table({
      {"1 + 2 * 3", "N:7"},
      {"(1 + 2) * 3", "N:9"},
      {"10 - 4 - 3", "N:3"},
      {"2 ** 3 ** 2", "N:64"},         // left to right
      {"2 ^ 3 * 2", "N:16"},
      {"-2 ** 2", "N:4"},              // unary minus binds tighter
      {"- (2 + 3) * 2", "N:-10"},
      {"7 % 4 + 1", "N:4"},
      {"17 / 4", "N:4.25"},
      {"1 + 2 = 3", "L:T"},
      {".NOT. 1 = 2", "L:T"},          // .NOT. is looser than the relations
      {"! 1 = 1 .OR. .T.", "L:T"},
      {".T. .OR. .F. .AND. .F.", "L:T"},  // .AND. binds tighter than .OR.
      {"(.T. .OR. .F.) .AND. .F.", "L:F"},
      {".not. .t. .or. .y.", "L:T"},
      {"1 < 2 = .T.", "L:T"},          // relations left to right
      {"(1, 2, 3)", "N:3"},
      {"x_prec := 2 + 3", "N:5"},
      {"1.5 + .5", "N:2"},
  });
}

TEST(ExprOperators, OrdinaryComparisonOfTexts) {
  run_table({
      {"'ABCD' = 'AB'", "L:T"},        // a text equals a text it begins with
      {"'AB' = 'ABCD'", "L:F"},
      {"'ABC' = ''", "L:T"},           // every text equals the empty text
      {"'' = 'A'", "L:F"},
      {"'AB' = 'AB  '", "L:F"},
      {"'AB  ' = 'AB'", "L:T"},
      {"'ab' = 'AB'", "L:F"},          // case counts
      {"'ABCD' != 'AB'", "L:F"},
      {"'ABCD' <> 'AX'", "L:T"},
      {"'ABCD' # 'ABCD'", "L:F"},
      {"'ABCD' == 'AB'", "L:F"},       // == is exact
      {"'AB  ' == 'AB'", "L:F"},
      {"'AB' == 'AB'", "L:T"},
      {"'ABC' > 'AB'", "L:F"},         // equal under =, so neither greater
      {"'ABC' >= 'AB'", "L:T"},
      {"'AB' < 'ABC'", "L:T"},
      {"'B' > 'A'", "L:T"},
      {"CHR(200) > 'z'", "L:T"},       // byte order, high bytes last
      {"'BC' $ 'ABCD'", "L:T"},
      {"'X' $ 'ABCD'", "L:F"},
      {"'' $ 'ABCD'", "L:F"},
  });
}

TEST(ExprOperators, ExactModeIgnoresTrailingBlanksOnBothSides) {
  ExactComparison exact;
  run_table({
      {"'ORDERS.DBF  ' = 'ORDERS.DBF'", "L:T"},
      {"'ORDERS.DBF' = 'ORDERS.DBF  '", "L:T"},
      {"'ORDERS.DBF' = 'ORD'", "L:F"},     // beginning is not enough
      {"'ORDERS.DBF.OLD' = 'ORDERS.DBF'", "L:F"},
      {"'orders.dbf' = 'ORDERS.DBF'", "L:F"},
      {"'   ' = ''", "L:T"},
      {"'ABC' > 'AB'", "L:T"},
      {"'AB  ' == 'AB'", "L:F"},           // == stays byte for byte
  });
}

TEST(ExprOperators, ExactModeSwitchesBack) {
  EXPECT_FALSE(exact());
  {
    ExactComparison on;
    EXPECT_TRUE(exact());
    EXPECT_TRUE(values_equal(Value::text("A "), Value::text("A")));
  }
  EXPECT_FALSE(exact());
  EXPECT_TRUE(values_equal(Value::text("ABC"), Value::text("A")));
  EXPECT_FALSE(values_exactly_equal(Value::text("ABC"), Value::text("A")));
}

TEST(ExprOperators, OtherTypesCompare) {
  run_table({
      {"2 = 2.0", "L:T"},
      {"2 == 2", "L:T"},
      {"1.5 < 2", "L:T"},
      {".F. < .T.", "L:T"},
      {".T. = .T.", "L:T"},
      {"CTOD('01/02/24') > CTOD('01/01/24')", "L:T"},
      {"CTOD('') = CTOD('  /  /  ')", "L:T"},
      {"1 = '1'", "ERR"},
      {"'a' < 1", "ERR"},
      {"1 $ 'a'", "ERR"},
  });
}

// Every ordering operator on every comparable type, at the three places that tell them apart:
// less, equal and greater.
TEST(ExprOperators, OrderingOperatorsAtTheirEdges) {
  struct Pair {
    const char *less, *greater;
  } pairs[] = {{"1", "2"},
               {"-0.5", "0.25"},
               {"'ABC'", "'ABD'"},
               {"CTOD('12/31/23')", "CTOD('01/01/24')"},
               {".F.", ".T."}};
  // {left, operator, right (0 less, 1 equal, 2 greater)} -> the result for each order.
  const struct {
    const char* op;
    const char* when[3];  // left less than, equal to, greater than right
  } ops[] = {{"<", {"L:T", "L:F", "L:F"}},
             {"<=", {"L:T", "L:T", "L:F"}},
             {">", {"L:F", "L:F", "L:T"}},
             {">=", {"L:F", "L:T", "L:T"}}};
  for (const Pair& p : pairs) {
    const std::string sides[3][2] = {{p.less, p.greater}, {p.less, p.less}, {p.greater, p.less}};
    for (const auto& o : ops)
      for (int order = 0; order < 3; ++order) {
        std::string text = sides[order][0] + " " + o.op + " " + sides[order][1];
        EXPECT_EQ(testing::ev(text), o.when[order]) << text;
      }
  }
}

TEST(ExprOperators, TextArithmetic) {
  run_table({
      {"'AB' + 'CD'", "C:ABCD"},
      {"'AB  ' + 'CD'", "C:AB  CD"},
      {"'AB  ' - 'CD'", "C:ABCD  "},     // - moves the left text's trailing blanks to the end
      {"'AB' - 'CD  '", "C:ABCD  "},
      {"'  ' - 'X'", "C:X  "},
      {"'A' + 1", "ERR"},
      {"'A' * 2", "ERR"},
  });
}

TEST(ExprOperators, NumberArithmeticAndErrors) {
  run_table({
      {"-7 % 3", "N:-1"},
      {"2 ** 0.5 > 1.41", "L:T"},
      {"1 / 0", "ERR"},
      {"1 % 0", "ERR"},
      {"10 ** 400", "ERR"},
      {"-'A'", "ERR"},
      {"+.T.", "ERR"},
  });
}

TEST(ExprOperators, DateArithmetic) {
  run_table({
      {"CTOD('12/31/99') + 1", "D:20000101"},
      {"1 + CTOD('02/28/24')", "D:20240229"},
      {"CTOD('03/01/24') - 1", "D:20240229"},
      {"CTOD('03/01/23') - CTOD('02/01/23')", "N:28"},
      {"CTOD('01/01/24') - CTOD('01/02/24')", "N:-1"},
      {"CTOD('01/01/30') - 1", "D:19291231"},
      {"CTOD('') + 5", "D:"},            // the empty date stays empty
      {"CTOD('01/01/24') + 1.9", "D:20240102"},
      {"CTOD('01/01/24') + 99999999", "ERR"},
      {"CTOD('01/01/24') * 2", "ERR"},
      {"CTOD('01/01/24') + CTOD('01/01/24')", "ERR"},
      {"5 - CTOD('01/01/24')", "ERR"},
  });
}

TEST(ExprOperators, LogicShortCircuits) {
  create_public("op_calls", Value::number(0));
  register_routine("op_count", [](std::span<const Value>) {
    var("op_calls").set_number(var("op_calls").num() + 1);
    return Value::logic(true);
  });
  run_table({
      {".F. .AND. op_count()", "L:F"},
      {".T. .OR. op_count()", "L:T"},
      {"IIF(.T., 1, op_count())", "N:1"},
      {"IF(.F., op_count(), 'no')", "C:no"},
  });
  EXPECT_EQ(var("op_calls").num(), 0);
  run_table({{".T. .AND. op_count()", "L:T"}, {".F. .OR. op_count()", "L:T"}});
  EXPECT_EQ(var("op_calls").num(), 2);
  run_table({{"1 .AND. .T.", "ERR"}, {".T. .AND. 1", "ERR"}, {".NOT. 'x'", "ERR"}, {"IIF(1, 2, 3)", "ERR"}});
}

TEST(ExprOperators, LiteralsAndLexing) {
  run_table({
      {"\"dq\"", "C:dq"},
      {"'sq'", "C:sq"},
      {"[br]", "C:br"},
      {"'it''s'", "SYNTAX@4"},
      {"\"a'b\"", "C:a'b"},
      {"1=1.AND.2=2", "L:T"},          // "1" then ".AND.": a point ends a number unless a digit follows
      {".5 * 2", "N:1"},
      {".t..and..F.", "L:F"},
  });
}

TEST(ExprOperators, SyntaxErrorsCarryTheirPosition) {
  struct E { const char* text; size_t pos; } cases[] = {
      {"", 0}, {"1 +", 3}, {"(1 + 2", 6}, {"1 + * 2", 4}, {"'abc", 0}, {"a b", 2},
      {"SUBSTR('a', 1", 13}, {"1 := 2", 2}, {"{|| 1", 5}, {"{|a, a| a}", 5}, {"x ? 1", 2},
      {"&", 0}, {"A->", 3}, {"1.2.3", 3}, {"IIF(.T., 1)", 0}, {"12abc", 2}, {".FOO.", 0},
  };
  for (auto c : cases) {
    SyntaxError err;
    EXPECT_FALSE(Expr::compile(c.text, Origin::Program, &err)) << c.text;
    EXPECT_EQ(err.position, c.pos) << c.text << ": " << err.message;
    EXPECT_FALSE(err.message.empty());
  }
}

}  // namespace
}  // namespace dv
