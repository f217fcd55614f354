/*
 * Turns fetched Printer MIB table values into typed columns. supplyTableDefs gives the two table
 * definitions for the fetch. extractSupplyAndColorantData then requires every supplies column to
 * be present and non-empty, with every column but the description parseable as int64. It reads the
 * colorant table only as an optional extra. Each colorant value is reduced to a lower-case colour
 * word found by a case-insensitive regex, keyed by its 1-based position. Integer parsing is strict
 * decimal with range checks, and error text quotes the device's bytes.
 */
#include "connector/snmpcollector/supply_tables.h"

#include <limits>
#include <utility>

#include <fmt/format.h>
#include <re2/re2.h>

#include "qxlog/qxlog.h"
#include "utils/utf8/utf8.h"

namespace snmpcollector {

// The definitions are in the text form tables::NewTableDefs parses, as the end-to-end test does
// with supplyTableDefs().
const char kPrtMarkerSuppliesTableDef[] =
    R"(<table id="prtMarkerSuppliesTable"prtMarkerSuppliesColorantIndex={.1.3.6.1.2.1.43.11.1.1.3}prtMarkerSuppliesClass        ={.1.3.6.1.2.1.43.11.1.1.4}prtMarkerSuppliesType         ={.1.3.6.1.2.1.43.11.1.1.5}prtMarkerSuppliesDescription  ={.1.3.6.1.2.1.43.11.1.1.6}prtMarkerSuppliesMaxCapacity  ={.1.3.6.1.2.1.43.11.1.1.8}prtMarkerSuppliesLevel        ={.1.3.6.1.2.1.43.11.1.1.9}>)";
const char kPrtMarkerColorantTableDef[] =
    R"(<table id="prtMarkerColorantTable"prtMarkerColorantMarkerIndex={.1.3.6.1.2.1.43.12.1.1.2}prtMarkerColorantValue      ={.1.3.6.1.2.1.43.12.1.1.4}>)";

// The supplies table comes first and the colorant table second.
std::vector<std::string> supplyTableDefs() { return {kPrtMarkerSuppliesTableDef, kPrtMarkerColorantTableDef}; }

namespace {

// A text in double quotes with every byte outside printable ASCII escaped,
// so that a device's bytes never reach a terminal or a log raw.
std::string quote(const std::string& text) { return utf8::Quote(text, utf8::NonAscii::kEscapeBytes); }

// Strict decimal: one optional sign, then only digits, with no spaces or prefixes. "", "-" and "+"
// fail as invalid syntax, and "12a" fails at the 'a'.
result::Result<int64_t> parseInt(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return result::Error(fmt::format("parsing {}: invalid syntax", quote(text)));
  // The magnitude limit is 2^63 for negatives and 2^63−1 otherwise, so "-9223372036854775808"
  // parses but the same digits without the sign are out of range.
  const uint64_t limit =
      negative ? uint64_t{1} << 63 : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t magnitude = 0;
  bool out_of_range = false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') {
      return result::Error(fmt::format("parsing {}: invalid syntax", quote(text)));
    }
    auto digit = static_cast<uint64_t>(text[i] - '0');
    // magnitude > (limit − digit)/10 holds exactly when magnitude×10+digit would exceed limit, and
    // it is tested without overflowing uint64. Once out of range, the loop keeps scanning, so a
    // later non-digit still reports invalid syntax.
    if (out_of_range || magnitude > (limit - digit) / 10) {
      out_of_range = true;
    } else {
      magnitude = magnitude * 10 + digit;
    }
  }
  if (out_of_range) return result::Error(fmt::format("parsing {}: value out of range", quote(text)));
  // 0 − magnitude wraps in uint64, and converting it back gives the negative value, INT64_MIN for
  // a magnitude of 2^63.
  if (negative) return static_cast<int64_t>(0 - magnitude);
  return static_cast<int64_t>(magnitude);
}

// One integer column of the supplies table.
result::Result<std::vector<int64_t>> integerColumn(const tables::TableValues& values, const char* column,
                                                   const char* empty_error, const char* conversion_prefix) {
  // A missing column fails with the lookup's error, and an empty one with empty_error. A bad cell
  // fails with conversion_prefix before the parse message, e.g. invalid supply level: parsing "x":
  // invalid syntax.
  auto texts = values.GetColumn(kPrtMarkerSuppliesTable, column);
  if (!texts) return texts.error();
  if (texts->empty()) return result::Error(empty_error);
  auto numbers = atoiArray(*texts);
  if (!numbers) return result::Error(conversion_prefix + numbers.error().message());
  return numbers;
}

// The colour word of a colorant value: leftmost match, word boundaries on
// both sides, any letter case.
const RE2& colorantWordPattern() {
  // Compiled once, on the first call, and reused; \b keeps "black" inside a longer word such as
  // "blackish" from matching.
  static const RE2 pattern(R"re((?i)\b(?:black|cyan|magenta|yellow|red|other)\b)re");
  return pattern;
}

}  // namespace

// Case folding also lets the Kelvin sign stand for "k", so the word is named
// by its first letter, which is always ASCII and distinct among the six.
std::string lowerColourWord(std::string_view word) {
  // | 0x20 lowers an ASCII capital. Any other first byte, or empty input, falls to the default and
  // gives "".
  switch (word.empty() ? '\0' : word[0] | 0x20) {
    case 'b': return "black";
    case 'c': return "cyan";
    case 'm': return "magenta";
    case 'y': return "yellow";
    case 'r': return "red";
    case 'o': return "other";
    default: return "";
  }
}

// Stops at the first bad text and returns its parse error, with no partial result; empty input
// gives an empty vector.
result::Result<std::vector<int64_t>> atoiArray(const std::vector<std::string>& texts) {
  std::vector<int64_t> numbers;
  numbers.reserve(texts.size());
  for (const auto& text : texts) {
    auto number = parseInt(text);
    if (!number) return number.error();
    numbers.push_back(*number);
  }
  return numbers;
}

// The columns are read in a fixed order and the first failure is returned. Description stays text
// and is the only column not parsed.
result::Result<prtMarkerSupplies> extractPrtMarkerSuppliesTable(const tables::TableValues& values) {
  prtMarkerSupplies supplies;

  auto colorant_index = integerColumn(values, kPrtMarkerSuppliesColorantIndex, "couldn't get colorant index",
                                      "invalid colorant index: ");
  if (!colorant_index) return colorant_index.error();
  supplies.ColorantIndex = std::move(*colorant_index);

  auto type = integerColumn(values, kPrtMarkerSuppliesType, "couldn't get supplies type", "invalid supply type: ");
  if (!type) return type.error();
  supplies.Type = std::move(*type);

  auto description = values.GetColumn(kPrtMarkerSuppliesTable, kPrtMarkerSuppliesDescription);
  if (!description) return description.error();
  if (description->empty()) return result::Error("couldn't get supplies description");
  supplies.Description = std::move(*description);

  auto capacity = integerColumn(values, kPrtMarkerSuppliesMaxCapacity, "couldn't get supplies capacity",
                                "invalid supply capacity: ");
  if (!capacity) return capacity.error();
  supplies.MaxCapacity = std::move(*capacity);

  auto level =
      integerColumn(values, kPrtMarkerSuppliesLevel, "couldn't get supplies levels", "invalid supply level: ");
  if (!level) return level.error();
  supplies.Level = std::move(*level);

  auto supply_class =
      integerColumn(values, kPrtMarkerSuppliesClass, "couldn't get supplies class", "invalid supply class: ");
  if (!supply_class) return supply_class.error();
  supplies.Class = std::move(*supply_class);

  return supplies;
}

result::Result<prtMarkerColorant> extractPrtMarkerColorantTable(const tables::TableValues& values) {
  auto texts = values.GetColumn(kPrtMarkerColorantTable, kPrtMarkerColorantValue);
  if (!texts) return texts.error();
  prtMarkerColorant colorant;
  // No colorant rows leave ColorantValue absent, which differs from present but empty.
  if (texts->empty()) return colorant;
  colorant.ColorantValue.emplace();
  // Keys are 1-based positions in column order. A value with no colour word still gets its key,
  // with an empty name.
  int64_t position = 0;
  for (const auto& text : *texts) {
    re2::StringPiece match;
    std::string name;
    // Unanchored with one submatch, so match holds the leftmost whole match.
    if (colorantWordPattern().Match(text, 0, text.size(), RE2::UNANCHORED, &match, 1)) {
      name = lowerColourWord(std::string_view(match.data(), match.size()));
    }
    (*colorant.ColorantValue)[++position] = std::move(name);
  }
  return colorant;
}

// Only failures of the supplies table are errors. Any failure of the colorant table is logged at
// dev level, and data.colorant stays unset.
result::Result<supplyAndColorantData> extractSupplyAndColorantData(const tables::TableValues& values) {
  auto supplies = extractPrtMarkerSuppliesTable(values);
  if (!supplies) return supplies.error();
  supplyAndColorantData data;
  data.supplies = std::move(*supplies);
  auto colorant = extractPrtMarkerColorantTable(values);
  if (colorant) {
    data.colorant = std::move(*colorant);
  } else {
    qxlog::Devf("No prtMarkerColorantTable: try to extract supply information only from prtMarkerSuppliesTable");
  }
  return data;
}

}  // namespace snmpcollector
