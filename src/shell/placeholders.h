// Stand-ins for the routines of the screens that are not built yet: the set-up screen and the view
// routines, the browse, the structure editor, the index builder, the Copy / Append / Replace
// dialog and the dialog kit's line editor. Each does the least that lets the main loop run, under
// the name and with the contract of the routine it stands in for; the issue that builds the real
// routine removes its stand-in from here.
//
// The stand-ins of whole screens (SETUP's index, relation and filter steps, BROWSE, MODI_STRU,
// MAKE_NTX, CAPPREP, SET_FROM, CLEAR_DBF, HI_CUR, DEHI_CUR) return at once; those that start a
// function leave a status text on the message line saying that it is not available yet.
//
// All of them work on the program-wide variables (state.h), which must exist.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/value.h"

namespace dv {

// The set-up screen (sysfunc 0), standing in for the view subsystem's SET_VIEW: shows a pending
// view_err on the message line and empties it; when channel 1 holds a table, cur_area := 1 and
// cur_dbf := dbf[1]; then reads keys through KEY_READY / READ_KEY, shows help on Help (local_func
// 1) and returns when a main function was chosen (keystroke not 27), or after Esc answered "Y"
// to "Exit to DOS? (Y/N)" (keystroke 27). Esc answered otherwise goes on with keystroke 0.
int SET_VIEW();

// Applies the view: shows "Setting View", builds field_list from the channels' field lists when
// need_field is raised (channel 1 by bare names, channels 2 to 6 as NAME(dbf[n]) + "->" + name,
// at most 500, the rest emptied), and empties the status. Index files, relations and filters wait
// for the view subsystem; view_err is left as it is.
int SETUP();

// Fills field_a from entry 1 with the field names of the table in channel work_area, in structure
// order (as many as the list holds), empties the rest, raises need_field and leaves the work area
// selected; "Reading file structure" stands on the message line meanwhile. Returns 0.
int ALL_FIELDS(int work_area, Array& field_a);

// Main functions not built yet: each leaves "<function> is not available yet" on the message line
// and returns 0.
int BROWSE();
int MODI_STRU();
int MAKE_NTX();
int CAPPREP();

// View routines not built yet: return 0 at once.
int CLEAR_DBF(int work_area, int shift);
int SET_FROM(bool ask);
int HI_CUR();
int DEHI_CUR();

// The line editor of the dialog kit: edits org_str (cut or blank-filled to max_len) at row r,
// column c with the edit picture pfunc in the colour cstring; F1 to F8 end the edit. Sets
// keystroke to the key that ended it, clears a standing error message, and returns the text
// without trailing blanks, or "" when Esc or a menu key ended it.
std::string ENTER_RC(std::string_view org_str, int r, int c, int max_len, std::string_view pfunc,
                     std::string_view cstring);

// The names of the stand-ins called so far, in order (tests read it to follow the main loop).
const std::vector<std::string>& placeholder_calls();
void clear_placeholder_calls();

}  // namespace dv
