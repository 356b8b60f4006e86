// Rebuilding a table with a new structure: the records carried by name and by position, work
// files of an unfinished save refused, a failure that changes nothing, a process killed at each
// point where files change, and a table another process holds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "create/structure.h"
#include "platform/expr.h"
#include "platform/table.h"
#include "platform/table/rewrite/fault.h"
#include "support/command.h"
#include "support/other_copy.h"
#include "support/temp_dir.h"

namespace dv {
namespace {

namespace fs = std::filesystem;

const std::vector<FieldSpec> kOld = {
    {"NAME", 'C', 10, 0}, {"QTY", 'N', 5, 1}, {"NOTES", 'M', 10, 0}, {"OK", 'L', 1, 0}};

struct Rec {
  std::string name, qty, notes, ok;
  bool deleted = false;
};

// ADAMS with a memo, BAKER deleted with a memo, CLARK with a line break in its name, then more.
std::vector<Rec> old_records() {
  std::vector<Rec> r = {{"ADAMS", "1.5", "first memo", "T", false},
                        {"BAKER", "22.5", "second memo", "F", true},
                        {"CL\r\nARK", "333.3", "", "T", false}};
  for (int i = 4; i <= 40; ++i) r.push_back({"N" + std::to_string(i), std::to_string(i), "", "F", false});
  return r;
}

// Works in a fresh folder made the current directory.
class Rebuild : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    fs::current_path(dir_.path());
    tables().install();
  }
  void TearDown() override {
    tables().close_all();
    fs::current_path(old_cwd_);
  }

  static void make_old(const std::string& path) {
    ASSERT_TRUE(Workspace::create_table(path, kOld));
    Workspace& ws = tables();
    ws.select(200);
    ASSERT_TRUE(ws.open(path, Share::Exclusive));
    WorkArea& a = ws.current();
    for (const Rec& r : old_records()) {
      ASSERT_TRUE(a.append_blank());
      ASSERT_TRUE(a.put_text(0, r.name));
      ASSERT_TRUE(a.put_text(1, r.qty));
      if (!r.notes.empty()) {
        ASSERT_TRUE(a.write_memo(2, r.notes));
      }
      ASSERT_TRUE(a.put_text(3, r.ok));
      if (r.deleted) {
        ASSERT_TRUE(a.set_deleted(true));
      }
    }
    ASSERT_TRUE(a.commit());
    ws.close();
  }

  // A structure table describing these fields.
  static void make_structure(const std::string& path, const std::vector<FieldSpec>& fields) {
    ASSERT_TRUE(Workspace::create_table("model.dbf", fields));
    Workspace& ws = tables();
    ws.select(200);
    ASSERT_TRUE(ws.open("model.dbf", Share::Exclusive));
    ASSERT_TRUE(ws.current().write_structure(path));
    ws.close();
    fs::remove("model.dbf");
    if (fs::exists("model.fpt")) fs::remove("model.fpt");
  }

  // Every record's fields as text (trimmed on the right), "*" first for a deleted record.
  static std::vector<std::vector<std::string>> contents(const std::string& path) {
    std::vector<std::vector<std::string>> out;
    Workspace& ws = tables();
    ws.select(201);
    EXPECT_TRUE(ws.open(path, Share::Exclusive, "CHECK"));
    WorkArea& a = ws.current();
    for (uint32_t n = 1; n <= a.record_count(); ++n) {
      a.go_to(n);
      std::vector<std::string> row{a.deleted() ? "*" : ""};
      for (int i = 0; i < a.field_count(); ++i) {
        std::string t;
        if (a.field(i).type == 'M') EXPECT_TRUE(a.read_memo(i, t));
        else t = std::string(a.raw(i));
        while (!t.empty() && t.back() == ' ') t.pop_back();
        row.push_back(t);
      }
      out.push_back(row);
    }
    ws.close();
    return out;
  }

  // What the old table must hold, as contents() gives it.
  static std::vector<std::vector<std::string>> old_contents() {
    std::vector<std::vector<std::string>> out;
    char qty[16];
    for (const Rec& r : old_records()) {
      std::snprintf(qty, sizeof qty, "%5.1f", std::stod(r.qty));
      out.push_back({r.deleted ? "*" : "", r.name, qty, r.notes, r.ok});
    }
    return out;
  }

  static std::vector<std::string> files() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(".")) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  test::TempDir dir_;
  fs::path old_cwd_;
};

TEST_F(Rebuild, CarriesByName) {
  make_old("CUST.DBF");
  // NAME widened, QTY narrowed to fewer decimals, OK turned into text, NOTES kept, one added.
  make_structure("s.dbf", {{"NAME", 'C', 12, 0}, {"QTY", 'N', 4, 0}, {"NOTES", 'M', 10, 0},
                           {"OK", 'C', 2, 0}, {"ADDED", 'C', 5, 0}});
  std::vector<std::string> dropped;
  ASSERT_TRUE(rebuild_table("CUST.DBF", "s.dbf", Carry::ByName, {}, &dropped));
  auto got = contents("CUST.DBF");
  ASSERT_EQ(got.size(), old_records().size());
  EXPECT_EQ(got[0], (std::vector<std::string>{"", "ADAMS", "   2", "first memo", "T", ""}));
  EXPECT_EQ(got[1], (std::vector<std::string>{"*", "BAKER", "  23", "second memo", "F", ""}));
  EXPECT_EQ(got[2], (std::vector<std::string>{"", "CL\r\nARK", " 333", "", "T", ""}));
  EXPECT_EQ(files(), (std::vector<std::string>{"CUST.DBF", "CUST.FPT", "s.dbf"}));
}

// By position: every field keeps its data under its new name, line breaks included; memo
// contents do not come along.
TEST_F(Rebuild, CarriesByPosition) {
  make_old("CUST.DBF");
  make_structure("s.dbf", {{"FULLNAME", 'C', 10, 0}, {"AMOUNT", 'N', 5, 1}, {"MEMO", 'M', 10, 0},
                           {"FLAG", 'L', 1, 0}, {"MORE", 'C', 3, 0}});
  ASSERT_TRUE(rebuild_table("CUST.DBF", "s.dbf", Carry::ByPosition, {}));
  auto got = contents("CUST.DBF");
  auto want = old_contents();
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    want[i][3] = "";        // memo lost
    want[i].push_back("");  // the field added at the end
    EXPECT_EQ(got[i], want[i]) << i;
  }
}

// Work files left by a save that did not finish: refused with their name, nothing touched.
TEST_F(Rebuild, RefusesWhenWorkFilesAreLeft) {
  for (const char* left : {"kkyyTTTT.tmp", "KKYYTTTT.FPT"}) {
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    make_old("CUST.DBF");
    make_structure("s.dbf", {{"NAME", 'C', 12, 0}});
    { std::ofstream(left) << "leftover"; }
    const auto before = files();
    TableStatus st = rebuild_table("CUST.DBF", "s.dbf", Carry::ByName, {});
    EXPECT_FALSE(st);
    EXPECT_NE(st.message.find(left), std::string::npos) << st.message;
    EXPECT_EQ(files(), before);
    EXPECT_EQ(contents("CUST.DBF"), old_contents());
  }
}

// A failure in the middle of the carry (a number that does not fit its narrower field) changes
// nothing and leaves nothing behind.
TEST_F(Rebuild, AFailureChangesNothing) {
  make_old("CUST.DBF");
  make_structure("s.dbf", {{"NAME", 'C', 12, 0}, {"QTY", 'N', 2, 0}, {"NOTES", 'M', 10, 0},
                           {"OK", 'L', 1, 0}});
  const auto before = files();
  TableStatus st = rebuild_table("CUST.DBF", "s.dbf", Carry::ByPosition, {});
  EXPECT_FALSE(st);
  EXPECT_NE(st.message.find("does not fit"), std::string::npos) << st.message;
  EXPECT_EQ(files(), before);
  EXPECT_EQ(contents("CUST.DBF"), old_contents());
}

int g_kill_at = 0;
int g_reached = 0;
void kill_here(const char*) {
  if (++g_reached == g_kill_at) ::kill(::getpid(), SIGKILL);
}

// A process killed at each point where the rebuild writes, syncs, renames or removes a file in
// turn: the next open finds the table, its memo file and its structural index all old or all new
// (every record found by a seek of its key), and no file of the rebuild is left behind.
TEST_F(Rebuild, SurvivesAKillAtEachPoint) {
  // Records and memos as text, then per order its name and whether a seek finds every record.
  auto state = [&] {
    std::vector<std::vector<std::string>> out = contents("CUST.DBF");
    Workspace& ws = tables();
    ws.select(201);
    EXPECT_TRUE(ws.open("CUST.DBF", Share::Exclusive, "CHECK"));
    WorkArea& a = ws.current();
    std::vector<std::string> orders;
    for (int o = 1; o <= a.order_count(); ++o) {
      a.set_order(o);
      bool all = true;
      for (uint32_t n = 1; n <= a.record_count(); ++n) {
        a.go_to(n);
        const std::string key(a.raw(0));
        all = all && a.seek(Value::text(key)) && a.recno() == n;
      }
      orders.push_back(a.order_name(o) + (all ? "" : " (seek fails)"));
    }
    out.push_back(orders);
    ws.close();
    for (const std::string& f : files()) {
      EXPECT_EQ(f.find(".dvtmp"), std::string::npos) << f << " left behind";
      EXPECT_EQ(f.find(".dvintent"), std::string::npos) << f << " left behind";
    }
    return out;
  };
  auto fresh = [&] {
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    make_old("CUST.DBF");
    Workspace& ws = tables();
    ws.select(200);
    ASSERT_TRUE(ws.open("CUST.DBF", Share::Exclusive));
    std::vector<std::string> none;
    const IndexTag tags[] = {{"NAME", "NAME", "", false, false}};
    ASSERT_TRUE(ws.current().create_index_tags("CUST.cdx", tags, none));
    ws.close();
    make_structure("s.dbf", {{"NAME", 'C', 12, 0}, {"NOTES", 'M', 10, 0}, {"QTY", 'N', 5, 1}});
    tables().close_all();
  };
  // Runs the rebuild in a child that dies at its k-th point (never when k is 0); true when it did.
  auto run_killed = [&](int k) {
    const pid_t child = ::fork();
    if (child == 0) {
      g_kill_at = k;
      set_fault_hook(kill_here);
      ::_exit(rebuild_table("CUST.DBF", "s.dbf", Carry::ByName, {}) ? 0 : 3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return true;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return false;
  };
  fresh();
  const auto before = state();
  ASSERT_FALSE(run_killed(0));
  const auto after = state();
  ASSERT_NE(before, after);
  EXPECT_EQ(after.back(), (std::vector<std::string>{"NAME"}));
  int k = 1;
  for (;; ++k) {
    fresh();
    const bool died = run_killed(k);
    const auto now = state();
    EXPECT_TRUE(now == before || now == after) << "killed at point " << k;
    if (!died) break;
  }
  EXPECT_GT(k, 5);
}

// Another process holding the table open: refused before anything moves.
TEST_F(Rebuild, RefusesATableAnotherProcessHolds) {
  make_old("CUST.DBF");
  make_structure("s.dbf", {{"NAME", 'C', 12, 0}});
  tables().close_all();
  test::OtherCopy other([](Workspace& ws) {
    ws.select(1);
    return bool(ws.open("CUST.DBF", Share::Shared));
  });
  ASSERT_TRUE(other.started());
  const auto before = files();
  TableStatus st = rebuild_table("CUST.DBF", "s.dbf", Carry::ByName, {});
  EXPECT_FALSE(st);
  EXPECT_NE(st.message.find("Unable to obtain exclusive use"), std::string::npos) << st.message;
  EXPECT_EQ(files(), before);
}


// After a rebuild the structural index holds the new table's keys: its tags that still fit are
// made again with their conditions and flags (one on a memo field too), the others dropped; a seek finds every record and an
// independent reader walks the keys in order.
TEST_F(Rebuild, MakesTheStructuralIndexAgain) {
  make_old("CUST.DBF");
  Workspace& ws = tables();
  ws.select(200);
  ASSERT_TRUE(ws.open("CUST.DBF", Share::Exclusive));
  std::vector<std::string> none;
  const IndexTag tags[] = {{"NAME", "NAME", "", false, false},
                           {"BIGQTY", "QTY", "QTY > 10", false, true},
                           {"UPNAME", "UPPER(LEFT(NAME, 1))", "", true, false},
                           {"NOTED", "NAME", "LEN(NOTES) > 0", false, false}};
  ASSERT_TRUE(ws.current().create_index_tags("CUST.cdx", tags, none));
  ASSERT_TRUE(none.empty());
  ws.close();

  // QTY renamed (its tag goes), NAME widened: NAME's keys are now 12 bytes long.
  make_structure("s.dbf", {{"NAME", 'C', 12, 0}, {"AMOUNT", 'N', 5, 1}, {"NOTES", 'M', 10, 0},
                           {"OK", 'L', 1, 0}});
  std::vector<std::string> dropped;
  ASSERT_TRUE(rebuild_table("CUST.DBF", "s.dbf", Carry::ByName, {}, &dropped));
  EXPECT_EQ(dropped, (std::vector<std::string>{"BIGQTY"}));

  ws.select(200);
  ASSERT_TRUE(ws.open("CUST.DBF", Share::Exclusive));
  WorkArea& a = ws.current();
  ASSERT_EQ(a.order_count(), 3);
  EXPECT_EQ(a.order_name(1), "NAME");
  EXPECT_EQ(a.order_name(2), "UPNAME");
  EXPECT_EQ(a.order_name(3), "NOTED");
  std::vector<IndexTag> back;
  ASSERT_TRUE(a.index_file_tags("CUST.cdx", back));
  ASSERT_EQ(back.size(), 3u);
  EXPECT_TRUE(back[1].unique);
  // A condition on a memo field: the records with a memo.
  a.set_order(3);
  std::vector<uint32_t> noted;
  for (a.go_top(); !a.eof(); a.skip()) noted.push_back(a.recno());
  EXPECT_EQ(noted, (std::vector<uint32_t>{1, 2}));
  a.set_order(1);
  for (uint32_t n = 1; n <= a.record_count(); ++n) {
    a.go_to(n);
    const std::string name(a.raw(0));
    ASSERT_TRUE(a.seek(Value::text(name))) << name;
    EXPECT_EQ(a.recno(), n) << name;
  }
  ws.close();

  std::string want;
  std::vector<std::pair<std::string, int>> keys;
  int n = 0;
  for (const Rec& r : old_records()) keys.push_back({r.name, ++n});
  std::sort(keys.begin(), keys.end());
  for (const auto& [k, r] : keys) want += k + "|" + std::to_string(r) + "\n";
  const std::string walked = test::command_output(
      "perl -MXBase::Index -e 'my $i = XBase::Index->new($ARGV[0], tag => $ARGV[1], type => $ARGV[2])"
      " or die XBase::Index->errstr; $i->prepare_select; while (my ($k, $v) = $i->fetch) "
      "{ $k =~ s/ +$//; print \"$k|$v\\n\" }' CUST.cdx NAME C 2>&1");
  EXPECT_EQ(walked, want);
}

}  // namespace
}  // namespace dv
