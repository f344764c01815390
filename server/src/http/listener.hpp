#pragma once
// The HTTP listener: one pool of threads reads requests, runs their route
// handlers (which may block on the database) and writes the answers, each
// request on the thread that read it.
#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server/src/error/result.hpp"
#include "server/src/http/cors.hpp"
#include "server/src/http/router.hpp"

namespace tillora::http {

struct ListenerOptions {
  std::string bind = "127.0.0.1";
  std::uint16_t port = 0;  // 0 picks a free port
  std::size_t body_limit = 8 * 1024 * 1024;
  // Threads = workers + io_threads: as many handlers as there are database
  // connections may block at once, and io_threads more keep the other
  // sockets (the change feed's among them) moving meanwhile.
  int io_threads = 2;
  int workers = 16;
  bool debug_log = false;
};

class Listener {
 public:
  Listener(ListenerOptions options, const Router& router, const Cors& cors);
  ~Listener();

  // Binds the socket; the port is known afterwards.
  tillora::Status bind();
  std::uint16_t port() const { return port_; }
  // Serves until stop() is called (from a signal handler or another thread).
  void run();
  void stop();
  boost::asio::io_context& io() { return io_; }

 private:
  struct State;
  ListenerOptions options_;
  const Router& router_;
  const Cors& cors_;
  boost::asio::io_context io_;
  std::unique_ptr<State> state_;
  std::uint16_t port_ = 0;
};

}  // namespace tillora::http
