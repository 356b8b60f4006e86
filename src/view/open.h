// Putting a name into the entry under the set-up screen's cursor: a table into the current
// channel (OPEN_DBF), an index file into its index list (GET_NTX), a field name into its field
// list (GET_FIELD). A data key in keystroke starts an inline entry in place (the key put back as
// its first key); Enter, Ins or a menu choice opens a dialog box instead. The boxes' Ok actions
// (DO_OPENDBF, DO_OPENNTX, DO_FSEL) check the name in a fixed order and stop at the first fault
// with one message on the message line; the inline entries run the same actions.
//
// Names are the first 12 characters of what was typed or picked, without trailing blanks (a pick-
// list entry carries its size after the name). Tables are looked up without regard to letter case
// and opened shared unless the run is exclusive; index files are only tested and listed here.
//
// Every routine REQUIRES the program-wide variables (state.h) and, for the set-up screen's calls,
// a valid cur_area (1..6) and the column array set by the screen.
#pragma once

#include <string>
#include <string_view>

namespace dv {

// Opens a table into channel cur_area: is_insert puts it before the channel's table (an empty
// channel is inserted there), else it replaces the channel's table or fills the empty channel;
// not_view opens cur_dbf without entry or box (the structure editor). Refuses with "Too many
// files open" at 14 or more files. When opened, the channel's field list holds all the table's
// fields and its cursor is at the top of each band. When a replacement or insertion fails after
// the channel was made room for, the channels close up again and cur_dbf := dbf[cur_area].
// Keeps help_code. True when a table was opened.
bool OPEN_DBF(bool is_insert, bool not_view);

// The table box's Ok action: checks the name in filename (empty, missing, already in the view,
// alias not usable), makes room in the channel (CLEAR_DBF with shift) and opens it. Reads the
// privates filename and shift of OPEN_DBF.
bool DO_OPENDBF();

// Title items: "Open data file...", "Open index file...", "Select field...". Reply 2.
int DOPEN_TITL(int sysparam);
int XOPEN_TITL(int sysparam);
int FSEL_TITLE(int sysparam);

// An index file for the entry org_file of the current channel's list (inline entry at d_row,
// d_col for a data key, else the index box). Returns the accepted name (at most 12 characters),
// or "" (cancelled, refused, or 14 or more files open: "Too many files open"). n_files rises by
// one when a file is accepted for the blank row or for insertion.
std::string GET_NTX(int d_row, int d_col, std::string_view org_file, bool is_ins);

// The index box's Ok action: empty name, missing file, file in some channel's list (except the
// entry replaced by itself, under any spelling of the same file). Reads filename, org_file and
// is_ins of GET_NTX.
bool DO_OPENNTX();

// A field of the table in channel work_area for the entry org_field (inline entry at f_row, d_col
// for a data key, else the field dialog). Returns the field name accepted, or "". Raises
// need_field (the field names are read with ALL_FIELDS).
std::string GET_FIELD(int f_row, int d_col, int work_area, std::string_view org_field);

// The field dialog's Ok action: "Field name not selected", name + " does not exist".
bool DO_FSEL();

// The field dialog's Field line (GENFIELD without Replace). Replies 2.
int GETFIELD(int sysparam);

// Registers dopen_titl, do_opendbf, xopen_titl, do_openntx, fsel_title, getfield and do_fsel with
// the evaluator, for the dialogs' call texts. Safe to call more than once.
void register_open_routines();

}  // namespace dv
