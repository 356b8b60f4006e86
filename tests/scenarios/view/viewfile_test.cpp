// View files: the writer byte for byte, round trips, the reader's refusals, the older "k_filter"
// form, malformed files, tables that will not open, and the restore from the command line.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <span>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/expr.h"
#include "platform/keyboard.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "shell/kytnet.h"
#include "support/scenario_view.h"

namespace dv {
namespace {

using test::kTables;
using test::make_tables;
using test::relations;
using test::Scenario;
using test::set_list;
using test::set_relations;
using test::used;

using Strings = std::vector<std::string>;
using Records = std::vector<std::pair<std::string, std::string>>;  // ITEM_NAME, CONTENTS

// The records of a view file as its bytes hold them (fields at their fixed places, blanks kept).
Records stored(const std::string& path) {
  const std::string b = test::file_bytes(path);
  Records out;
  if (b.size() < 32) return out;
  auto u16 = [&](size_t at) { return size_t(uint8_t(b[at])) | size_t(uint8_t(b[at + 1])) << 8; };
  const size_t count = u16(4) | u16(6) << 16, header = u16(8), length = u16(10);
  for (size_t i = 0; i < count && header + (i + 1) * length <= b.size(); ++i)
    out.emplace_back(b.substr(header + i * length + 1, 10), b.substr(header + i * length + 11, 10));
  return out;
}

// Writes a view file: one item per pair, a contents longer than 10 characters going on in
// continuation records (an empty name writes a continuation record of its own).
void write_file(const std::string& path, const Records& recs,
                std::vector<FieldSpec> layout = {{"ITEM_NAME", 'C', 10, 0}, {"CONTENTS", 'C', 10, 0}}) {
  ASSERT_TRUE(Workspace::create_table(path, layout));
  Workspace& ws = tables();
  const int keep = ws.selected();
  ws.select(200);
  ASSERT_TRUE(ws.open(path, Share::Exclusive, "VFIXTURE"));
  for (const auto& [name, contents] : recs) {
    for (size_t at = 0; at == 0 || at < contents.size(); at += 10) {
      ASSERT_TRUE(ws.current().append_blank());
      ASSERT_TRUE(ws.current().put_text(0, at == 0 ? name : ""));
      ASSERT_TRUE(ws.current().put_text(1, contents.substr(at, 10)));
    }
  }
  ws.close();
  ws.select(keep);
}

bool save_as(const std::string& filename) {
  PrivateFrame frame;
  create_private("filename", Value::text(filename));
  return DO_CREAVEW();
}

void restore(const std::string& file) {
  pv().view_file.set(file);
  SET_FROM(false);
}

std::string row3() { return test::Snapshot::of(term()).row_text(3); }

struct ViewFileTest : ::testing::Test {
  Scenario sc;
  test::CloseTablesAtEnd close;
  void SetUp() override {
    make_tables();
    set_update_date(2026, 12, 14);
  }
  void TearDown() override { set_update_date(0, 0, 0); }
};

// The example's file, built from the format: header, two field descriptors, 16 records.
std::string golden_example() {
  const char* recs[][2] = {
      {"cur_dir", ""},     {"n_files", "4"},          {"kf1", "BALANCE > "},   {"", "1000"},
      {"dbf", "CUST.DBF"}, {"dbf", "ORDERS.DBF"},     {"ntx1", "CUSTNO.CDX"},  {"ntx2", "ORDCUST.CD"},
      {"", "X"},           {"field_n1", "CUSTNO"},    {"field_n1", "NAME"},    {"field_n2", "ORDERNO"},
      {"field_n2", "AMOUNT"}, {"s_relate", "ACUST"},  {"k_relate", "CUSTNO"},  {"t_relate", "BORDERS"},
  };
  std::string b(32, '\0');
  b[0] = '\x03';
  b[1] = char(2026 - 1900);
  b[2] = 12;
  b[3] = 14;
  b[4] = 16;         // records
  b[8] = 97;         // header length: 32 x 3 + 1
  b[10] = 21;        // record length
  b[29] = '\x01';    // code page 437
  auto field = [&](std::string name, uint8_t offset) {
    std::string d(32, '\0');
    d.replace(0, name.size(), name);
    d[11] = 'C';
    d[12] = char(offset);
    d[16] = 10;
    b += d;
  };
  field("ITEM_NAME", 1);
  field("CONTENTS", 11);
  b += '\x0D';
  auto pad = [](std::string s) { return s + std::string(10 - s.size(), ' '); };
  for (auto& r : recs) b += " " + pad(r[0]) + pad(r[1]);
  b += '\x1A';
  return b;
}

TEST_F(ViewFileTest, TheExampleViewByteForByte) {
  sc.run("", [&] {
    test::start_empty();
    test::example_view("BALANCE > 1000");
    ASSERT_TRUE(save_as("CUSTVIEW.VEW"));
    EXPECT_EQ(test::file_bytes("CUSTVIEW.VEW"), golden_example());
    EXPECT_EQ(test::text_var("view_file"), "CUSTVIEW.VEW");
    EXPECT_EQ(used("vew_list"), Strings{"CUSTVIEW.VEW"});
    EXPECT_FALSE(tables().area(10).used());
    EXPECT_EQ(row3(), "");

    // Saved again under the name shown, or picked from the list (a pick-list entry): replaced
    // without a question, and the list keeps one entry.
    set_var("kf1", Value::text(""));
    ASSERT_TRUE(save_as("CUSTVIEW.VEW-000001K"));
    EXPECT_EQ(used("vew_list"), Strings{"CUSTVIEW.VEW"});
    EXPECT_EQ(stored("CUSTVIEW.VEW").size(), 14u);
  });
}

TEST_F(ViewFileTest, SavingAnEmptyViewAndNamesThatAreRefused) {
  sc.run("", [&] {
    test::start_empty();
    ASSERT_TRUE(save_as("EMPTY.VEW"));
    EXPECT_EQ(stored("EMPTY.VEW"), (Records{{"cur_dir   ", "          "}, {"n_files   ", "0         "}}));

    for (const char* name : {"", "   ", "            MORE"}) {
      EXPECT_FALSE(save_as(name)) << name;
      EXPECT_EQ(row3(), "View file not selected") << name;
    }

    // A typed name of more than 12 characters is the file's whole name (only a pick-list entry
    // names its file in 12 characters); a new file that is no .VEW stays off the list.
    ASSERT_TRUE(save_as("LONGVIEWNAME1.VEW"));
    EXPECT_TRUE(std::filesystem::exists("LONGVIEWNAME1.VEW"));
    ASSERT_TRUE(save_as("ABCDEFGH.VEW-NOTES1K"));  // shaped like a list entry, but no size in it
    EXPECT_TRUE(std::filesystem::exists("ABCDEFGH.VEW-NOTES1K"));
    EXPECT_FALSE(std::filesystem::exists("ABCDEFGH.VEW"));
    ASSERT_TRUE(save_as("PLAIN.TXT"));
    EXPECT_EQ(used("vew_list"), (Strings{"EMPTY.VEW", "LONGVIEWNAME1.VEW"}));

    // No free entry left: the file is written, the list stays as it was.
    Array& list = *var("vew_list").arr();
    for (size_t i = 0; i < list.size(); ++i) list[i] = Value::text("X" + std::to_string(100 + i) + ".VEW");
    ASSERT_TRUE(save_as("NEWONE.VEW"));
    EXPECT_TRUE(std::filesystem::exists("NEWONE.VEW"));
    EXPECT_EQ(AFULL(list), int(list.size()));
    EXPECT_EQ(ASEEK(list, "NEWONE.VEW"), 0);
  });
}

// Values of 10, 11, 20 and 127 characters, a filter whose 10th character is a blank, and a view
// of four tables with a relation come back unchanged.
TEST_F(ViewFileTest, RoundTripOfValues) {
  auto value = [](size_t n) { return "QTY > " + std::string(n - 6, '7'); };
  sc.run("", [&] {
    test::start_empty();
    for (int ch = 1; ch <= 5; ++ch) test::open_channel(ch, kTables[ch - 1]);
    const Strings filters = {value(10), value(11), value(20), value(127), "BALANCE > 1000"};
    for (int ch = 1; ch <= 5; ++ch) set_var("kf" + std::to_string(ch), Value::text(filters[size_t(ch - 1)]));
    set_list("ntx2", {"B1.CDX", "B2.CDX"});
    set_list("field_n3", {"QTY"});
    set_relations({"AALPHA|QTY|CCHARLIE", "BBRAVO|QTY|EECHO"});
    pv().n_files.set(7);
    pv().cur_dir.set("C:\\DATA\\");
    ASSERT_TRUE(save_as("ROUND.VEW"));

    Records recs = stored("ROUND.VEW");
    ASSERT_GE(recs.size(), 13u);
    EXPECT_EQ(recs[2], (Records::value_type{"kf1       ", "QTY > 7777"}));  // 10: one record
    EXPECT_EQ(recs[3].first, "kf2       ");                                  // 11: two
    EXPECT_EQ(recs[4], (Records::value_type{"          ", "7         "}));
    EXPECT_EQ(recs[5].first, "kf3       ");                                  // 20: two
    EXPECT_EQ(recs[7].first, "kf4       ");                                  // 127: thirteen
    EXPECT_EQ(recs[20].first, "kf5       ");

    tables().close_all();
    test::start_empty();
    restore("ROUND.VEW");
    for (int ch = 1; ch <= 5; ++ch) EXPECT_EQ(test::text_var("kf" + std::to_string(ch)), filters[size_t(ch - 1)]);
    EXPECT_EQ(used("dbf"), (Strings{kTables, kTables + 5}));
    EXPECT_EQ(used("ntx2"), (Strings{"B1.CDX", "B2.CDX"}));
    EXPECT_EQ(used("field_n1"), (Strings{"NAME", "QTY"}));
    EXPECT_EQ(used("field_n3"), Strings{"QTY"});
    EXPECT_EQ(relations(), (Strings{"AALPHA|QTY|CCHARLIE", "BBRAVO|QTY|EECHO"}));
    EXPECT_EQ(test::num_var("n_files"), 7);
    EXPECT_EQ(test::text_var("cur_dir"), "C:\\DATA\\");
    EXPECT_EQ(test::text_var("view_file"), "ROUND.VEW");
    for (const char* f : {"need_field", "need_ntx", "need_relat", "need_filtr"}) EXPECT_TRUE(test::logic_var(f)) << f;
    for (int ch = 1; ch <= 5; ++ch) EXPECT_EQ(tables().area(ch).alias(), NAME(kTables[ch - 1]));
    EXPECT_FALSE(tables().area(10).used());
    EXPECT_EQ(row3(), "");
  });
}

// PUT_LINE and GET_LINE on the view file of the selected work area: a value takes one record per
// started 10 characters (one for the empty value), blanks inside and at the end of a part kept,
// and reading stops at the next head record.
TEST_F(ViewFileTest, PutLineAndGetLine) {
  const std::string long_value = "K" + std::string(100, '7') + " .AND. QTY > 1234567890123456789";
  const std::pair<std::string, size_t> cases[] = {
      {"", 1}, {"ABCDEFGHIJ", 1}, {"ABCDEFGHIJK", 2}, {"A         B         C", 3}, {long_value, 14}};
  sc.run("", [&] {
    test::start_empty();
    Workspace& ws = tables();
    for (const auto& [value, records] : cases) {
      write_file("LINE.VEW", {});
      ws.select(10);
      ASSERT_TRUE(ws.open("LINE.VEW", Share::Exclusive, "kkyytttt"));
      WorkArea& a = ws.current();
      ASSERT_TRUE(a.append_blank());
      ASSERT_TRUE(a.put_text(0, "kf1"));
      EXPECT_EQ(PUT_LINE(value), 0);
      ASSERT_TRUE(a.append_blank());
      ASSERT_TRUE(a.put_text(0, "dbf"));
      PUT_LINE("NEXT.DBF");
      ASSERT_EQ(a.record_count(), records + 1) << value;
      a.go_top();
      EXPECT_EQ(GET_LINE(), rtrim(value));
      EXPECT_EQ(a.recno(), records + 1) << value;
      EXPECT_EQ(GET_LINE(), "NEXT.DBF");
      EXPECT_TRUE(a.eof());
      EXPECT_EQ(GET_LINE(), "");
      ws.close(10);
      Records recs = stored("LINE.VEW");
      std::string joined;
      for (size_t i = 0; i < records; ++i) joined += recs[i].second;
      EXPECT_EQ(joined, value + std::string(records * 10 - value.size(), ' ')) << value;
    }
  });
}

// Every list at its length: 7 index files in each channel, 500 fields, 15 relations.
TEST_F(ViewFileTest, RoundTripOfFullLists) {
  sc.run("", [&] {
    test::start_empty();
    for (int ch = 1; ch <= 6; ++ch) {
      test::open_channel(ch, kTables[ch - 1]);
      Strings ntx;
      for (int i = 1; i <= 7; ++i) ntx.push_back("C" + std::to_string(ch) + "X" + std::to_string(i) + ".CDX");
      set_list("ntx" + std::to_string(ch), ntx);
    }
    Strings fields;
    for (int i = 1; i <= 500; ++i) fields.push_back("FIELD" + std::to_string(i));
    set_list("field_n1", fields);
    Strings rels;
    for (int a = 1; a <= 6; ++a)
      for (int b = a + 1; b <= 6; ++b)
        rels.push_back(std::string(1, char('A' + a - 1)) + NAME(kTables[a - 1]) + "|QTY + " + std::to_string(a) +
                       "|" + std::string(1, char('A' + b - 1)) + NAME(kTables[b - 1]));
    ASSERT_EQ(rels.size(), 15u);
    set_relations(rels);
    pv().n_files.set(48);
    ASSERT_TRUE(save_as("FULL.VEW"));

    Strings ntx6 = used("ntx6");
    tables().close_all();
    test::start_empty();
    restore("FULL.VEW");
    EXPECT_EQ(used("field_n1"), fields);
    EXPECT_EQ(used("ntx6"), ntx6);
    EXPECT_EQ(used("ntx6").size(), 7u);
    EXPECT_EQ(relations(), rels);
    EXPECT_EQ(test::num_var("n_files"), 48);
    EXPECT_EQ(tables().area(6).alias(), "FOXTROT");
  });
}

// An older file holds "k_filter" as its third item: it becomes channel 1's filter, and the file is
// changed to name it "kf1" (under a record lock in a shared run).
TEST_F(ViewFileTest, OlderFilterItemIsUpgraded) {
  for (const bool shared : {true, false}) {
    sc.run("", [&] {
      test::CloseTablesAtEnd closer;
      write_file("OLD.VEW", {{"cur_dir", ""}, {"n_files", "1"}, {"k_filter", "QTY > 1 .A"}, {"", "ND. QTY < "}, {"", "9"},
                             {"dbf", "ALPHA.DBF"}, {"field_n1", "QTY"}});
      test::start_empty();
      NETMODE(shared);
      restore("OLD.VEW");
      NETMODE(true);
      EXPECT_EQ(test::text_var("kf1"), "QTY > 1 .AND. QTY < 9") << shared;
      EXPECT_EQ(used("dbf"), Strings{"ALPHA.DBF"}) << shared;
      EXPECT_EQ(used("field_n1"), Strings{"QTY"}) << shared;
      Records recs = stored("OLD.VEW");
      ASSERT_EQ(recs.size(), 7u);
      EXPECT_EQ(recs[2].first, "kf1       ") << shared;
      EXPECT_EQ(recs[3].first, "          ") << shared;
    });
  }
}

// Saving over an existing file: an older view file is replaced at once; a table of the view is
// never written over, under any spelling; any other file only after "Y" to the question.
TEST_F(ViewFileTest, SavingOverAnExistingFile) {
  struct Case {
    const char* typed;
    const char* keys;      // answers to the question ("" when none is asked)
    const char* message;   // on the message line afterwards
    bool saved;
  } cases[] = {
      {"OLD.VEW", "", "", true},
      {"ALPHA.DBF", "", "ALPHA.DBF Is Currently Open", false},
      {"./alpha.dbf", "", "./alpha.dbf Is Currently Open", false},
      {"BRAVO.DBF", "n", "", false},
      {"BRAVO.DBF", "Esc", "", false},
      {"BRAVO.DBF", "y", "", true},
      {"NOTES.TXT", "Y", "", true},
  };
  for (const Case& c : cases) {
    const bool asks = *c.keys != 0;
    std::string before;
    auto run = sc.run(asks ? test::Script("snapshot").append(test::Script(c.keys)) : test::Script(""), [&] {
      test::CloseTablesAtEnd closer;
      write_file("OLD.VEW", {{"cur_dir", ""}, {"n_files", "0"}});
      std::ofstream("NOTES.TXT") << "keep me\r\n";
      test::start_empty();
      test::open_channel(1, "ALPHA.DBF");
      const std::string file = rtrim(std::filesystem::path(c.typed).filename().string());
      const std::string on_disk = upper(file);
      before = test::file_bytes(on_disk);
      tables().select(1);
      EXPECT_EQ(save_as(c.typed), c.saved) << c.typed << " " << c.keys;
      EXPECT_EQ(row3(), c.message) << c.typed << " " << c.keys;
      EXPECT_EQ(test::text_var("view_file"), c.saved ? c.typed : "") << c.typed;
      EXPECT_FALSE(tables().area(10).used()) << c.typed;
      if (c.saved) {
        EXPECT_EQ(stored(on_disk).size(), 5u) << c.typed;  // the view: cur_dir, n_files, dbf, 2 fields
      } else {
        EXPECT_EQ(test::file_bytes(on_disk), before) << c.typed << " " << c.keys;
        EXPECT_EQ(tables().selected(), 1) << c.typed;
      }
      EXPECT_EQ(tables().area(1).alias(), "ALPHA") << c.typed;
    });
    EXPECT_FALSE(run.script_used_up) << c.typed << " " << c.keys;
    EXPECT_EQ(run.steps_left, 0u) << c.typed << " " << c.keys;
    ASSERT_EQ(run.snapshots.size(), asks ? 1u : 0u) << c.typed << " " << c.keys;
    if (asks) {
      EXPECT_EQ(run.snapshots[0].row_text(3), std::string(c.typed) + " Already Exists...Overwrite? (Y/N)");
    }
  }
}

// The view is written beside its final name and renamed over it: a write that fails keeps the
// older view file whole and names it (not the work file), and a completed save leaves nothing
// beside it.
TEST_F(ViewFileTest, FailedSaveKeepsTheOlderViewFile) {
  sc.run("", [&] {
    test::CloseTablesAtEnd closer;
    write_file("OLD.VEW", {{"cur_dir", ""}, {"n_files", "0"}});
    const std::string before = test::file_bytes("OLD.VEW");
    test::start_empty();
    test::open_channel(1, "ALPHA.DBF");
    std::filesystem::create_directory("kkyytttt.vew");  // the place the new view is written
    EXPECT_FALSE(save_as("OLD.VEW"));
    EXPECT_EQ(row3(), "OLD.VEW: cannot create: Is a directory");  // the file asked for is named
    EXPECT_EQ(test::file_bytes("OLD.VEW"), before);
    EXPECT_FALSE(tables().area(10).used());

    std::filesystem::remove("kkyytttt.vew");
    EXPECT_TRUE(save_as("OLD.VEW"));
    EXPECT_EQ(stored("OLD.VEW").size(), 5u);
    EXPECT_FALSE(std::filesystem::exists("kkyytttt.vew"));
    EXPECT_FALSE(std::filesystem::exists("KKYYTTTT.VEW"));
  });
}

// Files that are refused: the view stays empty and work area 10 closed.
TEST_F(ViewFileTest, InvalidViewFiles) {
  struct Case {
    const char* file;
    const char* message;
    const char* view_file;  // afterwards
  } cases[] = {
      {"NOITEM.VEW", "Invalid view file", "NOITEM.VEW"},
      {"NUMBER.VEW", "Invalid view file", "NUMBER.VEW"},
      {"NOTES.VEW", "Invalid view file", "NOTES.VEW"},
      {"NOSUCH.VEW", "Can't open NOSUCH.VEW", "NOSUCH.VEW"},
  };
  for (const Case& c : cases) {
    auto run = sc.run("", [&] {
      test::CloseTablesAtEnd closer;
      test::make_simple("NOITEM.VEW", {{"cur_dir", "1"}});
      write_file("NUMBER.VEW", {{"cur_dir", "1"}}, {{"ITEM_NAME", 'C', 10, 0}, {"CONTENTS", 'N', 10, 0}});
      std::ofstream("NOTES.VEW") << "cur_dir\r\nn_files\r\n";
      test::start_empty();
      restore(c.file);
      EXPECT_EQ(row3(), c.message) << c.file;
      EXPECT_EQ(test::text_var("view_file"), c.view_file) << c.file;
      EXPECT_EQ(used("dbf"), Strings{}) << c.file;
      EXPECT_FALSE(test::logic_var("need_ntx")) << c.file;
      EXPECT_FALSE(tables().area(10).used()) << c.file;
    });
    EXPECT_FALSE(run.script_used_up) << c.file;  // no alert waited for a key
  }
}

// A view file named on the command line by a path or a name longer than 12 characters is read
// under that whole name.
TEST_F(ViewFileTest, LongNamesAndPathsAreReadWhole) {
  sc.run("", [&] {
    test::CloseTablesAtEnd closer;
    write_file("LONGERNAME12.VEW", {{"cur_dir", ""}, {"n_files", "1"}, {"dbf", "ALPHA.DBF"}});
    for (const std::string& name : {std::string("LONGERNAME12.VEW"), (sc.dir() / "LONGERNAME12.VEW").string()}) {
      test::start_empty();
      restore(name);
      EXPECT_EQ(row3(), "") << name;
      EXPECT_EQ(test::text_var("view_file"), name);
      EXPECT_EQ(used("dbf"), Strings{"ALPHA.DBF"}) << name;
      CLEAR_DBF(1, 2);
    }
  });
}

// A view file that another program holds exclusively meets the retry question first; after
// Abort it is "Invalid view file" all the same.
TEST_F(ViewFileTest, ViewFileHeldByAnotherProgram) {
  write_file("HELD.VEW", {{"cur_dir", ""}, {"n_files", "1"}, {"dbf", "ALPHA.DBF"}});
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    tables().select(1);
    const char ok = tables().open("HELD.VEW", Share::Exclusive) ? '1' : '0';
    if (write(ready[1], &ok, 1) != 1) _exit(2);
    char c;
    while (read(release[0], &c, 1) > 0) {
    }
    _exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, '1');
  auto run = sc.run("idle 1 snapshot Enter", [&] {
    test::start_empty();
    restore("HELD.VEW");
    EXPECT_EQ(row3(), "Invalid view file");
    EXPECT_EQ(used("dbf"), Strings{});
    EXPECT_FALSE(tables().area(10).used());
  });
  ::close(release[1]);
  int status = 0;
  waitpid(child, &status, 0);
  ::close(ready[0]);
  EXPECT_FALSE(run.script_used_up);
  ASSERT_EQ(run.snapshots.size(), 1u);
  const std::string alert = run.snapshots[0].screen_text();
  EXPECT_NE(alert.find("Unable to open file in"), std::string::npos) << alert;
  EXPECT_NE(alert.find("Retry"), std::string::npos) << alert;
}

// What a malformed file holds beyond the format is passed over; what fits the view is kept.
TEST_F(ViewFileTest, MalformedFilesAreReadAsFarAsTheyMakeSense) {
  sc.run("", [&] {
    Records recs = {{"cur_dir", "X"}, {"n_files", "99"}, {"kf1", "QTY > 1"}, {"kf9", "junk"}, {"kf2", "QTY > 2"},
                    {"zzz", "unknown"}, {"", "STRAY"}, {"dbf", "ALPHA.DBF"}, {"dbf", ""}, {"dbf", "BRAVO.DBF"}};
    for (int i = 1; i <= 8; ++i) recs.push_back({"ntx1", "A" + std::to_string(i) + ".CDX"});
    recs.insert(recs.end(), {{"ntx3", "C1.CDX"}, {"field_n1", "NAME"}, {"field_n2", "QTY"}, {"kf3", "QTY > 3"},
                             {"dbf", "CHARLIE.DBF"},
                             {"s_relate", "ABRAVO"}, {"s_relate", "AALPHA"}, {"s_relate", "BBRAVO"},
                             {"s_relate", "AALPHA"}, {"s_relate", "AALPHA"},
                             {"k_relate", "K1"}, {"k_relate", "QTY"}, {"k_relate", "K3"}, {"k_relate", "K4"},
                             {"k_relate", ""},
                             {"t_relate", "BBRAVO"}, {"t_relate", "BBRAVO"}, {"t_relate", "AALPHA"},
                             {"t_relate", "CCHARLIE"}, {"t_relate", "BBRAVO"},
                             {"", "TRAILING"}, {"field_n7", "X"}});
    write_file("ODD.VEW", recs);
    test::start_empty();
    restore("ODD.VEW");
    EXPECT_EQ(test::text_var("cur_dir"), "X");
    EXPECT_EQ(test::text_var("kf1"), "QTY > 1");
    EXPECT_EQ(test::text_var("kf2"), "QTY > 2");
    EXPECT_EQ(test::text_var("kf3"), "");
    EXPECT_EQ(used("dbf"), (Strings{"ALPHA.DBF", "BRAVO.DBF"}));
    EXPECT_EQ(used("ntx1"), (Strings{"A1.CDX", "A2.CDX", "A3.CDX", "A4.CDX", "A5.CDX", "A6.CDX", "A7.CDX"}));
    EXPECT_EQ(used("ntx3"), Strings{});
    EXPECT_EQ(used("field_n1"), Strings{"NAME"});
    EXPECT_EQ(used("field_n2"), Strings{"QTY"});
    EXPECT_EQ(relations(), Strings{"AALPHA|QTY|BBRAVO"});
    EXPECT_EQ(test::num_var("n_files"), 9);  // the tables and index files it holds
    EXPECT_EQ(tables().area(2).alias(), "BRAVO");
  });
}

// A table of the view that is missing leaves the view after the open's message; the tables after
// it move up with their lists, and its relations go.
TEST_F(ViewFileTest, MissingTableIsDroppedFromTheRestoredView) {
  auto run = sc.run("snapshot Enter", [&] {
    write_file("GONE.VEW", {{"cur_dir", ""}, {"n_files", "3"}, {"kf1", "QTY > 9"}, {"kf2", "QTY > 0"},
                            {"dbf", "MISSING.DBF"}, {"dbf", "BRAVO.DBF"}, {"ntx2", "B.CDX"},
                            {"field_n1", "NAME"}, {"field_n2", "QTY"},
                            {"s_relate", "AMISSING"}, {"k_relate", "NAME"}, {"t_relate", "BBRAVO"}});
    test::start_empty();
    restore("GONE.VEW");
    EXPECT_EQ(used("dbf"), Strings{"BRAVO.DBF"});
    EXPECT_EQ(used("ntx1"), Strings{"B.CDX"});
    EXPECT_EQ(used("field_n1"), Strings{"QTY"});
    EXPECT_EQ(test::text_var("kf1"), "QTY > 0");
    EXPECT_EQ(relations(), Strings{});
    EXPECT_EQ(test::num_var("n_files"), 2);
    EXPECT_EQ(tables().area(1).alias(), "BRAVO");
    EXPECT_FALSE(tables().area(2).used());
  });
  ASSERT_EQ(run.snapshots.size(), 1u);
  EXPECT_NE(run.snapshots[0].screen_text().find("MISSING.DBF"), std::string::npos) << run.snapshots[0].screen_text();
}

// Save > View: the file box titled "Save view as...", its name from channel 1's table or typed.
TEST_F(ViewFileTest, SaveViewDialog) {
  struct Case {
    const char* name;
    bool table;        // ALPHA.DBF in channel 1
    const char* keys;  // after the box has been drawn
    const char* saved;  // the file written ("" for none)
    Strings list_after;
  } cases[] = {
      {"default name, Ok", true, "Enter", "ALPHA.VEW",
       {"ALPHA.VEW", "B.VEW       -000000K", "D.VEW       -000000K"}},
      {"typed name", false, "'c' Enter Enter", "C.VEW",
       {"B.VEW       -000000K", "C.VEW", "D.VEW       -000000K"}},
      {"cancelled", true, "Esc", "", {"B.VEW       -000000K", "D.VEW       -000000K"}},
  };
  for (const Case& c : cases) {
    for (const char* f : {"ALPHA.VEW", "C.VEW"}) std::filesystem::remove(f);
    for (const char* f : {"B.VEW", "D.VEW"}) std::ofstream{f};
    static double help_inside;  // the help topic while the box is drawn
    help_inside = -1;
    auto run = sc.run(test::Script("idle 1 snapshot").append(test::Script(c.keys)), [&] {
      test::CloseTablesAtEnd closer;
      test::start_empty();
      if (c.table) test::open_channel(1, "ALPHA.DBF");
      pv().help_code.set(1);
      register_routine("vcrea_titl", [](std::span<const Value> a) {
        help_inside = pv().help_code.get();
        return Value::number(VCREA_TITL(a.empty() ? 1 : int(a[0].num())));
      });
      SAVE_VIEW();
      register_view_routines();  // the title item as it was
      EXPECT_EQ(test::num_var("help_code"), 1) << c.name;
      EXPECT_FALSE(test::logic_var("box_open")) << c.name;
      EXPECT_EQ(test::text_var("view_file"), c.saved) << c.name;
      EXPECT_EQ(used("vew_list"), c.list_after) << c.name;
    });
    ASSERT_FALSE(run.script_used_up) << c.name;
    ASSERT_GE(run.snapshots.size(), 1u) << c.name;
    EXPECT_EQ(run.steps_left, 0u) << c.name;
    EXPECT_EQ(run.snapshots[0].text(9, 19, 15), "Save view as...") << c.name;
    EXPECT_EQ(run.snapshots[0].text(12, 26, 9), c.table ? "ALPHA.VEW" : "         ") << c.name;
    EXPECT_EQ(help_inside, 21) << c.name;
    EXPECT_EQ(std::filesystem::exists(c.saved), *c.saved != 0) << c.name;
    if (*c.saved) {
      EXPECT_EQ(stored(c.saved).size(), c.table ? 5u : 2u) << c.name;
    }
  }
}

// devude SALES with SALES.VEW and SALES.DBF present: the view file is restored (not the table
// opened with all its fields), and Browse > View is queued.
TEST_F(ViewFileTest, CommandLineRestoresTheViewFileBeforeTheTable) {
  test::make_simple("SALES.DBF", {{"ONE", "1"}});
  write_file("SALES.VEW", {{"cur_dir", ""}, {"n_files", "2"}, {"dbf", "SALES.DBF"}, {"dbf", "ALPHA.DBF"},
                           {"field_n1", "QTY"}, {"field_n2", "NAME"}});
  sc.run("", [&] {
    KYT_START(std::vector<std::string>{"sales"});
    EXPECT_EQ(test::text_var("view_file"), "SALES.VEW");
    EXPECT_EQ(used("dbf"), (Strings{"SALES.DBF", "ALPHA.DBF"}));
    EXPECT_EQ(used("field_n1"), Strings{"QTY"});
    EXPECT_EQ(test::num_var("n_files"), 2);
    for (const char* f : {"need_field", "need_ntx", "need_relat", "need_filtr"}) EXPECT_TRUE(test::logic_var(f)) << f;
    EXPECT_EQ(tables().area(1).alias(), "SALES");
    EXPECT_EQ(tables().area(2).alias(), "ALPHA");
    EXPECT_EQ(test::text_var("view_err"), "");  // channel 1 holds a table: no title
    EXPECT_EQ(poll_key(), 252);
    EXPECT_EQ(poll_key(), 24);
    EXPECT_EQ(poll_key(), 13);
  });
}

// A view file named on the command line that cannot be restored, or only in part, says why: the
// message stands on row 3 when the set-up screen first waits for a key (no Browse menu is opened
// over it), and a relation that cannot be set is named rather than lost. A relation key is held
// to the relation editor's rule: a character key into a table without an index is refused.
TEST_F(ViewFileTest, CommandLineRestoreTellsWhatItCouldNotRestore) {
  struct Case {
    const char* label;
    Records file;        // written as SHOP.VEW (none: SHOP.VEW is not a table)
    const char* before;  // keys before the snapshot (an alert to answer)
    const char* message;
    Strings relations;
    Strings dbf;
  } cases[] = {
      {"not a table", {}, "", "Invalid view file", {}, {}},
      {"good view", {{"cur_dir", ""}, {"n_files", "2"}, {"dbf", "ALPHA.DBF"}, {"dbf", "BRAVO.DBF"},
                     {"field_n1", "NAME"}, {"field_n2", "QTY"},
                     {"s_relate", "AALPHA"}, {"k_relate", "QTY"}, {"t_relate", "BBRAVO"}},
       "", "", {"AALPHA|QTY|BBRAVO"}, {"ALPHA.DBF", "BRAVO.DBF"}},
      {"character key, no index", {{"cur_dir", ""}, {"n_files", "2"}, {"dbf", "ALPHA.DBF"}, {"dbf", "BRAVO.DBF"},
                                   {"s_relate", "AALPHA"}, {"k_relate", "NAME"}, {"t_relate", "BBRAVO"}},
       "", "Invalid relation key NAME", {}, {"ALPHA.DBF", "BRAVO.DBF"}},
      {"target missing", {{"cur_dir", ""}, {"n_files", "2"}, {"dbf", "ALPHA.DBF"}, {"dbf", "MISSING.DBF"},
                          {"s_relate", "AALPHA"}, {"k_relate", "QTY"}, {"t_relate", "BMISSING"}},
       "Enter", "Can't set relation into MISSING", {}, {"ALPHA.DBF"}},
      {"target not in the view", {{"cur_dir", ""}, {"n_files", "1"}, {"dbf", "ALPHA.DBF"},
                                  {"s_relate", "AALPHA"}, {"k_relate", "QTY"}, {"t_relate", "BBRAVO"}},
       "", "Can't set relation into BRAVO", {}, {"ALPHA.DBF"}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove("SHOP.VEW");
    if (c.file.empty()) std::ofstream("SHOP.VEW") << "cur_dir\r\nn_files\r\n";
    else write_file("SHOP.VEW", c.file);
    int code = -2;
    const char* after = *c.message ? "snapshot Esc Y" : "snapshot Esc Esc Y";  // browse, then exit
    auto run = sc.run(test::Script(c.before).append(test::Script(after)),
                      [&] { code = KYT(std::vector<std::string>{"SHOP.VEW"}); });
    EXPECT_EQ(code, 0) << c.label;
    ASSERT_EQ(run.snapshots.size(), 1u) << c.label;
    const test::Snapshot& shot = run.snapshots[0];
    if (*c.message) {
      EXPECT_EQ(shot.row_text(3), c.message) << c.label << "\n" << shot.screen_text();
      EXPECT_EQ(shot.color(3, 0), "W+/R") << c.label;
      EXPECT_EQ(shot.color(1, 41), "W+/B") << c.label;  // the Browse menu stayed closed
    } else {
      EXPECT_EQ(shot.text(8, 0, 1), "╒") << c.label << "\n" << shot.screen_text();  // the browse
    }
    EXPECT_EQ(relations(), c.relations) << c.label;
    EXPECT_EQ(used("dbf"), c.dbf) << c.label;
  }
}

// The whole road: the restored view is applied before the browse of the view starts.
TEST_F(ViewFileTest, RestoredViewIsAppliedBeforeTheBrowse) {
  test::make_simple("SALES.DBF", {{"ONE", "1"}});
  write_file("SALES.VEW", {{"cur_dir", ""}, {"n_files", "2"}, {"kf2", "QTY > 0"}, {"dbf", "SALES.DBF"},
                           {"dbf", "ALPHA.DBF"}, {"field_n1", "NAME"}, {"field_n2", "QTY"},
                           {"s_relate", "ASALES"}, {"k_relate", "QTY"}, {"t_relate", "BALPHA"}});
  int code = -2;
  auto run = sc.run("snapshot Esc Esc Y", [&] { code = KYT(std::vector<std::string>{"SALES"}); });
  EXPECT_EQ(code, 0);
  ASSERT_EQ(run.snapshots.size(), 1u);
  EXPECT_EQ(run.snapshots[0].text(8, 0, 1), "╒") << run.snapshots[0].screen_text();  // the browse
  // SETUP served every flag without a message: fields, relation and filter applied.
  EXPECT_EQ(used("field_list"), (Strings{"NAME", "ALPHA->QTY"}));
  for (const char* f : {"need_field", "need_ntx", "need_relat", "need_filtr"}) EXPECT_FALSE(test::logic_var(f)) << f;
  EXPECT_EQ(test::text_var("view_err"), "");
}

}  // namespace
}  // namespace dv
