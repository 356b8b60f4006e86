// Reading the arguments of the program's routines that the evaluator calls (register_routine):
// each argument is read leniently, a missing one or one of another type giving the default, as
// the item, hook and action texts of the screens call them with fewer arguments than they take.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/expr.h"
#include "platform/memvar.h"
#include "platform/value.h"

namespace dv {

// The arguments a registered routine receives.
using Args = std::span<const Value>;

// A routine's number result.
inline Value num(double n) { return Value::number(n); }

// Argument i (from 0), or nullptr when it is missing.
inline const Value* arg(Args args, size_t i) { return i < args.size() ? &args[i] : nullptr; }

// Argument i as a number; def when missing or not a number.
inline double num_arg(Args args, size_t i, double def) {
  return i < args.size() && args[i].is_num() ? args[i].num() : def;
}

// Argument i (from 0) as an int (a number cut to its whole part); def when missing or not a
// number.
inline int int_arg(Args args, size_t i, int def = 0) {
  return i < args.size() && args[i].is_num() ? int(args[i].num()) : def;
}

// Argument i as a text; def when missing or not a text.
inline std::string text_arg(Args args, size_t i, std::string_view def = {}) {
  return i < args.size() && args[i].is_text() ? args[i].str() : std::string(def);
}

// Argument i as a logical; false when missing or not a logical.
inline bool logic_arg(Args args, size_t i) {
  return i < args.size() && args[i].is_logic() && args[i].logic_value();
}

// Argument i as a list: an array value (shared, so changes reach the caller's array) or the name
// of an array variable. The reference keeps the array alive whatever the routine does to the
// variable. EvalError "<routine>: argument <i + 1> is not an array" otherwise.
inline ArrayRef list_arg(Args args, size_t i, std::string_view routine) {
  const Value* v = arg(args, i);
  if (v && v->is_text()) v = find_var(v->str());
  if (v && v->is_array()) return v->arr();
  throw EvalError(std::string(routine) + ": argument " + std::to_string(i + 1) + " is not an array");
}

}  // namespace dv
