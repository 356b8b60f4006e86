// Index creation: 1,000,000 C20 keys (nearly all distinct, or about 50,000 distinct names with
// inner and trailing blanks, each held by some 20 records) and 1,000,000 numeric keys, sorted and
// written bottom-up. Each run also times the system's `sort` on the same keys as text lines
// (counter vs_sort = creation time / sort time) and measures the peak memory of one creation in a
// child process (counter peak_MB: a fresh process's high-water mark of resident memory above the
// keys). Target for the names: 0.40 s, under 64 MB. The file of the last run is checked, untimed:
// every pair there in order, leaves packed as the engine packs them (no entry taking bytes the
// previous key does not store).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/table/cdx/cdx.h"
#include "bench_util.h"

namespace {

using namespace dv::cdx;

constexpr uint32_t kKeys = 1000000;

enum Kind { kDistinct = 0, kNumeric = 1, kNames = 2 };
constexpr uint32_t kDistinctNames = 50000;

// Keys in one flat buffer, key_len bytes each; record i + 1 has key i.
std::vector<char> make_keys(Kind kind) {
  const bool numeric = kind == kNumeric;
  std::mt19937_64 rng(uint64_t(kind) + 1);
  const size_t kl = numeric ? 8 : 20;
  std::vector<char> keys(kKeys * kl);
  static const char alpha[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Names: a surname, mostly a blank and a first name, blank-padded.
  std::vector<std::string> names;
  if (kind == kNames) {
    std::set<std::string> seen;
    while (seen.size() < kDistinctNames) {
      std::string n;
      for (size_t len = 3 + rng() % 8; n.size() < len;) n += alpha[rng() % 26];
      if (rng() % 3) {
        n += ' ';
        for (size_t len = n.size() + 2 + rng() % 6; n.size() < len && n.size() < 20;) n += alpha[rng() % 26];
      }
      n.resize(20, ' ');
      if (seen.insert(n).second) names.push_back(n);
    }
  }
  for (uint32_t i = 0; i < kKeys; ++i) {
    char* k = &keys[i * kl];
    if (numeric) {
      std::string b = key_number(double(int64_t(rng() % 2000000001) - 1000000000) / 100);
      std::copy(b.begin(), b.end(), k);
    } else if (kind == kNames) {
      const std::string& n = names[rng() % kDistinctNames];
      std::copy(n.begin(), n.end(), k);
    } else {
      size_t len = 6 + rng() % 15;
      for (size_t j = 0; j < 20; ++j) k[j] = j < len ? alpha[rng() % 36] : ' ';
    }
  }
  return keys;
}

// The file a build wrote holds every pair in (key, record number) order, and its leaves are
// packed exactly as the engine packs them. Empty when it is right, else what is wrong.
std::string verify(const std::string& path, const std::vector<char>& keys, bool numeric) {
  std::string err;
  auto ix = Index::open(path, Access::ReadOnly, &err);
  if (!ix) return path + ": " + err;
  ix->set_key_type(0, numeric ? KeyType::Numeric : KeyType::Character);
  const size_t kl = numeric ? 8 : 20;
  size_t n = 0;
  std::string prev;
  uint32_t prev_rec = 0;
  Cursor c(*ix, 0);
  for (bool on = c.first(); on; on = c.next(), ++n) {
    const std::string k(c.key());
    const uint32_t r = c.recno();
    if (r < 1 || r > kKeys || k != std::string_view(&keys[size_t(r - 1) * kl], kl))
      return path + ": entry " + std::to_string(n) + " holds a key its record does not have";
    if (n > 0 && (k < prev || (k == prev && r <= prev_rec)))
      return path + ": entry " + std::to_string(n) + " out of order";
    prev = k;
    prev_rec = r;
  }
  if (!c.error().empty()) return path + ": " + c.error();
  if (n != kKeys) return path + ": " + std::to_string(n) + " entries of " + std::to_string(kKeys);
  std::string bad = ix->check(true);
  return bad.empty() ? bad : path + ": " + bad;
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

// Run as `bench_cdx_create --peak <kind>`: one creation in this fresh process; prints the peak
// resident memory it took in KB (the keys themselves, standing for the table the layer reads,
// not counted).
int peak_child(Kind kind) {
  const bool numeric = kind == kNumeric;
  std::vector<char> keys = make_keys(kind);
  long with_keys = bench::status_kb("VmRSS:");
  build(keys, numeric, (bench::scratch_dir() / "peak.cdx").string());
  std::printf("%ld\n", bench::status_kb("VmHWM:") - with_keys);
  return 0;
}

void BM_Create(benchmark::State& state) {
  const Kind kind = Kind(state.range(0));
  const bool numeric = kind == kNumeric;
  std::vector<char> keys = make_keys(kind);
  std::string path = (bench::scratch_dir() / "create.cdx").string();
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    build(keys, numeric, path);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  if (std::string bad = verify(path, keys, numeric); !bad.empty()) {
    state.SkipWithError(bad.c_str());
    return;
  }
  double ours = total / double(state.iterations());
  double sort = sort_seconds(keys, numeric);
  state.SetItemsProcessed(int64_t(state.iterations()) * kKeys);
  state.counters["vs_sort"] = sort > 0 ? ours / sort : 0;
  state.counters["sort_s"] = sort;
  state.counters["peak_MB"] = bench::child_peak_mb(std::to_string(int(kind)));
  state.SetLabel(kind == kNumeric ? "1,000,000 numeric keys"
                 : kind == kNames ? "1,000,000 C20 keys, 50,000 distinct names"
                                  : "1,000,000 C20 keys");
}
BENCHMARK(BM_Create)
    ->Arg(kDistinct)
    ->Arg(kNumeric)
    ->Arg(kNames)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--peak") return peak_child(Kind(std::atoi(argv[2])));
  return bench::run_checked(argc, argv);
}
