// Fuzz target for the compound index page readers: any bytes as an index file are opened,
// every tag is walked both ways, sought in, checked and changed. Nothing may crash or hang; bad
// input gives error messages only. Failures abort (so that both libFuzzer and the corpus driver
// report them): a walk that takes more steps than the file could hold entries, and a file that
// the engine's own check calls sound but whose walks fail or come out of order.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/table/cdx/cdx.h"

namespace {

const std::string& scratch_path() {
  static const std::string p = "/tmp/cdx_pages_fuzz_" + std::to_string(getpid()) + ".cdx";
  return p;
}

bool write_file(const std::string& path, const uint8_t* data, size_t size) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = size == 0 || write(fd, data, size) == ssize_t(size);
  close(fd);
  return ok;
}

[[noreturn]] void fail(const char* what, int tag) {
  std::fprintf(stderr, "cdx_pages: tag %d: %s\n", tag, what);
  std::abort();
}

// Walks a tag from one end to the other and returns the number of entries; aborts when the walk
// does not end within `bound` steps. With sound, the walk must also end without an error and give
// its keys in walk order.
size_t walk(dv::cdx::Cursor& c, bool forward, size_t bound, bool sound, bool descending, int tag) {
  size_t n = 0;
  std::string prev;
  for (bool on = forward ? c.first() : c.last(); on; on = forward ? c.next() : c.prev()) {
    if (++n > bound) fail("the walk does not end", tag);
    std::string key(c.key());
    if (sound && n > 1 && (forward != descending ? key < prev : key > prev)) fail("keys out of order", tag);
    prev = std::move(key);
  }
  if (sound && !c.error().empty()) fail(("a sound file's walk failed: " + c.error()).c_str(), tag);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dv::cdx;
  if (size > (1u << 20)) return 0;
  const std::string& path = scratch_path();
  if (!write_file(path, data, size)) return 0;
  std::string err;
  auto ix = Index::open(path, Access::Exclusive, &err);
  if (!ix) {
    unlink(path.c_str());
    return 0;
  }
  // No page holds more entries than it has bytes, so no walk of the file may take more steps.
  const size_t bound = size + 1;
  const bool sound = ix->check().empty();
  int tags = ix->tag_count();
  for (int t = 0; t < tags && t < 8; ++t) {
    TagInfo info = ix->tag(t);
    Cursor c(*ix, t);
    size_t ahead = walk(c, true, bound, sound, info.descending, t);
    size_t back = walk(c, false, bound, sound, info.descending, t);
    if (sound && ahead != back) fail("the two walks of a sound file differ", t);
    std::string probe(size_t(info.key_len), 'M');
    c.seek(probe);
    c.seek("A");
    c.seek(key_number(1.0));
    c.find(probe, 1);
    ix->insert(t, probe, 7);
    ix->insert(t, std::string(size_t(info.key_len), ' '), 1);
    ix->remove(t, probe, 7);
    walk(c, true, bound + 2 * size_t(kPageSize), false, info.descending, t);
  }
  ix->check(true);
  ix.reset();
  unlink(path.c_str());
  return 0;
}
