/*
 * Checks the supply decoders case by case, covering both the in-range codes and the codes outside
 * them. It also covers padding of short columns in decodeSupplyInfo, the choice between the
 * colorant table and description guessing, and the accept-or-reject rules of each colour strategy.
 * The last tests pin the JSON output of Supply and the field-by-field equality it compares with.
 * The helpers build records and column sets shaped like decodeSupplyInfo's input and output, so
 * the expectations can be written as whole records.
 */
#include "connector/snmpcollector/supply_decode.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace snmpcollector {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Names = std::optional<std::vector<std::string>>;

// A record as decoding builds it, before any vendor values.
Supply Decoded(int64_t index, int64_t colorant_index, std::string type, std::string colorant,
               std::string description, int64_t capacity, int64_t level, std::string supply_class) {
  Supply s;
  s.oidSupplyIndex = index;
  s.oidColorantIndex = colorant_index;
  s.Type = std::move(type);
  s.Colorant = std::move(colorant);
  s.Description = std::move(description);
  s.Capacity = capacity;
  s.Level = level;
  s.Class = std::move(supply_class);
  // decodeSupplyInfo always sets PagesRemaining to kNotObtained, so expected records must match
  // it.
  s.PagesRemaining = kNotObtained;
  return s;
}

// Collects only the Colorant field, so colour tests ignore every other field.
std::vector<std::string> Colorants(const std::vector<Supply>& supplies) {
  std::vector<std::string> colorants;
  for (const auto& s : supplies) colorants.push_back(s.Colorant);
  return colorants;
}

// Rows that differ only by description, with the given colorant record.
supplyAndColorantData RowsDescribedAs(const std::vector<std::string>& descriptions,
                                      std::optional<prtMarkerColorant> colorant) {
  supplyAndColorantData data;
  for (size_t i = 0; i < descriptions.size(); ++i) {
    // Indexes start at 1 and mirror row positions, so tests that need other indexes overwrite the
    // column.
    data.supplies.ColorantIndex.push_back(static_cast<int64_t>(i) + 1);
    // Type code 3 decodes as "toner" and class code 3 as "consumed" in every row.
    data.supplies.Type.push_back(3);
    data.supplies.Description.push_back(descriptions[i]);
    data.supplies.MaxCapacity.push_back(100);
    data.supplies.Level.push_back(50);
    data.supplies.Class.push_back(3);
  }
  data.colorant = std::move(colorant);
  return data;
}

TEST(DecodeType, NamesPrinterMibTypeCodes) {
  const std::vector<std::string> names = {
      "other",         "unknown",        "toner",         "wasteToner",        "ink",
      "inkCartridge",  "inkRibbon",      "wasteInk",      "opc",               "developer",
      "fuserOil",      "solidWax",       "ribbonWax",     "wasteWax",          "fuser",
      "coronaWire",    "fuserOilWick",   "cleanerUnit",   "fuserCleaningPad",  "transferUnit",
      "tonerCartridge", "fuserOiler",    "water",         "wasteWater",        "glueWaterAdditive",
      "wastePaper",    "bindingSupply",  "bandingSupply", "stitchingWire",     "shrinkWrap",
      "paperWrap",     "staples",        "inserts",       "covers",
  };
  // Position i holds the name for code i + 1, since the list starts at code 1.
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(decodeType(static_cast<int64_t>(i) + 1), names[i]) << i + 1;
  // INT64_MIN and INT64_MAX check the bounds test directly on int64_t, before any conversion to
  // size_t.
  for (int64_t code : {int64_t{0}, int64_t{-1}, int64_t{35}, int64_t{1000}, INT64_MIN, INT64_MAX}) {
    EXPECT_EQ(decodeType(code), "") << code;
  }
}

TEST(DecodeSupplyClass, NamesClassCodes) {
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {3, "consumed"}, {4, "filled"}, {1, "other"}, {2, "other"}, {0, "other"}, {-1, "other"}, {5, "other"}};
  for (const auto& [code, name] : cases) EXPECT_EQ(decodeSupplyClass(code), name) << code;
}

TEST(CleanDescription, KeepsPrintableAsciiOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  Black\tToner\n ", "  BlackToner "},
      {"Cyan \xc3\xa9l\xc3\xa8ve", "Cyan lve"},       // accented letters, two bytes each
      {"\xe7\xa2\xb3\xe7\xb2\x89 K", " K"},           // three-byte characters
      {"A\xff\xfe" "B\x80", "AB"},                    // bytes that are not UTF-8
      {std::string("Nul\0Del\x7f\x1b[0m", 13), "NulDel[0m"},
      {" !~", " !~"},
      {"", ""},
  };
  for (const auto& [input, want] : cases) EXPECT_EQ(cleanDescription(input), want) << input;
}

TEST(DecodeSupplyInfo, FillsShortColumnsWithDefaults) {
  supplyAndColorantData data;
  // Four types against three-entry columns: row 3 has out-of-range type 35, and row 4 gets every
  // default.
  data.supplies.Type = {3, 21, 35, 4};
  data.supplies.ColorantIndex = {1, 2, 0};
  data.supplies.Description = {"Black\tToner\xc3\xa9 ", "Drum", "Other"};
  data.supplies.MaxCapacity = {100, -1, -2};
  data.supplies.Level = {-3, 20, 0};
  data.supplies.Class = {3, 1, 2};
  // Row 3 has colorant index 0, which this map lacks, so its colour is "other".
  data.colorant = prtMarkerColorant{std::map<int64_t, std::string>{{1, "black"}, {2, "cyan"}}};
  EXPECT_THAT(decodeSupplyInfo(data), ElementsAre(Decoded(1, 1, "toner", "black", "BlackToner ", 100, -3, "consumed"),
                                                  Decoded(2, 2, "tonerCartridge", "cyan", "Drum", -1, 20, "other"),
                                                  Decoded(3, 0, "", "other", "Other", -2, 0, "other"),
                                                  Decoded(4, 0, "wasteToner", "other", "", -2, -4, "other")));

  // Longer lists than the type list are cut to it; no types, no records.
  data.supplies.Type = {4};
  // Only row 1 is built, but it still takes the first entry of every other column.
  EXPECT_THAT(decodeSupplyInfo(data), ElementsAre(Decoded(1, 1, "wasteToner", "black", "BlackToner ", 100, -3, "consumed")));
  data.supplies.Type = {};
  EXPECT_THAT(decodeSupplyInfo(data), ::testing::IsEmpty());
}

TEST(DecodeSupplyInfo, ColorantsFromTheColorantTable) {
  supplyAndColorantData data = RowsDescribedAs({"Cyan Toner", "Cyan Toner", "Cyan Toner", "Cyan Toner", "Ink"},
                                               prtMarkerColorant{std::map<int64_t, std::string>{
                                                   {1, "black"}, {2, "cyan"}, {3, "magenta"}, {4, "yellow"}, {5, ""}}});
  // Index 0 and index 7 are not in the map and give "other", while index 5 maps to an empty string
  // that is kept as is.
  data.supplies.ColorantIndex = {4, 1, 0, 7, 5};
  EXPECT_THAT(Colorants(decodeSupplyInfo(data)), ElementsAre("yellow", "black", "other", "other", ""));

  // Without a colorant record, descriptions are never looked at.
  data.colorant = std::nullopt;
  // With no colorant record, the "Cyan Toner" descriptions would have been rejected anyway, since
  // {cyan} alone is not an accepted set.
  EXPECT_THAT(Colorants(decodeSupplyInfo(data)), ElementsAre("other", "other", "other", "other", "other"));
}

TEST(DecodeSupplyInfo, ColorantsFromDescriptions) {
  struct Case {
    std::vector<std::string> descriptions;
    std::vector<std::string> colorants;
  };
  const std::vector<Case> cases = {
      {{"Black Toner", "Cyan Toner", "Magenta Toner", "Yellow Toner", "Imaging Drum"},
       {"black", "cyan", "magenta", "yellow", "other"}},
      {{"Toner K", "Toner C", "Toner M", "Toner Y", "Waste Toner Box"}, {"black", "cyan", "magenta", "yellow", "other"}},
      {{"Cyan Toner", "Magenta Toner", "Yellow Toner"}, {"other", "other", "other"}},
      {{"Black Ribbon", "Red Ribbon"}, {"black", "red"}},
      {{"Black Ribbon", "Red Ribbon", "Cleaning Kit"}, {"black", "red", "other"}},
      {{"Black Ribbon", "Red Ribbon", "Cyan Ribbon"}, {"other", "other", "other"}},
      // The leftmost colour word counts.
      {{"Cyan/Black Kit", "Black", "MAGENTA", "yellow", "Red Ink"}, {"other", "other", "other", "other", "other"}},
      {{"Cyan/Black Kit", "Black", "MAGENTA", "yellow"}, {"cyan", "black", "magenta", "yellow"}},
      {{"BLACK TONER"}, {"black"}},
      {{"Blackish Toner", "Toner K"}, {"other", "black"}},
      // The letter before the last one.
      {{"TonerK1", "TonerC1", "TonerM1", "TonerY1", "Fuser"}, {"black", "cyan", "magenta", "yellow", "other"}},
      // The first letter, once both others have failed.
      {{"K toner", "C toner", "M toner", "Y toner"}, {"black", "cyan", "magenta", "yellow"}},
      // The last letter finds only cyan and magenta: rejected; the letter
      // before it finds black alone.
      {{"XKC", "XKM"}, {"black", "black"}},
      // Cleaned before decoding: the line end no longer hides the letter.
      {{"Toner K\n", "Toner C\r\n", "Toner M\t", "Toner Y\xc3\xa9"}, {"black", "cyan", "magenta", "yellow"}},
      // Letters are case-sensitive and red has none.
      {{"toner k", "toner c", "toner m", "toner y"}, {"other", "other", "other", "other"}},
      {{"Toner R", "Toner K"}, {"other", "black"}},
      {{"Toner C", "Toner M", "Toner Y"}, {"other", "other", "other"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.descriptions));
    // An empty prtMarkerColorant is a record without values, which is the one case that sends
    // decoding to the descriptions.
    auto supplies = decodeSupplyInfo(RowsDescribedAs(c.descriptions, prtMarkerColorant{}));
    EXPECT_THAT(Colorants(supplies), ElementsAreArray(c.colorants));
  }
}

TEST(DecodeColorantsUsingFullName, AcceptsOnlyKnownColourSets) {
  const std::vector<std::pair<std::vector<std::string>, Names>> cases = {
      {{"Black"}, std::vector<std::string>{"black"}},
      {{"Black", "Drum", "black too"}, std::vector<std::string>{"black", "other", "black"}},
      {{"Red", "Black"}, std::vector<std::string>{"red", "black"}},
      {{"Red"}, std::nullopt},
      {{"Drum"}, std::nullopt},
      {{}, std::nullopt},
      {{"Black", "Cyan", "Magenta"}, std::nullopt},
      {{"Black", "Cyan", "Magenta", "Yellow", "Red"}, std::nullopt},
      {{"Black_Toner"}, std::nullopt},
  };
  // An empty list gives an empty colour set and is rejected, as are red alone and three of the
  // four process colours.
  for (const auto& [descriptions, want] : cases) {
    EXPECT_EQ(decodeColorantsUsingFullName(descriptions), want) << ::testing::PrintToString(descriptions);
  }
}

TEST(DecodeColorantsWithRegexp, AcceptsOnlyBlackOrFourColours) {
  // Index 0 is the last-character pattern, index 1 the one before it, and index 2 the first
  // character.
  const RE2* last = colourLetterPatterns().at(0);
  // A null pattern yields no list, even for input that would otherwise match.
  EXPECT_EQ(decodeColorantsWithRegexp({"Toner K"}, nullptr), std::nullopt);
  EXPECT_EQ(decodeColorantsWithRegexp({"Toner K", "Box"}, last), (Names{{"black", "other"}}));
  EXPECT_EQ(decodeColorantsWithRegexp({"Toner C"}, last), std::nullopt);
  EXPECT_EQ(decodeColorantsWithRegexp({}, last), std::nullopt);
  // Order in the input does not matter for acceptance, but the output keeps row order.
  EXPECT_EQ(decodeColorantsWithRegexp({"Y", "M", "C", "K"}, last), (Names{{"yellow", "magenta", "cyan", "black"}}));
  // For "KX", the before-last pattern and the first-character pattern capture the same K.
  EXPECT_EQ(decodeColorantsWithRegexp({"KX"}, colourLetterPatterns().at(1)), (Names{{"black"}}));
  EXPECT_EQ(decodeColorantsWithRegexp({"KX"}, colourLetterPatterns().at(2)), (Names{{"black"}}));
  // The first-character pattern sees only X, so nothing is found and the empty set is rejected.
  EXPECT_EQ(decodeColorantsWithRegexp({"XK"}, colourLetterPatterns().at(2)), std::nullopt);
}

TEST(DecodeColorantsFromDescription, ReplacesAllOrNothing) {
  std::vector<Supply> supplies(3);
  supplies[0].Description = "Black";
  supplies[1].Description = "Drum";
  supplies[2].Description = "Cyan";
  for (auto& s : supplies) s.Colorant = "other";
  decodeColorantsFromDescription(supplies);
  // Words give {black, cyan}, which is rejected. The letter patterns find only the C of "Cyan" at
  // the start, and {cyan} is rejected too, so every row keeps "other".
  EXPECT_THAT(Colorants(supplies), ElementsAre("other", "other", "other"));

  supplies[2].Description = "Black";
  decodeColorantsFromDescription(supplies);
  // Now the words give {black}, which is accepted, and the "Drum" row gets "other" from the guess
  // rather than from its old value.
  EXPECT_THAT(Colorants(supplies), ElementsAre("black", "other", "black"));
}

TEST(SupplyJSON, WritesMembersInFieldOrder) {
  // Fields absent from the expected text are not written, and the quotes in the description are
  // escaped.
  Supply fresh = Decoded(2, 3, "toner", "cyan", "Cyan \"Toner\"", 100, 63, "consumed");
  EXPECT_EQ(MarshalJSON(fresh),
            R"({"type":"toner","colorant":"cyan","description":"Cyan \"Toner\"","capacity":100,"level":63,)"
            R"("pagesRemaining":-4})");

  Supply full = fresh;
  full.PartNo = "CF401X";
  full.Serial = "CN123";
  full.Manufacturer = "HP";
  full.InstallTime = "2020-01-02";
  full.PagesRemaining = 1500;
  full.Vendor = std::map<std::string, std::string>{{"zeta", "1"}, {"alpha", "2"}};
  // Vendor keys come out sorted because std::map orders them, regardless of insertion order.
  EXPECT_EQ(MarshalJSON(full),
            R"({"type":"toner","colorant":"cyan","description":"Cyan \"Toner\"","capacity":100,"level":63,)"
            R"("partNo":"CF401X","serial":"CN123","manufacturer":"HP","installTime":"2020-01-02",)"
            R"("pagesRemaining":1500,"vendor":{"alpha":"2","zeta":"1"}})");

  Supply empty;
  empty.Vendor = std::map<std::string, std::string>{};
  // A default record with an empty vendor map writes only the five base members.
  EXPECT_EQ(MarshalJSON(empty), R"({"type":"","colorant":"","description":"","capacity":0,"level":0})");

  // Through the JSON library, as a list member of a larger object.
  nlohmann::ordered_json event = {{"supplies", std::vector<Supply>{fresh}}, {"time", "t"}};
  EXPECT_EQ(event.dump(), R"({"supplies":[{"type":"toner","colorant":"cyan","description":"Cyan \"Toner\"",)"
                          R"("capacity":100,"level":63,"pagesRemaining":-4}],"time":"t"})");

  // Vendor texts are not cleaned; bytes that are not UTF-8 do not fail the writer.
  Supply raw;
  raw.PartNo = "A\xff";
  // The expected text replaces the 0xff byte with a valid three-byte sequence instead of copying
  // it through.
  EXPECT_EQ(MarshalJSON(raw),
            "{\"type\":\"\",\"colorant\":\"\",\"description\":\"\",\"capacity\":0,\"level\":0,"
            "\"partNo\":\"A\xef\xbf\xbd\"}");
}

TEST(SupplyEquality, ComparesEveryField) {
  const Supply base = [] {
    Supply s = Decoded(1, 2, "toner", "black", "Black", 100, 50, "consumed");
    s.PartNo = "p";
    s.Serial = "s";
    s.Manufacturer = "m";
    s.InstallTime = "i";
    s.PagesRemaining = 7;
    s.Vendor = std::map<std::string, std::string>{{"k", "v"}};
    return s;
  }();
  EXPECT_EQ(base, base);
  const std::vector<std::pair<std::string, std::function<void(Supply&)>>> changes = {
      {"oidSupplyIndex", [](Supply& s) { s.oidSupplyIndex = 2; }},
      {"oidColorantIndex", [](Supply& s) { s.oidColorantIndex = 0; }},
      {"Type", [](Supply& s) { s.Type = "ink"; }},
      {"Colorant", [](Supply& s) { s.Colorant = "cyan"; }},
      {"Description", [](Supply& s) { s.Description = "Black "; }},
      {"Capacity", [](Supply& s) { s.Capacity = 101; }},
      {"Level", [](Supply& s) { s.Level = 49; }},
      {"Class", [](Supply& s) { s.Class = "filled"; }},
      {"PartNo", [](Supply& s) { s.PartNo = ""; }},
      {"Serial", [](Supply& s) { s.Serial = "S"; }},
      {"Manufacturer", [](Supply& s) { s.Manufacturer = "M"; }},
      {"InstallTime", [](Supply& s) { s.InstallTime = "I"; }},
      {"PagesRemaining", [](Supply& s) { s.PagesRemaining = -4; }},
      {"Vendor value", [](Supply& s) { (*s.Vendor)["k"] = "w"; }},
      {"Vendor entry", [](Supply& s) { (*s.Vendor)["l"] = "v"; }},
      {"Vendor absent", [](Supply& s) { s.Vendor.reset(); }},
  };
  // Each change alters one field of a copy, so a pass shows that field alone takes part in the
  // comparison.
  for (const auto& [field, change] : changes) {
    Supply other = base;
    change(other);
    EXPECT_NE(base, other) << field;
    // Both operators are checked, since != and == are tested separately.
    EXPECT_FALSE(base == other) << field;
  }

  Supply absent = base;
  absent.Vendor.reset();
  Supply empty = absent;
  empty.Vendor = std::map<std::string, std::string>{};
  // An absent vendor map and an empty one compare equal, in both directions.
  EXPECT_EQ(absent, empty);
  EXPECT_EQ(empty, absent);
}

}  // namespace
}  // namespace snmpcollector
