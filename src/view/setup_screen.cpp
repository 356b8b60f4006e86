// The set-up screen: its pass loop, the drawing of the channels in their screen slots, the active
// list of the index and field bands, and the edits of one entry in those bands.
#include "view/setup.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "platform/components.h"
#include "platform/expr.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "platform/terminal.h"
#include "shell/choosers.h"
#include "shell/kythelp.h"
#include "shell/kytutil.h"
#include "shell/state.h"
#include "view/open.h"
#include "view/relation.h"
#include "view/view.h"
#include "view/view_internal.h"

namespace dv {

namespace {

constexpr int kMaxFiles = 14;
constexpr const char* kTooMany = "Too many files open";
constexpr int kDefaultRowA[3] = {6, 10, 16};
constexpr int kDefaultRowX[3] = {6, 12, 22};

using view::array_var;
using view::cursor_elems;
using view::current_channel;
using view::cursor_rows;
using view::dbf_at;
using view::fields;
using view::ntx;
using view::table_count;

// Element i (from 1) of a list as a number; def when it is not one (the set-up cursor's arrays
// start out holding NIL).
int num_at(const Array& a, int i, int def) {
  if (i < 1 || size_t(i) > a.size() || !a[size_t(i - 1)].is_num()) return def;
  return int(a[size_t(i - 1)].num());
}

void set_num(Array& a, int i, int n) {
  if (i >= 1 && size_t(i) <= a.size()) a[size_t(i - 1)] = Value::number(n);
}

int row_a(int band) { return num_at(array_var("row_a"), band, kDefaultRowA[band - 1]); }
int row_x(int band) { return num_at(array_var("row_x"), band, kDefaultRowX[band - 1]); }
int column(int slot) { return num_at(array_var("column"), slot, 0); }

int page() { return int(pv().page.get()); }

// The current channel's arrays, through the names SET_VIEW keeps in ntx, field_n, el, cur_row.
Array& named_list(const char* name_var) { return array_var(text_of(var(name_var))); }

void write(int row, int col, std::string_view text, int colour) {
  term().write(row, col, text, color(colour));
}

// The cursor element and row of band b of a channel's arrays (row_a / 1 while they are unset).
int el_in(const Array& el, int b) { return num_at(el, b, 1); }
int cr_in(const Array& cr, int b) { return num_at(cr, b, row_a(b)); }

void reset_cursor(int ch) {
  Array& cr = cursor_rows(ch);
  Array& el = cursor_elems(ch);
  for (int b = 1; b <= 3; ++b) {
    set_num(cr, b, row_a(b));
    set_num(el, b, 1);
  }
}

// ---- The active list ------------------------------------------------------------------------

// What BAR_FUNC needs of the BAR_MENU that runs it.
struct BarRun {
  int t = 0, b = 0, marker_col = 0, full = 0;
  int row = 0;           // the window row last reported
  bool started = false;  // the list has made its first call
  Array* el = nullptr;
};
BarRun* g_bar = nullptr;

// ---- Entry edits in the index and field bands ---------------------------------------------

// The geometry of one list band of a slot: rows, the columns of its names, their width, the
// marker column.
struct Band {
  int top, bottom, name_col, width, marker_col;
};

Band band_of(int band, int c) {
  if (band == 2) return {row_a(2), row_x(2), c + 2, 8, c + 11};
  return {row_a(3), row_x(3), c + 1, 10, c + 11};
}

// What an entry shows: an index file by its base name, a field by its name.
std::string shown(int band, std::string_view entry) {
  return PAD(band == 2 ? NAME(entry) : std::string(entry), band == 2 ? 8 : 10);
}

void edit_entry(int band, Array& list, Array& ch_el, Array& ch_cr, int n) {
  const ProgramVars& v = pv();
  const int c = column(n);
  const Band g = band_of(band, c);
  const int e = el_in(ch_el, band), r = cr_in(ch_cr, band);
  const std::string entry = view::entry(list, e);
  const bool ins = keystroke() == key::Ins;
  if (band == 2 && v.n_files.get() >= kMaxFiles && (ins || is_blank(entry))) {
    ERROR_MSG(kTooMany);  // no entry opens; the key is used up
    return;
  }
  Terminal& t = term();
  const ScreenImage saved = t.save(g.top, c + 1, g.bottom, c + 11);
  std::string item;
  if (ins) {
    if (e + g.bottom - r == AFULL(list)) write(g.bottom, g.marker_col, v.more_down.get(), 1);
    if (r < g.bottom) {
      t.set_color(color(1));
      t.scroll(r, c + 1, g.bottom, c + 10, -1);
    }
    item = std::string(size_t(g.width), ' ');
  } else {
    item = shown(band, entry);
  }
  write(r, g.name_col, item, 2);

  std::string chosen = band == 2 ? GET_NTX(r, g.name_col, entry, ins)
                                 : GET_FIELD(r, g.name_col, n, entry);
  // An index entry replaced by another spelling of its own file stays as it was.
  const bool same = chosen == entry || (band == 2 && same_file(chosen, entry));
  if (!chosen.empty() && (ins || !same)) {
    if (band == 2) {
      v.need_ntx.set(true);
      if (ins) {
        const bool was_full = AFULL(list) == int(list.size());
        ARRAY_INS(list, e);
        if (was_full) v.n_files.set(v.n_files.get() - 1);  // the last entry dropped out
      }
      list[size_t(e - 1)] = Value::text(chosen);
      if (e == 1) NOT_TARGET(n, true);  // the controlling index changes
    } else {
      v.need_field.set(true);
      if (ins) ARRAY_INS(list, e);
      list[size_t(e - 1)] = Value::text(chosen);
    }
    write(r, g.name_col, shown(band, chosen), 1);
  } else {
    t.restore(saved);
  }
}

void delete_entry(int band, Array& list, Array& ch_el, Array& ch_cr, int n) {
  const ProgramVars& v = pv();
  const int c = column(n);
  const Band g = band_of(band, c);
  const int e = el_in(ch_el, band), r = cr_in(ch_cr, band);
  if (is_blank(view::entry(list, e))) return;  // the blank row
  if (band == 2) {
    v.need_ntx.set(true);
    if (e == 1) NOT_TARGET(n, true);
    Workspace& ws = tables();
    ws.select(n);
    if (ws.current().used()) ws.current().close_indexes();
    ARRAY_DEL(list, e);
    v.n_files.set(v.n_files.get() - 1);
  } else {
    v.need_field.set(true);
    ARRAY_DEL(list, e);
  }
  Terminal& t = term();
  t.set_color(color(1));
  if (r < g.bottom) t.scroll(r, c + 1, g.bottom, c + 10, 1);
  const int last_shown = e + (g.bottom - r);
  write(g.bottom, g.name_col, shown(band, view::entry(list, last_shown)), 1);
  if (AFULL(list) == last_shown) write(g.bottom, g.marker_col, " ", 1);
}

// Brings the band's cursor onto an entry its list offers (the used entries and the blank row
// after them) the way the band's list does when it starts: the entry becomes the last one offered
// and keeps its screen row unless the window would start above entry 1. The cursor can stand
// beyond the list when the list grew shorter behind it, or after a channel change that no list
// read followed (a Left or Right already waiting). True when it moved.
bool cursor_into_list(int band, const Array& list, Array& ch_el, Array& ch_cr) {
  const int offered = std::max(1, std::min(AFULL(list) + 1, int(list.size())));
  const int e = el_in(ch_el, band);
  if (e <= offered) return false;
  set_num(ch_el, band, offered);
  set_num(ch_cr, band, std::min(cr_in(ch_cr, band), row_a(band) + offered - 1));
  return true;
}

// ---- The screen's passes --------------------------------------------------------------------

// Step 4: cur_area 0 asks for the current channel to be looked up again by cur_dbf.
void resynchronise() {
  const ProgramVars& v = pv();
  const int found = ASEEK(v.dbf.get(), v.cur_dbf.get());
  if (found) {
    v.cur_area.set(found);
  } else {
    for (int ch = 1; ch <= kChannels; ++ch) reset_cursor(ch);
    v.cur_dbf.set(dbf_at(1));
    v.cur_area.set(1);
    v.page.set(1);
    SET_DEFLT();
  }
  DRAW_VIEW(0);
}

// Step 5: the current channel changed; in a list band the cursor keeps its screen row.
void enter_channel() {
  const ProgramVars& v = pv();
  const int ch = current_channel(), prev = int(var("prev_area").num());
  const std::string d = std::to_string(ch);
  v.cur_dbf.set(dbf_at(ch));
  set_var("ntx", Value::text("ntx" + d));
  set_var("field_n", Value::text("field_n" + d));
  set_var("el", Value::text("_el" + d));
  const int pg = page();
  if (pg > 1 && prev != 0) {
    const int old_row = cr_in(cursor_rows(prev), pg);
    Array& cr = cursor_rows(ch);
    Array& el = cursor_elems(ch);
    set_num(el, pg, el_in(el, pg) + old_row - cr_in(cr, pg));
    set_num(cr, pg, old_row);
  }
  set_var("cur_row", Value::text("_cr" + d));
  set_var("prev_area", Value::number(ch));
}

void to_band(int pg) {
  pv().page.set(pg);
  SET_DEFLT();
}

// Step 6. True when the key is one of the moves (whether or not it could move).
bool move(int k) {
  const ProgramVars& v = pv();
  const int ch = current_channel(), pg = page();
  const bool has_table = !v.cur_dbf.get().empty();
  switch (k) {
    case key::Left:
      if (ch > 1) v.cur_area.set(ch - 1);
      return true;
    case key::Home:
      v.cur_area.set(1);
      return true;
    case key::Right:
      if (ch < kChannels && has_table) {
        v.cur_area.set(ch + 1);
        if (dbf_at(ch + 1).empty()) to_band(1);
      }
      return true;
    case key::End:
      if (ch < kChannels && has_table) {
        const int t = table_count();
        if (t < kChannels && (pg == 1 || ch == t)) {
          v.cur_area.set(t + 1);
          to_band(1);
        } else {
          v.cur_area.set(t);
        }
      }
      return true;
    case key::PgUp:
    case key::Up:
      if (pg > 1) to_band(pg - 1);
      return true;
    case key::PgDn:
    case key::Down:
      if (pg < 3 && has_table) {
        to_band(pg + 1);
        Array& el = named_list("el");
        Array& cr = named_list("cur_row");
        const int np = pg + 1;
        set_num(el, np, el_in(el, np) - (cr_in(cr, np) - row_a(np)));
        set_num(cr, np, row_a(np));
      }
      return true;
    default:
      return false;
  }
}

// The view after a table was opened into channel ch as asked: what it was with the new name put in.
Array expected_view(const Array& before, int ch, bool insert, const std::string& name) {
  Array want = before;
  if (insert) ARRAY_INS(want, ch);
  want[size_t(ch - 1)] = Value::text(name);
  return want;
}

// Step 7b: a table for the current channel, from the table band.
void open_table(int k) {
  const ProgramVars& v = pv();
  const int ch = current_channel();
  const bool has_table = !dbf_at(ch).empty();
  const bool preview = ch < kChannels && (k == key::Ins || !has_table);
  const bool insert = k == key::Ins && has_table && ch < kChannels;
  const Array before = v.dbf.get();
  if (preview) {
    DRAW_VIEW(ch);
    write(row_a(1), column(ch) + 2, std::string(8, ' '), 2);
  } else {
    HI_CUR();
  }
  const bool opened = OPEN_DBF(insert, false);
  set_var("ch_draw", Value::logic(opened));
  if (opened) {
    if (same_texts(v.dbf.get(), expected_view(before, ch, insert, dbf_at(ch)))) {
      CHANNEL(ntx(ch), fields(ch), cursor_elems(ch), cursor_rows(ch), ch, ch);
    } else {
      DRAW_VIEW(0);  // a table that moved could not be opened again and left the view
    }
    v.cur_dbf.set(dbf_at(ch));
  } else if (preview || !same_texts(before, v.dbf.get())) {
    DRAW_VIEW(0);
  } else {
    DEHI_CUR();
  }
}

// Step 7: Ins, Enter, a data key, or Open > Database, Open > Index, Set > Fields.
void open_or_edit(bool local_choice) {
  const ProgramVars& v = pv();
  if (local_choice) {
    to_band(int(v.local_sel.get()));
    v.keystroke.set(key::Ins);
    v.local_func.set(0);
  }
  const int pg = page();
  if (pg == 1) {
    if (v.n_files.get() < kMaxFiles)
      open_table(keystroke());
    else
      ERROR_MSG(kTooMany);
    return;
  }
  const int ch = current_channel();
  CHANNEL(ntx(ch), fields(ch), cursor_elems(ch), cursor_rows(ch), ch, ch);
}

// Step 8: Del.
void delete_key() {
  const ProgramVars& v = pv();
  const int ch = current_channel();
  if (page() > 1) {
    CHANNEL(ntx(ch), fields(ch), cursor_elems(ch), cursor_rows(ch), ch, ch);
    return;
  }
  if (dbf_at(ch).empty()) return;
  STAT_MSG("Closing File");
  const Array before = v.dbf.get();
  CLEAR_DBF(ch, 2);  // a table that moved and would not open again has left the view too
  Array want = before;
  ARRAY_DEL(want, ch);
  if (ch == kChannels && same_texts(want, v.dbf.get())) {
    set_var("ch_draw", Value::logic(true));
    CHANNEL(ntx(ch), fields(ch), cursor_elems(ch), cursor_rows(ch), ch, ch);
  } else {
    DRAW_VIEW(0);
  }
  v.cur_dbf.set(dbf_at(ch));
  STAT_MSG("");
}

// Step 9: the other local menu choices. True when one was taken.
bool other_local_choice(int func, int sel) {
  const ProgramVars& v = pv();
  switch (func) {
    case 8:
      if (sel == 1)
        SET_RELATION();
      else if (sel == 2)
        GET_FILTER();
      else
        return false;
      break;
    case 2:
      if (sel == 4)
        ZN_TELA();
      else if (sel == 3)
        ZN_INDEX();
      else
        return false;
      break;
    case 4:
      SAVE_VIEW();
      break;
    case 1:
      SYSHELP();
      break;
    default:
      return false;
  }
  v.local_func.set(0);  // a choice is taken once
  return true;
}

// Step 10: one key, read the band's way.
void read_band_key() {
  const ProgramVars& v = pv();
  if (page() > 1 && v.cur_dbf.get().empty()) to_band(1);  // a list band needs a table
  const int c = column(current_channel());
  switch (page()) {
    case 1:
      if (!KEY_READY()) {
        HI_CUR();
        READ_KEY();
        DEHI_CUR();
      }
      break;
    case 2:
      D_COPY(named_list("ntx"));
      BAR_MENU(c + 2, c + 9, array_var("d_array"));
      break;
    default:
      BAR_MENU(c + 1, c + 10, named_list("field_n"));
      break;
  }
}

}  // namespace

// ---- The screen ------------------------------------------------------------------------------

int SET_VIEW() {
  const ProgramVars& v = pv();
  PrivateFrame frame;
  create_private("prev_area", Value::number(0));
  create_private("ch_draw", Value::logic(false));
  create_private("bar_line", Value::text(""));
  create_private("empty_line", Value::text(""));
  Value& d_array = create_private("d_array", Value::array(7));
  for (Value& e : *d_array.arr()) e = Value::text("");
  for (const char* name : {"ntx", "field_n", "el", "cur_row"}) create_private(name, Value::text(""));
  Value& horiz = create_private("horiz_keys", Value::array(4));
  const int horiz_codes[] = {key::Right, key::Left, key::Home, key::End};
  for (size_t i = 0; i < 4; ++i) (*horiz.arr())[i] = Value::number(horiz_codes[i]);

  term().set_color(color(1));
  v.help_code.set(1);
  v.keystroke.set(0);
  SET_DEFLT();
  if (!v.view_err.get().empty()) {
    ERROR_MSG(v.view_err.get());
    v.view_err.set("");
  }

  for (;;) {
    if (Q_CHECK()) break;
    if (current_channel() == 0) {
      resynchronise();
      continue;
    }
    if (current_channel() != int(var("prev_area").num())) {
      enter_channel();
      continue;
    }
    const int k = keystroke();
    if (move(k)) {
      v.keystroke.set(0);
      continue;
    }
    const int func = int(v.local_func.get()), sel = int(v.local_sel.get());
    const bool local_open = (func == 2 && (sel == 1 || sel == 2)) || (func == 8 && sel == 3);
    if (k == key::Ins || k == key::Enter || ISDATA(k) || local_open) {
      open_or_edit(local_open);
      v.keystroke.set(0);
      continue;
    }
    if (k == key::Del) {
      delete_key();
      v.keystroke.set(0);
      continue;
    }
    if (func != 0 && other_local_choice(func, sel)) {
      v.keystroke.set(0);
      continue;
    }
    read_band_key();
    if (keystroke() == key::Esc && RSVP("Exit to DOS? (Y/N)") != "Y") v.keystroke.set(0);
  }

  // Create > Database on the empty slot: the ruler already shows the slot after the new table.
  if (v.sysfunc.get() == 3 && v.func_sel.get() == 1 && v.cur_dbf.get().empty())
    DRAW_VIEW(current_channel());
  return 0;
}

// ---- Drawing ---------------------------------------------------------------------------------

int SET_DEFLT() {
  const ProgramVars& v = pv();
  const int item = page() == 2 ? 2 : 1;
  v.menu_deflt.at(2) = Value::number(item);
  v.menu_deflt.at(3) = Value::number(item);
  return 0;
}

int BLINE(int slots) {
  if (slots < kChannels) ++slots;  // the empty slot after the last table
  slots = std::clamp(slots, 1, kChannels);
  const std::string rule(12, '\xCD');  // ═
  std::string bar = rule, blank;
  for (int k = 2; k <= slots; ++k) bar += "\xD1" + rule;  // ╤
  for (int k = 1; k < slots; ++k) blank += std::string(12, ' ') + "\xB3";  // │
  set_var("bar_line", Value::text(bar));
  set_var("empty_line", Value::text(blank));
  Array& col = array_var("column");
  for (int k = 1; k <= slots; ++k) set_num(col, k, (80 - int(bar.size())) / 2 + 13 * (k - 1));
  return 0;
}

int DRAW_VIEW(int blank_slot) {
  int s = table_count();
  if (s < kChannels && blank_slot != 0) ++s;
  BLINE(s);
  Terminal& t = term();
  ScreenBatch batch(t);
  t.set_color(color(1));
  t.clear(4, 0, t.max_row(), t.max_col());
  t.set_cursor(4, 0);
  const int c1 = column(1);
  const std::string bar = text_of(var("bar_line")), blank = text_of(var("empty_line"));
  t.write(4, 37, "Files");
  t.write(row_a(1) - 1, c1, bar);
  t.write(row_a(1), c1, blank);
  t.write(8, 36, "Indexes");
  t.write(row_a(2) - 1, c1, bar);
  for (int r = row_a(2); r <= row_x(2); ++r) t.write(r, c1, blank);
  t.write(14, 37, "Fields");
  t.write(row_a(3) - 1, c1, bar);
  for (int r = row_a(3); r <= row_x(3); ++r) t.write(r, c1, blank);

  int table = 1;
  for (int slot = 1; slot <= kChannels && table <= kChannels && !dbf_at(table).empty(); ++slot) {
    if (slot == blank_slot) continue;
    set_var("ch_draw", Value::logic(true));
    CHANNEL(ntx(table), fields(table), cursor_elems(table), cursor_rows(table), slot, table);
    ++table;
  }
  return 0;
}

int CHANNEL(Array& ch_ntx, Array& ch_field_n, Array& ch_el, Array& ch_cur_row, int n, int dbf_num) {
  const Value* draw = find_var("ch_draw");
  if (draw && draw->is_logic() && draw->logic_value()) {
    const int c = column(n);
    Terminal& t = term();
    t.set_color(color(1));
    t.clear(row_a(2), c, row_x(2), c + 11);
    t.clear(row_a(3), c, row_x(3), c + 11);
    write(row_a(1), c + 2, PAD(NAME(dbf_at(dbf_num)), 8), 1);
    if (!is_blank(view::entry(ch_ntx, 1))) {
      D_COPY(ch_ntx);
      LIST_ARRAY(row_a(2), c + 2, row_x(2), c + 9, array_var("d_array"),
                 el_in(ch_el, 2) - (cr_in(ch_cur_row, 2) - row_a(2)));
    }
    LIST_ARRAY(row_a(3), c + 1, row_x(3), c + 10, ch_field_n,
               el_in(ch_el, 3) - (cr_in(ch_cur_row, 3) - row_a(3)));
    set_var("ch_draw", Value::logic(false));
    return 0;
  }
  const int band = page();
  if (band < 2) return 0;
  Array& list = band == 2 ? ch_ntx : ch_field_n;
  if (cursor_into_list(band, list, ch_el, ch_cur_row)) {
    // The slot showed the old window: draw it again around the cursor's entry.
    set_var("ch_draw", Value::logic(true));
    CHANNEL(ch_ntx, ch_field_n, ch_el, ch_cur_row, n, dbf_num);
  }
  if (keystroke() == key::Del)
    delete_entry(band, list, ch_el, ch_cur_row, n);
  else
    edit_entry(band, list, ch_el, ch_cur_row, n);
  return 0;
}

int D_COPY(const Array& list) {
  Array& d = array_var("d_array");
  for (Value& e : d) e = Value::text("");
  for (size_t i = 0; i < d.size() && i < list.size(); ++i) {
    const std::string entry = text_of(list[i]);
    if (entry.empty()) break;
    d[i] = Value::text(NAME(entry));
  }
  return 0;
}

int LIST_ARRAY(int t, int l, int b, int r, Array& list, int top) {
  if (top < 1) top = 1;
  if (view::entry(list, top).empty()) return 0;
  Terminal& term_ = term();
  const std::string keep = term_.color();
  term_.set_color(color(4));
  const int bottom = top + (b - t);
  const int full = AFULL(list);
  const int x = r - l > 7 ? 1 : 2;
  // A window that ends on the first free entry keeps top as its first row.
  const bool blank_row = top > 1 && bottom == full + 1 && size_t(bottom) <= list.size();
  if (blank_row) list[size_t(bottom - 1)] = Value::text(" ");
  const std::vector<Value> none(list.size(), Value::logic(false));
  PickList p;
  p.window = Rect{t, l, b, r};
  p.items = std::span<const Value>(list.data(), list.size());
  p.available = std::span<const Value>(none.data(), none.size());
  p.start_item = top;
  p.start_row = 0;
  pick_list(p);
  if (blank_row) list[size_t(bottom - 1)] = Value::text("");
  const ProgramVars& v = pv();
  write(t, r + x, top > 1 ? v.more_up.get() : " ", 1);
  write(b, r + x, bottom < full ? v.more_down.get() : " ", 1);
  term_.set_color(keep);
  return 0;
}

// ---- The active list -------------------------------------------------------------------------

int BAR_MENU(int l, int r, Array& list) {
  const ProgramVars& v = pv();
  const int waiting = peek_key();
  v.keystroke.set(waiting);
  if (waiting != 0)
    for (const Value& h : array_var("horiz_keys"))
      if (h.is_num() && int(h.num()) == waiting) {
        poll_key();  // take it: SET_VIEW moves on it
        return 0;
      }

  const int pg = page();
  BarRun run;
  run.t = row_a(pg);
  run.b = row_x(pg);
  run.full = AFULL(list);
  run.marker_col = r + (r - l > 7 ? 1 : 2);
  run.el = &named_list("el");
  Array& cr = named_list("cur_row");
  run.row = cr_in(cr, pg) - run.t;
  const bool blank_row = size_t(run.full) < list.size();
  if (blank_row) list[size_t(run.full)] = Value::text(" ");  // choosing it adds an entry

  {
    // Put back when the list ends, also when it is left by an exception.
    struct Restore {
      BarRun* outer;
      Array& list;
      size_t at;
      bool blank;
      ~Restore() {
        g_bar = outer;
        if (blank && text_of(list[at]) == " ") list[at] = Value::text("");
        term().set_color(color(1));
      }
    } restore{g_bar, list, size_t(run.full), blank_row};
    g_bar = &run;

    term().set_color(color(4));
    PickList p;
    p.window = Rect{run.t, l, run.b, r};
    p.items = std::span<const Value>(list.data(), list.size());
    p.routine = [](int mode, int item, int row) { return BAR_FUNC(mode, item, row); };
    p.start_item = el_in(*run.el, pg);
    p.start_row = run.row;
    pick_list(p);
    set_num(cr, pg, run.t + run.row);
  }
  SYSMENU();
  return 0;
}

int BAR_FUNC(int mode, int element, int row) {
  if (!g_bar) return 0;
  BarRun& run = *g_bar;
  const ProgramVars& v = pv();
  v.keystroke.set(last_key());
  set_num(*run.el, page(), element);
  run.row = row;
  // A message stays until the first key: not cleared by the list's first call, which comes
  // before any key was read.
  if (run.started && v.error_on.get()) ERROR_OFF();
  run.started = true;

  switch (mode) {
    case pick::kIdle: {
      Terminal& t = term();
      t.write(run.t, run.marker_col, element > row + 1 ? v.more_up.get() : " ");
      t.write(run.b, run.marker_col,
              run.full > element + (run.b - run.t) - row ? v.more_down.get() : " ");
      return pick::kGoOn;
    }
    case pick::kAboveFirst:
    case pick::kBelowLast:
      return pick::kClose;
    case pick::kKey: {
      const int k = keystroke();
      if (k == key::Right || k == key::Left || k == key::Home || k == key::End || k == key::Esc)
        return pick::kClose;
      if (k == key::Enter || ISDATA(k) || k == key::Ins || k == key::Del) return pick::kChoose;
      if (MENU_KEY() != 0) return pick::kClose;
      return pick::kGoOn;
    }
    default:
      return pick::kClose;
  }
}

}  // namespace dv
