// Scope walks, and copy to / append from tables, SDF and delimited text, byte for byte.
#include "support/table_test.h"

namespace dv::test {
namespace {

class TableTransfers : public TableTest {
 protected:
  void SetUp() override {
    make("SRC.DBF", {{"NAME", 'C', 5, 0},
                     {"AMT", 'N', 7, 2},
                     {"D", 'D', 8, 0},
                     {"OK", 'L', 1, 0},
                     {"NOTE", 'M', 10, 0}});
    add({"Ann", "12.5", "20240131", "T", "memo one"});
    add({"  Bo", "", "", ""}, true);
    add({"C\x82", "-3", "19991231", "F"});
    ws.close();
    // A logical stored as 'Y' by another writer counts as true.
    std::string t = file_bytes(dir / "SRC.DBF");
    size_t rec3 = 32 * 6 + 1 + 2 * 32;
    t[rec3 + 21] = 'Y';
    spit(dir / "SRC.DBF", t);
    ASSERT_TRUE(ws.open(dir / "SRC.DBF"));
  }
  WorkArea& src() { return ws.area(1); }
};

const char kSdf[] =
    "Ann    12.5020240131T\r\n"
    "  Bo                F\r\n"
    "C\x82     -3.0019991231T\r\n"
    "\x1A";
const char kDelimited[] =
    "\"Ann\",12.50,20240131,T\r\n"
    "\"  Bo\",0.00,,F\r\n"
    "\"C\x82\",-3.00,19991231,T\r\n"
    "\x1A";

TEST_F(TableTransfers, CopyToSdfAndDelimitedIsExact) {
  ASSERT_TRUE(src().copy_to(dir / "OUT.TXT", Transfer::Sdf, {}));
  EXPECT_EQ(file_bytes(dir / "OUT.TXT"), kSdf);
  ASSERT_TRUE(src().copy_to(dir / "OUT", Transfer::Delimited, {}));  // ".TXT" added
  EXPECT_EQ(file_bytes(dir / "OUT.TXT"), kDelimited);
  Scope none;
  none.for_cond = compiled(".F.");
  ASSERT_TRUE(src().copy_to(dir / "EMPTY.TXT", Transfer::Sdf, none));
  EXPECT_EQ(file_bytes(dir / "EMPTY.TXT"), "\x1A");
}

TEST_F(TableTransfers, EmptyNumberWithoutDecimalsIsZero) {
  ws.select(2);
  make("Z.DBF", {{"N", 'N', 4, 0}, {"T", 'C', 3, 0}});
  add({"", "   "});
  add({"-7", " x "});
  ASSERT_TRUE(ws.current().copy_to(dir / "Z.TXT", Transfer::Delimited, {}));
  EXPECT_EQ(file_bytes(dir / "Z.TXT"), "0,\"\"\r\n-7,\" x\"\r\n\x1A");
}

TEST_F(TableTransfers, AppendReadsBackWhatCopyWrote) {
  ASSERT_TRUE(src().copy_to(dir / "S.TXT", Transfer::Sdf, {}));
  ASSERT_TRUE(src().copy_to(dir / "D.TXT", Transfer::Delimited, {}));
  ASSERT_TRUE(src().write_structure(dir / "STRU.DBF"));
  for (const char* file : {"S.TXT", "D.TXT"}) {
    ASSERT_TRUE(Workspace::create_from_structure(dir / "BACK.DBF", dir / "STRU.DBF"));
    ws.select(2);
    ASSERT_TRUE(ws.open(dir / "BACK.DBF"));
    WorkArea& b = ws.current();
    Transfer f = file[0] == 'S' ? Transfer::Sdf : Transfer::Delimited;
    TableStatus st = b.append_from(dir / file, f, {});
    ASSERT_TRUE(st) << st.message;
    EXPECT_EQ(b.record_count(), 3u);
    EXPECT_EQ(b.recno(), 3u);  // on the last record appended
    std::vector<std::string> rows;
    for (b.go_top(); !b.eof(); b.skip()) {
      std::string row;
      for (int i = 0; i < 4; ++i) row += std::string(b.raw(i)) + "|";
      rows.push_back(row + (b.deleted() ? "*" : ""));
    }
    std::string empty_amt = f == Transfer::Sdf ? "       " : "   0.00";
    std::vector<std::string> expected = {"Ann  |  12.50|20240131|T|", "  Bo |" + empty_amt + "|        |F|",
                                         "C\x82   |  -3.00|19991231|T|"};
    EXPECT_EQ(rows, expected) << file;
    ws.close();
  }
}

TEST_F(TableTransfers, TextReadingRules) {
  ws.select(2);
  make("R.DBF", {{"A", 'C', 6, 0}, {"N", 'N', 5, 1}, {"D", 'D', 8, 0}});
  spit(dir / "IN.TXT",
       "\"x,y\",1.25,20200202\n"            // comma inside quotes; LF alone
       "\"say \"hi\"\",2\r\n"               // quotes inside; missing date
       ",,\r\n"                             // empty fields
       "plain,-3,,extra,fields\r"           // unquoted text, more values than fields, CR alone
       "\r\n"                               // an empty line: passed over
       "\"l\x1A" "st\",9\r\n"                 // 0x1A inside a line: a character
       "\x1A\"after\",1\r\n");                // 0x1A at a line start: nothing after it
  ASSERT_TRUE(ws.current().append_from(dir / "IN.TXT", Transfer::Delimited, {}));
  std::vector<std::string> rows;
  WorkArea& r = ws.current();
  for (r.go_top(); !r.eof(); r.skip())
    rows.push_back(std::string(r.raw(0)) + "|" + std::string(r.raw(1)) + "|" + std::string(r.raw(2)));
  std::vector<std::string> expected = {
      "x,y   |  1.3|20200202", "say \"h|  2.0|        ", "      |     |        ",
      "plain | -3.0|        ", "l\x1Ast  |  9.0|        "};
  EXPECT_EQ(rows, expected);

  ASSERT_TRUE(r.zap());
  spit(dir / "IN.SDF", "abcdef  2.52.5 2020\r\nshort\r\n\x1A" "ignored\r\n");
  ASSERT_TRUE(r.append_from(dir / "IN.SDF", Transfer::Sdf, {}));
  rows.clear();
  for (r.go_top(); !r.eof(); r.skip())
    rows.push_back(std::string(r.raw(0)) + "|" + std::string(r.raw(1)) + "|" + std::string(r.raw(2)));
  expected = {"abcdef|  2.5|        ", "short |     |        "};
  EXPECT_EQ(rows, expected);  // "2.5 2020" is no date: blank in SDF
}

// The text is read in pieces of 1 MiB: a 0x1A that is the last byte of a file of exactly that
// size, after a byte that is no line end, is still the end of the text and not data of the last
// line (the file's end is known only when the next piece comes back empty). As a line's last
// byte in a file one byte longer or shorter it is the same.
TEST_F(TableTransfers, EndMarkAtTheEndOfAWholeReadPiece) {
  ws.select(2);
  make("R.DBF", {{"A", 'C', 20, 0}});
  constexpr size_t kPiece = size_t(1) << 20;
  for (size_t size : {kPiece, kPiece - 1, kPiece + 1}) {
    SCOPED_TRACE(size);
    WorkArea& r = ws.current();
    ASSERT_TRUE(r.zap());
    const std::string line = "line of sixteen\r\n";  // 17 bytes
    std::string text;
    size_t lines = 0;
    for (; text.size() + line.size() + 4 <= size; ++lines) text += line;
    text += std::string(size - text.size() - 1, 'X') + "\x1A";
    ASSERT_EQ(text.size(), size);
    spit(dir / "BIG.TXT", text);
    ASSERT_TRUE(r.append_from(dir / "BIG.TXT", Transfer::Sdf, {}));
    r.go_bottom();
    const std::string last(r.raw(0));
    EXPECT_EQ(last.find('\x1A'), std::string::npos) << "the end mark taken as data";
    EXPECT_EQ(last.substr(0, 1), "X");
    EXPECT_EQ(r.record_count(), lines + 1);
  }
}

TEST_F(TableTransfers, CopyToTableKeepsStructureMemosAndDeletedMarks) {
  ASSERT_TRUE(src().copy_to(dir / "COPY.DBF", Transfer::Table, {}));
  ws.select(2);
  ASSERT_TRUE(ws.open(dir / "COPY.DBF"));
  WorkArea& c = ws.current();
  EXPECT_EQ(c.fields(), src().fields());
  EXPECT_EQ(c.version(), 0xF5);
  ASSERT_EQ(c.record_count(), 3u);
  c.go_to(1);
  EXPECT_EQ(c.get(4).str(), "memo one");
  c.go_to(2);
  EXPECT_TRUE(c.deleted());
  EXPECT_EQ(c.raw(0), "  Bo ");
  c.go_to(3);
  EXPECT_EQ(c.raw(3), "Y");  // other bytes untouched
  // Copying again replaces the file, but not while it is open (here in this workspace); copying
  // onto itself is refused.
  Scope first;
  first.next = 1;
  src().go_top();
  first.while_cond = compiled(".T.");
  TableStatus held = src().copy_to(dir / "COPY.DBF", Transfer::Table, first);
  EXPECT_FALSE(held);
  EXPECT_NE(held.message.find("COPY.DBF: open in this program"), std::string::npos) << held.message;
  EXPECT_EQ(c.record_count(), 3u);
  ws.close();
  ASSERT_TRUE(src().copy_to(dir / "COPY.DBF", Transfer::Table, first));
  ASSERT_TRUE(ws.open(dir / "COPY.DBF"));
  EXPECT_EQ(ws.current().record_count(), 1u);
  TableStatus st = src().copy_to(dir / "src.dbf", Transfer::Table, {});
  EXPECT_FALSE(st);
  EXPECT_NE(st.message.find("onto itself"), std::string::npos) << st.message;
}

TEST_F(TableTransfers, AppendFromTableMatchesFieldsByName) {
  ws.close(1);  // a table open exclusive cannot be read by the transfer
  ws.select(5);
  make("DST.DBF", {{"NOTE", 'M', 10, 0}, {"EXTRA", 'C', 3, 0}, {"AMT", 'N', 9, 3}, {"NAME", 'C', 3, 0}});
  add({"", "old", "1", "old"});
  WorkArea& d = ws.current();
  Scope scope;
  scope.for_cond = compiled("AMT <> 0 .OR. DELETED()");  // names of the source
  TableStatus st = d.append_from(dir / "SRC", Transfer::Table, scope);
  ASSERT_TRUE(st) << st.message;
  EXPECT_EQ(ws.selected(), 5);
  EXPECT_EQ(d.record_count(), 4u);
  EXPECT_EQ(d.recno(), 4u);
  struct Row {
    const char* name;
    const char* amt;
    const char* extra;
    bool deleted;
    const char* memo;
  } rows[] = {{"old", "    1.000", "old", false, ""},
              {"Ann", "   12.500", "   ", false, "memo one"},
              {"  B", "         ", "   ", true, ""},
              {"C\x82 ", "   -3.000", "   ", false, ""}};
  for (uint32_t i = 0; i < 4; ++i) {
    d.go_to(i + 1);
    EXPECT_EQ(d.raw(3), rows[i].name) << i;
    EXPECT_EQ(d.raw(2), rows[i].amt) << i;
    EXPECT_EQ(d.raw(1), rows[i].extra) << i;
    EXPECT_EQ(d.deleted(), rows[i].deleted) << i;
    EXPECT_EQ(d.get(0).str(), rows[i].memo) << i;
  }
  // The source was opened in a free area and closed again.
  for (int n = 1; n <= Workspace::kAreas; ++n) {
    if (n != 5) {
      EXPECT_FALSE(ws.area(n).used()) << n;
    }
  }
  EXPECT_FALSE(d.append_from(dir / "NOSUCH", Transfer::Table, {}));
  EXPECT_FALSE(d.append_from(dir / "DST.DBF", Transfer::Table, {}));
}

TEST_F(TableTransfers, AppendFromTextEvaluatesConditionsOnTheLine) {
  ASSERT_TRUE(src().copy_to(dir / "S.TXT", Transfer::Sdf, {}));
  ws.select(2);
  ASSERT_TRUE(src().write_structure(dir / "STRU.DBF"));
  ASSERT_TRUE(Workspace::create_from_structure(dir / "T2.DBF", dir / "STRU.DBF"));
  ASSERT_TRUE(ws.open(dir / "T2.DBF"));
  Scope s;
  s.for_cond = compiled("OK");
  ASSERT_TRUE(ws.current().append_from(dir / "S.TXT", Transfer::Sdf, s));
  EXPECT_EQ(ws.current().record_count(), 2u);
  s.for_cond = RecordExpr();
  s.while_cond = compiled("AMT > 0");
  ASSERT_TRUE(ws.current().append_from(dir / "S.TXT", Transfer::Sdf, s));
  EXPECT_EQ(ws.current().record_count(), 3u);
}

// A condition that fails part way (not logical on the third record) ends an append with its
// error, from a table or from text, written in bulk (open exclusive, or shared under the file
// lock) or record by record (shared while another open holds a record lock): the records taken
// before it stay and are in the open index, the area that read the source is closed, and no mark
// of an unfinished run is left.
TEST_F(TableTransfers, AppendEndedByAnErrorKeepsWhatItTook) {
  ASSERT_TRUE(src().copy_to(dir / "S.TXT", Transfer::Sdf, {}));
  ASSERT_TRUE(src().write_structure(dir / "STRU.DBF"));
  ws.close(1);  // a table open exclusive cannot be read by the transfer
  enum class Way { Exclusive, Shared, RecordByRecord };
  struct Case {
    Transfer format;
    const char* from;
    Way way;
  } cases[] = {{Transfer::Table, "SRC.DBF", Way::Exclusive}, {Transfer::Table, "SRC.DBF", Way::Shared},
               {Transfer::Table, "SRC.DBF", Way::RecordByRecord}, {Transfer::Sdf, "S.TXT", Way::Exclusive},
               {Transfer::Sdf, "S.TXT", Way::Shared},      {Transfer::Sdf, "S.TXT", Way::RecordByRecord}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " way " + std::to_string(int(c.way)));
    ASSERT_TRUE(Workspace::create_from_structure(dir / "T.DBF", dir / "STRU.DBF"));
    ws.select(2);
    ASSERT_TRUE(ws.open(dir / "T.DBF", c.way == Way::Exclusive ? Share::Exclusive : Share::Shared));
    WorkArea& t = ws.current();
    ASSERT_TRUE(t.create_index(dir / "TN.CDX", "NAME"));
    t.set_order(1);
    Workspace other;  // evaluates nothing
    if (c.way == Way::RecordByRecord) {
      ASSERT_TRUE(other.open(dir / "T.DBF", Share::Shared));
      ASSERT_TRUE(other.current().lock_record(50));  // the file lock cannot be had
    }
    Scope scope;
    scope.for_cond = compiled("IIF(AMT < 0, 0, .T.)");
    EXPECT_THROW(t.append_from(dir / c.from, c.format, scope), EvalError);
    EXPECT_EQ(t.record_count(), 2u);
    EXPECT_TRUE(t.seek(Value::text("Ann")));
    EXPECT_EQ(t.recno(), 1u);
    EXPECT_TRUE(t.seek(Value::text("  Bo")));
    EXPECT_EQ(t.recno(), 2u);
    for (int n = 1; n <= Workspace::kAreas; ++n) {
      if (n != 2) {
        EXPECT_FALSE(ws.area(n).used()) << n;
      }
    }
    ws.close(2);
    EXPECT_FALSE(std::filesystem::exists(dir / ".T.DBF.dvintent"));
  }
}

// The scope walk: which records are processed and where the walk leaves the area.
TEST(TableScopeWalk, ForWhileAndCount) {
  set_update_date(2026, 1, 15);
  TempDir dir;
  Workspace ws;
  ws.install();
  ASSERT_TRUE(Workspace::create_table(dir / "W.DBF", std::vector<FieldSpec>{{"QTY", 'N', 3, 0}}));
  ASSERT_TRUE(ws.open(dir / "W.DBF"));
  WorkArea& w = ws.current();
  for (int i = 1; i <= 10; ++i) {
    ASSERT_TRUE(w.append_blank());
    ASSERT_TRUE(w.put(0, Value::number(i)));
  }
  struct Case {
    const char* for_text;
    const char* while_text;
    uint32_t next;
    uint32_t start;
    const char* filter;
    std::vector<uint32_t> processed;
    uint32_t end;  // 11 = end of file
  } cases[] = {
      {"", "", 0, 5, "", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 11},
      {"", "", 3, 5, "", {5, 6, 7}, 7},
      {"QTY % 2 = 0", "", 3, 5, "", {6}, 7},
      {"", "QTY < 8", 0, 5, "", {5, 6, 7}, 8},
      {"QTY % 2 = 1", "QTY < 8", 0, 2, "", {3, 5, 7}, 8},
      {"", ".T.", 0, 9, "", {9, 10}, 11},
      {"", "", 20, 8, "", {8, 9, 10}, 11},
      {"", "", 3, 5, "QTY <> 6", {5, 7, 8}, 8},
      {"", ".T.", 0, 11, "", {}, 11},
      {"", "QTY > 100", 0, 1, "", {}, 1},
  };
  for (const auto& c : cases) {
    w.clear_filter();
    if (*c.filter) w.set_filter(compiled(c.filter));
    w.go_to(c.start);
    Scope s;
    if (*c.for_text) s.for_cond = compiled(c.for_text);
    if (*c.while_text) s.while_cond = compiled(c.while_text);
    s.next = c.next;
    std::vector<uint32_t> seen;
    RecordExpr action([&](Value&) { seen.push_back(w.recno()); }, "record");
    ASSERT_TRUE(w.walk(s, action));
    EXPECT_EQ(seen, c.processed) << c.for_text << " / " << c.while_text << " / " << c.next;
    EXPECT_EQ(w.recno(), c.end) << c.for_text << " / " << c.while_text << " / " << c.next;
  }
  // An action that writes fields: every record of the scope gets the value.
  Scope all;
  ASSERT_TRUE(w.walk(all, compiled("_FIELD->QTY := QTY * 10", Origin::Program)));
  w.go_bottom();
  EXPECT_EQ(w.get(0).num(), 100);
  set_update_date(0, 0, 0);
}

}  // namespace
}  // namespace dv::test
