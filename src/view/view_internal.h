// What the view's own files share: reaching the per-channel lists by their run-time names, the
// area letters of the relation list, and the channel removal that the view restore uses without
// reopening the tables behind it. Everything here works on the program-wide variables (state.h),
// which must exist.
#pragma once

#include <string>
#include <string_view>

#include "platform/value.h"
#include "shell/state.h"

namespace dv::view {

// Relations in the relation list (the channels are kChannels of state.h).
inline constexpr int kRelations = 15;

// The array a variable holds. REQUIRES: the variable exists and holds an array (EvalError
// otherwise).
Array& array_var(const std::string& name);

// The current channel: cur_area as an int.
int current_channel();

// The per-channel arrays by name: "ntx" / "field_n" / "_cr" / "_el" followed by the channel
// digit. REQUIRES: 1 <= ch <= 6 and the array exists (EvalError otherwise).
Array& ntx(int ch);
Array& fields(int ch);
Array& cursor_rows(int ch);
Array& cursor_elems(int ch);

// Channel dst takes over the index list, field list, cursor rows and elements and filter of src.
void copy_channel(int dst, int src);

// Empties channel ch: no index files, no fields, no filter, the cursor on the first row of the
// index and field bands and on entry 1 of every band.
void reset_channel(int ch);

// The filter text of channel ch (kf1..kf6) and its setter.
std::string filter(int ch);
void set_filter_text(int ch, std::string_view text);

// dbf[ch] ("" when free or not a text), and the number of channels that hold a table. dbf_at is
// table for a channel that must be there: EvalError when ch is outside the list.
std::string table(int ch);
std::string dbf_at(int ch);
int table_count();

// The text of an entry (from 1) of a list, "" when it is not a text.
std::string entry(const Array& list, int i);

// The area letter of a channel ("A" for 1) and the channel of a relation entry's letter (0 when
// the entry is empty or its first character is not A..F).
char letter(int ch);
int channel_of(std::string_view relation_entry);

// The relation editor's rule for a relation key: its type, evaluated in the source channel's work
// area, is the type of the target's controlling key ("N" when the target has none, relating by
// record number). False for a key that does not compile or evaluate, and when either channel
// holds no open table. Leaves the source's work area selected.
bool relation_key_fits(int source, int target, std::string_view key);

// CLEAR_DBF with the choice of reopening the tables that moved (step 7). The view restore drops a
// channel whose table will not open before the later channels are opened at all, so it passes
// reopen false. REQUIRES: channel work_area holds a table (otherwise nothing happens).
void clear_channel(int work_area, int shift, bool reopen);

}  // namespace dv::view
