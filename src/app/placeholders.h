// Stand-ins for the routines of the screens that are not built yet: the structure editor. It does
// the least that lets the main loop run, under the name and with the contract of the routine it
// stands in for; the issue that builds the real routine removes its stand-in from here.
//
// The stand-ins of whole screens (MODI_STRU) return at once; those that start a
// function leave a status text on the message line saying that it is not available yet.
//
// All of them work on the program-wide variables (state.h), which must exist.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/value.h"

namespace dv {

// Main functions not built yet: each leaves "<function> is not available yet" on the message line
// and returns 0.
int MODI_STRU();

// The names of the stand-ins called so far, in order (tests read it to follow the main loop).
const std::vector<std::string>& placeholder_calls();
void clear_placeholder_calls();

}  // namespace dv
