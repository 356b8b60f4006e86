// What the parts of the browse share while one runs: its main table, its columns and its mode.
// Internal to src/browse.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/table.h"
#include "platform/value.h"

namespace dv::browse_detail {

// One column of the grid: its field-list entry and the field it shows.
struct CellColumn {
  std::string entry;  // the field-list entry, "NAME" or "ALIAS->NAME"
  std::string alias;  // the text before "->"; "" for a field of the main table
  int area = 0;       // work area of the column table; 0 when no table has that alias
  int field = -1;     // 0-based field index in that table; -1 when the table has no such field
  char type = 'C';    // the field's type letter
};

// The values of the running browse that the skip action, the status row and the editors reach.
struct Run {
  int main_area = 1;
  bool single = true;       // a single-table browse (only it has the append row)
  bool append_mode = false;
  std::vector<CellColumn> columns;  // column i of the grid is columns[i - 1]
};

// Makes r the browse running now (nullptr: none runs).
void set_running(Run* r);

// The work area of the browse's main table, else the selected one.
WorkArea& main_table();

// The pointer stands past the last record: the end of file (the append row, or a related table
// without a matching record).
bool past_last(WorkArea& a);

// The work area of a column table: the selected one for an empty alias, else the area open
// under that alias (0 when there is none).
int area_of(std::string_view alias);

// The memo window over the memo field of the column's table, titled with the field-list entry;
// the main table stays selected while the text is edited. After Ctrl+W the text is written under
// a lock of the column table's record (appended first on the append row in append mode); the main
// table is selected again. Returns true when the window ended with Ctrl+W (the browse moves right
// next, whether or not the save happened).
bool memo_window(const CellColumn& column, bool append_mode, int main_area);

}  // namespace dv::browse_detail
