// Creating tables from a field list or a structure table, and writing a table's structure into a
// structure table: FIELD_NAME C10, FIELD_TYPE C1, FIELD_LEN N3, FIELD_DEC N3, one record per
// field in field order; a character width above 255 is held as FIELD_LEN = width % 256 and
// FIELD_DEC = width / 256.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/files.h"
#include "platform/table.h"
#include "platform/table/rewrite/atomic_file.h"
#include "platform/table/disk/dbf_file.h"
#include "platform/table/disk/fd_io.h"
#include "platform/table/disk/field_codec.h"
#include "platform/table/index/cdx_driver.h"
#include "platform/table/index/order.h"

namespace dv {

namespace {

const std::vector<FieldSpec> kStructureFields = {
    {"FIELD_NAME", 'C', 10, 0}, {"FIELD_TYPE", 'C', 1, 0}, {"FIELD_LEN", 'N', 3, 0},
    {"FIELD_DEC", 'N', 3, 0}};

// The header of a new table with these fields, dated today.
dbf::Header header_for(std::span<const FieldSpec> specs) {
  std::vector<dbf::Field> fields;
  for (const auto& s : specs) {
    dbf::Field f;
    f.name = upper_text(s.name);
    f.type = char(std::toupper(uint8_t(s.type)));
    f.width = uint32_t(s.width);
    f.decimals = f.type == 'C' ? 0 : uint8_t(s.decimals);
    fields.push_back(f);
  }
  int y, m, d;
  header_date(y, m, d);
  return dbf::new_header(fields, y, m, d);
}

// Writes a new table (and its empty memo file when it has memo fields) with these records
// (count x record length bytes, each with its flag byte).
TableStatus write_table(const std::string& target, std::span<const FieldSpec> specs,
                        const std::vector<uint8_t>& records, uint32_t count) {
  dbf::Header h = header_for(specs);
  h.count = count;
  // The table and its memo file replace an existing table as one rewrite set.
  std::string err;
  RewriteSet set(target);
  AtomicFile out;
  MemoAppender mout;
  if (!out.create_at(set.stage(target), target, err)) return TableStatus::failure(err);
  std::vector<uint8_t> head = dbf::build_header(h);
  out.write(head.data(), head.size());
  out.write(records.data(), records.size());
  out.put(dbf::kEndOfData);
  if (h.has_memo_fields() && !(mout.create(set, target, err) && mout.finish(err)))
    return TableStatus::failure(err);
  if (!out.finish(err)) return TableStatus::failure(err);
  TableStatus st = set.commit();
  if (set.committed()) {
    out.disown();
    mout.disown();
  }
  return st;
}

// The fields the records of a structure table describe (deleted records too).
TableStatus structure_fields(DbfFile& t, std::vector<FieldSpec>& out);

void structure_record(const FieldSpec& f, std::vector<uint8_t>& out) {
  uint8_t rec[18];
  std::memset(rec, ' ', sizeof rec);
  std::memcpy(rec + 1, f.name.data(), std::min<size_t>(f.name.size(), 10));
  rec[11] = uint8_t(f.type);
  int len = f.width, dec = f.decimals;
  if (f.type == 'C') {
    len = f.width % 256;
    dec = f.width / 256;
  }
  codec::format_number(len, 3, 0, reinterpret_cast<char*>(rec + 12));
  codec::format_number(dec, 3, 0, reinterpret_cast<char*>(rec + 15));
  out.insert(out.end(), rec, rec + sizeof rec);
}

}  // namespace

int max_decimals(int width) {
  if (width <= 2) return 0;
  if (width <= 17) return width - 2;
  return 15;
}

TableStatus Workspace::check_fields(std::span<const FieldSpec> fields) {
  if (fields.empty()) return TableStatus::failure("a table needs at least one field");
  if (fields.size() > 2046) return TableStatus::failure("too many fields");
  uint32_t record_len = 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldSpec& f = fields[i];
    std::string name = upper_text(f.name);
    std::string what = "field " + (name.empty() ? std::to_string(i + 1) : name) + ": ";
    if (name.empty()) return TableStatus::failure(what + "blank field name");
    if (name.size() > 10 || !std::isalpha(uint8_t(name[0])))
      return TableStatus::failure(what + "illegal field name");
    for (char c : name)
      if (!std::isalnum(uint8_t(c)) && c != '_')
        return TableStatus::failure(what + "illegal field name");
    for (size_t j = 0; j < i; ++j)
      if (upper_text(fields[j].name) == name) return TableStatus::failure(what + "duplicate field name");
    char t = char(std::toupper(uint8_t(f.type)));
    bool ok;
    switch (t) {
      case 'C': ok = f.width >= 1 && f.width <= 1024; break;
      case 'N': ok = f.width >= 1 && f.width <= 19; break;
      case 'D': ok = f.width == 8; break;
      case 'L': ok = f.width == 1; break;
      case 'M': ok = f.width == 10; break;
      default: ok = t > ' ' && f.width >= 1 && f.width <= 255; break;
    }
    if (!ok) return TableStatus::failure(what + "invalid field width");
    if (t == 'N' && (f.decimals < 0 || f.decimals > max_decimals(f.width)))
      return TableStatus::failure(what + "invalid decimal width");
    if (t != 'C' && t != 'N' && (f.decimals < 0 || f.decimals > 255))
      return TableStatus::failure(what + "invalid decimal width");
    record_len += uint32_t(f.width);
  }
  if (record_len > 65535) return TableStatus::failure("record too long");
  return {};
}

TableStatus Workspace::create_table(std::string_view path, std::span<const FieldSpec> fields) {
  TableStatus st = check_fields(fields);
  if (!st) return st;
  return write_table(name_for_create(default_name(path, ".DBF")), fields, {}, 0);
}

TableStatus Workspace::create_structure_table(std::string_view path) {
  return write_table(name_for_create(default_name(path, ".DBF")), kStructureFields, {}, 0);
}

TableStatus WorkArea::write_structure(std::string_view path) {
  if (!file_) return TableStatus::failure("no table in use");
  std::vector<uint8_t> recs;
  for (const FieldSpec& f : fields_) structure_record(f, recs);
  return write_table(name_for_create(default_name(path, ".DBF")), kStructureFields, recs,
                     uint32_t(fields_.size()));
}

TableStatus Workspace::read_structure(std::string_view path, std::vector<FieldSpec>& out) {
  out.clear();
  std::string name = default_name(path, ".DBF");
  auto found = find_existing(name);
  if (!found) return TableStatus::failure(name + ": file not found");
  DbfFile::Opened o = DbfFile::open(*found, true, true);
  if (!o.file) return TableStatus::failure(o.error);
  return structure_fields(*o.file, out);
}

TableStatus WorkArea::read_structure(std::vector<FieldSpec>& out) {
  out.clear();
  if (!file_) return TableStatus::failure("no table in use");
  TableStatus st;
  if (!flush(&st)) return st;
  return structure_fields(*file_, out);
}

namespace {

TableStatus structure_fields(DbfFile& t, std::vector<FieldSpec>& out) {
  const std::string& found = t.path();
  const dbf::Header& h = t.header();
  auto find = [&](const char* n) -> const dbf::Field* {
    for (const auto& f : h.fields)
      if (upper_text(f.name) == n) return &f;
    return nullptr;
  };
  const dbf::Field* fn = find("FIELD_NAME");
  const dbf::Field* ft = find("FIELD_TYPE");
  const dbf::Field* fl = find("FIELD_LEN");
  const dbf::Field* fd = find("FIELD_DEC");
  if (!fn || !ft || !fl || !fd) return TableStatus::failure(found + ": not a structure table");
  uint32_t n = t.refresh_count();
  for (uint32_t r = 1; r <= n; ++r) {
    const uint8_t* rec = t.record(r);
    if (!rec) return TableStatus::failure(found + ": record " + std::to_string(r) + " missing");
    auto text = [&](const dbf::Field* f) {
      return std::string_view(reinterpret_cast<const char*>(rec + f->offset), f->width);
    };
    FieldSpec s;
    std::string_view nm = text(fn);
    while (!nm.empty() && (nm.back() == ' ' || nm.back() == 0)) nm.remove_suffix(1);
    s.name = upper_text(nm);
    std::string_view ty = text(ft);
    s.type = ty.empty() ? ' ' : char(std::toupper(uint8_t(ty[0])));
    int len = int(codec::parse_number(text(fl)));
    int dec = int(codec::parse_number(text(fd)));
    if (s.type == 'C') {
      s.width = dec * 256 + len;
      s.decimals = 0;
    } else {
      s.width = len;
      s.decimals = dec;
    }
    out.push_back(std::move(s));
  }
  return {};
}

}  // namespace

TableStatus Workspace::create_from_structure(std::string_view path,
                                             std::string_view structure_path) {
  std::vector<FieldSpec> fields;
  TableStatus st = read_structure(structure_path, fields);
  if (!st) return st;
  return create_table(path, fields);
}

// ---------------------------------------------------------------------------------------------
// Restructure: the old records are read in blocks through the descriptor, each new record is
// made from its old one field by field (stored bytes copied, or the field's text converted), and
// the new records are written in large buffered writes to a staged table file. The index files are
// then built from the staged file, one tag at a time, with each record in turn held as the single
// record of a table in memory with the new fields, so that the key texts see the new fields.

namespace {

constexpr uint32_t kBlock = 4096;  // records read or made at a time

bool all_blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace

TableStatus WorkArea::restructure(const RestructurePlan& plan, std::vector<std::string>& dropped) {
  struct CloseAfter {
    Workspace* ws;
    int n;
    ~CloseAfter() { ws->close(n); }
  } close_after{ws_, number_};
  if (!file_) return TableStatus::failure("no table in use");
  if (file_->shared() || file_->read_only())
    return TableStatus::failure(file_->path() + ": restructure needs exclusive use");
  if (plan.sources.size() != plan.fields.size()) return TableStatus::failure("no source for a field");
  TableStatus st = Workspace::check_fields(plan.fields);
  if (!st) return st;
  if (!flush(&st)) return st;
  const std::string target = file_->path();
  const uint32_t count = file_->count();
  dbf::Header h = header_for(plan.fields);
  h.count = count;
  const uint32_t old_len = file_->header().record_len;
  const uint32_t new_len = h.record_len;

  // The new table and its memo file, staged; the old memo file goes when the new one does not
  // take its name.
  std::string err;
  RewriteSet set(target);
  AtomicFile out;
  MemoAppender mout;
  if (!out.create_at(set.stage(target), target, err)) return TableStatus::failure(err);
  const std::vector<uint8_t> head = dbf::build_header(h);
  out.write(head.data(), head.size());
  const bool memos = h.has_memo_fields();
  MemoFile* old_memo = file_->memo();
  if (memos && !mout.create(set, target, err)) return TableStatus::failure(err);
  if (old_memo && (!memos || !same_file(old_memo->path(), mout.path())))
    set.remove_at_commit(old_memo->path());

  // The records.
  std::vector<uint8_t> in(size_t(kBlock) * old_len), made(size_t(kBlock) * new_len);
  std::string memo, text;
  for (uint32_t first = 1; first <= count; first += kBlock) {
    const uint32_t k = std::min(kBlock, count - first + 1);
    if (!file_->read_records(first, k, in.data(), err)) return TableStatus::failure(err);
    std::memset(made.data(), ' ', size_t(k) * new_len);
    for (uint32_t r = 0; r < k; ++r) {
      const uint8_t* src = &in[size_t(r) * old_len];
      uint8_t* dst = &made[size_t(r) * new_len];
      dst[0] = src[0];  // the deleted mark
      for (size_t i = 0; i < plan.fields.size(); ++i) {
        const RestructurePlan::Source& from = plan.sources[i];
        if (from.from < 0) continue;
        const FieldSpec& of = fields_[size_t(from.from)];
        const dbf::Field& nf = h.fields[i];
        const uint8_t* sp = src + offsets_[size_t(from.from)];
        uint8_t* dp = dst + nf.offset;
        if (from.bytes) {
          std::memcpy(dp, sp, std::min(size_t(of.width), size_t(nf.width)));
          continue;
        }
        std::string_view old(reinterpret_cast<const char*>(sp), size_t(of.width));
        if (of.type == 'M') {
          memo.clear();
          const uint32_t block = codec::memo_block(sp, uint32_t(of.width));
          if (block && old_memo && !old_memo->read(block, memo, err))
            return TableStatus::failure(err);
          old = memo;
        }
        text = plan.convert(int(i), old);
        if (nf.type == 'M') {
          if (!text.empty()) codec::put_memo_block(dp, nf.width, mout.add(text));
        } else if (!all_blank(text) &&
                   !codec::encode_text(nf.name, nf.type, int(nf.width), nf.decimals, text, dp, err)) {
          return TableStatus::failure(target + ": record " + std::to_string(first + r) + ": " + err);
        }
      }
    }
    if (!out.write(made.data(), size_t(k) * new_len)) return TableStatus::failure(out.error());
  }
  out.put(dbf::kEndOfData);
  if (memos && !mout.finish(err)) return TableStatus::failure(err);
  if (!out.finish(err)) return TableStatus::failure(err);

  // The index files, built from the staged table.
  std::vector<size_t> later;  // files to make from the new table once it is in place
  bool structural = false;
  IndexDriver* d = ws_->index_driver();
  if (!plan.indexes.empty() && d) {
    const int a = ws_->free_area();
    if (a == 0) return TableStatus::failure("no free work area");
    auto mem = DbfFile::in_memory(h);
    uint32_t one = 0;
    mem->begin_append(one, err);
    std::vector<uint8_t> blank(new_len, ' ');
    mem->write_appended(one, blank.data(), err);
    DbfFile* line = mem.get();
    WorkArea& la = ws_->area(a);
    la.attach(std::move(mem), "_AREA" + std::to_string(a));
    la.recno_ = 1;
    la.eof_ = false;
    ws_->bump();
    struct CloseLine {
      Workspace* ws;
      int n;
      ~CloseLine() { ws->close(n); }
    } close_line{ws_, a};
    uint32_t at = 0, held = 0;  // the block in `made`: records at .. at + held - 1
    auto load = [&](uint32_t n) {
      if (n == 0) return line->write_record(1, blank.data(), err);
      if (n < at || n >= at + held) {
        at = n;
        held = std::min(kBlock, count - n + 1);
        const uint64_t off = h.header_len + uint64_t(n - 1) * new_len;
        if (!pread_all(out.fd(), made.data(), size_t(held) * new_len, off)) {
          held = 0;
          return false;
        }
      }
      return line->write_record(1, &made[size_t(n - at) * new_len], err);
    };
    for (size_t f = 0; f < plan.indexes.size(); ++f) {
      const auto& [path, tags] = plan.indexes[f];
      bool file_made = false, faulted = false;
      st = d->stage_tags(la, path, tags, count, load, set, dropped, file_made, faulted);
      if (!st) return st;
      if (faulted) {
        later.push_back(f);
        set.remove_at_commit(path);
      }
      if (file_made && is_structural_name(path, target)) structural = true;
    }
  }
  if (structural) {
    const uint8_t flags = uint8_t(h.flags | dbf::kFlagStructuralIndex);
    if (!out.write_at(28, &flags, 1)) return TableStatus::failure(out.error());
  }

  st = set.commit();
  if (set.committed()) {
    out.disown();
    mout.disown();
  }
  if (!st) return st;
  ws_->close(number_);

  // Files whose tags need what only the table in place can give (its memos).
  if (!later.empty()) {
    Workspace::Selected g(*ws_, number_);
    st = ws_->open(target, Share::Exclusive);
    for (size_t f : later) {
      if (!st) break;
      const auto& [path, tags] = plan.indexes[f];
      st = create_index_tags(path, tags, dropped);
    }
  }
  return st;
}

}  // namespace dv
