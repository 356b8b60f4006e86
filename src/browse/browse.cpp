// The browse screen: the grid of records below the set-up screen's table band, its keys, the
// append row, the deleted mark, Seek again and the Move menu, and the refresh every 5 seconds of
// idle so that other users' changes show.
//
// Screen (a 43-row screen): rows 4 to 7 stay as the set-up screen drew them; a frame from row 8
// to the last row but one; row 9 the status row; the grid from row 10 (headings, one line or two
// for related fields, the heading separator, the data rows) to the footing separator on the
// frame's bottom row. The last row of the screen is not touched.
#include <memory>
#include <string>

#include "browse/browse.h"
#include "browse/browse_run.h"
#include "browse/move.h"
#include "platform/components.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "platform/terminal.h"
#include "shell/kythelp.h"
#include "shell/kytnet.h"
#include "shell/kytutil.h"
#include "shell/state.h"

namespace dv {

namespace {

using browse_detail::CellColumn;
using browse_detail::past_last;
using browse_detail::Run;

constexpr double kRefreshSeconds = 5;
// The idle loop reads keys with waits this short: a key is acted on at once, and the refresh is
// never late by more than this.
constexpr double kIdleWait = 0.05;
constexpr std::string_view kMemoCell = "  <Memo>  ";

// Entry 1 of an array variable as a text ("" when there is none).
std::string first_entry(const std::string& array) {
  const Value* v = find_var(array);
  if (!v || !v->is_array() || v->arr()->empty()) return {};
  return rtrim(text_of(v->arr()->front()));
}

CellColumn describe(const std::string& entry, int main_area) {
  Workspace& ws = tables();
  CellColumn c;
  c.entry = entry;
  std::string name = entry;
  const size_t arrow = entry.find("->");
  if (arrow != std::string::npos) {
    c.alias = entry.substr(0, arrow);
    name = entry.substr(arrow + 2);
  }
  c.area = c.alias.empty() ? main_area : ws.find_alias(c.alias);
  if (c.area != 0 && ws.area(c.area).used()) {
    WorkArea& a = ws.area(c.area);
    c.field = a.field_index(name);
    if (c.field >= 0) c.type = a.field(c.field).type;
  }
  return c;
}

// The grid column of a field-list entry: read and written through the field of its table.
BrowseColumn grid_column(const CellColumn& c) {
  BrowseColumn col;
  col.heading = c.alias.empty() ? c.entry : c.alias + "->;" + c.entry.substr(c.alias.size() + 2);
  if (c.type == 'M') {
    col.get = [] { return Value::text(kMemoCell); };
    return col;
  }
  if (c.field < 0) {
    col.get = [] { return Value::text(""); };
    return col;
  }
  const int area = c.area, field = c.field;
  col.get = [area, field] {
    Value v;
    if (!tables().area(area).get(field, v)) v = Value::text("");
    return v;
  };
  col.set = [area, field](const Value& v) {
    TableStatus st = tables().area(area).put(field, v);
    if (!st) ERRMSG("Unable to write the field;" + st.message);
  };
  return col;
}

// Gives back, however the browse ends, what it changed: the screen rows it covered, the colour,
// the cursor, the running browse.
class BrowseExit {
 public:
  BrowseExit(const ScreenImage& saved, std::string colour, CursorShape shape)
      : saved_(saved), colour_(std::move(colour)), shape_(shape) {}
  ~BrowseExit() {
    Terminal& t = term();
    t.restore(saved_);
    t.set_color(colour_);
    t.set_cursor_shape(shape_);
    pv().curs_on.set(shape_ != CursorShape::Hidden);
    STAT_MSG("");
    browse_detail::set_running(nullptr);
  }
  BrowseExit(const BrowseExit&) = delete;
  BrowseExit& operator=(const BrowseExit&) = delete;

 private:
  const ScreenImage& saved_;
  std::string colour_;
  CursorShape shape_;
};

class BrowseScreen {
 public:
  void run();

 private:
  void start();
  void lay_out();
  void act(int key);
  void bottom_rule();
  bool append_row_moved();
  void reopen_append_row();
  bool idle_until_key();
  bool resized() const { return term().rows() != laid_rows_ || term().cols() != laid_cols_; }
  void refresh();
  void seek_again();
  void move();
  void after_move(uint32_t before);
  void toggle_deleted();
  void edit_cell();
  void show_cursor(bool on) {
    term().set_cursor_shape(on ? CursorShape::Normal : CursorShape::Hidden);
    pv().curs_on.set(on);
  }
  const CellColumn& current_column() const { return run_.columns[size_t(grid_->col_pos() - 1)]; }
  WorkArea& main_area() { return tables().area(run_.main_area); }

  Run run_;
  std::unique_ptr<Browse> grid_;
  std::string title_name_;
  Array move_inputs_;
  bool has_pending_ = false;  // keystroke holds the next key already: no read before it is acted on
  bool redraw_ = false;
  bool done_ = false;
  double last_refresh_ = 0;
  int help_code_ = 0;
  int sep_row_ = 11;                   // the row of the frame's junctions under the headings
  int laid_rows_ = 0, laid_cols_ = 0;  // the screen size the grid was laid out for
};

void BrowseScreen::start() {
  const ProgramVars& v = pv();
  Terminal& t = term();
  Workspace& ws = tables();
  move_inputs_ = Array(4, Value::text(""));
  int sep_row = 11;
  std::string list_name;
  if (int(v.func_sel.get()) == 1) {
    const int k = int(v.cur_area.get());
    run_.main_area = k;
    run_.single = true;
    list_name = "field_n" + std::to_string(k);
    v.cur_ntx.set(first_entry("ntx" + std::to_string(k)));
    title_name_ = file_name_of(v.cur_dbf.get());
  } else {
    run_.main_area = 1;
    run_.single = false;
    list_name = "field_list";
    v.cur_ntx.set(first_entry("ntx1"));
    title_name_ = file_name_of(text_of(v.dbf.at(1)));
    const Array& list = v.field_list.get();
    const int used = AFULL(list);
    if (used > 0 && text_of(list[size_t(used - 1)]).find("->") != std::string::npos) sep_row = 12;
  }
  ws.select(run_.main_area);
  if (!main_area().used()) return;  // no table: nothing to browse (the main loop checks first)
  if (past_last(main_area())) main_area().go_top();
  run_.append_mode = false;
  t.set_color(color(7));

  const Value* list = find_var(list_name);
  if (list && list->is_array()) {
    for (const Value& e : *list->arr()) {
      std::string entry = rtrim(text_of(e));
      if (entry.empty()) break;
      run_.columns.push_back(describe(entry, run_.main_area));
    }
  }
  sep_row_ = sep_row;
  STAT_MSG("");
  lay_out();
  if (run_.single && main_area().record_count() == 0) {
    has_pending_ = true;  // an empty table opens on the append row
    v.keystroke.set(key::Down);
  }
}

// The grid and its frame, for the screen's size: at the start, and again when the grid was
// fitted to a resized terminal (the cursor's record stays current; the grid starts on its first
// column). Laid out again, the browse also clears the last row, which held what the old size
// showed there, and draws the rule under the menu titles across the new width.
void BrowseScreen::lay_out() {
  Terminal& t = term();
  const ProgramVars& v = pv();
  const bool again = laid_rows_ != 0;
  laid_rows_ = t.rows();
  laid_cols_ = t.cols();
  const int last = t.max_row() - 1;
  BrowseSource source;
  source.skip = [this](int n) { return SKIPPED(n, run_.append_mode); };
  source.go_top = [this] { main_area().go_top(); };
  source.go_bottom = [this] { main_area().go_bottom(); };
  grid_ = std::make_unique<Browse>(Rect{10, 1, last, t.max_col() - 1}, source, "\xCD\xD1\xCD", " \xB3 ",
                                   "\xCD\xCF\xCD");
  for (const CellColumn& c : run_.columns) grid_->add_column(grid_column(c));
  t.clear(8, 0, again ? t.max_row() : last, t.max_col());
  if (again) {
    const Cell rule = t.cell(2, 0);  // up to the last column but one, as start-up draws it
    t.write(2, 0, std::string(std::size_t(std::max(t.max_col(), 0)), char(rule.ch)) + " ", rule.attr);
  }
  t.box(8, 0, last, t.max_col(), v.frame.get());
  t.write(sep_row_, 0, "\xC6");
  t.write(sep_row_, t.max_col(), "\xB5");
}

void BrowseScreen::run() {
  const ProgramVars& v = pv();
  Terminal& t = term();
  last_refresh_ = clock_seconds();
  const CursorShape shape = t.cursor_shape();
  t.set_cursor_shape(CursorShape::Hidden);
  v.curs_on.set(false);
  help_code_ = int(v.help_code.get());
  const ScreenImage saved = t.save(8, 0, t.max_row() - 1, t.max_col());
  BrowseExit exit(saved, t.color(), shape);
  browse_detail::set_running(&run_);
  start();
  if (run_.columns.empty()) return;

  while (!done_) {
    if (resized()) {
      lay_out();
      if (run_.append_mode) {
        run_.append_mode = false;
        show_cursor(false);
        main_area().go_bottom();
      }
    }
    if (!has_pending_) {
      while (!grid_->stabilize()) {
        if (int k = poll_key()) {
          v.keystroke.set(k);
          has_pending_ = true;
          break;
        }
      }
    }
    if (has_pending_) {
      has_pending_ = false;
    } else {
      bottom_rule();
      STATLINE(*grid_, run_.append_mode, current_column().alias);
      grid_->force_stable();
      if (!idle_until_key()) continue;  // the terminal was resized: laid out again, no key used
    }
    act(int(v.keystroke.get()));
    if (redraw_) {
      redraw_ = false;
      run_.append_mode = false;
      grid_->set_hit_top(false);
      grid_->set_hit_bottom(false);
      FRESHORDER(*grid_);
      show_cursor(false);
    }
  }
}

// A single-table browse that hit the bottom goes onto the append row.
void BrowseScreen::bottom_rule() {
  if (!grid_->hit_bottom() || !run_.single) return;
  if (!run_.append_mode) {
    run_.append_mode = true;
    show_cursor(true);
    grid_->down();
    grid_->force_stable();
  } else if (append_row_moved()) {
    reopen_append_row();
  }
}

// In append mode: another user appended records since the append row was opened, so the row is
// no longer the one past the last record (the number it stood on is now the other's record).
bool BrowseScreen::append_row_moved() {
  WorkArea& a = main_area();
  return run_.append_mode && a.recno() != a.record_count() + 1;
}

// Shows the records appended meanwhile and opens the append row after the new last record.
void BrowseScreen::reopen_append_row() {
  grid_->refresh_current();
  grid_->force_stable();
  grid_->go_bottom();
  grid_->force_stable();
  grid_->down();
  grid_->force_stable();
}

// Reads keys with short waits until one comes; while none comes, the rows are re-read every
// 5 seconds. Returns true with the key in keystroke; false, without a key, as soon as the
// terminal was resized (the grid took another size during a wait).
bool BrowseScreen::idle_until_key() {
  for (;;) {
    TABLE_NOTICE();
    if (int k = wait_key(kIdleWait)) {
      pv().keystroke.set(k);
      return true;
    }
    if (resized()) return false;
    if (clock_seconds() - last_refresh_ > kRefreshSeconds) refresh();
  }
}

void BrowseScreen::refresh() {
  Terminal& t = term();
  ScreenBatch batch(t);
  int row = t.cursor_row(), col = t.cursor_col();
  if (append_row_moved()) {
    // The cursor stays on the append row, now below the records others appended.
    reopen_append_row();
    row = grid_->cell_row();
    col = grid_->cell_col();
  } else {
    FRESHORDER(*grid_);
  }
  STATLINE(*grid_, run_.append_mode, current_column().alias);
  t.set_cursor(row, col);
  last_refresh_ = clock_seconds();
}

void BrowseScreen::act(int k) {
  Browse& g = *grid_;
  const bool app = run_.append_mode;
  switch (k) {
    case key::F9: seek_again(); return;
    case key::Down: app ? g.set_hit_bottom(true) : g.down(); return;
    case key::PgDn: app ? g.set_hit_bottom(true) : g.page_down(); return;
    case key::Up: app ? void(redraw_ = true) : g.up(); return;
    case key::PgUp: app ? void(redraw_ = true) : g.page_up(); return;
    case key::CtrlPgUp: app ? void(redraw_ = true) : g.go_top(); return;
    case key::CtrlPgDn: app ? void(redraw_ = true) : g.go_bottom(); return;
    case key::Right: g.right(); return;
    case key::Left: g.left(); return;
    case key::Home: g.home(); return;
    case key::End: g.end(); return;
    case key::CtrlLeft: g.pan_left(); return;
    case key::CtrlRight: g.pan_right(); return;
    case key::CtrlHome: g.pan_home(); return;
    case key::CtrlEnd:
    case key::CtrlW: g.pan_end(); return;  // Ctrl+End's code in the key tables
    case key::Del: toggle_deleted(); return;
    case key::Ins: TOG_INSERT(); return;
    case key::Enter: edit_cell(); return;
    default: break;
  }
  if (ISDATA(k)) {
    // The next pass starts an edit that receives the key.
    if (!(EMPTYFILE() && !run_.single)) put_keys({key::Enter, k});
    return;
  }
  const ProgramVars& v = pv();
  SYSMENU();
  if (Q_CHECK()) {
    done_ = true;
  } else if (v.local_func.get() == 1) {
    SYSHELP();
  } else if (v.local_func.get() == 7) {
    move();
  }
}

// The browse moved the pointer by a Move item or F9: append mode ends, else the rows are re-read
// around the record found.
void BrowseScreen::after_move(uint32_t before) {
  if (main_area().recno() == before) return;
  if (run_.append_mode)
    redraw_ = true;
  else
    FRESHORDER(*grid_);
}

void BrowseScreen::seek_again() {
  const ProgramVars& v = pv();
  const uint32_t before = main_area().recno();
  const int sel = int(v.local_sel.get());
  const Value& text = move_inputs_[size_t(sel >= 1 && sel <= 4 ? sel - 1 : 0)];
  {
    PrivateFrame frame;
    create_private("k_trim", Value::text(text_of(text)));
    WorkArea& a = main_area();
    create_private("ntx_expr", Value::text(a.order_key(a.order())));
    DO_SEEK();
  }
  after_move(before);
}

void BrowseScreen::move() {
  const uint32_t before = main_area().recno();
  MOVE_PTR(move_inputs_, title_name_);
  tables().select(run_.main_area);
  after_move(before);
}

void BrowseScreen::toggle_deleted() {
  Workspace& ws = tables();
  grid_->force_stable();
  const int area = browse_detail::area_of(current_column().alias);
  if (area != 0 && ws.area(area).used()) {
    ws.select(area);
    WorkArea& a = ws.current();
    // Told by the end-of-file flag: the append row's number may be another user's new record.
    if (!past_last(a) && NETRLOCK()) {
      TableStatus st = a.set_deleted(!a.deleted());
      if (st) st = ws.commit_all();
      a.unlock();
      if (!st) ERRMSG("Unable to write the record;" + st.message);
    }
  }
  ws.select(run_.main_area);
}

void BrowseScreen::edit_cell() {
  const ProgramVars& v = pv();
  Workspace& ws = tables();
  Terminal& t = term();
  if (EMPTYFILE() && !run_.append_mode) {
    // A Down leads a single-table browse to the append row; the next waiting key follows it.
    const int next = peek_key() != 0 ? poll_key() : 0;
    if (next != 0)
      put_keys({key::Down, next});
    else
      put_keys({key::Down});
    return;
  }
  grid_->force_stable();
  const CellColumn column = current_column();
  const int area = browse_detail::area_of(column.alias);
  if (area == 0 || !ws.area(area).used()) return;
  ws.select(area);
  if (!run_.append_mode && past_last(ws.current())) {  // a related table without a matching record
    ERROR_MSG("No " + ws.current().alias() + " record for this row: nothing written");
    ws.select(run_.main_area);
    if (ISDATA(peek_key())) poll_key();  // the character typed to start the edit goes too
    return;
  }
  ws.select(run_.main_area);
  grid_->set_hit_top(false);
  STATLINE(*grid_, run_.append_mode, column.alias);
  grid_->force_stable();
  show_cursor(true);
  if (column.type == 'M') {
    const bool right = browse_detail::memo_window(column, run_.append_mode, run_.main_area);
    ws.select(run_.main_area);
    v.keystroke.set(right ? key::Right : 0);
    has_pending_ = right;
  } else {
    t.set_color(color(1));
    const int next = DOGET(*grid_, run_.append_mode, column.alias);
    v.keystroke.set(next);
    has_pending_ = next != 0;
  }
  redraw_ = true;
  if (!run_.append_mode) show_cursor(false);
  v.help_code.set(help_code_);
  t.set_color(color(7));
}

}  // namespace

int BROWSE() {
  BrowseScreen screen;
  screen.run();
  return 0;
}

}  // namespace dv
