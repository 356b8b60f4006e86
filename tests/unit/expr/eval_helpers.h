// Helpers of the evaluator tests: run a text and show its outcome as one short string.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "platform/expr.h"

namespace dv::testing {

// "C:text" "M:text" "N:12.5" "D:20240131" (D: for the empty date) "L:T" "U" "A" "B".
inline std::string show(const Value& v) {
  char buf[64];
  switch (v.type()) {
    case Type::Char: return "C:" + v.str();
    case Type::Memo: return "M:" + v.str();
    case Type::Num: std::snprintf(buf, sizeof buf, "N:%.10g", v.num()); return buf;
    case Type::Date: return v.day() ? "D:" + dtos(v.day()) : "D:";
    case Type::Logic: return v.logic_value() ? "L:T" : "L:F";
    case Type::Nil: return "U";
    case Type::Array: return "A";
    case Type::Block: return "B";
  }
  return "?";
}

// Compiles and runs a text: its value shown, "SYNTAX@pos" on a syntax error, or "ERR" on a run-time
// error.
inline std::string ev(std::string_view text, Origin origin = Origin::Program) {
  SyntaxError err;
  auto e = Expr::compile(text, origin, &err);
  if (!e) return "SYNTAX@" + std::to_string(err.position);
  try {
    return show(e->eval());
  } catch (const EvalError&) {
    return "ERR";
  }
}

// The message of the run-time error a text raises, or "" when it raises none.
inline std::string error_of(std::string_view text, Origin origin = Origin::Program) {
  auto e = Expr::compile(text, origin);
  if (!e) return "syntax error";
  try {
    e->eval();
  } catch (const EvalError& x) {
    return x.what();
  }
  return "";
}

// One row of a table of texts and the outcome each shows (as ev() shows it).
struct EvalCase {
  const char* text;
  const char* want;
};

// Checks every row of a table, naming the text of a row that fails.
inline void run_table(std::initializer_list<EvalCase> cases) {
  for (const EvalCase& c : cases) EXPECT_EQ(ev(c.text), c.want) << c.text;
}

}  // namespace dv::testing
