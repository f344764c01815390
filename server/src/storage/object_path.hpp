#pragma once
// Object names of the file store: what a request may name, and how a stored
// object is served back without letting an upload act as a page.
#include <string>
#include <string_view>

#include "server/src/error/result.hpp"

namespace tillora::storage {

// Longest object name accepted, in bytes, and longest single segment.
inline constexpr std::size_t kMaxObjectNameBytes = 1024;
inline constexpr std::size_t kMaxSegmentBytes = 255;

// Percent-decodes a request's object name and checks it: relative, no empty,
// "." or ".." segment, no backslash, no control character, valid bounds.
Result<std::string> decode_object_name(std::string_view raw);

// Whether a bucket id is well formed (lower-case letters, digits, '-', '_').
bool is_bucket_id(std::string_view id);

// How a stored object is served: the type sent and whether it must be a
// download. Only images and plain text are shown inline; HTML, scripts and
// anything unknown go out as an attachment of type application/octet-stream.
struct ServedType {
  std::string content_type;
  bool attachment;
};
ServedType served_type(std::string_view stored_type);

}  // namespace tillora::storage
