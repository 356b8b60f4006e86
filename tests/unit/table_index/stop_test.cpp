// Long runs stopped by the stop check (the program's Esc, or a hang-up): each ends at a record
// boundary and leaves its files consistent. Copy writes nothing, append and replace keep the
// records done and every tag lists exactly what the table holds, pack and index builds leave the
// files as they were, and nothing is left behind in the folder.
#include <cstdio>
#include <filesystem>
#include <set>

#include "support/files.h"
#include "support/table_orders.h"

namespace dv::test {
namespace {

constexpr uint32_t kRecords = 6000;

std::string name_of(uint32_t i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "Name %05u", (i * 7919u) % 10000u);
  return buf;
}

std::set<std::string> folder(const std::filesystem::path& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename());
  return out;
}

class StopRuns : public TableTest {
 protected:
  void SetUp() override {
    make("T.dbf", {{"NAME", 'C', 20, 0}, {"QTY", 'N', 8, 0}});
    WorkArea& a = ws.current();
    ASSERT_TRUE(a.begin_bulk());
    for (uint32_t i = 1; i <= kRecords; ++i) add({name_of(i), std::to_string(i)}, i % 3 == 0);
    ASSERT_TRUE(a.end_bulk());
    ASSERT_TRUE(a.create_index(dir / "T", "NAME"));
    ASSERT_TRUE(a.create_index(dir / "Q", "QTY"));
    a.set_order(0);
    a.go_top();
  }
  void TearDown() override { set_stop_check(nullptr); }

  // The check says stop from its `at`-th question on (it is asked every 1,024 records).
  void stop_at(int at) {
    asked_ = 0;
    set_stop_check([this, at] { return ++asked_ >= at; });
  }

  // Every tag lists each record once under the key it holds, in key order.
  void expect_tags_exact() {
    WorkArea& a = ws.current();
    EXPECT_EQ(layer_walk(a, 1), model_walk(ws, a.number(), {"NAME"}));
    EXPECT_EQ(layer_walk(a, 2), model_walk(ws, a.number(), {"QTY"}));
    EXPECT_FALSE(ws.has_notice()) << ws.take_notice();
  }

  int asked_ = 0;
};

TEST_F(StopRuns, CopyWritesNothing) {
  for (Transfer format : {Transfer::Table, Transfer::Sdf, Transfer::Delimited}) {
    const std::set<std::string> before = folder(dir.path());
    stop_at(2);
    TableStatus st = ws.current().copy_to(dir / "OUT", format, {});
    EXPECT_FALSE(st.ok);
    EXPECT_TRUE(st.stopped);
    EXPECT_NE(st.message.find("copy stopped, nothing written"), std::string::npos) << st.message;
    EXPECT_EQ(folder(dir.path()), before);
  }
}

TEST_F(StopRuns, AppendKeepsTheRecordsDoneAndTheTagsExact) {
  // The source: a copy of the table, made before the check is set.
  ASSERT_TRUE(ws.current().copy_to(dir / "SRC", Transfer::Table, {}));
  ASSERT_TRUE(ws.current().copy_to(dir / "SRC.TXT", Transfer::Sdf, {}));
  struct Case {
    const char* source;
    Transfer format;
  };
  const Case cases[] = {{"SRC.DBF", Transfer::Table}, {"SRC.TXT", Transfer::Sdf}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    ws.close();
    ASSERT_TRUE(ws.open(dir / "T.dbf", Share::Exclusive));
    WorkArea& a = ws.current();
    ASSERT_TRUE(a.open_index(dir / "Q.cdx"));
    const uint32_t before = a.record_count();
    stop_at(1);
    TableStatus st = a.append_from(dir / c.source, c.format, {});
    EXPECT_TRUE(st.stopped) << st.message;
    const uint32_t done = a.record_count() - before;
    EXPECT_GT(done, 0u);
    EXPECT_LT(done, kRecords);
    EXPECT_EQ(st.message, "Stopped after " + std::to_string(done) + " records appended");
    set_stop_check(nullptr);
    expect_tags_exact();
  }
}

TEST_F(StopRuns, ReplaceKeepsTheRecordsDone) {
  for (bool bulk : {true, false}) {
    SCOPED_TRACE(bulk ? "bulk run" : "record by record");
    WorkArea& a = ws.current();
    a.set_order(0);
    stop_at(2);
    if (bulk) {
      ASSERT_TRUE(a.begin_bulk());
    }
    uint32_t changed = 0;
    TableStatus st = a.walk({}, RecordExpr([&](Value&) {
      ASSERT_TRUE(a.put(0, Value::text("Changed " + std::to_string(a.recno()))));
      ++changed;
    }, "change"));
    if (bulk) {
      ASSERT_TRUE(a.end_bulk());
    }
    EXPECT_TRUE(st.stopped);
    EXPECT_GT(changed, 0u);
    EXPECT_LT(changed, kRecords);
    EXPECT_EQ(st.message, "Stopped after " + std::to_string(changed) + " records");
    set_stop_check(nullptr);
    ASSERT_TRUE(a.commit());
    expect_tags_exact();
    // Records 1..changed hold the new text, the others their own.
    a.go_to(changed);
    EXPECT_EQ(a.get(0).str().substr(0, 8), "Changed ");
    a.go_to(changed + 1);
    EXPECT_EQ(a.get(0).str().substr(0, 5), "Name ");
  }
}

TEST_F(StopRuns, PackAndIndexBuildLeaveTheFilesAsTheyWere) {
  WorkArea& a = ws.current();
  ASSERT_TRUE(a.commit());
  const std::set<std::string> before = folder(dir.path());
  const std::string table = file_bytes(dir / "T.dbf"), index = file_bytes(dir / "T.cdx");
  stop_at(2);
  TableStatus st = a.pack();
  EXPECT_TRUE(st.stopped) << st.message;
  EXPECT_NE(st.message.find("pack stopped, the table is unchanged"), std::string::npos);
  stop_at(2);
  st = a.create_index(dir / "NEW", "NAME+STR(QTY)");
  EXPECT_TRUE(st.stopped) << st.message;
  EXPECT_NE(st.message.find("index build stopped, nothing changed"), std::string::npos);
  EXPECT_EQ(folder(dir.path()), before);
  EXPECT_TRUE(file_bytes(dir / "T.dbf") == table);
  EXPECT_TRUE(file_bytes(dir / "T.cdx") == index);
  EXPECT_EQ(a.record_count(), kRecords);
  set_stop_check(nullptr);
  expect_tags_exact();
}

// A locate over records the condition never takes, and a skip over records a filter hides,
// stop; the next run is not stopped by the answer the last one had.
TEST_F(StopRuns, LocateAndSkipStopAndTheNextRunGoesOn) {
  WorkArea& a = ws.current();
  stop_at(1);
  EXPECT_FALSE(a.locate(compiled("NAME = \"zzz\"")));
  EXPECT_TRUE(run_stopped());
  EXPECT_TRUE(a.eof());
  a.set_filter(compiled("NAME = \"zzz\""));
  stop_at(1);
  a.go_to(1);
  a.skip(1);
  EXPECT_TRUE(run_stopped());
  EXPECT_TRUE(a.eof());
  a.clear_filter();
  set_stop_check([] { return false; });
  EXPECT_TRUE(a.locate(compiled("QTY = " + std::to_string(kRecords))));
  EXPECT_FALSE(run_stopped());
  EXPECT_EQ(a.recno(), kRecords);
}

}  // namespace
}  // namespace dv::test
