// Copy, Append and Replace through their Ok actions (DO_COPY, DO_APPEND, DO_REPLACE, with the
// dialog context they read) on a table of 1,000,000 records of 75 bytes, 1 % of them with a memo:
// Copy ALL to SDF, to delimited text and to a new table with its memos; Append from SDF and from a
// table into an empty table, also into one with a structural tag on NAME, exclusive and shared
// (arg 1); Replace AMOUNT WITH AMOUNT * 1.1 with a structural tag on AMOUNT, exclusive and shared;
// Copy and Append with a FOR condition. Each reports its seconds, its ratio to copying the table
// file with the file system in the same run ("vs_cp"), and the growth of the peak resident size
// while it ran ("peak_rss_mb", file pages of the memory-mapped tables included). Each checks its
// own result (the completion text, the records written, the tag's order afterwards). Before each
// case what was written until then is put on disk (sync), so that no case pays for the writeback
// of the table made for the bench or of the cases before it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/kyt.h"
#include "app/routines.h"
#include "platform/expr.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "platform/terminal.h"
#include "shell/kytutil.h"
#include "shell/state.h"
#include "transfer/transfer.h"
#include "bench_util.h"

namespace {

constexpr uint32_t kRecords = 1000000;
using Clock = std::chrono::steady_clock;
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// NAME C20, CITY C15, AMOUNT N12.2, QTY N5, BDATE D8, ACTIVE L1, NOTE M10, CODE C2: 75 bytes.
const std::vector<dv::FieldSpec> kFields = {{"NAME", 'C', 20, 0},  {"CITY", 'C', 15, 0}, {"AMOUNT", 'N', 12, 2},
                                            {"QTY", 'N', 5, 0},    {"BDATE", 'D', 8, 0}, {"ACTIVE", 'L', 1, 0},
                                            {"NOTE", 'M', 10, 0},  {"CODE", 'C', 3, 0}};

// The peak resident size is reset, so that the next reading of bench::status_kb("VmHWM:") tells
// the peak since now (kB).
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Fixture {
  std::string dir;
  double cp_seconds = 0;
  dv::HeadlessTerminal screen{43, 150};

  Fixture() {
    dir = bench::scratch_dir().string();
    std::filesystem::current_path(dir);
    dv::register_table_driver();
    dv::create_program_state(true);
    dv::register_program_routines();
    // The table: records written straight into the file, then a memo on every hundredth.
    unsigned seed = 12345;
    bench::write_table("BIG.DBF", kFields, kRecords, [&](uint32_t i, char* rec) {
      seed = seed * 1103515245 + 12345;
      std::snprintf(rec, 80, " %-20s%-15s%12.2f%5u%04u%02u%02u%c%10s%-3u",
                    ("NAME" + std::to_string(seed % 9973)).c_str(), "CITY", (seed >> 8) % 100000 / 100.0,
                    i % 99999, 1950 + i % 70, 1 + i % 12, 1 + i % 28, i % 2 ? 'T' : 'F', "", i % 1000);
    });
    dv::Workspace& ws = dv::tables();
    ws.select(1);
    ws.open("BIG.DBF");
    dv::WorkArea& a = ws.current();
    for (uint32_t r = 1; r <= kRecords; r += 100) {
      a.go_to(r);
      a.write_memo(6, "memo of record " + std::to_string(r));
    }
    a.commit();
    ws.close();
    const auto t0 = Clock::now();
    std::filesystem::copy_file("BIG.DBF", "CP.DBF", std::filesystem::copy_options::overwrite_existing);
    cp_seconds = since(t0);
    std::filesystem::remove("CP.DBF");
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Opens `table` in channel 1 as the view's only table, exclusive (or shared), in record order.
void open_current(const std::string& table, dv::Share share = dv::Share::Exclusive) {
  dv::Workspace& ws = dv::tables();
  ws.close_all();
  ws.select(1);
  ws.open(table, share);
  const dv::ProgramVars& v = dv::pv();
  v.dbf.at(1) = dv::Value::text(table);
  v.cur_area.set(1);
  v.cur_dbf.set(table);
}

struct Entries {
  std::string file;
  int mode = 1;
  std::string for_cond{}, field{}, with{};
};

// Runs one Ok action with its dialog context and reports time, ratio to cp and peak growth.
void run(benchmark::State& state, bool (*action)(), const Entries& e, const char* done,
         const std::function<void()>& before, const std::function<bool()>& check) {
  Fixture& fx = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    before();
    dv::PrivateFrame context;
    dv::create_private("filename", dv::Value::text(e.file));
    dv::create_private("mode", dv::Value::number(e.mode));
    dv::create_private("files", dv::Value::text(e.mode == 1 ? "dbf_list" : "txt_list"));
    dv::create_private("def_ext", dv::Value::text(e.mode == 1 ? ".DBF" : ".TXT"));
    dv::create_private("txt_list", dv::Value::array(20));
    dv::create_private("for_cond", dv::Value::text(e.for_cond));
    dv::create_private("while_cond", dv::Value::text(""));
    dv::create_private("how_many", dv::Value::number(0));
    dv::create_private("field_mvar", dv::Value::text(e.field));
    dv::create_private("with_what", dv::Value::text(e.with));
    ::sync();  // what earlier cases wrote goes to disk now, not while this one runs
    const long base = bench::status_kb("VmRSS:");
    reset_peak();
    state.ResumeTiming();
    const auto t0 = Clock::now();
    const bool ok = action();
    const double s = since(t0);
    state.PauseTiming();
    const long peak = bench::status_kb("VmHWM:");
    const std::string line = dv::rtrim(dv::term().row_text(3));
    if (!ok || line != done || !check()) {
      state.SkipWithError(("wrong result: " + line + " (" + e.file + ")").c_str());
      break;
    }
    state.counters["seconds"] = s;
    state.counters["vs_cp"] = s / fx.cp_seconds;
    state.counters["peak_rss_mb"] = double(peak - base) / 1024;
    state.ResumeTiming();
  }
}

uint32_t records_of(const std::string& table) {
  dv::Workspace& ws = dv::tables();
  ws.select(20);
  if (!ws.open(table)) return 0;
  const uint32_t n = ws.current().record_count();
  ws.close();
  ws.select(1);
  return n;
}

size_t lines_of(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  size_t n = 0;
  std::string line;
  while (std::getline(in, line))
    if (line != "\x1A") ++n;  // the end-of-file mark after the last line is not a record
  return n;
}

void copy_case(benchmark::State& state, const char* file, int mode, const char* for_cond, size_t want) {
  run(state, dv::DO_COPY, {file, mode, for_cond}, "File copied", [] { open_current("BIG.DBF"); },
      [&] {
        const size_t got = mode == 1 ? records_of(file) : lines_of(file);
        // want 0: a FOR condition that some records pass and others not.
        const bool right = want ? got == want : got > 0 && got < kRecords;
        if (!right) std::fprintf(stderr, "%s: %zu records or lines, expected %zu\n", file, got, want);
        return right;
      });
}

void BM_CopyToSdf(benchmark::State& s) { copy_case(s, "OUT.TXT", 2, "", kRecords); }
void BM_CopyToDelimited(benchmark::State& s) { copy_case(s, "OUT.CSV", 3, "", kRecords); }
void BM_CopyToTableWithMemos(benchmark::State& s) { copy_case(s, "OUT.DBF", 1, "", kRecords); }
void BM_CopyToSdfFor(benchmark::State& s) { copy_case(s, "OUTF.TXT", 2, "AMOUNT > 500", 0); }

// Append: into an empty table of the same fields, made anew before each run.
void append_case(benchmark::State& state, const char* source, int mode, const char* for_cond) {
  run(state, dv::DO_APPEND, {source, mode, for_cond}, "Append completed",
      [] {
        dv::tables().close_all();
        dv::Workspace::create_table("EMPTY.DBF", kFields);
        open_current("EMPTY.DBF");
      },
      [&] {
        // The target is still open in the current area (a second open of it would be refused).
        const uint32_t n = dv::tables().current().record_count();
        return for_cond[0] ? n > 0 && n < kRecords : n == kRecords;
      });
}

void make_sdf_source() {
  static bool made = false;
  if (made) return;
  fixture();
  open_current("BIG.DBF");
  dv::tables().current().copy_to("SRC.TXT", dv::Transfer::Sdf, {});
  made = true;
}

void BM_AppendFromSdf(benchmark::State& s) {
  make_sdf_source();
  append_case(s, "SRC.TXT", 2, "");
}
void BM_AppendFromTable(benchmark::State& s) { append_case(s, "BIG.DBF", 1, ""); }
void BM_AppendFromTableFor(benchmark::State& s) { append_case(s, "BIG.DBF", 1, "AMOUNT > 500"); }

// Whether order 1 of the current area walks `want` records in ascending order of field 0 (NAME),
// with no notice of a mismatch; the area goes back to record order.
bool name_tag_exact(uint32_t want) {
  dv::WorkArea& a = dv::tables().current();
  if (a.order_count() != 1) return false;
  a.set_order(1);
  std::string last;
  uint32_t n = 0;
  bool sorted = true;
  for (a.go_top(); !a.eof() && n <= want; a.skip(1), ++n) {
    std::string k(a.raw(0));
    sorted &= last <= k;
    last = std::move(k);
  }
  a.set_order(0);
  return sorted && n == want && !dv::tables().has_notice();
}

// Append into an empty table with a structural tag on NAME, exclusive (arg 0) or shared (arg 1):
// the tag holds every record appended, in order.
void tagged_append_case(benchmark::State& state, const char* source, int mode) {
  const dv::Share share = state.range(0) ? dv::Share::Shared : dv::Share::Exclusive;
  run(state, dv::DO_APPEND, {source, mode, ""}, "Append completed",
      [share] {
        dv::Workspace& ws = dv::tables();
        ws.close_all();
        dv::Workspace::create_table("TAGGED.DBF", kFields);
        std::filesystem::remove("TAGGED.CDX");
        open_current("TAGGED.DBF");
        ws.current().create_index("TAGGED", "NAME");
        open_current("TAGGED.DBF", share);
      },
      [] { return name_tag_exact(kRecords); });
}
void BM_AppendFromSdfWithTag(benchmark::State& s) {
  make_sdf_source();
  tagged_append_case(s, "SRC.TXT", 2);
}
void BM_AppendFromTableWithTag(benchmark::State& s) { tagged_append_case(s, "BIG.DBF", 1); }

// Replace with the structural tag on AMOUNT open, exclusive (arg 0) or shared (arg 1);
// afterwards the tag's walk is in key order over every record.
void BM_ReplaceWithTag(benchmark::State& state) {
  const dv::Share share = state.range(0) ? dv::Share::Shared : dv::Share::Exclusive;
  fixture();
  static bool indexed = false;
  if (!indexed) {
    open_current("BIG.DBF");
    dv::tables().current().create_index("BIG.CDX", "AMOUNT");
    dv::tables().close_all();
    indexed = true;
  }
  run(state, dv::DO_REPLACE, {"", 1, "", "AMOUNT", "AMOUNT * 1.1"}, "Replace completed",
      [share] { open_current("BIG.DBF", share); },
      [] {
        dv::WorkArea& a = dv::tables().current();
        if (a.order_count() != 1) return false;
        a.set_order(1);
        double last = -1;
        uint32_t n = 0;
        for (a.go_top(); !a.eof(); a.skip(1), ++n) {
          const double v = a.get(2).num();
          if (v < last) return false;
          last = v;
        }
        a.set_order(0);
        return n == kRecords && !dv::tables().has_notice();
      });
}

BENCHMARK(BM_CopyToSdf)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyToSdfFor)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyToDelimited)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyToTableWithMemos)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendFromSdf)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendFromTable)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendFromTableFor)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendFromSdfWithTag)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendFromTableWithTag)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceWithTag)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::run_checked(argc, argv); }
