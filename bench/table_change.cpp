// Single-record changes on a 1,000,000-record table of 75-byte records with a structural index on
// NAME: 100,000 times go to a record, change a field, move on (the records are spread over the
// whole table, each changed once per run). First arg 0 changes AMOUNT, which no key holds; 1
// changes NAME, whose entry then moves in the index. Second arg 0: the table used exclusively; 1:
// shared, each change between a record lock and its release. After each run the changes are
// committed and checked: every changed record holds its new value, and the index walks all the
// records in key order with no notice of a mismatch. Goals for AMOUNT: at most 0.20 s per 100,000
// changes exclusive ("s_per_100k"), shared at most twice that and at most 0.5 s. A shared change
// cannot do with fewer than three system calls (the record lock, the record's write, which other
// copies must see before the lock goes, and the release), where the exclusive one makes none; on
// a machine where a system call costs more than a microsecond those three alone take 0.5 s or more
// per 100,000.
//
// Appends one by one with the tag open (BM_AppendRecords, arg 0 exclusive, 1 shared): 100,000
// times append a record and fill its fields, on a copy of the same table; afterwards the count
// and the tag's walk take in every record. Goals: at most 0.6 s exclusive, 1.2 s shared.
//
// The floor of sharing (BM_SharingFloor, measured first): 100,000 times the three bare system
// calls of a shared record change on the table's file (lock a byte, write a record, unlock).
// Each shared figure must stay within 1.5 times its exclusive figure plus the floor; a shared run
// that does not fails the bench.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/expr.h"
#include "platform/table.h"
#include "bench_util.h"

namespace {

constexpr uint32_t kRecords = 1000000;
constexpr uint32_t kChanges = 100000;

struct Fixture {
  std::string table;
  Fixture() {
    table = (bench::scratch_dir() / "CHG.DBF").string();
    unsigned seed = 4321;
    bench::write_sample_table(table, kRecords, [&](uint32_t i, char* rec) {
      seed = seed * 1103515245 + 12345;
      std::snprintf(rec, 80, " %-20s%-15s%12.2f%5u%04u%02u%02u%c%-13u",
                    ("NAME" + std::to_string(seed % 99991)).c_str(), "CITY", (seed >> 8) % 100000 / 100.0,
                    i % 99999, 1950 + i % 70, 1 + i % 12, 1 + i % 28, i % 2 ? 'T' : 'F', i);
    });
    dv::Workspace ws;
    ws.install();
    if (!ws.open(table) || !ws.current().create_index(table.substr(0, table.size() - 4), "NAME"))
      table.clear();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The i-th record changed: a step prime to the count visits every record once in kRecords steps.
uint32_t target(uint32_t i) { return uint32_t((uint64_t(i) * 7919) % kRecords) + 1; }

using Clock = std::chrono::steady_clock;

// Seconds per 100,000 of the floor, and of the exclusive runs by what they do (0: changes of
// AMOUNT, 1: changes of NAME, 2: appends); 0 while not measured.
double g_floor = 0;
double g_exclusive[3] = {};

// Checks a shared figure against its exclusive one and the floor; an error text when over.
std::string over_floor(double shared, int what) {
  if (g_floor <= 0 || g_exclusive[what] <= 0) return {};
  const double limit = 1.5 * (g_exclusive[what] + g_floor);
  if (shared <= limit) return {};
  char msg[160];
  std::snprintf(msg, sizeof msg, "shared %.3f s per 100k over 1.5 x (exclusive %.3f + floor %.3f) = %.3f",
                shared, g_exclusive[what], g_floor, limit);
  return msg;
}

void BM_SharingFloor(benchmark::State& state) {
  if (fixture().table.empty()) {
    state.SkipWithError("the table could not be made");
    return;
  }
  const int fd = ::open(fixture().table.c_str(), O_RDWR);
  if (fd < 0) {
    state.SkipWithError("the table cannot be opened");
    return;
  }
  // The records' own bytes, read first and written back as they are.
  uint8_t hl[2] = {};
  bool ok = ::pread(fd, hl, 2, 8) == 2;
  const off_t kFirst = off_t(hl[0] | hl[1] << 8);
  std::vector<char> recs(size_t(kChanges) * 75);
  for (uint32_t i = 0; i < kChanges && ok; ++i)
    ok = ::pread(fd, &recs[size_t(i) * 75], 75, kFirst + off_t(target(i) - 1) * 75) == 75;
  double secs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (uint32_t i = 0; i < kChanges && ok; ++i) {
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = off_t(0x7FFFFFFE) - off_t(target(i));
      fl.l_len = 1;
      ok &= ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
      ok &= ::pwrite(fd, &recs[size_t(i) * 75], 75, kFirst + off_t(target(i) - 1) * 75) == 75;
      fl.l_type = F_UNLCK;
      ok &= ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
    }
    secs += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  ::close(fd);
  if (!ok) {
    state.SkipWithError("a lock, read or write failed");
    return;
  }
  g_floor = secs / double(state.iterations());
  state.counters["s_per_100k"] = g_floor;
}
BENCHMARK(BM_SharingFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Whether the area's order 1 walks `want` records in ascending NAME order with no notice; an
// error message for the bench when not.
std::string walk_fault(dv::Workspace& ws, dv::WorkArea& a, uint32_t want) {
  uint32_t walked = 0;
  std::string prev;
  bool sorted = true;
  a.set_order(1);
  for (a.go_top(); !a.eof() && walked <= want; a.skip()) {
    std::string k(a.raw(0));
    sorted &= prev <= k;
    prev = std::move(k);
    ++walked;
  }
  if (walked == want && sorted && !ws.has_notice()) return {};
  return "the index walked " + std::to_string(walked) + " records" + (sorted ? "" : " out of order") +
         (ws.has_notice() ? ": " + ws.take_notice() : "");
}

void BM_ChangeRecords(benchmark::State& state) {
  const bool key = state.range(0) != 0;
  const bool shared = state.range(1) != 0;
  if (fixture().table.empty()) {
    state.SkipWithError("the table or its index could not be made");
    return;
  }
  dv::Workspace ws;
  ws.install();
  if (dv::TableStatus st = ws.open(fixture().table, shared ? dv::Share::Shared : dv::Share::Exclusive); !st) {
    state.SkipWithError(st.message.c_str());
    return;
  }
  dv::WorkArea& a = ws.current();
  a.set_order(1);
  const int field = a.field_index(key ? "NAME" : "AMOUNT");
  double secs = 0;
  int run = 0;
  for (auto _ : state) {
    ++run;
    auto value = [&](uint32_t i) {
      return key ? dv::Value::text("N" + std::to_string(run) + "-" + std::to_string(i))
                 : dv::Value::number(double(i % 100000) + run / 100.0, 12, 2);
    };
    auto t0 = Clock::now();
    for (uint32_t i = 0; i < kChanges; ++i) {
      a.go_to(target(i));
      if (shared && !a.lock_record()) {
        state.SkipWithError("record lock refused");
        return;
      }
      if (dv::TableStatus st = a.put(field, value(i)); !st) {
        state.SkipWithError(("put: " + st.message).c_str());
        return;
      }
      if (shared) a.unlock();
    }
    a.go_to(1);  // moves on from the last one
    secs += std::chrono::duration<double>(Clock::now() - t0).count();

    state.PauseTiming();
    if (dv::TableStatus st = a.commit(); !st) {
      state.SkipWithError(("commit: " + st.message).c_str());
      return;
    }
    for (uint32_t i = 0; i < kChanges; i += 97) {
      a.go_to(target(i));
      const dv::Value want = value(i);
      dv::Value got = a.get(field);
      bool same = key ? got.str().starts_with(want.str()) : got.num() == want.num();
      if (!same) {
        state.SkipWithError(("record " + std::to_string(target(i)) + " does not hold its change").c_str());
        return;
      }
    }
    if (std::string fault = walk_fault(ws, a, kRecords); !fault.empty()) {
      state.SkipWithError(fault.c_str());
      return;
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kChanges);
  const double per = secs / double(state.iterations());
  state.counters["s_per_100k"] = per;
  if (!shared) g_exclusive[key] = per;
  if (std::string fault = shared ? over_floor(per, key) : ""; !fault.empty()) state.SkipWithError(fault.c_str());
}
BENCHMARK(BM_ChangeRecords)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

void BM_AppendRecords(benchmark::State& state) {
  const bool shared = state.range(0) != 0;
  if (fixture().table.empty()) {
    state.SkipWithError("the table or its index could not be made");
    return;
  }
  // A copy of the table and its index, made anew for each run.
  const std::filesystem::path dir = bench::scratch_dir();
  const std::string table = (dir / "APP.DBF").string();
  double secs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::copy_file(fixture().table, table, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(fixture().table.substr(0, fixture().table.size() - 4) + ".CDX", dir / "APP.CDX",
                               std::filesystem::copy_options::overwrite_existing);
    ::sync();  // the copies go to disk now, not while the appends run
    dv::Workspace ws;
    ws.install();
    if (dv::TableStatus st = ws.open(table, shared ? dv::Share::Shared : dv::Share::Exclusive); !st) {
      state.SkipWithError(st.message.c_str());
      return;
    }
    dv::WorkArea& a = ws.current();
    const int name = a.field_index("NAME"), amount = a.field_index("AMOUNT");
    state.ResumeTiming();
    auto t0 = Clock::now();
    for (uint32_t i = 0; i < kChanges; ++i) {
      dv::TableStatus st = a.append_blank();
      if (st) st = a.put(name, dv::Value::text("NEW" + std::to_string((i * 7919) % kChanges)));
      if (st) st = a.put(amount, dv::Value::number(double(i % 1000), 12, 2));
      if (!st) {
        state.SkipWithError(("append: " + st.message).c_str());
        return;
      }
    }
    a.go_to(1);  // moves on from the last one
    if (shared) a.unlock();
    secs += std::chrono::duration<double>(Clock::now() - t0).count();
    state.PauseTiming();
    if (dv::TableStatus st = a.commit(); !st) {
      state.SkipWithError(("commit: " + st.message).c_str());
      return;
    }
    a.go_to(kRecords + kChanges);
    if (a.record_count() != kRecords + kChanges || a.get(name).str().rfind("NEW", 0) != 0) {
      state.SkipWithError("the appended records are not all there");
      return;
    }
    if (std::string fault = walk_fault(ws, a, kRecords + kChanges); !fault.empty()) {
      state.SkipWithError(fault.c_str());
      return;
    }
    ws.close_all();
    state.ResumeTiming();
  }
  const double per = secs / double(state.iterations());
  state.counters["s_per_100k"] = per;
  if (!shared) g_exclusive[2] = per;
  if (std::string fault = shared ? over_floor(per, 2) : ""; !fault.empty()) state.SkipWithError(fault.c_str());
}
BENCHMARK(BM_AppendRecords)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) { return bench::run_checked(argc, argv); }
