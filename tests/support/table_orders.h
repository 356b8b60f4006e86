// Helpers of the tests of a table's orders: the order a tag must give, computed from the table's
// data alone, and the order the work area walks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/table_test.h"

namespace dv::test {

// What a tag is defined to hold.
struct TagModel {
  std::string key;
  std::string cond = {};  // "" when none
  bool unique = false;
  bool descending = false;
};

// Record numbers in the order the tag's definition gives: keys ascending by byte order (numbers
// and dates by value), equal keys by record number; records whose condition is false left out;
// a unique tag keeps the lowest record number of each key; descending reverses the whole walk.
inline std::vector<uint32_t> model_walk(Workspace& ws, int area, const TagModel& t) {
  WorkArea& a = ws.area(area);
  int old_select = ws.selected();
  ws.select(area);
  int old_order = a.order();
  a.set_order(0);
  auto key = Expr::compile(t.key, Origin::User);
  std::optional<Expr> cond;
  if (!t.cond.empty()) cond = Expr::compile(t.cond, Origin::User);
  EXPECT_TRUE(key && (t.cond.empty() || cond)) << t.key;
  struct Entry {
    std::string text;
    double num = 0;
    uint32_t recno = 0;
  };
  std::vector<Entry> entries;
  uint32_t count = a.record_count();
  for (uint32_t n = 1; n <= count; ++n) {
    a.go_to(n);
    if (cond && !cond->eval_logic()) continue;
    Value v = key->eval();
    Entry e;
    e.recno = n;
    if (v.is_text()) e.text = v.str();
    else if (v.is_num()) e.num = v.num();
    else if (v.is_date()) e.num = v.day();
    else if (v.is_logic()) e.text = v.logic_value() ? "T" : "F";
    entries.push_back(std::move(e));
  }
  auto same = [](const Entry& x, const Entry& y) { return x.text == y.text && x.num == y.num; };
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
    if (x.text != y.text) return x.text < y.text;
    if (x.num != y.num) return x.num < y.num;
    return x.recno < y.recno;
  });
  std::vector<uint32_t> out;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (t.unique && i > 0 && same(entries[i], entries[i - 1])) continue;
    out.push_back(entries[i].recno);
  }
  if (t.descending) std::reverse(out.begin(), out.end());
  a.set_order(old_order);
  ws.select(old_select);
  return out;
}

// A count of steps for a walk that the layer runs by itself (a filter passing over the records it
// hides, a scope walk), so that a walk that does not end fails the test in seconds instead of
// running until the test's timeout. A filter condition asks step() per record it tests and shows
// the record once the bound is passed, so that the walk stops there.
struct StepBound {
  explicit StepBound(uint32_t limit) : limit(limit) {}
  bool step() { return ++steps <= limit; }  // false once the walk took more steps than limit
  bool passed() const { return steps > limit; }
  // A scope of at most limit records (it starts at the current record: go to the top first).
  Scope scope() const {
    Scope s;
    s.next = limit;
    return s;
  }
  uint32_t limit;
  uint32_t steps = 0;
};

// Record numbers as the work area walks order n from the top (bounded, so that a loop in the
// index shows as a wrong walk rather than a hang).
inline std::vector<uint32_t> layer_walk(WorkArea& a, int n) {
  a.set_order(n);
  std::vector<uint32_t> out;
  uint32_t limit = a.record_count() + 2;
  for (a.go_top(); !a.eof() && out.size() <= limit; a.skip(1)) out.push_back(a.recno());
  return out;
}

// The same walked from the bottom up, given back in top-down order.
inline std::vector<uint32_t> layer_walk_back(WorkArea& a, int n) {
  a.set_order(n);
  std::vector<uint32_t> out;
  uint32_t limit = a.record_count() + 2;
  for (a.go_bottom(); !a.eof() && out.size() <= limit; a.skip(-1)) {
    out.push_back(a.recno());
    if (a.bof()) break;
  }
  if (!out.empty() && a.bof()) out.pop_back();  // skip(-1) before the first stays on it
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace dv::test
