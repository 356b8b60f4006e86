// Copy, Append and Replace as the program runs them, checked by independent readers run as
// programs: Python's dbfread and dbf and Perl's XBase read the tables (every field type, deleted
// marks, memos), Python's csv module reads the delimited text, and Perl's index_dump walks the
// tags of a structural index after a Replace of their key field.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/memvar.h"
#include "support/command.h"
#include "support/scenario_transfer.h"

namespace dv {
namespace {

using test::command_output;
using test::Entries;
using test::Scenario;

// One line per record in file order: "*" or " ", then the fields joined by "|": texts without
// trailing blanks (a line break shown as \n), numbers with the field's decimals, dates
// YYYY-MM-DD, logicals T/F, memos as their text; "-" for an empty value. "nomemo" leaves the memo
// fields out.
const char kPython[] = R"PY(
import sys
which, path = sys.argv[1], sys.argv[2]
nomemo = len(sys.argv) > 3
def show(v, ty, dec):
    if v is None or v == '' or v == b'': return '-'
    if ty in 'CM':
        if isinstance(v, bytes): v = v.decode('cp437')
        v = v.rstrip(' ')
        return v.replace('\r', '\\r').replace('\n', '\\n') if v else '-'
    if ty == 'N': return ('%.' + str(dec) + 'f') % v
    if ty == 'D': return '%04d-%02d-%02d' % (v.year, v.month, v.day)
    if ty == 'L': return 'T' if v else 'F'
    return repr(v)
out = []
if which == 'dbfread':
    import dbfread
    t = dbfread.DBF(path, encoding='cp437', load=True)
    spec = [(f.name, f.type, f.decimal_count) for f in t.fields if not (nomemo and f.type == 'M')]
    rows = [(r, False) for r in t.records] + [(r, True) for r in t.deleted]
    # dbfread keeps live and deleted records apart: back into file order by the RECNO we stored.
    rows.sort(key=lambda x: x[0]['RECNO'])
    for r, d in rows:
        out.append(('*' if d else ' ') + '|'.join(show(r[n], ty, dec) for n, ty, dec in spec))
else:
    import dbf
    t = dbf.Table(path)
    t.open(dbf.READ_ONLY)
    spec = []
    for n in t.field_names:
        info = t.field_info(n)
        ty = chr(info[0]) if isinstance(info[0], int) else str(info[0])[0]
        spec.append((n, ty, info[2]))
    for r in t:
        vals = []
        for (n, ty, dec), v in zip(spec, r):
            if nomemo and ty == 'M': continue
            if ty == 'D' and v is not None and not v: v = None
            if ty == 'N' and v is not None: v = float(v)
            vals.append(show(v, ty, dec))
        out.append(('*' if dbf.is_deleted(r) else ' ') + '|'.join(vals))
    t.close()
sys.stdout.buffer.write(('\n'.join(out) + '\n').encode('cp437'))
)PY";

const char kPerl[] = R"PL(
use strict;
use XBase;
binmode STDOUT;
my $nomemo = @ARGV > 1;
my $t = XBase->new($ARGV[0]) or die XBase->errstr;
my @names = $t->field_names;
for my $i (0 .. $t->last_record) {
  my ($deleted, @values) = $t->get_record($i) or die $t->errstr;
  my @shown;
  for my $k (0 .. $#names) {
    my $ty = $t->field_type($names[$k]);
    next if $nomemo && $ty eq 'M';
    my $v = $values[$k];
    if (!defined $v || $v eq '') { push @shown, '-'; next; }
    if ($ty eq 'C' || $ty eq 'M') { $v =~ s/ +$//; $v =~ s/\r/\\r/g; $v =~ s/\n/\\n/g; $v = '-' if $v eq ''; }
    elsif ($ty eq 'N') { $v = sprintf('%.' . $t->field_decimal($names[$k]) . 'f', $v); }
    elsif ($ty eq 'D') { $v = substr($v, 0, 4) . '-' . substr($v, 4, 2) . '-' . substr($v, 6, 2); }
    elsif ($ty eq 'L') { $v = $v ? 'T' : 'F'; }
    push @shown, $v;
  }
  print(($deleted ? '*' : ' '), join('|', @shown), "\n");
}
)PL";

// The delimited file as Python's csv module reads it (0x1A after the last line dropped): one line
// per record, the values joined by "|", a line break inside a value shown as \n.
const char kCsv[] = R"PY(
import csv, io, sys
data = open(sys.argv[1], 'rb').read().decode('cp437')
data = data[:data.index('\x1a')] if '\x1a' in data else data
for row in csv.reader(io.StringIO(data, newline='')):
    print('|'.join(v.replace('\r', '\\r').replace('\n', '\\n') for v in row))
)PY";

std::string read_with(const std::string& reader, const std::string& table, bool memos = true) {
  std::ofstream("reader.py") << kPython;
  std::ofstream("reader.pl") << kPerl;
  const std::string more = memos ? "" : " nomemo";
  if (reader == "perl") return command_output("perl reader.pl " + table + more + " 2>&1");
  return command_output("/usr/bin/python3 reader.py " + reader + " " + table + more + " 2>&1");
}

const std::vector<FieldSpec> kFields = {{"RECNO", 'N', 3, 0}, {"NAME", 'C', 12, 0}, {"AMT", 'N', 10, 2},
                                        {"BDATE", 'D', 8, 0}, {"OK", 'L', 1, 0},    {"NOTE", 'M', 10, 0}};

// CUST.DBF: five records of every field type; record 2 deleted; a quote, a comma and a line break
// inside character values; empty values of each type.
void make_cust(bool line_breaks = true) {
  test::make_fixture("CUST.DBF", kFields, [line_breaks](WorkArea& a) {
    const std::vector<std::vector<std::string>> rows = {
        {"1", "Smith \"Jr\"", "1234.5", "20240229", "T", "first memo"},
        {"2", "a,b", "-0.25", "19991231", "F", "line one\r\nline two"},
        {"3", "", "", "", "", ""},
        {"4", line_breaks ? "two\r\nlines" : "two lines", "99999.99", "17520914", "T", std::string(3000, 'm')},
        {"5", "\"", "0", "20000101", "F", "x"},
    };
    for (const auto& row : rows) {
      ASSERT_TRUE(a.append_blank());
      for (size_t i = 0; i < row.size(); ++i) ASSERT_TRUE(a.put_text(int(i), row[i]));
    }
    a.go_to(2);
    ASSERT_TRUE(a.set_deleted(true));
  });
}

// Copy of every format, then Append of it into an empty table of the same fields: the readers
// see the same records in the copy and in the table appended from it as in the original (text
// carries no memos and no deleted marks).
TEST(TransferReaders, CopyAndAppendRoundTrips) {
  struct Case {
    const char* file;
    int mode;
  } cases[] = {{"OUT.DBF", 1}, {"OUT.TXT", 2}, {"OUT.CSV", 3}};
  for (const Case& c : cases) {
    Scenario sc;
    make_cust(c.mode != 2);  // SDF lines cannot hold a line break
    ASSERT_TRUE(Workspace::create_table("BACK.DBF", kFields));
    test::ActionRun copy = test::run_action(sc, 1, {c.file, c.mode});
    ASSERT_TRUE(copy.result) << c.file << " " << copy.message;
    test::ActionRun append = test::run_action(sc, 2, {c.file, c.mode}, "", 0, {"BACK"});
    ASSERT_TRUE(append.result) << c.file << " " << append.message;
    const bool table = c.mode == 1;
    for (const char* reader : {"dbfread", "dbf", "perl"}) {
      std::string original = read_with(reader, "CUST.DBF", table);
      ASSERT_NE(original.find("Smith \"Jr\"|1234.50|2024-02-29|T"), std::string::npos) << reader << original;
      if (!table) {
        // Text has no deleted marks; an empty logical goes as F, an empty number in delimited
        // text as 0.
        original.replace(original.find("*2|"), 1, " ");
        original.replace(original.find(" 3|-|-|-|-"), 10, c.mode == 2 ? " 3|-|-|-|F" : " 3|-|0.00|-|F");
      }
      if (table) {
        EXPECT_EQ(read_with(reader, c.file), original) << reader << " " << c.file;
      }
      EXPECT_EQ(read_with(reader, "BACK.DBF", table), original) << reader << " " << c.file;
    }
  }
}

// The delimited text as a CSV reader sees it: quotes doubled, line breaks inside quotes, numbers
// without blanks, dates YYYYMMDD, logicals T/F, no memo.
TEST(TransferReaders, DelimitedTextReadsAsCsv) {
  Scenario sc;
  make_cust();
  test::ActionRun copy = test::run_action(sc, 1, {"OUT.TXT", 3});
  ASSERT_TRUE(copy.result) << copy.message;
  std::ofstream("csvread.py") << kCsv;
  EXPECT_EQ(command_output("/usr/bin/python3 csvread.py OUT.TXT 2>&1"),
            "1|Smith \"Jr\"|1234.50|20240229|T\n"
            "2|a,b|-0.25|19991231|F\n"
            "3||0.00||F\n"
            "4|two\\r\\nlines|99999.99|17520914|T\n"
            "5|\"|0.00|20000101|F\n");
}

// The tags of ACCT.DBF (AMOUNT in ACCT.CDX, NAME in BYNAME.CDX) as Perl's index_dump walks them
// (tags), and the walks they must give, from the table itself as dbfread reads it (want); the
// two tags' lines are parted by "--".
struct TagWalks {
  std::string want, tags;
};
TagWalks acct_tag_walks() {
  std::ofstream("keys.py") << R"PY(
import dbfread
t = list(dbfread.DBF('ACCT.DBF', load=True))
amt = sorted((float(r['AMOUNT']), i + 1) for i, r in enumerate(t))
name = sorted((r['NAME'].rstrip(' '), i + 1) for i, r in enumerate(t))
print('\n'.join('%.15g %d' % k for k in amt))
print('--')
print('\n'.join('%s %d' % k for k in name))
)PY";
  return {command_output("/usr/bin/python3 keys.py 2>&1"),
          command_output("index_dump -type=num ACCT.CDX ACCT 2>&1") + "--\n" +
              command_output("index_dump -type=char BYNAME.CDX BYNAME 2>&1")};
}

// Replace of a key field with a structural index (one tag, on AMOUNT) and a listed index file (on
// NAME), walking in record order and in the AMOUNT order: afterwards every tag holds exactly the
// table's keys in order, as Perl's index_dump walks them, and each value was replaced once.
TEST(TransferReaders, ReplaceKeepsEveryTagExact) {
  // Shared (every key kept as records change) and exclusive (the indexes made again at the end):
  // in record order over every record (there the keys are taken as the records are written), under
  // FOR (the table read again for them), and in an index's order.
  for (bool exclusive : {false, true})
  for (const char* for_cond : {"AMOUNT > 50", ""})
  for (int order : {0, 1}) {
    SCOPED_TRACE(std::string(exclusive ? "exclusive" : "shared") + ", FOR " + for_cond + ", order " +
                 std::to_string(order));
    Scenario sc;
    const std::vector<FieldSpec> fields = {{"NAME", 'C', 8, 0}, {"AMOUNT", 'N', 12, 2}};
    // Exclusive: enough records that the index builder sorts numbers by its byte passes; a
    // thousand amounts, so that equal keys must keep their records in order.
    const int records = exclusive ? 5000 : 300;
    test::make_fixture("ACCT.DBF", fields, [records](WorkArea& a) {
      for (int i = 1; i <= records; ++i) {
        ASSERT_TRUE(a.append_blank());
        ASSERT_TRUE(a.put(0, Value::text("N" + std::to_string((i * 37) % 101))));
        ASSERT_TRUE(a.put(1, Value::number(double((i * 7919) % 1000) / 4)));
      }
    });
    test::make_index("ACCT.DBF", "ACCT.CDX", "AMOUNT");
    test::make_index("ACCT.DBF", "BYNAME.CDX", "NAME");
    test::ActionRun r = test::run_action(sc, 3, {"", 1, for_cond, "", 0, "AMOUNT", "AMOUNT * 1.1"}, "", 0,
                                         exclusive ? std::vector<std::string>{"ACCT", "/E"}
                                                   : std::vector<std::string>{"ACCT"},
                                         [order] {
                                           ArrayVar("ntx1").at(1) = Value::text("BYNAME.CDX");
                                           pv().need_ntx.set(true);
                                           SETUP();
                                           tables().select(1);
                                           WorkArea& a = tables().current();
                                           ASSERT_EQ(a.order_count(), 2);
                                           a.set_order(order);
                                         });
    ASSERT_TRUE(r.result) << r.message;
    const TagWalks w = acct_tag_walks();
    ASSERT_NE(w.want.find("--"), std::string::npos) << w.want;
    EXPECT_EQ(w.tags, w.want) << order;
    const std::string& want = w.want;
    EXPECT_NE(want.find("\n273.9 "), std::string::npos) << order;   // 249 * 1.1, once
    EXPECT_EQ(want.find("\n301.29 "), std::string::npos) << order;  // not twice
    if (*for_cond) {
      EXPECT_NE(want.find("\n49.75 "), std::string::npos) << order;  // not above 50: kept
    }
  }
}


// One copy of the program's work in a shared run: Append from a table and from SDF, then Replace
// AMOUNT WITH AMOUNT + 1000 over every record, each as the program runs it (the file lock taken
// with retries while the other copy holds a record for an instant, a bulk run, commit). Returns
// 0, or the step that failed.
int append_and_replace() {
  Workspace w;
  w.install();
  if (!w.open("ACCT.DBF", Share::Shared)) return 10;
  WorkArea& a = w.current();
  if (!a.open_index("BYNAME.CDX")) return 11;
  for (const auto& [file, format] : {std::pair{"SRC.DBF", Transfer::Table}, std::pair{"SRC.TXT", Transfer::Sdf}}) {
    if (TableStatus st = a.append_from(file, format, {}); !st) {
      std::fprintf(stderr, "%s\n", st.message.c_str());
      return 12;
    }
    if (!a.commit()) return 13;
    a.unlock();
  }
  bool locked = false;
  for (int i = 0; i < 50000 && !(locked = a.lock_file()); ++i) ::usleep(100);
  if (!locked) return 14;
  if (!a.begin_bulk()) return 15;
  for (a.go_top(); !a.eof(); a.skip(1))
    if (!a.put(1, Value::number(a.get(1).num() + 1000, 12, 2))) return 16;
  if (TableStatus st = a.end_bulk(); !st) {
    std::fprintf(stderr, "%s\n", st.message.c_str());
    return 17;
  }
  if (!a.commit()) return 18;
  a.unlock();
  w.close_all();
  return 0;
}

// Two copies in a shared run: one appends from a table and from SDF and then replaces a key field
// over every record (in bulk under the file lock), while the other browses in the NAME order and
// changes the NAME of every original record, one record lock at a time. Nothing is lost, and
// afterwards both tags hold exactly the table's keys in order, as Perl's index_dump walks them.
TEST(TransferReaders, SharedAppendAndReplaceBesideAnotherCopyKeepEveryTagExact) {
  Scenario sc;
  const std::vector<FieldSpec> fields = {{"NAME", 'C', 8, 0}, {"AMOUNT", 'N', 12, 2}};
  constexpr int kOwn = 3000, kSource = 2000;
  test::make_fixture("ACCT.DBF", fields, [](WorkArea& a) {
    for (int i = 1; i <= kOwn; ++i) {
      ASSERT_TRUE(a.append_blank());
      ASSERT_TRUE(a.put(0, Value::text("N" + std::to_string((i * 37) % 101))));
      ASSERT_TRUE(a.put(1, Value::number(double((i * 7919) % 1000) / 4)));
    }
  });
  test::make_fixture("SRC.DBF", fields, [](WorkArea& a) {
    for (int i = 1; i <= kSource; ++i) {
      ASSERT_TRUE(a.append_blank());
      ASSERT_TRUE(a.put(0, Value::text("S" + std::to_string((i * 13) % 97))));
      ASSERT_TRUE(a.put(1, Value::number(i * 0.25)));
    }
    ASSERT_TRUE(a.copy_to("SRC.TXT", Transfer::Sdf, {}));
  });
  test::make_index("ACCT.DBF", "ACCT.CDX", "AMOUNT");
  test::make_index("ACCT.DBF", "BYNAME.CDX", "NAME");

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(append_and_replace());
  {
    Workspace w;
    w.install();
    ASSERT_TRUE(w.open("ACCT.DBF", Share::Shared));
    WorkArea& a = w.current();
    ASSERT_TRUE(a.open_index("BYNAME.CDX"));
    for (int n = 1; n <= kOwn; ++n) {
      if (n % 50 == 0) {  // a browse page in the NAME order
        a.set_order(2);
        a.go_top();
        a.skip(20);
        a.set_order(0);
      }
      a.go_to(n);
      bool locked = false;
      for (int i = 0; i < 50000 && !(locked = a.lock_record()); ++i) ::usleep(100);
      ASSERT_TRUE(locked) << n;
      ASSERT_TRUE(a.put(0, Value::text("P" + std::to_string(n % 89))));
      if (n % 100 == 0) {
        ASSERT_TRUE(a.commit());
      }
      a.unlock();
    }
    ASSERT_TRUE(a.commit());
    w.close_all();
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  tables().install();

  // Nothing lost: every record holds the other copy's NAME and the replaced AMOUNT.
  std::ofstream("values.py") << R"PY(
import dbfread
t = list(dbfread.DBF('ACCT.DBF', load=True))
print(len(t))
for i, r in enumerate(t):
    n = i + 1
    if n <= 3000: want = ('P%d' % (n % 89), (n * 7919) % 1000 / 4 + 1000)
    elif n <= 5000: want = ('S%d' % (((n - 3000) * 13) % 97), (n - 3000) * 0.25 + 1000)
    else: want = ('S%d' % (((n - 5000) * 13) % 97), (n - 5000) * 0.25 + 1000)
    if (r['NAME'].rstrip(' '), float(r['AMOUNT'])) != want: print('record', n, r['NAME'], r['AMOUNT'], want)
)PY";
  EXPECT_EQ(command_output("/usr/bin/python3 values.py 2>&1"), "7000\n");
  const TagWalks w = acct_tag_walks();
  ASSERT_NE(w.want.find("--"), std::string::npos) << w.want;
  EXPECT_EQ(w.tags, w.want);
}

}  // namespace
}  // namespace dv
