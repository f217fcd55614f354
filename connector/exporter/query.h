// The query strings and path segments of the service's requests, parsed
// strictly: a malformed one is refused rather than guessed at. Pure; any
// thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/result/result.h"

namespace exporter {

// The most bytes of a query string or a path the service reads.
inline constexpr size_t kMaxQueryBytes = 2048;

// Percent-decodes text ("+" is a blank in a query). Fails on "%" not
// followed by two hex digits, and on a decoded NUL or control byte.
result::Result<std::string> PercentDecode(std::string_view text, bool plus_is_space);

// "a=1&b=two" into its pairs in order; an empty text has none. Fails with
// "malformed query string" (and why) on a bad escape, an empty name or a
// text longer than kMaxQueryBytes.
result::Result<std::vector<std::pair<std::string, std::string>>> ParseQuery(std::string_view query);

// Whether text may name a printer: 1 to 253 bytes of letters, digits, ".",
// "-", "_" and ":" (IPv6), not starting with "-".
bool ValidHostText(std::string_view text);

// The target of "/probe?target=HOST" from the query (the part after "?"):
// exactly one target parameter holding a valid host text; other parameters
// are refused as unknown.
result::Result<std::string> ParseProbeQuery(std::string_view query);

}  // namespace exporter
