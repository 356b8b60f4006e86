// Bulk runs (append from a table or text file, a change of many records between begin_bulk and
// end_bulk), of a table open exclusive and of one open shared under the file lock, give exactly
// what the same work gives record by record in a shared open: the same table and memo file
// bytes, sound index files, and every order walking the same records, with tags of every kind
// (FOR, unique, descending) in the structural index and in a second index file.
// A kill inside a bulk append never leaves a record counted that was not written; a kill inside a
// bulk change leaves every record old or new; after either the next open makes the index files
// the run kept exact again.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

#include "kill_util.h"
#include "platform/table/rewrite/fault.h"
#include "platform/table/rewrite/run_mark.h"
#include "platform/table/cdx/cdx.h"
#include "support/table_orders.h"

namespace dv::test {
namespace {

namespace fs = std::filesystem;

const std::vector<FieldSpec> kTarget = {{"NAME", 'C', 12, 0}, {"AMT", 'N', 9, 2}, {"D", 'D', 8, 0},
                                        {"OK", 'L', 1, 0},    {"NOTE", 'M', 10, 0}, {"CODE", 'N', 4, 0}};
// Other widths, an extra field, CODE as text: values go through their text form.
const std::vector<FieldSpec> kOther = {{"CODE", 'C', 6, 0}, {"NAME", 'C', 8, 0}, {"EXTRA", 'C', 5, 0},
                                       {"AMT", 'N', 12, 3}, {"NOTE", 'M', 10, 0}, {"D", 'D', 8, 0},
                                       {"OK", 'L', 1, 0}};

const std::vector<IndexTag> kTags = {{"NAME", "NAME", "", false, false},
                                     {"AMT", "AMT", "", false, false},
                                     {"UCODE", "CODE", "", true, false},
                                     {"DDESC", "DTOS(D)+NAME", "", false, true},
                                     {"OKNAME", "NAME", "OK", false, false},
                                     {"DAY", "D", "", false, false},
                                     {"OK", "OK", "", false, true}};

// What order n of the area is defined to hold.
TagModel model_of(WorkArea& a, int n) {
  for (const IndexTag& t : kTags)
    if (t.name == a.order_name(n)) return {t.key, t.for_text, t.unique, t.descending};
  return {a.order_key(n)};
}

std::string value_text(int i, int salt) {
  return std::to_string((i * 7919 + salt) % 1000);
}

class Bulk : public TableTest {
 protected:
  void SetUp() override {
    pristine_ = dir / "pristine";
    fs::create_directories(pristine_);
    make("pristine/T.dbf", kTarget);
    for (int i = 1; i <= 48; ++i)
      add({"name " + value_text(i, 3), value_text(i, 5) + ".25", "2020" + std::string(i % 2 ? "01" : "11") + "1" + std::to_string(i % 10),
           i % 3 ? "T" : "F", i % 4 ? "memo " + std::to_string(i) : "", std::to_string(i % 20)},
          i % 5 == 0);
    std::vector<std::string> dropped;
    ASSERT_TRUE(ws.current().create_index_tags(pristine_ + "/T.cdx", kTags, dropped));
    ASSERT_TRUE(ws.current().create_index(pristine_ + "/X", "STR(AMT,9,2)+NAME"));
    ws.close();
    make("pristine/S.dbf", kOther);
    for (int i = 1; i <= 40; ++i)
      add({std::to_string(i % 30), "src " + value_text(i, 11), "x", value_text(i, 2) + ".125",
           i % 3 ? std::string(size_t(30 + i * 7), char('a' + i % 26)) : "", "2019030" + std::to_string(i % 9 + 1),
           i % 2 ? "T" : "F"},
          i % 4 == 0);
    ws.close();
    // A source of the target's own layout, and its SDF and delimited texts.
    make("pristine/U.dbf", kTarget);
    for (int i = 1; i <= 40; ++i)
      add({"same \"" + value_text(i, 17), value_text(i, 13) + ".5", i % 7 ? "20210" + std::to_string(i % 9 + 1) + "15" : "",
           i % 2 ? "T" : "F", i % 5 ? "u memo " + std::to_string(i) : "", std::to_string(i % 25)},
          i % 6 == 0);
    ASSERT_TRUE(ws.current().copy_to(pristine_ + "/U.txt", Transfer::Sdf, {}));
    ASSERT_TRUE(ws.current().copy_to(pristine_ + "/U.csv", Transfer::Delimited, {}));
    ws.close();
  }

  // A fresh copy of the pristine files in dir/<name>; its path.
  std::string fresh(const std::string& name) {
    const std::string to = dir / name;
    fs::remove_all(to);
    fs::copy(pristine_, to);
    return to;
  }

  // The table at path opened (shared or exclusive) with X.cdx beside its structural index.
  WorkArea& open_target(const std::string& path, Share share) {
    auto st = ws.open(path + "/T.dbf", share);
    EXPECT_TRUE(st) << st.message;
    EXPECT_TRUE(ws.current().open_index(path + "/X.cdx"));
    return ws.current();
  }

  // Every order's walk, each checked against the walk its definition gives.
  std::vector<std::vector<uint32_t>> walks(WorkArea& a) {
    std::vector<std::vector<uint32_t>> out;
    for (int n = 1; n <= a.order_count(); ++n) {
      out.push_back(layer_walk(a, n));
      EXPECT_EQ(out.back(), model_walk(ws, a.number(), model_of(a, n))) << a.order_name(n);
    }
    a.set_order(0);
    EXPECT_EQ(ws.take_notice(), "");
    return out;
  }

  // How op is to run: record by record in a shared open, in bulk in a shared open (under the file
  // lock, the index files made again in place), in bulk in an exclusive open.
  enum class Way { Records, SharedBulk, Bulk };

  // Another open of the table holding a record lock, so that the area cannot have the file lock.
  void hold_a_record(WorkArea& a) {
    const int mine = a.number();
    ws.select(ws.free_area());
    ASSERT_TRUE(ws.open(a.path(), Share::Shared, "HOLDER"));
    ASSERT_TRUE(ws.current().lock_record(1));
    ws.select(mine);
  }

  // Runs op each way: the files and every order's walk come out the same, and the area stands on
  // the same record.
  void same_every_way(const std::string& what, const std::function<void(WorkArea&, Way)>& op) {
    SCOPED_TRACE(what);
    const Way ways[3] = {Way::Records, Way::SharedBulk, Way::Bulk};
    std::vector<std::vector<uint32_t>> orders[3];
    uint32_t stood[3] = {};
    const std::string paths[3] = {fresh("single"), fresh("shared"), fresh("bulk")};
    for (int i = 0; i < 3; ++i) {
      WorkArea& a = open_target(paths[i], ways[i] == Way::Bulk ? Share::Exclusive : Share::Shared);
      op(a, ways[i]);
      if (int h = ws.find_alias("HOLDER")) ws.close(h);
      stood[i] = a.recno();
      orders[i] = walks(a);
      ws.close_all();
      for (const std::string& f : {paths[i] + "/T.cdx", paths[i] + "/X.cdx"}) {
        std::string err;
        auto ix = cdx::Index::open(f, cdx::Access::ReadOnly, &err);
        ASSERT_TRUE(ix) << err;
        EXPECT_EQ(ix->check(), "") << f;
      }
    }
    for (int i = 1; i < 3; ++i) {
      EXPECT_EQ(stood[0], stood[i]);
      EXPECT_EQ(orders[0], orders[i]);
      for (const char* f : {"T.dbf", "T.fpt"})
        EXPECT_TRUE(file_bytes(paths[0] + "/" + f) == file_bytes(paths[i] + "/" + f)) << f << " differs, way " << i;
    }
    EXPECT_NE(file_bytes(paths[0] + "/T.dbf"), file_bytes(pristine_ + "/T.dbf"));
  }

  std::string pristine_;
};

TEST_F(Bulk, AppendsGiveWhatRecordByRecordGives) {
  // Many records (every index made again) and few (the new keys put in one by one).
  struct Case {
    const char* what;
    const char* file;
    Transfer format;
    const char* for_cond;
    uint32_t next;
  };
  const Case cases[] = {
      {"a table of other fields", "S.dbf", Transfer::Table, "", 0},
      {"a table of other fields, FOR", "S.dbf", Transfer::Table, "VAL(CODE) > 8 .AND. OK", 0},
      {"a table of the same layout", "U.dbf", Transfer::Table, "", 0},
      {"a table of the same layout, two records", "U.dbf", Transfer::Table, "", 2},
      {"SDF", "U.txt", Transfer::Sdf, "", 0},
      {"SDF, FOR", "U.txt", Transfer::Sdf, "AMT > 400", 0},
      {"delimited", "U.csv", Transfer::Delimited, "", 0},
      {"delimited, one record", "U.csv", Transfer::Delimited, "CODE = 3", 0},
  };
  for (const Case& c : cases)
    same_every_way(c.what, [&](WorkArea& a, Way way) {
      if (way == Way::Records) hold_a_record(a);
      Scope s;
      if (*c.for_cond) s.for_cond = compiled(c.for_cond);
      s.next = c.next;
      const std::string src = fs::path(a.path()).parent_path() / c.file;
      TableStatus st = a.append_from(src, c.format, s);
      EXPECT_TRUE(st) << st.message;
      // A shared open ends with the last record appended locked, and the file lock released.
      if (a.shared()) {
        EXPECT_TRUE(a.record_locked(a.recno()));
        EXPECT_FALSE(a.file_locked());
      }
    });
}

// Right after a shared Append returns, another process reads every record appended, the last one
// too, and finds every tag exact: record by record (another open holds a record, so the file lock
// cannot be had) and in bulk.
TEST_F(Bulk, ASharedAppendHasEveryRecordInTheFileWhenItReturns) {
  for (Way way : {Way::Records, Way::SharedBulk})
  for (const auto& [file, format] : {std::pair{"U.dbf", Transfer::Table}, std::pair{"U.txt", Transfer::Sdf}}) {
    SCOPED_TRACE(std::string(file) + (way == Way::Records ? ", record by record" : ", in bulk"));
    const std::string path = fresh("now");
    WorkArea& a = open_target(path, Share::Shared);
    if (way == Way::Records) hold_a_record(a);
    ASSERT_TRUE(a.append_from(path + "/" + file, format, {}));
    const uint32_t count = a.record_count();
    ASSERT_EQ(count, 88u);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // What this process sees, from its own opens of the files.
      Workspace other;
      other.install();
      int code = 0;
      if (!other.open(path + "/T.dbf", Share::Shared) || !other.current().open_index(path + "/X.cdx")) ::_exit(10);
      WorkArea& b = other.current();
      if (b.record_count() != count) code |= 1;
      b.go_to(count);
      if (b.get(0).str().rfind("same \"", 0) != 0) code |= 2;  // the last source record's NAME
      for (int n = 1; n <= b.order_count(); ++n) {
        std::vector<uint32_t> walk = layer_walk(b, n);
        if (walk != model_walk(other, b.number(), model_of(b, n))) code |= 4;
        const TagModel m = model_of(b, n);
        if (std::find(walk.begin(), walk.end(), count) == walk.end() && m.cond.empty() && !m.unique) code |= 8;
      }
      if (other.has_notice()) code |= 16;
      ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ws.close_all();
  }
}

TEST_F(Bulk, ChangesGiveWhatRecordByRecordGives) {
  // A run that writes every record once, in turn, has its keys taken as it writes; the others
  // have the table read again for them.
  struct Case {
    const char* what;
    uint32_t every;  // the records changed: those whose number this divides
    bool again;      // then two records changed once more, by number
  };
  const Case cases[] = {{"every record once, in turn", 1, false},
                        {"every record, then two of them again", 1, true},
                        {"every third record", 3, false}};
  for (const Case& c : cases)
  same_every_way(std::string(c.what) + ": changes of keys, FOR results, memos and delete marks",
                 [&](WorkArea& a, Way way) {
    const bool bulk = way != Way::Records;
    if (a.shared()) {
      EXPECT_TRUE(a.lock_file());
    }
    if (bulk) {
      EXPECT_TRUE(a.begin_bulk());
    }
    Value v;
    for (a.go_top(); !a.eof(); a.skip(1)) {
      const uint32_t n = a.recno();
      if (n % c.every != 0) continue;
      ASSERT_TRUE(a.put(1, Value::number(a.get(1).num() * 1.1)));
      if (n % 3 == 0) {
        ASSERT_TRUE(a.put(0, Value::text("changed " + value_text(int(n), 23))));
      }
      if (n % 4 == 0) {
        ASSERT_TRUE(a.put(3, Value::logic(n % 8 == 0)));
      }
      if (n % 5 == 0) {
        ASSERT_TRUE(a.put(5, Value::number(double(n % 7))));
      }
      if (n % 6 == 0) {
        ASSERT_TRUE(a.write_memo(4, "new memo " + std::to_string(n)));
      }
      if (n % 7 == 0) {
        ASSERT_TRUE(a.set_deleted(n % 14 == 0));
      }
    }
    // Going back over records already changed in the run, by number.
    if (c.again) {
      a.go_to(5);
      ASSERT_TRUE(a.put(0, Value::text("again")));
      a.go_to(40);
      ASSERT_TRUE(a.put(0, Value::text("and again")));
    } else {
      a.go_to(40);
    }
    if (bulk) {
      TableStatus st = a.end_bulk();
      EXPECT_TRUE(st) << st.message;
    }
    a.unlock();
    EXPECT_EQ(a.recno(), 40u);
  });
  // A shared open runs in bulk only under the file lock.
  WorkArea& a = open_target(fresh("shared"), Share::Shared);
  EXPECT_FALSE(a.begin_bulk());
}

TEST_F(Bulk, ARecordReadAgainInARunShowsWhatTheRunWrote) {
  // Records written out of turn (each write puts out the one before), then read again by number,
  // forward and back.
  WorkArea& a = open_target(fresh("again"), Share::Exclusive);
  ASSERT_TRUE(a.begin_bulk());
  auto name = [&] {
    std::string t = a.get(0).str();
    return t.erase(t.find_last_not_of(' ') + 1);
  };
  const uint32_t written[] = {1, 3, 2, 7, 6, 40, 39};
  for (uint32_t n : written) {
    a.go_to(n);
    ASSERT_TRUE(a.put(0, Value::text("run " + std::to_string(n))));
  }
  for (uint32_t n = 1; n <= 48; ++n) {
    a.go_to(n);
    const bool changed = std::find(std::begin(written), std::end(written), n) != std::end(written);
    if (changed) EXPECT_EQ(name(), "run " + std::to_string(n)) << n;
    else EXPECT_EQ(name().rfind("name ", 0), 0u) << n;
  }
  EXPECT_TRUE(a.end_bulk());
  a.go_to(3);
  EXPECT_EQ(name(), "run 3");
}

// After a kill at any point of a bulk run, the next open leaves every order of every index file
// the run kept exact over the records on disk, each record listed once under the key it holds;
// when the kill fell inside the run the user is told that the table was being changed. Nothing
// of the run is left in the directory.
class BulkKill : public Bulk {
 protected:
  static inline std::vector<std::string> passed_;
  // The names of the fault points op passes, in turn, when it runs to its end (in this process).
  std::vector<std::string> fault_names(const std::function<void()>& op) {
    passed_.clear();
    set_fault_hook([](const char* point) { passed_.push_back(point); });
    op();
    set_fault_hook(nullptr);
    ws.install();  // op's own workspace took the evaluator's view
    return passed_;
  }
  int fault_points(const std::function<void()>& op) { return int(fault_names(op).size()); }

  static constexpr const char* kToldRun = "was being changed when its writer stopped";

  // A bulk change of every record's AMT (the order turned round) of the table at path with X.cdx
  // open, in a workspace of its own (a shared open takes the file lock); a failed step ends the
  // process.
  static std::function<void()> change_amounts(const std::string& path, Share share = Share::Exclusive) {
    return [path, share] {
      Workspace w;
      w.install();
      if (!w.open(path + "/T.dbf", share)) ::_exit(1);
      WorkArea& a = w.current();
      if (!a.open_index(path + "/X.cdx") || (share == Share::Shared && !a.lock_file()) || !a.begin_bulk())
        ::_exit(2);
      for (a.go_top(); !a.eof(); a.skip(1))
        if (!a.put(1, Value::number(999 - a.get(1).num()))) ::_exit(3);
      if (!a.end_bulk()) ::_exit(4);
    };
  }

  // Opens the table at path as the next user does (with X.cdx when with_x) and checks it; the
  // notice posted by the open ("" none).
  std::string check_next_open(const std::string& path, bool with_x) {
    auto st = ws.open(path + "/T.dbf");
    EXPECT_TRUE(st) << st.message;
    if (!st) return {};
    WorkArea& a = ws.current();
    std::string notice;
    while (ws.has_notice()) notice += ws.take_notice() + "\n";
    if (with_x) {
      EXPECT_TRUE(a.open_index(path + "/X.cdx"));
    }
    for (int o = 1; o <= a.order_count(); ++o) {
      const std::vector<uint32_t> walk = layer_walk(a, o);
      a.set_order(0);
      EXPECT_EQ(walk, model_walk(ws, a.number(), model_of(a, o))) << a.order_name(o);
    }
    EXPECT_EQ(ws.take_notice(), "");
    ws.close_all();
    for (const auto& e : fs::directory_iterator(path)) {
      const std::string name = e.path().filename().string();
      EXPECT_EQ(name.find(".dv"), std::string::npos) << name << " left behind";
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name << " left behind";
    }
    return notice;
  }
};

TEST_F(BulkKill, AppendOfManyPiecesOrOfFewRecordsLeavesEveryTagExact) {
  // A source of several pieces, so that the count is written more than once and the index files
  // are made again; and one of two records, which the tags take in place.
  make("pristine/BIG.dbf", kTarget);
  {
    WorkArea& b = ws.current();
    for (int i = 1; i <= 24000; ++i) {
      ASSERT_TRUE(b.append_blank());
      ASSERT_TRUE(b.put_text(0, "big " + value_text(i, 29)));
      ASSERT_TRUE(b.put_text(1, value_text(i, 31)));
      ASSERT_TRUE(b.put_text(5, std::to_string(i % 5000)));
      if (i % 1000 == 0) {
        ASSERT_TRUE(b.write_memo(4, "big memo " + std::to_string(i)));
      }
    }
    ws.close();
  }
  make("pristine/FEW.dbf", kTarget);
  add({"aaa few", "1.5", "20200101", "T", "few memo", "7"});
  add({"zzz few", "999", "", "F", "", "7"});
  ws.close();
  const uint32_t old_count = 48;
  for (const auto& [source, added] : {std::pair<std::string, uint32_t>{"BIG.dbf", 24000}, {"FEW.dbf", 2}}) {
    SCOPED_TRACE(source);
    int k = 1, told = 0;
    bool died = true;
    std::set<uint32_t> counts;
    for (; died; ++k) {
      SCOPED_TRACE("killed at point " + std::to_string(k));
      const std::string path = fresh("kill");
      died = run_killed(k, [&] {
        Workspace w;
        w.install();
        if (!w.open(path + "/T.dbf")) ::_exit(1);
        if (!w.current().append_from(path + "/" + source, Transfer::Table, {})) ::_exit(2);
      });
      const std::string notice = check_next_open(path, false);
      if (!notice.empty()) {
        EXPECT_NE(notice.find(kToldRun), std::string::npos) << notice;
        ++told;
      }
      ASSERT_TRUE(ws.open(path + "/T.dbf"));
      WorkArea& a = ws.current();
      const uint32_t count = a.record_count();
      counts.insert(count);
      ASSERT_GE(count, old_count);
      ASSERT_LE(count, old_count + added);
      // Every counted record holds what was appended to it.
      for (uint32_t n = old_count + 1; n <= count && added > 2; n += 997) {
        a.go_to(n);
        std::string want = "big " + value_text(int(n - old_count), 29);
        want.resize(12, ' ');
        EXPECT_EQ(a.get(0).str(), want) << n;
      }
      ws.close_all();
      if (!died) {
        EXPECT_EQ(count, old_count + added);
        EXPECT_EQ(notice, "");
      }
    }
    EXPECT_GT(told, 0) << "no kill fell inside the run";
    if (added > 2) {
      EXPECT_GT(counts.size(), 2u) << "the count was not seen between pieces";
    }
  }
}

TEST_F(BulkKill, ChangeOfAKeyFieldLeavesEveryTagExact) {
  std::vector<std::string> before, after;
  auto amounts = [&](const std::string& path) {
    std::vector<std::string> out;
    EXPECT_TRUE(ws.open(path + "/T.dbf"));
    WorkArea& a = ws.current();
    for (uint32_t n = 1; n <= a.record_count(); ++n) {
      a.go_to(n);
      out.push_back(std::string(a.raw(1)));
    }
    ws.close_all();
    return out;
  };
  auto change = [](const std::string& path) { return change_amounts(path); };
  before = amounts(fresh("kill"));
  const int points = fault_points(change(dir / "kill"));
  after = amounts(dir / "kill");
  ASSERT_NE(before, after);
  ASSERT_GT(points, 48);
  int told = 0;
  // Every point but the middle of the records' writes, where every fifth serves.
  for (int k = 1; k <= points + 1; k += k > 8 && k < points - 16 ? 5 : 1) {
    SCOPED_TRACE("killed at point " + std::to_string(k));
    const std::string path = fresh("kill");
    const bool died = run_killed(k, change(path));
    EXPECT_EQ(died, k <= points);
    const std::string notice = check_next_open(path, true);
    if (!notice.empty()) {
      EXPECT_NE(notice.find(kToldRun), std::string::npos) << notice;
      ++told;
    }
    const std::vector<std::string> now = amounts(path);
    for (size_t i = 0; i < now.size(); ++i)
      EXPECT_TRUE(now[i] == before[i] || now[i] == after[i]) << "record " << i + 1;
    if (!died) {
      EXPECT_EQ(notice, "");
    }
  }
  EXPECT_GT(told, 0) << "no kill fell between the records' writes and the new index";
}

// A run's mark whose index files are gone by the next open (nothing to make again, no rewrite set
// committed) goes at that open, which tells the user once; the open after it tells nothing more.
TEST_F(BulkKill, AMarkWhoseIndexFilesAreGoneGoesAtTheFirstOpen) {
  auto change = [](const std::string& path) { return change_amounts(path); };
  int left = 0;
  for (int k = 1; left < 3; ++k) {
    SCOPED_TRACE("killed at point " + std::to_string(k));
    const std::string path = fresh("kill");
    ASSERT_TRUE(run_killed(k, change(path))) << "no kill left the mark";
    if (RunMark::left_files(path + "/T.dbf").empty()) continue;
    ++left;
    fs::remove(path + "/T.cdx");
    fs::remove(path + "/X.cdx");
    std::string told;
    for (int open = 0; open < 2; ++open) {
      ASSERT_TRUE(ws.open(path + "/T.dbf"));
      EXPECT_EQ(ws.current().order_count(), 0);
      while (ws.has_notice()) told += ws.take_notice() + "\n";
      ws.close_all();
      EXPECT_FALSE(fs::exists(path + "/.T.dbf.dvintent"));
    }
    size_t at = told.find(kToldRun);
    EXPECT_NE(at, std::string::npos) << told;
    EXPECT_EQ(told.find(kToldRun, at + 1), std::string::npos) << told;
  }
}

// A shared bulk change killed while another copy keeps the table open: a new open, which cannot
// make the index files again while that copy holds the table, tells the user and neither walks
// nor writes them (the structural index stays closed, the other index file is refused); the
// first exclusive open once that copy has gone makes them again, and every tag is exact.
TEST_F(BulkKill, ASharedRunKilledBesideAnotherCopyLeavesItsIndexesUnusedUntilMadeAgain) {
  auto change = [](const std::string& path) { return change_amounts(path, Share::Shared); };
  int left = 0;
  for (int k = 1;; ++k) {
    SCOPED_TRACE("killed at point " + std::to_string(k));
    const std::string path = fresh("kill");
    ws.select(2);
    ASSERT_TRUE(ws.open(path + "/T.dbf", Share::Shared, "HOLDER"));
    ws.select(1);
    const bool died = run_killed(k, change(path));
    if (!died || RunMark::left_files(path + "/T.dbf").empty()) {
      ws.close_all();
      if (died) continue;
      break;
    }
    ++left;
    auto st = ws.open(path + "/T.dbf", Share::Shared);
    ASSERT_TRUE(st) << st.message;
    WorkArea& a = ws.current();
    EXPECT_NE(ws.take_notice().find("stay unused until the table is opened exclusive"), std::string::npos);
    EXPECT_EQ(ws.take_notice(), "");
    EXPECT_EQ(a.order_count(), 0);
    st = a.open_index(path + "/X.cdx");
    EXPECT_NE(st.message.find("stay unused until the table is opened exclusive"), std::string::npos);
    const std::string cdx = file_bytes(path + "/T.cdx");
    a.go_to(3);
    ASSERT_TRUE(a.lock_record());
    ASSERT_TRUE(a.put(0, Value::text("changed meanwhile")));
    ASSERT_TRUE(a.commit());
    a.unlock();
    EXPECT_TRUE(file_bytes(path + "/T.cdx") == cdx) << "the structural index was written";
    ws.close_all();
    EXPECT_NE(check_next_open(path, true).find(kToldRun), std::string::npos);
  }
  EXPECT_GT(left, 0) << "no kill fell inside the run";
}

// A shared bulk change killed at any point while another copy has the table open with a tag in
// use: that copy learns of it at its next use of the index files. Its walks in key order (on from
// the record it stood on, and from the top) give no record under a key of before and meet no
// damaged page: either the run had changed nothing yet or had made the indexes again (the walks
// are exact), or they give nothing and the user is told once that the indexes are out of date.
// Moves in record order and record writes go on, and leave the index files as they were; the
// first exclusive open once the copy has gone makes every tag exact. Among the kills: between the
// tags of the run's in-place rebuild, and halfway through the write of the changed records.
TEST_F(BulkKill, ACopyOpenBeforeASharedRunKilledStopsUsingItsIndexesAndIsToldOnce) {
  auto change = [](const std::string& path) { return change_amounts(path, Share::Shared); };
  const std::vector<std::string> points = fault_names(change(fresh("kill")));
  struct Kill {
    std::string what;
    std::function<bool(const std::string& path)> run;  // true: the run died
    bool more = false;  // on a table of more records than a page holds
  };
  std::vector<Kill> kills;
  for (size_t k = 1; k <= points.size() + 1; ++k)
    kills.push_back({k > points.size() ? "no kill" : "point " + std::to_string(k) + " (" + points[k - 1] + ")",
                     [k, change](const std::string& path) { return run_killed(int(k), change(path)); }});
  kills.push_back({"halfway through the records' write",
                   [change](const std::string& path) { return run_cut(1, change(path)); }, true});
  // More records, so that the write of the changed records spans several pages.
  auto grow = [&](const std::string& path) {
    WorkArea& a = open_target(path, Share::Exclusive);
    for (int i = 1; i <= 250; ++i) {
      ASSERT_TRUE(a.append_blank());
      ASSERT_TRUE(a.put_text(0, "more " + value_text(i, 41)));
      ASSERT_TRUE(a.put_text(1, value_text(i, 43) + ".5"));
      ASSERT_TRUE(a.put_text(5, std::to_string(i % 40)));
    }
    ws.close_all();
  };
  static constexpr const char* kUnused = "stay unused until the table is opened exclusive";
  int stale = 0, in_rebuild = 0;
  for (const Kill& kill : kills) {
    SCOPED_TRACE("killed at " + kill.what);
    const std::string path = fresh("kill");
    if (kill.more) grow(path);
    ws.select(2);
    ASSERT_TRUE(ws.open(path + "/T.dbf", Share::Shared, "HOLDER"));
    WorkArea& h = ws.current();
    ASSERT_TRUE(h.open_index(path + "/X.cdx"));
    const uint32_t count = h.record_count();
    std::vector<double> amounts;
    for (uint32_t n = 1; n <= count; ++n) {
      h.go_to(n);
      amounts.push_back(h.get(1).num());
    }
    int amt = 0;
    for (int n = 1; n <= h.order_count(); ++n)
      if (h.order_name(n) == "AMT") amt = n;
    ASSERT_GT(amt, 0);
    h.set_order(amt);
    h.go_top();
    h.skip(5);
    const uint32_t stood = h.recno();
    ws.select(1);
    const bool died = kill.run(path);
    EXPECT_EQ(died, kill.what != "no kill");

    // On from where it stood, then every order from the top.
    ws.select(2);
    std::vector<uint32_t> rest;
    for (h.skip(1); !h.eof() && rest.size() <= count; h.skip(1)) rest.push_back(h.recno());
    std::vector<std::string> told;
    while (ws.has_notice()) told.push_back(ws.take_notice());
    std::vector<std::vector<uint32_t>> walks;
    for (int n = 1; n <= h.order_count(); ++n) walks.push_back(layer_walk(h, n));
    while (ws.has_notice()) told.push_back(ws.take_notice());
    const bool unused = std::any_of(walks.begin(), walks.end(), [](const auto& w) { return w.empty(); });
    if (unused) {
      ++stale;
      EXPECT_TRUE(rest.empty());
      for (const auto& w : walks) EXPECT_TRUE(w.empty());
      ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
      EXPECT_NE(told[0].find(kUnused), std::string::npos) << told[0];
    } else {
      EXPECT_TRUE(told.empty()) << ::testing::PrintToString(told);
      for (int n = 1; n <= h.order_count(); ++n)
        EXPECT_EQ(walks[size_t(n - 1)], model_walk(ws, 2, model_of(h, n))) << h.order_name(n);
      // On from the entry it stood on: the records whose keys now come after that entry's.
      std::vector<uint32_t> after;
      const double was = amounts[stood - 1];
      for (uint32_t r : model_walk(ws, 2, model_of(h, amt))) {
        h.go_to(r);
        const double v = h.get(1).num();
        if (v > was || (v == was && r > stood)) after.push_back(r);
      }
      EXPECT_EQ(rest, after);
    }
    if (kill.what.find("index rebuild") != std::string::npos) {
      ++in_rebuild;
      EXPECT_TRUE(unused) << "a kill inside the rebuild left the indexes in use";
    }
    if (kill.more) {
      size_t changed = 0;
      for (uint32_t n = 1; n <= count; ++n) {
        h.go_to(n);
        changed += h.get(1).num() != amounts[n - 1];
      }
      EXPECT_GT(changed, 0u);
      EXPECT_LT(changed, count) << "the write was not cut";
      EXPECT_TRUE(unused);
    }

    // Record order and record writes go on; the index files stay as they are.
    const std::string cdx = file_bytes(path + "/T.cdx"), x = file_bytes(path + "/X.cdx");
    EXPECT_EQ(layer_walk(h, 0).size(), count);
    h.go_to(3);
    ASSERT_TRUE(h.lock_record());
    ASSERT_TRUE(h.put(0, Value::text("changed meanwhile")));
    ASSERT_TRUE(h.put(1, Value::number(4321.25)));
    ASSERT_TRUE(h.commit());
    h.unlock();
    if (unused) {
      EXPECT_TRUE(file_bytes(path + "/T.cdx") == cdx) << "the structural index was written";
      EXPECT_TRUE(file_bytes(path + "/X.cdx") == x) << "X.cdx was written";
      EXPECT_TRUE(layer_walk(h, amt).empty());
    }
    EXPECT_EQ(ws.take_notice(), "") << "told again";
    ws.close_all();
    check_next_open(path, true);
  }
  EXPECT_GT(stale, 0) << "no kill fell inside the run";
  EXPECT_GT(in_rebuild, 0) << "no kill fell inside the in-place rebuild";
}

// A copy that found its indexes out of date and then runs a bulk change of its own keeps the
// stopped run's mark, with the index files it does not have open: the exclusive open after it
// makes every one of them exact.
TEST_F(BulkKill, ARunOfACopyWhoseIndexesAreOutOfDateKeepsTheStoppedRunsMark) {
  const std::vector<std::string> points = fault_names(change_amounts(fresh("kill"), Share::Shared));
  const int k = int(points.size()) / 2;  // among the records' writes
  ASSERT_EQ(points[size_t(k - 1)], "write");
  const std::string path = fresh("kill");
  ws.select(2);
  ASSERT_TRUE(ws.open(path + "/T.dbf", Share::Shared, "HOLDER"));  // X.cdx not open
  WorkArea& h = ws.current();
  ws.select(1);
  ASSERT_TRUE(run_killed(k, change_amounts(path, Share::Shared)));
  ws.select(2);
  h.set_order(1);
  h.go_top();
  EXPECT_TRUE(h.eof());
  EXPECT_NE(ws.take_notice().find(kToldRun), std::string::npos);
  ASSERT_TRUE(h.lock_file());
  ASSERT_TRUE(h.begin_bulk());
  for (h.set_order(0), h.go_top(); !h.eof(); h.skip(1)) ASSERT_TRUE(h.put(1, Value::number(h.recno())));
  EXPECT_FALSE(h.end_bulk()) << "an index file out of date was made in place";
  h.unlock();
  ws.close_all();
  EXPECT_NE(check_next_open(path, true).find(kToldRun), std::string::npos);
}

}  // namespace
}  // namespace dv::test
