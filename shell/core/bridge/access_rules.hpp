#pragma once
// Which framework operations a page may call, by window and page address.
// Two capabilities grant the same operations: "default" to the embedded
// pages, "remote-pos-cloud" to those and to pages of the product web origin.

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tillora::shell::bridge {

// One access-rule set.
struct Capability {
  std::string name;
  std::vector<std::string> windows;
  bool local = true;                   // pages of the asset store
  std::vector<std::string> remote_urls;  // patterns ending in "*"
  std::set<std::string, std::less<>> operations;
};

// The framework operations the pages may be granted.
const std::set<std::string, std::less<>>& granted_operations();

class AccessRules {
 public:
  // The standard rules for a product web origin such as "tillora.cloud".
  static AccessRules standard(std::string_view product_web_origin);
  explicit AccessRules(std::vector<Capability> capabilities) : capabilities_(std::move(capabilities)) {}

  // True when a capability for `window` matches `page_url` and grants `operation`.
  bool allows(std::string_view window, std::string_view page_url, std::string_view operation) const;
  // True when some capability matches the page at all: such pages may also
  // call the application's own commands.
  bool is_trusted_page(std::string_view window, std::string_view page_url) const;

  const std::vector<Capability>& capabilities() const { return capabilities_; }

 private:
  const Capability* match(std::string_view window, std::string_view page_url,
                          std::string_view operation, bool any_operation) const;
  std::vector<Capability> capabilities_;
};

// True for "tillora://localhost/…": a page served from the asset store.
bool is_local_page(std::string_view page_url);
// "https://host/*" style patterns: everything before the final "*" must be
// a prefix of the address.
bool url_matches(std::string_view pattern, std::string_view url);

}  // namespace tillora::shell::bridge
