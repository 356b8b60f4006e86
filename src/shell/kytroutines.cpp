// The shell utilities as routines of the evaluator, so that the program's own texts (menu
// conditions, dialog item and action calls) can call them by name. Arguments arrive evaluated;
// a missing or mistyped argument takes the routine's default.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/expr.h"
#include "platform/memvar.h"
#include "shell/kythelp.h"
#include "shell/kytnet.h"
#include "shell/kytutil.h"
#include "shell/routine_args.h"
#include "shell/dialog.h"
#include "shell/choosers.h"

namespace dv {

namespace {

// A logical argument, or nothing when it is missing or not a logical (the routine's own default
// applies).
std::optional<bool> given_logic_arg(Args a, size_t i) {
  const Value* v = arg(a, i);
  if (v && v->is_logic()) return v->logic_value();
  return std::nullopt;
}


}  // namespace

void register_util_routines() {
  // Menu bar and key reading.
  register_routine("KEY_READY", [](Args) { return Value::logic(KEY_READY()); });
  register_routine("READ_KEY", [](Args) { return num(READ_KEY()); });
  register_routine("RAW_KEY", [](Args) { return num(RAW_KEY()); });
  register_routine("SYSMENU", [](Args) { return Value::logic(SYSMENU()); });
  register_routine("MENU_KEY", [](Args) { return num(MENU_KEY()); });
  register_routine("MU_FUNC", [](Args a) {
    return num(MU_FUNC(int_arg(a, 0), int_arg(a, 1, 1), int_arg(a, 2)));
  });
  register_routine("Q_CHECK", [](Args) { return Value::logic(Q_CHECK()); });
  register_routine("SHOW_KEYS", [](Args) { return num(SHOW_KEYS()); });
  register_routine("LITE_FKEY", [](Args a) { return num(LITE_FKEY(int_arg(a, 0, 1))); });
  register_routine("DIM_FKEY", [](Args a) { return num(DIM_FKEY(int_arg(a, 0, 1))); });
  register_routine("XKEY_CLEAR", [](Args) { return num(XKEY_CLEAR()); });
  register_routine("XKEY_NORM", [](Args) { return num(XKEY_NORM()); });
  register_routine("CLEAR_GETS", [](Args) {
    CLEAR_GETS();
    return Value();
  });

  // Message line.
  register_routine("STAT_MSG", [](Args a) { return num(STAT_MSG(text_arg(a, 0))); });
  register_routine("ERROR_MSG", [](Args a) { return num(ERROR_MSG(text_arg(a, 0))); });
  register_routine("ERROR_OFF", [](Args) { return num(ERROR_OFF()); });
  register_routine("RSVP", [](Args a) { return Value::text(RSVP(text_arg(a, 0))); });

  // Lists and names.
  register_routine("NAME", [](Args a) { return Value::text(NAME(text_arg(a, 0))); });
  register_routine("PAD", [](Args a) { return Value::text(PAD(text_arg(a, 0), int_arg(a, 1, 0))); });
  register_routine("LPAD", [](Args a) { return Value::text(LPAD(text_arg(a, 0), int_arg(a, 1, 0))); });
  register_routine("AFULL", [](Args a) { return num(AFULL(*list_arg(a, 0, "AFULL"))); });
  register_routine("ASEEK", [](Args a) { return num(ASEEK(*list_arg(a, 0, "ASEEK"), text_arg(a, 1))); });
  register_routine("ARRAY_INS", [](Args a) {
    return num(ARRAY_INS(*list_arg(a, 0, "ARRAY_INS"), int_arg(a, 1, 0)));
  });
  register_routine("ARRAY_DEL", [](Args a) {
    return num(ARRAY_DEL(*list_arg(a, 0, "ARRAY_DEL"), int_arg(a, 1, 0)));
  });
  register_routine("ARRAY_SORT", [](Args a) { return num(ARRAY_SORT(*list_arg(a, 0, "ARRAY_SORT"))); });
  register_routine("ARRAY_DIR", [](Args a) {
    return num(ARRAY_DIR(text_arg(a, 0), *list_arg(a, 1, "ARRAY_DIR")));
  });
  register_routine("NTX_KEY", [](Args a) { return Value::text(NTX_KEY(text_arg(a, 0))); });
  register_routine("ISDATA", [](Args a) { return Value::logic(ISDATA(int_arg(a, 0, 0))); });

  // Shared access.
  register_routine("ERRMSG", [](Args a) {
    std::vector<std::string> buttons;
    if (const Value* b = arg(a, 1); b && b->is_array())
      for (const Value& c : *b->arr())
        if (c.is_text()) buttons.push_back(c.str());
    return num(ERRMSG(text_arg(a, 0), buttons));
  });
  register_routine("NETMODE", [](Args a) {
    std::optional<bool> b = given_logic_arg(a, 0);
    return Value::logic(b ? NETMODE(*b) : NETMODE());
  });
  register_routine("NETUSE", [](Args a) {
    return Value::logic(NETUSE(text_arg(a, 0), given_logic_arg(a, 1), num_arg(a, 2, 1), text_arg(a, 3),
                               given_logic_arg(a, 4).value_or(false)));
  });
  register_routine("NETPACK", [](Args) { return Value::logic(NETPACK()); });
  register_routine("NETZAP", [](Args) { return Value::logic(NETZAP()); });
  register_routine("NETAPPBLANK", [](Args a) { return Value::logic(NETAPPBLANK(num_arg(a, 0, 1))); });
  register_routine("NETRLOCK", [](Args a) { return Value::logic(NETRLOCK(num_arg(a, 0, 1))); });
  register_routine("MAKEALIAS", [](Args a) { return Value::text(MAKEALIAS(text_arg(a, 0))); });

  // Help.
  register_routine("SYSHELP", [](Args) {
    SYSHELP();
    return Value();
  });
  register_routine("HELPTEXT", [](Args a) {
    return Value::text(HELPTEXT(text_arg(a, 0), int_arg(a, 1, 0)));
  });
  register_routine("GETHELPFILE", [](Args) { return Value::text(GETHELPFILE()); });

  // The routines of the dialog kit and the choosers, for the call texts of their dialogs.
  register_dialog_routines();
  register_chooser_routines();
}

}  // namespace dv
