// Reading the arguments of the program's routines that the evaluator calls (register_routine):
// each argument is read leniently, a missing one or one of another type giving the default, as
// the item, hook and action texts of the screens call them with fewer arguments than they take.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/value.h"

namespace dv {

// Argument i (from 0) as an int (a number cut to its whole part); def when missing or not a
// number.
inline int int_arg(std::span<const Value> args, size_t i, int def = 0) {
  return i < args.size() && args[i].is_num() ? int(args[i].num()) : def;
}

// Argument i as a text; def when missing or not a text.
inline std::string text_arg(std::span<const Value> args, size_t i, std::string_view def = {}) {
  return i < args.size() && args[i].is_text() ? args[i].str() : std::string(def);
}

// Argument i as a logical; false when missing or not a logical.
inline bool logic_arg(std::span<const Value> args, size_t i) {
  return i < args.size() && args[i].is_logic() && args[i].logic_value();
}

}  // namespace dv
