// A FieldHost over records held in memory, for the evaluator's tests, fuzz target and benchmark.
// Areas have an alias and fields (name, value, width); each area holds one current record.
#pragma once

#include <cctype>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/expr.h"

namespace dv::testing {

class FakeHost : public FieldHost {
 public:
  struct Field {
    std::string name;  // upper case
    Value value;
  };
  struct Area {
    std::string alias;  // upper case
    std::vector<Field> fields;
    double recno = 1;
    bool deleted = false;
  };

  // Opens (or replaces) an area; the layout generation moves on.
  Area& open(int area, std::string alias, std::vector<Field> fields) {
    // areas_[area] creates the slot when absent, and assigning a fresh Area resets recno to 1 and
    // deleted to false.
    Area& a = areas_[area];
    a = Area{std::move(alias), std::move(fields)};
    // Each open or close moves the number that layout_generation reports, so a caller holding
    // FieldRefs can tell that field positions may have changed.
    ++generation_;
    return a;
  }
  void close(int area) {
    areas_.erase(area);
    ++generation_;
  }
  void select(int area) { selected_ = area; }
  Value& field(int area, const std::string& name) {
    for (auto& f : areas_.at(area).fields)
      if (f.name == name) return f.value;
    // Unlike find_field, this lookup compares names exactly; areas_.at throws std::out_of_range
    // for an area not in use.
    throw std::out_of_range(name);
  }

  int find_calls = 0;  // find_field calls, to see the cache at work

  int selected_area() const override { return selected_; }
  uint64_t layout_generation() const override { return generation_; }

  std::optional<FieldRef> find_field(std::string_view alias, std::string_view name) override {
    ++find_calls;
    // An empty alias means the selected area. Aliases match without regard to case, and when
    // several areas share one, the highest-numbered wins because the map is walked in ascending
    // order. An unmatched alias leaves area at -1.
    int area = alias.empty() ? selected_ : -1;
    if (!alias.empty())
      for (auto& [n, a] : areas_)
        if (same(a.alias, alias)) area = n;
    auto it = areas_.find(area);
    if (it == areas_.end()) return std::nullopt;
    // Gives the first field whose name matches ignoring case, as the area number plus the field's
    // position in that area's list.
    for (size_t i = 0; i < it->second.fields.size(); ++i)
      if (same(it->second.fields[i].name, name)) return FieldRef{area, int(i)};
    return std::nullopt;
  }

  void get_field(FieldRef f, Value& out) override {
    const Value& v = areas_.at(f.area).fields.at(size_t(f.index)).value;
    switch (v.type()) {  // through the setters, so that out keeps its buffer
      case Type::Char: out.set_text(v.str()); break;
      case Type::Memo: out.set_memo(v.str()); break;
      // A number keeps the width and decimals of the stored value.
      case Type::Num: out.set_number(v.num(), v.width(), v.decimals()); break;
      case Type::Date: out.set_date(v.day()); break;
      case Type::Logic: out.set_logic(v.logic_value()); break;
      default: out = v;
    }
  }

  void put_field(FieldRef f, const Value& v) override {
    Value& dst = areas_.at(f.area).fields.at(size_t(f.index)).value;
    // The type letters must agree, except that any text value may be written into a memo field.
    if (dst.type_letter() != v.type_letter() && !(dst.type() == Type::Memo && v.is_text()))
      throw EvalError("Type mismatch on field write");
    if (dst.type() == Type::Char) {  // a character field keeps its width
      std::string s = v.str();
      // Pads with blanks or cuts to the field's current length: "AB" into a 5-byte field is stored
      // as "AB   ".
      s.resize(dst.str().size(), ' ');
      dst.set_text(s);
    } else if (dst.type() == Type::Memo) {
      dst.set_memo(v.str());
    } else if (dst.type() == Type::Num) {
      // The field keeps its own width and decimals, whatever the incoming value carries.
      dst.set_number(v.num(), dst.width(), dst.decimals());
    } else {
      dst = v;
    }
  }

  Value table_function(std::string_view name, std::span<const Value> args) override {
    // SELECT and ALIAS answer even with no area in use (ALIAS then gives ""); every later function
    // throws in that case.
    auto it = areas_.find(selected_);
    if (name == "SELECT") return Value::number(selected_);
    if (name == "ALIAS") return Value::text(it == areas_.end() ? "" : it->second.alias);
    if (it == areas_.end()) throw EvalError("Work area not in use");
    if (name == "RECNO") return Value::number(it->second.recno);
    // Each area holds exactly one record, so both counts are 1 and EOF, BOF and FOUND are always
    // false.
    if (name == "RECCOUNT" || name == "LASTREC") return Value::number(1);
    if (name == "DELETED") return Value::logic(it->second.deleted);
    if (name == "EOF" || name == "BOF" || name == "FOUND") return Value::logic(false);
    if (name == "FIELD") {
      if (args.size() != 1 || !args[0].is_num()) throw EvalError("Argument error: FIELD");
      // FIELD(n) counts from 1 and gives "" outside 1..field count: with fields A, B, C, FIELD(2)
      // is "B" and FIELD(4) is "".
      size_t i = size_t(args[0].num());
      return Value::text(i >= 1 && i <= it->second.fields.size() ? it->second.fields[i - 1].name : "");
    }
    throw EvalError("Unknown table function");
  }

 private:
  // Compares byte by byte through toupper on unsigned values, so bytes above 127 are not passed as
  // negative numbers.
  static bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::toupper(uint8_t(a[i])) != std::toupper(uint8_t(b[i]))) return false;
    return true;
  }

  std::map<int, Area> areas_;
  int selected_ = 1;
  uint64_t generation_ = 1;
};

// Installs a host for the lifetime of the guard.
class HostScope {
 public:
  // Saves the current host before installing h, and the destructor puts it back, so nested scopes
  // unwind in order.
  explicit HostScope(FieldHost* h) : saved_(field_host()) { set_field_host(h); }
  ~HostScope() { set_field_host(saved_); }

 private:
  FieldHost* saved_;
};

}  // namespace dv::testing
