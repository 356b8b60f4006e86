// Stand-in bodies until the choosers land (the owner replaces this file).
#include "shell/choosers.h"

namespace dv {
int ZN_TELA() { return 0; }
int ZN_INDEX() { return 0; }
std::string GDV1(std::string_view) { return {}; }
void register_chooser_routines() {}
}  // namespace dv
