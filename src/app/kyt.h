// kyt: the main procedure. Start-up (the table layer, the terminal, the program-wide state, the
// command line, the table or view file it names), the main loop that dispatches the main
// functions, Pack and Zap, the command window, the exit, and the path every unhandled error takes.
//
// Exit codes: 0 after Esc on the set-up screen answered "Y"; 1 when an error no routine handled
// was shown and quit. KYT returns the code rather than ending the process, so that the whole
// program can run inside a test; main() ends the process with it.
//
// Keyboard reads may throw dv::EndOfInput (a test's key script used up). Nothing here catches it:
// it unwinds through KYT, which closes every table on the way out.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace dv {

// ---- The main procedure -----------------------------------------------------------------------

// Runs the program: start-up, then the main loop until the user leaves it. args are the
// command-line arguments after the program's name; the first three are used, later ones are
// never seen. REQUIRES: no private frame is open (the main procedure's variables are made at the
// outermost level). Returns the exit code (0 or 1).
int KYT(std::span<const std::string> args);

// The two halves of KYT, for tests that set up the view between them. KYT_START runs start-up up
// to and including the command-line file; KYT_LOOP runs the main loop and the exit, and the
// unhandled-error path around both when called through KYT. KYT_LOOP returns the exit code.
void KYT_START(std::span<const std::string> args);
int KYT_LOOP();

// Splits the upper-cased command text ("ARG1~ARG2~ARG3~") at each "~" (what follows the last "~"
// is dropped) and returns {file, display switch}, each "" when absent: the token "/E" switches the
// run to exclusive use (NETMODE(false)); a non-empty part of "/C/M" is the switch; any other
// non-empty token is the file. The last of each kind wins.
std::pair<std::string, std::string> PARSECOMMLINE(std::string_view text);

// Whether the colour set is used: "/M" in the switch says no; "/C" says yes where the display can
// show colours at all (also when the user asked for none); without either, the display decides
// by whether it shows colours.
bool use_colour_set(std::string_view display_switch, bool display_has_colour, bool display_can_colour);

// Registers the table driver with the table layer: the workspace becomes the evaluator's field
// host and index files are opened and created through the compound index driver.
void register_table_driver();

// Lets the long runs of the tables stop (Locate, seek, Copy, Append, Replace, pack, index builds):
// on an Esc typed during the run, and on a hang-up or termination (the program then ends at its
// next keyboard read, after the run stopped at a record boundary).
void stop_runs_on_esc();

// The terminal window's set-up. In a terminal the window is the user's own, so only the grid size
// (set by the caller) is the program's; returns true.
bool WVT_TELA();

// Row 0: an 80-column text with the captions "F1" to "F8" at columns 1, 11, ..., 71, in the
// colour in force.
void draw_caption_row();

// The one-line title start-up shows on the message line.
std::string_view title_line();

// ---- The main loop ----------------------------------------------------------------------------

// Runs passes of the main loop (set-up screen, then the function chosen there) until the set-up
// screen returns after the exit question was answered "Y". REQUIRES: start-up ran.
void MAIN_LOOP();

// ---- Main functions that live here ------------------------------------------------------------

// Utility > Pack (zap false) and Utility > Zap (zap true) of the table cur_dbf in channel cur_area:
// the question, the status texts, the saved index keys, NETPACK / NETZAP, the rebuild of the
// channel's listed index files, and removing the table from the view when it could not be
// reopened.
void PACK_ZAP(bool zap);

// The command window (Utility > Run): prompts on row 24 until Esc and runs each line ended with
// Enter through the system's command interpreter.
void RUN_COM();

// Runs a command line through /bin/sh -c and waits for it to end, after writing every table to
// disk. In the tty the command writes over the screen from the cursor on, and what it wrote stays
// there (run_in_terminal). Returns the command's wait status as std::system gives it (-1 when it
// could not be started).
int run_system_command(std::string_view line);

}  // namespace dv
