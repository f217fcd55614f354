#include "utils/snmp/snmp.h"

#include <string_view>

#include <fmt/format.h>

namespace snmp {

const std::map<std::string, uint8_t>& ValueTypeNames() {
  static const std::map<std::string, uint8_t> names = {
      {"EndOfContents", kEndOfContents},
      {"UnknownType", kEndOfContents},
      {"Boolean", kBoolean},
      {"Integer", kInteger},
      {"BitString", kBitString},
      {"OctetString", kOctetString},
      {"Null", kNull},
      {"ObjectIdentifier", kObjectIdentifier},
      {"ObjectDescription", kObjectDescription},
      {"IPAddress", kIPAddress},
      {"Counter32", kCounter32},
      {"Gauge32", kGauge32},
      {"TimeTicks", kTimeTicks},
      {"Opaque", kOpaque},
      {"NsapAddress", kNsapAddress},
      {"Counter64", kCounter64},
      {"Uinteger32", kUinteger32},
      {"NoSuchObject", kNoSuchObject},
      {"NoSuchInstance", kNoSuchInstance},
      {"EndOfMibView", kEndOfMibView},
  };
  return names;
}

namespace {

// Splits ".1.3.6" into its arcs; a part that is not a number counts as 0 so
// that the order stays total for any text.
std::vector<uint64_t> Arcs(std::string_view oid) {
  std::vector<uint64_t> arcs;
  size_t i = 0;
  if (!oid.empty() && oid[0] == '.') i = 1;
  while (i <= oid.size()) {
    size_t end = oid.find('.', i);
    if (end == std::string_view::npos) end = oid.size();
    uint64_t arc = 0;
    for (size_t k = i; k < end; ++k) {
      char c = oid[k];
      if (c >= '0' && c <= '9') arc = arc * 10 + static_cast<uint64_t>(c - '0');
    }
    if (end > i) arcs.push_back(arc);
    i = end + 1;
  }
  return arcs;
}

bool IsException(uint8_t type) {
  return type == kNoSuchObject || type == kNoSuchInstance || type == kEndOfMibView;
}

}  // namespace

bool OidLess(const std::string& a, const std::string& b) { return Arcs(a) < Arcs(b); }

result::Result<std::vector<SnmpVariable>> Walk(SnmpOperations& session, const std::string& root) {
  std::string base = root;
  if (base.empty() || base == ".") base = ".1.3.6.1.2.1";
  if (base[0] != '.') base = "." + base;
  const std::string prefix = base + ".";

  std::vector<SnmpVariable> found;
  std::string current = base;
  bool first_response = true;
  for (;;) {
    auto response = session.GetNext({current});
    if (!response) return response.error();
    const auto& variables = response->variables;
    if (variables.empty() || response->error_status == kErrorStatusNoSuchName) return found;
    // An answer must bind exactly what was asked for: extra bindings would
    // be taken for more rows.
    if (variables.size() > 1) {
      return result::Error(fmt::format("more variables than requested: {} in the answer for {}", variables.size(),
                                       current));
    }

    const SnmpVariable& variable = variables.front();
    if (IsException(variable.type)) return found;
    if (variable.name.compare(0, prefix.size(), prefix) != 0) {
      if (first_response) {
        // The root is a leaf: it is its own subtree.
        auto leaf = session.Get({base});
        if (!leaf) return leaf.error();
        return std::move(leaf->variables);
      }
      return found;
    }
    // Each name must come after the one before it: a device that answers
    // the same OID, or one that goes back, would keep the walk going for
    // ever or repeat rows.
    if (!OidLess(current, variable.name)) {
      return result::Error(fmt::format("OID not increasing: {} (requested {})", variable.name, current));
    }
    if (found.size() == kMaxWalkVariables) {
      return result::Error(
          fmt::format("walk of {} stopped: more than {} variables in the subtree", base, kMaxWalkVariables));
    }
    found.push_back(variable);
    first_response = false;
    current = found.back().name;
  }
}

}  // namespace snmp
