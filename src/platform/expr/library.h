// Shared pieces of the function library: argument readers and the per-file entry tables.
#pragma once

#include <span>

#include "platform/expr/node.h"

namespace dv::detail {

inline const std::string& text_arg(Args a, size_t i, const CallCtx& ctx) {
  if (i >= a.size() || !a[i].is_text()) arg_error(ctx);
  return a[i].str();
}

inline double num_arg(Args a, size_t i, const CallCtx& ctx) {
  if (i >= a.size() || !a[i].is_num()) arg_error(ctx);
  return a[i].num();
}

inline int64_t int_arg(Args a, size_t i, const CallCtx& ctx) { return to_int(num_arg(a, i, ctx)); }

inline int32_t date_arg(Args a, size_t i, const CallCtx& ctx) {
  if (i >= a.size() || !a[i].is_date()) arg_error(ctx);
  return a[i].day();
}

// Clamps a count to 0..kMaxTextLength, failing with "Text too long" above it.
inline size_t text_count(int64_t n) {
  if (n <= 0) return 0;
  check_length(size_t(n) > kMaxTextLength ? kMaxTextLength + 1 : size_t(n));
  return size_t(n);
}

inline char to_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
inline char to_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::span<const LibEntry> text_functions();
std::span<const LibEntry> number_functions();
std::span<const LibEntry> misc_functions();

// TRANSFORM into a buffer.
void transform_into(const Value& v, std::string_view picture, std::string& out);

}  // namespace dv::detail
