// The operators: arithmetic on numbers, texts and dates; the relations with the three text
// comparisons; emptiness.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/expr/node.h"

namespace dv::detail {

namespace {

// Day numbers of 0001-01-01 and 9999-12-31: date arithmetic stays inside.
constexpr int64_t kFirstDay = 1721426;
constexpr int64_t kLastDay = 5373484;

const char* op_name(Op op) {
  static const char* const kNames[] = {"+", "-", "*", "/", "%", "**", "-", "+",
                                       "=", "==", "!=", "<", "<=", ">", ">=", "$"};
  return kNames[int(op)];
}

void set_num(Value& out, double n, int decimals) {
  if (!std::isfinite(n)) fail("Numeric overflow");
  out.set_number(n, -1, decimals);
}

void set_day(Value& out, const Value& date, double offset) {
  if (date.day() <= 0) {  // the empty date stays empty
    out.set_date(0);
    return;
  }
  int64_t d = int64_t(date.day()) + to_int(offset);
  if (d < kFirstDay || d > kLastDay) fail("Date out of range");
  out.set_date(int32_t(d));
}

size_t trailing_blanks(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && s[s.size() - 1 - n] == ' ') ++n;
  return n;
}

// a + b, or with minus the blanks at the end of a moved behind b.
void concat(const Value& a, const Value& b, bool minus, Value& out) {
  std::string_view x = a.str(), y = b.str();
  check_length(x.size() + y.size());
  size_t blanks = minus ? trailing_blanks(x) : 0;
  if (&a == &out || &b == &out) {  // never in a compiled tree; kept safe for direct callers
    std::string joined;
    joined.append(x.substr(0, x.size() - blanks)).append(y).append(blanks, ' ');
    out.set_text(joined);
    return;
  }
  std::string& o = out.make_text();
  o.reserve(x.size() + y.size());
  o.append(x.substr(0, x.size() - blanks)).append(y).append(blanks, ' ');
}

int known_max(int a, int b) { return a >= 0 && b >= 0 ? std::max(a, b) : -1; }

int byte_compare(std::string_view a, std::string_view b) {
  int c = a.compare(b);  // char_traits<char> compares bytes as unsigned
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Text order under the comparison mode in force: 0 when equal under `=`.
int text_compare(std::string_view a, std::string_view b) {
  if (g_exact) return byte_compare(rtrim(a), rtrim(b));
  if (a.size() >= b.size() && a.compare(0, b.size(), b) == 0) return 0;  // a begins with b
  return byte_compare(a, b);
}

template <typename T>
int order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

void check_length(size_t n) {
  if (n > kMaxTextLength) fail("Text too long");
}

void arith(Op op, const Value& a, const Value& b, Value& out) {
  switch (op) {
    case Op::Neg:
    case Op::Pos:
      if (!a.is_num()) type_mismatch(op_name(op));
      out.set_number(op == Op::Neg ? -a.num() : a.num(), a.width(), a.decimals());
      return;
    case Op::Add:
    case Op::Sub: {
      const bool sub = op == Op::Sub;
      if (a.is_num() && b.is_num()) {
        set_num(out, sub ? a.num() - b.num() : a.num() + b.num(), known_max(a.decimals(), b.decimals()));
      } else if (a.is_text() && b.is_text()) {
        concat(a, b, sub, out);
      } else if (a.is_date() && b.is_num()) {
        if (!std::isfinite(b.num())) fail("Date out of range");
        set_day(out, a, sub ? -b.num() : b.num());
      } else if (!sub && a.is_num() && b.is_date()) {
        if (!std::isfinite(a.num())) fail("Date out of range");
        set_day(out, b, a.num());
      } else if (sub && a.is_date() && b.is_date()) {
        out.set_number(double(a.day()) - double(b.day()), -1, 0);
      } else {
        type_mismatch(op_name(op));
      }
      return;
    }
    default:
      break;
  }
  if (!a.is_num() || !b.is_num()) type_mismatch(op_name(op));
  const double x = a.num(), y = b.num();
  switch (op) {
    case Op::Mul: {
      int d = a.decimals() >= 0 && b.decimals() >= 0 ? std::min(a.decimals() + b.decimals(), 15) : -1;
      set_num(out, x * y, d);
      return;
    }
    case Op::Div:
      if (y == 0) fail("Zero divide");
      set_num(out, x / y, -1);
      return;
    case Op::Mod:
      if (y == 0) fail("Zero divide");
      set_num(out, std::fmod(x, y), known_max(a.decimals(), b.decimals()));
      return;
    case Op::Pow:
      set_num(out, std::pow(x, y), -1);
      return;
    default:
      type_mismatch(op_name(op));
  }
}

bool compare(Op op, const Value& a, const Value& b) {
  if (op == Op::In) {
    if (!a.is_text() || !b.is_text()) type_mismatch("$");
    return !a.str().empty() && b.str().find(a.str()) != std::string::npos;
  }
  int c;
  if (a.is_text() && b.is_text()) {
    if (op == Op::EqEq) return a.str() == b.str();
    c = text_compare(a.str(), b.str());
  } else if (a.type() != b.type()) {
    if (a.is_nil() || b.is_nil()) {  // NIL equals only NIL
      if (op == Op::Eq || op == Op::EqEq) return false;
      if (op == Op::Ne) return true;
    }
    type_mismatch(op_name(op));
  } else {
    switch (a.type()) {
      case Type::Num: c = order(a.num(), b.num()); break;
      case Type::Date: c = order(a.day(), b.day()); break;
      case Type::Logic: c = order(int(a.logic_value()), int(b.logic_value())); break;
      case Type::Nil: c = 0; break;
      case Type::Array:
      case Type::Block: {
        bool same = a.is_array() ? a.arr() == b.arr() : a.blk() == b.blk();
        if (op == Op::Eq || op == Op::EqEq) return same;
        if (op == Op::Ne) return !same;
        type_mismatch(op_name(op));
      }
      default: type_mismatch(op_name(op));
    }
    if (a.is_nil() && op != Op::Eq && op != Op::EqEq && op != Op::Ne) type_mismatch(op_name(op));
  }
  switch (op) {
    case Op::Eq:
    case Op::EqEq: return c == 0;
    case Op::Ne: return c != 0;
    case Op::Lt: return c < 0;
    case Op::Le: return c <= 0;
    case Op::Gt: return c > 0;
    case Op::Ge: return c >= 0;
    default: type_mismatch(op_name(op));
  }
}

bool is_empty(const Value& v) {
  switch (v.type()) {
    case Type::Nil: return true;
    case Type::Char:
    case Type::Memo:
      return std::all_of(v.str().begin(), v.str().end(),
                         [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    case Type::Num: return v.num() == 0;
    case Type::Date: return v.day() <= 0;
    case Type::Logic: return !v.logic_value();
    case Type::Array: return !v.arr() || v.arr()->empty();
    case Type::Block: return false;
  }
  return true;
}

}  // namespace dv::detail
