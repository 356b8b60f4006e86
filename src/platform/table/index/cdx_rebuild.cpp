// The compound index driver's whole-file rebuilds: the keys a bulk run takes as it writes, index
// files written anew for pack and zap (staged in the rewrite set) or made again in place for a
// shared run, the stamps of a shared run on its index files, and the orders reopened after.
#include <algorithm>
#include <functional>
#include <optional>

#include "platform/table/disk/dbf_file.h"
#include "platform/table/index/cdx_driver.h"
#include "platform/table/index/cdx_keys.h"
#include "platform/table/index/cdx_order.h"
#include "platform/table/rewrite/fault.h"
#include "platform/table/stop.h"

namespace dv {

namespace {

// The keys of a bulk run for the tags whose key is a field (FieldKey), as long as the run writes
// records 1, 2, 3 ... in turn; any other order of writes ends the taking, and the rebuild reads
// the table as usual. Tags are told by file, name, key text and length, never by their order
// objects, which an index opened or made again during the run replaces.
class CdxRunKeys : public RunKeys {
 public:
  struct Tag {
    std::string file, name, key;
    int key_len;
    FieldKey plain;
    std::unique_ptr<cdx::KeySorter> keys;
  };

  explicit CdxRunKeys(std::vector<Tag> tags) : tags_(std::move(tags)) {}

  void written(uint32_t recno, const uint8_t* rec) override {
    if (broken_) return;
    if (recno != next_) {
      broken_ = true;
      tags_.clear();  // their memory goes at once
      return;
    }
    for (Tag& t : tags_) {
      t.plain.put(rec, key_);
      t.keys->add(key_, recno);
    }
    ++next_;
  }

  // The keys of order c when every record 1..count was taken, in turn; else nullptr.
  cdx::KeySorter* keys_of(const CdxOrder& c, uint32_t count) {
    if (broken_ || next_ != count + 1) return nullptr;
    for (Tag& t : tags_)
      if (t.file == c.file() && t.name == c.name() && t.key == c.key_text() && t.key_len == c.spec().key_len)
        return t.keys.get();
    return nullptr;
  }

 private:
  std::vector<Tag> tags_;
  uint32_t next_ = 1;
  bool broken_ = false;
  uint8_t key_[cdx::kMaxKeyLen];
};

// The orders of this driver among orders (the sorters of a pass over the records share the key
// budget among them).
template <class Orders>
size_t cdx_orders(const Orders& orders) {
  return size_t(std::count_if(orders.begin(), orders.end(),
                              [](auto& o) { return dynamic_cast<const CdxOrder*>(o.get()) != nullptr; }));
}

}  // namespace

std::unique_ptr<RunKeys> CdxDriver::run_keys(WorkArea& area) {
  std::vector<CdxRunKeys::Tag> tags;
  // The budget is shared as the rebuild shares it, with every tag of the area.
  const AreaOrders of(area);
  const size_t sharing = cdx_orders(of.orders());
  for (auto& o : of.orders()) {
    auto* c = dynamic_cast<CdxOrder*>(o.get());
    if (!c) continue;
    const cdx::TagSpec spec = c->spec();
    std::optional<FieldKey> plain = FieldKey::of(area, of, spec);
    if (!plain) continue;
    tags.push_back({c->file(), c->name(), c->key_text(), spec.key_len, *plain,
                    std::make_unique<cdx::KeySorter>(spec.key_len, kKeyBudget / sharing,
                                                     scratch_beside(c->file()))});
    tags.back().keys->reserve(area.record_count());
  }
  if (tags.empty()) return nullptr;
  return std::make_unique<CdxRunKeys>(std::move(tags));
}

TableStatus CdxDriver::stage_rewrite(WorkArea& area, RewriteSet& set,
                                     const std::vector<uint32_t>& keep,
                                     std::vector<Order*>& staged, RunKeys* run) {
  return gather_keys(area, keep, run, [&](const std::string& path, const std::vector<FileTag>& tags) {
    std::string temp = set.stage(path);
    cdx::IndexWriter w(temp);
    for (const FileTag& t : tags)
      if (cdx::Status s = w.add_tag(static_cast<CdxOrder*>(t.order)->spec(), *t.keys); !s)
        return TableStatus::failure(path + ": cannot write the index file");
    if (cdx::Status s = w.commit(); !s) return TableStatus::failure(path + ": cannot write the index file");
    for (const FileTag& t : tags) staged.push_back(t.order);
    return TableStatus::success();
  });
}

std::vector<cdx::Index*> CdxDriver::files_of(WorkArea& area) {
  std::vector<cdx::Index*> files;
  for (auto& o : AreaOrders(area).orders())
    if (auto* c = dynamic_cast<CdxOrder*>(o.get());
        c && std::find(files.begin(), files.end(), &c->index()) == files.end())
      files.push_back(&c->index());
  return files;
}

TableStatus CdxDriver::begin_run(WorkArea& area) {
  for (cdx::Index* ix : files_of(area))
    if (cdx::Status s = ix->begin_run(); !s && !s.stale) return status_of(s);
  return {};
}

void CdxDriver::end_run(WorkArea& area, bool made) {
  for (cdx::Index* ix : files_of(area)) ix->end_run(made);
}

TableStatus CdxDriver::rebuild_in_place(WorkArea& area, RunKeys* run, std::vector<Order*>& done) {
  std::vector<uint32_t> all(AreaOrders(area).file().count());
  for (uint32_t i = 0; i < all.size(); ++i) all[i] = i + 1;
  return gather_keys(area, all, run, [&](const std::string&, const std::vector<FileTag>& tags) {
    // One update of the file for all its tags: its other opens see the change counter move once.
    // (A file out of date, which a stopped run left, is refused: it waits for an exclusive open.)
    cdx::Index& ix = static_cast<CdxOrder*>(tags.front().order)->index();
    if (cdx::Status s = ix.begin_update(); !s) return status_of(s);
    TableStatus st;
    for (const FileTag& t : tags) {
      fault_point("index rebuild");
      if (st) st = static_cast<CdxOrder*>(t.order)->rebuild_from(*t.keys);
      if (st) done.push_back(t.order);
    }
    cdx::Status e = ix.end_update();
    return st ? status_of(e) : st;
  });
}

TableStatus CdxDriver::gather_keys(WorkArea& area, const std::vector<uint32_t>& keep, RunKeys* run,
                                   const std::function<TableStatus(const std::string& path,
                                                                   const std::vector<FileTag>& tags)>& put) {
  struct Tag {
    CdxOrder* order;
    cdx::KeySorter* taken;                  // the run's keys, or null: read below into `read`
    std::unique_ptr<cdx::KeySorter> read;
    std::optional<FieldKey> plain;          // read from the record bytes
    cdx::KeySorter& keys() { return taken ? *taken : *read; }
  };
  struct Job {
    std::string path;
    std::vector<Tag> tags;
  };
  // The keys a bulk run took serve when it wrote every record of the table, in turn.
  auto* run_keys = dynamic_cast<CdxRunKeys*>(run);
  const AreaOrders of(area);
  DbfFile& file = of.file();
  const bool whole = !keep.empty() && keep.back() == keep.size() && keep.size() == file.count();
  std::vector<Job> jobs;
  bool all_plain = true, to_read = false;
  const size_t sharing = cdx_orders(of.orders());
  for (auto& o : of.orders()) {
    auto* c = dynamic_cast<CdxOrder*>(o.get());
    if (!c) continue;
    auto j = std::find_if(jobs.begin(), jobs.end(), [&](const Job& x) { return x.path == c->file(); });
    if (j == jobs.end()) {
      jobs.push_back({c->file(), {}});
      j = jobs.end() - 1;
    }
    Tag t{c, run_keys && whole ? run_keys->keys_of(*c, uint32_t(keep.size())) : nullptr, nullptr, std::nullopt};
    if (!t.taken) {
      t.read = std::make_unique<cdx::KeySorter>(c->spec().key_len, kKeyBudget / sharing,
                                                scratch_beside(c->file()));
      t.read->reserve(keep.size());
      t.plain = FieldKey::of(area, of, c->spec());
      to_read = true;
      all_plain = all_plain && t.plain;
    }
    j->tags.push_back(std::move(t));
  }
  if (jobs.empty()) return {};
  Workspace::Selected sel(ws_, area.number());
  file.release_pages();  // a read before may have left its pages anywhere in the table
  uint8_t k[cdx::kMaxKeyLen];
  auto take = [&](const uint8_t* rec, uint32_t n) {
    for (Job& j : jobs)
      for (Tag& t : j.tags) {
        if (t.taken) continue;
        if (t.plain) {
          t.plain->put(rec, k);
          t.read->add(k, n);
        } else if (const std::string* e = t.order->entry_key()) {
          t.read->add(e->data(), n);
        }
      }
  };
  if (!to_read) {
    // every key was taken by the run
  } else if (all_plain) {
    // Every key from the record bytes: the records are read in pieces of a few hundred KB,
    // each piece the span of the file from one kept record to a later one.
    const size_t len = file.header().record_len;
    const size_t room = std::max<size_t>(1, (size_t(256) << 10) / len);
    std::vector<uint8_t> piece(room * len);
    std::string err;
    for (size_t i = 0; i < keep.size();) {
      const uint32_t first = keep[i];
      size_t end = i + 1;
      while (end < keep.size() && keep[end] - first < room) ++end;
      if (!file.read_records(first, keep[end - 1] - first + 1, piece.data(), err))
        return TableStatus::failure(err);
      for (; i < end; ++i) {
        if (stop_requested()) return TableStatus::stop("stopped");
        take(piece.data() + size_t(keep[i] - first) * len, uint32_t(i + 1));
      }
    }
  } else {
    try {
      BulkRead bulk(&file);
      for (size_t i = 0; i < keep.size(); ++i) {
        if (stop_requested()) return TableStatus::stop("stopped");
        area.go_to(keep[i]);
        take(of.current_record(), uint32_t(i + 1));
      }
    } catch (const EvalError& e) {
      return TableStatus::failure(jobs.front().path + ": " + e.what());
    }
  }
  file.release_pages();  // the keys are taken; the sorts want the memory
  std::vector<FileTag> tags;
  for (Job& j : jobs) {
    tags.clear();
    for (Tag& t : j.tags) tags.push_back({t.order, &t.keys()});
    if (TableStatus st = put(j.path, tags); !st) return st;
  }
  return {};
}

TableStatus CdxDriver::reopen(WorkArea& area, const std::vector<Order*>& staged) {
  std::vector<std::pair<std::string, bool>> files;
  for (Order* o : staged)
    if (std::none_of(files.begin(), files.end(), [&](const auto& f) { return f.first == o->file(); }))
      files.emplace_back(o->file(), o->structural());
  TableStatus st;
  std::vector<std::unique_ptr<Order>> fresh;
  for (const auto& [path, structural] : files) {
    TableStatus r = open_path(area, path, structural, fresh);
    if (!r && st) st = r;
  }
  AreaOrders(area).edit([&](std::unique_ptr<Order>& slot) {
    if (std::find(staged.begin(), staged.end(), slot.get()) == staged.end()) return;
    auto it = std::find_if(fresh.begin(), fresh.end(), [&](const std::unique_ptr<Order>& f) {
      return f && f->file() == slot->file() && f->name() == slot->name();
    });
    if (it == fresh.end()) slot.reset();  // its file could not be read again
    else slot = std::move(*it);
  });
  return st;
}

}  // namespace dv
