// The structure editor driven through the whole program: keys, paging, questions, saving.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/table.h"
#include "../shell/shell_support.h"

namespace dv {
namespace {

using test::run_program;
using test::Scenario;

TEST(StructureEditorProbe, Screen) {
  Scenario sc;
  auto run = run_program(sc, "F3 Enter snapshot \"name\" Enter c \"20\" Enter Down \"amount\" Enter n \"8\" Enter \"2\" Enter snapshot F4 S Enter \"newt\" Enter snapshot Enter snapshot", {});
  for (auto& s : run.snapshots) std::cout << s.screen_text() << "\n-----\n";
}

}  // namespace
}  // namespace dv
