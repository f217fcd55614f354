/*
 * Parses the query strings and host text of the HTTP routes. PercentDecode turns %XX escapes into
 * bytes, and + into a space when asked, and refuses control characters. ParseQuery splits on & and
 * = and decodes each side, and ParseProbeQuery accepts exactly one target parameter whose decoded
 * value passes ValidHostText.
 */
#include "connector/exporter/query.h"

#include <cctype>

#include <fmt/format.h>

namespace exporter {

namespace {

// Returns -1 for a character that is not a hex digit.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

result::Result<std::string> PercentDecode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: for "%4" (size 2), i + 2 is 2, which is not below 2,
      // so it is refused.
      if (i + 2 >= text.size()) return result::Error("a \"%\" without two hex digits");
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high < 0 || low < 0) return result::Error("a \"%\" without two hex digits");
      c = static_cast<char>(high * 16 + low);
      i += 2;
    } else if (c == '+' && plus_is_space) {
      c = ' ';
    }
    // The check runs after decoding, so %0A is refused just like a raw control byte, while bytes
    // 0x80 and above pass.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return result::Error("a control character");
    out += c;
  }
  return out;
}

result::Result<std::vector<std::pair<std::string, std::string>>> ParseQuery(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // The length limit applies to the raw text, before any splitting or decoding.
  if (query.size() > kMaxQueryBytes) return result::Error("malformed query string: too long");
  size_t start = 0;
  while (start < query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view part = query.substr(start, end - start);
    // start moves past the & even at the last part, where it becomes size + 1 and ends the loop.
    start = end + 1;
    if (part.empty()) continue;  // "a=1&&b=2" and a trailing "&" are harmless
    const size_t eq = part.find('=');
    // With no =, substr(0, npos) takes the whole part as the name and the value is empty: "a"
    // gives ("a", "").
    result::Result<std::string> name = PercentDecode(part.substr(0, eq), true);
    if (!name) return result::Error("malformed query string: " + name.error().message());
    // A part such as "=1" has an empty name and fails the whole query.
    if (name->empty()) return result::Error("malformed query string: a parameter without name");
    result::Result<std::string> value =
        eq == std::string_view::npos ? result::Result<std::string>(std::string()) : PercentDecode(part.substr(eq + 1), true);
    if (!value) return result::Error("malformed query string: " + value.error().message());
    pairs.emplace_back(std::move(*name), std::move(*value));
  }
  return pairs;
}

bool ValidHostText(std::string_view text) {
  // 253 is the longest DNS name, and a leading - is refused. Colons let IPv6 addresses through,
  // but brackets and % are not allowed.
  if (text.empty() || text.size() > 253 || text[0] == '-') return false;
  for (char c : text) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == ':')) return false;
  }
  return true;
}

result::Result<std::string> ParseProbeQuery(std::string_view query) {
  auto pairs = ParseQuery(query);
  if (!pairs) return pairs.error();
  std::string target;
  int count = 0;
  for (const auto& [name, value] : *pairs) {
    // Any other parameter fails the whole query; its name is cut to 64 characters in the message.
    if (name != "target") return result::Error(fmt::format("unknown parameter \"{}\"", name.substr(0, 64)));
    target = value;
    ++count;
  }
  if (count == 0) return result::Error("missing parameter \"target\"");
  // A target given twice fails even when both values are the same.
  if (count > 1) return result::Error("parameter \"target\" given more than once");
  if (!ValidHostText(target)) return result::Error("\"target\" is not a host name or address");
  return target;
}

}  // namespace exporter
