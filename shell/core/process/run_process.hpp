#pragma once
// Runs a program with an argument vector (never through a shell) and
// captures both of its outputs.

#include <optional>
#include <string>
#include <vector>

#include "shell/core/result.hpp"

namespace tillora::shell::process {

// How a finished program ended.
struct ProcessOutput {
  std::string out;           // raw bytes of standard output
  std::string err;           // raw bytes of standard error
  std::optional<int> code;   // exit code; empty when ended by a signal
  bool success() const { return code && *code == 0; }
};

// Starts `program` (a bare name looked up on PATH) with `args`, waits for it.
// Fails with the system's error text when it cannot be started.
Result<ProcessOutput> run_process(const std::string& program, const std::vector<std::string>& args);

}  // namespace tillora::shell::process
