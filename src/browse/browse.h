// The browse screen (Browse > Database and Browse > View), its cell editor and memo window.
#pragma once

namespace dv {

// Runs the browse for func_sel (1 the current table, 2 the view) until Esc. Returns 0.
int BROWSE();

// Writes "<Insert>" or 8 blanks at row 9, column 4 in color7; switches the entry form's insert
// mode and shows it. Return 0.
int SHOW_INSERT();
int TOG_INSERT();

}  // namespace dv
