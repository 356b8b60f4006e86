// The dialog kit: the dialog-box engine, its standard items (title, Ok, Cancel), the list, file
// and entry items, the standard file box and the one-line editor.
//
// A dialog is an ordered list of item call texts ("ok_button(sysparam)", "filelist(sysparam)",
// ...) held in the array boxarray. MULTIBOX draws the box, evaluates every call text with
// sysparam = 1 (draw), then moves a focus among items 2.. by the arrow keys (MATRIX), sending
// 2 focus / 3 unfocus / 4 activate, until an item replies 0 (cancelled) or 4 (done), Esc is
// pressed or a main function is chosen from the menu bar.
//
// The dialog frame (made by MULTIBOX, private to the box, hides outer names): wt, wl, wh, beg_c,
// boxarray, sysparam, state, cursor, box_row, box_col, prime_help, save_help, colornorm (color8),
// colorhilite (color10).
// The dialog context (made by the routine that opens the dialog, before MULTIBOX): okee_dokee
// (the Ok action's call text) and, for the items below, filename, files, def_ext, cur_el,
// rel_row, fi_disp, fi_done, bcur, field_m, field_mvar, k_trim and the named expression
// variables.
//
// Every routine here is also registered with the evaluator (register_dialog_routines) under its
// name in lower case, so that call texts reach it; items of other screens are registered the
// same way by their owners.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/terminal.h"
#include "platform/value.h"

namespace dv {

// ---- The dialogs of the program ----------------------------------------------------------------
// Where each dialog built on the engine stands and what it holds: its top row, its interior height
// (the box spans wt..wt+height+1, columns 17..69), the item that gets the focus first, and its item
// call texts in order. Opening routines build their boxarray from these (box_items) so that the
// geometry the focus moves depend on stays in one place. Where a dialog's first focus depends on
// its inputs the usual one is given and the comment names the other.

struct DialogLayout {
  int top = 0;
  int height = 0;
  int first_focus = 0;
  std::span<const std::string_view> items{};
};

namespace dialogs {
// The standard file box; item 1 is the caller's title routine (empty here). Top row 8 or 13;
// first focus 2 (entry), 3 (Ok) or 5 (list): see FILEBOX.
inline constexpr std::string_view kFileBoxItems[] = {
    "", "g_getfile(sysparam)", "ok_button(sysparam)", "can_button(sysparam)", "filelist(sysparam)"};
inline constexpr DialogLayout kFileBox{8, 7, 5, kFileBoxItems};

inline constexpr std::string_view kCopyItems[] = {
    "copy_title(sysparam)", "trg_getfil(sysparam)", "for_exp(sysparam)",    "while_exp(sysparam)",
    "scope_num(sysparam)",  "tog_sdf(sysparam)",    "ok_button(sysparam)",  "tog_delim(sysparam)",
    "can_button(sysparam)", "filelist(sysparam)"};
inline constexpr DialogLayout kCopy{8, 11, 2, kCopyItems};

inline constexpr std::string_view kAppendItems[] = {
    "appe_title(sysparam)", "src_getfil(sysparam)", "for_exp(sysparam)",    "while_exp(sysparam)",
    "scope_num(sysparam)",  "tog_sdf(sysparam)",    "ok_button(sysparam)",  "tog_delim(sysparam)",
    "can_button(sysparam)", "filelist(sysparam)"};
inline constexpr DialogLayout kAppend{8, 11, 10, kAppendItems};

inline constexpr std::string_view kReplaceItems[] = {
    "repl_title(sysparam)", "repl_field(sysparam)", "with_exp(sysparam)",  "for_exp(sysparam)",
    "while_exp(sysparam)",  "scope_num(sysparam)",  "ok_button(sysparam)", "can_button(sysparam)",
    "fieldlist(sysparam)"};
inline constexpr DialogLayout kReplace{8, 10, 9, kReplaceItems};

// Move > Seek, Goto, Locate and Skip.
inline constexpr std::string_view kMoveItems[] = {
    "movp_title(sysparam)", "movp_exp(sysparam)", "ok_button(sysparam)", "can_button(sysparam)"};
inline constexpr DialogLayout kMove{14, 5, 2, kMoveItems};

// The index builder: first focus 4 (Ok) when the file entry holds a name, else 2.
inline constexpr std::string_view kIndexItems[] = {
    "ntx_title(sysparam)",  "ntx_getfil(sysparam)", "ntx_exp(sysparam)",
    "ok_button(sysparam)",  "can_button(sysparam)", "filelist(sysparam)"};
inline constexpr DialogLayout kIndex{13, 9, 2, kIndexItems};

inline constexpr std::string_view kFilterItems[] = {
    "fltr_title(sysparam)", "getfilter(sysparam)", "ok_button(sysparam)", "can_button(sysparam)"};
inline constexpr DialogLayout kFilter{7, 5, 2, kFilterItems};

// The field chooser.
inline constexpr std::string_view kFieldItems[] = {
    "fsel_title(sysparam)", "getfield(sysparam)", "ok_button(sysparam)", "can_button(sysparam)",
    "fieldlist(sysparam)"};
inline constexpr DialogLayout kField{7, 5, 5, kFieldItems};
}  // namespace dialogs

// The item call texts as an array value, for a boxarray variable.
Value box_items(std::span<const std::string_view> items);

// What a box over the screen changes outside itself, put back when the object ends (also when the
// box is left by an exception): the screen under it, the colour, keystroke (0), box_open (false)
// and help_code. When the program-wide variables are gone (a test tearing down) only the screen
// and the colour come back.
class BoxClose {
 public:
  BoxClose(ScreenImage under, std::string colour, double help)
      : under_(std::move(under)), colour_(std::move(colour)), help_(help) {}
  ~BoxClose();
  BoxClose(const BoxClose&) = delete;
  BoxClose& operator=(const BoxClose&) = delete;

 private:
  ScreenImage under_;
  std::string colour_;
  double help_;
};

// ---- Engine and standard items ---------------------------------------------------------------

// Runs one dialog box at rows wt..wt+wh+1, columns wl..wl+52, first focus on item beg_c.
// Keys are read with KEY_READY (the focus is drawn, request 2, only when none waits) and
// READ_KEY; Enter or a data key activates the focused item (request 4), Help chosen in the F1
// menu shows the help window, Esc or a main function chosen (Q_CHECK) closes the box as
// cancelled, any other key unfocuses the item (request 3) and moves the focus by MATRIX.
// REQUIRES: the program-wide variables; boxarray holds the call texts, item 1 the title; the
// dialog context the items read exists. A call text that does not compile, or fails, throws
// EvalError (the box is closed as below on the way out).
// Returns 0 when the box closed as cancelled, 4 when done. Afterwards keystroke is 0, box_open
// false, help_code as it was, the screen and the colour under the box restored.
int MULTIBOX(int wt, int wl, int wh, int beg_c, const Array& boxarray);

// The item that gets the focus from item old_curs on key k (Left 19 and 219, Right 4, Up 5,
// Down 24) under the focus geometry of the open box: the current row is the screen cursor's row
// now, the current column old_curs's anchor column; items 2.. take part, without wrap-around.
// old_curs when no item qualifies or k is another key.
int MATRIX(int old_curs, int k);

// Focus to Ok / to Cancel: set cursor (to the item before "ok_button(sysparam)" / to
// "can_button(sysparam)") and put Down (24) into the keyboard queue, emptying it first. For use
// while a box is open (from items, hooks and Ok actions). Return 0.
int TO_OK();
int TO_CAN();

// The Ok and Cancel items (" Ok " at row wt+wh, column wl+8, anchor wl+9; " Cancel " at wl+17).
// Each call puts prime_help into help_code. Reply 2, or on activate by Enter: Ok 4 when the Ok
// action okee_dokee yields true, Cancel 0. The colour in force is kept.
int OK_BUTTON(int sysparam);
int CAN_BUTTON(int sysparam);

// The title item: writes boxtitle at row wt+1, column wl+2 on request 1. Replies 2.
int BOX_TITLE(int sysparam, std::string_view boxtitle);

// True (and TO_OK) when the variable named mvar is not empty.
bool NOT_EMPTY(std::string_view mvar);

// ---- Lists, file box, entries ----------------------------------------------------------------

// The list item: shows the compact list named items in a panel at column offset l_rel (rows
// wt+2..wt+wh). Draw: the panel and the page without a bar. Focus: with an empty list queues 219
// (the focus passes on at the left); otherwise runs the pick list from cur_el / rel_row aimed at
// the cursor's row, then the menu bar on a menu key; Enter stores the whole entry in the variable
// named mvar, evaluates fi_disp and then TO_OK (go_ok) or queues 219 and Down; Left queues 219;
// after a menu 11 is queued (Help shown first); any other ending key is put back. Keeps cur_el
// and rel_row up to date. Replies 2.
int ITEMLIST(int sysparam, int l_rel, std::string_view mvar, std::string_view items,
             std::string_view i_title, bool go_ok);
int FILELIST(int sysparam);   // ITEMLIST(sysparam, 32, "filename", files, "*" + def_ext, true)
int FIELDLIST(int sysparam);  // ITEMLIST(sysparam, 34, "field_mvar", "field_m", "Fields", false)

// The list's key routine for the pick-list component (modes 0..4): clears a standing error
// message, keeps cur_el / rel_row / keystroke, draws the scroll markers; mode 3: Esc and menu keys
// close (0), Enter, Left and 219 choose (1), Home and End queue Ctrl+PgUp / Ctrl+PgDn, a data key
// seeks (3), other keys are ignored (2). REQUIRES: a list item is running (i_full exists).
int I_FUNC(int amod, int sel, int rel);

// The file entry on row wt+row_off ("File   " + filename, the name from wl+9). Activate edits
// filename (64 characters, upper case, Down ends the edit too): a name without an extension
// after its last directory separator gets def_ext; an emptied field (Enter, Down) empties
// filename; Esc and menu keys keep it. Enter then evaluates fi_done; Down, menu keys and the
// entry form's other ending keys are put back. G_GETFILE is GETFILE(sysparam, 4). Replies 2.
int GETFILE(int sysparam, int row_off);
int G_GETFILE(int sysparam);

// An expression entry: 7-character label xlable, row wt+row_off, edits the variable named mvar
// (127 characters, 20-column window; Up and Down end the edit too). A typed text is stored and
// the focus moves down (or up after Up); an emptied one is stored on Enter, Up or Down; Esc and
// menu keys keep the value (a menu key is put back for the menu bar). Replies 2.
int GET_EXP(int sysparam, std::string_view xlable, int row_off, std::string_view mvar);

// The one-line expression entry on row wt+3: k_label 12 wide, k_trim (127 characters) in a
// 30-column window from wl+14; Down ends the edit too. A typed or emptied (Enter, Down) text is
// stored and the focus moves down; Esc and menu keys keep k_trim. Replies 2.
int GET_K_TRIM(int sysparam, std::string_view k_label);

// The display-only field item ("Field  " + field_mvar on row wt+3). It never keeps the focus:
// on focus or activate it queues Right when the focus came with Up (lkey), else Down when
// is_replace, else TO_CAN without a field and TO_OK with one. Replies 2.
int GENFIELD(int sysparam, bool is_replace);

// The standard file box at rows box_top..box_top+8: title item titl_func + "(sysparam)", file
// entry, Ok, Cancel, file list of the pick list named files; Ok runs do_func + "()". First
// focus: the list, or with creat_flag the entry (no name yet) or Ok. REQUIRES: the caller's
// filename exists. Returns MULTIBOX's result (4 done, 0 cancelled); filename holds the name.
int FILEBOX(std::string_view def_ext, std::string_view files, std::string_view titl_func,
            std::string_view do_func, bool creat_flag, int box_top);

// The line editor: edits org_str (cut or blank-filled to max_len) at row r, column c with the
// edit picture pfunc (may be empty) in the colour cstring; F1 to F8 and keys bound to CLEAR_GETS
// end the edit. Sets keystroke to the key that ended it; returns the text without trailing
// blanks, or "" when Esc or a menu key ended it. With stay_when_full, filling the last position
// does not end the edit and a key typed past it is refused (see EntryField).
std::string ENTER_RC(std::string_view org_str, int r, int c, int max_len, std::string_view pfunc,
                     std::string_view cstring, bool stay_when_full = false);

// Registers the routines above with the evaluator under their lower-case names (call texts are
// not case-sensitive). Safe to call more than once.
void register_dialog_routines();

}  // namespace dv
