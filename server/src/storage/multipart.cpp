/*
 * Splits a multipart/form-data body into its parts. The caller first gets the boundary from the
 * Content-Type header with multipart_boundary, then hands it with the body to parse_multipart,
 * which walks from delimiter to delimiter. Both read header parameters through header_param. Any
 * malformed piece fails the whole parse, so no partial list is returned.
 */
#include "server/src/storage/multipart.hpp"

#include <algorithm>
#include <cctype>

namespace tillora::storage {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           // tolower is undefined for negative values, hence the unsigned char parameters.
           return std::tolower(x) == std::tolower(y);
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The value of `key` among the ';'-separated parameters of a header value.
// Quoted values may contain ';'; backslash escapes are honoured.
bool header_param(std::string_view value, std::string_view key, std::string& out) {
  // The text before the first ';' is the main value, such as form-data, and is skipped.
  std::size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    const auto eq = value.find('=', i);
    if (eq == std::string_view::npos) return false;
    const auto name = trim(value.substr(i, eq - i));
    std::size_t j = eq + 1;
    std::string v;
    if (j < value.size() && value[j] == '"') {
      ++j;
      while (j < value.size() && value[j] != '"') {
        // A backslash is dropped and the character after it is taken as it is, so "a\"b" gives
        // a"b.
        if (value[j] == '\\' && j + 1 < value.size()) ++j;
        v += value[j++];
      }
      if (j < value.size()) ++j;  // closing quote
      // Searching from behind the closing quote keeps a ';' inside the quotes from splitting the
      // value.
      const auto next = value.find(';', j);
      i = next;
    } else {
      const auto next = value.find(';', j);
      v = std::string(trim(value.substr(j, next == std::string_view::npos ? next : next - j)));
      i = next;
    }
    // The first match wins; when nothing matches, out is left untouched.
    if (iequals(name, key)) {
      out = std::move(v);
      return true;
    }
  }
  return false;
}

}  // namespace

Result<std::string> multipart_boundary(std::string_view content_type) {
  const auto semi = content_type.find(';');
  if (!iequals(trim(content_type.substr(0, semi)), "multipart/form-data")) {
    return Error{"not a multipart/form-data body"};
  }
  std::string boundary;
  // An empty boundary would reduce the delimiter to "--", which ordinary content can contain.
  if (!header_param(content_type, "boundary", boundary) || boundary.empty() ||
      boundary.size() > 70) {
    return Error{"the multipart body has no valid boundary"};
  }
  return boundary;
}

Result<std::vector<FormPart>> parse_multipart(std::string_view body, std::string_view boundary) {
  const std::string delimiter = "--" + std::string(boundary);
  std::vector<FormPart> parts;
  // Text before the first delimiter is ignored. This search has no leading line break because the
  // delimiter may open the body.
  auto pos = body.find(delimiter);
  if (pos == std::string_view::npos) return Error{"the multipart body has no parts"};
  pos += delimiter.size();
  for (;;) {
    // pos is at most the body's length, so substr cannot throw; a body that ends here gives a
    // short view and fails the next check.
    if (body.substr(pos, 2) == "--") return parts;  // closing delimiter
    if (body.substr(pos, 2) != "\r\n") return Error{"malformed multipart delimiter"};
    pos += 2;
    const auto headers_end = body.find("\r\n\r\n", pos);
    if (headers_end == std::string_view::npos) return Error{"malformed multipart headers"};
    FormPart part;
    bool has_disposition = false;
    std::string_view headers = body.substr(pos, headers_end - pos);
    while (!headers.empty()) {
      const auto eol = headers.find("\r\n");
      const auto line = headers.substr(0, eol);
      headers = eol == std::string_view::npos ? std::string_view{} : headers.substr(eol + 2);
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) return Error{"malformed multipart header"};
      const auto name = trim(line.substr(0, colon));
      const auto value = trim(line.substr(colon + 1));
      if (iequals(name, "content-disposition")) {
        has_disposition = true;
        header_param(value, "name", part.name);
        // The mere presence of a filename marks a file, even when it is empty.
        part.is_file = header_param(value, "filename", part.filename);
      } else if (iequals(name, "content-type")) {
        part.content_type = std::string(value);
      }
    }
    if (!has_disposition) return Error{"a multipart part has no Content-Disposition"};
    const auto content_start = headers_end + 4;
    // The line break before a delimiter belongs to the delimiter, so it is not part of the
    // content.
    const std::string next = "\r\n" + delimiter;
    const auto content_end = body.find(next, content_start);
    if (content_end == std::string_view::npos) return Error{"the multipart body is cut short"};
    part.body = body.substr(content_start, content_end - content_start);
    // Checked before adding, so exactly kMaxFormParts parts still pass and one more fails.
    if (parts.size() == kMaxFormParts) return Error{"too many parts in the multipart body"};
    parts.push_back(std::move(part));
    // Leaves pos just behind the delimiter, where the top of the loop expects it.
    pos = content_end + next.size();
  }
}

}  // namespace tillora::storage
