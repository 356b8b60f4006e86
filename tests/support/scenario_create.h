// Helpers of the structure editor's scenario tests: what a table on disk holds.
#pragma once

#include <string>
#include <vector>

#include "platform/table.h"
#include "platform/terminal.h"
#include "shell/state.h"
#include "support/scenario_program.h"

namespace dv::test {

// The fields of a table on disk.
inline std::vector<FieldSpec> fields_of(const std::string& path) {
  std::vector<FieldSpec> out;
  with_table_open(path, [&](WorkArea& a) { out = a.fields(); });
  return out;
}

// One field's value of every record as text (trailing blanks removed; a memo's text; a number as
// stored, leading blanks removed), "*" before the value of a deleted record.
inline std::vector<std::string> column_texts(const std::string& path, const std::string& field) {
  std::vector<std::string> out;
  with_table_open(path, [&](WorkArea& a) {
    const int i = a.field_index(field);
    ASSERT_GE(i, 0) << field;
    for (uint32_t n = 1; n <= a.record_count(); ++n) {
      a.go_to(n);
      std::string t;
      if (a.field(i).type == 'M') {
        ASSERT_TRUE(a.read_memo(i, t));
      } else {
        t = std::string(a.raw(i));
      }
      while (!t.empty() && t.back() == ' ') t.pop_back();
      while (!t.empty() && t.front() == ' ') t.erase(t.begin());
      out.push_back((a.deleted() ? "*" : "") + t);
    }
  });
  return out;
}

// The standard colour of colorN as a pair text ("W+/B").
inline std::string color_of(int n) {
  auto spec = parse_color(color_set_entry(n, true));
  return spec ? color_pair_text(spec->standard()) : std::string();
}

}  // namespace dv::test
