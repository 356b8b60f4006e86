// The cell grid of the character terminal and the current-terminal switch.
#include <algorithm>

#include "platform/terminal.h"

namespace dv {

namespace {
const ColorSpec kStartColor = *parse_color("W/N,N/W,N,N,N/W");
}

Terminal::Terminal(int rows, int cols)
    : rows_(std::clamp(rows, 1, 255)),
      cols_(std::clamp(cols, 1, 255)),
      asked_rows_(rows_),
      asked_cols_(cols_),
      room_rows_(rows_),
      room_cols_(cols_),
      grid_(std::size_t(rows_) * std::size_t(cols_)),
      dirty_(std::size_t(rows_), 1),
      color_(kStartColor) {}

Terminal::~Terminal() = default;

void Terminal::touched() {
  if (batch_ == 0 && display_) display_->show(*this);
}

void Terminal::put(int r, int c, std::uint8_t ch, Attr a) {
  if (r < 0 || r >= rows_ || c < 0 || c >= cols_) return;
  Cell& cell = grid_[idx(r, c)];
  if (cell.ch != ch || cell.attr != a) {
    cell.ch = ch;
    cell.attr = a;
    dirty_[std::size_t(r)] = 1;
  }
}

ScreenSize Terminal::fitted(int rows, int cols) const {
  if (fallbacks_.empty() || (rows <= room_rows_ && cols <= room_cols_)) return {rows, cols};
  const ScreenSize* best = nullptr;   // the largest that the room holds
  const ScreenSize* least = nullptr;  // the smallest
  for (const ScreenSize& s : fallbacks_) {
    if (s.rows > rows || s.cols > cols) continue;
    if (!least || s.rows * s.cols < least->rows * least->cols) least = &s;
    if (s.rows <= room_rows_ && s.cols <= room_cols_ && (!best || s.rows * s.cols > best->rows * best->cols)) best = &s;
  }
  if (best) return *best;
  if (least) return *least;
  return {rows, cols};
}

void Terminal::resize_grid(ScreenSize size) {
  rows_ = size.rows;
  cols_ = size.cols;
  grid_.assign(std::size_t(rows_) * std::size_t(cols_), Cell{' ', standard_attr()});
  dirty_.assign(std::size_t(rows_), 1);
  size_changed_ = true;
}

void Terminal::set_size(int rows, int cols) {
  asked_rows_ = std::clamp(rows, 1, 255);
  asked_cols_ = std::clamp(cols, 1, 255);
  resize_grid(fitted(asked_rows_, asked_cols_));
  cur_row_ = cur_col_ = 0;
  touched();
}

void Terminal::set_room(int rows, int cols) {
  room_rows_ = std::max(rows, 1);
  room_cols_ = std::max(cols, 1);
  const ScreenSize size = fitted(asked_rows_, asked_cols_);
  if (size.rows == rows_ && size.cols == cols_) return;
  ScreenBatch batch(*this);
  const ScreenImage kept = save_screen();
  resize_grid(size);
  restore(kept, 0, 0);
}

bool Terminal::set_color(std::string_view spec) {
  auto parsed = parse_color(spec);
  if (!parsed) return false;
  set_color(*parsed);
  return true;
}

void Terminal::set_color(const ColorSpec& spec) {
  for (std::size_t i = 0; i < 5; ++i)
    if (spec.part[i]) color_.part[i] = spec.part[i];
}

std::string Terminal::color() const {
  ColorSpec full;
  full.part = {color_.standard(), color_.enhanced(), color_.border(), color_.background(),
               color_.unselected()};
  return full.text();
}

void Terminal::write(int row, int col, std::string_view text) { write(row, col, text, standard_attr()); }

void Terminal::write(int row, int col, std::string_view text, std::string_view color) {
  auto spec = parse_color(color);
  write(row, col, text, spec && spec->part[0] ? *spec->part[0] : standard_attr());
}

void Terminal::write(int row, int col, std::string_view text, Attr a) {
  for (std::size_t i = 0; i < text.size(); ++i) put(row, col + int(i), std::uint8_t(text[i]), a);
  cur_row_ = row;
  cur_col_ = col + int(text.size());
  touched();
}

void Terminal::set_cursor(int row, int col) {
  cur_row_ = row;
  cur_col_ = col;
  touched();
}

void Terminal::set_cursor_shape(CursorShape s) {
  shape_ = s;
  touched();
}

void Terminal::box(int top, int left, int bottom, int right, std::string_view frame) {
  box(top, left, bottom, right, frame, standard_attr());
}

void Terminal::box(int top, int left, int bottom, int right, std::string_view frame, Attr a) {
  if (bottom < top || right < left) return;
  auto f = [&](std::size_t i) { return i < frame.size() ? std::uint8_t(frame[i]) : std::uint8_t(' '); };
  if (top == bottom) {  // one row: the top line with its corners
    put(top, left, f(0), a);
    for (int c = left + 1; c < right; ++c) put(top, c, f(1), a);
    if (right > left) put(top, right, f(2), a);
  } else if (left == right) {  // one column: the left side
    for (int r = top; r <= bottom; ++r) put(r, left, f(7), a);
  } else {
    put(top, left, f(0), a);
    put(top, right, f(2), a);
    put(bottom, right, f(4), a);
    put(bottom, left, f(6), a);
    for (int c = left + 1; c < right; ++c) {
      put(top, c, f(1), a);
      put(bottom, c, f(5), a);
    }
    for (int r = top + 1; r < bottom; ++r) {
      put(r, right, f(3), a);
      put(r, left, f(7), a);
    }
  }
  cur_row_ = top + 1;
  cur_col_ = left + 1;
  touched();
}

void Terminal::box_single(int top, int left, int bottom, int right) {
  box(top, left, bottom, right, kSingleFrame);
}

void Terminal::clear(int top, int left, int bottom, int right) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, rows_ - 1);
  right = std::min(right, cols_ - 1);
  Attr a = standard_attr();
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) put(r, c, ' ', a);
  touched();
}

void Terminal::clear_screen() {
  cur_row_ = cur_col_ = 0;
  clear(0, 0, rows_ - 1, cols_ - 1);
}

void Terminal::scroll(int top, int left, int bottom, int right, int n) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, rows_ - 1);
  right = std::min(right, cols_ - 1);
  if (bottom < top || right < left) return;
  int height = bottom - top + 1;
  if (n == 0 || n >= height || -n >= height) {
    clear(top, left, bottom, right);
    return;
  }
  Attr a = standard_attr();
  auto copy_row = [&](int to, int from) {
    for (int c = left; c <= right; ++c) {
      const Cell src = grid_[idx(from, c)];
      put(to, c, src.ch, src.attr);
    }
  };
  if (n > 0) {
    for (int r = top; r <= bottom - n; ++r) copy_row(r, r + n);
    for (int r = bottom - n + 1; r <= bottom; ++r)
      for (int c = left; c <= right; ++c) put(r, c, ' ', a);
  } else {
    int m = -n;
    for (int r = bottom; r >= top + m; --r) copy_row(r, r - m);
    for (int r = top; r < top + m; ++r)
      for (int c = left; c <= right; ++c) put(r, c, ' ', a);
  }
  touched();
}

ScreenImage Terminal::save(int top, int left, int bottom, int right) const {
  ScreenImage img;
  img.top = top;
  img.left = left;
  img.rows = std::max(0, bottom - top + 1);
  img.cols = std::max(0, right - left + 1);
  img.cells.resize(std::size_t(img.rows) * std::size_t(img.cols));
  for (int r = 0; r < img.rows; ++r)
    for (int c = 0; c < img.cols; ++c) {
      int gr = top + r, gc = left + c;
      if (gr >= 0 && gr < rows_ && gc >= 0 && gc < cols_)
        img.cells[std::size_t(r) * std::size_t(img.cols) + std::size_t(c)] = grid_[idx(gr, gc)];
    }
  return img;
}

ScreenImage Terminal::save_screen() const { return save(0, 0, rows_ - 1, cols_ - 1); }

void Terminal::restore(const ScreenImage& img) { restore(img, img.top, img.left); }

void Terminal::restore(const ScreenImage& img, int top, int left) {
  for (int r = 0; r < img.rows; ++r)
    for (int c = 0; c < img.cols; ++c) {
      const Cell& cell = img.at(r, c);
      put(top + r, left + c, cell.ch, cell.attr);
    }
  touched();
}

void Terminal::begin_batch() { ++batch_; }

void Terminal::end_batch() {
  if (batch_ > 0 && --batch_ == 0) touched();
}

std::string Terminal::row_text(int row) const {
  if (row < 0 || row >= rows_) return {};
  std::string s(std::size_t(cols_), ' ');
  for (int c = 0; c < cols_; ++c) s[std::size_t(c)] = char(grid_[idx(row, c)].ch);
  return s;
}

void Terminal::set_has_color(bool on) {
  on = on && can_color_;
  if (on == has_color_) return;
  has_color_ = on;
  if (display_) display_->color_changed(*this);
}

void Terminal::set_can_color(bool on) {
  can_color_ = on;
  if (!on) set_has_color(false);
}

void Terminal::beep() {
  ++beeps_;
  if (display_) display_->beep();
}

void Terminal::set_display(Display* d) {
  display_ = d;
  if (d) redraw_all();
}

void Terminal::clear_dirty() { std::fill(dirty_.begin(), dirty_.end(), 0); }

void Terminal::redraw_all() {
  std::fill(dirty_.begin(), dirty_.end(), 1);
  size_changed_ = true;
  touched();
}

void Terminal::redraw_rows(int top, int bottom) {
  for (int r = std::max(top, 0); r <= std::min(bottom, rows_ - 1); ++r) dirty_[std::size_t(r)] = 1;
  touched();
}

// ---------------------------------------------------------------------------------------------

namespace {
Terminal& builtin() {
  static Terminal t(25, 80);
  return t;
}
Terminal* g_current = nullptr;
}  // namespace

Terminal& term() { return g_current ? *g_current : builtin(); }

Terminal* set_term(Terminal* t) {
  Terminal* prev = g_current ? g_current : &builtin();
  g_current = t;
  return prev;
}

HeadlessTerminal::HeadlessTerminal(int rows, int cols) : t_(rows, cols), prev_(set_term(&t_)) {}

HeadlessTerminal::~HeadlessTerminal() { set_term(prev_ == &builtin() ? nullptr : prev_); }

}  // namespace dv
