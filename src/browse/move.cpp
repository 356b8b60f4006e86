// Stand-in bodies until the Move dialog lands (the owner replaces this file).
#include "browse/move.h"

namespace dv {
int MOVE_PTR(Array&, std::string_view) { return 0; }
bool DO_SEEK() { return false; }
bool DO_GOTO() { return false; }
bool DO_LOCATE() { return false; }
bool DO_SKIP() { return false; }
void register_move_routines() {}
}  // namespace dv
