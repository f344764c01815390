#include "server/src/http/listener.hpp"

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/beast.hpp>
#include <boost/beast/websocket.hpp>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <tuple>
#include <variant>
#include <vector>

namespace tillora::http {
namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

namespace {

// A keep-alive connection idle this long is closed.
constexpr std::chrono::seconds kIdleTimeout{75};
// Headers beyond this size are refused (431-like 400).
constexpr std::uint32_t kHeaderLimit = 64 * 1024;
// Bodies above kSmallBody are read kBodyReadChunk at a time: a chunked one
// through the parser's buffer grown by that much, one of known length straight
// into its own buffer, waking the reader once that much has arrived.
constexpr std::uint64_t kSmallBody = 16 * 1024;
constexpr std::size_t kBodyReadChunk = 256 * 1024;

void log_request(const Request& req, const Response& res, std::chrono::steady_clock::duration took,
                 bool debug) {
  const auto code = res.result_int();
  if (!debug && code < 500) return;
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
  // Only the path: query strings may carry e-mail addresses and tokens.
  std::cerr << "[HTTP] " << req.method_string() << ' ' << path_of(req) << ' ' << code << ' '
            << micros << "us\n";
}

// Answers one request: the preflight, or the route's response (a 500 when it
// throws) with CORS headers; then the connection headers and the log line.
template <typename Produce>
Response answer(const Cors& cors, const Request& req, bool debug, Produce&& produce) {
  const auto start = std::chrono::steady_clock::now();
  Response res;
  if (cors.is_preflight(req)) {
    res = cors.preflight(req);
  } else {
    try {
      res = produce();
    } catch (const std::exception& e) {
      std::cerr << "[HTTP] handler failed for " << path_of(req) << ": " << e.what() << '\n';
      res = error_response(req, Status::internal_server_error, "Internal server error");
    }
    cors.decorate(req, res);
  }
  res.version(req.version());
  res.keep_alive(req.keep_alive());
  if (req.method() != bhttp::verb::head || res.find(bhttp::field::content_length) == res.end()) {
    res.prepare_payload();
  }
  if (req.method() == bhttp::verb::head) {
    res.body().clear();
    res.body().file.reset();
  }
  log_request(req, res, std::chrono::steady_clock::now() - start, debug);
  return res;
}

// The response's header as it goes on the wire, without its body.
std::string header_text(const Response& res) {
  bhttp::response_serializer<PayloadBody> serializer{res};
  serializer.split(true);
  std::string text;
  beast::error_code ec;
  while (!serializer.is_header_done() && !ec) {
    serializer.next(ec, [&](beast::error_code&, const auto& buffers) {
      for (const auto b : beast::buffers_range_ref(buffers)) {
        text.append(static_cast<const char*>(b.data()), b.size());
      }
      serializer.consume(beast::buffer_bytes(buffers));
    });
  }
  return text;
}

// Sends a response whose body is a file: the header marked as having more to
// follow (it leaves in one segment with the first bytes of the file), then the
// file by sendfile, page cache to socket. The socket is awaited only when its
// buffer is full.
asio::awaitable<beast::error_code> write_file_response(beast::tcp_stream& stream, const Response& res) {
  const std::string head = header_text(res);
  const BodyFile& file = *res.body().file;
  const auto size = static_cast<off_t>(file.size());
  auto& socket = stream.socket();
  beast::error_code ec;
  socket.native_non_blocking(true, ec);
  std::size_t head_sent = 0;
  off_t offset = 0;
  while (!ec && (head_sent < head.size() || offset < size)) {
    ssize_t n = 0;
    if (head_sent < head.size()) {
      n = ::send(socket.native_handle(), head.data() + head_sent, head.size() - head_sent,
                 MSG_NOSIGNAL | (size > 0 ? MSG_MORE : 0));
      if (n > 0) head_sent += static_cast<std::size_t>(n);
    } else {
      n = ::sendfile(socket.native_handle(), file.fd(), &offset, static_cast<std::size_t>(size - offset));
      // Shorter than when it was opened: the announced length cannot be met.
      if (n == 0) ec = asio::error::eof;
    }
    if (n >= 0 || errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      ec.assign(errno, boost::system::system_category());
    } else {
      std::tie(ec) = co_await socket.async_wait(tcp::socket::wait_write, asio::as_tuple(asio::use_awaitable));
    }
  }
  co_return ec;
}

// After refusing a request whose body is still arriving, read and drop what
// the client sends for a while so it gets to read the answer instead of a
// connection reset.
constexpr std::chrono::seconds kLingerTimeout{10};
constexpr std::size_t kLingerBytes = 64 * 1024 * 1024;

asio::awaitable<void> write_and_linger(beast::tcp_stream& stream, Response res) {
  res.keep_alive(false);
  stream.expires_after(kLingerTimeout);
  co_await bhttp::async_write(stream, res, asio::as_tuple(asio::use_awaitable));
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  std::array<char, 16 * 1024> sink{};
  std::size_t drained = 0;
  while (drained < kLingerBytes) {
    auto [ec, n] = co_await stream.async_read_some(asio::buffer(sink),
                                                   asio::as_tuple(asio::use_awaitable));
    if (ec) break;
    drained += n;
  }
}

asio::awaitable<void> write_and_close(beast::tcp_stream& stream, Status status,
                                      std::string_view message) {
  Response res{status, 11};
  res.set(bhttp::field::content_type, "application/json; charset=utf-8");
  res.body() = boost::json::serialize(boost::json::object{{"error", message}});
  res.prepare_payload();
  co_await write_and_linger(stream, std::move(res));
}

// Wakes the reader of the socket once this many bytes are there (or the peer
// is done), not for every segment that arrives.
void set_low_water(tcp::socket& socket, std::size_t bytes) {
  beast::error_code ignored;
  socket.set_option(asio::socket_base::receive_low_watermark(static_cast<int>(bytes)), ignored);
}

// Reads a body of `length` bytes into `body`: first what reading the header
// left in `buffer`, then straight from the socket, as much as it holds per
// read. Beast's own reader takes 64 KB per read through `buffer` and copies it
// again into the body; a photo upload paid a thread wake-up per 64 KB.
asio::awaitable<beast::error_code> read_body(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                             std::size_t length, std::string& body) {
  body.resize(length);
  const std::size_t early = std::min(buffer.size(), length);
  asio::buffer_copy(asio::buffer(body.data(), early), buffer.data());
  buffer.consume(early);
  std::size_t got = early;
  beast::error_code ec;
  while (got < length && !ec) {
    set_low_water(stream.socket(), std::min(length - got, kBodyReadChunk));
    std::size_t n = 0;
    std::tie(ec, n) = co_await stream.async_read_some(asio::buffer(body.data() + got, length - got),
                                                      asio::as_tuple(asio::use_awaitable));
    got += n;
  }
  set_low_water(stream.socket(), 1);
  co_return ec;
}

// The same into a sink, kBodyReadChunk at a time: the body is never held whole.
asio::awaitable<beast::error_code> read_body(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                             std::size_t length, BodySink& sink) {
  const std::size_t early = std::min(buffer.size(), length);
  bool keeping = sink.write({static_cast<const char*>(buffer.data().data()), early});
  buffer.consume(early);
  std::string chunk(std::min(length - early, kBodyReadChunk), '\0');
  std::size_t got = early;
  beast::error_code ec;
  while (got < length && !ec) {
    const std::size_t room = std::min(length - got, chunk.size());
    set_low_water(stream.socket(), room);
    std::size_t n = 0;
    std::tie(ec, n) = co_await stream.async_read_some(asio::buffer(chunk.data(), room),
                                                      asio::as_tuple(asio::use_awaitable));
    if (n > 0 && keeping) keeping = sink.write({chunk.data(), n});
    got += n;
  }
  set_low_water(stream.socket(), 1);
  co_return ec;
}

// The sink a route opens for a request's body, or its answer refusing it.
std::variant<std::unique_ptr<BodySink>, Response> open_sink(const Route& route, const Request& header) {
  try {
    return route.open_sink(header);
  } catch (const std::exception& e) {
    std::cerr << "[HTTP] handler failed for " << path_of(header) << ": " << e.what() << '\n';
    return error_response(header, Status::internal_server_error, "Internal server error");
  }
}

}  // namespace

struct Listener::State {
  tcp::acceptor acceptor;
  explicit State(asio::io_context& io) : acceptor(io) {}
};

Listener::Listener(ListenerOptions options, const Router& router, const Cors& cors)
    : options_(std::move(options)),
      router_(router),
      cors_(cors),
      io_(options_.io_threads + options_.workers),
      state_(std::make_unique<State>(io_)) {}

Listener::~Listener() = default;

tillora::Status Listener::bind() {
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(options_.bind, ec);
  if (ec) return Error{"invalid bind address: " + options_.bind};
  tcp::endpoint endpoint{address, options_.port};
  auto& acceptor = state_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    return Error{"cannot listen on " + options_.bind + ":" + std::to_string(options_.port) + ": " +
                 ec.message()};
  }
  port_ = acceptor.local_endpoint().port();
  return Ok{};
}

void Listener::run() {
  auto session = [this](tcp::socket socket) -> asio::awaitable<void> {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    for (;;) {
      bhttp::request_parser<bhttp::string_body> parser;
      parser.body_limit(options_.body_limit);
      parser.header_limit(kHeaderLimit);
      stream.expires_after(kIdleTimeout);
      auto [ec, bytes] =
          co_await bhttp::async_read_header(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
      std::optional<std::string> large_body;
      const Route* sink_route = nullptr;
      std::unique_ptr<BodySink> sink;
      std::optional<Response> refusal;
      if (!ec && !parser.is_done()) {
        const auto length = parser.content_length();
        if (!parser.chunked() && length && *length > kSmallBody) {
          const auto size = static_cast<std::size_t>(*length);
          if (*length > options_.body_limit) {
            ec = bhttp::error::body_limit;
          } else if ((sink_route = router_.sink_route_for(parser.get())) != nullptr) {
            auto opened = open_sink(*sink_route, parser.get());
            if (auto* refused = std::get_if<Response>(&opened)) {
              refusal.emplace(std::move(*refused));
            } else {
              sink = std::move(std::get<std::unique_ptr<BodySink>>(opened));
            }
          }
          if (refusal || ec) {
            // Answered below, before the body is read.
          } else if (sink) {
            ec = co_await read_body(stream, buffer, size, *sink);
          } else {
            large_body.emplace();
            ec = co_await read_body(stream, buffer, size, *large_body);
          }
        } else {
          // The stream reads no more than the buffer's free room (at least 512 bytes)
          // at a time: make room for a chunked body first; small requests keep their
          // small buffer.
          if (parser.chunked()) buffer.reserve(buffer.size() + kBodyReadChunk);
          std::tie(ec, bytes) =
              co_await bhttp::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
        }
      }
      (void)bytes;
      if (refusal) {
        const Request header = parser.release();
        co_await write_and_linger(stream, answer(cors_, header, options_.debug_log,
                                                 [&] { return std::move(*refusal); }));
        break;
      }
      if (ec) sink.reset();  // the body did not arrive: the sink undoes what it wrote
      if (ec == bhttp::error::body_limit) {
        co_await write_and_close(stream, Status::payload_too_large, "Payload too large");
        break;
      }
      if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout ||
          ec == asio::error::eof || ec == asio::error::connection_reset) {
        break;
      }
      if (ec) {
        co_await write_and_close(stream, Status::bad_request, "Malformed request");
        break;
      }
      Request req = parser.release();
      if (large_body) req.body() = std::move(*large_body);
      stream.expires_never();

      if (beast::websocket::is_upgrade(req)) {
        if (const auto* upgrade = router_.upgrade_for(req)) {
          co_await (*upgrade)(std::move(stream), std::move(req));
          co_return;
        }
      }
      // The handler runs here, on the thread that read the request: handing it to
      // another thread and back cost two thread wake-ups per request, more than
      // the route itself on a keyed read. A handler blocked on the database holds
      // only this thread; the pool has enough others for the remaining sockets.
      Response res = answer(cors_, req, options_.debug_log, [&] {
        return sink ? sink_route->finish_sink(req, *sink) : router_.dispatch(req);
      });
      sink.reset();
      const bool keep = res.keep_alive();
      beast::error_code wec;
      if (res.body().file) {
        wec = co_await write_file_response(stream, res);
      } else {
        std::tie(wec, std::ignore) =
            co_await bhttp::async_write(stream, res, asio::as_tuple(asio::use_awaitable));
      }
      if (wec || !keep) break;
    }
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  };

  auto accept_loop = [this, session]() -> asio::awaitable<void> {
    for (;;) {
      auto [ec, socket] =
          co_await state_->acceptor.async_accept(asio::make_strand(io_), asio::as_tuple(asio::use_awaitable));
      if (ec == asio::error::operation_aborted) co_return;
      if (ec) continue;  // e.g. too many open files: keep serving the others
      socket.set_option(tcp::no_delay(true), ec);
      auto executor = socket.get_executor();
      asio::co_spawn(executor, session(std::move(socket)), [](const std::exception_ptr& e) {
        if (!e) return;
        try {
          std::rethrow_exception(e);
        } catch (const std::exception& ex) {
          std::cerr << "[HTTP] connection failed: " << ex.what() << '\n';
        }
      });
    }
  };
  asio::co_spawn(io_, accept_loop(), asio::detached);

  std::vector<std::thread> threads;
  for (int i = 1; i < options_.io_threads + options_.workers; ++i) {
    threads.emplace_back([this] { io_.run(); });
  }
  io_.run();
  for (auto& t : threads) t.join();
}

void Listener::stop() {
  asio::post(io_, [this] {
    boost::system::error_code ignored;
    state_->acceptor.close(ignored);
    io_.stop();
  });
}

}  // namespace tillora::http
