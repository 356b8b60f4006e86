// Table layer throughput on a 1,000,000-record table of 75-byte records: a plain sequential read
// of the file (the baseline), a full scan, a scan under the filter AMOUNT > 500 (exclusive and
// shared), copy to SDF, and pack with 10 % of the records deleted. Each reports records per second
// and its ratio to the plain read measured in the same run ("vs_plain_read").
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/expr.h"
#include "platform/table.h"
#include "bench_util.h"

namespace {

constexpr uint32_t kRecords = 1000000;

struct Fixture {
  std::string dir, table;
  double plain_rate = 0;  // records per second of the plain read

  Fixture() {
    dir = bench::scratch_dir().string();
    table = dir + "/BIG.DBF";
    unsigned seed = 12345;
    bench::write_sample_table(table, kRecords, [&](uint32_t i, char* rec) {
      seed = seed * 1103515245 + 12345;
      double amount = (seed >> 8) % 100000 / 100.0;
      std::snprintf(rec, 80, "%c%-20s%-15s%12.2f%5u%04u%02u%02u%c%-13u", i % 10 == 9 ? '*' : ' ',
                    ("NAME" + std::to_string(seed % 9973)).c_str(), "CITY", amount, i % 99999,
                    1950 + i % 70, 1 + i % 12, 1 + i % 28, i % 2 ? 'T' : 'F', i);
    });
    plain_rate = plain_read();
  }

  // Reads the file in pieces of whole records (about 1 MiB) and looks at every record's flag.
  double plain_read() {
    const size_t start = 32 * 8 + 1, per = (1 << 20) / 75;
    std::vector<char> buf(per * 75);
    auto t0 = std::chrono::steady_clock::now();
    size_t live = 0;
    int fd = ::open(table.c_str(), O_RDONLY);
    for (size_t rec = 0; rec < kRecords; rec += per) {
      size_t n = std::min<size_t>(per, kRecords - rec);
      if (::pread(fd, buf.data(), n * 75, off_t(start + rec * 75)) != ssize_t(n * 75)) break;
      for (size_t i = 0; i < n; ++i) live += buf[i * 75] == ' ';
    }
    ::close(fd);
    benchmark::DoNotOptimize(live);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return kRecords / s;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Records per second, and their ratio to the plain read's records per second.
void report(benchmark::State& state, uint64_t records, double seconds) {
  state.SetItemsProcessed(int64_t(records));
  state.counters["vs_plain_read"] = seconds > 0 ? records / seconds / fixture().plain_rate : 0;
}

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void BM_PlainRead(benchmark::State& state) {
  fixture();
  for (auto _ : state) benchmark::DoNotOptimize(fixture().plain_read());
  state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

void BM_Scan(benchmark::State& state) {
  dv::Workspace ws;
  ws.open(fixture().table, state.range(0) ? dv::Share::Shared : dv::Share::Exclusive);
  dv::WorkArea& a = ws.current();
  uint64_t n = 0;
  double secs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (a.go_top(); !a.eof(); a.skip()) ++n;
    secs += since(t0);
  }
  report(state, n, secs);
}
BENCHMARK(BM_Scan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ScanFilter(benchmark::State& state) {
  dv::Workspace ws;
  ws.install();
  ws.open(fixture().table, state.range(0) ? dv::Share::Shared : dv::Share::Exclusive);
  dv::WorkArea& a = ws.current();
  a.set_filter(*dv::Expr::compile("AMOUNT > 500", dv::Origin::User));
  uint64_t n = 0, hits = 0;
  double secs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (a.go_top(); !a.eof(); a.skip()) ++hits;
    secs += since(t0);
    n += kRecords;
  }
  benchmark::DoNotOptimize(hits);
  report(state, n, secs);
}
BENCHMARK(BM_ScanFilter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CopySdf(benchmark::State& state) {
  dv::Workspace ws;
  ws.install();
  ws.open(fixture().table, dv::Share::Shared);
  dv::Scope all;
  uint64_t n = 0;
  double secs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    ws.current().copy_to(fixture().dir + "/OUT.TXT", dv::Transfer::Sdf, all);
    secs += since(t0);
    n += kRecords;
  }
  report(state, n, secs);
}
BENCHMARK(BM_CopySdf)->Unit(benchmark::kMillisecond);

void BM_Pack(benchmark::State& state) {
  std::string copy = fixture().dir + "/PACK.DBF";
  uint64_t n = 0;
  double secs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::copy_file(fixture().table, copy, std::filesystem::copy_options::overwrite_existing);
    dv::Workspace ws;
    ws.open(copy, dv::Share::Exclusive);
    state.ResumeTiming();
    auto t0 = Clock::now();
    ws.current().pack();
    secs += since(t0);
    n += kRecords;
  }
  report(state, n, secs);
}
BENCHMARK(BM_Pack)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
