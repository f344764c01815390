#pragma once
// Serves the asset store to the web view under tillora://localhost/.

#include <webkit2/webkit2.h>

#include "shell/core/assets/asset_store.hpp"

namespace tillora::shell::app {

// Registers the scheme on `context` and marks it secure, so storage
// (localStorage, IndexedDB) and secure-context features work for its pages.
// `store` must outlive the context.
void register_app_scheme(WebKitWebContext* context, const assets::AssetStore* store);

}  // namespace tillora::shell::app
