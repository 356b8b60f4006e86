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

}  // namespace
}  // namespace dv::test
