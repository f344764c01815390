#pragma once
// The asset store linked into the program at build time.

#include "shell/core/assets/asset_store.hpp"

namespace tillora::shell::app {

// The store built from dist/ (empty when dist/ was missing at build time).
const assets::AssetStore& embedded_asset_store();

}  // namespace tillora::shell::app
