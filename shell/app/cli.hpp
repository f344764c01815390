#pragma once
// Terminal actions of the desktop program: --help, --version, --dump-asset,
// --invoke. They run without a window.

#include <optional>

#include "shell/core/assets/asset_store.hpp"

namespace tillora::shell::app {

// Runs the terminal action the arguments ask for and returns its exit
// status; nullopt when the window should open instead.
std::optional<int> run_cli(int argc, char** argv, const assets::AssetStore& store);

// The path the scheme sees for a request ("tillora://localhost/a?b" → "/a").
std::string request_path(std::string_view request);

}  // namespace tillora::shell::app
