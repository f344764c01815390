#pragma once
// The change feed's centre: one LISTEN connection per server process, the
// subscriptions of every open socket, and delivery of each change to the
// subscribers whose token and row rules let them see that row.
#include <atomic>
#include <boost/json.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/src/app/app.hpp"
#include "server/src/auth/request_auth.hpp"
#include "server/src/realtime/protocol.hpp"

namespace tillora::realtime {

// One postgres_changes binding of a joined channel.
struct Binding {
  std::int64_t id = 0;
  std::string event;   // "INSERT", "UPDATE", "DELETE" or "*"
  std::string schema;
  std::string table;   // "*" for every published table of the schema
  std::string filter_text;
  std::optional<RowFilter> filter;
};

struct ChannelSubscription {
  std::string topic;
  boost::json::value join_ref;
  std::vector<Binding> bindings;
  auth::Caller caller;
};

// What the hub needs of a socket: a thread-safe way to hand it a message.
class Outlet {
 public:
  virtual ~Outlet() = default;
  virtual void deliver(std::string message) = 0;
};

class Hub {
 public:
  explicit Hub(app::App& app);
  ~Hub();
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  // Checks a binding against the catalogue: a published table, a known
  // filter column and a value of the column's type.
  Status check_binding(const Binding& binding);

  void subscribe(const std::shared_ptr<Outlet>& outlet, ChannelSubscription subscription);
  void unsubscribe(const Outlet* outlet, const std::string& topic);
  void update_caller(const Outlet* outlet, const std::string& topic, const auth::Caller& caller);
  void drop(const Outlet* outlet);

 private:
  struct Entry {
    std::weak_ptr<Outlet> outlet;
    const Outlet* key;
    ChannelSubscription subscription;
  };
  void listen_loop();
  void dispatch(db::Connection& conn, std::string_view notification);

  app::App& app_;
  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace tillora::realtime
