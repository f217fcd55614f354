// The two Printer MIB tables that describe a printer's consumables, and their
// extraction from fetched table values into parallel lists: the marker
// supplies table (one row per supply) and the marker colorant table (one row
// per colorant). Rows are matched purely by their position in walk order.
//
// Everything here is free of state and may be called from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connector/snmpcollector/tables/tables.h"
#include "utils/result/result.h"

namespace snmpcollector {

// The definitions of both tables in the table-definition language.
extern const char kPrtMarkerSuppliesTableDef[];
extern const char kPrtMarkerColorantTableDef[];

// Both definitions, the supplies table first, as NewTableDefs takes them.
std::vector<std::string> supplyTableDefs();

// Table ids and column names of the definitions above.
inline constexpr char kPrtMarkerSuppliesTable[] = "prtMarkerSuppliesTable";
inline constexpr char kPrtMarkerSuppliesColorantIndex[] = "prtMarkerSuppliesColorantIndex";
inline constexpr char kPrtMarkerSuppliesClass[] = "prtMarkerSuppliesClass";
inline constexpr char kPrtMarkerSuppliesType[] = "prtMarkerSuppliesType";
inline constexpr char kPrtMarkerSuppliesDescription[] = "prtMarkerSuppliesDescription";
inline constexpr char kPrtMarkerSuppliesMaxCapacity[] = "prtMarkerSuppliesMaxCapacity";
inline constexpr char kPrtMarkerSuppliesLevel[] = "prtMarkerSuppliesLevel";
inline constexpr char kPrtMarkerColorantTable[] = "prtMarkerColorantTable";
inline constexpr char kPrtMarkerColorantMarkerIndex[] = "prtMarkerColorantMarkerIndex";
inline constexpr char kPrtMarkerColorantValue[] = "prtMarkerColorantValue";

// The supplies table, one list per column in walk order. The lists may
// differ in length; each is non-empty after a successful extraction.
struct prtMarkerSupplies {
  std::vector<int64_t> ColorantIndex;  // 0: no colorant; else a colorant row position
  std::vector<int64_t> Type;           // supply type codes
  std::vector<std::string> Description;  // exactly as fetched
  std::vector<int64_t> MaxCapacity;    // -1 unrestricted, -2 unknown
  std::vector<int64_t> Level;          // -1 unrestricted, -2 unknown, -3 some remains
  std::vector<int64_t> Class;          // 1 other, 3 consumed, 4 filled

  bool operator==(const prtMarkerSupplies&) const = default;
};

// The colorant table: colorant position (1-based) to colour name, one of
// "black", "cyan", "magenta", "yellow", "red", "other", or empty when the
// value names none. Absent when the value column was read but held nothing.
struct prtMarkerColorant {
  std::optional<std::map<int64_t, std::string>> ColorantValue;

  bool operator==(const prtMarkerColorant&) const = default;
};

// The input of supply decoding; colorant is absent when the colorant value
// column is missing from the fetched values.
struct supplyAndColorantData {
  prtMarkerSupplies supplies;
  std::optional<prtMarkerColorant> colorant;

  bool operator==(const supplyAndColorantData&) const = default;
};

// Both tables. Fails with the supplies table's error; a missing colorant
// table only leaves the colorant record absent (logged at DEV).
result::Result<supplyAndColorantData> extractSupplyAndColorantData(const tables::TableValues& values);

// The six supply columns, read in a fixed order; the first missing, empty or
// non-numeric column fails the extraction with its own error.
result::Result<prtMarkerSupplies> extractPrtMarkerSuppliesTable(const tables::TableValues& values);

// The colorant names by position; the GetColumn error when the value column
// is missing.
result::Result<prtMarkerColorant> extractPrtMarkerColorantTable(const tables::TableValues& values);

// The lower-case name of a colour word matched in any letter case: "black",
// "cyan", "magenta", "yellow", "red" or "other"; empty for any other word.
std::string lowerColourWord(std::string_view word);

// Decimal integers: an optional sign and digits, in the 64-bit signed range.
// The first text that does not convert fails the whole list with an error
// naming it, quoted and escaped: parsing "12a": invalid syntax.
result::Result<std::vector<int64_t>> atoiArray(const std::vector<std::string>& texts);

}  // namespace snmpcollector
