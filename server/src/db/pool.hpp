#pragma once
// A fixed-size pool of database connections shared by the request workers.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/src/db/connection.hpp"

namespace tillora::db {

class Pool;

// A borrowed connection; goes back to the pool when destroyed.
class Lease {
 public:
  Lease(Pool* pool, std::optional<Connection> conn) : pool_(pool), conn_(std::move(conn)) {}
  Lease(Lease&& other) noexcept : pool_(other.pool_), conn_(std::move(other.conn_)) {
    other.conn_.reset();
  }
  Lease& operator=(Lease&&) = delete;
  Lease(const Lease&) = delete;
  ~Lease();
  Connection& operator*() { return *conn_; }
  Connection* operator->() { return &*conn_; }

 private:
  Pool* pool_;
  std::optional<Connection> conn_;
};

class Pool {
 public:
  Pool(std::string conninfo, int size);

  // Waits for a free connection, opening one lazily; fails after the wait
  // limit or when the database cannot be reached.
  Result<Lease> acquire();

 private:
  friend class Lease;
  void release(std::optional<Connection> conn);

  // How long a request waits for a free connection before it gets a 503.
  static constexpr std::chrono::seconds kAcquireTimeout{10};

  std::string conninfo_;
  int size_;
  int open_ = 0;
  std::vector<Connection> idle_;
  std::mutex mutex_;
  std::condition_variable cv_;
};

}  // namespace tillora::db
