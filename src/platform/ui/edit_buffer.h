// The editing engine of the entry form: a picture, the text being edited and the cursor in it,
// without any screen or keyboard (internal to the ui folder).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/value.h"

namespace dv {

// An edit picture: "@" function letters up to a blank, then an optional template; or a template.
struct Picture {
  bool replace_first = false;  // K
  bool upper = false;          // !
  int scroll_width = 0;        // S<n>; 0 when not given
  std::string tmpl;            // "" when not given

  static Picture parse(std::string_view text);
};

class EditBuffer {
 public:
  // REQUIRES: v is of type C, M, N, D or L.
  EditBuffer(const Value& v, std::string_view picture);

  // What typing a character did.
  enum class Typed {
    Taken,    // the character is in the text (or, "." in a number, the cursor went to the decimals)
    Filled,   // it filled the last position (typing past the end), or there is nothing to edit
    Refused,  // the position does not take it: nothing changed
  };
  // Types a character at the cursor (insert or overwrite), then moves on.
  // A number with decimals: digits typed before the "." fill the integer part only; when it is
  // full the cursor waits after it, where digits are refused until "." (or a cursor move) leads
  // into the decimals. In insert mode a digit that would push another out of the integer part is
  // refused. A "-" is taken only where nothing but blanks stands before it; a "." only where the
  // number has decimals.
  Typed type(int ch, bool insert);
  void left();
  void right();
  void home();
  void end();
  void backspace();
  void del();
  // Blanks the field from the cursor to its end (the template's own characters stay).
  void clear_to_end();

  const std::string& text() const { return text_; }
  int pos() const { return pos_; }
  // The scrolling window: its width and the first position shown.
  int window_width() const { return window_; }
  int offset() const { return offset_; }
  // window_width() characters of the text from offset(), blank-padded.
  std::string visible() const;
  // The value the text stands for: nullopt when it is no valid date.
  std::optional<Value> value() const;

 private:
  bool editable(int i) const;
  int next_editable(int from) const;  // first editable position >= from, or -1
  int prev_editable(int from) const;  // last editable position <= from, or -1
  int run_end(int i) const;           // last position of the editable run holding i
  int integer_end() const;            // a number's "." position; -1 when it has none
  bool accepts(int i, unsigned char& ch) const;
  void clear();
  void scroll();

  Value orig_;
  Picture pic_;
  Type type_;
  std::string tmpl_;   // one character per position: the template, 'X' for free text
  std::string text_;
  int pos_ = 0;
  int window_ = 0;
  int offset_ = 0;
  bool clear_pending_ = false;
  int width_ = 0, decimals_ = 0;  // of a number
};

// Whether two values of a field are the same (type and contents).
bool same_value(const Value& a, const Value& b);

}  // namespace dv
