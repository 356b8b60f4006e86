// Availability of pick-list items by condition text or logical value.
#include "platform/ui/availability.h"

namespace dv {

bool item_available(const Value& element, std::optional<Expr>& cache) {
  if (element.is_logic()) return element.logic_value();
  if (!element.is_text() || element.str().empty()) return true;
  if (!cache || cache->text() != element.str()) {
    cache = Expr::compile(element.str(), Origin::Program);
    if (!cache) return true;
  }
  Value v = cache->eval();
  return !v.is_logic() || v.logic_value();
}

}  // namespace dv
