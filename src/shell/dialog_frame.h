// Inside the dialog kit: handles on the dialog frame and context variables, and the small helpers
// the engine and the items share (reading a variable's number, running a call text; a variable's
// text is text_of_var of shell/kytutil.h). Not for the screens; they reach the same variables by
// name.
#pragma once

#include <string>
#include <string_view>

#include "platform/memvar.h"
#include "platform/value.h"

namespace dv::dialog_detail {

// The frame of the open box (made by MULTIBOX) and the list state of the dialog context. The
// handles follow hiding, so an inner box's frame is reached while it is open.
struct FrameVars {
  NumVar wt{"wt"}, wl{"wl"}, wh{"wh"}, beg_c{"beg_c"};
  NumVar sysparam{"sysparam"}, state{"state"}, cursor{"cursor"};
  NumVar prime_help{"prime_help"}, save_help{"save_help"};
  TextVar colornorm{"colornorm"}, colorhilite{"colorhilite"};
  ArrayVar boxarray{"boxarray"}, box_row{"box_row"}, box_col{"box_col"};
  Var cur_el{"cur_el"}, rel_row{"rel_row"}, i_full{"i_full"};
};
const FrameVars& fv();

// The number a variable holds, as an int; def when it does not exist or holds no number.
int int_of(const Var& v, int def = 0);

// Runs one of the program's own texts (an item call, a hook, an Ok action). A text that does not
// compile is a run-time error (EvalError) like any failure inside it.
Value run_text(std::string_view text);
// True when the text yields the logical true.
bool yields_true(std::string_view text);

// Sets the terminal's colour to colornorm of the open box.
void set_colornorm();

}  // namespace dv::dialog_detail
