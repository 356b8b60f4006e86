// The browse's companions around its grid: the skip action over the main table, the empty-table
// test, the re-read that finds the current record again, the status row and the insert mark.
#include <algorithm>
#include <string>

#include "browse/browse.h"
#include "browse/browse_run.h"
#include "platform/components.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "platform/terminal.h"
#include "shell/kytutil.h"
#include "shell/state.h"

namespace dv {

namespace browse_detail {

namespace {
Run* g_running = nullptr;
}  // namespace

void set_running(Run* r) { g_running = r; }

WorkArea& main_table() {
  Workspace& ws = tables();
  return g_running ? ws.area(g_running->main_area) : ws.current();
}

bool past_last(WorkArea& a) { return a.eof() || a.recno() == a.record_count() + 1; }

int area_of(std::string_view alias) {
  Workspace& ws = tables();
  return alias.empty() ? ws.selected() : ws.find_alias(alias);
}

}  // namespace browse_detail

using browse_detail::past_last;

namespace {

// Gives back the cursor's place and shape, the colour and the selected work area.
class ScreenState {
 public:
  ScreenState()
      : t_(term()), row_(t_.cursor_row()), col_(t_.cursor_col()), shape_(t_.cursor_shape()),
        colour_(t_.color()), area_(tables().selected()) {}
  ~ScreenState() {
    tables().select(area_);
    t_.set_color(colour_);
    t_.set_cursor(row_, col_);
    t_.set_cursor_shape(shape_);
  }
  ScreenState(const ScreenState&) = delete;
  ScreenState& operator=(const ScreenState&) = delete;

 private:
  Terminal& t_;
  int row_, col_;
  CursorShape shape_;
  std::string colour_;
  int area_;
};

// The filter text of channel n ("" when there is no such channel).
std::string channel_filter(int n) {
  if (n < 1 || n > kChannels) return {};
  return text_of_var("kf" + std::to_string(n));
}

}  // namespace

int SKIPPED(int n, bool append_mode) {
  WorkArea& a = browse_detail::main_table();
  int count = 0;
  if (!a.used() || a.record_count() == 0) return 0;
  if (n == 0) {
    a.skip(0);  // re-read: other users' changes to the record show
    return 0;
  }
  if (n > 0) {
    if (past_last(a)) return 0;  // on the append row already
    while (count < n) {
      a.skip(1);
      if (a.eof()) {
        if (append_mode)
          ++count;  // the append row is the step
        else
          a.skip(-1);  // back onto the last record
        break;
      }
      ++count;
    }
    return count;
  }
  while (count > n) {
    a.skip(-1);
    if (a.bof()) break;
    --count;
  }
  return count;
}

bool EMPTYFILE() {
  WorkArea& a = tables().current();
  if (!a.used()) return true;
  return a.record_count() == 0 || (past_last(a) && a.bof());
}

void FRESHORDER(Browse& b) {
  WorkArea& a = browse_detail::main_table();
  const uint32_t rec = a.recno();
  b.refresh_all();
  b.force_stable();
  if (rec == a.record_count() + 1) return;  // the append row: nothing to find again
  if (a.recno() != rec) b.set_hit_top(false);
  while (a.recno() != rec && !b.hit_top()) {
    b.up();
    b.force_stable();
  }
}

int SHOW_INSERT() {
  Terminal& t = term();
  const int row = t.cursor_row(), col = t.cursor_col();
  t.write(9, 4, insert_mode() ? "<Insert>" : "        ", color(7));
  t.set_cursor(row, col);
  return 0;
}

int TOG_INSERT() {
  Terminal& t = term();
  set_insert_mode(!insert_mode());
  const CursorShape shape = t.cursor_shape();
  t.set_cursor_shape(CursorShape::Hidden);
  SHOW_INSERT();
  t.set_cursor_shape(shape);
  return 0;
}

int STATLINE(Browse& b, bool append_mode, std::string_view alias) {
  ScreenState keep;
  Terminal& t = term();
  Workspace& ws = tables();
  t.set_cursor_shape(CursorShape::Hidden);
  if (!alias.empty()) {
    if (int n = ws.find_alias(alias)) ws.select(n);
  }
  t.set_color(color(7));
  SHOW_INSERT();
  WorkArea& a = ws.current();
  t.write(9, 16, channel_filter(ws.selected()).empty() ? "        " : "<Filter>");
  const bool record_shown = a.used() && !past_last(a);
  t.write(9, 28, record_shown && a.deleted() ? "<Deleted>" : "         ");
  std::string label = (alias.empty() ? std::string(10, ' ') : LPAD(std::string(alias) + "->", 10)) + "Record ";
  std::string where;
  int longer = 0;  // columns the position needs beyond its 15
  if (EMPTYFILE() && !append_mode) {
    where = "<none>" + std::string(15, ' ');
  } else if (!record_shown) {
    where = std::string(16, ' ') + (append_mode ? "<new>" : "<eof>");
  } else {
    std::string pos = std::to_string(a.recno()) + "/" + std::to_string(a.record_count());
    longer = std::max(0, int(pos.size()) - 15);
    where = PAD(pos, 15 + size_t(longer)) + (b.hit_top() ? " <bof>" : b.hit_bottom() ? " <eof>" : "      ");
  }
  // A position longer than its 15 columns (tables of more than 9,999,999 records) moves the label
  // and itself to the left into the blank columns before them, so that it is never cut.
  int at = 41 - longer;
  while (at < 37 && !label.empty() && label[0] == ' ') {
    label.erase(0, 1);
    ++at;
  }
  if (at > 37) t.write(9, 37, std::string(size_t(at - 37), ' '));
  t.write(9, at, label + where);
  return 0;
}

}  // namespace dv
