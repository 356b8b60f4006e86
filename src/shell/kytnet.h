// kytnet: where the program deals with other users of its tables. The run's shared-mode flag;
// opening, packing, zapping, appending and record locking with a timed retry and an "Abort" /
// "Retry" question when the time is used up; the alert box ERRMSG; the alias of a file name.
//
// Every routine works on the selected work area of tables() (the caller selects it first) and
// neither unlocks nor commits. Waits between attempts are key reads with a time limit: a key
// pressed during a wait ends it early and is consumed, and the full step is counted off all the
// same. The retry time is in seconds; 0 means retry without end.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dv {

// Alert box: the message (lines separated by ";") with the buttons given, or a single "Ok".
// Returns the chosen button (1 = first), 0 for Esc.
int ERRMSG(std::string_view message, std::span<const std::string> buttons = {});

// The shared-mode flag: true (tables opened shared) until NETMODE(false). NETMODE() returns it;
// NETMODE(b) stores b and returns it.
bool NETMODE();
bool NETMODE(bool shared);

// Opens file (path and extension allowed; found without regard to case when the exact name does
// not exist) in the selected work area, exclusive or shared (default: exclusive when
// NETMODE() is false), under alias (default MAKEALIAS(file)). A refusal because another program
// holds the file is retried: one attempt, a wait of up to 1 second, 1 second counted off; when the
// time is used up the alert "Unable to open file in;<exclusive|shared> mode" asks "Abort" or
// "Retry" (Retry: one more second; Abort or Esc: false), unless no_question, which returns false
// once the time is used up. An open that fails for any other reason (missing file, not a table,
// damaged header, an alias the table layer refuses) shows an alert with the reason and returns
// false at once. The area is empty after a false result.
bool NETUSE(std::string_view file, std::optional<bool> exclusive = std::nullopt, double time = 1,
            std::string_view alias = {}, bool no_question = false);

// Pack / zap the table of the selected work area, whose file is cur_dbf. Exclusive run: at once.
// Shared run: reopen cur_dbf exclusive (NETUSE, no question), pack or zap, reopen it shared (no
// question); a refused reopen is told in an alert with "Ok" and gives false, the table then
// closed. A pack or zap that the table layer itself fails (a full disk ...) is told the same way
// and gives false too (the table is left as it was and, in a shared run, reopened shared).
bool NETPACK();
bool NETZAP();

// Appends a blank record to the selected area (left locked in a shared run); tries, waits up to
// half a second, counts 0.5 off; when the time is used up asks "Unable to append new record" with
// "Abort" / "Retry". False after Abort or Esc, nothing appended.
bool NETAPPBLANK(double time = 1);

// Locks the current record of the selected area the same way ("Unable to obtain a record lock");
// in an exclusive run true at once without locking.
bool NETRLOCK(double time = 1);

// The alias of a file name: the text after the last "\", "/" or ":" (the later of them), cut
// before its last "."; case kept. C:\DATA\CUST.DBF, D:CUST.DBF and /data/CUST.DBF give CUST;
// A.B.DBF gives A.B.
std::string MAKEALIAS(std::string_view file);

}  // namespace dv
