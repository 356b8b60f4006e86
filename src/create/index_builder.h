// The index builder (Create > Index): one dialog box in which the user names a compound index
// file and types a key expression for the current channel's table; Ok builds the file with one
// tag on that key and enters it in the channel's index list at the set-up cursor.
//
// The box (dialogs::kIndex): title, the File entry (row wt+4), the KEY entry (row wt+6), Ok,
// Cancel and the list of ntx_list on the right. Its dialog context, made by MAKE_NTX: filename,
// files ("ntx_list"), def_ext (the index extension), cur_el, rel_row, k_exp (the key text),
// bcur, boxarray, fi_disp ("ntx_exist()"), fi_done ("ntx_done()"), okee_dokee ("do_index()").
//
// The file name the dialog works on is filename without the size tag of a pick-list entry: a
// name picked from the list is the entry's first 12 characters without trailing blanks; a typed
// name (or one taken from the index list) is used as the File entry left it.
//
// The builder calls two routines of the view (view/view.h): NOT_TARGET, to drop the relations
// leading into the channel while its index files are rebuilt, and DUP_NTX, to find the channel
// that lists a file.
//
// Every routine REQUIRES the program-wide variables (state.h); MAKE_NTX also a current channel
// (cur_area 1..6) holding a table, and the set-up screen's geometry (column, _crN, _elN); the
// items, hooks and the Ok action a running MAKE_NTX.
#pragma once

#include <string>
#include <string_view>

namespace dv {

// Create > Index. Lights the index entry under the set-up cursor, clears the channel's filter,
// closes its index files (the structural index stays open), raises need_filtr and need_ntx and
// NOT_TARGET(channel, false): the next SETUP opens and sets them again, whether the box ends with
// Ok or Cancel. Opens the box on Ok when the entry names a file, else on the File entry. After Ok:
// the file goes into the entry under the cursor unless the channel lists it already, or the entry
// is empty and 14 files are open (n_files rises by one for an empty entry). Returns 0.
int MAKE_NTX();

// Item 1: "Index " + cur_dbf without its directory + " to...". Replies 2.
int NTX_TITLE(int sysparam);
// Item 2: the File entry on row wt+4. Replies 2.
int NTX_GETFIL(int sysparam);
// Item 3: the KEY entry on row wt+6, editing k_exp. Replies 2.
int NTX_EXP(int sysparam);

// fi_disp: a name was picked in the list. An empty k_exp takes the key kept in that file's header
// (NTX_KEY); the File and KEY entries are drawn again. Returns 0.
int NTX_EXIST();

// fi_done: Enter ended the File entry. False when the file name is empty (nothing else happens).
// Otherwise an existing file gives an empty k_exp its header's key; then the focus goes to the
// KEY entry while k_exp is empty, else to Ok. Returns true.
bool NTX_DONE();

// The Ok action, checking in this order and stopping at the first fault with its message (the
// box stays open): "Index file not selected"; "Index in use by another data file" (another
// channel lists the file); "Index key not entered"; "Key expression not valid" (the key's type in
// the channel's work area is not C, N or D, or a character key is longer than 240 bytes). Then
// "Generating index file", the file is built (replacing a file of that name) and closed again, a
// new .cdx file of the current directory joins ntx_list when it has a free entry, and "File
// indexed". A build the table layer refuses or that fails leaves its reason on the message line,
// the box open and the old file, if any, as it was. True when built.
bool DO_INDEX();

// The file name the dialog works on (see above) for a text of the File entry or the list.
std::string index_file_name(std::string_view entry_text);

// Registers ntx_title, ntx_getfil, ntx_exp, ntx_exist, ntx_done, do_index and make_ntx with the
// evaluator, for the dialog's call texts. Safe to call more than once.
void register_index_routines();

}  // namespace dv
