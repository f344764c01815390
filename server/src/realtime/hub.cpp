#include "server/src/realtime/hub.hpp"

#include <poll.h>

#include <chrono>
#include <iostream>
#include <map>
#include <set>

#include "server/src/db/caller_transaction.hpp"
#include "server/src/db/uuid.hpp"

namespace tillora::realtime {
namespace json = boost::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kChannel = "tillora_changes";
// How often the loop wakes to notice a stop, and how long it waits before
// reconnecting after the database went away.
constexpr int kPollMillis = 250;
constexpr std::chrono::seconds kReconnectDelay{1};
// Spilled changes are read within milliseconds; these keep a margin for slow servers.
constexpr std::chrono::seconds kSpillSweepEvery{60};
constexpr const char* kSpillKeep = "10 minutes";

bool token_expired(const auth::Caller& caller) {
  const auto* exp = caller.claims.if_contains("exp");
  if (exp == nullptr) return false;
  const double at = exp->is_int64() ? static_cast<double>(exp->as_int64())
                    : exp->is_double() ? exp->as_double()
                                       : 0;
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return at != 0 && at <= static_cast<double>(now);
}

// Whether the subscriber may see this version of a row that belongs to no
// shop, asked as the subscriber (their role and claims): the row must be
// visible to them now under row-level security (deletes of those go to the
// service key only). The binding's filter is applied to the same version.
bool visible(db::Connection& conn, const auth::Caller& caller, const std::string& schema,
             const std::string& table, const std::string& type, const json::object& row,
             const std::optional<RowFilter>& filter) {
  const std::string relation = quote_ident(schema) + "." + quote_ident(table);
  std::string sql = "SELECT 1 FROM jsonb_populate_record(null::" + relation + ", $1::jsonb) r WHERE ";
  if (caller.role == "service_role") {
    sql += "true";
  } else if (type == "DELETE") {
    sql += "false";
  } else {
    sql += "EXISTS (SELECT 1 FROM " + relation + " t WHERE t.id = r.id)";
  }
  std::vector<std::optional<std::string>> params{json::serialize(row)};
  if (filter) {
    sql += " AND " + filter_sql(*filter);
    params.emplace_back(filter_param(*filter));
  }
  auto outcome = db::in_caller_transaction(conn, caller, [&](db::Connection& c) {
    return c.exec_params(sql, params);
  });
  return outcome && outcome->rows() > 0;
}

// Who may receive one version of a shop's row, decided for every subscriber
// of the change at once: the members and owner of the row's shop among them,
// and which of their filters the version passes.
struct ShopVerdicts {
  bool answered = false;  // false when the database could not be asked: nobody receives
  std::set<std::string> members;
  std::map<std::string, bool> filters;  // by filter text; "" is no filter

  bool admits(const auth::Caller& caller) const {
    if (!answered) return false;
    if (caller.role == "service_role") return true;
    return caller.role == "authenticated" && caller.user_id && members.count(*caller.user_id) != 0;
  }
  bool passes(const std::string& filter_text) const {
    const auto it = filters.find(filter_text);
    return it != filters.end() && it->second;
  }
};

// The shop rule of row-level security (pos_private.shop_members_among keeps it
// beside the policies' own helpers), applied to this version of the row: the
// row may be gone or changed by now — a sale inserted and deleted at once must
// still arrive as both — so it is not read back.
ShopVerdicts shop_verdicts(db::Connection& conn, const std::string& schema, const std::string& table,
                           const json::object& row, const json::value& shop,
                           const std::vector<const auth::Caller*>& callers,
                           const std::vector<const Binding*>& bindings) {
  ShopVerdicts verdicts;
  std::string users;
  if (shop.is_string() && db::is_uuid(shop.as_string())) {
    std::set<std::string> distinct;
    for (const auto* caller : callers) {
      if (caller->role == "authenticated" && caller->user_id && db::is_uuid(*caller->user_id)) {
        distinct.insert(*caller->user_id);
      }
    }
    for (const auto& id : distinct) users += (users.empty() ? "{" : ",") + id;
    if (!users.empty()) users += "}";
  }
  std::map<std::string, const RowFilter*> filters;
  for (const auto* b : bindings) {
    if (b->filter) {
      filters.emplace(b->filter_text, &*b->filter);
    } else {
      verdicts.filters[b->filter_text] = true;
    }
  }
  if (users.empty() && filters.empty()) {
    verdicts.answered = true;
    return verdicts;
  }
  const std::string row_text = json::serialize(row);
  const std::string relation = quote_ident(schema) + "." + quote_ident(table);
  static const auth::Caller service{"service_role", std::nullopt, json::object{{"role", "service_role"}}, ""};
  auto outcome = db::in_caller_transaction(conn, service, [&](db::Connection& c) -> db::Outcome {
    std::optional<db::Outcome> last;
    if (!users.empty()) {
      last = c.exec_params("SELECT u::text FROM pos_private.shop_members_among($1::uuid, $2::uuid[]) u",
                           {std::string(shop.as_string()), users});
      if (!*last) return std::move(*last);
      for (int i = 0; i < (*last)->rows(); ++i) verdicts.members.emplace((*last)->value(i, 0));
    }
    for (const auto& [text, filter] : filters) {
      last = c.exec_params("SELECT 1 FROM jsonb_populate_record(null::" + relation + ", $1::jsonb) r WHERE " +
                               filter_sql(*filter),
                           {row_text, filter_param(*filter)});
      if (!*last) return std::move(*last);
      verdicts.filters[text] = (*last)->rows() > 0;
    }
    return std::move(*last);
  });
  verdicts.answered = static_cast<bool>(outcome);
  if (!outcome) std::cerr << "[Realtime] cannot check subscribers: " << outcome.error().message << '\n';
  return verdicts;
}

}  // namespace

Hub::Hub(app::App& app) : app_(app), thread_([this] { listen_loop(); }) {}

Hub::~Hub() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

Status Hub::check_binding(const Binding& b) {
  if (b.event != "*" && b.event != "INSERT" && b.event != "UPDATE" && b.event != "DELETE") {
    return Error{"unknown event: " + b.event};
  }
  if (b.schema.empty()) return Error{"a subscription needs a schema"};
  auto lease = app_.pool.acquire();
  if (!lease) return Error{"the database is not reachable"};
  auto& conn = **lease;
  auto published = conn.exec_params(
      "SELECT count(*) FROM pg_trigger g JOIN pg_class c ON c.oid = g.tgrelid"
      " JOIN pg_namespace n ON n.oid = c.relnamespace"
      " WHERE g.tgname = 'tillora_realtime' AND n.nspname = $1 AND ($2 = '*' OR c.relname = $2)",
      {b.schema, b.table});
  if (!published) return Error{"the database is not reachable"};
  if (published->value(0, 0) == "0") {
    return Error{"Unable to subscribe to changes with given parameters: " + b.schema + "." + b.table +
                 " is not on the change feed"};
  }
  if (!b.filter) return Ok{};
  if (b.table == "*") return Error{"a filter needs a table"};
  auto column = conn.exec_params(
      "SELECT 1 FROM information_schema.columns WHERE table_schema = $1 AND table_name = $2"
      " AND column_name = $3",
      {b.schema, b.table, b.filter->column});
  if (!column) return Error{"the database is not reachable"};
  if (column->rows() == 0) return Error{"unknown filter column: " + b.filter->column};
  // The value must be one of the column's type: try it on an empty row.
  auto typed = conn.exec_params("SELECT 1 FROM jsonb_populate_record(null::" + quote_ident(b.schema) +
                                    "." + quote_ident(b.table) + ", $1::jsonb) r WHERE " +
                                    filter_sql(*b.filter),
                                {"{}", filter_param(*b.filter)});
  if (!typed) return Error{"invalid filter value: " + typed.error().message};
  return Ok{};
}

void Hub::subscribe(const std::shared_ptr<Outlet>& outlet, ChannelSubscription subscription) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) {
    return e.key == outlet.get() && e.subscription.topic == subscription.topic;
  });
  entries_.push_back({outlet, outlet.get(), std::move(subscription)});
}

void Hub::unsubscribe(const Outlet* outlet, const std::string& topic) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.key == outlet && e.subscription.topic == topic; });
}

void Hub::update_caller(const Outlet* outlet, const std::string& topic, const auth::Caller& caller) {
  std::lock_guard lock(mutex_);
  for (auto& e : entries_) {
    if (e.key == outlet && e.subscription.topic == topic) e.subscription.caller = caller;
  }
}

void Hub::drop(const Outlet* outlet) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.key == outlet; });
}

void Hub::listen_loop() {
  auto last_sweep = Clock::now();
  while (!stopping_) {
    auto opened = db::Connection::open(app_.config.database_url);
    if (!opened || !opened->exec(std::string("LISTEN ") + kChannel)) {
      std::this_thread::sleep_for(kReconnectDelay);
      continue;
    }
    auto& conn = *opened;
    while (!stopping_ && conn.healthy()) {
      pollfd fd{PQsocket(conn.native()), POLLIN, 0};
      if (::poll(&fd, 1, kPollMillis) < 0) break;
      if (PQconsumeInput(conn.native()) == 0) break;
      while (PGnotify* raw = PQnotifies(conn.native())) {
        std::unique_ptr<PGnotify, decltype(&PQfreemem)> note(raw, &PQfreemem);
        dispatch(conn, note->extra);
      }
      if (Clock::now() - last_sweep > kSpillSweepEvery) {
        last_sweep = Clock::now();
        conn.exec(std::string("DELETE FROM realtime_private.spilled_changes WHERE created_at < now() - interval '") +
                  kSpillKeep + "'");
      }
    }
    // Changes made while the feed was down are not replayed: clients catch up
    // with their own pulls when they rejoin.
    if (!stopping_) std::this_thread::sleep_for(kReconnectDelay);
  }
}

void Hub::dispatch(db::Connection& conn, std::string_view notification) {
  boost::system::error_code ec;
  auto parsed = json::parse(notification, ec);
  if (ec || !parsed.is_object()) return;
  // 1. The change itself, from the notification or from the spill table.
  if (const auto* spill = parsed.as_object().if_contains("spill"); spill != nullptr && spill->is_int64()) {
    auto row = conn.exec_params("SELECT payload::text FROM realtime_private.spilled_changes WHERE id = $1",
                                {std::to_string(spill->as_int64())});
    if (!row || row->rows() == 0) {
      std::cerr << "[Realtime] spilled change " << spill->as_int64() << " is gone\n";
      return;
    }
    parsed = json::parse(row->value(0, 0), ec);
    if (ec || !parsed.is_object()) return;
  }
  const auto& change = parsed.as_object();
  auto text = [&](std::string_view key) {
    const auto* v = change.if_contains(key);
    return v != nullptr && v->is_string() ? std::string(v->as_string()) : std::string{};
  };
  const std::string schema = text("schema");
  const std::string table = text("table");
  const std::string type = text("type");
  const auto* record = change.if_contains("record");
  const auto* old_record = change.if_contains("old_record");
  const json::object* row = type == "DELETE" ? (old_record && old_record->is_object() ? &old_record->as_object() : nullptr)
                                             : (record && record->is_object() ? &record->as_object() : nullptr);
  if (row == nullptr) return;

  json::object data{{"schema", schema},
                    {"table", table},
                    {"commit_timestamp", text("commit_timestamp")},
                    {"type", type},
                    {"columns", json::array{}},
                    {"errors", nullptr}};
  if (type != "DELETE") data["record"] = *record;
  if (type != "INSERT" && old_record != nullptr) data["old_record"] = *old_record;

  // 2. Who listens: a snapshot, so sockets may come and go meanwhile.
  std::vector<Entry> entries;
  {
    std::lock_guard lock(mutex_);
    entries = entries_;
  }
  // 3. The subscribers whose bindings match the change.
  struct Match {
    std::shared_ptr<Outlet> outlet;
    const ChannelSubscription* subscription;
    std::vector<const Binding*> bindings;
  };
  std::vector<Match> matches;
  for (const auto& entry : entries) {
    auto outlet = entry.outlet.lock();
    if (!outlet || token_expired(entry.subscription.caller)) continue;
    Match m{std::move(outlet), &entry.subscription, {}};
    for (const auto& b : entry.subscription.bindings) {
      if (b.schema != schema || (b.table != "*" && b.table != table)) continue;
      if (b.event != "*" && b.event != type) continue;
      m.bindings.push_back(&b);
    }
    if (!m.bindings.empty()) matches.push_back(std::move(m));
  }
  if (matches.empty()) return;

  // 4. Their right to the row. Shop data — every table on the feed — is decided
  // by one query for all subscribers of the change; other rows are asked per
  // token under the subscriber's own row rules.
  const auto* shop = row->if_contains("shop_id");
  std::optional<ShopVerdicts> verdicts;
  if (shop != nullptr) {
    std::vector<const auth::Caller*> callers;
    std::vector<const Binding*> bindings;
    for (const auto& m : matches) {
      callers.push_back(&m.subscription->caller);
      bindings.insert(bindings.end(), m.bindings.begin(), m.bindings.end());
    }
    verdicts = shop_verdicts(conn, schema, table, *row, *shop, callers, bindings);
  }
  std::map<std::string, bool> seen;
  for (const auto& m : matches) {
    const auto& sub = *m.subscription;
    json::array ids;
    for (const auto* b : m.bindings) {
      bool allowed = false;
      if (verdicts) {
        allowed = verdicts->admits(sub.caller) && verdicts->passes(b->filter_text);
      } else {
        const std::string key = sub.caller.token + '\n' + table + '\n' + b->filter_text;
        auto it = seen.find(key);
        if (it == seen.end()) {
          it = seen.emplace(key, visible(conn, sub.caller, schema, table, type, *row, b->filter)).first;
        }
        allowed = it->second;
      }
      if (allowed) ids.push_back(b->id);
    }
    if (ids.empty()) continue;
    m.outlet->deliver(encode(sub.join_ref, nullptr, sub.topic, "postgres_changes",
                             json::object{{"ids", std::move(ids)}, {"data", data}}));
  }
}

}  // namespace tillora::realtime
