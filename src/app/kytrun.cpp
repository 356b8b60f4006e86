// The command window (Utility > Run): a prompt on row 24 whose line, ended with Enter, runs
// through the system's command interpreter; Esc leaves the window.
#include <algorithm>
#include <string>

#include "platform/memvar.h"
#include "platform/table.h"
#include "platform/terminal.h"
#include "platform/value.h"
#include "shell/dialog.h"
#include "app/kyt.h"
#include "shell/kythelp.h"
#include "shell/kytutil.h"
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
  return run_in_terminal(cp437_to_utf8(line));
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
    // A full line stays in the entry: a key typed past its end is refused, not taken as the
    // end of the edit (which would drop the line).
    std::string line = ENTER_RC(v.com_line.get(), kPromptRow, int(kPrompt.size()), 127, "@KS73",
                                color(1), /*stay_when_full=*/true);
    set_var("run_com", Value::text(line));
    if (!line.empty() && v.keystroke.get() == 13) {
      v.com_line.set(line);
      // The command writes under the prompt, which keeps showing the line (on a screen whose
      // last row is the prompt's, from the start of that row); what an earlier command wrote
      // there goes first. Its output stays on the screen afterwards: only the rows of the menu
      // bar are drawn again here, and the prompt by the next pass.
      Terminal& t = term();
      const int out_row = std::min(kPromptRow + 1, t.max_row());
      if (out_row == kPromptRow) t.clear(kPromptRow, 0, kPromptRow, t.max_col());
      t.clear(out_row, 0, t.max_row(), t.max_col());
      t.redraw_rows(out_row, t.max_row());
      t.set_cursor(out_row, 0);
      t.set_cursor_shape(CursorShape::Normal);
      run_system_command(line);
      term().set_cursor_shape(CursorShape::Hidden);
      term().redraw_rows(0, 2);
    } else {
      SYSMENU();
      if (v.local_func.get() == 1) SYSHELP();
    }
  }

  term().clear(3, 0, term().max_row(), term().max_col());
  term().redraw_all();  // what the commands wrote goes with the window
  create_file_lists("*" + std::string(kIndexExtension));
  v.cur_area.set(0);
  v.sysfunc.set(0);
}

}  // namespace dv
