// The Move dialog of the browse (Seek, Goto, Locate, Skip) on the current work area.
#pragma once

#include <string>
#include <string_view>

#include "platform/value.h"

namespace dv {

// Runs the dialog for local_sel (1 Seek, 2 Goto, 3 Locate, 4 Skip). move_inputs holds the last
// text typed per item (kept by the browse); file_name is the table's name for the titles.
int MOVE_PTR(Array& move_inputs, std::string_view file_name);

// The Ok actions: read k_trim (DO_SEEK also ntx_expr); true when the pointer is on its target.
bool DO_SEEK();
bool DO_GOTO();
bool DO_LOCATE();
bool DO_SKIP();

// Registers movp_title, movp_exp, do_seek ... with the evaluator.
void register_move_routines();

}  // namespace dv
