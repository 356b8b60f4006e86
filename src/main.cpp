// devude: opens the user's terminal, hands the command line to the main procedure and ends the
// process with its exit code.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/table.h"
#include "platform/terminal.h"
#include "app/kyt.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::string error;
  if (!dv::open_tty_terminal(43, 150, &error)) {
    std::fprintf(stderr, "devude: %s\n", error.c_str());
    return 1;
  }
  // Hang-up or termination: the tables are written and closed before the process ends.
  dv::set_shutdown_handler([] {
    dv::tables().commit_all();
    dv::tables().close_all();
  });
  const int code = dv::KYT(args);
  dv::close_tty_terminal();
  return code;
}
