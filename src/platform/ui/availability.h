// Availability of pick-list items (internal to the ui folder).
#pragma once

#include <optional>

#include "platform/expr.h"
#include "platform/value.h"

namespace dv {

// Whether a pick-list item is available by its availability element: a text is compiled once
// into *cache and run as a program text, the item being unavailable only when it gives .F.; a
// text that does not compile, an empty text or a value that is not logical leave it available;
// a logical counts as it is; anything else (NIL) means available. Run-time errors of the text
// (EvalError) pass through.
bool item_available(const Value& element, std::optional<Expr>& cache);

}  // namespace dv
