// Index files built with Create > Index, read by independent readers: Perl's XBase::Index walks
// each tag in the order the program walks it, for character, numeric and date keys and for keys
// built from expressions; Python's dbfread reads the records of the table after its structural
// index was built (the header's index flag set).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/table.h"
#include "support/command.h"
#include "support/scenario_program.h"

namespace dv {
namespace {

using test::Scenario;

constexpr int kRecords = 700;  // several leaf pages per tag

// PEOPLE.DBF: NAME C20 (mixed case, repeated), BDATE D8 (some empty), AMOUNT N12.2 (negative,
// zero, repeated).
void make_people() {
  const FieldSpec fields[] = {{"NAME", 'C', 20, 0}, {"BDATE", 'D', 8, 0}, {"AMOUNT", 'N', 12, 2}};
  test::make_fixture("PEOPLE.DBF", fields, [](WorkArea& a) {
    const char* first[] = {"adams", "Baker", "CLARK", "davis", "Evans", "fox", "Grant"};
    for (int i = 0; i < kRecords; ++i) {
      ASSERT_TRUE(a.append_blank());
      ASSERT_TRUE(a.put(0, Value::text(std::string(first[i % 7]) + " " + std::to_string((i * 37) % 101))));
      if (i % 13 != 0) {
        ASSERT_TRUE(a.put(1, Value::date(julian_from_ymd(1950 + (i * 7) % 60, 1 + i % 12, 1 + i % 28))));
      }
      ASSERT_TRUE(a.put(2, Value::number(((i * 7919) % 20001 - 10000) / 4.0)));
    }
  });
}

// Record numbers of a file's only tag in the program's walk.
std::vector<uint32_t> program_walk(const std::string& file) {
  std::vector<uint32_t> out;
  test::with_table_open("PEOPLE.DBF", [&](WorkArea& a) {
    if (!a.order_structural(1)) {
      ASSERT_TRUE(a.open_index(file));
    }
    a.set_order(a.order_count());
    for (a.go_top(); !a.eof(); a.skip()) out.push_back(a.recno());
  });
  return out;
}

// Record numbers of the reader's walk ("key|recno" lines); the output itself when a line is not
// of that form.
std::vector<uint32_t> reader_walk(const std::string& output, std::string* bad) {
  std::vector<uint32_t> out;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    const size_t bar = line.rfind('|');
    if (bar == std::string::npos) {
      *bad = output.substr(0, 400);
      return {};
    }
    out.push_back(uint32_t(std::stoul(line.substr(bar + 1))));
  }
  return out;
}

TEST(IndexReaders, XBaseIndexWalksInTheProgramsOrder) {
  struct Case {
    const char* base;
    const char* key;
    const char* type;  // the reader's key type
  } cases[] = {
      {"BYNAME", "NAME", "char"},
      {"BYAMOUNT", "AMOUNT", "N"},
      {"BYDATE", "BDATE", "N"},  // dates are kept as numbers (the Julian day)
      {"BYUPPER", "UPPER(NAME)", "char"},
      {"BYDTOS", "DTOS(BDATE)+NAME", "char"},
      {"BYSTR", "STR(AMOUNT,10,2)", "char"},
  };
  for (const Case& c : cases) {
    Scenario sc;
    make_people();
    test::run_program(sc, test::keys(std::string("Esc F3 End Enter \"") + c.base + "\" Enter \"" + c.key +
                                     "\" Enter Enter Esc Y"),
                      {"PEOPLE"});
    const std::string file = std::string(c.base) + ".cdx";
    const std::vector<uint32_t> want = program_walk(file);
    ASSERT_EQ(want.size(), size_t(kRecords)) << c.key;
    std::string bad;
    const std::vector<uint32_t> got = reader_walk(test::perl_index_walk(file, c.base, c.type), &bad);
    EXPECT_EQ(bad, "") << c.key;
    EXPECT_EQ(got, want) << c.key;
  }
}

// The structural index (named after the table) sets the table's header flag; dbfread still reads
// every record as written.
TEST(IndexReaders, DbfreadReadsTheTableAfterItsStructuralIndex) {
  Scenario sc;
  make_people();
  test::run_program(sc, "Esc F3 End Enter \"people\" Enter \"NAME\" Enter Enter Esc Y", {"PEOPLE"});
  const std::string bytes = test::file_bytes("PEOPLE.DBF");
  ASSERT_GT(bytes.size(), 29u);
  EXPECT_EQ(bytes[28] & 1, 1);
  const std::string out = test::command_output(
      "/usr/bin/python3 -c \"import dbfread,sys\n"
      "rs = list(dbfread.DBF(sys.argv[1], encoding='cp437'))\n"
      "print(len(rs), rs[1]['NAME'], rs[1]['BDATE'], rs[1]['AMOUNT'], rs[13]['BDATE'])\" PEOPLE.DBF 2>&1");
  EXPECT_EQ(out, "700 Baker 37 1957-02-02 -520.25 None\n");
}

}  // namespace
}  // namespace dv
