// Small helpers shared by the component tests.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/value.h"

namespace dv::test {

inline std::vector<Value> texts(std::initializer_list<const char*> items) {
  std::vector<Value> v;
  for (const char* s : items) v.push_back(Value::text(s));
  return v;
}

}  // namespace dv::test
