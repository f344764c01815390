/*
 * Merges environment variables and command-line flags into a Config. load first gathers everything
 * as text in one map keyed by flag name, variables before flags so that flags overwrite them, and
 * only then converts and checks the values. A key that is absent leaves the default in place,
 * except for the data directory and the database URL, which must be given. The first problem found
 * ends the load with an Error.
 */
#include "server/src/config/config.hpp"

#include <charconv>
#include <map>
#include <thread>

namespace tillora::config {
namespace {

// Empty pieces are dropped and spaces are kept: "a,,b," gives "a" and "b", while "a, b" gives "a"
// and " b".
std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // After a trailing comma `start` equals the size, where find and substr are still valid; the
  // piece is empty and the loop ends.
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    const auto piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!piece.empty()) out.push_back(piece);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace

Result<long> parse_number(const std::string& text, const std::string& name, long min, long max) {
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Comparing `end` with the end of the text rejects leftovers such as "80a". Empty text, leading
  // spaces, a '+' and numbers too large for long fail in from_chars itself.
  if (ec != std::errc{} || end != text.data() + text.size() || value < min || value > max) {
    return Error{"invalid value for " + name + ": '" + text + "'"};
  }
  return value;
}

Result<Config> load(const std::vector<std::string>& args, const EnvLookup& env) {
  // Flags and their environment variables; a flag wins over the variable.
  const std::map<std::string, std::string> flag_env = {
      {"--bind", "TILLORA_BIND"},         {"--port", "TILLORA_PORT"},
      {"--data", "TILLORA_DATA"},         {"--dist", "TILLORA_DIST"},
      {"--migrations", "TILLORA_MIGRATIONS"}, {"--database-url", "TILLORA_DATABASE_URL"},
      {"--cors-origins", "TILLORA_CORS_ORIGINS"}, {"--body-limit", "TILLORA_BODY_LIMIT"},
      {"--threads", "TILLORA_THREADS"},   {"--db-pool", "TILLORA_DB_POOL"},
      {"--log", "TILLORA_LOG"},
      {"--platform-owner-email", "TILLORA_PLATFORM_OWNER_EMAIL"},
      {"--support-email", "TILLORA_SUPPORT_EMAIL"},
  };
  std::map<std::string, std::string> values;
  for (const auto& [flag, var] : flag_env) {
    // An empty variable counts as unset. A flag differs: "--dist=" stores an empty value and so
    // overrides the variable.
    if (const char* v = env(var.c_str()); v != nullptr && *v != '\0') values[flag] = v;
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string flag = args[i];
    std::string value;
    // Both "--port=80" and "--port 80" are accepted. Only the first '=' splits, so a database URL
    // may contain others, and the value must be taken before `flag` is shortened.
    if (const auto eq = flag.find('='); eq != std::string::npos) {
      value = flag.substr(eq + 1);
      flag = flag.substr(0, eq);
    } else if (flag_env.count(flag) != 0) {
      if (i + 1 >= args.size()) return Error{"missing value for " + flag};
      // The next argument is consumed as the value whatever it looks like, even when it begins
      // with "--".
      value = args[++i];
    }
    // This check covers both spellings, so a mistyped flag stops the start instead of being
    // ignored. A repeated flag keeps its last value.
    if (flag_env.count(flag) == 0) return Error{"unknown option: " + flag};
    values[flag] = value;
  }

  Config c;
  // hardware_concurrency may return 0 when the count is unknown; the floor of two covers that.
  c.io_threads = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
  if (values.count("--bind")) c.bind = values["--bind"];
  if (values.count("--port")) {
    // The bounds match the range of uint16_t, so the cast below can't lose digits.
    auto port = parse_number(values["--port"], "port", 0, 65535);
    if (!port) return Error{port.error()};
    c.port = static_cast<std::uint16_t>(*port);
  }
  if (!values.count("--data")) return Error{"no data directory: set TILLORA_DATA or --data"};
  c.data_dir = values["--data"];
  if (values.count("--dist")) c.dist_dir = values["--dist"];
  if (values.count("--migrations")) c.migrations_dir = values["--migrations"];
  if (!values.count("--database-url")) {
    return Error{"no database: set TILLORA_DATABASE_URL or --database-url"};
  }
  c.database_url = values["--database-url"];
  if (values.count("--cors-origins")) c.cors_origins = split_list(values["--cors-origins"]);
  if (values.count("--body-limit")) {
    // The limit is in bytes, from 1 KiB to 2 GiB, both included.
    auto limit = parse_number(values["--body-limit"], "body limit", 1024, 1L << 31);
    if (!limit) return Error{limit.error()};
    c.body_limit = static_cast<std::size_t>(*limit);
  }
  if (values.count("--threads")) {
    auto n = parse_number(values["--threads"], "threads", 1, 256);
    if (!n) return Error{n.error()};
    c.io_threads = static_cast<int>(*n);
  }
  if (values.count("--db-pool")) {
    auto n = parse_number(values["--db-pool"], "database pool size", 1, 512);
    if (!n) return Error{n.error()};
    c.db_pool_size = static_cast<int>(*n);
  }
  // Any value other than "debug" turns debug logging off and is not an error.
  if (values.count("--log")) c.debug_log = values["--log"] == "debug";
  if (values.count("--platform-owner-email")) c.platform_owner_email = values["--platform-owner-email"];
  if (values.count("--support-email")) c.support_email = values["--support-email"];
  return c;
}

}  // namespace tillora::config
