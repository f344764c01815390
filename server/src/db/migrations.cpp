/*
 * Brings the database up to date from a folder of SQL files, comparing file names with those
 * recorded in a table. Each new file's SQL and its record are committed together, and the first
 * failure ends the run with earlier files kept, so the next run resumes at the failed one. Only
 * names are compared: editing an applied file changes nothing, and renaming it makes it run again.
 */
#include "server/src/db/migrations.hpp"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace tillora::db {
namespace fs = std::filesystem;
namespace {

// Any fixed number shared by all server processes on one database.
constexpr const char* kLockKey = "7301944015";

std::string describe(const SqlError& e) {
  std::string text = e.code + " " + e.message;
  if (!e.details.empty()) text += " (" + e.details + ")";
  return text;
}

}  // namespace

std::vector<fs::path> migration_files(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (entry.is_regular_file() && entry.path().extension() == ".sql") files.push_back(entry.path());
  }
  // Directory order is unspecified. Names compare as text, so 10_x.sql would sort before 9_x.sql
  // without zero padding.
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  return files;
}

Result<std::vector<std::string>> apply_migrations(Connection& conn, const fs::path& dir) {
  if (!fs::is_directory(dir)) return Error{"no migrations folder at " + dir.string()};
  if (auto r = conn.exec(std::string("SELECT pg_advisory_lock(") + kLockKey + ")"); !r) {
    return Error{"cannot lock for migrations: " + describe(r.error())};
  }
  // The lock belongs to the session, not to a transaction, so every return below must release it
  // explicitly.
  struct Unlock {
    Connection& c;
    ~Unlock() { c.exec(std::string("SELECT pg_advisory_unlock(") + kLockKey + ")"); }
  } unlock{conn};

  if (auto r = conn.exec(
          "CREATE TABLE IF NOT EXISTS public.tillora_migrations ("
          " name text PRIMARY KEY, applied_at timestamptz NOT NULL DEFAULT now())");
      !r) {
    return Error{"cannot create the migrations table: " + describe(r.error())};
  }
  std::set<std::string> done;
  auto recorded = conn.exec("SELECT name FROM public.tillora_migrations");
  if (!recorded) return Error{describe(recorded.error())};
  for (int i = 0; i < recorded->rows(); ++i) done.emplace(recorded->value(i, 0));

  std::vector<std::string> applied;
  for (const auto& file : migration_files(dir)) {
    const std::string name = file.filename().string();
    if (done.count(name) != 0) continue;
    std::ifstream in(file, std::ios::binary);
    std::stringstream sql;
    sql << in.rdbuf();
    if (auto r = conn.exec("BEGIN"); !r) return Error{describe(r.error())};
    // The file must suit an open transaction: its own COMMIT would separate it from its record,
    // and CREATE INDEX CONCURRENTLY would be refused.
    if (auto r = conn.exec(sql.str()); !r) {
      // Must precede the return: in an aborted transaction the server would also refuse the unlock
      // query that `unlock` sends.
      conn.exec("ROLLBACK");
      return Error{"migration " + name + " failed: " + describe(r.error())};
    }
    if (auto r = conn.exec_params("INSERT INTO public.tillora_migrations (name) VALUES ($1)",
                                  {name});
        !r) {
      conn.exec("ROLLBACK");
      return Error{describe(r.error())};
    }
    if (auto r = conn.exec("COMMIT"); !r) return Error{describe(r.error())};
    applied.push_back(name);
  }
  return applied;
}

}  // namespace tillora::db
