// Table-layer file naming helpers.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace dv {

// The name with native separators and, when it has no extension, the given default one.
inline std::string default_name(std::string_view path, std::string_view ext) {
  std::string name = native_path(path);
  if (split_name(name).ext.empty()) name += ext;
  return name;
}

}  // namespace dv
