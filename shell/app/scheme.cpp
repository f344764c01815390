/*
 * Answers the web view's requests for the app scheme from the asset store. Registration passes the
 * store pointer to WebKit, which hands it back on each request; the handler checks the origin,
 * looks the path up and sends the bytes with a status and content type. Decompressed memory moves
 * from the store's buffer to a GBytes that frees it after use.
 */
#include "shell/app/scheme.hpp"

#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/core/config/app_config.hpp"

namespace tillora::shell::app {
namespace {

// GLib frees with free() here: the buffer came from malloc.
void free_malloced(gpointer data) { std::free(data); }

// Takes over the caller's reference to body and drops it at the end. The stream, response and
// request hold their own references, so the local ones can be released at once.
void finish(WebKitURISchemeRequest* request, int status, std::string_view mime, GBytes* body) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  const std::string type(mime);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

void on_request(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto* store = static_cast<const assets::AssetStore*>(user_data);
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  // Only tillora://localhost/… is ours; any other host is not found.
  const std::string origin = std::string(config::kAppOrigin) + "/";
  // The prefix includes the final slash, so a host that merely begins with "localhost" does not
  // match.
  if (!uri || std::strncmp(uri, origin.c_str(), origin.size()) != 0 || !path) {
    finish(request, 404, "text/plain", g_bytes_new_static("", 0));
    return;
  }
  auto served = assets::serve(*store, path);
  if (!served) {
    finish(request, 404, "text/plain", g_bytes_new_static("", 0));
    return;
  }
  // The web view takes the decompressed memory over; no copy.
  const std::size_t size = served->bytes.size();
  // The size has to be read before this call, since release() resets it to 0. From here only the
  // GBytes may free the memory.
  std::uint8_t* data = served->bytes.release();
  GBytes* body = g_bytes_new_with_free_func(data, size, free_malloced, data);
  finish(request, 200, served->mime_type, body);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const assets::AssetStore* store) {
  const std::string scheme(config::kAppScheme);
  // The cast only fits the untyped user data; on_request reads the store as const. No destroy
  // callback is given because the store is not owned here.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request,
                                         const_cast<assets::AssetStore*>(store), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace tillora::shell::app
