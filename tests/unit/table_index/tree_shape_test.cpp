// The shape of a tag's tree under record-by-record upkeep. Long keys leave room for only two or
// three entries in an interior page, and an insert order that keeps hitting one edge of the tree
// must not deepen it at every leaf split. For each key width and order, records are appended one
// at a time with a commit after each, then keys are changed so that their records move to the
// front; after each phase the tag walks both ways in key order, every key is found by seek, the
// file passes the engine's own check and an independent reader's walk, and the tree is no deeper
// than a tree of that many keys can be when every page with a single child has a sibling with two.
#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>
#include <random>

#include <unistd.h>

#include "platform/table/cdx/cdx.h"
#include "support/cdx_leaves.h"
#include "support/command.h"
#include "support/table_orders.h"

namespace dv::test {
namespace {

constexpr int kRecords = 3000;

enum class Feed { Ascending, Descending, Random, Equal };

struct ShapeCase {
  int width;
  Feed feed;
};

std::string feed_name(Feed f) {
  switch (f) {
    case Feed::Ascending: return "Ascending";
    case Feed::Descending: return "Descending";
    case Feed::Random: return "Random";
    case Feed::Equal: return "Equal";
  }
  return "";
}

void PrintTo(const ShapeCase& c, std::ostream* os) {
  *os << "width " << c.width << ", " << feed_name(c.feed);
}

// The most pages a path from root to leaf can have in a tree over `keys` keys whose leaves all
// lie at one depth and whose every page with a single child has a sibling with two: such a tree
// of depth d has at least F(d + 1) leaves (Fibonacci numbers, F(1) = F(2) = 1).
int depth_bound(uint64_t keys) {
  uint64_t f1 = 1, f2 = 1;  // F(d), F(d + 1) for d = 1
  int d = 1;
  while (f1 + f2 <= keys) {
    uint64_t f3 = f1 + f2;
    f1 = f2;
    f2 = f3;
    ++d;
  }
  return d;
}

// A key of the given width that sorts by n: its digits, then letters that follow from n, so that
// neighbouring keys share only a short prefix and each takes most of its width in a leaf.
std::string key_text(const std::string& lead, uint32_t n, int width) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08u", n);
  std::string k = lead + digits;
  for (int i = int(k.size()); i < width; ++i) k += char('a' + (n * 31u + uint32_t(i) * 7u) % 26u);
  return k;
}

// The folder of the shape tests' files: in memory where the system has such a folder, as their
// thousands of commits each wait for the disk otherwise.
std::string memory_prefix() {
  std::error_code ec;
  return std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
             ? "/dev/shm/devude-test-"
             : "devude-test-";
}

// A table R of one character field K with a structural index R.CDX holding tag K.
class TreeShape : public TableTest {
 protected:
  // An absolute prefix puts the folder there instead of under the temporary folder.
  TreeShape() : files_(memory_prefix()) {}
  ~TreeShape() override { ws.close(); }

  void open_table() {
    auto st = ws.open(files_ / "R.DBF", Share::Exclusive);
    ASSERT_TRUE(st) << st.message;
    ASSERT_EQ(ws.current().order_name(1), "K");
  }

  // Tag K against the table's data, through the layer and from the file; the file's tree is at
  // most max_depth pages deep. Leaves the table open again.
  void check(const std::string& phase, size_t records, int max_depth) {
    SCOPED_TRACE(phase);
    WorkArea& a = ws.current();
    const std::vector<uint32_t> want = model_walk(ws, a.number(), {"K"});
    ASSERT_EQ(want.size(), records);
    EXPECT_EQ(layer_walk(a, 1), want);
    EXPECT_EQ(layer_walk_back(a, 1), want);
    // Seek finds every key on the first record that has it.
    std::map<std::string, uint32_t> first;
    for (uint32_t r : want) {
      a.go_to(r);
      first.emplace(a.get(0).str(), r);
    }
    a.set_order(1);
    size_t missed = 0;
    for (auto& [key, rec] : first)
      if (!a.seek(Value::text(key)) || a.recno() != rec) ++missed;
    EXPECT_EQ(missed, 0u) << "of " << first.size() << " keys";
    a.set_order(0);
    EXPECT_EQ(ws.take_notice(), "");
    ws.close();

    const std::string path = files_ / "R.CDX";
    std::string err;
    auto ix = cdx::Index::open(path, cdx::Access::ReadOnly, &err);
    ASSERT_TRUE(ix) << err;
    EXPECT_EQ(ix->check(), "");
    ix.reset();
    LeafRead leaves = read_leaves(path, "K");
    EXPECT_EQ(leaves.error, "");
    EXPECT_EQ(leaves.entries.size(), records);
    EXPECT_GE(leaves.depth, 2);
    EXPECT_LE(leaves.depth, max_depth);
    // An independent reader walks the same records in the same order.
    std::string walked = perl_index_walk(path, "K", "char");
    std::vector<uint32_t> recs;
    for (size_t at = 0; at < walked.size();) {
      size_t nl = walked.find('\n', at), bar = walked.rfind('|', nl);
      if (nl == std::string::npos || bar == std::string::npos || bar < at) break;
      recs.push_back(uint32_t(std::stoul(walked.substr(bar + 1, nl - bar - 1))));
      at = nl + 1;
    }
    EXPECT_EQ(recs, want) << walked.substr(0, 300);
    open_table();
  }

  void append(const std::string& key) {
    WorkArea& a = ws.current();
    ASSERT_TRUE(a.append_blank());
    ASSERT_TRUE(a.put_text(0, key));
    auto st = a.commit();
    ASSERT_TRUE(st) << st.message;
  }

  TempDir files_;
};

class CdxTreeShape : public TreeShape, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(CdxTreeShape, RecordByRecordUpkeepKeepsTheTreeShallow) {
  const ShapeCase c = GetParam();
  ASSERT_TRUE(Workspace::create_table(files_ / "R.DBF", std::vector<FieldSpec>{{"K", 'C', c.width, 0}}));
  ASSERT_TRUE(ws.open(files_ / "R.DBF", Share::Exclusive));
  const std::vector<IndexTag> tags = {{"K", "K", ""}};
  std::vector<std::string> dropped;
  ASSERT_TRUE(ws.current().create_index_tags(files_ / "R.CDX", tags, dropped));
  ws.close();
  open_table();

  std::vector<uint32_t> order(kRecords);
  std::iota(order.begin(), order.end(), 0u);
  std::shuffle(order.begin(), order.end(), std::mt19937(uint32_t(c.width)));
  for (uint32_t i = 0; i < uint32_t(kRecords); ++i) {
    uint32_t n = c.feed == Feed::Ascending    ? i
                 : c.feed == Feed::Descending ? uint32_t(kRecords) - i
                 : c.feed == Feed::Random     ? order[i]
                                              : 0u;
    SCOPED_TRACE("record " + std::to_string(i + 1));
    ASSERT_NO_FATAL_FAILURE(append(key_text("", n, c.width)));
  }
  check("appends", kRecords, depth_bound(kRecords));

  // Each change gives its record a key below every key so far, so the tag's entries keep going
  // in at the front while the old ones leave from all over the tree.
  for (uint32_t j = 0; j < uint32_t(kRecords); ++j) {
    WorkArea& a = ws.current();
    a.go_to(j * 7919u % uint32_t(kRecords) + 1);
    uint32_t n = c.feed == Feed::Equal ? 0u : 99999999u - j;
    ASSERT_TRUE(a.put_text(0, key_text("-", n, c.width))) << "change " << j;
    auto st = a.commit();
    ASSERT_TRUE(st) << "change " << j << ": " << st.message;
  }
  check("key changes", kRecords, depth_bound(kRecords));
}

std::vector<ShapeCase> shape_cases() {
  std::vector<ShapeCase> out;
  for (int width : {100, 160, 200, 240})
    for (Feed f : {Feed::Ascending, Feed::Descending, Feed::Random, Feed::Equal})
      out.push_back({width, f});
  return out;
}

INSTANTIATE_TEST_SUITE_P(WidthsAndOrders, CdxTreeShape, ::testing::ValuesIn(shape_cases()),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) {
                           return "Width" + std::to_string(info.param.width) +
                                  feed_name(info.param.feed);
                         });

// A tree an earlier version left 40 pages deep (tests/fixtures/deep) opens and walks; the next
// change builds its interior pages anew before it goes in, and Create > Index builds it shallow.
TEST_F(TreeShape, ATreeLeftDeepByAnEarlierVersionWalksAndComesBackShallow) {
  for (const char* name : {"DEEP.DBF", "DEEP.CDX"}) {
    const std::string to = files_ / (std::string("R") + std::strchr(name, '.'));
    std::filesystem::copy_file(fixture_in(std::string(DEVUDE_FIXTURES_DIR) + "/deep", name), to);
    std::filesystem::permissions(to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  ASSERT_EQ(read_leaves(files_ / "R.CDX", "K").depth, 40);
  open_table();
  {
    WorkArea& a = ws.current();
    const std::vector<uint32_t> want = model_walk(ws, a.number(), {"K"});
    ASSERT_EQ(want.size(), 41u);
    EXPECT_EQ(layer_walk(a, 1), want);
    EXPECT_EQ(layer_walk_back(a, 1), want);
    EXPECT_EQ(ws.take_notice(), "");
  }
  // Keys at the front, the back and in between, each with a commit.
  for (uint32_t n : {0u, 5000u, 980u}) ASSERT_NO_FATAL_FAILURE(append(key_text("", n, 240)));
  check("changed", 44, depth_bound(44));

  const std::vector<IndexTag> tags = {{"K", "K", ""}};
  std::vector<std::string> dropped;
  ASSERT_TRUE(ws.current().create_index_tags(files_ / "R.CDX", tags, dropped));
  ws.close();
  open_table();
  check("built", 44, 7);  // 44 keys of two to a leaf: at most 22 leaves, two to a page above
}

}  // namespace
}  // namespace dv::test
