// What other programs sharing an index file rely on: the index-update lock at byte 0x7FFFFFFE
// (checked by an independent probe process), the change counter raised by every writer, and a
// reader's cursor that follows another process's splits and freed pages.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include "cdx_test_util.h"
#include "support/lock_probe.h"

namespace {

using namespace cdxtest;

constexpr uint64_t kUpdateLock = 0x7FFFFFFE;

std::string key_of(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "K%06d", i);
  return key_char(buf, 12);
}

// A file with one character tag holding the given keys (record number = i + 1).
void make_file(const std::string& path, const std::vector<int>& keys) {
  IndexWriter w(path);
  KeySorter s(12);
  for (int i : keys) s.add(key_of(i).data(), uint32_t(i + 1));
  ASSERT_TRUE(w.add_tag(tag_spec("NAME", 12, KeyType::Character), s));
  ASSERT_TRUE(w.commit());
}

std::unique_ptr<Index> open_shared(const std::string& path) {
  std::string err;
  auto ix = Index::open(path, Access::Shared, &err);
  EXPECT_TRUE(ix) << err;
  if (ix) ix->set_key_type(0, KeyType::Character);
  return ix;
}

// The change counter as the file holds it (bytes 8-11, big-endian), read past our own mapping.
uint32_t counter_on_disk(const std::string& path) {
  auto b = read_bytes(path);
  return uint32_t(b[8]) << 24 | uint32_t(b[9]) << 16 | uint32_t(b[10]) << 8 | b[11];
}

TEST(CdxOtherProcesses, UpdateLockByteAndChangeCounter) {
  dv::test::LockProbe probe;
  if (!probe.available()) GTEST_SKIP() << "/usr/bin/python3 is missing";
  TempDir dir;
  std::string path = dir / "U.cdx";
  make_file(path, {1, 2, 3});
  auto ix = open_shared(path);
  ASSERT_TRUE(ix);
  ix->set_lock_wait(std::chrono::milliseconds(50));

  // Another program holds the update lock: we wait, then report busy and change nothing.
  const uint32_t before = counter_on_disk(path);
  ASSERT_TRUE(probe.hold(path, kUpdateLock));
  auto st = ix->insert(0, key_of(10), 11);
  EXPECT_FALSE(st.ok);
  EXPECT_TRUE(st.busy);
  probe.release(path, kUpdateLock);
  EXPECT_EQ(counter_on_disk(path), before);

  // Our update holds exactly that byte, and leaves the counter raised in the file when it ends.
  ASSERT_TRUE(ix->begin_update());
  EXPECT_TRUE(probe.locked(path, kUpdateLock));
  EXPECT_FALSE(probe.locked(path, kUpdateLock - 1));
  // The byte after it is the use byte: read-locked for as long as the file is open.
  EXPECT_TRUE(probe.locked(path, kUpdateLock + 1));
  EXPECT_FALSE(probe.locked(path, kUpdateLock + 1, 1, true));
  ASSERT_TRUE(ix->insert(0, key_of(10), 11));
  ASSERT_TRUE(ix->end_update());
  EXPECT_FALSE(probe.locked(path, kUpdateLock));
  const uint32_t after = counter_on_disk(path);
  EXPECT_NE(after, before);
  ASSERT_TRUE(ix->remove(0, key_of(10), 11));
  EXPECT_NE(counter_on_disk(path), after);
}

// One process stands in the middle of a tag; another removes the keys behind it (freeing pages)
// and inserts many keys ahead of it (splitting pages, reusing the freed ones). The first then walks
// on: every key after its position once, in order, and nothing else.
TEST(CdxOtherProcesses, ACursorFollowsSplitsAndFreedPagesOfAnotherProcess) {
  TempDir dir;
  std::string path = dir / "W.cdx";
  std::vector<int> evens;
  for (int i = 0; i < 4000; i += 2) evens.push_back(i);
  make_file(path, evens);
  auto ix = open_shared(path);
  ASSERT_TRUE(ix);
  Cursor c(*ix, 0);
  ASSERT_TRUE(c.first());
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(c.next());
  ASSERT_EQ(std::string(c.key()), key_of(2000));

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto other = open_shared(path);
    bool ok = other != nullptr;
    if (ok) other->set_lock_wait(std::chrono::seconds(30));
    for (int i = 0; ok && i < 1990; i += 2) ok = bool(other->remove(0, key_of(i), uint32_t(i + 1)));
    for (int i = 2001; ok && i < 6000; i += 2) ok = bool(other->insert(0, key_of(i), uint32_t(i + 1)));
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::vector<std::string> want;
  for (int i = 2001; i < 6000; ++i)
    if (i % 2 == 1 || i < 4000) want.push_back(key_of(i));
  std::vector<std::string> got;
  while (c.next()) {
    got.emplace_back(c.key());
    ASSERT_LE(got.size(), want.size() + 10) << "the walk does not end";
  }
  EXPECT_EQ(c.error(), "");
  EXPECT_EQ(got, want);
  EXPECT_EQ(ix->check(), "");
}

}  // namespace
