#pragma once
// Text helpers for reading system command output the way the printer code
// expects: lossy UTF-8, Unicode white-space trimming, line splitting.

#include <string>
#include <string_view>
#include <vector>

namespace tillora::shell::process {

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Removes leading and trailing white space (ASCII and Unicode White_Space).
std::string_view trim(std::string_view text);
std::string_view trim_end(std::string_view text);

// Splits at "\n"; a line ending in "\r" loses it; no empty last line after a
// final "\n".
std::vector<std::string_view> split_lines(std::string_view text);

// ASCII lower case (the needles searched for are all ASCII).
std::string to_lower(std::string_view text);

bool contains(std::string_view haystack, std::string_view needle);

}  // namespace tillora::shell::process
