/*
 * Serves the change feed over WebSocket, with one Session per upgraded connection and one Hub
 * shared by them. A read loop passes each client message to handle(), which answers it and
 * registers or removes subscriptions with the hub. Replies and hub deliveries meet in one outbox,
 * which a separate write loop empties in order. Session state has no lock: the coroutines run on
 * the socket's executor, and deliver() posts to it rather than touching the outbox. When reading
 * ends, the session marks itself closed, wakes the writer and removes itself from the hub.
 */
#include "server/src/realtime/routes.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <set>
#include <iostream>

#include "server/src/realtime/hub.hpp"

namespace tillora::realtime {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace json = boost::json;

namespace {

// A socket whose reader falls this far behind is closed; the client
// reconnects and its synchroniser pulls what it missed.
constexpr std::size_t kMaxQueuedMessages = 2000;
// Largest message a client may send (a join with its bindings, a token).
constexpr std::size_t kMaxInboundBytes = 64 * 1024;
// Most bindings one channel may ask for.
constexpr std::size_t kMaxBindings = 32;
// Clients send a heartbeat every 25–30 s; silence this long closes the socket.
constexpr std::chrono::seconds kIdleTimeout{75};
constexpr std::chrono::seconds kHandshakeTimeout{30};

json::object ok_reply(json::object response = {}) {
  return json::object{{"status", "ok"}, {"response", std::move(response)}};
}
json::object error_reply(std::string_view reason) {
  return json::object{{"status", "error"}, {"response", json::object{{"reason", reason}}}};
}

class Session : public Outlet, public std::enable_shared_from_this<Session> {
 public:
  Session(beast::tcp_stream stream, Hub& hub, const app::App& app)
      : ws_(std::move(stream)), executor_(ws_.get_executor()), wake_(executor_), hub_(hub), app_(app) {}

  // Posting moves the outbox change onto the socket's executor, whichever thread calls. The weak
  // pointer means a posted message doesn't prolong the session's life; if the session is gone by
  // then, the message is dropped.
  void deliver(std::string message) override {
    asio::post(executor_, [weak = weak_from_this(), message = std::move(message)]() mutable {
      if (auto self = weak.lock()) self->enqueue(std::move(message));
    });
  }

  asio::awaitable<void> run(http::Request req) {
    auto self = shared_from_this();
    // The anonymous key rides in the query string of the upgrade request.
    apikey_ = http::query_param(req, "apikey").value_or("");
    // The last value turns keep-alive pings off, so a silent peer runs into the idle timeout
    // instead of being probed.
    websocket::stream_base::timeout limits{kHandshakeTimeout, kIdleTimeout, false};
    ws_.set_option(limits);
    // Browsers offering the "phoenix" sub-protocol must see it echoed.
    const bool phoenix = std::string_view(req[http::bhttp::field::sec_websocket_protocol]).find("phoenix") !=
                         std::string_view::npos;
    ws_.set_option(websocket::stream_base::decorator([phoenix](websocket::response_type& res) {
      if (phoenix) res.set(http::bhttp::field::sec_websocket_protocol, "phoenix");
    }));
    ws_.read_message_max(kMaxInboundBytes);
    auto [accept_ec] = co_await ws_.async_accept(req, asio::as_tuple(asio::use_awaitable));
    // Nothing has been subscribed yet, so a failed handshake needs no hub cleanup.
    if (accept_ec) co_return;
    // Started only after the handshake, since no message can be written before it. The shared
    // pointer passed along keeps the session alive while the writer is suspended.
    asio::co_spawn(executor_, write_loop(self), asio::detached);

    beast::flat_buffer buffer;
    for (;;) {
      auto [ec, n] = co_await ws_.async_read(buffer, asio::as_tuple(asio::use_awaitable));
      (void)n;
      if (ec) break;
      const std::string text = beast::buffers_to_string(buffer.data());
      buffer.consume(buffer.size());
      handle(text);
    }
    // closed_ must be set before the timer is cancelled, or the woken writer would find an empty
    // outbox and go back to waiting. drop() then removes the hub's entries, which are keyed by
    // this raw pointer, before the session can be destroyed.
    closed_ = true;
    wake_.cancel();
    hub_.drop(this);
  }

 private:
  void enqueue(std::string message) {
    if (closed_) return;
    if (outbox_.size() >= kMaxQueuedMessages) {
      std::cerr << "[Realtime] a subscriber fell behind; closing its socket\n";
      closed_ = true;
      // Closing the socket makes the read in run() fail, and run() then does the hub cleanup.
      beast::get_lowest_layer(ws_).socket().close();
      return;
    }
    outbox_.push_back(std::move(message));
    // Ends the writer's wait. If the writer is busy sending there is no wait to cancel, and it
    // sees the new message when it checks the outbox again.
    wake_.cancel();
  }

  void send(const json::value& join_ref, const json::value& ref, std::string_view topic,
            std::string_view event, const json::value& payload) {
    enqueue(encode(join_ref, ref, topic, event, payload));
  }

  asio::awaitable<void> write_loop(std::shared_ptr<Session> self) {
    (void)self;
    for (;;) {
      // The timer serves as a signal: it is set never to expire, so only cancel() ends the wait.
      // The loop then rechecks both conditions, and as_tuple returns the cancellation as a value
      // instead of throwing.
      while (outbox_.empty() && !closed_) {
        wake_.expires_at(asio::steady_timer::time_point::max());
        co_await wake_.async_wait(asio::as_tuple(asio::use_awaitable));
      }
      // Messages still queued at this point are discarded.
      if (closed_) co_return;
      // asio::buffer doesn't own its bytes, so the text is moved into a local that lives until the
      // write completes, while enqueue() may change the outbox.
      const std::string message = std::move(outbox_.front());
      outbox_.pop_front();
      ws_.text(true);
      auto [ec, n] = co_await ws_.async_write(asio::buffer(message), asio::as_tuple(asio::use_awaitable));
      (void)n;
      if (ec) {
        closed_ = true;
        co_return;
      }
    }
  }

  // Reads a token the way an HTTP request's bearer token is read.
  Result<auth::Caller> caller_for(const std::string& token) const {
    http::Request req;
    req.set(http::bhttp::field::authorization, "Bearer " + token);
    return auth::authenticate(req, app_.keys);
  }

  // Text that doesn't parse is ignored without a reply. Heartbeat, join and leave are handled
  // before the joined_ check because they must work on topics that aren't joined; any other event
  // needs a joined topic.
  void handle(const std::string& text) {
    auto message = parse_message(text);
    if (!message) return;
    const auto& m = *message;
    if (m.topic == "phoenix" && m.event == "heartbeat") {
      send(nullptr, m.ref, "phoenix", "phx_reply", ok_reply());
      return;
    }
    if (m.event == "phx_join") return join(m);
    if (m.event == "phx_leave") {
      hub_.unsubscribe(this, m.topic);
      joined_.erase(m.topic);
      send(m.join_ref, m.ref, m.topic, "phx_reply", ok_reply());
      // A null ref marks a message the server sends on its own rather than as the answer to a
      // request.
      send(m.join_ref, nullptr, m.topic, "phx_close", json::object{});
      return;
    }
    if (joined_.count(m.topic) == 0) {
      send(m.join_ref, m.ref, m.topic, "phx_reply", error_reply("unmatched topic"));
      return;
    }
    if (m.event == "access_token") return refresh_token(m);
    // Broadcast and presence are not part of this server: acknowledge and drop.
    send(m.join_ref, m.ref, m.topic, "phx_reply", ok_reply());
  }

  // A join takes effect as a whole or not at all: each refusal returns before joined_ and the hub
  // are touched. A join without postgres_changes is accepted with no bindings.
  void join(const Message& m) {
    const json::object* payload = m.payload.is_object() ? &m.payload.as_object() : nullptr;
    // The key from the upgrade request is the fallback; a text access_token in the payload
    // replaces it.
    std::string token = apikey_;
    if (payload != nullptr) {
      if (const auto* t = payload->if_contains("access_token"); t != nullptr && t->is_string()) {
        token = std::string(t->as_string());
      }
    }
    auto caller = caller_for(token);
    if (!caller) {
      send(m.join_ref, m.ref, m.topic, "phx_reply", error_reply("Invalid token: " + caller.error()));
      return;
    }
    ChannelSubscription sub{m.topic, m.join_ref, {}, std::move(*caller)};
    json::array answered;
    const json::value* changes = nullptr;
    if (payload != nullptr) {
      if (const auto* config = payload->if_contains("config"); config != nullptr && config->is_object()) {
        changes = config->as_object().if_contains("postgres_changes");
      }
    }
    if (changes != nullptr && changes->is_array()) {
      if (changes->as_array().size() > kMaxBindings) {
        send(m.join_ref, m.ref, m.topic, "phx_reply", error_reply("too many postgres_changes bindings"));
        return;
      }
      for (const auto& item : changes->as_array()) {
        if (!item.is_object()) continue;
        const auto& o = item.as_object();
        // A missing or non-text field reads as empty, which for the table means "*" and for the
        // filter means none.
        auto field = [&](std::string_view k) {
          const auto* v = o.if_contains(k);
          return v != nullptr && v->is_string() ? std::string(v->as_string()) : std::string{};
        };
        Binding b;
        // Ids count up across all channels of this socket, so two of its bindings never share one.
        // A refused join still uses up the ids it took.
        b.id = next_binding_id_++;
        b.event = field("event");
        b.schema = field("schema");
        b.table = field("table").empty() ? "*" : field("table");
        b.filter_text = field("filter");
        auto filter = parse_filter(b.filter_text);
        if (!filter) {
          send(m.join_ref, m.ref, m.topic, "phx_reply", error_reply(filter.error()));
          return;
        }
        b.filter = std::move(*filter);
        if (auto checked = hub_.check_binding(b); !checked) {
          send(m.join_ref, m.ref, m.topic, "phx_reply", error_reply(checked.error()));
          return;
        }
        // The answer repeats the binding as sent, with its id.
        json::object echo = o;
        echo["id"] = b.id;
        answered.push_back(std::move(echo));
        sub.bindings.push_back(std::move(b));
      }
    }
    joined_.insert(m.topic);
    // Strips the nine characters of "realtime:", so "realtime:room1" is reported as "room1"; other
    // topics stay whole.
    const std::string subtopic = m.topic.rfind("realtime:", 0) == 0 ? m.topic.substr(9) : m.topic;
    hub_.subscribe(shared_from_this(), std::move(sub));
    send(m.join_ref, m.ref, m.topic, "phx_reply", ok_reply(json::object{{"postgres_changes", std::move(answered)}}));
    send(m.join_ref, nullptr, m.topic, "system",
         json::object{{"message", "Subscribed to PostgreSQL"}, {"status", "ok"},
                      {"extension", "postgres_changes"}, {"channel", subtopic}});
  }

  // A missing or non-text token is treated like an invalid one and ends the channel. Success sends
  // no reply and hands the hub the new caller for this topic.
  void refresh_token(const Message& m) {
    const json::value* token = m.payload.is_object() ? m.payload.as_object().if_contains("access_token") : nullptr;
    auto caller = token != nullptr && token->is_string() ? caller_for(std::string(token->as_string()))
                                                         : Result<auth::Caller>(Error{"no token"});
    if (!caller) {
      // A token that no longer checks out ends the channel: nothing more is delivered.
      hub_.unsubscribe(this, m.topic);
      joined_.erase(m.topic);
      send(m.join_ref, nullptr, m.topic, "system",
           json::object{{"message", "Invalid token: " + caller.error()}, {"status", "error"},
                        {"extension", "system"}});
      send(m.join_ref, nullptr, m.topic, "phx_close", json::object{});
      return;
    }
    hub_.update_caller(this, m.topic, *caller);
  }

  websocket::stream<beast::tcp_stream> ws_;
  // Declared after ws_ and before wake_, because members are initialised in this order and each is
  // built from the one before.
  asio::any_io_executor executor_;
  asio::steady_timer wake_;
  Hub& hub_;
  const app::App& app_;
  std::string apikey_;
  std::deque<std::string> outbox_;
  std::set<std::string> joined_;
  std::int64_t next_binding_id_ = 1;
  // Never reset once true; from then on enqueue() ignores messages and the writer stops.
  bool closed_ = false;
};

}  // namespace

// The handler's shared pointer keeps the hub alive for the sessions, which hold only a reference
// to it. app is captured by reference, so it must outlive the handler and its sessions.
void register_routes(app::App& app, http::Router& router) {
  auto hub = std::make_shared<Hub>(app);
  router.add_upgrade("/realtime/v1/websocket",
                     [hub, &app](beast::tcp_stream stream, http::Request req) -> asio::awaitable<void> {
                       auto session = std::make_shared<Session>(std::move(stream), *hub, app);
                       co_await session->run(std::move(req));
                     });
}

}  // namespace tillora::realtime
