// Ready-made text-mode components: the pick list, the entry form, the memo editor, the alert box
// and the table browse.
//
// All of them draw on the current terminal (term()) and read keys through the one keyboard queue,
// so that keys a routine puts back are read next. The pick list, the entry form and the memo
// editor wait through wait_component_key(): key bindings run while they wait, and a bound action
// may itself open another component (they keep no state outside the call). The alert box and the
// browse run no bindings.
//
// Colours: each component draws in the terminal's current colour (the caller sets it first):
// the standard part for ordinary text, the enhanced part for the bar of a list, the field being
// edited and the current cell of a browse, the unselected part for unavailable list items.
//
// Errors are values; the one exception that may come out of a call is dv::EvalError from a
// program text the component evaluates (a pick list's availability condition) or from a
// callback, and dv::EndOfInput from the keyboard when a test's key script is used up. Every
// component is safe to unwind through.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value.h"

namespace dv {

// A screen rectangle, corners included.
struct Rect {
  int top = 0, left = 0, bottom = 0, right = 0;
  int rows() const { return bottom - top + 1; }
  int cols() const { return right - left + 1; }
};

// The display text of a value as the components show it: text as it is, a number in its own
// width and decimals (10 and its decimals, or 0, when unknown; asterisks when it does not fit),
// a date as "mm/dd/yy", a logical as "T" or "F", anything else as "".
std::string display_text(const Value& v);

// ---------------------------------------------------------------------------------------------
// Settings shared by the entry form and the memo editor

// The insert-mode flag: typed characters are inserted (true) or overwrite (false). One flag for
// the entry form and the memo editor; Ins switches it unless the key is bound. Starts false.
bool insert_mode();
void set_insert_mode(bool on);

// Exit at the field's ends: while on, Up and Down end an entry form read. Starts false.
bool exit_at_ends();
void set_exit_at_ends(bool on);

// The end-edit action, for key bindings: ends the entry form that is waiting for a key now, as if
// its edit list were emptied; the text typed so far is kept as the field's new value. Does
// nothing when no entry form is reading.
void end_edit();

// ---------------------------------------------------------------------------------------------
// Pick list

// Modes the pick list calls its key routine with.
namespace pick {
inline constexpr int kIdle = 0;        // after a move the list made itself (and once at the start)
inline constexpr int kAboveFirst = 1;  // Up or PgUp on the first available item
inline constexpr int kBelowLast = 2;   // Down or PgDn on the last available item
inline constexpr int kKey = 3;         // a key the list does not handle; it is last_key()
inline constexpr int kNoItem = 4;      // no item is available (called once; the list then returns 0)
// Replies of the key routine.
inline constexpr int kClose = 0;       // close without a choice
inline constexpr int kChoose = 1;      // close with the current item
inline constexpr int kGoOn = 2;        // go on
inline constexpr int kSeek = 3;        // go to the next available item whose text begins with the
                                       // key's character, either case, then go on
}  // namespace pick

// The key routine: mode, current item (1-based) and its row in the window (0 = top row); returns
// a reply. It may read and put back keys, draw, and open other components.
using PickRoutine = std::function<int(int mode, int item, int row)>;

struct PickList {
  Rect window{};
  // The items; the list ends before the first entry that is not a non-empty text ("" ends it,
  // " " does not). Entries past the window width are cut to it.
  std::span<const Value> items{};
  // Availability per item, looked at whenever the items are drawn (at the start and after every
  // key): a text is evaluated as a program text and the item is available unless it gives .F.
  // (an empty text, or a value that is not logical, leaves it available); a logical is used as
  // it is; anything else, or no element (the span shorter than the list), means available.
  std::span<const Value> available{};
  // Optional key routine; without one, Enter chooses and Esc closes, other keys are ignored.
  PickRoutine routine{};
  int start_item = 1;  // brought into the list when beyond it
  int start_row = 0;   // window row of the start item, kept inside the window and the list
};

// Runs a pick list; returns the chosen item (1-based) or 0.
// Moves the bar itself on Up, Down, PgUp, PgDn, Ctrl+PgUp (first item), Ctrl+PgDn (last item),
// Ctrl+Home and Ctrl+End (first and last item of the window), over available items only and
// without wrapping; the window never shows rows past the last item when the list is longer than
// the window. Ends with the cursor on the bar's row, at the window's left column.
int pick_list(const PickList& p);

// ---------------------------------------------------------------------------------------------
// Entry form

// One field at a row and column. The value's type decides the editing: C (M alike), N, D or L.
// Pictures: "@" function letters, then optionally a blank and a template; or a template alone.
//   K  the first key typed (before any cursor move) replaces the whole text
//   !  letters typed become upper case
//   S<n>  the text scrolls in a window of n columns
//   template: 9 takes one digit per position; other characters are shown and skipped.
// Without a template: a number uses its width and decimals ("999.99"; 10 and its decimals, or 0,
// when unknown) and the first digit typed into it clears it; a date uses "99/99/99"; a logical
// takes one of T, F, Y, N.
struct EntryField {
  int row = 0, col = 0;
  Value value{};
  std::string picture{};
  // Called each time an ending key is refused because the text is not a valid date (the caller
  // tells the user); may be empty.
  std::function<void()> invalid{};
  // Typing into the last position does not end the read: the cursor stays after it and a
  // character typed there is refused (Backspace or Left take the cursor back onto the text).
  bool stay_when_full = false;
};

struct EntryResult {
  Value value{};         // the value after the read: the original after Esc
  bool changed = false;  // value differs from the original
  int key = 0;           // the key that ended the read, the same as last_key()
};

// Reads the field. The read ends on Enter, Esc, PgUp, PgDn, typing past the last position (that
// character is kept; not with stay_when_full), Up and Down while exit_at_ends() is on, and the end-edit action of a key
// binding. Editing keys: Left, Right, Home, End, Backspace, Del, Ctrl+Y (blanks the field from the
// cursor to its end), Ins (the insert flag), the characters 32-255; other keys are ignored. A
// number's digits typed before its "." fill the integer part only: when it is full, further
// digits are refused until "." (or Right) leads into the decimals. Every character the field
// does not take rings the bell. After a digit, sign or point was refused in a number, the first
// ending key that would keep the value (not Esc, not a key binding's action) rings the bell and
// leaves the read open, the number shown as it would be taken; the next one ends it. Backspace,
// Del or Ctrl+Y after the refusal count as its correction. A date that is
// not valid (a half-blank one among them; an all-blank one is the empty date) does not end the
// read: the field's `invalid` action runs and the cursor goes to the field's start; the end-edit
// action then drops it and keeps the original. The field is
// shown in the enhanced colour while it is read and in the standard colour afterwards; the cursor
// is placed on the edit position (its shape is the caller's).
EntryResult read_entry(const EntryField& f);

// ---------------------------------------------------------------------------------------------
// Memo editor

namespace memo {
inline constexpr int kIdle = 0;       // no key waiting
inline constexpr int kKey = 1;        // a key passed on, the text unchanged
inline constexpr int kKeyChanged = 2; // a key passed on, the text changed
inline constexpr int kStart = 3;      // once, before the first key
inline constexpr int kHandle = 0;     // reply: handle the key the editor's way
inline constexpr int kIgnore = 32;    // reply: ignore the key
}  // namespace memo

// The key routine: mode, line (1-based, counted in wrapped lines) and column (0-based) of the
// cursor; the key is last_key(). Keys passed on: Esc, Ins, Ctrl+W, and every key the editor has
// no use for (function keys among them).
using MemoRoutine = std::function<int(int mode, int line, int col)>;

struct MemoEdit {
  Rect window{};
  std::string text{};  // lines end in CR LF (a lone LF also ends a line)
  bool editable = true;
  MemoRoutine routine{};  // optional
};

struct MemoResult {
  std::string text{};  // the edited text after Ctrl+W; the text given otherwise
  bool saved = false;  // ended by Ctrl+W
  int key = 0;         // the key that ended it (23 or 27), the same as last_key()
};

// Shows the text word-wrapped at the window width (the wraps are never written into the text)
// and lets the user move and, when editable, type. Moves: Up, Down, Left, Right, Home, End (of
// the shown line), PgUp, PgDn (by the window's height), Ctrl+Home and Ctrl+PgUp (start of the
// text), Ctrl+End and Ctrl+PgDn (end of the text; Ctrl+End as the terminal types it, key::CtrlEnd,
// not Ctrl+W's code). Editing: characters 32-255 inserted or overwriting by insert_mode(), Enter
// (a new line, CR LF; in overwrite mode it goes to the next line's start), Backspace, Del,
// Ctrl+Y (deletes the shown line with its line break), Ins. Ctrl+W ends keeping the
// text, Esc ends dropping it; with a routine, each passed key is handled only on reply 0. The
// cursor is shown while it runs and its shape and place are given back afterwards.
MemoResult memo_edit(const MemoEdit& m);

// ---------------------------------------------------------------------------------------------
// Alert box

// Shows the message (lines split at ";") with a row of buttons ("Ok" when none is given) in a box
// in the middle of the screen, and returns the chosen button's number (1-based), 0 for Esc.
// Left and Right move between the buttons, Enter chooses the lit one, a button's first letter
// (either case) chooses it. The covered screen, the cursor and the colour are given back.
int alert(std::string_view message, std::span<const std::string> buttons = {});

// ---------------------------------------------------------------------------------------------
// Table browse

// One column: a heading (lines split at ";") and the actions that read and write the cell of the
// data source's current record.
struct BrowseColumn {
  std::string heading{};
  std::function<Value()> get{};
  std::function<void(const Value&)> set{};  // may be empty
  int width = 0;  // 0: the widest of the heading lines and of the first value read
};

// The data source: the program's own moves. skip(n) moves n records (negative: back) and returns
// how many it moved (0 when it could not move; a skip(0) re-reads the current record). go_top and
// go_bottom go to the first and last record.
struct BrowseSource {
  std::function<int(int n)> skip{};
  std::function<void()> go_top{};
  std::function<void()> go_bottom{};
};

class BrowseImpl;

// A browse over a rectangle: heading rows, the heading separator row (when given), data rows, and
// the footing separator on the last row (when given). The cursor row always holds the source's
// current record, whatever it is (at the end of the file the program's phantom record); the other
// rows hold the records the skip action reaches. Moves are only noted when asked for and made by
// the next stabilize() step, one record row read and drawn per step; only the rows shown are ever
// read. The source's current record is the cursor row's whenever the browse is stable.
// Colours: the terminal's current colour when the browse is made (cells standard, current cell
// enhanced).
class Browse {
 public:
  // REQUIRES: source.skip, go_top and go_bottom set; the rectangle leaves at least one data row.
  Browse(Rect window, BrowseSource source, std::string head_sep = {}, std::string col_sep = " ",
         std::string foot_sep = {});
  ~Browse();
  Browse(const Browse&) = delete;
  Browse& operator=(const Browse&) = delete;

  // Adds a column at the end; its width is taken now (cut to the window width).
  void add_column(BrowseColumn c);
  int column_count() const;
  // REQUIRES: 1 <= n <= column_count().
  const BrowseColumn& column(int n) const;

  // --- moves (made by the next stabilize)
  void down();
  void up();
  void page_down();
  void page_up();
  void go_top();
  void go_bottom();
  void right();        // next column
  void left();         // previous column
  void home();         // first visible column
  void end();          // last visible column
  void pan_left();     // show one column more on the left, the cursor staying in view
  void pan_right();
  void pan_home();     // first column
  void pan_end();      // last column

  // --- redraw
  void refresh_current();  // re-read the cursor row (skip(0) first)
  void refresh_all();      // re-read every row, keeping the cursor's record on its row if it can
  // One step of drawing; true when the display is complete (nothing left to do).
  bool stabilize();
  void force_stable();
  bool stable() const;

  // --- state
  int col_pos() const;    // current column, 1-based
  int row_pos() const;    // cursor row, 1-based within the data rows
  int row_count() const;  // data rows of the window
  bool hit_top() const;
  bool hit_bottom() const;
  void set_hit_top(bool on);
  void set_hit_bottom(bool on);
  // The screen row and column of the current cell.
  int cell_row() const;
  int cell_col() const;

 private:
  std::unique_ptr<BrowseImpl> impl_;
};

}  // namespace dv
