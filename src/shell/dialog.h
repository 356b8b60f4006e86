// The dialog kit: the dialog-box engine, its standard items (title, Ok, Cancel), the list, file
// and entry items, the standard file box and the one-line editor.
//
// A dialog is an ordered list of item call texts ("ok_button(sysparam)", "filelist(sysparam)",
// ...) held in the array boxarray. MULTIBOX draws the box, evaluates every call text with
// sysparam = 1 (draw), then moves a focus among items 2.. by the arrow keys (MATRIX), sending
// 2 focus / 3 unfocus / 4 activate, until an item replies 0 (cancelled) or 4 (done), Esc is
// pressed or a main function is chosen from the menu bar.
//
// The dialog frame (made by MULTIBOX, private to the box, hides outer names): wt, wl, wh, beg_c,
// boxarray, sysparam, state, cursor, box_row, box_col, prime_help, save_help, colornorm (color8),
// colorhilite (color10).
// The dialog context (made by the routine that opens the dialog, before MULTIBOX): okee_dokee
// (the Ok action's call text) and, for the items below, filename, files, def_ext, cur_el,
// rel_row, fi_disp, fi_done, bcur, field_m, field_mvar, k_trim and the named expression
// variables.
//
// Every routine here is also registered with the evaluator (register_dialog_routines) under its
// name in lower case, so that call texts reach it; items of other screens are registered the
// same way by their owners.
#pragma once

#include <string>
#include <string_view>

#include "platform/value.h"

namespace dv {

// ---- Engine and standard items ---------------------------------------------------------------

// Runs one dialog box at rows wt..wt+wh+1, columns wl..wl+52, first focus on item beg_c.
// REQUIRES: boxarray holds the call texts, item 1 the title; the dialog context exists.
// Returns 0 when the box closed as cancelled, 4 when done. Afterwards keystroke is 0, box_open
// false, help_code as it was, the screen under the box restored.
int MULTIBOX(int wt, int wl, int wh, int beg_c, const Array& boxarray);

// The item that gets the focus from item old_curs on key k (Left 19 and 219, Right 4, Up 5,
// Down 24) under the focus geometry of the open box; old_curs when no item qualifies.
int MATRIX(int old_curs, int k);

// Focus to Ok / to Cancel: set cursor (to the item before Ok / to Cancel) and put Down (24) into
// the keyboard queue. Return 0.
int TO_OK();
int TO_CAN();

// The Ok and Cancel items; reply 2, or (Enter on activate) 4 when okee_dokee yields true / 0.
int OK_BUTTON(int sysparam);
int CAN_BUTTON(int sysparam);

// The title item: writes boxtitle at row wt+1, column wl+2 on request 1. Replies 2.
int BOX_TITLE(int sysparam, std::string_view boxtitle);

// True (and TO_OK) when the variable named mvar is not empty.
bool NOT_EMPTY(std::string_view mvar);

// ---- Lists, file box, entries ----------------------------------------------------------------

// The list item: shows the compact list named items in a panel at column offset l_rel; a pick
// stores the whole entry in the variable named mvar, evaluates fi_disp, then TO_OK when go_ok.
// Replies 2.
int ITEMLIST(int sysparam, int l_rel, std::string_view mvar, std::string_view items,
             std::string_view i_title, bool go_ok);
int FILELIST(int sysparam);   // ITEMLIST(sysparam, 32, "filename", files, "*" + def_ext, true)
int FIELDLIST(int sysparam);  // ITEMLIST(sysparam, 34, "field_mvar", "field_m", "Fields", false)

// The list's key routine for the pick-list component (modes 0..4). Replies 0..3.
int I_FUNC(int amod, int sel, int rel);

// The file entry on row wt+row_off ("File   " + filename); G_GETFILE is GETFILE(sysparam, 4).
int GETFILE(int sysparam, int row_off);
int G_GETFILE(int sysparam);

// An expression entry: 7-character label xlable, row wt+row_off, edits the variable named mvar
// (127 characters, 20-column window). Replies 2.
int GET_EXP(int sysparam, std::string_view xlable, int row_off, std::string_view mvar);

// The one-line expression entry on row wt+3: k_label 12 wide, k_trim in a 30-column window.
int GET_K_TRIM(int sysparam, std::string_view k_label);

// The display-only field item ("Field  " + field_mvar on row wt+3). Replies 2.
int GENFIELD(int sysparam, bool is_replace);

// The standard file box: title item titl_func + "(sysparam)", file entry, Ok, Cancel, file list
// of the pick list named files; Ok runs do_func + "()". Uses the caller's filename. Returns
// MULTIBOX's result (4 done, 0 cancelled).
int FILEBOX(std::string_view def_ext, std::string_view files, std::string_view titl_func,
            std::string_view do_func, bool creat_flag, int box_top);

// The line editor: edits org_str (cut or blank-filled to max_len) at row r, column c with the
// edit picture pfunc (may be empty) in the colour cstring; F1 to F8 and keys bound to CLEAR_GETS
// end the edit. Sets keystroke to the key that ended it; returns the text without trailing
// blanks, or "" when Esc or a menu key ended it.
std::string ENTER_RC(std::string_view org_str, int r, int c, int max_len, std::string_view pfunc,
                     std::string_view cstring);

// Registers the routines above with the evaluator under their lower-case names (call texts are
// not case-sensitive). Safe to call more than once.
void register_dialog_routines();

}  // namespace dv
