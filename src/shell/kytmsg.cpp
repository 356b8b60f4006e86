// The message line, row 3: status texts (STAT_MSG), error texts that stay until the next key
// read (ERROR_MSG, ERROR_OFF, with the flag error_on), the table layer's notices shown as error
// texts (TABLE_NOTICE) and yes/no questions (RSVP).
// None of them changes the terminal's current colour or anything of the screen but row 3 and the
// cursor.
#include <string>

#include "platform/keyboard.h"
#include "platform/table.h"
#include "platform/terminal.h"
#include "shell/kytutil.h"
#include "shell/state.h"

namespace dv {

namespace {

constexpr int kMessageRow = 3;

// Clears columns from..last of the message row in color1, keeping the current colour.
void clear_row_from(int from) {
  Terminal& t = term();
  const std::string saved = t.color();
  t.set_color(color(1));
  t.clear(kMessageRow, from, kMessageRow, t.max_col());
  t.set_color(saved);
}

}  // namespace

int STAT_MSG(std::string_view msg) {
  term().write(kMessageRow, 0, PAD(msg, 80), color(1));
  return 0;
}

int ERROR_MSG(std::string_view msg) {
  Terminal& t = term();
  t.write(kMessageRow, 0, msg, color(3));
  const int after_row = t.cursor_row(), after_col = t.cursor_col();
  clear_row_from(after_col);
  t.set_cursor(after_row, after_col);
  pv().error_on.set(true);
  return 0;
}

bool TABLE_NOTICE() {
  Workspace& ws = tables();
  // While keys wait (typed ahead, or put back by the program), the screen they lead to would
  // wipe the text before anyone saw it: the notice waits for a read that waits for the user.
  if (!ws.has_notice() || peek_key() != 0) return false;
  Terminal& t = term();
  const int row = t.cursor_row(), col = t.cursor_col();
  ERROR_MSG(ws.take_notice());
  t.set_cursor(row, col);
  return true;
}

int ERROR_OFF() {
  pv().error_on.set(false);
  clear_row_from(0);
  term().set_cursor(kMessageRow, 0);
  return 0;
}

std::string RSVP(std::string_view question) {
  Terminal& t = term();
  std::string answer = " ";
  while (answer != "Y" && answer != "N" && answer != "\x1B") {
    ERROR_MSG(std::string(question) + "  ");
    t.set_cursor(kMessageRow, int(question.size()) + 1);
    t.set_cursor_shape(CursorShape::Normal);
    const int k = RAW_KEY();
    // Only the codes of single bytes answer: an extended key (a function key, Alt+Y ...) whose
    // low byte happens to be a letter must not confirm anything.
    if (k >= 0 && k <= 255) {
      char c = char(k);
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
      answer.assign(1, c);
    } else {
      answer = " ";
    }
    if (!pv().curs_on.get()) t.set_cursor_shape(CursorShape::Hidden);
  }
  return answer;
}

}  // namespace dv
