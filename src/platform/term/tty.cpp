// The tty backend: shows the cell grid in the user's terminal through ncursesw and decodes the
// user's keys into the keyboard queue.
//
// Output goes through ncurses (alternate screen, colours, cursor, minimal updates); input is read
// from stdin by this file itself and decoded by KeyDecoder, so that the key codes do not depend
// on the terminal description. Signals only set flags; they are acted on at the next keyboard
// read, where the program is between two steps of its own.
#include "platform/keyboard.h"
#include "platform/term/charset.h"
#include "platform/term/key_decoder.h"
#include "platform/term/tty_caps.h"
#include "platform/terminal.h"

// After the program's headers: curses defines macros with common names (clear, scroll, border).
#define NCURSES_NOMACROS
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace dv {
namespace {

volatile sig_atomic_t g_quit_signal = 0;  // SIGHUP, SIGTERM or SIGINT received
volatile sig_atomic_t g_resized = 0;      // SIGWINCH received
int g_deferred = 0;                       // ShutdownDeferred depth: a quit signal waits

extern "C" void on_quit_signal(int sig) { g_quit_signal = sig; }
extern "C" void on_resize_signal(int) { g_resized = 1; }

std::function<void()>& shutdown_handler() {
  static std::function<void()> h;
  return h;
}

constexpr int kQuitSignals[] = {SIGHUP, SIGTERM, SIGINT};
// How long the bytes of one key sequence may be apart; after that a lone ESC is the Esc key.
constexpr int kSequenceGapMs = 50;
// The order of the grid's colours (N B G BG R RB GR W) among the curses colour numbers.
constexpr short kCursesColor[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

class Tty : public Display, public KeySource {
 public:
  Tty(int rows, int cols) : grid_(rows, cols) {}

  bool open(std::string* error) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
      if (error) *error = "standard input and output must be a terminal";
      return false;
    }
    // Text goes out and comes in in the terminal's own character set, the locale's; the rest of
    // the locale stays "C", so that numbers are formatted and read the same everywhere. Where the
    // locale names a set the system cannot convert, the terminal is taken for plain ASCII.
    std::setlocale(LC_CTYPE, "");
    charset_ = Charset::named(nl_langinfo(CODESET));
    if (!charset_) {
      std::setlocale(LC_CTYPE, "C");
      charset_ = Charset::named("ANSI_X3.4-1968");
    }
    if (!charset_ || !full_screen_terminal(error)) return false;

    install_signals();
    request_size(grid_.rows(), grid_.cols());
    screen_ = newterm(nullptr, stdout, stdin);
    if (!screen_) {
      restore_signals();
      if (error) *error = "cannot open the terminal";
      return false;
    }
    set_term_modes();
    // Colours where the terminal has them, unless NO_COLOR asks for none; the program may still
    // ask for them where the terminal has them (color_changed).
    const int colors = tigetnum("colors"), pairs = tigetnum("pairs");
    grid_.set_can_color(has_colors() && choose_color_mode(colors, pairs, nullptr) != ColorMode::Mono);
    if (grid_.can_color() && choose_color_mode(colors, pairs, std::getenv("NO_COLOR")) != ColorMode::Mono)
      start_colors();
    grid_.set_has_color(color_mode_ != ColorMode::Mono);
    make_glyphs();
    if (!charset_->is_utf8()) decoder_.set_charset(&*charset_);
    update_visible_size();
    prev_term_ = set_term(&grid_);
    prev_source_ = set_key_source(this);
    grid_.set_display(this);
    return true;
  }

  void close() {
    grid_.set_display(nullptr);
    set_key_source(prev_source_ == this ? nullptr : prev_source_);
    set_term(prev_term_ == &grid_ ? nullptr : prev_term_);
    if (screen_) {
      curs_set(1);
      attrset(A_NORMAL);
      endwin();
      delscreen(screen_);
      screen_ = nullptr;
    }
    restore_signals();
  }

  // --- Display
  void show(Terminal& t) override {
    if (!screen_) return;
    if (t.size_changed()) {
      if (t.asked_rows() != asked_rows_ || t.asked_cols() != asked_cols_) {
        doupdate();
        request_size(t.asked_rows(), t.asked_cols());
      }
      erase();  // the part of the terminal outside the grid stays blank
      if (garbled_) clearok(curscr, TRUE);  // a full redraw: a command's output goes too
      garbled_ = false;
      t.clear_size_changed();
    }
    if (!t.fits_room()) {  // a window too small for the grid: one line instead of a broken screen
      const std::string msg =
          "Please enlarge this window to at least " + std::to_string(t.cols()) + "x" + std::to_string(t.rows()) + ".";
      erase();
      attrset(A_NORMAL);
      mvwaddnstr(stdscr, 0, 0, msg.c_str(), std::max(vis_cols_, 1));
      t.clear_dirty();
      curs_set(0);
      wnoutrefresh(stdscr);
      doupdate();
      return;
    }
    int rows = std::min(t.rows(), vis_rows_), cols = std::min(t.cols(), vis_cols_);
    std::vector<cchar_t> line(std::size_t(std::max(cols, 1)));
    for (int r = 0; r < rows; ++r) {
      if (!t.row_dirty(r)) continue;
      if (garbled_) wredrawln(curscr, r, 1);  // the row as curses knows it is not on the screen
      for (int c = 0; c < cols; ++c) {
        const Cell& cell = t.cell(r, c);
        const Glyph& g = glyph_[cell.ch];
        wchar_t wc[2] = {g.wc, 0};
        attr_t a;
        short pair;
        attr_for(cell.attr, &a, &pair);
        setcchar(&line[std::size_t(c)], wc, a | g.attr, pair, nullptr);
      }
      mvwadd_wchnstr(stdscr, r, 0, line.data(), cols);
    }
    t.clear_dirty();
    int cr = t.cursor_row(), cc = t.cursor_col();
    bool visible = t.cursor_shape() == CursorShape::Normal && cr >= 0 && cc >= 0 && cr < rows && cc < cols;
    if (visible) wmove(stdscr, cr, cc);
    curs_set(visible ? 1 : 0);
    wnoutrefresh(stdscr);
    doupdate();
  }

  void beep() override {
    if (screen_) ::beep();
  }

  void color_changed(Terminal& t) override {
    if (!screen_) return;
    if (t.has_color() && color_mode_ == ColorMode::Mono) start_colors();
    if (!t.has_color()) color_mode_ = ColorMode::Mono;
    t.redraw_all();
  }

  // Hands the terminal to a command where it stands (see run_in_terminal). Afterwards the screen
  // holds what the command wrote, which curses does not know: each row the program draws from
  // then on is written in full (show), until a full redraw; and the cursor is put back by
  // absolute address where curses last left it, so that its relative moves stay right.
  int run_command(const std::string& command) {
    show(grid_);  // the cursor where the command is to start writing
    int row = 0, col = 0;
    getyx(curscr, row, col);
    std::fflush(stdout);
    reset_shell_mode();
    const int status = std::system(command.c_str());
    reset_prog_mode();
    // A full-screen command may have left the alternate screen on its way out: come back to it
    // (where it is still on, terminals ignore this). Its colours may still be in force.
    for (const char* cap : {"smcup", "sgr0"}) put_capability(tigetstr(cap));
    const char* cup = tigetstr("cup");
    if (cup && cup != reinterpret_cast<const char*>(-1)) put_capability(tiparm(cup, row, col));
    std::fflush(stdout);
    garbled_ = true;
    return status;
  }

  // Sends a terminfo string to the terminal at once; nothing for one the terminal lacks.
  static void put_capability(const char* seq) {
    if (!seq || seq == reinterpret_cast<const char*>(-1)) return;
    std::fputs(seq, stdout);
  }

  // --- KeySource
  void collect() override {
    check_signals();
    read_available(0);
    take_decoded(false);
    // Bytes of a sequence left waiting since an earlier collect, the gap ago or more, are complete
    // (a lone ESC is the Esc key): a long run that looks for Esc between its records sees it.
    const auto now = std::chrono::steady_clock::now();
    if (!decoder_.pending()) {
      pending_since_.reset();
    } else if (!pending_since_) {
      pending_since_ = now;
    } else if (now - *pending_since_ >= std::chrono::milliseconds(kSequenceGapMs)) {
      take_decoded(true);
      pending_since_.reset();
    }
  }

  int next(double seconds) override {
    using Clock = std::chrono::steady_clock;
    pending_since_.reset();
    const bool unlimited = seconds < 0;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(unlimited ? 0 : seconds));
    for (;;) {
      check_signals();
      auto k = decoder_.next(false);
      beep_refused();
      if (k) return *k;
      int timeout_ms;
      if (unlimited) {
        timeout_ms = -1;
      } else {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        timeout_ms = int(std::max<long long>(left, 0));
      }
      // The rest of a sequence already begun is awaited for the gap, even past the deadline.
      if (decoder_.pending()) timeout_ms = kSequenceGapMs;
      int got = read_available(timeout_ms);
      if (got == 0 && decoder_.pending()) {  // the gap passed: a lone ESC, or a cut sequence
        auto k = decoder_.next(true);
        beep_refused();
        if (k) return *k;
      }
      if (got <= 0 && !unlimited && Clock::now() >= deadline && !decoder_.pending()) return 0;
    }
  }

 private:
  struct Glyph {
    wchar_t wc;
    attr_t attr;  // A_ALTCHARSET for the terminal's line-drawing characters
  };

  void start_colors() {
    start_color();
    color_mode_ = choose_color_mode(COLORS, COLOR_PAIRS, nullptr);
    pair_of_.fill(0);
    next_pair_ = 1;
  }

  void set_term_modes() {
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    // Flow control and CR/NL translation off as well, so that Ctrl+S, Ctrl+Q and Enter arrive as
    // themselves whatever raw() leaves on this system.
    termios tio;
    if (tcgetattr(STDIN_FILENO, &tio) == 0) {
      tio.c_iflag &= ~tcflag_t(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
      tio.c_lflag &= ~tcflag_t(ISIG | ICANON | IEXTEN | ECHO);
      tio.c_cc[VMIN] = 1;
      tio.c_cc[VTIME] = 0;
      tcsetattr(STDIN_FILENO, TCSANOW, &tio);
      def_prog_mode();
    }
  }

  void install_signals() {
    struct sigaction sa{};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a waiting read wakes up and sees the flag
    sa.sa_handler = on_quit_signal;
    for (std::size_t i = 0; i < std::size(kQuitSignals); ++i) sigaction(kQuitSignals[i], &sa, &old_quit_[i]);
    sa.sa_handler = on_resize_signal;
    sigaction(SIGWINCH, &sa, &old_winch_);
    signals_installed_ = true;
  }

  void restore_signals() {
    if (!signals_installed_) return;
    for (std::size_t i = 0; i < std::size(kQuitSignals); ++i) sigaction(kQuitSignals[i], &old_quit_[i], nullptr);
    sigaction(SIGWINCH, &old_winch_, nullptr);
    signals_installed_ = false;
  }

  // Asks the terminal to take rows by columns (xterm window operation 8); terminals that cannot
  // ignore it, and the grid is then clipped or surrounded by blank space.
  void request_size(int rows, int cols) {
    char seq[32];
    int n = std::snprintf(seq, sizeof seq, "\x1b[8;%d;%dt", rows, cols);
    std::fflush(stdout);
    if (n > 0 && write(STDOUT_FILENO, seq, std::size_t(n)) < 0) { /* nothing to do about it */ }
    asked_rows_ = rows;
    asked_cols_ = cols;
  }

  void update_visible_size() {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      if (ws.ws_row != LINES || ws.ws_col != COLS) resizeterm(ws.ws_row, ws.ws_col);
    }
    vis_rows_ = LINES;
    vis_cols_ = COLS;
    erase();
    clearok(curscr, TRUE);
    garbled_ = false;
    grid_.set_room(vis_rows_, vis_cols_);
  }

  void attr_for(Attr at, attr_t* a, short* pair) {
    int fg = attr_fg(at), bg = attr_bg(at);
    *a = A_NORMAL;
    *pair = 0;
    if (color_mode_ != ColorMode::Mono) {
      // Pairs are given out as the screen needs them: few of the 256 attributes are ever used.
      const bool full = color_mode_ == ColorMode::Sixteen;
      const int f = full ? fg : fg & 7, b = full ? bg : bg & 7;
      short& p = pair_of_[std::size_t(f | (b << 4))];
      if (p == 0 && next_pair_ < COLOR_PAIRS && next_pair_ <= SHRT_MAX) {
        init_pair(short(next_pair_), short(kCursesColor[f & 7] + (f & 8)), short(kCursesColor[b & 7] + (b & 8)));
        p = short(next_pair_++);
      }
      if (p != 0) {
        *pair = p;
        if (!full && (fg & 8)) *a |= A_BOLD;
        return;
      }
    }
    // No colour (or no pair left for this one): a light background is shown reversed.
    if ((bg & 7) != 0) *a |= A_REVERSE;
    if (fg & 8) *a |= A_BOLD;
  }

  // What each code-page-437 byte is drawn as: its character where the terminal's set holds it,
  // else the terminal's line-drawing character that stands in for it, else "?".
  void make_glyphs() {
    for (int b = 0; b < 256; ++b) {
      const ShownGlyph shown = shown_glyph(*charset_, std::uint8_t(b));
      Glyph& g = glyph_[std::size_t(b)];
      g = Glyph{shown.line ? L'?' : wchar_t(shown.ch), A_NORMAL};
      if (shown.line) {
        wchar_t wc[CCHARW_MAX + 1] = {};
        attr_t at = A_NORMAL;
        short pair = 0;
        if (getcchar(NCURSES_WACS(shown.line), wc, &at, &pair, nullptr) != ERR && wc[0] != 0)
          g = Glyph{wc[0], at & A_ALTCHARSET};
      }
    }
  }

  // Reads what stdin has within timeout_ms (-1: without limit) into the decoder. Returns the
  // number of bytes read, 0 when the time passed or a signal came. End of input or a read error
  // means the terminal hung up.
  int read_available(int timeout_ms) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    if (r < 0) return 0;  // EINTR: the caller looks at the signal flags
    if (r == 0) return 0;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
      if (!(p.revents & POLLIN)) {
        hang_up();
        return 0;
      }
    }
    char buf[256];
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) return 0;
      hang_up();
      return 0;  // deferred: the hang-up waits for the next read
    }
    if (n == 0) {
      hang_up();
      return 0;
    }
    decoder_.feed(std::string_view(buf, std::size_t(n)));
    return int(n);
  }

  void take_decoded(bool timed_out) {
    while (auto k = decoder_.next(timed_out)) push_typed_key(*k);
    beep_refused();
  }

  // A typed character that code page 437 cannot hold is refused with a beep.
  void beep_refused() {
    if (decoder_.take_refused() > 0 && screen_) beep();
  }

  void hang_up() {
    g_quit_signal = SIGHUP;
    check_signals();
  }

  // A resize is taken here, between two steps of the program: the grid is fitted to the new size
  // of the terminal and drawn whole.
  void check_signals() {
    if (g_resized && screen_) {
      g_resized = 0;
      update_visible_size();
      grid_.redraw_all();
    }
    if (int sig = g_quit_signal; sig && g_deferred == 0) shut_down(sig);
  }

  [[noreturn]] void shut_down(int sig);

  Terminal grid_;
  SCREEN* screen_ = nullptr;
  KeyDecoder decoder_;
  std::optional<Charset> charset_;
  std::array<Glyph, 256> glyph_{};
  ColorMode color_mode_ = ColorMode::Mono;
  std::array<short, 256> pair_of_{};  // colour pair of each foreground/background, 0: none yet
  int next_pair_ = 1;
  int vis_rows_ = 0, vis_cols_ = 0;
  int asked_rows_ = 0, asked_cols_ = 0;
  bool garbled_ = false;  // a command wrote over the screen since the last full redraw
  std::optional<std::chrono::steady_clock::time_point> pending_since_;  // see collect
  Terminal* prev_term_ = nullptr;
  KeySource* prev_source_ = nullptr;
  struct sigaction old_quit_[std::size(kQuitSignals)]{};
  struct sigaction old_winch_{};
  bool signals_installed_ = false;
};

std::unique_ptr<Tty>& the_tty() {
  static std::unique_ptr<Tty> t;
  return t;
}

void close_at_exit() { close_tty_terminal(); }

void Tty::shut_down(int sig) {
  static bool running = false;
  if (!running) {
    running = true;
    g_quit_signal = 0;
    if (auto& h = shutdown_handler()) h();
  }
  close_tty_terminal();
  std::exit(128 + sig);
}

}  // namespace

bool open_tty_terminal(int rows, int cols, std::string* error) {
  if (the_tty()) {
    term().set_size(rows, cols);
    return true;
  }
  auto t = std::make_unique<Tty>(rows, cols);
  if (!t->open(error)) return false;
  the_tty() = std::move(t);
  static bool registered = false;
  if (!registered) {
    std::atexit(close_at_exit);
    registered = true;
  }
  return true;
}

void close_tty_terminal() {
  if (auto& t = the_tty()) {
    t->close();
    t.reset();
  }
}

int run_in_terminal(std::string_view command) {
  const std::string line(command);
  if (auto& t = the_tty()) return t->run_command(line);
  std::fflush(nullptr);
  return std::system(line.c_str());
}

void set_shutdown_handler(std::function<void()> handler) { shutdown_handler() = std::move(handler); }

ShutdownDeferred::ShutdownDeferred() { ++g_deferred; }
ShutdownDeferred::~ShutdownDeferred() { --g_deferred; }

bool shutdown_pending() { return g_quit_signal != 0; }

}  // namespace dv
