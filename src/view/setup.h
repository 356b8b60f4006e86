// The set-up screen: the view drawn as up to six channels side by side, in three bands (the
// tables under "Files", each table's index list under "Indexes", its field list under "Fields"),
// with a cursor that moves between channels and bands and edits the entry it stands on.
//
// Geometry (the set-up cursor, program-wide arrays made at start-up): row_a {6, 10, 16} and
// row_x {6, 12, 22} are the first and last rows of the three bands; column[k] is the left column
// of screen slot k (set by BLINE); _cr1.._cr6 and _el1.._el6 hold, per channel, the cursor row
// and the list entry under the cursor in each band (element 1 is the table band: row 6, entry 1).
// page (1, 2, 3) is the band that holds the cursor, cur_area the channel.
//
// While SET_VIEW runs it keeps, as privates for the routines it calls: bar_line and empty_line
// (the ruler and the blank separator line, empty until the first full redraw), d_array (7 texts,
// the display copy of an index list), ntx, field_n, el, cur_row (the names of the current
// channel's index list, field list and cursor arrays), prev_area, ch_draw and horiz_keys.
// Every routine here REQUIRES the program-wide variables (state.h); those that read the privates
// above REQUIRE a running SET_VIEW, except BLINE, which writes bar_line and empty_line wherever
// they are visible (a caller outside SET_VIEW makes them first).
#pragma once

#include "platform/value.h"

namespace dv {

// The screen loop: runs passes (redraw after cur_area 0, channel and band moves, opening and
// editing entries, Del, the local menu choices, key reads) until Q_CHECK is true: a main
// function was chosen, or Esc was answered "Y" to "Exit to DOS? (Y/N)" (keystroke then 27).
// Shows a pending view_err on the message line first and empties it. Returns 0.
int SET_VIEW();

// One channel: its index list, field list, element and row arrays, the screen slot n it stands
// in and its table number dbf_num. With ch_draw true, draws the slot (the table's name, the index
// and field windows) and lowers ch_draw; otherwise acts on keystroke in band page of the current
// channel: Ins, Enter or a data key edit the entry under the cursor (GET_NTX / GET_FIELD), Del
// deletes it. A cursor that stands beyond the list's blank row is first brought back onto the
// last entry the list offers, and the slot drawn again. Returns 0.
int CHANNEL(Array& ch_ntx, Array& ch_field_n, Array& ch_el, Array& ch_cur_row, int n, int dbf_num);

// The active list of band page (2 or 3) for the current channel, between screen columns l and r:
// a pick list over the band's rows that starts on the channel's cursor and ends on Enter, Esc,
// Ins, Del, a data key, a menu key, Left, Right, Home, End, and Up/Down beyond the list's ends;
// afterwards keystroke holds that key (0 when a menu ran), the channel's _el/_cr hold the new
// cursor, and SYSMENU has run. A Left, Right, Home or End already waiting is taken at once.
// Returns 0.
int BAR_MENU(int l, int r, Array& list);

// BAR_MENU's key routine (pick-list modes 0..4): keeps the cursor arrays and the scroll markers
// up to date and replies 0 close, 1 choose, 2 go on. Outside BAR_MENU it replies 0.
int BAR_FUNC(int mode, int element, int row);

// Draws list read-only in rows t..b, columns l..r, from entry top (color4's unselected part),
// with the scroll markers at column r+1 (r+2 for a window of 8 columns or less) in color1.
// Nothing is drawn when entry top is empty. Returns 0.
int LIST_ARRAY(int t, int l, int b, int r, Array& list, int top);

// menu_deflt[2] and [3] := 2 in the index band, 1 elsewhere. Returns 0.
int SET_DEFLT();

// The ruler (bar_line) and the separator line (empty_line) for slots screen slots (one more
// while slots < 6), and column[1..slots] centred in the first 80 columns. Returns 0.
int BLINE(int slots);

// The whole screen from row 4 down: titles, rulers, separators and every table, with slot
// blank_slot (0: none) left empty for an insertion preview. Returns 0.
int DRAW_VIEW(int blank_slot);

// d_array := the base names of list's entries up to its first empty one, the rest "". Returns 0.
int D_COPY(const Array& list);

}  // namespace dv
