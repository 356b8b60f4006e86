// Text helpers of the components (internal to the ui folder).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dv {

// n right-aligned in width columns with that many decimals (0 when negative); asterisks when it
// does not fit. A width below 1 counts as 10.
std::string format_number(double n, int width, int decimals);

// The lines of a text whose lines are separated by ";" (an alert's message, a column heading).
std::vector<std::string> split_lines(std::string_view text);

// A key or byte with the ASCII letters a..z in upper case; every other value is kept.
inline int upper_letter(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

}  // namespace dv
