// The Move dialog of the browse (Move > Seek, Goto, Locate, Skip) on the current work area.
//
// MOVE_PTR opens a small box (rows 14 to 20, columns 17 to 69) with a title, one entry line, Ok
// and Cancel. Ok runs the item's action; an action either moves the record pointer and closes the
// box, or leaves a message on the message line and keeps the box open with the text as typed.
//
// The dialog context MOVE_PTR makes for its items and actions (privates, gone when it returns):
// movp_sel (1 Seek, 2 Goto, 3 Locate, 4 Skip), k_trim (the entry's text), titl_str, exp_label,
// okee_dokee, ntx_expr (Seek: the controlling order's key expression; "" otherwise) and boxarray.
//
// Every routine works on the program-wide variables (shell/state.h), which must exist.
#pragma once

#include <string>
#include <string_view>

#include "platform/value.h"

namespace dv {

// Runs the dialog for local_sel (1 Seek, 2 Goto, 3 Locate, 4 Skip) on the selected work area.
// move_inputs holds the last text entered per item (4 elements, kept by the browse for the rest
// of the browse): the entry starts with element local_sel, and the text in the entry when the box
// closes is stored back there, whether it closed by Ok, Cancel, Esc or a menu choice. file_name is
// the table's file name for the title (a directory part is not shown). While the box is open Ins
// switches the insert mode through TOG_INSERT, and help_code is the item's topic (13 Seek, 14 Goto,
// 10 Locate, 20 Skip); both are as before afterwards. Returns 0; the caller compares the record
// number before and after. A local_sel outside 1..4 (or beyond move_inputs) does nothing.
int MOVE_PTR(Array& move_inputs, std::string_view file_name);

// The dialog's items: the title (BOX_TITLE with titl_str) and the entry line (GET_K_TRIM with
// exp_label: k_trim edited in 30 columns on row wt+3, up to 127 characters). Reply 2 (or what the
// kit item replies).
int MOVP_TITLE(int sysparam);
int MOVP_EXP(int sysparam);

// The Ok actions, on the selected work area. They read k_trim (DO_SEEK also ntx_expr), by name,
// as the dialog or the browse (F9) left them. Each returns true when the pointer stands on its
// target, false after an error message (ERROR_MSG) with the pointer where it was:
// - DO_SEEK: "Expression not entered"; the status "Searching...", then the key sought by the type
//   of ntx_expr (C the text as typed, N the number at its start, D the text as mm/dd/yy); "Found"
//   (status) or "Not found" (no controlling order, or a key of another type, is not found).
// - DO_GOTO: "Record number not entered", "Record number not numeric" (the first non-blank is not
//   one of -+0123456789), "Record out of range" (the number at its start, whole part, outside
//   1..record count); else goes to that record even when the filter hides it.
// - DO_LOCATE: "Expression not entered", "Expression Type must be Logical" (k_trim as a user's
//   text is not of type L); then "Searching...", and the next record from the current one (after
//   it when the current one meets the condition) in the controlling order under the filter that
//   meets the condition: "Found" or "Not found". A condition that fails while it is evaluated on
//   some record counts as not found.
// - DO_SKIP: "Skip value not entered", "Skip value not numeric", "Skip value zero" (the whole part
//   of the number is 0); else skips that many records (back when negative), ending on the last or
//   the first record when it runs past either end.
bool DO_SEEK();
bool DO_GOTO();
bool DO_LOCATE();
bool DO_SKIP();

// Registers movp_title, movp_exp, do_seek, do_goto, do_locate and do_skip with the evaluator.
void register_move_routines();

}  // namespace dv
