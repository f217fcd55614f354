// The configuration loader on arbitrary text: it answers with a Config or an
// error naming a line, never a crash, and a loaded Config keeps its rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "connector/exporter/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  result::Result<exporter::Config> config = exporter::ParseConfig(text);
  if (!config) {
    if (config.error().message().empty()) std::abort();
    return 0;
  }
  std::set<std::string> hosts;
  for (const exporter::TargetConfig& target : config->targets) {
    if (target.host.empty() || !hosts.insert(target.host).second) std::abort();
    if (target.critical > target.low || target.low > 100 || target.critical < 0) std::abort();
    if (target.timeout.count() <= 0 || target.workHoursPeriod.count() <= 0) std::abort();
  }
  return 0;
}
