// A table made with the structure editor, every type and the width limits, read back by the
// independent readers: Python dbfread and dbf, Perl XBase.
#include <gtest/gtest.h>

#include <string>

#include "support/command.h"
#include "support/scenario_create.h"

namespace dv {
namespace {

using test::run_program;
using test::Scenario;

// One line per field: name, type, width and decimals as the reader reports them (both readers
// join the two bytes of a wide character field's width; dbf refuses such tables, so it reads the
// plain one only).
constexpr const char* kDbfread =
    "/usr/bin/python3 -c 'import dbfread,sys\n"
    "t = dbfread.DBF(sys.argv[1], load=False)\n"
    "for f in t.fields: print(f.name, f.type, f.length, f.decimal_count)' ";
constexpr const char* kDbf =
    "/usr/bin/python3 -c 'import dbf,sys\n"
    "t = dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY)\n"
    "for n in t.field_names:\n"
    "  i = t.field_info(n); print(n.upper(), chr(i[0]) if isinstance(i[0], int) else str(i[0])[0], i[1], i[2])' ";
constexpr const char* kPerl =
    "perl -MXBase -e 'my $t = XBase->new($ARGV[0]) or die XBase->errstr; my @n = $t->field_names;"
    " my @y = $t->field_types; my @l = $t->field_lengths; my @d = $t->field_decimals;"
    " for my $i (0..$#n) { print \"$n[$i] $y[$i] $l[$i] $d[$i]\\n\" }' ";

// Typed into the editor: name, then the type letter, width and decimals where the type has them.
std::string field_keys(const std::string& name, char type, int width, int dec) {
  std::string k = "\"" + name + "\" Enter " + std::string(1, char(type + 32)) + " ";
  if (type == 'C') k += "\"" + std::to_string(width) + "\" Enter ";
  if (type == 'N') k += "\"" + std::to_string(width) + "\" Enter \"" + std::to_string(dec) + "\" Enter ";
  return k + "Down ";
}

TEST(CreatedTableReaders, EveryTypeAndWidthLimit) {
  Scenario sc;
  struct F {
    const char* name;
    char type;
    int width, dec;
  } fields[] = {{"C1", 'C', 1, 0},    {"C255", 'C', 255, 0}, {"N1", 'N', 1, 0},  {"N19", 'N', 19, 15},
                {"N3", 'N', 3, 1},    {"D", 'D', 8, 0},      {"L", 'L', 1, 0},   {"M", 'M', 10, 0}};
  auto build = [&](bool wide) {
    std::string keys = "F3 Enter ";
    for (const F& f : fields) keys += field_keys(f.name, f.type, f.width, f.dec);
    if (wide) keys += field_keys("C300", 'C', 300, 0) + field_keys("C1024", 'C', 1024, 0);
    keys += "Up F4 S Enter \"" + std::string(wide ? "wide" : "plain") + "\" Enter Enter";
    return keys;
  };
  run_program(sc, test::keys(build(false)), {});
  Scenario sc2;
  run_program(sc2, test::keys(build(true)), {});

  std::string plain;
  for (const F& f : fields) {
    plain += std::string(f.name) + " " + f.type + " " + std::to_string(f.width) + " " +
             std::to_string(f.dec) + "\n";
  }
  const std::string wide = plain + "C300 C 300 0\nC1024 C 1024 0\n";
  const std::string plain_path = (sc.dir() / "PLAIN.DBF").string();
  const std::string wide_path = (sc2.dir() / "WIDE.DBF").string();
  EXPECT_EQ(test::command_output(std::string(kDbfread) + plain_path + " 2>&1"), plain);
  EXPECT_EQ(test::command_output(std::string(kDbfread) + wide_path + " 2>&1"), wide);
  EXPECT_EQ(test::command_output(std::string(kDbf) + plain_path + " 2>&1"), plain);
  EXPECT_EQ(test::command_output(std::string(kPerl) + plain_path + " 2>&1"), plain);
  EXPECT_EQ(test::command_output(std::string(kPerl) + wide_path + " 2>&1"), wide);
}

}  // namespace
}  // namespace dv
