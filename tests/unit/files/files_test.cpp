// File names: either separator, lookup without regard to letter case, names for new files.
#include "platform/files.h"
#include "support/table_test.h"

namespace dv::test {
namespace {

TEST(TableFileNames, LookupAndParts) {
  TempDir dir;
  std::filesystem::create_directory(dir / "Data");
  spit(dir / "Data/Cust.dbf", "x");
  struct Case {
    std::string name;
    std::optional<std::string> found;
  } cases[] = {
      {dir / "Data/Cust.dbf", dir / "Data/Cust.dbf"},
      {dir / "DATA/CUST.DBF", dir / "Data/Cust.dbf"},
      {dir / "data\\cust.DBF", dir / "Data/Cust.dbf"},
      {dir / "DATA/NONE.DBF", std::nullopt},
      {dir / "NODIR/CUST.DBF", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_existing(c.name), c.found) << c.name;
  EXPECT_EQ(name_for_create(dir / "DATA/CUST.DBF"), dir / "Data/Cust.dbf");
  EXPECT_EQ(name_for_create(dir / "DATA/NEW.DBF"), dir / "Data/NEW.DBF");
  EXPECT_EQ(name_for_create("rel\\new.txt"), "rel/new.txt");

  NameParts p = split_name("C:\\DATA\\A.B.DBF");
  EXPECT_EQ(p.dir, "C:/DATA/");
  EXPECT_EQ(p.base, "A.B");
  EXPECT_EQ(p.ext, ".DBF");
  EXPECT_EQ(split_name("NOEXT").ext, "");
  EXPECT_EQ(with_extension("dir/T.DBF", ".FPT"), "dir/T.FPT");
  EXPECT_EQ(Workspace::alias_from_path("C:\\DATA\\cust.dbf"), "CUST");
  EXPECT_EQ(Workspace::alias_from_path("D:CUST.DBF"), "CUST");
  EXPECT_EQ(Workspace::alias_from_path(".DBF"), "");
}

// The directory and the file name of a path, which files beside it are named from: "./" when the
// path has no directory, so that a name appended to it stays a name in that directory.
TEST(TableFileNames, DirectoryAndFileNameOfAPath) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
  } cases[] = {
      {"CUST.DBF", "./", "CUST.DBF"},
      {"DATA/CUST.DBF", "DATA/", "CUST.DBF"},
      {"C:\\DATA\\CUST.DBF", "C:/DATA/", "CUST.DBF"},
      {"a/b\\c.d.dbf", "a/b/", "c.d.dbf"},
      {"/CUST.DBF", "/", "CUST.DBF"},
      {"DATA/", "DATA/", ""},
      {"", "./", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dir_of(c.path), c.dir) << c.path;
    EXPECT_EQ(file_name_of(c.path), c.name) << c.path;
  }
}

// One file however it is spelt: the letter case and the separators of the name do not matter, a
// link is the file it links to, and a name of nothing is no file.
TEST(TableFileNames, SameFileHoweverSpelt) {
  TempDir dir;
  std::filesystem::create_directory(dir / "Data");
  spit(dir / "Data/Cust.dbf", "x");
  spit(dir / "Data/Other.dbf", "x");
  std::filesystem::create_hard_link(dir / "Data/Cust.dbf", dir / "Link.dbf");
  const std::string d = dir.path().string();
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {d + "/Data/Cust.dbf", d + "/DATA/CUST.DBF", true},
      {d + "/Data/Cust.dbf", d + "\\data\\cust.dbf", true},
      {d + "/Data/Cust.dbf", d + "/Link.dbf", true},
      {d + "/Data/Cust.dbf", d + "/Data/Other.dbf", false},
      {d + "/Data/Cust.dbf", d + "/Data/None.dbf", false},
      {d + "/Data/None.dbf", d + "/Data/None.dbf", false},
      {dir_of(d + "/data/cust.dbf"), d + "/Data", true},
  };
  for (const Case& c : cases) EXPECT_EQ(same_file(c.a, c.b), c.same) << c.a << " | " << c.b;
}

}  // namespace
}  // namespace dv::test
