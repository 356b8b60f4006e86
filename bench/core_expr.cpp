// Evaluations per second of the expression shapes evaluated per record (a field comparison, a
// filter condition, an index key) against a fake record, and the heap allocations per evaluation,
// counted by replacing the global operator new in this program. The evaluator is meant to reach 0.
#include <benchmark/benchmark.h>

#include "bench_util.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "support/fake_host.h"
#include "platform/expr.h"

namespace {
std::atomic<uint64_t> g_allocs{0};
}  // namespace

// The replaced operators pair malloc with free; GCC cannot see that they match.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

dv::testing::FakeHost& record() {
  static dv::testing::FakeHost host;
  static bool ready = false;
  if (!ready) {
    host.open(1, "CUST",
              {{"NAME", dv::Value::text("SMITH               ")},
               {"QTY", dv::Value::number(7, 5, 0)},
               {"CITY", dv::Value::text("BOSTON              ")}});
    host.select(1);
    dv::set_field_host(&host);
    ready = true;
  }
  return host;
}

void run(benchmark::State& state, const char* text) {
  record();
  auto e = dv::Expr::compile(text, dv::Origin::User);
  if (!e) {
    state.SkipWithError("does not compile");
    return;
  }
  dv::Value out;
  e->eval(out);  // buffers grow once
  e->eval(out);
  uint64_t before = g_allocs.load();
  for (auto _ : state) {
    e->eval(out);
    benchmark::DoNotOptimize(out);
  }
  uint64_t allocs = g_allocs.load() - before;
  state.SetItemsProcessed(state.iterations());
  state.counters["allocs_per_eval"] = double(allocs) / double(state.iterations());
}

void BM_FieldComparison(benchmark::State& state) { run(state, "NAME = \"SMITH\""); }
void BM_FilterCondition(benchmark::State& state) { run(state, "UPPER(NAME) = \"SM\" .AND. QTY > 5"); }
void BM_KeyExpression(benchmark::State& state) { run(state, "CITY + STR(QTY,5)"); }

BENCHMARK(BM_FieldComparison);
BENCHMARK(BM_FilterCondition);
BENCHMARK(BM_KeyExpression);

}  // namespace

int main(int argc, char** argv) { return bench::run_checked(argc, argv); }
