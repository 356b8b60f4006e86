// Work areas: opening onto a table, navigation in the controlling order under the filter,
// filters and locate, relations, locks.
#include <algorithm>

#include "platform/table.h"
#include "platform/table/disk/dbf_file.h"
#include "platform/table/index/order.h"
#include "platform/table/rewrite/run_mark.h"
#include "platform/table/stop.h"

namespace dv {

namespace {
// An empty string that path() can return by reference when no table is attached, so the reference
// stays valid after the call.
const std::string kNoPath;
}

// Uses the compiled expression when there is one; otherwise it runs the callback into a Value and
// requires a logical result, so a condition yielding, say, a number throws EvalError that names
// the condition text.
bool RecordExpr::test() const {
  if (expr_.valid()) return expr_.eval_logic();
  Value v;
  fn_(v);
  if (!v.is_logic()) throw EvalError("Condition is not logical: " + text_);
  return v.logic_value();
}

WorkArea::WorkArea(Workspace* ws, int number) : ws_(ws), number_(number) {}
WorkArea::~WorkArea() = default;

const std::string& WorkArea::path() const { return file_ ? file_->path() : kNoPath; }
bool WorkArea::shared() const { return file_ && file_->shared(); }
bool WorkArea::read_only() const { return file_ && file_->read_only(); }
uint8_t WorkArea::version() const { return file_ ? file_->header().version : 0; }
uint8_t WorkArea::table_flags() const { return file_ ? file_->header().flags : 0; }

// Trailing blanks in the name are dropped and letters are compared without case, so "name  " finds
// a field stored as "NAME"; the result is the zero-based position, or -1 when nothing matches.
int WorkArea::field_index(std::string_view name) const {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  for (size_t i = 0; i < fields_.size(); ++i) {
    const std::string& f = fields_[i].name;
    if (f.size() == name.size() &&
        std::equal(f.begin(), f.end(), name.begin(), [](char a, char b) {
          return std::toupper(uint8_t(a)) == std::toupper(uint8_t(b));
        }))
      return int(i);
  }
  return -1;
}

// Copies the header's field descriptions and offsets and fills both the record buffer and the
// blank template with record_len spaces; the area starts at end of file on record 0 until a caller
// moves it, as open does with go_top.
void WorkArea::attach(std::unique_ptr<DbfFile> file, std::string alias) {
  file_ = std::move(file);
  alias_ = std::move(alias);
  const dbf::Header& h = file_->header();
  fields_.clear();
  offsets_.clear();
  for (const auto& f : h.fields) {
    fields_.push_back({f.name, f.type, int(f.width), int(f.decimals)});
    offsets_.push_back(f.offset);
  }
  blank_.assign(h.record_len, ' ');
  buf_.assign(h.record_len, ' ');
  seen_at_ = 0;
  dirty_ = false;
  recno_ = 0;
  eof_ = true;
  bof_ = false;
  found_ = false;
}

// Workspace::close calls flush and list_waiting before this, so pending changes are written before
// the table, position, filter, relations and orders are dropped.
void WorkArea::reset() {
  end_mark(false);  // a run that did not end leaves its mark (and stamps) for the next open
  file_.reset();
  alias_.clear();
  fields_.clear();
  offsets_.clear();
  buf_.clear();
  blank_.clear();
  seen_at_ = 0;
  dirty_ = false;
  unlisted_ = 0;
  waiting_.clear();
  bulk_ = false;
  run_keys_.reset();
  run_told_ = false;
  recno_ = 0;
  eof_ = true;
  bof_ = false;
  found_ = false;
  filter_ = RecordExpr();
  relations_.clear();
  orders_.clear();
  order_ = 0;
  write_error_.clear();
}

// ---------------------------------------------------------------------------------------------
// Navigation

bool WorkArea::visible() {
  // Without a filter every record is visible; otherwise the filter is evaluated inside a
  // Workspace::Selected scope for this area.
  if (filter_.empty()) return true;
  Workspace::Selected g(*ws_, number_);
  return filter_.test();
}

void WorkArea::place(uint32_t n) {
  // Any pending change is written first; seen_at_ = 0 then makes the next read fetch record n from
  // the file, and related areas are moved along.
  flush();
  seen_at_ = 0;  // read afresh
  recno_ = n;
  eof_ = false;
  if (!relations_.empty()) sync_relations();
}

void WorkArea::place_eof() {
  flush();
  // One past the last record, counted afresh so records added by other copies are included: with
  // 10 records recno becomes 11; forward skips set skipped_off_ after this call.
  recno_ = file_->refresh_count() + 1;
  eof_ = true;
  skipped_off_ = 0;
  if (!relations_.empty()) sync_relations();
}

uint32_t WorkArea::record_count() { return file_ ? file_->refresh_count() : 0; }

// Each of the four *_in_order helpers first lists waiting records into the orders, then follows
// the controlling order (order_ is one-based, 0 means record-number order); 0 means no such
// record.
uint32_t WorkArea::first_in_order() {
  if (!waiting_.empty()) list_waiting();
  if (order_) {
    Workspace::Selected g(*ws_, number_);
    return orders_[size_t(order_ - 1)]->first();
  }
  return file_->refresh_count() >= 1 ? 1 : 0;
}

uint32_t WorkArea::last_in_order() {
  if (!waiting_.empty()) list_waiting();
  if (order_) {
    Workspace::Selected g(*ws_, number_);
    return orders_[size_t(order_ - 1)]->last();
  }
  return file_->refresh_count();
}

uint32_t WorkArea::next_in_order(uint32_t from) {
  if (!waiting_.empty()) list_waiting();
  if (order_) {
    Workspace::Selected g(*ws_, number_);
    return orders_[size_t(order_ - 1)]->next(from);
  }
  // The cached count is tried first, so the count is re-read from the file only when from is at
  // the cached end.
  if (from + 1 <= file_->count() || from + 1 <= file_->refresh_count()) return from + 1;
  return 0;
}

uint32_t WorkArea::prev_in_order(uint32_t from) {
  if (!waiting_.empty()) list_waiting();
  if (order_) {
    Workspace::Selected g(*ws_, number_);
    return orders_[size_t(order_ - 1)]->prev(from);
  }
  return from > 1 ? from - 1 : 0;
}

void WorkArea::go_top() {
  StopRun run;
  if (file_) settle_from_end(true);
}

void WorkArea::go_bottom() {
  StopRun run;
  if (file_) settle_from_end(false);
}

// Walks from the first (or last) record in order to the first visible one; if none is visible or a
// stop is requested, the area ends at end of file with bof set, so an empty or fully filtered
// table reports both.
void WorkArea::settle_from_end(bool from_top) {
  flush();  // the order then holds the record's new entries
  found_ = false;
  for (uint32_t r = from_top ? first_in_order() : last_in_order(); r && !stop_requested();
       r = from_top ? next_in_order(r) : prev_in_order(r)) {
    place(r);
    if (visible()) {
      bof_ = false;
      return;
    }
  }
  place_eof();
  bof_ = true;
}

void WorkArea::go_to(int64_t n) {
  if (!file_) return;
  found_ = false;
  uint32_t count = file_->count();
  // A number beyond the cached count is checked against a fresh count before being rejected.
  if (n > int64_t(count)) count = file_->refresh_count();
  // Out-of-range n (zero, negative or too large) leaves the area at end of file, with bof only
  // when the table has no records; go_to does not consult the filter.
  if (n >= 1 && n <= int64_t(count)) {
    place(uint32_t(n));
    bof_ = false;
  } else {
    place_eof();
    bof_ = count == 0;
  }
}

void WorkArea::skip(int64_t n) {
  StopRun run;
  if (!file_) return;
  found_ = false;
  if (n == 0) {
    // Re-read: a changed record is written, and the map shows the record as it is now.
    flush();
    if (!relations_.empty()) sync_relations();
    return;
  }
  flush();  // the order then holds the record's new entries
  if (n > 0) {
    // A forward skip from end of file does nothing.
    if (eof_) return;
    bof_ = false;
    for (int64_t i = 0; i < n; ++i) {
      const uint32_t from = recno_;
      uint32_t r = next_in_order(recno_);
      for (; r; r = next_in_order(r)) {
        place(r);
        if (visible()) break;
        if (stop_requested()) {  // records the filter hides: a long way, stopped here
          r = 0;
          break;
        }
      }
      if (!r) {
        place_eof();
        // skipped_off_ remembers the record the skip left from; a backward skip from end of file
        // uses it below when a damaged order gives no record.
        skipped_off_ = from;
        return;
      }
    }
    return;
  }
  // Backward from end of file the walk starts at the last record in order, so skip(-1) at EOF
  // lands on the last visible record.
  for (int64_t i = 0; i > n; --i) {
    const uint32_t from = eof_ ? skipped_off_ : recno_;
    uint32_t r = eof_ ? last_in_order() : prev_in_order(recno_);
    for (; r; r = prev_in_order(r)) {
      place(r);
      if (visible()) break;
      if (stop_requested()) {
        r = 0;
        break;
      }
    }
    if (!r) {
      // Before the first record: stay on the first one, with the beginning flag. An order that
      // fails (damaged) may give no first record at all: the area then stays where it stood, or
      // where a skip past the end left.
      go_top();
      if (eof_ && from && order_ && orders_[size_t(order_ - 1)]->faulty() && !stop_latched()) {
        place(from);
        if (!visible()) place_eof();
      }
      bof_ = true;
      return;
    }
  }
  bof_ = false;
}

// ---------------------------------------------------------------------------------------------
// Filter, locate

void WorkArea::set_filter(RecordExpr cond) { filter_ = std::move(cond); }
void WorkArea::clear_filter() { filter_ = RecordExpr(); }

// Only the while, next and rest parts of the caller's scope are copied; the lambda returns false
// on the first record meeting cond, which ends the walk there, and FOUND then reports whether one
// was hit.
bool WorkArea::locate(const RecordExpr& cond, const Scope& scope) {
  StopRun run;
  if (!file_) return false;
  bool hit = false;
  Scope s;
  s.while_cond = scope.while_cond;
  s.next = scope.next;
  s.rest = scope.rest;
  walk_records(s, [&] {
    if (cond.test()) {
      hit = true;
      return false;
    }
    return true;
  });
  if (!hit && stop_latched() && !eof_) place_eof();  // stopped: as if nothing was found
  found_ = hit;
  return hit;
}

// ---------------------------------------------------------------------------------------------
// Relations

TableStatus WorkArea::set_relation(int target, RecordExpr key) {
  if (!file_) return TableStatus::failure("no table in use");
  // Targets must have a higher number, so following relations only moves to later areas and cannot
  // loop back to this one.
  if (target <= number_ || target > Workspace::kAreas)
    return TableStatus::failure("a relation must lead to a later work area");
  if (key.empty()) return TableStatus::failure("relation without a key");
  relations_.push_back({target, std::move(key)});
  sync_relations();
  return {};
}

void WorkArea::clear_relations() { relations_.clear(); }

// For each relation to an open area the key is evaluated with this area selected; an ordered
// target is sought on its controlling order, otherwise the key's number is a record number, and a
// record hidden by the target's filter counts as not found.
void WorkArea::sync_relations() {
  for (const Relation& rel : relations_) {
    WorkArea& t = ws_->area(rel.target);
    if (!t.used()) continue;
    Value k;
    {
      Workspace::Selected g(*ws_, number_);
      rel.key.eval(k);
    }
    if (t.order_) {
      t.seek_order(t.orders_[size_t(t.order_ - 1)].get(), k);
      continue;
    }
    t.found_ = false;
    // A non-numeric key gives 0 and so end of file; a key of 7.9 truncates to record 7.
    int64_t n = k.is_num() ? int64_t(k.num()) : 0;
    t.go_to(n);
    if (!t.eof_ && !t.visible()) t.place_eof();
    t.found_ = !t.eof_;
  }
}

// ---------------------------------------------------------------------------------------------
// Locks

bool WorkArea::lock_record(uint32_t n) {
  if (!file_) return false;
  // n = 0 means the current record, which fails at end of file.
  if (n == 0) {
    if (eof_) return false;
    n = recno_;
  }
  // On an unshared file every lock succeeds without touching the file.
  if (!file_->shared()) return true;
  flush();
  // Other record locks are released first, leaving at most the lock on n afterwards.
  std::vector<uint32_t> others = file_->locked_records();
  for (uint32_t r : others)
    if (r != n) file_->unlock_record(r);
  seen_at_ = 0;  // what another copy wrote before the lock is read afresh
  return file_->lock_record(n);
}

bool WorkArea::lock_file() {
  if (!file_) return false;
  if (!file_->shared()) return true;
  seen_at_ = 0;
  return file_->lock_file();
}

void WorkArea::unlock() {
  if (!file_) return;
  flush();
  file_->unlock_all();
}

bool WorkArea::record_locked(uint32_t n) const {
  if (!file_) return false;
  // A record counts as locked when the file is unshared or locked as a whole.
  if (!file_->shared() || file_->file_locked()) return true;
  return file_->record_locked(n);
}

bool WorkArea::file_locked() const { return file_ && (!file_->shared() || file_->file_locked()); }

}  // namespace dv
