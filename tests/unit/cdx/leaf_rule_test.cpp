// Leaf pages never take bytes that the previous key does not store: keys with leading, inner and
// trailing blanks (BLANKS' tags rebuilt, and random upkeep of such keys) read back from the stored
// bytes alone, and by Perl's XBase::Index, exactly as the records give them.
#include <gtest/gtest.h>

#include <random>

#include "cdx_test_util.h"
#include "support/cdx_leaves.h"
#include "support/command.h"

namespace {

using namespace cdxtest;
using dv::test::command_output;
using dv::test::read_leaves;

bool have_reader() { return std::system("command -v index_dump >/dev/null 2>&1") == 0; }

// What the reader prints for a character tag.
std::string index_dump(const std::string& path, const std::string& tag) {
  return command_output("index_dump -type=char '" + path + "' " + tag + " 2>&1");
}

// The stored keys of a tag equal want and keep the rule.
void expect_leaves(const std::string& path, const std::string& tag, const std::vector<Entry>& want) {
  SCOPED_TRACE(path + " " + tag);
  auto got = read_leaves(path, tag);
  ASSERT_EQ(got.error, "");
  EXPECT_EQ(got.faults, std::vector<std::string>{});
  EXPECT_EQ(got.entries, want);
}

TEST(CdxLeafRule, RebuiltBlankTagsStoreEverySharedByte) {
  Dbf d(fixture("BLANKS.dbf"));
  TempDir dir;
  std::string ours = dir / "BLANKS.cdx";
  struct Case {
    const char* name;
    int len;
    std::string (*key)(const Dbf&, uint32_t);
  };
  const Case cases[] = {
      {"LF", 30, [](const Dbf& t, uint32_t r) { return t.get(r, "L") + t.get(r, "F"); }},
      {"NAME", 10, [](const Dbf& t, uint32_t r) { return t.get(r, "NAME"); }},
  };
  std::vector<std::vector<Entry>> want;
  IndexWriter w(ours);
  for (const Case& c : cases) {
    KeySorter k(c.len);
    std::vector<Entry> v;
    for (uint32_t r = 1; r <= d.records.size(); ++r) {
      k.add(c.key(d, r).data(), r);
      v.emplace_back(c.key(d, r), r);
    }
    std::sort(v.begin(), v.end());
    want.push_back(v);
    ASSERT_TRUE(w.add_tag(tag_spec(c.name, c.len, KeyType::Character), k));
  }
  ASSERT_TRUE(w.commit());
  std::string err;
  auto ix = Index::open(ours, Access::ReadOnly, &err);
  ASSERT_TRUE(ix) << err;
  EXPECT_EQ(ix->check(true), "");
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The independent writer's file keeps the rule too, and gives the same keys.
    expect_leaves(fixture("BLANKS.cdx"), cases[i].name, want[i]);
    expect_leaves(ours, cases[i].name, want[i]);
    if (have_reader()) {
      EXPECT_EQ(index_dump(ours, cases[i].name), index_dump(fixture("BLANKS.cdx"), cases[i].name));
    }
  }
}

TEST(CdxLeafRule, RandomUpkeepOfKeysWithBlanksKeepsTheRule) {
  TempDir dir;
  std::string path = dir / "LF.cdx";
  write_empty_tag(path, tag_spec("LF", 30, KeyType::Character));
  std::string err;
  auto ix = Index::open(path, Access::Exclusive, &err);
  ASSERT_TRUE(ix) << err;
  ix->set_key_type(0, KeyType::Character);
  // Two 15-byte parts, the first often blank or short: shared prefixes run into its blanks.
  std::mt19937 rng(19);
  const char* lasts[] = {"", "", " ", "A", "AB", " LEAD", "A B", "SMITH", "SMITH  X", "Z"};
  const char* firsts[] = {"", "ANN", "ANNA", " ANN", "B", "AB CD", "JOHN", "Z Z"};
  auto key = [&] {
    return key_char(lasts[rng() % 10], 15) + key_char(std::string(firsts[rng() % 8]) +
                                                      std::string(rng() % 3, 'Q'), 15);
  };
  std::vector<Entry> model;
  uint32_t next = 1;
  for (int op = 1; op <= 6000; ++op) {
    if (model.size() < 50 || rng() % 3 != 0) {
      model.emplace_back(key(), next);
      ASSERT_TRUE(ix->insert(0, model.back().first, next++));
    } else {
      size_t i = rng() % model.size();
      bool found = false;
      ASSERT_TRUE(ix->remove(0, model[i].first, model[i].second, &found));
      ASSERT_TRUE(found);
      if (rng() % 2) {  // the record's key changes
        model[i].first = key();
        ASSERT_TRUE(ix->insert(0, model[i].first, model[i].second));
      } else {
        model.erase(model.begin() + ptrdiff_t(i));
      }
    }
    if (op % 1500 == 0) {
      auto want = model;
      std::sort(want.begin(), want.end());
      expect_leaves(path, "LF", want);
      ASSERT_EQ(ix->check(true), "");
    }
  }
  ix.reset();
  if (have_reader()) {
    std::sort(model.begin(), model.end());
    std::string want;
    for (auto& [k, r] : model) want += k.substr(0, k.find_last_not_of(' ') + 1) + " " + std::to_string(r) + "\n";
    EXPECT_EQ(index_dump(path, "LF"), want);
  }
}

}  // namespace
