// Texts that come from devices on their way into a page or a metric: bytes
// that are not well-formed UTF-8 (a printer in Latin-1) become U+FFFD, so
// every renderer emits valid UTF-8. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "utils/utf8/utf8.h"

namespace exporter {

inline std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t code_point = 0;
    const size_t length = utf8::Decode(text, pos, code_point);
    if (length == 0) {
      out += "\xef\xbf\xbd";
      ++pos;
    } else {
      out.append(text.substr(pos, length));
      pos += length;
    }
  }
  return out;
}

}  // namespace exporter
