// The routine registry of the whole program: the kit's routines and those of every screen, so that
// the program's own texts (menu conditions, dialog item and action calls) find them by name. The
// kit and the screens never reach each other through includes; their call texts reach the
// routines registered here.
#pragma once

namespace dv {

// Registers the kit's routines (register_util_routines) and each screen's. Safe to call more than
// once; start-up calls it before anything evaluates a call text.
void register_program_routines();

}  // namespace dv
