// The browse: the road of one request through the whole program, the append row, the deleted
// mark, the memo window, a key change under an index, the status row and the headings of a view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/components.h"
#include "support/scenario_browse.h"

namespace dv {
namespace {

using test::kFirstDataRow;
using test::kHeadingRow;
using test::kStatusRow;
using test::Scenario;
using test::stored_records;

// The text of the status row from column 58: the record position.
std::string position(const test::Snapshot& s) { return s.text(kStatusRow, 58, 21); }

// A table named on the command line, one cell edited, Esc, then Esc and "Y" end the program.
TEST(Browse, RoadOfOneRequest) {
  Scenario sc;
  test::make_table("CUST.DBF", {"ADAMS", "BAKER"});
  int code = -2;
  auto run = test::run_program(sc, "idle 1 snapshot Enter Z E D Enter idle 1 snapshot Esc idle 1 snapshot Esc Y", {"CUST"}, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(stored_records("CUST.DBF"), (std::vector<std::string>{"ZEDMS", "BAKER"}));
  ASSERT_EQ(run.snapshots.size(), 3u);
  const test::Snapshot& first = run.snapshots[0];
  EXPECT_EQ(first.text(kHeadingRow, 1, 18), "NAME       │   QTY") << first.screen_text();
  EXPECT_EQ(first.text(11, 0, 15), "╞═══════════╤══");
  EXPECT_EQ(first.text(8, 0, 2), "╒═");
  EXPECT_EQ(first.text(kFirstDataRow, 1, 18), "ADAMS      │     1");
  EXPECT_EQ(first.text(kFirstDataRow + 1, 1, 18), "BAKER      │     2");
  EXPECT_EQ(first.text(kStatusRow, 41, 17), "          Record ");
  EXPECT_EQ(position(first), "1/2                  ");
  EXPECT_EQ(first.color(kFirstDataRow, 1), "B/W");  // the current cell
  EXPECT_EQ(first.color(kFirstDataRow, 14), "B/BG");
  EXPECT_EQ(first.cursor_shape, CursorShape::Hidden);
  // Enter after the edit moved on to the next column of the same record.
  const test::Snapshot& edited = run.snapshots[1];
  EXPECT_EQ(edited.text(kFirstDataRow, 1, 18), "ZEDMS      │     1");
  EXPECT_EQ(edited.color(kFirstDataRow, 14), "B/W");
  EXPECT_EQ(edited.color(kFirstDataRow, 1), "B/BG");
  // Esc gave the set-up screen its rows back.
  EXPECT_EQ(run.snapshots[2].row_text(kFirstDataRow).find("ZEDMS"), std::string::npos);
}

// The controlling order's only leaf claims more entries than fit: the message line names that
// damage, and the status row tells the record the first row shows.
TEST(Browse, DamagedOrderIsToldAndTheStatusRowStaysTrue) {
  Scenario sc;
  test::make_table("CUST.DBF", {"ADAMS", "BAKER", "CLARK"});
  test::make_index("CUST.DBF", "BYNAME.CDX", "NAME");
  std::string cdx = test::file_bytes("BYNAME.CDX");
  ASSERT_EQ(uint8_t(cdx[2048]) & 3, 3) << "the tag's root is its only leaf";
  cdx[2048 + 2] = char(0xFF);
  cdx[2048 + 3] = char(0x7F);
  test::spit("BYNAME.CDX", cdx);
  auto run = sc.run(test::keys("idle 1 snapshot Esc"), [&] {
    test::CloseTablesAtEnd close;
    test::browse_setup({"CUST.DBF"}, 1);
    ASSERT_TRUE(tables().current().open_index("BYNAME.CDX"));
    tables().current().set_order(1);
    BROWSE();
  });
  ASSERT_EQ(run.snapshots.size(), 1u);
  const test::Snapshot& s = run.snapshots[0];
  EXPECT_NE(s.row_text(3).find("more entries than fit"), std::string::npos) << s.screen_text();
  EXPECT_EQ(s.text(kFirstDataRow, 1, 10), "ADAMS     ") << s.screen_text();
  EXPECT_EQ(position(s).substr(0, 4), "1/3 ") << s.screen_text();
}

// Ctrl+End goes to the last column, typed as the terminal sends it or as its code in the key
// tables (23, shared with Ctrl+W); Ctrl+Home back to the first.
TEST(Browse, FirstAndLastColumnKeys) {
  Scenario sc;
  test::make_table("CUST.DBF", {"ADAMS"});
  auto run = sc.run("Ctrl+End idle 1 snapshot Ctrl+Home idle 1 snapshot #23 idle 1 snapshot Esc", [&] {
    test::CloseTablesAtEnd close;
    test::browse_setup({"CUST.DBF"}, 1);
    BROWSE();
  });
  ASSERT_EQ(run.snapshots.size(), 3u);
  EXPECT_EQ(run.snapshots[0].color(kFirstDataRow, 14), "B/W") << run.snapshots[0].screen_text();
  EXPECT_EQ(run.snapshots[1].color(kFirstDataRow, 1), "B/W");
  EXPECT_EQ(run.snapshots[2].color(kFirstDataRow, 14), "B/W");
}

// Dates and numbers typed into cells: an impossible or half-blank date is refused with "Invalid
// date" on the message line and the edit stays open; Ctrl+Y blanks it and a blank date is stored
// as the empty date. Digits of a number fill its integer part only and wait there for ".".
TEST(Browse, DateAndNumberCells) {
  struct Case {
    const char* keys;
    const char* born;         // BORN's stored bytes afterwards
    const char* pay;          // PAY's stored bytes afterwards
    bool refused;             // the first snapshot shows the refusal, the edit still open
  } cases[] = {
      {"Right Enter '023121' idle 1 snapshot Ctrl+Y Enter idle 1 snapshot", "        ", "     12.50", true},
      {"Right Enter '0231' Enter idle 1 snapshot Esc idle 1 snapshot", "20210115", "     12.50", true},
      {"Right Enter '0231' Enter idle 1 snapshot Right Right '28' Enter idle 1 snapshot", "20210228", "     12.50",
       true},
      {"Right Enter Right Right Right Ctrl+Y Enter idle 1 snapshot Enter Ctrl+Y Enter idle 1 snapshot", "        ",
       "     12.50", true},
      {"Right Right '123456789' Enter Enter idle 1 snapshot", "20210115", "1234567.00", false},
      {"Right Right '123456789.5' Enter Enter idle 1 snapshot", "20210115", "1234567.50", false},
      {"Right Right '1234567.89' idle 1 snapshot", "20210115", "1234567.89", false},  // typed full
  };
  for (const Case& c : cases) {
    Scenario sc;
    const FieldSpec fields[] = {{"NAME", 'C', 10, 0}, {"BORN", 'D', 8, 0}, {"PAY", 'N', 10, 2}};
    test::make_fixture("PEOPLE.DBF", fields, [](WorkArea& a) {
      ASSERT_TRUE(a.append_blank());
      ASSERT_TRUE(a.put(0, Value::text("ADAMS")));
      ASSERT_TRUE(a.put(1, Value::date(julian_from_ymd(2021, 1, 15))));
      ASSERT_TRUE(a.put(2, Value::number(12.5, 10, 2)));
    });
    auto run = sc.run(test::keys(std::string(c.keys) + " Esc"), [&] {
      test::CloseTablesAtEnd close;
      test::browse_setup({"PEOPLE.DBF"}, 1);
      BROWSE();
    });
    EXPECT_EQ(test::stored_field("PEOPLE.DBF", 1), std::vector<std::string>{c.born}) << c.keys;
    EXPECT_EQ(test::stored_field("PEOPLE.DBF", 2), std::vector<std::string>{c.pay}) << c.keys;
    ASSERT_FALSE(run.snapshots.empty()) << c.keys;
    const test::Snapshot& first = run.snapshots[0];
    if (c.refused) {
      EXPECT_EQ(first.row_text(3), "Invalid date") << c.keys << "\n" << first.screen_text();
      EXPECT_EQ(first.cursor_shape, CursorShape::Normal) << c.keys;  // still editing
      EXPECT_EQ(first.cursor_row, kFirstDataRow) << c.keys;
      EXPECT_EQ(first.color(kFirstDataRow, 14), "N/W") << c.keys;  // the field being edited
    }
    // The message goes when the edit ends.
    EXPECT_EQ(run.snapshots.back().row_text(3), "") << c.keys;
  }
}

// The append row: an empty table opens on it; Down from the last record leads to it; a changed
// value appends exactly one record, leaving it unchanged or with Esc appends nothing.
TEST(Browse, AppendRow) {
  struct Case {
    std::vector<std::string> names;
    const char* keys;
    std::vector<std::string> after;
    std::string last_position = {};  // the status row's position at the last snapshot ("": any)
  } cases[] = {
      {{}, "idle 1 snapshot N E W Enter idle 1 snapshot", {"NEW"}},
      {{}, "idle 1 snapshot X Esc idle 1 snapshot", {}},
      {{}, "idle 1 snapshot Enter Enter idle 1 snapshot", {}},
      {{"ADAMS", "BAKER"}, "Down Down idle 1 snapshot C A R T E R Enter idle 1 snapshot", {"ADAMS", "BAKER", "CARTER"}},
      {{"ADAMS", "BAKER"}, "Ctrl+PgDn Down idle 1 snapshot Down PgDn Enter Esc idle 1 snapshot", {"ADAMS", "BAKER"}},
      // Typing a full field ends the edit; Down on the new record leads to a fresh append row.
      {{"ADAMS"}, "Down idle 1 snapshot \"ABCDEFGHIJ\" idle 1 snapshot Left Down K Enter", {"ADAMS", "ABCDEFGHIJ", "K"}},
      // On the append row PgDn and PgUp only end the edit: the cursor stays on the new record.
      {{"ADAMS"}, "Down idle 1 snapshot B PgDn idle 1 snapshot", {"ADAMS", "B"}, "2/2                  "},
      {{"ADAMS"}, "Down idle 1 snapshot B PgUp idle 1 snapshot", {"ADAMS", "B"}, "2/2                  "},
  };
  for (const Case& c : cases) {
    Scenario sc;
    test::make_table("CUST.DBF", c.names);
    auto run = sc.run(test::keys(std::string(c.keys) + " Esc"), [&] {
      test::CloseTablesAtEnd close;
      test::browse_setup({"CUST.DBF"}, 1);
      BROWSE();
    });
    EXPECT_EQ(stored_records("CUST.DBF"), c.after) << c.keys;
    ASSERT_GE(run.snapshots.size(), 1u) << c.keys;
    const test::Snapshot& on_append = run.snapshots[0];
    EXPECT_EQ(position(on_append), std::string(16, ' ') + "<new>") << c.keys << "\n" << on_append.screen_text();
    EXPECT_EQ(on_append.cursor_shape, CursorShape::Normal) << c.keys;
    const int append_row = kFirstDataRow + int(c.names.size());
    EXPECT_EQ(on_append.text(append_row, 1, 10), "          ") << c.keys;
    EXPECT_EQ(on_append.cursor_row, append_row) << c.keys;
    if (!c.last_position.empty()) {
      EXPECT_EQ(position(run.snapshots.back()), c.last_position) << c.keys;
    }
  }
}

// After an edit on the append row the browse leaves append mode on the new record; Up on the
// append row ends append mode without moving.
TEST(Browse, LeavingTheAppendRow) {
  Scenario sc;
  test::make_table("CUST.DBF", {"ADAMS", "BAKER"});
  auto run = sc.run("Down Down idle 1 Up idle 1 snapshot Up idle 1 snapshot Esc", [&] {
    test::CloseTablesAtEnd close;
    test::browse_setup({"CUST.DBF"}, 1);
    BROWSE();
  });
  ASSERT_EQ(run.snapshots.size(), 2u);
  EXPECT_EQ(position(run.snapshots[0]), "2/2                  ") << run.snapshots[0].screen_text();
  EXPECT_EQ(run.snapshots[0].cursor_shape, CursorShape::Hidden);
  EXPECT_EQ(position(run.snapshots[1]), "1/2                  ");
  EXPECT_FALSE(test::logic_var("curs_on"));
}

// Del toggles the deleted mark of the current record under a lock; the status row shows it.
TEST(Browse, DeletedMark) {
  Scenario sc;
  test::make_table("CUST.DBF", {"ADAMS", "BAKER"});
  auto run = sc.run("Del idle 1 snapshot Down Del Del idle 1 snapshot Down Del idle 1 snapshot Esc", [&] {
    test::CloseTablesAtEnd close;
    test::browse_setup({"CUST.DBF"}, 1);
    BROWSE();
  });
  EXPECT_EQ(stored_records("CUST.DBF"), (std::vector<std::string>{"*ADAMS", "BAKER"}));
  ASSERT_EQ(run.snapshots.size(), 3u);
  EXPECT_EQ(run.snapshots[0].text(kStatusRow, 28, 9), "<Deleted>");
  EXPECT_EQ(run.snapshots[1].text(kStatusRow, 28, 9), "         ");
  // Del on the append row does nothing.
  EXPECT_EQ(position(run.snapshots[2]), std::string(16, ' ') + "<new>");
  EXPECT_EQ(run.snapshots[0].text(kFirstDataRow, 1, 5), "ADAMS");  // the grid shows no mark
}

// The memo window: Ctrl+W keeps the text (and moves on to the next column), Esc after a change
// asks before dropping it, Esc without a change closes at once.
TEST(Browse, MemoWindow) {
  struct Case {
    const char* keys;
    std::string memo;  // record 1 afterwards
  } cases[] = {
      {"Right Enter idle 1 snapshot End \" more\" Ctrl+W idle 1 snapshot", "first note more"},
      {"Right Enter X Esc idle 1 snapshot N Esc Y idle 1 snapshot", "first note"},
      {"Right Enter Esc idle 1 snapshot", "first note"},
      {"Right Enter Ctrl+W idle 1 snapshot", "first note"},
  };
  for (const Case& c : cases) {
    Scenario sc;
    test::make_memo_table("NOTES.DBF", {{"ADAMS", "first note"}, {"BAKER", "second"}});
    auto run = sc.run(test::keys(std::string(c.keys) + " Esc"), [&] {
      test::CloseTablesAtEnd close;
      test::browse_setup({"NOTES.DBF"}, 1);
      BROWSE();
    });
    EXPECT_EQ(test::stored_memos("NOTES.DBF", 1), (std::vector<std::string>{c.memo, "second"})) << c.keys;
    ASSERT_FALSE(run.snapshots.empty()) << c.keys;
    const test::Snapshot& s = run.snapshots[0];
    const std::string keys = c.keys;
    if (keys.find("snapshot End") != std::string::npos) {
      EXPECT_EQ(s.text(10, 35, 9), "  NOTES  ") << s.screen_text();
      EXPECT_EQ(s.text(11, 11, 10), "first note");
      EXPECT_EQ(run.snapshots[1].text(kFirstDataRow, 14, 10), "  <Memo>  ");
      EXPECT_EQ(test::num_var("help_code"), 3);
      EXPECT_EQ(s.text(15, 10, 1), "│");
      // Saved: the window closed and the cursor went on to the next column (there is none).
      EXPECT_EQ(run.snapshots[1].text(15, 10, 1), " ");
    } else if (keys.find("X Esc") != std::string::npos) {
      EXPECT_EQ(s.row_text(3), "Ok To Lose Changes? (Y/N)") << s.screen_text();
      EXPECT_EQ(run.snapshots[1].text(15, 10, 1), " ");
    } else {
      EXPECT_EQ(s.text(15, 10, 1), " ") << s.screen_text();
      EXPECT_FALSE(test::logic_var("box_open"));
    }
  }
}

// The memo window's own keys, each saved with Ctrl+W (overwrite mode unless Ins switched it):
// Ctrl+Home and Ctrl+End the start and end of the memo, Home and End of the line, PgUp and PgDn by
// the window's 11 rows, Ctrl+Y deletes the line, Ins inserts (shown on the status row), and a
// "N" to the question after Esc goes back to the text.
TEST(Browse, MemoWindowKeys) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 30; ++i) lines.push_back("line " + std::to_string(i));
  auto join = [](const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& l : v) out += (out.empty() ? "" : "\r\n") + l;
    return out;
  };
  auto with_line = [&](int n, const std::string& text) {
    std::vector<std::string> v = lines;
    if (text.empty())
      v.erase(v.begin() + (n - 1));
    else
      v[size_t(n - 1)] = text;
    return join(v);
  };
  const std::string memo = join(lines);
  struct Case {
    const char* keys;  // in the memo window
    std::string saved;
  } cases[] = {
      {"Ctrl+End X Ctrl+W", memo + "X"},
      {"Ctrl+End Ctrl+Home X Ctrl+W", with_line(1, "Xine 1")},
      {"Down End X Ctrl+W", with_line(2, "line 2X")},
      {"Down End Home X Ctrl+W", with_line(2, "Xine 2")},
      {"PgDn X Ctrl+W", with_line(12, "Xine 12")},
      {"PgDn PgDn PgUp X Ctrl+W", with_line(12, "Xine 12")},
      {"Down Ctrl+Y Ctrl+W", with_line(2, "")},
      {"Ctrl+End Ctrl+Y Ctrl+W", join(std::vector<std::string>(lines.begin(), lines.end() - 1)) + "\r\n"},
      {"Ins idle 1 snapshot X Ins Ctrl+W", "X" + memo},
      {"X Esc N Ctrl+W", with_line(1, "Xine 1")},
  };
  for (const Case& c : cases) {
    Scenario sc;
    test::make_memo_table("NOTES.DBF", {{"ADAMS", memo.c_str()}});
    auto run = sc.run(test::keys("Right Enter " + std::string(c.keys) + " idle 1 Esc"), [&] {
      test::CloseTablesAtEnd close;
      test::browse_setup({"NOTES.DBF"}, 1);
      BROWSE();
    });
    EXPECT_EQ(test::stored_memos("NOTES.DBF", 1), std::vector<std::string>{c.saved}) << c.keys;
    if (!run.snapshots.empty()) {
      EXPECT_EQ(run.snapshots[0].text(kStatusRow, 4, 8), "<Insert>") << c.keys << "\n" << run.snapshots[0].screen_text();
    }
    EXPECT_FALSE(insert_mode()) << c.keys;
    set_insert_mode(false);
  }
}

// A memo saved on the append row appends the record first.
TEST(Browse, MemoOnTheAppendRow) {
  Scenario sc;
  test::make_memo_table("NOTES.DBF", {});
  sc.run("Right Enter \"hello\" Ctrl+W Esc", [&] {
    test::CloseTablesAtEnd close;
    test::browse_setup({"NOTES.DBF"}, 1);
    BROWSE();
  });
  EXPECT_EQ(test::stored_memos("NOTES.DBF", 1), (std::vector<std::string>{"hello"}));
}

// Changing the controlling key re-reads the rows and keeps the cursor on the edited record at its
// new place; the key that ended the edit is dropped. An edit that leaves the key alone moves on.
TEST(Browse, KeyChangeUnderAnIndex) {
  Scenario sc;
  test::make_table("CUST.DBF", {"BAKER", "ADAMS", "CLARK"});
  test::make_index("CUST.DBF", "CUST.CDX", "NAME");
  auto run = sc.run("idle 1 snapshot Down Down Enter A A Enter idle 1 snapshot Right Enter 9 Enter idle 1 snapshot Esc", [&] {
    test::CloseTablesAtEnd close;
    test::browse_setup({"CUST.DBF"}, 1);
    ASSERT_GE(tables().area(1).order_count(), 1);
    tables().area(1).set_order(1);
    tables().area(1).go_top();
    BROWSE();
  });
  ASSERT_EQ(run.snapshots.size(), 3u);
  const test::Snapshot& before = run.snapshots[0];
  EXPECT_EQ(before.text(kFirstDataRow, 1, 5), "ADAMS") << before.screen_text();
  EXPECT_EQ(before.text(kFirstDataRow + 2, 1, 5), "CLARK");
  const test::Snapshot& moved = run.snapshots[1];
  EXPECT_EQ(moved.text(kFirstDataRow, 1, 5), "AAARK") << moved.screen_text();
  EXPECT_EQ(moved.text(kFirstDataRow + 1, 1, 5), "ADAMS");
  EXPECT_EQ(moved.text(kFirstDataRow + 2, 1, 5), "BAKER");
  EXPECT_EQ(moved.color(kFirstDataRow, 1), "B/W");  // still on NAME: Enter was dropped
  EXPECT_EQ(position(moved), "3/3                  ");
  const test::Snapshot& qty = run.snapshots[2];
  EXPECT_EQ(qty.text(kFirstDataRow, 14, 5), "    9") << qty.screen_text();
  EXPECT_EQ(qty.color(kFirstDataRow, 14), "B/W");  // Enter moved on; QTY is the last column
  EXPECT_EQ(stored_records("CUST.DBF"), (std::vector<std::string>{"BAKER", "ADAMS", "AAARK"}));
}

// PgDn ends an edit and moves down, PgUp up; ";" is no data key; Ins shows the insert mark.
TEST(Browse, KeysAroundAnEdit) {
  Scenario sc;
  test::make_table("CUST.DBF", {"ADAMS", "BAKER", "CLARK"});
  auto run = sc.run("Enter PgDn idle 1 snapshot ; idle 1 snapshot Ins idle 1 snapshot Enter PgUp idle 1 snapshot Ins Esc", [&] {
    test::CloseTablesAtEnd close;
    test::browse_setup({"CUST.DBF"}, 1);
    BROWSE();
  });
  ASSERT_EQ(run.snapshots.size(), 4u);
  EXPECT_EQ(position(run.snapshots[0]), "2/3                  ");
  EXPECT_EQ(position(run.snapshots[1]), "2/3                  ");
  EXPECT_EQ(run.snapshots[1].row_text(3), "");
  EXPECT_EQ(run.snapshots[2].text(kStatusRow, 4, 8), "<Insert>");
  EXPECT_EQ(position(run.snapshots[3]), "1/3                  ");
  EXPECT_EQ(stored_records("CUST.DBF"), (std::vector<std::string>{"ADAMS", "BAKER", "CLARK"}));
}

// ";" is no data key on the grid, but inside an edit it is text like any other character: in a
// cell and in the memo window.
TEST(Browse, SemicolonIsTextInsideAnEdit) {
  Scenario sc;
  test::make_memo_table("NOTES.DBF", {{"ADAMS", "first note"}});
  sc.run("a ';b' Ctrl+Y Enter Enter End '; more' Ctrl+W idle 1 Esc", [&] {
    test::CloseTablesAtEnd close;
    test::browse_setup({"NOTES.DBF"}, 1);
    BROWSE();
  });
  EXPECT_EQ(stored_records("NOTES.DBF"), (std::vector<std::string>{"a;b"}));
  EXPECT_EQ(test::stored_memos("NOTES.DBF", 1), (std::vector<std::string>{"first note; more"}));
}

// A number typed into PRICE (N8.2) that does not fit: each refused key rings the bell and the
// first Enter (or the key that fills the field) leaves the cell open, showing the number as it
// will be written; the next Enter writes it.
TEST(Browse, NumberThatDoesNotFitStaysOpen) {
  struct Case {
    const char* typed;
    int beeps;
    const char* shown;   // the cell after the first ending key
    const char* stored;
  } cases[] = {
      {"'123456.78'", 1, "12345.78", "12345.78"},  // the final 8, accepted, does not ring
      {"'123456789' Enter", 4, "12345.  ", "12345.00"},
  };
  for (const Case& c : cases) {
    Scenario sc;
    test::make_dbf("ITEMS.DBF", {{"ITEM", 'C', 10, 0}, {"PRICE", 'N', 8, 2}}, {{"BOLT", "1.50"}});
    auto run = sc.run(test::keys(std::string("Right ") + c.typed + " idle 1 snapshot Enter idle 1 Esc"), [&] {
      test::CloseTablesAtEnd close;
      test::browse_setup({"ITEMS.DBF"}, 1);
      BROWSE();
    });
    ASSERT_EQ(run.snapshots.size(), 1u) << c.typed;
    const test::Snapshot& open = run.snapshots[0];
    EXPECT_EQ(open.cursor_shape, CursorShape::Normal) << c.typed << "\n" << open.screen_text();  // still editing
    EXPECT_EQ(open.text(kFirstDataRow, 14, 8), c.shown) << c.typed;
    EXPECT_EQ(open.color(kFirstDataRow, 14), "N/W") << c.typed;
    EXPECT_EQ(sc.terminal().beeps(), c.beeps) << c.typed;
    EXPECT_EQ(test::stored_field("ITEMS.DBF", 1), std::vector<std::string>{c.stored}) << c.typed;
  }
}

// A value typed into a related field on a row whose related table has no matching record: the
// message line says why nothing is written; no table changes and the cursor stays on the cell.
TEST(Browse, EditWithoutARelatedRecordSaysWhy) {
  Scenario sc;
  test::make_city_view_tables();
  auto run = sc.run("Down Right Right idle 1 snapshot X Enter idle 1 snapshot Esc", [&] {
    test::CloseTablesAtEnd close;
    test::browse_city_view();
  });
  ASSERT_EQ(run.snapshots.size(), 2u);
  const test::Snapshot& before = run.snapshots[0];
  const test::Snapshot& after = run.snapshots[1];
  EXPECT_EQ(after.row_text(3), "No CITY record for this row: nothing written") << after.screen_text();
  EXPECT_EQ(after.text(14, 21, 12), before.text(14, 21, 12));  // the cell shows no value again
  EXPECT_EQ(after.color(14, 21), before.color(14, 21));        // and is still the current one
  EXPECT_EQ(position(after), position(before));
  EXPECT_EQ(stored_records("CITY.DBF"), (std::vector<std::string>{"SPRINGFIELD"}));
  EXPECT_EQ(test::stored_field("CUST.DBF", 1), (std::vector<std::string>{"  1", "  9"}));
}

// A view browse: related fields under two heading lines, the heading separator on row 12, the
// status row naming the related table; Enter on a related column without a matching record edits
// nothing; the main table is never appended to.
TEST(Browse, ViewOfTwoTables) {
  Scenario sc;
  test::make_city_view_tables();
  auto run = sc.run("Right Right idle 1 snapshot Enter idle 1 snapshot Down idle 1 snapshot Enter Down Down idle 1 snapshot Esc", [&] {
    test::CloseTablesAtEnd close;
    test::browse_city_view();
  });
  ASSERT_EQ(run.snapshots.size(), 4u);
  const test::Snapshot& s = run.snapshots[0];
  EXPECT_EQ(s.text(kHeadingRow, 21, 6), "CITY->") << s.screen_text();
  EXPECT_EQ(s.text(kHeadingRow + 1, 14, 11), "CITY │ TOWN");
  EXPECT_EQ(s.text(12, 0, 1), "╞");
  EXPECT_EQ(s.text(13, 21, 11), "SPRINGFIELD");
  EXPECT_EQ(s.text(kStatusRow, 41, 17), "    CITY->Record ");
  EXPECT_EQ(position(s), "1/1                  ");
  // Enter edits the related field (Esc at once leaves it): nothing is written.
  EXPECT_EQ(position(run.snapshots[1]), "1/1                  ");
  // BAKER's city 9 does not exist: the related table stands at its end.
  EXPECT_EQ(position(run.snapshots[2]), std::string(16, ' ') + "<eof>") << run.snapshots[2].screen_text();
  EXPECT_EQ(run.snapshots[2].text(14, 21, 11), "           ");
  // Down past the last record of a view: no append row.
  EXPECT_EQ(run.snapshots[3].cursor_shape, CursorShape::Hidden);
  EXPECT_EQ(stored_records("CUST.DBF"), (std::vector<std::string>{"ADAMS", "BAKER"}));
}

// Editing a related field of a view writes the related table's record to its file at once and
// leaves no lock behind in either table; the main table is not touched.
TEST(Browse, RelatedFieldIsWrittenInItsOwnTable) {
  Scenario sc;
  test::make_city_view_tables();
  std::vector<bool> locked;
  std::vector<std::string> city_during;
  sc.run("Right Right Enter X Enter idle 1 #-90 Esc", [&] {
    test::CloseTablesAtEnd close;
    test::HookedKeys hook([&](int) {
      for (int area : {1, 2})
        for (uint32_t rec : {1u, 2u}) locked.push_back(tables().area(area).record_locked(rec));
      locked.push_back(tables().area(1).file_locked() || tables().area(2).file_locked());
      city_during = stored_records("CITY.DBF");
    });
    test::browse_city_view();
  });
  EXPECT_EQ(locked, std::vector<bool>(5, false));
  EXPECT_EQ(city_during, (std::vector<std::string>{"XPRINGFIELD"}));
  EXPECT_EQ(stored_records("CITY.DBF"), (std::vector<std::string>{"XPRINGFIELD"}));
  EXPECT_EQ(stored_records("CUST.DBF"), (std::vector<std::string>{"ADAMS", "BAKER"}));
}

// The status row after moving above the first record, and the grid of a view whose main table
// is empty.
TEST(Browse, StatusMarks) {
  Scenario sc;
  test::make_table("CUST.DBF", {"ADAMS"});
  test::make_table("EMPTY.DBF", {});
  auto run = sc.run("Up idle 1 snapshot Esc", [&] {
    test::CloseTablesAtEnd close;
    test::browse_setup({"CUST.DBF"}, 1);
    BROWSE();
  });
  ASSERT_EQ(run.snapshots.size(), 1u);
  EXPECT_EQ(position(run.snapshots[0]), "1/1             <bof>");

  auto view = sc.run("idle 1 snapshot Enter A idle 1 snapshot Esc", [&] {
    test::CloseTablesAtEnd close;
    test::browse_setup({"EMPTY.DBF"}, 2);
    BROWSE();
  });
  ASSERT_EQ(view.snapshots.size(), 2u);
  EXPECT_EQ(position(view.snapshots[0]), "<none>               ");
  EXPECT_EQ(view.snapshots[1].cursor_shape, CursorShape::Hidden);
  EXPECT_TRUE(stored_records("EMPTY.DBF").empty());
}

// With no key pressed the rows are re-read every 5 seconds: a change made behind the browse's
// back shows after the refresh, not before.
TEST(Browse, IdleRefresh) {
  Scenario sc;
  test::make_table("CUST.DBF", {"ADAMS", "BAKER"});
  auto change = [] {
    Workspace& ws = tables();
    ws.select(2);
    ASSERT_TRUE(ws.open("CUST.DBF", Share::Shared, "OTHER"));
    ws.current().go_to(2);
    ASSERT_TRUE(ws.current().lock_record());
    ASSERT_TRUE(ws.current().put(0, Value::text("BROWN")));
    ws.current().unlock();
    ws.close();
    ws.select(1);
  };
  auto run = sc.run("idle 1 snapshot #-90 idle 2 snapshot idle 3 snapshot Esc", [&] {
    test::CloseTablesAtEnd close;
    test::browse_setup({"CUST.DBF"}, 1);
    test::HookedKeys hook([&](int) { change(); });
    BROWSE();
  });
  ASSERT_EQ(run.snapshots.size(), 3u);
  EXPECT_EQ(run.snapshots[1].text(kFirstDataRow + 1, 1, 5), "BAKER");
  EXPECT_EQ(run.snapshots[2].text(kFirstDataRow + 1, 1, 5), "BROWN");
}

// Another user appends a record while this browse stands on the append row: Down there shows the
// new record at once and opens the append row after it; a value typed there appends one more.
TEST(Browse, OthersAppendWhileOnTheAppendRow) {
  Scenario sc;
  test::make_table("CUST.DBF", {"ADAMS", "BAKER"});
  auto append_other = [] {
    Workspace& ws = tables();
    ws.select(2);
    ASSERT_TRUE(ws.open("CUST.DBF", Share::Shared, "OTHER"));
    ASSERT_TRUE(ws.current().append_blank());
    ASSERT_TRUE(ws.current().put(0, Value::text("CARTER")));
    ws.current().unlock();
    ws.close();
    ws.select(1);
  };
  auto run = sc.run("Down Down idle 1 #-90 Down idle 1 snapshot D A Y Enter idle 1 Esc", [&] {
    test::CloseTablesAtEnd close;
    test::browse_setup({"CUST.DBF"}, 1);
    test::HookedKeys hook([&](int) { append_other(); });
    BROWSE();
  });
  ASSERT_EQ(run.snapshots.size(), 1u);
  const test::Snapshot& s = run.snapshots[0];
  EXPECT_EQ(s.text(kFirstDataRow + 2, 1, 6), "CARTER") << s.screen_text();
  EXPECT_EQ(s.cursor_row, kFirstDataRow + 3);
  EXPECT_EQ(position(s), std::string(16, ' ') + "<new>");
  EXPECT_EQ(stored_records("CUST.DBF"), (std::vector<std::string>{"ADAMS", "BAKER", "CARTER", "DAY"}));
}

// The Move menu works on the browsed table and the grid follows the pointer; F9 seeks again with
// the text of the Move item last chosen (no controlling order here: not found, no move); the
// text typed stays for the next time the item is opened.
TEST(Browse, MoveMenuAndSeekAgain) {
  Scenario sc;
  test::make_table("CUST.DBF", {"ADAMS", "BAKER", "CLARK"});
  auto run = sc.run("F9 idle 1 snapshot F7 G Enter '3' Enter Enter idle 1 snapshot F9 idle 1 snapshot "
                    "F7 G Enter idle 1 snapshot Esc Esc",
                    [&] {
                      test::CloseTablesAtEnd close;
                      test::browse_setup({"CUST.DBF"}, 1);
                      BROWSE();
                    });
  ASSERT_EQ(run.snapshots.size(), 4u);
  // F9 before any Move item: the first item's text, empty.
  EXPECT_EQ(run.snapshots[0].row_text(3), "Expression not entered");
  EXPECT_EQ(position(run.snapshots[1]), "3/3                  ") << run.snapshots[1].screen_text();
  // The record found stands on the cursor's row.
  EXPECT_EQ(run.snapshots[1].text(kFirstDataRow, 1, 5), "CLARK");
  EXPECT_EQ(run.snapshots[1].color(kFirstDataRow, 1), "B/W");
  EXPECT_EQ(run.snapshots[2].row_text(3), "Not found");
  EXPECT_EQ(position(run.snapshots[2]), "3/3                  ");
  const std::string box = run.snapshots[3].screen_text();
  EXPECT_NE(box.find("Move pointer in file CUST.DBF to..."), std::string::npos) << box;
  EXPECT_NE(run.snapshots[3].row_text(17).find("3"), std::string::npos) << box;
}

// A text of 200 positions is edited in 78 columns from the cell; F1 to F8 end an edit and open
// their menu.
TEST(Browse, LongTextAndMenuKeysInAnEdit) {
  Scenario sc;
  {
    const FieldSpec fields[] = {{"LONG", 'C', 200, 0}};
    ASSERT_TRUE(Workspace::create_table("LONG.DBF", fields));
    Workspace& ws = tables();
    ws.select(200);
    ASSERT_TRUE(ws.open("LONG.DBF"));
    ASSERT_TRUE(ws.current().append_blank());
    ASSERT_TRUE(ws.current().put(0, Value::text(std::string(150, 'x') + "END")));
    ws.close();
  }
  auto run = sc.run("Enter idle 1 snapshot End idle 1 snapshot F1 idle 1 snapshot Esc Esc", [&] {
    test::CloseTablesAtEnd close;
    test::browse_setup({"LONG.DBF"}, 1);
    BROWSE();
  });
  ASSERT_EQ(run.snapshots.size(), 3u);
  const test::Snapshot& edit = run.snapshots[0];
  EXPECT_EQ(edit.color(kFirstDataRow, 1), "N/W") << edit.screen_text();  // color1's enhanced part
  EXPECT_EQ(edit.color(kFirstDataRow, 78), "N/W");
  EXPECT_EQ(edit.color(kFirstDataRow, 79), "B/W");  // the grid's current cell goes on
  EXPECT_EQ(edit.cursor_shape, CursorShape::Normal);
  EXPECT_NE(run.snapshots[1].text(kFirstDataRow, 1, 78).find("END"), std::string::npos);
  // F1 ended the edit (nothing written) and opened the Help menu.
  EXPECT_EQ(run.snapshots[2].color(1, 1), "W+/BG") << run.snapshots[2].screen_text();
  EXPECT_EQ(stored_records("LONG.DBF").size(), 1u);
}

}  // namespace
}  // namespace dv
