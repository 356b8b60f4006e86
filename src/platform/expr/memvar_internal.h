// Symbol-level access to the named variables, for the evaluator: a compiled name keeps its symbol
// so that a variable lookup is an index, not a hash of the name.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/value.h"

namespace dv::memvar {

constexpr uint32_t kNoSymbol = UINT32_MAX;

// The symbol of a name, interned on first use. Symbols are never dropped.
uint32_t intern(std::string_view name);
// The symbol of a name when it was ever interned, else kNoSymbol (nothing is added).
uint32_t lookup(std::string_view name);
// The visible variable of a symbol, or nullptr.
Value* top(uint32_t sym);
// The visible variable of a symbol; with none, a new private (NIL) in the innermost frame.
Value& top_or_create(uint32_t sym);
const std::string& name_of(uint32_t sym);

}  // namespace dv::memvar
