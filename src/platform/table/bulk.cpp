// Work areas: whole-table rewrites (pack, zap) and bulk runs (begin_bulk, end_bulk), with the
// index files they make again from the records.
#include <algorithm>

#include "platform/table.h"
#include "platform/table/disk/dbf_file.h"
#include "platform/table/index/order.h"
#include "platform/table/rewrite/atomic_file.h"
#include "platform/table/rewrite/run_mark.h"
#include "platform/table/stop.h"

namespace dv {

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
