// The memo editor: a word-wrapped text in a window, editable or read-only, with the program's
// key routine.
#include <algorithm>

#include "platform/components.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "platform/ui/memo_text.h"

namespace dv {

namespace {

// Keys the editor acts on by itself without asking the routine.
bool own_key(int k) {
  // Printable bytes 32..255 and the moving and editing keys are handled here directly; any other
  // key is offered to the program's routine first.
  switch (k) {
    case key::Up: case key::Down: case key::Left: case key::Right: case key::Home: case key::End:
    case key::PgUp: case key::PgDn: case key::CtrlPgUp: case key::CtrlPgDn:
    case key::CtrlHome: case key::CtrlEnd:
    case key::Enter: case key::Backspace: case key::Del: case key::CtrlY:
      return true;
    default:
      return k >= 32 && k <= 255;
  }
}

class MemoRun {
 public:
  // The window's rows and columns are raised to at least 1, so wrapping and drawing always have a
  // column and a row to work with.
  explicit MemoRun(const MemoEdit& m)
      : m_(m), t_(term()), text_(m.text, std::max(m.window.cols(), 1)),
        rows_(std::max(m.window.rows(), 1)), width_(std::max(m.window.cols(), 1)) {}

  MemoResult run();

 private:
  void draw();
  // The routine gets the cursor's shown line counted from 1 and its column counted from 0.
  int call(int mode) { return m_.routine(mode, text_.line() + 1, text_.column()); }
  // Acts on a key; true when the edit ends.
  bool act(int k);

  const MemoEdit& m_;
  Terminal& t_;
  MemoText text_;
  int rows_, width_;
  int top_ = 0;  // first shown line
  bool saved_ = false;
};

// The window first scrolls just enough to bring the cursor's line into view, whether a move went
// above the window or below it.
void MemoRun::draw() {
  int l = text_.line();
  if (l < top_) top_ = l;
  if (l >= top_ + rows_) top_ = l - rows_ + 1;
  const auto& lines = text_.lines();
  const std::string& s = text_.text();
  Attr a = t_.color_spec().standard();
  ScreenBatch batch(t_);
  for (int i = 0; i < rows_; ++i) {
    std::string row;
    if (top_ + i < int(lines.size())) {
      const MemoLine& ml = lines[std::size_t(top_ + i)];
      // A wrapped line may hold width + 1 characters, its last being the blank it broke at, so it
      // is cut to width here.
      row = s.substr(ml.start, std::min(ml.end - ml.start, std::size_t(width_)));
    }
    row.resize(std::size_t(width_), ' ');
    t_.write(m_.window.top + i, m_.window.left, row, a);
  }
  // On a hard line exactly width characters long, the cursor may stand at column width, past the
  // window's last column, so it is drawn on the last column instead.
  t_.set_cursor(m_.window.top + (l - top_), m_.window.left + std::min(text_.column(), width_ - 1));
}

bool MemoRun::act(int k) {
  switch (k) {
    case key::Esc: return true;
    case key::CtrlW: saved_ = true; return true;
    case key::Ins: set_insert_mode(!insert_mode()); return false;
    case key::Up: text_.up(); return false;
    case key::Down: text_.down(); return false;
    case key::Left: text_.left(); return false;
    case key::Right: text_.right(); return false;
    case key::Home: text_.home(); return false;
    case key::End: text_.end(); return false;
    // The window scrolls by a page together with the cursor; draw() still moves top_ if the cursor
    // ends outside the window.
    case key::PgUp: text_.up(rows_); top_ = std::max(top_ - rows_, 0); return false;
    case key::PgDn: {
      int max_top = std::max(int(text_.lines().size()) - rows_, 0);
      text_.down(rows_);
      top_ = std::min(top_ + rows_, max_top);
      return false;
    }
    case key::CtrlHome:
    case key::CtrlPgUp: text_.text_start(); return false;
    case key::CtrlEnd:
    case key::CtrlPgDn: text_.text_end(); return false;
    default: break;
  }
  // A read-only memo still lets the user move and leave, but it ignores every editing key.
  if (!m_.editable) return false;
  // In insert mode Enter splits the line. In overwrite mode it goes to the next shown line, and on
  // the last line it appends a line break at the end of the text.
  if (k == key::Enter) {
    if (insert_mode()) {
      text_.new_line();
    } else if (text_.on_last_line()) {
      text_.text_end();
      text_.new_line();
    } else {
      text_.next_line_start();
    }
  } else if (k == key::Backspace) {
    text_.backspace();
  } else if (k == key::Del) {
    text_.del();
  } else if (k == key::CtrlY) {
    text_.delete_line();
  } else if (k >= 32 && k <= 255) {
    text_.type(char(k), insert_mode());
  }
  return false;
}

MemoResult MemoRun::run() {
  const int cur_row = t_.cursor_row(), cur_col = t_.cursor_col();
  const CursorShape shape = t_.cursor_shape();
  // The destructor puts back the caller's cursor position and shape on every way out of run().
  struct GiveBack {
    Terminal& t;
    int r, c;
    CursorShape s;
    ~GiveBack() {
      t.set_cursor(r, c);
      t.set_cursor_shape(s);
    }
  } give_back{t_, cur_row, cur_col, shape};
  t_.set_cursor_shape(CursorShape::Normal);

  draw();
  // The start call comes once, after the text is first drawn and before any key is read.
  if (m_.routine) call(memo::kStart);
  for (;;) {
    draw();
    // The idle call is made only when no key is already waiting.
    if (m_.routine && peek_key() == 0) call(memo::kIdle);
    ComponentKey k = wait_component_key();
    // A bound key's action has already run; the loop only redraws.
    if (k.bound) continue;
    if (m_.routine && !own_key(k.key)) {
      // The routine is told whether the text differs from the one given; an ignore reply drops the
      // key.
      int mode = text_.text() == m_.text ? memo::kKey : memo::kKeyChanged;
      if (call(mode) == memo::kIgnore) continue;
    }
    if (act(k.key)) break;
  }
  MemoResult r;
  r.saved = saved_;
  // Only Ctrl+W keeps the edited text; Esc and any other ending give back the text as it was
  // passed in.
  r.text = saved_ ? text_.text() : m_.text;
  r.key = last_key();
  return r;
}

}  // namespace

MemoResult memo_edit(const MemoEdit& m) { return MemoRun(m).run(); }

}  // namespace dv
