// The screen-size chooser (Open > Tela), the tag chooser (Open > Tags and Ctrl+F2) and the
// check-digit routine GDV1, the one program routine that typed expressions may call.
#pragma once

#include <string>
#include <string_view>

namespace dv {

// Each restores the screen it covered. Return 0.
int ZN_TELA();
int ZN_INDEX();

// The modulus-11 check digit of a text of digits.
std::string GDV1(std::string_view digits);

// Registers GDV1 (user-callable), zn_index and zn_tela with the evaluator.
void register_chooser_routines();

}  // namespace dv
