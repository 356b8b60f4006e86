// The structure editor: ten field rows of the structure table in a box over the set-up screen,
// moved through with the arrow and page keys, edited cell by cell, saved with Save > Struct.
//
// Screen (rows 8..23, columns 20..59, in color7):
//   row 9    "Structure of " + the table's file name (13 columns) at 22; "Field " + n at 48
//   row 11   the column headings; rows 12 and 23 the rules under and over the column bars
//   rows 13..22  field rows: name at 22, type name at 35, width (4) at 48, decimals (3) at 55,
//                bars at 33, 45 and 53
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "create/structure.h"
#include "platform/components.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "platform/terminal.h"
#include "shell/dialog.h"
#include "shell/kythelp.h"
#include "shell/kytnet.h"
#include "shell/kytutil.h"
#include "shell/state.h"
#include "view/open.h"
#include "view/view.h"

namespace dv {

namespace {

constexpr int kArea = 10;
constexpr const char* kStructureFile = "kkyytttt.ext";
constexpr int kTop = 13, kBottom = 22;

// Code-page-437 texts of the box (│ is B3).
const std::string kEmptyRow = "           \xB3           \xB3       \xB3    ";
const std::string kNewRow = "           \xB3 Character \xB3    10 \xB3    ";
const std::string kHeadRule =
    "\xC6" + std::string(12, '\xCD') + "\xD1" + std::string(11, '\xCD') + "\xD1" +
    std::string(7, '\xCD') + "\xD1" + std::string(5, '\xCD') + "\xB5";
const std::string kFootRule =
    "\xCF" + std::string(11, '\xCD') + "\xCF" + std::string(7, '\xCD') + "\xCF";

// The editor's own position: current column (1 name .. 4 decimals), cursor row (13..22), the
// record last written after "Field ", and whether a page drawing was asked for.
struct EditorState {
  int col = 1;
  int row = kTop;
  uint32_t label = 0;
  bool page = false;
};

EditorState* g_editor = nullptr;

EditorState& ed() { return *g_editor; }

LogicVar& flag(const char* name) {
  // Handles are cheap; one per name for the life of the program.
  static std::vector<std::pair<std::string, LogicVar>> handles;
  for (auto& [n, h] : handles)
    if (n == name) return h;
  handles.emplace_back(name, LogicVar(name));
  return handles.back().second;
}

WorkArea& stru() { return tables().area(kArea); }

uint32_t count() { return stru().record_count(); }

void set_key(int k) { pv().keystroke.set(k); }

std::string title_name() {
  const std::string name = TextVar("stru_name").get();
  return name.empty() ? "<new file>" : file_name_of(name);
}

void draw_title() { term().write(9, 22, "Structure of " + PAD(title_name(), 13)); }

std::string width_text(const StruRow& r) { return LPAD(std::to_string(stru_width(r)), 4); }
std::string dec_text(const StruRow& r) {
  return r.type == 'N' ? LPAD(std::to_string(r.dec), 3) : std::string(3, ' ');
}

// The number typed into a width or decimals entry. Those entries take digits only (a character
// entry of "9" places, so that a sign is refused; "@K": the first digit replaces the number
// shown); blanks between the digits are passed over.
int typed_number(const Value& typed) {
  std::string digits;
  for (char c : text_of(typed))
    if (c != ' ') digits += c;
  return std::atoi(digits.c_str());
}

// The blank field row every new row starts as.
StruRow blank_row() { return StruRow{"", 'C', 10, 0}; }

void append_row(const StruRow& r) {
  stru().append_blank();
  write_row(r);
}

void draw_cell_in(int color_no) {
  const std::string keep = term().color();
  term().set_color(color(color_no));
  STRU_ITEM();
  term().set_color(keep);
}

// Draws the page: the current record and the following ones from row 13, then back to the
// cursor's row (or the last record when the fields end before it).
void draw_page() {
  EditorState& e = ed();
  WorkArea& a = stru();
  term().clear(kTop, 21, kBottom, 58);
  const uint32_t first = a.recno();
  const uint32_t n = count();
  int r = kTop;
  for (uint32_t rec = first; r <= kBottom; ++r, ++rec) {
    if (rec <= n) {
      a.go_to(rec);
      STRU_ROW(r);
    } else {
      term().write(r, 22, kEmptyRow);
    }
  }
  const uint32_t want = first + uint32_t(e.row - kTop);
  if (want > n) {
    e.row = kTop + int(n - first);
    a.go_to(n);
  } else {
    a.go_to(want);
  }
  e.page = false;
}

// Up's first two steps, shared by PgUp and Ctrl+PgUp: a row being appended that would not pass
// goes without a word; otherwise the row must pass the check. False when the row stays.
bool leave_upwards() {
  if (flag("is_append").get() && !STRU_CK(false)) NO_APPEND();
  if (!STRU_CK(true)) {
    ed().col = int(NumVar("stru_col").get());
    return false;
  }
  return true;
}

bool check_or_mark() {
  if (STRU_CK(true)) return true;
  ed().col = int(NumVar("stru_col").get());
  return false;
}

void key_up() {
  EditorState& e = ed();
  if (!leave_upwards()) return;
  stru().skip(-1);
  if (e.row == kTop) {
    term().scroll(kTop, 21, kBottom, 58, -1);
    STRU_ROW(kTop);
  } else {
    --e.row;
  }
  flag("is_append").set(false);
  flag("is_insert").set(false);
}

void key_down() {
  EditorState& e = ed();
  WorkArea& a = stru();
  const bool last = a.recno() >= count();
  if (!STRU_CK(!last)) {
    e.col = int(NumVar("stru_col").get());
    return;
  }
  if (last) {
    append_row(blank_row());
    flag("is_append").set(true);
    flag("stru_ok").set(false);
    e.col = 1;
    if (e.row < kBottom) term().write(e.row + 1, 22, kNewRow);
  } else {
    a.skip(1);
    flag("is_insert").set(false);
  }
  if (e.row == kBottom) {
    term().scroll(kTop, 21, kBottom, 58, 1);
    STRU_ROW(kBottom);
  } else {
    ++e.row;
  }
}

// The window starts at the first field.
bool at_first_page() { return int(stru().recno()) == ed().row - (kTop - 1); }

// The last field is shown at or below the cursor row.
bool last_in_view() { return int(count() - stru().recno()) <= kBottom - ed().row; }

void to_last_in_view() {
  EditorState& e = ed();
  e.row += int(count() - stru().recno());
  stru().go_to(count());
}

void key_pgup(bool to_top) {
  EditorState& e = ed();
  if (stru().recno() <= 1) return;
  if (!leave_upwards()) return;
  flag("is_append").set(false);
  flag("is_insert").set(false);
  if (to_top) {
    if (!at_first_page()) e.page = true;
    stru().go_to(1);
    e.row = kTop;
  } else if (at_first_page()) {
    stru().go_to(1);
    e.row = kTop;
  } else {
    const int64_t back = 9 + e.row - kTop;
    stru().go_to(std::max<int64_t>(1, int64_t(stru().recno()) - back));
    e.page = true;
  }
}

void key_pgdn(bool to_end) {
  EditorState& e = ed();
  if (flag("is_append").get()) return;
  if (!check_or_mark()) return;
  flag("is_insert").set(false);
  if (last_in_view()) {
    to_last_in_view();
  } else if (to_end) {
    stru().go_to(std::max<int64_t>(1, int64_t(count()) - 9));
    e.row = kBottom;
    e.page = true;
  } else {
    stru().go_to(stru().recno() + uint32_t(9 - (e.row - kTop)));
    e.page = true;
  }
}

void key_ins() {
  EditorState& e = ed();
  if (!check_or_mark()) return;
  e.col = 1;
  flag("stru_ok").set(false);
  flag("is_append").set(false);
  flag("is_insert").set(true);
  flag("chg_name").set(false);
  WorkArea& a = stru();
  const uint32_t here = a.recno();
  append_row(blank_row());
  for (uint32_t n = count(); n > here; --n) {
    a.go_to(n - 1);
    const StruRow prev = read_row();
    a.go_to(n);
    write_row(prev);
  }
  a.go_to(here);
  write_row(blank_row());
  if (e.row < kBottom) term().scroll(e.row, 21, kBottom, 58, -1);
  term().write(e.row, 22, kNewRow);
}

void key_del() {
  EditorState& e = ed();
  WorkArea& a = stru();
  const uint32_t n = count();
  if (n <= 1) return;
  const uint32_t here = a.recno();
  a.set_deleted(true);
  a.pack();
  if (here >= n) {
    a.go_to(n - 1);
    if (e.row == kTop) {
      STRU_ROW(kTop);
    } else {
      term().write(e.row, 22, kEmptyRow);
      --e.row;
    }
  } else {
    if (e.row < kBottom) term().scroll(e.row, 21, kBottom, 58, 1);
    const uint32_t below = here + uint32_t(kBottom - e.row);
    if (below <= count()) {
      a.go_to(below);
      STRU_ROW(kBottom);
    } else {
      term().write(kBottom, 22, kEmptyRow);
    }
    a.go_to(here);
    e.label = 0;
  }
  if (!flag("is_append").get() && !flag("is_insert").get()) {
    flag("altered").set(true);
    flag("chg_name").set(false);
  }
  flag("is_append").set(false);
  flag("is_insert").set(false);
  flag("stru_ok").set(true);
}

// The byte a menu key is put back as: F1 28, F2..F8 255 down to 249.
int put_back_byte(int code) { return code < 0 ? 256 + code : code; }

// Edits the current cell (Enter or a data key in keystroke); leaves the move it ended with in
// keystroke.
void edit_cell() {
  EditorState& e = ed();
  int k = int(pv().keystroke.get());
  StruRow row = read_row();
  const StruRow before = row;
  bool refused = false;

  if (e.col == 2) {
    const char up = char(k >= 'a' && k <= 'z' ? k - 32 : k);
    if (k != ' ' && k != key::Enter && kFieldTypes.find(up) != std::string_view::npos) {
      apply_type(row, up);
      k = key::Enter;
    } else if (k == ' ') {
      const size_t at = kFieldTypes.find(row.type);
      apply_type(row, at == std::string_view::npos ? 'C' : kFieldTypes[(at + 1) % kFieldTypes.size()]);
    } else if (k != key::Enter) {
      set_key(0);
      return;
    }
    if (row.type != before.type) {
      write_row(row);
      term().write(e.row, 48, width_text(row));
      term().write(e.row, 55, dec_text(row));
    }
  } else {
    if (k != key::Enter) put_keys(std::string(1, char(k)));
    KeyBinding up(key::Up, [] { CLEAR_GETS(); });
    KeyBinding down(key::Down, [] { CLEAR_GETS(); });
    XKEY_CLEAR();
    const std::string keep = term().color();
    term().set_color(color(1));
    term().set_cursor_shape(CursorShape::Normal);
    EntryField field;
    field.row = e.row;
    if (e.col == 1) {
      field = {e.row, 22, Value::text(PAD(row.name, 10)), "@!K"};
    } else if (e.col == 3) {
      field = {e.row, 48, Value::text(width_text(row)), "@K 9999"};
    } else {
      field = {e.row, 55, Value::text(LPAD(std::to_string(row.dec), 3)), "@K 999"};
    }
    const EntryResult r = read_entry(field);
    term().set_color(keep);
    term().set_cursor_shape(CursorShape::Hidden);
    XKEY_NORM();
    k = r.key;
    if (menu_key_of(k) != 0) {
      put_keys(std::string(1, char(put_back_byte(k))));
    } else if (k != key::Esc) {
      if (e.col == 1) {
        row.name = rtrim(text_of(r.value));
      } else if (e.col == 3) {
        refused = !apply_width(row, typed_number(r.value));
      } else {
        row.dec = typed_number(r.value);
      }
      if (!refused) write_row(row);
    }
  }

  if (PAD(row.name, 10) != PAD(before.name, 10) || row.type != before.type ||
      stru_width(row) != stru_width(before) || row.dec != before.dec) {
    flag("stru_ok").set(false);
    flag("altered").set(true);
    if (e.col >= 2) flag("chg_name").set(false);
  }

  int move = 0;
  if (refused || menu_key_of(k) != 0) move = 0;
  else if (k == key::Up || k == key::PgUp) move = key::Up;
  else if (k == key::Down || k == key::PgDn) move = key::Down;
  else if (k == key::Enter || (ISDATA(k) && k != ' ')) move = key::Right;
  set_key(move);
  draw_cell_in(7);
}

void save_structure() {
  EditorState& e = ed();
  const ProgramVars& v = pv();
  v.local_func.set(0);
  if (!check_or_mark()) return;
  flag("is_append").set(false);
  flag("is_insert").set(false);
  TextVar filename("filename");
  filename.set(TextVar("stru_name").get());
  if (FILEBOX(".DBF", "dbf_list", "stru_title", "do_modstru", true, 13) == 4) {
    std::string name = filename.get();
    if (name.size() > 12 && name.size() == 20 && name[12] == '-') name = rtrim(name.substr(0, 12));
    TextVar("stru_name").set(name);
    draw_title();
    if (ASEEK(v.dbf.get(), name) == 0) {
      v.cur_dbf.set(name);
      OPEN_DBF(false, true);
      tables().select(kArea);
    }
    set_key(key::Esc);
    v.cur_area.set(0);
  }
  (void)e;
  STAT_MSG("");
}

// Whether a relation of the view leads out of or into the channel.
bool channel_related(int channel) {
  const ProgramVars& v = pv();
  const char letter = char('A' + channel - 1);
  for (size_t i = 1; i <= v.k_relate.get().size(); ++i) {
    const std::string key = text_of(v.k_relate.at(i));
    if (is_blank(key)) break;
    const std::string s = text_of(v.s_relate.at(i)), t = text_of(v.t_relate.at(i));
    if ((!s.empty() && s[0] == letter) || (!t.empty() && t[0] == letter)) return true;
  }
  return false;
}

// Opens cur_dbf again exclusive in its channel for the editor. False (the editor then returns)
// when another program holds it.
bool take_exclusive_use() {
  const ProgramVars& v = pv();
  const int channel = int(v.cur_area.get());
  const std::string file = v.cur_dbf.get();
  bool ok = NETUSE(file, true, 1, {}, true);
  bool reopened = ok;
  if (!ok) {
    ERRMSG("Cannot modify the structure of " + file + ":;Unable to obtain exclusive use");
    reopened = NETUSE(file, std::nullopt, 1, {}, true);
    if (!reopened) {
      CLEAR_DBF(channel, 2);
      v.cur_dbf.set(text_of(v.dbf.at(size_t(channel))));
    }
  }
  if (reopened) {
    v.need_ntx.set(true);
    v.need_filtr.set(true);
    if (channel_related(channel)) v.need_relat.set(true);
  }
  if (!ok) STAT_MSG("");
  return ok;
}

// Whether this copy of the program made the structure table of the running editor (and so erases
// it when the editor ends).
bool g_own_structure = false;

// Opens the structure table of the edited table, or a new one with one blank row. The file's name
// is fixed: another copy of the program running the editor in this directory holds it open, and
// then it is not touched and the editor does not start. One left by a copy that ended without
// erasing it is replaced.
bool open_structure() {
  const ProgramVars& v = pv();
  Workspace& ws = tables();
  DirectoryLock guard(".");
  if (find_existing(kStructureFile)) {
    const int was = ws.selected();
    ws.select(kArea);
    ws.open(kStructureFile, Share::Exclusive);
    const bool held = ws.net_error();
    ws.close(kArea);
    ws.select(was);
    if (held) {
      ERRMSG(std::string("Structure work file ") + kStructureFile +
             ";is in use by another copy of the program");
      return false;
    }
  }
  g_own_structure = true;
  if (!v.cur_dbf.get().empty()) {
    TableStatus st = ws.current().write_structure(kStructureFile);
    ws.select(kArea);
    if (st) st = ws.open(kStructureFile, Share::Exclusive);
    if (!st) {
      ERRMSG(st.message);
      return false;
    }
    ws.current().go_top();
    flag("stru_ok").set(true);
    flag("is_append").set(false);
    STAT_MSG("");
    return true;
  }
  ws.select(kArea);
  TableStatus st = Workspace::create_structure_table(kStructureFile);
  if (st) st = ws.open(kStructureFile, Share::Exclusive);
  if (!st) {
    ERRMSG(st.message);
    return false;
  }
  append_row(blank_row());
  flag("stru_ok").set(false);
  flag("is_append").set(true);
  return true;
}

void draw_box() {
  Terminal& t = term();
  t.clear(8, 20, 23, 59);
  t.box(8, 20, 23, 59, pv().frame.get());
  draw_title();
  t.write(11, 22, "Field Name   Type        Width   Dec");
  t.write(12, 20, kHeadRule);
  t.write(23, 33, kFootRule);
}

// One pass's wait for a key (the menus run on the way).
void wait_for_key() {
  if (!KEY_READY()) {
    draw_cell_in(2);
    READ_KEY();
    const int k = int(pv().keystroke.get());
    if (k != key::Enter && !ISDATA(k)) draw_cell_in(7);
  }
  if (pv().keystroke.get() == key::Esc && flag("altered").get() &&
      RSVP("Ok To Lose Changes? (Y/N)") != "Y")
    set_key(0);
}

// Runs the editor's loop until Esc or a successful save.
void edit_loop() {
  EditorState& e = ed();
  const ProgramVars& v = pv();
  WorkArea& a = stru();
  for (;;) {
    const int k = int(v.keystroke.get());
    if (Q_CHECK()) return;
    if (e.page) {
      draw_page();
      continue;
    }
    bool handled = true;
    if (k == key::Enter || ISDATA(k)) {
      edit_cell();
      continue;  // the move the edit ended with is made by the next pass
    } else if (k == key::Up && a.recno() > 1) {
      key_up();
    } else if (k == key::Down) {
      key_down();
    } else if (k == key::Right) {
      if (e.col < last_column(read_row().type)) ++e.col;
    } else if (k == key::Left) {
      if (e.col > 1) --e.col;
    } else if (k == key::PgUp) {
      key_pgup(false);
    } else if (k == key::PgDn) {
      key_pgdn(false);
    } else if (k == key::CtrlPgUp) {
      key_pgup(true);
    } else if (k == key::CtrlPgDn) {
      key_pgdn(true);
    } else if (k == key::End || k == key::CtrlEnd) {
      e.col = last_column(read_row().type);
    } else if (k == key::Home || k == key::CtrlHome) {
      e.col = 1;
    } else if (k == key::Ins) {
      key_ins();
    } else if (k == key::Del && count() > 1) {
      key_del();
    } else {
      handled = false;
    }
    if (handled) {
      set_key(0);
      continue;
    }
    if (a.recno() != e.label) {
      term().write(9, 48, "Field " + PAD(std::to_string(a.recno()), 5));
      e.label = a.recno();
      e.col = std::min(e.col, last_column(read_row().type));
      continue;
    }
    if (v.local_func.get() == 4) {
      save_structure();
      continue;
    }
    if (v.local_func.get() == 1) {
      v.local_func.set(0);
      SYSHELP();
      continue;
    }
    wait_for_key();
  }
}

// Puts back what the editor changed, however it ends: the structure table closed and erased, the
// status line cleared, the screen area and the colour restored.
class EditorEnd {
 public:
  EditorEnd() : under_(term().save(8, 20, 23, 59)), colour_(term().color()) {}
  ~EditorEnd() {
    Workspace& ws = tables();
    if (g_own_structure) {
      DirectoryLock guard(".");
      ws.close(kArea);
      if (auto found = find_existing(kStructureFile)) erase_file(*found);
      g_own_structure = false;
    } else {
      ws.close(kArea);
    }
    if (program_state_complete()) STAT_MSG("");
    term().restore(under_);
    term().set_color(colour_);
    g_editor = nullptr;
  }
  EditorEnd(const EditorEnd&) = delete;
  EditorEnd& operator=(const EditorEnd&) = delete;

 private:
  ScreenImage under_;
  std::string colour_;
};

}  // namespace

const char* structure_work_file() { return kStructureFile; }

int STRU_ROW(int fill_row) {
  const StruRow r = read_row();
  term().write(fill_row, 22, PAD(r.name, 10) + " \xB3 " + type_name(r.type) + " \xB3 ");
  term().write(fill_row, 48, width_text(r) + " \xB3    ");
  if (r.type == 'N') term().write(fill_row, 55, dec_text(r));
  return 0;
}

int STRU_ITEM() {
  if (!g_editor) return 0;
  const EditorState& e = ed();
  const StruRow r = read_row();
  switch (e.col) {
    case 1: term().write(e.row, 22, PAD(r.name, 10)); break;
    case 2: term().write(e.row, 35, type_name(r.type)); break;
    case 3: term().write(e.row, 48, width_text(r)); break;
    default: term().write(e.row, 55, LPAD(std::to_string(r.dec), 3)); break;
  }
  return 0;
}

int NO_APPEND() {
  WorkArea& a = stru();
  const uint32_t here = a.recno();
  a.set_deleted(true);
  a.pack();
  a.go_to(here);  // past the last record: end of file
  if (g_editor && (int(pv().keystroke.get()) == key::Up || at_first_page()))
    term().write(ed().row, 22, kEmptyRow);
  flag("stru_ok").set(true);
  return 0;
}

int MODI_STRU() {
  const ProgramVars& v = pv();
  PrivateFrame frame;
  EditorState state;
  EditorEnd end;
  g_editor = &state;
  term().set_color(color(7));

  create_private("stru_name", Value::text(v.cur_dbf.get()));
  create_private("filename", Value::text(""));
  create_private("altered", Value::logic(false));
  create_private("chg_name", Value::logic(true));
  create_private("stru_ok", Value::logic(false));
  create_private("is_append", Value::logic(false));
  create_private("is_insert", Value::logic(false));
  create_private("stru_col", Value::number(0));

  if (!v.cur_dbf.get().empty()) {
    STAT_MSG("Reading file structure");
    tables().select(int(v.cur_area.get()));
    if (NETMODE() && !take_exclusive_use()) return 0;
  }
  if (!open_structure()) return 0;
  draw_box();
  state.page = true;
  edit_loop();
  return 0;
}

}  // namespace dv
