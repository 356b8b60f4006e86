// The screen-size chooser, the tag chooser and the check digit GDV1.
#include "shell/choosers.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/components.h"
#include "platform/expr.h"
#include "platform/keyboard.h"
#include "platform/table.h"
#include "platform/terminal.h"
#include "platform/value.h"
#include "shell/kytutil.h"
#include "shell/routine_args.h"

namespace dv {

namespace {

std::string two_digits(int n) {
  std::string s = std::to_string(n);
  return s.size() < 2 ? "0" + s : s;
}

// Replaces every occurrence of from by to, left to right, case significant.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  size_t at = 0;
  while ((at = s.find(from, at)) != std::string::npos) {
    s.replace(at, from.size(), to);
    at += to.size();
  }
}

// The short forms the tag list shows for the long field names of the tables it was made for.
std::string abbreviate(std::string text, bool is_key) {
  replace_all(text, "FIELD->", "");
  replace_all(text, "COD_EMPRES", "C_EMP");
  if (is_key) replace_all(text, "CODIGO_ALV", "C_ALV");
  replace_all(text, "COD_BASE", "C_BAS");
  return text;
}

constexpr int kMaxOrders = 25;
constexpr std::string_view kNoTags = "Sem Tags";

struct GridSize {
  const char* text;
  int rows, cols;
};

constexpr GridSize kSizes[] = {
    {"1 25 Linhas x  80 Colunas", 25, 80},  {"2 25 Linhas x 100 Colunas", 25, 100},
    {"3 25 Linhas x 132 Colunas", 25, 132}, {"4 43 Linhas x  80 Colunas", 43, 80},
    {"5 43 Linhas x 100 Colunas", 43, 100}, {"6 43 Linhas x 132 Colunas", 43, 132},
};

// The key routine of both choosers: Enter chooses and Esc closes, as in a list without one; Home
// and End go to the first and the last entry, as in every other list of the program.
int chooser_key(int mode, int /*item*/, int /*row*/) {
  if (mode == pick::kNoItem) return pick::kClose;
  if (mode != pick::kKey) return pick::kGoOn;
  switch (last_key()) {
    case key::Enter:
      return pick::kChoose;
    case key::Esc:
      return pick::kClose;
    case key::Home:
      put_keys({key::CtrlPgUp});
      break;
    case key::End:
      put_keys({key::CtrlPgDn});
      break;
    default:
      break;
  }
  return pick::kGoOn;
}

}  // namespace

std::vector<ScreenSize> screen_sizes() {
  std::vector<ScreenSize> sizes;
  for (const GridSize& s : kSizes) sizes.push_back({s.rows, s.cols});
  return sizes;
}

int ZN_TELA() {
  Terminal& t = term();
  const ScreenImage saved = t.save(0, 0, 24, 79);
  t.clear_screen();
  t.set_cursor(0, 0);

  Array items;
  for (const GridSize& s : kSizes) items.push_back(Value::text(s.text));
  PickList p;
  p.window = Rect{10, 30, 16, 78};
  p.items = items;
  p.routine = chooser_key;
  const int choice = pick_list(p);
  if (choice >= 1 && choice <= int(std::size(kSizes)))
    t.set_size(kSizes[choice - 1].rows, kSizes[choice - 1].cols);

  t.restore(saved, 0, 0);
  return 0;
}

int ZN_INDEX() {
  Terminal& t = term();
  const ScreenImage saved = t.save_screen();
  const int cursor_row = t.cursor_row(), cursor_col = t.cursor_col();
  WorkArea& area = tables().current();
  if (!area.used()) return 0;
  const int order_before = area.order();

  // Probing: order n exists while its name reads back non-empty; an order whose name (as the list
  // shows it) repeats the one before ends the list as well.
  area.set_order(0);
  Array entries;
  for (int n = 1; n <= kMaxOrders; ++n) {
    area.set_order(n);
    const int now = area.order();
    const std::string name = area.order_name(now);
    if (n > 1) {
      const std::string& prev = entries.back().str();
      if (two_digits(n - 1) + "-" + PAD(name, 8) == prev.substr(0, 11)) {
        entries.push_back(Value::text(kNoTags));
        break;
      }
    }
    if (name.empty()) {
      entries.push_back(Value::text(kNoTags));
      break;
    }
    entries.push_back(Value::text(two_digits(n) + "-" + PAD(name, 8) + "-" +
                                  PAD(abbreviate(area.order_key(now), true), 40) + "-" +
                                  abbreviate(area.order_for(now), false)));
  }
  const int count = int(entries.size());

  // The box holds one row per entry and a blank row; on a screen too short for it the box ends on
  // the last row and the list scrolls inside it.
  const int last_row = t.max_row();
  const int box_bottom = std::min(5 + count, last_row);
  const int list_bottom = std::max(4, std::min(4 + count, box_bottom - 1));
  t.clear(3, 0, last_row, t.max_col());
  t.set_cursor(3, 0);
  t.box_single(3, 0, box_bottom, t.max_col());
  t.write(3, 5, "Ordem");
  t.write(3, 25, "Key");

  PickList p;
  p.window = Rect{4, 1, list_bottom, 78};
  p.items = entries;
  p.routine = chooser_key;
  const int choice = pick_list(p);
  if (choice == 0)
    area.set_order(order_before);
  else if (entries[size_t(choice - 1)].str() == kNoTags)
    area.set_order(0);
  else
    area.set_order(choice);

  t.restore(saved);
  t.set_cursor(cursor_row, cursor_col);
  return 0;
}

std::string GDV1(std::string_view digits) {
  // Each term is reduced modulo 11 as it is added, so that no text is long enough to overflow.
  int64_t sum = 0;
  int64_t weight = 2;
  for (size_t i = digits.size(); i-- > 0; ++weight) {
    const char c = digits[i];
    if (c >= '0' && c <= '9') sum = (sum + int64_t(c - '0') * (weight % 11)) % 11;
  }
  const int r = int(sum % 11);
  const int check = r <= 1 ? 0 : 11 - r;
  return std::string(1, char('0' + check));
}

void register_chooser_routines() {
  register_routine(
      "GDV1",
      [](Args args) {
        if (args.empty() || !args[0].is_text()) throw EvalError("GDV1: argument is not a text");
        return Value::text(GDV1(args[0].str()));
      },
      /*user_callable=*/true);
  // Called by key bindings and menu texts; whatever arguments they pass are not used.
  register_routine("ZN_INDEX", [](Args) {
    ZN_INDEX();
    return Value();
  });
  register_routine("ZN_TELA", [](Args) {
    ZN_TELA();
    return Value();
  });
}

}  // namespace dv
