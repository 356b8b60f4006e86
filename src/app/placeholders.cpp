// The log of stand-ins called by the main loop (see placeholders.h).
#include "app/placeholders.h"

namespace dv {

namespace {

std::vector<std::string>& calls() {
  static std::vector<std::string> c;
  return c;
}

}  // namespace

const std::vector<std::string>& placeholder_calls() { return calls(); }
void clear_placeholder_calls() { calls().clear(); }

}  // namespace dv
