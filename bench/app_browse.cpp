// The browse screen over tables of 1,000 and 1,000,000 records, opened shared: the first screen
// (the browse started, drawn in full and left with Esc) and PgDn (one page further, drawn, the
// status row written). Both read only the rows shown, so the two sizes must cost the same
// (within a factor of 2).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "browse/browse.h"
#include "platform/keyboard.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "platform/terminal.h"
#include "app/kyt.h"
#include "shell/kytnet.h"
#include "shell/state.h"
#include "bench_util.h"

namespace {

// A table of n records of 75 bytes in a temporary directory, written straight into the file.
struct TableFile {
  explicit TableFile(uint32_t n) {
    dir = (bench::scratch_dir() / std::to_string(n)).string();
    std::filesystem::create_directory(dir);
    path = dir + "/BIG.DBF";
    bench::write_sample_table(path, n, [](uint32_t i, char* rec) {
      std::snprintf(rec, 80, " %-20s%-15s%12.2f%5u%04u%02u%02u%c%-13u",
                    ("CUSTOMER " + std::to_string(i)).c_str(), "SPRINGFIELD", i * 1.25, i % 99999,
                    1950 + i % 70, 1 + i % 12, 1 + i % 28, i % 2 ? 'T' : 'F', i);
    });
  }
  std::string dir, path;
};

TableFile& table_of(uint32_t n) {
  static std::map<uint32_t, std::unique_ptr<TableFile>> files;
  auto& f = files[n];
  if (!f) f = std::make_unique<TableFile>(n);
  return *f;
}

// The program state of Browse > Database on the table, opened shared in channel 1. False (the
// benchmark stopped with the reason) when the table does not open with n records.
bool set_up_browse(benchmark::State& state, const std::string& path, uint32_t n) {
  dv::create_program_state(true);
  dv::register_table_driver();
  dv::NETMODE(true);
  dv::Workspace& ws = dv::tables();
  ws.close_all();
  ws.select(1);
  if (dv::TableStatus st = ws.open(path, dv::Share::Shared, "BIG"); !st || ws.current().record_count() != n) {
    state.SkipWithError(("open " + path + ": " + st.message).c_str());
    return false;
  }
  const dv::ProgramVars& v = dv::pv();
  v.dbf.at(1) = dv::Value::text(path);
  dv::Array& list = dv::ArrayVar("field_n1").get();
  for (int i = 0; i < ws.current().field_count(); ++i) list[size_t(i)] = dv::Value::text(ws.current().field(i).name);
  v.cur_area.set(1);
  v.cur_dbf.set(path);
  v.func_sel.set(1);
  v.sysfunc.set(5);
  v.cur_func.set(5);
  return true;
}

// Keys for the browse: polls get nothing (the grid is drawn in full); each wait for a key gets
// the next key of the benchmark.
class BenchKeys : public dv::KeySource {
 public:
  explicit BenchKeys(std::function<int()> next_key) : next_key_(std::move(next_key)) {}
  int next(double seconds) override { return seconds == 0 ? 0 : next_key_(); }

 private:
  std::function<int()> next_key_;
};

void BM_BrowseFirstScreen(benchmark::State& state) {
  dv::HeadlessTerminal ht(43, 150);
  TableFile& t = table_of(uint32_t(state.range(0)));
  if (!set_up_browse(state, t.path, uint32_t(state.range(0)))) return;
  BenchKeys keys([] { return dv::key::Esc; });
  dv::KeySource* old = dv::set_key_source(&keys);
  for (auto _ : state) {
    dv::tables().area(1).go_top();
    dv::BROWSE();
  }
  dv::set_key_source(old);
  dv::tables().close_all();
}

void BM_BrowsePageDown(benchmark::State& state) {
  dv::HeadlessTerminal ht(43, 150);
  TableFile& t = table_of(uint32_t(state.range(0)));
  if (!set_up_browse(state, t.path, uint32_t(state.range(0)))) return;
  dv::WorkArea& a = dv::tables().area(1);
  a.go_top();
  bool paused = false;
  uint32_t furthest = 1;  // the browse must really page: a PgDn takes the pointer 29 rows down
  BenchKeys keys([&] {
    furthest = std::max(furthest, a.recno());
    if (paused) {
      state.ResumeTiming();
      paused = false;
    }
    if (a.recno() + 70 > a.record_count()) {  // near the end: back to the top, not timed
      state.PauseTiming();
      paused = true;
      return dv::key::CtrlPgUp;
    }
    return state.KeepRunning() ? dv::key::PgDn : dv::key::Esc;
  });
  dv::KeySource* old = dv::set_key_source(&keys);
  dv::BROWSE();
  dv::set_key_source(old);
  if (furthest < 30) state.SkipWithError("PgDn did not move the browse");
  dv::tables().close_all();
}

}  // namespace

BENCHMARK(BM_BrowseFirstScreen)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_BrowsePageDown)->Arg(1000)->Arg(1000000);
int main(int argc, char** argv) { return bench::run_checked(argc, argv); }
