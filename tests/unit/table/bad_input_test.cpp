// Damaged tables: every kind of broken header is refused with a message naming the file, and the
// area stays empty.
#include "support/table_test.h"

namespace dv::test {
namespace {

using TableBadInput = TableTest;

TEST_F(TableBadInput, BrokenHeadersAreRefusedByName) {
  make("GOOD.DBF", {{"NAME", 'C', 10, 0}, {"QTY", 'N', 5, 0}});
  add({"a", "1"});
  add({"b", "2"});
  ws.close();
  const std::string good = file_bytes(dir / "GOOD.DBF");
  // Header: 32 + 2 x 32 + 1 = 97 bytes; records of 16 bytes.
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    const char* message_part;
  } cases[] = {
      {"empty file", [](std::string& s) { s.clear(); }, "too short"},
      {"truncated header", [](std::string& s) { s.resize(20); }, "too short"},
      {"header cut after the fields", [](std::string& s) { s.resize(80); }, "beyond the end"},
      {"header length past the end", [](std::string& s) { s[8] = char(0xFF); s[9] = char(0x7F); },
       "beyond the end"},
      {"no fields", [](std::string& s) { s[8] = 33; s[9] = 0; s[32] = 0x0D; }, "no fields"},
      {"record count past the end", [](std::string& s) { s[4] = 3; }, "record count"},
      {"field width 0", [](std::string& s) { s[32 + 16] = 0; }, "width 0"},
      {"field without a name", [](std::string& s) { s[32] = 0; }, "has no name"},
      {"fields longer than the record", [](std::string& s) { s[10] = 5; }, "record length"},
      {"no end of the field list", [](std::string& s) { s[96] = 'X'; }, "not terminated"},
      {"unknown version", [](std::string& s) { s[0] = 0x04; }, "version"},
      {"record length 0", [](std::string& s) { s[10] = 0; s[11] = 0; }, "record length"},
      // Longer records than the fields need: the records then reach past the end of the file,
      // but the record length is what is wrong.
      {"record length beyond the fields", [](std::string& s) { s[10] = 22; },
       "BAD.DBF: record length 22 is longer than its fields need (16 bytes)"},
  };
  for (const auto& c : cases) {
    std::string bytes = good;
    c.damage(bytes);
    spit(dir / "BAD.DBF", bytes);
    ws.select(3);
    TableStatus st = ws.open(dir / "BAD.DBF", Share::Shared);
    EXPECT_FALSE(st) << c.what;
    EXPECT_NE(st.message.find("BAD.DBF"), std::string::npos) << c.what << ": " << st.message;
    EXPECT_NE(st.message.find(c.message_part), std::string::npos) << c.what << ": " << st.message;
    EXPECT_FALSE(ws.current().used()) << c.what;
    EXPECT_FALSE(ws.net_error()) << c.what;
  }
}

TEST_F(TableBadInput, NotARegularFile) {
  std::filesystem::create_directory(dir / "DIR.DBF");
  TableStatus st = ws.open(dir / "DIR.DBF");
  EXPECT_FALSE(st);
  EXPECT_NE(st.message.find("DIR.DBF"), std::string::npos) << st.message;
}

}  // namespace
}  // namespace dv::test
