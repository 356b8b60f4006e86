// Runs a fuzz target over every file of a corpus folder (and its subfolders) once, so that the
// seed corpus is exercised by the ordinary test run, under the sanitizers, without libFuzzer.
// A target reports a failure by crashing or aborting, as under libFuzzer: the run then ends
// without its closing line, after naming the input on standard error. A folder without inputs is
// a failure too: it would test nothing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(argv[1], ec)) {
    std::fprintf(stderr, "no corpus folder %s\n", argv[1]);
    return 2;
  }
  std::vector<fs::path> files;
  for (auto& e : fs::recursive_directory_iterator(argv[1]))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "no inputs in %s\n", argv[1]);
    return 1;
  }
  for (auto& p : files) {
    std::fprintf(stderr, "input %s\n", p.c_str());
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> buf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(buf.data(), buf.size());
  }
  // Every input ran to its end: none crashed or aborted.
  std::printf("%zu passed, 0 failed\n", files.size());
  return 0;
}
