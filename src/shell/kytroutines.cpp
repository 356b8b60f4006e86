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
#include "view/view.h"
#include "view/relation.h"
#include "view/open.h"
#include "browse/move.h"

namespace dv {

namespace {

using Args = std::span<const Value>;

const Value* arg(Args a, size_t i) { return i < a.size() ? &a[i] : nullptr; }

double num_arg(Args a, size_t i, double def) {
  const Value* v = arg(a, i);
  return v && v->is_num() ? v->num() : def;
}

// A logical argument, or nothing when it is missing or not a logical (the routine's own default
// applies).
std::optional<bool> given_logic_arg(Args a, size_t i) {
  const Value* v = arg(a, i);
  if (v && v->is_logic()) return v->logic_value();
  return std::nullopt;
}

// A list argument: an array value (shared, so changes reach the caller's array), or the name of
// an array variable.
Array& list_arg(Args a, size_t i, std::string_view routine) {
  const Value* v = arg(a, i);
  if (v && v->is_array()) return *v->arr();
  if (v && v->is_text()) {
    Value* named = find_var(v->str());
    if (named && named->is_array()) return *named->arr();
  }
  throw EvalError(std::string(routine) + ": argument " + std::to_string(i + 1) + " is not an array");
}

Value num(double n) { return Value::number(n); }

void reg(std::string_view name, Routine fn) { register_routine(name, std::move(fn)); }

}  // namespace

void register_util_routines() {
  // Menu bar and key reading.
  reg("KEY_READY", [](Args) { return Value::logic(KEY_READY()); });
  reg("READ_KEY", [](Args) { return num(READ_KEY()); });
  reg("RAW_KEY", [](Args) { return num(RAW_KEY()); });
  reg("SYSMENU", [](Args) { return Value::logic(SYSMENU()); });
  reg("MENU_KEY", [](Args) { return num(MENU_KEY()); });
  reg("MU_FUNC", [](Args a) {
    return num(MU_FUNC(int(num_arg(a, 0, 0)), int(num_arg(a, 1, 1)), int(num_arg(a, 2, 0))));
  });
  reg("Q_CHECK", [](Args) { return Value::logic(Q_CHECK()); });
  reg("SHOW_KEYS", [](Args) { return num(SHOW_KEYS()); });
  reg("LITE_FKEY", [](Args a) { return num(LITE_FKEY(int(num_arg(a, 0, 1)))); });
  reg("DIM_FKEY", [](Args a) { return num(DIM_FKEY(int(num_arg(a, 0, 1)))); });
  reg("XKEY_CLEAR", [](Args) { return num(XKEY_CLEAR()); });
  reg("XKEY_NORM", [](Args) { return num(XKEY_NORM()); });
  reg("CLEAR_GETS", [](Args) {
    CLEAR_GETS();
    return Value();
  });

  // Message line.
  reg("STAT_MSG", [](Args a) { return num(STAT_MSG(text_arg(a, 0))); });
  reg("ERROR_MSG", [](Args a) { return num(ERROR_MSG(text_arg(a, 0))); });
  reg("ERROR_OFF", [](Args) { return num(ERROR_OFF()); });
  reg("RSVP", [](Args a) { return Value::text(RSVP(text_arg(a, 0))); });

  // Lists and names.
  reg("NAME", [](Args a) { return Value::text(NAME(text_arg(a, 0))); });
  reg("PAD", [](Args a) { return Value::text(PAD(text_arg(a, 0), int(num_arg(a, 1, 0)))); });
  reg("LPAD", [](Args a) { return Value::text(LPAD(text_arg(a, 0), int(num_arg(a, 1, 0)))); });
  reg("AFULL", [](Args a) { return num(AFULL(list_arg(a, 0, "AFULL"))); });
  reg("ASEEK", [](Args a) { return num(ASEEK(list_arg(a, 0, "ASEEK"), text_arg(a, 1))); });
  reg("ARRAY_INS", [](Args a) { return num(ARRAY_INS(list_arg(a, 0, "ARRAY_INS"), int(num_arg(a, 1, 0)))); });
  reg("ARRAY_DEL", [](Args a) { return num(ARRAY_DEL(list_arg(a, 0, "ARRAY_DEL"), int(num_arg(a, 1, 0)))); });
  reg("ARRAY_SORT", [](Args a) { return num(ARRAY_SORT(list_arg(a, 0, "ARRAY_SORT"))); });
  reg("ARRAY_DIR", [](Args a) { return num(ARRAY_DIR(text_arg(a, 0), list_arg(a, 1, "ARRAY_DIR"))); });
  reg("NTX_KEY", [](Args a) { return Value::text(NTX_KEY(text_arg(a, 0))); });
  reg("ISDATA", [](Args a) { return Value::logic(ISDATA(int(num_arg(a, 0, 0)))); });

  // Shared access.
  reg("ERRMSG", [](Args a) {
    std::vector<std::string> buttons;
    if (const Value* b = arg(a, 1); b && b->is_array())
      for (const Value& c : *b->arr())
        if (c.is_text()) buttons.push_back(c.str());
    return num(ERRMSG(text_arg(a, 0), buttons));
  });
  reg("NETMODE", [](Args a) {
    std::optional<bool> b = given_logic_arg(a, 0);
    return Value::logic(b ? NETMODE(*b) : NETMODE());
  });
  reg("NETUSE", [](Args a) {
    return Value::logic(NETUSE(text_arg(a, 0), given_logic_arg(a, 1), num_arg(a, 2, 1), text_arg(a, 3),
                               given_logic_arg(a, 4).value_or(false)));
  });
  reg("NETPACK", [](Args) { return Value::logic(NETPACK()); });
  reg("NETZAP", [](Args) { return Value::logic(NETZAP()); });
  reg("NETAPPBLANK", [](Args a) { return Value::logic(NETAPPBLANK(num_arg(a, 0, 1))); });
  reg("NETRLOCK", [](Args a) { return Value::logic(NETRLOCK(num_arg(a, 0, 1))); });
  reg("MAKEALIAS", [](Args a) { return Value::text(MAKEALIAS(text_arg(a, 0))); });

  // Help.
  reg("SYSHELP", [](Args) {
    SYSHELP();
    return Value();
  });
  reg("HELPTEXT", [](Args a) { return Value::text(HELPTEXT(text_arg(a, 0), int(num_arg(a, 1, 0)))); });
  reg("GETHELPFILE", [](Args) { return Value::text(GETHELPFILE()); });

  // The routines of the dialog kit and of the screens, for the call texts of their dialogs.
  register_dialog_routines();
  register_chooser_routines();
  register_view_routines();
  register_relation_routines();
  register_open_routines();
  register_move_routines();
}

}  // namespace dv
