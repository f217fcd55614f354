/*
 * Builds the HP device definition and the HP supply enhancement. The counters are expression
 * strings over a printed-media table and scalar objects. The enhancement walks the decoded
 * supplies and reads vendor values one Get at a time through the client it is given. Each value's
 * fallback is recorded, and a vendorReadBudget skips the rest of the sample after a read times
 * out. The batched path wraps the device session in prefetchedGets and fills it from the OID list
 * that hpVendorOids builds. The unchanged enhancement then runs over that session and takes each
 * single-OID Get from the prefetched answers, so the list must follow the enhancement's read order
 * and indices.
 */
#include "connector/snmpcollector/device_def_hp.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include <fmt/format.h>
#include <re2/re2.h>

#include "connector/snmpcollector/device_def_catalogue.h"
#include "connector/snmpcollector/supply_decode.h"
#include "qxlog/qxlog.h"
#include "utils/utf8/utf8.h"

namespace snmpcollector {

// The make pattern is case-insensitive. The definition installs the one-by-one enhancement, not
// the batched one.
DeviceDef deviceDefHp() {
  DeviceDef def;
  def.Name = "device_def_hp";
  def.Make = "(?i)HP";
  def.EnhanceSuppliesFunc = hpEnhanceSuppliesFunc;
  def.Info.FirmwareMib = ".1.3.6.1.4.1.11.2.3.9.4.2.1.1.3.6.0";

  // Printed media by size: each row is one media size, simplex columns count
  // pages and duplex columns count two-sided sheets.
  CounterDef& counters = def.Counters;
  // The expressions below refer to this table's four columns by the table id and the column name.
  counters.SNMPTable = {
      R"x(<table id="PrintedMediaUsage")x"
      R"x(MonoSimplex= {.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.1.1})x"
      R"x(MonoDuplex=  {.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.1.3})x"
      R"x(ColorSimplex={.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.3.1.1})x"
      R"x(ColorDuplex= {.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.3.1.3}>)x",
  };

  // Simplex columns count pages and duplex columns count sheets, so duplex is doubled. The colour
  // columns default to 0, so a mono-only device still gets a total. Example: mono simplex 100 and
  // mono duplex 20 with no colour columns give 100 + 0 + (20 + 0) * 2 = 140.
  counters.TotalOutput.Total =
      "[PrintedMediaUsage/MonoSimplex=*/MonoSimplex] +[PrintedMediaUsage/ColorSimplex=*/ColorSimplex | 0] +("
      "  [PrintedMediaUsage/MonoDuplex=*/MonoDuplex] +  [PrintedMediaUsage/ColorDuplex=*/ColorDuplex | 0]) * 2";
  counters.TotalOutput.Color =
      "[PrintedMediaUsage/ColorSimplex=*/ColorSimplex | 0] +[PrintedMediaUsage/ColorDuplex=*/ColorDuplex | 0] * 2";
  counters.TotalOutput.Grayscale =
      "[PrintedMediaUsage/MonoSimplex=*/MonoSimplex] +[PrintedMediaUsage/MonoDuplex=*/MonoDuplex] * 2";
  counters.TotalOutput.Duplex =
      "(  [PrintedMediaUsage/MonoDuplex=*/MonoDuplex] +  [PrintedMediaUsage/ColorDuplex=*/ColorDuplex | 0]) * 2";
  // Ledger (row 11) and A3 (row 27); row 25 is A5.
  counters.TotalOutput.Large =
      "{.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.1.1.11 | 0} +{.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.3.1.1.11 | 0} +("
      "  {.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.1.3.11 | 0} +  {.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.3.1.3.11 | 0}) * 2"
      " +{.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.1.1.27 | 0} +{.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.3.1.1.27 | 0} +("
      "  {.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.1.3.27 | 0} +  {.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.3.1.3.27 | 0}) * 2";
  // Unlike Total, duplex sheets are counted once. The example above gives 100 + 20 = 120.
  counters.TotalOutput.Sheets =
      "[PrintedMediaUsage/MonoSimplex=*/MonoSimplex] +[PrintedMediaUsage/ColorSimplex=*/ColorSimplex | 0]"
      " +[PrintedMediaUsage/MonoDuplex=*/MonoDuplex] +[PrintedMediaUsage/ColorDuplex=*/ColorDuplex | 0]";

  // Prints are all output but copies, split by the device's share of colour
  // and mono usage; a device without usage figures counts none.
  counters.Print.Total =
      "[PrintedMediaUsage/MonoSimplex=*/MonoSimplex] +[PrintedMediaUsage/ColorSimplex=*/ColorSimplex | 0] +("
      "  [PrintedMediaUsage/MonoDuplex=*/MonoDuplex] +  [PrintedMediaUsage/ColorDuplex=*/ColorDuplex | 0]) * 2 -"
      "{.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.63.0}";
  // Prints (total output minus copies) are scaled by the colour figure's share of the two usage
  // figures. When both figures are 0, the term "(sum < 1)" adds 1 to the denominator so there is
  // no division by zero, and "(sum > 0)" then zeroes the result. Example: output 140 and copies 40
  // give 100 prints. With figures 70 and 30, the colour share is 100 * 30 / 100 = 30.
  counters.Print.Color =
      "(  (    [PrintedMediaUsage/MonoSimplex=*/MonoSimplex] +"
      "    [PrintedMediaUsage/ColorSimplex=*/ColorSimplex | 0] +    ("
      "      [PrintedMediaUsage/MonoDuplex=*/MonoDuplex] +"
      "      [PrintedMediaUsage/ColorDuplex=*/ColorDuplex | 0]    ) * 2 -"
      "    {.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.63.0}  ) *"
      "  {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.2.1.0) | 0} /  (    ("
      "      {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.1.1.0) | 0} +"
      "      {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.2.1.0) | 0}      ) +    (      ("
      "        {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.1.1.0) | 0} +"
      "        {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.2.1.0) | 0}        ) < 1    )  )) * ("
      "  {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.1.1.0) | 0} +"
      "  {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.2.1.0) | 0}  > 0)";
  // This is the same expression as Print.Color with the other usage figure in the numerator.
  // Whenever the figures' sum is above 0, the two splits add up to the prints.
  counters.Print.Grayscale =
      "(  (    [PrintedMediaUsage/MonoSimplex=*/MonoSimplex] +"
      "    [PrintedMediaUsage/ColorSimplex=*/ColorSimplex | 0] +    ("
      "      [PrintedMediaUsage/MonoDuplex=*/MonoDuplex] +"
      "      [PrintedMediaUsage/ColorDuplex=*/ColorDuplex | 0]    ) * 2 -"
      "    {.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.63.0}  ) *"
      "  {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.1.1.0) | 0} /  (    ("
      "      {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.1.1.0) | 0} +"
      "      {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.2.1.0) | 0}      ) +    (      ("
      "        {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.1.1.0) | 0} +"
      "        {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.2.1.0) | 0}        ) < 1    )  )) * ("
      "  {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.1.1.0) | 0} +"
      "  {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.2.1.0) | 0}  > 0)";

  // Copies by colour come from the usage figures of the copy source (2),
  // category 2 colour and 1 mono; they are decimal texts. A device without
  // them has no value rather than none copied.
  counters.Copy.Total = "{.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.63.0}";
  counters.Copy.Color = "{float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.2.2.0)}";
  counters.Copy.Grayscale = "{float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.1.2.0)}";

  // Each of the two scan counters defaults to 0, so a device that has only one of them still gets
  // a total.
  counters.Scan.Total = "{.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.44.0 | 0} +{.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.74.0 | 0}";

  // Pages scanned for fax jobs.
  counters.FaxSent.Total = "{.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.90.0}";

  return def;
}

namespace {

// The pattern captures a "110V-..., 220V-..." pair. The pair must follow whitespace and be
// followed only by unprintable bytes up to the end of the text, so a tab or a double blank between
// the parts still matches.
const RE2& voltagePairPattern() {
  static const RE2 pattern(R"re(\s+(110V-\w+,\s+220V-\w+)[^[:print:]]*$)re");
  return pattern;
}

// The pattern captures the last word, with only unprintable bytes allowed after it. A trailing
// blank or '.' is printable, so "Toner XY123A " gives no match.
const RE2& lastWordPattern() {
  static const RE2 pattern(R"re((\w+)[^[:print:]]*$)re");
  return pattern;
}

// Only ' ' is trimmed, not tabs. A text of blanks alone gives "". Example: "  HP   " becomes "HP".
std::string trimBlanks(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// This is used to quote the install-date text in error messages, with quotes, backslashes and
// unprintable bytes escaped.
std::string quoted(const std::string& text) { return utf8::Quote(text, utf8::NonAscii::kEscapeBytes); }

// A session that answers a Get of one OID from answers taken beforehand and
// hands every other request to the device's session.
class prefetchedGets final : public snmp::SnmpOperations {
 public:
  // The device session is shared with the caller's client. Every request that is not answered from
  // answers_ goes to it.
  explicit prefetchedGets(std::shared_ptr<snmp::SnmpOperations> device) : device_(std::move(device)) {}

  // Asks for oids in as few Gets as the request limit allows.
  void prefetch(const std::vector<std::string>& oids) {
    // The OIDs are split into consecutive slices of at most kMaxOidsPerRequest. With a limit of N,
    // 2N + 1 OIDs take three Gets.
    for (size_t start = 0; start < oids.size(); start += snmp::kMaxOidsPerRequest) {
      const size_t end = std::min(oids.size(), start + snmp::kMaxOidsPerRequest);
      std::vector<std::string> batch(oids.begin() + static_cast<std::ptrdiff_t>(start),
                                     oids.begin() + static_cast<std::ptrdiff_t>(end));
      auto answer = device_->Get(batch);
      if (!answer) {
        // Only a timeout is recorded for the batch's OIDs. Each later single Get then returns that
        // same error at once, so the enhancement's budget still sees "Timeout" and skips. Any
        // other failure records nothing, and those OIDs are asked of the device again one by one.
        if (answer.error().message() == kTimeoutError) {
          for (const std::string& oid : batch) answers_.emplace(oid, answer.error());
        }
        continue;
      }
      // Variables are paired with OIDs by position. A batch with an error status or a different
      // count cannot be paired safely, so none of its answers are kept.
      if (answer->error_status != 0 || answer->variables.size() != batch.size()) continue;
      // emplace keeps the first answer stored for an OID. The lists built by addOnce hold no
      // duplicates anyway.
      for (size_t i = 0; i < batch.size(); ++i) answers_.emplace(batch[i], answer->variables[i]);
    }
  }

  result::Result<snmp::SnmpResponse> Get(const std::vector<std::string>& oids) override {
    // Only a one-OID Get, the form hpGetFirstVariable sends, is served from the map. Requests for
    // several OIDs always go to the device.
    if (oids.size() == 1) {
      if (auto found = answers_.find(oids.front()); found != answers_.end()) {
        // A stored timeout is returned as the Get's error without another request.
        if (!found->second) return found->second.error();
        snmp::SnmpResponse response;
        response.variables.push_back(*found->second);
        return response;
      }
    }
    // An OID that was never prefetched, or whose batch was not used, is read from the device here.
    return device_->Get(oids);
  }
  result::Result<snmp::SnmpResponse> GetNext(const std::vector<std::string>& oids) override {
    return device_->GetNext(oids);
  }
  result::Result<std::vector<snmp::SnmpVariable>> WalkAll(const std::string& root) override {
    return device_->WalkAll(root);
  }
  result::Result<snmp::SnmpResponse> GetBulk(int non_repeaters, int max_repetitions,
                                             const std::vector<std::string>& oids) override {
    return device_->GetBulk(non_repeaters, max_repetitions, oids);
  }
  // Interrupts reach the device session, so a request that goes through to the device can still be
  // interrupted.
  void SetInterrupt(snmp::Interrupt interrupt) override { device_->SetInterrupt(std::move(interrupt)); }

 private:
  // The comparison is on the exact message. "unable to perform SNMP request: Timeout" does not
  // count as a timeout.
  static constexpr char kTimeoutError[] = "Timeout";  // a session's text for a request that timed out
  std::shared_ptr<snmp::SnmpOperations> device_;
  std::map<std::string, result::Result<snmp::SnmpVariable>> answers_;
};

// The first-seen order is kept and repeats are dropped, so supplies that share a colorant index
// add that index's OIDs once.
void addOnce(std::vector<std::string>& oids, std::set<std::string>& seen, std::string oid) {
  if (seen.insert(oid).second) oids.push_back(std::move(oid));
}

}  // namespace

std::vector<Supply> enhanceBatched(const snmp::SnmpClient& client, std::vector<Supply> supplies,
                                   const std::vector<std::string>& oids, EnhanceSuppliesFn enhance) {
  // prefetch runs before enhance starts. enhance must read only through the client it is given, or
  // its reads bypass the prefetched answers.
  auto prefetched = std::make_shared<prefetchedGets>(client.session);
  prefetched->prefetch(oids);
  // The client IP is kept, so skip log lines still name the device.
  snmp::SnmpClient batched{prefetched, client.IP};
  return enhance(batched, std::move(supplies));
}

// This mirrors hpEnhanceSuppliesFunc. Pages remaining is keyed on the supply index, and serial,
// manufacturer and install date are keyed on the colorant index, in that order and only when the
// colorant index is not 0.
std::vector<std::string> hpVendorOids(const std::vector<Supply>& supplies) {
  std::vector<std::string> oids;
  std::set<std::string> seen;
  for (const Supply& supply : supplies) {
    addOnce(oids, seen, hpIndexedOid(kHpPagesRemainingPrefix, supply.oidSupplyIndex));
    if (supply.oidColorantIndex == 0) continue;
    for (const char* prefix : {kHpSerialNumberPrefix, kHpManufacturerPrefix, kHpInstallDatePrefix}) {
      addOnce(oids, seen, hpIndexedOid(prefix, supply.oidColorantIndex));
    }
  }
  return oids;
}

// Both of this variant's values are keyed on the colorant index, and supplies without a colorant
// add nothing.
std::vector<std::string> hpm277VendorOids(const std::vector<Supply>& supplies) {
  std::vector<std::string> oids;
  std::set<std::string> seen;
  for (const Supply& supply : supplies) {
    if (supply.oidColorantIndex == 0) continue;
    addOnce(oids, seen, hpIndexedOid(kHpPagesRemainingPrefix, supply.oidColorantIndex));
    addOnce(oids, seen, hpIndexedOid(kHpSerialNumberPrefix, supply.oidColorantIndex));
  }
  return oids;
}

std::vector<Supply> hpEnhanceSuppliesBatched(const snmp::SnmpClient& client, std::vector<Supply> supplies) {
  // The OID list is built before the supplies are moved into the enhancement.
  std::vector<std::string> oids = hpVendorOids(supplies);
  return enhanceBatched(client, std::move(supplies), oids, hpEnhanceSuppliesFunc);
}

void vendorReadBudget::logSkipped(const snmp::SnmpClient& client) const {
  if (skipped_ == 0) return;
  qxlog::Errorf("Skipped {} vendor reads of this sample after a read timed out: device={}", skipped_, client.IP);
}

// Example: the pages-remaining prefix with index 7 gives the prefix followed by "7.0".
std::string hpIndexedOid(const char* prefix, int64_t index) { return fmt::format("{}{}.0", prefix, index); }

result::Result<snmp::SnmpVariable> hpGetFirstVariable(const snmp::SnmpClient& client, const std::string& oid) {
  auto response = client.Get({oid});
  if (!response) return response.error();
  // An answer without any variable is as good as no answer.
  if (response->variables.empty()) return result::Error(fmt::format("empty SNMP response: OID={}", oid));
  return response->variables.front();
}

std::string hpExtractPartNo(const std::string& description) {
  std::string part;
  // The voltage pair is tried first. Otherwise "Toner 110V-AB12C, 220V-AB34C" would give only
  // "AB34C".
  if (RE2::PartialMatch(description, voltagePairPattern(), &part)) return part;
  if (RE2::PartialMatch(description, lastWordPattern(), &part)) return part;
  return "";
}

vendorRead<int64_t> hpGetInteger(const snmp::SnmpClient& client, const std::string& oid,
                                 fmt::string_view wrong_type_format) {
  auto variable = hpGetFirstVariable(client, oid);
  // A failed Get, including an answer without variables, gives the failure value together with the
  // Get's error.
  if (!variable) return {kVendorReadFailed, variable.error()};
  switch (variable->type) {
    case snmp::kInteger:
      // An INTEGER type whose value is not held as int64_t falls through to the type error below.
      if (const auto* value = std::get_if<int64_t>(&variable->value)) return {*value, std::nullopt};
      break;
    case snmp::kNull:
    case snmp::kNoSuchObject:
    case snmp::kNoSuchInstance:
      return {kNotObtained, std::nullopt};
    default:
      break;
  }
  // The format comes from the caller at run time, so fmt::runtime is needed. It receives the
  // numeric type code and then the OID.
  return {kVendorReadFailed,
          result::Error(fmt::format(fmt::runtime(wrong_type_format), static_cast<int>(variable->type), oid))};
}

vendorRead<int64_t> hpGetPagesRemaining(const snmp::SnmpClient& client, const std::string& oid) {
  return hpGetInteger(client, oid, "unexpected PDU type {}: OID={}");
}

vendorRead<std::string> hpGetMIBAsString(const snmp::SnmpClient& client, const std::string& oid) {
  auto variable = hpGetFirstVariable(client, oid);
  if (!variable) return {"", variable.error()};
  if (variable->type == snmp::kOctetString) {
    // The text is cleaned but not trimmed, so "  SN 123 " stays as it is. Every non-string type,
    // including Null and noSuch*, is an error here, unlike in hpGetInteger.
    if (const auto* bytes = std::get_if<std::string>(&variable->value)) return {cleanDescription(*bytes), std::nullopt};
  }
  return {"", result::Error(fmt::format("unexpected PDU type {}: OID={}", static_cast<int>(variable->type), oid))};
}

result::Result<std::string> hpInstallTime(const std::string& date) {
  // The size check comes first, and every byte must be an ASCII digit. This makes the std::stoi
  // calls below unable to throw and rejects signs and blanks, for example "+0230201" and "
  // 20230201".
  bool digits = date.size() == 8;
  for (char c : date) digits = digits && c >= '0' && c <= '9';
  if (!digits) return result::Error(fmt::format("install date {} is not eight digits YYYYMMDD", quoted(date)));

  int year = std::stoi(date.substr(0, 4));
  int month = std::stoi(date.substr(4, 2));
  int day = std::stoi(date.substr(6, 2));
  if (month < 1 || month > 12) {
    return result::Error(fmt::format("install date {}: month out of range", quoted(date)));
  }
  static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // These are Gregorian rules: 2000 is a leap year and 1900 is not, so "19000229" fails while
  // "20000229" passes.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // Example: month 2 of 2024 gives 28 + 1 = 29 days, so day 29 is accepted.
  int days = kDaysInMonth[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day < 1 || day > days) return result::Error(fmt::format("install date {}: day out of range", quoted(date)));
  // Zero padding keeps the year at four digits. "00010101" gives "0001-01-01T00:00:00Z".
  return fmt::format("{:04d}-{:02d}-{:02d}T00:00:00Z", year, month, day);
}

std::vector<Supply> hpEnhanceSuppliesFunc(const snmp::SnmpClient& client, std::vector<Supply> supplies) {
  // There is one budget per call. A timeout in one sample therefore never skips the reads of the
  // next sample.
  vendorReadBudget budget;
  for (Supply& supply : supplies) {
    // The part number comes from the description alone. It is set even when every read fails or is
    // skipped.
    supply.PartNo = hpExtractPartNo(supply.Description);

    // A skipped read gets the failure value as its fallback, the same as a failed read.
    auto pages = budget.make(
        [&] { return hpGetPagesRemaining(client, hpIndexedOid(kHpPagesRemainingPrefix, supply.oidSupplyIndex)); },
        kVendorReadFailed);
    // A skipped read carries no error, so it is not logged here. logSkipped counts it instead.
    if (pages.error) qxlog::Errorf("Fail to get the pages remaining: {}", *pages.error);
    supply.PagesRemaining = pages.value;

    // Supplies without a colorant (waste containers, drums, fusers) have no
    // entry in the vendor table.
    if (supply.oidColorantIndex == 0) continue;

    // The lambda captures supply by reference, so each call reads the colorant index of the
    // current supply.
    auto readText = [&](const char* prefix) {
      return budget.make([&] { return hpGetMIBAsString(client, hpIndexedOid(prefix, supply.oidColorantIndex)); },
                         "");
    };
    auto serial = readText(kHpSerialNumberPrefix);
    if (serial.error) qxlog::Errorf("Fail to get the serial number: {}", *serial.error);
    supply.Serial = serial.value;

    auto manufacturer = readText(kHpManufacturerPrefix);
    if (manufacturer.error) qxlog::Errorf("Fail to get the manufacturer name: {}", *manufacturer.error);
    // Only the manufacturer is trimmed. The serial keeps its blanks, so "CN12345 " stays "CN12345
    // ".
    supply.Manufacturer = trimBlanks(manufacturer.value);

    auto date = readText(kHpInstallDatePrefix);
    if (date.error) qxlog::Errorf("Fail to get the install date: {}", *date.error);
    // A skipped date goes straight to the earliest time without a format complaint. A failed,
    // unskipped read leaves "", which hpInstallTime rejects, so that case logs a second line.
    auto install_time = date.skipped ? result::Result<std::string>(kHpEarliestInstallTime) : hpInstallTime(date.value);
    if (install_time) {
      supply.InstallTime = *install_time;
    } else {
      qxlog::Errorf("Unexpected install date format: {}", install_time.error());
      supply.InstallTime = kHpEarliestInstallTime;
    }
  }
  // The skip count is logged once, after all supplies, naming the client's IP.
  budget.logSkipped(client);
  return supplies;
}

}  // namespace snmpcollector
