// Stand-in bodies until the dialog kit lands (the owner replaces this file).
#include "shell/dialog.h"

namespace dv {
int MULTIBOX(int, int, int, int, const Array&) { return 0; }
int MATRIX(int old_curs, int) { return old_curs; }
int TO_OK() { return 0; }
int TO_CAN() { return 0; }
int OK_BUTTON(int) { return 2; }
int CAN_BUTTON(int) { return 2; }
int BOX_TITLE(int, std::string_view) { return 2; }
bool NOT_EMPTY(std::string_view) { return false; }
int ITEMLIST(int, int, std::string_view, std::string_view, std::string_view, bool) { return 2; }
int FILELIST(int) { return 2; }
int FIELDLIST(int) { return 2; }
int I_FUNC(int, int, int) { return 2; }
int GETFILE(int, int) { return 2; }
int G_GETFILE(int) { return 2; }
int GET_EXP(int, std::string_view, int, std::string_view) { return 2; }
int GET_K_TRIM(int, std::string_view) { return 2; }
int GENFIELD(int, bool) { return 2; }
int FILEBOX(std::string_view, std::string_view, std::string_view, std::string_view, bool, int) { return 0; }
void register_dialog_routines() {}
}  // namespace dv
