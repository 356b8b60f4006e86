// The table browse: a grid of records over a data source that the program moves through its own
// skip action.
//
// The browse never knows record numbers. The source's current record is the one on the cursor
// row whenever the browse is stable; src_row_ says which row the source stands on while it is
// not. Moves are queued and made by the next stabilize() step; each later step reads and draws
// one row, top down, by skipping from the row the source stands on. So a move reads at most the
// rows that it brings into the window, and nothing outside it.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/components.h"
#include "platform/terminal.h"
#include "platform/ui/format.h"

namespace dv {

namespace {

std::string fit(std::string s, int width) {
  s.resize(std::size_t(std::max(width, 0)), ' ');
  return s;
}

}  // namespace

class BrowseImpl {
 public:
  enum class Op { Down, Up, PageDown, PageUp, Top, Bottom, RefreshCurrent, RefreshAll };

  BrowseImpl(Rect w, BrowseSource s, std::string hs, std::string cs, std::string fs)
      : win_(w), src_(std::move(s)), head_sep_(std::move(hs)), col_sep_(std::move(cs)), foot_sep_(std::move(fs)),
        colors_(term().color_spec()) {
    layout_rows();
  }

  void add_column(BrowseColumn c);
  void queue(Op op) {
    ops_.push_back(op);
    stable_ = false;
  }
  void column_move(int new_pos, int new_left);
  bool stabilize();

  // geometry
  void layout_rows();
  void visible_columns();
  int last_visible() const { return vis_.empty() ? left_col_ : vis_.back().index; }

  struct Row {
    bool valid = false;  // read (or known to be past the data)
    bool data = false;   // holds a record
    bool drawn = false;
    std::vector<std::string> cells;
  };
  struct Vis {
    int index, x, width;
  };

  // moves and reads
  int skip(int n) { return src_.skip(n); }
  void to_cursor();
  void apply(Op op);
  void start_refill();
  void read_row(int r);
  void blank_from(int r);
  void blank_above(int r);
  void resync();
  void scroll_rows(int n);

  // drawing
  void draw_headings();
  void draw_row(int r, bool lit);
  void finish();

  Rect win_;
  BrowseSource src_;
  std::string head_sep_, col_sep_, foot_sep_;
  ColorSpec colors_;
  std::vector<BrowseColumn> cols_;
  std::vector<int> widths_;
  std::vector<char> numeric_;
  std::vector<std::vector<std::string>> headings_;  // each column's heading lines
  int head_lines_ = 0;
  int data_top_ = 0, nrows_ = 1;
  std::vector<Row> rows_;
  std::vector<Vis> vis_;
  int row_pos_ = 0, src_row_ = 0;
  int col_pos_ = 0, left_col_ = 0;
  std::vector<Op> ops_;
  bool refill_ = true;
  bool layout_dirty_ = true;
  bool stable_ = false;
  int lit_row_ = -1;
  int resyncs_ = 0;
  bool hit_top_ = false, hit_bottom_ = false;
};

void BrowseImpl::layout_rows() {
  data_top_ = win_.top + head_lines_ + (head_sep_.empty() ? 0 : 1);
  int bottom = win_.bottom - (foot_sep_.empty() ? 0 : 1);
  int n = std::max(bottom - data_top_ + 1, 1);
  if (n != nrows_ || rows_.empty()) {
    nrows_ = n;
    rows_.assign(std::size_t(n), Row{});
    row_pos_ = std::min(row_pos_, n - 1);
    src_row_ = std::min(src_row_, n - 1);
    refill_ = true;
  }
}

void BrowseImpl::add_column(BrowseColumn c) {
  std::vector<std::string> lines = split_lines(c.heading);
  int w = c.width;
  Value first = c.get ? c.get() : Value();
  if (w <= 0) {
    w = int(display_text(first).size());
    for (const auto& l : lines) w = std::max(w, int(l.size()));
  }
  widths_.push_back(std::clamp(w, 1, std::max(win_.cols(), 1)));
  numeric_.push_back(first.is_num());
  cols_.push_back(std::move(c));
  if (int(lines.size()) > head_lines_) {
    head_lines_ = int(lines.size());
    layout_rows();
  }
  headings_.push_back(std::move(lines));
  // The new column's cells are not known for the rows already read.
  for (Row& r : rows_) r.valid = false;
  refill_ = true;
  layout_dirty_ = true;
  stable_ = false;
}

void BrowseImpl::visible_columns() {
  vis_.clear();
  int x = win_.left;
  int sep = int(col_sep_.size());
  for (int i = left_col_; i < int(cols_.size()); ++i) {
    int start = vis_.empty() ? x : x + sep;
    int w = widths_[std::size_t(i)];
    if (!vis_.empty() && start + w - 1 > win_.right) break;
    w = std::min(w, win_.right - start + 1);
    vis_.push_back({i, start, w});
    x = start + w;
  }
}

void BrowseImpl::column_move(int new_pos, int new_left) {
  int n = int(cols_.size());
  if (n == 0) return;
  new_pos = std::clamp(new_pos, 0, n - 1);
  new_left = std::clamp(new_left, 0, n - 1);
  if (new_pos < new_left) new_left = new_pos;
  int old_left = left_col_;
  left_col_ = new_left;
  visible_columns();
  if (new_pos > last_visible()) {
    // Bring the column in as the rightmost one shown.
    left_col_ = new_pos;
    while (left_col_ > 0) {
      --left_col_;
      visible_columns();
      if (last_visible() < new_pos) {
        ++left_col_;
        visible_columns();
        break;
      }
    }
  }
  col_pos_ = new_pos;
  if (left_col_ != old_left) layout_dirty_ = true;
  stable_ = false;
}

// Brings the source back to the cursor row.
void BrowseImpl::to_cursor() {
  int d = row_pos_ - src_row_;
  if (d == 0) return;
  int n = skip(d);
  src_row_ += n;
  if (n != d) {  // the data changed under the window: start again from where the source is
    row_pos_ = src_row_;
    resync();
  }
}

// Asks for the window to be placed again from the cursor's record; a source whose moves keep
// disagreeing with the rows read is believed after a few tries, so that drawing always ends.
void BrowseImpl::resync() {
  if (++resyncs_ <= 3) refill_ = true;
}

void BrowseImpl::scroll_rows(int n) {
  if (n > 0) {
    rows_.erase(rows_.begin());
    rows_.push_back(Row{});
  } else {
    rows_.pop_back();
    rows_.insert(rows_.begin(), Row{});
  }
  for (Row& r : rows_) r.drawn = false;
}

void BrowseImpl::apply(Op op) {
  if (op != Op::RefreshAll && op != Op::RefreshCurrent) hit_top_ = hit_bottom_ = false;
  switch (op) {
    case Op::Down: {
      if (skip(1) <= 0) {
        hit_bottom_ = true;
        break;
      }
      if (row_pos_ < nrows_ - 1) {
        ++row_pos_;
        if (!rows_[std::size_t(row_pos_)].data) rows_[std::size_t(row_pos_)].valid = false;
      } else {
        scroll_rows(1);
      }
      src_row_ = row_pos_;
      break;
    }
    case Op::Up: {
      if (skip(-1) >= 0) {
        hit_top_ = true;
        break;
      }
      if (row_pos_ > 0)
        --row_pos_;
      else
        scroll_rows(-1);
      src_row_ = row_pos_;
      break;
    }
    case Op::PageDown: {
      int n = skip(nrows_);
      if (n <= 0) {
        hit_bottom_ = true;
        break;
      }
      if (n < nrows_) row_pos_ = nrows_ - 1;  // the end came first: the last record at the bottom
      src_row_ = row_pos_;
      refill_ = true;
      break;
    }
    case Op::PageUp: {
      int n = skip(-nrows_);
      if (n >= 0) {
        hit_top_ = true;
        break;
      }
      if (n > -nrows_) row_pos_ = 0;  // the first record came first
      src_row_ = row_pos_;
      refill_ = true;
      break;
    }
    case Op::Top:
      src_.go_top();
      row_pos_ = src_row_ = 0;
      refill_ = true;
      break;
    case Op::Bottom:
      src_.go_bottom();
      row_pos_ = src_row_ = nrows_ - 1;
      refill_ = true;
      break;
    case Op::RefreshCurrent:
      skip(0);  // the source re-reads its current record
      rows_[std::size_t(row_pos_)].valid = false;
      break;
    case Op::RefreshAll:
      refill_ = true;
      break;
  }
}

// Finds the first record of the window from the cursor's record, keeping that record on its row
// when there are records enough above it; every row is read again.
void BrowseImpl::start_refill() {
  refill_ = false;
  int k = skip(-row_pos_);  // a skip by 0 on the top row re-reads the current record
  k = std::clamp(k, -row_pos_, 0);
  row_pos_ = -k;
  src_row_ = 0;
  for (Row& r : rows_) r = Row{};
}

// Rows r and below hold no record.
void BrowseImpl::blank_from(int r) {
  for (int i = r; i < nrows_; ++i) {
    Row& row = rows_[std::size_t(i)];
    if (row.valid && !row.data) continue;
    row = Row{};
    row.valid = true;
  }
  if (row_pos_ >= r) row_pos_ = std::max(r - 1, 0);
}

// Rows above r hold no record (only after a source kept disagreeing with itself).
void BrowseImpl::blank_above(int r) {
  for (int i = 0; i < r; ++i)
    if (!rows_[std::size_t(i)].valid) {
      rows_[std::size_t(i)] = Row{};
      rows_[std::size_t(i)].valid = true;
    }
}

// Reads row r: the source skips there from the row it stands on.
void BrowseImpl::read_row(int r) {
  int d = r - src_row_;
  if (d != 0) {
    int n = skip(d);
    src_row_ += n;
    if (n != d) {
      if (d > 0) {
        blank_from(src_row_ + 1);  // the data ends before row r
      } else {  // fewer records above than the window held: place the window again
        to_cursor();
        resync();
        if (!refill_) blank_above(src_row_);
      }
      return;
    }
  }
  Row& row = rows_[std::size_t(r)];
  row.cells.resize(cols_.size());
  for (std::size_t i = 0; i < cols_.size(); ++i)
    row.cells[i] = cols_[i].get ? display_text(cols_[i].get()) : std::string();
  row.valid = row.data = true;
  row.drawn = false;
}

void BrowseImpl::draw_headings() {
  Terminal& t = term();
  const Attr a = colors_.standard();
  const int w = win_.cols();
  const int sep = int(col_sep_.size());
  for (int line = 0; line < head_lines_; ++line) {
    std::string text(std::size_t(w), ' ');
    for (std::size_t v = 0; v < vis_.size(); ++v) {
      const Vis& c = vis_[v];
      const std::vector<std::string>& lines = headings_[std::size_t(c.index)];
      // Headings stand on the lowest lines, right-aligned over numbers.
      int first = head_lines_ - int(lines.size());
      std::string h = line >= first ? lines[std::size_t(line - first)] : std::string();
      if (int(h.size()) > c.width) h.resize(std::size_t(c.width));
      int x = c.x - win_.left + (numeric_[std::size_t(c.index)] ? c.width - int(h.size()) : 0);
      text.replace(std::size_t(x), h.size(), h);
      if (v > 0) text.replace(std::size_t(c.x - win_.left - sep), std::size_t(sep), col_sep_);
    }
    t.write(win_.top + line, win_.left, text, a);
  }
  auto rule = [&](int row, const std::string& pattern) {
    std::string text(std::size_t(w), pattern.back());
    for (std::size_t v = 1; v < vis_.size(); ++v) {
      int x = vis_[v].x - win_.left - sep;
      for (int k = 0; k < sep && k < int(pattern.size()); ++k) text[std::size_t(x + k)] = pattern[std::size_t(k)];
    }
    t.write(row, win_.left, text, a);
  };
  if (!head_sep_.empty()) rule(win_.top + head_lines_, head_sep_);
  if (!foot_sep_.empty()) rule(win_.bottom, foot_sep_);
}

void BrowseImpl::draw_row(int r, bool lit) {
  Terminal& t = term();
  const Row& row = rows_[std::size_t(r)];
  const int sep = int(col_sep_.size());
  std::string text(std::size_t(win_.cols()), ' ');
  for (std::size_t v = 0; v < vis_.size(); ++v) {
    const Vis& c = vis_[v];
    if (row.data) text.replace(std::size_t(c.x - win_.left), std::size_t(c.width), fit(row.cells[std::size_t(c.index)], c.width));
    if (v > 0) text.replace(std::size_t(c.x - win_.left - sep), std::size_t(sep), col_sep_);
  }
  t.write(data_top_ + r, win_.left, text, colors_.standard());
  if (lit) {
    for (const Vis& c : vis_)
      if (c.index == col_pos_)
        t.write(data_top_ + r, c.x, text.substr(std::size_t(c.x - win_.left), std::size_t(c.width)), colors_.enhanced());
  }
}

void BrowseImpl::finish() {
  to_cursor();
  if (refill_) return;  // the data moved under the window: another pass
  draw_row(row_pos_, true);
  rows_[std::size_t(row_pos_)].drawn = true;
  lit_row_ = row_pos_;
  resyncs_ = 0;
  for (const Vis& c : vis_)
    if (c.index == col_pos_) term().set_cursor(data_top_ + row_pos_, c.x);
  stable_ = true;
}

bool BrowseImpl::stabilize() {
  if (stable_) return true;
  if (lit_row_ >= 0) {  // the lit cell is drawn again plain before anything moves
    rows_[std::size_t(lit_row_)].drawn = false;
    lit_row_ = -1;
  }
  bool worked = false;
  if (!ops_.empty() || refill_) {
    to_cursor();
    std::vector<Op> ops;
    ops.swap(ops_);
    for (Op op : ops) apply(op);
    if (refill_) start_refill();
    worked = true;
  }
  if (layout_dirty_) {
    visible_columns();
    draw_headings();
    for (Row& r : rows_) r.drawn = false;
    layout_dirty_ = false;
  }
  if (!worked) {
    for (int r = 0; r < nrows_; ++r)
      if (!rows_[std::size_t(r)].valid) {
        read_row(r);
        worked = true;
        break;
      }
  }
  for (int r = 0; r < nrows_; ++r) {
    Row& row = rows_[std::size_t(r)];
    if (row.valid && !row.drawn) {
      draw_row(r, false);
      row.drawn = true;
    }
  }
  bool pending = refill_ || !ops_.empty();
  for (const Row& r : rows_) pending = pending || !r.valid;
  if (pending) return false;
  finish();
  return stable_;
}

// ---------------------------------------------------------------------------------------------

Browse::Browse(Rect window, BrowseSource source, std::string head_sep, std::string col_sep, std::string foot_sep)
    : impl_(std::make_unique<BrowseImpl>(window, std::move(source), std::move(head_sep), std::move(col_sep),
                                         std::move(foot_sep))) {}
Browse::~Browse() = default;

void Browse::add_column(BrowseColumn c) { impl_->add_column(std::move(c)); }
int Browse::column_count() const { return int(impl_->cols_.size()); }
const BrowseColumn& Browse::column(int n) const { return impl_->cols_[std::size_t(n - 1)]; }

void Browse::down() { impl_->queue(BrowseImpl::Op::Down); }
void Browse::up() { impl_->queue(BrowseImpl::Op::Up); }
void Browse::page_down() { impl_->queue(BrowseImpl::Op::PageDown); }
void Browse::page_up() { impl_->queue(BrowseImpl::Op::PageUp); }
void Browse::go_top() { impl_->queue(BrowseImpl::Op::Top); }
void Browse::go_bottom() { impl_->queue(BrowseImpl::Op::Bottom); }
void Browse::refresh_current() { impl_->queue(BrowseImpl::Op::RefreshCurrent); }
void Browse::refresh_all() { impl_->queue(BrowseImpl::Op::RefreshAll); }

void Browse::right() { impl_->column_move(impl_->col_pos_ + 1, impl_->left_col_); }
void Browse::left() { impl_->column_move(impl_->col_pos_ - 1, impl_->left_col_); }
void Browse::home() { impl_->column_move(impl_->left_col_, impl_->left_col_); }
void Browse::end() {
  impl_->visible_columns();
  impl_->column_move(impl_->last_visible(), impl_->left_col_);
}
void Browse::pan_left() {
  BrowseImpl& b = *impl_;
  if (b.left_col_ == 0) return;
  b.left_col_--;
  b.visible_columns();
  b.layout_dirty_ = true;
  b.column_move(std::min(b.col_pos_, b.last_visible()), b.left_col_);
}
void Browse::pan_right() {
  BrowseImpl& b = *impl_;
  b.visible_columns();
  if (b.last_visible() >= int(b.cols_.size()) - 1) return;
  b.left_col_++;
  b.layout_dirty_ = true;
  b.column_move(std::max(b.col_pos_, b.left_col_), b.left_col_);
}
void Browse::pan_home() { impl_->column_move(0, 0); }
void Browse::pan_end() { impl_->column_move(int(impl_->cols_.size()) - 1, impl_->left_col_); }

bool Browse::stabilize() { return impl_->stabilize(); }
void Browse::force_stable() {
  while (!impl_->stabilize()) {
  }
}
bool Browse::stable() const { return impl_->stable_; }

int Browse::col_pos() const { return impl_->col_pos_ + 1; }
int Browse::row_pos() const { return impl_->row_pos_ + 1; }
int Browse::row_count() const { return impl_->nrows_; }
bool Browse::hit_top() const { return impl_->hit_top_; }
bool Browse::hit_bottom() const { return impl_->hit_bottom_; }
void Browse::set_hit_top(bool on) { impl_->hit_top_ = on; }
void Browse::set_hit_bottom(bool on) { impl_->hit_bottom_ = on; }
int Browse::cell_row() const { return impl_->data_top_ + impl_->row_pos_; }
int Browse::cell_col() const {
  impl_->visible_columns();
  for (const auto& c : impl_->vis_)
    if (c.index == impl_->col_pos_) return c.x;
  return impl_->win_.left;
}

}  // namespace dv
