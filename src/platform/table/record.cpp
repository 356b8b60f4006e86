// Work areas: field values of the current record, the delete mark, memos, the write path that
// takes a changed record and its index entries to disk, appending and committing.
#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/table.h"
#include "platform/table/rewrite/fault.h"
#include "platform/table/disk/dbf_file.h"
#include "platform/table/disk/field_codec.h"
#include "platform/table/index/order.h"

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

}  // namespace dv
