// Files this engine writes, read by an independent reader: Perl's XBase::Index (through its
// index_dump tool, run as a black box) must find the same keys in the same order.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "cdx_test_util.h"

namespace {

using namespace cdxtest;

bool have_reader() {
  return std::system("perl -MXBase::Index -e1 >/dev/null 2>&1") == 0 &&
         std::system("command -v index_dump >/dev/null 2>&1") == 0;
}

std::vector<std::string> run_lines(const std::string& cmd) {
  std::vector<std::string> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (fgets(buf, sizeof buf, p)) {
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    out.push_back(s);
  }
  pclose(p);
  return out;
}

// Our walk as the reader prints it: key without trailing blanks (character tags) or the number
// (numeric tags), a blank, the record number.
std::vector<std::string> as_printed(Index& ix, int tag) {
  std::vector<std::string> out;
  for (auto& [k, r] : walk(ix, tag)) {
    std::string key = k;
    if (ix.tag(tag).type == KeyType::Character) {
      while (!key.empty() && key.back() == ' ') key.pop_back();
    } else {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.15g", dv::cdx::key_to_number(k));
      key = buf;
    }
    out.push_back(key + " " + std::to_string(r));
  }
  // The reader walks stored order; a descending tag is reversed by its users.
  if (ix.tag(tag).descending) std::reverse(out.begin(), out.end());
  return out;
}

TEST(CdxXBaseReader, FindsTheSameKeysInTheSameOrder) {
  if (!have_reader()) GTEST_SKIP() << "Perl XBase::Index (libdbd-xbase-perl) is not installed";
  TempDir dir;
  std::string path = dir / "PEOPLE.cdx";
  std::mt19937 rng(4);
  const char* names[] = {"SMITH", "SMITHSON", "JONES", "", "BROWN", "O'NEIL", "ZZ TOP"};
  auto name_key = [&] {
    return dv::cdx::key_char(std::string(names[rng() % 7]) + std::string(rng() % 3, 'X'), 20);
  };
  auto amount_key = [&] { return dv::cdx::key_number(double(int(rng() % 200001) - 100000) / 100); };
  {
    KeySorter n(20), a(8), d(8);
    for (uint32_t r = 1; r <= 5000; ++r) {
      n.add(name_key().data(), r);
      a.add(amount_key().data(), r);
      d.add(dv::cdx::key_date(2415021 + rng() % 40000).data(), r);
    }
    IndexWriter w(path);
    ASSERT_TRUE(w.add_tag(tag_spec("NAME", 20, KeyType::Character), n));
    ASSERT_TRUE(w.add_tag(tag_spec("AMOUNT", 8, KeyType::Numeric), a));
    ASSERT_TRUE(w.add_tag(tag_spec("BDATE", 8, KeyType::Date, true), d));
    ASSERT_TRUE(w.commit());
  }
  std::string err;
  auto ix = Index::open(path, Access::Exclusive, &err);
  ASSERT_TRUE(ix) << err;
  // Changes after the bulk build: pages split, merged and freed.
  for (int i = 0; i < 4000; ++i) {
    uint32_t r = 1 + rng() % 9000;
    if (i % 3 == 0) {
      ASSERT_TRUE(ix->insert(0, name_key(), r));
      ASSERT_TRUE(ix->insert(1, amount_key(), r));
    } else {
      int t = int(rng() % 2);
      dv::cdx::Cursor c(*ix, t);
      std::string near = t == 0 ? std::string(1, char('A' + rng() % 26)) : amount_key();
      bool found = false;
      if (c.seek(near).positioned) {
        ASSERT_TRUE(ix->remove(t, std::string(c.key()), c.recno(), &found));
        EXPECT_TRUE(found);
      }
    }
  }
  ix.reset();
  ix = Index::open(path, Access::ReadOnly, &err);
  ASSERT_TRUE(ix) << err;
  ix->set_key_type(0, KeyType::Character);
  ix->set_key_type(1, KeyType::Numeric);
  ix->set_key_type(2, KeyType::Date);
  const std::pair<int, const char*> runs[] = {{0, "char"}, {1, "num"}, {2, "num"}};
  for (auto [tag, type] : runs) {
    SCOPED_TRACE(ix->tag(tag).name);
    // Its warnings go into the same lines, so a page it stumbles on shows as a difference.
    auto theirs = run_lines(std::string("index_dump -type=") + type + " '" + path + "' " +
                            ix->tag(tag).name + " 2>&1");
    auto ours = as_printed(*ix, tag);
    ASSERT_GT(ours.size(), 1000u);
    EXPECT_EQ(theirs, ours);
  }
}

}  // namespace
