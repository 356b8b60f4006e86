// Memo files: FPT texts of every size, rewrites in place and moved, allocation, other block sizes,
// DBT files of tables 0x83 and 0x8B, and damaged memo files and memo pointers.
#include <cstring>

#include "support/table_test.h"

namespace dv::test {
namespace {

uint32_t be32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
         uint32_t(uint8_t(s[at + 2])) << 8 | uint8_t(s[at + 3]);
}

std::string all_bytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += char(i);
  return s;
}

using TableMemos = TableTest;

TEST_F(TableMemos, TextsOfEverySizeRoundTrip) {
  make("M.DBF", {{"ID", 'N', 3, 0}, {"NOTE", 'M', 10, 0}});
  WorkArea& a = ws.current();
  std::vector<std::string> texts = {"", "x", std::string(56, 'a'), std::string(57, 'b'),
                                    all_bytes(), std::string(70000, 'z') + "end", "line1\r\nline2\r\n"};
  for (const auto& t : texts) {
    ASSERT_TRUE(a.append_blank());
    ASSERT_TRUE(a.write_memo(1, t));
  }
  ws.close();
  ASSERT_TRUE(ws.open(dir / "M.DBF", Share::Shared));
  WorkArea& b = ws.current();
  for (size_t i = 0; i < texts.size(); ++i) {
    b.go_to(int64_t(i + 1));
    std::string got;
    ASSERT_TRUE(b.read_memo(1, got));
    EXPECT_EQ(got, texts[i]) << "record " << i + 1;
  }
  b.go_to(1);
  EXPECT_EQ(b.raw(1), "          ");  // an empty memo has no block
  b.go_to(2);
  EXPECT_EQ(b.raw(1), "        16");  // the first block after the 1024-byte header
  std::string f = file_bytes(dir / "M.FPT");
  EXPECT_EQ(f.size() % 64, 0u);
  EXPECT_EQ(be32(f, 0) * 64, f.size());  // next free block = end of file
}

TEST_F(TableMemos, RewriteStaysInPlaceWhenItFitsAndMovesWhenNot) {
  make("M.DBF", {{"NOTE", 'M', 10, 0}});
  WorkArea& a = ws.current();
  ASSERT_TRUE(a.append_blank());
  ASSERT_TRUE(a.write_memo(0, std::string(100, 'a')));  // two blocks
  std::string first(a.raw(0));
  ASSERT_TRUE(a.write_memo(0, std::string(120, 'b')));  // still two blocks
  EXPECT_EQ(std::string(a.raw(0)), first);
  ASSERT_TRUE(a.write_memo(0, std::string(121, 'c')));  // three blocks: moves
  EXPECT_NE(std::string(a.raw(0)), first);
  std::string got;
  ASSERT_TRUE(a.read_memo(0, got));
  EXPECT_EQ(got, std::string(121, 'c'));
  ASSERT_TRUE(a.write_memo(0, ""));
  EXPECT_EQ(a.raw(0), "          ");
}

// A record stored with its memo keeps that memo untouched until the record is written again: a
// changed text goes to new blocks, also when it would fit in the old ones.
TEST_F(TableMemos, AStoredMemoIsNotWrittenOver) {
  make("M.DBF", {{"NOTE", 'M', 10, 0}});
  WorkArea& a = ws.current();
  ASSERT_TRUE(a.append_blank());
  ASSERT_TRUE(a.write_memo(0, std::string(100, 'a')));
  ASSERT_TRUE(a.commit());
  const std::string stored(a.raw(0));
  const size_t at = std::stoul(stored) * 64;
  const std::string old_memo = file_bytes(dir / "M.FPT").substr(at, 108);
  ASSERT_TRUE(a.write_memo(0, std::string(20, 'b')));
  EXPECT_NE(std::string(a.raw(0)), stored);
  EXPECT_EQ(file_bytes(dir / "M.FPT").substr(at, 108), old_memo);
  ASSERT_TRUE(a.commit());
  ws.close();
  ASSERT_TRUE(ws.open(dir / "M.DBF"));
  EXPECT_EQ(ws.current().get(0).str(), std::string(20, 'b'));
}

// A next free block (bytes 0-3) that points back inside the memos already written, as another
// program or a damage may leave it: a new memo still goes past every one of them.
TEST_F(TableMemos, NewMemoNeverLandsOnAnOldOneWhateverTheNextFreeBlockSays) {
  for (const uint32_t next_free : {0u, 16u, 17u, 18u}) {
    SCOPED_TRACE("next free block " + std::to_string(next_free));
    std::filesystem::remove(dir / "M.DBF");
    std::filesystem::remove(dir / "M.FPT");
    make("M.DBF", {{"NOTE", 'M', 10, 0}});
    add({std::string(100, 'a')});  // blocks 16 and 17
    add({""});
    ws.close();
    std::string f = file_bytes(dir / "M.FPT");
    ASSERT_EQ(f.size(), 18u * 64);
    f[0] = char(next_free >> 24);
    f[1] = char(next_free >> 16);
    f[2] = char(next_free >> 8);
    f[3] = char(next_free);
    spit(dir / "M.FPT", f);
    ASSERT_TRUE(ws.open(dir / "M.DBF", Share::Shared));
    WorkArea& a = ws.current();
    a.go_to(2);
    ASSERT_TRUE(a.lock_record());
    ASSERT_TRUE(a.write_memo(0, "the memo of record 2"));
    ASSERT_TRUE(a.commit());
    a.unlock();
    ws.close();
    ASSERT_TRUE(ws.open(dir / "M.DBF"));
    WorkArea& b = ws.current();
    EXPECT_EQ(b.get(0).str(), std::string(100, 'a'));
    b.go_to(2);
    EXPECT_EQ(b.raw(0), "        18");
    EXPECT_EQ(b.get(0).str(), "the memo of record 2");
    ws.close();
  }
}

// A memo field that holds something other than a block number is an error that quotes it as
// stored, never an empty memo nor another block's memo.
TEST_F(TableMemos, AMemoPointerThatIsNoBlockNumberIsToldAsStored) {
  make("M.DBF", {{"NOTE", 'M', 10, 0}});
  add({"the only memo"});  // block 16
  ws.close();
  const std::string table = file_bytes(dir / "M.DBF");
  struct Case {
    const char* stored;
    const char* told;  // empty: read as the memo of block 16
  } cases[] = {
      {"       abc", "memo pointer \"abc\" is not a block number"},
      {"       1x6", "memo pointer \"1x6\" is not a block number"},
      {"9999999999", "memo pointer \"9999999999\" is beyond the largest block number"},
      {"4294967312", "memo pointer \"4294967312\" is beyond the largest block number"},  // 2^32 + 16
      {"        16", ""},
      {"0000000016", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    std::string t = table;
    t.replace(t.size() - 11, 10, c.stored);
    spit(dir / "M.DBF", t);
    ASSERT_TRUE(ws.open(dir / "M.DBF"));
    std::string got;
    TableStatus st = ws.current().read_memo(0, got);
    if (*c.told) {
      EXPECT_FALSE(st);
      EXPECT_NE(st.message.find(std::string("M.DBF: record 1, field NOTE: ") + c.told),
                std::string::npos)
          << st.message;
      EXPECT_THROW(ws.current().get(0), EvalError);
    } else {
      EXPECT_TRUE(st) << st.message;
      EXPECT_EQ(got, "the only memo");
    }
    ws.close();
  }
}

// A memo pointer into the memo file's header (the header covers 512 bytes, so with blocks of 64
// the blocks 1 to 7, with a block size of 1 every block below 512) is told as such, not as a
// block beyond the end of the file.
TEST_F(TableMemos, BlocksOutsideTheMemoTextsAreToldForWhereTheyLie) {
  make("M.DBF", {{"NOTE", 'M', 10, 0}});
  add({"the only memo"});  // block 16
  ws.close();
  const std::string table = file_bytes(dir / "M.DBF"), memo = file_bytes(dir / "M.FPT");
  struct Case {
    const char* stored;
    int block_size;
    const char* told;
  } cases[] = {
      {"         1", 64, "memo block 1 lies inside the memo file's header"},
      {"         7", 64, "memo block 7 lies inside the memo file's header"},
      {"        16", 1, "memo block 16 lies inside the memo file's header"},
      {"       999", 64, "memo block 999 beyond the end of the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    std::string t = table, m = memo;
    t.replace(t.size() - 11, 10, c.stored);
    m[6] = char(c.block_size >> 8);
    m[7] = char(c.block_size & 0xFF);
    spit(dir / "M.DBF", t);
    spit(dir / "M.FPT", m);
    ASSERT_TRUE(ws.open(dir / "M.DBF"));
    std::string got;
    TableStatus st = ws.current().read_memo(0, got);
    EXPECT_FALSE(st);
    EXPECT_NE(st.message.find(c.told), std::string::npos) << st.message;
    ws.close();
  }
}

TEST_F(TableMemos, BlockSizeComesFromTheFile) {
  copy_fixture(dir, "MEMO512.dbf");
  copy_fixture(dir, "MEMO512.fpt");
  ASSERT_TRUE(ws.open(dir / "MEMO512.DBF"));
  WorkArea& a = ws.current();
  std::string got;
  ASSERT_TRUE(a.read_memo(1, got));
  EXPECT_EQ(got, "first");
  a.go_to(2);
  ASSERT_TRUE(a.read_memo(1, got));
  EXPECT_EQ(got.size(), 1500u);
  ASSERT_TRUE(a.write_memo(1, std::string(2000, 'q')));
  ASSERT_TRUE(a.commit());
  ASSERT_TRUE(a.read_memo(1, got));
  EXPECT_EQ(got, std::string(2000, 'q'));
  std::string f = file_bytes(dir / "MEMO512.fpt");
  EXPECT_EQ(f.size() % 512, 0u);
  EXPECT_EQ(size_t(be32(f, 0)) * 512, f.size());
}

// A table of version 0x83, memo texts in a .DBT file ended by 0x1A 0x1A.
TEST_F(TableMemos, Dbt83MemosReadAndWrite) {
  std::string h(32, '\0');
  h[0] = char(0x83);
  h[1] = 99; h[2] = 1; h[3] = 1;
  h[4] = 1;
  h[8] = char(32 * 3 + 1);
  h[10] = 1 + 4 + 10;
  std::string d1(32, '\0'), d2(32, '\0');
  std::memcpy(d1.data(), "ID", 2);
  d1[11] = 'C'; d1[16] = 4;
  std::memcpy(d2.data(), "TXT", 3);
  d2[11] = 'M'; d2[16] = 10;
  spit(dir / "OLD.DBF", h + d1 + d2 + "\x0D" + " r1  " + "         1" + "\x1A");
  std::string dbt(512, '\0');
  dbt[0] = 2;
  std::string block = "hello dbt memo\x1A\x1A";
  block.resize(512, '\0');
  spit(dir / "OLD.DBT", dbt + block);

  ASSERT_TRUE(ws.open(dir / "OLD.DBF"));
  WorkArea& a = ws.current();
  EXPECT_EQ(a.get(1).str(), "hello dbt memo");
  ASSERT_TRUE(a.write_memo(1, std::string(600, 'm')));  // two blocks, appended at block 2
  EXPECT_EQ(a.raw(1), "         2");
  ASSERT_TRUE(a.commit());
  ws.close();
  std::string f = file_bytes(dir / "OLD.DBT");
  EXPECT_EQ(f[0], 4);
  EXPECT_EQ(f.size(), 4u * 512);
  EXPECT_EQ(f.substr(1024, 602), std::string(600, 'm') + "\x1A\x1A");
  ASSERT_TRUE(ws.open(dir / "OLD.DBF"));
  EXPECT_EQ(ws.current().get(1).str(), std::string(600, 'm'));
}

// A table of version 0x8B, block size in the DBT header, blocks that start FF FF 08 00
// with a length counting those 8 bytes.
TEST_F(TableMemos, Dbt8BMemosReadAndWrite) {
  std::string h(32, '\0');
  h[0] = char(0x8B);
  h[4] = 1;
  h[8] = char(32 * 2 + 1);
  h[10] = 11;
  std::string d(32, '\0');
  std::memcpy(d.data(), "TXT", 3);
  d[11] = 'M';
  d[16] = 10;
  spit(dir / "IV.DBF", h + d + "\x0D" + "          1" + "\x1A");
  std::string dbt(64, '\0');
  dbt[0] = 2;
  dbt[20] = 64;
  std::string block = std::string("\xFF\xFF\x08\x00", 4) + std::string("\x0D\0\0\0", 4) + "hello";
  block.resize(64, '\0');
  spit(dir / "IV.DBT", dbt + block);
  ASSERT_TRUE(ws.open(dir / "IV.DBF"));
  WorkArea& a = ws.current();
  EXPECT_EQ(a.get(0).str(), "hello");
  ASSERT_TRUE(a.write_memo(0, std::string(100, 'v')));  // 108 bytes: two new blocks at 2
  EXPECT_EQ(a.raw(0), "         2");
  ASSERT_TRUE(a.commit());
  EXPECT_EQ(a.get(0).str(), std::string(100, 'v'));
  std::string f = file_bytes(dir / "IV.DBT");
  EXPECT_EQ(f.size(), 4u * 64);
  EXPECT_EQ(f.substr(128, 8), std::string("\xFF\xFF\x08\x00\x6C\0\0\0", 8));
}

TEST_F(TableMemos, DamagedMemoFilesAreClearErrors) {
  make("M.DBF", {{"NOTE", 'M', 10, 0}});
  WorkArea& a = ws.current();
  ASSERT_TRUE(a.append_blank());
  ASSERT_TRUE(a.write_memo(0, "text"));
  ASSERT_TRUE(a.append_blank());
  ws.close();
  std::string t = file_bytes(dir / "M.DBF");
  t.replace(t.size() - 11, 10, "       999");  // record 2 points to a block beyond the end
  spit(dir / "M.DBF", t);
  ASSERT_TRUE(ws.open(dir / "M.DBF"));
  ws.current().go_to(2);
  std::string got;
  TableStatus st = ws.current().read_memo(0, got);
  EXPECT_FALSE(st);
  EXPECT_NE(st.message.find("M.FPT"), std::string::npos) << st.message;
  EXPECT_THROW(ws.current().get(0), EvalError);
  ws.close();

  // A memo length that runs past the end of the file.
  std::string f = file_bytes(dir / "M.FPT");
  f[16 * 64 + 4] = 0x7F;
  spit(dir / "M.FPT", f);
  ASSERT_TRUE(ws.open(dir / "M.DBF"));
  st = ws.current().read_memo(0, got);
  EXPECT_FALSE(st);
  EXPECT_NE(st.message.find("past the end"), std::string::npos) << st.message;
  ws.close();

  // Block size 0, and a missing memo file: the table does not open.
  f[7] = 0;
  spit(dir / "M.FPT", f);
  st = ws.open(dir / "M.DBF");
  EXPECT_FALSE(st);
  EXPECT_NE(st.message.find("block size is 0"), std::string::npos) << st.message;
  std::filesystem::remove(dir / "M.FPT");
  st = ws.open(dir / "M.DBF");
  EXPECT_FALSE(st);
  EXPECT_NE(st.message.find("M.FPT"), std::string::npos) << st.message;
  EXPECT_FALSE(ws.current().used());
}

}  // namespace
}  // namespace dv::test
