// Kills in the middle of whole-table rewrites: a child process runs the operation and dies at the
// k-th write, sync, rename or removal the layer reaches (k = 1, 2, ... until the operation ends
// before it). After each death the next open finds the table, its memo file and its index files
// all old or all new: every record value equal to one side, every index walking in order over
// exactly the table's records, and no temporary or intent file left behind.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <functional>
#include <map>
#include <set>
#include <string_view>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kill_util.h"
#include "platform/files.h"
#include "platform/table/cdx/cdx.h"
#include "platform/table/disk/fd_io.h"
#include "platform/table/disk/locks.h"
#include "support/table_orders.h"

namespace dv::test {
namespace {

namespace fs = std::filesystem;

// What a table holds: every record's deleted mark and field values, and per order its key and
// whether it walks in order over exactly the table's records.
struct Content {
  std::vector<std::string> records;
  std::vector<std::string> orders;
  bool operator==(const Content&) const = default;
};

// Tables made once in pristine/, copied afresh into work/ before each run.
class KillTest : public TableTest {
 protected:
  void SetUp() override {
    pristine_ = dir / "pristine";
    work_ = dir / "work";
    fs::create_directories(pristine_);
  }
  void fresh() {
    fs::remove_all(work_);
    fs::copy(pristine_, work_);
  }
  // Every record's deleted mark and field values, in record order.
  static std::vector<std::string> records(WorkArea& a) {
    std::vector<std::string> out;
    a.set_order(0);
    for (uint32_t n = 1; n <= a.record_count(); ++n) {
      a.go_to(n);
      std::string r = a.deleted() ? "*" : " ";
      for (int f = 0; f < a.field_count(); ++f) r += "|" + a.get(f).str();
      out.push_back(r);
    }
    return out;
  }
  // The records of table in work/ before child runs there to its end, and after.
  void before_after(const std::string& table, const std::function<void()>& child,
                    std::vector<std::string>& before, std::vector<std::string>& after) {
    fresh();
    ASSERT_TRUE(ws.open(work_ + "/" + table));
    before = records(ws.current());
    ws.close();
    ASSERT_FALSE(run_killed(0, child));
    ASSERT_TRUE(ws.open(work_ + "/" + table));
    after = records(ws.current());
    ws.close();
  }
  std::string pristine_, work_;
};

class CdxCrash : public KillTest {
 protected:
  void SetUp() override {
    KillTest::SetUp();
    make("pristine/T.dbf", {{"NAME", 'C', 20, 0}, {"NOTE", 'M', 10, 0}});
    for (int i = 1; i <= 60; ++i) add({"Name " + std::to_string((i * 37) % 100), "memo of " + std::to_string(i)}, i % 3 == 0);
    ASSERT_TRUE(ws.current().create_index(pristine_ + "/T", "NAME"));
    ASSERT_TRUE(ws.current().create_index(pristine_ + "/X", "SUBSTR(NAME,6,2)"));
    ws.close();
    make("pristine/S.dbf", {{"NAME", 'C', 20, 0}, {"NOTE", 'M', 10, 0}});
    for (int i = 1; i <= 25; ++i) add({"Other " + std::to_string(i), std::string(200, char('a' + i % 26))});
    ws.close();
  }

  Content read(bool with_x) {
    Content c;
    // From the parent directory, by a relative name, when from_parent_.
    const std::string was = fs::current_path();
    if (from_parent_) fs::current_path(dir.path());
    const std::string at = from_parent_ ? std::string("work") : work_;
    auto st = ws.open(at + "/T.dbf");
    fs::current_path(was);
    EXPECT_TRUE(st) << st.message;
    if (!st) return c;
    WorkArea& a = ws.current();
    if (with_x && fs::exists(work_ + "/X.cdx")) {
      EXPECT_TRUE(a.open_index(work_ + "/X.cdx"));
    }
    c.records = records(a);
    // A table without a structural index has none of an earlier table of its name beside it.
    if (!(a.table_flags() & 0x01)) {
      EXPECT_FALSE(find_existing(work_ + "/T.cdx")) << "the index of a table replaced is left";
    }
    for (int n = 1; n <= a.order_count(); ++n) {
      bool sound = layer_walk(a, n) == model_walk(ws, a.number(), {a.order_key(n)});
      c.orders.push_back(a.order_name(n) + ":" + a.order_key(n) + (sound ? "" : " (walk differs)"));
    }
    EXPECT_EQ(ws.take_notice(), "");
    ws.close();
    for (const auto& e : fs::directory_iterator(work_)) {
      std::string name = e.path().filename().string();
      EXPECT_EQ(name.find(".dvtmp"), std::string::npos) << name << " left behind";
      EXPECT_EQ(name.find(".dvintent"), std::string::npos) << name << " left behind";
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name << " left behind";
    }
    return c;
  }

  // Kills op at every point in turn; each time the files must hold the old or the new content.
  void kill_everywhere(const std::string& what, const std::function<void(Workspace&)>& op,
                       bool with_x) {
    fresh();
    const Content before = read(with_x);
    auto child = [&] {
      Workspace w;
      w.install();
      op(w);
    };
    ASSERT_FALSE(run_killed(0, child));
    const Content after = read(with_x);
    ASSERT_NE(before, after) << what;
    int k = 1;
    for (;; ++k) {
      fresh();
      bool died = run_killed(k, child);
      if (died && after_kill_) after_kill_();
      Content now = read(with_x);
      EXPECT_TRUE(now == before || now == after) << what << ": killed at point " << k;
      if (!died) break;
    }
    EXPECT_GT(k, 3) << what << ": too few points";
  }

  // Pack of T with X.cdx open.
  std::function<void(Workspace&)> pack_with_x() {
    return [this](Workspace& w) {
      ASSERT_TRUE(w.open(work_ + "/T.dbf"));
      ASSERT_TRUE(w.current().open_index(work_ + "/X.cdx"));
      ASSERT_TRUE(w.current().pack());
    };
  }
  // Every intent file in work/ rewritten by edit (its text in, the new text out).
  void edit_intents(const std::function<std::string(const std::string&)>& edit) {
    for (const auto& e : fs::directory_iterator(work_)) {
      if (e.path().filename().string().find(".dvintent") == std::string::npos) continue;
      std::ifstream in(e.path());
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      in.close();
      spit(e.path().string(), edit(text));
    }
  }

  bool from_parent_ = false;            // the next open runs in the parent of work/
  std::function<void()> after_kill_;    // what happens to the files between the kill and the open
};

TEST_F(CdxCrash, PackZapCopyAndIndexCreationAreAllOldOrAllNew) {
  kill_everywhere("pack", pack_with_x(), true);
  kill_everywhere("zap", [&](Workspace& w) {
    ASSERT_TRUE(w.open(work_ + "/T.dbf"));
    ASSERT_TRUE(w.current().open_index(work_ + "/X.cdx"));
    ASSERT_TRUE(w.current().zap());
  }, true);
  kill_everywhere("copy onto an existing table", [&](Workspace& w) {
    ASSERT_TRUE(w.open(work_ + "/S.dbf"));
    ASSERT_TRUE(w.current().copy_to(work_ + "/T.dbf", Transfer::Table, {}));
  }, false);
  kill_everywhere("create_index", [&](Workspace& w) {
    ASSERT_TRUE(w.open(work_ + "/T.dbf"));
    ASSERT_TRUE(w.current().create_index(work_ + "/T", "SUBSTR(NAME,7,1)+NAME"));
  }, false);
  kill_everywhere("create_index_tags", [&](Workspace& w) {
    ASSERT_TRUE(w.open(work_ + "/T.dbf"));
    const std::vector<IndexTag> tags = {{"FIRST", "LEFT(NAME,6)", "", true, false},
                                        {"DOWN", "NAME", ".NOT. DELETED()", false, true}};
    std::vector<std::string> dropped;
    ASSERT_TRUE(w.current().create_index_tags(work_ + "/T", tags, dropped));
  }, false);
}

// The rewrite pack, restructure (with memos) and copy onto a table: a writer killed while it ran
// in the table's own directory (naming the files relatively) is completed the same by an open
// from another directory.
TEST_F(CdxCrash, AnOpenFromAnotherDirectoryCompletesTheRewrite) {
  const std::string was = fs::current_path();
  struct Back {
    std::string to;
    ~Back() { fs::current_path(to); }
  } back{was};
  from_parent_ = true;
  kill_everywhere("pack", [&](Workspace& w) {
    fs::current_path(work_);
    ASSERT_TRUE(w.open("T.dbf"));
    ASSERT_TRUE(w.current().open_index("X.cdx"));
    ASSERT_TRUE(w.current().pack());
  }, true);
  kill_everywhere("restructure", [&](Workspace& w) {
    fs::current_path(work_);
    ASSERT_TRUE(w.open("T.dbf"));
    WorkArea& a = w.current();
    RestructurePlan plan;
    plan.fields = {{"NOTE", 'M', 10, 0}, {"NAME", 'C', 25, 0}};
    plan.sources = {{1, false}, {0, false}};
    plan.convert = [](int i, std::string_view old) { return i == 0 ? "was " + std::string(old) : std::string(old); };
    std::vector<IndexTag> tags;
    ASSERT_TRUE(a.index_file_tags("T.cdx", tags));
    plan.indexes = {{"T.cdx", tags}};
    std::vector<std::string> dropped;
    ASSERT_TRUE(a.restructure(plan, dropped));
    ASSERT_TRUE(dropped.empty());
  }, false);
  kill_everywhere("copy onto an existing table", [&](Workspace& w) {
    fs::current_path(work_);
    ASSERT_TRUE(w.open("S.dbf"));
    ASSERT_TRUE(w.current().copy_to("T.dbf", Transfer::Table, {}));
  }, false);
}

// An intent file written by an earlier version names its files relative to the writer's current
// directory ("work/.T.dbf.dvtmp..."): read from another directory, a temporary it names is found
// beside the intent file and never taken as renamed because its path does not lead to it.
TEST_F(CdxCrash, AnIntentWithPathsOfTheWritersDirectoryIsCompletedFromElsewhere) {
  after_kill_ = [&] {
    edit_intents([](const std::string& was) {
      std::istringstream in(was);
      std::string text, line;
      while (std::getline(in, line)) {
        if (line.rfind("rename ", 0) == 0) {
          const size_t tab = line.find('\t');
          line = "rename work/" + line.substr(7, tab - 7) + "\twork/" + line.substr(tab + 1);
        } else if (line.rfind("remove ", 0) == 0) {
          line = "remove work/" + line.substr(7);
        }
        text += line + "\n";
      }
      return text;
    });
  };
  kill_everywhere("pack", pack_with_x(), true);
}

// The writer's pid now belongs to a live process that is not the writer (pid 1 here, as after a
// reboot): it holds no writer's lock, so recovery goes ahead and the leftovers go.
TEST_F(CdxCrash, ALiveProcessWithTheWritersPidDoesNotStopRecovery) {
  after_kill_ = [&] {
    std::vector<std::pair<std::string, std::string>> moved;
    for (const auto& e : fs::directory_iterator(work_)) {
      const std::string name = e.path().filename().string();
      const size_t at = name.find(".dvtmp");
      if (at == std::string::npos) continue;
      const size_t dash = name.find('-', at);
      const std::string now = name.substr(0, at) + ".dvtmp1" + name.substr(dash);
      fs::rename(e.path(), work_ + "/" + now);
      moved.emplace_back(name, now);
    }
    edit_intents([&](std::string text) {
      for (const auto& [from, to] : moved)
        for (size_t p; (p = text.find(from)) != std::string::npos;) text.replace(p, from.size(), to);
      const size_t pid = text.find("pid ");
      text.replace(pid, text.find('\n', pid) - pid, "pid 1");
      return text;
    });
  };
  kill_everywhere("pack", pack_with_x(), true);
}

// A copy to a new table killed at any point: before its commit point nothing of it is left once
// any table of the directory is opened (or the directory is recovered at start-up); after it the
// new table is there, whole. A table the user makes under that name after the kill is never
// replaced by the killed copy.
TEST_F(CdxCrash, ACopyToANewTableIsWholeOrAbsentAndNeverReplacesALaterTable) {
  const std::string copy = work_ + "/N.dbf";
  auto child = [&] {
    Workspace w;
    w.install();
    ASSERT_TRUE(w.open(work_ + "/S.dbf"));
    ASSERT_TRUE(w.current().copy_to(copy, Transfer::Table, {}));
  };
  auto content = [&](const std::string& path) {
    EXPECT_TRUE(ws.open(path));
    std::vector<std::string> r = records(ws.current());
    ws.close();
    return r;
  };
  fresh();
  const std::vector<std::string> source = content(work_ + "/S.dbf");
  const std::vector<std::string> users = content(work_ + "/T.dbf");
  auto nothing_left = [&] {
    for (const auto& e : fs::directory_iterator(work_)) {
      const std::string name = e.path().filename().string();
      EXPECT_EQ(name.find(".dv"), std::string::npos) << name << " left behind";
    }
  };
  int k = 1, absent = 0, made = 0, users_kept = 0;
  for (bool died = true; died; ++k) {
    SCOPED_TRACE("killed at point " + std::to_string(k));
    fresh();
    died = run_killed(k, child);
    if (k % 2) {
      recover_directory(work_);
    } else {
      ASSERT_TRUE(ws.open(work_ + "/T.dbf"));
      ws.close();
    }
    if (fs::exists(copy)) {
      EXPECT_EQ(content(copy), source);
      made += died;
    } else {
      EXPECT_TRUE(died);
      ++absent;
    }
    nothing_left();
    // Killed again at the same point, then the user's own table of that name before any open.
    fresh();
    if (!run_killed(k, child)) continue;
    const bool pending = fs::exists(work_ + "/.N.dbf.dvintent");
    ::usleep(20000);  // the user comes later
    for (const char* ext : {".dbf", ".fpt"}) {
      fs::remove(work_ + "/N" + ext);
      fs::copy_file(work_ + "/T" + ext, work_ + "/N" + ext);
    }
    EXPECT_EQ(content(copy), users);
    while (ws.has_notice()) ws.take_notice();  // its structural index is not there
    users_kept += pending;
    nothing_left();
  }
  EXPECT_GT(absent, 0);
  EXPECT_GT(made, 0);
  EXPECT_GT(users_kept, 0) << "never killed while the copy's intent file was in place";
}

// A writer stopped (not killed) at any point of a pack: an open of another table of the directory
// by another process meanwhile leaves every temporary and intent file of the writer as they are
// (it neither removes them nor carries the intent out), and the writer's rewrite then ends whole.
TEST_F(CdxCrash, AStoppedWritersFilesAreLeftToIt) {
  auto files = [&] {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(work_)) {
      const std::string name = e.path().filename().string();
      if (name.find(".dv") != std::string::npos || name.find(".tmp") != std::string::npos) out.insert(name);
    }
    return out;
  };
  fresh();
  ASSERT_FALSE(run_killed(0, [&] {
    Workspace w;
    w.install();
    pack_with_x()(w);
  }));
  const Content after = read(true);
  int stopped_with_intent = 0;
  for (int k = 1;; ++k) {
    SCOPED_TRACE("stopped at point " + std::to_string(k));
    fresh();
    const pid_t pid = ::fork();
    if (pid == 0) {
      g_kill_at = k;
      g_reached = 0;
      set_fault_hook([](const char*) {
        if (++g_reached == g_kill_at) ::raise(SIGSTOP);
      });
      Workspace w;
      w.install();
      pack_with_x()(w);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
    if (WIFEXITED(status)) break;
    ASSERT_TRUE(WIFSTOPPED(status));
    const std::set<std::string> held = files();
    ASSERT_TRUE(ws.open(work_ + "/S.dbf"));
    ws.close();
    EXPECT_EQ(files(), held);
    stopped_with_intent += held.count(".T.dbf.dvintent");
    ::kill(pid, SIGCONT);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read(true), after);
  }
  EXPECT_GT(stopped_with_intent, 0);
}

// A rewrite killed between its renames, after which the user puts other files under its names
// before any open: the intent is dropped whole, never applied to them. Copy to a new table with
// memos, its table renamed already: the user replaces the table at once by one without memos, and
// no memo file appears beside it. Pack, its table renamed already: the user copies the old table
// back over it, and it keeps its own structural index.
TEST_F(CdxCrash, AnIntentIsNeverAppliedToFilesMadeOrChangedAfterTheKill) {
  const std::string plain = dir / "plain.dbf";
  ASSERT_TRUE(Workspace::create_table(plain, std::vector<FieldSpec>{{"NAME", 'C', 20, 0}}));
  auto remaining_temps = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(work_))
      n += e.path().filename().string().find(".dvtmp") != std::string::npos;
    return n;
  };
  // Fresh files, then op on table in a child killed at point k; whether it died.
  auto killed = [&](int k, const std::string& table, const std::function<void(WorkArea&)>& op) {
    fresh();
    return run_killed(k, [&] {
      Workspace w;
      w.install();
      ASSERT_TRUE(w.open(work_ + "/" + table));
      op(w.current());
    });
  };
  const std::string copy = work_ + "/N.dbf";
  int replaced = 0;
  for (int k = 1;; ++k) {
    SCOPED_TRACE("copy killed at point " + std::to_string(k));
    if (!killed(k, "S.dbf", [&](WorkArea& a) { ASSERT_TRUE(a.copy_to(copy, Transfer::Table, {})); }))
      break;
    if (!fs::exists(work_ + "/.N.dbf.dvintent") || !fs::exists(copy) || fs::exists(work_ + "/N.fpt"))
      continue;
    fs::remove(copy);
    fs::copy_file(plain, copy);
    ASSERT_TRUE(ws.open(work_ + "/T.dbf"));
    ws.close();
    EXPECT_FALSE(fs::exists(work_ + "/N.fpt"));
    EXPECT_EQ(file_bytes(copy), file_bytes(plain));
    EXPECT_EQ(remaining_temps(), 0);
    ++replaced;
  }
  EXPECT_GT(replaced, 0) << "never killed between the copy's renames";

  fresh();
  const Content before = read(false);
  int restored = 0;
  for (int k = 1;; ++k) {
    SCOPED_TRACE("pack killed at point " + std::to_string(k));
    if (!killed(k, "T.dbf", [](WorkArea& a) { ASSERT_TRUE(a.pack()); })) break;
    if (!fs::exists(work_ + "/.T.dbf.dvintent") || remaining_temps() == 0) continue;
    const bool packed = fs::file_size(work_ + "/T.dbf") != fs::file_size(pristine_ + "/T.dbf");
    fs::copy_file(pristine_ + "/T.dbf", work_ + "/T.dbf", fs::copy_options::overwrite_existing);
    const Content now = read(false);
    if (packed) {
      EXPECT_EQ(now, before);
      ++restored;
    }
  }
  EXPECT_GT(restored, 0) << "never killed between the pack's renames";
}

// Kills in the middle of a record's write: a changed record (its keys, FOR results and a unique
// key move) and an appended one. After each death the files open and their indexes are sound;
// every record is old or new (an appended one may still be blank); every order walks exactly the
// table's records in key order, or all but the record in flight, which the index then does not
// list at all (never under a key it does not hold): a walk from it ends, and the mismatch is told.
class CdxWritePath : public KillTest {
 protected:
  void SetUp() override {
    KillTest::SetUp();
    make("pristine/W.dbf", {{"NAME", 'C', 20, 0}, {"NOTE", 'M', 10, 0}});
    for (int i = 1; i <= 40; ++i) add({"Name " + std::to_string((i * 37) % 100), "memo " + std::to_string(i)});
    const std::vector<IndexTag> tags = {{"NAME", "NAME", "", false, false},
                                        {"LIVE", "SUBSTR(NAME,6,2)", ".NOT. DELETED()", false, false},
                                        {"FIRST", "LEFT(NAME,6)", "", true, false},
                                        {"DOWN", "NAME", "", false, true}};
    std::vector<std::string> dropped;
    ASSERT_TRUE(ws.current().create_index_tags(pristine_ + "/W", tags, dropped));
    ASSERT_TRUE(dropped.empty());
    ws.close();
  }

  // Runs op in a child killed at every point in turn and checks the files after each death.
  // inflight: the record being written.
  void kill_everywhere(const std::string& what, uint32_t inflight,
                       const std::function<void(WorkArea&)>& op, Share share = Share::Exclusive) {
    auto child = [&] {
      Workspace w;
      w.install();
      ASSERT_TRUE(w.open(work_ + "/W.dbf", share));
      op(w.current());
    };
    std::vector<std::string> before, after;
    before_after("W.dbf", child, before, after);
    if (HasFatalFailure()) return;
    ASSERT_GE(after.size(), inflight);
    int k = 1;
    int unlisted = 0;
    for (;; ++k) {
      fresh();
      const bool died = run_killed(k, child);
      SCOPED_TRACE(what + ": killed at point " + std::to_string(k));
      std::string err;
      auto ix = cdx::Index::open(work_ + "/W.cdx", cdx::Access::ReadOnly, &err);
      ASSERT_TRUE(ix) << err;
      EXPECT_EQ(ix->check(), "");
      ix.reset();
      ASSERT_TRUE(ws.open(work_ + "/W.dbf"));
      WorkArea& a = ws.current();
      const std::vector<std::string> now = records(a);
      ASSERT_TRUE(now.size() == before.size() || now.size() == after.size());
      for (size_t i = 0; i < now.size(); ++i) {
        if (i + 1 == inflight && i >= before.size()) {
          const std::string blank = " |" + std::string(20, ' ') + "|";
          EXPECT_TRUE(now[i] == after[i] || now[i] == blank) << now[i];
        } else if (i + 1 == inflight) {
          EXPECT_TRUE(now[i] == before[i] || now[i] == after[i]) << now[i];
        } else {
          EXPECT_EQ(now[i], i < before.size() ? before[i] : after[i]);
        }
      }
      bool missing = false;
      for (int n = 1; n <= a.order_count(); ++n) {
        TagModel model{a.order_key(n), a.order_for(n), n == 3, n == 4};
        const std::vector<uint32_t> got = layer_walk(a, n);
        if (got == model_walk(ws, a.number(), model)) continue;
        // Only the record in flight may be missing (from a unique tag too, where the next record
        // holding its key then stands for it).
        const std::string others = "RECNO() <> " + std::to_string(inflight);
        model.cond = model.cond.empty() ? others : "(" + model.cond + ") .AND. " + others;
        EXPECT_EQ(got, model_walk(ws, a.number(), model)) << a.order_name(n);
        missing = true;
      }
      EXPECT_EQ(ws.take_notice(), "");
      if (missing) {
        ++unlisted;
        // From the unlisted record a walk goes on and ends, and the mismatch is told.
        for (int n = 1; n <= a.order_count(); ++n) {
          a.set_order(n);
          a.go_to(inflight);
          size_t steps = 0;
          while (!a.eof() && steps <= now.size()) {
            a.skip(1);
            ++steps;
          }
          EXPECT_TRUE(a.eof()) << a.order_name(n);
        }
        EXPECT_NE(ws.take_notice().find("index does not match the table"), std::string::npos);
      }
      ws.close();
      if (!died) break;
    }
    EXPECT_GT(k, 4) << what << ": too few points";
    EXPECT_GT(unlisted, 0) << what << ": never killed between the entries";
  }
};

TEST_F(CdxWritePath, AChangedOrAppendedRecordIsAtWorstUnlisted) {
  kill_everywhere("changed record", 7, [](WorkArea& a) {
    a.set_order(1);
    a.go_to(7);
    ASSERT_TRUE(a.put(0, Value::text("Aaaa moved")));  // every key moves; FIRST takes a new key
    ASSERT_TRUE(a.set_deleted(true));                   // LIVE drops it
    a.skip(1);
    ASSERT_TRUE(a.commit());
  });
  kill_everywhere("changed key shared", 1, [](WorkArea& a) {
    a.go_to(1);  // "Name 37": the FIRST entry of "Name 3" passes to the next record holding it
    ASSERT_TRUE(a.put(0, Value::text("Zzzz")));
    ASSERT_TRUE(a.commit());
  });
  kill_everywhere("append", 41, [](WorkArea& a) {
    ASSERT_TRUE(a.append_blank());
    ASSERT_TRUE(a.put(0, Value::text("Name 50 new")));
    ASSERT_TRUE(a.put(1, Value::text("a new memo")));
    a.go_top();
    ASSERT_TRUE(a.commit());
  });
  // The record's memo changes with its fields (the new text fits in the old memo's block): the
  // record read after a kill has its old fields with its old memo, or its new ones with the new.
  for (const Share share : {Share::Shared, Share::Exclusive}) {
    kill_everywhere(share == Share::Shared ? "changed memo, shared" : "changed memo, exclusive", 7,
                    [](WorkArea& a) {
                      a.go_to(7);
                      ASSERT_TRUE(a.lock_record());
                      ASSERT_TRUE(a.put(1, Value::text("memo 7 changed")));
                      ASSERT_TRUE(a.put(0, Value::text("Aaaa moved")));
                      ASSERT_TRUE(a.commit());
                      a.unlock();
                    },
                    share);
  }
}

// Changes that touch no index entry wait in the table's buffer in an exclusive run. Each read of
// the run sees them, and commit, close and the rewrites put them in the file; a kill before that
// leaves each such record as it was, its index entries still right.
class CdxHeldWrites : public KillTest {
 protected:
  void SetUp() override {
    KillTest::SetUp();
    make("pristine/H.dbf", {{"NAME", 'C', 20, 0}, {"AMOUNT", 'N', 8, 2}});
    for (int i = 1; i <= 40; ++i) add({"Name " + std::to_string((i * 37) % 100), std::to_string(i)});
    ASSERT_TRUE(ws.current().create_index(pristine_ + "/H", "NAME"));
    ws.close();
  }
  // Record n's bytes as the file holds them now, past the deleted mark: NAME, then AMOUNT.
  static std::string on_disk(const std::string& table, uint32_t n) {
    std::ifstream in(table, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t header = uint8_t(bytes[8]) | size_t(uint8_t(bytes[9])) << 8;
    const size_t len = uint8_t(bytes[10]) | size_t(uint8_t(bytes[11])) << 8;
    const size_t off = header + (n - 1) * len + 1;
    return off + len - 1 <= bytes.size() ? bytes.substr(off, len - 1) : std::string();
  }
  static std::string image(const std::string& name, const std::string& amount) {
    std::string n = name;
    n.resize(20, ' ');
    return n + std::string(8 - amount.size(), ' ') + amount;
  }
  void sound(WorkArea& a) {
    EXPECT_EQ(layer_walk(a, 1), model_walk(ws, a.number(), {a.order_key(1)}));
    EXPECT_EQ(ws.take_notice(), "");
  }
};

TEST_F(CdxHeldWrites, EveryReadSeesThemAndCommitCloseAndRewritesWriteThem) {
  fresh();
  const std::string table = work_ + "/H.dbf";
  ASSERT_TRUE(ws.open(table));
  WorkArea& a = ws.current();
  a.set_order(1);
  for (uint32_t n : {3u, 11u, 19u}) {
    a.go_to(n);
    ASSERT_TRUE(a.put(1, Value::number(n + 0.5, 8, 2)));
  }
  a.go_to(1);
  // Held: the area reads the changes, an index walk meets no mismatch, the file has none yet.
  a.go_to(11);
  EXPECT_EQ(a.get(1).num(), 11.5);
  sound(a);
  EXPECT_EQ(on_disk(table, 3), image("Name 11", "3.00"));
  // A held record whose key then changes goes out at once with the key; its older image must
  // not follow it into the file.
  a.go_to(11);
  ASSERT_TRUE(a.put(0, Value::text("Aaaa moved")));
  a.go_to(19);
  ASSERT_TRUE(a.put(1, Value::number(19.75, 8, 2)));
  a.go_to(1);
  ASSERT_TRUE(a.commit());
  EXPECT_EQ(on_disk(table, 3), image("Name 11", "3.50"));
  EXPECT_EQ(on_disk(table, 11), image("Aaaa moved", "11.50"));
  EXPECT_EQ(on_disk(table, 19), image("Name 3", "19.75"));
  sound(a);

  // An index built while changes are held reads them.
  a.go_to(5);
  ASSERT_TRUE(a.put(1, Value::number(999, 8, 2)));
  a.go_to(1);
  ASSERT_TRUE(a.create_index(work_ + "/A", "AMOUNT"));
  a.set_order(a.order_count());
  a.go_bottom();
  EXPECT_EQ(a.recno(), 5u);
  EXPECT_EQ(ws.take_notice(), "");

  // Pack copies the held images; close writes them.
  a.go_to(2);
  ASSERT_TRUE(a.set_deleted(true));
  a.go_to(30);
  ASSERT_TRUE(a.put(1, Value::number(30.25, 8, 2)));
  a.go_to(1);
  ASSERT_TRUE(a.pack());
  EXPECT_EQ(on_disk(table, 29), image("Name 10", "30.25"));
  a.go_to(39);
  ASSERT_TRUE(a.put(1, Value::number(40.5, 8, 2)));
  a.go_to(1);
  ws.close();
  EXPECT_EQ(on_disk(table, 39), image("Name 80", "40.50"));
  ASSERT_TRUE(ws.open(table));
  sound(ws.current());
  ws.close();
}

TEST_F(CdxHeldWrites, AKillBeforeCommitLeavesEachRecordOldOrNew) {
  auto child = [&] {
    Workspace w;
    w.install();
    ASSERT_TRUE(w.open(work_ + "/H.dbf"));
    WorkArea& a = w.current();
    a.set_order(1);
    for (uint32_t n = 2; n <= 40; n += 3) {
      a.go_to(n);
      ASSERT_TRUE(a.put(1, Value::number(n * 2.0, 8, 2)));
    }
    a.go_top();
    ASSERT_TRUE(a.commit());
  };
  std::vector<std::string> before, after;
  before_after("H.dbf", child, before, after);
  if (HasFatalFailure()) return;
  int k = 1, all_old = 0;
  for (;; ++k) {
    fresh();
    const bool died = run_killed(k, child);
    SCOPED_TRACE("killed at point " + std::to_string(k));
    std::string err;
    auto ix = cdx::Index::open(work_ + "/H.cdx", cdx::Access::ReadOnly, &err);
    ASSERT_TRUE(ix) << err;
    EXPECT_EQ(ix->check(), "");
    ix.reset();
    ASSERT_TRUE(ws.open(work_ + "/H.dbf"));
    const std::vector<std::string> now = records(ws.current());
    ASSERT_EQ(now.size(), before.size());
    for (size_t i = 0; i < now.size(); ++i) EXPECT_TRUE(now[i] == before[i] || now[i] == after[i]) << now[i];
    if (died && now == before) ++all_old;
    sound(ws.current());
    ws.close();
    if (!died) break;
  }
  EXPECT_GT(all_old, 0) << "never killed while the changes were held";
  EXPECT_GT(k, 2);
}

// A large write of many records stopped at a page boundary (a kill in the middle of it): the
// write-behind buffer of an exclusive open at commit, and the held run of a bulk change, exclusive
// and shared. The next open finds every record old or new, never one half of each, and the
// index exact.
class CdxSplitWrite : public KillTest {
 protected:
  void SetUp() override {
    KillTest::SetUp();
    make("pristine/B.dbf", {{"NAME", 'C', 12, 0}, {"AMOUNT", 'N', 8, 2}, {"TEXT", 'C', 60, 0}});
    for (int i = 1; i <= 3000; ++i)
      add({"Name " + std::to_string((i * 37) % 1000), std::to_string(i), std::string(60, 'o')});
    ASSERT_TRUE(ws.current().create_index(pristine_ + "/B", "NAME"));
    ws.close();
  }
};

TEST_F(CdxSplitWrite, EveryRecordIsOldOrNew) {
  enum class Way { Behind, Bulk, SharedBulk };
  for (const Way way : {Way::Behind, Way::Bulk, Way::SharedBulk}) {
    SCOPED_TRACE(way == Way::Behind ? "write-behind" : way == Way::Bulk ? "bulk" : "shared bulk");
    auto child = [&] {
      Workspace w;
      w.install();
      ASSERT_TRUE(w.open(work_ + "/B.dbf", way == Way::SharedBulk ? Share::Shared : Share::Exclusive));
      WorkArea& a = w.current();
      if (way == Way::SharedBulk) {
        ASSERT_TRUE(a.lock_file());
      }
      if (way != Way::Behind) {
        ASSERT_TRUE(a.begin_bulk());
      }
      for (a.go_top(); !a.eof(); a.skip(1)) {
        ASSERT_TRUE(a.put(1, Value::number(a.get(1).num() * 2 + 0.25, 8, 2)));
        ASSERT_TRUE(a.put(2, Value::text(std::string(60, 'n'))));
      }
      if (way != Way::Behind) {
        ASSERT_TRUE(a.end_bulk());
      }
      ASSERT_TRUE(a.commit());
    };
    std::vector<std::string> before, after;
    before_after("B.dbf", child, before, after);
    if (HasFatalFailure()) return;
    int k = 1;
    for (;; ++k) {
      SCOPED_TRACE("cut in large write " + std::to_string(k));
      fresh();
      const bool died = run_cut(k, child);
      ASSERT_TRUE(ws.open(work_ + "/B.dbf"));
      WorkArea& a = ws.current();
      const std::vector<std::string> now = records(a);
      ASSERT_EQ(now.size(), before.size());
      int mixed = 0;
      for (size_t i = 0; i < now.size(); ++i) mixed += now[i] != before[i] && now[i] != after[i];
      EXPECT_EQ(mixed, 0);
      EXPECT_EQ(layer_walk(a, 1), model_walk(ws, a.number(), {a.order_key(1)}));
      while (ws.has_notice()) ws.take_notice();  // a bulk run was stopped: its index made again
      ws.close();
      for (const auto& e : fs::directory_iterator(work_))
        EXPECT_EQ(e.path().filename().string().find(".dv"), std::string::npos)
            << e.path().filename() << " left behind";
      if (!died) break;
    }
    EXPECT_GT(k, 1) << "no large write";
  }
}

int g_syncs = 0;
void count_sync(const char* point) {
  if (std::string_view(point) == "sync") ++g_syncs;
}
// The data syncs of each file, by file name.
std::map<std::string, int> g_file_syncs;
void count_file_sync(int fd) {
  ++g_file_syncs[fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).filename().string()];
}

// Neither run syncs anything per record or per append, only at commit (table with its memo
// file, index file), which syncs each of the three once.
TEST_F(CdxWritePath, SyncsOnlyAtCommitInBothModes) {
  struct Hook {
    Hook() {
      set_fault_hook(count_sync);
      g_sync_hook.store(count_file_sync);
    }
    ~Hook() {
      set_fault_hook(nullptr);
      g_sync_hook.store(nullptr);
    }
  } hook;
  const std::map<std::string, int> each_once = {{"W.cdx", 1}, {"W.dbf", 1}, {"W.fpt", 1}};
  ASSERT_TRUE(ws.open(pristine_ + "/W.dbf"));
  WorkArea& a = ws.current();
  a.set_order(1);
  g_syncs = 0;
  g_file_syncs.clear();
  a.go_top();
  for (int i = 0; i < 30; ++i, a.skip(1)) ASSERT_TRUE(a.put(0, Value::text("Changed " + std::to_string(i))));
  ASSERT_TRUE(a.append_blank());
  ASSERT_TRUE(a.put(0, Value::text("Added")));
  a.go_top();
  EXPECT_EQ(g_syncs, 0);
  ASSERT_TRUE(a.put(0, Value::text("Changed again")));
  ASSERT_TRUE(a.put(1, Value::text("a memo changed")));
  EXPECT_TRUE(g_file_syncs.empty());
  ASSERT_TRUE(a.commit());
  EXPECT_EQ(g_syncs, 2);  // the table with its memo file, the index file
  EXPECT_EQ(g_file_syncs, each_once);
  ws.close();

  ASSERT_TRUE(ws.open(pristine_ + "/W.dbf", Share::Shared));
  WorkArea& s = ws.current();
  g_syncs = 0;
  g_file_syncs.clear();
  s.go_to(3);
  ASSERT_TRUE(s.lock_record());
  ASSERT_TRUE(s.put(0, Value::text("Shared change")));
  s.skip(1);
  ASSERT_TRUE(s.append_blank());
  ASSERT_TRUE(s.put(0, Value::text("Shared append")));
  s.go_top();
  ASSERT_TRUE(s.lock_record());
  ASSERT_TRUE(s.put(1, Value::text("a shared memo")));
  s.unlock();
  EXPECT_EQ(g_syncs, 0);
  EXPECT_TRUE(g_file_syncs.empty());
  ASSERT_TRUE(s.commit());
  EXPECT_EQ(g_syncs, 2);
  EXPECT_EQ(g_file_syncs, each_once);
  ws.close();
}

// Leftovers of a process that died while writing are removed by the next open of any table of
// their directory, whoever has their pid now; those of a writer that still runs stay (it holds
// its lock on the directory, and on its intent file), and so does a work file in use.
TEST_F(CdxCrash, LeftoverTemporariesGoAtTheNextOpen) {
  fresh();
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const std::string gone = work_ + "/.T.dbf.dvtmp" + std::to_string(dead) + "-abcdef";
  const std::string gone_ix = gone + ".tmp" + std::to_string(dead) + "_0";
  const std::string reused = work_ + "/.T.dbf.dvtmp1-abcdef";  // pid 1 runs, but wrote nothing
  const std::string other = work_ + "/.S.dbf.dvtmp" + std::to_string(dead) + "-abcdef";
  const std::string alive = work_ + "/.T.dbf.dvtmp" + std::to_string(::getpid()) + "-abcdef";
  // A live writer: this process, holding its lock on the directory and on an intent file.
  const std::string live_temp = work_ + "/.S.dbf.dvtmp" + std::to_string(::getpid()) + "-ghijkl";
  const std::string live_intent = work_ + "/.S.dbf.dvintent";
  const int dir_fd = ::open(work_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(lock::try_lock(dir_fd, uint64_t(::getpid()), 1, lock::Kind::Read));
  for (const auto& p : {gone, gone_ix, reused, other, alive, live_temp}) spit(p, "x");
  spit(live_intent, "DEVUDE REWRITE 1\npid 1\nrename .S.dbf.dvtmp" + std::to_string(::getpid()) +
                        "-ghijkl\tS.dbf\nend\n");
  const int intent_fd = ::open(live_intent.c_str(), O_RDWR);
  ASSERT_TRUE(lock::try_lock(intent_fd, 0, 0, lock::Kind::Write));
  // The structure editor's work file: one held open exclusive stays, one that is not goes.
  register_work_file("kkyytttt.ext");
  ASSERT_TRUE(Workspace::create_structure_table(work_ + "/kkyytttt.ext"));
  const std::string other_dir = dir / "elsewhere";
  fs::create_directories(other_dir);
  {
    DirectoryLock guard(other_dir);  // as the editor makes and opens it
    ASSERT_TRUE(Workspace::create_structure_table(other_dir + "/KKYYTTTT.EXT"));
    ws.select(2);
    ASSERT_TRUE(ws.open(other_dir + "/KKYYTTTT.EXT"));
    ws.select(1);
  }

  ASSERT_TRUE(ws.open(work_ + "/T.dbf"));
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_FALSE(fs::exists(gone_ix));
  EXPECT_FALSE(fs::exists(reused));
  EXPECT_FALSE(fs::exists(other));  // another table's, in the same directory
  EXPECT_FALSE(fs::exists(work_ + "/kkyytttt.ext"));
  EXPECT_TRUE(fs::exists(alive));
  EXPECT_TRUE(fs::exists(live_temp));
  EXPECT_TRUE(fs::exists(live_intent));
  ws.close();
  recover_directory(other_dir);
  EXPECT_TRUE(fs::exists(other_dir + "/KKYYTTTT.EXT"));

  // The writer ends without removing its intent file: the next open carries it out.
  ::close(intent_fd);
  ASSERT_TRUE(ws.open(work_ + "/T.dbf"));
  EXPECT_FALSE(fs::exists(live_intent));
  EXPECT_FALSE(fs::exists(live_temp));
  EXPECT_EQ(file_bytes(work_ + "/S.dbf"), "x");
  ::close(dir_fd);
  ws.close_all();
  recover_directory(other_dir);
  EXPECT_FALSE(fs::exists(other_dir + "/KKYYTTTT.EXT"));
}

}  // namespace
}  // namespace dv::test
