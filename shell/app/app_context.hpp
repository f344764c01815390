#pragma once
// Everything the running program needs, built once before the window opens.

#include <functional>
#include <memory>

#include "shell/core/assets/asset_store.hpp"
#include "shell/core/bridge/access_rules.hpp"
#include "shell/core/bridge/blocking_pool.hpp"
#include "shell/core/bridge/command_table.hpp"

namespace tillora::shell::app {

class DesktopWindow;

struct AppContext {
  const assets::AssetStore* assets = nullptr;
  bridge::AccessRules access = bridge::AccessRules::standard(TILLORA_PRODUCT_WEB_ORIGIN);
  bridge::CommandTable commands;
  std::unique_ptr<bridge::BlockingPool> pool = std::make_unique<bridge::BlockingPool>();
  // Started by the set-up callback once the window is up; empty until the
  // update check is built, and then it must not block the caller.
  std::function<void(DesktopWindow&)> start_update_check;
};

// Builds the context with the standard command table over `store`.
std::unique_ptr<AppContext> build_context(const assets::AssetStore& store);

}  // namespace tillora::shell::app
