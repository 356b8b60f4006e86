// The tty backend's questions to the terminal description (see tty_caps.h). term.h defines
// macros with common names, so this file includes nothing else of the program's but its header.
#include "platform/term/tty_caps.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>

namespace dv {

bool full_screen_terminal(std::string* error) {
  const char* name = std::getenv("TERM");
  if (!name || !*name) {
    if (error) *error = "the TERM environment variable is not set: a full-screen terminal is needed";
    return false;
  }
  int err = 0;
  TERMINAL* before = cur_term;
  if (setupterm(nullptr, STDOUT_FILENO, &err) != OK) {
    if (error) *error = std::string("unknown terminal type \"") + name + "\" (TERM)";
    return false;
  }
  const char* cup = tigetstr("cup");
  const bool generic = tigetflag("gn") > 0 || tigetflag("hc") > 0;
  del_curterm(cur_term);
  set_curterm(before);
  if (cup == nullptr || cup == reinterpret_cast<char*>(-1) || generic) {
    if (error)
      *error = std::string("the terminal \"") + name +
               "\" (TERM) cannot place the cursor: a full-screen terminal is needed";
    return false;
  }
  return true;
}

ColorMode choose_color_mode(int colors, int pairs, const char* no_color) {
  if (no_color && *no_color) return ColorMode::Mono;
  if (colors < 8 || pairs < 2) return ColorMode::Mono;
  return colors >= 16 ? ColorMode::Sixteen : ColorMode::Eight;
}

}  // namespace dv
