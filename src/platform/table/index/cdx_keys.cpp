// Key bytes from records (see cdx_keys.h).
#include "platform/table/index/cdx_keys.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/table/rewrite/atomic_file.h"

namespace dv {

// Each try takes a fresh temporary name; O_EXCL makes a name already taken fail with EEXIST and go
// to the next try. Any other error, or 100 taken names, gives -1.
cdx::ScratchFile scratch_beside(const std::string& path) {
  return [path] {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string t = temp_name_for(path, {});
      const int fd = ::open(t.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        ::unlink(t.c_str());
        return fd;
      }
      if (errno != EEXIST) return -1;
    }
    return -1;
  };
}

std::optional<KeyType> key_type_of(const Value& v) {
  if (v.is_text()) return KeyType::Character;
  if (v.is_num()) return KeyType::Numeric;
  if (v.is_date()) return KeyType::Date;
  if (v.is_logic()) return KeyType::Logical;
  return std::nullopt;
}

// For a character key, "AB" with key_len 4 becomes "AB  ", and a longer text keeps only its first
// key_len bytes.
void put_key(const cdx::TagSpec& spec, const Value& v, uint8_t* out) {
  switch (spec.type) {
    case KeyType::Character: {
      const std::string& t = v.str();
      const size_t n = std::min(t.size(), size_t(spec.key_len));
      std::memcpy(out, t.data(), n);
      std::memset(out + n, ' ', size_t(spec.key_len) - n);
      return;
    }
    case KeyType::Numeric: cdx::put_key_number(v.num(), out); return;
    case KeyType::Date: cdx::put_key_number(double(v.day()), out); return;
    case KeyType::Logical: out[0] = uint8_t(v.logic_value() ? 'T' : 'F'); return;
  }
}

std::optional<int> fixed_key_width(WorkArea& area, Expr& key, KeyType type) {
  if (type == KeyType::Numeric || type == KeyType::Date) return 8;
  if (type == KeyType::Logical) return 1;
  std::optional<size_t> width;
  uint32_t sample = std::min<uint32_t>(area.record_count(), 16);
  // The bound is inclusive, so record 0 is evaluated too. A table of 3 records is tried on records
  // 0 to 3, and one of 1000 records on records 0 to 16.
  for (uint32_t n = 0; n <= sample; ++n) {
    Value v;
    try {
      RecordPeek peek(area, n);
      key.eval(v);
    } catch (const EvalError&) {
      return std::nullopt;
    }
    // A non-text value, or any width that differs from the width before it, means no fixed width.
    if (!v.is_text() || (width && *width != v.str().size())) return std::nullopt;
    width = v.str().size();
  }
  if (!width || *width == 0) return std::nullopt;
  // The width is capped at the index's key length limit.
  return int(std::min<size_t>(*width, size_t(cdx::kMaxKeyLen)));
}

}  // namespace dv
