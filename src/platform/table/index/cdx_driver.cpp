// The compound index driver: index files opened, created and replaced for work areas, and their
// tags built from the records. Its orders are in cdx_order.cpp, its whole-file rebuilds in
// cdx_rebuild.cpp, and the key bytes they take from records in cdx_keys.cpp.
#include "platform/table/index/cdx_driver.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>

#include "platform/expr.h"
#include "platform/files.h"
#include "platform/table/cdx/cdx.h"
#include "platform/table/disk/dbf_file.h"
#include "platform/table/index/cdx_keys.h"
#include "platform/table/index/cdx_order.h"
#include "platform/table/rewrite/run_mark.h"
#include "platform/table/stop.h"

namespace dv {

namespace {

// ".cdx" in the letter case of the table's extension (lower case when it has any lower case
// letter, as files written by tools that use lower case extensions have).
std::string index_ext_for(const std::string& table_path) {
  std::string ext = split_name(table_path).ext;
  bool lower = std::any_of(ext.begin(), ext.end(), [](char c) { return std::islower(uint8_t(c)); });
  return lower ? ".cdx" : ".CDX";
}

std::string with_default_ext(const std::string& path, const std::string& table_path) {
  std::string name = native_path(path);
  if (split_name(name).ext.empty()) name += index_ext_for(table_path);
  return name;
}

cdx::Access access_for(const WorkArea& area) {
  if (area.read_only()) return cdx::Access::ReadOnly;
  return area.shared() ? cdx::Access::Shared : cdx::Access::Exclusive;
}

}  // namespace

TableStatus CdxDriver::open_path(WorkArea& area, const std::string& path, bool structural,
                                 std::vector<std::unique_ptr<Order>>& out) {
  std::string err;
  bool damaged = false;
  // A file that an area of the workspace has open already (a structural index listed again, one
  // file in the lists of two areas on one table) is shared by its orders: two opens of it would
  // each wait on the other's update lock, while one open's updates nest.
  std::shared_ptr<cdx::Index> ix = open_already(path, access_for(area));
  if (!ix) ix = cdx::Index::open(path, access_for(area), &err, &damaged);
  // A structural index whose own bytes are damaged: the table still opens, without its orders,
  // so that the index can be made again; nothing is written to the file meanwhile. The user is
  // told, as for a missing one.
  if (!ix && structural && damaged) {
    area.workspace().post_notice("Structural index " + file_name_of(path) +
                                 " is damaged: build it again (Create > Index)");
    return {};
  }
  if (!ix) return TableStatus::failure(err.empty() ? path + ": cannot be opened" : err);
  // Other opens' bulk runs are watched through their marks (Exclusive opens have none beside).
  if (ix->access() != cdx::Access::Exclusive && !ix->has_run_check()) {
    auto watch = std::make_shared<RunWatch>(area.path(), path);
    ix->set_run_check([watch] {
      switch (watch->state()) {
        case RunWatch::State::Running: return cdx::RunState::Running;
        case RunWatch::State::Stopped: return cdx::RunState::Stopped;
        case RunWatch::State::None: break;
      }
      return cdx::RunState::None;
    });
  }
  WorkArea* at = &area;
  const std::function<void()> tell = [at] { AreaOrders(*at).tell_unfinished_run(); };
  Workspace::Selected sel(ws_, area.number());
  std::vector<std::unique_ptr<Order>> made;
  for (int i = 0; i < ix->tag_count(); ++i) {
    cdx::TagInfo info = ix->tag(i);
    auto bad = [&](const std::string& why) {
      return TableStatus::failure(path + ": tag " + info.name + ": " + why);
    };
    SyntaxError se;
    std::optional<Expr> key = Expr::compile(info.key_expr, Origin::User, &se);
    if (!key) return bad("key expression not valid: " + se.message);
    std::optional<Expr> cond;
    if (!info.for_expr.empty()) {
      cond = Expr::compile(info.for_expr, Origin::User, &se);
      if (!cond) return bad("FOR expression not valid: " + se.message);
    }
    std::optional<KeyType> type;
    try {
      type = key_type_of(key->eval());
    } catch (const EvalError& e) {
      return bad(std::string("key expression not valid: ") + e.what());
    }
    if (!type) return bad("key expression not valid");
    if (std::optional<int> w = fixed_key_width(area, *key, *type); w && *w != info.key_len)
      return bad("key length " + std::to_string(info.key_len) + " does not fit the key expression " +
                 info.key_expr + " (" + std::to_string(*w) +
                 " bytes on this table)");
    ix->set_key_type(i, *type);
    made.push_back(std::make_unique<CdxOrder>(area, ix, info, *type, std::move(*key),
                                              std::move(cond), path, structural, tell));
  }
  for (auto& o : made) out.push_back(std::move(o));
  return {};
}

TableStatus CdxDriver::open_structural(WorkArea& area, std::vector<std::unique_ptr<Order>>& out) {
  std::string name = with_extension(area.path(), index_ext_for(area.path()));
  std::optional<std::string> found = find_existing(name);
  // A table whose structural index file is gone still opens (without its orders), so that the
  // index can be made again; the user is told once.
  if (!found) {
    area.workspace().post_notice("Structural index " + file_name_of(name) + " not found");
    return {};
  }
  return open_path(area, *found, true, out);
}

TableStatus CdxDriver::open_file(WorkArea& area, const std::string& path,
                                 std::vector<std::unique_ptr<Order>>& out) {
  std::string name = with_default_ext(path, area.path());
  std::optional<std::string> found = find_existing(name);
  if (!found) return TableStatus::failure(name + ": file not found");
  return open_path(area, *found, false, out);
}

std::shared_ptr<cdx::Index> CdxDriver::open_already(const std::string& path, cdx::Access access) {
  for (int n = 1; n <= Workspace::kAreas; ++n) {
    WorkArea& a = ws_.area(n);
    if (!a.used()) continue;
    for (const auto& o : AreaOrders(a).orders()) {
      auto* c = dynamic_cast<CdxOrder*>(o.get());
      // By the file each has open, not by name: a rebuilt index is a new file under the old name.
      if (c && c->index().access() == access && c->index().is_file(path)) return c->shared_index();
    }
  }
  return nullptr;
}

std::vector<CdxDriver::Closed> CdxDriver::close_everywhere(const std::string& path) {
  std::vector<Closed> closed;
  for (int n = 1; n <= Workspace::kAreas; ++n) {
    WorkArea& a = ws_.area(n);
    if (!a.used() || a.order_count() == 0) continue;
    Closed c{n, false, 0};
    bool dropped = false;
    int at = 0;
    AreaOrders(a).edit([&](std::unique_ptr<Order>& slot) {
      ++at;
      if (!same_file(slot->file(), path)) return;
      c.structural = slot->structural();
      if (at == a.order()) c.controlling = at;
      slot.reset();
      dropped = true;
    });
    if (dropped) closed.push_back(c);
  }
  return closed;
}

void CdxDriver::reopen(const std::vector<Closed>& closed, const std::string& path) {
  for (const Closed& c : closed) {
    WorkArea& a = ws_.area(c.area);
    std::vector<std::unique_ptr<Order>> out;
    if (!open_path(a, path, c.structural, out)) continue;
    a.add_orders(std::move(out));
    if (c.controlling) a.set_order(c.controlling);
  }
}

bool is_structural_name(const std::string& index, const std::string& table) {
  return upper_text(split_name(index).base) == upper_text(split_name(table).base) &&
         same_file(dir_of(index), dir_of(table));
}

TableStatus CdxDriver::create(WorkArea& area, const std::string& path, std::string_view key_text,
                              std::vector<std::unique_ptr<Order>>& out) {
  std::string name = name_for_create(with_default_ext(path, area.path()));
  NameParts parts = split_name(name);
  bool structural = is_structural_name(name, area.path());
  if (area.read_only()) return TableStatus::failure(area.path() + ": opened read-only");

  Workspace::Selected sel(ws_, area.number());
  SyntaxError se;
  std::optional<Expr> key = Expr::compile(key_text, Origin::User, &se);
  if (!key) return TableStatus::failure(name + ": key expression not valid: " + se.message);

  cdx::TagSpec spec;
  spec.name = upper_text(parts.base).substr(0, cdx::kMaxTagName);
  spec.key_expr = std::string(key_text);
  Value v = key->eval();  // on the current record (blank at end of file)
  std::optional<KeyType> type = key_type_of(v);
  if (!type || *type == KeyType::Logical)
    return TableStatus::failure(name + ": key expression not valid");
  spec.type = *type;
  // A character key takes the length of the longest value it gives over the records (at least
  // its length on the current record); shorter values are padded with blanks, as the keys of
  // records written later are padded or cut to that length.
  const size_t current_len = *type == KeyType::Character ? v.str().size() : 8;
  spec.key_len = int(std::clamp(current_len, size_t(1), size_t(cdx::kMaxKeyLen) + 1));

  // The keys of every record, read in record order; the area returns to its record after. When a
  // character value turns out longer than the length in use, the keys are read again at the
  // longest length seen.
  uint32_t was = area.recno();
  bool was_eof = area.eof();
  uint32_t count = area.record_count();
  std::optional<cdx::KeySorter> keys;
  std::optional<BulkRead> bulk(std::in_place, &AreaOrders(area).file());
  for (;;) {
    if (spec.type == KeyType::Character) {
      if (spec.key_len > cdx::kMaxKeyLen) {
        area.go_to(was_eof ? 0 : int64_t(was));
        return TableStatus::failure(name + ": index key longer than 240 bytes");
      }
    }
    if (cdx::Status s = cdx::check_spec(spec); !s) return status_of(s);
    keys.emplace(spec.key_len, kKeyBudget, scratch_beside(name));
    keys->reserve(count);
    size_t longest = current_len;
    uint8_t k[cdx::kMaxKeyLen];
    for (uint32_t n = 1; n <= count; ++n) {
      if (stop_requested()) {
        area.go_to(was_eof ? 0 : int64_t(was));
        return TableStatus::stop(name + ": index build stopped, nothing changed");
      }
      area.go_to(n);
      key->eval(v);
      std::optional<KeyType> t = key_type_of(v);
      if (t != spec.type) {
        area.go_to(was_eof ? 0 : int64_t(was));
        return TableStatus::failure(name + ": key expression type changed at record " +
                                    std::to_string(n));
      }
      if (spec.type == KeyType::Character) longest = std::max(longest, v.str().size());
      put_key(spec, v, k);
      keys->add(k, n);
    }
    if (longest == 0) {
      area.go_to(was_eof ? 0 : int64_t(was));
      return TableStatus::failure(name + ": index key is empty");
    }
    if (longest <= size_t(spec.key_len)) break;
    spec.key_len = int(std::min(longest, size_t(cdx::kMaxKeyLen) + 1));
  }
  bulk.reset();
  area.go_to(was_eof ? 0 : int64_t(was));

  // The old file closes everywhere in this workspace and is replaced under its use lock, which no
  // other open of it may hold. The new file is written aside and put in place through a rewrite
  // set (synced, and completed by the next open after a crash). Refused, or when the new file
  // cannot be written, the areas get their orders of the old file back.
  std::vector<Closed> closed = close_everywhere(name);
  {
    cdx::ReplaceLock lock(name);
    if (!lock.held()) {
      reopen(closed, name);
      return status_of(cdx::Status::failure(lock.error()));
    }
    RewriteSet set(area.path());
    const std::string temp = set.stage(name);
    cdx::Status s;
    {
      cdx::IndexWriter writer(temp);
      s = writer.add_tag(spec, *keys);
      if (s) s = writer.commit();
    }
    if (!s) {
      for (size_t at; (at = s.message.find(temp)) != std::string::npos;) s.message.replace(at, temp.size(), name);
      reopen(closed, name);
      return status_of(s);
    }
    if (TableStatus st = set.commit(); !st) {
      reopen(closed, name);
      return st;
    }
  }
  if (structural) {
    TableStatus st = area.set_table_flags(uint8_t(area.table_flags() | 0x01));
    if (!st) return st;
  }
  return open_path(area, name, structural, out);
}

TableStatus CdxDriver::read_tags(const std::string& path, std::vector<IndexTag>& out) {
  std::string err;
  std::unique_ptr<cdx::Index> ix = cdx::Index::open(path, cdx::Access::ReadOnly, &err);
  if (!ix) return TableStatus::failure(err.empty() ? path + ": cannot be opened" : err);
  for (int i = 0; i < ix->tag_count(); ++i) {
    cdx::TagInfo t = ix->tag(i);
    out.push_back({t.name, t.key_expr, t.for_expr, t.unique, t.descending});
  }
  return {};
}

namespace {

// Builds each tag whose key and FOR texts compile and give usable keys into writer, one tag at a
// time (its keys collected, written and let go before the next), from the records load makes
// current in turn: load(0) the blank record (it decides each key's type and length), then load(n)
// for n = 1..count (false: the records cannot be read; stops with failure). The others go into
// dropped; faulted tells whether one went because its evaluation failed on a record.
TableStatus build_tags(std::span<const IndexTag> tags, uint32_t count,
                       const std::function<bool(uint32_t)>& load, cdx::IndexWriter& writer,
                       int& made, std::vector<std::string>& dropped, bool& faulted) {
  made = 0;
  faulted = false;
  for (const IndexTag& t : tags) {
    std::optional<Expr> key = Expr::compile(t.key, Origin::User);
    std::optional<Expr> cond;
    if (!t.for_text.empty()) cond = Expr::compile(t.for_text, Origin::User);
    cdx::TagSpec spec;
    spec.name = t.name;
    spec.key_expr = t.key;
    spec.for_expr = t.for_text;
    spec.unique = t.unique;
    spec.descending = t.descending;
    bool ok = key && (t.for_text.empty() || cond);
    std::optional<cdx::KeySorter> keys;
    try {
      if (ok) {
        if (!load(0)) return TableStatus::failure("records cannot be read");
        Value v = key->eval();
        std::optional<KeyType> type = key_type_of(v);
        ok = type.has_value() && (!cond || cond->eval().is_logic());
        if (ok) {
          spec.type = *type;
          spec.key_len = *type == KeyType::Character ? int(v.str().size())
                         : *type == KeyType::Logical ? 1 : 8;
          ok = spec.key_len >= 1 && cdx::check_spec(spec);
        }
      }
      if (ok) {
        keys.emplace(spec.key_len, kKeyBudget, scratch_beside(writer.path()));
        keys->reserve(count);
        Value v;
        uint8_t k[cdx::kMaxKeyLen];
        for (uint32_t n = 1; n <= count && ok; ++n) {
          if (!load(n)) return TableStatus::failure("records cannot be read");
          if (cond) {
            Value c = cond->eval();
            if (!c.is_logic()) ok = false;
            if (!ok || !c.logic_value()) continue;
          }
          key->eval(v);
          if (key_type_of(v) != spec.type) {
            ok = false;
            break;
          }
          put_key(spec, v, k);
          keys->add(k, n);
        }
      }
    } catch (const EvalError&) {
      ok = false;
      faulted = true;
    }
    if (ok) {
      if (cdx::Status s = writer.add_tag(spec, *keys); !s) ok = false;
    }
    if (ok) ++made;
    else dropped.push_back(t.name);
  }
  return {};
}

}  // namespace

TableStatus CdxDriver::create_tags(WorkArea& area, const std::string& path,
                                   std::span<const IndexTag> tags,
                                   std::vector<std::string>& dropped) {
  if (area.read_only()) return TableStatus::failure(area.path() + ": opened read-only");
  std::string name = name_for_create(with_default_ext(path, area.path()));
  const bool structural = is_structural_name(name, area.path());

  Workspace::Selected sel(ws_, area.number());
  const uint32_t was = area.recno();
  const bool was_eof = area.eof();
  // The new file is written aside and put in place through a rewrite set, as by create().
  RewriteSet set(area.path());
  const std::string temp = set.stage(name);
  cdx::IndexWriter writer(temp);
  int made = 0;
  bool faulted = false;
  std::optional<BulkRead> bulk(std::in_place, &AreaOrders(area).file());
  TableStatus st = build_tags(tags, area.record_count(), [&](uint32_t n) {
    area.go_to(n);
    return true;
  }, writer, made, dropped, faulted);
  bulk.reset();
  area.go_to(was_eof ? 0 : int64_t(was));
  if (!st || made == 0) return st;
  std::vector<Closed> closed = close_everywhere(name);
  cdx::ReplaceLock lock(name);
  if (!lock.held()) {
    reopen(closed, name);
    return status_of(cdx::Status::failure(lock.error()));
  }
  if (cdx::Status s = writer.commit(); !s) {
    for (size_t at; (at = s.message.find(temp)) != std::string::npos;) s.message.replace(at, temp.size(), name);
    reopen(closed, name);
    return status_of(s);
  }
  if (TableStatus r = set.commit(); !r) {
    if (!set.committed()) reopen(closed, name);
    return r;
  }
  if (structural) return area.set_table_flags(uint8_t(area.table_flags() | 0x01));
  return {};
}

TableStatus CdxDriver::stage_tags(WorkArea& area, const std::string& path,
                                  std::span<const IndexTag> tags, uint32_t count,
                                  const std::function<bool(uint32_t)>& load, RewriteSet& set,
                                  std::vector<std::string>& dropped, bool& made, bool& faulted) {
  made = false;
  Workspace::Selected sel(ws_, area.number());
  const std::string temp = set.stage(path);
  std::vector<std::string> left_out;
  int tags_made = 0;
  cdx::Status s;
  {
    cdx::IndexWriter writer(temp);
    TableStatus st = build_tags(tags, count, load, writer, tags_made, left_out, faulted);
    if (!st) return TableStatus::failure(path + ": " + st.message);
    if (!faulted && tags_made > 0) s = writer.commit();
  }
  if (faulted || tags_made == 0) set.unstage(temp);
  if (faulted) return {};
  dropped.insert(dropped.end(), left_out.begin(), left_out.end());
  if (!s) {
    for (size_t at; (at = s.message.find(temp)) != std::string::npos;) s.message.replace(at, temp.size(), path);
    return status_of(s);
  }
  made = tags_made > 0;
  if (!made) set.remove_at_commit(path);
  return {};
}

}  // namespace dv
