#pragma once
// Text that PostgreSQL reads as a uuid in its canonical form
// (8-4-4-4-12 hex digits). Checked before such text is cast in SQL, so that
// one bad value cannot fail a whole statement.
#include <cctype>
#include <string_view>

namespace tillora::db {

inline bool is_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

}  // namespace tillora::db
