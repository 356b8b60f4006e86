// Create > Index's Ok (DO_INDEX) over a table of 1,000,000 records of 75 bytes, opened shared in
// channel 1: one tag on NAME (C20, about 50,000 distinct values) and one on AMOUNT (N12.2). Each
// run also times `LC_ALL=C sort` of the same keys as text lines (counter vs_sort = our time /
// sort's) and measures the peak memory of one build in a fresh process (peak_MB: the high-water
// mark of resident memory above the process with the table open). Targets: 0.40 s for NAME and
// 0.25 s for AMOUNT, under 64 MB. The bench checks its own result: the file's tag walks all
// records in key order.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "create/index_builder.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "platform/terminal.h"
#include "app/kyt.h"
#include "app/routines.h"
#include "shell/kytnet.h"
#include "shell/state.h"
#include "bench_util.h"

namespace {

constexpr uint32_t kRecords = 1000000;
constexpr uint32_t kDistinct = 50000;

const std::string& table_path() {
  static const std::string path = [] {
    std::string p = (bench::scratch_dir() / "BIG.DBF").string();
    bench::write_sample_table(p, kRecords, [](uint32_t i, char* rec) {
      std::snprintf(rec, 80, " %-20s%-15s%12.2f%5u%04u%02u%02u%c%-13u",
                    ("CUSTOMER " + std::to_string((uint64_t(i) * 7919) % kDistinct)).c_str(), "SPRINGFIELD",
                    double((uint64_t(i) * 104729) % 20000000) / 100.0 - 100000.0, i % 99999,
                    1950 + i % 70, 1 + i % 12, 1 + i % 28, i % 2 ? 'T' : 'F', i);
    });
    return p;
  }();
  return path;
}

// The program's state with the table open shared in channel 1, as Create > Index finds it.
// REQUIRES: a HeadlessTerminal made current.
void set_up() {
  dv::create_program_state(true);
  dv::register_table_driver();
  dv::register_program_routines();
  dv::NETMODE(true);
  dv::Workspace& ws = dv::tables();
  ws.close_all();
  ws.select(1);
  if (!ws.open(table_path(), dv::Share::Shared, "BIG")) std::abort();
  dv::pv().dbf.at(1) = dv::Value::text(table_path());
  dv::pv().cur_dbf.set(table_path());
  dv::pv().cur_area.set(1);
}

// One Ok of the dialog: the file and the key in the dialog's variables, DO_INDEX. Aborts when it
// fails.
void ok(const std::string& file, const std::string& key) {
  dv::PrivateFrame frame;
  dv::create_private("filename", dv::Value::text(file));
  dv::create_private("k_exp", dv::Value::text(key));
  if (!dv::DO_INDEX()) std::abort();
}

// The built file walks every record in key order.
void check(const std::string& file, bool numeric) {
  dv::WorkArea& a = dv::tables().area(1);
  if (!a.open_index(file)) std::abort();
  a.set_order(a.order_count());
  uint32_t n = 0;
  std::string prev_text;
  double prev_num = -1e300;
  for (a.go_top(); !a.eof(); a.skip()) {
    ++n;
    dv::Value v = a.get(numeric ? 2 : 0);
    if (numeric ? v.num() < prev_num : v.str() < prev_text) std::abort();
    if (numeric) prev_num = v.num();
    else prev_text = v.str();
  }
  if (n != kRecords) std::abort();
  a.close_indexes();
}

double sort_seconds(bool numeric) {
  std::string in = (bench::scratch_dir() / "keys.txt").string();
  {
    std::ofstream out(in);
    dv::WorkArea& a = dv::tables().area(1);
    for (uint32_t r = 1; r <= kRecords; ++r) {
      a.go_to(r);
      out << a.raw(numeric ? 2 : 0) << '\n';
    }
  }
  return bench::sort_seconds(in, numeric);
}

// Run as `bench_app_index --peak c|n`: one build in this fresh process; prints the peak
// resident memory above the process with the table open and read, in KB.
int peak_child(bool numeric) {
  dv::HeadlessTerminal ht(43, 150);
  set_up();
  // The table's pages are read into the map first, so that the base counts them: they are the
  // page cache's, shared with every process, not the build's.
  dv::WorkArea& a = dv::tables().area(1);
  size_t sum = 0;
  for (uint32_t r = 1; r <= kRecords; ++r) {
    a.go_to(r);
    sum += uint8_t(a.raw(0)[0]);  // a byte of the record, so that its page is read
  }
  if (sum == 0) std::abort();
  long base = bench::status_kb("VmRSS:");
  ok((bench::scratch_dir() / "PEAK.CDX").string(), numeric ? "AMOUNT" : "NAME");
  std::printf("%ld\n", bench::status_kb("VmHWM:") - base);
  return 0;
}

void BM_IndexOk(benchmark::State& state) {
  const bool numeric = state.range(0) != 0;
  dv::HeadlessTerminal ht(43, 150);
  set_up();
  const std::string file = (bench::scratch_dir() / (numeric ? "BYAMOUNT.CDX" : "BYNAME.CDX")).string();
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    ok(file, numeric ? "AMOUNT" : "NAME");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  check(file, numeric);
  const double ours = total / double(state.iterations());
  const double sort = sort_seconds(numeric);
  state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
  state.counters["seconds"] = ours;
  state.counters["sort_s"] = sort;
  state.counters["vs_sort"] = sort > 0 ? ours / sort : 0;
  state.counters["peak_MB"] = bench::child_peak_mb(numeric ? "n" : "c");
  state.SetLabel(numeric ? "AMOUNT N12.2, 1,000,000 records" : "NAME C20, 50,000 distinct, 1,000,000 records");
  dv::tables().close_all();
}
BENCHMARK(BM_IndexOk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--peak") return peak_child(argv[2][0] == 'n');
  return bench::run_checked(argc, argv);
}
