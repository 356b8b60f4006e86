// Work areas: navigation in the controlling order under the filter, relations, orders, locks.
#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/files.h"
#include "platform/table.h"
#include "platform/table/rewrite/atomic_file.h"
#include "platform/table/disk/dbf_file.h"
#include "platform/table/index/order.h"
#include "platform/table/stop.h"

namespace dv {

namespace {
const std::string kNoPath;
}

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
// Current record

const uint8_t* WorkArea::current() {
  if (dirty_) return buf_.data();
  if (eof_ || recno_ == 0 || !file_) return blank_.data();
  if (seen_at_ == recno_) return seen_.data();
  const uint8_t* r = file_->record(recno_);
  if (!r) return blank_.data();
  if (!file_->shared()) return r;  // nobody else writes it
  // Another copy may be writing the record while it is copied; a copy that the record as it then
  // stands does not match is taken again (a write is one copy of its own, over in moments).
  const size_t len = blank_.size();
  for (int tries = 0; tries < 8; ++tries) {
    seen_.assign(r, r + len);
    if (std::memcmp(seen_.data(), r, len) == 0) break;
  }
  seen_at_ = recno_;
  return seen_.data();
}

// The write path. A changed record is written when it is left, committed or unlocked. Its index
// entries follow it in an order that a kill at any moment leaves harmless: the entries whose key
// or FOR result changed leave first, then the record is written, then its new entries go in. At
// worst the index does not list the record yet (an ordered walk copes with that); it never lists
// it under a key the record does not hold. Nothing is synced here, in either mode: commit syncs
// (table.h). In an exclusive run a record none of whose entries change may wait in the table's
// write-behind buffer (dbf_file.h).
//
// An appended record is not in the orders yet (append_blank): it has no entry to leave, and its
// entries go in once, with their final keys, after its first write (or when it is left unchanged).
bool WorkArea::flush(TableStatus* st) {
  if (!dirty_ && !unlisted_ && (waiting_.empty() || batch_next_ || !file_ || !file_->shared())) return true;
  TableStatus ist;  // the first fault of an order
  const bool upkeep = !orders_.empty() && !bulk_;  // a bulk run makes the indexes at its end
  const uint32_t fresh = unlisted_;
  unlisted_ = 0;
  bool ok = true;
  std::string err;
  if (dirty_) {
    const bool listed = upkeep && fresh != recno_;
    bool behind = fresh != recno_;
    // An order may take another record into an entry as it updates (a unique key passing on):
    // appends kept back are written first, so that no entry comes before its record's bytes.
    if (listed && file_->tail_first() && !file_->write_tail(err)) ist = TableStatus::failure(err);
    if (listed) {
      Workspace::Selected g(*ws_, number_);
      for (auto& o : orders_) {
        TableStatus r = o->before_write(recno_);
        if (!r && ist) ist = r;
        if (o->entry_follows()) behind = false;
      }
    }
    if (bulk_ || !behind) fault_point("write");
    ok = file_->write_record(recno_, buf_.data(), err, behind);
    dirty_ = false;
    seen_at_ = 0;
    if (ok && run_keys_) run_keys_->written(recno_, buf_.data());
    if (listed) {
      Workspace::Selected g(*ws_, number_);
      for (auto& o : orders_) {
        TableStatus r = o->after_write(recno_, ok);
        if (!r && ist) ist = r;
      }
    }
  }
  if (fresh && ok && upkeep) {
    if (file_->tail_first() && fresh >= file_->tail_first()) {
      // Kept back with the table's appends: its entries follow once they are written.
      waiting_.push_back(fresh);
      if (file_->tail_full()) {
        TableStatus r = list_waiting();
        if (!r && ist) ist = r;
      }
    } else if (batch_next_) {
      // Appended back to back with the next one: its entries go in with the run's others, and it
      // stays locked until they do (append_blank).
      waiting_.push_back(fresh);
    } else {
      Workspace::Selected g(*ws_, number_);
      RecordPeek peek(*this, fresh);  // the record as written (it is the current one)
      for (auto& o : orders_) {
        TableStatus r = o->appended(fresh);
        if (!r && ist) ist = r;
      }
    }
  }
  // A shared run of appends ends at any call but the next append of the run.
  if (!batch_next_ && !waiting_.empty() && file_->shared()) {
    TableStatus r = list_waiting();
    if (!r && ist) ist = r;
  }
  if (!ok) ist = TableStatus::failure(err);
  if (ist) return true;
  if (st)
    *st = ist;
  else
    write_error_ = ist.message;
  return false;
}

TableStatus WorkArea::list_waiting() {
  TableStatus st;
  std::string err;
  if (!file_->write_tail(err)) return TableStatus::failure(err);
  if (waiting_.empty()) return st;
  std::vector<uint32_t> records;
  records.swap(waiting_);
  if (!orders_.empty() && !bulk_) {
    Workspace::Selected g(*ws_, number_);
    // One update of each index file for them all.
    std::vector<Order*> bracketed;
    for (auto& o : orders_)
      if (o->begin_updates()) bracketed.push_back(o.get());
    for (uint32_t n : records) {
      RecordPeek peek(*this, n);
      for (auto& o : orders_) {
        TableStatus r = o->appended(n);
        if (!r && st) st = r;
      }
    }
    for (Order* o : bracketed) o->end_updates();
  }
  // A shared run's records were kept locked until their entries went in.
  if (file_->shared()) file_->unlock_records(records);
  return st;
}

TableStatus WorkArea::sync_files() {
  TableStatus st;
  std::string err;
  if (!file_->sync(err)) st = TableStatus::failure(err);
  for (size_t i = 0; i < orders_.size(); ++i) {
    const std::string& f = orders_[i]->file();
    bool seen = std::any_of(orders_.begin(), orders_.begin() + long(i),
                            [&](const std::unique_ptr<Order>& o) { return o->file() == f; });
    if (seen) continue;
    TableStatus r = orders_[i]->sync();
    if (!r && st) st = r;
  }
  return st;
}

uint8_t* WorkArea::writable(TableStatus& st) {
  if (!file_) {
    st = TableStatus::failure("no table in use");
    return nullptr;
  }
  if (file_->read_only()) {
    st = TableStatus::failure(file_->path() + ": opened read-only");
    return nullptr;
  }
  if (eof_) {
    st = TableStatus::failure(file_->path() + ": no current record");
    return nullptr;
  }
  if (file_->shared() && !file_->file_locked() && !file_->record_locked(recno_)) {
    st = TableStatus::failure(file_->path() + ": record " + std::to_string(recno_) + " not locked");
    return nullptr;
  }
  if (!dirty_) {
    const uint8_t* r = current();
    std::memcpy(buf_.data(), r, buf_.size());
    if (!orders_.empty() && !bulk_ && unlisted_ != recno_) {
      Workspace::Selected g(*ws_, number_);
      for (auto& o : orders_) o->changing(recno_);
    }
    dirty_ = true;
  }
  return buf_.data();
}

RecordPeek::RecordPeek(WorkArea& area, uint32_t n)
    : area_(area), recno_(area.recno_), eof_(area.eof_), dirty_(area.dirty_) {
  area.recno_ = n ? n : area.file_->count() + 1;
  area.eof_ = n == 0;
  area.dirty_ = false;  // current() reads the stored record (or the blank one), not the buffer
}

RecordPeek::~RecordPeek() {
  area_.recno_ = recno_;
  area_.eof_ = eof_;
  area_.dirty_ = dirty_;
}

// ---------------------------------------------------------------------------------------------
// Navigation

bool WorkArea::visible() {
  if (filter_.empty()) return true;
  Workspace::Selected g(*ws_, number_);
  return filter_.test();
}

void WorkArea::place(uint32_t n) {
  flush();
  seen_at_ = 0;  // read afresh
  recno_ = n;
  eof_ = false;
  if (!relations_.empty()) sync_relations();
}

void WorkArea::place_eof() {
  flush();
  recno_ = file_->refresh_count() + 1;
  eof_ = true;
  skipped_off_ = 0;
  if (!relations_.empty()) sync_relations();
}

uint32_t WorkArea::record_count() { return file_ ? file_->refresh_count() : 0; }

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
  if (n > int64_t(count)) count = file_->refresh_count();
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
        skipped_off_ = from;
        return;
      }
    }
    return;
  }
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
  if (target <= number_ || target > Workspace::kAreas)
    return TableStatus::failure("a relation must lead to a later work area");
  if (key.empty()) return TableStatus::failure("relation without a key");
  relations_.push_back({target, std::move(key)});
  sync_relations();
  return {};
}

void WorkArea::clear_relations() { relations_.clear(); }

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
    int64_t n = k.is_num() ? int64_t(k.num()) : 0;
    t.go_to(n);
    if (!t.eof_ && !t.visible()) t.place_eof();
    t.found_ = !t.eof_;
  }
}

// ---------------------------------------------------------------------------------------------
// Orders

Order* WorkArea::order_at(int n) const {
  if (n < 1 || n > int(orders_.size())) return nullptr;
  return orders_[size_t(n - 1)].get();
}

void WorkArea::set_order(int n) { order_ = (n >= 1 && n <= int(orders_.size())) ? n : 0; }

bool WorkArea::seek_order(Order* o, const Value& key) {
  flush();
  if (!waiting_.empty()) list_waiting();
  found_ = false;
  Workspace::Selected g(*ws_, number_);
  for (uint32_t r = o->seek(key); r && !stop_requested(); r = o->next(r)) {
    place(r);
    if (!o->key_matches(key)) break;
    if (visible()) {
      bof_ = false;
      found_ = true;
      return true;
    }
  }
  place_eof();
  bof_ = false;
  found_ = false;
  return false;
}

bool WorkArea::seek(const Value& key) {
  StopRun run;
  if (!file_ || order_ == 0) {
    found_ = false;
    return false;
  }
  return seek_order(orders_[size_t(order_ - 1)].get(), key);
}

std::string WorkArea::order_name(int n) const {
  const Order* o = order_at(n);
  return o ? o->name() : std::string();
}
std::string WorkArea::order_key(int n) const {
  const Order* o = order_at(n);
  return o ? o->key_text() : std::string();
}
std::string WorkArea::order_for(int n) const {
  const Order* o = order_at(n);
  return o ? o->for_text() : std::string();
}
std::string WorkArea::order_file(int n) const {
  const Order* o = order_at(n);
  return o ? o->file() : std::string();
}
bool WorkArea::order_structural(int n) const {
  const Order* o = order_at(n);
  return o && o->structural();
}

void WorkArea::add_orders(std::vector<std::unique_ptr<Order>> orders) {
  // Structural tags come first whenever they are opened (a structural index made while listed
  // files are open goes in front of them).
  Order* controlling = order_at(order_);
  for (auto& o : orders) {
    if (o->structural()) {
      auto at = std::find_if(orders_.begin(), orders_.end(),
                             [](const std::unique_ptr<Order>& x) { return !x->structural(); });
      orders_.insert(at, std::move(o));
    } else {
      orders_.push_back(std::move(o));
    }
  }
  for (size_t i = 0; i < orders_.size(); ++i)
    if (orders_[i].get() == controlling) order_ = int(i + 1);
}

void WorkArea::close_indexes() {
  Order* controlling = order_at(order_);
  std::erase_if(orders_, [](const std::unique_ptr<Order>& o) { return !o->structural(); });
  order_ = 0;
  for (size_t i = 0; i < orders_.size(); ++i)
    if (orders_[i].get() == controlling) order_ = int(i + 1);
}

TableStatus WorkArea::open_index(std::string_view path) {
  if (!file_) return TableStatus::failure("no table in use");
  IndexDriver* d = ws_->index_driver();
  if (!d) return TableStatus::failure(std::string(path) + ": index files are not available");
  // An index file a stopped bulk run left out of date is not used until it is made again (by the
  // open that makes it).
  if (const std::optional<std::string> found = find_existing(default_name(path, ".CDX"));
      found && !ws_->finishing_run_) {
    for (const std::string& f : RunMark::left_files(file_->path()))
      if (same_file(f, *found)) return TableStatus::failure(Workspace::unfinished_run_notice(file_->path()));
  }
  std::vector<std::unique_ptr<Order>> out;
  TableStatus st = d->open_file(*this, std::string(path), out);
  if (st) add_orders(std::move(out));
  return st;
}

std::vector<std::string> WorkArea::index_file_keys(std::string_view path) {
  std::vector<std::string> keys;
  IndexDriver* d = ws_->index_driver();
  if (!file_ || !d) return keys;
  std::vector<std::unique_ptr<Order>> out;
  if (!d->open_file(*this, std::string(path), out)) return keys;
  for (const auto& o : out) keys.push_back(o->key_text());
  return keys;
}

TableStatus WorkArea::create_index(std::string_view path, std::string_view key_text) {
  StopRun run;
  if (!file_) return TableStatus::failure("no table in use");
  IndexDriver* d = ws_->index_driver();
  if (!d) return TableStatus::failure(std::string(path) + ": index files are not available");
  flush();
  std::vector<std::unique_ptr<Order>> out;
  TableStatus st = d->create(*this, std::string(path), key_text, out);
  if (st) add_orders(std::move(out));
  return st;
}

TableStatus WorkArea::index_file_tags(std::string_view path, std::vector<IndexTag>& out) {
  out.clear();
  IndexDriver* d = ws_->index_driver();
  if (!d) return TableStatus::failure(std::string(path) + ": index files are not available");
  return d->read_tags(std::string(path), out);
}

TableStatus WorkArea::create_index_tags(std::string_view path, std::span<const IndexTag> tags,
                                        std::vector<std::string>& dropped) {
  if (!file_) return TableStatus::failure("no table in use");
  IndexDriver* d = ws_->index_driver();
  if (!d) return TableStatus::failure(std::string(path) + ": index files are not available");
  flush();
  return d->create_tags(*this, std::string(path), tags, dropped);
}

TableStatus WorkArea::set_table_flags(uint8_t flags) {
  if (!file_) return TableStatus::failure("no table in use");
  std::string err;
  if (!file_->set_flags(flags, err)) return TableStatus::failure(err);
  return {};
}

// ---------------------------------------------------------------------------------------------
// Locks

bool WorkArea::lock_record(uint32_t n) {
  if (!file_) return false;
  if (n == 0) {
    if (eof_) return false;
    n = recno_;
  }
  if (!file_->shared()) return true;
  flush();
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
  if (!file_->shared() || file_->file_locked()) return true;
  return file_->record_locked(n);
}

bool WorkArea::file_locked() const { return file_ && (!file_->shared() || file_->file_locked()); }

}  // namespace dv
