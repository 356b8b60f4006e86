// Two processes changing one index file at the same time through the index-update lock, and the
// lock refusing a second writer.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>

#include "cdx_test_util.h"

namespace {

using namespace cdxtest;

struct Rec {
  std::string c, n, d;
};

// What the table layer does after opening: tell each tag the type of its key expression.
std::unique_ptr<Index> open_typed(const std::string& path) {
  std::string err;
  auto ix = Index::open(path, Access::Shared, &err);
  if (ix) {
    ix->set_key_type(0, KeyType::Character);
    ix->set_key_type(1, KeyType::Numeric);
    ix->set_key_type(2, KeyType::Date);
  }
  return ix;
}

void make_file(const std::string& path) {
  IndexWriter w(path);
  const std::pair<const char*, int> tags[] = {{"CNAME", 16}, {"NVALUE", 8}, {"DDAY", 8}};
  for (auto [name, len] : tags) {
    KeySorter none(len);
    ASSERT_TRUE(w.add_tag(tag_spec(name, len, len == 16 ? KeyType::Character : KeyType::Numeric), none));
  }
  ASSERT_TRUE(w.commit());
}

// One worker's appends, key changes and removals on its own records (every record number
// congruent to `parity` modulo 2). With ix null it only replays the model. Returns false when a
// change failed.
bool work(Index* ix, uint32_t seed, uint32_t parity, int ops, std::map<uint32_t, Rec>* model) {
  std::mt19937 rng(seed);
  auto fresh = [&] {
    return Rec{dv::cdx::key_char("N" + std::to_string(rng() % 300), 16),
               dv::cdx::key_number(double(int(rng() % 2001) - 1000) / 4),
               dv::cdx::key_date(2415021 + rng() % 5000)};
  };
  auto keys = [](const Rec& r) { return std::vector<std::string>{r.c, r.n, r.d}; };
  uint32_t next = 2 + parity;
  for (int op = 0; op < ops; ++op) {
    int what = int(rng() % 10);
    if (ix && !ix->begin_update()) return false;
    if (what < 5 || model->size() < 5) {
      Rec r = fresh();
      auto k = keys(r);
      for (int t = 0; t < 3; ++t)
        if (ix && !ix->insert(t, k[size_t(t)], next)) return false;
      (*model)[next] = r;
      next += 2;
    } else {
      auto it = model->begin();
      std::advance(it, rng() % model->size());
      auto old = keys(it->second);
      if (what < 9) {
        it->second = fresh();
        auto now = keys(it->second);
        for (int t = 0; t < 3; ++t)
          if (ix && (!ix->remove(t, old[size_t(t)], it->first) ||
                     !ix->insert(t, now[size_t(t)], it->first)))
            return false;
      } else {
        for (int t = 0; t < 3; ++t)
          if (ix && !ix->remove(t, old[size_t(t)], it->first)) return false;
        model->erase(it);
      }
    }
    if (ix && !ix->end_update()) return false;
  }
  return true;
}

TEST(CdxShared, TwoProcessesChangingOneFileKeepEveryTagExact) {
  TempDir dir;
  std::string path = dir / "SHARED.cdx";
  make_file(path);
  const int kOps = 3000;
  std::vector<pid_t> kids;
  for (uint32_t parity = 0; parity < 2; ++parity) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto ix = open_typed(path);
      // The test is about exact tags, not about waiting: a machine busy with other tests may
      // keep one writer from the lock for longer than the usual wait.
      if (ix) ix->set_lock_wait(std::chrono::seconds(120));
      std::map<uint32_t, Rec> model;
      bool ok = ix && work(ix.get(), 1000 + parity, parity, kOps, &model);
      _exit(ok ? 0 : 1);
    }
    kids.push_back(pid);
  }
  // Meanwhile this process reads: walks never fail, whatever the others are doing.
  {
    auto reader = open_typed(path);
    ASSERT_TRUE(reader);
    for (int round = 0; round < 20; ++round) {
      dv::cdx::Cursor c(*reader, round % 3);
      for (bool on = c.first(); on;) on = c.next();
      ASSERT_EQ(c.error(), "");
    }
  }
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::map<uint32_t, Rec> model;
  for (uint32_t parity = 0; parity < 2; ++parity) {
    std::map<uint32_t, Rec> own;
    work(nullptr, 1000 + parity, parity, kOps, &own);
    model.insert(own.begin(), own.end());
  }
  auto ix = open_typed(path);
  ASSERT_TRUE(ix);
  for (int t = 0; t < 3; ++t) {
    std::vector<Entry> want;
    for (auto& [r, rec] : model) want.emplace_back(t == 0 ? rec.c : t == 1 ? rec.n : rec.d, r);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(walk(*ix, t), want) << "tag " << t;
  }
  EXPECT_EQ(ix->check(true), "");
}

TEST(CdxShared, AWriterWaitsForTheLockThenReportsBusy) {
  TempDir dir;
  std::string path = dir / "LOCK.cdx";
  make_file(path);
  int to_child[2], to_parent[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(to_parent), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto ix = open_typed(path);
    char c = ix && ix->begin_update() ? 'L' : 'E';
    if (write(to_parent[1], &c, 1) != 1) _exit(2);
    if (read(to_child[0], &c, 1) != 1) _exit(2);  // hold the lock until told
    bool ok = ix->insert(0, dv::cdx::key_char("CHILD", 16), 1) && ix->end_update();
    _exit(ok ? 0 : 1);
  }
  char c = 0;
  ASSERT_EQ(read(to_parent[0], &c, 1), 1);
  ASSERT_EQ(c, 'L');
  auto ix = open_typed(path);
  ASSERT_TRUE(ix);
  ix->set_lock_wait(std::chrono::milliseconds(50));
  auto st = ix->insert(0, dv::cdx::key_char("PARENT", 16), 2);
  EXPECT_FALSE(st.ok);
  EXPECT_TRUE(st.busy);
  EXPECT_NE(st.message.find(path), std::string::npos);
  ASSERT_EQ(write(to_child[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ix->set_lock_wait(std::chrono::seconds(10));
  ASSERT_TRUE(ix->insert(0, dv::cdx::key_char("PARENT", 16), 2));
  // The child's entry, written under its lock, is seen here after the change counter moved.
  EXPECT_EQ(walk(*ix, 0), (std::vector<Entry>{{dv::cdx::key_char("CHILD", 16), 1},
                                              {dv::cdx::key_char("PARENT", 16), 2}}));
  for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) close(fd);
}

}  // namespace
