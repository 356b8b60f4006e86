// List and name routines: compact lists, file pick lists, fixed-width text, base names, aliases,
// index key texts and the data-key test.
#include <filesystem>
#include <fstream>

#include "shell_test_util.h"

namespace dv::test {
namespace {

Array list_of(std::initializer_list<const char*> entries) {
  Array a;
  for (const char* e : entries) a.push_back(Value::text(e));
  return a;
}

// Entries without a text show as "<nil>", which keeps them apart from empty texts.
std::vector<std::string> strs(const Array& a) {
  std::vector<std::string> out;
  for (const Value& v : a) out.push_back(v.is_text() ? v.str() : "<nil>");
  return out;
}

TEST(Names, NameMakeAliasPadLpad) {
  struct Case {
    const char* in;
    const char* name;
    const char* alias;
  };
  // NAME drops the directory up to the last "\" or "/" and everything from the first dot, but
  // keeps a drive prefix, as in "C:ORDERS". MAKEALIAS drops the drive and only the last extension,
  // so "A.B.DBF" gives "A" and "A.B". A name that starts with a dot gives "" from both.
  const Case cases[] = {
      {"C:\\DATA\\ORDERS.DBF", "ORDERS", "ORDERS"},
      {"/data/sub/ORDERS.DBF", "ORDERS", "ORDERS"},  // "/" ends a directory too
      {"data\\x/ORDERS.DBF", "ORDERS", "ORDERS"},
      {"ORDERS", "ORDERS", "ORDERS"},
      {"A.B.DBF", "A", "A.B"},
      {"C:ORDERS.DBF", "C:ORDERS", "ORDERS"},
      {"D:CUST.DBF", "D:CUST", "CUST"},
      {"cust.dbf", "cust", "cust"},
      {".hidden", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NAME(c.in), c.name) << c.in;
    EXPECT_EQ(MAKEALIAS(c.in), c.alias) << c.in;
  }
  EXPECT_EQ(PAD("abc", 5), "abc  ");
  EXPECT_EQ(PAD("abcdef", 3), "abc");
  EXPECT_EQ(PAD("abc", 0), "");
  // LPAD pads on the left and never cuts, while PAD pads or cuts on the right.
  EXPECT_EQ(LPAD("ab", 5), "   ab");
  EXPECT_EQ(LPAD("abcde", 3), "abcde");
}

TEST(CompactList, AfullAndAseek) {
  // AFULL counts the leading entries with a non-blank text and stops at the first blank one. A
  // blank first entry gives 0, and "   " in second place stops the count at 1.
  EXPECT_EQ(AFULL(list_of({"", "A", "B"})), 0);
  EXPECT_EQ(AFULL(list_of({"A", "B", "C"})), 3);
  EXPECT_EQ(AFULL(list_of({"A", "   ", "C"})), 1);
  EXPECT_EQ(AFULL(Array(3)), 0);  // entries without a text are free

  const Array l = list_of({"ORDERS.DBF  ", "CUST.DBF", "ORDERS.DBF.OLD", "", "LATE"});
  struct Case {
    const char* find;
    int pos;
  };
  // ASEEK returns the 1-based position. It ignores trailing blanks on both sides but compares case
  // and the whole text, and it searches only up to the first empty entry. So "LATE" in fifth
  // place, after the empty fourth entry, is not found.
  for (Case c : {Case{"ORDERS.DBF", 1}, Case{"ORDERS.DBF   ", 1}, Case{"CUST.DBF  ", 2}, Case{"orders.dbf", 0},
                 Case{"ORD", 0}, Case{"ORDERS.DBF.OLD", 3}, Case{"LATE", 0}, Case{"", 0}})
    EXPECT_EQ(ASEEK(l, c.find), c.pos) << c.find;
  EXPECT_EQ(ASEEK(list_of({"", "X"}), "X"), 0);
}

TEST(CompactList, InsertDeleteSort) {
  Array l = list_of({"1", "2", "3", "4", "5", "6", "7"});
  // The list keeps its size. Inserting at 3 puts "" there and drops the last entry; deleting at 1
  // shifts the rest up and puts "" at the end.
  ARRAY_INS(l, 3);
  EXPECT_EQ(strs(l), (std::vector<std::string>{"1", "2", "", "3", "4", "5", "6"}));
  ARRAY_DEL(l, 1);
  EXPECT_EQ(strs(l), (std::vector<std::string>{"2", "", "3", "4", "5", "6", ""}));
  Array one = list_of({"X", "", ""});
  ARRAY_DEL(one, 1);
  EXPECT_EQ(strs(one), (std::vector<std::string>{"", "", ""}));
  Array edge = list_of({"A", "B"});
  // Position 0 and positions past the size change nothing.
  ARRAY_INS(edge, 0);
  ARRAY_INS(edge, 3);
  ARRAY_DEL(edge, 5);
  EXPECT_EQ(strs(edge), (std::vector<std::string>{"A", "B"}));

  // Only the entries before the first empty one are sorted, byte by byte. Upper case comes before
  // lower case, "ORD" before "ORDERS", and the byte above 0x7F comes last, so bytes compare as
  // unsigned. The "" and the "Z" after it stay where they are.
  Array s = list_of({"b", "ORDERS", "ORD", "\x82x", "A", "", "Z"});
  ARRAY_SORT(s);
  EXPECT_EQ(strs(s), (std::vector<std::string>{"A", "ORD", "ORDERS", "b", "\x82x", "", "Z"}));
  Array none = list_of({"", "B", "A"});
  // An empty first entry leaves nothing to sort.
  ARRAY_SORT(none);
  EXPECT_EQ(strs(none), (std::vector<std::string>{"", "B", "A"}));
}

TEST(PickList, EntryText) {
  struct Case {
    const char* name;
    unsigned long long size;
    const char* entry;
  };
  // The name is upper-cased and padded or cut to 12 characters. Then comes "-" and the size in K,
  // rounded half up, in six digits. So 12800 / 1024 = 12.5 gives 13, 100 gives 0 and 1536 gives 2.
  // 1023999487 / 1024 is just under 999999.5 and stays 999999. One byte more is exactly 999999.5,
  // which rounds to 1000000 and overflows into stars.
  const Case cases[] = {
      {"customer.dbf", 12800, "CUSTOMER.DBF-000013K"},
      {"a.dbf", 100, "A.DBF       -000000K"},
      {"a.dbf", 512, "A.DBF       -000001K"},
      {"a.dbf", 1536, "A.DBF       -000002K"},
      {"averylongname.dbf", 0, "AVERYLONGNAM-000000K"},
      {"big.dbf", 1023999487ull, "BIG.DBF     -999999K"},
      {"big.dbf", 1023999488ull, "BIG.DBF     -******K"},
  };
  for (const Case& c : cases) EXPECT_EQ(pick_list_entry(c.name, c.size), c.entry) << c.name << " " << c.size;
}

TEST(PickList, ArrayDirListsRegularFilesMatchingWithoutRegardToCase) {
  Scenario s;
  auto make = [&](const std::string& name, size_t size) { std::ofstream(s.dir() / name) << std::string(size, 'x'); };
  make("orders.dbf", 2048);
  make("Cust.DBF", 12800);
  make("notes.txt", 10);
  make("long_file_name.dbf", 1);
  make(".secret.dbf", 1);                              // hidden: not listed
  std::filesystem::create_directory(s.dir() / "dir.dbf");  // a directory: not listed
  make("x.dbfx", 1);

  Array l(6);
  // The list holds only regular, non-hidden files whose whole name matches the mask in any case.
  // They are sorted, and the slots left over are cleared. "x.dbfx" and the directory "dir.dbf" are
  // left out.
  ARRAY_DIR("*.DBF", l);
  EXPECT_EQ(strs(l), (std::vector<std::string>{"CUST.DBF    -000013K", "LONG_FILE_NA-000000K",
                                               "ORDERS.DBF  -000002K", "", "", ""}));
  EXPECT_EQ(pick_list_size("*.DBF"), 23);
  EXPECT_EQ(pick_list_size("*.dbf"), 23);

  // "?" is exactly one character.
  make("a.cdx", 1);
  make("b.idx", 1);
  make("c.dx", 1);
  Array n(4);
  ARRAY_DIR("*.?DX", n);
  EXPECT_EQ(strs(n), (std::vector<std::string>{"A.CDX       -000000K", "B.IDX       -000000K", "", ""}));

  // A mask with a directory part lists that directory.
  std::filesystem::create_directory(s.dir() / "Sub");
  std::ofstream(s.dir() / "Sub" / "in.dbf") << "x";
  Array d(2);
  // The directory part matches "Sub" without regard to case and may use "\".
  ARRAY_DIR("sub\\*.dbf", d);
  EXPECT_EQ(strs(d), (std::vector<std::string>{"IN.DBF      -000000K", ""}));
  // A missing directory clears every slot.
  ARRAY_DIR("nowhere/*.dbf", d);
  EXPECT_EQ(strs(d), (std::vector<std::string>{"", ""}));
}

TEST(PickList, ArrayDirFillsNoMoreThanTheListHolds) {
  Scenario s;
  for (int i = 0; i < 30; ++i) std::ofstream(s.dir() / ("t" + std::to_string(100 + i) + ".dbf")) << "x";
  Array l(25, Value::text("old"));
  ARRAY_DIR("*.DBF", l);
  EXPECT_EQ(AFULL(l), 25);
  // All 25 slots that held "old" are overwritten, and the entries strictly ascend.
  for (size_t i = 1; i < l.size(); ++i) EXPECT_LT(l[i - 1].str(), l[i].str());
}

TEST(IndexKey, NtxKeyReadsTheKeyTextAtByte24) {
  Scenario s;
  auto write = [&](const char* name, std::string bytes) {
    std::ofstream(s.dir() / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  };
  std::string with_key(1024, 'z');
  // The length-14 literal keeps its zero byte, and replacing 16 bytes with 16 keeps the file at
  // 1024 bytes.
  with_key.replace(24, 16, std::string("UPPER(NAME)  \0", 14) + "zz");
  write("named.ntx", with_key);
  std::string compound(1024, '\0');  // a compound index keeps a zero at byte 24
  write("cust.cdx", compound);
  write("nonul.ntx", std::string(600, 'k'));
  std::string short_file(40, ' ');
  short_file[30] = '\0';
  short_file.replace(24, 4, "KEYX");
  write("short.ntx", short_file);

  // The key is the text from byte 24 up to the first zero byte, with trailing blanks cut. It is ""
  // when there is no zero byte, as in the 600 'k' bytes, or when byte 24 itself is zero.
  EXPECT_EQ(NTX_KEY("named.ntx"), "UPPER(NAME)");
  EXPECT_EQ(NTX_KEY("NAMED.NTX"), "UPPER(NAME)");  // found without regard to case
  EXPECT_EQ(NTX_KEY("cust.cdx"), "");
  EXPECT_EQ(NTX_KEY("nonul.ntx"), "");
  // The zero at byte 30 ends the text after "KEYX" and two blanks, and the blanks are cut.
  EXPECT_EQ(NTX_KEY("short.ntx"), "KEYX");
  EXPECT_EQ(NTX_KEY("missing.ntx"), "");
  EXPECT_EQ(NTX_KEY(""), "");
}

TEST(Keys, IsDataAndMenuKeys) {
  // ISDATA is false for 59, 219, 249 and 255 and for the codes below 32 or above 255 tried here.
  // It is true for their neighbours.
  for (int k : {31, 59, 219, 249, 255, 0, -1, 256}) EXPECT_FALSE(ISDATA(k)) << k;
  for (int k : {32, 58, 60, 218, 220, 248}) EXPECT_TRUE(ISDATA(k)) << k;
  struct Case {
    int code, menu;
  };
  for (Case c : {Case{28, 1}, Case{-1, 2}, Case{-7, 8}, Case{255, 2}, Case{249, 8}, Case{-8, 0}, Case{-9, 0},
                 Case{-10, 0}, Case{-21, 0}, Case{248, 0}, Case{13, 0}, Case{0, 0}})
    EXPECT_EQ(menu_key_of(c.code), c.menu) << c.code;
}

}  // namespace
}  // namespace dv::test
