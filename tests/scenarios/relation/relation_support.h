// Helpers of the relation editor's and filter dialog's scenario tests: the CUST / ORDERS / ITEMS
// fixture tables and a view of them built in the work areas after start-up.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "app/kyt.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "shell/kytutil.h"
#include "shell/state.h"
#include "support/scenario_program.h"
#include "view/view.h"

namespace dv::test {

// CUST: CUSTNO N5, NAME C10, SINCE D8. Customers 1 ADAMS, 2 BAKER, 3 CLARK.
inline void make_cust() {
  const FieldSpec f[] = {{"CUSTNO", 'N', 5, 0}, {"NAME", 'C', 10, 0}, {"SINCE", 'D', 8, 0}};
  make_fixture("CUST.DBF", f, [](WorkArea& a) {
    const char* names[] = {"ADAMS", "BAKER", "CLARK"};
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(a.append_blank());
      ASSERT_TRUE(a.put(0, Value::number(i + 1)));
      ASSERT_TRUE(a.put(1, Value::text(names[i])));
      ASSERT_TRUE(a.put(2, Value::date(julian_from_ymd(2020, 1, i + 1))));
    }
  });
}

// ORDERS: ORDERNO N5, CUSTNO N5, ITEM C10. Orders 10 and 11 of customer 1, 12 of customer 3.
// key: the key of the structural index ORDERS.CDX ("" for none).
inline void make_orders(const std::string& key = "CUSTNO") {
  const FieldSpec f[] = {{"ORDERNO", 'N', 5, 0}, {"CUSTNO", 'N', 5, 0}, {"ITEM", 'C', 10, 0}};
  make_fixture("ORDERS.DBF", f, [](WorkArea& a) {
    const int rows[][2] = {{10, 1}, {11, 1}, {12, 3}};
    const char* items[] = {"PEN", "INK", "PAPER"};
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(a.append_blank());
      ASSERT_TRUE(a.put(0, Value::number(rows[i][0])));
      ASSERT_TRUE(a.put(1, Value::number(rows[i][1])));
      ASSERT_TRUE(a.put(2, Value::text(items[i])));
    }
  });
  if (!key.empty()) make_index("ORDERS.DBF", "ORDERS.CDX", key);
}

// As SETUP leaves a channel whose index list names file: the file open in the work area and its
// first order controlling; the list names it.
inline void apply_index(int ch, const std::string& file) {
  Workspace& ws = tables();
  const int keep = ws.selected();
  ws.select(ch);
  ASSERT_TRUE(ws.current().open_index(file));
  ws.current().set_order(1);
  var("ntx" + std::to_string(ch)).arr()->front() = Value::text(file);
  ws.select(keep);
}

// A table of one character field CODE C4 with the given codes.
inline void make_codes(const std::string& path, std::initializer_list<const char*> codes) {
  const FieldSpec f[] = {{"CODE", 'C', 4, 0}};
  make_fixture(path, f, [&](WorkArea& a) {
    for (const char* c : codes) {
      ASSERT_TRUE(a.append_blank());
      ASSERT_TRUE(a.put(0, Value::text(c)));
    }
  });
}

// After start-up: opens the tables into channels 1, 2, ... (each shared, with all its fields
// listed, as opening on the set-up screen leaves them) and makes channel 1 current.
inline void open_view(std::initializer_list<const char*> files) {
  const ProgramVars& v = pv();
  int ch = 0;
  for (const char* f : files) {
    ++ch;
    tables().select(ch);
    ASSERT_TRUE(tables().open(f, Share::Shared)) << f;
    v.dbf.at(size_t(ch)) = Value::text(f);
    ALL_FIELDS(ch, *var("field_n" + std::to_string(ch)).arr());
    v.n_files.set(v.n_files.get() + 1);
  }
  v.cur_func.set(0);  // as the main loop sets it while the set-up screen runs
  v.cur_area.set(1);
  v.cur_dbf.set(files.size() ? *files.begin() : "");
  tables().select(1);
}

// Relation n of the list as "source|key|target".
inline std::string relation(int n) {
  return element("s_relate", size_t(n)) + "|" + element("k_relate", size_t(n)) + "|" +
         element("t_relate", size_t(n));
}

// Fills the relation list with the given relations ("ACUST|CUSTNO|BORDERS"); the rest free.
inline void set_relations(const std::vector<std::string>& rels) {
  const ProgramVars& v = pv();
  for (size_t n = 1; n <= 15; ++n) {
    std::string s, k, t;
    if (n <= rels.size()) {
      const std::string& r = rels[n - 1];
      const size_t a = r.find('|'), b = r.find('|', a + 1);
      s = r.substr(0, a);
      k = r.substr(a + 1, b - a - 1);
      t = r.substr(b + 1);
    }
    v.s_relate.at(n) = Value::text(s);
    v.k_relate.at(n) = Value::text(k);
    v.t_relate.at(n) = Value::text(t);
  }
}

}  // namespace dv::test
