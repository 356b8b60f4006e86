// Helpers of the dialog kit's scenario tests: the program state made fresh in a scenario, a title
// item and an Ok action of the tests' own, a dialog context for a box made of the standard items,
// and reading which item of a box is lit on a snapshot.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "platform/expr.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "platform/terminal.h"
#include "shell/dialog.h"
#include "shell/kytutil.h"
#include "shell/state.h"
#include "support/scenario.h"

namespace dv::test {

// The program state as start-up leaves it on the set-up screen (cur_func 0), the routines
// registered. Call inside a Scenario: the file pick lists list its directory.
inline void fresh_state() {
  tables().close_all();
  create_program_state(true);
  register_util_routines();
  pv().cur_func.set(0);
  term().set_color(color(1));
}

// Files of the given names in the current directory, each of `size` bytes.
inline void make_files(std::initializer_list<const char*> names, size_t size = 0) {
  for (const char* n : names) {
    std::ofstream out(n, std::ios::binary);
    out << std::string(size, 'x');
  }
}

// A help file holding one topic: the 512-byte index, entry `topic` pointing at the text after it.
inline void make_help_file(const char* name, int topic, const std::string& text) {
  std::string b(512, '\0');
  const size_t e = 4 * size_t(topic - 1);
  b[e] = char(512 & 0xFF);
  b[e + 1] = char(512 >> 8);
  b[e + 2] = char(text.size() & 0xFF);
  b[e + 3] = char(text.size() >> 8);
  std::ofstream(name, std::ios::binary) << b << text;
}

// Whether menu n's title is lit on the menu bar (the menu is open).
inline bool menu_open(const Snapshot& s, int n) { return s.color(1, 10 * (n - 1) + 1) == "W+/BG"; }

// Whether two snapshots hold the same cells in a rectangle.
inline bool same_cells(const Snapshot& a, const Snapshot& b, int top, int left, int bottom, int right) {
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c)
      if (!(a.cell(r, c) == b.cell(r, c))) return false;
  return true;
}

// The Ok action of the tests' boxes, "do_tst()": counts its runs, notes filename and yields
// ok_result. The title item "tst_title(sysparam)" shows "Test box...".
struct OkAction {
  int runs = 0;
  bool result = true;
  std::string filename_seen;
};
inline OkAction& ok_action() {
  static OkAction a;
  return a;
}
inline void register_test_items() {
  ok_action() = OkAction{};
  register_routine("tst_title", [](std::span<const Value> a) {
    return Value::number(BOX_TITLE(a.empty() || !a[0].is_num() ? 0 : int(a[0].num()), "Test box..."));
  });
  register_routine("do_tst", [](std::span<const Value>) {
    OkAction& o = ok_action();
    ++o.runs;
    const Value* f = find_var("filename");
    o.filename_seen = f && f->is_text() ? f->str() : std::string();
    return Value::logic(o.result);
  });
}

// The dialog context of a box made of the standard items: filename, files "dbf_list", def_ext
// ".DBF", the list at entry 1 row 0, Ok running "do_tst()", the file entry's hooks, for_cond,
// while_cond, k_trim, field_m (the given field names) and field_mvar. REQUIRES: an open frame.
inline void make_context(const std::string& fi_disp, std::initializer_list<const char*> fields = {}) {
  create_private("filename", Value::text(""));
  create_private("files", Value::text("dbf_list"));
  create_private("def_ext", Value::text(".DBF"));
  create_private("cur_el", Value::number(1));
  create_private("rel_row", Value::number(0));
  create_private("okee_dokee", Value::text("do_tst()"));
  create_private("fi_disp", Value::text(fi_disp));
  create_private("fi_done", Value::text("not_empty('filename')"));
  create_private("for_cond", Value::text(""));
  create_private("while_cond", Value::text(""));
  create_private("k_trim", Value::text(""));
  Value& m = create_private("field_m", Value::array(fields.size() + 2));
  size_t i = 0;
  for (const char* f : fields) (*m.arr())[i++] = Value::text(f);
  for (; i < m.arr()->size(); ++i) (*m.arr())[i] = Value::text("");
  create_private("field_mvar", Value::text(""));
}

// Runs MULTIBOX on the call texts, with the context's boxarray holding them.
inline int run_box(int top, int height, int first, std::initializer_list<const char*> items) {
  std::vector<std::string_view> texts(items.begin(), items.end());
  Value& list = create_private("boxarray", box_items(texts));
  const ArrayRef keep = list.arr();
  return MULTIBOX(top, 17, height, first, *keep);
}

// Where an item shows that it has the focus: its value or caption in the highlight colour.
struct Spot {
  const char* name;
  int row, col;
};

// The name of the item lit on the snapshot: the first spot in the highlight colour (color10's
// "B/BG"); a list (name "list", its window rows top..bottom at column col) counts only when no
// other spot is lit, since its bar stays drawn after the focus leaves it. "" when none is lit.
inline std::string lit(const Snapshot& s, std::span<const Spot> spots, const Spot* list = nullptr,
                       int list_bottom = 0) {
  for (const Spot& p : spots)
    if (s.color(p.row, p.col) == "B/BG") return p.name;
  if (list)
    for (int r = list->row; r <= list_bottom; ++r)
      if (s.color(r, list->col) == "B/BG") return std::string(list->name) + "@" + std::to_string(r - list->row);
  return "";
}

}  // namespace dv::test
