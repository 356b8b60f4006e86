// The dialog-box engine (MULTIBOX) with its focus geometry (MATRIX), the standard items (title,
// Ok, Cancel), the routines that send the focus to Ok or Cancel, and the registration of the whole
// kit with the evaluator. The list, file and entry items are in dialog_items.cpp.
//
// The engine and the items talk only through named variables (the dialog frame, made here, and
// the dialog context, made by the routine that opens the dialog) and through keys put into the
// keyboard queue: an item that wants the focus elsewhere sets `cursor` and queues a key that the
// engine reads next (Down after TO_OK / TO_CAN, 219 for the dialog's own Left).
#include "shell/dialog.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/expr.h"
#include "platform/keyboard.h"
#include "platform/memvar.h"
#include "platform/terminal.h"
#include "shell/dialog_frame.h"
#include "shell/kythelp.h"
#include "shell/kytutil.h"
#include "shell/routine_args.h"
#include "shell/state.h"

namespace dv {

namespace dialog_detail {

const FrameVars& fv() {
  static const FrameVars handles;
  return handles;
}

int int_of(const Var& var, int def) {
  const Value* v = var.find();
  return v && v->is_num() ? int(v->num()) : def;
}

Value run_text(std::string_view text) {
  SyntaxError err;
  std::optional<Expr> e = Expr::compile(text, Origin::Program, &err);
  if (!e) throw EvalError("Syntax error in \"" + std::string(text) + "\": " + err.message);
  return e->eval();
}

bool yields_true(std::string_view text) {
  const Value v = run_text(text);
  return v.is_logic() && v.logic_value();
}

void set_colornorm() { term().set_color(fv().colornorm.get()); }

}  // namespace dialog_detail

using namespace dialog_detail;

namespace {

constexpr int kBoxWidth = 53;        // columns wl..wl+52
constexpr int kOkOffset = 8;         // " Ok " at wl+8, anchor wl+9
constexpr int kCancelOffset = 17;    // " Cancel " at wl+17, also the anchor
constexpr std::string_view kOkItem = "ok_button(sysparam)";
constexpr std::string_view kCancelItem = "can_button(sysparam)";

// The number (from 1) of the item whose call text is `text` (letter case aside), or 0.
int item_number(std::string_view text) {
  const Value* items = fv().boxarray.find();
  if (!items || !items->is_array()) return 0;
  const Array& a = *items->arr();
  const std::string wanted = upper(text);
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].is_text() && upper(a[i].str()) == wanted) return int(i + 1);
  return 0;
}

// The array value a frame variable gets for the caller's item list: the caller's own array when
// it is the visible boxarray of the dialog context (so that the items see one list), else a copy.
Value item_list_value(const Array& boxarray) {
  if (const Value* ctx = find_var("boxarray"); ctx && ctx->is_array() && ctx->arr().get() == &boxarray)
    return *ctx;
  return Value::array(std::make_shared<Array>(boxarray));
}

// The anchor (row, column) of item i as the draw pass recorded it; nullopt when it has none.
struct Anchor {
  int row = 0, col = 0;
};
std::optional<Anchor> anchor(int i) {
  const Value* rows = fv().box_row.find();
  const Value* cols = fv().box_col.find();
  if (!rows || !cols || !rows->is_array() || !cols->is_array()) return std::nullopt;
  if (i < 1 || size_t(i) > rows->arr()->size() || size_t(i) > cols->arr()->size()) return std::nullopt;
  const Value& r = (*rows->arr())[size_t(i - 1)];
  const Value& c = (*cols->arr())[size_t(i - 1)];
  if (!r.is_num() || !c.is_num()) return std::nullopt;
  return Anchor{int(r.num()), int(c.num())};
}

// The item call texts compiled once per box; a text changed meanwhile is compiled again.
class ItemCalls {
 public:
  Value call(int i, int request) {
    fv().sysparam.set(request);
    const Value* items = fv().boxarray.find();
    if (!items || !items->is_array() || i < 1 || size_t(i) > items->arr()->size()) return Value();
    const Value& text = (*items->arr())[size_t(i - 1)];
    if (!text.is_text() || text.str().empty()) return Value();
    if (size_t(i) > cache_.size()) cache_.resize(size_t(i));
    std::optional<Expr>& e = cache_[size_t(i - 1)];
    if (!e || e->text() != text.str()) {
      SyntaxError err;
      e = Expr::compile(text.str(), Origin::Program, &err);
      if (!e) throw EvalError("Syntax error in \"" + text.str() + "\": " + err.message);
    }
    return e->eval();
  }

 private:
  std::vector<std::optional<Expr>> cache_;
};

}  // namespace

BoxClose::~BoxClose() {
  Terminal& t = term();
  t.restore(under_);
  t.set_color(colour_);
  try {
    const ProgramVars& v = pv();
    v.keystroke.set(0);
    v.box_open.set(false);
    v.help_code.set(help_);
  } catch (const EvalError&) {
    // The program-wide variables are gone (a test tearing down): nothing to put back.
  }
}

Value box_items(std::span<const std::string_view> items) {
  Value a = Value::array(items.size());
  for (size_t i = 0; i < items.size(); ++i) (*a.arr())[i] = Value::text(items[i]);
  return a;
}

int MULTIBOX(int wt, int wl, int wh, int beg_c, const Array& boxarray) {
  const ProgramVars& v = pv();
  const FrameVars& f = fv();
  Terminal& t = term();
  const std::string outer_colour = t.color();
  const double help = v.help_code.get();

  PrivateFrame frame;
  const size_t n = boxarray.size();
  create_private("wt", Value::number(wt));
  create_private("wl", Value::number(wl));
  create_private("wh", Value::number(wh));
  create_private("beg_c", Value::number(beg_c));
  create_private("boxarray", item_list_value(boxarray));
  create_private("sysparam", Value::number(0));
  create_private("state", Value::number(2));
  create_private("cursor", Value::number(beg_c));
  create_private("box_row", Value::array(n));
  create_private("box_col", Value::array(n));
  create_private("prime_help", Value::number(help));
  create_private("save_help", Value::number(help));
  create_private("colornorm", Value::text(color(8)));
  create_private("colorhilite", Value::text(color(10)));
  v.box_open.set(true);

  BoxClose close(t.save(wt, wl, wt + wh + 1, wl + kBoxWidth - 1), outer_colour, help);
  set_colornorm();
  t.clear(wt, wl, wt + wh + 1, wl + kBoxWidth - 1);
  t.box(wt, wl, wt + wh + 1, wl + kBoxWidth - 1, v.frame.get());

  // Draw pass: each item draws itself and leaves the cursor on its anchor.
  ItemCalls items;
  for (size_t i = 1; i <= n; ++i) {
    items.call(int(i), 1);
    f.box_row.at(i).set_number(t.cursor_row());
    f.box_col.at(i).set_number(t.cursor_col());
  }

  int state = 2;
  while (state != 0 && state != 4) {
    const int cursor = int_of(f.cursor);
    if (state == 2) {
      if (!KEY_READY()) {
        items.call(cursor, 2);
        READ_KEY();
      }
      const int k = int(v.keystroke.get());
      if (k == key::Enter || ISDATA(k)) {
        state = 3;
      } else if (int_of(v.local_func) == 1) {
        SYSHELP();
      } else if (Q_CHECK()) {
        state = 0;
      } else {
        // The focus call may have moved the focus itself (TO_OK from a list): the unfocus and
        // the move start from the item `cursor` names now.
        items.call(int_of(f.cursor), 3);
        f.cursor.set(MATRIX(int_of(f.cursor), int(v.keystroke.get())));
      }
    } else {
      const Value reply = items.call(cursor, 4);
      const int r = reply.is_num() ? int(reply.num()) : 2;
      state = r == 0 || r == 4 ? r : 2;
    }
    f.state.set(state);
  }
  return state;
}

int MATRIX(int old_curs, int k) {
  const Value* items = fv().boxarray.find();
  if (!items || !items->is_array()) return old_curs;
  const int n = int(items->arr()->size());
  const std::optional<Anchor> here = anchor(old_curs);
  if (!here) return old_curs;
  const int r = term().cursor_row();
  const int c = here->col;

  int best = 0;
  Anchor best_at{};
  auto consider = [&](int i, bool better) {
    if (best == 0 || better) {
      best = i;
      best_at = *anchor(i);
    }
  };
  if (k == key::Left || k == 219) {
    // Before the focused item: left of it, on its row or below; the topmost, then the nearest.
    for (int i = old_curs - 1; i >= 2; --i) {
      auto a = anchor(i);
      if (a && a->col < c && a->row >= r) consider(i, best != 0 && a->row < best_at.row);
    }
  } else if (k == key::Right) {
    // After it: right of it, on its row or above; the lowest, then the nearest.
    for (int i = old_curs + 1; i <= n; ++i) {
      auto a = anchor(i);
      if (a && a->col > c && a->row <= r) consider(i, best != 0 && a->row > best_at.row);
    }
  } else if (k == key::Up) {
    // Before it: above its row, in its column or left of it; the rightmost, then the nearest.
    for (int i = old_curs - 1; i >= 2; --i) {
      auto a = anchor(i);
      if (a && a->row < r && a->col <= c) consider(i, best != 0 && a->col > best_at.col);
    }
  } else if (k == key::Down) {
    // After it: below its row, in its column or right of it; the leftmost, then the nearest.
    for (int i = old_curs + 1; i <= n; ++i) {
      auto a = anchor(i);
      if (a && a->row > r && a->col >= c) consider(i, best != 0 && a->col < best_at.col);
    }
  }
  return best != 0 ? best : old_curs;
}

int TO_OK() {
  const int ok = item_number(kOkItem);
  if (ok > 0) fv().cursor.set(ok - 1);
  put_keys({key::Down});
  return 0;
}

int TO_CAN() {
  const int cancel = item_number(kCancelItem);
  if (cancel > 0) fv().cursor.set(cancel);
  put_keys({key::Down});
  return 0;
}

namespace {

// Gives the terminal's colour back when it ends.
class ColourKept {
 public:
  ColourKept() : colour_(term().color()) {}
  ~ColourKept() { term().set_color(colour_); }
  ColourKept(const ColourKept&) = delete;
  ColourKept& operator=(const ColourKept&) = delete;

 private:
  std::string colour_;
};

// Ok and Cancel: the caption at row wt+wh, column wl+offset; anchor_shift is the anchor's column
// to the right of the caption's start. Activated with Enter, the button replies on_enter(); else 2.
// The help topic is the box's, the colour is kept.
int button(int sysparam, std::string_view caption, int offset, int anchor_shift, int (*on_enter)()) {
  const FrameVars& f = fv();
  Terminal& t = term();
  pv().help_code.set(int_of(f.prime_help));
  ColourKept kept;
  set_colornorm();
  const int row = int_of(f.wt) + int_of(f.wh), col = int_of(f.wl) + offset;
  if (sysparam == 1 || sysparam == 3) {
    t.write(row, col, caption);
    if (sysparam == 1) t.set_cursor(row, col + anchor_shift);
  } else if (sysparam == 2) {
    t.write(row, col, caption, f.colorhilite.get());
  }
  if (sysparam == 4 && keystroke() == key::Enter) return on_enter();
  return 2;
}

}  // namespace

int OK_BUTTON(int sysparam) {
  return button(sysparam, " Ok ", kOkOffset, 1, [] {
    const std::string action = text_of_var("okee_dokee");
    return !action.empty() && yields_true(action) ? 4 : 2;
  });
}

int CAN_BUTTON(int sysparam) {
  return button(sysparam, " Cancel ", kCancelOffset, 0, [] { return 0; });
}

int BOX_TITLE(int sysparam, std::string_view boxtitle) {
  if (sysparam == 1) {
    const FrameVars& f = fv();
    const int row = int_of(f.wt) + 1, col = int_of(f.wl) + 2;
    term().write(row, col, boxtitle);
    term().set_cursor(row, col);
  }
  return 2;
}

namespace {

// Empty as the language's EMPTY() sees it: no value, blanks only, zero, the empty date, false,
// an array without elements.
bool value_is_empty(const Value& v) {
  switch (v.type()) {
    case Type::Char:
    case Type::Memo:
      return v.str().find_first_not_of(" \t\r\n") == std::string::npos;
    case Type::Num: return v.num() == 0;
    case Type::Date: return v.day() == 0;
    case Type::Logic: return !v.logic_value();
    case Type::Array: return v.arr()->empty();
    case Type::Block: return false;
    default: return true;
  }
}

}  // namespace

bool NOT_EMPTY(std::string_view mvar) {
  const Value* v = find_var(mvar);
  if (!v || value_is_empty(*v)) return false;
  TO_OK();
  return true;
}

// ---- Registration ------------------------------------------------------------------------------

void register_dialog_routines() {
  register_routine("multibox", [](Args a) {
    const ArrayRef keep = list_arg(a, 4, "MULTIBOX");  // alive whatever the items do with the variable
    return num(MULTIBOX(int_arg(a, 0), int_arg(a, 1, 17), int_arg(a, 2), int_arg(a, 3, 2), *keep));
  });
  register_routine("matrix", [](Args a) { return num(MATRIX(int_arg(a, 0), int_arg(a, 1))); });
  register_routine("to_ok", [](Args) { return num(TO_OK()); });
  register_routine("to_can", [](Args) { return num(TO_CAN()); });
  register_routine("ok_button", [](Args a) { return num(OK_BUTTON(int_arg(a, 0))); });
  register_routine("can_button", [](Args a) { return num(CAN_BUTTON(int_arg(a, 0))); });
  register_routine("box_title", [](Args a) { return num(BOX_TITLE(int_arg(a, 0), text_arg(a, 1))); });
  register_routine("not_empty", [](Args a) { return Value::logic(NOT_EMPTY(text_arg(a, 0))); });
  register_routine("itemlist", [](Args a) {
    return num(ITEMLIST(int_arg(a, 0), int_arg(a, 1), text_arg(a, 2), text_arg(a, 3), text_arg(a, 4),
                        logic_arg(a, 5)));
  });
  register_routine("filelist", [](Args a) { return num(FILELIST(int_arg(a, 0))); });
  register_routine("fieldlist", [](Args a) { return num(FIELDLIST(int_arg(a, 0))); });
  register_routine("i_func", [](Args a) {
    return num(I_FUNC(int_arg(a, 0), int_arg(a, 1, 1), int_arg(a, 2)));
  });
  register_routine("getfile", [](Args a) { return num(GETFILE(int_arg(a, 0), int_arg(a, 1))); });
  register_routine("g_getfile", [](Args a) { return num(G_GETFILE(int_arg(a, 0))); });
  register_routine("get_exp", [](Args a) {
    return num(GET_EXP(int_arg(a, 0), text_arg(a, 1), int_arg(a, 2), text_arg(a, 3)));
  });
  register_routine("get_k_trim", [](Args a) { return num(GET_K_TRIM(int_arg(a, 0), text_arg(a, 1))); });
  register_routine("genfield", [](Args a) { return num(GENFIELD(int_arg(a, 0), logic_arg(a, 1))); });
  register_routine("filebox", [](Args a) {
    return num(FILEBOX(text_arg(a, 0), text_arg(a, 1), text_arg(a, 2), text_arg(a, 3), logic_arg(a, 4),
                       int_arg(a, 5, 8)));
  });
  register_routine("enter_rc", [](Args a) {
    return Value::text(ENTER_RC(text_arg(a, 0), int_arg(a, 1), int_arg(a, 2), int_arg(a, 3), text_arg(a, 4),
                                text_arg(a, 5)));
  });
}

}  // namespace dv
