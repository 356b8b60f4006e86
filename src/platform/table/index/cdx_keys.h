// Key bytes from records, for the compound index driver's orders and builds: the bytes of a key
// value, keys taken straight from a record's bytes when a tag's key is one field, the width a
// key expression gives, and the memory and scratch files of the sorts that collect them.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expr.h"
#include "platform/table.h"
#include "platform/table/cdx/cdx.h"
#include "platform/table/disk/dbf_file.h"
#include "platform/table/disk/field_codec.h"
#include "platform/table/index/order.h"

namespace dv {

using cdx::KeyType;

// Index builds keep the keys they collect within this much memory, whatever the table (the sorters
// of one pass over the records share it); beyond it sorted runs go to scratch files beside the
// index file and are merged.
constexpr size_t kKeyBudget = size_t(256) << 20;

// Scratch files beside the index file at path, named as its temporaries, their names removed as
// soon as they are open: a kill in that instant leaves a leftover the next open there removes.
cdx::ScratchFile scratch_beside(const std::string& path);

std::optional<KeyType> key_type_of(const Value& v);

// The area's records read in bulk for the length of a build (DbfFile::begin_bulk_read).
class BulkRead {
 public:
  explicit BulkRead(DbfFile* f) : f_(f) {
    if (f_) f_->begin_bulk_read();
  }
  BulkRead(const BulkRead&) = delete;
  BulkRead& operator=(const BulkRead&) = delete;
  ~BulkRead() {
    if (f_) f_->end_bulk_read();
  }

 private:
  DbfFile* f_;
};

// Puts the key bytes of a value for a tag (spec.key_len of them) at out, a text cut or padded
// with blanks; no allocation, as it runs once per record of a build. REQUIRES: the value has the
// tag's type.
void put_key(const cdx::TagSpec& spec, const Value& v, uint8_t* out);

// A tag whose key is one field of the area's table, named alone, with no FOR condition: its keys
// are made straight from the record's bytes, as the evaluator would read the field and put_key
// then write its value, without either (a rebuild makes a million of them).
class FieldKey {
 public:
  // stored: the area's records as stored (where each field begins).
  static std::optional<FieldKey> of(const WorkArea& area, const AreaOrders& stored,
                                    const cdx::TagSpec& spec) {
    if (!spec.for_expr.empty()) return std::nullopt;
    const std::string_view text = trimmed(spec.key_expr);
    if (text.empty() || !(std::isalpha(uint8_t(text[0])) || text[0] == '_')) return std::nullopt;
    for (char c : text)
      if (!std::isalnum(uint8_t(c)) && c != '_') return std::nullopt;
    const int i = area.field_index(text);
    if (i < 0) return std::nullopt;
    const FieldSpec& f = area.field(i);
    const bool fits = (f.type == 'C' && spec.type == KeyType::Character) ||
                      ((f.type == 'N' || f.type == 'F') && spec.type == KeyType::Numeric) ||
                      (f.type == 'D' && spec.type == KeyType::Date) ||
                      (f.type == 'L' && spec.type == KeyType::Logical);
    if (!fits) return std::nullopt;
    return FieldKey(stored.field_offset(i), size_t(f.width), spec);
  }

  // The key of the record rec (the table's record layout) at out.
  void put(const uint8_t* rec, uint8_t* out) const {
    const uint8_t* p = rec + offset_;
    const std::string_view text(reinterpret_cast<const char*>(p), width_);
    switch (type_) {
      case KeyType::Character: {
        const size_t n = std::min(width_, key_len_);
        std::memcpy(out, p, n);
        std::memset(out + n, ' ', key_len_ - n);
        return;
      }
      case KeyType::Numeric: cdx::put_key_number(codec::parse_number(text), out); return;
      case KeyType::Date: cdx::put_key_number(double(codec::day_from_stored(text)), out); return;
      case KeyType::Logical: out[0] = uint8_t(codec::logical_true(p[0]) ? 'T' : 'F'); return;
    }
  }

 private:
  FieldKey(uint32_t offset, size_t width, const cdx::TagSpec& spec)
      : offset_(offset), width_(width), key_len_(size_t(spec.key_len)), type_(spec.type) {}
  static std::string_view trimmed(std::string_view t) {
    while (!t.empty() && std::isspace(uint8_t(t.front()))) t.remove_prefix(1);
    while (!t.empty() && std::isspace(uint8_t(t.back()))) t.remove_suffix(1);
    return t;
  }
  uint32_t offset_;
  size_t width_, key_len_;
  KeyType type_;
};

// The key length a key expression gives on the area's table: 8 for numbers and dates, 1 for
// logicals, the width of the text (at most 240) for character keys. A text whose width changes
// from record to record (TRIM and the like) fits any length: nullopt. The width is taken on the
// blank record and on the first records.
std::optional<int> fixed_key_width(WorkArea& area, Expr& key, KeyType type);

inline TableStatus status_of(const cdx::Status& s) {
  return s ? TableStatus::success() : TableStatus::failure(s.message);
}

}  // namespace dv
