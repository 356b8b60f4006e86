// Using an index of 1,000,000 C20 keys: random seeks, a full walk in key order, random key
// changes (remove the old key, insert the new one). Arg 0 = exclusive use, 1 = shared use (the
// index-update lock per change, the change counter followed on every read).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/table/cdx/cdx.h"
#include "bench_util.h"

namespace {

namespace fs = std::filesystem;
using namespace dv::cdx;

// Records are numbered 1 to kKeys, and the key at position i of Data::keys belongs to record i +
// 1.
constexpr uint32_t kKeys = 1000000;
constexpr int kOps = 100000;

std::string random_key(std::mt19937_64& rng) {
  static const char alpha[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string k(20, ' ');
  // The key's length is 6 to 20 characters and the rest stays as spaces. For example, rng() % 15
  // == 0 gives 6 letters and digits followed by 14 spaces.
  size_t len = 6 + rng() % 15;
  for (size_t j = 0; j < len; ++j) k[j] = alpha[rng() % 36];
  return k;
}

// The keys of records 1..kKeys and the file built from them (once per run).
struct Data {
  std::vector<std::string> keys;
  std::string path;
};

const Data& data() {
  // This is built once for the whole program. Seed 1 gives every benchmark the same keys and the
  // same file.
  static const Data d = [] {
    Data d;
    std::mt19937_64 rng(1);
    KeySorter sorter(20);
    for (uint32_t i = 0; i < kKeys; ++i) {
      d.keys.push_back(random_key(rng));
      // The sorter pairs keys[i] with record number i + 1. BM_KeyChange depends on this pairing
      // when it removes keys[r] for record r + 1.
      sorter.add(d.keys.back().data(), i + 1);
    }
    d.path = (bench::scratch_dir() / "use.cdx").string();
    TagSpec spec;
    spec.name = "NAME";
    spec.key_len = 20;
    spec.key_expr = "NAME";
    IndexWriter w(d.path);
    // Every benchmark opens this file, so a failed build aborts the program instead of letting the
    // benchmarks measure a missing index.
    if (!w.add_tag(spec, sorter) || !w.commit()) std::abort();
    return d;
  }();
  return d;
}

Access access_of(const benchmark::State& state) {
  return state.range(0) ? Access::Shared : Access::Exclusive;
}

void BM_Seek(benchmark::State& state) {
  const Data& d = data();
  std::string err;
  auto ix = Index::open(d.path, access_of(state), &err);
  if (!ix) std::abort();
  Cursor c(*ix, 0);
  std::mt19937_64 rng(3);
  // The keys are drawn before timing starts, so the timed loop does only seeks.
  std::vector<char> wanted(size_t(kOps) * 20);  // the keys of random records, side by side
  for (int i = 0; i < kOps; ++i) {
    const std::string& k = d.keys[rng() % kKeys];
    std::copy(k.begin(), k.end(), wanted.begin() + ptrdiff_t(i) * 20);
  }
  size_t found = 0;
  for (auto _ : state)
    for (int i = 0; i < kOps; ++i) found += c.seek(std::string_view(&wanted[size_t(i) * 20], 20)).found;
  // Every wanted key was taken from the index's own keys, so each seek must find one. found adds
  // up over all iterations.
  if (found != size_t(state.iterations()) * kOps) state.SkipWithError("a seek missed");
  state.SetItemsProcessed(int64_t(state.iterations()) * kOps);
}
BENCHMARK(BM_Seek)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Walk(benchmark::State& state) {
  const Data& d = data();
  std::string err;
  auto ix = Index::open(d.path, access_of(state), &err);
  if (!ix) std::abort();
  Cursor c(*ix, 0);
  size_t n = 0;
  for (auto _ : state) {
    // n keeps counting across iterations, which is why the check below multiplies by the iteration
    // count.
    for (bool on = c.first(); on; on = c.next()) ++n;
  }
  if (n != size_t(state.iterations()) * kKeys) state.SkipWithError("the walk missed entries");
  state.SetItemsProcessed(int64_t(n));
}
BENCHMARK(BM_Walk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_KeyChange(benchmark::State& state) {
  const Data& d = data();
  std::string path = (bench::scratch_dir() / "change.cdx").string();
  // The changes go to a copy, so use.cdx stays unchanged for the other benchmarks.
  fs::copy_file(d.path, path, fs::copy_options::overwrite_existing);
  // This copy tracks each record's current key, so remove always gets the key the index now holds.
  std::vector<std::string> keys = d.keys;
  std::string err;
  auto ix = Index::open(path, access_of(state), &err);
  if (!ix) std::abort();
  std::mt19937_64 rng(5);
  for (auto _ : state) {
    for (int i = 0; i < kOps; ++i) {
      uint32_t r = uint32_t(rng() % kKeys);
      std::string now = random_key(rng);
      if (!ix->begin_update() || !ix->remove(0, keys[r], r + 1) || !ix->insert(0, now, r + 1) ||
          !ix->end_update())
        std::abort();
      // Without this step, a later change to the same record would try to remove a key that is no
      // longer there, and the program would abort.
      keys[r] = now;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kOps);
}
// A single iteration, since each pass leaves the index changed.
BENCHMARK(BM_KeyChange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return bench::run_checked(argc, argv); }
