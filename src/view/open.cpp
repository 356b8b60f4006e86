// Opening a table into a channel of the view, and choosing an index file or a field name for the
// entry under the set-up screen's cursor: the inline entries, the boxes and their Ok actions.
#include "view/open.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include "platform/expr.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "platform/terminal.h"
#include "shell/dialog.h"
#include "shell/kytnet.h"
#include "shell/kytutil.h"
#include "shell/routine_args.h"
#include "shell/state.h"
#include "view/view.h"
#include "view/view_internal.h"

namespace dv {

namespace {

constexpr const char* kTooMany = "Too many files open";
constexpr int kMaxFiles = 14;

// The name a typed or picked text stands for: its first 12 characters without trailing blanks
// (a pick-list entry carries "-", its size and "K" after them).
std::string name_part(std::string_view text) { return rtrim(text.substr(0, 12)); }

using view::array_var;
using view::dbf_at;

bool keystroke_is_data() { return ISDATA(keystroke()); }

// After an inline entry: a menu key that ended it goes back into the queue, so that its menu
// opens when the screen reads its next key; any other key is used up.
void after_inline_entry() {
  const int k = keystroke();
  if (menu_key_of(k) != 0)
    put_keys({k});
  else
    pv().keystroke.set(0);
}

// The file named in the box (filename); "", with not_selected or "Can't open <name>" on the
// message line, when no name is there or no such regular file exists.
std::string chosen_file(std::string_view not_selected) {
  const std::string name = name_part(text_of(var("filename")));
  if (name.empty()) {
    ERROR_MSG(not_selected);
    return {};
  }
  if (!regular_file_exists(name)) {
    ERROR_MSG("Can't open " + name);
    return {};
  }
  return name;
}

// Writes the current table's base name again at the table band's entry place of cur_area.
void write_current_name(int col) {
  term().write(6, col, PAD(NAME(pv().cur_dbf.get()), 8), color(1));
}

int column_of(int ch) {
  const Value* c = find_var("column");
  if (!c || !c->is_array() || ch < 1 || size_t(ch) > c->arr()->size()) return 0;
  const Value& e = (*c->arr())[size_t(ch - 1)];
  return e.is_num() ? int(e.num()) : 0;
}

// ---- Keeping the channels together --------------------------------------------------------
// The view's tables stand in channels 1 to n. A replacement or insertion whose open failed after
// CLEAR_DBF made room leaves an empty channel, possibly between two tables; a table that moved
// to another channel and could not be opened there again is listed but not open. Both are put
// right here: the unopened table leaves the view as with Del, and an empty channel between
// tables is taken out, the later channels moving one to the left with everything they own.

// Takes the empty channel gap out of the view; the later tables move one channel to the left and
// are opened again in their new work areas.
void drop_empty_channel(int gap) {
  const ProgramVars& v = pv();
  int last = gap;
  for (int ch = gap + 1; ch <= kChannels; ++ch)
    if (!dbf_at(ch).empty()) last = ch;
  Array& dbf = v.dbf.get();
  for (int ch = gap; ch < last; ++ch) {
    dbf[size_t(ch - 1)] = dbf[size_t(ch)];
    view::copy_channel(ch, ch + 1);
  }
  dbf[size_t(last - 1)] = Value::text("");
  view::reset_channel(last);

  // Relations: the letters of the channels that moved go down by one.
  const char gap_letter = char('A' + gap - 1);
  Array& s = v.s_relate.get();
  Array& t = v.t_relate.get();
  const int used = AFULL(v.k_relate.get());
  for (int i = 0; i < used; ++i)
    for (Array* list : {&s, &t}) {
      std::string& e = (*list)[size_t(i)].str();
      if (!e.empty() && e[0] > gap_letter) --e[0];
    }

  Workspace& ws = tables();
  for (int ch = gap; ch <= last; ++ch) ws.close(ch);
  // Closing dropped the moved areas' index files, filters and relations: SETUP sets them again.
  v.need_ntx.set(true);
  v.need_filtr.set(true);
  v.need_field.set(true);
  if (used > 0) v.need_relat.set(true);
  for (int ch = gap; ch < last; ++ch) {
    ws.select(ch);
    NETUSE(dbf_at(ch));
  }
}

// Puts the view right after an open that failed once CLEAR_DBF had made room: no empty channel
// before a table, every listed table open in its work area (one that moved here and would not
// open again leaves the view).
void close_up_view() {
  Workspace& ws = tables();
  for (int round = 0; round < 2 * kChannels; ++round) {  // each removes a table or a channel
    int unopened = 0, gap = 0;
    for (int ch = 1; ch <= kChannels && !unopened; ++ch)
      if (!dbf_at(ch).empty() && !ws.area(ch).used()) unopened = ch;
    if (unopened) {
      CLEAR_DBF(unopened, 2);
      continue;
    }
    for (int ch = 1; ch < kChannels && !gap; ++ch)
      if (dbf_at(ch).empty())
        for (int later = ch + 1; later <= kChannels; ++later)
          if (!dbf_at(later).empty()) gap = ch;
    if (!gap) return;
    drop_empty_channel(gap);
  }
}

// The alias a table name would get cannot be used: "" when it can, else the message.
std::string alias_fault(std::string_view name, int channel, int shift) {
  const std::string base = NAME(name);
  const std::string alias = upper(base);
  if (!Workspace::valid_alias(alias)) return "Invalid alias " + base;
  const std::string table_alias = MAKEALIAS(name);
  if (!Workspace::valid_alias(table_alias)) return "Invalid alias " + table_alias;
  for (int ch = 1; ch <= kChannels; ++ch) {
    if (ch == channel && shift == 0) continue;  // the channel's own table leaves
    const std::string other = dbf_at(ch);
    if (!other.empty() && upper(NAME(other)) == alias) return "Alias " + base + " already in use";
  }
  return {};
}

}  // namespace

// ---- Tables ----------------------------------------------------------------------------------

bool OPEN_DBF(bool is_insert, bool not_view) {
  const ProgramVars& v = pv();
  if (v.n_files.get() >= kMaxFiles) {
    ERROR_MSG(kTooMany);
    return false;
  }
  const int area = int(v.cur_area.get());
  if (area < 1 || area > kChannels) return false;  // no current channel
  const double keep_help = v.help_code.get();
  v.help_code.set(6);
  const Array view_before = v.dbf.get();

  PrivateFrame frame;
  create_private("filename", Value::text(""));
  create_private("shift", Value::number(is_insert ? 1 : 0));
  tables().select(area);
  const int col = column_of(area) + 2;

  bool result = false;
  if (not_view) {
    set_var("filename", Value::text(v.cur_dbf.get()));
    result = DO_OPENDBF();
  } else if (keystroke_is_data()) {
    put_keys({int(v.keystroke.get())});
    const std::string typed = ENTER_RC(dbf_at(area), 6, col, 64, "@K!S8", color(1));
    const std::string first = name_part(typed);
    if (!first.empty()) {
      set_var("filename", Value::text(has_extension(first) ? first : first + ".DBF"));
      result = DO_OPENDBF();
      if (!result) write_current_name(col);
    } else {
      write_current_name(col);
    }
    after_inline_entry();
  } else {
    result = FILEBOX(".DBF", "dbf_list", "dopen_titl", "do_opendbf", false, 8) != 0;
  }

  if (result) {
    ALL_FIELDS(area, view::fields(area));
    Array& cr = view::cursor_rows(area);
    Array& el = view::cursor_elems(area);
    const Array& row_a = array_var("row_a");
    for (size_t b = 0; b < 3; ++b) {
      cr[b] = row_a[b];
      el[b] = Value::number(1);
    }
  } else if (!same_texts(view_before, v.dbf.get())) {
    close_up_view();
    v.cur_dbf.set(dbf_at(area));
  }
  v.help_code.set(keep_help);
  return result;
}

bool DO_OPENDBF() {
  const ProgramVars& v = pv();
  const int area = int(v.cur_area.get());
  const Value& shift_v = var("shift");
  const int shift = shift_v.is_num() ? int(shift_v.num()) : 0;
  const std::string name = chosen_file("Data file not selected");
  if (name.empty()) return false;
  if (ASEEK(v.dbf.get(), name) != 0 && !(dbf_at(area) == name && shift == 0)) {
    ERROR_MSG("Data file would be open in two areas");
    return false;
  }
  if (std::string fault = alias_fault(name, area, shift); !fault.empty()) {
    ERROR_MSG(fault);
    return false;
  }
  STAT_MSG("Opening File");
  if (!dbf_at(area).empty()) CLEAR_DBF(area, shift);
  tables().select(area);
  const bool opened = NETUSE(name);
  if (opened) {
    v.n_files.set(v.n_files.get() + 1);
    v.dbf.at(size_t(area)) = Value::text(name);
  }
  STAT_MSG("");
  return opened;
}

int DOPEN_TITL(int sysparam) { return BOX_TITLE(sysparam, "Open data file..."); }

// ---- Index files -----------------------------------------------------------------------------

std::string GET_NTX(int d_row, int d_col, std::string_view org_file, bool is_ins) {
  const ProgramVars& v = pv();
  if (v.n_files.get() >= kMaxFiles) {
    ERROR_MSG(kTooMany);
    return {};
  }
  const double keep_help = v.help_code.get();
  v.help_code.set(8);
  PrivateFrame frame;
  create_private("filename", Value::text(""));
  create_private("org_file", Value::text(org_file));
  create_private("is_ins", Value::logic(is_ins));

  if (keystroke_is_data()) {
    put_keys({int(v.keystroke.get())});
    std::string typed = ENTER_RC(org_file, d_row, d_col, 64, "@K!S8", color(1));
    if (!name_part(typed).empty()) {
      if (!has_extension(name_part(typed)))
        typed += std::string(kIndexExtension);
      set_var("filename", Value::text(typed));
      if (!DO_OPENNTX()) set_var("filename", Value::text(""));
    }
    after_inline_entry();
  } else if (FILEBOX(kIndexExtension, "ntx_list", "xopen_titl", "do_openntx", false, 13) == 0) {
    set_var("filename", Value::text(""));
  }
  v.help_code.set(keep_help);
  return name_part(text_of(var("filename")));
}

bool DO_OPENNTX() {
  const ProgramVars& v = pv();
  const std::string org = text_of(var("org_file"));
  const Value& ins = var("is_ins");
  const bool is_ins = ins.is_logic() && ins.logic_value();
  const std::string name = chosen_file("Index file not selected");
  if (name.empty()) return false;
  // The entry under the cursor replaced by itself, also under another spelling of the same file
  // (a typed name gets the lower-case default extension, the pick list's names are upper case).
  const bool itself = !is_ins && (name == org || same_file(name, org));
  if (DUP_NTX(name) != 0 && !itself) {
    ERROR_MSG("Index file already open");
    return false;
  }
  if (rtrim(org).empty() || is_ins) v.n_files.set(v.n_files.get() + 1);
  return true;
}

int XOPEN_TITL(int sysparam) { return BOX_TITLE(sysparam, "Open index file..."); }

// ---- Fields ----------------------------------------------------------------------------------

std::string GET_FIELD(int f_row, int d_col, int work_area, std::string_view org_field) {
  const ProgramVars& v = pv();
  const double keep_help = v.help_code.get();
  v.help_code.set(2);
  PrivateFrame frame;
  create_private("field_mvar", Value::text(""));
  Workspace& ws = tables();
  ws.select(work_area);
  Value& field_m = create_private("field_m", Value::array(size_t(ws.current().field_count())));
  ALL_FIELDS(work_area, *field_m.arr());

  if (keystroke_is_data()) {
    put_keys({int(v.keystroke.get())});
    const std::string typed = ENTER_RC(org_field, f_row, d_col, 10, "@K!", color(1));
    set_var("field_mvar", Value::text(typed));
    if (!typed.empty() && !DO_FSEL()) set_var("field_mvar", Value::text(""));
    after_inline_entry();
  } else {
    create_private("cur_el", Value::number(1));
    create_private("rel_row", Value::number(0));
    create_private("okee_dokee", Value::text("do_fsel()"));
    create_private("fi_disp", Value::text("getfield(3)"));
    const DialogLayout& box = dialogs::kField;
    const ArrayRef items = create_private("boxarray", box_items(box.items)).arr();
    if (MULTIBOX(box.top, 17, box.height, box.first_focus, *items) == 0) set_var("field_mvar", Value::text(""));
  }
  v.help_code.set(keep_help);
  return text_of(var("field_mvar"));
}

bool DO_FSEL() {
  const std::string field = text_of(var("field_mvar"));
  if (field.empty()) {
    ERROR_MSG("Field name not selected");
    return false;
  }
  const Value& list = var("field_m");
  if (!list.is_array() || ASEEK(*list.arr(), field) == 0) {
    ERROR_MSG(field + " does not exist");
    return false;
  }
  return true;
}

int FSEL_TITLE(int sysparam) { return BOX_TITLE(sysparam, "Select field..."); }

int GETFIELD(int sysparam) { return GENFIELD(sysparam, false); }

// ---- Registration ----------------------------------------------------------------------------

void register_open_routines() {
  register_routine("DOPEN_TITL", [](Args a) { return num(DOPEN_TITL(int_arg(a, 0))); });
  register_routine("XOPEN_TITL", [](Args a) { return num(XOPEN_TITL(int_arg(a, 0))); });
  register_routine("FSEL_TITLE", [](Args a) { return num(FSEL_TITLE(int_arg(a, 0))); });
  register_routine("GETFIELD", [](Args a) { return num(GETFIELD(int_arg(a, 0))); });
  register_routine("DO_OPENDBF", [](Args) { return Value::logic(DO_OPENDBF()); });
  register_routine("DO_OPENNTX", [](Args) { return Value::logic(DO_OPENNTX()); });
  register_routine("DO_FSEL", [](Args) { return Value::logic(DO_FSEL()); });
}

}  // namespace dv
