/*
 * Turns the raw columns of the Printer MIB supplies table, plus an optional colorant table, into
 * Supply records. decodeSupplyInfo walks the Type column row by row and fills each record through
 * the small decoders for type, class, colorant and description, using defaults wherever a shorter
 * column has run out. Afterwards, only when a colorant record exists but holds no values, it calls
 * decodeColorantsFromDescription. That function tries colour words first and then three
 * single-letter patterns over all descriptions, and overwrites every Colorant from the first
 * strategy whose colour set is accepted. The tables and patterns are function-local statics, built
 * on first use and only read afterwards.
 */
#include "connector/snmpcollector/supply_decode.h"

#include <array>
#include <set>
#include <utility>

namespace snmpcollector {

namespace {

// PrtMarkerSuppliesTypeTC, codes 1 to 34.
constexpr std::array<const char*, 35> kTypeNames = {
    "",                  "other",         "unknown",          "toner",         "wasteToner",
    "ink",               "inkCartridge",  "inkRibbon",        "wasteInk",      "opc",
    "developer",         "fuserOil",      "solidWax",         "ribbonWax",     "wasteWax",
    "fuser",             "coronaWire",    "fuserOilWick",     "cleanerUnit",   "fuserCleaningPad",
    "transferUnit",      "tonerCartridge", "fuserOiler",      "water",         "wasteWater",
    "glueWaterAdditive", "wastePaper",    "bindingSupply",    "bandingSupply", "stitchingWire",
    "shrinkWrap",        "paperWrap",     "staples",          "inserts",       "covers",
};

using colourSet = std::set<std::string>;

// The (?i) flag makes the match case-insensitive, and \b requires whole words, so "Blackish" and
// "Black_Toner" find nothing because letters and underscores are both word characters.
const RE2& colourWordPattern() {
  static const RE2 pattern(R"re((?i)\b(black|cyan|magenta|yellow|red)\b)re");
  return pattern;
}

// Only the four upper-case letters map to colours; any other capture, including "R", gives
// "other", so red can never come from the letter patterns.
std::string colourOfLetter(const std::string& letter) {
  if (letter == "C") return "cyan";
  if (letter == "M") return "magenta";
  if (letter == "Y") return "yellow";
  if (letter == "K") return "black";
  return "other";
}

// The three accepted sets are compared by whole-set equality, so a set with an extra or a missing
// colour is rejected.
const colourSet& blackOnly() {
  static const colourSet set = {"black"};
  return set;
}
const colourSet& processColours() {
  static const colourSet set = {"black", "cyan", "magenta", "yellow"};
  return set;
}
const colourSet& blackAndRed() {
  static const colourSet set = {"black", "red"};
  return set;
}

}  // namespace

std::string decodeType(int64_t code) {
  // Index 0 of the table is an empty placeholder, so valid codes are 1 to 34; for example code 35
  // equals size() and returns "", as do 0 and negative codes.
  if (code < 1 || code >= static_cast<int64_t>(kTypeNames.size())) return "";
  return kTypeNames[static_cast<size_t>(code)];
}

std::string decodeSupplyClass(int64_t code) {
  switch (code) {
    case 3: return "consumed";
    case 4: return "filled";
    default: return "other";
  }
}

std::string decodeColorants(int64_t colorant_index, const std::optional<prtMarkerColorant>& colorant) {
  // A value found in the map is returned as stored, even when it is an empty string.
  if (!colorant || !colorant->ColorantValue) return "other";
  auto name = colorant->ColorantValue->find(colorant_index);
  if (name == colorant->ColorantValue->end()) return "other";
  return name->second;
}

std::string cleanDescription(const std::string& text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    // Bytes from 0x80 up fail this range whether char is signed or unsigned, so every byte of
    // "\xc3\xa9" is dropped.
    if (c >= 0x20 && c <= 0x7e) clean.push_back(c);
  }
  return clean;
}

const std::vector<const RE2*>& colourLetterPatterns() {
  // $ anchors at the end of the whole text, which is why descriptions are cleaned first: a
  // trailing "\n" would otherwise hide the letter.
  static const RE2 last("([CMYK])$");
  static const RE2 before_last("([CMYK]).$");
  static const RE2 first("^([CMYK])");
  static const std::vector<const RE2*> patterns = {&last, &before_last, &first};
  return patterns;
}

std::optional<std::vector<std::string>> decodeColorantsUsingFullName(const std::vector<std::string>& descriptions) {
  std::vector<std::string> names;
  names.reserve(descriptions.size());
  colourSet found;
  for (const auto& description : descriptions) {
    std::string word;
    // PartialMatch captures the leftmost colour word, so "Cyan/Black Kit" counts as cyan.
    if (RE2::PartialMatch(description, colourWordPattern(), &word)) {
      names.push_back(lowerColourWord(word));
      found.insert(names.back());
    } else {
      names.push_back("other");
    }
  }
  // Rows with no colour word stay "other" and do not enter the set; an empty input gives an empty
  // set and is rejected.
  if (found == blackOnly() || found == processColours() || found == blackAndRed()) return names;
  return std::nullopt;
}

std::optional<std::vector<std::string>> decodeColorantsWithRegexp(const std::vector<std::string>& descriptions,
                                                                  const RE2* pattern) {
  if (pattern == nullptr) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(descriptions.size());
  colourSet found;
  for (const auto& description : descriptions) {
    std::string letter;
    if (RE2::PartialMatch(description, *pattern, &letter)) {
      names.push_back(colourOfLetter(letter));
      found.insert(names.back());
    } else {
      names.push_back("other");
    }
  }
  // Red is not accepted here, and letters cannot produce it anyway.
  if (found == blackOnly() || found == processColours()) return names;
  return std::nullopt;
}

void decodeColorantsFromDescription(std::vector<Supply>& supplies) {
  std::vector<std::string> descriptions;
  descriptions.reserve(supplies.size());
  for (const auto& supply : supplies) descriptions.push_back(supply.Description);

  std::optional<std::vector<std::string>> names = decodeColorantsUsingFullName(descriptions);
  for (const RE2* pattern : colourLetterPatterns()) {
    // The strategies stop at the first accepted list; for "XKC" and "XKM" the last-letter set
    // {cyan, magenta} is rejected and the letter before the last gives {black}.
    if (names) break;
    names = decodeColorantsWithRegexp(descriptions, pattern);
  }
  if (!names) return;
  // Every strategy returns exactly one name per description, so the indices line up with supplies.
  for (size_t i = 0; i < supplies.size(); ++i) supplies[i].Colorant = (*names)[i];
}

std::vector<Supply> decodeSupplyInfo(const supplyAndColorantData& data) {
  const prtMarkerSupplies& table = data.supplies;
  std::vector<Supply> supplies;
  supplies.reserve(table.Type.size());
  for (size_t i = 0; i < table.Type.size(); ++i) {
    Supply supply;
    // The supply index is the row position plus one, not a value read from the device.
    supply.oidSupplyIndex = static_cast<int64_t>(i) + 1;
    supply.Type = decodeType(table.Type[i]);
    // A missing index becomes 0, which decodeColorants turns into "other" unless the map holds key
    // 0.
    supply.oidColorantIndex = i < table.ColorantIndex.size() ? table.ColorantIndex[i] : 0;
    supply.Colorant = decodeColorants(supply.oidColorantIndex, data.colorant);
    supply.Description = i < table.Description.size() ? cleanDescription(table.Description[i]) : "";
    supply.Capacity = i < table.MaxCapacity.size() ? table.MaxCapacity[i] : -2;
    supply.Level = i < table.Level.size() ? table.Level[i] : kNotObtained;
    supply.Class = i < table.Class.size() ? decodeSupplyClass(table.Class[i]) : "other";
    supply.PagesRemaining = kNotObtained;
    supplies.push_back(std::move(supply));
  }
  // A colorant table that was read but held nothing leaves the descriptions
  // as the only source of colours.
  if (data.colorant && !data.colorant->ColorantValue) decodeColorantsFromDescription(supplies);
  return supplies;
}

}  // namespace snmpcollector
