// Tables and memo files written by the layer, read by two independent readers (Python dbfread and
// dbf, run as programs): every field type, a 300-byte character field, deleted records, memos up
// to 70,000 bytes, copies, packed tables and structure tables. The dbf reader knows no character
// field wider than 255 (it refuses the reference files too), so it reads the tables without one.
#include <cstdio>

#include "support/command.h"
#include "support/table_test.h"

namespace dv::test {
namespace {

// Prints one line per record, live records first and deleted ones after, each in file order:
// a flag ("*" deleted), then per field: text without trailing blanks, numbers with the field's
// decimals, dates as YYYY-MM-DD, logicals as T/F, memos as length:fnv64 of their code page 437
// bytes; "None" for an empty value.
const char kReader[] = R"PY(
import sys
which, path = sys.argv[1], sys.argv[2]
def fnv(b):
    h = 0xcbf29ce484222325
    for c in b:
        h ^= c
        h = (h * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return '%016x' % h
def show(v, ftype, dec):
    if v is None: return 'None'
    if ftype == 'C': return v.rstrip(' ')
    if ftype == 'N': return ('%.' + str(dec) + 'f') % v
    if ftype == 'D': return '%04d-%02d-%02d' % (v.year, v.month, v.day)
    if ftype == 'L': return 'T' if v else 'F'
    if ftype == 'M':
        b = v.encode('cp437') if isinstance(v, str) else v
        return '%d:%s' % (len(b), fnv(b)) if b else 'None'
    return repr(v)
lines = {False: [], True: []}
if which == 'dbfread':
    import dbfread
    t = dbfread.DBF(path, encoding='cp437', load=False)
    spec = [(f.name, f.type, f.decimal_count) for f in t.fields]
    for deleted, it in ((False, t.records), (True, t.deleted)):
        for r in it:
            lines[deleted].append('|'.join(show(r[n], ty, d) for n, ty, d in spec))
else:
    import dbf
    t = dbf.Table(path)
    t.open(dbf.READ_ONLY)
    spec = []
    for n in t.field_names:
        info = t.field_info(n)
        spec.append((n, chr(info[0]) if isinstance(info[0], int) else str(info[0])[0], info[2]))
    for r in t:
        vals = []
        for (n, ty, d), v in zip(spec, r):
            if ty == 'D' and v is not None and not v: v = None
            if ty == 'N' and v is not None and hasattr(v, '__float__'): v = float(v)
            vals.append(show(v, ty, d))
        lines[dbf.is_deleted(r)].append('|'.join(vals))
    t.close()
for deleted in (False, True):
    for l in lines[deleted]:
        sys.stdout.buffer.write((('*' if deleted else ' ') + l + '\n').encode('cp437'))
)PY";

std::string run_reader(const TempDir& dir, const std::string& which, const std::string& table) {
  spit(dir / "reader.py", kReader);
  return command_output("/usr/bin/python3 " + (dir / "reader.py") + " " + which + " " + table + " 2>&1");
}

std::string fnv(const std::string& s) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

std::string memo_text(const std::string& s) {
  return s.empty() ? "None" : std::to_string(s.size()) + ":" + fnv(s);
}

struct Row {
  bool deleted;
  const char* name;
  std::string wide;
  const char* amt;  // as put_text takes it; "" empty
  const char* qty;
  const char* date;  // YYYYMMDD or ""
  const char* ok;    // T, F or ""
  std::string memo;
};

std::vector<Row> rows() {
  std::string big;
  for (int i = 0; i < 70000; ++i) big += (i % 81 == 80) ? '\n' : char('a' + i % 26);
  std::string all;
  for (int i = 1; i < 256; ++i) all += char(i);
  return {
      {false, "Alpha", std::string(299, 'w') + "!", "1234.56", "-7", "20240229", "T", "short"},
      {true, "Beta", "", "-0.5", "0", "", "F", big},
      {false, "", "x", "", "99999", "00010101", "", all},
      {true, "Delta \x82", "y", "999999999.99", "-9999", "99991231", "T", ""},
      {false, "Echo", "z", "0.01", "12", "17520914", "F", big + "tail"},
  };
}

std::string expected(const std::vector<Row>& rs, bool wide = true) {
  std::string out;
  for (bool deleted : {false, true}) {
    for (const Row& r : rs) {
      if (r.deleted != deleted) continue;
      auto none = [](const std::string& s) { return s.empty() ? std::string("None") : s; };
      std::string name = r.name;
      std::string date = *r.date ? std::string(r.date).substr(0, 4) + "-" +
                                       std::string(r.date).substr(4, 2) + "-" +
                                       std::string(r.date).substr(6, 2)
                                 : "None";
      char amt[32] = "None";
      if (*r.amt) std::snprintf(amt, sizeof amt, "%.2f", std::stod(r.amt));
      out += std::string(deleted ? "*" : " ") + name + "|" + (wide ? r.wide + "|" : "") + amt + "|" +
             none(r.qty) + "|" + date + "|" + none(r.ok) + "|" + memo_text(r.memo) + "\n";
    }
  }
  return out;
}

class TablePythonReaders : public TableTest {
 protected:
  void check(const std::string& table, const std::string& want,
             const std::vector<const char*>& readers = {"dbfread", "dbf"}) {
    for (const char* which : readers) {
      std::string got = run_reader(dir, which, table);
      EXPECT_EQ(got, want) << which << " reading " << table;
    }
  }
  // Writes the rows into a new table (with or without the wide field) and gives it the state that
  // the checks expect: a memo rewritten larger, one emptied after having text.
  void write(const std::string& name, std::vector<Row>& rs, bool wide) {
    std::vector<FieldSpec> fields = {{"NAME", 'C', 10, 0}, {"WIDE", 'C', 300, 0}, {"AMT", 'N', 12, 2},
                                     {"QTY", 'N', 5, 0},   {"BDATE", 'D', 8, 0},  {"OK", 'L', 1, 0},
                                     {"NOTE", 'M', 10, 0}};
    if (!wide) fields.erase(fields.begin() + 1);
    make(name, fields);
    for (const Row& r : rs) {
      std::vector<std::string> texts = {r.name, r.wide, r.amt, r.qty, r.date, r.ok, r.memo};
      if (!wide) texts.erase(texts.begin() + 1);
      add(texts, r.deleted);
    }
    WorkArea& a = ws.current();
    int memo = a.field_index("NOTE");
    a.go_to(1);
    ASSERT_TRUE(a.write_memo(memo, std::string(500, 's')));
    rs[0].memo = std::string(500, 's');
    a.go_to(4);
    ASSERT_TRUE(a.write_memo(memo, "gone soon"));
    ASSERT_TRUE(a.write_memo(memo, ""));
    ASSERT_TRUE(a.commit());
  }
};

TEST_F(TablePythonReaders, ReadEveryTableTheLayerWrites) {
  for (bool wide : {true, false}) {
    std::vector<Row> rs = rows();
    ws.select(1);
    write(wide ? "WIDE.DBF" : "NARROW.DBF", rs, wide);
    std::vector<const char*> readers = {"dbfread"};
    if (!wide) readers.push_back("dbf");
    WorkArea& a = ws.current();
    check(a.path(), expected(rs, wide), readers);

    ASSERT_TRUE(a.copy_to(dir / "COPY.DBF", Transfer::Table, {}));
    check(dir / "COPY.DBF", expected(rs, wide), readers);

    ws.select(2);
    ASSERT_TRUE(ws.open(dir / "COPY.DBF"));
    ASSERT_TRUE(ws.current().pack());
    ws.close();
    std::vector<Row> live;
    for (const Row& r : rs)
      if (!r.deleted) live.push_back(r);
    check(dir / "COPY.DBF", expected(live, wide), readers);
  }
  ASSERT_TRUE(ws.open(dir / "WIDE.DBF"));
  ASSERT_TRUE(ws.current().write_structure(dir / "STRU.DBF"));
  check(dir / "STRU.DBF",
        " NAME|C|10|0\n WIDE|C|44|1\n AMT|N|12|2\n QTY|N|5|0\n BDATE|D|8|0\n OK|L|1|0\n NOTE|M|10|0\n");
}

TEST_F(TablePythonReaders, ZappedTableIsEmpty) {
  make("Z.DBF", {{"NAME", 'C', 3, 0}, {"NOTE", 'M', 10, 0}});
  add({"a", "text"});
  ASSERT_TRUE(ws.current().zap());
  ws.close();
  check(dir / "Z.DBF", "");
}

}  // namespace
}  // namespace dv::test
