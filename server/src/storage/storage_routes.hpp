#pragma once
// File storage at /storage/v1, as the backend client library speaks it:
// uploads (raw or multipart), public and signed-in downloads, object info,
// removal and listing, and the bucket catalogue.
#include <string>
#include <string_view>

#include "server/src/app/app.hpp"
#include "server/src/http/router.hpp"

namespace tillora::storage {

// What a request under /storage/v1 asks for, read from its method and path.
enum class Operation {
  upload,        // POST   /object/{bucket}/{name}
  replace,       // PUT    /object/{bucket}/{name}
  download,      // GET    /object/{bucket}/{name}, /object/authenticated/…
  download_public,  // GET /object/public/{bucket}/{name}
  info,          // GET    /object/info[/public|/authenticated]/{bucket}/{name}
  remove,        // DELETE /object/{bucket} with {prefixes}, or /object/{bucket}/{name}
  list,          // POST   /object/list/{bucket}
  list_buckets,  // GET    /bucket
  get_bucket,    // GET    /bucket/{id}
  unknown,
};

struct Target {
  Operation operation = Operation::unknown;
  std::string bucket;
  std::string raw_name;  // still percent-encoded
};

// Reads the operation from the method and the path after "/storage/v1".
Target parse_target(std::string_view method, std::string_view path);

// Where the bytes of the data directory's objects live.
inline constexpr std::string_view kStorageFolder = "storage";

void register_routes(app::App& app, http::Router& router);

}  // namespace tillora::storage
