// Structure tables and the field rules of new tables.
#include "support/table_test.h"

namespace dv::test {
namespace {

using TableStructure = TableTest;

const std::vector<FieldSpec> kFields = {{"NAME", 'C', 300, 0}, {"AMT", 'N', 12, 2}, {"BDATE", 'D', 8, 0},
                                        {"OK", 'L', 1, 0},     {"NOTE", 'M', 10, 0}, {"CNT", 'I', 4, 0}};

TEST_F(TableStructure, WrittenRecordsAndReadBack) {
  make("T.DBF", kFields);
  ASSERT_TRUE(ws.current().write_structure(dir / "kkyytttt.ext"));
  std::string s = file_bytes(dir / "kkyytttt.ext");
  // Header of four fields (5 x 32 + 1 bytes), then records of 1 + 10 + 1 + 3 + 3 bytes.
  ASSERT_EQ(s.size(), 161u + 6 * 18 + 1);
  EXPECT_EQ(s.substr(161, 18 * 2), " NAME      C 44  1 AMT       N 12  2");
  EXPECT_EQ(s.substr(161 + 18 * 5, 18), " CNT       I  4  0");
  std::vector<FieldSpec> back;
  ASSERT_TRUE(Workspace::read_structure(dir / "kkyytttt.ext", back));
  EXPECT_EQ(back, kFields);
  ASSERT_TRUE(Workspace::create_from_structure(dir / "NEW", dir / "kkyytttt.ext"));
  ws.select(2);
  ASSERT_TRUE(ws.open(dir / "NEW.DBF"));
  EXPECT_EQ(ws.current().fields(), kFields);
  EXPECT_EQ(ws.current().version(), 0xF5);
}

TEST_F(TableStructure, EmptyStructureTableHasTheFourFields) {
  ASSERT_TRUE(Workspace::create_structure_table(dir / "S.EXT"));
  ASSERT_TRUE(ws.open(dir / "S.EXT"));
  std::vector<FieldSpec> expected = {{"FIELD_NAME", 'C', 10, 0}, {"FIELD_TYPE", 'C', 1, 0},
                                     {"FIELD_LEN", 'N', 3, 0}, {"FIELD_DEC", 'N', 3, 0}};
  EXPECT_EQ(ws.current().fields(), expected);
  EXPECT_EQ(ws.current().record_count(), 0u);
  EXPECT_EQ(ws.current().version(), 0x03);
  // The editor appends rows and sets their fields; the structure makes a table.
  add({"ID", "N", "5", "0"});
  add({"TXT", "C", "44", "1"});
  ws.close();
  ASSERT_TRUE(Workspace::create_from_structure(dir / "OUT.DBF", dir / "S.EXT"));
  ASSERT_TRUE(ws.open(dir / "OUT.DBF"));
  EXPECT_EQ(ws.current().field(1), (FieldSpec{"TXT", 'C', 300, 0}));
  // A table that is not a structure table.
  ws.close();
  TableStatus st = Workspace::create_from_structure(dir / "X.DBF", dir / "OUT.DBF");
  EXPECT_FALSE(st);
  EXPECT_NE(st.message.find("not a structure table"), std::string::npos) << st.message;
}

TEST_F(TableStructure, FieldRules) {
  struct Case {
    FieldSpec f;
    const char* error;  // "" when accepted
  } cases[] = {
      {{"A", 'C', 1, 0}, ""},          {{"A", 'C', 1024, 0}, ""},       {{"A", 'C', 0, 0}, "width"},
      {{"A", 'C', 1025, 0}, "width"},  {{"A", 'N', 19, 0}, ""},         {{"A", 'N', 20, 0}, "width"},
      {{"A", 'N', 2, 1}, "decimal"},   {{"A", 'N', 3, 1}, ""},          {{"A", 'N', 17, 15}, ""},
      {{"A", 'N', 17, 16}, "decimal"}, {{"A", 'N', 18, 15}, ""},        {{"A", 'N', 19, 16}, "decimal"},
      {{"A", 'D', 8, 0}, ""},          {{"A", 'D', 7, 0}, "width"},     {{"A", 'L', 2, 0}, "width"},
      {{"A", 'M', 4, 0}, "width"},     {{"", 'C', 1, 0}, "blank"},      {{" A", 'C', 1, 0}, "illegal"},
      {{"A B", 'C', 1, 0}, "illegal"}, {{"_A", 'C', 1, 0}, "illegal"},  {{"1A", 'C', 1, 0}, "illegal"},
      {{"A_1", 'C', 1, 0}, ""},        {{"ABCDEFGHIJK", 'C', 1, 0}, "illegal"},
  };
  for (const auto& c : cases) {
    std::vector<FieldSpec> fields = {c.f};
    TableStatus st = Workspace::check_fields(fields);
    if (!*c.error) {
      EXPECT_TRUE(st) << c.f.name << " " << c.f.type << c.f.width << ": " << st.message;
    } else {
      EXPECT_FALSE(st) << c.f.name << " " << c.f.type << c.f.width;
      EXPECT_NE(st.message.find(c.error), std::string::npos) << st.message;
    }
  }
  std::vector<FieldSpec> dup = {{"Name", 'C', 1, 0}, {"NAME", 'N', 2, 0}};
  EXPECT_NE(Workspace::check_fields(dup).message.find("duplicate"), std::string::npos);
  EXPECT_FALSE(Workspace::check_fields(std::vector<FieldSpec>{}));
  EXPECT_FALSE(Workspace::create_table(dir / "BAD.DBF", dup));
  EXPECT_FALSE(std::filesystem::exists(dir / "BAD.DBF"));
}

}  // namespace
}  // namespace dv::test
