/*
 * Runs shell commands through popen and gathers everything they print on standard output.
 * perl_index_walk builds a one-line Perl program that is handed the file, tag and type as its
 * arguments, and merges standard error into the output.
 */
#include "command.h"

#include <cstdio>

namespace dv::test {

std::string command_output(const std::string& cmd) {
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return "<cannot run: " + cmd + ">";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

std::string perl_index_walk(const std::string& file, const std::string& tag, const std::string& type) {
  std::string cmd = "perl -MXBase::Index -e '"
                    "my $i = XBase::Index->new($ARGV[0], tag => $ARGV[1], type => $ARGV[2])"
                    " or die XBase::Index->errstr;"
                    "$i->prepare_select; while (my ($k, $v) = $i->fetch) { print \"$k|$v\\n\" }' '" +
                    file + "' '" + tag + "' '" + type + "' 2>&1";
  return command_output(cmd);
}

}  // namespace dv::test
