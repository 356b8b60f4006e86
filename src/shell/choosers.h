// The screen-size chooser (Open > Tela), the tag chooser (Open > Tags and Ctrl+F2) and the
// check-digit routine GDV1, the one program routine that typed expressions may call.
//
// The choosers' screen texts are Portuguese and are shown exactly as written here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal.h"

namespace dv {

// The screen-size chooser. Saves the top-left 25 rows by 80 columns, clears the screen and offers
// six grid sizes in a pick list at rows 10 to 16, columns 30 to 78:
//   "1 25 Linhas x  80 Colunas" ... "6 43 Linhas x 132 Colunas"
// A choice sets the terminal's grid to that size (where the user's terminal is smaller, the
// largest of the six no larger than the choice that it holds); Esc changes nothing. Either way the
// saved 25 by 80 block is put back at 0,0 (on a larger grid the rest stays blank). Returns 0.
int ZN_TELA();

// The chooser's six sizes, 25 by 80 to 43 by 132: the sizes the grid falls back on where the
// user's terminal is smaller than the size asked for.
std::vector<ScreenSize> screen_sizes();

// The tag chooser, on the work area selected at the call (nothing happens when it holds no
// table). Lists the area's orders, one entry per order as
//   two-digit number "-" name (8 columns) "-" key (40 columns) "-" FOR condition
// with the abbreviations FIELD-> (dropped), COD_EMPRES -> C_EMP, CODIGO_ALV -> C_ALV (key only)
// and COD_BASE -> C_BAS, followed by "Sem Tags" (record order) when the list ends before 25
// orders or at an order whose name repeats the one listed before it. Enter makes the chosen order
// the controlling order ("Sem Tags": record order); Esc gives back the order that controlled the
// table before. The list is drawn in a single-line box from row 3 down in the current colour;
// when it is longer than the screen it scrolls inside the box, which ends on the last row.
// The whole screen and the cursor's place are put back afterwards. The record pointer does not
// move. Returns 0.
int ZN_INDEX();

// The modulus-11 check digit of a text: from the right, each digit times 2, 3, 4 ... (the weights
// grow without limit; other characters count 0); r = sum mod 11; "0" when r is 0 or 1, else the
// digit 11 - r. "123" gives "6", "19" gives "1", "" gives "0".
std::string GDV1(std::string_view digits);

// Registers GDV1 (callable from the user's texts), zn_index and zn_tela with the evaluator.
void register_chooser_routines();

}  // namespace dv
