// HP part numbers, install dates and the HP supply enhancement. The first
// byte chooses: texts (the rest of the input is a description and an install
// date) or the enhancement of decoded supplies over a session whose answers
// the input decides.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fuzzer/FuzzedDataProvider.h>

#include "connector/snmpcollector/device_def_hp.h"
#include "fuzz/supply_checks.h"
#include "qxlog/qxlog.h"

namespace {

using fuzz_support::Fail;
using fuzz_support::Printable;

// An independent reading of an eight-digit date.
bool ValidDate(const std::string& text) {
  // Anything other than exactly eight ASCII digits is rejected first, so the stoi calls below
  // always get digits and never throw.
  if (text.size() != 8) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  // year_month_day::ok() rejects month 0 or 13, day 0, and a day past the month's end, such as the
  // 31st of a 30-day month.
  const std::chrono::year_month_day date{std::chrono::year(std::stoi(text.substr(0, 4))),
                                         std::chrono::month(static_cast<unsigned>(std::stoi(text.substr(4, 2)))),
                                         std::chrono::day(static_cast<unsigned>(std::stoi(text.substr(6, 2))))};
  return date.ok();
}

// The same text serves as a description for the part number and as a candidate install date.
void CheckTexts(const std::string& text) {
  const std::string part = snmpcollector::hpExtractPartNo(text);
  // An empty part number passes, because find of an empty string returns 0.
  if (text.find(part) == std::string::npos) Fail("a part number is a piece of its description");
  if (Printable(text) && !Printable(part)) Fail("part numbers of printable descriptions are printable");

  result::Result<std::string> install_time = snmpcollector::hpInstallTime(text);
  // hpInstallTime must succeed for exactly the texts ValidDate accepts, no more and no fewer.
  if (install_time.has_value() != ValidDate(text)) Fail("install dates are exactly the valid calendar dates");
  if (install_time) {
    // The eight digits split 4-2-2 into year, month and day, with the time fixed at midnight UTC.
    const std::string expected =
        fmt::format("{}-{}-{}T00:00:00Z", text.substr(0, 4), text.substr(4, 2), text.substr(6, 2));
    if (*install_time != expected) Fail("an install date keeps its digits");
  } else if (!Printable(install_time.error().message())) {
    Fail("install date errors are escaped");
  }
}

// Answers every Get with one variable the input decides.
class AnsweringSession : public snmp::SnmpOperations {
 public:
  explicit AnsweringSession(FuzzedDataProvider& in) : in_(in) {}

  // Whether a Get came after one that timed out.
  bool asked_after_timeout = false;

  result::Result<snmp::SnmpResponse> Get(const std::vector<std::string>& oids) override {
    // Only the "Timeout" error sets timed_out_, so any later Get marks the session. A "request
    // timed out" failure does not.
    asked_after_timeout = asked_after_timeout || timed_out_;
    if (in_.remaining_bytes() == 0 || in_.ConsumeIntegralInRange<int>(0, 15) == 0) {
      return result::Error("request timed out");
    }
    if (in_.ConsumeIntegralInRange<int>(0, 31) == 0) {
      timed_out_ = true;
      return result::Error("Timeout");
    }
    snmp::SnmpResponse response;
    if (in_.ConsumeIntegralInRange<int>(0, 15) == 0) return response;  // no variable at all
    snmp::SnmpVariable variable;
    // An empty OID list gives an empty name rather than an out-of-range read.
    variable.name = oids.empty() ? "" : oids[0];
    static constexpr uint8_t kTypes[] = {snmp::kInteger,     snmp::kOctetString,    snmp::kNull,
                                         snmp::kNoSuchObject, snmp::kNoSuchInstance, snmp::kEndOfMibView,
                                         snmp::kCounter32,   snmp::kObjectIdentifier, snmp::kGauge32};
    variable.type = in_.PickValueInArray(kTypes);
    switch (in_.ConsumeIntegralInRange<int>(0, 4)) {
      case 0: variable.value = in_.ConsumeIntegral<int64_t>(); break;
      case 1: variable.value = in_.ConsumeIntegral<uint64_t>(); break;
      // Case 2 wraps the string in snmp::Text while the default stores a plain string, so both
      // value kinds reach the decoder. Case 3 leaves the value default-constructed.
      case 2: variable.value = snmp::Text{in_.ConsumeRandomLengthString(16)}; break;
      case 3: break;
      default: variable.value = in_.ConsumeRandomLengthString(24); break;
    }
    response.variables.push_back(std::move(variable));
    return response;
  }
  // GetNext answers like Get, so a walk sees whatever name and type the input picks. WalkAll walks
  // over this same session.
  result::Result<snmp::SnmpResponse> GetNext(const std::vector<std::string>& oids) override { return Get(oids); }
  result::Result<std::vector<snmp::SnmpVariable>> WalkAll(const std::string& root) override {
    return snmp::Walk(*this, root);
  }

 private:
  FuzzedDataProvider& in_;
  bool timed_out_ = false;
};

// Accepts the earliest install time, or 20 characters whose digits at positions 0–3, 5–6 and 8–9
// form a valid date and that end with "T00:00:00Z".
bool IsInstallTime(const std::string& text) {
  if (text == snmpcollector::kHpEarliestInstallTime) return true;
  return text.size() == 20 && ValidDate(text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2)) &&
         text.substr(10) == "T00:00:00Z";
}

void CheckEnhancement(FuzzedDataProvider& in) {
  // Up to six supplies, numbered 1 to n. Colorant indices run from -1 to 4, and pages remaining
  // start as not obtained, so the enhancement has values to fill.
  std::vector<snmpcollector::Supply> supplies(in.ConsumeIntegralInRange<size_t>(0, 6));
  for (size_t i = 0; i < supplies.size(); ++i) {
    supplies[i].oidSupplyIndex = static_cast<int64_t>(i) + 1;
    supplies[i].oidColorantIndex = in.ConsumeIntegralInRange<int64_t>(-1, 4);
    supplies[i].Description = in.ConsumeRandomLengthString(32);
    supplies[i].PagesRemaining = snmpcollector::kNotObtained;
  }
  // A copy taken before the enhancement, for the order and description checks.
  const std::vector<snmpcollector::Supply> before = supplies;
  auto session = std::make_shared<AnsweringSession>(in);
  snmp::SnmpClient client{session, "127.0.0.1"};
  supplies = snmpcollector::hpEnhanceSuppliesFunc(client, std::move(supplies));
  if (supplies.size() != before.size()) Fail("the enhancement keeps every supply");
  if (session->asked_after_timeout) Fail("no vendor read of a sample follows one that timed out");
  for (size_t i = 0; i < supplies.size(); ++i) {
    const auto& supply = supplies[i];
    if (supply.oidSupplyIndex != before[i].oidSupplyIndex || supply.Description != before[i].Description) {
      Fail("the enhancement keeps the order and the descriptions");
    }
    if (!Printable(supply.Serial) || !Printable(supply.Manufacturer)) Fail("vendor texts are printable");
    // A supply with colorant index 0 is exempt from the install time check.
    if (supply.oidColorantIndex != 0 && !IsInstallTime(supply.InstallTime)) {
      Fail("an install time is a date at midnight UTC or the earliest time");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qxlog::Default().SetLevel(qxlog::NONE);  // failed vendor reads are logged at ERROR
  return 0;
}

// The size check makes data[0] readable. Its parity picks the test, and the remaining bytes are
// that test's input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    CheckTexts(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  } else {
    FuzzedDataProvider in(data + 1, size - 1);
    CheckEnhancement(in);
  }
  return 0;
}
