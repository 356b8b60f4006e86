// The Move dialog: Seek, Goto, Locate and Skip on the browsed table.
#include "browse/move.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "browse/browse.h"
#include "platform/expr.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "platform/value.h"
#include "shell/dialog.h"
#include "shell/kytutil.h"
#include "shell/routine_args.h"
#include "shell/state.h"

namespace dv {

namespace {

struct MoveItem {
  const char* title_head;  // the title is title_head + file + title_tail
  const char* title_tail;
  const char* label;
  const char* action;
  int help;
};

constexpr MoveItem kItems[] = {
    {"Seek in file ", "...", "Expression", "do_seek()", 13},
    {"Move pointer in file ", " to...", "Record#", "do_goto()", 14},
    {"Locate in file ", "...", "Expression", "do_locate()", 10},
    {"Skip records in file ", "...", "Number", "do_skip()", 20},
};

// The first character after leading blanks may start a number.
bool starts_numeric(std::string_view s) {
  const size_t at = s.find_first_not_of(' ');
  return at != std::string_view::npos && std::string_view("-+1234567890").find(s[at]) != std::string_view::npos;
}

// The number at the start of a text, as VAL reads it: leading blanks, a sign, digits and one
// decimal point; 0 when there is none.
double leading_number(std::string_view s) {
  size_t i = s.find_first_not_of(' ');
  if (i == std::string_view::npos) return 0;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
  double n = 0, scale = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      if (scale == 0) {
        n = n * 10 + (c - '0');
      } else {
        n += (c - '0') * scale;
        scale /= 10;
      }
    } else if (c == '.' && scale == 0) {
      scale = 0.1;
    } else {
      break;
    }
  }
  return negative ? -n : n;
}

// The whole part of the number at the start of a text, kept within what a record count can be.
int64_t leading_whole(std::string_view s) {
  constexpr double kLimit = 1e15;
  const double n = std::trunc(leading_number(s));
  return int64_t(n > kLimit ? kLimit : n < -kLimit ? -kLimit : n);
}

// The text typed in the box (k_trim); nothing, with "<what> not entered" on the message line, when
// it is blank.
std::optional<std::string> entered(std::string_view what) {
  std::string k_trim = text_of_var("k_trim");
  if (!is_blank(k_trim)) return k_trim;
  ERROR_MSG(std::string(what) + " not entered");
  return std::nullopt;
}

// The whole number the typed text starts with; nothing, with "<what> not entered" or "<what> not
// numeric" on the message line, when it is blank or does not start with a number.
std::optional<int64_t> entered_number(std::string_view what) {
  const std::optional<std::string> k_trim = entered(what);
  if (!k_trim) return std::nullopt;
  if (!starts_numeric(*k_trim)) {
    ERROR_MSG(std::string(what) + " not numeric");
    return std::nullopt;
  }
  return leading_whole(*k_trim);
}

}  // namespace

int MOVE_PTR(Array& move_inputs, std::string_view file_name) {
  const ProgramVars& v = pv();
  const int sel = int(v.local_sel.get());
  if (sel < 1 || sel > 4 || size_t(sel) > move_inputs.size()) return 0;
  const MoveItem& item = kItems[sel - 1];
  const double help_before = v.help_code.get();

  const std::string file = file_name_of(file_name);
  const Value& input = move_inputs[size_t(sel - 1)];

  PrivateFrame context;
  create_private("movp_sel", Value::number(sel));
  create_private("k_trim", Value::text(text_of(input)));
  create_private("okee_dokee", Value::text(item.action));
  create_private("titl_str", Value::text(item.title_head + file + item.title_tail));
  create_private("exp_label", Value::text(item.label));
  std::string key_expr;
  if (sel == 1) {
    WorkArea& area = tables().current();
    if (area.used()) key_expr = area.order_key(area.order());
  }
  create_private("ntx_expr", Value::text(key_expr));
  const Value& items = create_private("boxarray", box_items(dialogs::kMoveItems));
  v.help_code.set(item.help);

  // The text goes back into move_inputs however the box closes, and the help topic and the Ins
  // binding are put back, also when the box is left by an exception.
  struct Restore {
    Array& inputs;
    size_t at;
    const ProgramVars& v;
    double help;
    ~Restore() {
      inputs[at] = Value::text(text_of_var("k_trim"));
      v.help_code.set(help);
    }
  } restore{move_inputs, size_t(sel - 1), v, help_before};
  {
    KeyBinding ins(key::Ins, [] { TOG_INSERT(); });
    const ArrayRef list = items.arr();
    MULTIBOX(dialogs::kMove.top, 17, dialogs::kMove.height, dialogs::kMove.first_focus, *list);
  }
  return 0;
}

int MOVP_TITLE(int sysparam) { return BOX_TITLE(sysparam, text_of_var("titl_str")); }

int MOVP_EXP(int sysparam) { return GET_K_TRIM(sysparam, text_of_var("exp_label")); }

bool DO_SEEK() {
  const std::optional<std::string> entry = entered("Expression");
  if (!entry) return false;
  const std::string& k_trim = *entry;
  STAT_MSG("Searching...");
  WorkArea& area = tables().current();
  const uint32_t before = area.recno();
  bool found = false;
  const std::string type = type_of(text_of_var("ntx_expr"), Origin::User);
  if (area.used() && area.order() != 0) {
    if (type == "C")
      found = area.seek(Value::text(k_trim));
    else if (type == "N")
      found = area.seek(Value::number(leading_number(k_trim)));
    else if (type == "D")
      found = area.seek(Value::date(ctod(k_trim)));
  }
  if (found) {
    STAT_MSG("Found");
    return true;
  }
  const bool sought = area.used() && area.order() != 0;
  ERROR_MSG(sought && run_stopped() ? "Search stopped" : "Not found");  // Esc: as after a miss
  if (area.used()) area.go_to(before);
  return false;
}

bool DO_GOTO() {
  const std::optional<int64_t> n = entered_number("Record number");
  if (!n) return false;
  WorkArea& area = tables().current();
  if (!area.used() || *n <= 0 || *n > int64_t(area.record_count())) {
    ERROR_MSG("Record out of range");
    return false;
  }
  area.go_to(*n);
  return true;
}

bool DO_LOCATE() {
  const std::optional<std::string> k_trim = entered("Expression");
  if (!k_trim) return false;
  WorkArea& area = tables().current();
  std::optional<Expr> cond;
  if (type_of(*k_trim, Origin::User) == "L") cond = Expr::compile(*k_trim, Origin::User);
  if (!cond || !area.used()) {
    ERROR_MSG("Expression Type must be Logical");
    return false;
  }
  const uint32_t before = area.recno();
  STAT_MSG("Searching...");
  bool found = false;
  try {
    // A repeated Locate finds the next match, not the record it stands on.
    if (cond->eval_logic()) area.skip(1);
    Scope from_here;  // the search starts here, not at the top
    from_here.rest = true;
    found = !area.eof() && area.locate(RecordExpr(*cond), from_here);
  } catch (const EvalError&) {
    found = false;  // the condition failed on some record: nothing found
  }
  if (found) {
    STAT_MSG("Found");
    return true;
  }
  ERROR_MSG(run_stopped() ? "Search stopped" : "Not found");  // Esc: the pointer as after a miss
  area.go_to(before);
  return false;
}

bool DO_SKIP() {
  const std::optional<int64_t> n = entered_number("Skip value");
  if (!n) return false;
  if (*n == 0) {
    ERROR_MSG("Skip value zero");
    return false;
  }
  WorkArea& area = tables().current();
  if (!area.used()) return true;
  area.skip(*n);
  if (area.eof())
    area.go_bottom();
  else if (area.bof())
    area.go_top();
  return true;
}

void register_move_routines() {
  register_routine("movp_title", [](Args a) { return num(MOVP_TITLE(int_arg(a, 0))); });
  register_routine("movp_exp", [](Args a) { return num(MOVP_EXP(int_arg(a, 0))); });
  register_routine("do_seek", [](Args) { return Value::logic(DO_SEEK()); });
  register_routine("do_goto", [](Args) { return Value::logic(DO_GOTO()); });
  register_routine("do_locate", [](Args) { return Value::logic(DO_LOCATE()); });
  register_routine("do_skip", [](Args) { return Value::logic(DO_SKIP()); });
}

}  // namespace dv
