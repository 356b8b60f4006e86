// Applying the view to the work areas (SETUP) under the rebuild flags, filling a field list with
// a table's fields (ALL_FIELDS), lighting the current table's name (HI_CUR, DEHI_CUR), and the key
// of the order that will control a channel once the view is applied (controlling_key).
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/expr.h"
#include "platform/files.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "platform/terminal.h"
#include "shell/kytutil.h"
#include "shell/state.h"
#include "view/view.h"
#include "view/view_internal.h"

namespace dv {

using namespace view;

namespace {

// Tells what stopped SETUP: the message waits in view_err for the next screen, and the flag of
// the step stays raised so that the next SETUP tries the step again.
void stop_with(const LogicVar& flag, const std::string& message) {
  pv().view_err.set(message);
  flag.set(true);
}

// A text compiled as the user's own (it may call the library and the check digit only): a
// relation key or a filter, typed on the set-up screen or read from a view file.
std::optional<Expr> compile_user(const std::string& text) {
  return Expr::compile(text, Origin::User);
}

void build_field_list() {
  Array& list = pv().field_list.get();
  size_t next = 0;
  for (int ch = 1; ch <= kChannels && next < list.size(); ++ch) {
    const std::string name = table(ch);
    if (name.empty()) break;
    const Array& names = fields(ch);
    const int used = AFULL(names);
    const std::string prefix = ch == 1 ? std::string() : NAME(name) + "->";
    for (int i = 1; i <= used && next < list.size(); ++i)
      list[next++] = Value::text(prefix + entry(names, i));
  }
  for (; next < list.size(); ++next) list[next] = Value::text("");
}

// Opens every listed index file of each channel in list order, order 1 controlling. False (with
// view_err set and need_ntx raised again) at the first file that is missing or will not open.
bool open_index_lists() {
  Workspace& ws = tables();
  for (int ch = 1; ch <= kChannels && !table(ch).empty(); ++ch) {
    const Array& list = ntx(ch);
    const int used = AFULL(list);
    if (used == 0) continue;
    ws.select(ch);
    for (int i = 1; i <= used; ++i) {
      const std::string name = rtrim(entry(list, i));
      if (!find_existing(name)) {
        stop_with(pv().need_ntx, "Can't open index file " + name);
        return false;
      }
    }
    WorkArea& a = ws.current();
    a.close_indexes();  // the structural index stays, ahead of the listed files
    for (int i = 1; i <= used; ++i) {
      const std::string name = rtrim(entry(list, i));
      if (!a.open_index(name)) {
        stop_with(pv().need_ntx, "Can't open index file " + name);
        return false;
      }
    }
    a.set_order(1);
  }
  return true;
}

// Sets the relation list in the work areas. False (view_err set, need_relat raised again) when a
// key does not compile or evaluate in its source area, or its target is not open.
bool set_relations() {
  const ProgramVars& v = pv();
  Workspace& ws = tables();
  for (int area = 1; area <= kChannels - 1; ++area) ws.area(area).clear_relations();
  const Array& s = v.s_relate.get();
  const Array& k = v.k_relate.get();
  const Array& t = v.t_relate.get();
  for (int i = 1; i <= AFULL(k); ++i) {
    const std::string key = entry(k, i);
    const std::string bad = "Invalid relation key " + key;
    const int source = channel_of(entry(s, i));
    const std::string target_text = entry(t, i);
    const int target = target_text.empty() ? 0 : ws.find_alias(upper(rtrim(target_text.substr(1))));
    if (source == 0 || target == 0 || !ws.area(source).used()) {
      stop_with(v.need_relat, bad);
      return false;
    }
    ws.select(source);
    std::optional<Expr> e = compile_user(key);
    if (!e) {
      stop_with(v.need_relat, bad);
      return false;
    }
    try {
      e->eval();
    } catch (const EvalError&) {
      stop_with(v.need_relat, bad);
      return false;
    }
    if (!ws.current().set_relation(target, RecordExpr(*e))) {
      stop_with(v.need_relat, bad);
      return false;
    }
  }
  ws.select(1);
  try {
    if (ws.current().used()) ws.current().go_top();  // the related areas follow the first record
  } catch (const EvalError& err) {
    for (int area = 1; area <= kChannels - 1; ++area) ws.area(area).clear_relations();
    stop_with(v.need_relat, std::string("Invalid relation key: ") + err.what());
    return false;
  }
  return true;
}

// Sets the non-empty filters. False (view_err set, need_filtr raised again) at a filter that does
// not compile or does not give a logical value.
bool set_filters() {
  Workspace& ws = tables();
  for (int ch = 1; ch <= kChannels && !table(ch).empty(); ++ch) {
    const std::string text = filter(ch);
    if (text.empty()) continue;
    ws.select(ch);
    const std::string bad = "Invalid filter " + text;
    std::optional<Expr> e = compile_user(text);
    if (!e) {
      stop_with(pv().need_filtr, bad);
      return false;
    }
    WorkArea& a = ws.current();
    if (!a.used()) continue;  // nothing to filter (the view keeps its tables open)
    try {
      e->eval_logic();
      a.set_filter(RecordExpr(*e));
      a.go_top();
    } catch (const EvalError&) {
      a.clear_filter();
      stop_with(pv().need_filtr, bad);
      return false;
    }
  }
  return true;
}

// The key text of the first tag of an index file, read without adding its orders to the work
// area ("" when it cannot be read or has no tag).
std::string first_tag_key(WorkArea& a, const std::string& listed) {
  if (!a.used()) return {};
  const std::vector<std::string> keys = a.index_file_keys(listed);
  return keys.empty() ? std::string() : keys.front();
}

void write_current_name(int colour) {
  const ProgramVars& v = pv();
  const int area = int(v.cur_area.get());
  if (area < 1 || area > kChannels) return;
  const Value* column = find_var("column");
  if (!column || !column->is_array() || column->arr()->size() < size_t(area)) return;
  const Value& col = (*column->arr())[size_t(area - 1)];
  const Value* row_a = find_var("row_a");
  if (!col.is_num() || !row_a || !row_a->is_array() || row_a->arr()->empty() ||
      !(*row_a->arr())[0].is_num())
    return;  // the set-up screen has not laid out its slots yet
  term().write(int((*row_a->arr())[0].num()), int(col.num()) + 2, PAD(NAME(v.cur_dbf.get()), 8),
               color(colour));
}

}  // namespace

int SETUP() {
  const ProgramVars& v = pv();
  STAT_MSG("Setting View");
  if (v.need_field.get()) {
    v.need_field.set(false);
    build_field_list();
  }
  if (v.need_ntx.get()) {
    v.need_ntx.set(false);
    if (!open_index_lists()) return 0;  // "Setting View" stays until the message is shown
  }
  if (v.need_relat.get()) {
    v.need_relat.set(false);
    if (!set_relations()) return 0;
  }
  if (v.need_filtr.get()) {
    v.need_filtr.set(false);
    if (!set_filters()) return 0;
  }
  STAT_MSG("");
  return 0;
}

int ALL_FIELDS(int work_area, Array& field_a) {
  STAT_MSG("Reading file structure");
  pv().need_field.set(true);
  Workspace& ws = tables();
  ws.select(work_area);
  const WorkArea& a = ws.current();
  const size_t n = std::min(field_a.size(), size_t(a.field_count()));
  for (size_t i = 0; i < field_a.size(); ++i)
    field_a[i] = Value::text(i < n ? a.field(int(i)).name : std::string());
  STAT_MSG("");
  return 0;
}

int HI_CUR() {
  write_current_name(2);
  return 0;
}

int DEHI_CUR() {
  write_current_name(1);
  return 0;
}

std::string controlling_key(int channel) {
  if (channel < 1 || channel > kChannels) return {};
  WorkArea& a = tables().area(channel);
  if (!pv().need_ntx.get() || AFULL(ntx(channel)) == 0) return a.order_key(a.order());
  if (a.order_count() > 0 && a.order_structural(1)) return a.order_key(1);
  return first_tag_key(a, rtrim(entry(ntx(channel), 1)));
}

}  // namespace dv
