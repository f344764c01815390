/*
 * Implements the product routes: creating a shop, sending and testing e-mail, the contact form,
 * deleting a sale and the receipt branding, with fixed 503 answers for services that are not set
 * up. register_routes binds each handler to its policy, and the handlers lean on that: shop_mail
 * and delete_transaction read call.shop_id without a check. Handlers that take input check it
 * before they change the database or contact a mail server, and turn failures into JSON errors.
 * The e-mail routes draw on configured_mail for the installation's relay and shop_mail for the
 * shop's own server.
 */
#include "server/src/api/routes.hpp"

#include <openssl/rand.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "server/src/api/mail.hpp"
#include "server/src/api/registry.hpp"
#include "server/src/auth/jwt.hpp"
#include "server/src/db/caller_transaction.hpp"

namespace tillora::api {
namespace json = boost::json;

namespace {

// Longest shop name accepted; the page trims it and asks for one.
constexpr std::size_t kMaxShopNameLength = 200;
// Largest total of decoded attachments in one e-mail.
constexpr std::size_t kMaxAttachmentBytes = 20 * 1024 * 1024;
// Longest contact-form field and message.
constexpr std::size_t kMaxContactField = 200;
// Both limits count bytes, so text in a multi-byte script reaches them with fewer characters.
constexpr std::size_t kMaxContactMessage = 20000;

constexpr std::array<std::string_view, 7> kBusinessTypes{
    "phone_repair", "electronics_repair", "computer_repair", "retail",
    "general",      "vehicle_garage",     "custom"};

http::Response no_database(const http::Request& req) {
  return api_error(req, http::Status::service_unavailable, "The database is not reachable");
}

std::optional<InstallationMail> configured_mail(const app::App& app) {
  return installation_mail(app.config.data_dir, [](const char* n) { return std::getenv(n); });
}

std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Each character is looked at once, so the & of an added entity is not escaped again; running
    // the result through a second time would turn &lt; into &amp;lt;.
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string new_message_id(std::string_view from) {
  std::array<unsigned char, 16> b{};
  RAND_bytes(b.data(), static_cast<int>(b.size()));
  const std::string token = auth::base64url_encode(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  const auto at = from.find('@');
  return token + "@" + (at == std::string_view::npos ? std::string("tillora.local") : std::string(from.substr(at + 1)));
}

// Recipients given as "a@x, b@y" or as a JSON list of such texts.
Result<std::vector<std::string>> recipients(const json::object& body, std::string_view key) {
  const auto* v = body.if_contains(key);
  // A missing or null field is an empty list, not an error; send_email itself insists on at least
  // one To address.
  if (v == nullptr || v->is_null()) return std::vector<std::string>{};
  if (v->is_string()) return split_addresses(v->as_string());
  if (!v->is_array()) return Error{std::string(key) + " must be an address or a list of addresses"};
  std::vector<std::string> out;
  for (const auto& item : v->as_array()) {
    if (!item.is_string()) return Error{std::string(key) + " must be an address or a list of addresses"};
    auto some = split_addresses(item.as_string());
    if (!some) return some;
    out.insert(out.end(), some->begin(), some->end());
  }
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  // Maps the standard alphabet to the URL-safe one so that auth's decoder can be used, and drops
  // line breaks and spaces, which wrapped base64 contains: "ab+/" is decoded as "ab-_".
  std::string url(text);
  for (auto& c : url) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  std::string clean;
  for (char c : url) {
    if (c != '\r' && c != '\n' && c != ' ') clean += c;
  }
  return auth::base64url_decode(clean);
}

Result<std::vector<Attachment>> attachments_of(const json::object& body) {
  std::vector<Attachment> out;
  const auto* v = body.if_contains("attachments");
  if (v == nullptr || v->is_null()) return out;
  if (!v->is_array()) return Error{"attachments must be a list"};
  // Counts decoded bytes over all attachments together, so two of 12 MiB are refused although each
  // is below the limit.
  std::size_t total = 0;
  for (const auto& item : v->as_array()) {
    if (!item.is_object()) return Error{"each attachment must be an object"};
    const auto& a = item.as_object();
    Attachment att;
    att.filename = text_field(a, "filename");
    // Several spellings of each field are accepted; the first non-empty one counts.
    if (att.filename.empty()) att.filename = text_field(a, "name");
    if (att.filename.empty()) att.filename = "attachment";
    att.content_type = text_field(a, "contentType");
    if (att.content_type.empty()) att.content_type = text_field(a, "content_type");
    if (att.content_type.empty()) att.content_type = text_field(a, "type");
    std::string content = text_field(a, "content");
    if (content.empty()) content = text_field(a, "data");
    // A data: address carries its own type.
    if (content.rfind("data:", 0) == 0) {
      const auto comma = content.find(',');
      // For "data:image/png;base64,AAAA" the semicolon is at 14, so nine characters from 5 give
      // "image/png", and the payload is what follows the comma. A type given by its own field
      // takes precedence.
      if (att.content_type.empty()) att.content_type = content.substr(5, content.find(';') - 5);
      content = comma == std::string::npos ? "" : content.substr(comma + 1);
    }
    auto bytes = base64_decode(content);
    if (!bytes) return Error{"attachment " + att.filename + " is not valid base64"};
    total += bytes->size();
    if (total > kMaxAttachmentBytes) return Error{"The attachments are too large"};
    att.bytes = std::move(*bytes);
    out.push_back(std::move(att));
  }
  return out;
}

// ---------------------------------------------------------------- create-shop

http::Response create_shop(ApiCall& call) {
  const auto& req = call.req;
  // signed_in also lets the service role through, but a shop needs a user as its owner, so that
  // role is turned away here.
  if (call.caller.role != "authenticated" || !call.caller.user_id) {
    return api_error(req, http::Status::forbidden, "Only a signed-in user can create a shop");
  }
  const std::string user = *call.caller.user_id;
  // The shop's owner is the token's user; a body naming someone else is refused.
  if (const auto named = text_field(call.body, "userId"); !named.empty() && named != user) {
    return api_error(req, http::Status::forbidden, "You can only create a shop for yourself");
  }
  std::string name = text_field(call.body, "shopName");
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.erase(0, 1);
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
  if (name.empty()) return api_error(req, http::Status::bad_request, "Please enter your shop name.");
  if (name.size() > kMaxShopNameLength) {
    return api_error(req, http::Status::bad_request, "The shop name is too long.");
  }
  std::string type = text_field(call.body, "businessType");
  // Only a missing type gets the default; an unknown one is an error, so a typing mistake does not
  // quietly become a phone repair shop.
  if (type.empty()) type = "phone_repair";
  if (std::find(kBusinessTypes.begin(), kBusinessTypes.end(), type) == kBusinessTypes.end()) {
    return api_error(req, http::Status::bad_request, "Unknown business type: " + type);
  }

  auto lease = call.app.pool.acquire();
  if (!lease) return no_database(req);
  auto& conn = **lease;
  // Shop, settings row and owner membership: all three or none.
  if (!conn.exec("BEGIN")) return no_database(req);
  // The parts of the statement share one snapshot and cannot see each other's inserts in the
  // tables, so settings and member read the new id from shop's RETURNING. Each yields one row, so
  // the final join gives exactly one: the shop as JSON.
  auto shop = conn.exec_params(
      "WITH shop AS ("
      "  INSERT INTO pos.shops (name, shop_type, owner_user_id) VALUES ($1, $2, $3::uuid) RETURNING *"
      "), settings AS ("
      "  INSERT INTO pos.shop_settings (shop_id, shop_name) SELECT id, name FROM shop RETURNING shop_id"
      "), member AS ("
      "  INSERT INTO pos.shop_members (shop_id, user_id, role) SELECT id, $3::uuid, 'owner' FROM shop"
      "  RETURNING shop_id"
      ") SELECT to_json(shop) FROM shop, settings, member",
      {name, type, user});
  if (!shop) {
    // A failed statement leaves the transaction aborted, and PostgreSQL refuses further commands
    // on the connection until it is rolled back.
    conn.exec("ROLLBACK");
    // 23503 is PostgreSQL's foreign key violation: the token was accepted, but its user is gone
    // from the database.
    if (shop.error().code == "23503") {
      return api_error(req, http::Status::forbidden, "Your account no longer exists. Sign in again.");
    }
    std::cerr << "[API] create-shop failed: " << shop.error().message << '\n';
    return api_error(req, http::Status::internal_server_error, "Failed to create shop.");
  }
  if (!conn.exec("COMMIT")) return no_database(req);
  json::value row = json::parse(shop->value(0, 0));
  return api_json(req, http::Status::ok, json::object{{"shop", std::move(row)}});
}

// ---------------------------------------------------------------- e-mail

// The shop's own mail server and sender, read as the caller.
struct ShopMail {
  // Empty when the shop has no enabled server with a host; the sender fields then come from the
  // shop's general e-mail settings.
  std::optional<SmtpServer> server;
  std::string from_name;
  std::string from_address;
  std::string shop_name;
};

// Needs call.shop_id to be set. An error means the database failed; a shop without a settings row
// gives an empty ShopMail instead, so send_email can go on to the installation's relay. The lease
// ends on return, before any slow talk with a mail server.
Result<ShopMail> shop_mail(ApiCall& call) {
  auto lease = call.app.pool.acquire();
  if (!lease) return Error{"The database is not reachable"};
  auto row = db::in_caller_transaction(**lease, call.caller, [&](db::Connection& c) {
    return c.exec_params(
        "SELECT coalesce(smtp_enabled, false), coalesce(smtp_host, ''), coalesce(smtp_port, 587),"
        " coalesce(smtp_user, ''), coalesce(smtp_pass, ''), coalesce(smtp_from_name, ''),"
        " coalesce(smtp_from_email, ''), coalesce(smtp_secure, false),"
        " coalesce(email_sender_name, ''), coalesce(email_sender_address, ''),"
        " coalesce(shop_name, '')"
        " FROM pos.shop_settings WHERE shop_id = $1::uuid",
        {*call.shop_id});
  });
  if (!row) return Error{"The database is not reachable"};
  ShopMail mail;
  if (row->rows() == 0) return mail;
  // Columns go by their place in the SELECT, so a change to that list must be followed here. The
  // coalesce calls there leave no nulls to read.
  auto v = [&](int col) { return std::string(row->value(0, col)); };
  if (v(0) == "t" && !v(1).empty()) {
    const std::string scheme = v(7) == "t" ? "smtps://" : "smtp://";
    mail.server = SmtpServer{scheme + v(1) + ":" + v(2), v(3), v(4), {}};
    mail.from_name = v(5);
    // The login name stands in for a missing sender, as it is often the mailbox's address;
    // send_email checks that it is one.
    mail.from_address = v(6).empty() ? v(3) : v(6);
  } else {
    mail.from_name = v(8);
    mail.from_address = v(9);
  }
  mail.shop_name = v(10);
  return mail;
}

// Checks recipients, subject and attachments before it picks a server, then fills in the sender
// for that server, renders and sends. The sending runs inside the request, so an answer can take
// as long as send_mail's time limit.
http::Response send_email(ApiCall& call) {
  const auto& req = call.req;
  MailMessage m;
  auto to = recipients(call.body, "to");
  auto cc = recipients(call.body, "cc");
  auto bcc = recipients(call.body, "bcc");
  for (const auto* r : {&to, &cc, &bcc}) {
    if (!*r) return api_error(req, http::Status::bad_request, r->error());
  }
  m.to = std::move(*to);
  m.cc = std::move(*cc);
  m.bcc = std::move(*bcc);
  if (m.to.empty()) return api_error(req, http::Status::bad_request, "Add an email address and a subject.");
  if (m.to.size() + m.cc.size() + m.bcc.size() > kMaxRecipients) {
    return api_error(req, http::Status::bad_request, "Too many recipients");
  }
  m.subject = text_field(call.body, "subject");
  m.html = text_field(call.body, "html");
  if (m.subject.empty()) return api_error(req, http::Status::bad_request, "Add an email address and a subject.");
  auto attachments = attachments_of(call.body);
  if (!attachments) return api_error(req, http::Status::bad_request, attachments.error());
  m.attachments = std::move(*attachments);
  const std::string purpose = text_field(call.body, "purpose");

  const auto installation = configured_mail(call.app);
  std::optional<SmtpServer> server;
  std::string envelope_from;
  if (call.shop_id) {
    auto shop = shop_mail(call);
    if (!shop) return api_error(req, http::Status::service_unavailable, shop.error());
    m.from_name = text_field(call.body, "fromName");
    // The name is taken from the request, then the sender settings, then the shop's own name.
    if (m.from_name.empty()) m.from_name = shop->from_name.empty() ? shop->shop_name : shop->from_name;
    const std::string asked = text_field(call.body, "fromAddress");
    // An unusable fromAddress is passed over without an error in favour of the stored address.
    const std::string shop_address = is_mail_address(asked) ? asked : shop->from_address;
    if (shop->server) {
      // The shop's own server sends as the shop.
      server = shop->server;
      // The login name used as a last resort need not be an address; the check before rendering
      // catches that.
      m.from_address = is_mail_address(shop_address) ? shop_address : shop->server->user;
      envelope_from = m.from_address;
    } else if (installation) {
      // The installation's relay sends as itself; replies go to the shop.
      server = installation->server;
      m.from_address = address_of(installation->from);
      envelope_from = m.from_address;
      if (is_mail_address(shop_address)) m.reply_to = shop_address;
    }
  } else {
    // Without a shop only the contact form's queued mail to the support address
    // may go out: anything else would make this an open relay.
    const bool to_support = installation && !installation->support.empty() && m.cc.empty() &&
                            m.bcc.empty() &&
                            std::all_of(m.to.begin(), m.to.end(), [&](const std::string& r) {
                              // m.to is known not to be empty by now, so all_of cannot hold for
                              // lack of recipients.
                              return r == address_of(installation->support);
                            });
    // Without an installation server this is skipped, and the request ends in the 503 below.
    if (installation && !to_support) {
      return api_error(req, http::Status::forbidden, "Name the shop this e-mail is sent for");
    }
    if (installation) {
      server = installation->server;
      m.from_name = text_field(call.body, "fromName");
      m.from_address = address_of(installation->from);
      envelope_from = m.from_address;
      const std::string reply = text_field(call.body, "fromAddress");
      if (is_mail_address(reply)) m.reply_to = reply;
    }
  }
  if (!server) {
    return api_error(req, http::Status::service_unavailable,
                     "E-mail sending is not configured on this server (no SMTP server)");
  }
  if (!is_mail_address(m.from_address)) {
    return api_error(req, http::Status::bad_request, "The sender address is not valid");
  }
  const std::string rendered = render_mail(m, std::chrono::system_clock::now(), new_message_id(m.from_address));
  auto sent = send_mail(*server, envelope_from, m, rendered);
  if (!sent) {
    std::cerr << "[Mail] " << (purpose.empty() ? "generic" : purpose) << " e-mail failed: " << sent.error() << '\n';
    return api_error(req, http::Status::bad_gateway, "The mail server refused the e-mail: " + sent.error());
  }
  return api_json(req, http::Status::ok, json::object{{"success", true}, {"message", "Email sent."}});
}

// Tries the settings from the request without saving them. Bad input is refused before a
// connection to the mail server is made, and a failed probe is answered with the error text so the
// user can correct the entry.
http::Response test_smtp(ApiCall& call) {
  const auto& req = call.req;
  const std::string host = text_field(call.body, "host");
  // 0 stands for missing or unreadable and fails the range check below. The text "587" is accepted
  // like the number 587; 587.0 is neither an integer nor a text and stays 0.
  long port = 0;
  if (const auto* p = call.body.if_contains("port"); p != nullptr) {
    if (p->is_int64()) port = static_cast<long>(p->as_int64());
    else if (p->is_string()) port = std::strtol(std::string(p->as_string()).c_str(), nullptr, 10);
  }
  if (host.empty()) return api_error(req, http::Status::bad_request, "SMTP host is required");
  // A host is a name or an address: nothing that could reach into the URL.
  if (!std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
      }) || host.size() > 253) {
    return api_error(req, http::Status::bad_request, "SMTP host is not valid");
  }
  if (port < 1 || port > 65535) return api_error(req, http::Status::bad_request, "Enter a valid port between 1 and 65535");
  const std::string user = text_field(call.body, "user");
  if (user.empty()) return api_error(req, http::Status::bad_request, "Username is required (full email address)");
  std::string password = text_field(call.body, "pass");
  if (password.empty()) {
    // The page never holds the stored password; a test without one uses it.
    auto shop = shop_mail(call);
    if (shop && shop->server) password = shop->server->password;
  }
  if (password.empty()) return api_error(req, http::Status::bad_request, "Password is required to save or test SMTP");
  bool secure = false;
  if (const auto* s = call.body.if_contains("secure"); s != nullptr && s->is_bool()) secure = s->as_bool();
  const SmtpServer server{std::string(secure ? "smtps://" : "smtp://") + host + ":" + std::to_string(port), user, password, {}};
  auto probed = probe_smtp(server);
  if (!probed) {
    return api_json(req, http::Status::bad_request,
                    json::object{{"verified", false}, {"error", probed.error()}});
  }
  return api_json(req, http::Status::ok, json::object{{"verified", true}, {"message", "SMTP connection verified."}});
}

// Sends the visitor's message to the installation's support address, never to one from the
// request, so the route can do with any valid token.
http::Response contact(ApiCall& call) {
  const auto& req = call.req;
  const std::string name = text_field(call.body, "name");
  const std::string email = text_field(call.body, "email");
  std::string category = text_field(call.body, "category");
  const std::string subject = text_field(call.body, "subject");
  const std::string message = text_field(call.body, "message");
  // Category and subject are optional; email must be a plain address because it goes into Reply-To
  // as it is.
  if (name.empty() || !is_mail_address(email) || message.empty()) {
    return api_error(req, http::Status::bad_request, "Please enter your name, a valid email and a message.");
  }
  if (name.size() > kMaxContactField || category.size() > kMaxContactField ||
      subject.size() > kMaxContactField || message.size() > kMaxContactMessage) {
    return api_error(req, http::Status::bad_request, "The message is too long.");
  }
  const auto installation = configured_mail(call.app);
  // A server without a usable support address counts as not configured too, since
  // installation_mail does not check that address.
  if (!installation || !is_mail_address(address_of(installation->support))) {
    return api_error(req, http::Status::service_unavailable,
                     "The contact form is not configured on this server (no SMTP server or support address)");
  }
  MailMessage m;
  m.from_name = name;
  // The relay's own address sends and the visitor's goes into Reply-To, so an answer from support
  // reaches the visitor.
  m.from_address = address_of(installation->from);
  m.reply_to = email;
  m.to = {address_of(installation->support)};
  // Category Billing, no subject and the name Ann give "[POS] [Billing] Contact Form from Ann".
  // Line breaks in these are replaced by spaces in render_mail.
  m.subject = "[POS] [" + category + "] " + (subject.empty() ? std::string("Contact Form") : subject) + " from " + name;
  std::string body_html;
  // Escaping comes first; the other way round, the added line-break tags would be escaped and
  // shown as text.
  for (char c : html_escape(message)) {
    if (c == '\n') body_html += "<br>";
    else if (c != '\r') body_html += c;
  }
  m.html = "<p><strong>From:</strong> " + html_escape(name) + " (" + html_escape(email) + ")</p>" +
           "<p><strong>Category:</strong> " + html_escape(category) + "</p>" +
           "<p><strong>Subject:</strong> " + html_escape(subject.empty() ? std::string("N/A") : subject) + "</p>" +
           "<p>" + body_html + "</p>";
  auto sent = send_mail(installation->server, m.from_address, m,
                        render_mail(m, std::chrono::system_clock::now(), new_message_id(m.from_address)));
  if (!sent) {
    std::cerr << "[Mail] contact form failed: " << sent.error() << '\n';
    // The visitor gets a general text; the mail server's own words go only to the log.
    return api_error(req, http::Status::bad_gateway, "Unable to send message. Please try again later.");
  }
  return api_json(req, http::Status::ok, json::object{{"message", "Message sent successfully."}});
}

// ---------------------------------------------------------------- sales

http::Response delete_transaction(ApiCall& call) {
  const auto& req = call.req;
  const std::string id = text_field(call.body, "transactionId");
  if (id.empty()) return api_error(req, http::Status::bad_request, "transactionId is required");
  auto lease = call.app.pool.acquire();
  if (!lease) return no_database(req);

  // Set inside the transaction and read after it: answer is the success text, refusal a ready
  // response for a request that is wrong rather than failed.
  std::string answer;
  std::optional<http::Response> refusal;
  auto outcome = db::in_caller_transaction(**lease, call.caller, [&](db::Connection& c) -> db::Outcome {
    // 1. The sale, locked, of the shop the caller belongs to.
    auto sale = c.exec_params(
        "SELECT type, coalesce(receipt_number, id::text), coalesce(items, '[]'::jsonb)"
        " FROM pos.transactions WHERE id::text = $1 AND shop_id = $2::uuid FOR UPDATE",
        {id, *call.shop_id});
    if (!sale) return sale;
    // A sale that is already gone, or belongs to another shop, is answered as success. The row
    // lock makes a second delete of the same sale wait for the first and then find nothing, so
    // stock is not returned twice.
    if (sale->rows() == 0) {
      answer = "Transaction removed.";
      return sale;
    }
    if (sale->value(0, 0) != "sale") {
      // The error outcome ends the callback before any stock is touched; refusal is looked at
      // first afterwards, so the user gets this 400 and not the 500 for database errors.
      refusal = api_error(req, http::Status::bad_request, "Only sale transactions can be deleted");
      return db::SqlError{"P0001", "refused", {}, {}};
    }
    const std::string receipt(sale->value(0, 1));
    // 2. Stock back by signed deltas, only for lines that took stock: stock items
    //    that were not ordered and whose count is kept.
    auto restored = c.exec_params(
        "WITH lines AS ("
        "  SELECT (l->>'id')::uuid AS item, sum((l->>'qty')::numeric)::integer AS qty"
        "  FROM jsonb_array_elements($1::jsonb) l"
        "  WHERE l->>'source' = 'inventory'"
        "    AND l->>'id' ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'"
        "    AND coalesce(l->>'to_order', 'false') NOT IN ('true', '1')"
        "    AND coalesce(l->>'line_kind', '') NOT IN ('trade_in', 'refund', 'exchange_return')"
        "    AND jsonb_typeof(l->'qty') = 'number' AND (l->>'qty')::numeric > 0"
        "  GROUP BY 1"
        "), counted AS ("
        "  SELECT i.id, i.item_name, i.barcode, l.qty FROM lines l JOIN pos.inventory i"
        "    ON i.id = l.item AND i.shop_id = $2::uuid"
        "  WHERE coalesce(i.custom_metadata->>'stock_tracking', 'counted') <> 'untracked'"
        "    AND coalesce(i.custom_metadata->>'stock_untracked', 'false') <> 'true'"
        "    AND l.qty > 0"
        "), adjusted AS ("
        "  SELECT c.*, pos.adjust_inventory_stock(c.id, $2::uuid, c.qty) AS new_level FROM counted c"
        ")"
        " INSERT INTO pos.stock_audit_log (shop_id, inventory_id, item_name, barcode, previous_stock,"
        "   new_stock, adjustment, quantity, action, source, reason, notes)"
        " SELECT $2::uuid, id, item_name, barcode, new_level - qty, new_level, qty, qty,"
        "   'sale_deleted', 'sale_deleted', $3, $3 FROM adjusted WHERE new_level IS NOT NULL",
        {std::string(sale->value(0, 2)), *call.shop_id,
         "Transaction " + receipt + " deleted. Stock restored."});
    // The statement above sums the lines by item: quantities 1 and 2 of one item on two lines make
    // one adjustment of 3, and if the new level is 7, the log shows 7 - 3 = 4 as the previous one.
    // A null level leaves no log row. A sale with nothing to return gives no rows, which is not an
    // error.
    if (!restored) return restored;
    // 3. The sale itself.
    auto deleted = c.exec_params("DELETE FROM pos.transactions WHERE id::text = $1 AND shop_id = $2::uuid",
                                 {id, *call.shop_id});
    if (!deleted) return deleted;
    answer = "Transaction " + receipt + " deleted. Stock restored.";
    return deleted;
  });
  if (refusal) return std::move(*refusal);
  if (!outcome) {
    std::cerr << "[API] transactions/delete failed: " << outcome.error().message << '\n';
    return api_error(req, http::Status::internal_server_error, outcome.error().message);
  }
  return api_json(req, http::Status::ok, json::object{{"success", true}, {"message", answer}});
}

// ---------------------------------------------------------------- receipts

// The product branding at the foot of every receipt: the newest stored row over
// the built-in values, field by field (a blank value keeps the built-in one).
// The addresses have no built-in value here: the page knows its own origin.
// Only these fields leave the table, read with the server's own rights, since
// a receipt printed before sign-in asks without a token.
http::Response receipt_branding(ApiCall& call) {
  auto lease = call.app.pool.acquire();
  if (!lease) return no_database(call.req);
  // The left join from a one-row table gives exactly one row even when no branding is stored, so
  // row 0 can be read below. A blank or null value fails the <> '' test: a brand_name of spaces
  // gives 'Tillora POS', while a blank url, with no ELSE, becomes JSON null.
  auto row = (*lease)->exec(
      "SELECT json_build_object("
      "  'enabled', coalesce(b.enabled, true),"
      "  'brand_name', CASE WHEN btrim(b.brand_name) <> '' THEN b.brand_name ELSE 'Tillora POS' END,"
      "  'tagline', CASE WHEN btrim(b.tagline) <> '' THEN b.tagline ELSE 'Receipt powered by' END,"
      "  'url', CASE WHEN btrim(b.url) <> '' THEN b.url END,"
      "  'logo_url', CASE WHEN btrim(b.logo_url) <> '' THEN b.logo_url END,"
      "  'primary_colour',"
      "    CASE WHEN btrim(b.primary_colour) <> '' THEN b.primary_colour ELSE '#059669' END)::text"
      " FROM (SELECT 1) one LEFT JOIN LATERAL (SELECT * FROM pos.platform_receipt_branding"
      "   ORDER BY created_at DESC, id DESC LIMIT 1) b ON true");
  if (!row) {
    std::cerr << "[API] receipt-branding failed: " << row.error().message << '\n';
    return no_database(call.req);
  }
  boost::system::error_code ec;
  auto branding = json::parse(row->value(0, 0), ec);
  if (ec) return api_error(call.req, http::Status::internal_server_error, "Internal server error");
  return api_json(call.req, http::Status::ok, json::object{{"branding", std::move(branding)}});
}

// ---------------------------------------------------------------- not here

// Routes whose service this installation cannot reach: 503 with what is
// missing, so every caller takes its local fallback.
ApiHandler not_configured(std::string what, std::optional<std::string> code = std::nullopt) {
  return [what = std::move(what), code = std::move(code)](ApiCall& call) {
    // Built anew on each call because the answer consumes it, while what and code stay with the
    // handler.
    json::object body{{"error", what}};
    if (code) body["code"] = *code;
    return api_json(call.req, http::Status::service_unavailable, std::move(body));
  };
}

}  // namespace

void register_routes(app::App& app, http::Router& router) {
  // Needed only while registering: the stored handlers keep a reference to app itself, so app must
  // outlive the router.
  ApiRoutes routes(app, router);
  routes.add("create-shop", "POST", "/api/create-shop", signed_in(), create_shop);
  // send_email depends on this policy: it takes an empty shop_id to mean that no shop was named,
  // and then allows only mail to the support address.
  routes.add("send-email", "POST", "/api/send-email", shop_member_when_named("shopId"), send_email);
  routes.add("test-smtp", "POST", "/api/test-smtp", shop_member("shopId"), test_smtp);
  routes.add("contact", "POST", "/api/contact", any_token(), contact);
  routes.add("transactions-delete", "POST", "/api/transactions/delete", shop_member("shopId"),
             delete_transaction);
  routes.add("barcode-lookup", "GET", "/api/barcode-lookup", signed_in(),
             not_configured("Barcode lookup is not configured on this server (no product database)"));
  routes.add("image-search", "GET", "/api/image-search", signed_in(),
             not_configured("Image search is not configured on this server (no search provider)"));
  // This route spells the field shop_id; the other shop routes use shopId.
  routes.add("customers-crm", "*", "/api/customers/crm", shop_member("shop_id"),
             not_configured("The CRM is not configured on this server"));
  routes.add("integrations-crm", "*", "/api/integrations/crm", signed_in(),
             not_configured("The CRM is not configured on this server"));
  routes.add("integrations-crm-open", "*", "/api/integrations/crm/open", signed_in(),
             not_configured("The CRM is not configured on this server"));
  // no_token checks nobody and passes on no body, so the handler must return only what is meant
  // for everyone.
  routes.add("receipt-branding", "GET", "/api/receipt-branding", no_token(), receipt_branding);
  routes.add("mailbox", "POST", "/api/mailbox", shop_member("shopId"),
             not_configured("Mailbox storage is not on the server yet", "mailbox_table_missing"));
}

}  // namespace tillora::api
