// Rebuilding a table with a new structure: 1,000,000 records of 75 bytes with a memo field (1 % of
// the records hold a memo) and a structural index of two tags. By name (NAME widened, a field
// added) and by position (a field renamed), each including the remaking of the two tags. Each is
// set beside a plain copy of the files (`cp`, counter vs_cp = rebuild time / copy time), and the
// peak memory of one rebuild is measured in a child process (counter peak_MB: resident memory
// above the child's own start). The rebuilt table is checked after every run.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "create/structure.h"
#include "platform/table.h"

namespace {

namespace fs = std::filesystem;
// DV_BENCH_RECORDS overrides the count (a quick run while working on the code).
const uint32_t kRecords = std::getenv("DV_BENCH_RECORDS") ? uint32_t(std::atol(std::getenv("DV_BENCH_RECORDS"))) : 1000000;

// NAME C20, CITY C15, AMOUNT N12.2, QTY N5, BDATE D, ACTIVE L, NOTES M, CODE C3: 75 bytes.
const std::vector<dv::FieldSpec> kFields = {
    {"NAME", 'C', 20, 0}, {"CITY", 'C', 15, 0}, {"AMOUNT", 'N', 12, 2}, {"QTY", 'N', 5, 0},
    {"BDATE", 'D', 8, 0}, {"ACTIVE", 'L', 1, 0}, {"NOTES", 'M', 10, 0}, {"CODE", 'C', 3, 0}};

fs::path dir() { return bench::scratch_dir(); }
std::string at(const char* name) { return (dir() / name).string(); }

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench check failed: %s\n", what);
    std::abort();
  }
}

// The original table, made once: records written into the file, then the memos and the tags
// through the layer.
void make_original() {
  static bool made = false;
  if (made) return;
  made = true;
  dv::tables().install();
  const std::string path = at("orig.dbf");
  check(bench::write_table(path, kFields, kRecords,
                           [](uint32_t i, char* rec) {
                             std::snprintf(rec, 80, " %-20.20s%-15.15s%12.2f%5u%08u%c%10s%-3.3s",
                                           ("N" + std::to_string((i * 7919u) % kRecords)).c_str(), "CITY",
                                           double(i % 100000) / 4, i % 1000, 20240101u, i % 2 ? 'T' : 'F',
                                           "", "AB");
                           }),
        "create");

  dv::Workspace& ws = dv::tables();
  ws.select(1);
  check(ws.open(path, dv::Share::Exclusive).ok, "open");
  dv::WorkArea& a = ws.current();
  for (uint32_t n = 1; n <= kRecords; n += 100) {
    a.go_to(n);
    check(a.write_memo(6, "memo of record " + std::to_string(n)).ok, "memo");
  }
  check(a.commit().ok, "commit");
  const dv::IndexTag tags[] = {{"NAME", "NAME", "", false, false}, {"AMOUNT", "AMOUNT", "", false, false}};
  std::vector<std::string> dropped;
  dv::TableStatus tags_made = a.create_index_tags(at("orig.cdx"), tags, dropped);
  if (!tags_made) std::fprintf(stderr, "%s\n", tags_made.message.c_str());
  check(tags_made.ok && dropped.empty(), "making the tags");
  ws.close();
}

void make_structure(const char* name, std::vector<dv::FieldSpec> fields) {
  dv::Workspace& ws = dv::tables();
  check(dv::Workspace::create_table(at("model.dbf"), fields).ok, "model");
  ws.select(2);
  check(ws.open(at("model.dbf"), dv::Share::Exclusive).ok, "open model");
  check(ws.current().write_structure(at(name)).ok, "structure");
  ws.close();
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Copies the original under the working name with `cp`; returns the seconds the copy took.
double fresh_copy() {
  const std::string cmd = "cd '" + dir().string() +
                          "' && cp orig.dbf work.dbf && cp orig.fpt work.fpt && cp orig.cdx work.cdx";
  auto t0 = std::chrono::steady_clock::now();
  check(std::system(cmd.c_str()) == 0, "cp");
  return seconds_since(t0);
}

void verify(dv::Carry carry) {
  dv::Workspace& ws = dv::tables();
  ws.select(1);
  check(ws.open(at("work.dbf"), dv::Share::Exclusive).ok, "open rebuilt");
  dv::WorkArea& a = ws.current();
  check(a.record_count() == kRecords, "count");
  check(a.order_count() == 2, "tags of the rebuilt table");
  a.go_to(101);
  std::string memo;
  check(a.read_memo(6, memo).ok, "read memo");
  check(memo == (carry == dv::Carry::ByName ? "memo of record 101" : ""), "memo carried");
  check(std::string(a.raw(0)).rfind("N" + std::to_string((100u * 7919u) % kRecords), 0) == 0, "name");
  a.set_order(1);
  check(a.seek(dv::Value::text("N" + std::to_string(7919u % kRecords))) && a.recno() == 2, "seek");
  ws.close();
}

void BM_Rebuild(benchmark::State& state) {
  const dv::Carry carry = state.range(0) == 0 ? dv::Carry::ByName : dv::Carry::ByPosition;
  make_original();
  if (carry == dv::Carry::ByName) {
    std::vector<dv::FieldSpec> f = kFields;
    f[0].width = 25;
    f.push_back({"ADDED", 'C', 5, 0});
    make_structure("s.dbf", f);
  } else {
    std::vector<dv::FieldSpec> f = kFields;
    f[1].name = "TOWN";
    make_structure("s.dbf", f);
  }
  double copy = 0, rebuild = 0;
  for (auto _ : state) {
    state.PauseTiming();
    copy += fresh_copy();
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    check(dv::rebuild_table(at("work.dbf"), at("s.dbf"), carry, {}).ok, "rebuild");
    rebuild += seconds_since(t0);
    state.PauseTiming();
    verify(carry);
    state.ResumeTiming();
  }
  state.counters["vs_cp"] = rebuild / copy;

  // Peak memory of one rebuild, in a child process.
  fresh_copy();
  int pipefd[2];
  check(::pipe(pipefd) == 0, "pipe");
  const pid_t child = ::fork();
  if (child == 0) {
    ::malloc_trim(0);  // the parent's freed heap, reused, would hide what the rebuild takes
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long base = bench::status_kb("VmRSS:");
    bool ok = dv::rebuild_table(at("work.dbf"), at("s.dbf"), carry, {}).ok;
    long peak = bench::status_kb("VmHWM:") - base;
    if (!ok) peak = -1;
    if (::write(pipefd[1], &peak, sizeof peak) != sizeof peak) ::_exit(1);
    ::_exit(0);
  }
  long peak = -1;
  check(::read(pipefd[0], &peak, sizeof peak) == sizeof peak && peak >= 0, "child rebuild");
  ::waitpid(child, nullptr, 0);
  ::close(pipefd[0]);
  ::close(pipefd[1]);
  state.counters["peak_MB"] = double(peak) / 1024;
}
BENCHMARK(BM_Rebuild)->Arg(0)->Arg(1)->ArgNames({"by_position"})->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
