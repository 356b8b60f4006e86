// Word wrap and cursor moves of the memo editor.
#include "platform/ui/memo_text.h"

#include <algorithm>

namespace dv {

// For example, at width 5 "ab cdefg" is broken after the blank at index 2, which gives the wrapped
// line [0,3) "ab " and the hard line [3,8). An empty text gives the single line {0,0,hard}.
std::vector<MemoLine> wrap_text(const std::string& text, int width) {
  const std::size_t w = std::size_t(std::max(width, 1));
  std::vector<MemoLine> out;
  std::size_t s = 0;
  for (;;) {
    // One hard line: [s, e), followed by its break (or the end of the text).
    std::size_t e = text.find('\n', s);
    bool last = e == std::string::npos;
    if (last) e = text.size();
    else if (e > s && text[e - 1] == '\r') --e;
    std::size_t p = s;
    while (e - p > w) {
      std::size_t b = std::string::npos;
      // text[p + w] is inside the hard line because e - p > w, so the blank search may look at one
      // character past width.
      for (std::size_t i = p + w; i > p; --i)
        if (text[i] == ' ') {
          b = i;
          break;
        }
      std::size_t next = b == std::string::npos ? p + w : b + 1;
      out.push_back({p, next, false});
      p = next;
    }
    out.push_back({p, e, true});
    if (last) break;
    // The next hard line starts after the whole CR LF or the lone LF.
    s = text[e] == '\r' ? e + 2 : e + 1;
  }
  return out;
}

MemoText::MemoText(std::string text, int width) : text_(std::move(text)), width_(std::max(width, 1)) { relayout(); }

// At a wrap point, the cursor's position equals the next line's start, so the cursor counts as
// being on the later line.
int MemoText::line() const {
  // The last line that starts at or before the cursor.
  auto it = std::upper_bound(lines_.begin(), lines_.end(), pos_,
                             [](std::size_t p, const MemoLine& l) { return p < l.start; });
  return int(it - lines_.begin()) - 1;
}

int MemoText::column() const { return int(pos_ - lines_[std::size_t(line())].start); }

int MemoText::last_column(int l) const {
  const MemoLine& ml = lines_[std::size_t(l)];
  int len = int(ml.end - ml.start);
  // On a wrapped line the position after its last character is the next line's start.
  return ml.hard ? len : std::max(len - 1, 0);
}

// Every move except Up and Down resets goal_, so a vertical move through short lines returns to
// the column where it began.
void MemoText::set_pos(std::size_t p, bool keep_goal) {
  pos_ = std::min(p, text_.size());
  if (!keep_goal) goal_ = column();
}

void MemoText::up(int n) {
  int l = std::max(line() - n, 0);
  set_pos(lines_[std::size_t(l)].start + std::size_t(std::min(goal_, last_column(l))), true);
}

void MemoText::down(int n) {
  int l = std::min(line() + n, int(lines_.size()) - 1);
  set_pos(lines_[std::size_t(l)].start + std::size_t(std::min(goal_, last_column(l))), true);
}

std::size_t MemoText::break_len(std::size_t p) const {
  if (p < text_.size() && text_[p] == '\n') return 1;
  if (p + 1 < text_.size() && text_[p] == '\r' && text_[p + 1] == '\n') return 2;
  return 0;
}

std::size_t MemoText::break_before(std::size_t p) const {
  if (p >= 1 && text_[p - 1] == '\n') return p >= 2 && text_[p - 2] == '\r' ? 2 : 1;
  return 0;
}

void MemoText::left() {
  if (pos_ == 0) return;
  std::size_t b = break_before(pos_);
  // A CR LF is crossed in one step, so the cursor never stands between CR and LF.
  set_pos(pos_ - (b ? b : 1));
}

void MemoText::right() {
  if (pos_ >= text_.size()) return;
  std::size_t b = break_len(pos_);
  set_pos(pos_ + (b ? b : 1));
}

void MemoText::home() { set_pos(lines_[std::size_t(line())].start); }

void MemoText::end() {
  int l = line();
  set_pos(lines_[std::size_t(l)].start + std::size_t(last_column(l)));
}

void MemoText::text_start() { set_pos(0); }
void MemoText::text_end() { set_pos(text_.size()); }

void MemoText::next_line_start() {
  int l = line();
  if (l + 1 < int(lines_.size())) set_pos(lines_[std::size_t(l + 1)].start);
}

void MemoText::type(char ch, bool insert) {
  // At the end of the text or on a line break, overwrite inserts instead, so typing never replaces
  // a break.
  if (insert || pos_ >= text_.size() || break_len(pos_))
    text_.insert(pos_, 1, ch);
  else
    text_[pos_] = ch;
  // relayout() must come before set_pos(), because column() reads lines_ to reset goal_.
  relayout();
  set_pos(pos_ + 1);
}

void MemoText::new_line() {
  text_.insert(pos_, "\r\n");
  relayout();
  set_pos(pos_ + 2);
}

void MemoText::backspace() {
  if (pos_ == 0) return;
  std::size_t b = break_before(pos_);
  std::size_t n = b ? b : 1;
  text_.erase(pos_ - n, n);
  relayout();
  set_pos(pos_ - n);
}

void MemoText::del() {
  if (pos_ >= text_.size()) return;
  std::size_t b = break_len(pos_);
  text_.erase(pos_, b ? b : 1);
  relayout();
  set_pos(pos_);
}

void MemoText::delete_line() {
  const MemoLine& ml = lines_[std::size_t(line())];
  // start and end are copied before the erase because relayout() replaces lines_, which leaves ml
  // dangling.
  const std::size_t start = ml.start;
  // A hard line loses its break with it; on the last line break_len is 0. A wrapped line loses its
  // content, including the blank it broke at.
  const std::size_t end = ml.hard ? ml.end + break_len(ml.end) : ml.end;
  text_.erase(start, end - start);
  relayout();
  set_pos(start);
}

}  // namespace dv
