// Key sorting within a memory budget: pairs beyond it go to scratch files as sorted runs, which
// the writers merge with the pairs still in memory. Budgets of a few KB here stand for the
// program's hundreds of MB.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <numeric>
#include <random>

#include "cdx_test_util.h"

namespace {

using namespace cdxtest;

// Scratch files as the table layer makes them: named in dir, the name removed at once. Counts
// them in made.
dv::cdx::ScratchFile scratch_in(const TempDir& dir, int& made) {
  return [&dir, &made] {
    const std::string path = dir / ("run" + std::to_string(made));
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      ::unlink(path.c_str());
      ++made;
    }
    return fd;
  };
}

size_t open_files() {
  return size_t(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

// What next() gives from rewind() on.
std::vector<Entry> merged(KeySorter& keys) {
  std::vector<Entry> out;
  keys.rewind();
  const size_t kl = size_t(keys.key_len());
  while (const uint8_t* p = keys.next()) {
    const uint32_t rec = uint32_t(p[kl]) << 24 | uint32_t(p[kl + 1]) << 16 | uint32_t(p[kl + 2]) << 8 | p[kl + 3];
    out.emplace_back(std::string(reinterpret_cast<const char*>(p), kl), rec);
  }
  return out;
}

// Budget of 1 byte: the sorter's smallest array, 1,024 pairs.
constexpr size_t kTiny = 1;
constexpr size_t kArray = 1024;

TEST(CdxKeySorter, BeyondItsBudgetSortsRunsAndMergesThem) {
  struct Case {
    const char* what;
    int key_len;
    std::function<std::string(std::mt19937&, uint32_t)> key;
  };
  const std::vector<Case> cases = {
      {"logicals", 1, [](std::mt19937& rng, uint32_t) { return std::string(1, rng() % 2 ? 'T' : 'F'); }},
      {"numbers", 8, [](std::mt19937& rng, uint32_t) { return key_number(double(int(rng() % 2001) - 1000)); }},
      {"names, duplicates across runs", 20,
       [](std::mt19937& rng, uint32_t) { return key_char("NAME " + std::to_string(rng() % 300), 20); }},
      {"already ascending", 12, [](std::mt19937&, uint32_t r) { return key_char(std::to_string(100000 + r), 12); }},
      {"descending", 12, [](std::mt19937&, uint32_t r) { return key_char(std::to_string(900000 - r), 12); }},
      {"long keys", 240, [](std::mt19937& rng, uint32_t) { return std::string(230, 'k') + key_char(std::to_string(rng() % 97), 10); }},
  };
  for (const Case& c : cases)
    for (size_t n : {kArray, kArray + 1, 3 * kArray, 7 * kArray + 13})
      for (bool in_order : {true, false}) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(n) + (in_order ? " in record order" : " shuffled"));
        TempDir dir;
        int made = 0;
        std::mt19937 rng(uint32_t(n) * 31 + uint32_t(c.key_len));
        std::vector<uint32_t> recs(n);
        std::iota(recs.begin(), recs.end(), 1u);
        if (!in_order) std::shuffle(recs.begin(), recs.end(), rng);
        std::vector<Entry> model;
        const size_t open_before = open_files();
        {
          KeySorter keys(c.key_len, kTiny, scratch_in(dir, made));
          keys.reserve(n);
          for (uint32_t r : recs) {
            const std::string k = c.key(rng, r);
            keys.add(k.data(), r);
            model.emplace_back(k, r);
          }
          std::sort(model.begin(), model.end());
          keys.sort();
          EXPECT_EQ(keys.size(), n);
          EXPECT_EQ(keys.spilled(), n > kArray);
          EXPECT_EQ(size_t(made), (n - 1) / kArray);
          ASSERT_EQ(merged(keys), model);
          ASSERT_EQ(merged(keys), model);  // read again from the start
        }
        EXPECT_EQ(open_files(), open_before);  // the runs' files went with the sorter
      }
}

TEST(CdxKeySorter, WithoutScratchFilesKeepsEverythingInMemory) {
  KeySorter keys(8, kTiny, [] { return -1; });
  std::vector<Entry> model;
  std::mt19937 rng(3);
  for (uint32_t r = 1; r <= 5000; ++r) {
    const std::string k = key_number(double(rng() % 700));
    keys.add(k.data(), r);
    model.emplace_back(k, r);
  }
  std::sort(model.begin(), model.end());
  keys.sort();
  EXPECT_FALSE(keys.spilled());
  for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(keys.recno(i), model[i].second) << i;
  EXPECT_EQ(merged(keys), model);
}

// A file written from merged runs is the file written from one array, byte for byte: unique tags
// keep the first record of a key whose pairs lie in several runs.
TEST(CdxCreate, TagsFromMergedRunsAreTheTagsFromOneArray) {
  TempDir dir;
  int made = 0;
  const TagSpec name = tag_spec("NAME", 20, KeyType::Character);
  const TagSpec city = tag_spec("CITY", 12, KeyType::Character, false, /*unique=*/true);
  const TagSpec amount = tag_spec("AMOUNT", 8, KeyType::Numeric, /*descending=*/true);
  auto write = [&](const std::string& path, bool runs) {
    auto sorter = [&](int kl) {
      return runs ? std::make_unique<KeySorter>(kl, kTiny, scratch_in(dir, made)) : std::make_unique<KeySorter>(kl);
    };
    auto n = sorter(20), c = sorter(12), a = sorter(8);
    std::mt19937 rng(11);
    for (uint32_t r = 1; r <= 9000; ++r) {
      n->add(key_char("N" + std::to_string(rng() % 4000), 20).data(), r);
      c->add(key_char("CITY" + std::to_string(rng() % 40), 12).data(), r);
      a->add(key_number(double(int(rng() % 5000) - 2500) / 4).data(), r);
    }
    IndexWriter w(path);
    ASSERT_TRUE(w.add_tag(name, *n));
    ASSERT_TRUE(w.add_tag(city, *c));
    ASSERT_TRUE(w.add_tag(amount, *a));
    ASSERT_TRUE(w.commit());
    EXPECT_EQ(n->spilled(), runs);
  };
  write(dir / "ONE.CDX", false);
  write(dir / "RUNS.CDX", true);
  EXPECT_EQ(made, 3 * 8);
  EXPECT_EQ(read_bytes(dir / "RUNS.CDX"), read_bytes(dir / "ONE.CDX"));
  std::string err;
  auto ix = Index::open(dir / "RUNS.CDX", Access::ReadOnly, &err);
  ASSERT_TRUE(ix) << err;
  for (int t = 0; t < ix->tag_count(); ++t)
    if (ix->tag(t).name == "CITY") {
      EXPECT_EQ(walk(*ix, t).size(), 40u);  // one entry a key
    }
}

}  // namespace
