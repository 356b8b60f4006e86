// Helpers of the scenario tests of every screen: small fixture tables and index files, an order
// stand-in, reading a table file's records without the table layer, reading variables by name,
// and running the whole program on the scenario harness.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/kyt.h"
#include "app/routines.h"
#include "platform/expr.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "platform/table/index/order.h"
#include "platform/value.h"
#include "shell/kytutil.h"
#include "support/files.h"
#include "support/scenario.h"

namespace dv::test {

// Runs work on an existing table opened exclusively in a spare work area (current while work
// runs), then closes it and selects again the work area that was selected.
inline void with_table_open(const std::string& path, const std::function<void(WorkArea&)>& work) {
  Workspace& ws = tables();
  const int keep = ws.selected();
  ws.select(200);
  ASSERT_TRUE(ws.open(path, Share::Exclusive, "FIXTURE"));
  work(ws.current());
  ws.close();
  ws.select(keep);
}

// Creates a table in the current directory with the fields given; fill puts its records (the
// table open as with_table_open leaves it), which are then committed.
inline void make_fixture(const std::string& path, std::span<const FieldSpec> fields,
                         const std::function<void(WorkArea&)>& fill) {
  ASSERT_TRUE(Workspace::create_table(path, fields));
  with_table_open(path, [&](WorkArea& a) {
    fill(a);
    ASSERT_TRUE(a.commit());
  });
}

// A table with the fields given and one record per row (texts put into the fields in order).
inline void make_dbf(const std::string& path, std::vector<FieldSpec> fields,
                     std::vector<std::vector<std::string>> rows = {}) {
  make_fixture(path, fields, [&](WorkArea& a) {
    for (const auto& row : rows) {
      ASSERT_TRUE(a.append_blank());
      for (size_t i = 0; i < row.size(); ++i) ASSERT_TRUE(a.put_text(int(i), row[i]));
    }
  });
}

// A table with the fields NAME C10 and QTY N5 and one record per name (QTY counting from 1); the
// records whose positions (from 1) are listed are marked deleted.
inline void make_table(const std::string& path, const std::vector<std::string>& names,
                       std::initializer_list<int> deleted = {}) {
  const FieldSpec fields[] = {{"NAME", 'C', 10, 0}, {"QTY", 'N', 5, 0}};
  make_fixture(path, fields, [&](WorkArea& a) {
    int n = 0;
    for (const std::string& name : names) {
      ++n;
      ASSERT_TRUE(a.append_blank());
      ASSERT_TRUE(a.put(0, Value::text(name)));
      ASSERT_TRUE(a.put(1, Value::number(n)));
      for (int d : deleted) {
        if (d == n) {
          ASSERT_TRUE(a.set_deleted(true));
        }
      }
    }
  });
}

// Adds a compound index file (the table's structural one when named after the table) with one
// tag on key. The key may name the table's fields and call the program's routines.
inline void make_index(const std::string& table, const std::string& file, const std::string& key) {
  register_table_driver();
  register_program_routines();
  with_table_open(table, [&](WorkArea& a) { ASSERT_TRUE(a.create_index(file, key)) << file; });
}

// An order that holds no keys, for code that only reads an order's name, key, condition, file
// and kind: every walk and seek finds nothing, every change succeeds.
class InertOrder : public Order {
 public:
  InertOrder(std::string name, std::string key, std::string cond, std::string file, bool structural)
      : name_(std::move(name)), key_(std::move(key)), for_(std::move(cond)), file_(std::move(file)),
        structural_(structural) {}
  const std::string& name() const override { return name_; }
  const std::string& key_text() const override { return key_; }
  const std::string& for_text() const override { return for_; }
  const std::string& file() const override { return file_; }
  bool structural() const override { return structural_; }
  uint32_t first() override { return 0; }
  uint32_t last() override { return 0; }
  uint32_t next(uint32_t) override { return 0; }
  uint32_t prev(uint32_t) override { return 0; }
  uint32_t seek(const Value&) override { return 0; }
  bool key_matches(const Value&) override { return false; }
  TableStatus appended(uint32_t) override { return {}; }
  void changing(uint32_t) override {}
  TableStatus before_write(uint32_t) override { return {}; }
  TableStatus after_write(uint32_t, bool) override { return {}; }
  TableStatus rebuild() override { return {}; }

 private:
  std::string name_, key_, for_, file_;
  bool structural_;
};

// The records of a table file as its bytes hold them: the first field's text of each record,
// with a leading "*" for a deleted one.
inline std::vector<std::string> stored_records(const std::string& path) {
  const std::string b = file_bytes(path);
  std::vector<std::string> out;
  if (b.size() < 32) return out;
  auto u16 = [&](size_t at) { return size_t(uint8_t(b[at])) | size_t(uint8_t(b[at + 1])) << 8; };
  const size_t count = u16(4) | u16(6) << 16, header = u16(8), length = u16(10);
  const size_t width = size_t(uint8_t(b[32 + 16]));
  for (size_t i = 0; i < count && header + (i + 1) * length <= b.size(); ++i) {
    const size_t at = header + i * length;
    std::string name = b.substr(at + 1, width);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    out.push_back((b[at] == '*' ? "*" : "") + name);
  }
  return out;
}

// The text of element i (from 1) of an array variable; "" when it is not a text.
inline std::string element(std::string_view array, size_t i) {
  const Value* v = find_var(array);
  if (!v || !v->is_array() || i < 1 || i > v->arr()->size()) return "<none>";
  const Value& e = (*v->arr())[i - 1];
  return e.is_text() ? e.str() : std::string();
}

// A variable's text, number or logical: "<not a text>", -1 or false when it holds none.
inline std::string text_var(std::string_view name) {
  const Value* v = find_var(name);
  return v && v->is_text() ? v->str() : std::string("<not a text>");
}

inline double num_var(std::string_view name) {
  const Value* v = find_var(name);
  return v && v->is_num() ? v->num() : -1;
}

inline bool logic_var(std::string_view name) {
  const Value* v = find_var(name);
  return v && v->is_logic() && v->logic_value();
}

// The used entries of a list variable (up to the first free one); none when it is not an array.
inline std::vector<std::string> used(std::string_view name) {
  std::vector<std::string> out;
  const Value* v = find_var(name);
  if (!v || !v->is_array()) return out;
  for (const Value& e : *v->arr()) {
    if (!e.is_text() || e.str().empty()) break;
    out.push_back(e.str());
  }
  return out;
}

// Sets PATH for the life of the object.
class PathGuard {
 public:
  explicit PathGuard(const std::string& value) {
    if (const char* p = std::getenv("PATH")) old_ = p;
    setenv("PATH", value.c_str(), 1);
  }
  ~PathGuard() {
    if (old_) setenv("PATH", old_->c_str(), 1);
    else unsetenv("PATH");
  }
  PathGuard(const PathGuard&) = delete;
  PathGuard& operator=(const PathGuard&) = delete;

 private:
  std::optional<std::string> old_;
};

// A key script from a text built at run time.
inline Script keys(const std::string& text) { return Script(std::string_view(text)); }

// Runs the whole program with the arguments; *code receives its exit code (-1 when the run ended
// because the script was used up).
inline RunResult run_program(Scenario& sc, const Script& script, std::vector<std::string> args,
                             int* code = nullptr) {
  int rc = -1;
  RunResult r = sc.run(script, [&] { rc = KYT(args); });
  if (code) *code = rc;
  return r;
}

// Closes every table when a test that drives the halves of the main procedure itself ends.
struct CloseTablesAtEnd {
  ~CloseTablesAtEnd() { tables().close_all(); }
};

// A check run in the middle of a run: Ctrl+F10, a key the program leaves alone, runs the probe
// wherever a component waits for a key, for instance in an open menu ("F1 Ctrl+F10 Esc"). The
// guard removes the probe again.
inline std::function<void()>& probe() {
  static std::function<void()> p;
  return p;
}

struct Probe {
  explicit Probe(std::function<void()> f) {
    probe() = std::move(f);
    bind_key(key::CtrlF1 - 9, [] {
      if (probe()) probe()();
    });
  }
  ~Probe() {
    probe() = nullptr;
    unbind_key(key::CtrlF1 - 9);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
};

}  // namespace dv::test
