// The table-definition parser on arbitrary definitions: the input's
// NUL-separated parts are the definitions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "connector/snmpcollector/tables/tables.h"

namespace {

// Characters a column name may hold: ASCII letters, digits, underscore and dash.
bool IsWordOrDash(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool IsDigitOrDot(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// Empty text fails, so CheckColumns also rejects an empty name or an empty OID.
template <typename Pred>
bool AllOf(const std::string& text, Pred pred) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!pred(c)) return false;
  }
  return true;
}

void CheckColumns(const tables::tableColOID& columns) {
  for (const auto& [name, oid] : columns) {
    if (!AllOf(name, IsWordOrDash) || !AllOf(oid, IsDigitOrDot)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> definitions;
  std::string current;
  // Each NUL ends a definition, so n NULs give n+1 definitions, empty ones included. For example,
  // "a", two NULs and "b" give "a", "" and "b".
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      definitions.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  definitions.push_back(current);

  result::Result<tables::TableDefs> defs = tables::NewTableDefs(definitions);
  if (defs) {
    // A success must hold between one and definitions.size() tables, each with an id and columns
    // of the checked shape.
    if (defs->empty() || defs->size() > definitions.size()) std::abort();
    for (const auto& [id, columns] : *defs) {
      if (id.empty() || columns.empty()) std::abort();
      CheckColumns(columns);
    }
  } else if (defs.error().message().rfind("illegal format: table='", 0) != 0) {
    std::abort();
  }

  // current still holds the text after the last NUL, or the whole input when there is none. The
  // selectors split from it must pass the same shape check.
  CheckColumns(tables::splitTableSelectors(current));
  return 0;
}
