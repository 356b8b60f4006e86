// A view file saved by the program, read by three independent readers run as programs: Python's
// dbfread and dbf, and Perl's XBase (libdbd-xbase-perl). Each sees the two character fields
// ITEM_NAME and CONTENTS of 10 and every record as written: values longer than 10 characters
// going on in continuation records with an empty name, blanks inside a value, a back-slashed
// directory and a code page 437 letter (the file's code page byte names it).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/memvar.h"
#include "support/command.h"
#include "support/scenario_view.h"

namespace dv {
namespace {

using test::command_output;

// Prints the fields as "NAME TYPE LENGTH" joined by "|", then one line per record: a flag
// ("*" deleted), then ITEM_NAME and CONTENTS padded to their 10 places, joined by "|", as code
// page 437 bytes. The readers take the code page from the file.
void write_script(const std::filesystem::path& path, const char* text) { std::ofstream(path) << text; }

const char kPython[] = R"PY(
import sys
which, path = sys.argv[1], sys.argv[2]
out = []
if which == 'dbfread':
    import dbfread
    t = dbfread.DBF(path, load=False)
    out.append('|'.join('%s %s %d' % (f.name, f.type, f.length) for f in t.fields))
    for deleted, it in ((' ', t.records), ('*', t.deleted)):
        for r in it:
            out.append(deleted + '|'.join((v or '').ljust(10) for v in r.values()))
else:
    import dbf
    t = dbf.Table(path)
    t.open(dbf.READ_ONLY)
    out.append('|'.join('%s %s %d' % (n.upper(), chr(t.field_info(n)[0]), t.field_info(n)[1]) for n in t.field_names))
    for r in t:
        out.append(('*' if dbf.is_deleted(r) else ' ') + '|'.join((v or '').rstrip(' ').ljust(10) for v in r))
    t.close()
sys.stdout.buffer.write(('\n'.join(out) + '\n').encode('cp437'))
)PY";

const char kPerl[] = R"PL(
use strict;
use XBase;
binmode STDOUT;
my $t = XBase->new($ARGV[0]) or die XBase->errstr;
print join('|', map { $_ . ' ' . $t->field_type($_) . ' ' . $t->field_length($_) } $t->field_names), "\n";
for my $i (0 .. $t->last_record) {
  my ($deleted, @values) = $t->get_record($i) or die $t->errstr;
  print(($deleted ? '*' : ' '), join('|', map { sprintf('%-10s', defined $_ ? $_ : '') } @values), "\n");
}
)PL";

TEST(ViewFileReaders, ReadTheSavedViewAsWritten) {
  test::Scenario sc;
  test::CloseTablesAtEnd close;
  sc.run("", [&] {
    test::start_empty();
    // The example view (its index file ORDCUST.CDX has 11 characters) with a filter that holds a
    // character above 127.
    test::example_view("NAME = 'M\x81ller' .AND. BALANCE > 1000");
    pv().cur_dir.set("C:\\DATA\\");
    PrivateFrame frame;
    create_private("filename", Value::text("CUSTVIEW.VEW"));
    ASSERT_TRUE(DO_CREAVEW());
  });
  const std::string want =
      "ITEM_NAME C 10|CONTENTS C 10\n"
      " cur_dir   |C:\\DATA\\  \n"
      " n_files   |4         \n"
      " kf1       |NAME = 'M\x81\n"
      "           |ller' .AND\n"
      "           |. BALANCE \n"
      "           |> 1000    \n"
      " dbf       |CUST.DBF  \n"
      " dbf       |ORDERS.DBF\n"
      " ntx1      |CUSTNO.CDX\n"
      " ntx2      |ORDCUST.CD\n"
      "           |X         \n"
      " field_n1  |CUSTNO    \n"
      " field_n1  |NAME      \n"
      " field_n2  |ORDERNO   \n"
      " field_n2  |AMOUNT    \n"
      " s_relate  |ACUST     \n"
      " k_relate  |CUSTNO    \n"
      " t_relate  |BORDERS   \n";

  const std::filesystem::path dir = sc.dir();
  const std::string view = (dir / "CUSTVIEW.VEW").string();
  write_script(dir / "reader.py", kPython);
  write_script(dir / "reader.pl", kPerl);
  EXPECT_EQ(command_output("/usr/bin/python3 " + (dir / "reader.py").string() + " dbfread " + view + " 2>&1"), want);
  // The dbf reader opens only names ending in .dbf: it reads the view through a link of that name.
  std::filesystem::create_symlink("CUSTVIEW.VEW", dir / "custview.dbf");
  EXPECT_EQ(command_output("/usr/bin/python3 " + (dir / "reader.py").string() + " dbf " +
                           (dir / "custview.dbf").string() + " 2>&1"),
            want);
  EXPECT_EQ(command_output("perl " + (dir / "reader.pl").string() + " " + view + " 2>&1"), want);
}

}  // namespace
}  // namespace dv
