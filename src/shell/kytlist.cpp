// List and name routines: compact lists (AFULL, ASEEK, ARRAY_INS, ARRAY_DEL, ARRAY_SORT), the file
// pick lists (ARRAY_DIR and its entries), fixed-width text (PAD, LPAD), the base name of a file
// (NAME), whether a file exists and a name has an extension, the key text of an index file
// (NTX_KEY), the data-key test (ISDATA), and the small text helpers (rtrim, trim, upper, text_of ...).
//
// A pick-list entry is 20 characters, upper case:
//   1-12   the file name followed by 8 blanks, cut to 12
//   13     "-"
//   14-19  the size in KiB rounded half up, six digits with leading zeros ("******" from 1,000,000)
//   20     "K"
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/expr.h"
#include "platform/files.h"
#include "platform/memvar.h"
#include "shell/kytutil.h"

namespace dv {

namespace {

namespace fs = std::filesystem;

char upper_char(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// A free entry: not a text, empty, or blanks only.
bool is_free(const Value& v) { return !v.is_text() || is_blank(v.str()); }

// The wildcard match of a mask's "*" (any run, also empty) and "?" (exactly one character),
// without regard to letter case.
bool wild_match(std::string_view mask, std::string_view name) {
  size_t m = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || upper_char(mask[m]) == upper_char(name[n]))) {
      ++m;
      ++n;
    } else if (m < mask.size() && mask[m] == '*') {
      star = m++;
      mark = n;
    } else if (star != std::string_view::npos) {
      m = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

struct DirEntry {
  std::string name;
  unsigned long long size;
};

// The regular files of the mask's directory (the current one when the mask has none) whose names
// match the mask's last part, in the order the directory gives them, at most `limit`. Hidden files
// (names beginning with ".") are not listed.
std::vector<DirEntry> list_files(std::string_view mask, size_t limit) {
  std::vector<DirEntry> out;
  std::string dir = dir_of(mask);
  const std::string pattern = file_name_of(mask);
  if (auto found = find_existing(dir)) dir = *found;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return out;
  for (; it != end && out.size() < limit; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code fec;
    if (!it->is_regular_file(fec) || fec) continue;
    if (!wild_match(pattern, name)) continue;
    unsigned long long size = it->file_size(fec);
    if (fec) size = 0;
    out.push_back({name, size});
  }
  return out;
}

}  // namespace

std::string NAME(std::string_view file) {
  const std::string base = file_name_of(file);
  return base.substr(0, base.find('.'));
}

bool has_extension(std::string_view name) {
  const size_t sep = name.find_last_of("\\/");
  const size_t dot = name.rfind('.');
  return dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep);
}

bool file_exists(std::string_view name) {
  const std::optional<std::string> found = find_existing(name);
  if (!found) return false;
  struct stat st;
  return ::stat(found->c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool regular_file_exists(std::string_view name) {
  const std::optional<std::string> found = find_existing(name);
  std::error_code ec;
  return found && fs::is_regular_file(*found, ec);
}

std::string PAD(std::string_view text, int width) {
  if (width <= 0) return {};
  std::string s(text.substr(0, size_t(width)));
  s.resize(size_t(width), ' ');
  return s;
}

std::string LPAD(std::string_view text, int width) {
  if (int(text.size()) >= width) return std::string(text);
  return std::string(size_t(width) - text.size(), ' ') + std::string(text);
}

int AFULL(const Array& list) {
  for (size_t i = 0; i < list.size(); ++i)
    if (is_free(list[i])) return int(i);
  return int(list.size());
}

bool same_texts(const Array& a, const Array& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (text_of(a[i]) != text_of(b[i])) return false;
  return true;
}

int ASEEK(const Array& list, std::string_view text) {
  const int used = AFULL(list);
  const std::string want = rtrim(text);
  for (int i = 0; i < used; ++i)
    if (rtrim(list[size_t(i)].str()) == want) return i + 1;
  return 0;
}

int ARRAY_INS(Array& list, int pos) {
  if (pos < 1 || size_t(pos) > list.size()) return 0;
  std::move_backward(list.begin() + (pos - 1), list.end() - 1, list.end());
  list[size_t(pos - 1)] = Value::text("");
  return 0;
}

int ARRAY_DEL(Array& list, int pos) {
  if (pos < 1 || size_t(pos) > list.size()) return 0;
  std::move(list.begin() + pos, list.end(), list.begin() + (pos - 1));
  list.back() = Value::text("");
  return 0;
}

int ARRAY_SORT(Array& list) {
  const int used = AFULL(list);
  // Byte order (std::string compares as unsigned bytes); a text that begins another sorts first.
  std::stable_sort(list.begin(), list.begin() + used,
                   [](const Value& a, const Value& b) { return a.str() < b.str(); });
  return 0;
}

std::string pick_list_entry(std::string_view file_name, unsigned long long size) {
  std::string e = PAD(std::string(file_name) + "        ", 12);
  e += '-';
  const unsigned long long kib = (size + 512) / 1024;
  if (kib >= 1000000) {
    e += "******";
  } else {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06llu", kib);
    e += digits;
  }
  e += 'K';
  for (char& c : e) c = upper_char(c);
  return e;
}

int pick_list_size(std::string_view mask) {
  return int(list_files(mask, size_t(-1)).size()) + 20;
}

int ARRAY_DIR(std::string_view mask, Array& list) {
  for (Value& v : list) v = Value::text("");
  const std::vector<DirEntry> files = list_files(mask, list.size());
  for (size_t i = 0; i < files.size(); ++i)
    list[i] = Value::text(pick_list_entry(files[i].name, files[i].size));
  ARRAY_SORT(list);
  return 0;
}

std::string NTX_KEY(std::string_view file) {
  if (file.empty()) return {};
  const auto found = find_existing(file);
  if (!found) return {};
  std::ifstream in(*found, std::ios::binary);
  if (!in) return {};
  std::string buf(512, ' ');
  in.read(buf.data(), std::streamsize(buf.size()));
  const size_t nul = buf.find('\0', 24);
  if (nul == std::string::npos) return {};
  return rtrim(std::string_view(buf).substr(24, nul - 24));
}

bool ISDATA(int key) { return key >= 32 && key <= 248 && key != 59 && key != 219; }

std::string rtrim(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

std::string trim(std::string_view s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

bool is_blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

std::string upper(std::string_view s) { return upper_text(s); }

std::string text_of(const Value& v) { return v.is_text() ? v.str() : std::string(); }

std::string text_of(const Value* v) { return v ? text_of(*v) : std::string(); }

std::string text_of_var(std::string_view name) { return text_of(find_var(name)); }

}  // namespace dv
