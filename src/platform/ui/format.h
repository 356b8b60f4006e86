// Number formatting of the components (internal to the ui folder).
#pragma once

#include <string>

namespace dv {

// n right-aligned in width columns with that many decimals (0 when negative); asterisks when it
// does not fit. A width below 1 counts as 10.
std::string format_number(double n, int width, int decimals);

}  // namespace dv
