// The browse screen (Browse > Database and Browse > View), its cell editor and memo window.
//
// The browse shows the records of one table (func_sel 1: the current channel's table with its
// field list) or of the whole view (func_sel 2: channel 1's table with the combined field_list,
// the other channels reached through the view's relations) in a grid below the set-up screen's
// table band. Every change it makes (a cell, a memo, the deleted mark, a record appended on the
// append row) is one short transaction on the record of the table that owns the field: (append,)
// lock with retries, write, commit all work areas, unlock. No lock is held between keys.
//
// Every routine works on the program-wide variables (shell/state.h) and the work areas of
// tables(); they must exist. Keyboard reads may throw dv::EndOfInput (a test's key script used
// up); nothing here catches it, and the screen and settings are given back on the way out.
#pragma once

#include <string_view>

namespace dv {

class Browse;

// Runs the browse for func_sel (1 the current table, 2 the view) until Esc. REQUIRES: a table in
// the main channel and a non-empty field list (the main loop checks both). The screen rows 8 to
// the last row but one, the colour and the cursor are given back at the end; cur_ntx keeps the
// first index entry of the browsed channel. Returns 0.
int BROWSE();

// The status row (row 9) for the column table named by alias (empty: the selected work area, the
// main table): insert mark, filter mark, deleted mark, alias and record position. The selected
// area, the colour, the cursor position and shape are given back. Returns 0.
int STATLINE(Browse& b, bool append_mode, std::string_view alias);

// The skip action of the grid on the main table (the browse's main table while a browse runs,
// else the selected work area): moves n records (n < 0 back) and returns how many it moved. In
// append mode a step past the last record lands on the append row (the end of file) and counts;
// otherwise the pointer stays on the last record. 0 re-reads the current record.
int SKIPPED(int n, bool append_mode);

// True when the selected work area's table has no records, or its pointer is at the end and at
// the beginning at once (a filter that no record passes).
bool EMPTYFILE();

// Re-reads every row of the grid and brings the cursor back onto the record that was current
// (unless that was the append row), moving up until it is there or the top is hit.
void FRESHORDER(Browse& b);

// "<Insert>" (insert mode on) or 8 blanks at row 9, column 4 in color7; the cursor position is
// given back. Returns 0.
int SHOW_INSERT();

// Switches the insert mode shared by the entry form and the memo editor and shows it with
// SHOW_INSERT, the cursor hidden meanwhile and its state given back. Returns 0.
int TOG_INSERT();

// The memo window's key routine: mode 0 idle, 1 a key with the text unchanged, 2 with the text
// changed, 3 start; the key is last_key(). Menus open on function keys (Help shows topic 19); Ins
// switches the insert mode (32); Esc after a change asks "Ok To Lose Changes? (Y/N)" and goes on
// editing (32) unless the answer is "Y". Returns 0 (the editor handles the key) or 32 (ignored).
int XMEMO(int mode, int line, int col);

// Edits the current cell of b in place (a non-memo column): the column table is the one named by
// alias (empty: the main table, selected on entry). When the value changed it is written under a
// record lock (after appending a blank record when append_mode and the pointer is on the append
// row), all work areas are committed and the column table unlocked. REQUIRES: b stable, the
// cursor shown, the colour set for the edit. On return the work area selected on entry is
// selected again, exit-at-ends, the Ins binding and F1..F8 are as before, and the current row
// (every row after a change of the controlling key) has been re-read. Returns the next key for
// the browse: 0 after a key change, else EXITKEY of the key that ended the edit.
int DOGET(Browse& b, bool append_mode, std::string_view alias);

// keystroke := the key that ended the edit (ended_key; the overload without it takes last_key())
// mapped for the browse: PgDn -> Down and PgUp -> Up (0 in append mode), Enter or a data key ->
// Right, Up, Down and F1..F8 kept, anything else 0. Returns the new keystroke.
int EXITKEY(bool append_mode);
int EXITKEY(bool append_mode, int ended_key);

}  // namespace dv
