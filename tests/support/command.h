// Running an outside program (an independent reader of the files, a shell command) from a test.
#pragma once

#include <string>

namespace dv::test {

// Runs cmd through /bin/sh and returns what it wrote to its standard output (a command that wants
// its errors seen ends in "2>&1"); "<cannot run: cmd>" when no shell could be started.
std::string command_output(const std::string& cmd);

// XBase::Index (libdbd-xbase-perl), run as an independent reader of a compound index file: one
// line "key|record number" per entry of the tag, in the tag's order; type is the reader's key type
// ("char", "N"; date keys read as "N"). Errors come back as the output.
std::string perl_index_walk(const std::string& file, const std::string& tag, const std::string& type);

}  // namespace dv::test
