// kytstru: the structure editor (Create > Database) and the saving of a structure (Save > Struct):
// a new table is created, an existing one rebuilt with its records carried over.
//
// The structure being edited lives in a structure table, "kkyytttt.ext" in the current directory,
// open exclusive in work area 10 while the editor runs: FIELD_NAME C10, FIELD_TYPE C1, FIELD_LEN
// N3, FIELD_DEC N3, one record per field in field order. A character field's width is
// 256 * FIELD_DEC + FIELD_LEN; every other type's is FIELD_LEN.
//
// This screen calls the view's routines (view/view.h: CLEAR_DBF, NOT_TARGET, ALL_FIELDS; and
// view/open.h: OPEN_DBF) to take a table out of its channel and to open the saved one there.
//
// Every routine REQUIRES the program-wide variables (state.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/table.h"

namespace dv {

// ---- Field rules --------------------------------------------------------------------------------

// One row of the structure table, as stored.
struct StruRow {
  std::string name;  // FIELD_NAME, up to 10 characters (trailing blanks do not matter)
  char type = 'C';   // FIELD_TYPE
  int len = 10;      // FIELD_LEN
  int dec = 0;       // FIELD_DEC
  bool operator==(const StruRow&) const = default;
};

// The width a row stands for: 256 * dec + len for a character field, len otherwise.
int stru_width(const StruRow& r);

// The type letters the editor offers, in the order Space steps through them.
inline constexpr std::string_view kFieldTypes = "CNDLM";

// The 9-column type name ("Character", "Numeric  " ...); another letter is shown as itself,
// blank-padded.
std::string type_name(char type);

// The last editable column of a row of that type: 3 for C, 4 for N, 2 for every other type.
int last_column(char type);

// A new type for the row. Choosing the type it has changes nothing.
void apply_type(StruRow& r, char type);

// A width typed for the row. False when nothing was stored (a numeric width of 256 or more).
bool apply_width(StruRow& r, int width);

// The result of the row check: column 0 when the row passes, else the column to correct (1 name,
// 3 width, 4 decimals) with its message.
struct RowFault {
  int column = 0;
  std::string_view message;
};

// Checks a row; duplicate tells whether another row has the same 10-character name. Fields of
// types the editor does not offer keep whatever width and decimals they came with.
RowFault check_row(const StruRow& r, bool duplicate);

// Whether a fault is shown on the message line: always with disp_err; checks 2 to 5 also when the
// key being handled is Down.
bool fault_shown(const RowFault& f, bool disp_err, int key);

// The current record of the structure table in the selected work area, and writing one back.
StruRow read_row();
void write_row(const StruRow& r);

// The row check of the current record of the structure table (the selected work area): 0 when it
// passes, else the column to correct; the failure's message with ERROR_MSG when shown (see
// fault_shown). The record pointer is the same afterwards.
int FIELD_CHECK(bool disp_err);

// When stru_ok is true: true at once. Otherwise runs FIELD_CHECK, keeps its column as the failing
// column (stru_col) and sets stru_ok to whether the row passed.
bool STRU_CK(bool disp_err);

// ---- The editor ---------------------------------------------------------------------------------

// Create > Database: edits the structure of cur_dbf (opened exclusive for it in a shared run), or
// of a new table when cur_dbf is empty, until Esc or a successful Save > Struct. Returns 0.
int MODI_STRU();

// The field row of the current record at screen row fill_row. Returns 0.
int STRU_ROW(int fill_row);

// The current cell of the current record at the cursor row, in the colour in force. Returns 0.
int STRU_ITEM();

// Removes the row being appended (the current record). Returns 0.
int NO_APPEND();

// ---- Saving -------------------------------------------------------------------------------------

// The save box's title item: "Save structure as...".
int STRU_TITLE(int sysparam);

// The save box's Ok action: creates the table named by filename from the structure table, or
// rebuilds the existing table of that name with its records carried over. True when done (the
// box closes and the editor ends); false, with everything as it was, when refused or failed.
bool DO_MODSTRU();

// Registers stru_title and do_modstru with the evaluator, for the save box's call texts.
void register_structure_routines();

// ---- Rebuilding a table -------------------------------------------------------------------------

// How the records of a rebuilt table are carried over: by field name (a changed type or width
// converted, see carry_text), or field by field by position, as a fixed-width text line would
// carry them (memo contents lost).
enum class Carry { ByName, ByPosition };

// The text a field value is carried as when its field keeps its name but changes type or width:
// the stored bytes of the old field in, the text for WorkArea::put_text of the new field out ("" for
// blank). Memo fields are given and taken as their text.
std::string carry_text(const FieldSpec& from, std::string_view stored, const FieldSpec& to);

// Refused (the message names the file) when the directory of path holds work files of a rebuild,
// KKYYTTTT.TMP or its memo file under any letter case: the remains of a save that did not finish,
// which hold the only copy of a table's old data.
TableStatus check_work_files(const std::string& path);

// Rebuilds the table at path (which must exist and be closed in this workspace) with the fields of
// the structure table at structure_path: every record carried over, a memo file when the new fields
// have memo fields, the index files made again for the new fields (index_files: the other index
// files listed for the table; the structural index is found by itself), all put in place of the
// old files at once (see WorkArea::restructure). Refused, nothing changed, when work files of an
// earlier save are in the directory or another open holds the table; a failure changes nothing.
// dropped receives the tags that no longer fit the new fields. Uses a free work area, closed
// afterwards.
TableStatus rebuild_table(const std::string& path, const std::string& structure_path, Carry carry,
                          const std::vector<std::string>& index_files,
                          std::vector<std::string>* dropped = nullptr);
// The same with the new fields given.
TableStatus rebuild_table(const std::string& path, const std::vector<FieldSpec>& fields,
                          Carry carry, const std::vector<std::string>& index_files,
                          std::vector<std::string>* dropped = nullptr);

// The index files of a table to be rebuilt, each with its tags: its structural index (same base
// name, .cdx) and the files listed. A file whose tags cannot be read gets none (it is removed by the
// rebuild, since it would hold the old table's keys) and its name goes into unread.
std::vector<std::pair<std::string, std::vector<IndexTag>>> index_plan(
    WorkArea& area, const std::vector<std::string>& files, std::vector<std::string>& unread);

}  // namespace dv
