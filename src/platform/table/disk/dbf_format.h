// The DBF table file, byte by byte (multi-byte numbers little-endian):
//
//   0       version: 0x03 no memo, 0xF5 with an FPT memo file, 0x83 / 0x8B with a DBT memo file,
//           0x30 / 0x31 / 0x32 with an FPT memo file and a 263-byte back link after the fields
//   1-3     date of the last update: year - 1900 (some writers: year % 100), month, day
//   4-7     record count
//   8-9     header length: 32 x (fields + 1) + 1, more when a writer adds a back link
//   10-11   record length, the delete flag included
//   28      table flags: 0x01 a structural compound index exists
//   29      code page mark (0x01 = code page 437, 0 = none given)
//   32...   field descriptors of 32 bytes, ended by 0x0D:
//             0-10 name, NUL-padded, upper case   11 type letter   12-15 offset in the record
//             16 length   17 decimals (a character field wider than 255 keeps the high byte of its
//             width here)   18-31 zero
//   header length ... records of record-length bytes: the flag (' ' live, '*' deleted), then each
//           field as text at its offset; one 0x1A after the last record.
//
// A table file never passes 2^31 - 1 bytes: the lock places of shared use lie above that, and
// other programs refuse a longer file.
//
// This module reads and builds that header; it knows nothing of open files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dv::dbf {

constexpr uint8_t kVersionPlain = 0x03;
constexpr uint8_t kVersionFpt = 0xF5;
constexpr uint8_t kVersionDbt3 = 0x83;
constexpr uint8_t kVersionDbt4 = 0x8B;
constexpr uint8_t kFlagStructuralIndex = 0x01;
constexpr uint8_t kCodePage437 = 0x01;
constexpr uint8_t kEndOfData = 0x1A;
constexpr uint8_t kFieldsEnd = 0x0D;
constexpr uint64_t kMaxFileBytes = 0x7FFFFFFF;
// What a table that cannot take another record says, after its name.
constexpr const char* kFullText = "full: a table may hold at most 2 GB (2147483647 bytes)";

struct Field {
  std::string name;        // as stored, upper case expected
  char type = 'C';         // type letter
  uint32_t offset = 0;     // offset in the record (the flag byte is offset 0)
  uint32_t width = 0;      // bytes in the record (a character field joins bytes 16 and 17)
  uint8_t decimals = 0;    // decimals of a numeric field; 0 for a wide character field
  uint8_t len_byte = 0;    // descriptor bytes 16 and 17 as stored
  uint8_t dec_byte = 0;
};

enum class MemoKind : uint8_t { None, Fpt, Dbt3, Dbt4 };

struct Header {
  uint8_t version = kVersionPlain;
  uint8_t year = 0, month = 1, day = 1;  // bytes 1-3 as stored
  uint32_t count = 0;
  uint16_t header_len = 0;
  uint16_t record_len = 0;
  uint8_t flags = 0;
  uint8_t code_page = 0;
  std::vector<Field> fields;

  // Which memo file the version byte names (None also for a table without memo fields).
  MemoKind memo_kind() const;
  bool has_memo_fields() const;
};

// Reads a header from the first bytes of a file whose total size is file_size. On failure returns
// false and sets err to what is wrong (without the file name). The checks: the fixed part and the
// whole header are present, a known version byte, at least one field, descriptors ended within the
// header, non-empty field names and widths, fields that fit in the record length, and records that
// the file holds (header length + count x record length <= file_size).
bool parse_header(std::span<const uint8_t> bytes, uint64_t file_size, Header& out, std::string& err);

// What is wrong when the file is shorter than header length + count x record length: a record
// length longer than the fields need (the header's record length is then what is wrong), else a
// count beyond the end of the file.
std::string records_fault(const Header& h);

// The most records a table of this header and record length may hold within kMaxFileBytes, the
// end byte included.
uint32_t max_records(const Header& h);

// A header for a new table with these fields: computes offsets, record and header lengths, sets the
// version (0xF5 with memo fields, else 0x03), the code page mark and the given date.
// REQUIRES: fields have names, types and widths (validated by the caller).
Header new_header(const std::vector<Field>& fields, int year, int month, int day);

// The header bytes: the fixed part, the descriptors, 0x0D, padded with zeros to header_len.
std::vector<uint8_t> build_header(const Header& h);

// Descriptor bytes 16 and 17 for a field of this type, width and decimals.
void encode_width(char type, uint32_t width, uint8_t decimals, uint8_t& len_byte, uint8_t& dec_byte);

// Little-endian helpers.
inline uint32_t get_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t get_le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline void put_le32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
inline void put_le16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline uint32_t get_be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void put_be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}

}  // namespace dv::dbf
