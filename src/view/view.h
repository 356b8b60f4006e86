// The view: up to six tables (channels 1..6 = work areas 1..6) with their index lists, field
// lists, filters and the relation list, held in program-wide variables (state.h). These routines
// keep its invariants, apply it to the work areas, and save and restore it as a view file.
#pragma once

#include <string>
#include <string_view>

#include "platform/value.h"

namespace dv {

// ---- Channel maintenance ---------------------------------------------------------------------

// Removes the table of channel work_area from the view (shift 0: clear the channel; 1: insert
// an empty channel before its table; 2: delete the channel, later channels move left), moving
// lists, filters, cursor arrays and relations, keeping n_files and the rebuild flags right.
// REQUIRES: work_area 1..6 holds a table. Returns 0.
int CLEAR_DBF(int work_area, int shift);

// ---- Applying the view -----------------------------------------------------------------------

// Applies the view to the work areas under the rebuild flags (index files, relations, filters,
// the combined field_list), showing "Setting View"; faults go to view_err. Returns 0.
int SETUP();

// Fills field_a with the field names of the table in channel work_area (the rest ""), raises
// need_field, showing "Reading file structure" meanwhile. Returns 0.
int ALL_FIELDS(int work_area, Array& field_a);

// Clears the relations leading into channel n (need_relat raised); with do_del they are also
// deleted from the relation list. Returns 0.
int NOT_TARGET(int n, bool do_del);

// The channel 1..6 whose index list holds ntx_file, or 0.
int DUP_NTX(std::string_view ntx_file);

// Lights (color2) / writes again (color1) the current table's name on the set-up screen.
int HI_CUR();
int DEHI_CUR();

// ---- View files ------------------------------------------------------------------------------

// Save > View: the file box (".VEW", "vew_list", "vcrea_titl", "do_creavew", creating, row 8).
int SAVE_VIEW();
int VCREA_TITL(int sysparam);
bool DO_CREAVEW();

// Restores the view file named by view_file (start-up, from_view false). Returns 0.
int SET_FROM(bool from_view);
bool DO_OPENVEW();

// Registers the routines that dialogs and texts call by name (vcrea_titl, do_creavew ...).
void register_view_routines();

}  // namespace dv
