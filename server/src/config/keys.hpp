#pragma once
// The installation's secrets in the data directory: the JWT secret and the
// service key (mode 0600) and the anonymous key derived from them.
#include <filesystem>
#include <string>

#include "server/src/error/result.hpp"

namespace tillora::config {

struct Keys {
  std::string jwt_secret;
  std::string service_key;  // a JWT with role "service_role"
  std::string anon_key;     // a JWT with role "anon"; public
};

// Creates the secrets on first use and reads them afterwards. Never
// overwrites an existing secret: every issued token depends on it.
Result<Keys> ensure_keys(const std::filesystem::path& data_dir);

// Reads the secrets without creating anything.
Result<Keys> read_keys(const std::filesystem::path& data_dir);

}  // namespace tillora::config
