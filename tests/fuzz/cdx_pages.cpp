// Fuzz target for the compound index page readers: any bytes as an index file are opened,
// every tag is walked both ways, sought in, checked and changed. Nothing may crash or hang; bad
// input gives error messages only.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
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
  int tags = ix->tag_count();
  for (int t = 0; t < tags && t < 8; ++t) {
    TagInfo info = ix->tag(t);
    Cursor c(*ix, t);
    size_t steps = 0;
    for (bool on = c.first(); on && steps < 5000; ++steps) on = c.next();
    for (bool on = c.last(); on && steps < 10000; ++steps) on = c.prev();
    std::string probe(size_t(info.key_len), 'M');
    c.seek(probe);
    c.seek("A");
    c.seek(key_number(1.0));
    c.find(probe, 1);
    ix->insert(t, probe, 7);
    ix->insert(t, std::string(size_t(info.key_len), ' '), 1);
    ix->remove(t, probe, 7);
    for (bool on = c.first(); on && steps < 15000; ++steps) on = c.next();
  }
  ix->check(true);
  ix.reset();
  unlink(path.c_str());
  return 0;
}
