// Stand-ins for the screens and view routines that are not built yet (see placeholders.h).
#include "app/placeholders.h"

#include <algorithm>
#include <string>

#include "platform/components.h"
#include "platform/keyboard.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "platform/terminal.h"
#include "shell/kythelp.h"
#include "shell/kytutil.h"
#include "shell/state.h"

namespace dv {

namespace {

std::vector<std::string>& calls() {
  static std::vector<std::string> c;
  return c;
}

void note(std::string name) { calls().push_back(std::move(name)); }

}  // namespace

const std::vector<std::string>& placeholder_calls() { return calls(); }
void clear_placeholder_calls() { calls().clear(); }

int MODI_STRU() {
  note("MODI_STRU");
  STAT_MSG("The structure editor is not available yet");
  return 0;
}

}  // namespace dv
