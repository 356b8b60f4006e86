// Runs that stop part-way and text that does not read cleanly: Replace checks a numeric value
// before anything is written and a retry covers the same records; a stop that cannot be foreseen
// tells how far the run got; Append takes a record whole or not at all and says how many went in
// and where it stopped; a copy after a failed one writes the whole file again; delimited and SDF
// text read as their forms say; the message of a source another program holds.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "support/first_write_fails.h"
#include "support/scenario_transfer.h"

namespace dv {
namespace {

using test::ActionRun;
using test::Entries;
using test::Scenario;

const std::vector<std::string> kStored = {"ADAMS", "*BAKER", "CLARK", "DAVIS", "EVANS"};
void make_cust() { test::make_five_customers(); }

std::vector<int> quantities(Scenario& sc) {
  std::vector<int> qty;
  sc.run(test::Script(), [&] {
    test::with_table_open("CUST.DBF", [&](WorkArea& a) {
      for (a.go_top(); !a.eof(); a.skip(1)) qty.push_back(int(a.get(1).num()));
    });
  });
  return qty;
}

// A value that does not fit is found before anything is written; the box stays open with ".T."
// shown, and a corrected retry from where the pointer was left still covers every record.
TEST(TransferStops, ReplaceChecksFirstAndTheRetryCoversTheSameRecords) {
  Scenario sc;
  make_cust();
  auto r = test::run_dialog(sc, std::string(test::kReplace) +
                                    "idle 1 Down Enter idle 1 \"QTY*30000\" Enter idle 1 Enter idle 1 snapshot "
                                    "Up Up Up Up Enter idle 1 Ctrl+Y \"QTY*2\" Enter idle 1 snapshot Enter idle 1 snapshot");
  ASSERT_EQ(r.snapshots.size(), 3u);
  const test::Snapshot& failed = r.snapshots[0];
  EXPECT_EQ(rtrim(failed.row_text(3)), "Record 4: numeric overflow in field QTY") << failed.screen_text();
  EXPECT_EQ(rtrim(r.snapshots[1].text(15, 19, 27)), "WHILE  .T.");  // drawn again since
  EXPECT_EQ(rtrim(r.snapshots[1].text(12, 19, 27)), "WITH   QTY*2") << r.snapshots[1].screen_text();
  EXPECT_EQ(rtrim(r.snapshots[2].row_text(3)), "Replace completed") << r.snapshots[2].screen_text();
  EXPECT_EQ(quantities(sc), (std::vector<int>{2, 4, 6, 8, 10}));
}

// Checked in every walk: record order, an index's order, a FOR, NEXT n, a float field; nothing
// changes and the message names the first record that fails in walk order.
TEST(TransferStops, ReplaceOverflowChangesNothing) {
  struct Case {
    Entries e;
    bool ordered;
    const char* message;
    bool float_field = false;  // QTY is F5 instead of N5
  } cases[] = {
      {{"", 1, "", "", 0, "QTY", "QTY * 30000"}, false, "Record 4: numeric overflow in field QTY"},
      {{"", 1, "", "", 0, "QTY", "(6 - QTY) * 30000"}, true, "Record 2: numeric overflow in field QTY"},
      {{"", 1, "QTY > 4", "", 0, "QTY", "QTY * 30000"}, false, "Record 5: numeric overflow in field QTY"},
      {{"", 1, "", "", 5, "QTY", "QTY * 30000"}, false, "Record 4: numeric overflow in field QTY"},
      {{"", 1, "", "", 0, "QTY", "QTY * 30000"}, false, "Record 4: numeric overflow in field QTY", true},
  };
  for (const Case& c : cases) {
    Scenario sc;
    if (c.float_field)
      test::make_dbf("CUST.DBF", {{"NAME", 'C', 10, 0}, {"QTY", 'F', 5, 0}},
                     {{"ADAMS", "1"}, {"BAKER", "2"}, {"CLARK", "3"}, {"DAVIS", "4"}, {"EVANS", "5"}});
    else
      make_cust();
    if (c.ordered) test::make_index("CUST.DBF", "CUST.CDX", "-QTY");
    ActionRun r = test::run_action(sc, 3, c.e, "", 1, {"CUST"}, [&] {
      if (c.ordered) tables().current().set_order(1);
    });
    EXPECT_FALSE(r.result) << c.e.with;
    EXPECT_EQ(r.message, c.message) << c.e.with;
    EXPECT_EQ(quantities(sc), (std::vector<int>{1, 2, 3, 4, 5})) << c.e.with;
  }
}

// A failure that no check finds beforehand (here an expression that cannot be worked out on one
// record of a character field): the message names the record and how many were replaced.
TEST(TransferStops, ReplaceStoppedPartWaySaysHowFarItGot) {
  Scenario sc;
  make_cust();
  ActionRun r = test::run_action(sc, 3, {"", 1, "", "", 0, "NAME", "SUBSTR(NAME, 1 / (QTY - 3))"});
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.message.substr(0, 10), "Record 3: ") << r.message;
  EXPECT_NE(r.message.find("; records replaced: 2"), std::string::npos) << r.message;
  EXPECT_EQ(r.recno, 3u);
}

// Append stops on a value the current table cannot take: the records before it are in whole, the
// one that stopped it is not in at all, and the message names it and the count. So too record by
// record, when another copy's record lock keeps the file lock from this one.
TEST(TransferStops, AppendTakesWholeRecordsAndSaysWhereItStopped) {
  struct Case {
    Entries e;
    std::vector<std::string> args;
    const char* message;
    std::vector<std::string> added;
    bool record_locked = false;  // another copy holds a lock on record 1
  } cases[] = {
      {{"SRC.DBF"}, {"CUST"}, "SRC.DBF: record 2: number -99999 does not fit field QTY; records appended: 1", {"ONE"},
       true},
      {{"SRC.TXT", 2}, {"CUST"}, "SRC.TXT: line 3: field QTY: not a number: x.y; records appended: 2",
       {"SDF1", "SDF2"}, true},
      {{"SRC.DBF"}, {"CUST"}, "SRC.DBF: record 2: number -99999 does not fit field QTY; records appended: 1", {"ONE"}},
      {{"SRC.DBF"}, {"CUST", "/E"}, "SRC.DBF: record 2: number -99999 does not fit field QTY; records appended: 1", {"ONE"}},
      {{"SRC.TXT", 2}, {"CUST"}, "SRC.TXT: line 3: field QTY: not a number: x.y; records appended: 2",
       {"SDF1", "SDF2"}},
      {{"SRC.TXT", 2}, {"CUST", "/E"}, "SRC.TXT: line 3: field QTY: not a number: x.y; records appended: 2",
       {"SDF1", "SDF2"}},
  };
  for (const Case& c : cases) {
    Scenario sc;
    make_cust();
    const FieldSpec src_fields[] = {{"NAME", 'C', 8, 0}, {"QTY", 'N', 7, 0}};
    test::make_dbf("SRC.DBF", {src_fields[0], src_fields[1]}, {{"ONE", "1"}, {"TWO", "-99999"}, {"THREE", "3"}});
    { std::ofstream("SRC.TXT", std::ios::binary) << "SDF1          3\r\nSDF2          7\r\nSDF3        x.y\r\n\x1A"; }
    const std::string label = c.e.filename + " " + c.args.back() + (c.record_locked ? " record locked" : "");
    ActionRun r;
    if (c.record_locked)
      test::while_held_by_another_process("CUST.DBF", Share::Shared,
                                          [&] { r = test::run_action(sc, 2, c.e, "", 0, c.args); }, 1);
    else
      r = test::run_action(sc, 2, c.e, "", 0, c.args);
    EXPECT_FALSE(r.result) << label;
    EXPECT_EQ(r.message, c.message) << label;
    std::vector<std::string> expect = kStored;
    expect.insert(expect.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(test::stored_records("CUST.DBF"), expect) << label;
  }
}

// Disk full on one copy: the error is shown and no file is left; Ok again writes the whole file
// from the first record (the WHILE ".T." the first try left is the dialog's own).
TEST(TransferStops, CopyAfterAFailedCopyWritesTheWholeFile) {
  Scenario sc;
  make_cust();
  test::RunResult r;
  {
    test::FirstWriteFails full;
    r = test::run_dialog(sc, std::string(test::kCopy) +
                                 "Down Down Down Down Enter Up Up Up Up Enter \"out\" Enter Enter idle 1 "
                                 "snapshot Enter idle 1 snapshot");
  }
  ASSERT_EQ(r.snapshots.size(), 2u);
  EXPECT_NE(r.snapshots[0].row_text(3).find("OUT.TXT: cannot write"), std::string::npos)
      << r.snapshots[0].screen_text();
  EXPECT_EQ(rtrim(r.snapshots[1].row_text(3)), "File copied");
  EXPECT_EQ(test::file_bytes("OUT.TXT"),
            "ADAMS         1\r\nBAKER         2\r\nCLARK         3\r\nDAVIS         4\r\nEVANS         5\r\n\x1A");
}

// Text input: logicals .T./.F., dates in their written forms, a quote never closed, 0x1A inside a
// line, empty lines, numbers that are not numbers.
TEST(TransferStops, TextInputReadsAsWritten) {
  const std::vector<FieldSpec> fields = {{"NAME", 'C', 10, 0}, {"QTY", 'N', 5, 1}, {"BDAY", 'D', 8, 0},
                                         {"OK", 'L', 1, 0}};
  struct Case {
    int mode;
    std::string text;
    std::vector<std::string> records;  // NAME|QTY|BDAY|OK as stored, blanks around each cut
    const char* message;               // "" when the append completes
    const char* notice = "";
  } cases[] = {
      {3, "\"A\",1,20240102,.T.\r\n\"B\",2,,.F.\r\n\"C\",3,,.t.\r\n", {"A|1.0|20240102|T", "B|2.0||F", "C|3.0||T"}, ""},
      {3, "\"A\",1,12/31/2024,T\r\n\"B\",2,2024-12-30,F\r\n\"C\",3,2024/12/29,Y\r\n",
       {"A|1.0|20241231|T", "B|2.0|20241230|F", "C|3.0|20241229|T"}, ""},
      {3, "\"A\",1,20240102,T\r\n\"B\",2,31.12.2024,T\r\n", {"A|1.0|20240102|T"},
       "SRC.TXT: line 2: field BDAY: not a date: 31.12.2024; records appended: 1"},
      {3, "\"A\",1,20241301,T\r\n", {}, "SRC.TXT: line 1: field BDAY: not a date: 20241301; records appended: 0"},
      // A quote never closed: the line ends the field and the next line is a record of its own.
      {3, "\"A,1,,T\r\n\"B\",2,,F\r\n", {"A,1,,T|||", "B|2.0||F"}, "",
       "SRC.TXT: line 1: closing quote missing; the line ended the field"},
      // A line break inside a closed quote stays part of the value; lines are counted as lines.
      {3, "\"A\r\nB\",1,,T\r\n\"C\",x,,F\r\n", {"A\r\nB|1.0||T"},
       "SRC.TXT: line 3: field QTY: not a number: x; records appended: 1"},
      // 0x1A ends the input only at a line start or as the last byte.
      {3, "\"A\x1A" "B\",1,,T\r\n\x1A\"C\",2,,F\r\n", {"A\x1A" "B|1.0||T"}, ""},
      {2, "A           1.020240102T\r\nB\x1A          2.0        F\x1A", {"A|1.0|20240102|T", "B\x1A|2.0||F"}, ""},
      // Empty lines are passed over in both formats.
      {3, "\"A\",1,,T\r\n\r\n\n\"B\",2,,F\r\n", {"A|1.0||T", "B|2.0||F"}, ""},
      {2, "A           1.0        T\r\n\r\nB           2.0        F\r\n", {"A|1.0||T", "B|2.0||F"}, ""},
      // A number that is no number stops the append like one too wide.
      {3, "\"A\",1,,T\r\n\"B\",abc.de,,F\r\n", {"A|1.0||T"},
       "SRC.TXT: line 2: field QTY: not a number: abc.de; records appended: 1"},
      {2, "A           1.0        T\r\nB         x.y          F\r\n", {"A|1.0||T"},
       "SRC.TXT: line 2: field QTY: not a number: x.y; records appended: 1"},
      {3, "\"A\",1,,T\r\n\r\n\"B\",123456,,F\r\n", {"A|1.0||T"},
       "SRC.TXT: line 3: number 123456 does not fit field QTY; records appended: 1"},
  };
  for (const Case& c : cases) {
    Scenario sc;
    test::make_dbf("T.DBF", fields);
    { std::ofstream("SRC.TXT", std::ios::binary) << c.text; }
    ActionRun r = test::run_action(sc, 2, {"SRC.TXT", c.mode}, "", 0, {"T"});
    std::vector<std::string> got;
    std::string notice;
    sc.run(test::Script(), [&] {
      notice = tables().take_notice();
      test::with_table_open("T.DBF", [&](WorkArea& a) {
        for (a.go_top(); !a.eof(); a.skip(1)) {
          std::string rec;
          for (int i = 0; i < 4; ++i) {
            std::string v(a.raw(i));
            v.erase(0, std::min(v.size(), v.find_first_not_of(' ')));
            rec += (i ? "|" : "") + rtrim(v);
          }
          got.push_back(rec);
        }
      });
    });
    EXPECT_EQ(r.result, !*c.message) << c.text;
    EXPECT_EQ(r.message, *c.message ? c.message : "Append completed") << c.text;
    EXPECT_EQ(got, c.records) << c.text;
    EXPECT_EQ(notice, c.notice) << c.text;
  }
}

// A source table another program holds exclusive: the whole message.
TEST(TransferStops, SourceHeldByAnotherProgram) {
  Scenario sc;
  make_cust();
  test::make_table("REL3.DBF", {"HELD"});
  ActionRun r;
  test::while_held_by_another_process("REL3.DBF", Share::Exclusive,
                                      [&] { r = test::run_action(sc, 2, {"REL3.DBF"}); });
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.message, "REL3.DBF: in use by another program; records appended: 0");
  EXPECT_EQ(test::stored_records("CUST.DBF"), kStored);
}

// A stop on request (Esc, a hang-up) in Replace and Append says what was done: a stop while
// Replace looks over the scope before writing replaces nothing and says so, the table byte for
// byte as it was; a stop while it writes ends at a record boundary with the count of records
// replaced; an Append stopped says its count once.
TEST(TransferStops, StoppedRunsSayWhatTheyDid) {
  constexpr int kMany = 2000;  // the stop check is asked every 1,024 records
  struct Case {
    const char* what;
    int item;   // 2 Append, 3 Replace
    Entries e;
    int ask;    // the check says stop from its ask-th question on
    bool indexed;
    const char* message;  // with N for the records changed or appended
  } cases[] = {
      {"replace stopped while checked", 3, {"", 1, "", "", 0, "QTY", "QTY + 1"}, 1, false,
       "Stopped after 1023 records; nothing replaced"},
      {"replace stopped while taken in an order", 3, {"", 1, "", "", 0, "NAME", "\"X\""}, 1, true,
       "Stopped after 1023 records; nothing replaced"},
      {"replace stopped while written after the check", 3, {"", 1, "", "", 0, "QTY", "QTY + 1"}, 2, false,
       "Stopped after N records replaced"},
      {"replace stopped while written in an order", 3, {"", 1, "", "", 0, "NAME", "\"X\""}, 2, true,
       "Stopped after N records replaced"},
      {"replace stopped in one walk", 3, {"", 1, "", "", 0, "NAME", "\"X\""}, 1, false,
       "Stopped after N records replaced"},
      {"append stopped", 2, {"SRC.DBF"}, 1, false, "Stopped after N records appended"},
  };
  std::vector<std::string> names;
  for (int n = 1; n <= kMany; ++n) names.push_back("N" + std::to_string(n));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario sc;
    test::make_table("CUST.DBF", names);
    if (c.indexed) test::make_index("CUST.DBF", "CUST.CDX", "NAME");
    test::make_table("SRC.DBF", names);
    const std::string before = test::file_bytes("CUST.DBF");
    int asked = 0;
    ActionRun r = test::run_action(sc, c.item, c.e, "", 1, {"CUST"}, [&] {
      if (c.indexed) tables().current().set_order(1);
      set_stop_check([&asked, &c] { return ++asked >= c.ask; });
    });
    set_stop_check(nullptr);
    EXPECT_FALSE(r.result);
    // The records changed or appended, counted from the file.
    int done = 0;
    sc.run(test::Script(), [&] {
      test::with_table_open("CUST.DBF", [&](WorkArea& a) {
        done = int(a.record_count()) - kMany;
        for (uint32_t n = 1; n <= uint32_t(kMany); ++n) {
          a.go_to(n);
          if (a.get(0).str() == "X         " || a.get(1).num() != double(n)) ++done;
        }
      });
    });
    std::string expect = c.message;
    if (const size_t at = expect.find('N'); at != std::string::npos && expect.find("nothing") == std::string::npos)
      expect.replace(at, 1, std::to_string(done));
    EXPECT_EQ(r.message, expect);
    if (expect.find("nothing") != std::string::npos) {
      EXPECT_TRUE(test::file_bytes("CUST.DBF") == before) << "the table changed";
    } else {
      EXPECT_GT(done, 0);
      EXPECT_LT(done, kMany);
    }
  }
}

}  // namespace
}  // namespace dv
