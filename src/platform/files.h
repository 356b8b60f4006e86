// File names on Linux for a program whose users type names the way they always have: "\" and
// "/" both separate directories, and a name that does not exist with the exact letter case is
// looked up again without regard to case, one path component at a time (CUST.DBF finds cust.dbf).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dv {

// The name with every "\" turned into "/". Nothing else changes.
std::string native_path(std::string_view name);

// The existing file or directory the name refers to: the name itself (separators made native)
// when it exists, else the path whose components match the name's without regard to letter case
// (the first match in directory order wins when several do). nullopt when nothing matches.
std::optional<std::string> find_existing(std::string_view name);

// True when both names refer to one existing file or directory (found as above; the same device
// and inode), however they are spelt. False when either does not exist.
bool same_file(std::string_view a, std::string_view b);

// The name under which a file should be created: the existing file it refers to (found as above),
// so that a new file replaces an old one whose name differs only in case; else the name with native
// separators, its directory part resolved without regard to case where that directory exists.
std::string name_for_create(std::string_view name);

// The parts of a file name (native separators): directory including its final "/" (may be
// empty), base name without extension, extension including its "." (may be empty): the text from
// the last "." of the last component on.
struct NameParts {
  std::string dir;
  std::string base;
  std::string ext;
};
NameParts split_name(std::string_view name);

// The directory part of a file name with native separators, ending in "/"; "./" when the name has
// none. It opens as a directory, and a file name appended to it names a file beside this one.
// "DATA\CUST.DBF" gives "DATA/", "CUST.DBF" "./", "/CUST.DBF" "/", "DATA/" "DATA/".
std::string dir_of(std::string_view name);

// The last component of a file name, extension kept: what follows the last "/" or "\" (the whole
// name when it has neither; "" when it ends in one). "C:\DATA\CUST.DBF" gives "CUST.DBF".
std::string file_name_of(std::string_view name);

// The name with its extension replaced by ext (ext includes the ".").
std::string with_extension(std::string_view name, std::string_view ext);

// The name with native separators and, when it has no extension, ext added (ext includes the ".").
inline std::string default_name(std::string_view name, std::string_view ext) {
  std::string out = native_path(name);
  if (split_name(out).ext.empty()) out += ext;
  return out;
}

// Removes a file; false (err tells why) when it could not be removed. A missing file is not an
// error.
bool erase_file(std::string_view name, std::string* err = nullptr);

// Writes the entries of the directory holding the file to disk (after creating, renaming or
// removing files in it).
void sync_directory_of_file(std::string_view name);

// An exclusive lock on a directory, held for the life of the object, that every copy of the
// program takes the same way before it checks, writes or removes a work file of a fixed name
// there, so that two copies never do so at once. Waits while another copy holds it (each holds it
// for a few file operations). A directory that cannot be opened gives no lock (held() false).
class DirectoryLock {
 public:
  explicit DirectoryLock(std::string_view dir);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace dv
