// File names: native separators, lookup without regard to letter case, name parts.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/files.h"

namespace dv {

namespace {

bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// Finds an entry of directory dir ("" = current) whose name equals name without regard to case.
std::optional<std::string> find_in_dir(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

std::vector<std::string> components(const std::string& path, std::string& root) {
  std::vector<std::string> parts;
  size_t i = 0;
  root.clear();
  if (!path.empty() && path[0] == '/') {
    root = "/";
    i = 1;
  }
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) parts.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

// Resolves the components of path one by one; stops (returning false) at the first that exists
// under no spelling. out receives the resolved prefix and, when all resolved, the whole path.
bool resolve(const std::string& path, std::string& out, size_t& resolved_parts,
             std::vector<std::string>& parts) {
  std::string root;
  parts = components(path, root);
  out = root;
  resolved_parts = 0;
  for (const auto& part : parts) {
    std::string dir = out;
    std::string candidate = dir + part;
    if (part == "." || part == ".." || exists(candidate)) {
      out = candidate;
    } else {
      auto m = find_in_dir(dir, part);
      if (!m) return false;
      out = dir + *m;
    }
    ++resolved_parts;
    if (resolved_parts < parts.size()) out += '/';
  }
  return true;
}

}  // namespace

std::string native_path(std::string_view name) {
  std::string s(name);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

std::optional<std::string> find_existing(std::string_view name) {
  std::string path = native_path(name);
  if (path.empty()) return std::nullopt;
  if (exists(path)) return path;
  std::string out;
  size_t n = 0;
  std::vector<std::string> parts;
  if (!resolve(path, out, n, parts)) return std::nullopt;
  return out;
}

bool same_file(std::string_view a, std::string_view b) {
  const std::optional<std::string> fa = find_existing(a), fb = find_existing(b);
  struct stat sa, sb;
  return fa && fb && ::stat(fa->c_str(), &sa) == 0 && ::stat(fb->c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string name_for_create(std::string_view name) {
  std::string path = native_path(name);
  if (auto f = find_existing(path)) return *f;
  NameParts p = split_name(path);
  if (p.dir.empty()) return path;
  std::string dir = p.dir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (auto d = find_existing(dir)) return *d + "/" + p.base + p.ext;
  return path;
}

NameParts split_name(std::string_view name) {
  std::string path = native_path(name);
  NameParts p;
  size_t slash = path.rfind('/');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  p.dir = path.substr(0, start);
  std::string last = path.substr(start);
  size_t dot = last.rfind('.');
  if (dot == std::string::npos) {
    p.base = last;
  } else {
    p.base = last.substr(0, dot);
    p.ext = last.substr(dot);
  }
  return p;
}

std::string dir_of(std::string_view name) {
  std::string dir = split_name(name).dir;
  return dir.empty() ? std::string("./") : dir;
}

std::string file_name_of(std::string_view name) {
  NameParts p = split_name(name);
  return p.base + p.ext;
}

std::string with_extension(std::string_view name, std::string_view ext) {
  NameParts p = split_name(name);
  return p.dir + p.base + std::string(ext);
}

}  // namespace dv
