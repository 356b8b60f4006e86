// Work areas: field values of the current record, the delete mark, appending, committing, memos,
// pack and zap.
#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/table.h"
#include "platform/table/rewrite/atomic_file.h"
#include "platform/table/disk/dbf_file.h"
#include "platform/table/disk/field_codec.h"
#include "platform/table/index/order.h"
#include "platform/table/stop.h"

namespace dv {

namespace {

void set_text(Value& out, const uint8_t* p, size_t n) {
  if (out.type() == Type::Char) {
    out.str().assign(reinterpret_cast<const char*>(p), n);
  } else {
    out = Value::text(std::string(reinterpret_cast<const char*>(p), n));
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reading

std::string_view WorkArea::raw(int i) {
  const uint8_t* r = current() + offsets_[size_t(i)];
  return {reinterpret_cast<const char*>(r), size_t(fields_[size_t(i)].width)};
}

bool WorkArea::deleted() { return file_ && current()[0] == '*'; }

TableStatus WorkArea::get(int i, Value& out) {
  if (!file_ || i < 0 || i >= int(fields_.size())) return TableStatus::failure("no such field");
  const FieldSpec& f = fields_[size_t(i)];
  const uint8_t* p = current() + offsets_[size_t(i)];
  const size_t w = size_t(f.width);
  switch (f.type) {
    case 'C':
      set_text(out, p, w);
      return {};
    case 'N':
    case 'F':
      out.set_number(codec::parse_number({reinterpret_cast<const char*>(p), w}), f.width, f.decimals);
      return {};
    case 'D':
      out.set_date(codec::day_from_stored({reinterpret_cast<const char*>(p), w}));
      return {};
    case 'L':
      out.set_logic(codec::logical_true(p[0]));
      return {};
    case 'M': {
      std::string text;
      TableStatus st = read_memo(i, text);
      if (!st) return st;
      out = Value::memo(std::move(text));
      return {};
    }
    default:
      set_text(out, p, w);
      return {};
  }
}

Value WorkArea::get(int i) {
  Value v;
  TableStatus st = get(i, v);
  if (!st) throw EvalError(st.message);
  return v;
}

TableStatus WorkArea::read_memo(int i, std::string& out) {
  out.clear();
  if (!file_ || i < 0 || i >= int(fields_.size())) return TableStatus::failure("no such field");
  const FieldSpec& f = fields_[size_t(i)];
  const uint8_t* p = current() + offsets_[size_t(i)];
  uint32_t block = 0;
  const codec::MemoPointer kind = codec::read_memo_pointer(p, uint32_t(f.width), block);
  if (kind == codec::MemoPointer::None) return {};
  if (kind != codec::MemoPointer::Block) {
    std::string_view held(reinterpret_cast<const char*>(p), size_t(f.width));
    while (!held.empty() && (held.front() == ' ' || held.front() == 0)) held.remove_prefix(1);
    while (!held.empty() && (held.back() == ' ' || held.back() == 0)) held.remove_suffix(1);
    return TableStatus::failure(file_->path() + ": record " + std::to_string(recno_) + ", field " +
                                f.name + ": memo pointer \"" + std::string(held) + "\" " +
                                (kind == codec::MemoPointer::TooLarge
                                     ? "is beyond the largest block number"
                                     : "is not a block number"));
  }
  MemoFile* m = file_->memo();
  if (!m) return TableStatus::failure(file_->path() + ": no memo file");
  std::string err;
  if (!m->read(block, out, err)) return TableStatus::failure(err);
  return {};
}

// ---------------------------------------------------------------------------------------------
// Writing

TableStatus WorkArea::value_fits(int i, const Value& v, char* numbuf) const {
  if (!file_ || i < 0 || i >= int(fields_.size())) return TableStatus::failure("no such field");
  const FieldSpec& f = fields_[size_t(i)];
  auto mismatch = [&] {
    return TableStatus::failure("type mismatch: field " + f.name + " is of type " +
                                std::string(1, f.type));
  };
  char own[32];
  switch (f.type) {
    case 'N':
    case 'F':
      if (!v.is_num()) return mismatch();
      if (!codec::format_number(v.num(), f.width, f.decimals, numbuf ? numbuf : own))
        return TableStatus::failure("numeric overflow in field " + f.name);
      break;
    case 'D':
      if (!v.is_date()) return mismatch();
      break;
    case 'L':
      if (!v.is_logic()) return mismatch();
      break;
    default:  // C, M and the types stored as text
      if (!v.is_text()) return mismatch();
      break;
  }
  return {};
}

TableStatus WorkArea::put(int i, const Value& v) {
  // Check the value before the record is touched.
  char numbuf[32];
  if (TableStatus fits = value_fits(i, v, numbuf); !fits) return fits;
  const FieldSpec& f = fields_[size_t(i)];
  if (f.type == 'M') return write_memo(i, v.str());
  TableStatus st;
  uint8_t* rec = writable(st);
  if (!rec) return st;
  uint8_t* p = rec + offsets_[size_t(i)];
  const size_t w = size_t(f.width);
  switch (f.type) {
    case 'N':
    case 'F':
      std::memcpy(p, numbuf, w);
      break;
    case 'D':
      codec::stored_from_day(v.day(), reinterpret_cast<char*>(p));
      break;
    case 'L':
      p[0] = v.logic_value() ? 'T' : 'F';
      break;
    default: {
      const std::string& s = v.str();
      size_t n = std::min(w, s.size());
      std::memcpy(p, s.data(), n);
      std::memset(p + n, ' ', w - n);
      break;
    }
  }
  return {};
}

TableStatus WorkArea::put_text(int i, std::string_view text) {
  if (!file_ || i < 0 || i >= int(fields_.size())) return TableStatus::failure("no such field");
  const FieldSpec& f = fields_[size_t(i)];
  if (f.type == 'M') return write_memo(i, text);
  std::vector<uint8_t> tmp(size_t(f.width));
  std::string err;
  if (!codec::encode_text(f.name, f.type, f.width, f.decimals, text, tmp.data(), err)) return TableStatus::failure(err);
  TableStatus st;
  uint8_t* rec = writable(st);
  if (!rec) return st;
  std::memcpy(rec + offsets_[size_t(i)], tmp.data(), tmp.size());
  return {};
}

TableStatus WorkArea::set_deleted(bool on) {
  TableStatus st;
  uint8_t* rec = writable(st);
  if (!rec) return st;
  rec[0] = on ? '*' : ' ';
  return {};
}

TableStatus WorkArea::write_memo(int i, std::string_view text) {
  if (!file_ || i < 0 || i >= int(fields_.size())) return TableStatus::failure("no such field");
  const FieldSpec& f = fields_[size_t(i)];
  MemoFile* m = file_->memo();
  if (!m) return TableStatus::failure(file_->path() + ": no memo file");
  TableStatus st;
  uint8_t* rec = writable(st);
  if (!rec) return st;
  // The record as stored keeps pointing at its old memo until the record itself is written, so
  // that a stop in between leaves record and memo old together: a changed text goes to new blocks.
  // Only blocks written for this change, which no stored record points at, may be used again.
  uint8_t* p = rec + offsets_[size_t(i)];
  const uint32_t old = codec::memo_block(p, uint32_t(f.width));
  const uint8_t* stored = file_->record(recno_);
  const bool unstored = old != 0 && stored &&
                        old != codec::memo_block(stored + offsets_[size_t(i)], uint32_t(f.width));
  uint32_t now = 0;
  std::string err;
  if (!m->write(unstored ? old : 0, text, now, err)) return TableStatus::failure(err);
  codec::put_memo_block(p, uint32_t(f.width), now);
  return {};
}

// ---------------------------------------------------------------------------------------------
// Appending, committing

TableStatus WorkArea::append_blank() {
  ws_->net_error_ = false;
  if (!file_) return TableStatus::failure("no table in use");
  if (file_->read_only()) return TableStatus::failure(file_->path() + ": opened read-only");
  TableStatus st;
  // A program's appends made back to back (the record left was appended a moment ago) put their
  // entries in together, a few at a time: each update of an index file takes its lock, and other
  // copies wait for it (see table.h).
  constexpr size_t kRunMost = 16;
  constexpr auto kRunGap = std::chrono::milliseconds(2);
  batch_next_ = file_->shared() && unlisted_ != 0 && unlisted_ == recno_ && !orders_.empty() && !bulk_ &&
                waiting_.size() + 1 < kRunMost && std::chrono::steady_clock::now() - appended_at_ < kRunGap;
  const bool flushed = flush(&st);
  batch_next_ = false;
  if (!flushed) return st;
  std::vector<uint32_t> held = file_->locked_records();
  for (uint32_t r : held)
    if (std::find(waiting_.begin(), waiting_.end(), r) == waiting_.end()) file_->unlock_record(r);
  uint32_t recno = 0;
  std::string err;
  switch (file_->begin_append(recno, err)) {
    case DbfFile::Begin::Refused:
      ws_->net_error_ = true;
      return TableStatus::failure(file_->path() + ": append lock refused");
    case DbfFile::Begin::Error:
      return TableStatus::failure(err);
    case DbfFile::Begin::Ok:
      break;
  }
  // An exclusive open keeps the record back with its other appends (DbfFile::write_tail).
  bool ok = file_->write_appended(recno, blank_.data(), err, true);
  if (ok) {
    appended_at_ = std::chrono::steady_clock::now();
    recno_ = recno;
    eof_ = bof_ = found_ = false;
    // Its entries go in when it is left, with the keys it then holds (flush).
    if (!orders_.empty() && !bulk_) unlisted_ = recno;
    if (file_->tail_full()) {
      TableStatus r = list_waiting();
      if (!r && st) st = r;
    }
  }
  file_->end_append();
  if (!ok) return TableStatus::failure(err);
  if (!relations_.empty()) sync_relations();
  return st;
}

TableStatus WorkArea::append_patiently() {
  // Bulk appends wait a little longer (about two seconds) for an append lock that another
  // program holds (append_blank itself waits out a moment).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    TableStatus st = append_blank();
    if (st || !ws_->net_error_ || std::chrono::steady_clock::now() >= until) return st;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TableStatus WorkArea::commit() {
  if (!file_) return {};
  TableStatus st;
  flush(&st);
  if (st && !write_error_.empty()) st = TableStatus::failure(write_error_);
  write_error_.clear();
  if (TableStatus w = list_waiting(); !w && st) st = w;
  TableStatus r = sync_files();
  return st ? r : st;
}

// ---------------------------------------------------------------------------------------------
// Pack and zap

TableStatus WorkArea::pack() {
  StopRun run;
  if (!file_) return TableStatus::failure("no table in use");
  if (file_->shared() || file_->read_only())
    return TableStatus::failure(file_->path() + ": pack needs exclusive use");
  TableStatus st;
  if (!flush(&st)) return st;
  if (st = list_waiting(); !st) return st;
  std::vector<uint32_t> keep;
  std::string err;
  if (!file_->keep_for_pack(keep, err)) return TableStatus::failure(err);
  TableStatus r = rewrite(keep, false);
  return r ? st : r;
}

TableStatus WorkArea::zap() {
  if (!file_) return TableStatus::failure("no table in use");
  if (file_->shared() || file_->read_only())
    return TableStatus::failure(file_->path() + ": zap needs exclusive use");
  dirty_ = false;
  unlisted_ = 0;
  waiting_.clear();  // written with the old file, and gone with it
  return rewrite({}, true);
}

TableStatus WorkArea::rewrite(const std::vector<uint32_t>& keep, bool new_memo) {
  RewriteSet set(file_->path());
  std::string err;
  AtomicFile table, memo;
  if (!file_->write_rewrite(set.stage(file_->path()), table, keep, err))
    return TableStatus::failure(err);
  if (new_memo && file_->memo() &&
      !file_->write_empty_memo(set.stage(file_->memo()->path()), memo, err))
    return TableStatus::failure(err);
  std::vector<Order*> staged;
  IndexDriver* d = ws_->index_driver();
  if (d && !orders_.empty()) {
    TableStatus st = d->stage_rewrite(*this, set, keep, staged);
    if (!st && !st.stopped) {
      go_top();
      return st;
    }
  }
  if (stop_latched()) {
    go_top();
    return TableStatus::stop(file_->path() + ": pack stopped, the table is unchanged");
  }
  TableStatus st = set.commit();
  if (!set.committed()) {
    go_top();
    return st;
  }
  table.disown();
  memo.disown();
  if (!file_->switch_to(table.release_fd(), new_memo, err) && st) st = TableStatus::failure(err);
  eof_ = true;
  recno_ = 0;
  TableStatus r = reopen_orders(d, staged);
  if (!r && st) st = r;
  go_top();
  return st;
}

TableStatus WorkArea::reopen_orders(IndexDriver* d, const std::vector<Order*>& staged) {
  TableStatus st;
  // Orders of another driver are built again from the records.
  std::vector<Order*> others;
  for (auto& o : orders_)
    if (std::find(staged.begin(), staged.end(), o.get()) == staged.end()) others.push_back(o.get());
  if (d && !staged.empty()) {
    TableStatus r = d->reopen(*this, staged);
    if (!r && st) st = r;
  }
  if (!others.empty()) {
    Workspace::Selected g(*ws_, number_);
    for (Order* o : others) {
      TableStatus r = o->rebuild();
      if (!r && st) st = r;
    }
  }
  return st;
}

// ---------------------------------------------------------------------------------------------
// Bulk changes

bool WorkArea::mark_run(std::string& err) {
  if (mark_ || orders_.empty()) return true;
  std::vector<std::string> files;
  for (const auto& o : orders_)
    if (std::find(files.begin(), files.end(), o->file()) == files.end()) files.push_back(o->file());
  auto mark = std::make_unique<RunMark>();
  if (!mark->set(file_->path(), files, err)) return false;
  mark_ = std::move(mark);
  // Other opens of a shared table learn of the run from its index files, at their next use of
  // them: they are stamped before the first record changes.
  if (IndexDriver* d = ws_->index_driver(); d && file_->shared()) {
    if (TableStatus st = d->begin_run(*this); !st) {
      err = st.message;
      end_mark(true);
      return false;
    }
  }
  return true;
}

void WorkArea::end_mark(bool exact) {
  if (!mark_) return;
  if (IndexDriver* d = ws_->index_driver(); d && file_ && file_->shared()) d->end_run(*this, exact);
  if (exact) mark_->clear();
  mark_.reset();
}

bool WorkArea::begin_bulk() {
  if (!file_ || file_->read_only() || !file_locked()) return false;
  if (bulk_) return true;
  flush();
  std::string err;
  if (!mark_run(err)) return false;
  list_waiting();
  file_->refresh_count();
  file_->hold_writes();
  file_->begin_bulk_read();
  if (IndexDriver* d = ws_->index_driver(); d && !orders_.empty()) run_keys_ = d->run_keys(*this);
  bulk_ = true;
  return true;
}

TableStatus WorkArea::end_bulk() {
  if (!bulk_) return {};
  TableStatus st;
  flush(&st);
  bulk_ = false;
  file_->end_bulk_read();
  std::string err;
  if (!file_->write_held(err) && st) st = TableStatus::failure(err);
  // The indexes are made again from what the table holds, also after a failed write.
  TableStatus r = rebuild_indexes(run_keys_.get());
  run_keys_.reset();
  end_mark(bool(r));
  return st ? r : st;
}

TableStatus WorkArea::rebuild_indexes(RunKeys* run) {
  if (orders_.empty()) return {};
  StopHold finishing;  // the indexes must come to match the table
  TableStatus st;
  flush(&st);
  if (st) st = list_waiting();
  if (!st) return st;
  const uint32_t at = recno_;
  const bool eof = eof_, bof = bof_, found = found_;
  std::vector<uint32_t> all(file_->count());
  for (uint32_t i = 0; i < all.size(); ++i) all[i] = i + 1;
  IndexDriver* d = ws_->index_driver();
  std::vector<Order*> staged;
  if (file_->shared()) {
    // Other programs have the index files open: they are made again in place.
    all = {};
    if (d) st = d->rebuild_in_place(*this, run, staged);
    Workspace::Selected g(*ws_, number_);
    for (auto& o : orders_)
      if (st && std::find(staged.begin(), staged.end(), o.get()) == staged.end()) st = o->rebuild();
  } else {
    RewriteSet set(file_->path());
    if (d) st = d->stage_rewrite(*this, set, all, staged, run);
    if (st && !staged.empty()) st = set.commit();
    if (!set.committed()) staged.clear();
    all = {};
    // A set that was not committed left the index files as they were: nothing is built in place.
    if (st) st = reopen_orders(d, staged);
  }
  recno_ = at;
  eof_ = eof;
  bof_ = bof;
  found_ = found;
  if (!relations_.empty()) sync_relations();
  return st;
}

TableStatus WorkArea::index_appended(uint32_t first) {
  StopHold finishing;  // the orders must take every record appended
  const uint32_t count = file_->count();
  if (orders_.empty() || first == 0 || first > count) return {};
  // One by one while they are few beside the table (a key put into its place costs about as much
  // as sixteen keys of a build).
  if (uint64_t(count - first + 1) * 16 > count) return rebuild_indexes();
  TableStatus st;
  const uint32_t at = recno_;
  const bool eof = eof_, bof = bof_;
  Workspace::Selected g(*ws_, number_);
  for (uint32_t n = first; n <= count; ++n) {
    place(n);
    for (auto& o : orders_) {
      TableStatus r = o->appended(n);
      if (!r && st) st = r;
    }
  }
  recno_ = at;
  eof_ = eof;
  bof_ = bof;
  if (!relations_.empty()) sync_relations();
  return st;
}

}  // namespace dv
