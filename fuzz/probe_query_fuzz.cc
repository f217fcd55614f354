// The parsing of /probe query strings on arbitrary bytes: a target it
// accepts is always a plain host text, and a failure always says why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "connector/exporter/query.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view query(reinterpret_cast<const char*>(data), size);
  result::Result<std::string> target = exporter::ParseProbeQuery(query);
  if (target) {
    if (!exporter::ValidHostText(*target)) std::abort();
  } else if (target.error().message().empty()) {
    std::abort();
  }
  auto pairs = exporter::ParseQuery(query);
  if (pairs) {
    for (const auto& [name, value] : *pairs) {
      if (name.empty()) std::abort();
      for (char c : name + value) {
        if (static_cast<unsigned char>(c) < 0x20) std::abort();
      }
    }
  }
  return 0;
}
