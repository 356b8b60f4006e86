// The menu bar and key reading: the one way the program reads keys (KEY_READY, READ_KEY,
// RAW_KEY), the eight pull-down menus on F1..F8 (SYSMENU with its key routine MU_FUNC), the exit
// test, the captions of row 1, and the bindings that let a function key end a field edit.
//
// A choice in a menu only sets the menu state (sysfunc/func_sel for the exit menus, else
// local_func/local_sel); the screen that runs, or the main loop, acts on it after the key read
// returns.
#include <optional>
#include <span>
#include <string>

#include "platform/components.h"
#include "platform/keyboard.h"
#include "platform/memvar.h"
#include "platform/terminal.h"
#include "shell/kytutil.h"
#include "shell/state.h"

namespace dv {

namespace {

// What the menu bar keeps while a pull-down is open, for its key routine: the open menu and the
// menu the latest key stands for. A key binding may run another menu bar inside this one, so each
// run has its own and the innermost is current.
struct MenuRun {
  int menu_func = 0;
  int x = 0;
};
MenuRun* g_menu = nullptr;

// A number variable that may still hold start-up's logical false.
std::optional<double> number_of(const Var& v) {
  const Value* p = v.find();
  if (p && p->is_num()) return p->num();
  return std::nullopt;
}

std::string menu_title(int n) { return text_of(pv().func_title.at(size_t(n))); }

// " title " at row 1, column 10(n-1), in the standard part of the colour string.
void write_fkey(int n, std::string_view colour) {
  term().write(1, 10 * (n - 1), " " + menu_title(n) + " ", colour);
}

}  // namespace

int keystroke() { return int(pv().keystroke.get()); }

int menu_key_of(int code) {
  if (code == key::F1) return 1;
  if (code <= key::F2 && code >= key::F8) return 1 - code;
  if (code >= 249 && code <= 255) return 257 - code;
  return 0;
}

int MENU_KEY() { return menu_key_of(keystroke()); }

bool KEY_READY() {
  const ProgramVars& v = pv();
  v.lkey.set(keystroke());
  TABLE_NOTICE();
  v.keystroke.set(wait_key(0.1));
  return SYSMENU();
}

int READ_KEY() {
  while (!KEY_READY()) {
  }
  if (pv().error_on.get()) ERROR_OFF();
  return keystroke();
}

int RAW_KEY() {
  TABLE_NOTICE();
  int k = wait_key();
  if (pv().error_on.get()) ERROR_OFF();
  return k;
}

bool Q_CHECK() {
  std::optional<double> cur = number_of(pv().cur_func), req = number_of(pv().sysfunc);
  if (!cur || !req || *cur != *req) return true;
  return keystroke() == key::Esc;
}

int SHOW_KEYS() {
  Terminal& t = term();
  t.clear(1, 0, 1, t.max_col());
  for (int n = 1; n <= 8; ++n) t.write(1, 1 + 10 * (n - 1), menu_title(n));
  return 0;
}

int LITE_FKEY(int n) {
  write_fkey(n, color(11));
  return 0;
}

int DIM_FKEY(int n) {
  write_fkey(n, color(1));
  return 0;
}

void CLEAR_GETS() { end_edit(); }

int XKEY_CLEAR() {
  bind_key(key::F1, [] { CLEAR_GETS(); });
  for (int k = key::F2; k >= key::F8; --k) bind_key(k, [] { CLEAR_GETS(); });
  return 0;
}

int XKEY_NORM() {
  unbind_key(key::F1);
  for (int k = key::F2; k >= key::F8; --k) unbind_key(k);
  return 0;
}

int MU_FUNC(int amod, int /*sel*/, int /*rel*/) {
  const ProgramVars& v = pv();
  MenuRun none;
  MenuRun& m = g_menu ? *g_menu : none;
  int reply = pick::kGoOn;
  if (amod == pick::kNoItem) {
    // No item can be chosen: the menu waits for the key itself (bindings run meanwhile).
    ComponentKey k;
    do {
      k = wait_component_key();
    } while (k.bound);
    v.keystroke.set(k.key);
    reply = pick::kClose;
  } else {
    v.keystroke.set(last_key());
  }
  const int ks = keystroke();
  m.x = menu_key_of(ks);
  if (amod != pick::kKey) return reply;

  if (ks == key::Enter || m.x == m.menu_func) return pick::kChoose;
  if (ks == key::Esc || ks == key::Left || ks == key::Right || m.x != 0) return pick::kClose;
  if (ks == key::Home) {
    put_keys({key::CtrlPgUp});
    return pick::kGoOn;
  }
  if (ks == key::End) {
    put_keys({key::CtrlPgDn});
    return pick::kGoOn;
  }
  if (ISDATA(ks)) return pick::kSeek;
  return pick::kGoOn;
}

bool SYSMENU() {
  const ProgramVars& v = pv();
  if (keystroke() == 0) return false;
  MenuRun run;
  run.menu_func = MENU_KEY();
  v.local_func.set(0);
  if (run.menu_func == 0) return true;

  Terminal& t = term();
  const int cur_row = t.cursor_row(), cur_col = t.cursor_col();
  if (v.error_on.get()) ERROR_OFF();
  int chosen = 0, open = 0;
  run.x = run.menu_func;
  const std::string saved_color = t.color();

  MenuRun* outer = g_menu;
  g_menu = &run;
  struct Restore {
    MenuRun* outer;
    ~Restore() { g_menu = outer; }
  } restore_run{outer};

  ScreenImage under;
  while (run.menu_func > 0 && chosen == 0) {
    const int n = run.menu_func;
    const std::string title = menu_title(n);
    const int left = 10 * (n - 1) + 1, right = 10 * n - 2;
    const Value* items_var = find_var(title + "_M");
    const Value* avail_var = find_var(title + "_B");
    std::span<const Value> items, avail;
    if (items_var && items_var->is_array()) items = *items_var->arr();
    if (avail_var && avail_var->is_array()) avail = *avail_var->arr();
    const int bottom = 2 + int(items.size());
    if (n != open) {
      LITE_FKEY(n);
      under = t.save(2, left - 1, bottom + 1, right + 1);
      auto frame_color = parse_color(color(6));
      t.box(2, left - 1, bottom + 1, right + 1, pv().mframe.get(),
            frame_color ? frame_color->standard() : t.standard_attr());
      open = n;
    }
    t.set_color(color(5));
    const Value& deflt = v.menu_deflt.at(size_t(n));
    const int start = deflt.is_num() ? int(deflt.num()) : 1;
    PickList p;
    p.window = Rect{3, left, bottom, right};
    p.items = items;
    p.available = avail;
    p.routine = [](int mode, int item, int row) { return MU_FUNC(mode, item, row); };
    p.start_item = start;
    p.start_row = start - 1;
    if (items.empty())
      MU_FUNC(pick::kNoItem, 0, 0);  // nothing to list: wait for the key as for no available item
    else
      chosen = pick_list(p);
    t.set_color(saved_color);

    const int ks = keystroke();
    if (ks == key::Esc)
      run.menu_func = 0;
    else if (ks == key::Right)
      run.menu_func = n % 8 + 1;
    else if (ks == key::Left)
      run.menu_func = (n + 6) % 8 + 1;
    else if (run.x != 0)
      run.menu_func = run.x;

    if (run.menu_func != open || chosen != 0) {
      DIM_FKEY(open);
      t.restore(under);
      open = 0;
    }
  }

  if (run.menu_func != 0) v.menu_deflt.at(size_t(run.menu_func)).set_number(chosen);
  const std::string digits = std::to_string(run.menu_func);
  if (v.exit_str.get().find(digits) != std::string::npos) {
    v.sysfunc.set(run.menu_func);
    v.func_sel.set(chosen);
  } else {
    v.local_func.set(run.menu_func);
    v.local_sel.set(chosen);
  }
  t.set_cursor(cur_row, cur_col);
  v.keystroke.set(0);
  t.set_color(saved_color);
  return chosen != 0;
}

}  // namespace dv
