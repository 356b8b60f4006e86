// Making a workspace the evaluator's field host. Kept apart so that code using the tables without
// the evaluator does not need it.
#include "platform/table.h"

namespace dv {

void Workspace::install() {
  set_field_host(this);
  uninstall_ = [](Workspace* ws) {
    if (field_host() == ws) set_field_host(nullptr);
  };
}

}  // namespace dv
