// The relation editor (Set > Relation): a box over the set-up screen that lists the view's
// relations (s_relate, k_relate, t_relate, at most 15) in six slots of two rows and lets the user
// insert, change and delete them. Only Del touches the work areas (it clears the relations of the
// source's area at once); every other change waits for SETUP, which sets the listed relations.
//
// Box layout, from the set-up screen's ruler bar_line and slot columns column[1..6]:
//   text width W = length of bar_line - 1; marker column M = column[1] + W
//   rows 8..23, columns column[1]-1 .. M+1, framed with `frame` in color7
//   row 9 "Relations" at column 35; row 10 the ruler from column[1]
//   slot s (0..5): row 11+2s the tables, row 12+2s the key; text from column[1] over W columns
//   marker column: more_up on row 11, more_down on row 22
#include "view/relation.h"

#include <algorithm>
#include <cctype>
#include <span>
#include <string>

#include "platform/expr.h"
#include "platform/keyboard.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "platform/terminal.h"
#include "shell/dialog.h"
#include "shell/kythelp.h"
#include "shell/kytutil.h"
#include "shell/routine_args.h"
#include "shell/state.h"
#include "view/setup.h"
#include "view/view.h"
#include "view/view_internal.h"

namespace dv {

namespace {

using view::kRelations;
constexpr int kSlots = 6;  // relations the box shows at once, one a slot row
constexpr int kTopRow = 8;
constexpr int kBottomRow = 23;
constexpr int kFirstSlotRow = 11;
constexpr int kLastSlotRow = 22;
constexpr char kLine = '\xC4';   // ─
constexpr char kArrow = '\x10';  // ►

std::string entry(const ArrayVar& list, int n) { return view::entry(list.get(), n); }

void set_entry(const ArrayVar& list, int n, std::string_view text) {
  Array& a = list.get();
  if (n >= 1 && size_t(n) <= a.size()) a[size_t(n - 1)] = Value::text(text);
}

// A relation is in use exactly when its key is not empty.
bool used(int n) { return n >= 1 && n <= kRelations && !rtrim(entry(pv().k_relate, n)).empty(); }

using view::table;
using view::table_count;

// The channel of an area letter ("A" 1 .. "F" 6); letters outside that range (a damaged view file)
// count as the nearest channel, so that nothing is drawn outside the box.
int channel_of(std::string_view side) {
  if (side.empty()) return 1;
  const int ch = std::toupper(static_cast<unsigned char>(side[0])) - 'A' + 1;
  return std::clamp(ch, 1, kChannels);
}

// The geometry of the box, from the set-up screen's ruler and slot columns.
struct Layout {
  int width = 0;   // text width
  int marker = 0;  // marker column
  int col[kChannels + 1] = {};  // col[1..kChannels]

  int left() const { return col[1]; }
  int box_left() const { return col[1] - 1; }
  int box_right() const { return marker + 1; }
};

Layout layout() {
  Layout l;
  const Value* bar = find_var("bar_line");
  const int bar_len = bar && bar->is_text() ? int(bar->str().size()) : 0;
  l.width = std::max(bar_len - 1, 1);
  const Value* cols = find_var("column");
  for (int k = 1; k <= kChannels; ++k) {
    const Value* c = cols && cols->is_array() && cols->arr()->size() >= size_t(k)
                         ? &(*cols->arr())[size_t(k - 1)]
                         : nullptr;
    // A slot column never built yet follows the ruler's rule.
    l.col[k] = c && c->is_num() ? int(c->num()) : (80 - bar_len) / 2 + 13 * (k - 1);
  }
  l.marker = l.col[1] + l.width;
  return l;
}

int slot_row(int slot) { return kFirstSlotRow + 2 * slot; }

// Writes text at row, col in the colour, cut so that it does not reach the marker column.
void write_clipped(const Layout& l, int row, int col, std::string_view text, std::string_view colr) {
  const int room = l.marker - col;
  if (room <= 0) return;
  term().write(row, col, text.substr(0, size_t(room)), colr);
}

void blank_text(const Layout& l, int row) {
  term().write(row, l.left(), std::string(size_t(l.width), ' '), color(7));
}

// The arrow part of a relation's first row: a run of "─" from just after the source alias up to
// and including the target's slot column, the arrow, then the target alias in its colour.
void draw_arrow(const Layout& l, int row, int src_end, int target_ch, std::string_view target_alias,
                std::string_view colr) {
  const int run = std::max(0, l.col[target_ch] - src_end + 1);
  write_clipped(l, row, src_end, std::string(size_t(run), kLine) + kArrow, color(7));
  write_clipped(l, row, src_end + run + 1, target_alias, colr);
}

void marker(const Layout& l, int row, bool on, const TextVar& mark) {
  term().write(row, l.marker, on ? mark.get() : std::string(" "), color(7));
}

// The rows of the text columns from row top to the last slot row move up (n > 0) or down (n < 0).
void scroll_text(const Layout& l, int top, int n) {
  term().scroll(top, l.left(), kLastSlotRow, l.marker - 1, n);
}

// Closes the two rows of slot at: the rows below move up by two; in the last slot both rows blank.
void close_rows(const Layout& l, int slot) {
  if (slot < kSlots - 1) {
    scroll_text(l, slot_row(slot), 2);
  } else {
    blank_text(l, kLastSlotRow - 1);
    blank_text(l, kLastSlotRow);
  }
}

// The three entries of one relation (an insert remembers the 15th, which it may push out).
struct Relation {
  std::string s, k, t;
};

Relation relation(int n) {
  const ProgramVars& v = pv();
  return {entry(v.s_relate, n), entry(v.k_relate, n), entry(v.t_relate, n)};
}

void set_relation(int n, const Relation& r) {
  const ProgramVars& v = pv();
  set_entry(v.s_relate, n, r.s);
  set_entry(v.k_relate, n, r.k);
  set_entry(v.t_relate, n, r.t);
}

void array_ins(int n) {
  const ProgramVars& v = pv();
  ARRAY_INS(v.s_relate.get(), n);
  ARRAY_INS(v.k_relate.get(), n);
  ARRAY_INS(v.t_relate.get(), n);
}

void array_del(int n) {
  const ProgramVars& v = pv();
  ARRAY_DEL(v.s_relate.get(), n);
  ARRAY_DEL(v.k_relate.get(), n);
  ARRAY_DEL(v.t_relate.get(), n);
}

bool begins_with(std::string_view text, char c) { return !text.empty() && text[0] == c; }

// The type letter(s) the expression evaluator gives a text in the selected work area.
std::string type_in_area(std::string_view text) { return type_of(text, Origin::User); }

// Whether a relation key of type have may relate into a target whose key has type want. An
// unknown type on either side ("U", "UE", "UI") never matches: a key that cannot be evaluated
// would otherwise pass against a target key that cannot be evaluated either.
bool key_type_fits(const std::string& have, const std::string& want) {
  if (begins_with(have, 'U') || begins_with(want, 'U')) return false;
  return have == want;
}

// The type a relation key into channel j must have: that of the target's controlling key, "N"
// when it has none. Leaves channel j's work area selected.
std::string wanted_key_type(int j) {
  tables().select(j);
  const std::string ctrl = CTRL_KEY();
  return ctrl.empty() ? std::string("N") : type_in_area(ctrl);
}

}  // namespace

namespace view {

bool relation_key_fits(int source, int target, std::string_view key) {
  Workspace& ws = tables();
  if (source < 1 || source > kChannels || target < 1 || target > kChannels) return false;
  if (!ws.area(source).used() || !ws.area(target).used()) return false;
  const std::string want = wanted_key_type(target);
  ws.select(source);
  return key_type_fits(type_in_area(key), want);
}

}  // namespace view

// ---- Drawing ----------------------------------------------------------------------------------

int DISP_RELATION(int slot_row_, int rel, std::string_view colr) {
  const Layout l = layout();
  const int r = slot_row_;
  blank_text(l, r);
  blank_text(l, r + 1);
  if (!used(rel)) return 0;
  const ProgramVars& v = pv();
  const std::string src = entry(v.s_relate, rel), trg = entry(v.t_relate, rel);
  const int a = channel_of(src), b = channel_of(trg);
  const std::string src_alias = src.size() > 1 ? src.substr(1) : std::string();
  const std::string trg_alias = trg.size() > 1 ? trg.substr(1) : std::string();
  const int src_col = l.col[a] + 2;
  write_clipped(l, r, src_col, src_alias, colr);
  draw_arrow(l, r, src_col + int(src_alias.size()), b, trg_alias, colr);
  write_clipped(l, r + 1, src_col, PAD(rtrim(entry(v.k_relate, rel)), l.marker - src_col), color(7));
  return 0;
}

int DRAW_RELAT(int first) {
  const Layout l = layout();
  const ProgramVars& v = pv();
  Terminal& t = term();
  const std::string saved = t.color();
  t.set_color(color(7));
  t.clear(kFirstSlotRow, l.left(), kLastSlotRow, l.marker);
  t.set_color(saved);
  int slot = 0;
  for (; slot < kSlots && used(first + slot); ++slot) DISP_RELATION(slot_row(slot), first + slot, color(7));
  marker(l, kFirstSlotRow, first > 1, v.more_up);
  marker(l, kLastSlotRow, slot == kSlots && used(first + kSlots), v.more_down);
  return 0;
}

// ---- Finding a table by letter, the controlling key -------------------------------------------

int C_SEARCH(std::string_view letter, const Array& list, int start, int used_entries) {
  if (!letter.empty()) {
    const int want = std::toupper(static_cast<unsigned char>(letter[0]));
    const int last = std::min(used_entries, int(list.size()));
    auto hit = [&](int pos) {
      const std::string s = text_of(list[size_t(pos - 1)]);
      return !s.empty() && std::toupper(static_cast<unsigned char>(s[0])) == want;
    };
    for (int pos = std::max(start + 1, 1); pos <= last; ++pos)
      if (hit(pos)) return pos;
    // The wrap looks at every position before the start, used or not.
    for (int pos = 1; pos < start && pos <= int(list.size()); ++pos)
      if (hit(pos)) return pos;
  }
  return start == 0 ? 1 : start;
}

std::string CTRL_KEY() {
  Workspace& ws = tables();
  WorkArea& a = ws.current();
  if (!a.used()) return {};
  const int ch = ws.selected();
  if (ch < 1 || ch > kChannels) return a.order_key(a.order());
  // While need_ntx is raised the index lists are not open yet: the key is that of the order
  // SETUP will make controlling.
  return controlling_key(ch);
}

// ---- Editing one relation ---------------------------------------------------------------------

int GET_RELATION(int slot_row_, int rel) {
  const ProgramVars& v = pv();
  const Layout l = layout();
  const int r = slot_row_;
  const int tables_n = table_count();
  const bool in_use = used(rel);
  auto alias = [&](int ch) { return NAME(table(ch)); };
  auto has_table = [&](int ch) { return ch >= 1 && ch <= kChannels && !table(ch).empty(); };

  // Phase 1: the source i, then the target j (0 while it is not chosen).
  int i = 1;
  const int started_by = int(v.keystroke.get());
  if (ISDATA(started_by)) {
    const char up = char(std::toupper(started_by));
    const int q = C_SEARCH(std::string(1, up), v.dbf.get(), 0, tables_n);
    if (begins_with(table(q), up)) {
      i = q;
      put_keys({key::Enter});
    }
  } else if (in_use) {
    i = channel_of(entry(v.s_relate, rel));
  }
  int j = 0;

  for (;;) {
    const int src_col = l.col[i] + 2;
    const std::string src_alias = alias(i);
    const int src_end = src_col + int(src_alias.size());
    if (j == 0) {
      blank_text(l, r);
      write_clipped(l, r, src_col, src_alias, color(12));
    } else {
      if (src_end < l.marker)
        term().write(r, src_end, std::string(size_t(l.marker - src_end), ' '), color(7));
      draw_arrow(l, r, src_end, j, alias(j), color(12));
    }
    const int k = RAW_KEY();
    if (k == key::Enter && j == 0) {
      if (i < kChannels && has_table(i + 1)) {
        const int t = in_use ? channel_of(entry(v.t_relate, rel)) : 0;
        j = t > i && has_table(t) ? t : i + 1;
      }
    } else if (k == key::Enter) {
      break;
    } else if (k == key::Right) {
      if (j == 0 && i < kChannels && has_table(i + 1))
        ++i;
      else if (j > 0 && j < kChannels && has_table(j + 1))
        ++j;
    } else if (k == key::Left) {
      if (j == 0 && i > 1)
        --i;
      else if (j > 0 && --j == i)
        j = 0;
    } else if (ISDATA(k)) {
      const char up = char(std::toupper(k));
      const int q = C_SEARCH(std::string(1, up), v.dbf.get(), i, tables_n);
      if (begins_with(table(q), up)) {
        if (j == 0) {
          i = q;
          put_keys({key::Enter});
        } else if (q > i) {
          j = q;
          put_keys({key::Enter});
        } else {
          i = q;
          j = 0;
        }
      }
    } else if (k == key::Esc) {
      blank_text(l, r);
      return 0;
    } else if (k == key::F1) {
      SYSHELP();
    }
  }

  // Phase 2: the key, of the type of the target's controlling key ("N" when it has none).
  const int src_col = l.col[i] + 2;
  const std::string src_alias = alias(i), trg_alias = alias(j);
  write_clipped(l, r, src_col, src_alias, color(2));
  const int src_end = src_col + int(src_alias.size());
  write_clipped(l, r, std::max(src_end, l.col[j] + 1) + 1, trg_alias, color(2));

  const std::string want = wanted_key_type(j);
  tables().select(i);

  const int window = l.marker - src_col;
  const std::string picture = "@KS" + std::to_string(window);
  std::string text = rtrim(entry(v.k_relate, rel));
  for (;;) {
    text = ENTER_RC(text, r + 1, src_col, 127, picture, color(1));
    if (text.empty() || key_type_fits(type_in_area(text), want)) break;
    ERROR_MSG("Invalid Expression");
  }
  blank_text(l, r + 1);
  if (text.empty()) return 0;

  v.need_relat.set(true);
  set_entry(v.k_relate, rel, text);
  set_entry(v.s_relate, rel, view::letter(i) + src_alias);
  set_entry(v.t_relate, rel, view::letter(j) + trg_alias);
  return 0;
}

// ---- The editor's loop ------------------------------------------------------------------------

int SET_RELATION() {
  const ProgramVars& v = pv();
  Terminal& t = term();

  const Value* bar = find_var("bar_line");
  if (!bar || !bar->is_text() || bar->str().empty()) BLINE(table_count());
  const Layout l = layout();

  // What the editor changed is put back when it closes, also when it is left by an exception.
  const BoxClose session(t.save(kTopRow, l.box_left(), kBottomRow, l.box_right()), t.color(),
                         v.help_code.get());
  const std::string hilite = color(2);
  v.help_code.set(9);
  v.box_open.set(true);
  t.set_color(color(7));
  t.clear(kTopRow, l.box_left(), kBottomRow, l.box_right());
  t.box(kTopRow, l.box_left(), kBottomRow, l.box_right(), v.frame.get());
  t.write(9, 35, "Relations", color(7));
  t.write(10, l.left(), text_of_var("bar_line"), color(7));

  int c = 1, slot = 0;
  DRAW_RELAT(1);
  v.keystroke.set(0);

  auto first_shown = [&] { return c - slot; };
  // Shows or removes more_down by whether the entry just below the window is used.
  auto more_down_below = [&] {
    const int below = first_shown() + kSlots;
    marker(l, kLastSlotRow, below <= kRelations && used(below), v.more_down);
  };
  // Draws the relation that now belongs to the last slot (blank when free).
  auto redraw_last_slot = [&] { DISP_RELATION(slot_row(kSlots - 1), first_shown() + kSlots - 1, color(7)); };

  for (;;) {
    if (Q_CHECK()) break;
    const int k = int(v.keystroke.get());
    const int row = slot_row(slot);

    if (k == key::Up) {
      if (c > 1) {
        --c;
        if (slot == 0) {
          scroll_text(l, kFirstSlotRow, -2);
          DISP_RELATION(kFirstSlotRow, c, color(7));
          marker(l, kLastSlotRow, c + kSlots <= kRelations && used(c + kSlots), v.more_down);
          if (c == 1) marker(l, kFirstSlotRow, false, v.more_up);
        } else {
          --slot;
        }
      }
    } else if (k == key::Down) {
      if (used(c) && c != kRelations) {
        ++c;
        if (slot == kSlots - 1) {
          scroll_text(l, kFirstSlotRow, 2);
          marker(l, kFirstSlotRow, true, v.more_up);
          if (used(c)) DISP_RELATION(slot_row(slot), c, color(7));
          if (c == kRelations || !used(c + 1)) marker(l, kLastSlotRow, false, v.more_down);
        } else {
          ++slot;
        }
      }
    } else if (k == key::PgUp) {
      if (first_shown() > 1) {
        c = std::max(c - 5, slot + 1);
        DRAW_RELAT(first_shown());
      } else if (c > 1) {
        c = 1;
        slot = 0;
      }
    } else if (k == key::PgDn) {
      const int n = AFULL(v.k_relate.get());
      const int last = n >= kRelations ? kRelations : n + 1;
      if (first_shown() + kSlots - 1 < last) {
        c = std::min(c + 5, last - (kSlots - 1) + slot);
        DRAW_RELAT(first_shown());
      } else if (c < last) {
        slot += last - c;
        c = last;
      }
    } else if (k == key::Ins || ISDATA(k)) {
      const Relation pushed_out = relation(kRelations);
      array_ins(c);
      if (slot < kSlots - 1)
        scroll_text(l, row, -2);
      else
        blank_text(l, kLastSlotRow);
      more_down_below();
      GET_RELATION(row, c);
      if (used(c)) {
        DISP_RELATION(row, c, color(7));
      } else {
        array_del(c);
        set_relation(kRelations, pushed_out);
        close_rows(l, slot);
        redraw_last_slot();
      }
      more_down_below();
    } else if (k == key::Enter) {
      GET_RELATION(row, c);
      DISP_RELATION(row, c, color(7));
    } else if (k == key::Del) {
      if (used(c)) {
        v.need_relat.set(true);
        Workspace& ws = tables();
        ws.select(channel_of(entry(v.s_relate, c)));
        ws.current().clear_relations();
        array_del(c);
        close_rows(l, slot);
        redraw_last_slot();
        more_down_below();
      }
    } else {
      // Not a key of the editor: help, or wait for the next key.
      if (v.local_func.get() == 1) {
        SYSHELP();
        v.keystroke.set(0);
        continue;
      }
      // Open > Tela is the one other local choice offered while the box is open; it is ignored
      // here, and not left for the set-up screen to act on after the editor closes.
      if (v.local_func.get() != 0) v.local_func.set(0);
      if (KEY_READY()) continue;
      DISP_RELATION(row, c, hilite);
      if (!used(c)) t.write(row, l.left() + 2, " ", hilite);
      READ_KEY();
      DISP_RELATION(row, c, color(7));
      t.set_cursor(row, l.left() + 2);
      continue;
    }
    v.keystroke.set(0);
  }
  return 0;
}

// ---- Registration -----------------------------------------------------------------------------

void register_relation_routines() {
  register_routine("SET_RELATION", [](Args) { return num(SET_RELATION()); });
  register_routine("DRAW_RELAT", [](Args a) { return num(DRAW_RELAT(int_arg(a, 0, 1))); });
  register_routine("DISP_RELATION", [](Args a) {
    return num(DISP_RELATION(int_arg(a, 0, kFirstSlotRow), int_arg(a, 1, 1), text_arg(a, 2)));
  });
  register_routine("GET_RELATION",
                   [](Args a) { return num(GET_RELATION(int_arg(a, 0, kFirstSlotRow), int_arg(a, 1, 1))); });
  register_routine("C_SEARCH", [](Args a) {
    static const Array kNone;
    const Array& list = a.size() > 1 && a[1].is_array() ? *a[1].arr() : kNone;
    return num(C_SEARCH(text_arg(a, 0), list, int_arg(a, 2, 0), int_arg(a, 3, 0)));
  });
  register_routine("CTRL_KEY", [](Args) { return Value::text(CTRL_KEY()); });
  // The filter dialog's items and OK action, and the routine that opens it.
  register_routine("GET_FILTER", [](Args) { return num(GET_FILTER()); });
  register_routine("FLTR_TITLE", [](Args a) { return num(FLTR_TITLE(int_arg(a, 0, 1))); });
  register_routine("GETFILTER", [](Args a) { return num(GETFILTER(int_arg(a, 0, 1))); });
  register_routine("DO_FILTER", [](Args) { return Value::logic(DO_FILTER()); });
}

}  // namespace dv
