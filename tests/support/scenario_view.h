// Helpers of the view's scenario tests: fixture tables, putting tables into channels the way the
// open action does, and reading and writing the view's lists by name (with scenario_program.h).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "app/kyt.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "platform/value.h"
#include "shell/kytnet.h"
#include "shell/kytutil.h"
#include "shell/state.h"
#include "support/scenario.h"
#include "support/scenario_program.h"
#include "view/view.h"

namespace dv::test {

// A small table NAME C10, QTY N5.
inline void make_simple(const std::string& path, std::vector<std::vector<std::string>> rows = {}) {
  make_dbf(path, {{"NAME", 'C', 10, 0}, {"QTY", 'N', 5, 0}}, std::move(rows));
}

// Six tables for views of several channels (NAME and QTY, one record each), made by make_tables().
inline constexpr const char* kTables[] = {"ALPHA.DBF", "BRAVO.DBF", "CHARLIE.DBF", "DELTA.DBF", "ECHO.DBF", "FOXTROT.DBF"};

inline void make_tables() {
  for (const char* t : kTables) make_simple(t, {{"ONE", "1"}});
}

inline void make_cust() {
  make_dbf("CUST.DBF", {{"CUSTNO", 'C', 5, 0}, {"NAME", 'C', 20, 0}, {"BALANCE", 'N', 10, 2}},
           {{"C0002", "BAKER", "2500"}, {"C0001", "ADAMS", "500"}, {"C0003", "CLARK", "1200"}});
}

inline void make_orders() {
  make_dbf("ORDERS.DBF", {{"ORDERNO", 'C', 6, 0}, {"CUSTNO", 'C', 5, 0}, {"AMOUNT", 'N', 8, 2}},
           {{"O1", "C0003", "10"}, {"O2", "C0001", "20"}, {"O3", "C0002", "30"}});
}

// Starts the program's state as start-up leaves it with no file named (inside a Scenario run),
// with the set-up screen's function current as in the main loop's first pass.
inline void start_empty() {
  KYT_START(std::vector<std::string>{});
  pv().cur_func.set(0);
}

// Fills a list variable from entry 1, the rest "".
inline void set_list(std::string_view name, const std::vector<std::string>& values) {
  Array& a = *var(name).arr();
  for (size_t i = 0; i < a.size(); ++i) a[i] = Value::text(i < values.size() ? values[i] : "");
}

inline void set_flags(bool on) {
  for (const char* f : {"need_field", "need_ntx", "need_relat", "need_filtr"}) set_var(f, Value::logic(on));
}

// Puts a table into channel ch the way the open action does: dbf[ch], the table opened in work
// area ch, all its fields listed, one more file in n_files.
inline void open_channel(int ch, const std::string& file) {
  const ProgramVars& v = pv();
  v.dbf.at(size_t(ch)) = Value::text(file);
  tables().select(ch);
  ASSERT_TRUE(NETUSE(file)) << file;
  ALL_FIELDS(ch, *var("field_n" + std::to_string(ch)).arr());
  v.n_files.set(v.n_files.get() + 1);
}

// Sets the relation list from "source|key|target" texts.
inline void set_relations(const std::vector<std::string>& rels) {
  std::vector<std::string> s, k, t;
  for (const std::string& r : rels) {
    size_t a = r.find('|'), b = r.rfind('|');
    s.push_back(r.substr(0, a));
    k.push_back(r.substr(a + 1, b - a - 1));
    t.push_back(r.substr(b + 1));
  }
  set_list("s_relate", s);
  set_list("k_relate", k);
  set_list("t_relate", t);
}

// The example view: CUST.DBF with the filter, an index file (CUSTNO.CDX) and two fields;
// ORDERS.DBF with an index file (ORDCUST.CDX) and two fields; one relation from CUST to ORDERS.
// The tables need not exist to be saved.
inline void example_view(const std::string& filter) {
  const ProgramVars& v = pv();
  set_list("dbf", {"CUST.DBF", "ORDERS.DBF"});
  set_var("kf1", Value::text(filter));
  set_list("ntx1", {"CUSTNO.CDX"});
  set_list("ntx2", {"ORDCUST.CDX"});
  set_list("field_n1", {"CUSTNO", "NAME"});
  set_list("field_n2", {"ORDERNO", "AMOUNT"});
  set_relations({"ACUST|CUSTNO|BORDERS"});
  v.n_files.set(4);
}

// The relation list as "source|key|target" texts.
inline std::vector<std::string> relations() {
  std::vector<std::string> out;
  std::vector<std::string> s = used("s_relate"), k = used("k_relate"), t = used("t_relate");
  for (size_t i = 0; i < k.size(); ++i)
    out.push_back((i < s.size() ? s[i] : "") + "|" + k[i] + "|" + (i < t.size() ? t[i] : ""));
  return out;
}

}  // namespace dv::test
