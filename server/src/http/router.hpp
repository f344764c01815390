#pragma once
// The one registry of HTTP routes. Handlers are plain request → response
// functions that never touch a socket; WebSocket upgrades get the stream.
#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "server/src/http/message.hpp"

namespace tillora::http {

using Handler = std::function<Response(const Request&)>;
using UpgradeHandler =
    std::function<boost::asio::awaitable<void>(boost::beast::tcp_stream, Request)>;

// Takes a large request body while it arrives, so that the listener never
// holds it whole (a photo upload goes straight to its file). Destroyed without
// the body having been finished, it undoes what it wrote.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // The next bytes of the body, in order. False: they could not be kept; the
  // rest is still read and the finishing handler decides the answer.
  virtual bool write(std::string_view bytes) = 0;
};

// Runs once a request's header is read, for a body of known length above the
// listener's small-body size: the sink to write the body to, a response that
// refuses the request before its body is read, or no sink (the body is then
// read into the request as usual and the route's handler runs).
using SinkOpener =
    std::function<std::variant<std::unique_ptr<BodySink>, Response>(const Request& header)>;
// Answers a request whose whole body went into the sink (the request's own
// body is empty).
using SinkHandler = std::function<Response(const Request& header, BodySink& sink)>;

struct Route {
  std::string name;    // unique, for logs and the start-up check
  std::string method;  // "GET", "POST", …, or "*" for any
  std::string path;    // exact path, or a prefix when it ends with '/'
  Handler handler;
  // Optional: large bodies go to a sink instead of into the request.
  SinkOpener open_sink = nullptr;
  SinkHandler finish_sink = nullptr;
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
  // The route that would answer the request, when it takes large bodies into a sink.
  const Route* sink_route_for(const Request& header) const;
  const UpgradeHandler* upgrade_for(const Request& req) const;

 private:
  const Route* best_route(const Request& req, bool& path_known) const;

  std::vector<Route> routes_;
  std::vector<std::pair<std::string, UpgradeHandler>> upgrades_;
  Handler fallback_;
};

}  // namespace tillora::http
