// The command window (Utility > Run): a prompt on row 24 whose line, ended with Enter, runs
// through the system's command interpreter; Esc leaves the window.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/memvar.h"
#include "platform/table.h"
#include "platform/terminal.h"
#include "platform/value.h"
#include "shell/dialog.h"
#include "app/kyt.h"
#include "shell/kythelp.h"
#include "shell/kytutil.h"
#include "app/placeholders.h"
#include "shell/state.h"
#include "view/view.h"

namespace dv {

namespace {

constexpr int kPromptRow = 24;  // row 24 whatever the grid size
// "Run ═" followed by the right-pointing triangle (code 16) and a blank.
constexpr std::string_view kPrompt = "Run \xCD\x10 ";

}  // namespace

int run_system_command(std::string_view line) {
  // Whatever the command does with the tables, it finds what this program has written.
  tables().commit_all();
  const std::string command = cp437_to_utf8(line);
  Terminal& t = term();
  if (t.display() == nullptr) {  // no tty: nothing to hand back
    std::fflush(nullptr);
    return std::system(command.c_str());
  }
  // The user's terminal goes back to its normal mode (and screen) while the command runs; the
  // program's screen is drawn again afterwards as it was.
  const ScreenImage screen = t.save_screen();
  const int rows = t.rows(), cols = t.cols();
  const std::string colour = t.color();
  const int cursor_row = t.cursor_row(), cursor_col = t.cursor_col();
  const CursorShape shape = t.cursor_shape();
  close_tty_terminal();
  std::fflush(nullptr);
  const int status = std::system(command.c_str());
  std::string error;
  if (open_tty_terminal(rows, cols, &error)) {
    Terminal& n = term();
    n.set_color(colour);
    n.restore(screen);
    n.set_cursor(cursor_row, cursor_col);
    n.set_cursor_shape(shape);
  }
  return status;
}

void RUN_COM() {
  const ProgramVars& v = pv();
  // term() is fetched afresh for each use: a command run from the tty gets the screen a new
  // terminal object.
  term().clear(4, 0, term().max_row(), term().max_col());
  if (const Value& first = v.dbf.at(1); first.is_text() && !first.str().empty()) {
    SETUP();
    if (!v.view_err.get().empty()) {
      ERROR_MSG(v.view_err.get());
      v.view_err.set("");
    }
  }
  if (!find_var("run_com")) create_private("run_com");
  set_var("run_com", Value::text(""));
  v.com_line.set("");
  v.help_code.set(18);

  while (!Q_CHECK()) {
    draw_caption_row();
    SHOW_KEYS();
    term().write(2, 0, std::string(80, '\xC4'));
    term().write(kPromptRow, 0, kPrompt);
    std::string line = ENTER_RC(v.com_line.get(), kPromptRow, int(kPrompt.size()), 127, "@KS73", color(1));
    set_var("run_com", Value::text(line));
    if (!line.empty() && v.keystroke.get() == 13) {
      v.com_line.set(line);
      term().clear(kPromptRow, 0, kPromptRow, term().max_col());
      term().set_cursor(kPromptRow, 0);
      term().set_cursor_shape(CursorShape::Normal);
      run_system_command(line);
      term().set_cursor_shape(CursorShape::Hidden);
    } else {
      SYSMENU();
      if (v.local_func.get() == 1) SYSHELP();
    }
  }

  term().clear(3, 0, term().max_row(), term().max_col());
  create_file_lists("*" + std::string(kIndexExtension));
  v.cur_area.set(0);
  v.sysfunc.set(0);
}

}  // namespace dv
