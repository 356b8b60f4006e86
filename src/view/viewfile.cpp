// Stand-in bodies until the view model lands (the owner replaces this file).
#include "view/view.h"

namespace dv {
int NOT_TARGET(int, bool) { return 0; }
int DUP_NTX(std::string_view) { return 0; }
int SAVE_VIEW() { return 0; }
int VCREA_TITL(int) { return 2; }
bool DO_CREAVEW() { return false; }
bool DO_OPENVEW() { return false; }
void register_view_routines() {}
}  // namespace dv
