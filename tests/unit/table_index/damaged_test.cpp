// Indexes that no longer match their table: every ordered walk (top to bottom, bottom to top, under
// a filter that hides everything, seek, scope walks) ends, visits no record twice and none beyond
// the table, the mismatch is posted once as a notice naming the index file, and nothing crashes.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/table/cdx/cdx.h"
#include "support/cdx_leaves.h"
#include "support/damaged_cdx.h"
#include "support/table_orders.h"

namespace dv::test {
namespace {

constexpr uint32_t kRecords = 300;

// Names in a scrambled record order, so that the order differs from record order.
std::string name_of(uint32_t i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "Name %04u", (i * 7919u) % 1000u);
  return buf;
}

uint32_t le32(const std::string& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Overwrites bytes of a file in place.
void patch(const std::string& path, size_t at, const std::string& bytes) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(std::streamoff(at));
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

// The kinds of damage.
enum class Damage { KeyEarlier, KeyLater, BeyondTable, SiblingCycle, MissingKey, DoubleEntry };

struct Case {
  const char* name;
  Damage damage;
  bool whole_walk;  // the forward walk still visits every record the index lists
};

class CdxIndexDamage : public TableTest {
 protected:
  void SetUp() override {
    make("T.dbf", {{"NAME", 'C', 20, 0}});
    for (uint32_t i = 1; i <= kRecords; ++i) add({name_of(i)});
    ASSERT_TRUE(ws.current().create_index(dir / "T", "NAME"));
    ws.close();
    table_ = dir / "T.dbf";
    index_ = dir / "T.cdx";
  }

  // Writes NAME of record n straight into the table file, leaving the index alone.
  void write_name(uint32_t n, const std::string& text) {
    std::string b = file_bytes(table_);
    size_t header = uint8_t(b[8]) | uint8_t(b[9]) << 8, len = uint8_t(b[10]) | uint8_t(b[11]) << 8;
    std::string field = text;
    field.resize(20, ' ');
    patch(table_, header + (n - 1) * len + 1, field);
  }

  void damage(Damage d) {
    switch (d) {
      case Damage::KeyEarlier: write_name(5, "Aaaaa Aaaa"); break;
      case Damage::KeyLater: write_name(5, "Zzzzz Zzzz"); break;
      case Damage::BeyondTable: {
        // The table loses its last 10 records; the index still lists them.
        uint32_t count = kRecords - 10;
        patch(table_, 4, std::string(reinterpret_cast<const char*>(&count), 4));
        break;
      }
      case Damage::SiblingCycle: {
        // The third leaf's right link leads back to the first leaf.
        std::string b = file_bytes(index_);
        std::vector<size_t> leaves;
        for (size_t off = 1024; off + 512 <= b.size(); off += 512)
          if ((uint8_t(b[off]) & 3) == 2) leaves.push_back(off);
        ASSERT_GE(leaves.size(), 3u);
        size_t first = 0;
        for (size_t off : leaves)
          if (le32(b, off + 4) == 0xFFFFFFFFu) first = off;
        ASSERT_NE(first, 0u);
        size_t third = le32(b, le32(b, first + 8) + 8);
        uint32_t back = uint32_t(first);
        patch(index_, third + 8, std::string(reinterpret_cast<const char*>(&back), 4));
        break;
      }
      case Damage::MissingKey:
      case Damage::DoubleEntry: {
        std::string err;
        auto ix = cdx::Index::open(index_, cdx::Access::Exclusive, &err);
        ASSERT_TRUE(ix) << err;
        std::string key = cdx::key_char(name_of(5), 20);
        if (d == Damage::MissingKey)
          ASSERT_TRUE(ix->remove(0, key, 5));
        else
          ASSERT_TRUE(ix->insert(0, cdx::key_char("Mmmmm", 20), 5));
        break;
      }
    }
  }

  // The records of a walk must be inside the table, and distinct when the index lists each once.
  void expect_sound(const std::vector<uint32_t>& walk, const std::string& what, bool once) {
    WorkArea& a = ws.current();
    std::set<uint32_t> seen;
    for (uint32_t r : walk) {
      EXPECT_GE(r, 1u) << what;
      EXPECT_LE(r, a.record_count()) << what;
      EXPECT_TRUE(seen.insert(r).second || !once) << what << ": record " << r << " twice";
    }
  }

  std::string table_, index_;
};

class CdxDamaged : public CdxIndexDamage, public ::testing::WithParamInterface<Case> {};

TEST_P(CdxDamaged, EveryWalkEndsAndTheMismatchIsToldOnce) {
  const Case& c = GetParam();
  damage(c.damage);
  ASSERT_TRUE(ws.open(table_));
  WorkArea& a = ws.current();
  ASSERT_EQ(a.order_count(), 1);
  const uint32_t count = a.record_count();

  std::vector<uint32_t> fwd = layer_walk(a, 1);
  expect_sound(fwd, "forward", c.damage != Damage::DoubleEntry);
  std::vector<uint32_t> back = layer_walk_back(a, 1);
  expect_sound(back, "backward", c.damage != Damage::DoubleEntry);
  if (c.whole_walk) {
    uint32_t listed = c.damage == Damage::MissingKey ? count - 1 : count;
    EXPECT_EQ(fwd.size(), listed);
    EXPECT_EQ(back.size(), listed);
  }

  // From a record the index does not list where the record's key says.
  a.go_to(5);
  a.skip(1);
  a.go_to(5);
  a.skip(-1);

  // Seeks of every record's stored name, and of the changed ones.
  for (uint32_t n = 1; n <= count; n += 37) a.seek(Value::text(name_of(n)));
  a.seek(Value::text("Aaaaa"));
  a.seek(Value::text("Zzzzz"));

  // A filter that hides every record: top, bottom and skip walk the whole order and stop (each
  // walk bounded: past the bound the filter shows the record it stands on).
  for (bool top : {true, false}) {
    StepBound bound(2 * count + 2);
    a.set_filter(RecordExpr::condition([&] { return !bound.step(); }, ".F."));
    if (top) a.go_top();
    else a.go_bottom();
    EXPECT_TRUE(a.eof()) << (top ? "top" : "bottom");
    EXPECT_FALSE(bound.passed()) << (top ? "top" : "bottom") << ": the hidden walk does not end";
    a.clear_filter();
  }

  // A scope walk over the whole table, bounded.
  const uint32_t listed = count + (c.damage == Damage::DoubleEntry ? 1 : 0);
  StepBound bound(listed + 1);
  uint32_t walked = 0;
  a.go_top();
  ASSERT_TRUE(a.walk(bound.scope(), RecordExpr::condition([&] { return ++walked > 0; }, "count")));
  EXPECT_LE(walked, listed);

  // Told once, naming the index file.
  std::string notice = ws.take_notice();
  EXPECT_NE(notice.find("T.cdx"), std::string::npos) << notice;
  EXPECT_EQ(ws.take_notice(), "");
  layer_walk(a, 1);
  EXPECT_EQ(ws.take_notice(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, CdxDamaged,
    ::testing::Values(Case{"KeyEarlier", Damage::KeyEarlier, true},
                      Case{"KeyLater", Damage::KeyLater, true},
                      Case{"BeyondTable", Damage::BeyondTable, true},
                      Case{"SiblingCycle", Damage::SiblingCycle, false},
                      Case{"MissingKey", Damage::MissingKey, true},
                      Case{"DoubleEntry", Damage::DoubleEntry, false}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// A leaf page of the tag that claims more entries than fit: whatever move meets it first, the
// user is told of the damage the layer found, not of an index that no longer matches its table.
TEST_F(CdxIndexDamage, DamagedLeafIsToldForWhatItIs) {
  const std::string good = file_bytes(index_);
  std::vector<size_t> leaves;
  for (size_t off = 2048; off + 512 <= good.size(); off += 512)  // after the tag header
    if ((uint8_t(good[off]) & 3) == 2) leaves.push_back(off);
  ASSERT_GE(leaves.size(), 3u);
  const std::function<void(WorkArea&)> moves[] = {
      [](WorkArea& a) { a.go_top(); },
      [](WorkArea& a) { a.go_bottom(); },
      [](WorkArea& a) { layer_walk(a, 1); },
      [](WorkArea& a) { a.seek(Value::text(name_of(150))); },
      [](WorkArea& a) {
        a.go_to(150);
        a.skip(1);
      },
  };
  for (size_t leaf : {leaves.front(), leaves[leaves.size() / 2], leaves.back()}) {
    for (size_t m = 0; m < std::size(moves); ++m) {
      SCOPED_TRACE("leaf at " + std::to_string(leaf) + ", move " + std::to_string(m));
      std::string bytes = good;
      bytes[leaf + 2] = char(0xFF);
      bytes[leaf + 3] = char(0x7F);
      spit(index_, bytes);
      const TableStatus opened = ws.open(table_);
      ASSERT_TRUE(opened) << opened.message;
      WorkArea& a = ws.current();
      a.set_order(1);
      ws.take_notice();
      moves[m](a);
      a.skip(1);
      a.skip(-1);
      const std::string notice = ws.take_notice();
      EXPECT_EQ(notice.find("does not match the table"), std::string::npos) << notice;
      if (m == 2 || !notice.empty()) {  // the whole walk meets every leaf
        EXPECT_NE(notice.find("more entries than fit"), std::string::npos) << notice;
      }
      ws.close();
    }
  }
}

// A sound index posts nothing, and a record changed through the area moves in the walk without
// being taken for a mismatch.
TEST_F(CdxIndexDamage, SoundIndexPostsNothing) {
  ASSERT_TRUE(ws.open(table_));
  WorkArea& a = ws.current();
  a.set_order(1);
  a.go_top();
  a.skip(3);
  ASSERT_TRUE(a.put(0, Value::text("Aaaaa")));
  a.skip(1);
  a.go_top();
  EXPECT_EQ(a.get(0).str().substr(0, 5), "Aaaaa");
  EXPECT_EQ(layer_walk(a, 1), model_walk(ws, a.number(), {"NAME"}));
  EXPECT_EQ(ws.take_notice(), "");
}

// A walk goes on from the entry it gave last. Here another copy has changed that record's key, so
// the entry is gone, and a damaged interior key sends the descent that looks for its place one
// leaf too far: the entry found there, and the one before it, come after the place in key order,
// so a backward walk would give again records it gave already. It ends with the mismatch notice.
TEST_F(CdxIndexDamage, AWalkThatALostEntrySendsBackEnds) {
  ASSERT_TRUE(ws.open(table_, Share::Shared));
  WorkArea& a = ws.current();
  a.set_order(1);
  // The tag's root, the only interior page: the entries of its leaves, (key, record, page).
  auto root_entries = [&](size_t* root) {
    const std::string b = file_bytes(index_);
    std::vector<std::pair<std::string, uint32_t>> out;
    *root = 0;
    for (size_t off = 1024; off + 512 <= b.size(); off += 512)
      if ((uint8_t(b[off]) & 3) == 1) *root = off;
    const size_t n = uint8_t(b[*root + 2]) | uint8_t(b[*root + 3]) << 8;
    for (size_t i = 0; i < n; ++i) {
      const size_t e = *root + 12 + i * 28;
      uint32_t rec = 0;
      for (size_t k = 0; k < 4; ++k) rec = rec << 8 | uint8_t(b[e + 20 + k]);
      out.emplace_back(b.substr(e, 20), rec);
    }
    return out;
  };
  size_t root = 0;
  auto leaves = root_entries(&root);
  ASSERT_NE(root, 0u);
  ASSERT_GE(leaves.size(), 3u);
  // The record of the first entry of the second leaf: the one after the first leaf's last.
  const LeafRead entries = read_leaves(index_, "T");
  ASSERT_EQ(entries.error, "");
  size_t at = 0;
  while (at < entries.entries.size() && entries.entries[at] != leaves[0]) ++at;
  ASSERT_LT(at + 1, entries.entries.size());
  const uint32_t target = entries.entries[at + 1].second;

  // Backward from the bottom to that record.
  std::vector<uint32_t> walked;
  a.go_bottom();
  for (size_t i = 0; i <= kRecords && !a.eof() && a.recno() != target; ++i) {
    walked.push_back(a.recno());
    a.skip(-1);
  }
  ASSERT_EQ(a.recno(), target);
  walked.push_back(target);

  {  // another open moves the record to the end of the order
    Workspace other;
    other.install();  // its key expressions read its own records
    ASSERT_TRUE(other.open(table_, Share::Shared));
    WorkArea& o = other.current();
    o.go_to(target);
    ASSERT_TRUE(o.lock_record());
    ASSERT_TRUE(o.put(0, Value::text("Zzzzz Zzzz")));
    o.unlock();
    ASSERT_TRUE(o.commit());
    ws.install();
  }
  // The second leaf's interior key falls below its first key: a descent for the lost entry's
  // place goes on to the third leaf.
  leaves = root_entries(&root);
  patch(index_, root + 12 + 28, leaves[0].first);

  for (size_t i = 0; i <= 2 * kRecords; ++i) {
    a.skip(-1);
    if (a.bof() || a.eof()) break;
    walked.push_back(a.recno());
  }
  expect_sound(walked, "backward", true);
  const std::string notice = ws.take_notice();
  EXPECT_NE(notice.find("T.cdx"), std::string::npos) << notice;
}

// The header announces a structural index that is gone: the table opens without orders and the
// user is told once.
TEST_F(CdxIndexDamage, MissingStructuralIndexIsToldAndTheTableOpens) {
  std::filesystem::remove(index_);
  ASSERT_TRUE(ws.open(table_));
  EXPECT_EQ(ws.current().order_count(), 0);
  EXPECT_EQ(ws.current().record_count(), kRecords);
  EXPECT_EQ(ws.take_notice(), "Structural index T.cdx not found");
  EXPECT_EQ(ws.take_notice(), "");
}

// A structural index that is there but cannot be read (no read permission; the open runs as a
// user other than root) fails the table's open with that reason: it is not taken for damaged.
TEST_F(CdxIndexDamage, AnUnreadableStructuralIndexFailsTheOpenWithItsReason) {
  namespace fs = std::filesystem;
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(table_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
  fs::permissions(index_, fs::perms::none);
  const std::string told = dir / "told.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    Workspace w;
    const TableStatus st = w.open(table_);
    std::ofstream(told) << (st ? "opened" : st.message) << "\n" << w.take_notice();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "cannot run as another user";
  EXPECT_EQ(file_bytes(told), index_ + ": cannot open (" + std::strerror(EACCES) + ")\n");
}

// The structural index's own header is damaged: the table opens without orders, the user is told
// once, and nothing is written to the file until it is made again; once made again it opens with
// the table as before.
TEST_F(CdxIndexDamage, DamagedStructuralIndexIsToldAndTheTableOpens) {
  const std::string good = file_bytes(index_), table = file_bytes(table_);
  for (const DamagedCdxHeader& c : damaged_cdx_headers()) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    c.damage(bytes);
    spit(index_, bytes);
    ASSERT_TRUE(ws.open(table_));
    WorkArea& a = ws.current();
    EXPECT_EQ(a.order_count(), 0);
    EXPECT_EQ(a.record_count(), kRecords);
    EXPECT_EQ(ws.take_notice(), "Structural index T.cdx is damaged: build it again (Create > Index)");
    EXPECT_EQ(ws.take_notice(), "");
    // Records written meanwhile leave the file alone.
    ASSERT_TRUE(a.append_blank());
    ASSERT_TRUE(a.put(0, Value::text("Added")));
    a.go_to(3);
    ASSERT_TRUE(a.put(0, Value::text("Changed")));
    ASSERT_TRUE(a.commit());
    ws.close();
    EXPECT_EQ(file_bytes(index_), bytes);
    spit(table_, table);
  }
  // Made again, the index opens with the table.
  ASSERT_TRUE(ws.open(table_));
  ASSERT_TRUE(ws.current().create_index(dir / "T", "NAME"));
  ws.close();
  ws.take_notice();
  ASSERT_TRUE(ws.open(table_));
  EXPECT_EQ(ws.current().order_count(), 1);
  EXPECT_EQ(ws.take_notice(), "");
  EXPECT_EQ(layer_walk(ws.current(), 1), model_walk(ws, ws.current().number(), {"NAME"}));
}

}  // namespace
}  // namespace dv::test
