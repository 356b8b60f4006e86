// The index files of a rebuilt table, made again for its new fields.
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

void rebuild_indexes(WorkArea& area, const std::vector<std::string>& files,
                     std::vector<std::string>* dropped) {
  std::vector<std::string> paths;
  if (auto s = find_existing(with_extension(area.path(), std::string(kIndexExtension))))
    paths.push_back(*s);
  for (const std::string& f : files) {
    auto p = find_existing(default_name(f, kIndexExtension));
    if (p && !listed(paths, *p)) paths.push_back(*p);
  }
  std::vector<std::string> gone;
  for (const std::string& path : paths) {
    std::vector<IndexTag> tags;
    std::vector<std::string> left_out;
    bool made = bool(area.index_file_tags(path, tags)) && !tags.empty();
    if (made) made = bool(area.create_index_tags(path, tags, left_out)) && left_out.size() < tags.size();
    if (made) {
      gone.insert(gone.end(), left_out.begin(), left_out.end());
    } else {
      erase_file(path);  // it would hold the old table's keys
      if (left_out.empty()) gone.push_back(file_part(path));
      else gone.insert(gone.end(), left_out.begin(), left_out.end());
    }
  }
  if (dropped) *dropped = gone;
}

}  // namespace dv
