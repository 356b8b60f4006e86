// The character terminal: a grid of cells, each a code-page-437 byte and a colour attribute, with
// the drawing calls the program uses (text, boxes, clearing, scrolling, save and restore, batched
// updates, the cursor) and the colour strings that name attributes.
//
// There is one current terminal (term()). Tests use a headless one that keeps the grid in memory
// only; the program opens the tty backend (open_tty_terminal), which draws the same grid in the
// user's terminal through ncursesw. Both behave alike for every call below; the tty backend only
// adds showing the grid.
//
// Coordinates are 0-based rows and columns. Drawing outside the grid is clipped, never an error.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dv {

// ---------------------------------------------------------------------------------------------
// Colours

// A colour attribute: low nibble the foreground 0-15, high nibble the background 0-15. The eight
// base colours are N 0 (black), B 1 (blue), G 2 (green), BG 3 (cyan), R 4 (red), RB 5 (magenta),
// GR 6 (brown), W 7 (white); "+" adds 8 to the foreground (bright).
using Attr = std::uint8_t;

inline constexpr Attr make_attr(int fg, int bg) { return Attr((fg & 15) | ((bg & 15) << 4)); }
inline constexpr int attr_fg(Attr a) { return a & 15; }
inline constexpr int attr_bg(Attr a) { return (a >> 4) & 15; }

// Parses one foreground/background pair such as "W+/B", "N/W", "B" (background black) or "/B"
// (foreground black). Letters in either case; B, G and R add up (so "GB" = "BG"), W is all three,
// N none; "+" anywhere in the foreground part makes it bright. Blanks are ignored.
// Returns nullopt for an empty text or any other character.
std::optional<Attr> parse_color_pair(std::string_view text);

// The canonical text of an attribute: "W+/B", "N/W", "B/BG" ... (letters N B G BG R RB GR W).
std::string color_pair_text(Attr a);

// A colour string of up to five comma-separated parts: standard (ordinary text), enhanced
// (highlight, the bar of a list, the field being edited), border, background, unselected
// (unavailable list items, entry fields without focus). Parts may be empty: "W+/B,B/W,,,W+/B".
struct ColorSpec {
  // A part that is not set (empty or missing in the text that made this value).
  std::array<std::optional<Attr>, 5> part{};

  // The attribute of each part; an unset part gives the default of that part:
  // standard W/N, enhanced N/W, border N/N, background N/N, unselected N/W.
  Attr standard() const;
  Attr enhanced() const;
  Attr border() const;
  Attr background() const;
  Attr unselected() const;

  // The text of the set parts, empty parts kept as empty: ColorSpec parsed from
  // "w+/b,b/w,,,w+/b" gives "W+/B,B/W,,,W+/B". Trailing unset parts are left off.
  std::string text() const;
};

// Parses a colour string. An empty text gives a ColorSpec with no part set. Returns nullopt when
// a non-empty part is not a valid pair, or when there are more than five parts.
std::optional<ColorSpec> parse_color(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Code page 437

// The Unicode character shown for a code-page-437 byte. Every byte has a visible glyph: the
// control range shows its classic symbols (0x10 ►, 0x11 ◄, 0x18 ↑, 0x19 ↓, 0x1E ▲, 0x1F ▼ ...),
// 0x7F is ⌂, 0x00 shows as a blank and 0xFF as a no-break space.
char32_t cp437_to_unicode(std::uint8_t byte);

// The code-page-437 byte of a typed character: ASCII 0x20-0x7E as themselves, the characters of
// bytes 0x80-0xFF to those bytes. Control-range glyphs and characters outside the code page give
// nullopt (a typed ☺ is not Ctrl+A).
std::optional<std::uint8_t> unicode_to_cp437(char32_t c);

// Whole texts: code-page-437 bytes to UTF-8 (every byte through cp437_to_unicode), and UTF-8 to
// code-page-437 bytes (ASCII control bytes kept, other unmappable characters and malformed UTF-8
// become '?').
std::string cp437_to_utf8(std::string_view bytes);
std::string utf8_to_cp437(std::string_view utf8);

// ---------------------------------------------------------------------------------------------
// The grid

// A size of the grid: rows by columns.
struct ScreenSize {
  int rows = 0, cols = 0;
  bool operator==(const ScreenSize&) const = default;
};

struct Cell {
  std::uint8_t ch = ' ';
  Attr attr = make_attr(7, 0);
  bool operator==(const Cell&) const = default;
};

// A saved rectangle of the screen: its size, where it was taken, and its cells row by row. Taking
// it copies the cells, so it stays valid whatever happens to the grid afterwards (a size change
// included). Cells of the rectangle that lay outside the grid were saved as blanks in W/N.
struct ScreenImage {
  int top = 0, left = 0;      // where it was saved
  int rows = 0, cols = 0;     // its size
  std::vector<Cell> cells;    // rows * cols, row by row
  const Cell& at(int r, int c) const { return cells[std::size_t(r) * std::size_t(cols) + std::size_t(c)]; }
};

enum class CursorShape { Hidden, Normal };

// What shows the grid. The headless terminal has none; the tty backend installs one.
class Display {
 public:
  virtual ~Display() = default;
  // Called after every change outside a batch and at the end of the outermost batch: show the
  // rows marked dirty (see Terminal::row_dirty), the cursor, and any size change.
  virtual void show(class Terminal& t) = 0;
  // Rings the terminal's bell.
  virtual void beep() {}
  // Called when Terminal::set_has_color changed whether colours are shown.
  virtual void color_changed(class Terminal&) {}
};

class Terminal {
 public:
  // A grid of rows by columns of blanks in W/N, current colour "W/N,N/W,N,N,N/W", cursor at
  // 0,0 and normal, with colour. REQUIRES: rows and cols >= 1.
  Terminal(int rows, int cols);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // --- size
  // Asks for a grid of rows by columns (each clamped to 1..255): every cell becomes a blank in the
  // current standard colour and the cursor goes to 0,0. The grid takes that size when the room
  // (below) holds it, or when no sizes to fall back on were given. Otherwise it takes the largest
  // of the fallback sizes (by cells) that is no larger than asked either way and that the room
  // holds; when the room holds none of them, the smallest of those (the tty backend then shows a
  // one-line message asking for a larger window instead of the grid). The tty backend also asks
  // the user's terminal to take the size asked for.
  void set_size(int rows, int cols);
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int max_row() const { return rows_ - 1; }   // the last row
  int max_col() const { return cols_ - 1; }   // the last column
  int asked_rows() const { return asked_rows_; }
  int asked_cols() const { return asked_cols_; }

  // The sizes set_size falls back on where the room is smaller than asked (none at first).
  void set_fallback_sizes(std::vector<ScreenSize> sizes) { fallbacks_ = std::move(sizes); }
  const std::vector<ScreenSize>& fallback_sizes() const { return fallbacks_; }

  // The room: how many rows and columns the user's terminal shows. A headless terminal has the
  // size it was made with until set_room says otherwise (a test's resize); the tty backend sets it
  // from the terminal, at start and after each resize. When the room changes, the grid is fitted
  // again to the size last asked for, as set_size does, but keeping the cells that the old and the
  // new grid share at the top left (the rest blank in the current standard colour) and the cursor.
  void set_room(int rows, int cols);
  int room_rows() const { return room_rows_; }
  int room_cols() const { return room_cols_; }
  // Whether the room holds the whole grid.
  bool fits_room() const { return rows_ <= room_rows_ && cols_ <= room_cols_; }

  // --- colour
  // Sets the current colour from a colour string. Parts left empty or missing keep their current
  // value ("W+/B" changes only the standard part). Returns false, changing nothing, when the text
  // is not a valid colour string.
  bool set_color(std::string_view spec);
  void set_color(const ColorSpec& spec);       // same rule for unset parts
  // The current colour as a text that set_color takes back to the same value (all five parts).
  std::string color() const;
  const ColorSpec& color_spec() const { return color_; }
  Attr standard_attr() const { return color_.standard(); }
  // Whether the display shows colours. Headless: true unless set_has_color(false).
  bool has_color() const { return has_color_; }
  // Shows colours or not; colours are shown only where the display can show them (can_color).
  void set_has_color(bool on);
  // Whether the display can show colours at all, whether or not it shows them now (the user may
  // have asked for none). Headless: true unless set_can_color(false), which also stops showing
  // them.
  bool can_color() const { return can_color_; }
  void set_can_color(bool on);

  // --- bell
  // Rings the bell (a refused key). The headless terminal only counts the rings (beeps()).
  void beep();
  int beeps() const { return beeps_; }

  // --- text
  // Writes code-page-437 bytes from row, col on, left to right, in the current standard colour,
  // in attribute a, or in the standard part of a colour string (an invalid string writes in the
  // current standard colour). Bytes past the last column are dropped (no wrap); a row outside the
  // grid writes nothing. The cursor is left just after the text: row, col + text length (which may
  // be past the last column).
  void write(int row, int col, std::string_view text);
  void write(int row, int col, std::string_view text, Attr a);
  void write(int row, int col, std::string_view text, std::string_view color);

  // --- cursor
  // Places the cursor; any values are kept as given (the tty shows it only inside the grid).
  void set_cursor(int row, int col);
  int cursor_row() const { return cur_row_; }
  int cursor_col() const { return cur_col_; }
  void set_cursor_shape(CursorShape s);
  CursorShape cursor_shape() const { return shape_; }

  // --- boxes
  // Draws the border of the rectangle top..bottom, left..right with an 8-byte frame in the order
  // top-left, top, top-right, right, bottom-right, bottom, bottom-left, left; the inside is left
  // as it is. A frame shorter than 8 bytes is padded with blanks. A one-row box draws its top row,
  // a one-column box its left side. Nothing is drawn when bottom < top or right < left. The cursor
  // is left at top + 1, left + 1.
  void box(int top, int left, int bottom, int right, std::string_view frame);
  void box(int top, int left, int bottom, int right, std::string_view frame, Attr a);
  // The same with the single-line frame "┌─┐│┘─└│" (bytes DA C4 BF B3 D9 C4 C0 B3).
  void box_single(int top, int left, int bottom, int right);
  static constexpr std::string_view kSingleFrame = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3";

  // --- clearing and scrolling
  // Fills the rectangle (clipped to the grid) with blanks in the current standard colour. The
  // cursor does not move.
  void clear(int top, int left, int bottom, int right);
  // Clears every cell; the cursor goes to 0,0.
  void clear_screen();
  // Moves the rows of the rectangle up by n (n > 0) or down by -n (n < 0) within it; the rows
  // that come free are blank in the current standard colour. |n| >= its height, or n == 0,
  // clears the whole rectangle. The cursor does not move.
  void scroll(int top, int left, int bottom, int right, int n);

  // --- save and restore
  // Copies the rectangle (it may reach outside the grid: see ScreenImage).
  ScreenImage save(int top, int left, int bottom, int right) const;
  ScreenImage save_screen() const;   // rows 0..max_row, columns 0..max_col
  // Puts an image back at the place it was saved, or with its top-left corner at top, left.
  // Whatever falls outside the current grid is dropped. The cursor does not move.
  void restore(const ScreenImage& img);
  void restore(const ScreenImage& img, int top, int left);

  // --- batch updates
  // Between begin_batch and the matching end_batch (they nest), changes are shown all at once at
  // the end of the outermost batch. The grid itself changes at once either way.
  void begin_batch();
  void end_batch();
  bool in_batch() const { return batch_ > 0; }

  // --- reading the grid (tests, backends)
  // REQUIRES: 0 <= row < rows(), 0 <= col < cols().
  const Cell& cell(int row, int col) const { return grid_[idx(row, col)]; }
  // The bytes of a row, all columns; "" for a row outside the grid.
  std::string row_text(int row) const;

  // --- backend interface
  // The display that shows the grid (nullptr: headless). The terminal does not own it.
  void set_display(Display* d);
  Display* display() const { return display_; }
  bool row_dirty(int row) const { return dirty_[std::size_t(row)] != 0; }
  void clear_dirty();
  // Marks every row dirty and shows the grid (used after the user's terminal was resized).
  void redraw_all();
  // Marks rows top..bottom (clipped to the grid) dirty and shows them, unchanged or not: after a
  // command wrote over the user's screen (run_in_terminal), the rows the program needs back.
  void redraw_rows(int top, int bottom);
  bool size_changed() const { return size_changed_; }
  void clear_size_changed() { size_changed_ = false; }

 private:
  std::size_t idx(int r, int c) const { return std::size_t(r) * std::size_t(cols_) + std::size_t(c); }
  void put(int r, int c, std::uint8_t ch, Attr a);
  void touched();  // show the change now unless a batch is open
  ScreenSize fitted(int rows, int cols) const;  // the size set_size gives for rows by cols
  void resize_grid(ScreenSize size);            // every cell blank, every row dirty

  int rows_, cols_;
  int asked_rows_, asked_cols_;
  int room_rows_, room_cols_;
  std::vector<ScreenSize> fallbacks_;
  std::vector<Cell> grid_;
  std::vector<char> dirty_;
  ColorSpec color_;
  bool has_color_ = true;
  bool can_color_ = true;
  int beeps_ = 0;
  int cur_row_ = 0, cur_col_ = 0;
  CursorShape shape_ = CursorShape::Normal;
  int batch_ = 0;
  bool size_changed_ = false;
  Display* display_ = nullptr;
};

// Opens and closes a batch for the life of the object.
class ScreenBatch {
 public:
  explicit ScreenBatch(Terminal& t) : t_(t) { t_.begin_batch(); }
  ~ScreenBatch() { t_.end_batch(); }
  ScreenBatch(const ScreenBatch&) = delete;
  ScreenBatch& operator=(const ScreenBatch&) = delete;

 private:
  Terminal& t_;
};

// ---------------------------------------------------------------------------------------------
// The current terminal

// The terminal the program draws on. Before any was installed, a headless 25 by 80 one.
Terminal& term();

// Makes t the current terminal (the caller keeps it alive while it is current); nullptr goes back
// to the built-in headless one. Returns the one that was current before.
Terminal* set_term(Terminal* t);

// Installs a headless terminal of rows by columns for the life of the object, and puts the
// previous one back afterwards.
class HeadlessTerminal {
 public:
  HeadlessTerminal(int rows, int cols);
  ~HeadlessTerminal();
  HeadlessTerminal(const HeadlessTerminal&) = delete;
  HeadlessTerminal& operator=(const HeadlessTerminal&) = delete;
  Terminal& terminal() { return t_; }

 private:
  Terminal t_;
  Terminal* prev_;
};

// ---------------------------------------------------------------------------------------------
// The tty backend

// Opens the user's terminal through ncursesw and makes it the current terminal with a grid of
// rows by columns: the alternate screen (the user's screen comes back at close), code page 437
// drawn as the matching Unicode characters, raw mode with signals and flow control off (Ctrl+C,
// Ctrl+S, Ctrl+Q, Ctrl+Z arrive as keys), the terminal asked to take the grid's size
// (CSI 8;rows;cols t), clipping where it stays smaller, a full redraw when it is resized. It also
// becomes the keyboard's key source (escape sequences and UTF-8 decoded to key codes) and the
// clock stays the real one.
// Returns false, with a message in *error, when stdin/stdout is not a terminal or ncurses fails.
bool open_tty_terminal(int rows, int cols, std::string* error);

// Restores the user's terminal (cursor shown, colours reset, alternate screen left, modes back)
// and goes back to the headless terminal. Safe to call when nothing is open and more than once.
void close_tty_terminal();

// Runs a command line (UTF-8) through the system's command interpreter and waits for it; returns
// std::system's status. With the tty backend open, the command gets the user's terminal where it
// stands: the terminal's ordinary modes come back, the command writes from the grid's cursor on
// (scrolling the screen as it needs; a full-screen command may take the whole terminal), and then
// the program's modes come back while the screen keeps what the command wrote. A row of the grid
// is shown again when the program changes it or asks for it (Terminal::redraw_rows), and then in
// full. Without it the command writes to the process's standard output.
int run_in_terminal(std::string_view command);

// The program's orderly shutdown on hang-up or termination (SIGHUP, SIGTERM, SIGINT). The signal
// is only noted when it arrives; at the next keyboard read or poll (the program is then between
// two steps of its own) the handler runs, the terminal is restored and the process exits with
// 128 + the signal number. The handler closes the tables; it may itself end the process.
// An empty function removes it (the terminal is still restored on those signals).
void set_shutdown_handler(std::function<void()> handler);
// While one lives, a keyboard read or poll notes a hang-up or termination and leaves it waiting
// (a long run asking whether to stop reads the keyboard: it stops at its record boundary, and
// the program ends at its next keyboard read after the run).
class ShutdownDeferred {
 public:
  ShutdownDeferred();
  ~ShutdownDeferred();
  ShutdownDeferred(const ShutdownDeferred&) = delete;
  ShutdownDeferred& operator=(const ShutdownDeferred&) = delete;
};
// Whether a hang-up or termination was noted and the program has not ended yet.
bool shutdown_pending();

}  // namespace dv
