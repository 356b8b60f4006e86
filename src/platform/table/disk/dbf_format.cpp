// Reading and building the DBF header (layout in dbf_format.h).
#include "platform/table/disk/dbf_format.h"

#include <cstdio>
#include <cstring>

namespace dv::dbf {

namespace {

// Exactly nine version bytes are accepted; any other first byte makes parse_header fail before
// lengths or fields are read.
bool known_version(uint8_t v) {
  switch (v) {
    case 0x03: case 0x30: case 0x31: case 0x32: case 0x83: case 0x8B: case 0xCB: case 0xF5:
    case 0xFB:
      return true;
    default:
      return false;
  }
}

bool is_memo_type(char t) { return t == 'M'; }

}  // namespace

// The memo kind comes from the version byte alone: 0x03 and any other unlisted byte give None.
// has_memo_fields looks at the fields instead, so the two can disagree.
MemoKind Header::memo_kind() const {
  switch (version) {
    case 0xF5: case 0xFB: case 0x30: case 0x31: case 0x32: return MemoKind::Fpt;
    case 0x83: return MemoKind::Dbt3;
    case 0x8B: case 0xCB: return MemoKind::Dbt4;
    default: return MemoKind::None;
  }
}

bool Header::has_memo_fields() const {
  for (const auto& f : fields)
    if (is_memo_type(f.type)) return true;
  return false;
}

// The room left after the header and the one end byte, divided by the record length. Example:
// header_len 97 and record_len 100 give (2147483647 - 1 - 97) / 100 = 21474835. A zero record
// length, or a header that leaves no room, gives 0.
uint32_t max_records(const Header& h) {
  if (h.record_len == 0 || uint64_t(h.header_len) + 1 > kMaxFileBytes) return 0;
  const uint64_t n = (kMaxFileBytes - 1 - h.header_len) / h.record_len;
  return n > UINT32_MAX ? UINT32_MAX : uint32_t(n);
}

bool parse_header(std::span<const uint8_t> bytes, uint64_t file_size, Header& h, std::string& err) {
  if (bytes.size() < 32 || file_size < 32) {
    err = "file too short for a table header";
    return false;
  }
  const uint8_t* p = bytes.data();
  // h is reset first, so after a failure it holds whatever was filled in before the failing check.
  h = Header{};
  h.version = p[0];
  if (!known_version(h.version)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "not a table (version byte 0x%02X)", h.version);
    err = buf;
    return false;
  }
  h.year = p[1];
  h.month = p[2];
  h.day = p[3];
  h.count = get_le32(p + 4);
  h.header_len = get_le16(p + 8);
  h.record_len = get_le16(p + 10);
  h.flags = p[28];
  h.code_page = p[29];
  // The 32-byte fixed part plus at least the 0x0D terminator.
  if (h.header_len < 32 + 1) {
    err = "header length too small";
    return false;
  }
  if (h.header_len > file_size) {
    err = "header length beyond the end of the file";
    return false;
  }
  // The descriptor loop reads p up to header_len, so the given bytes must cover the whole header,
  // not just the file.
  if (bytes.size() < h.header_len) {
    err = "header length beyond the end of the file";
    return false;
  }
  // The delete flag plus at least one byte of field data.
  if (h.record_len < 2) {
    err = "record length too small";
    return false;
  }
  uint32_t pos = 32;
  uint32_t offset = 1;
  bool ended = false;
  while (pos < h.header_len) {
    if (p[pos] == kFieldsEnd) {
      ended = true;
      break;
    }
    // A descriptor that would cross header_len ends the loop with ended still false, so it fails
    // as an unterminated list.
    if (pos + 32 > h.header_len) break;
    const uint8_t* d = p + pos;
    Field f;
    size_t n = 0;
    while (n < 11 && d[n] != 0) ++n;
    // The name stops at the first NUL within 11 bytes, and trailing spaces are then dropped.
    f.name.assign(reinterpret_cast<const char*>(d), n);
    while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
    f.type = char(d[11]);
    f.len_byte = d[16];
    f.dec_byte = d[17];
    if (f.type == 'C') {
      // A character field's width is bytes 16 and 17 read little-endian: for example, 0x2C and
      // 0x01 give 300.
      f.width = uint32_t(f.len_byte) | uint32_t(f.dec_byte) << 8;
      f.decimals = 0;
    } else {
      f.width = f.len_byte;
      f.decimals = f.dec_byte;
    }
    if (f.name.empty()) {
      err = "field " + std::to_string(h.fields.size() + 1) + " has no name";
      return false;
    }
    if (f.width == 0) {
      err = "field " + f.name + " has width 0";
      return false;
    }
    // Offsets are laid out one after another from 1, since byte 0 is the delete flag. The stored
    // offset bytes 12-15 are not read. A record may be longer than its fields; only a longer sum
    // fails.
    f.offset = offset;
    offset += f.width;
    if (offset > h.record_len) {
      err = "fields longer than the record length";
      return false;
    }
    h.fields.push_back(std::move(f));
    pos += 32;
  }
  if (!ended) {
    err = "field list not terminated within the header";
    return false;
  }
  if (h.fields.empty()) {
    err = "table has no fields";
    return false;
  }
  // This is computed in 64 bits because count x record_len can pass 2^32.
  uint64_t need = uint64_t(h.header_len) + uint64_t(h.count) * h.record_len;
  if (need > file_size) {
    err = records_fault(h);
    return false;
  }
  return true;
}

// Example: field widths 10 and 5 need 16 bytes. With a record_len of 20 the record length is
// blamed; with 16 or less the count is blamed.
std::string records_fault(const Header& h) {
  uint32_t need = 1;  // the deletion flag
  for (const Field& f : h.fields) need += f.width;
  if (h.record_len > need)
    return "record length " + std::to_string(h.record_len) + " is longer than its fields need (" +
           std::to_string(need) + " bytes)";
  return "record count beyond the end of the file (" + std::to_string(h.count) + " records)";
}

// This is the inverse of the split in parse_header: a 'C' field of width 300 gives 0x2C and 0x01.
void encode_width(char type, uint32_t width, uint8_t decimals, uint8_t& len_byte,
                  uint8_t& dec_byte) {
  if (type == 'C') {
    len_byte = uint8_t(width & 0xFF);
    dec_byte = uint8_t(width >> 8);
  } else {
    len_byte = uint8_t(width);
    dec_byte = decimals;
  }
}

// Example: fields of widths 10 and 8 get offsets 1 and 11 and a record_len of 19. Three fields
// give a header_len of 32 x 4 + 1 = 129, which leaves no room for a back link.
Header new_header(const std::vector<Field>& fields, int year, int month, int day) {
  Header h;
  h.fields = fields;
  uint32_t offset = 1;
  for (auto& f : h.fields) {
    f.offset = offset;
    offset += f.width;
    encode_width(f.type, f.width, f.decimals, f.len_byte, f.dec_byte);
  }
  h.version = h.has_memo_fields() ? kVersionFpt : kVersionPlain;
  h.year = uint8_t(year - 1900);
  h.month = uint8_t(month);
  h.day = uint8_t(day);
  h.count = 0;
  h.header_len = uint16_t(32 * (h.fields.size() + 1) + 1);
  h.record_len = uint16_t(offset);
  h.flags = 0;
  h.code_page = kCodePage437;
  return h;
}

// The buffer starts zeroed, so unset fixed bytes, descriptor bytes 18-31 and any padding stay
// zero. Names are cut to 10 bytes, which keeps byte 10 NUL. header_len must exceed 32 x (fields +
// 1) to leave room for the 0x0D.
std::vector<uint8_t> build_header(const Header& h) {
  std::vector<uint8_t> b(h.header_len, 0);
  b[0] = h.version;
  b[1] = h.year;
  b[2] = h.month;
  b[3] = h.day;
  put_le32(&b[4], h.count);
  put_le16(&b[8], h.header_len);
  put_le16(&b[10], h.record_len);
  b[28] = h.flags;
  b[29] = h.code_page;
  size_t pos = 32;
  for (const auto& f : h.fields) {
    uint8_t* d = &b[pos];
    std::memcpy(d, f.name.data(), std::min<size_t>(f.name.size(), 10));
    d[11] = uint8_t(f.type);
    put_le32(d + 12, f.offset);
    d[16] = f.len_byte;
    d[17] = f.dec_byte;
    pos += 32;
  }
  b[pos] = kFieldsEnd;
  return b;
}

}  // namespace dv::dbf
