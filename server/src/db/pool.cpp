/*
 * Lends connections as leases and takes them back when a lease is destroyed. `open_` counts idle,
 * lent and still connecting ones together, guarded by the mutex, and a waiter wakes when one
 * returns or a slot frees up.
 */
#include "server/src/db/pool.hpp"

namespace tillora::db {

Lease::~Lease() {
  if (pool_ != nullptr && conn_) pool_->release(std::move(conn_));
}

Pool::Pool(std::string conninfo, int size) : conninfo_(std::move(conninfo)), size_(size) {}

Result<Lease> Pool::acquire() {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, kAcquireTimeout, [&] { return !idle_.empty() || open_ < size_; })) {
    return Error{"no database connection became free in time"};
  }
  if (!idle_.empty()) {
    Connection c = std::move(idle_.back());
    idle_.pop_back();
    if (c.healthy()) return Lease(this, std::move(c));
    --open_;  // a broken connection is dropped and replaced below
  }
  ++open_;
  // Connecting can be slow, so it happens unlocked. The slot is already counted, which keeps other
  // threads from exceeding `size_` meanwhile.
  lock.unlock();
  auto fresh = Connection::open(conninfo_);
  if (!fresh) {
    lock.lock();
    --open_;
    cv_.notify_one();
    return Error{fresh.error()};
  }
  return Lease(this, std::move(fresh).value());
}

void Pool::release(std::optional<Connection> conn) {
  std::lock_guard lock(mutex_);
  if (conn && conn->healthy()) {
    // A request may have failed inside a transaction; never hand that on.
    if (PQtransactionStatus(conn->native()) != PQTRANS_IDLE) conn->exec("ROLLBACK");
    idle_.push_back(std::move(*conn));
  } else {
    --open_;
  }
  cv_.notify_one();
}

}  // namespace tillora::db
