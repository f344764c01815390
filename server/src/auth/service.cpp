/*
 * Answers the requests below /auth/v1: accounts, sign-in, mailed links and codes, second factors
 * and account administration. AuthService::handle checks the installation key, leases one database
 * connection and passes both request and connection to a route method, whose early returns undo
 * its open Transaction. Sign-ins meet in new_session, which stores a session and a refresh token
 * and lets session_answer sign the access token. Mailed links run from send_link, which stores
 * hashes and sends the mail, through consume_token, which deletes the row, to apply_token. One
 * service object serves the requests, so what belongs to a single request stays in locals and in
 * the database.
 */
#include "server/src/auth/service.hpp"

#include <algorithm>
#include <boost/url/pct_string_view.hpp>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "server/src/auth/crypto.hpp"
#include "server/src/auth/jwt.hpp"
#include "server/src/auth/mailer.hpp"
#include "server/src/auth/request_auth.hpp"
#include "server/src/auth/settings.hpp"
#include "server/src/auth/wire.hpp"

namespace tillora::auth {
namespace {

namespace json = boost::json;
using db::Outcome;
using db::SqlError;
using http::Request;
using http::Response;
using http::Status;

// handle cuts this prefix off by its length, register_auth_routes registers it, and session_answer
// puts it into the issuer claim, so a change here reaches all three.
constexpr std::string_view kPrefix = "/auth/v1";

// Passwords: the pages ask for 6 characters; bcrypt reads no further than 72
// bytes.
constexpr std::size_t kMinPasswordLength = 6;
// Both limits count bytes, because std::string::size does: 40 letters of two bytes each make 80
// and are refused.
constexpr std::size_t kMaxPasswordLength = 72;
// Sign-in slow-down: this many wrong passwords in a row are free; after that
// each attempt waits twice as long as the one before, never more than
// kMaxSignInDelay, and a quiet spell of kFailureMemory forgets the count. The
// owner is never locked out.
constexpr int kFreeSignInFailures = 5;
constexpr int kMaxSignInDelaySeconds = 30;
// PostgreSQL interval text that password_grant pastes between quotes into its SQL. It must
// therefore stay a constant and never come from a request.
constexpr const char* kFailureMemory = "15 minutes";
// Wrong codes for one address before its live codes are void.
constexpr int kMaxCodeAttempts = 5;
// PKCE authorization codes and TOTP challenges live this long.
constexpr const char* kFlowStateLifetime = "10 minutes";
// Used twice: challenge_factor reports it to the client as the expiry, and verify_factor compares
// the challenge's age with it in the database.
constexpr int kChallengeSeconds = 300;
// enrol_factor compares this with the number of the user's factor rows, verified and unfinished
// alike.
constexpr int kMaxFactorsPerUser = 10;
// TOTP: 30-second steps, one step of clock drift either way.
constexpr std::int64_t kTotpStepSeconds = 30;
// With one step either way verify_factor tries three codes. At second 95 the current step is 3, so
// the codes of steps 2, 3 and 4 are tried, which cover seconds 60 to 149.
constexpr int kTotpDriftSteps = 1;
// 20 bytes are 160 bits, which base32 writes as 32 characters of five bits each, with no
// incomplete group at the end.
constexpr std::size_t kTotpSecretBytes = 20;

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A transaction that rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(db::Connection& db) : db_(db) { ok_ = static_cast<bool>(db_.exec("BEGIN")); }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // Each return before commit ends here, so a handler can refuse halfway without undoing its
  // writes itself. The handlers' transactions are locals below the lease held in handle, so the
  // ROLLBACK is sent before the connection goes back to the pool.
  ~Transaction() {
    if (!done_) db_.exec("ROLLBACK");
  }
  bool ok() const { return ok_; }
  // done_ is set before COMMIT is sent, so the destructor sends no ROLLBACK afterwards, whatever
  // the result. A caller that must not report success too early has to look at the returned value.
  bool commit() {
    done_ = true;
    return static_cast<bool>(db_.exec("COMMIT"));
  }

 private:
  db::Connection& db_;
  bool ok_ = false;
  bool done_ = false;
};

// The signed-in caller of a user route.
struct UserCaller {
  std::string user_id;
  std::string session_id;
  // The level stored in the session's row, not the one in the token's claims. enrol_factor and
  // unenrol_factor decide by it, so a session raised or lowered after the token was signed counts
  // at its present level.
  std::string aal;
  json::object claims;
};

// Which stored kinds a verification type may consume.
std::vector<std::string> kinds_for_type(std::string_view type) {
  // One type may cover several kinds. "email" takes both because otp mails a "confirmation" to a
  // new address and a "magiclink" to a known one, while the client need not know which it was. An
  // unknown type gives an empty list, which consume_token refuses.
  if (type == "signup") return {"confirmation"};
  if (type == "magiclink" || type == "email") return {"confirmation", "magiclink"};
  if (type == "recovery") return {"recovery"};
  if (type == "invite") return {"invite"};
  if (type == "email_change") return {"email_change_current", "email_change_new"};
  return {};
}

// The sign-in method a consumed token proves, for the token's "amr".
std::string method_for_kind(std::string_view kind) {
  // Only the kinds whose method has a name of its own are listed; "confirmation" ends as "otp".
  // new_session writes the result into the session's amr list.
  if (kind == "magiclink") return "magiclink";
  if (kind == "recovery") return "recovery";
  if (kind == "invite") return "invite";
  if (kind == "email_change_current" || kind == "email_change_new") return "email_change";
  return "otp";
}

// The verification type named in a link for a stored kind.
std::string type_for_kind(std::string_view kind) {
  // The type written into a link must lead back to its kind through kinds_for_type, or the link
  // could never be used: "confirmation" is mailed as "signup", and "signup" looks for
  // "confirmation". A new kind has to be added in both places.
  if (kind == "confirmation") return "signup";
  if (kind == "email_change_current" || kind == "email_change_new") return "email_change";
  return std::string(kind);
}

// Writes a PostgreSQL array literal, such as {"confirmation","magiclink"}, for ANY($2::text[]).
// Quotes and backslashes in the items are not escaped, so it fits only fixed names like those of
// kinds_for_type.
std::string pg_array(const std::vector<std::string>& items) {
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += ',';
    out += '"' + items[i] + '"';
  }
  return out + "}";
}

// The address an e-mail links to: the product's verification page on the
// requested (already checked) origin, which verifies the token and then goes on
// to the page the request named. Links of the desktop program's own scheme
// cannot open from a mail program, so they fall back to the site URL.
std::string page_link(const AuthSettings& settings, const std::string& target,
                      const std::string& kind, const std::string& token, const std::string& email) {
  // Splits the target into its origin and whatever follows it. The second part becomes the page to
  // open after verification; the origin decides where the verification page itself is.
  std::string origin = origin_of(target);
  std::string rest = target.size() > origin.size() ? target.substr(origin.size()) : "";
  // A scheme that does not begin with "http" is replaced by the site URL. The rest is dropped as
  // well, since a path inside the desktop program need not exist on the site.
  if (origin.rfind("http", 0) != 0) {
    origin = origin_of(settings.site_url);
    rest.clear();
  }
  // A bare "/" counts as no page at all, which lets the recovery default below apply.
  std::string next = rest == "/" ? "" : rest;
  if (const auto path = rest.substr(0, rest.find_first_of("?#")); path == "/auth/verify") {
    // Already the verification page: keep only where it was to go next.
    next.clear();
    const auto query_start = rest.find('?');
    if (query_start != std::string::npos) {
      // The query ends before a '#'. Without one, find returns npos and the subtraction still
      // leaves a huge count, which substr cuts to the end of the text.
      const std::string query = rest.substr(query_start + 1, rest.find('#') - query_start - 1);
      std::size_t at = 0;
      while (at <= query.size()) {
        const auto amp = query.find('&', at);
        const std::string pair =
            query.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
        // "redirect=" has nine characters, hence substr(9). For the rest
        // "/auth/verify?redirect=%2Forders" next becomes "/orders". A value with a malformed
        // escape leaves next as it was, and of several such parameters the last well-formed one
        // wins.
        if (pair.rfind("redirect=", 0) == 0) {
          if (auto decoded = boost::urls::make_pct_string_view(pair.substr(9)))
            next = decoded->decode();
        }
        if (amp == std::string::npos) break;
        at = amp + 1;
      }
    }
  }
  // A recovery link without a page of its own leads to the form for the new password, because
  // following the link only signs the user in.
  if (next.empty() && kind == "recovery") next = "/auth/reset-password";
  std::vector<std::pair<std::string, std::string>> params{
      {"token", token}, {"type", type_for_kind(kind)}, {"email", email}};
  if (!next.empty()) params.emplace_back("redirect", next);
  return with_query(origin + "/auth/verify", params);
}

class AuthService {
 public:
  // mailer_ is built from the member settings_, not from the parameter, which has been moved from
  // by then. It keeps a reference to that member, so settings_ must stay declared before mailer_
  // and the service must not be moved or copied once built; register_auth_routes creates it in
  // place on the heap.
  AuthService(app::App& app, AuthSettings settings)
      : app_(app), settings_(std::move(settings)), mailer_(settings_) {}

  Response handle(const Request& req);

 private:
  using Db = db::Connection;

  // Routes.
  Response settings(const Request& req);
  Response signup(const Request& req, Db& db);
  Response token(const Request& req, Db& db);
  Response password_grant(const Request& req, Db& db, const json::object& body);
  Response refresh_grant(const Request& req, Db& db, const json::object& body);
  Response pkce_grant(const Request& req, Db& db, const json::object& body);
  Response get_user(const Request& req, Db& db);
  Response update_user(const Request& req, Db& db);
  Response logout(const Request& req, Db& db);
  Response otp(const Request& req, Db& db);
  Response recover(const Request& req, Db& db);
  Response resend(const Request& req, Db& db);
  Response invite(const Request& req, Db& db);
  Response verify_post(const Request& req, Db& db);
  Response verify_get(const Request& req, Db& db);
  Response enrol_factor(const Request& req, Db& db);
  Response challenge_factor(const Request& req, Db& db, const std::string& factor_id);
  Response verify_factor(const Request& req, Db& db, const std::string& factor_id);
  Response unenrol_factor(const Request& req, Db& db, const std::string& factor_id);
  Response unlink_identity(const Request& req, Db& db, const std::string& identity_id);
  Response provider_disabled(const Request& req);
  Response admin(const Request& req, Db& db, const std::string& path);
  Response admin_write_user(const Request& req, Db& db, const std::string& user_id);

  // Pieces.
  Result<UserCaller> user_caller(const Request& req, Db& db, Response& refusal);
  Result<json::object> session_answer(Db& db, const std::string& session_id,
                                      const std::string& refresh_token);
  Result<json::object> new_session(Db& db, const std::string& user_id, const std::string& method);
  Result<std::string> new_refresh_token(Db& db, const std::string& session_id,
                                        const std::string& user_id,
                                        std::optional<std::string> parent_id);
  Result<json::value> user_json(Db& db, const std::string& user_id);
  std::optional<Response> check_password(const Request& req, const std::string& password);
  // Makes a one-time token of `kind` and mails its link and code; a 429 answer
  // when the previous one of that kind is too recent.
  std::optional<Response> send_link(const Request& req, Db& db, const std::string& user_id,
                                    const std::string& kind, const std::string& email,
                                    const json::object& body);
  // What consume_token read from the row it deleted. email is the address the mail went to.
  // code_challenge is empty unless the client that asked for the link sent one, and verify_get
  // chooses between a code and the session tokens by that.
  struct Consumed {
    std::string user_id;
    std::string kind;
    std::string email;
    std::string code_challenge;
    std::string code_challenge_method;
  };
  // Finds and deletes the token a verification names; refusals as answers.
  Result<Consumed> consume_token(Db& db, const std::string& type, const std::string& token_hash,
                                 const std::string& email, const std::string& token,
                                 std::string& error_code);
  // Applies what a consumed token proves; nullopt when an e-mail change still
  // waits for its other link.
  Result<std::optional<json::object>> apply_token(Db& db, const Consumed& consumed);
  Response db_failure(const Request& req, const db::SqlError& e);
  // The same text always gives the same hash, which is what lets the queries find a token by
  // comparing hashes. The key is the JWT secret, and the TOTP secrets are sealed under it too:
  // after a change of that secret, stored refresh tokens, mailed links and enrolled factors no
  // longer match or open.
  std::string hash(std::string_view text) const { return keyed_hash(app_.keys.jwt_secret, text); }

  app::App& app_;
  AuthSettings settings_;
  Mailer mailer_;
};

// The database's own message goes to the log only; the client gets a fixed text that reveals no
// SQL or table names.
Response AuthService::db_failure(const Request& req, const db::SqlError& e) {
  std::cerr << "[Auth] database error " << e.code << ": " << e.message << '\n';
  return auth_error(req, Status::internal_server_error, "unexpected_failure",
                    "Database error; please try again");
}

// The database function assembles the JSON, and a NULL result counts as an unknown user just like
// no row. Called inside a transaction on the same connection it sees that transaction's
// uncommitted changes, which signup, update_user and admin_write_user rely on to answer with the
// new state.
Result<json::value> AuthService::user_json(Db& db, const std::string& user_id) {
  auto r = db.exec_params("SELECT auth_service.user_json($1)::text", {user_id});
  if (!r) return Error{r.error().message};
  if (r->rows() == 0 || r->is_null(0, 0)) return Error{"user not found"};
  boost::system::error_code ec;
  auto v = json::parse(r->value(0, 0), ec);
  if (ec) return Error{"bad user json"};
  return v;
}

// Returns the token in clear, the only time it exists outside the client, and stores its hash.
// refresh_grant passes the id of the token being replaced as parent_id; a new session and a
// completed second factor pass none and so begin a new chain.
Result<std::string> AuthService::new_refresh_token(Db& db, const std::string& session_id,
                                                   const std::string& user_id,
                                                   std::optional<std::string> parent_id) {
  const std::string token = random_token(24);
  auto r = db.exec_params(
      "INSERT INTO auth_service.refresh_tokens (session_id, "
      "user_id, token_hash, parent_id)"
      " VALUES ($1, $2, $3, $4::bigint)",
      {session_id, user_id, hash(token), std::move(parent_id)});
  if (!r) return Error{r.error().message};
  return token;
}

// Signs an access token for the session and answers with the whole session.
Result<json::object> AuthService::session_answer(Db& db, const std::string& session_id,
                                                 const std::string& refresh_token) {
  // The user, the level and the methods come from the database, so whatever the caller has just
  // changed in the session row is already in the token signed here. The columns read below are 0
  // user, 1 aal, 2 amr and 3 user id.
  auto r = db.exec_params(
      "SELECT auth_service.user_json(s.user_id)::text, "
      "s.aal, s.amr::text, s.user_id"
      " FROM auth_service.sessions s WHERE s.id = $1",
      {session_id});
  if (!r) return Error{r.error().message};
  if (r->rows() == 0 || r->is_null(0, 0)) return Error{"session not found"};
  boost::system::error_code ec;
  auto user = json::parse(r->value(0, 0), ec);
  auto amr = json::parse(r->value(0, 2), ec);
  if (ec || !user.is_object()) return Error{"bad session row"};
  const auto& u = user.as_object();
  const std::int64_t now = unix_now();
  // The same value goes into the token's exp claim and into expires_at of the answer, so both
  // sides agree on the end: at second 1000 with a lifetime of 3600 it is 4600.
  const std::int64_t exp = now + settings_.access_token_seconds;
  // user_caller later insists on sub, session_id and the role "authenticated", and authenticate on
  // a known role, so dropping or renaming one of these claims would shut users out. at() throws on
  // a missing key: auth_service.user_json must always deliver email, phone, both metadata objects,
  // role and is_anonymous.
  json::object claims{
      {"iss", settings_.site_url + std::string(kPrefix)},
      {"sub", r->value(0, 3)},
      {"aud", "authenticated"},
      {"exp", exp},
      {"iat", now},
      {"email", u.at("email")},
      {"phone", u.at("phone")},
      {"app_metadata", u.at("app_metadata")},
      {"user_metadata", u.at("user_metadata")},
      {"role", u.at("role")},
      {"aal", r->value(0, 1)},
      {"amr", amr},
      {"session_id", session_id},
      {"is_anonymous", u.at("is_anonymous")},
  };
  return json::object{{"access_token", sign_jwt(claims, app_.keys.jwt_secret)},
                      {"token_type", "bearer"},
                      {"expires_in", settings_.access_token_seconds},
                      {"expires_at", exp},
                      {"refresh_token", refresh_token},
                      {"user", user}};
}

// Writes the session, the sign-in times and the first refresh token as separate statements and
// opens no transaction itself. Its callers hold one and commit afterwards; without it a failure
// halfway would leave a session that nobody has a token for.
Result<json::object> AuthService::new_session(Db& db, const std::string& user_id,
                                              const std::string& method) {
  // amr starts as a list with one entry, the method that opened the session. verify_factor appends
  // a "totp" entry to it later, and session_answer copies the list into the access token.
  auto s = db.exec_params(
      "INSERT INTO auth_service.sessions (user_id, amr) "
      "VALUES ($1, jsonb_build_array("
      " jsonb_build_object('method', $2::text, "
      "'timestamp', extract(epoch from now())::bigint)))"
      " RETURNING id",
      {user_id, method});
  if (!s) return Error{s.error().message};
  const std::string session_id(s->value(0, 0));
  if (auto r =
          db.exec_params("UPDATE auth.users SET last_sign_in_at = now() WHERE id = $1;", {user_id});
      !r) {
    return Error{r.error().message};
  }
  db.exec_params(
      "UPDATE auth_service.identities SET last_sign_in_at = now() "
      "WHERE user_id = $1 AND provider = 'email'",
      {user_id});
  auto refresh = new_refresh_token(db, session_id, user_id, std::nullopt);
  if (!refresh) return Error{refresh.error()};
  return session_answer(db, session_id, *refresh);
}

// Returns nullopt for an acceptable password and otherwise the finished refusal, which callers
// pass on unchanged. It runs before hash_password, so a password that is too short or too long
// never costs a bcrypt run.
std::optional<Response> AuthService::check_password(const Request& req,
                                                    const std::string& password) {
  if (password.size() < kMinPasswordLength) {
    return auth_error(
        req, Status::unprocessable_entity, "weak_password",
        "Password should be at least 6 characters.",
        json::object{{"weak_password",
                      json::object{{"reasons", json::array{"length"}},
                                   {"message", "Password should be at least 6 characters."}}}});
  }
  if (password.size() > kMaxPasswordLength) {
    return auth_error(req, Status::unprocessable_entity, "validation_failed",
                      "Password cannot be longer than 72 characters");
  }
  return std::nullopt;
}

// Resolves the signed-in user for the routes that need one. On failure the complete answer is in
// refusal and the caller returns that; the Error only signals that there is no user. A bad token
// or one without a user gives 401, and a session that is gone gives 403.
Result<UserCaller> AuthService::user_caller(const Request& req, Db& db, Response& refusal) {
  auto caller = authenticate(req, app_.keys);
  if (!caller) {
    refusal = auth_error(req, Status::unauthorized, "bad_jwt", "invalid JWT: " + caller.error());
    return Error{caller.error()};
  }
  const auto* session = caller->claims.if_contains("session_id");
  // The installation's own keys pass authenticate but stand for no user. Without a user id and a
  // session id there is nothing to look up, so they are refused here.
  if (caller->role != "authenticated" || !caller->user_id || session == nullptr ||
      !session->is_string()) {
    refusal = auth_error(req, Status::unauthorized, "no_authorization",
                         "This endpoint requires a valid Bearer token");
    return Error{"no user"};
  }
  // "aal1" only fills the field until the session row has been read below.
  UserCaller uc{*caller->user_id, std::string(session->as_string()), "aal1", caller->claims};
  // Looking the session up makes a sign-out count on these routes at once, although the access
  // token itself stays valid until its exp. Comparing as text means that a claim which is not a
  // UUID simply matches no row instead of failing as a cast.
  auto r = db.exec_params(
      "SELECT aal FROM auth_service.sessions WHERE "
      "id::text = $1 AND user_id::text = $2",
      {uc.session_id, uc.user_id});
  if (!r) {
    refusal = db_failure(req, r.error());
    return Error{"db"};
  }
  if (r->rows() == 0) {
    refusal = auth_error(req, Status::forbidden, "session_not_found",
                         "Session from session_id claim in JWT does not exist");
    return Error{"no session"};
  }
  uc.aal = std::string(r->value(0, 0));
  return uc;
}

// Stores one row that holds both a long token for the link and a six-digit code for typing, each
// only as a hash; either one uses the row up. Each caller has a transaction open and returns the
// refusal without committing, except that signup lets a 429 pass for an existing account.
std::optional<Response> AuthService::send_link(const Request& req, Db& db,
                                               const std::string& user_id, const std::string& kind,
                                               const std::string& email, const json::object& body) {
  const std::string token = random_token(24);
  const std::string code = random_digits(6);
  std::optional<std::string> challenge, method;
  // A client using PKCE sends a challenge, which is kept with the token until the link is
  // followed. Without one both columns stay NULL, and the method is not looked at. The INSERT
  // stores the method in lower case, so "S256" and "s256" end up the same.
  if (auto c = string_field(body, "code_challenge"); !c.empty()) {
    challenge = c;
    method = string_field(body, "code_challenge_method");
    if (*method != "s256" && *method != "plain" && *method != "S256") {
      return auth_error(req, Status::bad_request, "validation_failed",
                        "code challenge method not supported");
    }
  }
  // A new token replaces the previous one of its kind, unless that one is too
  // recent: the pages offer "resend" and a script must not flood an inbox.
  auto r = db.exec_params(
      "INSERT INTO auth_service.one_time_tokens (user_id, kind, token_hash, "
      "code_hash, relates_to,"
      "  code_challenge, code_challenge_method, expires_at)"
      " VALUES ($1, $2, $3, $4, $5, $6, lower($7), now() + make_interval(secs "
      "=> $8::int))"
      " ON CONFLICT (user_id, kind) DO UPDATE SET token_hash = "
      "excluded.token_hash,"
      "  code_hash = excluded.code_hash, relates_to = excluded.relates_to,"
      "  code_challenge = excluded.code_challenge, code_challenge_method = "
      "excluded.code_challenge_method,"
      "  created_at = now(), expires_at = excluded.expires_at, attempts = 0"
      " WHERE auth_service.one_time_tokens.created_at <= now() - "
      "make_interval(secs => $9::int)"
      " RETURNING id",
      {user_id, kind, hash(token), hash(code), email, challenge, method,
       std::to_string(settings_.link_seconds), std::to_string(settings_.email_interval_seconds)});
  if (!r) return db_failure(req, r.error());
  // On a conflict the WHERE leaves a recent row untouched, and RETURNING then yields nothing. No
  // row therefore means that the previous mail of this kind is younger than
  // email_interval_seconds. With 60 seconds, a request 40 seconds after the last one is refused
  // and the earlier link keeps working.
  if (r->rows() == 0) {
    return auth_error(req, Status::too_many_requests, "over_email_send_rate_limit",
                      "For security purposes, you can only request this after " +
                          std::to_string(settings_.email_interval_seconds) + " seconds.");
  }
  // A column name cannot be bound as a parameter, so it is spliced into the statement below; it
  // comes only from this fixed list, never from the request. Magic links have no such column, and
  // the empty name skips the update.
  const std::string column = kind == "recovery"       ? "recovery_sent_at"
                             : kind == "confirmation" ? "confirmation_sent_at"
                             : kind == "invite"       ? "invited_at"
                             : kind == "magiclink"    ? ""
                                                      : "email_change_sent_at";
  if (!column.empty()) {
    db.exec_params("UPDATE auth.users SET " + column + " = now() WHERE id = $1", {user_id});
  }

  const std::string type = type_for_kind(kind);
  // The page asked for in the request passes through safe_redirect before page_link builds the
  // address from it, so the mail never carries the raw parameter.
  const std::string link = page_link(
      settings_, safe_redirect(settings_, http::query_param(req, "redirect_to").value_or("")), kind,
      token, email);
  // Whole minutes, rounded down: 3600 seconds read as 60 minutes, 90 seconds as 1.
  const int minutes = settings_.link_seconds / 60;
  Mail mail;
  mail.to = email;
  std::string opening;
  if (kind == "confirmation") {
    mail.subject = "Confirm your e-mail address";
    mail.purpose = "confirmation";
    opening =
        "Please confirm your e-mail address for Tillora POS by following "
        "this link:";
  } else if (kind == "magiclink") {
    mail.subject = "Your sign-in link";
    mail.purpose = "magic link";
    opening = "Follow this link to sign in to Tillora POS:";
  } else if (kind == "recovery") {
    mail.subject = "Reset your password";
    mail.purpose = "recovery";
    opening = "Follow this link to choose a new password for Tillora POS:";
  } else if (kind == "invite") {
    mail.subject = "You have been invited to Tillora POS";
    mail.purpose = "invitation";
    opening = "You have been invited to Tillora POS. Follow this link to accept:";
  } else {
    mail.subject = "Confirm your new e-mail address";
    mail.purpose = "e-mail change";
    opening = "Follow this link to confirm changing your Tillora POS e-mail address:";
  }
  mail.text = opening + "\n\n" + link + "\n\nOr enter this code: " + code +
              "\n\nThe link and the code work once, for " + std::to_string(minutes) +
              " minutes. If you did not ask for this, you can ignore this message.\n";
  // The mail goes out while the caller's transaction is still open. If sending fails, the rollback
  // restores the previous row with its old created_at, so a second try is not held back by the
  // interval for a mail that never left.
  if (auto sent = mailer_.send(mail); !sent) {
    return auth_error(req, Status::internal_server_error, "unexpected_failure",
                      "Error sending " + mail.purpose + " email");
  }
  return std::nullopt;
}

// Tells the pages which ways of signing in to offer. mailer_autoconfirm is the opposite of
// confirm_email: it is true when a new account can be used without following a link.
Response AuthService::settings(const Request& req) {
  json::object external{
      {"anonymous_users", false}, {"apple", false},  {"azure", false}, {"email", true},
      {"github", false},          {"google", false}, {"phone", false}};
  return auth_json(req, Status::ok,
                   json::object{{"external", external},
                                {"disable_signup", false},
                                {"mailer_autoconfirm", !settings_.confirm_email},
                                {"phone_autoconfirm", false},
                                {"sms_provider", ""},
                                {"saml_enabled", false}});
}

// Creates an account with address and password. With confirmation switched off the answer is a
// complete session; with it on, the answer is only the user, and the session comes from following
// the mailed link.
Response AuthService::signup(const Request& req, Db& db) {
  auto body = json_body(req);
  if (!body) return auth_error(req, Status::bad_request, "bad_json", body.error());
  if (body->contains("phone") && !body->contains("email")) {
    return auth_error(req, Status::bad_request, "phone_provider_disabled",
                      "Phone signups are disabled");
  }
  // A body with neither address nor password is how a client asks for an anonymous account, so it
  // gets its own error code instead of a complaint about the address.
  if (!body->contains("email") && !body->contains("password")) {
    return auth_error(req, Status::unprocessable_entity, "anonymous_provider_disabled",
                      "Anonymous sign-ins are disabled");
  }
  const std::string email = normalise_email(string_field(*body, "email"));
  if (email.empty()) {
    return auth_error(req, Status::bad_request, "validation_failed",
                      "Unable to validate email address: invalid format");
  }
  const std::string password = string_field(*body, "password");
  if (password.empty()) {
    return auth_error(req, Status::unprocessable_entity, "validation_failed",
                      "Signup requires a valid password");
  }
  if (auto bad = check_password(req, password)) return *bad;
  json::object data;
  if (const auto* d = body->if_contains("data"); d != nullptr && d->is_object())
    data = d->as_object();

  // Hashing with bcrypt is slow on purpose, so it happens before the transaction begins and no row
  // is locked meanwhile. It also runs before the address is looked up, so a taken address costs
  // that time as well.
  auto hashed = hash_password(password);
  if (!hashed) {
    return auth_error(req, Status::internal_server_error, "unexpected_failure", hashed.error());
  }
  Transaction tx(db);
  auto existing = db.exec_params(
      "SELECT id, email_confirmed_at IS NOT NULL FROM "
      "auth.users WHERE lower(email) = $1 FOR UPDATE",
      {email});
  if (!existing) return db_failure(req, existing.error());
  if (existing->rows() > 0) {
    // Without confirmation a new account would be answered with a session, so a taken address
    // could not be disguised anyway; it is named plainly.
    if (!settings_.confirm_email) {
      return auth_error(req, Status::unprocessable_entity, "user_already_exists",
                        "User already registered");
    }
    // With confirmation on, answer as for a new account (with no identities,
    // the sign-up page's sign of a taken address) so that the answer does not
    // tell a stranger who has an account. An unconfirmed owner gets the link
    // again.
    const std::string id(existing->value(0, 0));
    // The second column says whether the address is confirmed, and "f" is PostgreSQL's text for
    // false.
    if (existing->value(0, 1) == "f") {
      // A 429 is swallowed here, because passing it on would show that the address already has an
      // account waiting. Other refusals are returned and roll back.
      if (auto refused = send_link(req, db, id, "confirmation", email, *body)) {
        if (refused->result() != Status::too_many_requests) return *refused;
      }
    }
    tx.commit();
    return auth_json(
        req, Status::ok,
        json::object{{"id", random_token(16)},
                     {"aud", "authenticated"},
                     {"role", "authenticated"},
                     {"email", email},
                     {"phone", ""},
                     {"app_metadata",
                      json::object{{"provider", "email"}, {"providers", json::array{"email"}}}},
                     {"user_metadata", json::object{}},
                     {"identities", json::array{}},
                     {"is_anonymous", false}});
  }

  // One statement writes the user and its e-mail identity, so neither exists without the other.
  // The CASE has no ELSE and leaves email_confirmed_at NULL when confirmation is needed. In the
  // metadata the server's object stands on the right of ||, so it wins: a client that sends
  // "email_verified": true in data still ends up with the server's value.
  auto inserted = db.exec_params(
      "WITH u AS (INSERT INTO auth.users (id, aud, role, email, "
      "encrypted_password,"
      "   email_confirmed_at, raw_app_meta_data, raw_user_meta_data, "
      "created_at, updated_at)"
      " SELECT id, 'authenticated', 'authenticated', $1::text, $2::text, CASE "
      "WHEN $3::boolean THEN now() END,"
      "   '{\"provider\":\"email\",\"providers\":[\"email\"]}',"
      "   $4::jsonb || jsonb_build_object('sub', id::text, 'email', $1::text, "
      "'email_verified', $3::boolean,"
      "     'phone_verified', false), now(), now()"
      " FROM (SELECT gen_random_uuid() AS id) g RETURNING id)"
      " INSERT INTO auth_service.identities (user_id, provider, provider_id, "
      "identity_data)"
      " SELECT id, 'email', id::text, jsonb_build_object('sub', id::text, "
      "'email', $1::text,"
      "   'email_verified', $3::boolean, 'phone_verified', false) FROM u "
      "RETURNING user_id",
      {email, *hashed, settings_.confirm_email ? "false" : "true", json::serialize(data)});
  if (!inserted) {
    // 23505 is PostgreSQL's unique_violation. FOR UPDATE above can lock only a row that exists, so
    // two sign-ups for one new address may both find nothing; the loser learns it here and gets
    // the same answer as for a known account.
    if (inserted.error().code == "23505") {
      return auth_error(req, Status::unprocessable_entity, "user_already_exists",
                        "User already registered");
    }
    return db_failure(req, inserted.error());
  }
  const std::string user_id(inserted->value(0, 0));

  // The mail is sent before the commit, so when it cannot be sent the account is rolled back too
  // and the same address can sign up again.
  if (settings_.confirm_email) {
    if (auto refused = send_link(req, db, user_id, "confirmation", email, *body)) return *refused;
    auto user = user_json(db, user_id);
    if (!user)
      return auth_error(req, Status::internal_server_error, "unexpected_failure", user.error());
    if (!tx.commit())
      return auth_error(req, Status::internal_server_error, "unexpected_failure", "commit failed");
    return auth_json(req, Status::ok, *user);
  }
  auto session = new_session(db, user_id, "password");
  if (!session)
    return auth_error(req, Status::internal_server_error, "unexpected_failure", session.error());
  if (!tx.commit())
    return auth_error(req, Status::internal_server_error, "unexpected_failure", "commit failed");
  return auth_json(req, Status::ok, *session);
}

// The kind of grant comes from the query string, while its data comes from the JSON body. The body
// is parsed before the grant is looked at, so an unknown grant with a broken body is reported as
// bad JSON.
Response AuthService::token(const Request& req, Db& db) {
  auto body = json_body(req);
  if (!body) return auth_error(req, Status::bad_request, "bad_json", body.error());
  const auto grant = http::query_param(req, "grant_type").value_or("");
  if (grant == "password") return password_grant(req, db, *body);
  if (grant == "refresh_token") return refresh_grant(req, db, *body);
  if (grant == "pkce") return pkce_grant(req, db, *body);
  if (grant == "id_token") return provider_disabled(req);
  return auth_error(req, Status::bad_request, "validation_failed", "unsupported_grant_type");
}

// Signs in with address and password in a fixed order: clean up, slow down, check the password,
// then look at the account's state. The transaction opens only for the new session, so the failure
// count written on a wrong password stands on its own and is not rolled back.
Response AuthService::password_grant(const Request& req, Db& db, const json::object& body) {
  if (body.contains("phone") && !body.contains("email")) {
    return auth_error(req, Status::bad_request, "phone_provider_disabled",
                      "Phone logins are disabled");
  }
  const std::string email = normalise_email(string_field(body, "email"));
  const std::string password = string_field(body, "password");
  // One answer for missing fields, an unknown address, an account without a password and a wrong
  // password, so the caller cannot tell them apart.
  const auto invalid = [&] {
    return auth_error(req, Status::bad_request, "invalid_credentials", "Invalid login credentials");
  };
  if (email.empty() || password.empty()) return invalid();

  // Every password sign-in also clears what can no longer be used, so that guesses at
  // unknown addresses and unused links do not pile up.
  // Outside any transaction: a failure here must not fail the sign-in.
  db.exec("DELETE FROM auth_service.sign_in_failures WHERE last_failure_at < now() - interval '" +
          std::string(kFailureMemory) +
          "';"
          " DELETE FROM auth_service.one_time_tokens WHERE expires_at < now();"
          " DELETE FROM auth_service.flow_states WHERE expires_at < now();"
          " DELETE FROM auth_service.mfa_challenges WHERE created_at < now() - interval '1 day';");

  // 1. Slow down a run of wrong passwords for this address.
  auto throttle = db.exec_params(
      "SELECT failures, extract(epoch from now() - last_failure_at)::float8"
      " FROM auth_service.sign_in_failures"
      " WHERE email = $1 AND last_failure_at > now() - interval '" +
          std::string(kFailureMemory) + "'",
      {email});
  if (!throttle) return db_failure(req, throttle.error());
  // Failures are counted by address whether or not an account has it, so being slowed down does
  // not reveal that the address is known.
  if (throttle->rows() > 0) {
    const int failures = std::atoi(std::string(throttle->value(0, 0)).c_str());
    const double since = std::atof(std::string(throttle->value(0, 1)).c_str());
    if (failures >= kFreeSignInFailures) {
      // The wait doubles from the fifth failure on: 5 gives 1 second, 6 gives 2, 7 gives 4, 8
      // gives 8, 9 gives 16, and from 10 on the 32 is cut to 30. Capping the shift at 5 also keeps
      // 1 << shift from overflowing after a very long run of failures.
      const int shift = std::min(failures - kFreeSignInFailures, 5);
      const int wait = std::min(1 << shift, kMaxSignInDelaySeconds);
      if (since < wait) {
        // Rounds the rest up to whole seconds: a wait of 8 with 2.3 seconds gone leaves 5.7, which
        // is shown as 6. The max keeps a tiny remainder from reading as 0.
        const int left = std::max(1, static_cast<int>(wait - since + 0.999));
        return auth_error(
            req, Status::too_many_requests, "over_request_rate_limit",
            "Too many sign-in attempts. Please try again in " + std::to_string(left) + " seconds.");
      }
    }
  }

  // 2. Check the password; an unknown address costs the same time as a known
  // one.
  auto user = db.exec_params(
      "SELECT id, coalesce(encrypted_password, ''), email_confirmed_at IS NOT "
      "NULL,"
      " banned_until IS NOT NULL AND banned_until > now()"
      " FROM auth.users WHERE lower(email) = $1 AND deleted_at IS NULL",
      {email});
  if (!user) return db_failure(req, user.error());
  // Hashed once, at the first sign-in that gets this far, and then shared; C++ guards the
  // initialisation of a local static against concurrent requests. The text behind it is random and
  // not kept.
  static const std::string kDummyHash = hash_password(random_token(12)).value();
  const bool found = user->rows() > 0;
  const std::string stored = found ? std::string(user->value(0, 1)) : std::string{};
  // password_matches stands first in the chain on purpose: && stops at the first false operand, so
  // testing found before it would skip bcrypt for unknown addresses and make them answer faster.
  // The conditions after it make sure that a match with the dummy hash never signs anyone in.
  const bool matches = password_matches(password, found && !stored.empty() ? stored : kDummyHash) &&
                       found && !stored.empty();
  if (!matches) {
    // Inserts the first failure or adds to the existing count in a single statement, so
    // simultaneous wrong tries are each counted. A last failure older than kFailureMemory starts
    // again at 1.
    db.exec_params(
        "INSERT INTO auth_service.sign_in_failures (email, failures, "
        "last_failure_at)"
        " VALUES ($1, 1, now()) ON CONFLICT (email) DO UPDATE SET"
        " failures = CASE WHEN auth_service.sign_in_failures.last_failure_at >"
        "   now() - interval '" +
            std::string(kFailureMemory) +
            "'"
            "   THEN auth_service.sign_in_failures.failures + 1 ELSE 1 END,"
            " last_failure_at = now()",
        {email});
    return invalid();
  }
  db.exec_params("DELETE FROM auth_service.sign_in_failures WHERE email = $1", {email});
  const std::string user_id(user->value(0, 0));
  // A ban or a missing confirmation is mentioned only after the password has matched, so somebody
  // without the password cannot learn the state of the account.
  if (user->value(0, 3) == "t") {
    return auth_error(req, Status::bad_request, "user_banned", "User is banned");
  }
  if (user->value(0, 2) != "t") {
    return auth_error(req, Status::bad_request, "email_not_confirmed", "Email not confirmed");
  }

  Transaction tx(db);
  auto session = new_session(db, user_id, "password");
  if (!session)
    return auth_error(req, Status::internal_server_error, "unexpected_failure", session.error());
  if (!tx.commit())
    return auth_error(req, Status::internal_server_error, "unexpected_failure", "commit failed");
  return auth_json(req, Status::ok, *session);
}

// Exchanges a refresh token for a new pair. Revoking the old token, storing its successor and
// reading the answer share one transaction, so when a later step is refused the old token becomes
// usable again and the client can retry with it.
Response AuthService::refresh_grant(const Request& req, Db& db, const json::object& body) {
  const std::string token = string_field(body, "refresh_token");
  if (token.empty()) {
    return auth_error(req, Status::bad_request, "validation_failed", "refresh_token required");
  }
  Transaction tx(db);
  // Revoke and rotate in one statement: of two requests racing with one token,
  // exactly one wins.
  auto used = db.exec_params(
      "UPDATE auth_service.refresh_tokens SET revoked = "
      "true, updated_at = now()"
      " WHERE token_hash = $1 AND NOT revoked RETURNING "
      "id, session_id, user_id",
      {hash(token)});
  if (!used) return db_failure(req, used.error());
  // No row updated means either an unknown token or one already revoked; the second query tells
  // them apart.
  if (used->rows() == 0) {
    auto known = db.exec_params(
        "SELECT session_id FROM auth_service.refresh_tokens "
        "WHERE token_hash = $1",
        {hash(token)});
    if (!known) return db_failure(req, known.error());
    if (known->rows() == 0) {
      return auth_error(req, Status::bad_request, "refresh_token_not_found",
                        "Invalid Refresh Token: Refresh Token Not Found");
    }
    // A revoked token used again means it has leaked: end the whole session, so
    // that whoever holds its newer tokens is signed out too.
    db.exec_params("DELETE FROM auth_service.sessions WHERE id = $1",
                   {std::string(known->value(0, 0))});
    // Must be committed before returning, because the destructor would otherwise roll back the
    // deletion and the session would live on.
    tx.commit();
    std::cerr << "[Auth] refresh token reused; session ended\n";
    return auth_error(req, Status::bad_request, "refresh_token_already_used",
                      "Invalid Refresh Token: Already Used");
  }
  const std::string id(used->value(0, 0));
  const std::string session_id(used->value(0, 1));
  const std::string user_id(used->value(0, 2));
  db.exec_params(
      "UPDATE auth_service.sessions SET refreshed_at = now(), "
      "updated_at = now() WHERE id = $1",
      {session_id});
  // The revoked token's id is stored as the parent of its successor, so the rows of a session form
  // a chain.
  auto child = new_refresh_token(db, session_id, user_id, id);
  if (!child)
    return auth_error(req, Status::internal_server_error, "unexpected_failure", child.error());
  auto answer = session_answer(db, session_id, *child);
  if (!answer)
    return auth_error(req, Status::internal_server_error, "unexpected_failure", answer.error());
  if (!tx.commit())
    return auth_error(req, Status::internal_server_error, "unexpected_failure", "commit failed");
  return auth_json(req, Status::ok, *answer);
}

// Exchanges the code that verify_get put into its redirect for a session. The client proves with
// its verifier that it is the one that asked for the link.
Response AuthService::pkce_grant(const Request& req, Db& db, const json::object& body) {
  const std::string code = string_field(body, "auth_code");
  const std::string verifier = string_field(body, "code_verifier");
  if (code.empty() || verifier.empty()) {
    return auth_error(req, Status::bad_request, "validation_failed",
                      "invalid request: both auth code and code verifier "
                      "should be non-empty");
  }
  Transaction tx(db);
  // DELETE with RETURNING reads and uses up the code in one step, so of two simultaneous requests
  // only one gets the row. The branches that refuse the code after this commit, because a rollback
  // would bring it back.
  auto flow = db.exec_params(
      "DELETE FROM auth_service.flow_states WHERE auth_code_hash = $1"
      " RETURNING user_id, code_challenge, code_challenge_method, "
      "authentication_method,"
      " expires_at > now()",
      {hash(code)});
  if (!flow) return db_failure(req, flow.error());
  if (flow->rows() == 0) {
    return auth_error(req, Status::not_found, "flow_state_not_found",
                      "invalid flow state, no valid flow state found");
  }
  if (flow->value(0, 4) != "t") {
    tx.commit();
    return auth_error(req, Status::bad_request, "flow_state_expired",
                      "invalid flow state, flow state has expired");
  }
  const std::string challenge(flow->value(0, 1));
  const std::string method(flow->value(0, 2));
  // For the hashed method the challenge is the base64url text of the verifier's SHA-256: 32 raw
  // bytes, hence 43 characters. verify_get stores the method as either "plain" or "s256", so
  // whatever is not "plain" is hashed here.
  const std::string expected = method == "plain" ? verifier : base64url_encode(sha256(verifier));
  // The length test must come first: std::equal with three iterators reads as many characters from
  // challenge as expected has.
  if (expected.size() != challenge.size() ||
      !std::equal(expected.begin(), expected.end(), challenge.begin())) {
    tx.commit();  // the code is spent either way
    return auth_error(req, Status::bad_request, "bad_code_verifier",
                      "code challenge does not match previously saved code verifier");
  }
  // The session's first amr entry is the method noted when the link was followed, for example
  // "magiclink", rather than the exchange itself.
  auto session = new_session(db, std::string(flow->value(0, 0)), std::string(flow->value(0, 3)));
  if (!session)
    return auth_error(req, Status::internal_server_error, "unexpected_failure", session.error());
  if (!tx.commit())
    return auth_error(req, Status::internal_server_error, "unexpected_failure", "commit failed");
  return auth_json(req, Status::ok, *session);
}

// Reads the account from the database instead of repeating the token's claims, so changes made
// since the token was signed show up.
Response AuthService::get_user(const Request& req, Db& db) {
  Response refusal;
  auto caller = user_caller(req, db, refusal);
  if (!caller) return refusal;
  auto user = user_json(db, caller->user_id);
  if (!user)
    return auth_error(req, Status::not_found, "user_not_found",
                      "User from sub claim in JWT does not exist");
  return auth_json(req, Status::ok, *user);
}

// Changes metadata, password and address in that order, each only if the body names it. They share
// one transaction: a refusal at the address, for example, also takes back a password already
// updated.
Response AuthService::update_user(const Request& req, Db& db) {
  Response refusal;
  auto caller = user_caller(req, db, refusal);
  if (!caller) return refusal;
  auto body = json_body(req);
  if (!body) return auth_error(req, Status::bad_request, "bad_json", body.error());

  Transaction tx(db);
  // FOR UPDATE makes a second change of the same account wait, so the old address and the old hash
  // read here still hold when they are compared below.
  auto current = db.exec_params(
      "SELECT coalesce(email, ''), coalesce(encrypted_password, "
      "'') FROM auth.users WHERE id = $1 FOR UPDATE",
      {caller->user_id});
  if (!current) return db_failure(req, current.error());
  if (current->rows() == 0) {
    return auth_error(req, Status::not_found, "user_not_found",
                      "User from sub claim in JWT does not exist");
  }
  const std::string old_email(current->value(0, 0));

  if (const auto* data = body->if_contains("data"); data != nullptr && data->is_object()) {
    // || merges the top level only: {"a":1,"b":2} with {"b":3} gives {"a":1,"b":3}. Keys that are
    // not sent stay, and a nested object is replaced as a whole.
    if (auto r = db.exec_params("UPDATE auth.users SET raw_user_meta_data = "
                                "coalesce(raw_user_meta_data, '{}') || $2::jsonb,"
                                " updated_at = now() WHERE id = $1",
                                {caller->user_id, json::serialize(data->as_object())});
        !r) {
      return db_failure(req, r.error());
    }
  }

  if (body->contains("password")) {
    const std::string password = string_field(*body, "password");
    if (auto bad = check_password(req, password)) return *bad;
    if (password_matches(password, current->value(0, 1))) {
      return auth_error(req, Status::unprocessable_entity, "same_password",
                        "New password should be different from the old password.");
    }
    auto hashed = hash_password(password);
    if (!hashed)
      return auth_error(req, Status::internal_server_error, "unexpected_failure", hashed.error());
    if (auto r = db.exec_params("UPDATE auth.users SET encrypted_password = "
                                "$2, updated_at = now() WHERE id = $1",
                                {caller->user_id, *hashed});
        !r) {
      return db_failure(req, r.error());
    }
    // Wrong tries with the old password should not slow down the first sign-in with the new one.
    db.exec_params("DELETE FROM auth_service.sign_in_failures WHERE email = $1", {old_email});
  }

  if (body->contains("email")) {
    const std::string email = normalise_email(string_field(*body, "email"));
    if (email.empty()) {
      return auth_error(req, Status::bad_request, "validation_failed",
                        "Unable to validate email address: invalid format");
    }
    // Sending the present address again is accepted and does nothing, so a client may submit its
    // whole form.
    if (email != old_email) {
      auto taken = db.exec_params("SELECT 1 FROM auth.users WHERE lower(email) = $1 AND id <> $2",
                                  {email, caller->user_id});
      if (!taken) return db_failure(req, taken.error());
      if (taken->rows() > 0) {
        return auth_error(req, Status::unprocessable_entity, "email_exists",
                          "A user with this email address has already been registered");
      }
      // Both addresses confirm the change: a stolen session alone cannot move
      // the account.
      if (auto r = db.exec_params("UPDATE auth.users SET email_change = $2, "
                                  "email_change_confirm_status = 0,"
                                  " updated_at = now() WHERE id = $1",
                                  {caller->user_id, email});
          !r) {
        return db_failure(req, r.error());
      }
      // Tokens of an earlier change must go first. apply_token treats a remaining email_change row
      // as the other half still outstanding, so an old one could hold up the new change or stand
      // in for a confirmation that was meant for a different address.
      db.exec_params(
          "DELETE FROM auth_service.one_time_tokens WHERE user_id = "
          "$1 AND kind LIKE 'email_change%'",
          {caller->user_id});
      if (auto refused = send_link(req, db, caller->user_id, "email_change_new", email, *body))
        return *refused;
      // An account without an address has nobody to ask on the old side. Only one token then
      // exists, and the first link followed completes the change.
      if (!old_email.empty()) {
        if (auto refused =
                send_link(req, db, caller->user_id, "email_change_current", old_email, *body)) {
          return *refused;
        }
      }
    }
  }
  // Read before the commit on the same connection, so the answer already contains the changes,
  // including the pending address if the function reports it.
  auto user = user_json(db, caller->user_id);
  if (!user)
    return auth_error(req, Status::internal_server_error, "unexpected_failure", user.error());
  if (!tx.commit())
    return auth_error(req, Status::internal_server_error, "unexpected_failure", "commit failed");
  return auth_json(req, Status::ok, *user);
}

// Ends sessions by deleting their rows, after which user_caller refuses access tokens that name
// them. "local" ends this session, "others" ends the rest of the user's, and any other value, like
// a missing one, ends them all.
Response AuthService::logout(const Request& req, Db& db) {
  Response refusal;
  auto caller = user_caller(req, db, refusal);
  if (!caller) return refusal;
  const auto scope = http::query_param(req, "scope").value_or("global");
  Outcome r =
      scope == "local"
          ? db.exec_params("DELETE FROM auth_service.sessions WHERE id = $1", {caller->session_id})
      : scope == "others" ? db.exec_params(
                                "DELETE FROM auth_service.sessions WHERE user_id = "
                                "$1 AND id <> $2",
                                {caller->user_id, caller->session_id})
                          : db.exec_params("DELETE FROM auth_service.sessions WHERE user_id = $1",
                                           {caller->user_id});
  if (!r) return db_failure(req, r.error());
  // A 204 has no body, so the answer is built by hand here instead of through auth_json, and the
  // version header has to be set explicitly.
  Response res{Status::no_content, req.version()};
  res.set("X-Supabase-Api-Version", "2024-01-01");
  return res;
}

// Serves both /otp and /magiclink: mails a link and a code to an address and, unless told
// otherwise, creates the account for an address not seen before.
Response AuthService::otp(const Request& req, Db& db) {
  auto body = json_body(req);
  if (!body) return auth_error(req, Status::bad_request, "bad_json", body.error());
  if (!body->contains("email")) {
    return auth_error(req, Status::bad_request, "phone_provider_disabled",
                      "Phone logins are disabled");
  }
  const std::string email = normalise_email(string_field(*body, "email"));
  if (email.empty()) {
    return auth_error(req, Status::bad_request, "validation_failed",
                      "Unable to validate email address: invalid format");
  }
  const auto* create = body->if_contains("create_user");
  // Creating is the default. Only an explicit boolean false forbids it; a missing field or one of
  // another type does not.
  const bool may_create = create == nullptr || !create->is_bool() || create->as_bool();

  Transaction tx(db);
  auto user = db.exec_params("SELECT id FROM auth.users WHERE lower(email) = $1", {email});
  if (!user) return db_failure(req, user.error());
  std::string user_id;
  std::string kind = "magiclink";
  if (user->rows() > 0) {
    user_id = std::string(user->value(0, 0));
  } else {
    if (!may_create) {
      return auth_error(req, Status::unprocessable_entity, "otp_disabled",
                        "Signups not allowed for otp");
    }
    json::object data;
    if (const auto* d = body->if_contains("data"); d != nullptr && d->is_object())
      data = d->as_object();
    // The account starts without a password and unconfirmed. It is made in the same transaction as
    // the mail's token, so if the mail cannot be sent no empty account remains.
    auto made = db.exec_params(
        "WITH u AS (INSERT INTO auth.users (id, aud, role, email, "
        "raw_app_meta_data, raw_user_meta_data,"
        "   created_at, updated_at)"
        " SELECT id, 'authenticated', 'authenticated', $1::text,"
        "   '{\"provider\":\"email\",\"providers\":[\"email\"]}',"
        "   $2::jsonb || jsonb_build_object('sub', id::text, 'email', "
        "$1::text, 'email_verified', false,"
        "     'phone_verified', false), now(), now()"
        " FROM (SELECT gen_random_uuid() AS id) g RETURNING id)"
        " INSERT INTO auth_service.identities (user_id, provider, provider_id, "
        "identity_data)"
        " SELECT id, 'email', id::text, jsonb_build_object('sub', id::text, "
        "'email', $1::text,"
        "   'email_verified', false, 'phone_verified', false) FROM u RETURNING "
        "user_id",
        {email, json::serialize(data)});
    if (!made) return db_failure(req, made.error());
    user_id = std::string(made->value(0, 0));
    // A new address gets the confirmation mail instead of the sign-in mail. Either one signs the
    // user in when its link is followed, and the verification type "email" accepts the code of
    // both.
    kind = "confirmation";
  }
  if (auto refused = send_link(req, db, user_id, kind, email, *body)) return *refused;
  if (!tx.commit())
    return auth_error(req, Status::internal_server_error, "unexpected_failure", "commit failed");
  return auth_json(req, Status::ok, json::object{});
}

// Mails a link for choosing a new password. It changes no password itself: following the link
// opens a session through apply_token, and update_user then sets the password for that session.
Response AuthService::recover(const Request& req, Db& db) {
  auto body = json_body(req);
  if (!body) return auth_error(req, Status::bad_request, "bad_json", body.error());
  const std::string email = normalise_email(string_field(*body, "email"));
  if (email.empty()) {
    return auth_error(req, Status::bad_request, "validation_failed",
                      "Unable to validate email address: invalid format");
  }
  auto user = db.exec_params("SELECT id FROM auth.users WHERE lower(email) = $1", {email});
  if (!user) return db_failure(req, user.error());
  // Unknown addresses get the same answer: the page must not tell who has an
  // account.
  if (user->rows() == 0) return auth_json(req, Status::ok, json::object{});
  // Opened only once the address is known, so that a refusal by send_link takes back the token it
  // has stored.
  Transaction tx(db);
  if (auto refused = send_link(req, db, std::string(user->value(0, 0)), "recovery", email, *body)) {
    return *refused;
  }
  tx.commit();
  return auth_json(req, Status::ok, json::object{});
}

// Sends a pending mail again with a new token and code, which replace the earlier ones. When
// nothing is pending for the address the answer is the same empty object, so the reply does not
// show whether an account exists.
Response AuthService::resend(const Request& req, Db& db) {
  auto body = json_body(req);
  if (!body) return auth_error(req, Status::bad_request, "bad_json", body.error());
  const std::string type = string_field(*body, "type");
  const std::string email = normalise_email(string_field(*body, "email"));
  if (type != "signup" && type != "email_change") {
    return auth_error(req, Status::bad_request, "validation_failed",
                      "Missing one of these types: signup, email_change, sms, phone_change");
  }
  if (email.empty()) {
    return auth_error(req, Status::bad_request, "validation_failed",
                      "Unable to validate email address: invalid format");
  }
  Transaction tx(db);
  if (type == "signup") {
    // Accounts already confirmed are left out by the query, so no confirmation mail goes to them.
    auto user = db.exec_params(
        "SELECT id FROM auth.users WHERE lower(email) = "
        "$1 AND email_confirmed_at IS NULL",
        {email});
    if (!user) return db_failure(req, user.error());
    if (user->rows() > 0) {
      if (auto refused =
              send_link(req, db, std::string(user->value(0, 0)), "confirmation", email, *body)) {
        return *refused;
      }
    }
  } else {
    // The account is found by its present address, but the mail goes to the pending one in
    // email_change. Only the link for the new address is renewed here.
    auto user = db.exec_params(
        "SELECT id, email_change FROM auth.users WHERE "
        "lower(email) = $1 AND coalesce(email_change, '') <> ''",
        {email});
    if (!user) return db_failure(req, user.error());
    if (user->rows() > 0) {
      if (auto refused = send_link(req, db, std::string(user->value(0, 0)), "email_change_new",
                                   std::string(user->value(0, 1)), *body)) {
        return *refused;
      }
    }
  }
  tx.commit();
  return auth_json(req, Status::ok, json::object{});
}

// Creates an account for somebody else and mails the invitation. Only the service key may do this,
// and a missing, invalid or lesser key gets the same 403.
Response AuthService::invite(const Request& req, Db& db) {
  auto caller = authenticate(req, app_.keys);
  if (!caller || caller->role != "service_role") {
    return auth_error(req, Status::forbidden, "not_admin", "User not allowed");
  }
  auto body = json_body(req);
  if (!body) return auth_error(req, Status::bad_request, "bad_json", body.error());
  const std::string email = normalise_email(string_field(*body, "email"));
  if (email.empty()) {
    return auth_error(req, Status::bad_request, "validation_failed",
                      "Unable to validate email address: invalid format");
  }
  json::object data;
  if (const auto* d = body->if_contains("data"); d != nullptr && d->is_object())
    data = d->as_object();
  Transaction tx(db);
  // For a taken address WHERE NOT EXISTS selects nothing, so u is empty, no identity is inserted
  // and no row comes back; that is the case tested below. The account has no password, so
  // password_grant refuses it until one has been set.
  auto made = db.exec_params(
      "WITH u AS (INSERT INTO auth.users (id, aud, role, email, invited_at, "
      "raw_app_meta_data,"
      "   raw_user_meta_data, created_at, updated_at)"
      " SELECT id, 'authenticated', 'authenticated', $1::text, now(),"
      "   '{\"provider\":\"email\",\"providers\":[\"email\"]}',"
      "   $2::jsonb || jsonb_build_object('sub', id::text, 'email', $1::text, "
      "'email_verified', false,"
      "     'phone_verified', false), now(), now()"
      " FROM (SELECT gen_random_uuid() AS id) g"
      " WHERE NOT EXISTS (SELECT 1 FROM auth.users WHERE lower(email) = "
      "$1::text) RETURNING id)"
      " INSERT INTO auth_service.identities (user_id, provider, provider_id, "
      "identity_data)"
      " SELECT id, 'email', id::text, jsonb_build_object('sub', id::text, "
      "'email', $1::text,"
      "   'email_verified', false, 'phone_verified', false) FROM u RETURNING "
      "user_id",
      {email, json::serialize(data)});
  if (!made) return db_failure(req, made.error());
  if (made->rows() == 0) {
    return auth_error(req, Status::unprocessable_entity, "email_exists",
                      "A user with this email address has already been registered");
  }
  const std::string user_id(made->value(0, 0));
  if (auto refused = send_link(req, db, user_id, "invite", email, *body)) return *refused;
  auto user = user_json(db, user_id);
  if (!user)
    return auth_error(req, Status::internal_server_error, "unexpected_failure", user.error());
  tx.commit();
  return auth_json(req, Status::ok, *user);
}

// Finds the row behind a link or a code and deletes it in the same statement, so a token works
// once even if two requests arrive together. On failure error_code names the kind of refusal for
// the answer. The caller holds the transaction and must commit even after a refusal, or the
// attempt count and the deletion of an expired row would be lost.
Result<AuthService::Consumed> AuthService::consume_token(Db& db, const std::string& type,
                                                         const std::string& token_hash,
                                                         const std::string& email,
                                                         const std::string& token,
                                                         std::string& error_code) {
  // The commonest refusal is set first; the branches below replace it where something else is
  // wrong.
  error_code = "otp_expired";
  const auto kinds = kinds_for_type(type);
  if (kinds.empty()) {
    error_code = "validation_failed";
    return Error{"Verify requires a verification type"};
  }
  Outcome found = SqlError{};
  // Despite the parameter's name, the value is the clear token from the link, and it is hashed
  // here before the comparison with the stored hash. The long random token identifies its row
  // alone, so this way needs no address and leaves the attempt count aside.
  if (!token_hash.empty()) {
    found = db.exec_params(
        "DELETE FROM auth_service.one_time_tokens WHERE token_hash = $1 AND "
        "kind = ANY($2::text[])"
        " RETURNING user_id, kind, relates_to, coalesce(code_challenge, ''),"
        " coalesce(code_challenge_method, ''), expires_at > now()",
        {hash(token_hash), pg_array(kinds)});
  } else {
    // Six digits can be the same for several users at a time, so a code is only looked up together
    // with the address it was sent to.
    if (email.empty() || token.empty()) {
      error_code = "validation_failed";
      return Error{"Verify requires either a token or a token hash"};
    }
    // The six-digit code or the link's token, sent to this address.
    found = db.exec_params(
        "DELETE FROM auth_service.one_time_tokens WHERE id = (SELECT id FROM "
        "auth_service.one_time_tokens"
        "  WHERE lower(relates_to) = $1 AND kind = ANY($2::text[]) AND "
        "attempts < $4::int"
        "  AND (code_hash = $3 OR token_hash = $3) ORDER BY created_at DESC "
        "LIMIT 1)"
        " RETURNING user_id, kind, relates_to, coalesce(code_challenge, ''),"
        " coalesce(code_challenge_method, ''), expires_at > now()",
        {email, pg_array(kinds), hash(token), std::to_string(kMaxCodeAttempts)});
    // Only rows with fewer than kMaxCodeAttempts wrong tries are considered above, so after five
    // the right code fails too. A new mail from send_link sets the count back to 0.
    if (found && found->rows() == 0) {
      // A wrong code counts against every live code of the address.
      db.exec_params(
          "UPDATE auth_service.one_time_tokens SET attempts = "
          "attempts + 1 WHERE lower(relates_to) = $1",
          {email});
    }
  }
  if (!found) {
    error_code = "unexpected_failure";
    return Error{found.error().message};
  }
  // An expired row has been deleted by the statement as well; its sixth column says that it came
  // too late. Unknown, used and expired tokens share one message.
  if (found->rows() == 0 || found->value(0, 5) != "t") {
    return Error{"Token has expired or is invalid"};
  }
  return Consumed{std::string(found->value(0, 0)), std::string(found->value(0, 1)),
                  std::string(found->value(0, 2)), std::string(found->value(0, 3)),
                  std::string(found->value(0, 4))};
}

// Carries out what the deleted token proved and opens a session for its user. For an address
// change this happens only after the second link; the first returns an empty optional, which is a
// success without a session.
Result<std::optional<json::object>> AuthService::apply_token(Db& db, const Consumed& c) {
  if (c.kind == "email_change_current" || c.kind == "email_change_new") {
    // consume_token has already deleted the token just used, so a row found here belongs to the
    // other address. After the first of two links one is left and only the status is set; after
    // the second none is left and the change goes through.
    auto other = db.exec_params(
        "SELECT 1 FROM auth_service.one_time_tokens WHERE "
        "user_id = $1 AND kind LIKE 'email_change%'",
        {c.user_id});
    if (!other) return Error{other.error().message};
    if (other->rows() > 0) {
      db.exec_params("UPDATE auth.users SET email_change_confirm_status = 1 WHERE id = $1",
                     {c.user_id});
      return std::optional<json::object>{};
    }
    // In an UPDATE the right-hand sides see the row as it was before, so email and the metadata
    // receive the pending address although the same statement empties email_change. The WHERE lets
    // the statement match nothing when no change is pending.
    auto changed = db.exec_params(
        "UPDATE auth.users SET email = email_change, email_change = '', "
        "email_change_confirm_status = 0,"
        " email_confirmed_at = coalesce(email_confirmed_at, now()),"
        " raw_user_meta_data = coalesce(raw_user_meta_data, '{}') || "
        "jsonb_build_object('email', email_change),"
        " updated_at = now() WHERE id = $1 AND coalesce(email_change, '') <> "
        "'' RETURNING email",
        {c.user_id});
    if (!changed) return Error{changed.error().message};
    if (changed->rows() == 0) return Error{"Email change is no longer pending"};
    // The address is also kept in the identity and, below, in the shop's user profile, so both
    // copies have to follow the account.
    db.exec_params(
        "UPDATE auth_service.identities SET identity_data = identity_data || "
        "jsonb_build_object('email', $2::text),"
        " updated_at = now() WHERE user_id = $1 AND provider = 'email'",
        {c.user_id, std::string(changed->value(0, 0))});
    db.exec_params("UPDATE pos.user_profiles SET email = $2 WHERE id = $1",
                   {c.user_id, std::string(changed->value(0, 0))});
  } else {
    // Following a link sent to the address proves the address.
    auto r = db.exec_params(
        "UPDATE auth.users SET email_confirmed_at = "
        "coalesce(email_confirmed_at, now()),"
        " raw_user_meta_data = coalesce(raw_user_meta_data, "
        "'{}') || '{\"email_verified\": true}',"
        " updated_at = now() WHERE id = $1",
        {c.user_id});
    if (!r) return Error{r.error().message};
    db.exec_params(
        "UPDATE auth_service.identities SET identity_data = "
        "identity_data || '{\"email_verified\": true}'"
        " WHERE user_id = $1 AND provider = 'email'",
        {c.user_id});
  }
  // A followed link is a sign-in in its own right, and the kind of token decides which method the
  // session records.
  auto session = new_session(db, c.user_id, method_for_kind(c.kind));
  if (!session) return Error{session.error()};
  return std::optional<json::object>{std::move(*session)};
}

// The JSON counterpart of verify_get, for a client that submits a typed code or the token from a
// link. It answers with the session itself instead of a redirect.
Response AuthService::verify_post(const Request& req, Db& db) {
  auto body = json_body(req);
  if (!body) return auth_error(req, Status::bad_request, "bad_json", body.error());
  if (body->contains("phone")) {
    return auth_error(req, Status::bad_request, "phone_provider_disabled",
                      "Phone logins are disabled");
  }
  const std::string type = string_field(*body, "type");
  Transaction tx(db);
  std::string error_code;
  auto consumed = consume_token(db, type, string_field(*body, "token_hash"),
                                normalise_email(string_field(*body, "email")),
                                string_field(*body, "token"), error_code);
  if (!consumed) {
    tx.commit();  // keep the attempt count
    if (error_code == "unexpected_failure") {
      return auth_error(req, Status::internal_server_error, error_code, consumed.error());
    }
    // A token that is unknown, used up or too old gives 403; a request that lacks a usable type or
    // token gives 400.
    return auth_error(req, error_code == "otp_expired" ? Status::forbidden : Status::bad_request,
                      error_code, consumed.error());
  }
  auto applied = apply_token(db, *consumed);
  if (!applied)
    return auth_error(req, Status::internal_server_error, "unexpected_failure", applied.error());
  if (!tx.commit())
    return auth_error(req, Status::internal_server_error, "unexpected_failure", "commit failed");
  // applied holds an optional inside a result. The outer one has been checked above; an empty
  // inner one means that the other address still has to confirm, so there is a message but no
  // session.
  if (!*applied) {
    return auth_json(req, Status::ok,
                     json::object{{"msg",
                                   "Confirmation link accepted. Please proceed to "
                                   "confirm link sent to the other email"},
                                  {"code", 200}});
  }
  return auth_json(req, Status::ok, **applied);
}

// Handles a link opened directly in a browser. It answers with redirects, refusals included,
// because a person is waiting for a page; the target has passed through safe_redirect beforehand.
Response AuthService::verify_get(const Request& req, Db& db) {
  const std::string type = http::query_param(req, "type").value_or("");
  const std::string token = http::query_param(req, "token").value_or("");
  const std::string target =
      safe_redirect(settings_, http::query_param(req, "redirect_to").value_or(""));
  const auto fail = [&](const std::string& code, const std::string& description) {
    return redirect(req, with_query(target, {{"error", "access_denied"},
                                             {"error_code", code},
                                             {"error_description", description}}));
  };
  if (token.empty()) return fail("validation_failed", "Verify requires a token");
  Transaction tx(db);
  std::string error_code;
  // The link's token goes in as token_hash, which consume_token hashes itself. Address and code
  // stay empty, and since the token is known not to be empty, the path for typed codes is never
  // reached from here.
  auto consumed = consume_token(db, type, token, "", "", error_code);
  if (!consumed) {
    tx.commit();
    return fail(error_code, "Email link is invalid or has expired");
  }
  // A link asked for by a PKCE client hands out a one-time code for the page to
  // exchange with its verifier, never the tokens themselves.
  if (!consumed->code_challenge.empty() && consumed->kind != "email_change_current" &&
      consumed->kind != "email_change_new") {
    // apply_token is not called on this path, so the proof that the address works has to be
    // recorded here.
    auto r = db.exec_params(
        "UPDATE auth.users SET email_confirmed_at = "
        "coalesce(email_confirmed_at, now()) WHERE id = $1",
        {consumed->user_id});
    if (!r) return fail("unexpected_failure", "Database error");
    const std::string code = random_token(24);
    auto flow = db.exec_params(
        "INSERT INTO auth_service.flow_states (user_id, auth_code_hash, "
        "code_challenge,"
        " code_challenge_method, authentication_method, expires_at)"
        " VALUES ($1, $2, $3, $4, $5, now() + interval '" +
            std::string(kFlowStateLifetime) + "')",
        {consumed->user_id, hash(code), consumed->code_challenge,
         consumed->code_challenge_method == "plain" ? "plain" : "s256",
         method_for_kind(consumed->kind)});
    if (!flow) return fail("unexpected_failure", "Database error");
    tx.commit();
    return redirect(req, with_query(target, {{"code", code}}));
  }
  // Address changes come this way even when the client sent a challenge, since the first of their
  // two links yields no session to hand a code out for.
  auto applied = apply_token(db, *consumed);
  if (!applied) return fail("unexpected_failure", applied.error());
  tx.commit();
  if (!*applied) {
    return redirect(req, with_fragment(target, {{"message",
                                                 "Confirmation link accepted. Please proceed "
                                                 "to confirm link sent to the other email"}}));
  }
  const auto& s = **applied;
  // The tokens travel in the fragment, the part after '#', which browsers do not send to a server.
  // They therefore stay out of request lines, and the page's own script reads them.
  return redirect(
      req, with_fragment(target, {{"access_token", std::string(s.at("access_token").as_string())},
                                  {"expires_at", std::to_string(s.at("expires_at").as_int64())},
                                  {"expires_in", std::to_string(s.at("expires_in").as_int64())},
                                  {"refresh_token", std::string(s.at("refresh_token").as_string())},
                                  {"token_type", "bearer"},
                                  {"type", type_for_kind(consumed->kind)}}));
}

// Starts the enrolment of a TOTP factor and returns its secret, the only time it leaves the
// server. The factor counts as verified only after verify_factor has accepted a first code from
// it.
Response AuthService::enrol_factor(const Request& req, Db& db) {
  Response refusal;
  auto caller = user_caller(req, db, refusal);
  if (!caller) return refusal;
  auto body = json_body(req);
  if (!body) return auth_error(req, Status::bad_request, "bad_json", body.error());
  const std::string type = string_field(*body, "factor_type");
  if (type == "phone") {
    return auth_error(req, Status::unprocessable_entity, "mfa_phone_enroll_not_enabled",
                      "MFA enroll is disabled for Phone");
  }
  if (type != "totp") {
    return auth_error(req, Status::bad_request, "validation_failed",
                      "factor_type needs to be totp");
  }
  const std::string name = string_field(*body, "friendly_name");
  std::string issuer = string_field(*body, "issuer");
  if (issuer.empty()) issuer = "Tillora POS";

  Transaction tx(db);
  // One row with three counts: verified factors, verified factors with this non-empty name, and
  // the user's factors altogether. The checks below read them by position.
  auto existing = db.exec_params(
      "SELECT count(*) FILTER (WHERE status = 'verified'),"
      " count(*) FILTER (WHERE status = 'verified' AND "
      "friendly_name = $2 AND $2 <> ''), count(*)"
      " FROM auth_service.mfa_factors WHERE user_id = $1",
      {caller->user_id, name});
  if (!existing) return db_failure(req, existing.error());
  // A second factor may only be added by someone who has passed the first.
  if (existing->value(0, 0) != "0" && caller->aal != "aal2") {
    return auth_error(req, Status::forbidden, "insufficient_aal",
                      "AAL2 required to enroll a new factor");
  }
  if (existing->value(0, 1) != "0") {
    return auth_error(
        req, Status::unprocessable_entity, "mfa_factor_name_conflict",
        "A factor with the friendly name \"" + name + "\" for this user already exists");
  }
  // An unfinished enrolment of the same name is replaced rather than refused.
  db.exec_params(
      "DELETE FROM auth_service.mfa_factors WHERE user_id = $1 AND "
      "status = 'unverified'"
      " AND coalesce(friendly_name, '') = $2",
      {caller->user_id, name});
  if (std::atoi(std::string(existing->value(0, 2)).c_str()) >= kMaxFactorsPerUser) {
    return auth_error(req, Status::unprocessable_entity, "too_many_enrolled_mfa_factors",
                      "Maximum number of verified factors reached, unenroll to continue");
  }
  // The base32 text is sealed, not the raw bytes, so verify_factor has to open the seal and then
  // decode the text before it can compute codes.
  const std::string secret = base32_encode(random_bytes(kTotpSecretBytes));
  auto made = db.exec_params(
      "INSERT INTO auth_service.mfa_factors (user_id, friendly_name, "
      "factor_type, secret_sealed)"
      " VALUES ($1, nullif($2, ''), 'totp', $3) RETURNING id",
      {caller->user_id, name, seal_secret(app_.keys.jwt_secret, secret)});
  if (!made) return db_failure(req, made.error());
  auto email =
      db.exec_params("SELECT coalesce(email, '') FROM auth.users WHERE id = $1", {caller->user_id});
  // An account without an address is labelled with its user id, so the entry in the authenticator
  // app still has a name.
  const std::string account =
      email && email->rows() > 0 ? std::string(email->value(0, 0)) : caller->user_id;
  // Issuer and account are encoded because they may contain spaces, colons or '&'. The secret
  // needs no encoding, since base32 uses only capital letters and the digits 2 to 7.
  const std::string uri = "otpauth://totp/" + form_encode(issuer) + ":" + form_encode(account) +
                          "?secret=" + secret + "&issuer=" + form_encode(issuer);
  if (!tx.commit())
    return auth_error(req, Status::internal_server_error, "unexpected_failure", "commit failed");
  // No QR image: the pages draw the provisioning address themselves.
  return auth_json(
      req, Status::ok,
      json::object{{"id", made->value(0, 0)},
                   {"type", "totp"},
                   {"friendly_name", name},
                   {"totp", json::object{{"qr_code", ""}, {"secret", secret}, {"uri", uri}}}});
}

// Opens a challenge that verify_factor needs together with the code. Several may be open for one
// factor, and each expires on its own.
Response AuthService::challenge_factor(const Request& req, Db& db, const std::string& factor_id) {
  Response refusal;
  auto caller = user_caller(req, db, refusal);
  if (!caller) return refusal;
  // The UPDATE inside WITH is also the ownership check: for a factor of another user, or an
  // unknown one, f is empty, the INSERT has nothing to select and no row comes back.
  auto made = db.exec_params(
      "WITH f AS (UPDATE auth_service.mfa_factors SET last_challenged_at = "
      "now()"
      "  WHERE id::text = $1 AND user_id = $2 AND factor_type = 'totp' "
      "RETURNING id)"
      " INSERT INTO auth_service.mfa_challenges (factor_id) SELECT id FROM f"
      " RETURNING id, extract(epoch from created_at)::bigint",
      {factor_id, caller->user_id});
  if (!made) return db_failure(req, made.error());
  if (made->rows() == 0) {
    return auth_error(req, Status::not_found, "mfa_factor_not_found", "Factor not found");
  }
  const auto created = std::atoll(std::string(made->value(0, 1)).c_str());
  // The expiry is counted from the database's created_at, the same clock verify_factor uses: a
  // challenge made at second 1000 reports 1300.
  return auth_json(req, Status::ok,
                   json::object{{"id", made->value(0, 0)},
                                {"type", "totp"},
                                {"expires_at", created + kChallengeSeconds}});
}

// Checks a TOTP code against an open challenge, records its time step, raises the session to aal2
// and answers with new tokens. The same route finishes an enrolment and serves each later sign-in
// with the second factor.
Response AuthService::verify_factor(const Request& req, Db& db, const std::string& factor_id) {
  Response refusal;
  auto caller = user_caller(req, db, refusal);
  if (!caller) return refusal;
  auto body = json_body(req);
  if (!body) return auth_error(req, Status::bad_request, "bad_json", body.error());
  const std::string challenge_id = string_field(*body, "challenge_id");
  const std::string code = string_field(*body, "code");

  Transaction tx(db);
  // FOR UPDATE holds the factor until the commit. Of two requests with the same code the second
  // waits, then reads the time step the first has stored and finds the code used. A factor never
  // used yields -1, which lies below each real step.
  auto factor = db.exec_params(
      "SELECT secret_sealed, coalesce(last_time_step, -1) FROM "
      "auth_service.mfa_factors"
      " WHERE id::text = $1 AND user_id = $2 FOR UPDATE",
      {factor_id, caller->user_id});
  if (!factor) return db_failure(req, factor.error());
  if (factor->rows() == 0) {
    return auth_error(req, Status::not_found, "mfa_factor_not_found", "Factor not found");
  }
  // The challenge must belong to the factor whose owner has just been checked, and it must not
  // have been used. An expired one is still found, so that it can be reported as such.
  auto challenge = db.exec_params(
      "SELECT created_at > now() - make_interval(secs => $3::int) FROM "
      "auth_service.mfa_challenges"
      " WHERE id::text = $1 AND factor_id::text = $2 AND verified_at IS NULL",
      {challenge_id, factor_id, std::to_string(kChallengeSeconds)});
  if (!challenge) return db_failure(req, challenge.error());
  if (challenge->rows() == 0) {
    return auth_error(req, Status::not_found, "mfa_factor_not_found",
                      "MFA factor with the provided challenge ID not found");
  }
  if (challenge->value(0, 0) != "t") {
    db.exec_params("DELETE FROM auth_service.mfa_challenges WHERE id::text = $1", {challenge_id});
    // Keeps the deletion of the expired challenge, which returning without a commit would undo.
    tx.commit();
    return auth_error(req, Status::unprocessable_entity, "mfa_challenge_expired",
                      "MFA challenge " + challenge_id +
                          " has expired, verify against another challenge or "
                          "create a new challenge.");
  }
  auto secret_text = open_secret(app_.keys.jwt_secret, factor->value(0, 0));
  if (!secret_text)
    return auth_error(req, Status::internal_server_error, "unexpected_failure",
                      secret_text.error());
  auto secret = base32_decode(*secret_text);
  if (!secret)
    return auth_error(req, Status::internal_server_error, "unexpected_failure", secret.error());
  const std::int64_t last_step = std::atoll(std::string(factor->value(0, 1)).c_str());
  // At second 1000 the step is 33, so 32, 33 and 34 are candidates. If the code of step 33 has
  // been used before, only 34 is left.
  const std::int64_t now_step = unix_now() / kTotpStepSeconds;
  std::int64_t matched = -1;
  if (code.size() == 6) {
    for (std::int64_t step = now_step - kTotpDriftSteps; step <= now_step + kTotpDriftSteps;
         ++step) {
      // A step already used is never accepted again: a code seen over a
      // shoulder is worth nothing once typed.
      if (step > last_step && totp_code(*secret, step) == code) matched = step;
    }
  }
  // matched keeps its -1 when the code has not six characters or fits none of the steps.
  if (matched < 0) {
    return auth_error(req, Status::unprocessable_entity, "mfa_verification_failed",
                      "Invalid TOTP code entered");
  }
  const std::string factor_uuid = factor_id;
  // For a new factor this completes the enrolment; for a verified one the status stays the same.
  // Storing the step is what shuts out a second use of the code.
  Outcome steps = db.exec_params(
      "UPDATE auth_service.mfa_factors SET status = "
      "'verified', last_time_step = $2::bigint,"
      " updated_at = now() WHERE id::text = $1",
      {factor_uuid, std::to_string(matched)});
  if (!steps) return db_failure(req, steps.error());
  // Marks the challenge as used; the query above finds only those without verified_at.
  db.exec_params(
      "UPDATE auth_service.mfa_challenges SET verified_at = now() "
      "WHERE id::text = $1",
      {challenge_id});
  // Raise the session to aal2 and rotate its refresh token.
  if (auto r = db.exec_params("UPDATE auth_service.sessions SET aal = 'aal2', factor_id = "
                              "$2::uuid, updated_at = now(),"
                              " amr = amr || jsonb_build_array(jsonb_build_object('method', 'totp',"
                              "   'timestamp', extract(epoch from now())::bigint)) WHERE id::text "
                              "= $1",
                              {caller->session_id, factor_uuid});
      !r) {
    return db_failure(req, r.error());
  }
  // The old refresh tokens end here, so the client has to keep the ones from this answer:
  // refresh_grant treats a revoked token as reused and ends the session.
  db.exec_params(
      "UPDATE auth_service.refresh_tokens SET revoked = true, "
      "updated_at = now()"
      " WHERE session_id::text = $1 AND NOT revoked",
      {caller->session_id});
  auto refresh = new_refresh_token(db, caller->session_id, caller->user_id, std::nullopt);
  if (!refresh)
    return auth_error(req, Status::internal_server_error, "unexpected_failure", refresh.error());
  // session_answer reads aal and amr from the session row, so it must come after the update above
  // for the new access token to carry "aal2".
  auto answer = session_answer(db, caller->session_id, *refresh);
  if (!answer)
    return auth_error(req, Status::internal_server_error, "unexpected_failure", answer.error());
  if (!tx.commit())
    return auth_error(req, Status::internal_server_error, "unexpected_failure", "commit failed");
  return auth_json(req, Status::ok, *answer);
}

// Removes a factor of the user. An unfinished enrolment can be dropped at any level, a verified
// factor only by a session that has passed the second step.
Response AuthService::unenrol_factor(const Request& req, Db& db, const std::string& factor_id) {
  Response refusal;
  auto caller = user_caller(req, db, refusal);
  if (!caller) return refusal;
  Transaction tx(db);
  auto factor = db.exec_params(
      "SELECT status FROM auth_service.mfa_factors "
      "WHERE id::text = $1 AND user_id = $2",
      {factor_id, caller->user_id});
  if (!factor) return db_failure(req, factor.error());
  if (factor->rows() == 0) {
    return auth_error(req, Status::not_found, "mfa_factor_not_found", "Factor not found");
  }
  // Removing a working second factor takes that second factor.
  if (factor->value(0, 0) == "verified" && caller->aal != "aal2") {
    return auth_error(req, Status::forbidden, "insufficient_aal",
                      "AAL2 required to unenroll verified factor");
  }
  // Sessions raised by this factor fall back to aal1. This runs before the deletion, while they
  // still name the factor. user_caller reads the level from the row, so the drop counts on the
  // next request.
  db.exec_params(
      "UPDATE auth_service.sessions SET aal = 'aal1', factor_id = "
      "NULL WHERE factor_id::text = $1",
      {factor_id});
  auto r = db.exec_params("DELETE FROM auth_service.mfa_factors WHERE id::text = $1", {factor_id});
  if (!r) return db_failure(req, r.error());
  tx.commit();
  return auth_json(req, Status::ok, json::object{{"id", factor_id}});
}

Response AuthService::unlink_identity(const Request& req, Db& db, const std::string& identity_id) {
  Response refusal;
  auto caller = user_caller(req, db, refusal);
  if (!caller) return refusal;
  // One query gives two counts: the user's identities with this id, and the user's identities
  // altogether. An identity of another user is not counted and is reported as missing.
  auto r = db.exec_params(
      "SELECT count(*) FILTER (WHERE id::text = $2), count(*) "
      "FROM auth_service.identities WHERE user_id = $1",
      {caller->user_id, identity_id});
  if (!r) return db_failure(req, r.error());
  if (r->value(0, 0) == "0") {
    return auth_error(req, Status::not_found, "identity_not_found", "Identity doesn't exist");
  }
  // The last identity stays, because the account would otherwise have no way of signing in
  // attached to it.
  if (r->value(0, 1) == "1") {
    return auth_error(req, Status::unprocessable_entity, "single_identity_not_deletable",
                      "User must have at least 1 identity after unlinking");
  }
  db.exec_params("DELETE FROM auth_service.identities WHERE id::text = $1", {identity_id});
  return auth_json(req, Status::ok, json::object{});
}

Response AuthService::provider_disabled(const Request& req) {
  // No provider can be reached from here: there is no network to sign in
  // through.
  return auth_error(req, Status::bad_request, "provider_disabled",
                    "Unsupported provider: provider is not enabled");
}

// Account administration for the installation's service key: what the
// product server and operators' scripts need to make, read, change and remove
// accounts without e-mails.
Response AuthService::admin(const Request& req, Db& db, const std::string& path) {
  // The key checked in handle may be the anonymous one or a user's token; these routes need the
  // service role, so the token is examined again for it.
  auto caller = authenticate(req, app_.keys);
  if (!caller || caller->role != "service_role") {
    return auth_error(req, Status::forbidden, "not_admin", "User not allowed");
  }
  using V = http::bhttp::verb;
  const auto method = req.method();
  if (path == "/admin/users" && method == V::get) {
    // atoi gives 0 for a missing or non-numeric value, and anything below 1 takes the fallback:
    // page=0 becomes 1, while per_page=5000 is cut to 1000. With these limits the largest offset
    // is 999,999 times 1000, which still fits an int.
    const auto number = [&](std::string_view name, int fallback, int max) {
      const int v = std::atoi(http::query_param(req, name).value_or("").c_str());
      return v < 1 ? fallback : std::min(v, max);
    };
    const int page = number("page", 1, 1'000'000);
    const int per_page = number("per_page", 50, 1000);
    // The id as second sort key puts accounts of the same moment into a fixed order, so
    // neighbouring pages do not overlap. Page 3 with 50 per page skips 100 rows. A page past the
    // end gives "[]" through coalesce, while the total still counts the whole table.
    auto r = db.exec_params(
        "SELECT coalesce(jsonb_agg(auth_service.user_json(id) ORDER BY created_at, id), "
        "'[]')::text,"
        " (SELECT count(*) FROM auth.users)"
        " FROM (SELECT id, created_at FROM auth.users ORDER BY created_at, id"
        "  LIMIT $1::int OFFSET $2::int) page",
        {std::to_string(per_page), std::to_string((page - 1) * per_page)});
    if (!r) return db_failure(req, r.error());
    auto res =
        auth_json(req, Status::ok,
                  json::object{{"users", json::parse(r->value(0, 0))}, {"aud", "authenticated"}});
    res.set("X-Total-Count", r->value(0, 1));
    return res;
  }
  if (path == "/admin/users" && method == V::post) return admin_write_user(req, db, "");
  const std::string id = path.substr(std::string_view("/admin/users/").size());
  // One lookup ahead of reading, changing and deleting gives all three the same 404. The id is
  // compared as text, so one that is not a UUID matches nothing instead of raising an error.
  auto exists = db.exec_params("SELECT 1 FROM auth.users WHERE id::text = $1", {id});
  if (!exists) return db_failure(req, exists.error());
  if (exists->rows() == 0)
    return auth_error(req, Status::not_found, "user_not_found", "User not found");
  if (method == V::get) {
    auto user = user_json(db, id);
    if (!user) return auth_error(req, Status::not_found, "user_not_found", "User not found");
    return auth_json(req, Status::ok, *user);
  }
  if (method == V::put) return admin_write_user(req, db, id);
  if (method == V::delete_) {
    // Read before the deletion, because the answer shows the account that was removed.
    auto user = user_json(db, id);
    if (!user) return auth_error(req, Status::not_found, "user_not_found", "User not found");
    if (auto r = db.exec_params("DELETE FROM auth.users WHERE id::text = $1", {id}); !r) {
      return db_failure(req, r.error());
    }
    return auth_json(req, Status::ok, *user);
  }
  return auth_error(req, Status::not_found, "not_found", "Not found");
}

// Makes (empty `user_id`) or changes an account: email, password, email_confirm,
// user_metadata, app_metadata.
Response AuthService::admin_write_user(const Request& req, Db& db, const std::string& user_id) {
  auto body = json_body(req);
  if (!body) return auth_error(req, Status::bad_request, "bad_json", body.error());
  // email, hashed and the optionals below are empty when the body does not name them. They reach
  // the database as NULL, which coalesce in the statements turns into "keep the stored value" or,
  // for a new account, into a default.
  std::optional<std::string> email;
  if (body->contains("email")) {
    email = normalise_email(string_field(*body, "email"));
    if (email->empty()) {
      return auth_error(req, Status::bad_request, "validation_failed",
                        "Unable to validate email address: invalid format");
    }
  } else if (user_id.empty()) {
    return auth_error(req, Status::bad_request, "validation_failed",
                      "Unable to validate email address: invalid format");
  }
  std::optional<std::string> hashed;
  if (body->contains("password")) {
    const std::string password = string_field(*body, "password");
    if (auto bad = check_password(req, password)) return *bad;
    auto h = hash_password(password);
    if (!h) return auth_error(req, Status::internal_server_error, "unexpected_failure", h.error());
    hashed = *h;
  }
  const auto* confirm = body->if_contains("email_confirm");
  // Three cases: true confirms the address, false withdraws the confirmation, and a missing or
  // non-boolean field leaves it as it is.
  const std::optional<std::string> confirmed =
      confirm != nullptr && confirm->is_bool()
          ? std::optional<std::string>(confirm->as_bool() ? "true" : "false")
          : std::nullopt;
  const auto object_text = [&](std::string_view key) -> std::optional<std::string> {
    const auto* v = body->if_contains(key);
    if (v == nullptr || !v->is_object()) return std::nullopt;
    return json::serialize(*v);
  };
  Transaction tx(db);
  std::string id = user_id;
  if (id.empty()) {
    // The two metadata objects merge in opposite directions. In app_metadata the caller's object
    // stands on the right and may replace the provider entries; in user_metadata the server's own
    // entries stand on the right and win. As in invite, a taken address inserts nothing.
    auto made = db.exec_params(
        "WITH u AS (INSERT INTO auth.users (id, aud, role, email, encrypted_password,"
        "   email_confirmed_at, raw_app_meta_data, raw_user_meta_data, created_at, updated_at)"
        " SELECT id, 'authenticated', 'authenticated', $1::text, $2::text,"
        "   CASE WHEN coalesce($3::boolean, false) THEN now() END,"
        "   '{\"provider\":\"email\",\"providers\":[\"email\"]}'::jsonb || coalesce($5::jsonb, "
        "'{}'),"
        "   coalesce($4::jsonb, '{}') || jsonb_build_object('sub', id::text, 'email', $1::text,"
        "     'email_verified', coalesce($3::boolean, false), 'phone_verified', false), now(), "
        "now()"
        " FROM (SELECT gen_random_uuid() AS id) g"
        " WHERE NOT EXISTS (SELECT 1 FROM auth.users WHERE lower(email) = $1::text) RETURNING id)"
        " INSERT INTO auth_service.identities (user_id, provider, provider_id, identity_data)"
        " SELECT id, 'email', id::text, jsonb_build_object('sub', id::text, 'email', $1::text,"
        "   'email_verified', coalesce($3::boolean, false), 'phone_verified', false) FROM u"
        " RETURNING user_id",
        {email, hashed, confirmed, object_text("user_metadata"), object_text("app_metadata")});
    if (!made) return db_failure(req, made.error());
    if (made->rows() == 0) {
      return auth_error(req, Status::unprocessable_entity, "email_exists",
                        "A user with this email address has already been registered");
    }
    id = std::string(made->value(0, 0));
  } else {
    if (email) {
      // The account's own row is left out of the search, so sending its present address again is
      // not a conflict.
      auto taken = db.exec_params(
          "SELECT 1 FROM auth.users WHERE lower(email) = $1 AND id::text <> $2", {*email, id});
      if (!taken) return db_failure(req, taken.error());
      if (taken->rows() > 0) {
        return auth_error(req, Status::unprocessable_entity, "email_exists",
                          "A user with this email address has already been registered");
      }
    }
    // Confirming an address that is already confirmed keeps the earlier time, since coalesce
    // prefers the stored value. A new address takes effect at once, without the two mails that
    // update_user asks for.
    auto r = db.exec_params(
        "UPDATE auth.users SET email = coalesce($2, email),"
        " encrypted_password = coalesce($3, encrypted_password),"
        " email_confirmed_at = CASE WHEN $4::boolean IS NULL THEN email_confirmed_at"
        "   WHEN $4::boolean THEN coalesce(email_confirmed_at, now()) ELSE NULL END,"
        " raw_user_meta_data = coalesce(raw_user_meta_data, '{}') || coalesce($5::jsonb, '{}'),"
        " raw_app_meta_data = coalesce(raw_app_meta_data, '{}') || coalesce($6::jsonb, '{}'),"
        " updated_at = now() WHERE id::text = $1",
        {id, email, hashed, confirmed, object_text("user_metadata"), object_text("app_metadata")});
    if (!r) return db_failure(req, r.error());
    // The identity keeps its own copy of the address, which must follow the account.
    if (email) {
      db.exec_params(
          "UPDATE auth_service.identities SET identity_data = identity_data ||"
          " jsonb_build_object('email', $2::text) WHERE user_id::text = $1 AND provider = 'email'",
          {id, *email});
    }
  }
  auto user = user_json(db, id);
  if (!user)
    return auth_error(req, Status::internal_server_error, "unexpected_failure", user.error());
  if (!tx.commit()) {
    return auth_error(req, Status::internal_server_error, "unexpected_failure", "commit failed");
  }
  return auth_json(req, Status::ok, *user);
}

// Cuts off the prefix, answers the few routes that need no key, checks the key, takes a connection
// and picks the route by path and method. A known path with the wrong method usually ends in the
// same 404 as an unknown path.
Response AuthService::handle(const Request& req) {
  const std::string_view full = http::path_of(req);
  std::string path(full.substr(kPrefix.size()));
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const auto method = req.method();
  using V = http::bhttp::verb;

  // Answered before the key check and without a connection, so it shows that the process responds
  // even while the database does not.
  if (path == "/health") {
    return auth_json(req, Status::ok,
                     json::object{{"version", TILLORA_VERSION},
                                  {"name", "tillora-auth"},
                                  {"description", "Tillora POS authentication service"}});
  }
  if (path == "/settings" && method == V::get) return settings(req);
  // The provider pages are opened by a browser with no key; they only ever
  // refuse.
  if (path == "/authorize" && method == V::get) return provider_disabled(req);

  // Every other route needs the installation's anonymous key (or a user's
  // token).
  if (auto key = authenticate(req, app_.keys); !key) {
    // A link from a mail is opened by a browser that sends no key; there the token in the link is
    // the proof, and verify_get checks it.
    if (!(path == "/verify" && method == V::get)) {
      return auth_error(req, Status::unauthorized, "no_authorization",
                        "Invalid API key: " + key.error());
    }
  }

  // The connection stays with this request until handle returns, so the statements of a route,
  // including those of its helpers, run on one connection and inside the same transaction.
  auto lease = app_.pool.acquire();
  if (!lease) {
    return auth_error(req, Status::service_unavailable, "unexpected_failure",
                      "Database unavailable");
  }
  Db& db = **lease;

  if (path == "/signup" && method == V::post) return signup(req, db);
  if (path == "/token" && method == V::post) return token(req, db);
  if (path == "/user" && method == V::get) return get_user(req, db);
  if (path == "/user" && method == V::put) return update_user(req, db);
  if (path == "/logout" && method == V::post) return logout(req, db);
  if (path == "/otp" && method == V::post) return otp(req, db);
  if ((path == "/magiclink") && method == V::post) return otp(req, db);
  if (path == "/recover" && method == V::post) return recover(req, db);
  if (path == "/resend" && method == V::post) return resend(req, db);
  if (path == "/invite" && method == V::post) return invite(req, db);
  if (path == "/verify" && method == V::post) return verify_post(req, db);
  if (path == "/verify" && method == V::get) return verify_get(req, db);
  if (path == "/user/identities/authorize" && method == V::get) return provider_disabled(req);
  if (path.rfind("/user/identities/", 0) == 0 && method == V::delete_) {
    return unlink_identity(req, db, path.substr(std::string_view("/user/identities/").size()));
  }
  // Passes the key check above with an ordinary key too; admin itself insists on the service role.
  if (path == "/admin/users" || path.rfind("/admin/users/", 0) == 0) return admin(req, db, path);
  if (path == "/factors" && method == V::post) return enrol_factor(req, db);
  if (path.rfind("/factors/", 0) == 0) {
    std::string rest = path.substr(std::string_view("/factors/").size());
    const auto slash = rest.find('/');
    // "/factors/42/verify" gives the id "42" and the action "verify". Without a second slash find
    // returns npos, substr takes the whole rest as the id, and the action stays empty, which is
    // the form used for deletion.
    const std::string id = rest.substr(0, slash);
    const std::string action = slash == std::string::npos ? "" : rest.substr(slash + 1);
    if (action.empty() && method == V::delete_) return unenrol_factor(req, db, id);
    if (action == "challenge" && method == V::post) return challenge_factor(req, db, id);
    if (action == "verify" && method == V::post) return verify_factor(req, db, id);
  }
  return auth_error(req, Status::not_found, "not_found", "Not found");
}

}  // namespace

void register_auth_routes(app::App& app, http::Router& router) {
  auto settings = load_settings(app.config.data_dir, app.config.cors_origins, app.config.port,
                                [](const char* name) { return std::getenv(name); });
  // Ends the program at start-up, where the operator sees the message, instead of running with
  // settings that could not be read.
  if (!settings) {
    std::cerr << "tillora-server: auth settings: " << settings.error() << '\n';
    std::exit(1);
  }
  std::cerr << "[Auth] links lead to " << settings->site_url << "; e-mail "
            << (settings->smtp ? "through SMTP" : "into " + settings->outbox_dir.string())
            << "; sign-up " << (settings->confirm_email ? "needs" : "does not need")
            << " a confirmed address\n";
  // The handler holds a shared pointer to the service, which keeps it alive as long as the router
  // keeps the handler, even after this function returns. The service only refers to app, so app
  // has to outlive the router's use of it. The settings are moved in here, so the log line above
  // must come first.
  auto service = std::make_shared<AuthService>(app, std::move(*settings));
  router.add({"auth", "*", std::string(kPrefix) + "/",
              [service](const http::Request& req) { return service->handle(req); }});
}

}  // namespace tillora::auth
