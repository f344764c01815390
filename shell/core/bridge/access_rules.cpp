/*
 * Decides whether a page in a given window may use a bridge operation. Each capability joins
 * windows, pages and operations, and a request must meet all three within the same capability.
 * What no capability covers is refused.
 */
#include "shell/core/bridge/access_rules.hpp"

#include "shell/core/config/app_config.hpp"

namespace tillora::shell::bridge {

const std::set<std::string, std::less<>>& granted_operations() {
  // Only the operations this bridge implements; menus, trays, images and
  // window setters have no counterpart here.
  static const std::set<std::string, std::less<>> ops = {
      "app.name",         "app.version",     "app.identifier",      "event.listen",
      "event.unlisten",   "event.emit",      "event.emit_to",       "opener.open_url",
      "process.restart",  "updater.check",   "updater.download",    "updater.install",
      "updater.download_and_install",
  };
  return ops;
}

// Grants the same operations to local pages and to the product's web origin over https, both in
// the "main" window only.
AccessRules AccessRules::standard(std::string_view product_web_origin) {
  Capability local{"default", {"main"}, true, {}, granted_operations()};
  Capability remote{"remote-pos-cloud", {"main"}, true,
                    {"https://" + std::string(product_web_origin) + "/*"}, granted_operations()};
  return AccessRules({std::move(local), std::move(remote)});
}

// The slash after the origin stops a longer host name with the same beginning from matching.
bool is_local_page(std::string_view page_url) {
  const std::string origin(config::kAppOrigin);
  return page_url == origin || page_url.starts_with(origin + "/");
}

bool url_matches(std::string_view pattern, std::string_view url) {
  if (!pattern.ends_with('*')) return pattern == url;
  pattern.remove_suffix(1);
  return url.starts_with(pattern);
}

// Returns the first capability that fits, or null. One that lacks the operation does not end the
// search, as a later one may grant it. The pointer refers into capabilities_, so it must not
// outlive these rules.
const Capability* AccessRules::match(std::string_view window, std::string_view page_url,
                                     std::string_view operation, bool any_operation) const {
  for (const auto& cap : capabilities_) {
    bool for_window = false;
    for (const auto& w : cap.windows) for_window = for_window || w == window;
    if (!for_window) continue;
    bool page_ok = cap.local && is_local_page(page_url);
    for (const auto& pattern : cap.remote_urls) page_ok = page_ok || url_matches(pattern, page_url);
    if (!page_ok) continue;
    if (any_operation || cap.operations.contains(operation)) return &cap;
  }
  return nullptr;
}

bool AccessRules::allows(std::string_view window, std::string_view page_url,
                         std::string_view operation) const {
  return match(window, page_url, operation, false) != nullptr;
}

bool AccessRules::is_trusted_page(std::string_view window, std::string_view page_url) const {
  // The empty operation is ignored because any_operation is true; only window and page count.
  return match(window, page_url, {}, true) != nullptr;
}

}  // namespace tillora::shell::bridge
