// The log of stand-ins called by the main loop. Every screen is built now, so no stand-in is
// left and the log stays empty; tests that follow the main loop read it to see that no function
// fell through to a stand-in.
#pragma once

#include <string>
#include <vector>

namespace dv {

// The names of the stand-ins called so far, in order.
const std::vector<std::string>& placeholder_calls();
void clear_placeholder_calls();

}  // namespace dv
