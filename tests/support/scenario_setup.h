// Helpers of the set-up screen's scenario tests: the customer and order tables, stand-in index
// files, reading the view's lists, and running the whole program with a key script.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/kyt.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "platform/value.h"
#include "support/scenario.h"
#include "support/scenario_program.h"

namespace dv::test {

// The customer and order tables, with more fields than the view keeps, and index files that are
// only listed here (nothing in these tests opens them).
inline void make_shop() {
  make_dbf("CUST.DBF", {{"CUSTNO", 'C', 5, 0}, {"NAME", 'C', 20, 0}, {"CITY", 'C', 15, 0}},
           {{"C0001", "ADAMS", "LEEDS"}});
  make_dbf("ORDERS.DBF", {{"ORDERNO", 'C', 6, 0}, {"CUSTNO", 'C', 5, 0}, {"AMOUNT", 'N', 8, 2}},
           {{"100001", "C0001", "12.50"}});
  for (const char* f : {"CUSTNO.CDX", "ORDCUST.CDX"}) std::ofstream(f) << "x";
}

inline std::vector<std::string> names(std::initializer_list<const char*> l) {
  return std::vector<std::string>(l.begin(), l.end());
}

// Element i (from 1) of a number array; -1 when it is not a number.
inline int num_at(std::string_view array, size_t i) {
  const Value* v = find_var(array);
  if (!v || !v->is_array() || i < 1 || i > v->arr()->size()) return -1;
  const Value& e = (*v->arr())[i - 1];
  return e.is_num() ? int(e.num()) : -1;
}

// n characters of UTF-8 text: the ruler and separator characters of the screen.
inline std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Starts the program on an empty view (or with args), runs body between start-up and the main
// loop, then the main loop; the tables are closed at the end.
inline RunResult run_with(Scenario& sc, const Script& script, std::vector<std::string> args,
                          const std::function<void()>& before_loop, int* code = nullptr) {
  int rc = -1;
  RunResult r = sc.run(script, [&] {
    CloseTablesAtEnd close;
    KYT_START(args);
    if (before_loop) before_loop();
    rc = KYT_LOOP();
  });
  if (code) *code = rc;
  return r;
}

}  // namespace dv::test
