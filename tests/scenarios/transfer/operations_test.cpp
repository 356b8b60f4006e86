// The Ok actions of Copy, Append and Replace in a running program: every refusal in its order,
// the scope walks and where the pointer ends, the formats, the view tables that a transfer closes
// and opens again, the pick list, and the faults mended (the current table under another
// spelling, a target another process holds, a value the field cannot take, the program's own
// record lock).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/expr.h"
#include "shell/kytutil.h"
#include "support/scenario_transfer.h"
#include "support/signal.h"

namespace dv {
namespace {

using test::ActionRun;
using test::Entries;
using test::Scenario;
using test::stored_records;

void make_cust() { test::make_five_customers(); }

TEST(TransferActions, RefusalsInTheirOrder) {
  struct Case {
    int item;
    Entries e;
    const char* message;
    const char* keys = "";
  } cases[] = {
      {1, {""}, "Target not selected"},
      {1, {"   "}, "Target not selected"},
      {1, {"CUST.DBF", 1, "QTY"}, "File cannot be coppied onto itself"},
      {1, {"CUST.DBF    -000001K"}, "File cannot be coppied onto itself"},
      {1, {"cust.dbf"}, "File cannot be coppied onto itself"},
      {1, {"./CUST.DBF"}, "File cannot be coppied onto itself"},
      {1, {"OUT.DBF", 1, "QTY + 1", "QTY"}, "FOR condition must be a Logical expression"},
      {1, {"OUT.DBF", 1, "QTY >"}, "FOR condition must be a Logical expression"},
      {1, {"OUT.DBF", 1, "NOSUCH > 1"}, "FOR condition must be a Logical expression"},
      {1, {"OUT.DBF", 1, "SETUP()"}, "FOR condition must be a Logical expression"},
      {1, {"OUT.DBF", 1, "QTY > 1", "NAME"}, "WHILE condition must be a Logical expression"},
      {1, {"OLD.DBF"}, "", "N"},
      {1, {"OLD.DBF"}, "", "Esc"},
      {2, {""}, "Source not selected"},
      {2, {"CUST.DBF"}, "File cannot be appended from itself"},
      {2, {"Cust.Dbf", 1, "QTY"}, "File cannot be appended from itself"},
      {2, {"NONE.DBF", 1, "QTY"}, "Can't open NONE.DBF"},
      {2, {"OLD.DBF", 1, "QTY"}, "FOR condition must be a Logical expression"},
      {2, {"OLD.DBF", 1, "", "QTY"}, "WHILE condition must be a Logical expression"},
      {3, {"", 1, "QTY", "QTY", 0, "", "1"}, "Field not selected"},
      {3, {"", 1, "QTY", "QTY", 0, "QTY", ""}, "Replace expression not entered"},
      {3, {"", 1, "QTY", "QTY", 0, "QTY", "NAME"}, "Type mismatch between replace expression and field"},
      {3, {"", 1, "QTY", "QTY", 0, "QTY", "QTY +"}, "Type mismatch between replace expression and field"},
      {3, {"", 1, "QTY", "QTY", 0, "QTY", "NOSUCH"}, "Type mismatch between replace expression and field"},
      {3, {"", 1, "QTY", "QTY", 0, "NAME", "QTY"}, "Type mismatch between replace expression and field"},
      {3, {"", 1, "QTY", "QTY", 0, "QTY", "QTY * 2"}, "FOR condition must be a Logical expression"},
      {3, {"", 1, "", "QTY", 0, "QTY", "QTY * 2"}, "WHILE condition must be a Logical expression"},
  };
  for (const Case& c : cases) {
    Scenario sc;
    make_cust();
    test::make_table("OLD.DBF", {"OLD"});
    const std::string label = std::to_string(c.item) + " " + c.e.filename + " " + c.message;
    ActionRun r = test::run_action(sc, c.item, c.e, c.keys);
    EXPECT_FALSE(r.result) << label;
    EXPECT_EQ(r.message, c.message) << label;
    EXPECT_EQ(r.for_cond, c.e.for_cond) << label;  // untouched by a refusal
    EXPECT_EQ(stored_records("CUST.DBF"), (std::vector<std::string>{"ADAMS", "*BAKER", "CLARK", "DAVIS", "EVANS"}))
        << label;
    EXPECT_EQ(stored_records("OLD.DBF"), std::vector<std::string>{"OLD"}) << label;
  }
}

// The overwrite question: for a file of the view "Is Open", else "Exists"; Y (either case) goes on.
TEST(TransferActions, OverwriteQuestion) {
  struct Case {
    const char* file;
    const char* answer;
    const char* question;
    bool done;
  } cases[] = {
      {"OLD.DBF", "Y", "Target File Exists...Overwrite? (Y/N)", true},
      {"OLD.DBF", "y", "Target File Exists...Overwrite? (Y/N)", true},
      {"OLD.DBF", "n", "Target File Exists...Overwrite? (Y/N)", false},
      {"OTHER.DBF", "Y", "Target File Is Open...Overwrite? (Y/N)", true},
      {"other.dbf", "Esc", "Target File Is Open...Overwrite? (Y/N)", false},
  };
  for (const Case& c : cases) {
    Scenario sc;
    make_cust();
    test::make_table("OLD.DBF", {"OLD"});
    test::make_table("OTHER.DBF", {"OTHER"});
    ActionRun r = test::run_action(sc, 1, {c.file}, std::string("snapshot ") + c.answer, 0, {"CUST"}, [] {
      ArrayVar("dbf").at(2) = Value::text("OTHER.DBF");
      tables().select(2);
      ASSERT_TRUE(tables().open("OTHER.DBF"));
      tables().select(1);
    });
    ASSERT_EQ(r.run.snapshots.size(), 1u) << c.file;
    EXPECT_EQ(r.run.snapshots[0].row_text(3), c.question) << c.file;
    EXPECT_EQ(r.result, c.done) << c.file;
    EXPECT_EQ(r.message, c.done ? "File copied" : "") << c.file;
    const std::string target = std::string(c.file) == "OLD.DBF" ? "OLD.DBF" : "OTHER.DBF";
    EXPECT_EQ(stored_records(target).size(), c.done ? 5u : 1u) << c.file;
  }
}

// Where the walk starts and ends: the whole table from the top unless a WHILE or a count is given;
// NEXT n counts records that fail FOR; WHILE stops at the first false record, which the pointer
// stays on.
TEST(TransferActions, CopyScopeWalks) {
  struct Case {
    Entries e;
    uint32_t from;
    std::vector<std::string> copied;
    uint32_t recno_after;
  } cases[] = {
      {{"OUT.DBF"}, 3, {"ADAMS", "*BAKER", "CLARK", "DAVIS", "EVANS"}, 6},
      {{"OUT.DBF", 1, "", "", 2}, 3, {"CLARK", "DAVIS"}, 4},
      {{"OUT.DBF", 1, "QTY > 3", "", 3}, 2, {"DAVIS"}, 4},
      {{"OUT.DBF", 1, "QTY > 3", "", 1}, 2, {}, 2},
      {{"OUT.DBF", 1, "", "QTY < 4"}, 2, {"*BAKER", "CLARK"}, 4},
      {{"OUT.DBF", 1, "", "QTY < 9"}, 4, {"DAVIS", "EVANS"}, 6},
      {{"OUT.DBF", 1, "", "QTY < 9", 1}, 4, {"DAVIS"}, 4},
      {{"OUT.DBF", 1, "", "QTY > 3"}, 1, {}, 1},
      {{"OUT.DBF", 1, "DELETED()"}, 5, {"*BAKER"}, 6},
  };
  for (const Case& c : cases) {
    Scenario sc;
    make_cust();
    const std::string label = c.e.for_cond + "|" + c.e.while_cond + "|" + std::to_string(c.e.how_many);
    ActionRun r = test::run_action(sc, 1, c.e, "", c.from);
    EXPECT_TRUE(r.result) << label;
    EXPECT_EQ(r.message, "File copied") << label;
    EXPECT_EQ(stored_records("OUT.DBF"), c.copied) << label;
    EXPECT_EQ(r.recno, c.recno_after) << label;
    EXPECT_EQ(r.for_cond, c.e.for_cond.empty() ? ".T." : c.e.for_cond) << label;
    EXPECT_EQ(r.while_cond, c.e.while_cond.empty() ? ".T." : c.e.while_cond) << label;
  }
}

// A new table joins dbf_list (sorted) when the copy made it; copying onto it again adds nothing. A
// new text file joins the dialog's text list; SDF text written under a ".DBF" name joins neither.
TEST(TransferActions, NewFileJoinsThePickList) {
  Scenario sc;
  make_cust();
  test::make_table("ZED.DBF", {"Z"});
  ActionRun first = test::run_action(sc, 1, {"NEW.DBF"});
  ASSERT_EQ(first.dbf_list.size(), 3u);
  EXPECT_EQ(first.dbf_list[1], "NEW.DBF");
  EXPECT_EQ(first.dbf_list[2].substr(0, 8), "ZED.DBF ");
  ActionRun again = test::run_action(sc, 1, {"NEW.DBF"}, "Y");
  EXPECT_EQ(again.dbf_list.size(), 3u);
  EXPECT_EQ(again.dbf_list[1].substr(0, 8), "NEW.DBF ");
  ActionRun text = test::run_action(sc, 1, {"OUT.TXT", 2});
  EXPECT_EQ(text.txt_list, std::vector<std::string>{"OUT.TXT"});
  EXPECT_EQ(text.dbf_list.size(), 3u);
  ActionRun sdf_named_dbf = test::run_action(sc, 1, {"SDF.DBF", 2});
  EXPECT_TRUE(sdf_named_dbf.result);
  EXPECT_EQ(sdf_named_dbf.txt_list.size(), 1u);
  EXPECT_EQ(sdf_named_dbf.dbf_list.size(), 3u);
  EXPECT_EQ(test::file_bytes("SDF.DBF").substr(0, 15), "ADAMS         1");
}

// Append from a table (fields by name, deleted marks carried, conditions on the source's fields)
// and from SDF and delimited text; the current table ends on the last record appended.
TEST(TransferActions, AppendFromEachFormat) {
  struct Case {
    Entries e;
    std::vector<std::string> added;
  } cases[] = {
      {{"SRC.DBF"}, {"ONE", "*TWO", "THREE"}},
      {{"SRC.DBF", 1, "QTY > 10"}, {"*TWO", "THREE"}},
      {{"SRC.DBF", 1, "", "QTY < 30"}, {"ONE", "*TWO"}},
      {{"SRC.DBF", 1, "", "", 2}, {"ONE", "*TWO"}},
      {{"SRC.DBF", 1, "QTY > 10", "", 2}, {"*TWO"}},
      {{"SRC.TXT", 2}, {"SDF1", "SDF2"}},
      {{"SRC.TXT", 2, "QTY = 7"}, {"SDF2"}},
      {{"SRC.CSV", 3}, {"D\"1", "D,2"}},
      {{"NOTHING.TXT", 3}, {}},
  };
  for (const Case& c : cases) {
    Scenario sc;
    make_cust();
    // SRC.DBF: QTY first, then NAME (matched by name), and a field CUST lacks.
    const FieldSpec src_fields[] = {{"QTY", 'N', 3, 0}, {"OTHER", 'C', 4, 0}, {"NAME", 'C', 8, 0}};
    test::make_fixture("SRC.DBF", src_fields, [](WorkArea& a) {
      const char* names[] = {"ONE", "TWO", "THREE"};
      for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(a.append_blank());
        ASSERT_TRUE(a.put(0, Value::number(10 * (i + 1))));
        ASSERT_TRUE(a.put(2, Value::text(names[i])));
        if (i == 1) {
          ASSERT_TRUE(a.set_deleted(true));
        }
      }
    });
    { std::ofstream("SRC.TXT", std::ios::binary) << "SDF1          3\r\nSDF2          7\r\n\x1A"; }
    { std::ofstream("SRC.CSV", std::ios::binary) << "\"D\"\"1\",4\r\n\"D,2\",5\r\n\x1A"; }
    { std::ofstream("NOTHING.TXT", std::ios::binary) << "\x1A"; }
    const std::string label = c.e.filename + "|" + c.e.for_cond + "|" + c.e.while_cond;
    ActionRun r = test::run_action(sc, 2, c.e, "", 3);
    EXPECT_TRUE(r.result) << label;
    EXPECT_EQ(r.message, "Append completed") << label;
    std::vector<std::string> expect = {"ADAMS", "*BAKER", "CLARK", "DAVIS", "EVANS"};
    expect.insert(expect.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(stored_records("CUST.DBF"), expect) << label;
    EXPECT_EQ(r.recno, c.added.empty() ? 3u : uint32_t(expect.size())) << label;
  }
}

// A copy onto a table of the view closes it, writes it and opens it again exclusive in its
// channel, with the four flags raised; a field list naming a field the new structure lacks is
// refilled. An append from a view table closes and reopens it the same way, without a question.
TEST(TransferActions, ViewTablesAreClosedAndOpenedAgain) {
  for (int item : {1, 2}) {
    Scenario sc;
    make_cust();
    const FieldSpec other_fields[] = {{"CODE", 'C', 4, 0}, {"NAME", 'C', 10, 0}};
    test::make_dbf("OTHER.DBF", {other_fields[0], other_fields[1]}, {{"C1", "OTHERNAME"}});
    std::vector<std::string> fields_after;
    bool exclusive = false;
    ActionRun r = test::run_action(sc, item, {"OTHER.DBF"}, item == 1 ? "Y" : "", 0, {"CUST"}, [&] {
      ArrayVar("dbf").at(2) = Value::text("OTHER.DBF");
      ArrayVar("field_n2").at(1) = Value::text("CODE");
      tables().select(2);
      ASSERT_TRUE(tables().open("OTHER.DBF", Share::Shared));
      tables().select(1);
      pv().need_field.set(false);
      pv().need_ntx.set(false);
      pv().need_relat.set(false);
      pv().need_filtr.set(false);
    });
    EXPECT_TRUE(r.result) << item;
    if (item == 1) {
      EXPECT_EQ(stored_records("OTHER.DBF"), (std::vector<std::string>{"ADAMS", "*BAKER", "CLARK", "DAVIS", "EVANS"}));
    } else {
      EXPECT_EQ(stored_records("CUST.DBF").back(), "OTHERNAME");
    }
    sc.run(test::Script(), [&] {
      fields_after = test::used("field_n2");
      exclusive = tables().area(2).used() && !tables().area(2).shared();
    });
    EXPECT_TRUE(test::logic_var("need_field")) << item;
    EXPECT_TRUE(test::logic_var("need_ntx")) << item;
    EXPECT_TRUE(test::logic_var("need_relat")) << item;
    EXPECT_TRUE(test::logic_var("need_filtr")) << item;
    EXPECT_EQ(test::element("dbf", 2), "OTHER.DBF") << item;
    if (item == 1) {
      EXPECT_EQ(fields_after, (std::vector<std::string>{"NAME", "QTY"}));
    } else {
      EXPECT_EQ(fields_after, std::vector<std::string>{"CODE"});
    }
  }
}

// A view table that cannot be opened again (SDF text written under its name) leaves the view, and
// the message line says why; the current table is found in its new channel.
TEST(TransferActions, ViewTableThatWillNotOpenLeavesTheView) {
  Scenario sc;
  test::make_table("FIRST.DBF", {"F"});
  make_cust();
  int area_after = 0;
  ActionRun r = test::run_action(sc, 1, {"FIRST.DBF", 2}, "Y", 0, {"FIRST"}, [&] {
    ArrayVar("dbf").at(2) = Value::text("CUST.DBF");
    ArrayVar("field_n2").at(1) = Value::text("NAME");
    tables().select(2);
    ASSERT_TRUE(tables().open("CUST.DBF"));
    pv().cur_area.set(2);
    pv().cur_dbf.set("CUST.DBF");
  });
  sc.run(test::Script(), [&] { area_after = int(pv().cur_area.get()); });
  EXPECT_TRUE(r.result);  // the copy itself was made
  EXPECT_EQ(r.message.substr(0, 23), "Can't reopen FIRST.DBF:") << r.message;
  EXPECT_EQ(test::element("dbf", 1), "CUST.DBF");
  EXPECT_EQ(test::element("dbf", 2), "");
  EXPECT_EQ(area_after, 1);
}

// A target that another running program has open is not replaced: the layer's message, false,
// the file unchanged.
TEST(TransferActions, TargetHeldByAnotherProcessIsNotReplaced) {
  Scenario sc;
  make_cust();
  test::make_table("HELD.DBF", {"HELD"});
  ActionRun r;
  test::while_held_by_another_process("HELD.DBF", Share::Shared,
                                      [&] { r = test::run_action(sc, 1, {"HELD.DBF"}, "Y"); });
  EXPECT_FALSE(r.result);
  EXPECT_NE(r.message.find("HELD.DBF: in use by another program"), std::string::npos) << r.message;
  EXPECT_EQ(stored_records("HELD.DBF"), std::vector<std::string>{"HELD"});
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 2);
}

// Failures are not reported as success: a source that is not a table, a condition that fails on a
// record; a copy that fails leaves no file behind.
TEST(TransferActions, FailuresAreReportedAsErrors) {
  struct Case {
    int item;
    Entries e;
    const char* message_part;
  } cases[] = {
      {2, {"JUNK.DBF"}, "JUNK.DBF"},
      {1, {"OUT.DBF", 1, "1 / (QTY - 3) > 0 .AND. SUBSTR(NAME, QTY) = 'X'"}, "Record 3: "},
  };
  for (const Case& c : cases) {
    Scenario sc;
    make_cust();
    { std::ofstream("JUNK.DBF", std::ios::binary) << "not a table at all"; }
    ActionRun r = test::run_action(sc, c.item, c.e);
    EXPECT_FALSE(r.result) << c.e.filename;
    EXPECT_NE(r.message.find(c.message_part), std::string::npos) << r.message;
    EXPECT_FALSE(std::filesystem::exists("OUT.DBF")) << c.e.for_cond;
  }
}

// Replace: the scope's records get the value; the pointer ends where the walk ended.
TEST(TransferActions, ReplaceScope) {
  struct Case {
    Entries e;
    uint32_t from;
    std::vector<std::string> qty;
    uint32_t recno_after;
  } cases[] = {
      {{"", 1, "", "", 0, "QTY", "QTY * 10"}, 3, {"10", "20", "30", "40", "50"}, 6},
      {{"", 1, "", "", 0, "qty", "QTY * 10"}, 3, {"10", "20", "30", "40", "50"}, 6},
      {{"", 1, "", "", 2, "QTY", "QTY * 10"}, 3, {"1", "2", "30", "40", "5"}, 4},
      {{"", 1, "QTY > 3", "", 0, "QTY", "0"}, 1, {"1", "2", "3", "0", "0"}, 6},
      {{"", 1, "", "QTY < 4", 0, "QTY", "QTY + 100"}, 2, {"1", "102", "103", "4", "5"}, 4},
      {{"", 1, "", "", 0, "NAME", "LOWER(NAME)"}, 1, {"1", "2", "3", "4", "5"}, 6},
  };
  for (const Case& c : cases) {
    Scenario sc;
    make_cust();
    const std::string label = c.e.with + "|" + c.e.for_cond + "|" + c.e.while_cond;
    std::vector<std::string> qty, names;
    ActionRun r = test::run_action(sc, 3, c.e, "", c.from, {"CUST"});
    sc.run(test::Script(), [&] {
      test::with_table_open("CUST.DBF", [&](WorkArea& a) {
        for (a.go_top(); !a.eof(); a.skip(1)) {
          qty.push_back(std::to_string(int(a.get(1).num())));
          names.push_back(rtrim(a.get(0).str()));
        }
      });
    });
    EXPECT_TRUE(r.result) << label;
    EXPECT_EQ(r.message, "Replace completed") << label;
    EXPECT_EQ(qty, c.qty) << label;
    EXPECT_EQ(r.recno, c.recno_after) << label;
    EXPECT_EQ(names[0], c.e.field == "NAME" ? "adams" : "ADAMS") << label;
  }
}

// Replace walks the controlling order; a record whose key the replacement moves is replaced once.
TEST(TransferActions, ReplaceOnTheControllingOrdersKey) {
  Scenario sc;
  make_cust();
  test::make_index("CUST.DBF", "CUST.CDX", "QTY");
  std::vector<int> qty;
  ActionRun r = test::run_action(sc, 3, {"", 1, "", "", 0, "QTY", "QTY * 2"}, "", 0, {"CUST"}, [] {
    tables().current().set_order(1);  // as the tag chooser sets it
    ASSERT_EQ(tables().current().order(), 1);
  });
  sc.run(test::Script(), [&] {
    test::with_table_open("CUST.DBF", [&](WorkArea& a) {
      for (a.go_top(); !a.eof(); a.skip(1)) qty.push_back(int(a.get(1).num()));
      a.set_order(1);
      std::vector<int> by_key;
      for (a.go_top(); !a.eof(); a.skip(1)) by_key.push_back(int(a.get(1).num()));
      EXPECT_EQ(by_key, (std::vector<int>{2, 4, 6, 8, 10}));
    });
  });
  EXPECT_TRUE(r.result);
  EXPECT_EQ(qty, (std::vector<int>{2, 4, 6, 8, 10}));
}

// A value the field cannot take is found before anything is written: no record changes, the lock
// is released, and the message names the record, which the pointer stays on.
TEST(TransferActions, ReplaceStopsAtAValueTheFieldCannotTake) {
  Scenario sc;
  make_cust();
  std::vector<int> qty;
  ActionRun r = test::run_action(sc, 3, {"", 1, "", "", 0, "QTY", "QTY * 30000"});
  sc.run(test::Script(), [&] {
    test::with_table_open("CUST.DBF", [&](WorkArea& a) {
      for (a.go_top(); !a.eof(); a.skip(1)) qty.push_back(int(a.get(1).num()));
    });
  });
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.message, "Record 4: numeric overflow in field QTY");
  EXPECT_EQ(qty, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(r.recno, 4u);
}

// The table lock: refused while another process holds a record lock ("Record update failed", FOR
// and WHILE now ".T.", the pointer on the first record); the program's own record locks (the
// browse's, an append's) do not stand in its way.
TEST(TransferActions, ReplaceTableLock) {
  {
    Scenario sc;
    make_cust();
    test::Signal locked, done;
    const pid_t child = ::fork();
    if (child == 0) {
      Workspace w;
      int code = w.open("CUST.DBF", Share::Shared) && w.current().lock_record(4) ? 0 : 1;
      locked.raise();
      done.wait();
      ::_exit(code);
    }
    ASSERT_TRUE(locked.wait());
    ActionRun r = test::run_action(sc, 3, {"", 1, "", "", 0, "QTY", "QTY * 10"}, "", 3);
    done.raise();
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.message, "Record update failed");
    EXPECT_EQ(r.for_cond, ".T.");
    EXPECT_EQ(r.while_cond, ".T.");
    EXPECT_EQ(r.recno, 1u);
    EXPECT_EQ(stored_records("CUST.DBF"), (std::vector<std::string>{"ADAMS", "*BAKER", "CLARK", "DAVIS", "EVANS"}));
  }
  {
    Scenario sc;
    make_cust();
    bool released = false;  // the table lock went with the replace
    ActionRun r = test::run_action(sc, 3, {"", 1, "", "", 0, "NAME", "'X'"}, "", 0, {"CUST"}, [] {
      WorkArea& a = tables().current();
      ASSERT_TRUE(a.shared());
      ASSERT_TRUE(a.lock_record(2));  // as the browse leaves it
      ASSERT_TRUE(a.append_blank());  // an append leaves the new record locked
    });
    sc.run(test::Script(), [&] { released = !tables().area(1).file_locked(); });
    EXPECT_TRUE(r.result) << r.message;
    EXPECT_EQ(r.message, "Replace completed");
    EXPECT_EQ(stored_records("CUST.DBF"), (std::vector<std::string>{"X", "*X", "X", "X", "X", "X"}));
    EXPECT_TRUE(released);
  }
}

// CUST open shared with its structural index CUST.CDX, which the view lists again (a view file
// can): an Append of two records ends at once with "Append completed", and the index lists every
// record.
TEST(TransferActions, AppendWithTheStructuralIndexOpenTwice) {
  Scenario sc;
  make_cust();
  test::make_index("CUST.DBF", "CUST.CDX", "NAME");
  const FieldSpec src_fields[] = {{"NAME", 'C', 10, 0}, {"QTY", 'N', 5, 0}};
  test::make_fixture("SRC.DBF", src_fields, [](WorkArea& a) {
    for (const char* name : {"ZED", "AARON"}) {
      ASSERT_TRUE(a.append_blank());
      ASSERT_TRUE(a.put(0, Value::text(name)));
    }
  });
  const auto t0 = std::chrono::steady_clock::now();
  ActionRun r = test::run_action(sc, 2, {"SRC.DBF"}, "", 0, {"CUST"}, [] {
    WorkArea& a = tables().area(1);
    ASSERT_TRUE(a.shared());
    ArrayVar("ntx1").at(1) = Value::text("CUST.CDX");
    ASSERT_TRUE(a.open_index("CUST.CDX"));
    ASSERT_EQ(a.order_count(), 2);
  });
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_TRUE(r.result) << r.message;
  EXPECT_EQ(r.message, "Append completed");
  EXPECT_LT(secs, 1.0) << "the append waited on its own index file";
  EXPECT_EQ(stored_records("CUST.DBF"),
            (std::vector<std::string>{"ADAMS", "*BAKER", "CLARK", "DAVIS", "EVANS", "ZED", "AARON"}));
  sc.run(test::Script(), [] {
    test::with_table_open("CUST.DBF", [](WorkArea& a) {
      a.set_order(1);
      std::vector<std::string> names;
      for (a.go_top(); !a.eof() && names.size() < 8; a.skip(1)) names.push_back(rtrim(a.raw(0)));
      EXPECT_EQ(names, (std::vector<std::string>{"AARON", "ADAMS", "BAKER", "CLARK", "DAVIS", "EVANS", "ZED"}));
    });
  });
}

}  // namespace
}  // namespace dv
