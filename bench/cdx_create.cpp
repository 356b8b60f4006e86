// Index creation: 1,000,000 C20 keys and 1,000,000 numeric keys sorted and written bottom-up.
// Each run also times the system's `sort` on the same keys as text lines (counter vs_sort =
// creation time / sort time) and measures the peak memory of one creation in a child process
// (counter peak_MB: a fresh process's high-water mark of resident memory above the keys).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/table/cdx/cdx.h"
#include "bench_util.h"

namespace {

using namespace dv::cdx;

constexpr uint32_t kKeys = 1000000;

// Keys in one flat buffer, key_len bytes each; record i + 1 has key i.
std::vector<char> make_keys(bool numeric) {
  std::mt19937_64 rng(numeric ? 2 : 1);
  const size_t kl = numeric ? 8 : 20;
  std::vector<char> keys(kKeys * kl);
  static const char alpha[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (uint32_t i = 0; i < kKeys; ++i) {
    char* k = &keys[i * kl];
    if (numeric) {
      std::string b = key_number(double(int64_t(rng() % 2000000001) - 1000000000) / 100);
      std::copy(b.begin(), b.end(), k);
    } else {
      size_t len = 6 + rng() % 15;
      for (size_t j = 0; j < 20; ++j) k[j] = j < len ? alpha[rng() % 36] : ' ';
    }
  }
  return keys;
}

void build(const std::vector<char>& keys, bool numeric, const std::string& path) {
  const int kl = numeric ? 8 : 20;
  KeySorter sorter(kl);
  sorter.reserve(kKeys);
  for (uint32_t i = 0; i < kKeys; ++i) sorter.add(&keys[size_t(i) * size_t(kl)], i + 1);
  TagSpec spec;
  spec.name = "K";
  spec.key_len = kl;
  spec.type = numeric ? KeyType::Numeric : KeyType::Character;
  spec.key_expr = numeric ? "AMOUNT" : "NAME";
  IndexWriter w(path);
  if (!w.add_tag(spec, sorter) || !w.commit()) std::abort();
}

// Seconds `sort` takes over the keys as text lines (numbers as decimal text).
double sort_seconds(const std::vector<char>& keys, bool numeric) {
  std::string in = (bench::scratch_dir() / (numeric ? "keys_n.txt" : "keys_c.txt")).string();
  {
    std::ofstream out(in);
    const size_t kl = numeric ? 8 : 20;
    for (uint32_t i = 0; i < kKeys; ++i) {
      std::string_view k(&keys[i * kl], kl);
      if (numeric) out << key_to_number(k) << '\n';
      else out << k << '\n';
    }
  }
  return bench::sort_seconds(in, numeric);
}

// Run as `bench_cdx_create --peak c|n`: one creation in this fresh process; prints the peak
// resident memory it took in KB (the keys themselves, standing for the table the layer reads,
// not counted).
int peak_child(bool numeric) {
  std::vector<char> keys = make_keys(numeric);
  long with_keys = bench::status_kb("VmRSS:");
  build(keys, numeric, (bench::scratch_dir() / "peak.cdx").string());
  std::printf("%ld\n", bench::status_kb("VmHWM:") - with_keys);
  return 0;
}

void BM_Create(benchmark::State& state) {
  const bool numeric = state.range(0) != 0;
  std::vector<char> keys = make_keys(numeric);
  std::string path = (bench::scratch_dir() / "create.cdx").string();
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    build(keys, numeric, path);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  double ours = total / double(state.iterations());
  double sort = sort_seconds(keys, numeric);
  state.SetItemsProcessed(int64_t(state.iterations()) * kKeys);
  state.counters["vs_sort"] = sort > 0 ? ours / sort : 0;
  state.counters["sort_s"] = sort;
  state.counters["peak_MB"] = bench::child_peak_mb(numeric ? "n" : "c");
  state.SetLabel(numeric ? "1,000,000 numeric keys" : "1,000,000 C20 keys");
}
BENCHMARK(BM_Create)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--peak") return peak_child(argv[2][0] == 'n');
  return bench::run_checked(argc, argv);
}
