// Creating index files and keeping them: bulk creation, inserts and removals with splits and
// merges, cursors across changes, unique and descending tags, adding tags, against sorted models.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>

#include "cdx_test_util.h"

namespace {

using namespace cdxtest;

// Returns the pointer even when opening failed, after recording the error text as a test failure,
// so each caller can still ASSERT on it and stop.
std::unique_ptr<Index> open_ok(const std::string& path, Access a = Access::Exclusive) {
  std::string err;
  auto ix = Index::open(path, a, &err);
  EXPECT_TRUE(ix) << err;
  return ix;
}

// Number keys, compared as strings, must sort like their values across the whole double range,
// tiny and huge magnitudes included, and must turn back into the same double through
// key_to_number.
TEST(CdxKeys, NumbersDatesTextAndLogicals) {
  const std::vector<double> ascending = {-1e300, -99999999.99, -4986.25, -1, -0.5, -1e-300, 0,
                                         1e-300, 0.5, 1, 2, 1000, 999999999.99, 1e300};
  // Each key must be strictly below the next, so the list above has to stay in increasing order;
  // the larger value is printed when a pair fails.
  for (size_t i = 1; i < ascending.size(); ++i)
    EXPECT_LT(key_number(ascending[i - 1]), key_number(ascending[i])) << ascending[i];
  for (double v : ascending) EXPECT_EQ(dv::cdx::key_to_number(key_number(v)), v);
  const std::string zero("\x80\0\0\0\0\0\0\0", 8);
  EXPECT_EQ(key_number(0.0), zero);
  // Negative zero must give the same key as zero, so both find one entry.
  EXPECT_EQ(key_number(-0.0), zero);
  EXPECT_EQ(key_date(0), zero);
  // A date key equals the number key of the same day count, so date tags order like numeric ones.
  EXPECT_EQ(key_date(2451604), key_number(2451604.0));
  EXPECT_EQ(key_number(1.0), std::string("\xBF\xF0\0\0\0\0\0\0", 8));
  EXPECT_EQ(key_number(-1.0), std::string("\x40\x0F\xFF\xFF\xFF\xFF\xFF\xFF", 8));
  // key_char pads with blanks up to the length and cuts longer text, e.g. "Smithsonian" at 8
  // becomes "Smithson".
  EXPECT_EQ(key_char("Smith", 8), "Smith   ");
  EXPECT_EQ(key_char("Smithsonian", 8), "Smithson");
  EXPECT_EQ(dv::cdx::key_logical(true), "T");
  EXPECT_EQ(dv::cdx::key_logical(false), "F");
}

// The sorter orders pairs by (key bytes, record number) whatever the keys look like and in
// whatever order the pairs come (shuffled, or in record order as builds add them): few or many
// distinct keys, long shared beginnings, keys whose pairs are not a multiple of 8 bytes, runs
// around the size where it stops dealing into buckets, and arrays that outgrow their first home.
TEST(CdxKeySorter, OrdersByKeyThenRecordNumber) {
  // key_len is the fixed key length given to the sorter, n the largest pair count tried for the
  // case, and key draws one key from the run's random engine.
  struct Case {
    const char* what;
    int key_len;
    size_t n;
    std::function<std::string(std::mt19937&)> key;
  };
  // Draws len characters at random from alphabet, which may hold NUL bytes because it is a
  // std::string with an explicit length.
  auto pick = [](std::mt19937& rng, const std::string& alphabet, size_t len) {
    std::string k;
    for (size_t i = 0; i < len; ++i) k += alphabet[rng() % alphabet.size()];
    return k;
  };
  const std::vector<Case> cases = {
      {"two values", 1, 20000, [](std::mt19937& rng) { return std::string(1, rng() % 2 ? 'T' : 'F'); }},
      {"one value", 12, 5000, [](std::mt19937&) { return key_char("SAME", 12); }},
      {"numbers", 8, 20000,
       [](std::mt19937& rng) { return key_number(double(int(rng() % 200001) - 100000) / 100); }},
      {"products, every byte differing", 8, 20000,
       [](std::mt19937& rng) { return key_number((double(rng() % 100000) - 30000) / 100 * 1.1); }},
      {"shared beginning, many duplicates", 20, 30000,
       [](std::mt19937& rng) { return key_char("CUSTOMER " + std::to_string(rng() % 1500), 20); }},
      {"any bytes, 19-byte pairs", 15, 20000,
       [&](std::mt19937& rng) {
         // The explicit length 6 keeps the NUL byte in the alphabet; 3 picked bytes plus 12 bytes
         // of 0 to 2 give the 15-byte key, and with the 4-byte record number the 19-byte pairs of
         // the case name.
         return pick(rng, std::string("\x00\x01\x7f\x80\xfe\xff", 6), 3) + std::string(12, char(rng() % 3));
       }},
      {"long keys differing at the end", 240, 20000,
       [](std::mt19937& rng) { return std::string(238, 'x') + char('a' + rng() % 3) + char(rng() % 256); }},
  };
  for (const Case& c : cases) {
    // 0 and 1 cover the empty and single-pair cases, 23 to 25 sit on either side of the size where
    // dealing into buckets stops, 300 a middle size, and c.n the case's large count.
    for (size_t n : {size_t(0), size_t(1), size_t(23), size_t(24), size_t(25), size_t(300), c.n})
    for (bool in_order : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(n) + " pairs" +
                   (in_order ? " in record order" : ""));
      // The seed mixes n and key_len so every run repeats exactly yet differs between sizes and
      // cases.
      std::mt19937 rng(uint32_t(n) + uint32_t(c.key_len));
      std::vector<uint32_t> recs(n);
      // Record numbers run 1 to n; in record order they stay ascending, otherwise the same engine
      // shuffles them.
      std::iota(recs.begin(), recs.end(), 1u);
      if (!in_order) std::shuffle(recs.begin(), recs.end(), rng);
      KeySorter keys(c.key_len);
      std::vector<Entry> model;
      for (uint32_t r : recs) {
        std::string k = c.key(rng);
        ASSERT_EQ(k.size(), size_t(c.key_len));
        keys.add(k.data(), r);
        model.emplace_back(k, r);
      }
      // Sorting the (key, record) pairs orders by key string and then by record number, which is
      // the order the sorter must give.
      std::sort(model.begin(), model.end());
      keys.sort();
      // A second sort on already sorted pairs must leave them as they are.
      keys.sort();
      ASSERT_EQ(keys.size(), n);
      for (size_t i = 0; i < n; ++i) {
        // key(i) gives bare bytes, so the fixed key length is used to build the string compared
        // with the model.
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(keys.key(i)), size_t(c.key_len)), model[i].first) << i;
        ASSERT_EQ(keys.recno(i), model[i].second) << i;
      }
    }
  }
}

TEST(CdxCreate, BuildsTagsBottomUpAndReplacesTheFile) {
  TempDir dir;
  std::string path = dir / "NEW.cdx";
  // The old file's size is read again just before commit to show that the path stays untouched
  // until then.
  write_bytes(path, std::vector<uint8_t>(5000, 0x55));  // an old file of that name
  std::mt19937 rng(7);
  const uint32_t n = 30000;
  KeySorter names(20), amounts(8), dates(8), cities(12);
  std::vector<Entry> m_names, m_amounts, m_dates, m_cities;
  for (uint32_t r = 1; r <= n; ++r) {
    // Names are one to three repeats of a letter A to D followed by a number below 500, so keys
    // share beginnings and repeat often; about one record in ten gets an all-blank name.
    std::string nm = key_char(std::string(1 + rng() % 3, char('A' + rng() % 4)) + std::to_string(rng() % 500), 20);
    if (rng() % 10 == 0) nm = key_char("", 20);
    std::string am = key_number(double(int(rng() % 20001) - 10000) / 100);
    // About one date in eight is key_date(0), so empty dates mix with real ones.
    std::string dt = key_date(rng() % 8 ? 2415021 + rng() % 40000 : 0);
    std::string ct = key_char(std::string("CITY") + char('A' + rng() % 26), 12);
    names.add(nm.data(), r);
    amounts.add(am.data(), r);
    dates.add(dt.data(), r);
    cities.add(ct.data(), r);
    m_names.emplace_back(nm, r);
    m_amounts.emplace_back(am, r);
    m_dates.emplace_back(dt, r);
    m_cities.emplace_back(ct, r);
  }
  std::sort(m_names.begin(), m_names.end());
  std::sort(m_amounts.begin(), m_amounts.end());
  std::sort(m_dates.begin(), m_dates.end());
  std::sort(m_cities.begin(), m_cities.end());
  // BDATE is written descending, so its model is the ascending model reversed, and equal keys then
  // come in falling record order as well.
  std::reverse(m_dates.begin(), m_dates.end());
  // The unique tag keeps one entry per key; since m_cities is sorted by key then record, the first
  // pair of each run holds the lowest record number, as
  // CdxUpdate.UniqueTagKeepsTheLowestRecordOfAKey also expects.
  std::vector<Entry> u_cities;
  for (auto& e : m_cities)
    if (u_cities.empty() || u_cities.back().first != e.first) {
      u_cities.push_back(e);
    }
  // A sorter with no pairs, to show that a tag without keys can be written and walks empty.
  KeySorter none(10);
  {
    IndexWriter w(path);
    ASSERT_TRUE(w.add_tag(tag_spec("name", 20, KeyType::Character), names));
    ASSERT_TRUE(w.add_tag(tag_spec("AMOUNT", 8, KeyType::Numeric), amounts));
    ASSERT_TRUE(w.add_tag(tag_spec("BDATE", 8, KeyType::Date, true), dates));
    ASSERT_TRUE(w.add_tag(tag_spec("UCITY", 12, KeyType::Character, false, true), cities));
    ASSERT_TRUE(w.add_tag(tag_spec("NOTHING", 10, KeyType::Character), none));
    // Refusals: a key over 240 bytes, a second tag of one name, a name too long.
    KeySorter big(241);
    auto st = w.add_tag(tag_spec("BIG", 241, KeyType::Character), big);
    EXPECT_FALSE(st);
    EXPECT_NE(st.message.find("240"), std::string::npos) << st.message;
    // "NAME" differs from the tag given as "name" only in case, and tag names read back
    // upper-case, so it counts as a second tag of one name.
    EXPECT_FALSE(w.add_tag(tag_spec("NAME", 20, KeyType::Character), names));
    // ELEVENCHARS has eleven characters, one more than a tag name is allowed here.
    EXPECT_FALSE(w.add_tag(tag_spec("ELEVENCHARS", 20, KeyType::Character), names));
    // Nothing at the path changes before commit.
    EXPECT_EQ(read_bytes(path).size(), 5000u);
    ASSERT_TRUE(w.commit());
  }
  // After commit only NEW.cdx is left in the directory: the writer leaves no other file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  auto ix = open_ok(path, Access::ReadOnly);
  ASSERT_TRUE(ix);
  ASSERT_EQ(ix->tag_count(), 5);
  // Tag names are stored upper-case: "name" comes back as "NAME".
  EXPECT_EQ(ix->tag(0).name, "NAME");
  EXPECT_EQ(ix->tag(2).name, "BDATE");
  EXPECT_TRUE(ix->tag(2).descending);
  EXPECT_TRUE(ix->tag(3).unique);
  EXPECT_EQ(ix->tag(1).type, KeyType::Numeric);
  EXPECT_EQ(walk(*ix, 0), m_names);
  EXPECT_EQ(walk(*ix, 1), m_amounts);
  EXPECT_EQ(walk(*ix, 2), m_dates);
  EXPECT_EQ(walk(*ix, 2, true), m_dates);
  EXPECT_EQ(walk(*ix, 3), u_cities);
  EXPECT_TRUE(walk(*ix, 4).empty());
  // An empty string from check means it found no fault in the file.
  EXPECT_EQ(ix->check(true), "");
  // A file opened read-only must refuse an insert.
  EXPECT_FALSE(ix->insert(0, key_char("X", 20), 1));  // read-only
}

// A model of a table with three orders: character, numeric and date keys.
struct Model {
  // The three keys of one record, in tag order: character, numeric, date.
  struct Rec {
    std::string c, n, d;
  };
  std::map<uint32_t, Rec> recs;
  std::vector<Entry> order(int tag) const {
    std::vector<Entry> v;
    // Tag 0 takes the character key, tag 1 the numeric one, any other tag the date key.
    for (auto& [r, rec] : recs) v.emplace_back(tag == 0 ? rec.c : tag == 1 ? rec.n : rec.d, r);
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST(CdxUpdate, RandomChangesKeepEveryTagEqualToTheModel) {
  TempDir dir;
  std::string path = dir / "MODEL.cdx";
  {
    KeySorter c(24), n(8), d(8);
    IndexWriter w(path);
    ASSERT_TRUE(w.add_tag(tag_spec("CNAME", 24, KeyType::Character), c));
    ASSERT_TRUE(w.add_tag(tag_spec("NVALUE", 8, KeyType::Numeric), n));
    ASSERT_TRUE(w.add_tag(tag_spec("DDAY", 8, KeyType::Date), d));
    ASSERT_TRUE(w.commit());
  }
  auto ix = open_ok(path, Access::Shared);
  ASSERT_TRUE(ix);
  // Empty tags tell nothing of their type: the table layer sets it from the key expression.
  ix->set_key_type(1, KeyType::Numeric);
  ix->set_key_type(2, KeyType::Date);
  std::mt19937 rng(12345);
  // The stems include the empty string and prefixes of one another; "SMITHSONIAN INSTITUTE" is 21
  // characters, and with up to five more it can pass 24 and be cut by key_char.
  const char* stems[] = {"", "SMITH", "SMITHSON", "SMITHSONIAN INSTITUTE", "A", "ZZ", "M"};
  auto ckey = [&] {
    std::string s = stems[rng() % 7];
    // Adds up to five characters drawn from 'A', 'B' and blank, so keys often differ only near
    // their end or in blanks.
    for (int i = int(rng() % 6); i > 0; --i) s += "AB "[rng() % 3];
    return key_char(s, 24);
  };
  auto nkey = [&] {
    // One draw in four each: whole numbers from -50 to 50, exact zero, large fractions spread over
    // the 32-bit range divided by 7, and eighths from 0 to 124.875.
    switch (rng() % 4) {
      case 0: return key_number(double(int(rng() % 101) - 50));
      case 1: return key_number(0);
      case 2: return key_number((double(rng()) - 2147483648.0) / 7.0);
      default: return key_number(double(rng() % 1000) / 8);
    }
  };
  // One date in five is the empty date 0.
  auto dkey = [&] { return key_date(rng() % 5 ? 2415021 + rng() % 3000 : 0); };
  auto keys_of = [](const Model::Rec& r) { return std::vector<std::string>{r.c, r.n, r.d}; };

  Model model;
  uint32_t next_rec = 1;
  const int kOps = 20000, kBatch = 1000;
  for (int op = 1; op <= kOps; ++op) {
    int what = int(rng() % 20);
    // Nine draws in twenty append, and every draw appends while fewer than ten records exist, so a
    // record is never picked from an empty model.
    if (what < 9 || model.recs.size() < 10) {  // append
      Model::Rec r{ckey(), nkey(), dkey()};
      // Only an append wraps its three inserts in begin_update and end_update; the changes and
      // removals below call the index directly.
      ASSERT_TRUE(ix->begin_update());
      auto k = keys_of(r);
      for (int t = 0; t < 3; ++t) ASSERT_TRUE(ix->insert(t, k[size_t(t)], next_rec));
      ASSERT_TRUE(ix->end_update());
      model.recs[next_rec++] = r;
    } else {
      auto it = model.recs.begin();
      // Advancing the map iterator a random count picks any record with equal chance.
      std::advance(it, rng() % model.recs.size());
      auto old = keys_of(it->second);
      if (what < 16) {  // change one to three keys
        Model::Rec& r = it->second;
        // which runs 1 to 7, a bit mask that is never zero, so at least one key is drawn again; a
        // new draw may equal the old key, and that tag is then left alone.
        int which = int(rng() % 7) + 1;
        if (which & 1) r.c = ckey();
        if (which & 2) r.n = nkey();
        if (which & 4) r.d = dkey();
        auto now = keys_of(r);
        for (int t = 0; t < 3; ++t) {
          // Only a key that really changed is removed and inserted again; found proves the old
          // entry was where the model says.
          if (now[size_t(t)] == old[size_t(t)]) continue;
          bool found = false;
          ASSERT_TRUE(ix->remove(t, old[size_t(t)], it->first, &found));
          ASSERT_TRUE(found);
          ASSERT_TRUE(ix->insert(t, now[size_t(t)], it->first));
        }
      } else {  // remove the record from every tag
        for (int t = 0; t < 3; ++t) {
          bool found = false;
          ASSERT_TRUE(ix->remove(t, old[size_t(t)], it->first, &found));
          ASSERT_TRUE(found);
        }
        model.recs.erase(it);
      }
    }
    if (op % kBatch == 0) {
      SCOPED_TRACE("after op " + std::to_string(op));
      for (int t = 0; t < 3; ++t) {
        auto want = model.order(t);
        ASSERT_EQ(walk(*ix, t), want) << "tag " << t;
        ASSERT_EQ(walk(*ix, t, true), want) << "tag " << t;
        // Seeks of leading parts (character keys) and of whole keys, present or not.
        Cursor cur(*ix, t);
        for (int i = 0; i < 100; ++i) {
          // Character probes are cut to 0 to 24 bytes, so leading parts and the empty string are
          // sought; numeric and date probes are always whole keys.
          std::string v = t == 0 ? ckey().substr(0, rng() % 25) : t == 1 ? nkey() : dkey();
          // Every third probe, when the tag has entries, is the beginning of a key it holds, so
          // hits are tried as well as misses.
          if (!want.empty() && i % 3 == 0) v = want[rng() % want.size()].first.substr(0, v.size());
          Entry at;
          auto expect = expected_seek(want, v, false, &at);
          auto got = cur.seek(v);
          ASSERT_EQ(got.found, expect.found) << "tag " << t << " '" << v << "'";
          ASSERT_EQ(got.positioned, expect.positioned);
          if (got.positioned) {
            // Where the cursor stops must be the very entry the model points at.
            ASSERT_EQ(Entry(std::string(cur.key()), cur.recno()), at);
          }
        }
      }
      ASSERT_EQ(ix->check(true), "");
    }
  }
  // Remove everything: every page but the roots goes onto the free list.
  for (auto& [r, rec] : model.recs) {
    auto k = keys_of(rec);
    for (int t = 0; t < 3; ++t) ASSERT_TRUE(ix->remove(t, k[size_t(t)], r));
  }
  for (int t = 0; t < 3; ++t) EXPECT_TRUE(walk(*ix, t).empty());
  EXPECT_EQ(ix->check(true), "");
}

// Random 240-byte keys are inserted for 600 records and removed in random order, with the tree
// walked and checked along the way.
TEST(CdxUpdate, LongKeysSplitDeepTreesAndCollapseThem) {
  // 240-byte keys: two entries per interior page, one or two per leaf.
  TempDir dir;
  std::string path = dir / "LONG.cdx";
  write_empty_tag(path, tag_spec("LONGKEY", 240, KeyType::Character));
  auto ix = open_ok(path);
  std::mt19937 rng(99);
  std::vector<Entry> model;
  for (uint32_t r = 1; r <= 600; ++r) {
    std::string s(240, ' ');
    for (size_t i = 0; i < 240; ++i) s[i] = "ABCD"[rng() % 4];
    // Cutting to a random length below 240 and padding back blanks the tail: length 100 keeps 100
    // letters and 140 blanks, length 0 gives an all-blank key.
    s.resize(size_t(rng() % 240), ' ');
    s.resize(240, ' ');
    ASSERT_TRUE(ix->insert(0, s, r));
    model.emplace_back(s, r);
    if (r % 100 == 0) {
      ASSERT_EQ(ix->check(true), "");
    }
  }
  std::sort(model.begin(), model.end());
  ASSERT_EQ(walk(*ix, 0), model);
  // Shuffling with the same engine gives a random removal order; entries go from the back of the
  // list.
  std::shuffle(model.begin(), model.end(), rng);
  while (!model.empty()) {
    ASSERT_TRUE(ix->remove(0, model.back().first, model.back().second));
    model.pop_back();
    // The check also runs when the last entry has gone, since a size of 0 divides by 50.
    if (model.size() % 50 == 0) {
      auto sorted = model;
      std::sort(sorted.begin(), sorted.end());
      ASSERT_EQ(walk(*ix, 0, true), sorted);
      ASSERT_EQ(ix->check(true), "");
    }
  }
}

TEST(CdxUpdate, UniqueTagKeepsTheLowestRecordOfAKey) {
  TempDir dir;
  std::string path = dir / "U.cdx";
  KeySorter k(6);
  // add reads key_len bytes from the pointer, so each literal is exactly six bytes, "PARIS " with
  // its blank.
  k.add("BERLIN", 9);
  k.add("BERLIN", 4);
  k.add("PARIS ", 2);
  IndexWriter w(path);
  ASSERT_TRUE(w.add_tag(tag_spec("CITY", 6, KeyType::Character, false, true), k));
  ASSERT_TRUE(w.commit());
  auto ix = open_ok(path);
  EXPECT_EQ(walk(*ix, 0), (std::vector<Entry>{{"BERLIN", 4}, {"PARIS ", 2}}));
  ASSERT_TRUE(ix->insert(0, "PARIS ", 7));  // a later record: not entered
  ASSERT_TRUE(ix->insert(0, "BERLIN", 1));  // an earlier record replaces the entry
  ASSERT_TRUE(ix->insert(0, "LONDON", 5));
  EXPECT_EQ(walk(*ix, 0), (std::vector<Entry>{{"BERLIN", 1}, {"LONDON", 5}, {"PARIS ", 2}}));
  bool found;
  // Record 7 was never entered, so the removal succeeds without finding anything and PARIS stays
  // with record 2.
  ASSERT_TRUE(ix->remove(0, "PARIS ", 7, &found));
  EXPECT_FALSE(found);
  EXPECT_EQ(ix->check(true), "");
}

TEST(CdxUpdate, CursorsFollowChangesAroundThem) {
  TempDir dir;
  std::string path = dir / "CUR.cdx";
  KeySorter k(8), d(8);
  for (uint32_t r = 1; r <= 2000; ++r) {
    // Both tags get the same key for each record; DOWN is written descending.
    k.add(key_number(r).data(), r);
    d.add(key_number(r).data(), r);
  }
  IndexWriter w(path);
  ASSERT_TRUE(w.add_tag(tag_spec("UP", 8, KeyType::Numeric), k));
  ASSERT_TRUE(w.add_tag(tag_spec("DOWN", 8, KeyType::Numeric, true), d));
  ASSERT_TRUE(w.commit());
  auto ix = open_ok(path);
  Cursor c(*ix, 0);
  ASSERT_TRUE(c.find(key_number(500), 500));
  ASSERT_TRUE(ix->remove(0, key_number(500), 500));  // the entry under the cursor goes
  ASSERT_TRUE(c.next());
  EXPECT_EQ(c.recno(), 501u);
  ASSERT_TRUE(ix->insert(0, key_number(501.5), 9000));  // an entry right after the cursor
  ASSERT_TRUE(c.next());
  EXPECT_EQ(c.recno(), 9000u);
  ASSERT_TRUE(c.prev());
  EXPECT_EQ(c.recno(), 501u);
  ASSERT_TRUE(c.prev());
  EXPECT_EQ(c.recno(), 499u);
  // Results are not asserted here; record 500 was already removed earlier.
  for (uint32_t r = 400; r <= 2000; ++r) ix->remove(0, key_number(r), r);  // all after it
  ix->remove(0, key_number(501.5), 9000);
  // With nothing after 499, next fails while error stays empty: the cursor reached the end,
  // nothing went wrong.
  EXPECT_FALSE(c.next());
  EXPECT_EQ(c.error(), "");
  // 399 is now the highest key left in the tag.
  ASSERT_TRUE(c.last());
  EXPECT_EQ(c.recno(), 399u);

  Cursor down(*ix, 1);  // descending: walks from the top
  ASSERT_TRUE(down.first());
  EXPECT_EQ(down.recno(), 2000u);
  ASSERT_TRUE(down.next());
  EXPECT_EQ(down.recno(), 1999u);
  // 1500.5 lies between 1501 and 1500; going down from 2000, the first key at or past it is 1500,
  // so the cursor stops there without a match.
  auto s = down.seek(key_number(1500.5));
  EXPECT_FALSE(s.found);
  ASSERT_TRUE(s.positioned);
  EXPECT_EQ(down.recno(), 1500u);
  // The entry under the cursor goes, and next still moves on to the one after it in the tag's
  // order.
  ASSERT_TRUE(ix->remove(1, key_number(1500), 1500));
  ASSERT_TRUE(down.next());
  EXPECT_EQ(down.recno(), 1499u);
  EXPECT_EQ(ix->check(true), "");
}

TEST(CdxUpdate, AddsAndReplacesTagsInAnOpenFile) {
  TempDir dir;
  std::string path = copy_fixture(dir, "REFDATA.cdx");
  auto ix = open_ok(path, Access::Shared);
  ASSERT_TRUE(ix);
  KeySorter k(10);
  std::vector<Entry> model;
  for (uint32_t r = 1; r <= 5000; ++r) {
    // r % 777 gives 777 keys over 5000 records: 5000 = 777 × 6 + 338, so 338 keys occur seven
    // times and the rest six.
    std::string s = key_char("K" + std::to_string(r % 777), 10);
    k.add(s.data(), r);
    model.emplace_back(s, r);
  }
  std::sort(model.begin(), model.end());
  // This walk is kept to show that adding and replacing another tag leaves this one unchanged.
  auto before = walk(*ix, ix->find_tag("CITYQTY"));
  ASSERT_TRUE(ix->add_tag(tag_spec("extra", 10, KeyType::Character), k));
  // The fixture's tags plus the new one make nine, the new tag coming last at index 8.
  ASSERT_EQ(ix->tag_count(), 9);
  EXPECT_EQ(ix->tag(8).name, "EXTRA");
  EXPECT_EQ(walk(*ix, 8), model);
  EXPECT_EQ(ix->check(), "");
  // The same name again: the tag is replaced and its old pages are freed.
  KeySorter few(10);
  few.add("ONLY      ", 3);
  ASSERT_TRUE(ix->add_tag(tag_spec("EXTRA", 10, KeyType::Character), few));
  ASSERT_EQ(ix->tag_count(), 9);
  EXPECT_EQ(walk(*ix, 8), (std::vector<Entry>{{"ONLY      ", 3}}));
  EXPECT_EQ(walk(*ix, ix->find_tag("CITYQTY")), before);
  EXPECT_EQ(ix->check(), "");
  // Another process opening the file sees the new tag.
  auto other = open_ok(path, Access::ReadOnly);
  EXPECT_EQ(other->find_tag("extra"), 8);
}

}  // namespace
