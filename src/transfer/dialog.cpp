// The Copy, Append and Replace dialog: the dialog context, the item list of each of the three
// boxes, and the items of this screen (titles, file and field items, the FOR, WHILE and WITH
// entries, the scope and the two format toggles). The Ok actions are in operations.cpp.
#include <string>
#include <string_view>

#include "platform/components.h"
#include "platform/expr.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "platform/terminal.h"
#include "platform/value.h"
#include "shell/dialog.h"
#include "shell/kytutil.h"
#include "shell/routine_args.h"
#include "shell/state.h"
#include "transfer/transfer.h"
#include "view/view.h"

namespace dv {

namespace {

constexpr int kHelpCopy = 12, kHelpAppend = 15, kHelpReplace = 22;
constexpr int kHelpToggle = 11, kHelpCondition = 16, kHelpScope = 17;
constexpr int kText = 9;        // column offset of the entries' texts and anchors
constexpr int kCountAt = 14;    // column offset of the count in the scope entry, after "NEXT "
constexpr int kTextWidth = 20;  // the scope text, padded

enum Mode { kTable = 1, kSdf = 2, kDelimited = 3 };

// Where each toggle stands (row offset of its caption, column offset of its caption and of its
// frame's sides) and the mode it stands for.
struct Toggle {
  int mode;
  const char* caption;
  int caption_col, frame_left, frame_right;
};
constexpr Toggle kSdfToggle{kSdf, " SDF ", 8, 7, 13};
constexpr Toggle kDelimToggle{kDelimited, " DELIMITED ", 17, 16, 28};
constexpr int kToggleRow = 9;

int num_of(std::string_view name, int def = 0) {
  const Value* v = find_var(name);
  return v && v->is_num() ? int(v->num()) : def;
}

int box_top() { return num_of("wt"); }
int box_left() { return num_of("wl"); }

void set_help(int topic) { pv().help_code.set(topic); }
void set_prime_help() { set_help(num_of("prime_help")); }

// The dialog's colours.
std::string colornorm() { return text_of_var("colornorm"); }
std::string colorhilite() { return text_of_var("colorhilite"); }

// The current table's file name without its directory, as cur_dbf holds it.
std::string table_name() { return file_name_of(pv().cur_dbf.get()); }

// ---- The scope item ---------------------------------------------------------------------------

std::string scope_text() {
  const int n = num_of("how_many");
  return PAD(n == 0 ? std::string("ALL") : "NEXT " + std::to_string(n), kTextWidth);
}

int scope_row() { return box_top() + num_of("for_row") + 2; }

// ---- The toggles ------------------------------------------------------------------------------

void draw_frame(const Toggle& tg, bool on) {
  Terminal& t = term();
  const int wt = box_top(), wl = box_left();
  t.set_color(colornorm());
  t.box(wt + kToggleRow - 1, wl + tg.frame_left, wt + kToggleRow + 1, wl + tg.frame_right,
        on ? pv().sframe.get() : std::string(8, ' '));
}

// Switches the file list to the table list (mode 1) or the text-file list, from its first entry,
// and draws it again at once.
void switch_list(bool tables_list) {
  set_var("files", Value::text(tables_list ? "dbf_list" : "txt_list"));
  set_var("def_ext", Value::text(tables_list ? ".DBF" : ".TXT"));
  set_var("cur_el", Value::number(1));
  set_var("rel_row", Value::number(0));
  FILELIST(1);
}

int toggle(int sysparam, const Toggle& tg, const Toggle& other) {
  set_help(kHelpToggle);
  Terminal& t = term();
  const int wt = box_top(), wl = box_left();
  const int row = wt + kToggleRow;
  const int mode = num_of("mode", kTable);
  if (sysparam == 1 || sysparam == 3) {
    t.write(row, wl + tg.caption_col, tg.caption, colornorm());
    if (mode == tg.mode) draw_frame(tg, true);
    if (sysparam == 1) t.set_cursor(row, wl + (tg.mode == kSdf ? kText : tg.caption_col));
  } else if (sysparam == 2) {
    t.write(row, wl + tg.caption_col, tg.caption, colorhilite());
  } else if (sysparam == 4 && keystroke() == key::Enter) {
    if (mode == tg.mode) {  // off again: back to tables
      draw_frame(tg, false);
      set_var("mode", Value::number(kTable));
      switch_list(true);
    } else {
      if (mode == other.mode) draw_frame(other, false);
      draw_frame(tg, true);
      set_var("mode", Value::number(tg.mode));
      if (mode == kTable) switch_list(false);
    }
    t.write(row, wl + tg.caption_col, tg.caption, colorhilite());
  }
  return 2;
}

// ---- Building the dialog ----------------------------------------------------------------------

// A fresh compact list of the text files of the current directory.
Value text_file_list() {
  Value list = Value::array(size_t(pick_list_size("*.TXT")));
  ARRAY_DIR("*.TXT", *list.arr());
  return list;
}

}  // namespace

int CAPPREP() {
  const ProgramVars& v = pv();
  const int sel = int(v.func_sel.get());
  const int area = int(v.cur_area.get());

  PrivateFrame context;
  for (const char* name : {"filename", "files", "def_ext", "fi_disp", "fi_done", "okee_dokee",
                           "field_mvar", "with_what", "field_m", "txt_list", "boxarray"})
    create_private(name);
  create_private("cur_el", Value::number(1));
  create_private("rel_row", Value::number(0));
  create_private("mode", Value::number(kTable));
  create_private("for_cond", Value::text(""));
  create_private("while_cond", Value::text(""));
  create_private("while_put", Value::logic(false));  // the WHILE text shown is the Ok action's ".T."
  create_private("how_many", Value::number(0));

  const DialogLayout* layout;
  int for_row = 5;
  if (sel == 3) {
    v.help_code.set(kHelpReplace);
    tables().select(area);
    set_var("field_mvar", Value::text(""));
    set_var("with_what", Value::text(""));
    Value fields = Value::array(size_t(tables().current().field_count()));
    set_var("field_m", fields);
    ALL_FIELDS(area, *fields.arr());
    layout = &dialogs::kReplace;
    for_row = 6;
    set_var("okee_dokee", Value::text("do_replace()"));
    set_var("fi_disp", Value::text("repl_field(3)"));
  } else {
    const bool copy = sel == 1;
    set_var("filename", Value::text(""));
    set_var("txt_list", text_file_list());
    v.help_code.set(copy ? kHelpCopy : kHelpAppend);
    layout = copy ? &dialogs::kCopy : &dialogs::kAppend;
    set_var("fi_disp", Value::text(copy ? "trg_getfil(3)" : "src_getfil(3)"));
    set_var("okee_dokee", Value::text(copy ? "do_copy()" : "do_append()"));
    set_var("files", Value::text("dbf_list"));
    set_var("def_ext", Value::text(".DBF"));
    set_var("fi_done", Value::text("not_empty('filename')"));
  }
  create_private("bcur", Value::number(layout->first_focus));
  create_private("for_row", Value::number(for_row));
  create_private("height", Value::number(layout->height));
  const Value items = box_items(layout->items);
  set_var("boxarray", items);
  const ArrayRef keep = items.arr();
  return MULTIBOX(layout->top, 17, layout->height, layout->first_focus, *keep);
}

int COPY_TITLE(int sysparam) { return BOX_TITLE(sysparam, "Copy " + table_name() + " to..."); }
int APPE_TITLE(int sysparam) { return BOX_TITLE(sysparam, "Append to " + table_name() + " from"); }
int REPL_TITLE(int sysparam) { return BOX_TITLE(sysparam, "Replace in " + table_name() + "..."); }

int TRG_GETFIL(int sysparam) {
  set_prime_help();
  return GETFILE(sysparam, 3);
}

int SRC_GETFIL(int sysparam) { return TRG_GETFIL(sysparam); }

int REPL_FIELD(int sysparam) {
  set_prime_help();
  return GENFIELD(sysparam, true);
}

int WITH_EXP(int sysparam) {
  set_prime_help();
  const int reply = GET_EXP(sysparam, "WITH   ", 4, "with_what");
  // The entry reports a typed text as a move down; the key that really ended it decides.
  if (sysparam == 4 && last_key() == key::Enter && !text_of_var("with_what").empty()) {
    GET_EXP(3, "WITH   ", 4, "with_what");
    TO_OK();
  }
  return reply;
}

int FOR_EXP(int sysparam) {
  set_help(kHelpCondition);
  return GET_EXP(sysparam, "FOR    ", num_of("for_row"), "for_cond");
}

int WHILE_EXP(int sysparam) {
  set_help(kHelpCondition);
  return GET_EXP(sysparam, "WHILE  ", num_of("for_row") + 1, "while_cond");
}

int SCOPE_NUM(int sysparam) {
  set_help(kHelpScope);
  const ProgramVars& v = pv();
  Terminal& t = term();
  const int row = scope_row(), wl = box_left();
  if (sysparam == 1 || sysparam == 3) {
    t.write(row, wl + 2, "SCOPE  " + scope_text(), colornorm());
    if (sysparam == 1) t.set_cursor(row, wl + kText);
  } else if (sysparam == 2) {
    t.write(row, wl + kText, scope_text(), colorhilite());
  } else if (sysparam == 4) {
    const int k = keystroke();
    const bool digit = k >= '0' && k <= '9';
    if (!digit && k != key::Enter) {
      set_var("how_many", Value::number(0));  // any other data key: ALL
      return 2;
    }
    if (digit) put_keys({k});
    const int before = num_of("how_many");
    EntryResult res;
    {
      KeyBinding up(key::Up, [] { CLEAR_GETS(); }), down(key::Down, [] { CLEAR_GETS(); });
      XKEY_CLEAR();
      struct Norm {
        ~Norm() { XKEY_NORM(); }
      } norm;
      t.write(row, wl + kText, PAD("NEXT", kTextWidth), colorhilite());
      t.set_color(colornorm());
      t.set_cursor_shape(CursorShape::Normal);
      struct Hide {
        ~Hide() { term().set_cursor_shape(CursorShape::Hidden); }
      } hide;
      res = read_entry(EntryField{row, wl + kCountAt, Value::number(before), "99999999"});
    }
    const int ended = last_key();
    v.keystroke.set(ended);
    if (res.value.is_num() && res.value.num() >= 0) set_var("how_many", Value::number(int(res.value.num())));
    if (ended == key::Enter) {
      TO_OK();
      t.write(row, wl + kText, scope_text(), colornorm());
    } else {
      if (menu_key_of(ended) != 0) set_var("how_many", Value::number(before));
      if (ended != key::Esc && !ISDATA(ended)) put_keys({ended});  // one byte: F2 comes back as 255
    }
  }
  return 2;
}

int TOG_SDF(int sysparam) { return toggle(sysparam, kSdfToggle, kDelimToggle); }
int TOG_DELIM(int sysparam) { return toggle(sysparam, kDelimToggle, kSdfToggle); }

void register_transfer_routines() {
  struct Item {
    const char* name;
    int (*fn)(int);
  };
  static constexpr Item kItems[] = {
      {"copy_title", COPY_TITLE}, {"appe_title", APPE_TITLE}, {"repl_title", REPL_TITLE},
      {"trg_getfil", TRG_GETFIL}, {"src_getfil", SRC_GETFIL}, {"repl_field", REPL_FIELD},
      {"with_exp", WITH_EXP},     {"for_exp", FOR_EXP},       {"while_exp", WHILE_EXP},
      {"scope_num", SCOPE_NUM},   {"tog_sdf", TOG_SDF},       {"tog_delim", TOG_DELIM},
  };
  for (const Item& it : kItems)
    register_routine(it.name, [fn = it.fn](Args a) { return num(fn(int_arg(a, 0))); });
  register_routine("do_copy", [](Args) { return Value::logic(DO_COPY()); });
  register_routine("do_append", [](Args) { return Value::logic(DO_APPEND()); });
  register_routine("do_replace", [](Args) { return Value::logic(DO_REPLACE()); });
}

}  // namespace dv
