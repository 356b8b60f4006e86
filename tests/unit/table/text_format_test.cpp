// SDF and delimited text on their own, without a table: how a delimited record splits, which
// texts are numbers and dates, and that a record's line reads back into the same bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/table/text_format.h"

namespace dv::test {
namespace {

using namespace text_format;

// A file of this process's own in the test directory.
std::string temp_file(const std::string& name) {
  return (std::filesystem::path(::testing::TempDir()) / (std::to_string(::getpid()) + "_" + name)).string();
}

TEST(TextFormat, DelimitedRecordsSplit) {
  struct Case {
    const char* text;
    std::vector<std::string> values;
    size_t next;  // where the next record starts
    bool unclosed, ran_out;
  };
  const Case cases[] = {
      {"a,b\r\nz", {"a", "b"}, 5, false, false},
      {"\"x,y\",1\n", {"x,y", "1"}, 8, false, false},                   // comma inside quotes
      {"\"say \"\"hi\"\"\",2\n", {"say \"hi\"", "2"}, 15, false, false},  // doubled quotes
      {"\"say \"hi\"\",2\n", {"say \"hi\"", "2"}, 13, false, false},     // a writer that does not double
      {"\"a\nb\",c\n", {"a\nb", "c"}, 8, false, false},                  // a line end inside quotes
      {"\"a\nb\"c,d\n", {"a"}, 3, true, false},     // never closed: the first line end ends it
      {"\"abc", {"abc"}, 4, true, true},             // the text ran out inside quotes
      {"\"a\"b\",c\n", {"a\"b", "c"}, 8, false, false},  // a lone quote: kept
      {",,\n", {"", "", ""}, 3, false, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> values;
    bool unclosed = false, ran_out = false;
    const size_t next = split_delimited(c.text, 0, values, unclosed, ran_out);
    EXPECT_EQ(values, c.values) << c.text;
    EXPECT_EQ(next, c.next) << c.text;
    EXPECT_EQ(unclosed, c.unclosed) << c.text;
    EXPECT_EQ(ran_out, c.ran_out) << c.text;
  }
}

TEST(TextFormat, NumbersAndDates) {
  for (const char* t : {"", "  ", "1", " -2.5 ", "+.5", "7."}) EXPECT_TRUE(number_text(t)) << t;
  for (const char* t : {"-", ".", "1.2.3", "1e5", "12a", "1 2"}) EXPECT_FALSE(number_text(t)) << t;

  struct Date {
    const char* text;
    bool ok;
    const char* stored;
  };
  const Date dates[] = {
      {"20240229", true, "20240229"},   {" 02/29/2024 ", true, "20240229"},
      {"2024-02-29", true, "20240229"}, {"2024/02/29", true, "20240229"},
      {"", true, ""},                   {"2023-02-29", false, ""},
      {"2024-02/29", false, ""},        {"29.02.2024", false, ""},
  };
  for (const Date& d : dates) {
    std::string out;
    EXPECT_EQ(delimited_date(d.text, out), d.ok) << d.text;
    if (d.ok) {
      EXPECT_EQ(out, d.stored) << d.text;
    }
  }
}

// A record written as a line and read back gives its bytes again, in both formats; the reader
// passes over empty lines, stops at a 0x1A at a line start and counts the lines a quoted line end
// spans.
TEST(TextFormat, LinesReadBackIntoTheRecord) {
  const std::vector<FieldSpec> fields = {
      {"NAME", 'C', 8, 0}, {"QTY", 'N', 6, 2}, {"DAY", 'D', 8, 0}, {"OK", 'L', 1, 0}};
  const std::vector<uint32_t> offsets = {1, 9, 15, 23};
  const std::string plain = " a\"b c   -12.5020240131T";
  const std::string broken = " a\nb     -12.5020240131T";  // a line end inside the text
  struct Case {
    bool sdf;
    std::string rec;
    std::vector<size_t> lines;  // where each record read begins
  };
  const Case cases[] = {
      {true, plain, {2, 3}}, {false, plain, {2, 3}}, {false, broken, {2, 4}}};
  const std::string file = temp_file("lines.txt");
  for (const Case& c : cases) {
    std::string line;
    put_line(c.sdf, fields, offsets, reinterpret_cast<const uint8_t*>(c.rec.data()), line);
    std::ofstream(file, std::ios::binary) << "\r\n" << line << line << "\x1A" "after\r\n";
    TextRecords in(file, c.sdf);
    ASSERT_TRUE(in.opened());
    std::vector<size_t> lines;
    while (in.next()) {
      lines.push_back(in.line());
      std::string got(c.rec.size(), ' '), err;
      ASSERT_TRUE(in.fill(fields, offsets, reinterpret_cast<uint8_t*>(got.data()), err)) << err;
      EXPECT_EQ(got, c.rec) << line;
    }
    EXPECT_EQ(lines, c.lines) << line;
  }
  std::filesystem::remove(file);
}

// A value that is none of its field's forms is refused, naming the field.
TEST(TextFormat, BadValuesNameTheirField) {
  const std::vector<FieldSpec> fields = {{"QTY", 'N', 6, 2}, {"DAY", 'D', 8, 0}};
  const std::vector<uint32_t> offsets = {1, 7};
  const std::string file = temp_file("bad.txt");
  std::ofstream(file, std::ios::binary) << "1x,20240101\r\n1,2024-13-01\r\n";
  TextRecords in(file, false);
  std::vector<std::string> errors;
  while (in.next()) {
    std::string rec(15, ' '), err;
    EXPECT_FALSE(in.fill(fields, offsets, reinterpret_cast<uint8_t*>(rec.data()), err));
    errors.push_back(err);
  }
  EXPECT_EQ(errors, (std::vector<std::string>{"field QTY: not a number: 1x",
                                              "field DAY: not a date: 2024-13-01"}));
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace dv::test
