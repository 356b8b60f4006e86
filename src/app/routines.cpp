/*
 * Registers, in one call, the kit's utility routines and then those of each screen (view,
 * relation, open, move, index, transfer, structure), so call texts can find them by name.
 */
#include "app/routines.h"

#include "browse/move.h"
#include "create/index_builder.h"
#include "create/structure.h"
#include "shell/kytutil.h"
#include "transfer/transfer.h"
#include "view/open.h"
#include "view/relation.h"
#include "view/view.h"

namespace dv {

void register_program_routines() {
  register_util_routines();
  register_view_routines();
  register_relation_routines();
  register_open_routines();
  register_move_routines();
  register_index_routines();
  register_transfer_routines();
  register_structure_routines();
}

}  // namespace dv
