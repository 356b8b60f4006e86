// The alert box: message lines, a row of buttons, a choice.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/components.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "platform/ui/format.h"

namespace dv {

namespace {

// Frame of the box: double top and bottom, single sides.
constexpr std::string_view kFrame = "\xD5\xCD\xB8\xB3\xBE\xCD\xD4\xB3";

}  // namespace

int alert(std::string_view message, std::span<const std::string> buttons) {
  Terminal& t = term();
  std::vector<std::string> caps(buttons.begin(), buttons.end());
  if (caps.empty()) caps.push_back("Ok");
  std::vector<std::string> lines = split_lines(message);

  // Size: each button shown as " caption " with two blanks between buttons.
  int buttons_w = 0;
  for (const auto& c : caps) buttons_w += int(c.size()) + 2;
  buttons_w += 2 * (int(caps.size()) - 1);
  int text_w = 0;
  for (const auto& l : lines) text_w = std::max(text_w, int(l.size()));
  int inner = std::min(std::max(text_w, buttons_w) + 4, t.cols() - 2);
  int height = int(lines.size()) + 4;  // frame, lines, blank, buttons, frame
  int top = std::max((t.rows() - height) / 2, 0);
  int left = std::max((t.cols() - inner - 2) / 2, 0);
  int bottom = top + height - 1, right = left + inner + 1;

  const Attr normal = t.has_color() ? make_attr(15, 4) : make_attr(7, 0);  // W+/R, W/N
  const Attr lit = t.has_color() ? make_attr(15, 1) : make_attr(0, 7);     // W+/B, N/W

  ScreenImage under = t.save(top, left, bottom, right);
  const int cur_row = t.cursor_row(), cur_col = t.cursor_col();
  const CursorShape shape = t.cursor_shape();
  struct GiveBack {
    Terminal& t;
    const ScreenImage& img;
    int r, c;
    CursorShape s;
    ~GiveBack() {
      t.restore(img);
      t.set_cursor(r, c);
      t.set_cursor_shape(s);
    }
  } give_back{t, under, cur_row, cur_col, shape};

  {
    ScreenBatch batch(t);
    for (int r = top; r <= bottom; ++r) t.write(r, left, std::string(std::size_t(inner + 2), ' '), normal);
    t.box(top, left, bottom, right, kFrame, normal);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::string l = lines[i].substr(0, std::size_t(std::max(inner - 2, 0)));
      t.write(top + 1 + int(i), left + 1 + (inner - int(l.size())) / 2, l, normal);
    }
  }
  t.set_cursor_shape(CursorShape::Hidden);

  const int brow = bottom - 1;
  const int bleft = left + 1 + std::max((inner - buttons_w) / 2, 0);
  int sel = 0;
  for (;;) {
    int col = bleft;
    {
      ScreenBatch batch(t);
      for (std::size_t i = 0; i < caps.size(); ++i) {
        std::string c = " " + caps[i] + " ";
        t.write(brow, col, c.substr(0, std::size_t(std::max(right - col, 0))), int(i) == sel ? lit : normal);
        col += int(c.size()) + 2;
      }
    }
    int k = wait_key();
    if (k == key::Esc) return 0;
    if (k == key::Enter) return sel + 1;
    if (k == key::Left) sel = std::max(sel - 1, 0);
    if (k == key::Right) sel = std::min(sel + 1, int(caps.size()) - 1);
    if (k >= 32 && k <= 255) {
      for (std::size_t i = 0; i < caps.size(); ++i)
        if (!caps[i].empty() && upper_letter(static_cast<unsigned char>(caps[i][0])) == upper_letter(k)) return int(i) + 1;
    }
  }
}

}  // namespace dv
