// Scope walks and transfers: copy to a table, SDF or delimited file; append from them.
//
// SDF lines: the fields in structure order at full width, no separators; dates as stored
// (YYYYMMDD or blanks), logicals T or F; memo fields left out; CR LF after every line and one
// 0x1A after the last.
// Delimited lines: the same fields separated by ","; character values without trailing blanks in
// double quotes (an all-blank value is ""), a double quote inside doubled as CSV readers expect, a
// line break inside kept as it is; numbers without leading blanks (an empty number as 0,
// with "." and as many zeros as the field has decimals); dates YYYYMMDD, an empty date as nothing;
// logicals T or F; CR LF and a final 0x1A as for SDF.
// Reading takes lines ended by CR LF, LF or CR up to the first 0x1A. An SDF line is cut at the
// table's field widths (a short line leaves the rest blank). A delimited record is split at commas
// outside quotes; a quoted text runs to the quote that is followed by a comma or the line end,
// across line ends; inside it two quotes stand for one. A lone quote followed by anything else
// is kept as text, and from there on the value is read as from a writer that does not double its
// quotes: the first quote followed by a comma or the line end closes it. Text after the closing
// quote up to the comma is dropped. Values go to the table's fields in order, memo fields left out (they are
// neither written nor read).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <fstream>

#include "platform/files.h"
#include "platform/table.h"
#include "platform/table/atomic_file.h"
#include "platform/table/dbf_file.h"
#include "platform/table/field_codec.h"
#include "platform/table/locks.h"
#include "platform/table/memo_file.h"
#include "platform/table/order.h"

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

// An alias for a table the layer opens for itself: from the file name when that is free and
// valid, else one made from the area number.
std::string own_alias(Workspace& ws, const std::string& path, int area) {
  std::string al = Workspace::alias_from_path(path);
  if (Workspace::valid_alias(al) && !ws.find_alias(al)) return al;
  return "_AREA" + std::to_string(area);
}

// Splits the delimited record that starts at pos into its values and returns the position after
// its line end (see the file's head for the rules).
size_t split_delimited(std::string_view text, size_t pos, std::vector<std::string>& values) {
  values.clear();
  const size_t n = text.size();
  auto line_end = [&](size_t i) { return i >= n || text[i] == '\r' || text[i] == '\n'; };
  size_t i = pos;
  for (;;) {
    std::string& v = values.emplace_back();
    const bool quoted = i < n && text[i] == '"';
    if (quoted) {
      bool undoubled = false;  // a writer that does not double quotes: a quote before , ends
      for (++i; i < n; ++i) {
        const bool at_end = line_end(i + 1) || text[i + 1] == ',';
        if (text[i] != '"') {
          v += text[i];
        } else if (!undoubled && i + 1 < n && text[i + 1] == '"') {
          v += '"';  // a doubled quote
          ++i;
        } else if (at_end) {
          ++i;  // the closing quote
          break;
        } else {
          v += '"';
          undoubled = true;
        }
      }
    }
    const size_t start = i;
    while (!line_end(i) && text[i] != ',') ++i;
    if (!quoted) v.assign(text.substr(start, i - start));  // after a quoted value: dropped
    if (i < n && text[i] == ',') {
      ++i;
      continue;
    }
    break;
  }
  if (i < n && text[i] == '\r') ++i;
  if (i < n && text[i] == '\n') ++i;
  return i;
}

}  // namespace

void WorkArea::walk_records(const Scope& scope, const std::function<bool()>& action) {
  if (scope.while_cond.empty() && scope.next == 0 && !scope.rest) go_top();
  Workspace::Selected g(*ws_, number_);
  uint32_t counted = 0;
  while (!eof_) {
    if (!scope.while_cond.empty() && !scope.while_cond.test()) break;
    if ((scope.for_cond.empty() || scope.for_cond.test()) && !action()) break;
    if (scope.next && ++counted >= scope.next) break;
    skip(1);
  }
}

TableStatus WorkArea::walk(const Scope& scope, const RecordExpr& action) {
  if (!file_) return TableStatus::failure("no table in use");
  Value v;
  walk_records(scope, [&] {
    if (!action.empty()) action.eval(v);
    return true;
  });
  if (!write_error_.empty()) {
    TableStatus st = TableStatus::failure(write_error_);
    write_error_.clear();
    return st;
  }
  return {};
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

std::string Workspace::open_file_like(std::string_view path, int except) {
  const std::optional<std::string> found = find_existing(path);
  struct stat want;
  if (!found || ::stat(found->c_str(), &want) != 0) return {};
  auto same = [&](const std::string& p) {
    struct stat st;
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && st.st_dev == want.st_dev &&
           st.st_ino == want.st_ino;
  };
  for (int n = 1; n <= kAreas; ++n) {
    WorkArea& a = area(n);
    if (n == except || !a.used()) continue;
    if (same(a.path())) return a.path();
    if (const MemoFile* m = a.file_->memo(); m && same(m->path())) return m->path();
    for (int o = 1; o <= a.order_count(); ++o)
      if (same(a.order_file(o))) return a.order_file(o);
  }
  return {};
}

TableStatus WorkArea::copy_to(std::string_view path, Transfer format, const Scope& scope) {
  if (!file_) return TableStatus::failure("no table in use");
  const std::vector<std::string> files = copy_files(path, format);
  const std::string& target = files.front();
  if (same_file(target, file_->path()))
    return TableStatus::failure(target + ": cannot copy a table onto itself");
  for (const std::string& f : files)
    if (const std::string open = ws_->open_file_like(f); !open.empty())
      return TableStatus::failure(open + ": open in this program; not replaced");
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

  // The new table and its memo file replace an existing table as one rewrite set.
  std::string err;
  RewriteSet set(target);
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
  walk_records(scope, [&] {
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
    out.write(rec.data(), rec.size());
    ++n;
    return true;
  });
  if (!st) return st;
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
  return st;
}

TableStatus WorkArea::copy_to_text(const std::string& target, Transfer format, const Scope& scope) {
  std::string err;
  AtomicFile out;
  if (!out.create(target, err)) return TableStatus::failure(err);
  const bool sdf = format == Transfer::Sdf;
  std::string line;
  walk_records(scope, [&] {
    const uint8_t* r = current();
    line.clear();
    bool first = true;
    for (size_t i = 0; i < fields_.size(); ++i) {
      const FieldSpec& f = fields_[i];
      if (f.type == 'M') continue;
      const char* p = reinterpret_cast<const char*>(r + offsets_[i]);
      std::string_view v(p, size_t(f.width));
      if (sdf) {
        if (f.type == 'L')
          line += codec::logical_true(uint8_t(v[0])) ? 'T' : 'F';
        else
          line.append(v);
        continue;
      }
      if (!first) line += ',';
      first = false;
      switch (f.type) {
        case 'C': {
          size_t e = v.size();
          while (e > 0 && v[e - 1] == ' ') --e;
          line += '"';
          for (char c : v.substr(0, e)) {
            if (c == '"') line += '"';
            line += c;
          }
          line += '"';
          break;
        }
        case 'N':
        case 'F':
          line += codec::trimmed_number(v, f.decimals);
          break;
        case 'D':
          if (v.find_first_not_of(' ') != std::string_view::npos) line.append(v);
          break;
        case 'L':
          line += codec::logical_true(uint8_t(v[0])) ? 'T' : 'F';
          break;
        default: {
          size_t a = v.find_first_not_of(' ');
          if (a != std::string_view::npos) {
            size_t e = v.find_last_not_of(' ');
            line.append(v.substr(a, e - a + 1));
          }
          break;
        }
      }
    }
    line += "\r\n";
    out.write(line);
    return true;
  });
  out.put(dbf::kEndOfData);
  if (!out.commit(err)) return TableStatus::failure(err);
  return {};
}

// ---------------------------------------------------------------------------------------------
// Append

TableStatus WorkArea::append_from(std::string_view path, Transfer format, const Scope& scope) {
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
  for (size_t i = 0; i < fields_.size(); ++i) {
    const int j = map[i];
    if (j < 0) continue;
    const FieldSpec& ft = fields_[i];
    const FieldSpec& fs = src.fields_[size_t(j)];
    uint8_t* dst = rec + offsets_[i];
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
  TableStatus st = append_patiently();
  if (!st) return st;
  uint8_t* dst = writable(st);
  if (!dst) return st;
  return fill_from(src, map, dst);
}

namespace {

// A text file read in pieces up to its first 0x1A: the text not yet taken stays in front.
class TextPieces {
 public:
  explicit TextPieces(const std::string& path) : in_(path, std::ios::binary) {}
  bool opened() const { return bool(in_); }
  std::string_view text() const { return buf_; }
  bool at_end() const { return end_; }
  // Drops the first `taken` bytes and reads the next piece; false when the file was read whole.
  bool more(size_t taken) {
    buf_.erase(0, taken);
    if (end_) return false;
    const size_t had = buf_.size();
    buf_.resize(had + kPiece);
    in_.read(buf_.data() + had, std::streamsize(kPiece));
    const size_t got = size_t(in_.gcount());
    buf_.resize(had + got);
    if (const size_t z = buf_.find('\x1A', had); z != std::string::npos) {
      buf_.resize(z);
      end_ = true;
    }
    if (got < kPiece) end_ = true;
    return true;
  }

 private:
  static constexpr size_t kPiece = size_t(1) << 20;
  std::ifstream in_;
  std::string buf_;
  bool end_ = false;
};

}  // namespace

// Records appended in bulk to a table open exclusive: gathered here and written in pieces of
// about a megabyte, each followed by the header count (DbfFile::append_records).
class BulkAppend {
 public:
  explicit BulkAppend(DbfFile& f)
      : f_(f), len_(f.header().record_len), room_(std::max<size_t>(1, (size_t(1) << 20) / len_)) {
    buf_.resize(room_ * len_);
  }
  // The next record's bytes, to be filled and then taken by add.
  uint8_t* slot() { return &buf_[n_ * len_]; }
  bool add(std::string& err) { return ++n_ < room_ || write(err); }
  bool write(std::string& err) {
    const bool ok = f_.append_records(buf_.data(), uint32_t(n_), err);
    n_ = 0;
    return ok;
  }

 private:
  DbfFile& f_;
  size_t len_, room_, n_ = 0;
  std::vector<uint8_t> buf_;
};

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
  BulkAppend out(*file_);
  const uint32_t first = file_->count() + 1;
  std::string err;
  try {
    src.walk_records(scope, [&] {
      if (!bulk) {
        st = append_record_from(src, map);
        return bool(st);
      }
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
  } catch (...) {
    if (bulk) {
      try {
        end_bulk_append(out, first, {});
      } catch (...) {
      }
    }
    ws_->close(a);
    throw;
  }
  if (bulk) st = end_bulk_append(out, first, st);
  ws_->close(a);
  return st;
}

TableStatus WorkArea::append_from_text(const std::string& path, Transfer format,
                                       const Scope& scope) {
  TextPieces in(path);
  if (!in.opened()) return TableStatus::failure(path + ": " + std::strerror(errno));

  // The line being read is held as the single record of a table in memory with this table's
  // fields, in a free work area, so that the conditions see its fields by name.
  int a = ws_->free_area();
  auto mem = DbfFile::in_memory(file_->header());
  std::string err;
  uint32_t one = 0;
  mem->begin_append(one, err);
  mem->write_appended(one, blank_.data(), err);
  DbfFile* line_table = mem.get();
  WorkArea& line_area = ws_->area(a);
  line_area.attach(std::move(mem), own_alias(*ws_, path, a));
  line_area.recno_ = 1;
  line_area.eof_ = false;
  ws_->bump();

  const bool sdf = format == Transfer::Sdf;
  const bool bulk = file_locked();
  BulkAppend out(*file_);
  const uint32_t first = file_->count() + 1;
  std::vector<uint8_t> rec(blank_.size());
  TableStatus st;
  uint32_t counted = 0;
  size_t lineno = 0;
  try {
    Workspace::Selected g(*ws_, a);
    size_t pos = 0;
    std::vector<std::string> values;
    in.more(0);
    for (;;) {
      const std::string_view text = in.text();
      const size_t end = text.size();
      if (pos >= end) {
        if (in.more(pos)) {
          pos = 0;
          continue;
        }
        break;
      }
      // A record is taken once the text holds its line end and what may follow it (LF after
      // CR), or the file's end.
      size_t next;
      std::string_view line;
      if (sdf) {
        size_t eol = text.find_first_of("\r\n", pos);
        if ((eol == std::string::npos || eol + 1 >= end) && !in.at_end()) {
          in.more(pos);
          pos = 0;
          continue;
        }
        if (eol == std::string::npos) eol = end;
        line = text.substr(pos, eol - pos);
        next = eol;
        if (next < end) {
          if (text[next] == '\r' && next + 1 < end && text[next + 1] == '\n') ++next;
          ++next;
        }
        if (eol == end && line.empty()) break;
      } else {
        next = split_delimited(text, pos, values);
        if (next >= end && !in.at_end()) {
          in.more(pos);
          pos = 0;
          continue;
        }
        if (next >= end && text.find_first_not_of("\r\n", pos) == std::string_view::npos) break;
      }
      pos = next;
      ++lineno;

      std::memcpy(rec.data(), blank_.data(), rec.size());
      size_t at = 0;
      for (size_t i = 0; i < fields_.size() && st; ++i) {
        const FieldSpec& f = fields_[i];
        if (f.type == 'M') continue;
        std::string_view v;
        if (sdf) {
          if (at < line.size()) v = line.substr(at, size_t(f.width));
          at += size_t(f.width);
        } else if (at < values.size()) {
          v = values[at++];
        }
        if (!codec::encode_text(f.name, f.type, f.width, f.decimals, v, &rec[offsets_[i]], err))
          st = TableStatus::failure(path + ": line " + std::to_string(lineno) + ": " + err);
      }
      if (!st) break;
      line_table->write_record(1, rec.data(), err);
      if (!scope.while_cond.empty() && !scope.while_cond.test()) break;
      if (scope.for_cond.empty() || scope.for_cond.test()) {
        if (bulk) {
          std::memcpy(out.slot(), rec.data(), rec.size());
          if (!out.add(err)) {
            st = TableStatus::failure(err);
            break;
          }
        } else {
          st = append_patiently();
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
  } catch (...) {
    if (bulk) {
      try {
        end_bulk_append(out, first, {});
      } catch (...) {
      }
    }
    ws_->close(a);
    throw;
  }
  if (bulk) st = end_bulk_append(out, first, st);
  ws_->close(a);
  return st;
}

}  // namespace dv
