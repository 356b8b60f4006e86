// Scope walks and transfers: copy to a table, SDF or delimited file; append from them (the text
// formats are in text_format.cpp).
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <optional>

#include "platform/files.h"
#include "platform/table.h"
#include "platform/table/rewrite/atomic_file.h"
#include "platform/table/disk/dbf_file.h"
#include "platform/table/disk/fd_io.h"
#include "platform/table/disk/field_codec.h"
#include "platform/table/disk/locks.h"
#include "platform/table/disk/memo_file.h"
#include "platform/table/stop.h"
#include "platform/table/text_format.h"

namespace dv {

namespace {

// Holds an existing target's use lock exclusive while a copy writes the file that replaces it, so
// that a table another open uses (in this program or another) is never replaced under it.
class TargetUse {
 public:
  TargetUse() = default;
  TargetUse(const TargetUse&) = delete;
  TargetUse& operator=(const TargetUse&) = delete;
  ~TargetUse() {
    if (fd_ >= 0) ::close(fd_);
  }
  // False (err set) when the target exists and another open holds it. A target that cannot be
  // opened for writing holds no lock of ours and is not checked.
  bool take(const std::string& target, std::string& err) {
    fd_ = ::open(target.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) return true;
    if (lock::try_lock(fd_, lock::kUseByte, 1, lock::Kind::Write)) return true;
    err = target + ": in use by another program; not replaced";
    return false;
  }

 private:
  int fd_ = -1;
};

// The structural index of the table at path (header byte 28 bit 0, its base name with ".CDX"),
// when the table and that file exist.
std::optional<std::string> replaced_structural_index(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  uint8_t head[32];
  const bool flagged = pread_all(fd, head, sizeof head, 0) && (head[28] & dbf::kFlagStructuralIndex);
  ::close(fd);
  if (!flagged) return std::nullopt;
  return find_existing(with_extension(path, ".CDX"));
}

// An alias for a table the layer opens for itself: from the file name when that is free and
// valid, else one made from the area number.
std::string own_alias(Workspace& ws, const std::string& path, int area) {
  std::string al = Workspace::alias_from_path(path);
  if (Workspace::valid_alias(al) && !ws.find_alias(al)) return al;
  return "_AREA" + std::to_string(area);
}

// The status of a run stopped on request after `done` records: "Stopped after 1 record",
// "Stopped after 250 records appended".
TableStatus stopped_after(uint32_t done, std::string_view what) {
  std::string text = "Stopped after " + std::to_string(done) + (done == 1 ? " record" : " records");
  if (!what.empty()) text.append(" ").append(what);
  return TableStatus::stop(std::move(text));
}

}  // namespace

void WorkArea::walk_records(const Scope& scope, const std::function<bool()>& action) {
  if (scope.while_cond.empty() && scope.next == 0 && !scope.rest) go_top();
  Workspace::Selected g(*ws_, number_);
  uint32_t counted = 0;
  while (!eof_) {
    if (stop_requested()) break;
    if (!scope.while_cond.empty() && !scope.while_cond.test()) break;
    if ((scope.for_cond.empty() || scope.for_cond.test()) && !action()) break;
    if (scope.next && ++counted >= scope.next) break;
    skip(1);
  }
}

TableStatus WorkArea::walk_end(uint32_t done, std::string_view done_word) {
  if (!write_error_.empty()) {
    TableStatus st = TableStatus::failure(write_error_);
    write_error_.clear();
    return st;
  }
  if (stop_latched()) return stopped_after(done, done_word);
  return {};
}

TableStatus WorkArea::walk(const Scope& scope, const RecordExpr& action, std::string_view done_word) {
  StopRun run;
  if (!file_) return TableStatus::failure("no table in use");
  Value v;
  uint32_t done = 0;
  walk_records(scope, [&] {
    if (!action.empty()) action.eval(v);
    ++done;
    return true;
  });
  return walk_end(done, done_word);
}

TableStatus WorkArea::visit(const std::vector<uint32_t>& records, const std::function<void(size_t)>& action,
                            std::string_view done_word) {
  StopRun run;
  if (!file_) return TableStatus::failure("no table in use");
  Workspace::Selected g(*ws_, number_);
  uint32_t done = 0;
  for (size_t i = 0; i < records.size() && !stop_requested(); ++i) {
    go_to(records[i]);
    action(i);
    ++done;
  }
  return walk_end(done, done_word);
}

// ---------------------------------------------------------------------------------------------
// Copy

std::vector<std::string> WorkArea::copy_files(std::string_view path, Transfer format) const {
  std::vector<std::string> out{
      name_for_create(default_name(path, format == Transfer::Table ? ".DBF" : ".TXT"))};
  if (format == Transfer::Table && file_->header().has_memo_fields())
    out.push_back(MemoAppender::name_for(out[0]));
  return out;
}

std::string repeated_file(const std::vector<std::string>& files) {
  for (size_t i = 0; i < files.size(); ++i)
    for (size_t j = i + 1; j < files.size(); ++j)
      if (::strcasecmp(files[i].c_str(), files[j].c_str()) == 0 || same_file(files[i], files[j]))
        return files[j];
  return {};
}

TableStatus WorkArea::copy_to(std::string_view path, Transfer format, const Scope& scope) {
  StopRun run;
  if (!file_) return TableStatus::failure("no table in use");
  const std::vector<std::string> files = copy_files(path, format);
  const std::string& target = files.front();
  if (same_file(target, file_->path()))
    return TableStatus::failure(target + ": cannot copy a table onto itself");
  for (const std::string& f : files)
    if (const std::string open = ws_->open_file_like(f); !open.empty())
      return TableStatus::failure(open + ": open in this program; not replaced");
  if (const std::string twice = repeated_file(files); !twice.empty())
    return TableStatus::failure(twice + ": the table and its memo file would be one file; not written");
  TableStatus st;
  if (!flush(&st)) return st;
  std::string err;
  TargetUse in_use;
  if (!in_use.take(target, err)) return TableStatus::failure(err);
  if (format == Transfer::Table) return copy_to_table(target, scope);
  return copy_to_text(target, format, scope);
}

TableStatus WorkArea::copy_to_table(const std::string& target, const Scope& scope) {
  const dbf::Header& src = file_->header();
  std::vector<dbf::Field> fields = src.fields;
  for (auto& f : fields)
    if (f.type == 'M') f.width = 10;  // pointers as digits in the new table
  int y, m, d;
  header_date(y, m, d);
  dbf::Header h = dbf::new_header(fields, y, m, d);
  bool same_layout = h.record_len == src.record_len;
  for (size_t i = 0; i < fields.size() && same_layout; ++i)
    same_layout = h.fields[i].offset == src.fields[i].offset && h.fields[i].width == src.fields[i].width;

  // The new table and its memo file replace an existing table as one rewrite set, which also
  // takes away the structural index of the table replaced: it lists records that are gone.
  std::string err;
  RewriteSet set(target);
  if (std::optional<std::string> old_index = replaced_structural_index(target)) {
    if (const std::string open = ws_->open_file_like(*old_index); !open.empty())
      return TableStatus::failure(open + ": open in this program; not replaced");
    set.remove_at_commit(*old_index);
  }
  AtomicFile out;
  if (!out.create_at(set.stage(target), target, err)) return TableStatus::failure(err);
  std::vector<uint8_t> head = dbf::build_header(h);
  out.write(head.data(), head.size());

  const bool memos = h.has_memo_fields();
  MemoAppender mout;
  if (memos && !mout.create(set, target, err)) return TableStatus::failure(err);

  std::vector<uint8_t> rec(h.record_len, ' ');
  std::string text;
  uint32_t n = 0;
  TableStatus st;
  bool full = false;  // the new table holds all it may: what it holds is kept, and said
  walk_records(scope, [&] {
    if ((full = n >= dbf::max_records(h))) return false;
    const uint8_t* r = current();
    if (same_layout) {
      std::memcpy(rec.data(), r, rec.size());
    } else {
      rec[0] = r[0];
      for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].type != 'M')
          std::memcpy(&rec[h.fields[i].offset], r + src.fields[i].offset, h.fields[i].width);
    }
    if (memos) {
      for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].type != 'M') continue;
        st = read_memo(int(i), text);
        if (!st) return false;
        codec::put_memo_block(&rec[h.fields[i].offset], 10, mout.add(text));
      }
    }
    ++n;
    return out.write(rec.data(), rec.size());  // a write that failed ends the walk
  });
  if (!st) return st;
  if (stop_latched()) return TableStatus::stop(target + ": copy stopped, nothing written");
  out.put(dbf::kEndOfData);
  uint8_t cnt[4];
  dbf::put_le32(cnt, n);
  out.write_at(4, cnt, 4);
  if (memos && !mout.finish(err)) return TableStatus::failure(err);
  if (!out.finish(err)) return TableStatus::failure(err);
  st = set.commit();
  if (set.committed()) {
    out.disown();
    mout.disown();
  }
  if (st && full)
    st = TableStatus::failure(target + ": " + dbf::kFullText + "; " + std::to_string(n) +
                              (n == 1 ? " record copied" : " records copied"));
  return st;
}

TableStatus WorkArea::copy_to_text(const std::string& target, Transfer format, const Scope& scope) {
  std::string err;
  AtomicFile out;
  if (!out.create(target, err)) return TableStatus::failure(err);
  const bool sdf = format == Transfer::Sdf;
  std::string line;
  walk_records(scope, [&] {
    text_format::put_line(sdf, fields_, offsets_, current(), line);
    return out.write(line);  // a write that failed ends the walk
  });
  if (stop_latched()) return TableStatus::stop(target + ": copy stopped, nothing written");
  out.put(dbf::kEndOfData);
  if (!out.commit(err)) return TableStatus::failure(err);
  return {};
}

// ---------------------------------------------------------------------------------------------
// Append

TableStatus WorkArea::append_from(std::string_view path, Transfer format, const Scope& scope) {
  StopRun run;
  if (!file_) return TableStatus::failure("no table in use");
  std::string name = default_name(path, format == Transfer::Table ? ".DBF" : ".TXT");
  auto found = find_existing(name);
  if (!found) return TableStatus::failure(name + ": file not found");
  if (same_file(*found, file_->path()))
    return TableStatus::failure(*found + ": cannot append a table from itself");
  TableStatus st;
  if (!flush(&st) || !(st = list_waiting())) return st;
  if (ws_->free_area() == 0) return TableStatus::failure("no free work area");
  // A shared open appends in bulk under the file lock when it can have it (other programs go on
  // reading meanwhile), else record by record under the append lock.
  const bool locked = file_->shared() && !file_->file_locked() && file_->lock_file();
  struct Release {
    DbfFile* file;
    bool held;
    ~Release() {
      if (held) file->unlock_all();  // a failure thrown out of the walk
    }
  } release{file_.get(), locked};
  if (file_->shared()) file_->refresh_count();
  if (format == Transfer::Table)
    st = append_from_table(*found, scope);
  else
    st = append_from_text(*found, format, scope);
  ws_->selected_ = number_;
  // Every record appended is in the file (and its orders) when the call returns.
  TableStatus w;
  flush(&w);
  if (st) st = w;
  if (locked) {
    release.held = false;
    file_->unlock_all();
    if (!eof_) file_->lock_record(recno_);  // the last record stays locked, as after append_blank
  }
  return st;
}

TableStatus WorkArea::fill_from(WorkArea& src, const std::vector<int>& map, uint8_t* rec) {
  std::string text, err;
  // The fields that may refuse a value first, the memos (written into the memo file) after them.
  for (int memo_pass = 0; memo_pass < 2; ++memo_pass)
  for (size_t i = 0; i < fields_.size(); ++i) {
    const int j = map[i];
    if (j < 0) continue;
    const FieldSpec& ft = fields_[i];
    const FieldSpec& fs = src.fields_[size_t(j)];
    uint8_t* dst = rec + offsets_[i];
    if ((ft.type == 'M' || fs.type == 'M') != bool(memo_pass)) continue;
    if (ft.type == 'M' || fs.type == 'M') {
      if (fs.type == 'M') {
        TableStatus st = src.read_memo(j, text);
        if (!st) return st;
      } else {
        text.assign(src.raw(j));
      }
      if (ft.type == 'M') {
        MemoFile* m = file_->memo();
        if (!m) return TableStatus::failure(file_->path() + ": no memo file");
        uint32_t now = 0;
        if (!m->write(codec::memo_block(dst, uint32_t(ft.width)), text, now, err))
          return TableStatus::failure(err);
        codec::put_memo_block(dst, uint32_t(ft.width), now);
        continue;
      }
    } else if (ft.type == fs.type && ft.width == fs.width && ft.decimals == fs.decimals) {
      std::string_view v = src.raw(j);
      std::memcpy(dst, v.data(), v.size());
      continue;
    } else {
      text.assign(src.raw(j));  // through the text form: widths and decimals change
    }
    if (!codec::encode_text(ft.name, ft.type, ft.width, ft.decimals, text, dst, err))
      return TableStatus::failure(err);
  }
  if (src.deleted()) rec[0] = '*';
  return {};
}

TableStatus WorkArea::append_record_from(WorkArea& src, const std::vector<int>& map) {
  // The record is made whole first: a value this table cannot take appends nothing.
  std::vector<uint8_t> rec(blank_);
  TableStatus st = fill_from(src, map, rec.data());
  if (!st) return st;
  st = append_patiently();
  if (!st) return st;
  uint8_t* dst = writable(st);
  if (!dst) return st;
  std::memcpy(dst, rec.data(), rec.size());
  return {};
}

namespace {

}  // namespace

// Records appended in bulk to a table open exclusive: gathered here and written in pieces of
// about a megabyte, each followed by the header count (DbfFile::append_records). before_first
// runs before the first piece is written (the run's mark); false stops the append.
class BulkAppend {
 public:
  BulkAppend(DbfFile& f, std::function<bool(std::string&)> before_first)
      : f_(f), len_(f.header().record_len), room_(std::max<size_t>(1, (size_t(1) << 20) / len_)),
        before_first_(std::move(before_first)) {
    buf_.resize(room_ * len_);
  }
  // Whether the table can take no more records: those written and gathered make max_records().
  bool full() const { return uint64_t(f_.count()) + n_ >= f_.max_records(); }
  // The next record's bytes, to be filled and then taken by add.
  uint8_t* slot() { return &buf_[n_ * len_]; }
  bool add(std::string& err) { return ++n_ < room_ || write(err); }
  bool write(std::string& err) {
    if (n_ > 0 && before_first_) {
      const auto first = std::move(before_first_);
      before_first_ = nullptr;
      if (!first(err)) {
        n_ = 0;
        return false;
      }
    }
    const bool ok = f_.append_records(buf_.data(), uint32_t(n_), err);
    n_ = 0;
    return ok;
  }

 private:
  DbfFile& f_;
  size_t len_, room_, n_ = 0;
  std::function<bool(std::string&)> before_first_;
  std::vector<uint8_t> buf_;
};

namespace {

// The end of an append that reads through a work area of its own (the source table, or the line
// of a text file): `end` (the bulk append's end, when there is one) and then the reading area
// closed. finish() ends it with the append's status and gives what the end makes of it; when an
// exception leaves the append first, the destructor ends it, and a failure of the end's own gives
// way to that exception.
class AppendEnd {
 public:
  AppendEnd(Workspace& ws, int reading_area, std::function<TableStatus(TableStatus)> end)
      : ws_(ws), area_(reading_area), end_(std::move(end)) {}
  ~AppendEnd() {
    try {
      if (end_) end_({});
    } catch (...) {
    }
    try {
      if (!closed_) ws_.close(area_);
    } catch (...) {
    }
  }
  AppendEnd(const AppendEnd&) = delete;
  AppendEnd& operator=(const AppendEnd&) = delete;

  TableStatus finish(TableStatus st) {
    st = std::exchange(end_, nullptr)(st);
    closed_ = true;
    ws_.close(area_);
    return st;
  }

 private:
  Workspace& ws_;
  int area_;
  std::function<TableStatus(TableStatus)> end_;
  bool closed_ = false;
};

}  // namespace

// After a bulk append: what is gathered is written, the area stands on the last record appended
// and the orders take the new records.
TableStatus WorkArea::end_bulk_append(BulkAppend& out, uint32_t first, TableStatus st) {
  std::string err;
  if (!out.write(err) && st) st = TableStatus::failure(err);
  if (file_->count() >= first) {
    place(file_->count());
    bof_ = found_ = false;
  }
  TableStatus r = index_appended(first);
  if (!bulk_) end_mark(bool(r));  // a run of begin_bulk keeps its mark to its end
  return st ? r : st;
}

TableStatus WorkArea::append_from_table(const std::string& path, const Scope& scope) {
  int a = ws_->free_area();
  std::string alias = own_alias(*ws_, path, a);
  ws_->selected_ = a;
  TableStatus st = ws_->open(path, Share::Shared, alias, true);
  ws_->selected_ = number_;
  if (!st) return st;
  WorkArea& src = ws_->area(a);
  std::vector<int> map(fields_.size());
  for (size_t i = 0; i < fields_.size(); ++i) map[i] = src.field_index(fields_[i].name);
  const bool bulk = file_locked();
  // The same fields in the same places: a record is taken whole, its memos written anew.
  bool same_layout = src.blank_.size() == blank_.size() && src.fields_.size() == fields_.size();
  std::vector<int> memos;
  for (size_t i = 0; i < fields_.size() && same_layout; ++i) {
    const FieldSpec &ft = fields_[i], &fs = src.fields_[i];
    same_layout = map[i] == int(i) && ft.type == fs.type && ft.width == fs.width &&
                  ft.decimals == fs.decimals && offsets_[i] == src.offsets_[i];
    if (ft.type == 'M') memos.push_back(int(i));
  }
  std::vector<int> memo_map(fields_.size(), -1);
  for (int i : memos) memo_map[size_t(i)] = i;
  BulkAppend out(*file_, [this](std::string& e) { return mark_run(e); });
  const uint32_t first = file_->count() + 1;
  AppendEnd end(*ws_, a, [&](TableStatus s) { return bulk ? end_bulk_append(out, first, s) : s; });
  std::string err;
  bool full = false;  // the table holds all it may: the append ends with the table's message
  src.walk_records(scope, [&] {
    if (!bulk) {
      st = append_record_from(src, map);
      full = !st && file_->count() >= file_->max_records();
      return bool(st);
    }
    if ((full = out.full())) return false;
    uint8_t* rec = out.slot();
    if (same_layout) {
      std::memcpy(rec, src.current(), blank_.size());
      rec[0] = ' ';
      for (int i : memos) std::memset(rec + offsets_[size_t(i)], ' ', size_t(fields_[size_t(i)].width));
      st = fill_from(src, memo_map, rec);
    } else {
      std::memcpy(rec, blank_.data(), blank_.size());
      st = fill_from(src, map, rec);
    }
    if (st && !out.add(err)) st = TableStatus::failure(err);
    return bool(st);
  });
  if (full)
    st = TableStatus::failure(file_->full_message());
  else if (!st)
    st = TableStatus::failure(path + ": record " + std::to_string(src.recno()) + ": " + st.message);
  return appended_or_stopped(end.finish(st), first);
}

TableStatus WorkArea::append_from_text(const std::string& path, Transfer format,
                                       const Scope& scope) {
  text_format::TextRecords in(path, format == Transfer::Sdf);
  if (!in.opened()) return TableStatus::failure(path + ": " + std::strerror(errno));

  // The line being read is held as the single record of a table in memory with this table's
  // fields, in a free work area, so that the conditions see its fields by name.
  int a = ws_->free_area();
  auto mem = DbfFile::in_memory(file_->header());
  std::string err;
  uint32_t one = 0;
  if (mem->begin_append(one, err) != DbfFile::Begin::Ok ||
      !mem->write_appended(one, blank_.data(), err))
    return TableStatus::failure(path + ": cannot hold a line: " + (err.empty() ? "refused" : err));
  DbfFile* line_table = mem.get();
  WorkArea& line_area = ws_->area(a);
  line_area.attach(std::move(mem), own_alias(*ws_, path, a));
  line_area.recno_ = 1;
  line_area.eof_ = false;
  ws_->bump();

  const bool bulk = file_locked();
  BulkAppend out(*file_, [this](std::string& e) { return mark_run(e); });
  const uint32_t first = file_->count() + 1;
  AppendEnd end(*ws_, a, [&](TableStatus s) { return bulk ? end_bulk_append(out, first, s) : s; });
  std::vector<uint8_t> rec(blank_.size());
  TableStatus st;
  uint32_t counted = 0;
  {
    Workspace::Selected g(*ws_, a);
    while (in.next()) {
      auto at_line = [&] { return path + ": line " + std::to_string(in.line()) + ": "; };
      if (in.unclosed()) ws_->post_notice(at_line() + "closing quote missing; the line ended the field");
      std::memcpy(rec.data(), blank_.data(), rec.size());
      if (!in.fill(fields_, offsets_, rec.data(), err)) {
        st = TableStatus::failure(at_line() + err);
        break;
      }
      if (!line_table->write_record(1, rec.data(), err)) {
        st = TableStatus::failure(at_line() + err);
        break;
      }
      if (!scope.while_cond.empty() && !scope.while_cond.test()) break;
      if (scope.for_cond.empty() || scope.for_cond.test()) {
        if (bulk ? out.full() : file_->count() >= file_->max_records()) {
          st = TableStatus::failure(file_->full_message());
          break;
        }
        if (bulk) {
          std::memcpy(out.slot(), rec.data(), rec.size());
          if (!out.add(err)) {
            st = TableStatus::failure(err);
            break;
          }
        } else {
          st = append_patiently();
          if (!st && file_->count() >= file_->max_records()) st = TableStatus::failure(file_->full_message());
          if (!st) break;
          uint8_t* dst = writable(st);
          if (!dst) break;
          for (size_t i = 0; i < fields_.size(); ++i)
            if (fields_[i].type != 'M')
              std::memcpy(dst + offsets_[i], &rec[offsets_[i]], size_t(fields_[i].width));
        }
      }
      if (scope.next && ++counted >= scope.next) break;
    }
  }
  return appended_or_stopped(end.finish(st), first);
}

// An append that was stopped says so, with the records it appended (they stay).
TableStatus WorkArea::appended_or_stopped(TableStatus st, uint32_t first) {
  if (!st || !stop_latched()) return st;
  const uint32_t count = file_->refresh_count();
  return stopped_after(count >= first ? count - first + 1 : 0, "appended");
}

}  // namespace dv
