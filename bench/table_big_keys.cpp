// An index on long keys over a large table: 4,000,000 records of 109 bytes (NAME C100, SEQ N8),
// a tag on NAME (100-byte keys, 416 MB of key and record number pairs), made by create_index on
// the table opened exclusive. The keys pass the sort's memory budget: sorted runs go to scratch
// files beside the index and are merged. Counter peak_MB: the high-water mark of resident memory
// of one build in a fresh process (target: under 300 MB); the run fails when it is not. The built
// tag is checked: it walks every record, in key order.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_util.h"
#include "platform/table.h"

namespace {

// DV_BENCH_RECORDS overrides the count (a quick run while working on the code).
const uint32_t kRecords =
    std::getenv("DV_BENCH_RECORDS") ? uint32_t(std::atol(std::getenv("DV_BENCH_RECORDS"))) : 4000000;
constexpr double kPeakLimitMb = 300;

// Record i's name: its number scrambled, so that key order is not record order, padded to 100.
void name_of(uint32_t i, char* out) {
  const uint64_t h = (uint64_t(i) * 2654435761u) % 1000000007u;
  char text[101];
  std::snprintf(text, sizeof text, "CUSTOMER %010llu OF THE LONG KEY TABLE, RECORD %u", (unsigned long long)h, i);
  std::memset(out, ' ', 100);
  std::memcpy(out, text, std::strlen(text));
}

const std::string& table_path() {
  static const std::string path = [] {
    const std::string p = (bench::scratch_dir() / "LONG.DBF").string();
    const std::vector<dv::FieldSpec> fields = {{"NAME", 'C', 100, 0}, {"SEQ", 'N', 8, 0}};
    if (!dv::Workspace::create_table(p, fields).ok) std::abort();
    FILE* f = std::fopen(p.c_str(), "r+b");
    if (!f) std::abort();
    std::fseek(f, -1, SEEK_END);  // over the end-of-data mark of the empty table
    char rec[110];  // a record of 109 bytes, and the end of snprintf's text
    for (uint32_t i = 0; i < kRecords; ++i) {
      rec[0] = ' ';
      name_of(i, rec + 1);
      std::snprintf(rec + 101, 9, "%8u", (i + 1) % 100000000);
      std::fwrite(rec, 1, 109, f);
    }
    std::fputc(0x1A, f);
    std::fseek(f, 4, SEEK_SET);
    std::fwrite(&kRecords, 4, 1, f);
    if (std::fclose(f) != 0) std::abort();
    return p;
  }();
  return path;
}

const std::string index_path() { return (bench::scratch_dir() / "LONG.CDX").string(); }

// Opens the table exclusive in area 1 of ws and makes the tag. Aborts when it fails.
void build(dv::Workspace& ws) {
  ws.install();
  ws.select(1);
  if (!ws.open(table_path(), dv::Share::Exclusive)) std::abort();
  if (dv::TableStatus st = ws.current().create_index(index_path(), "NAME"); !st) {
    std::fprintf(stderr, "%s\n", st.message.c_str());
    std::abort();
  }
}

// Whether the tag walks every record once, in key order.
bool walks_in_order(dv::WorkArea& a) {
  a.set_order(a.order_count());
  uint32_t n = 0;
  std::string prev;
  for (a.go_top(); !a.eof(); a.skip()) {
    std::string name(a.raw(0));
    if (name < prev) return false;
    prev = std::move(name);
    ++n;
  }
  return n == kRecords;
}

// Run as `bench_table_big_keys --peak x`: one build in this fresh process; prints its peak resident
// memory in KB.
int peak_child() {
  dv::Workspace ws;
  build(ws);
  std::printf("%ld\n", bench::status_kb("VmHWM:"));
  return 0;
}

void BM_LongKeyIndex(benchmark::State& state) {
  table_path();
  double total = 0;
  bool ok = true;
  for (auto _ : state) {
    dv::Workspace ws;
    const auto t0 = std::chrono::steady_clock::now();
    build(ws);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    ok = ok && walks_in_order(ws.current());
    state.ResumeTiming();
  }
  if (!ok) state.SkipWithError("the tag does not walk every record in key order");
  const double peak = bench::child_peak_mb("x");
  if (peak < 0 || peak >= kPeakLimitMb)
    state.SkipWithError(("peak resident memory " + std::to_string(peak) + " MB").c_str());
  state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
  state.counters["seconds"] = total / double(state.iterations());
  state.counters["peak_MB"] = peak;
  state.SetLabel("NAME C100, " + std::to_string(kRecords) + " records");
}
BENCHMARK(BM_LongKeyIndex)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--peak") return peak_child();
  return bench::run_checked(argc, argv);
}
