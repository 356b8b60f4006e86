// Fuzz target of the table layer's ordered walks over an index that need not match its table. The
// input is an index file, opened as an index of a fixed table of 300 records (NAME C20, names in
// a scrambled record order). The seeds are indexes of that table damaged the ways an index comes
// to disagree with its table: a key changed under the index (sorting earlier, and later), entries
// beyond the table, a sibling cycle, a missing key, a record listed twice. Every tag the table
// can take is walked from the top and from the bottom, on from a record reached by number, and
// sought in. Failures abort: a walk that does not end within the bound (no more steps than the
// file could hold entries, plus the records) or that stands on a record outside the table.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_util.h"
#include "platform/table.h"

namespace {

constexpr uint32_t kRecords = 300;

[[noreturn]] void fail(const char* what, int order) {
  std::fprintf(stderr, "table_orders: order %d: %s\n", order, what);
  std::abort();
}

// The table, made once and kept open read-only in its own workspace.
dv::WorkArea& table() {
  static dv::Workspace* ws = [] {
    auto* w = new dv::Workspace;
    w->install();
    const std::string path = fuzz::scratch_dir() + "/T.dbf";
    const dv::FieldSpec name{"NAME", 'C', 20, 0};
    dv::Workspace::create_table(path, {&name, 1});
    w->open(path);
    dv::WorkArea& a = w->current();
    for (uint32_t i = 1; i <= kRecords; ++i) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "Name %04u", (i * 7919u) % 1000u);
      a.append_blank();
      a.put(0, dv::Value::text(buf));
    }
    w->close();
    w->open(path, dv::Share::Shared, {}, true);
    return w;
  }();
  return ws->current();
}

void stand_inside(dv::WorkArea& a, int order) {
  if (!a.eof() && (a.recno() < 1 || a.recno() > kRecords)) fail("the walk left the table", order);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  dv::WorkArea& a = table();
  const std::string path = fuzz::scratch_dir() + "/I.cdx";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  if (!a.open_index(path)) return 0;
  const size_t bound = size + kRecords + 2;
  for (int n = 1; n <= a.order_count() && n <= 8; ++n) {
    a.set_order(n);
    size_t steps = 0;
    for (a.go_top(); !a.eof(); a.skip(1)) {
      stand_inside(a, n);
      if (++steps > bound) fail("the walk from the top does not end", n);
    }
    steps = 0;
    for (a.go_bottom(); !a.bof() && !a.eof(); a.skip(-1)) {
      stand_inside(a, n);
      if (++steps > bound) fail("the walk from the bottom does not end", n);
    }
    for (uint32_t r : {1u, 5u, 150u, kRecords}) {
      a.go_to(r);
      steps = 0;
      for (; !a.eof(); a.skip(1)) {
        stand_inside(a, n);
        if (++steps > bound) fail("the walk from a record does not end", n);
      }
    }
    a.seek(dv::Value::text("Name 05"));
    stand_inside(a, n);
    a.seek(dv::Value::text("Zz"));
    stand_inside(a, n);
  }
  a.close_indexes();
  while (a.workspace().has_notice()) a.workspace().take_notice();
  ::unlink(path.c_str());
  return 0;
}
