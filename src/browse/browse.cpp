// Stand-in bodies until the browse lands (the owner replaces this file).
#include "browse/browse.h"

namespace dv {
int SHOW_INSERT() { return 0; }
int TOG_INSERT() { return 0; }
}  // namespace dv
