// Value: the one data type of expressions, named variables and table fields.
//
// A tagged union of
//   NIL  no value
//   C    text: bytes in code page 437
//   N    number (double); numbers that come from a field or STR() keep a display width and
//        decimals, -1 when unknown
//   D    date as a Julian day number, 0 for the empty date
//   L    logical
//   M    memo text; behaves as C everywhere except the type letter
//   A    array of values, shared by reference, indexed from 1
//   B    compiled code block (opaque here; the evaluator owns its shape)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dv {

class Value;
struct CodeBlock;  // defined by the evaluator
using Array = std::vector<Value>;
using ArrayRef = std::shared_ptr<Array>;
using BlockRef = std::shared_ptr<const CodeBlock>;

enum class Type : uint8_t { Nil, Char, Num, Date, Logic, Memo, Array, Block };

class Value {
 public:
  Value() = default;
  static Value text(std::string s) { Value v; v.type_ = Type::Char; v.str_ = std::move(s); return v; }
  static Value text(std::string_view s) { return text(std::string(s)); }
  static Value text(const char* s) { return text(std::string(s)); }
  static Value memo(std::string s) { Value v; v.type_ = Type::Memo; v.str_ = std::move(s); return v; }
  static Value number(double n, int width = -1, int decimals = -1) {
    Value v; v.type_ = Type::Num; v.num_ = n; v.width_ = int16_t(width); v.dec_ = int16_t(decimals); return v;
  }
  static Value date(int32_t julian_day) { Value v; v.type_ = Type::Date; v.day_ = julian_day; return v; }
  static Value logic(bool b) { Value v; v.type_ = Type::Logic; v.bool_ = b; return v; }
  static Value array(size_t n) { Value v; v.type_ = Type::Array; v.arr_ = std::make_shared<Array>(n); return v; }
  static Value array(ArrayRef a) { Value v; v.type_ = Type::Array; v.arr_ = std::move(a); return v; }
  static Value block(BlockRef b) { Value v; v.type_ = Type::Block; v.blk_ = std::move(b); return v; }

  // In-place setters: change the value while keeping the text buffer's storage, so that a value
  // refilled per record or per evaluation does not allocate once it has grown. Each drops any
  // array or block the value held.
  void set_nil() { drop_refs(); type_ = Type::Nil; }
  void set_text(std::string_view s) { drop_refs(); type_ = Type::Char; str_.assign(s.data(), s.size()); }
  void set_memo(std::string_view s) { drop_refs(); type_ = Type::Memo; str_.assign(s.data(), s.size()); }
  // Makes the value an empty C text and returns its buffer to build the text in.
  std::string& make_text() { drop_refs(); type_ = Type::Char; str_.clear(); return str_; }
  void set_number(double n, int width = -1, int decimals = -1) {
    drop_refs(); type_ = Type::Num; num_ = n; width_ = int16_t(width); dec_ = int16_t(decimals);
  }
  void set_date(int32_t julian_day) { drop_refs(); type_ = Type::Date; day_ = julian_day; }
  void set_logic(bool b) { drop_refs(); type_ = Type::Logic; bool_ = b; }

  Type type() const { return type_; }
  // The type letter the evaluator's type query answers: "U" for NIL, then C N D L M A B.
  char type_letter() const;

  bool is_nil() const { return type_ == Type::Nil; }
  bool is_text() const { return type_ == Type::Char || type_ == Type::Memo; }  // C or M
  bool is_num() const { return type_ == Type::Num; }
  bool is_date() const { return type_ == Type::Date; }
  bool is_logic() const { return type_ == Type::Logic; }
  bool is_array() const { return type_ == Type::Array; }
  bool is_block() const { return type_ == Type::Block; }

  // Accessors. REQUIRES: the value is of that type (text accessors accept C and M).
  const std::string& str() const { return str_; }
  std::string& str() { return str_; }
  double num() const { return num_; }
  int width() const { return width_; }
  int decimals() const { return dec_; }
  int32_t day() const { return day_; }
  bool logic_value() const { return bool_; }
  const ArrayRef& arr() const { return arr_; }
  const BlockRef& blk() const { return blk_; }

 private:
  void drop_refs() {
    if (arr_) arr_.reset();
    if (blk_) blk_.reset();
  }

  Type type_ = Type::Nil;
  bool bool_ = false;
  int16_t width_ = -1;
  int16_t dec_ = -1;
  int32_t day_ = 0;
  double num_ = 0;
  std::string str_;
  ArrayRef arr_;
  BlockRef blk_;
};

inline char Value::type_letter() const {
  switch (type_) {
    case Type::Nil: return 'U';
    case Type::Char: return 'C';
    case Type::Num: return 'N';
    case Type::Date: return 'D';
    case Type::Logic: return 'L';
    case Type::Memo: return 'M';
    case Type::Array: return 'A';
    case Type::Block: return 'B';
  }
  return 'U';
}

// Dates. Day numbers are Julian day numbers (2451545 = 2000-01-01); 0 is the empty date.
int32_t julian_from_ymd(int y, int m, int d);          // 0 when the date does not exist
void ymd_from_julian(int32_t jd, int& y, int& m, int& d);  // REQUIRES: jd > 0
// "YYYYMMDD" as stored in a DBF field; blanks or an invalid date give 0.
int32_t julian_from_dtos(std::string_view s);
std::string dtos(int32_t jd);                           // "YYYYMMDD", 8 blanks for 0
// "mm/dd/yy" text of the program (century window from 1930); "  /  /  " for 0.
std::string dtoc(int32_t jd);
int32_t ctod(std::string_view s);                       // 0 when not a valid date

// The century window: a two-digit year yy read by ctod falls in the hundred years that start at
// this year (1930: 30..99 -> 1930..1999, 00..29 -> 2000..2029). The program sets 1930 at start-up,
// which is also the value before any call.
void set_century_window(int first_year);
int century_window();

// Weekday of a day number: 1 Sunday .. 7 Saturday; 0 for the empty date.
int day_of_week(int32_t jd);

}  // namespace dv
