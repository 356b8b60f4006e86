// Running an outside program (an independent reader of the files, a shell command) from a test.
#pragma once

#include <string>

namespace dv::test {

// Runs cmd through /bin/sh and returns what it wrote to its standard output (a command that wants
// its errors seen ends in "2>&1"); "<cannot run: cmd>" when no shell could be started.
std::string command_output(const std::string& cmd);

}  // namespace dv::test
