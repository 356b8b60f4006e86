// The index files of a rebuilt table and their tags, to be made again for its new fields.
#include <string>
#include <vector>

#include "create/structure.h"
#include "platform/files.h"
#include "platform/table.h"
#include "shell/kytutil.h"

namespace dv {

namespace {

bool listed(const std::vector<std::string>& paths, const std::string& p) {
  for (const std::string& q : paths)
    if (upper(q) == upper(p)) return true;
  return false;
}

}  // namespace

std::vector<std::pair<std::string, std::vector<IndexTag>>> index_plan(
    WorkArea& area, const std::vector<std::string>& files, std::vector<std::string>& unread) {
  std::vector<std::string> paths;
  if (auto s = find_existing(with_extension(area.path(), std::string(kIndexExtension))))
    paths.push_back(*s);
  for (const std::string& f : files) {
    auto p = find_existing(default_name(f, kIndexExtension));
    if (p && !listed(paths, *p)) paths.push_back(*p);
  }
  std::vector<std::pair<std::string, std::vector<IndexTag>>> out;
  for (const std::string& path : paths) {
    std::vector<IndexTag> tags;
    if (!area.index_file_tags(path, tags) || tags.empty()) {
      tags.clear();  // the file goes: it would hold the old table's keys
      unread.push_back(file_name_of(path));
    }
    out.emplace_back(path, std::move(tags));
  }
  return out;
}

}  // namespace dv
