// kytutil: the program's one way of reading keys and of choosing from the eight pull-down menus,
// the message line on row 3 with its yes/no questions, the small list and name routines, and the
// small text helpers every screen of the program uses.
//
// Every routine works on the program-wide variables of state.h (keystroke, lkey, sysfunc,
// func_sel, cur_func, local_func, local_sel, menu_deflt, error_on, color1..color12 ...), which
// must exist (create_program_state or the main procedure's start-up) before any of them runs.
//
// Key reads may throw dv::EndOfInput (a test's key script used up); nothing here catches it.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/keyboard.h"
#include "platform/value.h"

namespace dv {

// ---- Menu bar and key reading -----------------------------------------------------------------

// One key read with a 0.1-second wait: lkey := keystroke, keystroke := the key (0 when none came),
// then SYSMENU. True when an ordinary key waits in keystroke or a menu choice was made
// (keystroke 0). Never clears the message line itself; shows a pending table notice before it
// waits (TABLE_NOTICE).
bool KEY_READY();

// Repeats KEY_READY until it gives true; then clears a standing error message (ERROR_OFF when
// error_on); returns keystroke (0 after a menu choice).
int READ_KEY();

// Waits for one key without time limit and without menus (a pending table notice shown first);
// clears a standing error message after it. keystroke and lkey are left alone. Returns the key code.
int RAW_KEY();

// The menu bar. Reads keystroke: 0 gives false and changes nothing; an ordinary key sets
// local_func 0 and gives true; a menu key opens that menu (title lit, box drawn, the bar on
// menu_deflt[n]) and runs it until a choice or Esc. A choice sets menu_deflt[n] and, for an exit
// menu (its digit in exit_str), sysfunc/func_sel, else local_func/local_sel; Esc sets local_func
// and local_sel 0. Afterwards keystroke is 0, the cursor and colour are as before, and the result
// is true for a choice, false for Esc.
bool SYSMENU();

// The key code in keystroke.
int keystroke();

// The menu number keystroke stands for: F1 (28) 1; F2..F8 (-1..-7) 2..8; the put-back bytes
// 255..249 2..8; every other code 0.
int MENU_KEY();
// The same for a given key code.
int menu_key_of(int code);

// Key routine of the pull-down menus (the pick list's routine while SYSMENU runs): mode amod,
// current item sel, its window row rel; replies 0 close, 1 choose, 2 go on, 3 seek by first
// letter. Uses the menu bar's open-menu state; outside SYSMENU it replies as for menu 0.
int MU_FUNC(int amod, int sel, int rel);

// The exit test: true when cur_func differs from sysfunc, or keystroke is 27 (Esc).
bool Q_CHECK();

// Clears row 1 and writes the eight titles of func_title, title n at column 1 + 10(n-1), in the
// colour in force. Returns 0.
int SHOW_KEYS();

// " " + func_title[n] + " " at row 1, column 10(n-1), in color11 (LITE_FKEY) or color1
// (DIM_FKEY); the colour in force is kept. Return 0.
int LITE_FKEY(int n);
int DIM_FKEY(int n);

// Binds F1 (28) and F2..F8 (-1..-7) to CLEAR_GETS (XKEY_CLEAR), or removes those bindings
// (XKEY_NORM). Return 0.
int XKEY_CLEAR();
int XKEY_NORM();

// Ends the entry form that waits for input now (the key binding's action).
void CLEAR_GETS();

// Binds a key to an action for the life of the object; the binding it replaced (or none) comes
// back afterwards.
class KeyBinding {
 public:
  KeyBinding(int code, KeyAction action) : code_(code), before_(bind_key(code, std::move(action))) {}
  ~KeyBinding() { bind_key(code_, before_); }
  KeyBinding(const KeyBinding&) = delete;
  KeyBinding& operator=(const KeyBinding&) = delete;

 private:
  int code_;
  KeyAction before_;
};

// ---- Message line and questions ----------------------------------------------------------------

// The text filled with blanks or cut to 80 characters at row 3, column 0, in color1; error_on is
// not touched; columns 80 on are left alone. Returns 0.
int STAT_MSG(std::string_view msg);

// The text at row 3, column 0, in color3, then the rest of row 3 to the last column cleared in
// color1; the cursor stays just after the text; error_on := true. Returns 0.
int ERROR_MSG(std::string_view msg);

// When the table layer has a notice pending (tables().take_notice()) and no key waits in the
// keyboard queue, shows the oldest as ERROR_MSG does and puts the cursor back where it was; true
// when one was shown. The key reads call it
// before they wait (KEY_READY, RAW_KEY), and so do screens that read keys themselves.
bool TABLE_NOTICE();

// error_on := false; row 3 cleared (whole width) in color1; the cursor to row 3, column 0.
// Returns 0.
int ERROR_OFF();

// Asks the question (followed by two blanks) on row 3 in color3 and waits until Y, N (either
// case) or Esc is typed: returns "Y", "N" or "\x1B". Only key codes 0..255 count as answers (an
// extended key whose low byte is a letter is not an answer). Row 3 is blank afterwards, error_on
// false; the cursor is hidden again unless curs_on is true.
std::string RSVP(std::string_view question);

// ---- List and name routines --------------------------------------------------------------------
// A compact list is an Array of texts whose used entries form a prefix; an entry that is empty or
// all blanks (or not a text) is free. The routines change the caller's list itself.

// The base name: the text after the last "\" or "/" (all of it when there is none), cut before
// its first ".". C:\DATA\ORDERS.DBF and /data/ORDERS.DBF give ORDERS; C:ORDERS.DBF gives C:ORDERS.
std::string NAME(std::string_view file);

// True when the name has an extension: a "." after its last "\" or "/".
bool has_extension(std::string_view name);

// True when the file a name refers to (found without regard to case when the exact name is not
// there) exists and is not a directory; regular_file_exists counts only a regular file (not a
// device or a pipe either).
bool file_exists(std::string_view name);
bool regular_file_exists(std::string_view name);

// The text filled with blanks on the right or cut to exactly width (0 or less: "").
std::string PAD(std::string_view text, int width);

// The text preceded by blanks to width; a longer text comes back whole.
std::string LPAD(std::string_view text, int width);

// Number of used entries: position of the first free entry minus 1, or the list's length.
int AFULL(const Array& list);

// True when two lists are as long and hold the same texts entry by entry (an entry that is not a
// text counts as "", blanks count).
bool same_texts(const Array& a, const Array& b);

// Position (from 1) of the first used entry equal to text under exact comparison (trailing blanks
// ignored on both sides, case significant), or 0.
int ASEEK(const Array& list, std::string_view text);

// Inserts an empty entry at pos (1-based), dropping the last entry; pos outside 1..size changes
// nothing. Returns 0.
int ARRAY_INS(Array& list, int pos);

// Deletes the entry at pos, closing the gap; the last entry becomes "". pos outside 1..size
// changes nothing. Returns 0.
int ARRAY_DEL(Array& list, int pos);

// Sorts positions 1..AFULL ascending by byte value (a text that begins another sorts first);
// free entries stay. Returns 0.
int ARRAY_SORT(Array& list);

// Rebuilds the pre-sized list from the current directory: every entry "", then one pick-list
// entry per matching regular file (as many as the list holds), sorted. The mask's "*" and "?"
// match without regard to case; a mask with a directory part lists that directory. Directories,
// other special files and hidden files (names beginning with ".") are not listed. Returns 0.
int ARRAY_DIR(std::string_view mask, Array& list);

// The pick-list entry of a file: name + 8 blanks cut to 12, "-", size in KiB rounded half up as
// six digits (six asterisks from 1,000,000 on), "K"; upper case.
std::string pick_list_entry(std::string_view file_name, unsigned long long size);

// Number of entries a pick list made for mask gets: the matching files now plus 20.
int pick_list_size(std::string_view mask);

// The key text stored at byte 24 of an index file's header, up to its NUL, trailing blanks
// removed; "" for a missing or unreadable file or when no NUL follows within 512 bytes.
std::string NTX_KEY(std::string_view file);

// True for a data key: 32..248 other than 59 (";") and 219.
bool ISDATA(int key);

// ---- Small text helpers ------------------------------------------------------------------------
// A blank is the space character only: tabs and other white space count as text. These need no
// program-wide state.

// The text without the blanks at its end.
std::string rtrim(std::string_view s);

// The text without the blanks at its start and at its end.
std::string trim(std::string_view s);

// True when the text is empty or holds blanks only.
bool is_blank(std::string_view s);

// The text with the ASCII letters a..z in upper case; every other byte is kept.
std::string upper(std::string_view s);

// The text a value holds; "" when it is not a text (C or M) or, for the pointer, null.
std::string text_of(const Value& v);
std::string text_of(const Value* v);

// The text of the variable of that name visible now; "" when there is none or it is not a text.
std::string text_of_var(std::string_view name);

// The table layer's index file extension, as the program types, lists and offers index files.
inline constexpr std::string_view kIndexExtension = ".cdx";

// ---- Evaluator registration --------------------------------------------------------------------

// Registers every routine of the kit (kytutil, kytnet, kythelp, the dialog kit and the choosers)
// with the evaluator's routine registry under its upper-case name, so that the program's texts
// (menu conditions, item and action calls) can call them. The screens' routines are registered by
// the program's top (app/routines.h), which calls this first. Safe to call more than once. Array arguments are changed in place (arrays are
// shared by reference); a name argument may also be given as the name of an array variable.
void register_util_routines();

}  // namespace dv
