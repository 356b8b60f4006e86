// Library: texts. UPPER LOWER SUBSTR LEFT RIGHT LTRIM RTRIM TRIM ALLTRIM LEN AT RAT SPACE REPLICATE
// PADL PADR PADC STUFF STRTRAN CHR ASC ISALPHA ISDIGIT ISUPPER ISLOWER. Letters are the English
// ones (code page 437 bytes above 127 are neither upper nor lower case). Results are C texts.
#include <algorithm>

#include "platform/expr/library.h"

namespace dv::detail {

namespace {

void fn_upper(Args a, Value& out, const CallCtx& ctx) {
  const std::string& s = text_arg(a, 0, ctx);
  std::string& o = out.make_text();
  o.resize(s.size());
  std::transform(s.begin(), s.end(), o.begin(), to_upper);
}

void fn_lower(Args a, Value& out, const CallCtx& ctx) {
  const std::string& s = text_arg(a, 0, ctx);
  std::string& o = out.make_text();
  o.resize(s.size());
  std::transform(s.begin(), s.end(), o.begin(), to_lower);
}

void fn_substr(Args a, Value& out, const CallCtx& ctx) {
  std::string_view s = text_arg(a, 0, ctx);
  const int64_t n = int64_t(s.size());
  int64_t start = int_arg(a, 1, ctx);
  if (start < 0) start = n + start + 1;  // counted from the end
  if (start < 1) start = 1;
  if (start > n) {
    out.make_text();
    return;
  }
  int64_t len = n - start + 1;
  if (a.has(2)) len = std::min(len, int_arg(a, 2, ctx));
  if (len <= 0) {
    out.make_text();
    return;
  }
  out.set_text(s.substr(size_t(start - 1), size_t(len)));
}

void fn_left(Args a, Value& out, const CallCtx& ctx) {
  std::string_view s = text_arg(a, 0, ctx);
  int64_t k = int_arg(a, 1, ctx);
  out.set_text(k <= 0 ? std::string_view() : s.substr(0, size_t(std::min<int64_t>(k, int64_t(s.size())))));
}

void fn_right(Args a, Value& out, const CallCtx& ctx) {
  std::string_view s = text_arg(a, 0, ctx);
  int64_t k = std::min<int64_t>(int_arg(a, 1, ctx), int64_t(s.size()));
  out.set_text(k <= 0 ? std::string_view() : s.substr(s.size() - size_t(k)));
}

void fn_ltrim(Args a, Value& out, const CallCtx& ctx) { out.set_text(ltrim(text_arg(a, 0, ctx))); }
void fn_rtrim(Args a, Value& out, const CallCtx& ctx) { out.set_text(rtrim(text_arg(a, 0, ctx))); }
void fn_alltrim(Args a, Value& out, const CallCtx& ctx) { out.set_text(ltrim(rtrim(text_arg(a, 0, ctx)))); }

void fn_len(Args a, Value& out, const CallCtx& ctx) {
  const Value& v = a[0];
  if (v.is_text())
    out.set_number(double(v.str().size()), -1, 0);
  else if (v.is_array() && v.arr())
    out.set_number(double(v.arr()->size()), -1, 0);
  else
    arg_error(ctx);
}

void fn_at(Args a, Value& out, const CallCtx& ctx) {
  const std::string& needle = text_arg(a, 0, ctx);
  const std::string& hay = text_arg(a, 1, ctx);
  size_t p = needle.empty() ? std::string::npos : hay.find(needle);
  out.set_number(p == std::string::npos ? 0 : double(p + 1), -1, 0);
}

void fn_rat(Args a, Value& out, const CallCtx& ctx) {
  const std::string& needle = text_arg(a, 0, ctx);
  const std::string& hay = text_arg(a, 1, ctx);
  size_t p = needle.empty() ? std::string::npos : hay.rfind(needle);
  out.set_number(p == std::string::npos ? 0 : double(p + 1), -1, 0);
}

void fn_space(Args a, Value& out, const CallCtx& ctx) {
  size_t n = text_count(int_arg(a, 0, ctx));
  out.make_text().assign(n, ' ');
}

void fn_replicate(Args a, Value& out, const CallCtx& ctx) {
  const std::string& s = text_arg(a, 0, ctx);
  int64_t times = int_arg(a, 1, ctx);
  if (times <= 0 || s.empty()) {
    out.make_text();
    return;
  }
  if (uint64_t(times) > kMaxTextLength / s.size()) check_length(kMaxTextLength + 1);
  std::string& o = out.make_text();
  o.reserve(s.size() * size_t(times));
  for (int64_t i = 0; i < times; ++i) o.append(s);
}

// The text a PAD function pads: a text as it is, a number as STR() shows it without its leading
// blanks, a date as DTOC() shows it.
std::string_view pad_source(const Value& v, std::string& buf, const CallCtx& ctx) {
  if (v.is_text()) return v.str();
  if (v.is_num()) {
    str_into(v, -1, -1, buf);
    return ltrim(buf);
  }
  if (v.is_date()) {
    buf = dtoc(v.day());
    return buf;
  }
  arg_error(ctx);
}

enum class Side { Left, Right, Center };

void pad(Args a, Value& out, const CallCtx& ctx, Side side) {
  std::string buf;
  std::string_view s = pad_source(a[0], buf, ctx);
  size_t width = text_count(int_arg(a, 1, ctx));
  char fill = ' ';
  if (a.has(2)) {
    const std::string& f = text_arg(a, 2, ctx);
    if (!f.empty()) fill = f[0];
  }
  std::string& o = out.make_text();
  if (s.size() >= width) {
    o.assign(s.substr(0, width));
    return;
  }
  size_t room = width - s.size();
  size_t before = side == Side::Right ? 0 : side == Side::Left ? room : room / 2;
  o.assign(before, fill);
  o.append(s);
  o.append(room - before, fill);
}

void fn_padl(Args a, Value& out, const CallCtx& ctx) { pad(a, out, ctx, Side::Left); }
void fn_padr(Args a, Value& out, const CallCtx& ctx) { pad(a, out, ctx, Side::Right); }
void fn_padc(Args a, Value& out, const CallCtx& ctx) { pad(a, out, ctx, Side::Center); }

void fn_stuff(Args a, Value& out, const CallCtx& ctx) {
  std::string_view s = text_arg(a, 0, ctx);
  int64_t start = std::clamp<int64_t>(int_arg(a, 1, ctx), 1, int64_t(s.size()) + 1);
  int64_t del = std::clamp<int64_t>(int_arg(a, 2, ctx), 0, int64_t(s.size()) - start + 1);
  std::string_view ins = text_arg(a, 3, ctx);
  check_length(s.size() - size_t(del) + ins.size());
  std::string& o = out.make_text();
  o.append(s.substr(0, size_t(start - 1))).append(ins).append(s.substr(size_t(start - 1 + del)));
}

void fn_strtran(Args a, Value& out, const CallCtx& ctx) {
  std::string_view s = text_arg(a, 0, ctx);
  std::string_view find = text_arg(a, 1, ctx);
  std::string_view repl = a.has(2) ? std::string_view(text_arg(a, 2, ctx)) : std::string_view();
  int64_t first = a.has(3) ? int_arg(a, 3, ctx) : 1;  // the first occurrence replaced
  int64_t count = a.has(4) ? int_arg(a, 4, ctx) : INT64_MAX;
  if (first < 1) first = 1;
  std::string& o = out.make_text();
  if (find.empty() || count <= 0) {
    o.assign(s);
    return;
  }
  size_t at = 0;
  int64_t seen = 0, done = 0;
  while (at < s.size()) {
    size_t p = s.find(find, at);
    if (p == std::string_view::npos) break;
    ++seen;
    o.append(s.substr(at, p - at));
    if (seen >= first && done < count) {
      check_length(o.size() + repl.size());
      o.append(repl);
      ++done;
    } else {
      o.append(find);
    }
    at = p + find.size();
  }
  check_length(o.size() + (s.size() - std::min(at, s.size())));
  if (at < s.size()) o.append(s.substr(at));
}

void fn_chr(Args a, Value& out, const CallCtx& ctx) {
  int64_t c = int_arg(a, 0, ctx) % 256;
  if (c < 0) c += 256;
  out.make_text().assign(1, char(uint8_t(c)));
}

void fn_asc(Args a, Value& out, const CallCtx& ctx) {
  const std::string& s = text_arg(a, 0, ctx);
  out.set_number(s.empty() ? 0 : double(uint8_t(s[0])), -1, 0);
}

template <bool (*Test)(char)>
void char_test(Args a, Value& out, const CallCtx& ctx) {
  const std::string& s = text_arg(a, 0, ctx);
  out.set_logic(!s.empty() && Test(s[0]));
}

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_alpha(char c) { return is_upper(c) || is_lower(c); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

const LibEntry kEntries[] = {
    {"UPPER", fn_upper, 1, 1},         {"LOWER", fn_lower, 1, 1},     {"SUBSTR", fn_substr, 2, 3},
    {"LEFT", fn_left, 2, 2},           {"RIGHT", fn_right, 2, 2},     {"LTRIM", fn_ltrim, 1, 1},
    {"RTRIM", fn_rtrim, 1, 1},         {"TRIM", fn_rtrim, 1, 1},      {"ALLTRIM", fn_alltrim, 1, 1},
    {"LEN", fn_len, 1, 1},             {"AT", fn_at, 2, 2},           {"RAT", fn_rat, 2, 2},
    {"SPACE", fn_space, 1, 1},         {"REPLICATE", fn_replicate, 2, 2},
    {"PADL", fn_padl, 2, 3},           {"PADR", fn_padr, 2, 3},       {"PADC", fn_padc, 2, 3},
    {"STUFF", fn_stuff, 4, 4},         {"STRTRAN", fn_strtran, 2, 5}, {"CHR", fn_chr, 1, 1},
    {"ASC", fn_asc, 1, 1},             {"ISALPHA", char_test<is_alpha>, 1, 1},
    {"ISDIGIT", char_test<is_digit>, 1, 1}, {"ISUPPER", char_test<is_upper>, 1, 1},
    {"ISLOWER", char_test<is_lower>, 1, 1},
};

}  // namespace

std::span<const LibEntry> text_functions() { return kEntries; }

}  // namespace dv::detail
