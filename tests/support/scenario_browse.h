// Helpers of the browse's tests: a fixture table with memo fields, the program state of a running
// browse set up without the set-up screen, a key source that runs hooks at marked steps of a
// script, and where things stand on the browse's screen (with scenario_program.h and the signal
// between two processes of support/signal.h).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/kyt.h"
#include "browse/browse.h"
#include "platform/expr.h"
#include "platform/keyboard.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "platform/terminal.h"
#include "platform/value.h"
#include "shell/kytnet.h"
#include "shell/kytutil.h"
#include "shell/state.h"
#include "support/scenario_program.h"
#include "support/signal.h"

namespace dv::test {

// Screen rows of the browse on the 43-row screen of a scenario: the status row, the heading, the
// first data row (below one heading line and its separator).
inline constexpr int kStatusRow = 9;
inline constexpr int kHeadingRow = 10;
inline constexpr int kFirstDataRow = 12;

// A table with NAME C10 and NOTES M, one record per name with its memo text.
inline void make_memo_table(const std::string& path,
                            std::initializer_list<std::pair<const char*, const char*>> records) {
  const FieldSpec fields[] = {{"NAME", 'C', 10, 0}, {"NOTES", 'M', 10, 0}};
  make_fixture(path, fields, [&](WorkArea& a) {
    for (const auto& [name, memo] : records) {
      ASSERT_TRUE(a.append_blank());
      ASSERT_TRUE(a.put(0, Value::text(name)));
      ASSERT_TRUE(a.write_memo(1, memo));
    }
  });
}

// A view of two tables: CUST.DBF (NAME C10, CITY N3) with ADAMS in city 1 and BAKER in city 9,
// and CITY.DBF (TOWN C12) whose only record, 1, is SPRINGFIELD.
inline void make_city_view_tables() {
  const FieldSpec cust[] = {{"NAME", 'C', 10, 0}, {"CITY", 'N', 3, 0}};
  make_fixture("CUST.DBF", cust, [](WorkArea& a) {
    for (auto [n, c] : {std::pair{"ADAMS", 1}, {"BAKER", 9}}) {
      ASSERT_TRUE(a.append_blank());
      ASSERT_TRUE(a.put(0, Value::text(n)));
      ASSERT_TRUE(a.put(1, Value::number(c)));
    }
  });
  const FieldSpec city[] = {{"TOWN", 'C', 12, 0}};
  make_fixture("CITY.DBF", city, [](WorkArea& a) {
    ASSERT_TRUE(a.append_blank());
    ASSERT_TRUE(a.put(0, Value::text("SPRINGFIELD")));
  });
}

// One text per record of a table, read by `read` through the table layer.
inline std::vector<std::string> per_record(const std::string& path, const std::function<std::string(WorkArea&)>& read) {
  std::vector<std::string> out;
  Workspace& ws = tables();
  const int keep = ws.selected();
  ws.select(201);
  if (!ws.open(path, Share::Shared, "RECCHECK")) return {"<cannot open>"};
  WorkArea& a = ws.current();
  for (uint32_t n = 1; n <= a.record_count(); ++n) {
    a.go_to(n);
    out.push_back(read(a));
  }
  ws.close();
  ws.select(keep);
  return out;
}

// The memo texts of a table, record by record.
inline std::vector<std::string> stored_memos(const std::string& path, int field) {
  return per_record(path, [field](WorkArea& a) {
    std::string text;
    return a.read_memo(field, text) ? text : std::string("<unreadable>");
  });
}

// The stored bytes of one field, record by record.
inline std::vector<std::string> stored_field(const std::string& path, int field) {
  return per_record(path, [field](WorkArea& a) { return std::string(a.raw(field)); });
}

inline std::string file_of(const Value& v) { return v.is_text() ? v.str() : std::string(); }

// The program state of a browse started from the main loop, without the set-up screen: the
// tables opened shared into channels 1, 2 ... with all their fields listed, the view's field list
// combined as the view subsystem builds it, channel 1 current, Browse > Database (func_sel 1) or
// Browse > View (2) chosen. Opens no index file.
inline void browse_setup(std::initializer_list<const char*> files, int func_sel) {
  create_program_state(true);
  register_table_driver();
  register_program_routines();
  NETMODE(true);
  const ProgramVars& v = pv();
  Workspace& ws = tables();
  Array& combined = v.field_list.get();
  size_t next = 0;
  int channel = 0;
  for (const char* file : files) {
    ++channel;
    ws.select(channel);
    ASSERT_TRUE(ws.open(file, Share::Shared)) << file;
    v.dbf.at(size_t(channel)) = Value::text(file);
    Array& list = ArrayVar("field_n" + std::to_string(channel)).get();
    const WorkArea& a = ws.current();
    for (int i = 0; i < a.field_count(); ++i) {
      list[size_t(i)] = Value::text(a.field(i).name);
      combined[next++] = Value::text((channel == 1 ? "" : NAME(file) + "->") + a.field(i).name);
    }
  }
  ws.select(1);
  v.cur_area.set(1);
  v.cur_dbf.set(file_of(v.dbf.at(1)));
  v.func_sel.set(func_sel);
  v.sysfunc.set(5);
  v.cur_func.set(5);
  v.help_code.set(3);
  term().set_cursor_shape(CursorShape::Hidden);  // as start-up leaves it
}

// Browse > View over CUST.DBF and CITY.DBF (make_city_view_tables) related by CUST's CITY number.
inline void browse_city_view() {
  browse_setup({"CUST.DBF", "CITY.DBF"}, 2);
  auto key = Expr::compile("CITY", Origin::User);
  ASSERT_TRUE(key);
  ASSERT_TRUE(tables().area(1).set_relation(2, *key));
  tables().select(1);
  tables().area(1).go_top();
  BROWSE();
}

// A key source in front of the scenario's script: a scripted key code at or below kMarker is not
// typed but runs the hook with that code (the other process's turn), and every timed wait also
// takes some real time, so that retries against another process are spaced as they would be.
inline constexpr int kMarker = -90;

class HookedKeys : public KeySource {
 public:
  HookedKeys(std::function<void(int)> hook, double real_wait = 0)
      : inner_(set_key_source(nullptr)), hook_(std::move(hook)), real_wait_(real_wait) {
    set_key_source(this);
  }
  ~HookedKeys() override { set_key_source(inner_); }
  HookedKeys(const HookedKeys&) = delete;
  HookedKeys& operator=(const HookedKeys&) = delete;

  void collect() override { inner_->collect(); }
  int next(double seconds) override {
    if (seconds > 0 && real_wait_ > 0)
      std::this_thread::sleep_for(std::chrono::duration<double>(std::min(seconds, real_wait_)));
    for (;;) {
      const int k = inner_->next(seconds);
      if (k > kMarker || k == 0) return k;
      hook_(k);
    }
  }

 private:
  KeySource* inner_;
  std::function<void(int)> hook_;
  double real_wait_;
};

}  // namespace dv::test
