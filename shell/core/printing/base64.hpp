#pragma once
// Strict standard Base64 (RFC 4648 alphabet, canonical "=" padding).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/result.hpp"

namespace tillora::shell::printing {

// Decodes `text`; any character outside the alphabet (white space too),
// a wrong length, misplaced padding or non-zero trailing bits is an error.
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

std::string encode_base64(const std::vector<std::uint8_t>& bytes);

}  // namespace tillora::shell::printing
