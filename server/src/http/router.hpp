#pragma once
// The one registry of HTTP routes. Handlers are plain request → response
// functions that never touch a socket; WebSocket upgrades get the stream.
#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <functional>
#include <string>
#include <vector>

#include "server/src/http/message.hpp"

namespace tillora::http {

using Handler = std::function<Response(const Request&)>;
using UpgradeHandler =
    std::function<boost::asio::awaitable<void>(boost::beast::tcp_stream, Request)>;

struct Route {
  std::string name;    // unique, for logs and the start-up check
  std::string method;  // "GET", "POST", …, or "*" for any
  std::string path;    // exact path, or a prefix when it ends with '/'
  Handler handler;
};

class Router {
 public:
  // Registers a route; a name or method+path registered twice is a
  // programmer error and stops the server at start.
  void add(Route route);
  void add_upgrade(std::string path, UpgradeHandler handler);
  // Answers requests no route takes (the built client, or a 404).
  void set_fallback(Handler handler) { fallback_ = std::move(handler); }

  Response dispatch(const Request& req) const;
  const UpgradeHandler* upgrade_for(const Request& req) const;

 private:
  std::vector<Route> routes_;
  std::vector<std::pair<std::string, UpgradeHandler>> upgrades_;
  Handler fallback_;
};

}  // namespace tillora::http
