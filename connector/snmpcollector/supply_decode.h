// Decoding of the extracted supplies and colorant tables into Supply
// records: type and class names, colorants (from the colorant table or, when
// that table is empty, guessed from the descriptions) and cleaned
// descriptions.
//
// The tables and patterns used here are built once and never change; every
// function may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <re2/re2.h>

#include "connector/snmpcollector/supply.h"
#include "connector/snmpcollector/supply_tables.h"

namespace snmpcollector {

// One Supply per entry of the Type list, in row order. Missing entries of
// the other lists give colorant index 0, an empty description, capacity -2,
// level -4 and class "other". Never fails.
std::vector<Supply> decodeSupplyInfo(const supplyAndColorantData& data);

// The supply type name of a Printer MIB type code (1 to 34); empty otherwise.
std::string decodeType(int64_t code);

// "other" (1), "consumed" (3) or "filled" (4); "other" for any other code.
std::string decodeSupplyClass(int64_t code);

// The colour name stored for colorant_index in the colorant table; "other"
// when the table or its values are absent or hold no such index.
std::string decodeColorants(int64_t colorant_index, const std::optional<prtMarkerColorant>& colorant);

// Replaces every Colorant with the colours guessed from the descriptions,
// when one of the strategies (colour words, then the three colour-letter
// patterns) yields an accepted set; otherwise changes nothing.
void decodeColorantsFromDescription(std::vector<Supply>& supplies);

// One colour name per description, from the leftmost colour word ("other"
// without one); no list unless the colours found are exactly {black},
// {black, cyan, magenta, yellow} or {black, red}.
std::optional<std::vector<std::string>> decodeColorantsUsingFullName(const std::vector<std::string>& descriptions);

// One colour name per description from the letter C, M, Y or K that pattern
// captures ("other" without a match); no list when pattern is null, or unless
// the colours found are exactly {black} or {black, cyan, magenta, yellow}.
std::optional<std::vector<std::string>> decodeColorantsWithRegexp(const std::vector<std::string>& descriptions,
                                                                  const RE2* pattern);

// The colour-letter patterns in the order they are tried: the last
// character, the one before it, the first one.
const std::vector<const RE2*>& colourLetterPatterns();

// The text without any byte outside printable ASCII (space to tilde): control
// characters, line ends and every byte of a multi-byte or invalid character.
std::string cleanDescription(const std::string& text);

}  // namespace snmpcollector
