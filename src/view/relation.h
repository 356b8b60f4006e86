// The relation editor (Set > Relation) and the filter dialog (Set > Filter) of the set-up screen.
//
// The relation list is s_relate, k_relate and t_relate (15 texts each; entry n of the three is
// relation n): the source and the target are an area letter ("A" for channel 1 .. "F") followed
// by the table's alias (NAME of its dbf entry), the key an expression of 1..127 characters
// evaluated in the source's work area. A relation is in use exactly when its key is not empty;
// used relations form a prefix; the target's channel is after the source's.
//
// Every routine here REQUIRES the program-wide variables (state.h). The editor's routines lay
// out their box with the set-up screen's bar_line (a visible variable) and column[1..6].
#pragma once

#include <string>
#include <string_view>

#include "platform/value.h"

namespace dv {

// Runs the relation editor until Esc or an exit-menu choice closes it: box over rows 8..23 from
// column[1] - 1 to column[1] + length(bar_line), six slots of two rows, Up/Down/PgUp/PgDn, Ins or a
// data key (insert), Enter (edit), Del (delete; clears the source area's relations in the table
// layer at once and leaves that area selected). Builds the ruler with BLINE when bar_line is
// empty. While open: box_open true, help_code 9. Afterwards the screen under the box, help_code
// and the colour are as before, box_open false, keystroke 0. Every change of the list raises
// need_relat. Returns 0.
int SET_RELATION();

// Redraws the six slots (rows 11..22 with the marker column) from relation first, with more_up
// when first > 1 and more_down when a used relation follows the sixth. Returns 0.
int DRAW_RELAT(int first);

// Draws relation rel in the slot whose first row is slot_row: the source alias at column[a] + 2
// and the target alias after a run of "─" and the arrow, both aliases in the colour string colr,
// the rest in color7; the key on the next row, blank-filled to one column before the marker
// column. A free entry blanks both rows. Returns 0.
int DISP_RELATION(int slot_row, int rel, std::string_view colr);

// Edits relation rel in the slot at slot_row: chooses source and target with Enter, Left, Right
// and letters (keys read without menus; Esc abandons), then the key in the line editor, accepted
// only when empty or of the type of the target's controlling key (CTRL_KEY, "N" without one);
// an unknown type on either side never fits. A wrong key shows "Invalid Expression" and is
// edited again. An empty key leaves the entry as it was; otherwise the three lists get the new
// relation and need_relat is raised. A data key in keystroke when called (the key that inserted
// the row) chooses the source first. Leaves the source's work area selected after a key entry.
// Returns 0.
int GET_RELATION(int slot_row, int rel);

// The position in list of the first entry after start, up to position used, whose first
// character is letter's first character, case ignored; when none, the first such entry at
// positions 1 .. start - 1; when none either, start itself (1 when start is 0).
int C_SEARCH(std::string_view letter, const Array& list, int start, int used);

// The key expression of the selected work area's controlling order, or "" when it has none.
// While need_ntx is raised (index lists not applied yet) it is the key of the order that will
// control once SETUP has applied the view (controlling_key, view.h).
std::string CTRL_KEY();

// The filter dialog for the current channel (cur_area): selects its work area, lights the table
// name, runs the box (rows 7..13, columns 17..69) with help_code 7, then gives help_code back and
// shows the name unlit. The dialog context (k_filter, k_trim, boxarray, okee_dokee) lives while
// it runs. Returns 0.
int GET_FILTER();

// Title item: "Set filter for " + cur_dbf without its directory + " to...". Replies 2.
int FLTR_TITLE(int sysparam);

// Entry item: the one-line entry labelled "Condition" editing k_trim. Replies 2.
int GETFILTER(int sysparam);

// Ok action. An empty k_trim clears the channel's filter (in the work area at once, need_filtr
// untouched); a logical k_trim that differs from the filter text becomes it and raises
// need_filtr; anything else shows "Filter must be a Logical expression" and returns false.
bool DO_FILTER();

// Registers set_relation ... ctrl_key, get_filter, fltr_title, getfilter and do_filter with the
// evaluator.
void register_relation_routines();

}  // namespace dv
