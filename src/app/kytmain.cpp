// The main loop: each pass runs the set-up screen or the main function chosen there (Browse,
// Create, the Utility items, the command window) and comes back to the set-up screen.
#include <string>

#include "browse/browse.h"
#include "create/index_builder.h"
#include "create/structure.h"
#include "platform/memvar.h"
#include "platform/value.h"
#include "app/kyt.h"
#include "shell/kytutil.h"
#include "shell/state.h"
#include "transfer/transfer.h"
#include "view/setup.h"
#include "view/view.h"

namespace dv {

namespace {

constexpr const char* kNoDatabase = "No database in use";
constexpr const char* kNoDataFile = "No data file in current select area";
constexpr const char* kNoFieldList = "No active field list in current select area";
constexpr const char* kNoViewFields = "No active field list";

bool empty_text(const Value& v) { return !v.is_text() || v.str().empty(); }

bool channel1_holds_table() { return !empty_text(pv().dbf.at(1)); }

// A function that cannot start leaves its message for the set-up screen.
void refuse(const char* message) {
  pv().view_err.set(message);
  pv().sysfunc.set(0);
}

// The first entry of the field list named by cur_fields is empty (or there is no such list).
bool current_field_list_empty() {
  const Value* list = find_var(pv().cur_fields.get());
  if (!list || !list->is_array() || list->arr()->empty()) return true;
  return empty_text(list->arr()->front());
}

void run_browse() {
  const ProgramVars& v = pv();
  if (!channel1_holds_table()) return refuse(kNoDatabase);
  SETUP();
  if (!v.view_err.get().empty()) {
    v.sysfunc.set(0);
    return;
  }
  v.cur_fields.set("field_n" + std::to_string(int(v.cur_area.get())));
  const bool one_table = v.func_sel.get() == 1;
  if (one_table && v.cur_dbf.get().empty()) return refuse(kNoDataFile);
  if (one_table && current_field_list_empty()) return refuse(kNoFieldList);
  if (empty_text(v.field_list.at(1))) return refuse(kNoViewFields);
  if (one_table) HI_CUR();
  v.help_code.set(3);
  BROWSE();
  DEHI_CUR();
  v.sysfunc.set(0);
}

void run_create() {
  const ProgramVars& v = pv();
  if (v.func_sel.get() == 1) {
    HI_CUR();
    v.help_code.set(4);
    MODI_STRU();
    DEHI_CUR();
    if (v.cur_dbf.get().empty()) v.cur_area.set(0);
  } else if (v.func_sel.get() == 2) {
    if (v.cur_dbf.get().empty()) {
      v.view_err.set(kNoDataFile);
    } else {
      v.help_code.set(5);
      MAKE_NTX();
    }
  }
  v.sysfunc.set(0);
}

// Utility items 1 to 5: Copy, Append, Replace, Pack, Zap.
void run_utility(int item) {
  const ProgramVars& v = pv();
  if (v.cur_dbf.get().empty()) return refuse(kNoDataFile);
  if (channel1_holds_table()) {
    SETUP();
    if (!v.view_err.get().empty()) {
      v.sysfunc.set(0);
      return;
    }
  }
  HI_CUR();
  if (item <= 3) CAPPREP();
  else PACK_ZAP(item == 5);
  DEHI_CUR();
  v.sysfunc.set(0);
}

}  // namespace

void MAIN_LOOP() {
  const ProgramVars& v = pv();
  for (;;) {
    v.cur_func.set(v.sysfunc.get());
    const int function = int(v.sysfunc.get());
    const int item = int(v.func_sel.get());
    const Array channels_before = v.dbf.get();
    if (function == 5) {
      run_browse();
    } else if (function == 3) {
      run_create();
    } else if (function == 6 && item >= 1 && item <= 5) {
      run_utility(item);
    } else if (function == 6 && item == 6) {
      RUN_COM();
    } else {
      v.help_code.set(1);
      SET_VIEW();
      if (v.keystroke.get() == 27) return;  // Esc answered "Y" to the exit question
      continue;
    }
    // A function that changed the channels (a table that Pack, Zap or a reopen lost left the
    // view and the later ones moved up) makes the set-up screen find its channel again and draw
    // every channel anew, so that no slot shows another table's name or lists.
    if (!same_texts(channels_before, v.dbf.get())) v.cur_area.set(0);
  }
}

}  // namespace dv
