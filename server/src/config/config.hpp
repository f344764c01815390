#pragma once
// The server's configuration: command-line flags over environment
// variables over defaults.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "server/src/error/result.hpp"

namespace tillora::config {

struct Config {
  std::string bind = "127.0.0.1";
  std::uint16_t port = 54321;
  std::filesystem::path data_dir;
  std::filesystem::path dist_dir;        // the built client served at "/"
  std::filesystem::path migrations_dir;  // numbered *.sql files
  std::string database_url;              // libpq connection string or URL
  std::vector<std::string> cors_origins;
  std::size_t body_limit = 8 * 1024 * 1024;
  int io_threads = 2;
  int db_pool_size = 16;
  bool debug_log = false;
  // Deployment settings the pages and the access rules share.
  std::string platform_owner_email;  // empty: no platform owner
  std::string support_email;
};

using EnvLookup = std::function<const char*(const char*)>;

// A whole decimal number within [min, max], or "invalid value for <name>: '<text>'".
Result<long> parse_number(const std::string& text, const std::string& name, long min, long max);

// Parses flags (`--port 1234`, `--data DIR`, …) after the subcommand.
Result<Config> load(const std::vector<std::string>& args, const EnvLookup& env);

}  // namespace tillora::config
