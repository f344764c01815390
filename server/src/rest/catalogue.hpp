#pragma once
// Reads the schema cache from the live database catalogue, and keeps the
// current one for the request workers (reloaded when a request names
// something it does not know, at most once per interval).
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/src/db/connection.hpp"
#include "server/src/error/result.hpp"
#include "server/src/rest/schema_cache.hpp"

namespace tillora::rest {

// Tables, views, columns, keys and functions of the given schemas.
Result<std::shared_ptr<const SchemaCache>> load_schema_cache(db::Connection& conn,
                                                             const std::vector<std::string>& schemas);

class Catalogue {
 public:
  explicit Catalogue(std::vector<std::string> schemas) : schemas_(std::move(schemas)) {}

  const std::vector<std::string>& schemas() const { return schemas_; }
  // The current cache, loaded on first use.
  Result<std::shared_ptr<const SchemaCache>> current(db::Connection& conn);
  // Reloads unless the cache is younger than kReloadInterval; answers
  // whether a newer cache is now current.
  bool refresh(db::Connection& conn);

 private:
  // A request for an unknown name may reload the catalogue, but no more
  // often than this, so a stream of bad names cannot keep the database busy.
  static constexpr std::chrono::seconds kReloadInterval{1};

  std::vector<std::string> schemas_;
  std::mutex mutex_;
  std::shared_ptr<const SchemaCache> cache_;
  std::chrono::steady_clock::time_point loaded_at_{};
};

}  // namespace tillora::rest
