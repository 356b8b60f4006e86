// The memo editor's text model: word wrap at a width and the cursor moves over the wrapped lines,
// without any screen or keyboard (internal to the ui folder).
//
// The text is kept exactly as given: lines end in CR LF (a lone LF also ends a line) and the wrap
// is computed, never written into it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace dv {

// One shown line: text[start, end) is its content; a line that was wrapped keeps the blank it was
// broken at as its last character. hard: it ends at a line break (or at the end of the text).
struct MemoLine {
  std::size_t start = 0;
  std::size_t end = 0;
  bool hard = true;
};

// Wraps the text at width columns (width >= 1): a line longer than width is broken after its last
// blank within the first width + 1 characters, or cut at width when it holds none. Always at least
// one line.
std::vector<MemoLine> wrap_text(const std::string& text, int width);

class MemoText {
 public:
  MemoText(std::string text, int width);

  const std::string& text() const { return text_; }
  const std::vector<MemoLine>& lines() const { return lines_; }
  std::size_t pos() const { return pos_; }
  int line() const;    // 0-based shown line of the cursor
  int column() const;  // 0-based column in that line

  // Moves.
  void up(int n = 1);
  void down(int n = 1);
  void left();
  void right();
  void home();
  void end();
  void text_start();
  void text_end();
  void next_line_start();  // the start of the next line; nothing on the last line
  bool on_last_line() const { return line() + 1 == int(lines_.size()); }

  // Edits.
  void type(char ch, bool insert);
  void new_line();  // inserts CR LF at the cursor
  void backspace();
  void del();
  // Deletes the cursor's shown line with its line break; the cursor goes to the start of the
  // line that takes its place.
  void delete_line();

 private:
  int last_column(int line) const;  // the last column the cursor may take on a line
  void set_pos(std::size_t p, bool keep_goal = false);
  void relayout() { lines_ = wrap_text(text_, width_); }
  std::size_t break_len(std::size_t p) const;  // 2 for CR LF, 1 for LF at p, else 0
  std::size_t break_before(std::size_t p) const;  // length of a line break ending at p

  std::string text_;
  int width_;
  std::vector<MemoLine> lines_;
  std::size_t pos_ = 0;
  int goal_ = 0;  // the column Up and Down aim at
};

}  // namespace dv
