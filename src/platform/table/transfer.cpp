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
// Reading takes lines ended by CR LF, LF or CR up to a 0x1A that stands at the start of a line or
// is the file's last byte (elsewhere it is a character of the line); empty lines are passed over.
// An SDF line is cut at the table's field widths (a short line leaves the rest blank). A
// delimited record is split at commas outside quotes; a quoted text runs to the quote that is
// followed by a comma or the line end, across line ends; inside it two quotes stand for one. A
// lone quote followed by anything else is kept as text, and from there on the value is read as
// from a writer that does not double its quotes: the first quote followed by a comma or the line
// end closes it. A quoted text that runs on past a line end and then meets such a lone quote, or
// the end of the input, was never closed: the first line end ends it, the next line is read as a
// record of its own, and the workspace gets a notice naming the line. Text after the closing quote
// up to the comma is dropped. Values go to the table's fields in order, memo fields left out
// (they are neither written nor read). Numbers must be numbers ([sign] digits [. digits], blanks
// around); delimited dates may also be written MM/DD/YYYY, YYYY-MM-DD or YYYY/MM/DD and delimited
// logicals .T. and .F.; a value that is none of its field's forms stops the append with an error
// naming the line and the field. A record is appended whole or not at all.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <optional>

#include "platform/files.h"
#include "platform/table.h"
#include "platform/table/atomic_file.h"
#include "platform/table/dbf_file.h"
#include "platform/table/fd_io.h"
#include "platform/table/field_codec.h"
#include "platform/table/locks.h"
#include "platform/table/memo_file.h"
#include "platform/table/order.h"
#include "platform/table/stop.h"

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

// Splits the delimited record that starts at pos into its values and returns the position after
// its line end (see the file's head for the rules); unclosed tells whether a quoted text was
// never closed (it then ends at its first line end), ran_out whether that was found at the end of
// the text (which more text may change).
size_t split_delimited(std::string_view text, size_t pos, std::vector<std::string>& values,
                       bool& unclosed, bool& ran_out) {
  values.clear();
  unclosed = ran_out = false;
  const size_t n = text.size();
  auto line_end = [&](size_t i) { return i >= n || text[i] == '\r' || text[i] == '\n'; };
  size_t i = pos;
  for (;;) {
    std::string& v = values.emplace_back();
    const bool quoted = i < n && text[i] == '"';
    if (quoted) {
      bool undoubled = false;  // a writer that does not double quotes: a quote before , ends
      size_t broke = std::string_view::npos, kept = 0;  // the first line end inside, v's size there
      for (++i;; ++i) {
        if (i >= n) {
          unclosed = ran_out = true;
          break;
        }
        const bool at_end = line_end(i + 1) || text[i + 1] == ',';
        if (text[i] != '"') {
          if (broke == std::string_view::npos && (text[i] == '\r' || text[i] == '\n')) {
            broke = i;
            kept = v.size();
          }
          v += text[i];
        } else if (!undoubled && i + 1 < n && text[i + 1] == '"') {
          v += '"';  // a doubled quote
          ++i;
        } else if (at_end) {
          ++i;  // the closing quote
          break;
        } else if (broke != std::string_view::npos) {
          unclosed = true;
          break;
        } else {
          v += '"';
          undoubled = true;
        }
      }
      if (unclosed) {
        if (broke != std::string_view::npos) {
          v.resize(kept);
          i = broke;
        }
        break;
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

// The text without the blanks at its start and end.
std::string_view blank_trimmed(std::string_view t) {
  const size_t a = t.find_first_not_of(' ');
  return a == std::string_view::npos ? std::string_view() : t.substr(a, t.find_last_not_of(' ') - a + 1);
}

// The line ends in text (CR LF counting once).
size_t line_ends(std::string_view text) {
  size_t lines = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++lines;
  return lines;
}

// Whether a text (blanks around it allowed) is a number as text files hold it: an optional sign,
// then digits with at most one decimal point among or before them.
bool number_text(std::string_view t) {
  t = blank_trimmed(t);
  if (t.empty()) return true;  // blank: an empty number
  size_t i = t[0] == '-' || t[0] == '+' ? 1 : 0;
  bool digits = false, point = false;
  for (; i < t.size(); ++i) {
    if (t[i] >= '0' && t[i] <= '9') {
      digits = true;
    } else if (t[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits;
}

// A delimited date in one of its written forms made the stored YYYYMMDD; blank stays blank.
// False when it is none of them.
bool delimited_date(std::string_view t, std::string& out) {
  t = blank_trimmed(t);
  out.clear();
  if (t.empty()) return true;
  auto digits = [&](size_t at, size_t n) {
    if (at + n > t.size()) return false;
    for (size_t i = at; i < at + n; ++i)
      if (t[i] < '0' || t[i] > '9') return false;
    return true;
  };
  if (t.size() == 8 && digits(0, 8)) {
    out.assign(t);
  } else if (t.size() == 10 && digits(0, 2) && t[2] == '/' && digits(3, 2) && t[5] == '/' && digits(6, 4)) {
    out = std::string(t.substr(6, 4)) + std::string(t.substr(0, 2)) + std::string(t.substr(3, 2));
  } else if (t.size() == 10 && digits(0, 4) && (t[4] == '-' || t[4] == '/') && t[7] == t[4] &&
             digits(5, 2) && digits(8, 2)) {
    out = std::string(t.substr(0, 4)) + std::string(t.substr(5, 2)) + std::string(t.substr(8, 2));
  } else {
    return false;
  }
  return codec::valid_stored_date(out);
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

// A text file read in pieces up to a 0x1A at a line start or at the file's end: the text not yet
// taken stays in front.
class TextPieces {
 public:
  explicit TextPieces(const std::string& path) : in_(path, std::ios::binary) {}
  bool opened() const { return bool(in_); }
  std::string_view text() const { return buf_; }
  bool at_end() const { return end_; }
  // Drops the first `taken` bytes and reads the next piece; false when the file was read whole.
  bool more(size_t taken) {
    if (taken > 0) before_ = buf_[taken - 1];
    buf_.erase(0, taken);
    if (end_) return false;
    const size_t had = buf_.size();
    buf_.resize(had + kPiece);
    in_.read(buf_.data() + had, std::streamsize(kPiece));
    const size_t got = size_t(in_.gcount());
    buf_.resize(had + got);
    if (got < kPiece) end_ = true;
    // From the last byte of the text before (the file's end may only now be known).
    for (size_t z = buf_.find('\x1A', had > 0 ? had - 1 : 0); z != std::string::npos;
         z = buf_.find('\x1A', z + 1)) {
      const char prev = z == 0 ? before_ : buf_[z - 1];
      if (prev == '\n' || prev == '\r' || (end_ && z + 1 == buf_.size())) {
        buf_.resize(z);
        end_ = true;
        break;
      }
    }
    return true;
  }

 private:
  char before_ = '\n';  // the byte before the text held (a line end at the file's start)
  static constexpr size_t kPiece = size_t(1) << 20;
  std::ifstream in_;
  std::string buf_;
  bool end_ = false;
};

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
  TextPieces in(path);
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

  const bool sdf = format == Transfer::Sdf;
  const bool bulk = file_locked();
  BulkAppend out(*file_, [this](std::string& e) { return mark_run(e); });
  const uint32_t first = file_->count() + 1;
  AppendEnd end(*ws_, a, [&](TableStatus s) { return bulk ? end_bulk_append(out, first, s) : s; });
  std::vector<uint8_t> rec(blank_.size());
  TableStatus st;
  uint32_t counted = 0;
  size_t lineno = 0, line_at = 1;  // the line of the record read; the line at pos
  std::string date;
  {
    Workspace::Selected g(*ws_, a);
    size_t pos = 0;
    std::vector<std::string> values;
    in.more(0);
    for (;;) {
      if (stop_requested()) break;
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
      if ((text[pos] == '\r' && pos + 1 >= end) && !in.at_end()) {
        in.more(pos);
        pos = 0;
        continue;
      }
      if (text[pos] == '\r' || text[pos] == '\n') {  // an empty line
        pos += text[pos] == '\r' && pos + 1 < end && text[pos + 1] == '\n' ? 2 : 1;
        ++line_at;
        continue;
      }
      size_t next;
      std::string_view line;
      bool unclosed = false;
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
      } else {
        bool ran_out;
        next = split_delimited(text, pos, values, unclosed, ran_out);
        if ((next >= end || ran_out) && !in.at_end()) {
          in.more(pos);
          pos = 0;
          continue;
        }
      }
      lineno = line_at;
      line_at += sdf ? 1 : line_ends(text.substr(pos, next - pos));
      pos = next;
      auto fail = [&](const std::string& what) {
        st = TableStatus::failure(path + ": line " + std::to_string(lineno) + ": " + what);
      };
      if (unclosed)
        ws_->post_notice(path + ": line " + std::to_string(lineno) +
                         ": closing quote missing; the line ended the field");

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
        if ((f.type == 'N' || f.type == 'F') && !number_text(v)) {
          fail("field " + f.name + ": not a number: " + std::string(blank_trimmed(v)));
          break;
        }
        if (!sdf && f.type == 'D') {
          if (!delimited_date(v, date)) {
            fail("field " + f.name + ": not a date: " + std::string(blank_trimmed(v)));
            break;
          }
          v = date;
        }
        if (!sdf && f.type == 'L' && v.size() == 3 && v[0] == '.' && v[2] == '.') v = v.substr(1, 1);
        if (!codec::encode_text(f.name, f.type, f.width, f.decimals, v, &rec[offsets_[i]], err))
          fail(err);
      }
      if (!st) break;
      if (!line_table->write_record(1, rec.data(), err)) {
        fail(err);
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
