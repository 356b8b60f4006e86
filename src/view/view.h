// The view: up to six tables (channels 1..6 = work areas 1..6) with their index lists, field
// lists, filters and the relation list, held in program-wide variables (state.h). These routines
// keep its invariants, apply it to the work areas, and save and restore it as a view file.
//
// The view's rules, which every writer keeps:
// - dbf (6), ntx1..ntx6 (7 each), field_n1..field_n6 (500 each), s_relate / k_relate / t_relate
//   (15 each): used entries form a prefix, a free entry holds "". Channels 1..n hold tables; a
//   channel without a table has no index files, fields, filter or relations.
// - A table stands in one channel only, an index file in one index list only.
// - A relation names its source and target by area letter ("A" = channel 1) and alias; the
//   target's channel follows the source's. k_relate decides which entries are used.
// - n_files = tables + used index entries; nothing that adds a file is accepted at 14 or more.
// - Whoever changes the view raises need_field / need_ntx / need_relat / need_filtr; SETUP
//   lowers each as it serves it. Removals take effect in the work areas at once.
//
// Every routine here REQUIRES the program-wide state (create_program_state or start-up).
#pragma once

#include <string>
#include <string_view>

#include "platform/value.h"

namespace dv {

// ---- Channel maintenance ---------------------------------------------------------------------

// Removes the table of channel work_area from the view. shift 0: empties the channel; 1: inserts
// an empty channel before its table (later tables move one channel on, a table in channel 6 leaves
// the view; at channel 6 it is a clear); 2: deletes the channel (later tables move one channel
// back; the last table going is a clear). Moves index lists, field lists, filters, the _cr/_el
// cursor arrays and relation letters with their tables; drops the relations of a table that
// leaves and every filter naming its alias followed by "->" (compared in upper case); lowers
// n_files by the leaving table's files; raises the flags of what changed; closes the work areas
// whose table left or moved and opens the moved tables in their new areas (a moved table that
// will not open again leaves the view too, after the open's own message).
// REQUIRES: work_area 1..6 holds a table (otherwise nothing happens). Returns 0.
int CLEAR_DBF(int work_area, int shift);

// ---- Applying the view -----------------------------------------------------------------------

// Applies the view to the work areas, each step only when its flag is raised: the combined
// field_list (channel 1 by name, later channels as alias->name, at most 500), the index lists
// (each channel's files in list order after the structural index, order 1 controlling), the
// relations (areas 1..5 cleared, then the list set in order, work area 1 to its first record),
// the filters (set, each area to its first record). Shows "Setting View" and empties the status
// when done. A step that fails puts its message into view_err, raises its flag again and stops
// SETUP, leaving the status and the later steps for the next run: "Can't open index file " + name
// for a listed file that is missing or will not open, "Invalid relation key ..." for a key that
// does not compile or evaluate or whose tables are not open, "Invalid filter " + text for a
// filter that does not compile or is not logical. Keys and filters are compiled as user texts
// (library functions and GDV1 only). Returns 0.
int SETUP();

// Fills field_a from entry 1 with the field names of the table in channel work_area in structure
// order (as many as it holds), the rest "", and raises need_field; "Reading file structure"
// stands on the message line meanwhile. The work area stays selected. Returns 0.
int ALL_FIELDS(int work_area, Array& field_a);

// For each relation whose target is exactly the letter of channel n followed by NAME(dbf[n]):
// raises need_relat and clears the relations set in work area n (which stays selected); with
// do_del the relation is also deleted from the list (the later ones move up). No relation into
// n: nothing happens. Returns 0.
int NOT_TARGET(int n, bool do_del);

// The first channel (1..6, up to the first without a table) whose index list holds ntx_file
// under exact comparison (trailing blanks ignored, case significant), or 0.
int DUP_NTX(std::string_view ntx_file);

// When cur_area is 1..6 and the set-up screen has laid out its slots: NAME(cur_dbf) padded or cut
// to 8 columns at row row_a[1], column column[cur_area] + 2, in color2 (HI_CUR) or color1
// (DEHI_CUR); the colour in force is kept. Otherwise nothing. Return 0.
int HI_CUR();
int DEHI_CUR();

// The key text of the order that controls channel's work area once SETUP has applied the view,
// for the relation editor's key check: with need_ntx down, or with an empty index list, the
// area's present controlling order; while need_ntx is raised, the first tag of the table's
// structural index when it has one, else the first tag of the first listed index file, read from
// that file. "" when there is no such order (the target is then related by record number) or the
// file cannot be read. REQUIRES: channel 1..6 ("" otherwise).
std::string controlling_key(int channel);

// ---- View files ------------------------------------------------------------------------------
// A view file is a DBF table with the character fields ITEM_NAME and CONTENTS (10 each); items
// in the order cur_dir, n_files, kfN, dbf, ntxN, field_nN, s_relate, k_relate, t_relate (see
// viewfile.cpp for the layout). It is written and read in work area 10 under the alias kkyytttt.

// Save > View: the file box (".VEW", "vew_list", "vcrea_titl", "do_creavew", creating, top row
// 8) with help topic 21, the File entry starting as view_file, else NAME(dbf[1]) + ".VEW", else
// empty. Returns 0.
int SAVE_VIEW();

// The save box's title item: "Save view as...". Returns the title item's reply.
int VCREA_TITL(int sysparam);

// The save box's Ok action on the variable filename: writes the view into the file it names (a
// pick-list entry by its first 12 characters, any other text whole; trailing blanks removed);
// view_file := that name; a new .VEW file of the current directory joins vew_list when it has a
// free entry. An existing file of that name is replaced without a question when it is a view
// file (a table with character fields ITEM_NAME and CONTENTS); one of the view's tables, under
// any spelling, is refused with name + " Is Currently Open"; any other file is replaced only
// after "Y" to name + " Already Exists...Overwrite? (Y/N)" (another answer: false, no message).
// False with a message (the box stays open) for an empty name ("View file not selected") or a
// file that cannot be created or written (the table layer's reason); true when written.
bool DO_CREAVEW();

// One item's value in the view file of the selected work area: PUT_LINE puts its first 10
// characters into CONTENTS of the current record and appends one record (ITEM_NAME blank) per
// further 10 characters, blanks kept; GET_LINE joins CONTENTS of the current record and of the
// records after it whose ITEM_NAME is blank, and returns the whole without its trailing blanks,
// leaving the record pointer on the next head record or at the end of the file. Both do nothing
// ("" / 0) when the selected area holds no table with those fields or stands at the end.
int PUT_LINE(std::string_view line);
std::string GET_LINE();

// Restores the view file named by view_file into the empty view (start-up; from_view is false
// there and changes nothing). help_code is 21 meanwhile. Returns 0.
int SET_FROM(bool from_view);

// Reads the view file named by filename: "Can't open " + its first 12 characters when no such
// file exists; "Invalid view file" when it does not open as a table (a file held by another
// program meets the retry question first) or lacks a character ITEM_NAME or CONTENTS. Otherwise
// view_file := the first 12 characters, all four flags raised, the lists filled, and the tables
// opened in their channels; a table that is missing or will not open leaves the view after the
// open's message. Malformed contents are skipped, never looped on: unknown item names, entries
// beyond a list's length, continuation records where an item should start, entries of channels
// without a table, and relations whose letters or aliases do not match the view or whose target
// does not follow its source. An older file's third item "k_filter" becomes channel 1's filter
// and is renamed "kf1" in the file. True when the view was read.
bool DO_OPENVEW();

// Registers the routines that dialogs and texts call by name (vcrea_titl, do_creavew,
// do_openvew, save_view, set_from, setup, all_fields, not_target, dup_ntx, hi_cur, dehi_cur,
// clear_dbf). Safe to call more than once.
void register_view_routines();

}  // namespace dv
