// Fuzz target of the table and memo readers. The input is a table file and a memo file: two bytes
// (little-endian) give the length of the table part, the rest is the memo file, written as both
// F.fpt and F.dbt beside F.dbf. The table is opened shared and every field of every record read,
// memos included. A refusal with a message is fine; a crash, a hang or a sanitizer report is not.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_util.h"
#include "platform/table.h"
#include "platform/table/disk/dbf_format.h"

namespace {

void put(const std::string& path, const uint8_t* p, size_t n) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  if (n) std::fwrite(p, 1, n, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t split = size_t(data[0]) | size_t(data[1]) << 8;
  data += 2;
  size -= 2;
  if (split > size) split = size;

  // The header parser alone, over the table part.
  dv::dbf::Header h;
  std::string err;
  dv::dbf::parse_header({data, split}, split, h, err);

  put(fuzz::scratch_dir() + "/F.dbf", data, split);
  put(fuzz::scratch_dir() + "/F.fpt", data + split, size - split);
  put(fuzz::scratch_dir() + "/F.dbt", data + split, size - split);
  static dv::Workspace ws;
  if (ws.open(fuzz::scratch_dir() + "/F.dbf", dv::Share::Shared)) {
    dv::WorkArea& a = ws.current();
    dv::Value v;
    int n = 0;
    for (a.go_top(); !a.eof() && n < 1000; a.skip(), ++n) {
      for (int i = 0; i < a.field_count(); ++i) a.get(i, v);
      a.deleted();
    }
    a.go_bottom();
    a.skip(-1);
    ws.close();
  }
  return 0;
}
