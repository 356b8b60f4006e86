// Tables on disk: the bytes of a new table, field values in and out, the delete mark, the header's
// count and date, opening and its refusals.
#include <cstdio>
#include <cstring>

#include "platform/table/disk/dbf_file.h"
#include "support/table_test.h"

namespace dv::test {
namespace {

// Reads pairs of hex digits, skipping spaces and newlines, and turns each pair into one byte; for
// example "0F 02" gives the bytes 0x0F and 0x02. This lets the expected bytes spell out zero bytes
// that a C string literal could not hold.
std::string hex(const char* s) {
  std::string out;
  while (*s) {
    while (*s == ' ' || *s == '\n') ++s;
    if (!*s) break;
    out += char(std::stoi(std::string(s, 2), nullptr, 16));
    s += 2;
  }
  return out;
}

// Builds one 32-byte field descriptor. The name is copied without its terminator, the type goes at
// 11, the offset at 12, the width at 16 and the decimals at 17, and every other byte stays zero.
// Offset, width and decimals are each stored in a single char.
std::string desc(const char* name, char type, int offset, int len, int dec) {
  std::string d(32, '\0');
  std::memcpy(d.data(), name, std::strlen(name));
  d[11] = type;
  d[12] = char(offset);
  d[16] = char(len);
  d[17] = char(dec);
  return d;
}

using TableRecords = TableTest;

// Records are 1 + 10 + 8 + 8 + 1 = 28 bytes, and the header is 32 + 4 * 32 + 1 = 161 bytes.
TEST_F(TableRecords, NewTableBytesAreExact) {
  make("T.DBF", {{"NAME", 'C', 10, 0}, {"AMT", 'N', 8, 2}, {"BDATE", 'D', 8, 0}, {"OK", 'L', 1, 0}});
  add({"Smith", "12.5", "20240229", "T"});
  add({}, true);
  ws.close();
  // The first record is a blank delete flag, then "Smith" padded to 10, then 12.5 right-aligned in
  // 8 with two decimals as "   12.50", then the date digits and "T". The second record, added
  // blank, is '*' and 27 blanks, and 0x1A ends the file.
  std::string expected = hex("03 7E 01 0F 02 00 00 00 A1 00 1C 00") + std::string(16, '\0') +
                         hex("00 01 00 00") + desc("NAME", 'C', 1, 10, 0) +
                         desc("AMT", 'N', 11, 8, 2) + desc("BDATE", 'D', 19, 8, 0) +
                         desc("OK", 'L', 27, 1, 0) + "\x0D" +
                         " Smith        12.5020240229T" + "*" + std::string(27, ' ') + "\x1A";
  EXPECT_EQ(file_bytes(dir / "T.DBF"), expected);
}

TEST_F(TableRecords, EmptyTableEndsRightAfterHeaderAndMemoFileIsStandard) {
  make("M.DBF", {{"TXT", 'M', 10, 0}});
  ws.close();
  std::string t = file_bytes(dir / "M.DBF");
  // The header, one descriptor, the 0x0D terminator and the end-of-file mark: no record bytes at
  // all.
  ASSERT_EQ(t.size(), 32u * 2 + 1 + 1);
  EXPECT_EQ(uint8_t(t[0]), 0xF5);
  EXPECT_EQ(t.back(), '\x1A');
  std::string m = file_bytes(dir / "M.FPT");
  ASSERT_EQ(m.size(), 1024u);
  // Only the first 8 bytes of the 1024-byte memo file may be nonzero.
  EXPECT_EQ(m.substr(0, 8), hex("00 00 00 10 00 00 00 40"));
  EXPECT_EQ(m.find_first_not_of('\0', 8), std::string::npos);
}

TEST_F(TableRecords, ValuesRoundTripThroughEveryType) {
  make("V.DBF", {{"NAME", 'C', 5, 0},
                 {"WIDE", 'C', 300, 0},
                 {"AMT", 'N', 10, 2},
                 {"QTY", 'N', 3, 0},
                 {"BDATE", 'D', 8, 0},
                 {"OK", 'L', 1, 0},
                 {"NOTE", 'M', 10, 0}});
  WorkArea& a = ws.current();
  // A character width above 255 must be reported as it was given, both here and again after
  // reopening.
  EXPECT_EQ(a.field(1).width, 300);
  ASSERT_TRUE(a.append_blank());
  // Text wider than the field is accepted and cut to the field's width, so it reads back as
  // "toolo".
  ASSERT_TRUE(a.put(0, Value::text("toolongtext")));
  ASSERT_TRUE(a.put(1, Value::text(std::string(299, 'w') + "!")));
  // -1234.565 becomes "  -1234.57", right-aligned in 10 with two decimals and rounded away from
  // zero.
  ASSERT_TRUE(a.put(2, Value::number(-1234.565)));
  ASSERT_TRUE(a.put(3, Value::number(999)));
  ASSERT_TRUE(a.put(4, Value::date(julian_from_ymd(2000, 2, 29))));
  ASSERT_TRUE(a.put(5, Value::logic(true)));
  ASSERT_TRUE(a.put(6, Value::text("a memo")));
  ASSERT_TRUE(a.commit());
  ws.close();
  ASSERT_TRUE(ws.open(dir / "V.DBF"));
  WorkArea& b = ws.current();
  EXPECT_EQ(b.field(1).width, 300);
  EXPECT_EQ(b.get(0).str(), "toolo");
  EXPECT_EQ(b.get(1).str().size(), 300u);
  EXPECT_EQ(b.get(1).str().back(), '!');
  EXPECT_EQ(b.raw(2), "  -1234.57");
  Value amt = b.get(2);
  EXPECT_DOUBLE_EQ(amt.num(), -1234.57);
  // The value read from a numeric field carries that field's width and decimals.
  EXPECT_EQ(amt.width(), 10);
  EXPECT_EQ(amt.decimals(), 2);
  EXPECT_EQ(b.raw(4), "20000229");
  EXPECT_EQ(b.get(4).day(), julian_from_ymd(2000, 2, 29));
  EXPECT_TRUE(b.get(5).logic_value());
  EXPECT_EQ(b.get(6).type(), Type::Memo);
  EXPECT_EQ(b.get(6).str(), "a memo");
}

TEST_F(TableRecords, RefusedWritesLeaveTheRecordAlone) {
  make("R.DBF", {{"NAME", 'C', 5, 0}, {"QTY", 'N', 3, 0}, {"D", 'D', 8, 0}, {"L", 'L', 1, 0}});
  WorkArea& a = ws.current();
  ASSERT_TRUE(a.append_blank());
  // 12 is the value that every refused write below must leave untouched.
  ASSERT_TRUE(a.put(1, Value::number(12)));
  struct Case {
    int field;
    Value v;
  } cases[] = {{1, Value::number(1000)}, {1, Value::number(-100)}, {1, Value::text("1")},
               {0, Value::number(1)},    {2, Value::text("20240101")}, {3, Value::number(1)}};
  // Each put is refused: 1000 and -100 both need 4 characters in a width of 3, and the other cases
  // put text into a number, a number into text, text into a date and a number into a logical.
  for (const auto& c : cases) EXPECT_FALSE(a.put(c.field, c.v)) << c.field;
  EXPECT_EQ(a.raw(1), " 12");
  // With one record, record 2 is the phantom record at end of file, and puts there are refused.
  a.go_to(2);  // end of file
  EXPECT_TRUE(a.eof());
  EXPECT_FALSE(a.put(0, Value::text("x")));
}

TEST_F(TableRecords, EmptyValuesReadAsBlanksAndZeros) {
  make("E.DBF", {{"N", 'N', 6, 2}, {"D", 'D', 8, 0}, {"L", 'L', 1, 0}, {"M", 'M', 10, 0}});
  WorkArea& a = ws.current();
  ASSERT_TRUE(a.append_blank());
  // A blank numeric field holds only spaces but still reads as 0.
  EXPECT_EQ(a.raw(0), "      ");
  EXPECT_EQ(a.get(0).num(), 0);
  EXPECT_EQ(a.get(1).day(), 0);
  EXPECT_FALSE(a.get(2).logic_value());
  EXPECT_EQ(a.get(3).str(), "");
  // The phantom record at end of file reads the same.
  a.go_to(99);
  EXPECT_TRUE(a.eof());
  EXPECT_EQ(a.recno(), 2u);
  EXPECT_EQ(a.get(0).num(), 0);
}

TEST_F(TableRecords, NumbersRoundHalfAwayFromZero) {
  make("N.DBF", {{"A", 'N', 8, 2}, {"B", 'N', 4, 0}});
  WorkArea& a = ws.current();
  ASSERT_TRUE(a.append_blank());
  struct Case {
    int field;
    double v;
    const char* stored;
  } cases[] = {{0, 2.675, "    2.68"}, {0, 1.005, "    1.01"}, {0, -0.001, "    0.00"},
               {0, -2.5, "   -2.50"}, {1, 0.5, "   1"},       {1, -0.5, "  -1"},
               {1, 9999, "9999"},       {0, 99999.99, "99999.99"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(a.put(c.field, Value::number(c.v))) << c.v;
    EXPECT_EQ(a.raw(c.field), c.stored) << c.v;
  }
}

TEST_F(TableRecords, HeaderCountAndDateFollowEveryAppend) {
  // A shared open writes them with every append (other programs number their appends by the
  // count); an exclusive one may keep its appends back until commit, records and count together.
  for (Share share : {Share::Shared, Share::Exclusive}) {
    // Each pass makes H.DBF again, so the two opens do not see each other's records.
    SCOPED_TRACE(share == Share::Shared ? "shared" : "exclusive");
    make("H.DBF", {{"X", 'C', 1, 0}}, share);
    set_update_date(2027, 12, 31);
    add({"a"});
    add({"b"});
    if (share == Share::Exclusive) {
      // Before the commit, the exclusive open has not yet written the record count in bytes 4 to
      // 7.
      EXPECT_EQ(file_bytes(dir / "H.DBF").substr(4, 4), hex("00 00 00 00"));
      ASSERT_TRUE(ws.current().commit());
    }
    std::string t = file_bytes(dir / "H.DBF");
    // The three date bytes and then the four count bytes, compared with what the date set above
    // and two appends must give.
    EXPECT_EQ(t.substr(1, 7), hex("7F 0C 1F 02 00 00 00"));
    // Each record is 2 bytes: the delete flag and the one character.
    EXPECT_EQ(t.size(), 32u * 2 + 1 + 2 * 2 + 1);
    EXPECT_EQ(ws.current().record_count(), 2u);
    ws.close();
  }
}

TEST_F(TableRecords, DateChangesOnlyWhenTheTableDoes) {
  make("H.DBF", {{"X", 'C', 1, 0}});
  add({"a"});
  ws.close();
  std::string before = file_bytes(dir / "H.DBF");
  set_update_date(2030, 6, 1);
  ASSERT_TRUE(ws.open(dir / "H.DBF", Share::Shared));
  ws.current().go_bottom();
  ws.current().skip(-1);
  ws.close();
  // Moving around a shared open without changing anything leaves every byte alone, including the
  // date, even though the date to write has changed.
  EXPECT_EQ(file_bytes(dir / "H.DBF"), before);
  ASSERT_TRUE(ws.open(dir / "H.DBF", Share::Shared));
  ASSERT_TRUE(ws.current().lock_record());
  ASSERT_TRUE(ws.current().put(0, Value::text("b")));
  ws.current().unlock();
  // The locked write in a shared open writes the new date without waiting for a commit.
  EXPECT_EQ(file_bytes(dir / "H.DBF").substr(1, 3), hex("82 06 01"));
  ws.close();

  // Opened exclusive, the change waits in the write-behind buffer; the commit writes it and the
  // date with it.
  set_update_date(2031, 2, 3);
  ASSERT_TRUE(ws.open(dir / "H.DBF", Share::Exclusive));
  ASSERT_TRUE(ws.current().put(0, Value::text("c")));
  ASSERT_TRUE(ws.current().commit());
  ws.close();
  const std::string after = file_bytes(dir / "H.DBF");
  EXPECT_EQ(after.substr(1, 3), hex("83 02 03"));
  // The last byte is the end-of-file mark, so the byte before it is the one-character field of the
  // last record.
  EXPECT_EQ(after.substr(after.size() - 2, 1), "c");
}

TEST_F(TableRecords, DeleteMarkSetClearTest) {
  make("D.DBF", {{"X", 'C', 1, 0}});
  add({"a"});
  WorkArea& a = ws.current();
  EXPECT_FALSE(a.deleted());
  ASSERT_TRUE(a.set_deleted(true));
  EXPECT_TRUE(a.deleted());
  a.go_top();
  // The mark must survive being read again from the file.
  EXPECT_TRUE(a.deleted());
  ASSERT_TRUE(a.set_deleted(false));
  // skip(0) reads the current record again, so the cleared mark is checked as it is stored.
  a.skip(0);
  EXPECT_FALSE(a.deleted());
}

TEST_F(TableRecords, OpenRefusalsAreMessagesNotCrashes) {
  // Both tables exist, so any refusal below comes from the alias check and not from a missing
  // file.
  ASSERT_TRUE(Workspace::create_table(dir / "GOOD.DBF", std::vector<FieldSpec>{{"X", 'C', 1, 0}}));
  ASSERT_TRUE(Workspace::create_table(dir / "2024-SALES.DBF", std::vector<FieldSpec>{{"X", 'C', 1, 0}}));
  struct Case {
    std::string path, alias;
    const char* message_part;
  } cases[] = {
      {dir / "MISSING.DBF", "", "file not found"},
      {dir / "2024-SALES.DBF", "", "invalid alias"},
      {dir / "GOOD.DBF", "9X", "invalid alias"},
      {dir / "GOOD.DBF", "A-B", "invalid alias"},
  };
  for (const auto& c : cases) {
    // With no alias given, the alias comes from the file name, and "2024-SALES" is not a valid
    // one.
    TableStatus st = ws.open(c.path, Share::Shared, c.alias);
    EXPECT_FALSE(st) << c.path;
    EXPECT_NE(st.message.find(c.message_part), std::string::npos) << st.message;
    EXPECT_FALSE(ws.current().used());
    // None of these refusals counts as a lock or network error.
    EXPECT_FALSE(ws.net_error());
  }
  ASSERT_TRUE(ws.open(dir / "GOOD.DBF", Share::Shared, "_G1"));
  ws.select(2);
  // Aliases are compared without case, so "_g1" collides with "_G1" in area 1.
  TableStatus st = ws.open(dir / "2024-SALES.DBF", Share::Shared, "_g1");
  EXPECT_NE(st.message.find("already in use"), std::string::npos) << st.message;
}

TEST_F(TableRecords, OpenFindsNamesWithoutCaseOrExtensionAndWithBackslashes) {
  ASSERT_TRUE(Workspace::create_table(dir / "cust.dbf", std::vector<FieldSpec>{{"X", 'C', 1, 0}}));
  std::string dos = dir.path();
  // Every slash becomes a backslash, giving a DOS-style spelling of the same folder.
  for (char& c : dos)
    if (c == '/') c = '\\';
  for (std::string name : {dir / "CUST.DBF", dir / "Cust", dos + "\\CUST.DBF"}) {
    TableStatus st = ws.open(name);
    EXPECT_TRUE(st) << name << ": " << st.message;
    // Each spelling finds the lowercase file that is on disk, and the alias is the base name in
    // upper case.
    EXPECT_EQ(ws.current().alias(), "CUST");
    EXPECT_EQ(ws.current().path(), dir / "cust.dbf");
  }
}

TEST_F(TableRecords, OpeningAnAreaClosesItsTableAndRelationsIntoIt) {
  make("P.DBF", {{"K", 'N', 3, 0}});
  ws.select(2);
  make("C.DBF", {{"K", 'N', 3, 0}});
  ws.select(1);
  ASSERT_TRUE(ws.area(1).set_relation(2, compiled("K")));
  ws.select(2);
  ASSERT_TRUE(ws.open(dir / "C.DBF", Share::Exclusive, "OTHER"));
  // Opening area 2 again drops the relation that area 1 had into it.
  EXPECT_TRUE(ws.area(1).relations().empty());
  EXPECT_EQ(ws.area(2).alias(), "OTHER");
  EXPECT_FALSE(ws.area(1).set_relation(1, compiled("K")));  // not to itself
}

}  // namespace
}  // namespace dv::test

namespace dv::test {
namespace {

// A bulk read (index builds read their records so) gives every record as the map does, across
// refills of its buffer and jumps back and forth, shows this open's own writes at once, and leaves
// the map to serve again after it ends.
TEST(BulkRead, GivesTheRecordsTheMapGivesAndThisOpensWrites) {
  TempDir dir;
  const std::string path = dir / "BULK.DBF";
  const std::vector<FieldSpec> fields = {{"N", 'C', 70, 0}};
  ASSERT_TRUE(Workspace::create_table(path, fields));
  // Each record is 71 bytes: a delete flag and the 70-character field.
  const uint32_t n = 9000;  // 71-byte records: more than two buffers' worth
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // Stepping back one byte writes over the end-of-file mark of the empty table.
    f.seekp(-1, std::ios::end);
    for (uint32_t i = 1; i <= n; ++i) {
      char rec[80];
      // A blank delete flag, then the number left-aligned in 70 characters. Only 71 of the bytes
      // are written, so the terminating NUL stays out of the file.
      std::snprintf(rec, sizeof rec, " %-70u", i);
      f.write(rec, 71);
    }
    f.put(0x1A);
    f.seekp(4);
    // The record count at offset 4 is written in the host's byte order.
    f.write(reinterpret_cast<const char*>(&n), 4);
  }
  DbfFile::Opened o = DbfFile::open(path, true, false);
  ASSERT_TRUE(o.file) << o.error;
  DbfFile& t = *o.file;
  auto text = [&](uint32_t r) {
    const uint8_t* p = t.record(r);
    // A record the file does not return reads as "(none)", so a missing record can never equal a
    // mapped one.
    return p ? std::string(reinterpret_cast<const char*>(p), 71) : std::string("(none)");
  };
  std::vector<std::string> mapped;
  // These reads go through the map before any bulk read starts, and they are the reference for
  // everything after.
  for (uint32_t r = 1; r <= n; ++r) mapped.push_back(text(r));
  ASSERT_EQ(mapped[n - 1].substr(1, 4), "9000");
  t.begin_bulk_read();
  for (uint32_t r = 1; r <= n; ++r) ASSERT_EQ(text(r), mapped[r - 1]) << r;
  // Jumping to both ends and back again makes the buffer load something other than the next part
  // in sequence.
  for (uint32_t r : {1u, n, 4000u, 3999u, 2u}) EXPECT_EQ(text(r), mapped[r - 1]) << r;
  std::string changed = " " + std::string(70, 'X');
  std::string err;
  ASSERT_EQ(text(5), mapped[4]);
  ASSERT_TRUE(t.write_record(5, reinterpret_cast<const uint8_t*>(changed.data()), err)) << err;
  EXPECT_EQ(text(5), changed);
  // The record next to the written one must be unchanged.
  EXPECT_EQ(text(6), mapped[5]);
  t.end_bulk_read();
  // After the bulk read ends, the map serves the reads again and must show the same write.
  EXPECT_EQ(text(5), changed);
  EXPECT_EQ(text(n), mapped[n - 1]);
}

}  // namespace
}  // namespace dv::test
