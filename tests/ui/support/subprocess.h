// Runs a program to its end with a time limit and returns its status and output.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace orvix::test {

struct ProgramResult {
  int status = -1;       // the exit status; -1 when it did not exit normally
  int signal = 0;        // the signal that ended it, 0 when none
  bool timed_out = false;
  std::string output;    // standard output and standard error, interleaved
};

// env: NAME=value entries added to this process's environment.
ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {}, int timeout_seconds = 60);

}  // namespace orvix::test
