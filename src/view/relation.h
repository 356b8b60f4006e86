// The relation editor (Set > Relation) and the filter dialog (Set > Filter) of the set-up screen.
#pragma once

#include <string>
#include <string_view>

#include "platform/value.h"

namespace dv {

// Runs the relation editor until it is closed. Returns 0.
int SET_RELATION();

// Redraws the relation window from relation first; draws one relation; edits one relation.
int DRAW_RELAT(int first);
int DISP_RELATION(int slot_row, int rel, std::string_view colr);
int GET_RELATION(int slot_row, int rel);

// The position in list (used entries 1..used) of the next entry after start that begins with
// letter (case ignored), wrapping to the front; start itself (1 when start is 0) when none.
int C_SEARCH(std::string_view letter, const Array& list, int start, int used);

// The key expression of the selected work area's controlling order, or "".
std::string CTRL_KEY();

// The filter dialog for the current channel. Returns 0.
int GET_FILTER();
int FLTR_TITLE(int sysparam);
int GETFILTER(int sysparam);
bool DO_FILTER();

// Registers fltr_title, getfilter, do_filter ... with the evaluator.
void register_relation_routines();

}  // namespace dv
