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
  uint64_t over_500 = 0;  // records with AMOUNT > 500, counted as they are written
  uint64_t deleted = 0;   // records marked deleted

  Fixture() {
    dir = bench::scratch_dir().string();
    table = dir + "/BIG.DBF";
    unsigned seed = 12345;
    bench::write_sample_table(table, kRecords, [&](uint32_t i, char* rec) {
      seed = seed * 1103515245 + 12345;
      double amount = (seed >> 8) % 100000 / 100.0;
      over_500 += amount > 500;
      deleted += i % 10 == 9;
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

// Opens the fixture's table in ws, or stops the benchmark with the reason.
bool open_or_skip(benchmark::State& state, dv::Workspace& ws, const std::string& path, dv::Share share) {
  dv::TableStatus st = ws.open(path, share);
  if (!st) state.SkipWithError(("open " + path + ": " + st.message).c_str());
  return bool(st);
}

// Stops the benchmark when a result is not the one expected.
bool check(benchmark::State& state, bool ok, const std::string& what) {
  if (!ok) state.SkipWithError(what.c_str());
  return ok;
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
  if (!open_or_skip(state, ws, fixture().table, state.range(0) ? dv::Share::Shared : dv::Share::Exclusive))
    return;
  dv::WorkArea& a = ws.current();
  uint64_t n = 0;
  double secs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    uint64_t seen = 0;
    for (a.go_top(); !a.eof(); a.skip()) ++seen;
    secs += since(t0);
    if (!check(state, seen == kRecords, "scan saw " + std::to_string(seen) + " records")) return;
    n += seen;
  }
  report(state, n, secs);
}
BENCHMARK(BM_Scan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ScanFilter(benchmark::State& state) {
  dv::Workspace ws;
  ws.install();
  if (!open_or_skip(state, ws, fixture().table, state.range(0) ? dv::Share::Shared : dv::Share::Exclusive))
    return;
  dv::WorkArea& a = ws.current();
  a.set_filter(*dv::Expr::compile("AMOUNT > 500", dv::Origin::User));
  uint64_t n = 0;
  double secs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    uint64_t hits = 0;
    for (a.go_top(); !a.eof(); a.skip()) ++hits;
    secs += since(t0);
    if (!check(state, hits == fixture().over_500,
               "filter found " + std::to_string(hits) + ", expected " + std::to_string(fixture().over_500)))
      return;
    n += kRecords;
  }
  report(state, n, secs);
}
BENCHMARK(BM_ScanFilter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CopySdf(benchmark::State& state) {
  dv::Workspace ws;
  ws.install();
  if (!open_or_skip(state, ws, fixture().table, dv::Share::Shared)) return;
  dv::Scope all;
  const std::string out = fixture().dir + "/OUT.TXT";
  uint64_t n = 0;
  double secs = 0;
  for (auto _ : state) {
    std::filesystem::remove(out);
    auto t0 = Clock::now();
    dv::TableStatus st = ws.current().copy_to(out, dv::Transfer::Sdf, all);
    secs += since(t0);
    if (!check(state, bool(st), "copy to SDF: " + st.message)) return;
    // One line of the record's 74 field bytes and a line end per record.
    const auto size = std::filesystem::file_size(out);
    if (!check(state, size >= uint64_t(kRecords) * 75 && size <= uint64_t(kRecords) * 76 + 1,
               "SDF file of " + std::to_string(size) + " bytes"))
      return;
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
    if (!open_or_skip(state, ws, copy, dv::Share::Exclusive)) return;
    state.ResumeTiming();
    auto t0 = Clock::now();
    dv::TableStatus st = ws.current().pack();
    secs += since(t0);
    if (!check(state, bool(st), "pack: " + st.message)) return;
    const uint64_t left = ws.current().record_count();
    if (!check(state, left == kRecords - fixture().deleted, "pack left " + std::to_string(left) + " records"))
      return;
    n += kRecords;
  }
  report(state, n, secs);
}
BENCHMARK(BM_Pack)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::run_checked(argc, argv); }
