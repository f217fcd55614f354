#include "connector/snmpcollector/tables/tables.h"

#include <algorithm>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <re2/re2.h>

#include "qxlog/qxlog.h"

namespace tables {

namespace {

// A whole definition: keywords in any letter case, the id between double
// quotes (group 1), then two or more column bindings run together (group 2).
// RE2 takes a brace that starts no repetition as a literal brace.
const RE2& definitionPattern() {
  static const RE2 pattern(
      R"re(^\s*<(?i:table\s+id)\s*=\s*"([\w\s-]+)"((?:\s*[\w-]+\s*=\s*{[\d.]+}){2,})\s*>\s*$)re");
  return pattern;
}

// One column binding: name (group 1) and OID (group 2).
const RE2& columnPattern() {
  static const RE2 pattern(R"re(([\w-]+)\s*=\s*{([\d.]+)})re");
  return pattern;
}

// A value in its default text form; "<nil>" when there is none.
std::string valueText(const snmp::Value& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return "<nil>";
        } else if constexpr (std::is_same_v<T, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<T, snmp::Text>) {
          return v.text;
        } else {
          return fmt::format("{}", v);
        }
      },
      value);
}

// Converts one binding to its text; nothing for a binding that is skipped.
std::optional<std::string> convert(const snmp::SnmpVariable& variable, const std::string& ip) {
  const int type = variable.type;
  switch (variable.type) {
    case snmp::kInteger:
    case snmp::kCounter32:
      if (const auto* i = std::get_if<int64_t>(&variable.value)) return fmt::format("{}", *i);
      if (const auto* u = std::get_if<uint64_t>(&variable.value)) return fmt::format("{}", *u);
      qxlog::Devf("IP={} OID={}: Ignore unsupported integer type: Ans1BER={} val={}", ip, variable.name, type,
                  valueText(variable.value));
      return std::nullopt;
    case snmp::kOctetString:
      if (const auto* s = std::get_if<std::string>(&variable.value)) return *s;
      if (const auto* t = std::get_if<snmp::Text>(&variable.value)) return t->text;
      // An OCTET STRING always arrives as bytes; anything else is a session
      // fault, skipped like an unsupported value.
      qxlog::Devf("IP={} OID={}: Ignore unsupported PDU type: Ans1BER={}", ip, variable.name, type);
      return std::nullopt;
    case snmp::kNoSuchObject:
    case snmp::kNoSuchInstance:
      qxlog::Devf("IP={}: No such OID: {}", ip, variable.name);
      return std::nullopt;
    default:
      qxlog::Devf("IP={} OID={}: Ignore unsupported PDU type: Ans1BER={}", ip, variable.name, type);
      return std::nullopt;
  }
}

// Stores the texts of one walked column, as the column-by-column fetch does.
void storeColumn(tableColumn& table, const std::string& table_id, const std::string& column, const std::string& oid,
                 const std::vector<snmp::SnmpVariable>& walked, const std::string& ip) {
  if (walked.empty()) {
    qxlog::Devf("IP={} OID={}: Empty table column: table='{}', col='{}'", ip, oid, table_id, column);
    return;
  }
  std::vector<std::string> texts;
  texts.reserve(walked.size());
  for (const auto& variable : walked) {
    if (auto text = convert(variable, ip)) texts.push_back(std::move(*text));
  }
  table[column] = std::move(texts);
}

// Walks the columns of one table one by one; whether any walk got an answer.
bool walkTable(snmp::SnmpOperations& snmp, const std::string& ip, const std::string& table_id,
               const tableColOID& columns, tableColumn& table) {
  bool answered = false;
  for (const auto& [column, oid] : columns) {
    auto walked = snmp.WalkAll(oid);
    if (!walked) {
      qxlog::Devf("SNMP error: WalkAll({}): {}", oid, walked.error());
      continue;
    }
    answered = true;
    storeColumn(table, table_id, column, oid, *walked, ip);
  }
  return answered;
}

}  // namespace

result::Result<std::vector<std::string>> TableValues::GetColumn(const std::string& table_id,
                                                                const std::string& column) const {
  auto table = find(table_id);
  if (table == end()) return result::Error(fmt::format("unknown table: {}", table_id));
  auto values = table->second.find(column);
  if (values == table->second.end()) {
    return result::Error(fmt::format("unknown column: {} in table: {}", column, table_id));
  }
  return values->second;
}

result::Result<TableValues> TableDefs::Fetch(snmp::SnmpOperations& snmp, const std::string& ip) const {
  TableValues values;
  for (const auto& [table_id, columns] : *this) {
    // Stored before any walk, so that a table whose columns all fail is
    // still present and its readers learn which column is missing.
    tableColumn& table = values[table_id];
    walkTable(snmp, ip, table_id, columns, table);
  }
  return values;
}

result::Result<TableValues> TableDefs::Fetch(snmp::SnmpOperations& snmp, const std::string& ip,
                                             const FetchOptions& options) const {
  FetchState own;
  FetchState& state = options.state != nullptr ? *options.state : own;
  if (options.mode == FetchMode::kWalk || state.walk_only) return Fetch(snmp, ip);

  TableValues values;
  for (const auto& [table_id, columns] : *this) {
    tableColumn& table = values[table_id];
    if (state.walk_only) {
      walkTable(snmp, ip, table_id, columns, table);
      continue;
    }
    std::vector<std::string> roots;
    roots.reserve(columns.size());
    for (const auto& entry : columns) roots.push_back(entry.second);

    snmp::BulkSize size{std::max(options.max_repetitions, 1), snmp::kMaxOidsPerRequest};
    if (state.bulk_fits) {
      size.repetitions = std::min(size.repetitions, std::max(state.bulk_fits->repetitions, 1));
      size.columns = std::min(size.columns, state.bulk_fits->columns);
    }
    const snmp::BulkSize asked = size;
    auto requests = state.no_bulk ? snmp::ColumnRequests::kGetNext : snmp::ColumnRequests::kGetBulk;
    auto walked = snmp::WalkColumns(snmp, roots, requests, size);
    if (!walked && requests == snmp::ColumnRequests::kGetBulk &&
        walked.error().message() == snmp::kGetBulkUnsupported) {
      state.no_bulk = true;
      requests = snmp::ColumnRequests::kGetNext;
      walked = snmp::WalkColumns(snmp, roots, requests, size);
    }
    if (walked && size != asked) state.bulk_fits = size;
    if (!walked) {
      qxlog::Devf("IP={}: table '{}' not read with its columns side by side, walking column by column: {}", ip,
                  table_id, walked.error());
      if (walkTable(snmp, ip, table_id, columns, table)) state.walk_only = true;
      continue;
    }
    size_t i = 0;
    for (const auto& [column, oid] : columns) {
      const snmp::ColumnResult& result = (*walked)[i++];
      if (!result) {
        qxlog::Devf("SNMP error: walk of column {}: {}", oid, result.error());
        continue;
      }
      storeColumn(table, table_id, column, oid, *result, ip);
    }
  }
  return values;
}

result::Result<TableDefs> NewTableDefs(const std::vector<std::string>& definitions) {
  TableDefs defs;
  for (const auto& definition : definitions) {
    std::string id;
    std::string bindings;
    if (!RE2::FullMatch(definition, definitionPattern(), &id, &bindings)) {
      return result::Error(fmt::format("illegal format: table='{}'", definition));
    }
    defs[id] = splitTableSelectors(bindings);
  }
  return defs;
}

tableColOID splitTableSelectors(const std::string& bindings) {
  tableColOID columns;
  re2::StringPiece rest(bindings);
  std::string name;
  std::string oid;
  while (RE2::FindAndConsume(&rest, columnPattern(), &name, &oid)) columns[name] = oid;
  return columns;
}

}  // namespace tables
