#include "utils/snmp/snmp.h"

#include <algorithm>
#include <optional>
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

std::string WalkBase(const std::string& root) {
  std::string base = root;
  if (base.empty() || base == ".") base = ".1.3.6.1.2.1";
  if (base[0] != '.') base = "." + base;
  return base;
}

// One column of WalkColumns while it is walked.
struct ColumnWalk {
  std::string base;
  std::string prefix;
  std::string current;
  std::vector<SnmpVariable> found;
  std::optional<result::Error> error;
  bool done = false;
  bool leaf = false;  // the first answer lay outside: the root is asked for with Get
};

// Takes one variable answered for column; ends the column where Walk would.
void TakeColumnVariable(ColumnWalk& column, const SnmpVariable& variable) {
  if (IsException(variable.type)) {
    column.done = true;
    return;
  }
  if (variable.name.compare(0, column.prefix.size(), column.prefix) != 0) {
    column.done = true;
    column.leaf = column.found.empty();
    return;
  }
  if (!OidLess(column.current, variable.name)) {
    column.error = result::Error(fmt::format("OID not increasing: {} (requested {})", variable.name, column.current));
    column.done = true;
    return;
  }
  if (column.found.size() == kMaxWalkVariables) {
    column.error = result::Error(
        fmt::format("walk of {} stopped: more than {} variables in the subtree", column.base, kMaxWalkVariables));
    column.done = true;
    return;
  }
  column.found.push_back(variable);
  column.current = variable.name;
}

// Asks for the roots of the leaf columns with Get, several in one request
// when leaves_together, as Walk asks for a leaf.
void GetLeaves(SnmpOperations& session, std::vector<ColumnWalk*>& leaves, bool leaves_together) {
  if (leaves_together) {
    for (size_t start = 0; start < leaves.size(); start += kMaxOidsPerRequest) {
      size_t end = std::min(leaves.size(), start + kMaxOidsPerRequest);
      std::vector<std::string> oids;
      for (size_t i = start; i < end; ++i) oids.push_back(leaves[i]->base);
      auto answer = session.Get(oids);
      if (!answer) {
        for (size_t i = start; i < end; ++i) leaves[i]->error = answer.error();
        continue;
      }
      // Only a plain answer with one variable per OID is shared out; any
      // other is asked for again one OID at a time.
      if (answer->error_status != 0 || answer->variables.size() != oids.size()) continue;
      for (size_t i = start; i < end; ++i) {
        leaves[i]->found = {answer->variables[i - start]};
        leaves[i]->leaf = false;
      }
    }
  }
  for (ColumnWalk* column : leaves) {
    if (!column->leaf || column->error) continue;
    auto answer = session.Get({column->base});
    if (!answer) {
      column->error = answer.error();
      continue;
    }
    column->found = std::move(answer->variables);
  }
}

}  // namespace

bool OidLess(const std::string& a, const std::string& b) { return Arcs(a) < Arcs(b); }

result::Result<std::vector<SnmpVariable>> Walk(SnmpOperations& session, const std::string& root) {
  const std::string base = WalkBase(root);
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

result::Result<std::vector<ColumnResult>> WalkColumns(SnmpOperations& session, const std::vector<std::string>& roots,
                                                      ColumnRequests requests, int max_repetitions) {
  BulkSize size{max_repetitions, kMaxOidsPerRequest};
  return WalkColumns(session, roots, requests, size);
}

result::Result<std::vector<ColumnResult>> WalkColumns(SnmpOperations& session, const std::vector<std::string>& roots,
                                                      ColumnRequests requests, BulkSize& size) {
  const bool bulk = requests == ColumnRequests::kGetBulk;
  size.repetitions = std::max(size.repetitions, 1);
  size.columns = std::clamp<size_t>(size.columns, 1, kMaxOidsPerRequest);
  std::vector<ColumnWalk> columns(roots.size());
  for (size_t i = 0; i < roots.size(); ++i) {
    columns[i].base = WalkBase(roots[i]);
    columns[i].prefix = columns[i].base + ".";
    columns[i].current = columns[i].base;
  }

  for (;;) {
    const size_t most_columns = bulk ? size.columns : kMaxOidsPerRequest;
    std::vector<size_t> active;
    for (size_t i = 0; i < columns.size() && active.size() < most_columns; ++i) {
      if (!columns[i].done) active.push_back(i);
    }
    if (active.empty()) break;
    std::vector<std::string> oids;
    oids.reserve(active.size());
    for (size_t i : active) oids.push_back(columns[i].current);

    auto response = bulk ? session.GetBulk(0, size.repetitions, oids) : session.GetNext(oids);
    if (!response) return response.error();
    const size_t asked = active.size();
    if (bulk && response->error_status == kErrorStatusTooBig && (size.repetitions > 1 || asked > 1)) {
      // The agent would not truncate the answer to fit its message size:
      // fewer rows first, then fewer columns once a single row is too big.
      if (size.repetitions > 1) {
        size.repetitions /= 2;
      } else {
        size.columns = asked / 2;
      }
      continue;
    }
    if (!bulk && response->error_status == kErrorStatusNoSuchName) {
      // An SNMPv1 agent names the variable beyond its MIB; the other columns
      // are asked for again without it.
      const int index = response->error_index;
      if (index >= 1 && static_cast<size_t>(index) <= asked) {
        columns[active[static_cast<size_t>(index) - 1]].done = true;
      } else {
        for (size_t i : active) columns[i].done = true;
      }
      continue;
    }
    const auto& variables = response->variables;
    if (response->error_status != 0) {
      return result::Error(fmt::format("error status {} in the answer for {}", response->error_status, oids.front()));
    }
    if (variables.empty()) return result::Error(fmt::format("no variable in the answer for {}", oids.front()));
    const size_t most = bulk ? asked * static_cast<size_t>(size.repetitions) : asked;
    if (variables.size() > most) {
      return result::Error(
          fmt::format("more variables than requested: {} in the answer for {}", variables.size(), oids.front()));
    }
    for (size_t k = 0; k < variables.size(); ++k) {
      ColumnWalk& column = columns[active[k % asked]];
      if (!column.done) TakeColumnVariable(column, variables[k]);
    }
  }

  std::vector<ColumnWalk*> leaves;
  for (ColumnWalk& column : columns) {
    if (column.leaf && !column.error) leaves.push_back(&column);
  }
  GetLeaves(session, leaves, bulk);

  std::vector<ColumnResult> results;
  results.reserve(columns.size());
  for (ColumnWalk& column : columns) {
    if (column.error) {
      results.emplace_back(*column.error);
    } else {
      results.emplace_back(std::move(column.found));
    }
  }
  return results;
}

}  // namespace snmp
