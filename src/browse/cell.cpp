// Cell editing: a cell of the browse edited in place and, when the value changed, written as one
// short transaction on the column table's record: (append,) lock with retries, write, commit all
// work areas, unlock. No lock is held while the user types.
#include <algorithm>
#include <optional>
#include <string>

#include "browse/browse.h"
#include "browse/browse_run.h"
#include "platform/components.h"
#include "platform/expr.h"
#include "platform/keyboard.h"
#include "platform/table.h"
#include "platform/terminal.h"
#include "shell/kytnet.h"
#include "shell/kytutil.h"
#include "shell/state.h"

namespace dv {

namespace {

// Texts longer than this scroll inside a window of this width (the grid of an 80-column screen).
constexpr int kScrollWidth = 78;

// The key expression of the selected work area's order, compiled; nullopt when there is none or
// it does not compile.
std::optional<Expr> key_expr(const std::string& key_text) {
  if (key_text.empty()) return std::nullopt;
  try {
    return Expr::compile(key_text, Origin::User);
  } catch (const EvalError&) {
    return std::nullopt;
  }
}

// The value of the key expression on the selected work area's current record; nullopt when there
// is no expression or it cannot be evaluated.
std::optional<Value> key_value(const std::optional<Expr>& key) {
  if (!key) return std::nullopt;
  try {
    return key->eval();
  } catch (const EvalError&) {
    return std::nullopt;
  }
}

// Exactly the same key: same type and the same contents.
bool same_key(const std::optional<Value>& a, const std::optional<Value>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  if (a->type() != b->type()) return false;
  switch (a->type()) {
    case Type::Char:
    case Type::Memo: return a->str() == b->str();
    case Type::Num: return a->num() == b->num();
    case Type::Date: return a->day() == b->day();
    case Type::Logic: return a->logic_value() == b->logic_value();
    default: return true;
  }
}

// The picture of the entry field: a long text scrolls in 78 columns, and never reaches past the
// grid's right edge.
std::string picture_for(const Value& v, int col) {
  if (!v.is_text()) return {};
  const int room = std::max(term().max_col() - col, 1);
  const int len = int(v.str().size());
  int window = len > kScrollWidth ? kScrollWidth : len;
  if (window > room) window = room;
  return window < len ? "@S" + std::to_string(window) : std::string();
}

// Puts back the edit settings DOGET changes, however it ends.
class EditSettings {
 public:
  EditSettings() : exit_(exit_at_ends()) {
    set_exit_at_ends(true);
    ins_ = bind_key(key::Ins, [] { TOG_INSERT(); });
    XKEY_CLEAR();
  }
  ~EditSettings() {
    set_exit_at_ends(exit_);
    bind_key(key::Ins, ins_);
    XKEY_NORM();
  }
  EditSettings(const EditSettings&) = delete;
  EditSettings& operator=(const EditSettings&) = delete;

 private:
  bool exit_;
  KeyAction ins_;
};

}  // namespace

int DOGET(Browse& b, bool append_mode, std::string_view alias) {
  EditSettings settings;
  Workspace& ws = tables();
  bool key_changed = false;
  int ended = 0;
  {
    Workspace::Selected keep(ws, ws.selected());  // the main table again when the edit is over
    if (!alias.empty()) {
      if (int n = ws.find_alias(alias)) ws.select(n);
    }
    WorkArea& a = ws.current();
    const std::optional<Expr> key = key_expr(a.order_key(a.order()));
    const std::optional<Value> key_before = key_value(key);

    const BrowseColumn& column = b.column(b.col_pos());
    const Value value = column.get ? column.get() : Value::text("");
    EntryField field{b.cell_row(), b.cell_col(), value, picture_for(value, b.cell_col())};
    field.invalid = [] { ERROR_MSG("Invalid date"); };
    const EntryResult r = read_entry(field);
    ended = r.key;
    if (pv().error_on.get()) ERROR_OFF();
    if (r.changed && column.set) {
      bool ok = true;
      // In append mode the cell stands on the append row: a value typed there always makes a new
      // record, never lands in one that another user appended meanwhile.
      if (append_mode) ok = NETAPPBLANK();
      if (ok) ok = NETRLOCK();
      if (ok) {
        column.set(r.value);
        TableStatus st = ws.commit_all();
        a.unlock();
        if (!st) ERRMSG("Unable to write the record;" + st.message);
        if (!append_mode && key) key_changed = !same_key(key_before, key_value(key));
      }
    }
  }
  if (key_changed) {
    FRESHORDER(b);
    return 0;  // the key that ended the edit is dropped
  }
  b.refresh_current();
  b.force_stable();
  return EXITKEY(append_mode, ended);
}

int EXITKEY(bool append_mode) { return EXITKEY(append_mode, last_key()); }

int EXITKEY(bool append_mode, int ended_key) {
  int result = 0;
  if (ended_key == key::PgDn)
    result = append_mode ? 0 : key::Down;
  else if (ended_key == key::PgUp)
    result = append_mode ? 0 : key::Up;
  else if (ended_key == key::Enter || ISDATA(ended_key))
    result = key::Right;
  else if (ended_key == key::Up || ended_key == key::Down || menu_key_of(ended_key) != 0)
    result = ended_key;
  pv().keystroke.set(result);
  return result;
}

}  // namespace dv
