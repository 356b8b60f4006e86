// Utility > Pack and Utility > Zap: the question, the status texts, the table on disk, the rebuild
// of the listed index files, and a second process that holds the table.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kyt.h"
#include "platform/files.h"
#include "platform/table.h"
#include "platform/table/index/order.h"
#include "shell/state.h"
#include "support/first_write_fails.h"
#include "support/scenario_program.h"

namespace dv {
namespace {

using test::element;
using test::run_program;
using test::Scenario;
using test::stored_records;

// F6 opens Utility on Copy; "P" moves the bar to Pack, "Z" to Zap.
constexpr const char* kPack = "F6 P Enter";
constexpr const char* kZap = "F6 Z Enter";

TEST(PackZap, QuestionStatusAndTable) {
  struct Case {
    const char* how;
    std::vector<std::string> args;
    const char* answer;
    const char* question;
    const char* status;  // row 3 when the set-up screen is back
    std::vector<std::string> records;
  } cases[] = {
      {kPack, {"CUST"}, "Y", "Pack CUST.DBF? (Y/N)", "CUST.DBF Packed", {"ADAMS", "CLARK"}},
      {kPack, {"CUST", "/E"}, "y", "Pack CUST.DBF? (Y/N)", "CUST.DBF Packed", {"ADAMS", "CLARK"}},
      {kZap, {"cust.dbf"}, "Y", "Zap CUST.DBF? (Y/N)", "CUST.DBF Zapped", {}},
      {kZap, {"CUST", "/E"}, "Y", "Zap CUST.DBF? (Y/N)", "CUST.DBF Zapped", {}},
      {kPack, {"CUST"}, "N", "Pack CUST.DBF? (Y/N)", "", {"ADAMS", "*BAKER", "CLARK", "*DAVIS"}},
      {kZap, {"CUST"}, "Esc", "Zap CUST.DBF? (Y/N)", "", {"ADAMS", "*BAKER", "CLARK", "*DAVIS"}},
      // A key outside 0..255 whose low byte is "Y" is no answer: the question stays.
      {kZap, {"CUST"}, "#345 n", "Zap CUST.DBF? (Y/N)", "", {"ADAMS", "*BAKER", "CLARK", "*DAVIS"}},
  };
  for (const Case& c : cases) {
    Scenario sc;
    test::make_table("CUST.DBF", {"ADAMS", "BAKER", "CLARK", "DAVIS"}, {2, 4});
    std::string label = std::string(c.how) + " " + c.answer + (c.args.size() > 1 ? " /E" : "");
    int code = -2;
    auto run = run_program(sc, test::keys("Esc " + std::string(c.how) + " snapshot " + c.answer + " snapshot Esc Y"),
                           c.args, &code);
    EXPECT_EQ(code, 0) << label;
    ASSERT_EQ(run.snapshots.size(), 2u) << label;
    EXPECT_EQ(run.snapshots[0].row_text(3), c.question) << label;
    EXPECT_EQ(run.snapshots[0].color(3, 0), "W+/R") << label;
    EXPECT_EQ(run.snapshots[1].row_text(3), c.status) << label;
    EXPECT_EQ(stored_records("CUST.DBF"), c.records) << label;
    EXPECT_EQ(element("dbf", 1), "CUST.DBF") << label;  // the table stayed in the view
    bool done = std::string(c.status).size() > 0;
    EXPECT_EQ(test::logic_var("need_ntx"), done) << label;
    EXPECT_EQ(test::logic_var("need_relat"), done) << label;
    EXPECT_EQ(test::logic_var("need_filtr"), done) << label;
  }
}

// A listed index file whose key cannot be read is left alone and named on row 3; the pack is
// done all the same.
TEST(PackZap, UnreadableIndexFileIsSkippedAndReported) {
  Scenario sc;
  test::make_table("CUST.DBF", {"ADAMS", "BAKER", "CLARK"}, {2});
  const std::string junk(1024, 'x');
  { std::ofstream("JUNK.CDX", std::ios::binary) << junk; }
  test::RunResult run = sc.run(test::keys("Esc " + std::string(kPack) + " Y snapshot Esc Y"), [&] {
    test::CloseTablesAtEnd close;
    KYT_START(std::vector<std::string>{"CUST"});
    ArrayVar("ntx1").at(1) = Value::text("JUNK.CDX");
    KYT_LOOP();
  });
  ASSERT_EQ(run.snapshots.size(), 1u);
  EXPECT_EQ(run.snapshots[0].row_text(3), "Can't rebuild index file JUNK.CDX");
  EXPECT_EQ(run.snapshots[0].color(3, 0), "W+/R");
  EXPECT_EQ(test::file_bytes("JUNK.CDX"), junk);
  EXPECT_EQ(stored_records("CUST.DBF"), (std::vector<std::string>{"ADAMS", "CLARK"}));
  EXPECT_EQ(element("expkey", 1), "");
  EXPECT_TRUE(test::logic_var("need_ntx"));
}

// Whether the program's workspace makes index files (a probe file is made and removed).
bool index_files_available() {
  register_table_driver();
  Workspace& ws = tables();
  ws.select(200);
  if (!ws.open("CUST.DBF", Share::Exclusive, "PROBE")) return false;
  bool ok = bool(ws.current().create_index("PROBE.CDX", "NAME"));
  ws.close();
  std::remove("PROBE.CDX");
  ws.select(1);
  return ok;
}

struct IndexInfo {
  bool open = false;
  std::string key;
  std::vector<std::string> names;  // the records in the index's order
};

IndexInfo read_index(const std::string& file) {
  IndexInfo out;
  Workspace& ws = tables();
  ws.select(200);
  if (!ws.open("CUST.DBF", Share::Exclusive, "CHECK")) return out;
  WorkArea& a = ws.current();
  a.close_indexes();
  if (a.open_index(file)) {
    out.open = true;
    int n = a.order_count();
    out.key = a.order_at(n)->key_text();
    a.set_order(n);
    for (a.go_top(); !a.eof(); a.skip(1)) {
      std::string s = a.get(0).str();
      while (!s.empty() && s.back() == ' ') s.pop_back();
      out.names.push_back(s);
    }
  }
  ws.close();
  ws.select(1);
  return out;
}

// Each listed file is made anew from its own key, also when the table's structural index stands
// ahead of the listed files among the work area's orders; afterwards no listed file is open.
TEST(PackZap, ListedIndexFilesAreRebuiltFromTheirOwnKeys) {
  Scenario sc;
  test::make_table("CUST.DBF", {"DAVIS", "BAKER", "ADAMS", "CLARK"}, {2});
  ASSERT_TRUE(index_files_available());
  {
    Workspace& ws = tables();
    ws.select(200);
    ASSERT_TRUE(ws.open("CUST.DBF", Share::Exclusive, "MAKE"));
    WorkArea& a = ws.current();
    ASSERT_TRUE(a.create_index("CUST.CDX", "QTY"));  // structural
    ASSERT_TRUE(a.set_table_flags(uint8_t(a.table_flags() | 1)));
    ASSERT_TRUE(a.create_index("BYNAME.CDX", "NAME"));
    ASSERT_TRUE(a.create_index("BYQTY.CDX", "STR(QTY, 5)"));
    ws.close();
    ws.select(1);
  }
  for (const char* mode : {"", "/E"}) {
    std::string key_by_name, key_by_qty;  // as the index files hold them before the pack
    test::RunResult run = sc.run(test::keys("Esc " + std::string(kPack) + " Y snapshot Esc Y"), [&] {
      test::CloseTablesAtEnd close;
      KYT_START(std::vector<std::string>{"CUST", mode});
      ArrayVar ntx("ntx1");
      ntx.at(1) = Value::text("BYNAME.CDX");
      ntx.at(2) = Value::text("byqty.cdx");
      // What the view's SETUP does before the pack: the listed files opened in list order, after
      // the structural index's tag.
      WorkArea& a = tables().area(1);
      ASSERT_EQ(a.order_count(), 1);
      ASSERT_TRUE(a.open_index("BYNAME.CDX"));
      ASSERT_TRUE(a.open_index("BYQTY.CDX"));
      ASSERT_EQ(a.order_count(), 3);
      key_by_name = a.order_at(2)->key_text();
      key_by_qty = a.order_at(3)->key_text();
      KYT_LOOP();
    });
    ASSERT_EQ(run.snapshots.size(), 1u) << mode;
    EXPECT_EQ(run.snapshots[0].row_text(3), "CUST.DBF Packed") << mode;
    EXPECT_EQ(element("expkey", 1), key_by_name) << mode;
    EXPECT_EQ(element("expkey", 2), key_by_qty) << mode;
    IndexInfo by_name = read_index("BYNAME.CDX");
    EXPECT_TRUE(by_name.open) << mode;
    EXPECT_EQ(by_name.key, key_by_name) << mode;
    EXPECT_EQ(by_name.names, (std::vector<std::string>{"ADAMS", "CLARK", "DAVIS"})) << mode;
    IndexInfo by_qty = read_index("BYQTY.CDX");
    EXPECT_EQ(by_qty.key, key_by_qty) << mode;
    EXPECT_EQ(by_qty.names.size(), 3u) << mode;
  }
}

// An index driver whose "index files" hold only "FAKE:" and their key text, so that the rebuild
// can be followed without the compound index layer: which file got which key, and what the work
// area had open when each file was made.
class FakeOrder : public test::InertOrder {
 public:
  FakeOrder(const std::string& key, std::string file, bool structural)
      : InertOrder(key, key, "", std::move(file), structural) {}
};

class FakeDriver : public IndexDriver {
 public:
  struct Made {
    std::string file, key;
    int orders_open;  // orders of the work area when the file was made
  };
  std::vector<Made> made;

  TableStatus open_structural(WorkArea& area, std::vector<std::unique_ptr<Order>>& out) override {
    return open(with_extension(area.path(), ".CDX"), true, out);
  }
  TableStatus open_file(WorkArea&, const std::string& path, std::vector<std::unique_ptr<Order>>& out) override {
    return open(path, false, out);
  }
  TableStatus create(WorkArea& area, const std::string& path, std::string_view key,
                     std::vector<std::unique_ptr<Order>>& out) override {
    made.push_back({path, std::string(key), area.order_count()});
    if (key == "THROW") throw EvalError("variable does not exist: THROW");
    if (key == "BAD") return TableStatus::failure(path + ": cannot be written");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "FAKE:" << key;
    out.push_back(std::make_unique<FakeOrder>(std::string(key), path, false));
    return {};
  }

 private:
  TableStatus open(const std::string& path, bool structural, std::vector<std::unique_ptr<Order>>& out) {
    std::optional<std::string> found = find_existing(path);
    std::string bytes = found ? test::file_bytes(*found) : std::string();
    if (bytes.rfind("FAKE:", 0) != 0) return TableStatus::failure(path + ": not an index file");
    out.push_back(std::make_unique<FakeOrder>(bytes.substr(5), *found, structural));
    return {};
  }
};

// The keys are read from the listed files themselves (not from the order of the same position,
// which is the structural index's here), a listed file the view has not opened is read too, the
// old files are closed before the new ones are made, the structural index is left to the pack,
// and a file that cannot be made is named on row 3.
TEST(PackZap, RebuildTakesEachListedFilesOwnKey) {
  struct Case {
    const char* mode;
    std::vector<const char*> listed;
    std::vector<std::string> made;    // files made, as name=key, in order
    std::vector<std::string> expkey;  // the keys saved
    const char* status;
  } cases[] = {
      {"", {"BYNAME.CDX", "byqty.cdx"}, {"BYNAME.CDX=NAME", "BYQTY.CDX=STR(QTY,5)"},
       {"NAME", "STR(QTY,5)"}, "CUST.DBF Packed"},
      {"/E", {"BYNAME.CDX", "byqty.cdx"}, {"BYNAME.CDX=NAME", "BYQTY.CDX=STR(QTY,5)"},
       {"NAME", "STR(QTY,5)"}, "CUST.DBF Packed"},
      {"", {"BYNAME.CDX", "CUST.CDX", "BYQTY.CDX"}, {"BYNAME.CDX=NAME", "BYQTY.CDX=STR(QTY,5)"},
       {"NAME", "QTY", "STR(QTY,5)"}, "CUST.DBF Packed"},
      {"", {"BYBAD.CDX", "BYNAME.CDX"}, {"BYBAD.CDX=BAD", "BYNAME.CDX=NAME"}, {"BAD", "NAME"},
       "Can't rebuild index file BYBAD.CDX"},
      {"/E", {"BYTHROW.CDX", "BYQTY.CDX"}, {"BYTHROW.CDX=THROW", "BYQTY.CDX=STR(QTY,5)"},
       {"THROW", "STR(QTY,5)"}, "Can't rebuild index file BYTHROW.CDX"},
  };
  for (const Case& c : cases) {
    Scenario sc;
    test::make_table("CUST.DBF", {"DAVIS", "BAKER", "ADAMS"}, {2});
    {
      Workspace& ws = tables();
      ws.select(200);
      ASSERT_TRUE(ws.open("CUST.DBF", Share::Exclusive, "FLAGS"));
      ASSERT_TRUE(ws.current().set_table_flags(1));
      ws.close();
    }
    const std::pair<const char*, const char*> files[] = {{"CUST.CDX", "QTY"}, {"BYNAME.CDX", "NAME"},
                                                         {"BYQTY.CDX", "STR(QTY,5)"}, {"BYBAD.CDX", "BAD"},
                                                         {"BYTHROW.CDX", "THROW"}};
    for (auto [f, k] : files) std::ofstream(f, std::ios::binary) << "FAKE:" << k;

    FakeDriver fake;
    IndexDriver* before = tables().index_driver();
    int orders_after = -1;
    test::Probe probe([&] { orders_after = tables().area(1).order_count(); });
    std::string label = std::string(c.mode) + " " + c.listed.front() + " " + c.listed.back();
    test::RunResult run = sc.run(test::keys("Esc " + std::string(kPack) + " Y snapshot F1 Ctrl+F10 Esc Esc Y"), [&] {
      test::CloseTablesAtEnd close;
      // Through the fake driver from the start (its files are not compound index files): the
      // table opened again with its structural index, and the first listed file opened as the
      // view's SETUP opens the list.
      tables().set_index_driver(&fake);
      KYT_START(std::vector<std::string>{"CUST", c.mode});
      tables().select(1);
      TableStatus reopened = tables().open("CUST.DBF", std::string(c.mode).empty() ? Share::Shared : Share::Exclusive);
      ASSERT_TRUE(reopened) << reopened.message;
      ASSERT_EQ(tables().area(1).order_count(), 1);
      ArrayVar ntx("ntx1");
      for (size_t i = 0; i < c.listed.size(); ++i) ntx.at(i + 1) = Value::text(c.listed[i]);
      ASSERT_TRUE(tables().area(1).open_index(c.listed.front()));
      KYT_LOOP();
    });
    tables().set_index_driver(before);
    ASSERT_EQ(run.snapshots.size(), 1u) << label;
    EXPECT_EQ(run.snapshots[0].row_text(3), c.status) << label;
    EXPECT_EQ(test::stored_records("CUST.DBF"), (std::vector<std::string>{"DAVIS", "ADAMS"})) << label;
    std::vector<std::string> made;
    for (const auto& m : fake.made) made.push_back(std::filesystem::path(m.file).filename().string() + "=" + m.key);
    EXPECT_EQ(made, c.made) << label;
    ASSERT_FALSE(fake.made.empty()) << label;
    EXPECT_EQ(fake.made.front().orders_open, 1) << label;  // the old files closed first
    EXPECT_EQ(orders_after, 1) << label;                   // and the new ones closed after
    EXPECT_EQ(test::file_bytes("CUST.CDX"), "FAKE:QTY") << label;
    for (size_t i = 0; i < c.expkey.size(); ++i) EXPECT_EQ(element("expkey", i + 1), c.expkey[i]) << label;
    EXPECT_TRUE(test::logic_var("need_ntx")) << label;
  }
}

// A second process that holds a table open (shared) until the object goes.
class HeldByAnotherProcess {
 public:
  explicit HeldByAnotherProcess(const std::string& table) {
    if (pipe(ready_) != 0 || pipe(release_) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      close(ready_[0]);
      close(release_[1]);
      Workspace& ws = tables();
      ws.select(1);
      char ok = ws.open(table, Share::Shared) ? '1' : '0';
      if (write(ready_[1], &ok, 1) != 1) _exit(2);
      char c;
      while (read(release_[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    close(ready_[1]);
    close(release_[0]);
    char ok = 0;
    holding_ = child_ > 0 && read(ready_[0], &ok, 1) == 1 && ok == '1';
  }
  ~HeldByAnotherProcess() {
    if (child_ <= 0) return;
    close(release_[1]);
    int status = 0;
    waitpid(child_, &status, 0);
    close(ready_[0]);
  }
  HeldByAnotherProcess(const HeldByAnotherProcess&) = delete;
  HeldByAnotherProcess& operator=(const HeldByAnotherProcess&) = delete;
  bool holding() const { return holding_; }

 private:
  int ready_[2] = {-1, -1}, release_[2] = {-1, -1};
  pid_t child_ = -1;
  bool holding_ = false;
};

// A second process has the table open: in a shared run the exclusive reopen is refused, the alert
// of the pack says so, the table is left closed and unpacked and leaves the view.
TEST(PackZap, SecondProcessHoldsTheTable) {
  for (bool zap : {false, true}) {
    Scenario sc;
    test::make_table("CUST.DBF", {"ADAMS", "BAKER", "CLARK"}, {2});
    bool closed_after = false;
    test::Probe probe([&] { closed_after = !tables().area(1).used(); });
    // After the answer the exclusive reopen waits up to a second (idle 1), then the alert; the
    // probe looks at work area 1 from an open menu afterwards.
    const std::string keys = "Esc " + std::string(zap ? kZap : kPack) +
                             " Y idle 1 snapshot Enter snapshot F1 Ctrl+F10 Esc Esc Y";
    test::RunResult run;
    {
      HeldByAnotherProcess other("CUST.DBF");
      ASSERT_TRUE(other.holding());
      run = sc.run(test::keys(keys), [&] {
        test::CloseTablesAtEnd close;
        KYT_START(std::vector<std::string>{"CUST"});
        KYT_LOOP();
      });
    }

    ASSERT_EQ(run.snapshots.size(), 2u);
    std::string alert = run.snapshots[0].screen_text();
    EXPECT_NE(alert.find(zap ? "ZAP failed" : "PACK failed"), std::string::npos) << alert;
    EXPECT_NE(alert.find("Unable to obtain exclusive use of file"), std::string::npos) << alert;
    EXPECT_EQ(run.snapshots[1].row_text(3), "");  // the status row cleared
    EXPECT_EQ(element("dbf", 1), "");  // the table left the view
    EXPECT_TRUE(closed_after);
    EXPECT_EQ(stored_records("CUST.DBF"), (std::vector<std::string>{"ADAMS", "*BAKER", "CLARK"}));
    EXPECT_FALSE(test::logic_var("need_ntx"));
  }
}

// After a failed Pack of CUST in channel 1, ITEMS moves up from channel 2: the set-up screen shows
// it once, in channel 1, with its own fields; nothing of CUST is left on the screen.
TEST(PackZap, FailedPackRedrawsTheChannelsThatMoved) {
  Scenario sc;
  test::make_table("CUST.DBF", {"ADAMS", "BAKER"}, {2});
  test::make_dbf("ITEMS.DBF", {{"ITEMNO", 'C', 4, 0}, {"PRICE", 'N', 8, 2}});
  HeldByAnotherProcess other("CUST.DBF");
  ASSERT_TRUE(other.holding());
  auto run = sc.run(test::keys("Esc Right \"items\" Enter Left " + std::string(kPack) +
                               " Y idle 1 Enter snapshot Esc Y"),
                    [&] {
                      test::CloseTablesAtEnd close;
                      KYT_START(std::vector<std::string>{"CUST"});
                      KYT_LOOP();
                    });
  ASSERT_EQ(run.snapshots.size(), 1u);
  const test::Snapshot& shot = run.snapshots[0];
  EXPECT_EQ(test::used("dbf"), (std::vector<std::string>{"ITEMS.DBF"}));
  const std::string files = shot.row_text(6);
  EXPECT_EQ(files.find("ITEMS"), files.rfind("ITEMS")) << shot.screen_text();
  EXPECT_NE(files.find("ITEMS"), std::string::npos) << shot.screen_text();
  for (int r = 6; r <= 22; ++r) {
    EXPECT_EQ(shot.row_text(r).find("CUST"), std::string::npos) << "row " << r << "\n" << shot.screen_text();
    EXPECT_EQ(shot.row_text(r).find("NAME"), std::string::npos) << "row " << r << "\n" << shot.screen_text();
  }
  EXPECT_NE(shot.row_text(16).find("ITEMNO"), std::string::npos) << shot.screen_text();
  EXPECT_NE(shot.row_text(17).find("PRICE"), std::string::npos) << shot.screen_text();
}

// A pack that fails for another reason than exclusive use (here its new table cannot be written,
// the file size limit being 0 for that write): the alert says why, and the table, open and
// unchanged, stays in the view in an exclusive run and in a shared one (reopened shared).
TEST(PackZap, FailedPackKeepsATableStillOpenInTheView) {
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared run" : "exclusive run");
    Scenario sc;
    test::make_table("CUST.DBF", {"ADAMS", "BAKER", "CLARK"}, {2});
    bool open_after = false;
    test::Probe probe([&] { open_after = tables().area(1).used(); });
    std::vector<std::string> args = {"CUST"};
    if (!shared) args.push_back("/E");
    test::RunResult run;
    {
      test::FirstWriteFails full;
      run = sc.run(test::keys("Esc " + std::string(kPack) + " Y idle 1 snapshot Enter snapshot F1 Ctrl+F10 Esc Esc Y"),
                   [&] {
                     test::CloseTablesAtEnd close;
                     KYT_START(args);
                     KYT_LOOP();
                   });
    }
    ASSERT_EQ(run.snapshots.size(), 2u);
    const std::string alert = run.snapshots[0].screen_text();
    EXPECT_NE(alert.find("PACK failed"), std::string::npos) << alert;
    EXPECT_NE(alert.find("File too large"), std::string::npos) << alert;
    EXPECT_EQ(run.snapshots[1].row_text(3), "");
    EXPECT_NE(run.snapshots[1].screen_text().find("CUST"), std::string::npos) << run.snapshots[1].screen_text();
    EXPECT_EQ(element("dbf", 1), "CUST.DBF");
    EXPECT_TRUE(open_after);
    EXPECT_EQ(stored_records("CUST.DBF"), (std::vector<std::string>{"ADAMS", "*BAKER", "CLARK"}));
  }
}

}  // namespace
}  // namespace dv
