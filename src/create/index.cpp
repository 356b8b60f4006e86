// The index builder (Create > Index): the dialog, its items and hooks, and its Ok action, which
// has the table layer build the file (see create/index_builder.h).
#include "create/index_builder.h"

#include <optional>
#include <string>

#include "platform/expr.h"
#include "platform/files.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "platform/terminal.h"
#include "shell/dialog.h"
#include "shell/kytutil.h"
#include "shell/routine_args.h"
#include "shell/state.h"
#include "view/view.h"

namespace dv {

namespace {

constexpr int kMaxFiles = 14;
constexpr size_t kMaxCharKey = 240;  // the longest character key a compound index holds

// Element i (from 1) of a number array variable; 0 when there is none.
int number_at(std::string_view array, size_t i) {
  const Value* a = find_var(array);
  if (!a || !a->is_array() || i < 1 || i > a->arr()->size()) return 0;
  const Value& e = (*a->arr())[i - 1];
  return e.is_num() ? int(e.num()) : 0;
}

// The index entry under the set-up cursor of a channel: its list, its number in the list, and
// where the screen shows it.
struct CursorEntry {
  Array* list = nullptr;
  int element = 0;
  int row = 0, col = 0;

  std::string text() const {
    if (!list || element < 1 || size_t(element) > list->size()) return {};
    return text_of((*list)[size_t(element - 1)]);
  }
  void set(const std::string& name) const {
    if (list && element >= 1 && size_t(element) <= list->size())
      (*list)[size_t(element - 1)] = Value::text(name);
  }
  // The entry's base name, 8 columns wide, in colour n.
  void draw(int n) const {
    if (row > 0) term().write(row, col + 2, PAD(NAME(text()), 8), color(n));
  }
};

CursorEntry cursor_entry(int ch) {
  const std::string digit = std::to_string(ch);
  CursorEntry e;
  if (Value* list = find_var("ntx" + digit); list && list->is_array()) e.list = list->arr().get();
  e.element = number_at("_el" + digit, 2);
  e.row = number_at("_cr" + digit, 2);
  e.col = number_at("column", size_t(ch));
  return e;
}

std::string chosen_name() { return index_file_name(text_of_var("filename")); }

// A .cdx file made in the current directory joins ntx_list when the list has a free entry.
void add_to_ntx_list(const std::string& name, bool existed) {
  if (!upper(name).ends_with(upper(kIndexExtension))) return;
  if (existed || !file_exists(NAME(name) + std::string(kIndexExtension))) return;
  Array& list = pv().ntx_list.get();
  const int used = AFULL(list);
  if (size_t(used) >= list.size()) return;
  list[size_t(used)] = Value::text(name);
  ARRAY_SORT(list);
}

// The key's value on the current record (blank fields at end of file); nullopt when it cannot be
// evaluated.
std::optional<Value> key_value(const std::string& key) {
  std::optional<Expr> e = Expr::compile(key, Origin::User);
  if (!e) return std::nullopt;
  try {
    return e->eval();
  } catch (const EvalError&) {
    return std::nullopt;
  }
}

bool key_valid(const std::string& key) {
  const std::string type = type_of(key, Origin::User);
  if (type != "C" && type != "N" && type != "D") return false;
  if (type != "C") return true;
  std::optional<Value> v = key_value(key);
  return v && v->is_text() && v->str().size() <= kMaxCharKey;
}

}  // namespace

std::string index_file_name(std::string_view entry_text) {
  // A pick-list entry: name (12), "-", six digits or asterisks, "K".
  if (entry_text.size() == 20 && entry_text[12] == '-' && entry_text[19] == 'K')
    return rtrim(entry_text.substr(0, 12));
  return rtrim(entry_text);
}

int MAKE_NTX() {
  const ProgramVars& v = pv();
  const int ch = int(v.cur_area.get());
  if (ch < 1 || ch > kChannels) return 0;
  const CursorEntry entry = cursor_entry(ch);
  const std::string at_cursor = entry.text();
  entry.draw(2);

  Workspace& ws = tables();
  ws.select(ch);
  ws.current().clear_filter();
  ws.current().close_indexes();
  v.need_filtr.set(true);
  v.need_ntx.set(true);
  NOT_TARGET(ch, false);
  ws.select(ch);

  PrivateFrame frame;  // the dialog context lives until the box has closed
  create_private("filename", Value::text(at_cursor));
  create_private("cur_el", Value::number(1));
  create_private("rel_row", Value::number(0));
  create_private("files", Value::text("ntx_list"));
  create_private("def_ext", Value::text(kIndexExtension));
  const bool named = !index_file_name(at_cursor).empty();
  create_private("k_exp", Value::text(named ? NTX_KEY(index_file_name(at_cursor)) : ""));
  const int bcur = named ? 4 : dialogs::kIndex.first_focus;
  create_private("bcur", Value::number(bcur));
  Value& items = create_private("boxarray", box_items(dialogs::kIndex.items));
  create_private("fi_disp", Value::text("ntx_exist()"));
  create_private("fi_done", Value::text("ntx_done()"));
  create_private("okee_dokee", Value::text("do_index()"));

  const int done = MULTIBOX(dialogs::kIndex.top, 17, dialogs::kIndex.height, bcur, *items.arr());
  const std::string name = chosen_name();
  // The channel's list is looked up by file, not only by spelling, so that one file is never
  // listed twice (a typed "cust.cdx" and the pick list's "CUST.CDX" are one file).
  const bool listed = ASEEK(*entry.list, name) != 0 || DUP_NTX(name) == ch;
  if (done == 4 && !name.empty() && entry.list && !listed &&
      (v.n_files.get() < kMaxFiles || !rtrim(at_cursor).empty())) {
    if (rtrim(at_cursor).empty()) v.n_files.set(v.n_files.get() + 1);
    entry.set(name);
  }
  entry.draw(1);
  return 0;
}

int NTX_TITLE(int sysparam) {
  return BOX_TITLE(sysparam, "Index " + file_name_of(pv().cur_dbf.get()) + " to...");
}

int NTX_GETFIL(int sysparam) { return GETFILE(sysparam, 4); }

int NTX_EXP(int sysparam) { return GET_EXP(sysparam, "KEY    ", 6, "k_exp"); }

int NTX_EXIST() {
  if (text_of_var("k_exp").empty()) set_var("k_exp", Value::text(NTX_KEY(chosen_name())));
  NTX_GETFIL(3);
  NTX_EXP(3);
  return 0;
}

bool NTX_DONE() {
  const std::string name = chosen_name();
  if (name.empty()) return false;
  if (file_exists(name) && text_of_var("k_exp").empty()) {
    set_var("k_exp", Value::text(NTX_KEY(name)));
    NTX_EXP(3);
  }
  if (text_of_var("k_exp").empty())
    put_keys({24});
  else
    TO_OK();
  return true;
}

bool DO_INDEX() {
  const ProgramVars& v = pv();
  const int ch = int(v.cur_area.get());
  const std::string name = chosen_name();
  const std::string key = rtrim(text_of_var("k_exp"));
  if (name.empty()) {
    ERROR_MSG("Index file not selected");
    return false;
  }
  if (const int owner = DUP_NTX(name); owner != 0 && owner != ch) {
    ERROR_MSG("Index in use by another data file");
    return false;
  }
  if (key.empty()) {
    ERROR_MSG("Index key not entered");
    return false;
  }
  Workspace& ws = tables();
  ws.select(ch);
  if (!key_valid(key)) {
    ERROR_MSG("Key expression not valid");
    return false;
  }

  STAT_MSG("Generating index file");
  const bool existed = file_exists(NAME(name) + std::string(kIndexExtension));
  WorkArea& area = ws.current();
  TableStatus built;
  try {
    built = area.create_index(name, key);
    if (built) built = area.commit();  // the table's header flag with the new file
  } catch (const EvalError& e) {  // the key failed on some record: nothing was written
    built = TableStatus::failure(std::string("Key expression not valid: ") + e.what());
  }
  area.close_indexes();
  if (!built) {
    ERROR_MSG(built.message);
    return false;
  }
  add_to_ntx_list(name, existed);
  STAT_MSG("File indexed");
  return true;
}

void register_index_routines() {
  register_routine("MAKE_NTX", [](Args) { return num(MAKE_NTX()); });
  register_routine("NTX_TITLE", [](Args a) { return num(NTX_TITLE(int_arg(a, 0))); });
  register_routine("NTX_GETFIL", [](Args a) { return num(NTX_GETFIL(int_arg(a, 0))); });
  register_routine("NTX_EXP", [](Args a) { return num(NTX_EXP(int_arg(a, 0))); });
  register_routine("NTX_EXIST", [](Args) { return num(NTX_EXIST()); });
  register_routine("NTX_DONE", [](Args) { return Value::logic(NTX_DONE()); });
  register_routine("DO_INDEX", [](Args) { return Value::logic(DO_INDEX()); });
}

}  // namespace dv
