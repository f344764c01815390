#pragma once
// Applies the numbered SQL migrations once each, in name order.
#include <filesystem>
#include <string>
#include <vector>

#include "server/src/db/connection.hpp"

namespace tillora::db {

// The migration files of a folder, sorted by name (0001_x.sql, 0002_y.sql, …).
std::vector<std::filesystem::path> migration_files(const std::filesystem::path& dir);

// Applies every file not yet recorded, each in its own transaction, under an
// advisory lock so two servers starting together do not race. Returns the
// names applied now.
Result<std::vector<std::string>> apply_migrations(Connection& conn,
                                                  const std::filesystem::path& dir);

}  // namespace tillora::db
