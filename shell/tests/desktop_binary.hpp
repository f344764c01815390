#pragma once
// Runs the built tillora_pos_desktop in a test, with extra environment.

#include <cstdlib>
#include <string>
#include <vector>

#include "shell/core/process/run_process.hpp"

namespace tillora::shell::testing {

// Runs the desktop binary with `args`; PATH is prefixed with `path_first`
// when given, so crafted system commands are found before the real ones.
inline process::ProcessOutput run_desktop(const std::vector<std::string>& args,
                                          const std::string& path_first = {}) {
  std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  if (!path_first.empty()) ::setenv("PATH", (path_first + ":" + saved).c_str(), 1);
  auto out = process::run_process(TILLORA_DESKTOP_BIN, args);
  if (!path_first.empty()) ::setenv("PATH", saved.c_str(), 1);
  if (!out) return process::ProcessOutput{"", "cannot start: " + out.error(), -1};
  return std::move(out).value();
}

}  // namespace tillora::shell::testing
