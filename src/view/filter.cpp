// The filter dialog (Set > Filter): one box over the set-up screen in which the user types,
// changes or empties the filter condition of the current channel (kf1..kf6). A new or changed
// condition waits in its variable, with need_filtr raised, until SETUP sets it in the work area;
// an emptied one is cleared in the work area at once.
#include <string>

#include "platform/expr.h"
#include "platform/files.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "shell/dialog.h"
#include "shell/kytutil.h"
#include "shell/state.h"
#include "view/relation.h"
#include "view/view.h"
#include "view/view_internal.h"

namespace dv {

namespace {

using view::current_channel;

// The name of the current channel's filter variable: "kf" and the channel digit.
std::string filter_name() { return "kf" + std::to_string(current_channel()); }

// Gives help_code back and shows the table name unlit when the dialog ends, also when it is left
// by an exception.
class FilterSession {
 public:
  FilterSession() : saved_help_(pv().help_code.get()) {}
  ~FilterSession() {
    pv().help_code.set(saved_help_);
    DEHI_CUR();
  }
  FilterSession(const FilterSession&) = delete;
  FilterSession& operator=(const FilterSession&) = delete;

 private:
  double saved_help_;
};

}  // namespace

int GET_FILTER() {
  const ProgramVars& v = pv();
  PrivateFrame frame;  // the dialog context lives until the dialog has closed
  FilterSession session;
  v.help_code.set(7);

  const std::string k_filter = filter_name();
  create_private("k_filter", Value::text(k_filter));
  create_private("k_trim", Value::text(text_of_var(k_filter)));
  const Value& boxarray = create_private("boxarray", box_items(dialogs::kFilter.items));
  const ArrayRef items = boxarray.arr();
  create_private("okee_dokee", Value::text("do_filter()"));

  tables().select(current_channel());
  HI_CUR();
  MULTIBOX(dialogs::kFilter.top, 17, dialogs::kFilter.height, dialogs::kFilter.first_focus, *items);
  return 0;
}

int FLTR_TITLE(int sysparam) {
  return BOX_TITLE(sysparam, "Set filter for " + file_name_of(pv().cur_dbf.get()) + " to...");
}

int GETFILTER(int sysparam) { return GET_K_TRIM(sysparam, "Condition"); }

bool DO_FILTER() {
  const ProgramVars& v = pv();
  const std::string name = text_of_var("k_filter").empty() ? filter_name() : text_of_var("k_filter");
  Value& filter = var(name);
  const std::string old = text_of(filter);
  const std::string cond = rtrim(text_of_var("k_trim"));
  Workspace& ws = tables();
  ws.select(current_channel());

  if (cond.empty()) {
    // Emptying takes effect at once; SETUP never clears a filter.
    if (!old.empty()) {
      ws.current().clear_filter();
      filter = Value::text("");
    }
    return true;
  }
  if (type_of(cond, Origin::User) == "L") {
    if (cond != old) {
      v.need_filtr.set(true);
      filter = Value::text(cond);
    }
    return true;
  }
  ERROR_MSG("Filter must be a Logical expression");
  return false;
}

}  // namespace dv
