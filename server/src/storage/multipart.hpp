#pragma once
// multipart/form-data bodies, as browsers send a FormData upload.
#include <string>
#include <string_view>
#include <vector>

#include "server/src/error/result.hpp"

namespace tillora::storage {

struct FormPart {
  std::string name;          // the form field's name (may be empty)
  std::string filename;      // present for file parts
  std::string content_type;  // the part's own Content-Type, or empty
  bool is_file = false;
  std::string_view body;     // points into the parsed body
};

// Most parts a form may carry: an upload has two or three.
inline constexpr std::size_t kMaxFormParts = 16;

// The boundary parameter of a multipart/form-data Content-Type, or an error.
Result<std::string> multipart_boundary(std::string_view content_type);

// Splits the body into its parts. The body must outlive the parts.
Result<std::vector<FormPart>> parse_multipart(std::string_view body, std::string_view boundary);

}  // namespace tillora::storage
