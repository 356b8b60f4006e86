// kythelp: the help window and the help file reader.
//
// The help file kyt.hlp (read only):
//   bytes 0..511   topic index: 128 entries of 4 bytes, entry n at 4 * (n - 1):
//                  +0 offset of topic n's text from the start of the file (u16 little-endian)
//                  +2 length of that text in bytes (u16 little-endian)
//   after that     the texts, code-page-437 bytes with CR LF line ends, no terminator.
// Topics 1..22 are used. Index bytes a short file does not have count as blanks (32), and so do
// text bytes past the end of the file.
#pragma once

#include <string>
#include <string_view>

namespace dv {

// Shows topic help_code in a read-only window (rows 8..22, columns 10..69, title help_title[n]
// centred on the top line) until Esc, then restores the screen and the cursor (shown again only
// when curs_on). Without a help file: "Can't find KYT.HLP" on the message line. A help_code
// outside 1..22 shows nothing. Always ends with local_func := 0 and the colour as before.
void SYSHELP();

// The text of topic n read from the file (opened and closed for each call), or "" when the file
// cannot be opened. REQUIRES: 1 <= topic <= 128 (other topics give "").
std::string HELPTEXT(std::string_view file, int topic);

// The help file found on the search path PATH (entries separated by ":", each joined to
// "kyt.hlp" with "/" unless it ends with "/" or "\"); the first that exists (also under another
// letter case); "" when none. Empty entries are skipped.
std::string GETHELPFILE();

// The help file a run uses: "kyt.hlp" when it exists in the current directory (also under another
// letter case, then that name), else GETHELPFILE().
std::string find_help_file();

}  // namespace dv
