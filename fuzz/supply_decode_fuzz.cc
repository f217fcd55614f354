// Supply extraction and decoding of arbitrary rows: the input chooses which
// columns of the two Printer MIB tables are present and what texts they hold
// (numbers, huge numbers, colour words, arbitrary bytes).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "connector/snmpcollector/device_def_hp.h"
#include "connector/snmpcollector/supply_decode.h"
#include "connector/snmpcollector/supply_tables.h"
#include "fuzz/supply_checks.h"
#include "qxlog/qxlog.h"

namespace {

// The texts a cell may copy. The three long numbers are the largest 64-bit signed value, the
// smallest, and one past the largest, so parsing reaches the overflow edges.
const char* const kWords[] = {
    "Black Toner", "Cyan Cartridge HP CF411A", "magenta", "YELLOW ink", "Red", "black cyan", "C", "M", "Y", "K",
    "Toner K", "KC", "Drum Unit", "Waste Toner Box", "110V-C1N54A, 220V-C1N58A", "\xe2\x84\xaa", "\x1b[31m",
    "0", "-1", "-2", "-3", "+7", "-", "", "9223372036854775807", "-9223372036854775808", "9223372036854775808",
};

// Makes one cell text. One selector picks a full-range integer, a small one from -5 to 40, one
// word, two words joined by a space, or up to 48 arbitrary bytes.
std::string Text(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: return std::to_string(in.ConsumeIntegral<int64_t>());
    case 1: return std::to_string(in.ConsumeIntegralInRange<int64_t>(-5, 40));
    case 2: return in.PickValueInArray(kWords);
    case 3: return std::string(in.PickValueInArray(kWords)) + " " + in.PickValueInArray(kWords);
    default: return in.ConsumeRandomLengthString(48);
  }
}

// Fills one table from the input. The table is left out one time in eight, and each listed column
// is left out one time in ten. A kept column usually gets the table's row count, but one time in
// six it gets its own count from 0 to 12.
void AddTable(FuzzedDataProvider& in, tables::TableValues& values, const char* table,
              const std::vector<const char*>& columns) {
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) return;  // the whole table missing
  // operator[] creates the table before any column is decided, so a table that is present may
  // still hold no columns.
  tables::tableColumn& stored = values[table];
  const size_t rows = in.ConsumeIntegralInRange<size_t>(0, 12);
  for (const char* column : columns) {
    if (in.ConsumeIntegralInRange<int>(0, 9) == 0) continue;  // one column missing
    // Columns of one table usually agree in length; sometimes they do not.
    size_t count = in.ConsumeIntegralInRange<int>(0, 5) == 0 ? in.ConsumeIntegralInRange<size_t>(0, 12) : rows;
    std::vector<std::string>& texts = stored[column];
    for (size_t i = 0; i < count; ++i) texts.push_back(Text(in));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qxlog::Default().SetLevel(qxlog::NONE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  tables::TableValues values;
  AddTable(in, values, snmpcollector::kPrtMarkerSuppliesTable,
           {snmpcollector::kPrtMarkerSuppliesColorantIndex, snmpcollector::kPrtMarkerSuppliesClass,
            snmpcollector::kPrtMarkerSuppliesType, snmpcollector::kPrtMarkerSuppliesDescription,
            snmpcollector::kPrtMarkerSuppliesMaxCapacity, snmpcollector::kPrtMarkerSuppliesLevel});
  AddTable(in, values, snmpcollector::kPrtMarkerColorantTable,
           {snmpcollector::kPrtMarkerColorantMarkerIndex, snmpcollector::kPrtMarkerColorantValue});

  // Extraction may fail on any shape of input, but only with a non-empty, printable message. A
  // success promises each of the six supply columns at least one entry.
  auto extracted = snmpcollector::extractSupplyAndColorantData(values);
  if (!extracted) {
    if (extracted.error().message().empty()) fuzz_support::Fail("an extraction error has a message");
    if (!fuzz_support::Printable(extracted.error().message())) fuzz_support::Fail("extraction errors are escaped");
    return 0;
  }
  const snmpcollector::prtMarkerSupplies& table = extracted->supplies;
  if (table.ColorantIndex.empty() || table.Type.empty() || table.Description.empty() ||
      table.MaxCapacity.empty() || table.Level.empty() || table.Class.empty()) {
    fuzz_support::Fail("an extracted column is never empty");
  }
  // The decoded supplies are checked against the extraction they came from. Then each
  // description's part number must also be printable.
  std::vector<snmpcollector::Supply> supplies = snmpcollector::decodeSupplyInfo(*extracted);
  fuzz_support::CheckDecoded(*extracted, supplies);
  for (const auto& supply : supplies) {
    if (!fuzz_support::Printable(snmpcollector::hpExtractPartNo(supply.Description))) {
      fuzz_support::Fail("part numbers of clean descriptions are printable");
    }
  }
  return 0;
}
