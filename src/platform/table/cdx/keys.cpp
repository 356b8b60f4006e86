// Key bytes of the value types. Keys collate by plain byte order, so numbers are stored as their
// IEEE double made sortable: 8 bytes big-endian, the sign bit flipped for values >= 0 and every
// bit inverted for negative values. Dates are numbers (the Julian day number); an empty number or
// date is +0, 80 00 00 00 00 00 00 00.
#include <bit>

#include "platform/table/cdx/internal.h"

namespace dv::cdx {

std::string key_char(std::string_view text, int key_len) {
  std::string k(size_t(key_len), ' ');
  std::memcpy(k.data(), text.data(), std::min(text.size(), size_t(key_len)));
  return k;
}

void put_key_number(double value, uint8_t* out) {
  if (value == 0) value = 0;  // -0 sorts as +0
  uint64_t bits = std::bit_cast<uint64_t>(value);
  if (bits >> 63) bits = ~bits;
  else bits ^= uint64_t(1) << 63;
  for (int i = 0; i < 8; ++i) out[i] = uint8_t(bits >> (56 - 8 * i));
}

std::string key_number(double value) {
  std::string k(8, '\0');
  put_key_number(value, reinterpret_cast<uint8_t*>(k.data()));
  return k;
}

std::string key_date(int64_t julian_day) { return key_number(double(julian_day)); }

std::string key_logical(bool value) { return std::string(1, value ? 'T' : 'F'); }

double key_to_number(std::string_view key) {
  uint64_t bits = 0;
  for (size_t i = 0; i < 8 && i < key.size(); ++i) bits = bits << 8 | uint8_t(key[i]);
  if (bits >> 63) bits ^= uint64_t(1) << 63;
  else bits = ~bits;
  return std::bit_cast<double>(bits);
}

}  // namespace dv::cdx
