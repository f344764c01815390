/*
 * Answers REST requests under the prefix by turning each into a prepared SQL statement and its
 * result into an HTTP response. One long-lived service, shared by the registered handler,
 * authenticates the caller and checks path, method, schema, headers, query and body before it
 * borrows a connection. It then binds the request against the cached catalogue, retrying once
 * after a refresh if a name was not found. The statement runs as the caller, and a callback inside
 * that transaction fills an `Answer` and can still undo the work. Only after that are the status,
 * `Content-Range` and body derived from the `Answer`.
 */
#include "server/src/rest/routes.hpp"

#include <boost/json.hpp>
#include <charconv>
#include <memory>

#include "server/src/auth/request_auth.hpp"
#include "server/src/rest/binder.hpp"
#include "server/src/rest/catalogue.hpp"
#include "server/src/rest/executor.hpp"
#include "server/src/rest/pipeline.hpp"
#include "server/src/rest/query_parser.hpp"
#include "server/src/rest/sql_render.hpp"
#include "server/src/rest/write_binder.hpp"

namespace tillora::rest {
namespace {

constexpr std::string_view kPrefix = "/rest/v1/";

// Exposed schemas; the first is the default profile. An empty profile
// header means "public".
const std::vector<std::string> kSchemas{"pos", "public"};

// An error code used only between the transaction and the answer: it makes
// the transaction roll back, then turns into an answer here.
constexpr std::string_view kRollbackOnly = "tillora-rollback";

// Missing details or hint become JSON null rather than being left out, so clients find the same
// four keys in every error built here.
http::Response error_response(const http::Request& req, const ApiError& e) {
  auto nullable = [](const std::optional<std::string>& s) -> boost::json::value {
    if (!s) return nullptr;
    return boost::json::string(*s);
  };
  auto res = http::json_response(req, static_cast<http::Status>(e.status),
                                 boost::json::object{{"code", e.code},
                                                     {"details", nullable(e.details)},
                                                     {"hint", nullable(e.hint)},
                                                     {"message", e.message}});
  return res;
}

// Text that does not parse, including the empty string or a number too large for 64 bits, gives 0,
// because `from_chars` leaves `n` untouched on failure.
std::int64_t to_int(std::string_view text) {
  std::int64_t n = 0;
  std::from_chars(text.data(), text.data() + text.size(), n);
  return n;
}

// What one statement answered.
struct Answer {
  // Rows matching before paging; nullopt means nobody asked for a count, which `shape` prints as
  // `*`.
  std::optional<std::int64_t> total;
  // Rows in this answer, or rows changed by a write. The single-object check, the max-affected
  // check and `Content-Range` all rely on it.
  std::int64_t page = 0;
  // JSON text as the database built it; nullopt when the statement produced no body.
  std::optional<std::string> body;
};

// A JSON array of row objects as CSV: a header line of the first row's keys,
// then one line per row; fields with a comma, quote or line break are quoted
// with their quotes doubled; null is an empty field.
std::string to_csv(const std::string& json) {
  boost::system::error_code ec;
  const auto value = boost::json::parse(json, ec);
  // Text that is not a JSON array goes out unchanged, for example a scalar function result.
  if (ec || !value.is_array()) return json;
  const auto& rows = value.as_array();
  if (rows.empty() || !rows.front().is_object()) return {};
  auto field = [](const boost::json::value& v) {
    // Strings go in raw, without JSON quotes; numbers, booleans and nested values are written as
    // JSON. A nested `{"a":1}` contains quotes, so it comes out as `"{""a"":1}"`.
    std::string text = v.is_null() ? std::string{}
                       : v.is_string() ? std::string(v.as_string())
                                       : boost::json::serialize(v);
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
      if (c == '"') quoted.push_back('"');
      quoted.push_back(c);
    }
    return quoted + "\"";
  };
  std::string out;
  // The first row fixes the columns and their order for the whole output. Later rows are looked up
  // by these keys, so a different key order in a later row cannot shift its values.
  const auto& first = rows.front().as_object();
  for (auto it = first.begin(); it != first.end(); ++it) {
    if (it != first.begin()) out.push_back(',');
    out += field(boost::json::string(it->key()));
  }
  for (const auto& row : rows) {
    // The line break goes before each row, so the output has no trailing newline.
    out.push_back('\n');
    if (!row.is_object()) continue;
    bool comma = false;
    for (const auto& kv : first) {
      if (comma) out.push_back(',');
      comma = true;
      const auto* v = row.as_object().if_contains(kv.key());
      // A key missing from this row gives the same empty field as null, which keeps the columns
      // aligned.
      out += v == nullptr ? std::string{} : field(*v);
    }
  }
  return out;
}

// Tells errors that a stale schema cache could explain from those a refresh cannot cure. Only
// these codes make `serve` reload the catalogue and bind again, so adding a code here costs a
// catalogue reload for each request that fails with it.
bool is_not_found(const ApiError& e) {
  return e.code == "PGRST205" || e.code == "PGRST202" || e.code == "PGRST204" ||
         e.code == "PGRST200" || e.code == "42703";
}

// Joins repeated headers in the order received, so `parse_prefer` sees one list: `return=minimal`
// and `count=exact` become `return=minimal, count=exact`. Without the header the result is empty.
std::string join_prefer(const http::Request& req) {
  std::string out;
  auto [first, last] = req.equal_range("Prefer");
  for (auto it = first; it != last; ++it) {
    if (!out.empty()) out += ", ";
    out.append(it->value());
  }
  return out;
}

// Builds the `Preference-Applied` value from preferences that matter to this action: `return` is
// left out for reads and calls, and `resolution` and `missing` appear for inserts only. An empty
// result tells `shape` to omit the header.
std::string applied_preferences(const Preferences& p, Action action) {
  std::vector<std::string> applied;
  if (action != Action::read && action != Action::call) {
    if (p.returning == Preferences::Return::representation) applied.emplace_back("return=representation");
    if (p.returning == Preferences::Return::minimal) applied.emplace_back("return=minimal");
  }
  if (p.count == Preferences::Count::exact) applied.emplace_back("count=exact");
  if (p.count == Preferences::Count::planned) applied.emplace_back("count=planned");
  if (p.count == Preferences::Count::estimated) applied.emplace_back("count=estimated");
  if (action == Action::insert) {
    if (p.resolution == Preferences::Resolution::merge_duplicates) applied.emplace_back("resolution=merge-duplicates");
    if (p.resolution == Preferences::Resolution::ignore_duplicates) applied.emplace_back("resolution=ignore-duplicates");
    if (p.missing_default) applied.emplace_back("missing=default");
  }
  if (p.rollback) applied.emplace_back("tx=rollback");
  std::string out;
  for (const auto& a : applied) out += (out.empty() ? "" : ", ") + a;
  return out;
}

// One instance serves the route for as long as the router holds the handler, so the catalogue is
// loaded for many requests rather than for each one.
class RestService {
 public:
  explicit RestService(app::App& app) : app_(app), catalogue_(kSchemas) {}

  http::Response handle(const http::Request& req) {
    // Authentication comes first, so a caller without valid credentials learns nothing about
    // paths, schemas or tables from the error.
    auto caller = auth::authenticate(req, app_.keys);
    if (!caller) return auth::unauthorized(req, caller.error());
    return serve(req, *caller);
  }

 private:
  http::Response serve(const http::Request& req, const auth::Caller& caller) {
    const auto path = http::path_of(req);
    // Decoding happens before the slash check below, so an encoded `%2F` in a name is refused just
    // like a plain slash.
    std::string target = percent_decode(path.size() > kPrefix.size() ? path.substr(kPrefix.size()) : "");
    const bool rpc = target.rfind("rpc/", 0) == 0;
    // `/rest/v1/rpc/total` leaves `rpc/total`, and dropping four characters gives the function
    // name `total`. A bare `rpc` without the slash is treated as a table name.
    if (rpc) target.erase(0, 4);
    if (target.empty() || target.find('/') != std::string::npos) {
      return error_response(req, {404, "PGRST125", "Invalid path specified in request URL",
                                  std::nullopt, std::nullopt});
    }

    const auto verb = req.method();
    // Besides choosing the action, this flag selects the profile header, decides whether `Range`
    // and the body are read, and is handed to `run_as_caller`. A function called by GET therefore
    // counts as read-only, the same function by POST does not.
    const bool read_only = verb == http::bhttp::verb::get || verb == http::bhttp::verb::head;
    Action action = Action::read;
    if (rpc) {
      if (!read_only && verb != http::bhttp::verb::post) return method_not_allowed(req);
      action = Action::call;
    } else if (verb == http::bhttp::verb::post) {
      action = Action::insert;
    } else if (verb == http::bhttp::verb::patch) {
      action = Action::update;
    } else if (verb == http::bhttp::verb::delete_) {
      action = Action::remove;
    } else if (!read_only) {
      return method_not_allowed(req);
    }

    // Which schema: Accept-Profile for reads, Content-Profile for writes.
    std::string schema = kSchemas.front();
    const auto profile_header = read_only ? "Accept-Profile" : "Content-Profile";
    if (auto it = req.find(profile_header); it != req.end()) {
      schema = it->value().empty() ? "public" : std::string(it->value());
      if (std::find(kSchemas.begin(), kSchemas.end(), schema) == kSchemas.end()) {
        return error_response(req, {406, "PGRST106", "Invalid schema: " + schema, std::nullopt,
                                    "Only the following schemas are exposed: pos, public"});
      }
    }

    ReadOptions options;
    options.prefer = parse_prefer(join_prefer(req));
    options.accept = parse_accept(req[http::bhttp::field::accept]);
    options.head = verb == http::bhttp::verb::head;
    // For writes `options.range` keeps its default, so a `Range` header does not limit which rows
    // are changed.
    if (read_only) options.range = parse_range(req[http::bhttp::field::range]);
    if (options.accept.kind == MediaType::Kind::unsupported) {
      return error_response(req, {406, "PGRST107",
                                  "None of these media types are available: " + options.accept.asked,
                                  std::nullopt, std::nullopt});
    }

    // Only a function called by GET or HEAD carries its arguments in the query string, so only
    // then are unreserved keys kept unparsed. In a POST call the arguments come from the body.
    auto query = parse_query(http::query_of(req), rpc && read_only);
    if (!query) return error_response(req, query.error());

    // Stays JSON null for reads and deletes, whose request body is not looked at.
    boost::json::value body;
    if (!read_only && action != Action::remove) {
      boost::system::error_code ec;
      // A function without parameters may be called by POST with no body. For inserts and updates
      // an empty body goes to the parser and is refused as invalid JSON.
      if (req.body().empty() && rpc) {
        body = boost::json::object{};
      } else {
        body = boost::json::parse(req.body(), ec);
        if (ec) {
          return error_response(req, {400, "PGRST102", "Empty or invalid json", std::nullopt,
                                      std::nullopt});
        }
      }
      // Arguments are passed by name, so an array or scalar has nothing to match against the
      // parameters.
      if (rpc && !body.is_object()) {
        return error_response(req, {400, "PGRST102", "Empty or invalid json",
                                    "the arguments of a function call must be a JSON object",
                                    std::nullopt});
      }
    }

    // Taken only after the checks that need no database, so a malformed request does not use up a
    // pooled connection. The lease must live until `execute` returns, because `conn` refers into
    // it.
    auto lease = app_.pool.acquire();
    if (!lease) {
      return error_response(req, {504, "PGRST003",
                                  "Timed out acquiring connection from connection pool.",
                                  std::nullopt, std::nullopt});
    }
    db::Connection& conn = **lease;
    auto cache = catalogue_.current(conn);
    if (!cache) {
      return error_response(req, {503, "PGRST002",
                                  "Could not query the database for the schema cache. Retrying.",
                                  std::nullopt, std::nullopt});
    }

    // Takes the cache as a parameter so the same request can be bound a second time against a
    // refreshed one.
    auto bind = [&](const SchemaCache& c) -> Checked<Prepared> {
      return prepare(c, schema, target, action, *query, options, body);
    };
    auto prepared = bind(**cache);
    // A name the cache does not know may be new in the database: look again.
    if (!prepared && is_not_found(prepared.error()) && catalogue_.refresh(conn)) {
      // At most one retry. If the refresh fails or no cache can be had afterwards, the first error
      // stands and is what the client sees.
      if (auto fresh = catalogue_.current(conn); fresh) prepared = bind(**fresh);
    }
    if (!prepared) return error_response(req, prepared.error());

    return execute(req, conn, caller, *prepared, options, read_only);
  }

  // Runs the statement and decides its fate while the transaction is still open. The callback
  // returns nullopt to accept the result or an error to roll it back, and passes its findings out
  // through `answer` and `refusal`. The status and headers are left to `shape`.
  http::Response execute(const http::Request& req, db::Connection& conn, const auth::Caller& caller,
                         const Prepared& p, const ReadOptions& options, bool read_only) {
    const bool object = options.accept.kind == MediaType::Kind::object;
    Answer answer;
    std::optional<ApiError> refusal;
    auto outcome = run_as_caller(
        conn, caller, p.statement, read_only,
        [&](const db::QueryResult& r) -> std::optional<db::SqlError> {
          // An envelope is a single row of total, page count and body, in the column order that
          // the renderer in sql_render.cpp writes. A null total means it was not counted. Without
          // an envelope the command's own affected-row count is the whole answer.
          if (p.statement.envelope) {
            if (r.rows() == 1) {
              if (!r.is_null(0, 0)) answer.total = to_int(r.value(0, 0));
              answer.page = to_int(r.value(0, 1));
              if (!r.is_null(0, 2)) answer.body = std::string(r.value(0, 2));
            }
          } else {
            answer.page = to_int(r.command_tuples());
          }
          // Checks that undo the work when they fail.
          const db::SqlError undo{std::string(kRollbackOnly), {}, {}, {}};
          // Zero rows are refused as well as several. For a write `page` is the number of changed
          // rows, so an update that hits two rows is undone rather than reported after the fact.
          if (object && answer.page != 1) {
            refusal = ApiError{406, "PGRST116", "Cannot coerce the result to a single JSON object",
                               "The result contains " + std::to_string(answer.page) + " rows",
                               std::nullopt};
            return undo;
          }
          // The limit binds only with strict handling, and only for updates and deletes. With a
          // maximum of 10, changing 10 rows passes and changing 11 is rolled back with a 400.
          if (options.prefer.strict && options.prefer.max_affected &&
              answer.page > *options.prefer.max_affected &&
              (p.action == Action::update || p.action == Action::remove)) {
            refusal = ApiError{400, "PGRST124",
                               "Query result exceeds max-affected preference constraint",
                               "The query affects " + std::to_string(answer.page) + " rows",
                               std::nullopt};
            return undo;
          }
          // A requested rollback leaves `refusal` empty. The client then gets the normal answer,
          // with its rows and counts, although nothing was kept.
          if (options.prefer.rollback) return undo;
          return std::nullopt;
        });
    // Must be tested before the outcome: a refusal also ends with the rollback-only code, which
    // the next check lets through as success.
    if (refusal) return error_response(req, *refusal);
    if (!outcome && outcome.error().code != kRollbackOnly) {
      return error_response(req, from_sql_error(outcome.error(), caller.role == "anon"));
    }
    return shape(req, p, options, answer);
  }

  // Derives status, `Content-Range` and body from the counts alone, without touching the database.
  // Runs after the transaction has ended, so an error returned from here undoes nothing.
  static http::Response shape(const http::Request& req, const Prepared& p,
                              const ReadOptions& options, const Answer& a) {
    const bool object = options.accept.kind == MediaType::Kind::object;
    http::Status status = http::Status::ok;
    std::string content_range;
    const std::string total = a.total ? std::to_string(*a.total) : "*";
    switch (p.action) {
      case Action::read:
      case Action::call: {
        if (a.total && p.offset > *a.total) {
          return error_response(req, {416, "PGRST103", "Requested range not satisfiable",
                                      "An offset of " + std::to_string(p.offset) +
                                          " was requested, but there are only " +
                                          std::to_string(*a.total) + " rows.",
                                      std::nullopt});
        }
        content_range = a.page > 0 ? std::to_string(p.offset) + "-" +
                                         std::to_string(p.offset + a.page - 1) + "/" + total
                                   : "*/" + total;
        // 206 tells the client that more rows match than were sent; without a total there is
        // nothing to compare, so the status stays 200.
        if (a.total && a.page < *a.total) status = http::Status::partial_content;
        break;
      }
      case Action::insert:
        status = http::Status::created;
        content_range = "*/" + (options.prefer.count != Preferences::Count::none
                                    ? std::to_string(a.page) : std::string("*"));
        break;
      case Action::update:
      case Action::remove:
        status = options.prefer.returning == Preferences::Return::representation
                     ? http::Status::ok
                     : http::Status::no_content;
        content_range = (a.page > 0 ? "0-" + std::to_string(a.page - 1) : std::string("*")) + "/" +
                        (options.prefer.count != Preferences::Count::none ? std::to_string(a.page)
                                                                          : std::string("*"));
        break;
    }

    http::Response res{status, req.version()};
    // A write can come back with a body that nobody asked for, such as the `[]` of an empty write,
    // so the preference is checked again here.
    const bool has_body = status != http::Status::no_content && a.body.has_value() &&
                          (p.action == Action::read || p.action == Action::call ||
                           options.prefer.returning == Preferences::Return::representation);
    if (has_body) {
      std::string body = *a.body;
      // The database aggregates rows into an array, so a single object is obtained by cutting off
      // the brackets: `[{"id":1}]` becomes `{"id":1}`. With any other row count the answer is
      // `null`. Bodies that do not start with a bracket stay as they are.
      if ((object || p.single_row) && body.size() >= 2 && body.front() == '[') {
        body = a.page == 1 ? body.substr(1, body.size() - 2) : std::string("null");
      }
      if (options.accept.kind == MediaType::Kind::csv) {
        res.set(http::bhttp::field::content_type, "text/csv; charset=utf-8");
        res.body() = to_csv(body);
      } else {
        res.set(http::bhttp::field::content_type,
                object ? "application/vnd.pgrst.object+json; charset=utf-8"
                       : "application/json; charset=utf-8");
        res.body() = std::move(body);
      }
    } else if (p.action == Action::read || p.action == Action::call) {
      res.set(http::bhttp::field::content_type, "application/json; charset=utf-8");
    }
    res.set(http::bhttp::field::content_range, content_range);
    if (auto applied = applied_preferences(options.prefer, p.action); !applied.empty()) {
      res.set("Preference-Applied", applied);
    }
    return res;
  }

  static http::Response method_not_allowed(const http::Request& req) {
    return error_response(req, {405, "PGRST117",
                                "Unsupported HTTP method: " + std::string(req.method_string()),
                                std::nullopt, std::nullopt});
  }

  // Held by reference, so the app must outlive the router that keeps this service alive.
  app::App& app_;
  Catalogue catalogue_;
};

}  // namespace

// Keeps the SQLSTATE as the code and picks the status from it, with 400 for codes not listed.
// Exact codes must be tested before their class: 25006, a write in a read-only transaction, gives
// 405 while the rest of class 25 gives 500, and P0001, raised by a function itself, gives 400
// while the rest of P0 gives 500. A denied permission is 401 for anonymous callers, who could
// still log in, and 403 for others.
ApiError from_sql_error(const db::SqlError& e, bool anonymous) {
  const std::string& code = e.code;
  auto starts = [&](std::string_view prefix) { return code.rfind(prefix, 0) == 0; };
  int status = 400;
  if (code == "23503" || code == "23505") status = 409;
  else if (code == "25006") status = 405;
  else if (code == "42883" || code == "42P01") status = 404;
  else if (code == "42501") status = anonymous ? 401 : 403;
  else if (code == "P0001") status = 400;
  else if (starts("08") || starts("53")) status = 503;
  else if (starts("0L") || starts("0P") || starts("28")) status = 403;
  else if (starts("09") || starts("25") || starts("2D") || starts("38") || starts("39") ||
           starts("3B") || starts("40") || starts("54") || starts("55") || starts("57") ||
           starts("58") || starts("F0") || starts("HV") || starts("P0") || starts("XX") ||
           code == "42P17") {
    status = 500;
  }
  auto optional = [](const std::string& s) {
    return s.empty() ? std::nullopt : std::optional<std::string>(s);
  };
  return {status, code, e.message, optional(e.details), optional(e.hint)};
}

void register_routes(app::App& app, http::Router& router) {
  // The handler holds the shared pointer by value, so the service and its cached catalogue live as
  // long as the route does.
  auto service = std::make_shared<RestService>(app);
  router.add({"rest", "*", std::string(kPrefix), [service](const http::Request& req) {
                return service->handle(req);
              }});
}

}  // namespace tillora::rest
