// A data source for browse tests: n records in record order, moved like the program's skip action
// (a step past the last record only while append is on), counting what the browse asks of it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/components.h"

namespace dv::test {

struct FakeTable {
  explicit FakeTable(int records) : n(records) {}

  int n;
  int pos = 1;          // 1..n, n + 1 at the end of the file
  bool append = false;  // the step onto the append row is allowed
  long reads = 0;       // records read (column 1's get)
  long skips = 0;
  std::vector<int> skip_log;

  int skip(int k) {
    ++skips;
    skip_log.push_back(k);
    if (n == 0 || k == 0) return 0;
    int count = 0;
    if (k > 0) {
      if (pos > n) return 0;
      while (count < k) {
        if (pos == n) {
          if (append) pos = n + 1, ++count;
          break;
        }
        ++pos, ++count;
      }
    } else {
      while (count > k && pos > 1) --pos, --count;
    }
    return count;
  }

  std::string name() const {
    if (pos > n) return "        ";
    char buf[16];
    std::snprintf(buf, sizeof buf, "R%07d", pos);
    return buf;
  }

  BrowseSource source() {
    return {[this](int k) { return skip(k); }, [this] { pos = n ? 1 : 1; }, [this] { pos = n ? n : 1; }};
  }

  // Column "NAME" (the record's name, counted as a read) and "NUM" (its number).
  BrowseColumn name_column() {
    return {"NAME", [this] {
              ++reads;
              return Value::text(name());
            }};
  }
  BrowseColumn num_column() {
    return {"NUM", [this] { return pos > n ? Value::number(0, 5, 0) : Value::number(pos, 5, 0); }};
  }
};

}  // namespace dv::test
