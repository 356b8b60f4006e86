// Set-up shared by the benchmarks: a scratch directory, and the sample table of 75-byte records
// written straight into its file.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/table.h"

namespace bench {

// A fresh directory under the system's temporary directory, made on the first call and removed
// with everything in it when the program ends.
inline const std::filesystem::path& scratch_dir() {
  struct Dir {
    std::filesystem::path path;
    ~Dir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Dir dir{[] {
    std::string t = (std::filesystem::temp_directory_path() / "dvbench.XXXXXX").string();
    return std::filesystem::path(::mkdtemp(t.data()));
  }()};
  return dir.path;
}

// Creates the table at path with these fields and writes n records straight into its file: fill(i,
// rec) puts the bytes of record i (deletion flag first) into rec, which has room for 80. False when
// the table cannot be made.
inline bool write_table(const std::string& path, const std::vector<dv::FieldSpec>& fields, uint32_t n,
                        const std::function<void(uint32_t, char*)>& fill) {
  if (!dv::Workspace::create_table(path, fields).ok) return false;
  size_t len = 1;
  for (const dv::FieldSpec& f : fields) len += f.width;
  // Records over the end-of-data mark of the empty table, the mark after them, then the count
  // into the header.
  FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f) return false;
  std::fseek(f, -1, SEEK_END);
  char rec[80];
  for (uint32_t i = 0; i < n; ++i) {
    fill(i, rec);
    std::fwrite(rec, 1, len, f);
  }
  std::fputc(0x1A, f);
  std::fseek(f, 4, SEEK_SET);
  std::fwrite(&n, 4, 1, f);
  return std::fclose(f) == 0;
}

// The sample table: NAME C20, CITY C15, AMOUNT N12.2, QTY N5, BDATE D, ACTIVE L, CODE C13 (records
// of 75 bytes), n records made by fill as write_table says.
inline void write_sample_table(const std::string& path, uint32_t n,
                               const std::function<void(uint32_t, char*)>& fill) {
  write_table(path,
              {{"NAME", 'C', 20, 0}, {"CITY", 'C', 15, 0}, {"AMOUNT", 'N', 12, 2}, {"QTY", 'N', 5, 0},
               {"BDATE", 'D', 8, 0}, {"ACTIVE", 'L', 1, 0}, {"CODE", 'C', 13, 0}},
              n, fill);
}

// Runs the registered benchmarks and returns 1 when any of them stopped with an error (a call
// that failed or a result that was wrong), so that `make bench` fails loudly instead of reporting
// the rate of work that was never done.
inline int run_checked(int argc, char** argv) {
  struct Reporter : benchmark::ConsoleReporter {
    bool failed = false;
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& r : runs) failed |= r.error_occurred;
      ConsoleReporter::ReportRuns(runs);
    }
  } reporter;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (reporter.failed) std::fprintf(stderr, "%s: a benchmark failed its own checks\n", argv[0]);
  return reporter.failed ? 1 : 0;
}

// Seconds `LC_ALL=C sort` takes over a file of text lines (numbers with -g); 0 when it fails.
inline double sort_seconds(const std::string& lines_file, bool numeric) {
  std::string cmd = "LC_ALL=C sort " + std::string(numeric ? "-g " : "") + "-o /dev/null '" + lines_file + "'";
  auto t0 = std::chrono::steady_clock::now();
  if (std::system(cmd.c_str()) != 0) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A field of /proc/self/status in KB ("VmRSS:", "VmHWM:").
inline long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  return 0;
}

// Runs this program again as `<self> --peak <arg>` and reads the number of KB it prints; returns
// it in MB (-1 when the child cannot be run).
inline double child_peak_mb(const std::string& arg) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -1;
  self[n] = 0;
  std::string cmd = std::string("'") + self + "' --peak " + arg;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  long kb = -1;
  if (std::fscanf(p, "%ld", &kb) != 1) kb = -1;
  pclose(p);
  return double(kb) / 1024.0;
}

}  // namespace bench
