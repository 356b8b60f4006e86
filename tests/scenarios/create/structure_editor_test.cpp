// The structure editor driven through the whole program: creating a table, the keys and paging,
// the questions on leaving, a function key inside an entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/table.h"
#include "support/scenario_create.h"

namespace dv {
namespace {

using test::run_program;
using test::Scenario;

// Create > Database from the set-up screen with no table in the view.
constexpr const char* kCreate = "F3 Enter ";
// Save > Struct, then the file box.
constexpr const char* kSave = "F4 S Enter ";

TEST(StructureEditor, CreatesANewTableAndOpensIt) {
  Scenario sc;
  const std::string keys = std::string(kCreate) + "snapshot " +
                           "\"name\" Enter c \"20\" Enter Down "
                           "\"amount\" Enter n \"8\" Enter \"2\" Enter Down "
                           "\"notes\" Enter m Down "
                           "\"born\" Enter d Down \"ok\" Enter l snapshot " +
                           kSave + "\"newt\" Enter Enter snapshot";
  auto run = run_program(sc, test::keys(keys), {});
  ASSERT_EQ(run.snapshots.size(), 3u);
  const auto& first = run.snapshots[0];
  EXPECT_EQ(first.text(9, 22, 23), "Structure of <new file>");
  EXPECT_EQ(first.text(9, 48, 11), "Field 1    ");
  EXPECT_EQ(first.text(11, 22, 36), "Field Name   Type        Width   Dec");
  EXPECT_EQ(first.text(12, 20, 40), "╞════════════╤═══════════╤═══════╤═════╡");
  EXPECT_EQ(first.text(13, 22, 36), "           │ Character │    10 │    ");
  EXPECT_EQ(first.text(14, 22, 36), "           │           │       │    ");
  EXPECT_EQ(first.text(23, 33, 21), "╧═══════════╧═══════╧");

  const auto& typed = run.snapshots[1];
  EXPECT_EQ(typed.text(13, 22, 36), "NAME       │ Character │    20 │    ");
  EXPECT_EQ(typed.text(14, 22, 36), "AMOUNT     │ Numeric   │     8 │   2");
  EXPECT_EQ(typed.text(15, 22, 36), "NOTES      │ Memo      │    10 │    ");
  EXPECT_EQ(typed.text(16, 22, 36), "BORN       │ Date      │     8 │    ");
  EXPECT_EQ(typed.text(17, 22, 36), "OK         │ Logical   │     1 │    ");

  // Saved, opened in channel 1 with all its fields, listed among the tables.
  const std::vector<FieldSpec> want = {{"NAME", 'C', 20, 0}, {"AMOUNT", 'N', 8, 2},
                                       {"NOTES", 'M', 10, 0}, {"BORN", 'D', 8, 0},
                                       {"OK", 'L', 1, 0}};
  EXPECT_EQ(test::fields_of("NEWT.DBF"), want);
  EXPECT_TRUE(std::filesystem::exists("NEWT.FPT"));
  EXPECT_EQ(uint8_t(test::file_bytes("NEWT.DBF")[0]), 0xF5);
  EXPECT_FALSE(std::filesystem::exists("kkyytttt.ext"));
  EXPECT_EQ(test::element("dbf", 1), "NEWT.DBF");
  EXPECT_EQ(test::used("field_n1"), (std::vector<std::string>{"NAME", "AMOUNT", "NOTES", "BORN", "OK"}));
  EXPECT_NE(std::find(test::used("dbf_list").begin(), test::used("dbf_list").end(), "NEWT.DBF"),
            test::used("dbf_list").end());
  EXPECT_EQ(run.snapshots[2].row_text(6).find("NEWT"), 29u);
}

// The first row of a new table: Down says nothing and stays; Esc leaves without a question. Save
// reports the blank name.
TEST(StructureEditor, BlankFirstRow) {
  Scenario sc;
  auto run = run_program(sc, test::keys(std::string(kCreate) + "Down snapshot " + kSave +
                                        "snapshot Esc snapshot"),
                         {});
  ASSERT_EQ(run.snapshots.size(), 3u);
  EXPECT_EQ(run.snapshots[0].row_text(3), "");
  EXPECT_EQ(run.snapshots[0].text(9, 48, 11), "Field 1    ");
  EXPECT_EQ(run.snapshots[0].text(14, 22, 36), "           │           │       │    ");
  EXPECT_EQ(run.snapshots[1].row_text(3), "Blank Field Name");
  EXPECT_EQ(run.snapshots[2].text(9, 22, 9), "         ");  // the editor's box is gone
  EXPECT_FALSE(std::filesystem::exists("kkyytttt.ext"));
}

TEST(StructureEditor, PagesThroughThirtyFields) {
  Scenario sc;
  std::vector<FieldSpec> fields;
  for (int i = 1; i <= 30; ++i) fields.push_back({"F" + std::string(i < 10 ? "0" : "") + std::to_string(i), 'C', 5, 0});
  test::make_dbf("T30.DBF", fields);
  auto run = run_program(
      sc, "Esc F3 Enter PgDn snapshot PgUp snapshot Ctrl+PgDn snapshot Ctrl+PgUp snapshot Up snapshot",
      {"T30"});
  ASSERT_EQ(run.snapshots.size(), 5u);
  auto shows = [](const test::Snapshot& s, int row) { return s.text(row, 22, 3); };
  const auto& pgdn = run.snapshots[0];
  EXPECT_EQ(shows(pgdn, 13), "F10");
  EXPECT_EQ(shows(pgdn, 22), "F19");
  EXPECT_EQ(pgdn.text(9, 48, 8), "Field 10");
  EXPECT_EQ(shows(run.snapshots[1], 13), "F01");
  EXPECT_EQ(shows(run.snapshots[1], 22), "F10");
  EXPECT_EQ(run.snapshots[1].text(9, 48, 8), "Field 1 ");
  const auto& last = run.snapshots[2];
  EXPECT_EQ(shows(last, 13), "F21");
  EXPECT_EQ(shows(last, 22), "F30");
  EXPECT_EQ(last.text(9, 48, 8), "Field 30");
  EXPECT_EQ(last.color(22, 22), test::color_of(2));  // the current cell, lit on row 22
  EXPECT_EQ(shows(run.snapshots[3], 13), "F01");
  EXPECT_EQ(run.snapshots[3].text(9, 48, 8), "Field 1 ");
  EXPECT_EQ(run.snapshots[4].text(9, 48, 8), "Field 1 ");  // Up on the first field: nothing
}

// Space steps through the types on the type cell; each step is a change, so Esc asks. Typing n
// moves on to the width; d stays on the type (its last column).
TEST(StructureEditor, SpaceStepsThroughTheTypes) {
  Scenario sc;
  test::make_table("CUST.DBF", {"ADAMS"});
  auto run = run_program(
      sc,
      "Esc F3 Enter Right Right \"30\" Enter Left Space snapshot Space snapshot Space Space "
      "snapshot Space snapshot Down n \"12\" Enter snapshot Left Left d n snapshot Esc snapshot N "
      "snapshot Esc Y snapshot",
      {"CUST"});
  ASSERT_EQ(run.snapshots.size(), 9u);
  EXPECT_EQ(run.snapshots[0].text(13, 35, 23), "Numeric   │    10 │   0");  // character 30 -> 10,0
  EXPECT_EQ(run.snapshots[1].text(13, 35, 23), "Date      │     8 │    ");
  EXPECT_EQ(run.snapshots[2].text(13, 35, 23), "Memo      │    10 │    ");
  EXPECT_EQ(run.snapshots[3].text(13, 35, 23), "Character │    10 │    ");
  EXPECT_EQ(run.snapshots[4].text(14, 22, 36), "QTY        │ Numeric   │    12 │   0");
  EXPECT_EQ(run.snapshots[5].text(14, 35, 9), "Numeric  ");  // d, then n: still on the type
  EXPECT_EQ(run.snapshots[6].row_text(3), "Ok To Lose Changes? (Y/N)");
  EXPECT_EQ(run.snapshots[7].text(13, 22, 4), "NAME");  // N: the editor goes on
  EXPECT_EQ(run.snapshots[8].text(13, 22, 4), "    ");
  // Y: the changes are dropped, the table as it was.
  EXPECT_EQ(test::fields_of("CUST.DBF"), (std::vector<FieldSpec>{{"NAME", 'C', 10, 0}, {"QTY", 'N', 5, 0}}));
}

// A row appended with Down that would fail the check goes again with Up, without a message; a
// row inserted with Ins and deleted again is no change; deleting a field is one.
TEST(StructureEditor, AppendInsertDelete) {
  Scenario sc;
  test::make_table("CUST.DBF", {"ADAMS"});
  auto run = run_program(sc,
                         "Esc F3 Enter Down Down \"1bad\" Enter snapshot Up snapshot "
                         "Ins snapshot Del snapshot Esc snapshot",
                         {"CUST"});
  ASSERT_EQ(run.snapshots.size(), 5u);
  EXPECT_EQ(run.snapshots[0].text(15, 22, 4), "1BAD");
  EXPECT_EQ(run.snapshots[0].text(9, 48, 8), "Field 3 ");
  const auto& up = run.snapshots[1];
  EXPECT_EQ(up.row_text(3), "");
  EXPECT_EQ(up.text(15, 22, 36), "           │           │       │    ");
  EXPECT_EQ(up.text(9, 48, 8), "Field 2 ");
  const auto& ins = run.snapshots[2];
  EXPECT_EQ(ins.text(14, 22, 36), "           │ Character │    10 │    ");
  EXPECT_EQ(ins.text(15, 22, 3), "QTY");
  EXPECT_EQ(run.snapshots[3].text(14, 22, 3), "QTY");
  // 1BAD was typed (a change), so Esc asks even though the row went.
  EXPECT_EQ(run.snapshots[4].row_text(3), "Ok To Lose Changes? (Y/N)");

  Scenario sc2;
  test::make_table("CUST.DBF", {"ADAMS"});
  auto run2 = run_program(sc2, "Esc F3 Enter Down Ins Del snapshot Esc snapshot F3 Enter Del Esc snapshot", {"CUST"});
  ASSERT_EQ(run2.snapshots.size(), 3u);
  EXPECT_EQ(run2.snapshots[0].text(14, 22, 3), "QTY");
  EXPECT_EQ(run2.snapshots[1].text(13, 22, 4), "    ");  // left without a question
  EXPECT_EQ(run2.snapshots[2].row_text(3), "Ok To Lose Changes? (Y/N)");
}

// Esc inside an entry keeps the old value; a function key inside an entry keeps it and opens its
// menu.
TEST(StructureEditor, EntryEndedByEscOrAFunctionKey) {
  Scenario sc;
  test::make_table("CUST.DBF", {"ADAMS"});
  auto run = run_program(sc, "Esc F3 Enter \"xyz\" Esc snapshot \"abc\" F1 snapshot Esc Esc snapshot",
                         {"CUST"});
  ASSERT_EQ(run.snapshots.size(), 3u);
  EXPECT_EQ(run.snapshots[0].text(13, 22, 10), "NAME      ");
  EXPECT_EQ(run.snapshots[1].text(13, 22, 10), "NAME      ");
  EXPECT_EQ(run.snapshots[1].text(3, 0, 6), "│Help ");  // the Help menu is open
  EXPECT_EQ(run.snapshots[2].text(13, 22, 4), "    ");  // no change: Esc left at once
}

// The width and decimals entries take digits only: a minus sign typed there is refused, so "-1"
// gives 1; the row passes and the table is made with what the cells show.
TEST(StructureEditor, WidthAndDecimalsRefuseAMinusSign) {
  Scenario sc;
  auto run = run_program(sc, test::keys(std::string(kCreate) +
                                        "\"amount\" Enter n \"-19\" Enter \"-1\" Enter snapshot " +
                                        kSave + "\"newt\" Enter Enter"),
                         {});
  ASSERT_EQ(run.snapshots.size(), 1u);
  EXPECT_EQ(run.snapshots[0].text(13, 22, 36), "AMOUNT     │ Numeric   │    19 │   1");
  EXPECT_EQ(run.snapshots[0].row_text(3), "");
  EXPECT_EQ(test::fields_of("NEWT.DBF"), (std::vector<FieldSpec>{{"AMOUNT", 'N', 19, 1}}));
}

// A table with a field type the editor does not offer opens, shows the letter, and keeps the
// field through a save that does not touch it.
TEST(StructureEditor, ForeignTypeKeptUntouched) {
  Scenario sc;
  test::make_dbf("ODD.DBF", {{"NAME", 'C', 10, 0}, {"STAMP", 'T', 8, 0}}, {{"ANNA"}});
  auto run = run_program(sc, test::keys(std::string("Esc F3 Enter snapshot Right Right \"12\" Enter ") +
                                        kSave + "Enter snapshot"),
                         {"ODD"});
  ASSERT_EQ(run.snapshots.size(), 2u);
  EXPECT_EQ(run.snapshots[0].text(14, 22, 36), "STAMP      │ T         │     8 │    ");
  EXPECT_EQ(test::fields_of("ODD.DBF"),
            (std::vector<FieldSpec>{{"NAME", 'C', 12, 0}, {"STAMP", 'T', 8, 0}}));
  EXPECT_EQ(test::column_texts("ODD.DBF", "NAME"), (std::vector<std::string>{"ANNA"}));
}

}  // namespace
}  // namespace dv
