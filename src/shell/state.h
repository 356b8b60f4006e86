// The program-wide state: every named variable the screens share, with its size and initial
// value, the screen style (frames, scroll markers, the colour and monochrome sets), the menu
// tables and the help titles; and typed handles for the C++ code that reads them often.
//
// Two kinds of variables are made here (memvar.h):
// - the 48 program-wide (public) variables, made in one step by create_public_vars();
// - the variables the main procedure makes for the routines it calls (the view's lists, the menu
//   tables, the file pick lists ...): privates of the outermost level, which live for the whole
//   run because the main procedure never returns. REQUIRES for those calls: no private frame is
//   open (private_depth() == 0), so that they land at the outermost level.
//
// The main procedure calls the steps below in its own start-up order (each is one or more steps
// of that order); create_program_state() runs them all in that order for tests and tools.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/memvar.h"
#include "platform/value.h"

namespace dv {

// ---- Start-up steps --------------------------------------------------------------------------

// Creates the 48 program-wide variables, each holding the logical false.
void create_public_vars();

// Fills color1 .. color12 from the colour set (colour true) or the monochrome set.
// REQUIRES: create_public_vars() ran.
void set_colors(bool colour);

// Sets more_up (0x18), more_down (0x19), frame and sframe (publics) and creates lframe and mframe
// (main-procedure variables) with their code-page-437 box characters.
void set_frames();

// The initial values of the view, message and help state: the four rebuild flags and box_open
// false; kf1..kf6, cur_dir, cur_dbf, cur_ntx, cur_fields, view_file, view_err ""; help_code 0;
// curs_on false; cur_area 0; page 1; n_files 0. (view_file is created here as a main-procedure
// variable.)
void init_program_values();

// Creates the main procedure's arrays in this order: dbf (6), ntx1..ntx6 (7 each), expkey (7, NIL),
// s_relate, k_relate, t_relate (15 each), field_n1..field_n6 and field_list (500 each), row_a
// {6,10,16}, row_x {6,12,22}, column (6, NIL), _cr1.._cr6 and _el1.._el6 (3 each, NIL),
// func_title (the eight titles), menu_deflt (8 times 1), help_title (22, filled by
// set_help_titles). The text lists are filled with "".
void create_view_arrays();

// exit_str := "356", and the 16 menu arrays help_m .. set_m and help_b .. set_b with their item
// texts and availability conditions (help_b holds one logical true; open_b has three elements).
void create_menu_tables();

// help_title[n] := the title of help topic n, n = 1..22 ("GENERAL INFORMATION" .. "REPLACE").
// REQUIRES: create_view_arrays() ran.
void set_help_titles();

// Creates (or creates again) dbf_list "*.DBF", ntx_list (ntx_mask) and vew_list "*.VEW", each with
// as many entries as files of the current directory match its mask plus 20, filled by ARRAY_DIR.
// Start-up passes "*.?DX"; the command window passes "*" followed by the index extension.
void create_file_lists(std::string_view ntx_mask = "*.?DX");

// local_func 0, local_sel 1, keystroke 0, lkey 0, sysfunc 0, func_sel 1.
void init_menu_state();

// All of the above in start-up order (publics, colours, frames, values, arrays, menus, help
// titles, file lists, menu state), helpfile from find_help_file(), com_line "". For tests and tools;
// the main procedure makes the calls itself between its own steps.
void create_program_state(bool colour);

// ---- Fixed tables ----------------------------------------------------------------------------

// The title of help topic n (1..22); "" outside that range.
std::string_view help_topic_title(int n);

// The colour string of colorN (n 1..12) in the colour set or the monochrome set; "" outside 1..12.
std::string_view color_set_entry(int n, bool colour);

// The frame strings (8 code-page-437 bytes each).
inline constexpr std::string_view kFrame = "\xD5\xCD\xB8\xB3\xBE\xCD\xD4\xB3";   // ╒═╕│╛═╘│
inline constexpr std::string_view kLFrame = "\xD1\xCD\xB8\xB3\xBE\xCD\xCF\xB3";  // ╤═╕│╛═╧│
inline constexpr std::string_view kMFrame = "\xC2\xC4\xC2\xB3\xD9\xC4\xC0\xB3";  // ┬─┬│┘─└│
inline constexpr std::string_view kSFrame = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3";  // ┌─┐│┘─└│

// Number of help topics the program uses.
inline constexpr int kHelpTopics = 22;

// The channels of the view: work areas 1..kChannels, each with its entry of dbf, its lists ntxN,
// field_nN, _crN and _elN, its filter kfN, and its slot of the set-up screen (column[N]).
inline constexpr int kChannels = 6;

// ---- Typed handles ---------------------------------------------------------------------------

// Handles for the variables C++ code reads and writes often. They follow hiding (a private of the
// same name made by a routine is reached while it lives). Arrays of the view and the menus are
// reached by name through var() / ArrayVar where the name is built at run time.
struct ProgramVars {
  // key and menu state
  NumVar keystroke{"keystroke"}, lkey{"lkey"};
  NumVar sysfunc{"sysfunc"}, func_sel{"func_sel"}, cur_func{"cur_func"};
  NumVar local_func{"local_func"}, local_sel{"local_sel"};
  TextVar exit_str{"exit_str"};
  LogicVar box_open{"box_open"};
  ArrayVar func_title{"func_title"}, menu_deflt{"menu_deflt"};
  // message and help state
  LogicVar error_on{"error_on"}, curs_on{"curs_on"};
  NumVar help_code{"help_code"};
  ArrayVar help_title{"help_title"};
  TextVar helpfile{"helpfile"}, view_err{"view_err"};
  // view and current channel
  NumVar n_files{"n_files"}, cur_area{"cur_area"}, page{"page"};
  TextVar cur_dir{"cur_dir"}, cur_dbf{"cur_dbf"}, cur_ntx{"cur_ntx"}, cur_fields{"cur_fields"};
  TextVar view_file{"view_file"}, com_line{"com_line"};
  LogicVar need_field{"need_field"}, need_ntx{"need_ntx"}, need_relat{"need_relat"},
      need_filtr{"need_filtr"};
  ArrayVar dbf{"dbf"}, field_list{"field_list"};
  ArrayVar s_relate{"s_relate"}, k_relate{"k_relate"}, t_relate{"t_relate"};
  ArrayVar dbf_list{"dbf_list"}, ntx_list{"ntx_list"}, vew_list{"vew_list"};
  // screen style
  TextVar frame{"frame"}, lframe{"lframe"}, mframe{"mframe"}, sframe{"sframe"};
  TextVar more_up{"more_up"}, more_down{"more_down"};
};

// The handles (made once, on first use).
const ProgramVars& pv();

// The text of colorN (n 1..12) as it stands now. Throws EvalError when it does not exist.
const std::string& color(int n);

// Names of the 48 program-wide variables, in the order they are created.
std::span<const std::string_view> public_var_names();

// True when every program-wide variable and every main-procedure variable made by the steps above
// exists; *missing (when given) receives the first name that does not.
bool program_state_complete(std::string* missing = nullptr);

}  // namespace dv
