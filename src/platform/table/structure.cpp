// Creating tables from a field list or a structure table, and writing a table's structure into a
// structure table: FIELD_NAME C10, FIELD_TYPE C1, FIELD_LEN N3, FIELD_DEC N3, one record per
// field in field order; a character width above 255 is held as FIELD_LEN = width % 256 and
// FIELD_DEC = width / 256.
#include <cctype>
#include <cstring>

#include "platform/files.h"
#include "platform/table.h"
#include "platform/table/atomic_file.h"
#include "platform/table/dbf_file.h"
#include "platform/table/field_codec.h"

namespace dv {

namespace {

const std::vector<FieldSpec> kStructureFields = {
    {"FIELD_NAME", 'C', 10, 0}, {"FIELD_TYPE", 'C', 1, 0}, {"FIELD_LEN", 'N', 3, 0},
    {"FIELD_DEC", 'N', 3, 0}};

int max_decimals(int width) {
  if (width <= 2) return 0;
  if (width <= 17) return width - 2;
  return 15;
}

bool upper_ext(const std::string& path) {
  for (char c : split_name(path).ext)
    if (c >= 'A' && c <= 'Z') return true;
  return false;
}

// Writes a new table (and its empty memo file when it has memo fields) with these records
// (count x record length bytes, each with its flag byte).
TableStatus write_table(const std::string& target, std::span<const FieldSpec> specs,
                        const std::vector<uint8_t>& records, uint32_t count) {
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
  dbf::Header h = dbf::new_header(fields, y, m, d);
  h.count = count;
  // The table and its memo file replace an existing table as one rewrite set.
  std::string err;
  RewriteSet set(target);
  AtomicFile out, mout;
  if (!out.create_at(set.stage(target), target, err)) return TableStatus::failure(err);
  std::vector<uint8_t> head = dbf::build_header(h);
  out.write(head.data(), head.size());
  out.write(records.data(), records.size());
  out.put(dbf::kEndOfData);
  if (h.has_memo_fields()) {
    std::string mname = name_for_create(with_extension(target, upper_ext(target) ? ".FPT" : ".fpt"));
    if (!mout.create_at(set.stage(mname), mname, err)) return TableStatus::failure(err);
    auto mh = MemoFile::new_file_header(dbf::MemoKind::Fpt, 64);
    mout.write(mh.data(), mh.size());
    if (!mout.finish(err)) return TableStatus::failure(err);
  }
  if (!out.finish(err)) return TableStatus::failure(err);
  TableStatus st = set.commit();
  if (set.committed()) {
    out.disown();
    mout.disown();
  }
  return st;
}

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
  DbfFile& t = *o.file;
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
  if (!fn || !ft || !fl || !fd) return TableStatus::failure(*found + ": not a structure table");
  uint32_t n = t.refresh_count();
  for (uint32_t r = 1; r <= n; ++r) {
    const uint8_t* rec = t.record(r);
    if (!rec) return TableStatus::failure(*found + ": record " + std::to_string(r) + " missing");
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

TableStatus Workspace::create_from_structure(std::string_view path,
                                             std::string_view structure_path) {
  std::vector<FieldSpec> fields;
  TableStatus st = read_structure(structure_path, fields);
  if (!st) return st;
  return create_table(path, fields);
}

}  // namespace dv
