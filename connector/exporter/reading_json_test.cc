/*
 * Renders sample readings to JSON and compares the one-line text with exact expected strings. The
 * samples are a reading with only its identity, one with every member filled, and one whose device
 * texts hold invalid UTF-8, quotes, control bytes and an embedded NUL. Each document is also
 * rendered indented and must parse back as JSON.
 */
#include "connector/exporter/reading_json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace exporter {
namespace {

using snmpcollector::CounterReading;
using snmpcollector::Reading;
using snmpcollector::Supply;
using snmpcollector::SupplyReading;
using snmpcollector::SupplyState;

// Only the identity and time are set, so every optional member stays absent and the output shows
// just the empty "info", "supplies" and "counters".
Reading Sample() {
  Reading reading;
  reading.address = "127.0.4.7";
  reading.definition = "device_def_kyocera";
  reading.sysDescr = "KYOCERA Document Solutions Printing System";
  reading.hrDeviceDescr = "ECOSYS P2040dw";
  // 1500 ms past the hour puts the seconds at 01.5, which the expected texts show as "01.5Z".
  reading.time = std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + std::chrono::hours{6} +
                 std::chrono::milliseconds{1500};
  return reading;
}

Supply Toner(int64_t capacity, int64_t level, const std::string& klass) {
  Supply supply;
  supply.Type = "toner";
  supply.Colorant = "black";
  supply.Description = "TK-1160";
  supply.Capacity = capacity;
  supply.Level = level;
  supply.Class = klass;
  supply.PagesRemaining = snmpcollector::kNotObtained;
  return supply;
}

TEST(ReadingJson, Documents) {
  struct Case {
    std::string name;
    Reading reading;
    std::string want;
  };
  std::vector<Case> cases;

  cases.push_back({"nothing read but the identity", Sample(),
                   R"({"address":"127.0.4.7","definition":"device_def_kyocera",)"
                   R"("sysDescr":"KYOCERA Document Solutions Printing System","hrDeviceDescr":"ECOSYS P2040dw",)"
                   R"("time":"2026-12-16T06:00:01.5Z","info":{},"supplies":[],"counters":[]})"});

  Reading full = Sample();
  full.info.model = "ECOSYS P2040dw";
  full.info.firmware = "2R_3000.002.503";
  full.info.memoryKiB = 262144;
  full.info.serial = "VCF9Z00001";
  full.markerLifeCount = 7432;
  // A percent of 25.0 does not go through the whole-number helper, so it is written as 25.0; the
  // second supply has no percent and gets null.
  full.supplies.push_back({Toner(7200, 1800, "consumed"), 25.0, SupplyState::kOk});
  full.supplies.push_back({Toner(-2, -3, "consumed"), std::nullopt, SupplyState::kSomeRemaining});
  // Each counter sets only one of field and name, and the empty one is left out; 7342 and 0 are
  // written as integers, and 12.5 keeps its fraction.
  full.counters.push_back({"TotalOutput", "Total", "", "pages", 7342, 'C', true});
  full.counters.push_back({"Print", "", "Single Color", "pages", 0, 'G', false});
  full.counters.push_back({"Device", "", "Ratio", "percent", 12.5, 'T', false});
  cases.push_back(
      {"every member", full,
       R"({"address":"127.0.4.7","definition":"device_def_kyocera",)"
       R"("sysDescr":"KYOCERA Document Solutions Printing System","hrDeviceDescr":"ECOSYS P2040dw",)"
       R"("time":"2026-12-16T06:00:01.5Z",)"
       R"("info":{"model":"ECOSYS P2040dw","firmware":"2R_3000.002.503","memoryKiB":262144,"serial":"VCF9Z00001"},)"
       R"("markerLifeCount":7432,"supplies":[)"
       R"({"type":"toner","colorant":"black","description":"TK-1160","capacity":7200,"level":1800,)"
       R"("pagesRemaining":-4,"class":"consumed","percent":25.0,"state":"ok"},)"
       R"({"type":"toner","colorant":"black","description":"TK-1160","capacity":-2,"level":-3,)"
       R"("pagesRemaining":-4,"class":"consumed","percent":null,"state":"someRemaining"}],)"
       R"("counters":[{"group":"TotalOutput","field":"Total","unit":"pages","value":7342,"grounding":"C","confirmed":true},)"
       R"({"group":"Print","name":"Single Color","unit":"pages","value":0,"grounding":"G","confirmed":false},)"
       R"({"group":"Device","name":"Ratio","unit":"percent","value":12.5,"grounding":"T","confirmed":false}]})"});

  // Whatever bytes a device sends, the document is valid UTF-8 and JSON.
  Reading bytes = Sample();
  bytes.sysDescr = std::string("Printer \xff\xfe \"quoted\"\n\x01", 21);
  // Valid multi-byte UTF-8 passes through unescaped.
  bytes.hrDeviceDescr = "Dr\xc3\xbc" "cker";
  bytes.info.model = std::string("M\0del", 5);
  cases.push_back({"device texts", bytes,
                   R"({"address":"127.0.4.7","definition":"device_def_kyocera",)"
                   "\"sysDescr\":\"Printer \xef\xbf\xbd\xef\xbf\xbd \\\"quoted\\\"\\n\\u0001\","
                   "\"hrDeviceDescr\":\"Dr\xc3\xbc" "cker\","
                   R"("time":"2026-12-16T06:00:01.5Z","info":{"model":"M\u0000del"},"supplies":[],"counters":[]})"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An indent of -1 gives the one-line form that the expected strings are written in.
    EXPECT_EQ(RenderReadingJson(c.reading, -1), c.want);
    // The document reads back as JSON.
    EXPECT_TRUE(nlohmann::json::accept(RenderReadingJson(c.reading)));
  }
}

}  // namespace
}  // namespace exporter
