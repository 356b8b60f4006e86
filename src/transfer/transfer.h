// Utility > Copy, Append and Replace: one dialog box per item over the set-up screen, and the Ok
// actions that move records between the current table and another table or a text file, or
// replace one field by an expression, over the records of a scope (FOR, WHILE, ALL or NEXT n).
//
// CAPPREP builds the dialog context below, fills the item list of the dialog asked for and runs
// it with MULTIBOX. The items and actions reach the context by name; it lives until CAPPREP
// returns, so every opening starts afresh:
//   filename, files ("dbf_list" / "txt_list"), def_ext (".DBF" / ".TXT"), fi_disp, fi_done,
//   okee_dokee, cur_el, rel_row, mode (1 table, 2 SDF, 3 delimited), for_cond, while_cond,
//   how_many (0 = ALL, n = NEXT n), bcur, for_row, height, field_mvar, with_what, field_m (the
//   Replace field list), txt_list (the text files of the current directory) and boxarray.
//
// This screen calls two routines of the view (view/view.h): ALL_FIELDS to fill Replace's field
// list and a channel's list after Copy changed its table's structure, and CLEAR_DBF to take a
// table out of the view when it cannot be opened again after a transfer.
//
// Every routine works on the program-wide variables (shell/state.h), which must exist, and on
// the program's workspace (tables()).
#pragma once

#include <string>
#include <string_view>

namespace dv {

// Runs the dialog of func_sel (1 Copy, 3 Replace, any other value Append) on the table of the
// current channel (cur_dbf in work area cur_area). help_code is the dialog's topic (12 Copy,
// 15 Append, 22 Replace) while the box is open and after it closed. Returns MULTIBOX's result:
// 4 when the Ok action succeeded, 0 when the box was cancelled.
int CAPPREP();

// The dialogs' items (the dialog item protocol of the kit: 1 draw, 2 focus, 3 unfocus,
// 4 activate; each replies 2):
// - COPY_TITLE, APPE_TITLE, REPL_TITLE: "Copy <table> to...", "Append to <table> from",
//   "Replace in <table>..." (the table's file name without its directory), drawn on request 1.
// - TRG_GETFIL, SRC_GETFIL: the File entry on row offset 3 (the kit's GETFILE).
// - REPL_FIELD: the Field item (the kit's GENFIELD for Replace: it passes the focus on).
// - WITH_EXP: the WITH entry over with_what on row offset 4; Enter with a text moves the focus
//   to Ok.
// - FOR_EXP, WHILE_EXP: the entries over for_cond and while_cond on rows for_row, for_row + 1.
// - SCOPE_NUM: the scope on row for_row + 2: "ALL" or "NEXT n"; a digit or Enter opens an
//   eight-digit entry over how_many (Enter: focus to Ok; Up and Down keep the count typed and
//   move the focus; Esc and F1..F8 keep the count before the edit, F1..F8 open their menu); any
//   other data key sets ALL.
// - TOG_SDF, TOG_DELIM: the format toggles; Enter switches mode (and the file list between the
//   table and text-file lists), with a frame around the caption of the format in force.
// Every item sets help_code to its topic whenever it is called: 16 FOR / WHILE, 17 scope,
// 11 the toggles, the dialog's own topic for the others.
int COPY_TITLE(int sysparam);
int APPE_TITLE(int sysparam);
int REPL_TITLE(int sysparam);
int TRG_GETFIL(int sysparam);
int SRC_GETFIL(int sysparam);
int REPL_FIELD(int sysparam);
int WITH_EXP(int sysparam);
int FOR_EXP(int sysparam);
int WHILE_EXP(int sysparam);
int SCOPE_NUM(int sysparam);
int TOG_SDF(int sysparam);
int TOG_DELIM(int sysparam);

// The Ok actions. Each checks the dialog's entries in a fixed order and stops at the first
// failure with one error message (false: the box stays open); otherwise it does its work in one
// pass over the scope, shows its completion status and returns true. A failure of the work itself
// (the target cannot be written, the source cannot be read, a value the field cannot take, a
// condition that fails on a record) is shown as an error and returns false.
//
// The transfer file is the first 12 characters of filename without trailing blanks. A name that
// resolves to the current table's file (under any spelling, by the file it names) is the current
// table; one that resolves to another table of the view is that table, which is closed for the
// transfer and opened again exclusive in its channel afterwards (when that fails, the table leaves
// the view and the message line says why; after Copy the channel's field list is refilled when
// it names a field the new structure lacks).
//
// DO_COPY: "Target not selected", "File cannot be coppied onto itself", "FOR condition must be a
//   Logical expression", "WHILE condition must be a Logical expression", then for an existing
//   file "Target File Is Open...Overwrite? (Y/N)" (a view table) or "Target File
//   Exists...Overwrite? (Y/N)" (any answer but Y: false, no message); "Copying", the copy (the
//   target written beside its name and renamed over it when complete; a table that another program
//   has open is not replaced), "File copied". A new file of the current directory with def_ext
//   joins the pick list named by files.
// DO_APPEND: "Source not selected", "File cannot be appended from itself", "Can't open <file>",
//   the FOR and WHILE checks; "Appending", the append (conditions on the source's records),
//   "Append completed".
// DO_REPLACE: "Field not selected", "Replace expression not entered", "Type mismatch between
//   replace expression and field", the FOR and WHILE checks; "Replacing data"; the whole table
//   locked once without waiting (the program's own record locks do not stand in the way):
//   "Record update failed" when refused; "Replace completed". A record whose value cannot be
//   stored stops the walk with "Record <n>: <reason>"; the records before it stay replaced.
// An empty FOR or WHILE text becomes ".T." once the checks passed. Copy and Replace start at the
// current record, or at the first one when the WHILE text was empty and the count is 0.
bool DO_COPY();
bool DO_APPEND();
bool DO_REPLACE();

// Registers the items and actions above under their lower-case names. Safe to call more than once.
void register_transfer_routines();

}  // namespace dv
