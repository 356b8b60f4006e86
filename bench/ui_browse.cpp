// The browse's first screen and PgDn over tables of 1,000 and 1,000,000 records: both read only
// the rows shown, so the two sizes must cost the same.
#include <benchmark/benchmark.h>

#include "bench_util.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/components.h"
#include "platform/terminal.h"

namespace {

// A table in record order whose moves cost the same whatever the record number, as a mapped
// table's do; each read formats a record's fields.
struct Table {
  explicit Table(int records) : n(records) {}
  int n;
  int pos = 1;

  int skip(int k) {
    int to = std::clamp(pos + k, 1, n);
    int moved = to - pos;
    pos = to;
    return moved;
  }
  dv::BrowseSource source() {
    return {[this](int k) { return skip(k); }, [this] { pos = 1; }, [this] { pos = n; }};
  }
  void add_columns(dv::Browse& b) {
    b.add_column({"NAME", [this] {
                    char buf[24];
                    std::snprintf(buf, sizeof buf, "CUSTOMER %09d", pos);
                    return dv::Value::text(buf);
                  }});
    b.add_column({"CITY", [] { return dv::Value::text("SPRINGFIELD         "); }});
    b.add_column({"AMOUNT", [this] { return dv::Value::number(pos * 1.25, 12, 2); }});
    b.add_column({"SINCE", [this] { return dv::Value::date(2451545 + pos % 9000); }});
    b.add_column({"ACTIVE", [this] { return dv::Value::logic(pos % 2 == 0); }});
  }
};

const dv::Rect kWin{10, 1, 41, 148};  // the browse of a 43 by 150 screen: 30 data rows

void BM_BrowseFirstScreen(benchmark::State& state) {
  dv::HeadlessTerminal ht(43, 150);
  Table t(int(state.range(0)));
  for (auto _ : state) {
    t.pos = 1;
    dv::Browse b(kWin, t.source(), "\xCD\xD1\xCD", " \xB3 ", "\xCD\xCF\xCD");
    t.add_columns(b);
    b.force_stable();
    benchmark::DoNotOptimize(b.row_pos());
  }
}

void BM_BrowsePageDown(benchmark::State& state) {
  dv::HeadlessTerminal ht(43, 150);
  Table t(int(state.range(0)));
  dv::Browse b(kWin, t.source(), "\xCD\xD1\xCD", " \xB3 ", "\xCD\xCF\xCD");
  t.add_columns(b);
  b.force_stable();
  for (auto _ : state) {
    if (t.pos + 2 * b.row_count() > t.n) {  // near the end: back to the top, not timed
      state.PauseTiming();
      b.go_top();
      b.force_stable();
      state.ResumeTiming();
    }
    b.page_down();
    b.force_stable();
  }
}

}  // namespace

BENCHMARK(BM_BrowseFirstScreen)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_BrowsePageDown)->Arg(1000)->Arg(1000000);
int main(int argc, char** argv) { return bench::run_checked(argc, argv); }
