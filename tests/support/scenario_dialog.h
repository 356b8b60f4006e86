// Helpers of the dialog kit's scenario tests: the program's own dialogs opened by their own
// routines after start-up, what such a routine leaves when the box has closed, where each
// dialog's items show the focus, files for the pick lists and a help file, and reading which item
// of a box is lit on a snapshot.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "platform/memvar.h"
#include "platform/table.h"
#include "platform/terminal.h"
#include "shell/dialog.h"
#include "shell/kytutil.h"
#include "shell/state.h"
#include "support/scenario.h"
#include "support/scenario_program.h"
#include "transfer/transfer.h"

namespace dv::test {

// The program state as start-up leaves it on the set-up screen (cur_func 0), the routines
// registered, without tables or a view: for the components that run outside a box.
inline void fresh_state() {
  tables().close_all();
  create_program_state(true);
  register_util_routines();
  pv().cur_func.set(0);
  term().set_color(color(1));
}

// Files of the given names in the current directory, each of `size` bytes.
inline void make_files(std::initializer_list<const char*> names, size_t size = 0) {
  for (const char* n : names) {
    std::ofstream out(n, std::ios::binary);
    out << std::string(size, 'x');
  }
}

// A help file holding one topic: the 512-byte index, entry `topic` pointing at the text after it.
inline void make_help_file(const char* name, int topic, const std::string& text) {
  std::string b(512, '\0');
  const size_t e = 4 * size_t(topic - 1);
  b[e] = char(512 & 0xFF);
  b[e + 1] = char(512 >> 8);
  b[e + 2] = char(text.size() & 0xFF);
  b[e + 3] = char(text.size() >> 8);
  std::ofstream(name, std::ios::binary) << b << text;
}

// Whether menu n's title is lit on the menu bar (the menu is open).
inline bool menu_open(const Snapshot& s, int n) { return s.color(1, 10 * (n - 1) + 1) == "W+/BG"; }

// Whether two snapshots hold the same cells in a rectangle.
inline bool same_cells(const Snapshot& a, const Snapshot& b, int top, int left, int bottom, int right) {
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c)
      if (!(a.cell(r, c) == b.cell(r, c))) return false;
  return true;
}

// Where an item shows that it has the focus: its value or caption in the highlight colour.
struct Spot {
  const char* name;
  int row, col;
};

// The name of the item lit on the snapshot: the first spot in the highlight colour (color10's
// "B/BG"); a list (name "list", its window rows top..bottom at column col) counts only when no
// other spot is lit, since its bar stays drawn after the focus leaves it. "" when none is lit.
inline std::string lit(const Snapshot& s, std::span<const Spot> spots, const Spot* list = nullptr,
                       int list_bottom = 0) {
  for (const Spot& p : spots)
    if (s.color(p.row, p.col) == "B/BG") return p.name;
  if (list)
    for (int r = list->row; r <= list_bottom; ++r)
      if (s.color(r, list->col) == "B/BG") return std::string(list->name) + "@" + std::to_string(r - list->row);
  return "";
}

// Where the focus shows in each of the program's dialogs that the tests look into: its items'
// spots and its list's window (rows list.row..list_bottom), if it has one.
struct BoxSpots {
  std::span<const Spot> spots;
  const Spot* list = nullptr;
  int list_bottom = 0;
  std::string lit(const Snapshot& s) const { return test::lit(s, spots, list, list_bottom); }
};

// Copy and Append (rows 8..20): the File entry, FOR, WHILE, SCOPE, the SDF and DELIMITED toggles,
// Ok, Cancel; the file list from column 49 over rows 10..19.
inline constexpr Spot kFileBoxSpots[] = {{"file", 11, 26}, {"for", 13, 26},  {"while", 14, 26},
                                         {"scope", 15, 26}, {"sdf", 17, 25},  {"ok", 19, 25},
                                         {"delim", 17, 34}, {"cancel", 19, 34}};
inline constexpr Spot kFileBoxList{"list", 10, 49};
inline constexpr BoxSpots kCopyBox{kFileBoxSpots, &kFileBoxList, 19};

// Replace (rows 8..19): the Field item, WITH, FOR, WHILE, SCOPE, Ok, Cancel; the field list from
// column 51 over rows 10..18.
inline constexpr Spot kReplaceSpots[] = {{"field", 11, 26}, {"with", 12, 26},  {"for", 14, 26},
                                         {"while", 15, 26}, {"scope", 16, 26}, {"ok", 18, 25},
                                         {"cancel", 18, 34}};
inline constexpr Spot kReplaceList{"list", 10, 51};
inline constexpr BoxSpots kReplaceBox{kReplaceSpots, &kReplaceList, 18};

// What the routine that opened a dialog left once it returned, and the screen before it ran.
struct Closed {
  int result = -1;         // the routine's own result
  double keystroke = -1;
  bool box_open = true;
  double help = -1;        // help_code
  double sysfunc = -1;
  Snapshot before;
};

// Starts the program on args (the table named first in channel 1, current as the set-up screen
// leaves it), then runs `open`, the routine that opens a dialog, with the script's keys. The
// tables are closed at the end.
inline RunResult run_opener(Scenario& sc, const Script& script, const std::function<int()>& open,
                            Closed* out = nullptr, std::vector<std::string> args = {"CUST"}) {
  Closed ignored;
  Closed& c = out ? *out : ignored;
  return sc.run(script, [&] {
    CloseTablesAtEnd close;
    KYT_START(args);
    clear_keys();
    pv().cur_area.set(1);
    pv().cur_dbf.set(text_of(pv().dbf.at(1)));
    tables().select(1);
    c.before = Snapshot::of(term());
    c.result = open();
    c.keystroke = pv().keystroke.get();
    c.box_open = pv().box_open.get();
    c.help = pv().help_code.get();
    c.sysfunc = pv().sysfunc.get();
  });
}

// The main function the main loop runs (the Utility menu's 6, the set-up screen's 0): a box
// closes when the menu bar asks for another.
inline void in_function(int function) {
  pv().sysfunc.set(function);
  pv().cur_func.set(function);
}

// The openers of Copy, Append and Replace (Utility's first three items).
inline std::function<int()> transfer(int item) {
  return [item] {
    in_function(6);
    pv().func_sel.set(item);
    return CAPPREP();
  };
}

// Reads the variable named `name` each time Ctrl+F10 is typed in a menu, while the box that holds
// it is open ("F1 Ctrl+F10 Esc": the Help menu opened over the box and closed again).
struct VarProbe {
  explicit VarProbe(std::string name)
      : probe{[this, n = std::move(name)] {
          const Value* v = find_var(n);
          seen.push_back(v && v->is_text() ? v->str() : "<not a text>");
        }} {}
  std::vector<std::string> seen;
  Probe probe;
};
inline constexpr const char* kReadVar = " F1 Ctrl+F10 Esc";

}  // namespace dv::test
