// Helpers of the Copy, Append and Replace scenario tests: the keys that open each dialog from the
// set-up screen, and running the whole program on a table named on the command line.
#pragma once

#include <string>
#include <vector>

#include "scenarios/shell/shell_support.h"

namespace dv::test {

// From the set-up screen (after the Esc that closes the Browse menu start-up opens): F6 opens
// Utility on Copy; "A" moves the bar to Append, "R" to Replace.
inline constexpr const char* kCopy = "Esc F6 Enter ";
inline constexpr const char* kAppend = "Esc F6 A Enter ";
inline constexpr const char* kReplace = "Esc F6 R Enter ";

// Runs the program on the arguments with the script; the run ends when the script is used up
// (the tables are closed then).
inline RunResult run_dialog(Scenario& sc, const std::string& script,
                            std::vector<std::string> args = {"CUST"}) {
  CloseTablesAtEnd close;
  return run_program(sc, keys(script), std::move(args));
}

}  // namespace dv::test
