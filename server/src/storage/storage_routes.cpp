/*
 * Answers the HTTP requests of the object store, keeping the bytes in files under the data folder
 * and everything else in database rows. parse_target() turns method and path into a Target, and
 * Store::handle() sends it to the method for that operation. A raw upload takes another way:
 * open_upload() checks it and opens a sink, the body is written there, and finish_upload()
 * completes it. Both ways end in record_upload(). A file is complete on the disk before a row
 * names it, and a replaced or deleted file is removed only after its row has let go of it.
 */
#include "server/src/storage/storage_routes.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "server/src/auth/crypto.hpp"
#include "server/src/auth/request_auth.hpp"
#include "server/src/storage/multipart.hpp"
#include "server/src/storage/object_file.hpp"
#include "server/src/storage/object_path.hpp"

namespace tillora::storage {
namespace fs = std::filesystem;
namespace json = boost::json;
using http::bhttp::field;

namespace {

// Largest object accepted; the listener's body limit may be lower still.
constexpr std::size_t kMaxObjectBytes = 50 * 1024 * 1024;
// Most names one removal may name, and most entries one listing returns.
constexpr std::size_t kMaxRemovePrefixes = 1000;
constexpr long kMaxListLimit = 1000;
// What a user upload may do once it is opened as a page: nothing.
constexpr const char* kUploadPolicy = "default-src 'none'; img-src 'self' data:; style-src 'unsafe-inline'; sandbox";

// The JSON shape of a stored object, as the client library's FileObject.
constexpr const char* kFileObjectJson =
    "json_build_object('name', o.name, 'id', o.id, 'bucket_id', o.bucket_id, 'owner', o.owner,"
    " 'created_at', o.created_at, 'updated_at', o.updated_at,"
    " 'last_accessed_at', o.last_accessed_at,"
    " 'metadata', json_build_object('eTag', o.etag, 'size', o.size, 'mimetype', o.mimetype,"
    "   'cacheControl', o.cache_control, 'lastModified', o.updated_at,"
    "   'contentLength', o.size, 'httpStatusCode', 200), 'user_metadata', o.metadata)";

// The status is sent twice, as the HTTP status and as text inside the JSON body, so a 404 carries
// "statusCode": "404".
http::Response storage_error(const http::Request& req, http::Status status, std::string_view error,
                             std::string_view message) {
  return http::json_response(
      req, status,
      json::object{{"statusCode", std::to_string(static_cast<unsigned>(status))},
                   {"error", error},
                   {"message", message}});
}

http::Response unavailable(const http::Request& req) {
  return storage_error(req, http::Status::service_unavailable, "DatabaseUnavailable",
                       "The database is not reachable");
}

// Sixteen random bytes become a version 4 UUID. Byte 6 keeps its low four bits under the version
// 4, and byte 8 its low six bits under the variant: 0xff turns into 0x4f and 0xbf. The hex text is
// then cut into groups of 8, 4, 4, 4 and 12 digits.
std::string new_uuid() {
  std::array<unsigned char, 16> b{};
  RAND_bytes(b.data(), static_cast<int>(b.size()));
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  const std::string h = auth::to_hex({reinterpret_cast<const char*>(b.data()), b.size()});
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20);
}

// "3600" → "max-age=3600"; a full directive is kept as it came, within bounds.
std::string cache_control_of(std::string_view value) {
  if (value.empty()) return "max-age=3600";
  // The cut comes before the digit test, so an overlong value is judged and kept by its first 128
  // bytes only.
  if (value.size() > 128) value = value.substr(0, 128);
  bool digits = std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digits) return "max-age=" + std::string(value);
  for (char c : value) {
    // The value is stored with the object and later sent as a response header by download(), where
    // a line break or other control character has no place.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "max-age=3600";
  }
  return std::string(value);
}

// What an upload says about its object besides the bytes.
struct UploadInfo {
  std::string content_type;
  std::string cache_control;
  std::optional<std::string> metadata;  // JSON text
};

// The last gate for both kinds of upload before their details reach the database. Missing metadata
// passes; metadata that is present must parse as an object, because record_upload() hands the text
// to the database as jsonb.
Result<UploadInfo> checked(UploadInfo info) {
  if (info.content_type.size() > 255) return Error{"The content type is too long"};
  for (char c : info.content_type) {
    if (static_cast<unsigned char>(c) < 0x20) return Error{"The content type is malformed"};
  }
  if (info.metadata) {
    boost::system::error_code ec;
    auto parsed = json::parse(*info.metadata, ec);
    if (ec || !parsed.is_object()) return Error{"The metadata must be a JSON object"};
  }
  return info;
}

// A raw upload's object details, from its headers.
Result<UploadInfo> raw_upload_info(const http::Request& req) {
  const std::string_view type = req[field::content_type];
  // The cache header may be absent; cache_control_of() then supplies the default, so a raw
  // upload's info is never left without a directive.
  return checked({type.empty() ? "application/octet-stream" : std::string(type),
                  cache_control_of(req[field::cache_control]), std::nullopt});
}

// The upload as it arrived whole: raw bytes with headers, or a FormData part.
struct Upload {
  // Points into the request's body, so an Upload must not outlive the request it was read from.
  std::string_view bytes;
  UploadInfo info;
};

// A Content-Type without a usable boundary is no error here: it marks the body as the object
// itself. Otherwise the parts are views into req.body(), and the chosen part's body is returned
// without a copy.
Result<Upload> read_upload(const http::Request& req) {
  auto boundary = multipart_boundary(req[field::content_type]);
  if (!boundary) {
    auto info = raw_upload_info(req);
    if (!info) return Error{info.error()};
    return Upload{req.body(), std::move(*info)};
  }
  auto parts = parse_multipart(req.body(), *boundary);
  if (!parts) return Error{parts.error()};
  UploadInfo info;
  const FormPart* file = nullptr;
  for (const auto& p : *parts) {
    // The two known names are taken out first, whatever kind of part carries them. Of the rest,
    // the first part serves as the file until one marked is_file replaces it; with several file
    // parts the last one wins.
    if (p.name == "cacheControl") info.cache_control = cache_control_of(p.body);
    else if (p.name == "metadata") info.metadata = std::string(p.body);
    else if (p.is_file || file == nullptr) file = &p;
  }
  if (file == nullptr) return Error{"The upload has no file part"};
  info.content_type = file->content_type.empty() ? "application/octet-stream" : file->content_type;
  // Still empty only when the form had no cacheControl part, since cache_control_of() turns an
  // empty value into the default itself.
  if (info.cache_control.empty()) info.cache_control = "max-age=3600";
  auto valid = checked(std::move(info));
  if (!valid) return Error{valid.error()};
  return Upload{file->body, std::move(*valid)};
}

// An upload allowed to go ahead: who writes which object, into which new file.
struct UploadPlan {
  std::string bucket;
  std::string name;  // decoded
  auth::Caller caller;
  bool replace = false;  // PUT: the object must exist already
  bool upsert = false;   // an existing object may be replaced
  // Names the file on the disk. It differs for every write, so a replacement never touches the
  // bytes that the current row still points to.
  std::string file_id;
};

// A raw upload on its way to its file, as the listener reads it.
struct UploadSink : http::BodySink {
  UploadSink(UploadPlan p, UploadInfo i, ObjectFile f)
      : plan(std::move(p)), info(std::move(i)), file(std::move(f)) {}
  // After one failed write ObjectFile refuses further bytes and its finish() reports an error, so
  // a broken upload cannot end up recorded.
  bool write(std::string_view bytes) override { return file.write(bytes); }
  UploadPlan plan;
  UploadInfo info;
  // If the upload ends before finish() has run, this member's destructor removes the temporary
  // file.
  ObjectFile file;
};

http::Response too_large(const http::Request& req) {
  return storage_error(req, http::Status::payload_too_large, "Payload too large",
                       "The object exceeded the maximum allowed size");
}

http::Response write_failed(const http::Request& req) {
  return storage_error(req, http::Status::internal_server_error, "InternalError",
                       "The object could not be written");
}

constexpr std::string_view kPrefix = "/storage/v1";

// One Store serves all requests of this route. Its methods are const and it keeps no state between
// requests; what an upload needs later travels in its UploadSink. It holds the App by reference,
// so the App must outlive it.
class Store {
 public:
  explicit Store(app::App& app) : app_(app), root_(app.config.data_dir / kStorageFolder) {}

  http::Response handle(const http::Request& req) const;
  // A raw upload's body goes straight to its file: these open and finish it.
  std::variant<std::unique_ptr<http::BodySink>, http::Response> open_upload(
      const http::Request& header) const;
  http::Response finish_upload(const http::Request& header, http::BodySink& sink) const;

 private:
  // The first two digits of the id form a folder, which spreads the files over up to 256 of them:
  // bucket "photos" and id "3fa8..." give photos/3f/3fa8... below the root. Later requests rebuild
  // the path from the id in the row, so a changed layout would lose the files already stored.
  fs::path file_path(const std::string& bucket, const std::string& file_id) const {
    return root_ / bucket / file_id.substr(0, 2) / file_id;
  }
  // Checks an upload before its bytes are stored: name, writer, bucket.
  std::variant<UploadPlan, http::Response> plan_upload(const http::Request& req, const Target& t,
                                                       bool replace, db::Connection& conn) const;
  http::Response upload(const http::Request& req, const Target& t, bool replace) const;
  // Records an upload whose bytes are in their file (removed again on failure).
  http::Response record_upload(const http::Request& req, const UploadPlan& plan,
                               const UploadInfo& info, const StoredBytes& stored,
                               db::Connection& conn) const;
  http::Response download(const http::Request& req, const Target& t, bool public_only) const;
  http::Response info(const http::Request& req, const Target& t) const;
  http::Response remove(const http::Request& req, const Target& t) const;
  http::Response list(const http::Request& req, const Target& t) const;
  http::Response buckets(const http::Request& req, const Target& t) const;
  // The signed-in writer, or the answer refusing the request.
  std::variant<auth::Caller, http::Response> writer(const http::Request& req, db::Connection& conn) const;

  app::App& app_;
  fs::path root_;
};

// Decides who may write, and list() and remove() ask it too. The service role passes without a
// user id or a database query, so code that goes on with the caller must allow for an empty
// user_id. Other callers need the role "authenticated", a user id and membership in some shop.
std::variant<auth::Caller, http::Response> Store::writer(const http::Request& req,
                                                         db::Connection& conn) const {
  auto caller = auth::authenticate(req, app_.keys);
  if (!caller) return storage_error(req, http::Status::unauthorized, "Unauthorized", caller.error());
  if (caller->role == "service_role") return std::move(*caller);
  if (caller->role != "authenticated" || !caller->user_id) {
    return storage_error(req, http::Status::forbidden, "Unauthorized",
                         "new row violates row-level security policy");
  }
  auto member = conn.exec_prepared("SELECT pos_private.has_any_shop($1::uuid)", {caller->user_id});
  if (!member) return unavailable(req);
  // PostgreSQL writes a boolean as "t" or "f" in its text format.
  if (member->value(0, 0) != "t") {
    return storage_error(req, http::Status::forbidden, "Unauthorized",
                         "Only members of a shop may store files");
  }
  return std::move(*caller);
}

http::Response Store::handle(const http::Request& req) const {
  auto path = http::path_of(req);
  // "/storage/v1/object/photos/a.jpg" leaves "/object/photos/a.jpg". The minimum matters because
  // remove_prefix() must not be given more than the view holds.
  path.remove_prefix(std::min(path.size(), kPrefix.size()));
  const Target t = parse_target(req.method_string(), path);
  // Checked once for the operations below that name a bucket. The id becomes a folder name in
  // file_path(), so it must not hold a slash or a dot. Listing the buckets names none, and an
  // unknown operation gets its own answer at the end.
  if (t.operation != Operation::unknown && t.operation != Operation::list_buckets &&
      !is_bucket_id(t.bucket)) {
    return storage_error(req, http::Status::not_found, "Bucket not found", "Bucket not found");
  }
  switch (t.operation) {
    case Operation::upload: return upload(req, t, false);
    case Operation::replace: return upload(req, t, true);
    case Operation::download: return download(req, t, false);
    case Operation::download_public: return download(req, t, true);
    case Operation::info: return info(req, t);
    case Operation::remove: return remove(req, t);
    case Operation::list: return list(req, t);
    case Operation::list_buckets:
    case Operation::get_bucket: return buckets(req, t);
    case Operation::unknown: break;
  }
  return storage_error(req, http::Status::not_found, "not_found", "Route not found");
}

// Runs the checks from cheap to costly: the name needs no database, the caller may need one query,
// the bucket needs one more. It writes nothing, so a refusal leaves nothing to undo. The variant
// holds either the plan or the finished answer to send.
std::variant<UploadPlan, http::Response> Store::plan_upload(const http::Request& req, const Target& t,
                                                            bool replace, db::Connection& conn) const {
  auto name = decode_object_name(t.raw_name);
  if (!name) return storage_error(req, http::Status::bad_request, "InvalidKey", name.error());
  auto who = writer(req, conn);
  if (auto* refused = std::get_if<http::Response>(&who)) return std::move(*refused);
  auto bucket = conn.exec_prepared("SELECT 1 FROM storage.buckets WHERE id = $1", {t.bucket});
  if (!bucket) return unavailable(req);
  if (bucket->rows() == 0) {
    return storage_error(req, http::Status::not_found, "Bucket not found", "Bucket not found");
  }
  UploadPlan plan;
  plan.bucket = t.bucket;
  plan.name = std::move(*name);
  plan.caller = std::move(std::get<auth::Caller>(who));
  plan.replace = replace;
  // PUT always may replace, a POST only with the header "x-upsert: true". The two flags differ
  // when the object is missing: replace then ends in a 404, upsert alone creates it.
  plan.upsert = replace || req["x-upsert"] == "true";
  // A fresh file id per write, never the object's name: no request text reaches a path.
  plan.file_id = new_uuid();
  return plan;
}

// Handles an upload whose body is already in memory, such as a form. One connection is held from
// the checks to the final row, unlike the streamed way, which gives it back in between.
http::Response Store::upload(const http::Request& req, const Target& t, bool replace) const {
  auto lease = app_.pool.acquire();
  if (!lease) return unavailable(req);
  auto planned = plan_upload(req, t, replace, **lease);
  if (auto* refused = std::get_if<http::Response>(&planned)) return std::move(*refused);
  const auto& plan = std::get<UploadPlan>(planned);
  auto up = read_upload(req);
  if (!up) return storage_error(req, http::Status::bad_request, "InvalidRequest", up.error());
  // Measured on the file part alone; the other parts of a form do not count.
  if (up->bytes.size() > kMaxObjectBytes) return too_large(req);

  auto file = ObjectFile::create(file_path(plan.bucket, plan.file_id));
  if (!file) return write_failed(req);
  // The result needs no look here: a failed write is remembered in the file, and finish() then
  // removes it and returns the error.
  file->write(up->bytes);
  auto stored = file->finish();
  if (!stored) return write_failed(req);
  return record_upload(req, plan, up->info, *stored, **lease);
}

// Called with the headers alone. The order keeps refusals cheap: size and header details are
// checked before a connection is taken, and the file is created last, once nothing else can refuse
// the upload.
std::variant<std::unique_ptr<http::BodySink>, http::Response> Store::open_upload(
    const http::Request& header) const {
  auto path = http::path_of(header);
  path.remove_prefix(std::min(path.size(), kPrefix.size()));
  const Target t = parse_target(header.method_string(), path);
  const bool replace = t.operation == Operation::replace;
  // FormData bodies are taken apart in memory; the file part is not the body.
  if ((t.operation != Operation::upload && !replace) || !is_bucket_id(t.bucket) ||
      multipart_boundary(header[field::content_type])) {
    // No sink and no refusal: this is not a raw upload. handle() covers the other operations and
    // the forms.
    return nullptr;
  }
  if (header.payload_size().value_or(0) > kMaxObjectBytes) return too_large(header);
  auto info = raw_upload_info(header);
  if (!info) return storage_error(header, http::Status::bad_request, "InvalidRequest", info.error());

  // The checks need the database only for a moment: the connection goes back to
  // the pool before the body arrives.
  auto lease = app_.pool.acquire();
  if (!lease) return unavailable(header);
  auto planned = plan_upload(header, t, replace, **lease);
  if (auto* refused = std::get_if<http::Response>(&planned)) return std::move(*refused);
  auto& plan = std::get<UploadPlan>(planned);
  // Both parts of the path are read from the plan here, before the plan is moved into the sink.
  auto file = ObjectFile::create(file_path(plan.bucket, plan.file_id));
  if (!file) return write_failed(header);
  return std::make_unique<UploadSink>(std::move(plan), std::move(*info), std::move(file).value());
}

http::Response Store::finish_upload(const http::Request& header, http::BodySink& sink) const {
  // The router hands back the sink this route's open_upload() made.
  auto& upload = static_cast<UploadSink&>(sink);
  // The flush to the disk can take a while, so it comes before a connection is taken from the
  // pool.
  auto stored = upload.file.finish();
  if (!stored) return write_failed(header);
  auto lease = app_.pool.acquire();
  if (!lease) {
    std::error_code ignored;
    // finish() has given the file its final name, and from then on the ObjectFile no longer
    // removes it. Without this line it would stay behind with no row naming it.
    fs::remove(upload.file.path(), ignored);
    return unavailable(header);
  }
  return record_upload(header, upload.plan, upload.info, *stored, **lease);
}

// Expects the bytes to be complete under their final name already. On success the row takes over
// the file; each failure path removes it before answering, either through discard() or through
// rollback(), which calls it.
http::Response Store::record_upload(const http::Request& req, const UploadPlan& plan,
                                    const UploadInfo& info, const StoredBytes& stored,
                                    db::Connection& conn) const {
  // The same path the ObjectFile was given, rebuilt from the plan.
  const fs::path written = file_path(plan.bucket, plan.file_id);
  auto discard = [&] {
    std::error_code ignored;
    fs::remove(written, ignored);
  };
  const bool service = plan.caller.role == "service_role";
  const std::optional<std::string>& owner = plan.caller.user_id;
  const std::string size = std::to_string(stored.size);

  // A plain upload is one statement: the name is new, or the upload is a
  // duplicate and changes nothing.
  constexpr const char* kInsertObject =
      "INSERT INTO storage.objects (bucket_id, name, owner, file_id, size, mimetype,"
      " cache_control, etag, metadata) VALUES ($1, $2, $3::uuid, $4::uuid, $5::bigint, $6, $7,"
      " $8, $9::jsonb) ON CONFLICT (bucket_id, name) DO NOTHING RETURNING id";
  // In the order of $1 to $9 in the statement above. An object stored by the service role gets no
  // owner.
  const std::vector<std::optional<std::string>> insert_params{
      plan.bucket, plan.name, service ? std::nullopt : owner, plan.file_id, size,
      info.content_type, info.cache_control, stored.etag, info.metadata};
  // "Key" joins bucket and name, so "shop/a.jpg" in "photos" is answered as "photos/shop/a.jpg".
  auto stored_answer = [&](std::string object_id) {
    return http::json_response(req, http::Status::ok,
                               json::object{{"Id", std::move(object_id)},
                                            {"Key", plan.bucket + "/" + plan.name}});
  };
  // There is no look-up beforehand. When two uploads bring the same new name at once, the unique
  // key lets one insert win, and the other one gets no row back.
  if (!plan.upsert) {
    auto inserted = conn.exec_prepared(kInsertObject, insert_params);
    if (!inserted) {
      discard();
      return unavailable(req);
    }
    // No row means that the name was taken, not that the statement failed. The earlier object
    // stays as it was and only the new file goes.
    if (inserted->rows() == 0) {
      discard();
      return storage_error(req, http::Status::conflict, "Duplicate", "The resource already exists");
    }
    return stored_answer(std::string(inserted->value(0, 0)));
  }

  // A replacing write takes the existing row's lock: a new name is inserted; an
  // existing one is replaced when the caller may.
  if (!conn.exec("BEGIN")) {
    discard();
    return unavailable(req);
  }
  // Ends the transaction before the connection returns to the pool, removes the new file and
  // passes the prepared answer through, so a refusal below is one return statement.
  auto rollback = [&](http::Response res) {
    conn.exec("ROLLBACK");
    discard();
    return res;
  };
  // A second replacement of the same object waits here until the first has committed and then
  // reads the file id that the first one set. Each of them thus removes exactly the file it
  // replaced. If there is no row yet, nothing is locked.
  auto existing = conn.exec_params(
      "SELECT id, file_id, owner FROM storage.objects WHERE bucket_id = $1 AND name = $2 FOR UPDATE",
      {plan.bucket, plan.name});
  if (!existing) return rollback(unavailable(req));
  std::string object_id;
  std::optional<std::string> old_file;
  if (existing->rows() == 0) {
    if (plan.replace) {
      return rollback(storage_error(req, http::Status::not_found, "not_found", "Object not found"));
    }
    auto inserted = conn.exec_prepared(kInsertObject, insert_params);
    if (!inserted) return rollback(unavailable(req));
    // Another upload may have created the name after the SELECT above found none. The insert then
    // returns no row, and the caller gets a conflict although it asked for an upsert.
    if (inserted->rows() == 0) {
      return rollback(storage_error(req, http::Status::conflict, "Duplicate",
                                    "The resource already exists"));
    }
    object_id = std::string(inserted->value(0, 0));
  } else {
    object_id = std::string(existing->value(0, 0));
    old_file = std::string(existing->value(0, 1));
    // The service role may replace anything. Others must share a shop with the object's present
    // owner, not merely belong to some shop as writer() demands.
    if (!service) {
      const std::optional<std::string> previous_owner =
          existing->is_null(0, 2) ? std::nullopt : std::optional<std::string>(existing->value(0, 2));
      auto allowed = conn.exec_params("SELECT pos_private.share_a_shop($1::uuid, $2::uuid)",
                                      {previous_owner, owner});
      if (!allowed) return rollback(unavailable(req));
      if (allowed->value(0, 0) != "t") {
        return rollback(storage_error(req, http::Status::forbidden, "Unauthorized",
                                      "new row violates row-level security policy"));
      }
    }
    // Id, owner and creation time stay as they were: a replacement changes the content, not whose
    // object it is. The new file id takes effect for readers with the commit.
    auto updated = conn.exec_params(
        "UPDATE storage.objects SET file_id = $2::uuid, size = $3::bigint, mimetype = $4,"
        " cache_control = $5, etag = $6, metadata = $7::jsonb, updated_at = now()"
        " WHERE id = $1::uuid",
        {object_id, plan.file_id, size, info.content_type, info.cache_control, stored.etag,
         info.metadata});
    if (!updated) return rollback(unavailable(req));
  }
  if (!conn.exec("COMMIT")) {
    discard();
    return unavailable(req);
  }
  // The replaced bytes are no longer named by any row.
  std::error_code ignored;
  // This waits for the commit because a rollback would still need the old file. If the removal
  // fails, a file without a row is left over, but the upload itself has succeeded and is answered
  // so. A newly inserted object has no old file.
  if (old_file) fs::remove(file_path(plan.bucket, *old_file), ignored);
  return stored_answer(std::move(object_id));
}

// With public_only the token is not asked for, and the query's last condition narrows to public
// buckets: $3 = true leaves "b.public OR false". Otherwise $3 = false makes it hold for any
// bucket. An object in a private bucket is answered on the public route like one that does not
// exist.
http::Response Store::download(const http::Request& req, const Target& t, bool public_only) const {
  if (!public_only) {
    auto caller = auth::authenticate(req, app_.keys);
    if (!caller) return storage_error(req, http::Status::unauthorized, "Unauthorized", caller.error());
  }
  auto name = decode_object_name(t.raw_name);
  if (!name) return storage_error(req, http::Status::bad_request, "InvalidKey", name.error());
  auto lease = app_.pool.acquire();
  if (!lease) return unavailable(req);
  // Every bucket of the product is public; a private one is reached only with a token.
  auto row = (*lease)->exec_prepared(
      "SELECT o.file_id, o.mimetype, o.cache_control, o.etag, o.size,"
      " to_char(o.updated_at AT TIME ZONE 'UTC', 'Dy, DD Mon YYYY HH24:MI:SS \"GMT\"')"
      " FROM storage.objects o JOIN storage.buckets b ON b.id = o.bucket_id"
      " WHERE o.bucket_id = $1 AND o.name = $2 AND (b.public OR NOT $3::boolean)",
      {t.bucket, *name, public_only ? "true" : "false"});
  if (!row) return unavailable(req);
  if (row->rows() == 0) {
    return storage_error(req, http::Status::not_found, "not_found", "Object not found");
  }
  // Stored with its quotes, so it can go into the header and be compared with the request's value
  // as it is.
  const std::string etag(row->value(0, 3));
  http::Response res{http::Status::ok, req.version()};
  // The uploader's type is never sent back directly; only what served_type() makes of it reaches
  // the browser.
  const auto served = served_type(row->value(0, 1));
  res.set(field::content_type, served.content_type);
  res.set(field::cache_control, row->value(0, 2));
  res.set(field::etag, etag);
  res.set(field::last_modified, row->value(0, 5));
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Content-Security-Policy", kUploadPolicy);
  const auto query = http::query_of(req);
  // The parameter counts with or without a value and in any position, as in "t=1&download=x.jpg".
  // Its value is not used: the file name below comes from the object's name.
  const bool download_asked = query == "download" || query.rfind("download=", 0) == 0 ||
                              query.find("&download") != std::string_view::npos;
  if (served.attachment || download_asked) {
    const auto slash = name->rfind('/');
    std::string filename = slash == std::string::npos ? *name : name->substr(slash + 1);
    for (auto& c : filename) {
      // A quote or backslash would break the quoted header value, and bytes outside ASCII are
      // replaced one by one: in UTF-8 "é.jpg" becomes "__.jpg". Control characters need no care
      // here, since decode_object_name() refused them.
      if (c == '"' || c == '\\' || static_cast<unsigned char>(c) >= 0x80) c = '_';
    }
    res.set(field::content_disposition, "attachment; filename=\"" + filename + "\"");
  }
  // Comes after the headers are set, so the 304 carries the ETag and cache rules too, and before
  // the file is opened, so an unchanged object costs no file access.
  if (req[field::if_none_match] == etag) {
    res.result(http::Status::not_modified);
    return res;
  }
  if (req.method() == http::bhttp::verb::head) {
    // HEAD takes the length from the row and leaves the file unopened.
    res.content_length(std::stoull(std::string(row->value(0, 4))));
    return res;
  }
  // Sent from the open file: no copy of the photo passes through this process.
  auto file = http::BodyFile::open(file_path(t.bucket, std::string(row->value(0, 0))).c_str());
  // The row was read a moment ago; if a replacement or removal has finished since, the file it
  // named may be gone, and the answer is the same as for a missing object.
  if (!file) return storage_error(req, http::Status::not_found, "not_found", "Object not found");
  res.body().file = std::move(file);
  return res;
}

http::Response Store::info(const http::Request& req, const Target& t) const {
  auto name = decode_object_name(t.raw_name);
  if (!name) return storage_error(req, http::Status::bad_request, "InvalidKey", name.error());
  auto lease = app_.pool.acquire();
  if (!lease) return unavailable(req);
  // kFileObjectJson refers to the table as "o", so a query using it must give storage.objects that
  // alias.
  auto row = (*lease)->exec_params(std::string("SELECT ") + kFileObjectJson +
                                       " FROM storage.objects o WHERE o.bucket_id = $1 AND o.name = $2",
                                   {t.bucket, *name});
  if (!row) return unavailable(req);
  if (row->rows() == 0) {
    return storage_error(req, http::Status::not_found, "not_found", "Object not found");
  }
  // The database has already built the JSON text, which is sent on without being parsed.
  return http::text_response(req, http::Status::ok, std::string(row->value(0, 0)),
                             "application/json; charset=utf-8");
}

// Takes one name from the path or a list from the body. All names are decoded and checked before
// the first query, so a single bad name refuses the request with nothing removed.
http::Response Store::remove(const http::Request& req, const Target& t) const {
  std::vector<std::string> names;
  if (!t.raw_name.empty()) {
    auto name = decode_object_name(t.raw_name);
    if (!name) return storage_error(req, http::Status::bad_request, "InvalidKey", name.error());
    names.push_back(std::move(*name));
  } else {
    boost::system::error_code ec;
    auto body = json::parse(req.body(), ec);
    // Null stands for a failed parse, a body that is no object and a missing member alike; the
    // next test gives all three the same answer.
    const json::value* prefixes = ec || !body.is_object() ? nullptr : body.as_object().if_contains("prefixes");
    if (prefixes == nullptr || !prefixes->is_array()) {
      return storage_error(req, http::Status::bad_request, "InvalidRequest",
                           "The body must name the objects in \"prefixes\"");
    }
    if (prefixes->as_array().size() > kMaxRemovePrefixes) {
      return storage_error(req, http::Status::bad_request, "InvalidRequest",
                           "Too many objects in one request");
    }
    for (const auto& p : prefixes->as_array()) {
      if (!p.is_string()) {
        return storage_error(req, http::Status::bad_request, "InvalidKey", "Object names must be text");
      }
      auto name = decode_object_name(std::string(p.as_string()));
      if (!name) return storage_error(req, http::Status::bad_request, "InvalidKey", name.error());
      names.push_back(std::move(*name));
    }
  }
  auto lease = app_.pool.acquire();
  if (!lease) return unavailable(req);
  auto& conn = **lease;
  auto who = writer(req, conn);
  if (auto* refused = std::get_if<http::Response>(&who)) return std::move(*refused);
  const auto& caller = std::get<auth::Caller>(who);
  const bool service = caller.role == "service_role";

  // Only objects the caller may remove are removed and answered, as row security
  // would have it: someone else's photo is simply not among the results.
  std::string list = "[";
  // The names travel as one JSON array in a single parameter, whatever their number. serialize()
  // adds the quotes and escapes, so a name like a"b.jpg stays one element. An empty list gives
  // "[]", which matches nothing.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += ',';
    list += json::serialize(json::string(names[i]));
  }
  list += ']';
  // One statement deletes the rows and returns what is needed afterwards: the file id to remove
  // the bytes and the JSON for the answer. A name given twice still yields one row.
  auto removed = conn.exec_params(
      std::string("DELETE FROM storage.objects o WHERE o.bucket_id = $1"
                  " AND o.name IN (SELECT jsonb_array_elements_text($2::jsonb))"
                  " AND ($3::boolean OR pos_private.share_a_shop(o.owner, $4::uuid))"
                  " RETURNING o.file_id, ") +
          kFileObjectJson,
      {t.bucket, list, service ? "true" : "false", caller.user_id});
  if (!removed) return unavailable(req);
  std::string answer = "[";
  std::error_code ec;
  for (int i = 0; i < removed->rows(); ++i) {
    // The row is already gone, so a file that cannot be removed is no longer reachable, and the
    // loop goes on with the next one.
    fs::remove(file_path(t.bucket, std::string(removed->value(i, 0))), ec);
    if (i > 0) answer += ',';
    answer += removed->value(i, 1);
  }
  answer += ']';
  return http::text_response(req, http::Status::ok, std::move(answer),
                             "application/json; charset=utf-8");
}

http::Response Store::list(const http::Request& req, const Target& t) const {
  boost::system::error_code ec;
  // An empty body counts as {}, which lists the top level of the bucket with the default values.
  auto body = json::parse(req.body().empty() ? std::string_view("{}") : std::string_view(req.body()), ec);
  if (ec || !body.is_object()) {
    return storage_error(req, http::Status::bad_request, "InvalidRequest", "The body must be a JSON object");
  }
  const auto& o = body.as_object();
  std::string prefix;
  if (const auto* p = o.if_contains("prefix"); p != nullptr && p->is_string()) {
    prefix = std::string(p->as_string());
  }
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  if (!prefix.empty()) {
    auto checked = decode_object_name(prefix);
    if (!checked) return storage_error(req, http::Status::bad_request, "InvalidKey", checked.error());
    // "shop" and "shop/" both end up as "shop/". The slash keeps "shopping/a.jpg" out of the
    // result, which would match a bare "shop".
    prefix = *checked + "/";
  }
  long limit = 100;
  long offset = 0;
  // A value that is not an integer is ignored and the default stays.
  if (const auto* v = o.if_contains("limit"); v != nullptr && v->is_int64()) limit = v->as_int64();
  if (const auto* v = o.if_contains("offset"); v != nullptr && v->is_int64()) offset = v->as_int64();
  // Out-of-range numbers are moved to the nearest bound instead of being refused: a limit of 0
  // becomes 1, 5000 becomes 1000, and an offset of -5 becomes 0.
  limit = std::clamp(limit, 1L, kMaxListLimit);
  offset = std::max(offset, 0L);
  std::string search;
  if (const auto* v = o.if_contains("search"); v != nullptr && v->is_string()) {
    search = std::string(v->as_string());
  }
  // The sort column and order come from a fixed list, never from the request text.
  std::string column = "name";
  std::string order = "ASC";
  if (const auto* s = o.if_contains("sortBy"); s != nullptr && s->is_object()) {
    if (const auto* c = s->as_object().if_contains("column"); c != nullptr && c->is_string()) {
      const std::string_view v = c->as_string();
      // Anything else leaves the sort on the name. The text is put into the query as a column, so
      // a new choice here must also be a column of "entries" below.
      if (v == "created_at" || v == "updated_at" || v == "last_accessed_at") column = std::string(v);
    }
    if (const auto* d = s->as_object().if_contains("order"); d != nullptr && d->is_string()) {
      if (d->as_string() == "desc") order = "DESC";
    }
  }

  auto lease = app_.pool.acquire();
  if (!lease) return unavailable(req);
  auto& conn = **lease;
  // Listing asks the same of a caller as writing does: the service role or a member of a shop.
  auto who = writer(req, conn);
  if (auto* refused = std::get_if<http::Response>(&who)) return std::move(*refused);
  const auto& caller = std::get<auth::Caller>(who);
  const bool service = caller.role == "service_role";

  // Direct children of the prefix: objects, and one folder entry per sub-folder.
  // A caller sees the objects of the people they share a shop with.
  const std::string sql =
      "WITH visible AS ("
      "  SELECT o.*, substr(o.name, length($2) + 1) AS rest FROM storage.objects o"
      "  WHERE o.bucket_id = $1 AND left(o.name, length($2)) = $2"
      "    AND ($3::boolean OR pos_private.share_a_shop(o.owner, $4::uuid))"
      "), entries AS ("
      "  SELECT DISTINCT ON (split_part(rest, '/', 1)) split_part(rest, '/', 1) AS name,"
      "    NULL::uuid AS id, NULL::timestamptz AS created_at, NULL::timestamptz AS updated_at,"
      "    NULL::timestamptz AS last_accessed_at, NULL::json AS metadata"
      "  FROM visible WHERE position('/' in rest) > 0"
      "  UNION ALL"
      "  SELECT rest, o.id, o.created_at, o.updated_at, o.last_accessed_at,"
      "    json_build_object('eTag', o.etag, 'size', o.size, 'mimetype', o.mimetype,"
      "      'cacheControl', o.cache_control, 'lastModified', o.updated_at,"
      "      'contentLength', o.size, 'httpStatusCode', 200)"
      "  FROM visible o WHERE position('/' in rest) = 0"
      ")"
      " SELECT coalesce(json_agg(e ORDER BY e." + column + " " + order + " NULLS FIRST, e.name), '[]')"
      " FROM (SELECT * FROM entries WHERE $5 = '' OR name ILIKE"
      "   replace(replace(replace($5, '\\', '\\\\'), '%', '\\%'), '_', '\\_') || '%'"
      "   ORDER BY " + column + " " + order + " NULLS FIRST, name LIMIT $6::int OFFSET $7::int) e";
  // With the prefix "shop/", "shop/b.jpg" has the rest "b.jpg" and is listed as an object, while
  // all names below "shop/2024/" fold into one entry "2024" with a null id. Search compares the
  // start of an entry's name without regard to case, and its '%' and '_' are escaped to stand for
  // themselves. Limit and offset count folded entries. For the time columns NULLS FIRST puts
  // folders ahead of objects.
  auto rows = conn.exec_params(sql, {t.bucket, prefix, service ? "true" : "false", caller.user_id,
                                     search, std::to_string(limit), std::to_string(offset)});
  if (!rows) return unavailable(req);
  // An aggregate without GROUP BY returns one row even for an empty page, and coalesce turns its
  // null into "[]".
  return http::text_response(req, http::Status::ok, std::string(rows->value(0, 0)),
                             "application/json; charset=utf-8");
}

// Any caller that authenticates may see the buckets; role and shop are not looked at. The owner is
// sent as an empty text rather than read from the table.
http::Response Store::buckets(const http::Request& req, const Target& t) const {
  auto caller = auth::authenticate(req, app_.keys);
  if (!caller) return storage_error(req, http::Status::unauthorized, "Unauthorized", caller.error());
  auto lease = app_.pool.acquire();
  if (!lease) return unavailable(req);
  const std::string shape =
      "json_build_object('id', id, 'name', name, 'owner', '', 'public', public,"
      " 'created_at', created_at, 'updated_at', updated_at)";
  if (t.operation == Operation::list_buckets) {
    // json_agg() over no rows gives null, so coalesce supplies the empty array.
    auto rows = (*lease)->exec("SELECT coalesce(json_agg(" + shape + " ORDER BY id), '[]') FROM storage.buckets");
    if (!rows) return unavailable(req);
    return http::text_response(req, http::Status::ok, std::string(rows->value(0, 0)),
                               "application/json; charset=utf-8");
  }
  auto row = (*lease)->exec_params("SELECT " + shape + " FROM storage.buckets WHERE id = $1", {t.bucket});
  if (!row) return unavailable(req);
  if (row->rows() == 0) {
    return storage_error(req, http::Status::not_found, "Bucket not found", "Bucket not found");
  }
  return http::text_response(req, http::Status::ok, std::string(row->value(0, 0)),
                             "application/json; charset=utf-8");
}

// Splits "a/b/c" into "a" and "b/c".
std::pair<std::string_view, std::string_view> first_segment(std::string_view path) {
  const auto slash = path.find('/');
  // "a" and "a/" both give an empty second part, so callers cannot tell them apart. The views
  // point into the path passed in.
  if (slash == std::string_view::npos) return {path, {}};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

// Only splits the path and picks the operation; decoding and checking the name is left to the
// operations. A request that fits no pattern returns with the operation still at its default. The
// reserved words after "object" are tested before the general forms, so their order decides how an
// ambiguous path is read.
Target parse_target(std::string_view method, std::string_view path) {
  Target t;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  auto [head, rest] = first_segment(path);
  if (head == "bucket") {
    if (method != "GET") return t;
    if (rest.empty()) {
      t.operation = Operation::list_buckets;
    } else {
      t.operation = Operation::get_bucket;
      t.bucket = std::string(rest);
    }
    return t;
  }
  if (head != "object") return t;
  auto [first, after] = first_segment(rest);
  const bool read = method == "GET" || method == "HEAD";
  auto take = [&](Operation op, std::string_view bucket_and_name) {
    auto [bucket, name] = first_segment(bucket_and_name);
    t.bucket = std::string(bucket);
    t.raw_name = std::string(name);
    // The operation is set only when both a bucket and a name are there, so "object/photos" is no
    // download. The name keeps its slashes and percent signs: "photos/a/b%20c.jpg" gives "photos"
    // and "a/b%20c.jpg".
    if (!t.bucket.empty() && !t.raw_name.empty()) t.operation = op;
    return t;
  };
  if (first == "public" && read) return take(Operation::download_public, after);
  if (first == "authenticated" && read) return take(Operation::download, after);
  if (first == "info" && method == "GET") {
    auto [kind, tail] = first_segment(after);
    // "info/public/photos/a.jpg" and "info/photos/a.jpg" mean the same object. The price is that a
    // bucket called "public" or "authenticated" cannot be named in the short form.
    if (kind == "public" || kind == "authenticated") return take(Operation::info, tail);
    return take(Operation::info, after);
  }
  // Only a single segment after "list" is a listing. With a further slash, as in
  // "object/list/photos/a.jpg", the request falls through to the POST case and uploads into a
  // bucket called "list".
  if (first == "list" && method == "POST" && !after.empty() && after.find('/') == std::string_view::npos) {
    t.operation = Operation::list;
    t.bucket = std::string(after);
    return t;
  }
  // No name in the path means that the names are in the body. raw_name stays empty, which is how
  // remove() tells the two forms apart. This test has to precede the next one, where take() would
  // not set an operation without a name.
  if (method == "DELETE" && after.empty()) {
    t.operation = Operation::remove;
    t.bucket = std::string(first);
    return t;
  }
  if (method == "DELETE") return take(Operation::remove, rest);
  if (method == "POST") return take(Operation::upload, rest);
  if (method == "PUT") return take(Operation::replace, rest);
  // A read without a reserved word is treated like "authenticated": it needs a token.
  if (read) return take(Operation::download, rest);
  return t;
}

void register_routes(app::App& app, http::Router& router) {
  // The three handlers share this one Store, and their copies of the pointer keep it alive for as
  // long as the router holds them. The App is only referenced and must live at least that long.
  auto store = std::make_shared<Store>(app);
  router.add({"storage", "*", "/storage/v1/",
              [store](const http::Request& req) { return store->handle(req); },
              [store](const http::Request& header) { return store->open_upload(header); },
              [store](const http::Request& header, http::BodySink& sink) {
                return store->finish_upload(header, sink);
              }});
}

}  // namespace tillora::storage
