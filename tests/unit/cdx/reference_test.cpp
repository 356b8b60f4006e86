// Reading the reference files written by an independent library: every tag walked in both
// directions against the order computed from the table's records, seeks, and damaged copies.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>

#include "cdx_test_util.h"

namespace {

using namespace cdxtest;

double num(const std::string& field) { return blank(field) ? 0.0 : std::stod(field); }

// A blank numeric field counts as zero, so an empty AMOUNT or QTY still gives a key; any other
// text goes to std::stod, which throws when the text does not start with a number.
bool active(const Dbf& d, uint32_t r) {
  // Only the first character of ACTIVE decides: T, t, Y or y keeps the record in ACTNAME, and
  // anything else, a blank included, leaves it out.
  char c = d.get(r, "ACTIVE")[0];
  return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

// Builds the STR(QTY,5) part of CITYQTY: "%5.0f" rounds to a whole number and right-aligns it in
// five characters, so 42 gives "   42" and -1234 gives "-1234", while 123456 needs six characters
// and becomes "*****".
std::string str5(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%5.0f", v);
  return std::string(buf).size() > 5 ? "*****" : buf;
}

// One tag's expected header fields plus a function giving a record's key as the index stores it,
// or nullopt when the FOR condition leaves the record out.
struct TagCase {
  const char* name;
  const char* key_expr;
  const char* for_expr;
  bool unique, descending;
  KeyType type;
  std::function<std::optional<std::string>(const Dbf&, uint32_t)> key;
};

// The eight tags in the order the REFDATA writer created them; each lambda rebuilds the key bytes
// from the raw field text, so NAMEDATE appends BDATE exactly as the table stores it.
std::vector<TagCase> reference_tags() {
  using S = std::optional<std::string>;
  return {
      {"NAME", "NAME", "", false, false, KeyType::Character,
       [](const Dbf& d, uint32_t r) -> S { return d.get(r, "NAME"); }},
      {"AMOUNT", "AMOUNT", "", false, false, KeyType::Numeric,
       [](const Dbf& d, uint32_t r) -> S { return dv::cdx::key_number(num(d.get(r, "AMOUNT"))); }},
      {"BDATE", "BDATE", "", false, false, KeyType::Numeric,
       [](const Dbf& d, uint32_t r) -> S { return dv::cdx::key_date(julian(d.get(r, "BDATE"))); }},
      {"NAMEDATE", "UPPER(NAME)+DTOS(BDATE)", "", false, false, KeyType::Character,
       [](const Dbf& d, uint32_t r) -> S { return upper(d.get(r, "NAME")) + d.get(r, "BDATE"); }},
      {"QTYDESC", "QTY", "", false, true, KeyType::Numeric,
       [](const Dbf& d, uint32_t r) -> S { return dv::cdx::key_number(num(d.get(r, "QTY"))); }},
      {"ACTNAME", "UPPER(NAME)", "ACTIVE", false, false, KeyType::Character,
       [](const Dbf& d, uint32_t r) -> S {
         // A nullopt here makes expected_order skip the record entirely rather than index an empty
         // key.
         if (!active(d, r)) return std::nullopt;
         return upper(d.get(r, "NAME"));
       }},
      {"UCITY", "CITY", "", true, false, KeyType::Character,
       [](const Dbf& d, uint32_t r) -> S { return d.get(r, "CITY"); }},
      {"CITYQTY", "CITY+STR(QTY,5)", "", false, false, KeyType::Character,
       [](const Dbf& d, uint32_t r) -> S { return d.get(r, "CITY") + str5(num(d.get(r, "QTY"))); }},
  };
}

// The order a tag must have, computed from the records.
std::vector<Entry> expected_order(const Dbf& d, const TagCase& tc) {
  std::vector<Entry> v;
  // Record numbers run from 1 to the record count, matching the numbers the index stores.
  for (uint32_t r = 1; r <= d.records.size(); ++r)
    if (auto k = tc.key(d, r)) v.emplace_back(*k, r);
  // Entries sort by key, then by record number, so equal keys stand in ascending record order.
  std::sort(v.begin(), v.end());
  // A unique tag keeps only the first entry of each run of equal keys, which is the lowest record
  // number: {A,1},{A,4},{B,2} becomes {A,1},{B,2}.
  if (tc.unique) {
    std::vector<Entry> u;
    for (auto& e : v)
      if (u.empty() || u.back().first != e.first) u.push_back(e);
    v.swap(u);
  }
  // Reversing after the unique pass keeps the same surviving records but puts equal keys in
  // descending record order, e.g. {1,3},{1,7} becomes {1,7},{1,3}.
  if (tc.descending) std::reverse(v.begin(), v.end());
  return v;
}

// Compares a tag's header with the expected fields, then requires both walks of the tag, the
// second with its flag set, to equal the computed order.
void expect_tag(Index& ix, const Dbf& d, const TagCase& tc) {
  SCOPED_TRACE(tc.name);
  int t = ix.find_tag(tc.name);
  ASSERT_GE(t, 0);
  const auto& info = ix.tag(t);
  EXPECT_EQ(info.key_expr, tc.key_expr);
  EXPECT_EQ(info.for_expr, tc.for_expr);
  EXPECT_EQ(info.unique, tc.unique);
  EXPECT_EQ(info.descending, tc.descending);
  EXPECT_EQ(info.type, tc.type);
  auto want = expected_order(d, tc);
  // The expected order must not be empty because its first key gives the expected key length
  // below.
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(info.key_len, int(want[0].first.size()));
  EXPECT_EQ(walk(ix, t), want);
  EXPECT_EQ(walk(ix, t, true), want);
}

TEST(CdxReference, EveryTagWalksInTheOrderOfTheRecords) {
  TempDir dir;
  // REFPACK must hold the same eight tags with the same contents, but only REFDATA's tag order is
  // checked.
  for (const char* base : {"REFDATA", "REFPACK"}) {
    SCOPED_TRACE(base);
    Dbf d(fixture(std::string(base) + ".dbf"));
    std::string err;
    auto ix = Index::open(copy_fixture(dir, std::string(base) + ".cdx"), Access::Shared, &err);
    ASSERT_TRUE(ix) << err;
    std::vector<std::string> names;
    for (int i = 0; i < ix->tag_count(); ++i) names.push_back(ix->tag(i).name);
    if (std::string(base) == "REFDATA") {  // creation order, as the writer added them
      EXPECT_EQ(names, (std::vector<std::string>{"NAME", "AMOUNT", "BDATE", "NAMEDATE",
                                                 "QTYDESC", "ACTNAME", "UCITY", "CITYQTY"}));
    }
    EXPECT_EQ(names.size(), 8u);
    for (auto& tc : reference_tags()) expect_tag(*ix, d, tc);
    EXPECT_EQ(ix->check(), "");
  }
  Dbf d(fixture("REFDATA.dbf"));
  std::string err;
  // BYCITY holds a single tag over the same REFDATA table and opens read-only.
  auto by = Index::open(copy_fixture(dir, "BYCITY.cdx"), Access::ReadOnly, &err);
  ASSERT_TRUE(by) << err;
  ASSERT_EQ(by->tag_count(), 1);
  TagCase city{"BYCITY", "CITY", "", false, false, KeyType::Character,
               [](const Dbf& d, uint32_t r) -> std::optional<std::string> { return d.get(r, "CITY"); }};
  expect_tag(*by, d, city);
  EXPECT_EQ(by->check(), "");

  // EMPTY has a tag with no keys: first and last fail without an error, and a seek leaves the
  // cursor unpositioned.
  auto empty = Index::open(copy_fixture(dir, "EMPTY.cdx"), Access::Exclusive, &err);
  ASSERT_TRUE(empty) << err;
  ASSERT_EQ(empty->tag_count(), 1);
  EXPECT_EQ(empty->tag(0).name, "KEY");
  Cursor c(*empty, 0);
  EXPECT_FALSE(c.first());
  EXPECT_FALSE(c.last());
  EXPECT_EQ(c.error(), "");
  EXPECT_FALSE(c.seek("A").positioned);
  EXPECT_EQ(empty->check(), "");
}

TEST(CdxReference, SeeksHitAndMiss) {
  TempDir dir;
  Dbf d(fixture("REFDATA.dbf"));
  std::string err;
  auto ix = Index::open(copy_fixture(dir, "REFDATA.cdx"), Access::Exclusive, &err);
  ASSERT_TRUE(ix) << err;
  using dv::cdx::key_date;
  using dv::cdx::key_number;
  struct Case {
    const char* tag;
    std::string value;
    bool found;
  };
  const std::vector<Case> cases = {
      {"NAME", "Clark", true},  // also the leading part of "Clarke": the shorter key comes first
      {"NAME", "Cl", true},
      {"NAME", "SMITH", true},
      {"NAME", "Smith ", true},
      {"NAME", "Clarkd", false},
      {"NAME", "Zzz", false},   // beyond the last key: past the end
      {"NAME", "", true},
      {"NAME", std::string(20, ' '), true},
      {"NAME", "Clark" + std::string(16, ' '), false},  // longer than the key
      {"UCITY", "Lo", true},
      {"UCITY", "Ma", true},
      {"UCITY", "Mb", false},
      {"AMOUNT", key_number(999999999.99), true},
      {"AMOUNT", key_number(-99999999.99), true},
      {"AMOUNT", key_number(0), true},
      {"AMOUNT", key_number(1e12), false},
      {"AMOUNT", key_number(-1e12), false},
      {"AMOUNT", key_number(0.001), false},
      {"BDATE", key_date(julian("20000229")), true},
      {"BDATE", key_date(julian("99991231")), true},
      {"BDATE", key_date(0), true},
      {"BDATE", key_date(julian("20000301")), false},
      {"QTYDESC", key_number(0), true},
      {"QTYDESC", key_number(-1e9), false},  // below every key: past the end when walking down
      {"QTYDESC", key_number(1e9), false},   // above every key: the first (largest) entry
      {"QTYDESC", key_number(3.5), false},
      {"NAMEDATE", "SMITH", true},
  };
  // Each case runs only against its own tag, whose expected order comes from the records as above.
  for (auto& tc : reference_tags()) {
    auto order = expected_order(d, tc);
    for (auto& c : cases) {
      if (tc.name != std::string(c.tag)) continue;
      SCOPED_TRACE(std::string(c.tag) + " seek '" + c.value + "'");
      Cursor cur(*ix, ix->find_tag(c.tag));
      Entry at;
      // expected_seek works out from the computed order whether the value is found and positioned,
      // and fills at with the entry the cursor must rest on.
      auto want = expected_seek(order, c.value, tc.descending, &at);
      auto got = cur.seek(c.value);
      EXPECT_EQ(got.found, c.found);
      EXPECT_EQ(got.found, want.found);
      EXPECT_EQ(got.positioned, want.positioned);
      EXPECT_EQ(cur.error(), "");
      // Key and record are compared only when both sides agree the cursor stands on an entry.
      if (got.positioned && want.positioned) {
        EXPECT_EQ(std::string(cur.key()), at.first);
        EXPECT_EQ(cur.recno(), at.second);
        // The walk goes on from the sought entry as from any other.
        auto it = std::find(order.begin(), order.end(), at);
        // When next() succeeds it must give the entry after the sought one in the computed order;
        // when it fails nothing more is checked.
        if (cur.next()) {
          ASSERT_NE(it + 1, order.end());
          EXPECT_EQ(Entry(std::string(cur.key()), cur.recno()), *(it + 1));
        }
      }
    }
  }
  // find(): every entry of a tag by key and record; a missing pair is not found.
  int name = ix->find_tag("ACTNAME");
  // ACTNAME is walked first, so every pair passed to find() is one the tag really holds.
  auto order = walk(*ix, name);
  Cursor cur(*ix, name);
  for (auto& e : order) ASSERT_TRUE(cur.find(e.first, e.second)) << e.second;
  // The first key with record number 100000 must not be found.
  EXPECT_FALSE(cur.find(order[0].first, 100000));
}

// Damaged copies: each either fails to open or fails its walk, seek or check with a message
// naming the file; none crashes or hangs.
TEST(CdxReference, DamagedFilesGiveClearErrors) {
  // BYCITY.cdx: file header, tag header at 1024, directory leaf at 2048, tag leaves 2560 to
  // 5632 (512 apart, linked left to right), tag root (interior) at 6144.
  auto w16 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    // Little-endian 16-bit store.
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
  };
  auto w32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    // Little-endian 32-bit store.
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  auto w32be = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    // Big-endian 32-bit store, used for the child pointers inside interior entries.
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
  };
  enum Where { Open, Walk, Check };
  struct Case {
    const char* what;
    Where where;  // the first of open, walk and check that reports it
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  // The root's entries start 12 bytes into the page; each is the 15-byte key, 4 bytes, then a
  // 4-byte child, so root_entry + kl + 4 is the first child and root_entry + 2 * (kl + 8) + kl + 4
  // is the third.
  const size_t root_entry = 6144 + 12, kl = 15;
  const std::vector<Case> cases = {
      {"tag root past the end", Open, [&](auto& b) { w32(b, 1024, 0x100000); }},
      {"directory root past the end", Open, [&](auto& b) { w32(b, 0, 0x100000); }},
      {"key length 0", Open, [&](auto& b) { w16(b, 1024 + 12, 0); }},
      {"key length 241", Open, [&](auto& b) { w16(b, 1024 + 12, 241); }},
      {"directory key length", Open, [&](auto& b) { w16(b, 12, 11); }},
      {"sibling loop back", Walk, [&](auto& b) { w32(b, 3584 + 8, 2560); }},
      {"sibling loop to itself", Walk, [&](auto& b) { w32(b, 2560 + 8, 2560); }},
      {"left sibling loop", Walk, [&](auto& b) { w32(b, 3584 + 4, 4608); }},
      {"leaf count beyond a page", Walk, [&](auto& b) { w16(b, 3072 + 2, 0xFFFF); }},
      {"interior count beyond a page", Walk, [&](auto& b) { w16(b, 6144 + 2, 100); }},
      {"interior without entries", Walk, [&](auto& b) { w16(b, 6144 + 2, 0); }},
      {"child is its own parent", Walk, [&](auto& b) { w32be(b, root_entry + kl + 4, 6144); }},
      {"child past the end", Check, [&](auto& b) { w32be(b, root_entry + 2 * (kl + 8) + kl + 4, 0x7FFFFE00); }},
      {"child in the header", Walk, [&](auto& b) { w32be(b, root_entry + kl + 4, 0); }},
      {"page of unknown kind", Walk, [&](auto& b) { w16(b, 3072, 9); }},
      {"leaf bits beyond the entry", Walk, [&](auto& b) { b[3072 + 20] = 30; }},
      {"key bytes overlap", Walk, [&](auto& b) { b[3072 + 22] = 8; b[3072 + 19] = 0xFF; }},
      {"truncated", Open, [&](auto& b) { b.resize(3000); }},
      {"too short", Open, [&](auto& b) { b.resize(100); }},
      {"free list past the end", Check, [&](auto& b) { w32(b, 4, 0x100000); }},
  };
  TempDir dir;
  std::string good = copy_fixture(dir, "BYCITY.cdx");
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case damages a fresh copy of the good file's bytes, so no damage carries over to the
    // next case.
    auto bytes = read_bytes(good);
    c.damage(bytes);
    std::string path = dir / "DAMAGED.cdx";
    write_bytes(path, bytes);
    std::string err;
    auto ix = Index::open(path, Access::Shared, &err);
    // Opening must fail for exactly the Open cases.
    ASSERT_EQ(!ix, c.where == Open) << err;
    if (!ix) {
      EXPECT_NE(err.find(path), std::string::npos) << err;
      continue;
    }
    // A zero lock wait keeps the later insert and remove from waiting.
    ix->set_lock_wait(std::chrono::milliseconds(0));
    std::string walk_error;
    Cursor cur(*ix, 0);
    // The same cursor walks forward, then backward, and any walk that reaches 100000 steps counts
    // as a hang.
    for (bool fwd : {true, false}) {
      size_t steps = 0;
      bool on = fwd ? cur.first() : cur.last();
      while (on && ++steps < 100000) on = fwd ? cur.next() : cur.prev();
      EXPECT_LT(steps, 100000u);
      // Only the first walk error is kept, so a backward walk that reports nothing cannot hide a
      // forward one.
      if (walk_error.empty()) walk_error = cur.error();
    }
    // The seek result is ignored; it must simply return.
    cur.seek("Paris");
    std::string check = ix->check();
    // Walk cases must name the file in the walk error, Check cases must leave the walks silent,
    // and check() must name the file in every case that opens.
    if (c.where == Walk) EXPECT_NE(walk_error.find(path), std::string::npos) << walk_error;
    else EXPECT_EQ(walk_error, "");
    EXPECT_NE(check.find(path), std::string::npos) << check;
    // Changes on a damaged file fail or succeed, but stay inside the file.
    ix->insert(0, dv::cdx::key_char("Zagreb", 15), 5000);
    ix->remove(0, dv::cdx::key_char("Berlin", 15), 6);
  }
}

// A child pointer that cannot be a page is named for what is wrong with it.
TEST(CdxReference, BadChildPointersAreNamedForWhatIsWrong) {
  // BYCITY.cdx as above: the tag root (interior) at 6144, keys of 15 bytes.
  const size_t first_child = 6144 + 12 + 15 + 4;
  // 257 and 2660 are not multiples of 512, 512 falls before the tag header at 1024, and 0x7FFFFE00
  // lies far beyond the file.
  const struct {
    uint32_t child;
    const char* message;
  } cases[] = {
      {0x101, "page offset 257 is not on a page boundary"},
      {2560 + 100, "page offset 2660 is not on a page boundary"},
      {512, "page offset 512 lies in the file header"},
      {0x7FFFFE00, "page offset 2147483136 lies outside the file"},
  };
  TempDir dir;
  const std::string good = copy_fixture(dir, "BYCITY.cdx");
  for (const auto& c : cases) {
    auto bytes = read_bytes(good);
    // Overwrites the first child of the tag root, big-endian, with the bad offset.
    for (int i = 0; i < 4; ++i) bytes[first_child + size_t(i)] = uint8_t(c.child >> (24 - 8 * i));
    const std::string path = dir / "DAMAGED.cdx";
    write_bytes(path, bytes);
    std::string err;
    auto ix = Index::open(path, Access::Shared, &err);
    ASSERT_TRUE(ix) << err;
    Cursor cur(*ix, 0);
    size_t steps = 0;
    for (bool on = cur.first(); on && ++steps < 100000;) on = cur.next();
    // The message may come from the walk or from check(), so both texts are searched.
    const std::string found = cur.error() + "\n" + ix->check();
    EXPECT_NE(found.find(c.message), std::string::npos) << c.child << ": " << found;
  }
}

// A tag header offset (the record number of the tag's entry in the directory) that cannot be a
// tag header is named for what is wrong with it.
TEST(CdxReference, BadTagHeaderOffsetsAreNamedForWhatIsWrong) {
  TempDir dir;
  const std::string good = copy_fixture(dir, "BYCITY.cdx");
  const auto base = read_bytes(good);
  // Reads n bytes little-endian from the undamaged file.
  auto le = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | base[at + size_t(i)];
    return v;
  };
  // The directory's root leaf and its first entry, whose record number bits hold the offset.
  const size_t leaf = le(0, 4), bpe = base[leaf + 23];
  // The mask at leaf + 14 selects the record-number bits of a packed entry.
  const uint32_t rmask = le(leaf + 14, 4);
  // Bit 2 of the page's first word marks a leaf; the entry edit below only makes sense on one.
  ASSERT_EQ(le(leaf, 2) & 2, 2u) << "the directory root is a leaf";
  const struct {
    uint32_t offset;
    const char* message;
  } cases[] = {
      {512, "header lies in the file header"},
      {rmask & ~0x1FFu, "header lies outside the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    auto bytes = base;
    uint64_t entry = 0;
    // Unpacks the first entry little-endian, swaps its record bits for the bad offset and leaves
    // the other bits as they were, then packs it back.
    for (size_t i = 0; i < bpe; ++i) entry |= uint64_t(bytes[leaf + 24 + i]) << (8 * i);
    entry = (entry & ~uint64_t(rmask)) | c.offset;
    for (size_t i = 0; i < bpe; ++i) bytes[leaf + 24 + i] = uint8_t(entry >> (8 * i));
    const std::string path = dir / "DAMAGED.cdx";
    write_bytes(path, bytes);
    std::string err;
    auto ix = Index::open(path, Access::Shared, &err);
    // A bad tag header offset must already fail at open, with the message saying what is wrong.
    EXPECT_FALSE(ix);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

}  // namespace
