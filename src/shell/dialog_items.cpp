// The dialog items that hold data: the list panel (ITEMLIST with its key routine I_FUNC), the file
// entry (GETFILE), the expression entries (GET_EXP, GET_K_TRIM), the field item (GENFIELD), the
// standard file box (FILEBOX) and the one-line editor under them all (ENTER_RC).
//
// Every item follows the request protocol of the engine (1 draw, 2 focus, 3 unfocus, 4 activate),
// reads the frame of the open box by name (wt, wl, wh, colornorm, colorhilite, prime_help) and the
// dialog context of the routine that opened it (filename, def_ext, files, cur_el, rel_row,
// fi_disp, fi_done, field_mvar, k_trim ...), and steers the engine only through `cursor` and keys
// put into the keyboard queue. Each put-back empties the queue first.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/components.h"
#include "platform/expr.h"
#include "platform/keyboard.h"
#include "platform/memvar.h"
#include "platform/terminal.h"
#include "shell/dialog.h"
#include "shell/dialog_frame.h"
#include "shell/kythelp.h"
#include "shell/kytutil.h"
#include "shell/state.h"

namespace dv {

using namespace dialog_detail;

namespace {

constexpr int kDialogLeft = 9;      // column offset of the entries' anchors and texts
constexpr int kListRight = 43;      // last column offset of an unfocused list entry
constexpr int kListRightFocus = 51; // ... of a focused one (the whole 20-character file entry)
constexpr int kMarkerCol = 44;      // column offset of the scroll markers
constexpr int kOwnLeft = 219;       // the dialog's own Left order
constexpr int kBackToLoop = 11;     // a key that only gives control back to the engine
constexpr char kRule = '\xC4';      // "─"

// Puts back one key as one byte (a function key as its code modulo 256).
void put_back(int code) { put_keys({code}); }

// A binding of one key to CLEAR_GETS for the life of the object; the binding that was there before
// comes back afterwards.
class EndEditOn : public KeyBinding {
 public:
  explicit EndEditOn(int code) : KeyBinding(code, [] { CLEAR_GETS(); }) {}
};

// The array an item shows, by the name of its variable; null when there is none. The reference
// keeps the array alive while the list shows it, whatever a key binding does to the variable.
ArrayRef named_list(std::string_view name) {
  const Value* v = find_var(name);
  return v && v->is_array() ? v->arr() : nullptr;
}

// The list's heading, 46 - l characters ending in column wl+44: rules, a blank, the heading text,
// a blank, rules.
std::string heading(std::string_view title, int l) {
  const int width = 46 - l;
  const int lead = std::max(0, (width - int(title.size())) / 2 - 1);
  std::string h(size_t(lead), kRule);
  h += " ";
  h += title;
  h += " ";
  if (int(h.size()) < width) h.append(size_t(width - int(h.size())), kRule);
  h.resize(size_t(std::max(width, 0)));
  return h;
}

}  // namespace

// ---- The list item -----------------------------------------------------------------------------

int ITEMLIST(int sysparam, int l_rel, std::string_view mvar, std::string_view items,
             std::string_view i_title, bool go_ok) {
  const ProgramVars& v = pv();
  const FrameVars& f = fv();
  Terminal& t = term();
  v.help_code.set(int_of(f.prime_help));
  set_colornorm();

  PrivateFrame frame;  // i_full, for the key routine
  const ArrayRef list = named_list(items);
  static const Array kNone;
  const Array& entries = list ? *list : kNone;
  const int full = AFULL(entries);
  create_private("i_full", Value::number(full));
  const bool has_entries = !entries.empty() && entries[0].is_text() && !entries[0].str().empty();

  const int wt = int_of(f.wt), wl = int_of(f.wl), wh = int_of(f.wh);
  const int top = wt + 2, bottom = wt + wh, left = wl + l_rel;

  auto run_list = [&](int right, std::span<const Value> available) {
    PickList p;
    p.window = Rect{top, left, bottom, right};
    p.items = entries;
    p.available = available;
    p.routine = [](int mode, int item, int row) { return I_FUNC(mode, item, row); };
    p.start_item = int_of(f.cur_el, 1);
    p.start_row = int_of(f.rel_row, 0);
    return pick_list(p);
  };

  if (sysparam == 1) {
    t.clear(wt + 1, left - 1, wt + wh, wl + kListRightFocus);
    t.box(wt, left - 2, wt + wh + 1, wl + 52, v.lframe.get());
    t.write(wt + 1, left - 1, heading(i_title, l_rel));
    if (has_entries) {
      // Shown without a bar: every entry unavailable, so the list draws its page and returns.
      const std::vector<Value> none(entries.size(), Value::logic(false));
      run_list(wl + kListRight, none);
    }
    t.set_cursor(top, left);
  } else if (sysparam == 2) {
    if (!has_entries) {
      put_back(kOwnLeft);  // nothing to pick: the focus passes on to the item at the left
      return 2;
    }
    // The bar comes to the row the focus arrives from, the page keeping its first entry.
    const int row = t.cursor_row() - wt - 2;
    f.cur_el.assign(Value::number(int_of(f.cur_el, 1) - int_of(f.rel_row, 0) + row));
    f.rel_row.assign(Value::number(row));
    const int chosen = run_list(wl + kListRightFocus, {});
    SYSMENU();  // a menu key closed the list: the menu bar runs now
    const int k = keystroke();
    if (k == key::Enter) {
      if (chosen >= 1 && size_t(chosen) <= entries.size()) set_var(mvar, entries[size_t(chosen - 1)]);
      const std::string disp = text_of_var("fi_disp");
      if (!disp.empty()) run_text(disp);
      if (go_ok)
        TO_OK();
      else
        put_keys({kOwnLeft, key::Down});
    } else if (k == key::Left) {
      put_back(kOwnLeft);
    } else if (k == 0) {  // a menu ran
      if (int_of(v.local_func) == 1) SYSHELP();
      put_back(kBackToLoop);
    } else {
      put_back(k);
    }
  }
  return 2;
}

int FILELIST(int sysparam) {
  return ITEMLIST(sysparam, 32, "filename", text_of_var("files"), "*" + text_of_var("def_ext"), true);
}

int FIELDLIST(int sysparam) { return ITEMLIST(sysparam, 34, "field_mvar", "field_m", "Fields", false); }

int I_FUNC(int amod, int sel, int rel) {
  const ProgramVars& v = pv();
  const FrameVars& f = fv();
  Terminal& t = term();
  const int cur_row = t.cursor_row(), cur_col = t.cursor_col();
  if (v.error_on.get()) ERROR_OFF();

  int reply = pick::kClose;
  if (amod != pick::kNoItem) {
    f.cur_el.assign(Value::number(sel));
    f.rel_row.assign(Value::number(rel));
    v.keystroke.set(last_key());
    reply = pick::kGoOn;
  }

  const int wt = int_of(f.wt), wl = int_of(f.wl), wh = int_of(f.wh);
  const int cur_el = int_of(f.cur_el, 1), rel_row = int_of(f.rel_row, 0), full = int_of(f.i_full, 0);
  t.write(wt + 2, wl + kMarkerCol, cur_el > rel_row + 1 ? v.more_up.get() : std::string(" "));
  t.write(wt + wh, wl + kMarkerCol, full - cur_el > wh - 2 - rel_row ? v.more_down.get() : std::string(" "));

  if (amod == pick::kKey) {
    const int k = keystroke();
    if (k == key::Esc) {
      reply = pick::kClose;
    } else if (k == key::Enter || k == key::Left || k == kOwnLeft) {
      reply = pick::kChoose;
    } else if (k == key::Home) {
      put_back(key::CtrlPgUp);
    } else if (k == key::End) {
      put_back(key::CtrlPgDn);
    } else if (ISDATA(k)) {
      reply = pick::kSeek;
    } else if (menu_key_of(k) != 0) {
      reply = pick::kClose;
    }
  }
  t.set_cursor(cur_row, cur_col);
  return reply;
}

// ---- The file entry ----------------------------------------------------------------------------

int GETFILE(int sysparam, int row_off) {
  const ProgramVars& v = pv();
  const FrameVars& f = fv();
  Terminal& t = term();
  v.help_code.set(int_of(f.prime_help));
  set_colornorm();
  const int row = int_of(f.wt) + row_off, wl = int_of(f.wl);
  const Var filename("filename");

  if (sysparam == 1 || sysparam == 3) {
    t.write(row, wl + 2, "File   " + PAD(text_of_var("filename"), 20));
    if (sysparam == 1) t.set_cursor(row, wl + kDialogLeft);
  } else if (sysparam == 2) {
    t.write(row, wl + kDialogLeft, PAD(text_of_var("filename"), 20), f.colorhilite.get());
  } else if (sysparam == 4) {
    if (keystroke() != key::Enter) put_back(keystroke());  // the key that started the edit
    std::string result;
    {
      EndEditOn down(key::Down);
      result = ENTER_RC(text_of_var("filename"), row, wl + kDialogLeft, 64, "@K!S20", color(9));
    }
    const int k = keystroke();
    if (!result.empty()) {
      if (!has_extension(result)) result += text_of_var("def_ext");  // a name without one gets def_ext
      filename.assign(Value::text(result));
    } else if (k == key::Enter || k == key::Down) {
      filename.assign(Value::text(""));  // the field was emptied
    }
    if (k == key::Enter) {
      const std::string done = text_of_var("fi_done");
      if (!done.empty() && yields_true(done)) {
        set_colornorm();
        t.write(row, wl + kDialogLeft, PAD(text_of_var("filename"), 20));
      }
    } else if (k != key::Esc && !ISDATA(k)) {
      put_back(k);  // Down moves the focus, a menu key opens its menu
    }
  }
  return 2;
}

int G_GETFILE(int sysparam) { return GETFILE(sysparam, 4); }

// ---- The expression entries --------------------------------------------------------------------

int GET_EXP(int sysparam, std::string_view xlable, int row_off, std::string_view mvar) {
  const ProgramVars& v = pv();
  const FrameVars& f = fv();
  Terminal& t = term();
  set_colornorm();
  const int row = int_of(f.wt) + row_off, wl = int_of(f.wl);

  if (sysparam == 1 || sysparam == 3) {
    t.write(row, wl + 2, std::string(xlable) + PAD(text_of_var(mvar), 20));
    if (sysparam == 1) t.set_cursor(row, wl + kDialogLeft);
  } else if (sysparam == 2) {
    t.write(row, wl + kDialogLeft, PAD(text_of_var(mvar), 20), f.colorhilite.get());
  } else if (sysparam == 4) {
    if (keystroke() != key::Enter) put_back(keystroke());
    std::string result;
    {
      EndEditOn up(key::Up), down(key::Down);
      result = ENTER_RC(text_of_var(mvar), row, wl + kDialogLeft, 127, "@KS20", color(9));
    }
    int k = keystroke();
    if (!result.empty()) {
      set_var(mvar, Value::text(result));
      if (k != key::Up && !ISDATA(k)) k = key::Down;
    } else if (k == key::Enter || k == key::Up || k == key::Down) {
      set_var(mvar, Value::text(""));  // the expression was emptied
    }
    v.keystroke.set(k);
    if (k != key::Enter && k != key::Esc && !ISDATA(k)) put_back(k);
  }
  return 2;
}

int GET_K_TRIM(int sysparam, std::string_view k_label) {
  const ProgramVars& v = pv();
  const FrameVars& f = fv();
  Terminal& t = term();
  set_colornorm();
  const int row = int_of(f.wt) + 3, wl = int_of(f.wl);
  constexpr int kText = 14;  // the text's column offset, after the 12-column label

  if (sysparam == 1 || sysparam == 3) {
    t.write(row, wl + 2, PAD(k_label, 12) + PAD(text_of_var("k_trim"), 30));
    if (sysparam == 1) t.set_cursor(row, wl + kDialogLeft);
  } else if (sysparam == 2) {
    t.write(row, wl + kText, PAD(text_of_var("k_trim"), 30), f.colorhilite.get());
  } else if (sysparam == 4) {
    if (keystroke() != key::Enter) put_back(keystroke());
    std::string result;
    {
      EndEditOn down(key::Down);
      result = ENTER_RC(text_of_var("k_trim"), row, wl + kText, 127, "@KS30", color(9));
    }
    int k = keystroke();
    if (!result.empty()) {
      set_var("k_trim", Value::text(result));
      k = key::Down;
    } else if (k == key::Enter || k == key::Down) {
      set_var("k_trim", Value::text(""));
      k = key::Down;
    }
    v.keystroke.set(k);
    if (k != key::Enter && k != key::Esc && !ISDATA(k)) put_back(k);
  }
  return 2;
}

// ---- The field item ----------------------------------------------------------------------------

int GENFIELD(int sysparam, bool is_replace) {
  const ProgramVars& v = pv();
  const FrameVars& f = fv();
  Terminal& t = term();
  const int row = int_of(f.wt) + 3, wl = int_of(f.wl);
  if (sysparam == 1 || sysparam == 3) {
    t.write(row, wl + 2, "Field  " + PAD(text_of_var("field_mvar"), 20));
    if (sysparam == 1) t.set_cursor(row, wl + kDialogLeft);
  } else if (sysparam == 2 || sysparam == 4) {
    // Never keeps the focus: on to the list when it came from below with Up, on down in Replace,
    // else to Cancel or Ok by whether a field is chosen.
    if (int_of(v.lkey) == key::Up)
      put_back(key::Right);
    else if (is_replace)
      put_back(key::Down);
    else if (rtrim(text_of_var("field_mvar")).empty())
      TO_CAN();
    else
      TO_OK();
  }
  return 2;
}

// ---- The standard file box ---------------------------------------------------------------------

int FILEBOX(std::string_view def_ext, std::string_view files, std::string_view titl_func,
            std::string_view do_func, bool creat_flag, int box_top) {
  PrivateFrame frame;
  create_private("def_ext", Value::text(def_ext));
  create_private("files", Value::text(files));
  create_private("rel_row", Value::number(0));
  create_private("cur_el", Value::number(1));
  create_private("fi_disp", Value::text("g_getfile(3)"));
  create_private("fi_done", Value::text("not_empty('filename')"));
  create_private("okee_dokee", Value::text(std::string(do_func) + "()"));

  const DialogLayout& layout = dialogs::kFileBox;
  Value items = box_items(layout.items);
  (*items.arr())[0] = Value::text(std::string(titl_func) + "(sysparam)");
  Value& boxarray = create_private("boxarray", items);

  int first = 5;  // the list
  if (creat_flag) first = rtrim(text_of_var("filename")).empty() ? 2 : 3;
  create_private("bcur", Value::number(first));

  const ArrayRef keep = boxarray.arr();
  return MULTIBOX(box_top, 17, layout.height, first, *keep);
}

// ---- The line editor ---------------------------------------------------------------------------

std::string ENTER_RC(std::string_view org_str, int r, int c, int max_len, std::string_view pfunc,
                     std::string_view cstring, bool stay_when_full) {
  const ProgramVars& v = pv();
  Terminal& t = term();
  XKEY_CLEAR();  // F1 to F8 end the edit
  // Puts back what the edit changed, also when it is left by an exception.
  struct Restore {
    std::string colour;
    ~Restore() {
      XKEY_NORM();
      term().set_cursor_shape(CursorShape::Hidden);
      term().set_color(colour);
    }
  } restore{t.color()};

  const std::string wk_str = PAD(org_str, std::max(max_len, 0));
  t.set_cursor_shape(CursorShape::Normal);
  t.set_color(cstring);
  EntryField field{r, c, Value::text(wk_str), std::string(pfunc)};
  field.stay_when_full = stay_when_full;
  const EntryResult res = read_entry(field);
  t.set_cursor_shape(CursorShape::Hidden);
  const int ended = last_key();
  v.keystroke.set(ended);
  XKEY_NORM();
  if (v.error_on.get()) ERROR_OFF();
  if (ended == key::Esc || menu_key_of(ended) != 0) return {};
  return rtrim(text_of(res.value));
}

}  // namespace dv
