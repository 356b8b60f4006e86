// The Ok actions of the Copy, Append and Replace dialog: the checks in their order, the scope
// compiled once, the transfer or the replacement through the table layer, and the view table that
// a transfer closed and opens again.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expr.h"
#include "platform/files.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "platform/value.h"
#include "shell/kytutil.h"
#include "shell/state.h"
#include "transfer/transfer.h"
#include "view/view.h"

namespace dv {

namespace {

constexpr size_t kTransferName = 12;  // the transfer file: this much of filename
constexpr const char* kTrue = ".T.";

int num_of(std::string_view name, int def = 0) {
  const Value* v = find_var(name);
  return v && v->is_num() ? int(v->num()) : def;
}

// The first 12 characters of filename without trailing blanks (a pick-list entry gives its name).
std::string transfer_file() { return rtrim(text_of_var("filename").substr(0, kTransferName)); }

int current_channel() { return int(pv().cur_area.get()); }

WorkArea& current_area() {
  tables().select(current_channel());
  return tables().current();
}

// Whether a name is the current table: its spelling (trailing blanks ignored), or the file it
// resolves to.
bool is_current_table(const std::string& file) {
  const std::string cur = rtrim(pv().cur_dbf.get());
  if (file == cur) return true;
  WorkArea& area = tables().area(current_channel());
  return same_file(file, cur) || (area.used() && same_file(file, area.path()));
}

// The channel (1..6) of the view whose table the name is, by its spelling or the file it
// resolves to; 0 when it is none of them.
int view_channel(const std::string& file) {
  const ProgramVars& v = pv();
  if (const int k = ASEEK(v.dbf.get(), file); k > 0) return k;
  for (int k = 1; k <= kChannels; ++k) {
    const std::string listed = text_of(v.dbf.at(size_t(k)));
    if (listed.empty()) break;
    if (same_file(file, listed)) return k;
  }
  return 0;
}

// FOR and WHILE checks, with the current table's work area selected.
bool conditions_logical() {
  const std::string for_cond = text_of_var("for_cond"), while_cond = text_of_var("while_cond");
  if (!for_cond.empty() && type_of(for_cond, Origin::User) != "L") {
    ERROR_MSG("FOR condition must be a Logical expression");
    return false;
  }
  if (!while_cond.empty() && type_of(while_cond, Origin::User) != "L") {
    ERROR_MSG("WHILE condition must be a Logical expression");
    return false;
  }
  return true;
}

// Puts ".T." into an empty FOR and WHILE text; true when the user left the WHILE text empty. The
// dialog remembers (in while_put) that the ".T." it shows is its own, so that a retry after a
// failure still starts where the first try did.
bool fill_empty_conditions() {
  if (text_of_var("for_cond").empty()) set_var("for_cond", Value::text(kTrue));
  const std::string while_cond = text_of_var("while_cond");
  Value* put = find_var("while_put");
  bool no_while = while_cond.empty();
  if (!no_while && put && put->is_logic() && put->logic_value()) no_while = while_cond == kTrue;
  if (no_while) set_var("while_cond", Value::text(kTrue));
  if (put) *put = Value::logic(no_while);
  return no_while;
}

// The scope of the dialog, compiled once. ".T." needs no evaluation: as FOR it is no condition,
// as WHILE none either, the walk still starting at the current record (a WHILE is always given).
Scope compiled_scope() {
  Scope s;
  const std::string for_cond = text_of_var("for_cond"), while_cond = text_of_var("while_cond");
  if (for_cond != kTrue)
    if (auto e = Expr::compile(for_cond, Origin::User)) s.for_cond = RecordExpr(*e);
  if (while_cond != kTrue)
    if (auto e = Expr::compile(while_cond, Origin::User)) s.while_cond = RecordExpr(*e);
  s.rest = true;
  const int n = num_of("how_many");
  s.next = n > 0 ? uint32_t(n) : 0;
  return s;
}

Transfer transfer_format() {
  switch (num_of("mode", 1)) {
    case 2: return Transfer::Sdf;
    case 3: return Transfer::Delimited;
    default: return Transfer::Table;
  }
}

void raise_view_flags() {
  const ProgramVars& v = pv();
  v.need_field.set(true);
  v.need_ntx.set(true);
  v.need_relat.set(true);
  v.need_filtr.set(true);
}

// Closes the work area of a view table before a transfer touches its file.
void close_view_table(int k) {
  tables().close(k);
  raise_view_flags();
}

// Whether every used entry of channel k's field list names a field of its table.
bool field_list_fits(int k, const WorkArea& area) {
  const Array& list = ArrayVar("field_n" + std::to_string(k)).get();
  for (const Value& entry : list) {
    const std::string name = text_of(entry);
    if (name.empty()) break;
    if (area.field_index(rtrim(name)) < 0) return false;
  }
  return true;
}

// Opens the view table of channel k again after a transfer (exclusive, no retries) and leaves its
// work area selected. When it will not open the table leaves the view, so that no channel claims
// a closed work area, and the message line says why; false then. After Copy a field list that
// names a field the new structure lacks is filled again with all its fields.
bool reopen_view_table(int k, const std::string& file, bool refresh_fields) {
  const ProgramVars& v = pv();
  Workspace& ws = tables();
  ws.select(k);
  const TableStatus st = ws.open(file);
  if (st) {
    if (refresh_fields && !field_list_fits(k, ws.current()))
      ALL_FIELDS(k, ArrayVar("field_n" + std::to_string(k)).get());
    return true;
  }
  const std::string current = rtrim(v.cur_dbf.get());
  CLEAR_DBF(k, 2);
  // Later channels moved back one: the current table may stand in another channel now.
  if (const int now = ASEEK(v.dbf.get(), current); now > 0) v.cur_area.set(now);
  ERROR_MSG("Can't reopen " + st.message);
  return false;
}

// The type letter an expression must have to be stored in a field of that type.
std::string value_type_of_field(char type) {
  if (type == 'F') return "N";
  return std::string(1, type);
}

}  // namespace

bool DO_COPY() {
  WorkArea& area = current_area();
  const std::string file = transfer_file();
  if (file.empty()) {
    ERROR_MSG("Target not selected");
    return false;
  }
  const int k = view_channel(file);
  const std::vector<std::string> writes = area.copy_files(file, transfer_format());
  if (is_current_table(file) || same_file(writes.front(), area.path())) {
    ERROR_MSG("File cannot be coppied onto itself");
    return false;
  }
  // No file of a table that stays open (the view table of channel k is closed for the copy) is
  // replaced: not the current table's memo or index file under another name, nor any other.
  for (const std::string& w : writes)
    if (const std::string open = tables().open_file_like(w, k); !open.empty()) {
      ERROR_MSG("Cannot copy onto " + open + ": file of an open table");
      return false;
    }
  // A name that makes the copy's table and memo file one file (ORDERS.FPT for a table with memo
  // fields) would leave only the memo file.
  if (const std::string twice = repeated_file(writes); !twice.empty()) {
    ERROR_MSG("Cannot copy to " + twice + ": the table and its memo file would be one file");
    return false;
  }
  if (!conditions_logical()) return false;
  if (file_exists(file)) {
    const std::string answer =
        RSVP(std::string("Target File ") + (k > 0 ? "Is Open" : "Exists") + "...Overwrite? (Y/N)");
    if (upper(answer) != "Y") return false;
  }
  STAT_MSG("Copying");
  if (k > 0) close_view_table(k);
  tables().select(current_channel());

  const std::string def_ext = text_of_var("def_ext");
  const std::string listed_name = NAME(file) + def_ext;
  const bool new_file = file.size() >= def_ext.size() &&
                        file.compare(file.size() - def_ext.size(), def_ext.size(), def_ext) == 0 &&
                        !file_exists(listed_name);

  if (fill_empty_conditions() && num_of("how_many") == 0) area.go_top();
  TableStatus st;
  try {
    st = area.copy_to(file, transfer_format(), compiled_scope());
  } catch (const EvalError& e) {
    st = TableStatus::failure(std::string("Record ") + std::to_string(area.recno()) + ": " + e.what());
  }
  if (TableStatus c = area.commit(); st) st = c;
  const bool reopened = k == 0 || reopen_view_table(k, file, st.ok);
  if (!st) {
    ERROR_MSG(st.message);
    return false;
  }
  if (new_file && file_exists(listed_name)) {
    Array& list = ArrayVar(text_of_var("files")).get();
    const int full = AFULL(list);
    if (size_t(full) < list.size()) {
      list[size_t(full)] = Value::text(file);
      ARRAY_SORT(list);
    }
  }
  if (reopened) STAT_MSG("File copied");
  return true;
}

bool DO_APPEND() {
  WorkArea& area = current_area();
  const std::string file = transfer_file();
  if (file.empty()) {
    ERROR_MSG("Source not selected");
    return false;
  }
  if (is_current_table(file)) {
    ERROR_MSG("File cannot be appended from itself");
    return false;
  }
  if (!file_exists(file)) {
    ERROR_MSG("Can't open " + file);
    return false;
  }
  if (!conditions_logical()) return false;
  const int k = view_channel(file);
  if (k > 0) close_view_table(k);
  STAT_MSG("Appending");
  tables().select(current_channel());
  fill_empty_conditions();
  const uint32_t before = area.record_count();
  TableStatus st;
  try {
    st = area.append_from(file, transfer_format(), compiled_scope());
  } catch (const EvalError& e) {
    st = TableStatus::failure(file + ": " + e.what());
  }
  // What was appended, also before a failure, goes to disk: the end of a user action.
  if (TableStatus c = area.commit(); st) st = c;
  tables().select(current_channel());
  // A failure part-way keeps the whole records appended before it: the message says how many (a
  // stop on request says so itself).
  if (!st && !st.stopped) st.message += "; records appended: " + std::to_string(area.record_count() - before);
  const bool reopened = k == 0 || reopen_view_table(k, file, false);
  if (!st) {
    ERROR_MSG(st.message);
    return false;
  }
  if (reopened) STAT_MSG("Append completed");
  return true;
}

bool DO_REPLACE() {
  WorkArea& area = current_area();
  const std::string field = rtrim(text_of_var("field_mvar"));
  const std::string with_what = text_of_var("with_what");
  if (field.empty()) {
    ERROR_MSG("Field not selected");
    return false;
  }
  if (with_what.empty()) {
    ERROR_MSG("Replace expression not entered");
    return false;
  }
  const int fi = area.field_index(field);
  const char ftype = fi >= 0 ? area.field(fi).type : 'U';
  const std::string etype = type_of(with_what, Origin::User);
  if (etype != value_type_of_field(ftype) && ftype != 'M' && etype != "UI") {
    ERROR_MSG("Type mismatch between replace expression and field");
    return false;
  }
  if (!conditions_logical()) return false;
  STAT_MSG("Replacing data");
  const bool whole = fill_empty_conditions() && num_of("how_many") == 0;
  if (whole) area.go_top();
  if (!area.lock_file()) {
    STAT_MSG("");
    ERROR_MSG("Record update failed");
    area.unlock();
    return false;
  }

  // A number may not fit its field: the scope is walked first, every value computed and checked
  // and kept, and only when all fit are they written; a failure then names its record and
  // nothing has changed. Other types are written as they are computed; a failure that stops the
  // run part-way says how many records were replaced before the one it names.
  std::string failure;
  SyntaxError syntax;
  const std::optional<Expr> value = Expr::compile(with_what, Origin::User, &syntax);
  if (!value || fi < 0) {
    failure = fi < 0 ? field + ": no such field" : "Replace expression: " + syntax.message;
  } else {
    const bool checked = ftype == 'N' || ftype == 'F';
    uint32_t done = 0;
    bool writing = !checked;
    auto replace = [&](Value& out) {
      value->eval(out);
      if (TableStatus put = area.put(fi, out); !put) throw EvalError(put.message);
      ++done;
    };
    // Over the whole table the records are written in large pieces and the indexes made again at
    // the end (a bulk run of the table layer; a shared open has the file lock for it).
    bool bulk = false;
    try {
      if (area.order() == 0 && !checked) {
        bulk = whole && area.begin_bulk();
        if (TableStatus st = area.walk(compiled_scope(), RecordExpr(replace, with_what), "replaced"); !st)
          failure = st.message;
      } else {
        // The scope's records are taken first (in an order a replaced key moves its record, and
        // the walk would meet it again or pass others by), with their numbers when checked; then
        // replaced one by one.
        std::vector<uint32_t> records;
        std::vector<double> numbers;
        const RecordExpr take(
            [&](Value& out) {
              if (checked) {
                value->eval(out);
                if (TableStatus fits = area.value_fits(fi, out); !fits) throw EvalError(fits.message);
                numbers.push_back(out.num());
              }
              records.push_back(area.recno());
            },
            with_what);
        if (whole) {
          records.reserve(area.record_count());
          if (checked) numbers.reserve(area.record_count());
        }
        // A stop while the records are taken comes before any change.
        if (TableStatus st = area.walk(compiled_scope(), take); !st)
          failure = st.stopped ? st.message + "; nothing replaced" : st.message;
        const uint32_t ended = area.recno();
        writing = true;
        bulk = whole && failure.empty() && area.begin_bulk();
        Value out;
        const auto write = [&](size_t i) {
          if (!checked) {
            replace(out);
          } else if (TableStatus put = area.put(fi, Value::number(numbers[i])); !put) {
            throw EvalError(put.message);
          } else {
            ++done;
          }
        };
        if (failure.empty()) {
          if (TableStatus st = area.visit(records, write, "replaced"); !st)
            failure = st.message;
          else
            area.go_to(ended);
        }
      }
    } catch (const EvalError& e) {
      failure = "Record " + std::to_string(area.recno()) + ": " + e.what();
      if (writing) failure += "; records replaced: " + std::to_string(done);
    }
    if (bulk)
      if (TableStatus st = area.end_bulk(); !st && failure.empty()) failure = st.message;
  }
  if (TableStatus st = area.commit(); !st && failure.empty()) failure = st.message;
  area.unlock();
  if (!failure.empty()) {
    ERROR_MSG(failure);
    return false;
  }
  STAT_MSG("Replace completed");
  return true;
}

}  // namespace dv
