// Stand-in bodies until the relation editor and filter dialog land (the owner replaces this file).
#include "view/relation.h"

namespace dv {
int SET_RELATION() { return 0; }
int DRAW_RELAT(int) { return 0; }
int DISP_RELATION(int, int, std::string_view) { return 0; }
int GET_RELATION(int, int) { return 0; }
int C_SEARCH(std::string_view, const Array&, int start, int) { return start == 0 ? 1 : start; }
std::string CTRL_KEY() { return {}; }
int GET_FILTER() { return 0; }
int FLTR_TITLE(int) { return 2; }
int GETFILTER(int) { return 2; }
bool DO_FILTER() { return false; }
void register_relation_routines() {}
}  // namespace dv
