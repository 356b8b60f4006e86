// The main procedure's start-up: the table layer, the terminal, the program-wide state, the
// command line and the table or view file it names; and the two ways the program ends (the exit
// after the exit question, and the path of an error that no routine handled).
#include "app/kyt.h"
#include "app/routines.h"

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <optional>
#include <string>

#include "create/structure.h"
#include "platform/components.h"
#include "platform/expr.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "platform/terminal.h"
#include "platform/value.h"
#include "shell/choosers.h"
#include "shell/kythelp.h"
#include "shell/kytnet.h"
#include "shell/kytutil.h"
#include "shell/state.h"
#include "view/view.h"

namespace dv {

namespace {

// The whole screen as it was before start-up drew anything; the exit puts it back.
ScreenImage& saved_screen() {
  static ScreenImage img;
  return img;
}

// Ctrl+F2 opens the tag chooser ZN_INDEX wherever a component waits for a key, for the whole run.
// (While it runs, its own key does not open it again: the keyboard suspends a binding during its
// action.)
void bind_tag_chooser() {
  bind_key(key::CtrlF2, [] { ZN_INDEX(); });
}

// Opens what the command line names (com_line): a view file is restored and Browse > View
// queued; a table is opened into channel 1 and Browse > Database queued when it opened.
void open_command_line_file() {
  const ProgramVars& v = pv();
  std::string name = trim(v.com_line.get());
  v.com_line.set(name);
  if (name.empty()) return;
  if (has_extension(name)) {
    if (!file_exists(name)) name.clear();
  } else if (file_exists(name + ".VEW")) {
    name += ".VEW";
  } else if (file_exists(name + ".DBF")) {
    name += ".DBF";
  } else {
    name.clear();
  }
  v.com_line.set(name);
  if (name.empty()) return;

  // The keys that lead into Browse replace whatever was typed during start-up.
  auto queue_browse = [](std::initializer_list<int> keys) {
    clear_keys();
    put_keys(keys);
  };
  auto channel1_holds_table = [&] {
    const Value& first = v.dbf.at(1);
    return first.is_text() && !first.str().empty();
  };
  if (name.ends_with(".VEW")) {
    // A restore that fails, or drops part of the view, leaves its message in view_err; the
    // set-up screen then shows it until the next key, and Browse > View is not queued over it.
    v.view_file.set(name);
    v.view_err.set("");
    SET_FROM(false);
    if (!v.view_err.get().empty()) return;
    if (channel1_holds_table()) queue_browse({252, key::Down, key::Enter});
    else v.view_err.set(std::string(title_line()));
  } else {
    v.dbf.at(1) = Value::text(name);
    if (NETUSE(name)) {
      v.n_files.set(1);
      ALL_FIELDS(1, ArrayVar("field_n1").get());
      queue_browse({252, key::Enter});
    } else {
      v.dbf.at(1) = Value::text("");
    }
  }
  if (channel1_holds_table()) v.view_err.set("");
}

}  // namespace

std::pair<std::string, std::string> PARSECOMMLINE(std::string_view text) {
  std::string file, display;
  size_t start = 0;
  for (;;) {
    size_t tilde = text.find('~', start);
    if (tilde == std::string_view::npos) break;  // what follows the last "~" is dropped
    std::string_view token = text.substr(start, tilde - start);
    start = tilde + 1;
    if (token == "/E") {
      NETMODE(false);
    } else if (!token.empty() && std::string_view("/C/M").find(token) != std::string_view::npos) {
      display = std::string(token);
    } else if (!token.empty()) {
      file = std::string(token);
    }
  }
  return {file, display};
}

bool use_colour_set(std::string_view display_switch, bool display_has_colour, bool display_can_colour) {
  if (display_switch.find("/M") != std::string_view::npos) return false;
  if (display_switch.find("/C") != std::string_view::npos) return display_can_colour;
  return display_has_colour;
}

void register_table_driver() {
  // The workspace comes with its compound index driver; what is left is to make it the
  // evaluator's view of the tables.
  tables().install();
  stop_runs_on_esc();
}

void stop_runs_on_esc() {
  set_stop_check([] {
    ShutdownDeferred later;  // a hang-up noted while the keys are read waits for the run's end
    return take_typed_key(key::Esc) || shutdown_pending();
  });
}

bool WVT_TELA() { return true; }

void draw_caption_row() {
  std::string row(80, ' ');
  for (int n = 1; n <= 8; ++n) row.replace(size_t(10 * (n - 1) + 1), 2, "F" + std::to_string(n));
  term().write(0, 0, row);
}

std::string_view title_line() {
  return "DEVUDE - DBF tables with CDX indexes and FPT memos";
}

// Start-up, in the order the later steps rely on: the table layer and the program-wide variables
// come first; the command line is read once the terminal has its size; the colours are chosen
// before anything is drawn; the view's variables, menus, help titles and file lists exist before
// the command-line file is opened into them.
void KYT_START(std::span<const std::string> args) {
  NETMODE(true);  // every run starts shared; "/E" below may switch it off for the whole run
  register_table_driver();
  // What a copy of the program that was killed left in the current directory: rewrites it
  // committed are completed, its temporaries and the structure editor's work file removed.
  register_work_file(structure_work_file());
  recover_directory(".");
  tables().select(1);  // the command line's table opens in work area 1
  create_public_vars();
  register_program_routines();  // the program's routines, for its own texts
  bind_tag_chooser();

  std::string arg[3];  // a missing argument is ""; a fourth or later one is never seen
  for (size_t i = 0; i < 3 && i < args.size(); ++i) arg[i] = args[i];
  // Where the user's terminal is smaller than that, the grid takes the largest of the screen-size
  // chooser's sizes that it holds, and takes them again whenever the terminal is resized.
  term().set_fallback_sizes(screen_sizes());
  term().set_size(43, 150);
  WVT_TELA();
  auto [file, display] = PARSECOMMLINE(upper(arg[0] + "~" + arg[1] + "~" + arg[2] + "~"));
  const ProgramVars& v = pv();
  v.com_line.set(file);

  term().set_cursor_shape(CursorShape::Hidden);
  saved_screen() = term().save_screen();  // put back when the program ends
  set_century_window(1930);
  unbind_key(key::F1);  // F1 is the Help menu's key
  const bool colour_set = use_colour_set(display, term().has_color(), term().can_color());
  set_colors(colour_set);
  if (colour_set) term().set_has_color(true);  // "/C" shows colours where NO_COLOR asked for none
  term().set_color(color(1));
  term().clear_screen();
  set_frames();
  init_program_values();
  v.view_err.set(std::string(title_line()));
  v.helpfile.set(find_help_file());
  create_view_arrays();

  // The top of the screen: captions, menu titles, the rule (up to the last column but one) and
  // the title on the message line.
  draw_caption_row();
  SHOW_KEYS();
  term().write(2, 0, std::string(size_t(std::max(term().max_col(), 0)), '\xC4'));
  ERROR_MSG(v.view_err.get());

  create_menu_tables();
  set_help_titles();
  create_file_lists();
  init_menu_state();
  open_command_line_file();
}

namespace {

// Puts the user's screen back as the program found it: the keyboard queue emptied, every table
// written and closed, the screen saved at start-up restored, the cursor shown at 0,0, the
// terminal's default colour, the screen cleared.
void leave_program() {
  clear_keys();
  tables().commit_all();
  tables().close_all();
  Terminal& t = term();
  t.restore(saved_screen());
  t.set_cursor_shape(CursorShape::Normal);
  t.set_color("W/N,N/W,N,N,N/W");
  t.clear_screen();
  t.set_cursor(0, 0);
}

// Closes every table when KYT is left by an exception that passes through it (a test's key script
// used up), so that the next run in the same process starts with no table open.
class TablesGuard {
 public:
  TablesGuard() = default;
  ~TablesGuard() {
    if (std::uncaught_exceptions() > count_) {
      tables().commit_all();
      tables().close_all();
    }
  }
  TablesGuard(const TablesGuard&) = delete;
  TablesGuard& operator=(const TablesGuard&) = delete;

 private:
  int count_ = std::uncaught_exceptions();
};

// The path of an error that no routine handled: an alert names it, and quitting from it (its one
// button or Esc) ends the program with every table flushed and closed and the terminal restored.
int unhandled_error(const std::exception& e) {
  std::string reason = e.what();
  std::replace(reason.begin(), reason.end(), ';', ',');  // the reason stays on one line
  const std::string message = "Unrecoverable error;" + reason;
  const std::string quit[] = {"Quit"};
  try {
    alert(message, quit);
  } catch (const std::exception&) {
    // The alert itself failed: leave all the same.
  }
  leave_program();
  return 1;
}

}  // namespace

int KYT_LOOP() {
  MAIN_LOOP();
  leave_program();
  return 0;
}

int KYT(std::span<const std::string> args) {
  TablesGuard guard;
  try {
    KYT_START(args);
    return KYT_LOOP();
  } catch (const std::exception& e) {  // EvalError and every other error; EndOfInput passes
    return unhandled_error(e);
  }
}

}  // namespace dv
