// What the tty backend asks of the user's terminal: cursor addressing for a full screen, and how
// colour attributes are shown, decided from what the terminal description offers and from the
// NO_COLOR environment variable.
#pragma once

#include <string>

namespace dv {

// Whether the terminal named by TERM can show a full screen (it has a description that can place
// the cursor). Nothing is written to the terminal. On false, *error says why.
bool full_screen_terminal(std::string* error);

enum class ColorMode {
  Mono,     // no colour: a light background is shown reversed, a bright foreground bold
  Eight,    // the eight base colours; a bright foreground is shown bold
  Sixteen,  // sixteen colours for foreground and background
};

// colors and pairs: the terminal's number of colours and of colour pairs (0 when it has none);
// no_color: the value of NO_COLOR, nullptr when it is not set. Any terminal with at least eight
// colours and a pair to spare shows colours (pairs are given out as the screen needs them), unless
// NO_COLOR is set and not empty.
ColorMode choose_color_mode(int colors, int pairs, const char* no_color);

}  // namespace dv
