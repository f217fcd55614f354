// Walks over a session whose every answer the input decides: variables below,
// at or beyond the requested OID, any type and value, error statuses, failed
// requests. The first byte chooses between one walk of a column, a whole
// sample (fetch of both Printer MIB tables, extraction and decoding) column
// by column, the same sample with the columns side by side, and a
// side-by-side walk of several columns.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "connector/snmpcollector/supply_decode.h"
#include "connector/snmpcollector/supply_tables.h"
#include "fuzz/supply_checks.h"
#include "qxlog/qxlog.h"
#include "utils/snmp/snmp.h"

namespace {

using fuzz_support::Fail;

// The root that CheckWalk walks. It is also the name answered when a request carries no OID.
constexpr char kRoot[] = ".1.3.6.1.2.1.43.11.1.1.6";

// An SNMP session whose every answer is drawn from the shared input. All request kinds go through
// Answer. Get calls are counted and GetNext first OIDs are recorded, so the checks can tell
// whether a walk fell back to Get and whether its requests moved forward.
class ScriptedSession : public snmp::SnmpOperations {
 public:
  explicit ScriptedSession(FuzzedDataProvider& in) : in_(in) {}

  result::Result<snmp::SnmpResponse> Get(const std::vector<std::string>& oids) override {
    ++gets_;
    return Answer(oids);
  }
  result::Result<snmp::SnmpResponse> GetNext(const std::vector<std::string>& oids) override {
    // Only the first OID of each GetNext is recorded, or "" when there is none; CheckWalk compares
    // consecutive entries.
    next_requests_.push_back(oids.empty() ? "" : oids[0]);
    return Answer(oids);
  }
  result::Result<std::vector<snmp::SnmpVariable>> WalkAll(const std::string& root) override {
    // WalkAll walks through this same session, so its requests are recorded as well.
    return snmp::Walk(*this, root);
  }
  result::Result<snmp::SnmpResponse> GetBulk(int, int, const std::vector<std::string>& oids) override {
    return Answer(oids);
  }

  int gets() const { return gets_; }
  const std::vector<std::string>& next_requests() const { return next_requests_; }

 private:
  // One request in 32 fails, and one in 16 gets an error status from 1 to 5. Otherwise one
  // variable is returned per requested OID, at least one; one time in eight the count is instead 0
  // to 3. Each variable after the first is named relative to the previous variable's name, not to
  // the next requested OID.
  result::Result<snmp::SnmpResponse> Answer(const std::vector<std::string>& oids) {
    // The input running out ends every walk.
    if (in_.remaining_bytes() == 0) return result::Error("request timed out");
    if (in_.ConsumeIntegralInRange<int>(0, 31) == 0) return result::Error("request timed out");
    snmp::SnmpResponse response;
    if (in_.ConsumeIntegralInRange<int>(0, 15) == 0) response.error_status = in_.ConsumeIntegralInRange<int>(1, 5);
    const int count = in_.ConsumeIntegralInRange<int>(0, 7) == 0 ? in_.ConsumeIntegralInRange<int>(0, 3)
                                                                 : static_cast<int>(std::max<size_t>(oids.size(), 1));
    const std::string requested = oids.empty() ? std::string(kRoot) : oids[0];
    for (int i = 0; i < count; ++i) {
      response.variables.push_back(Variable(i == 0 ? requested : response.variables.back().name));
    }
    return response;
  }

  std::string Name(const std::string& requested) {
    // Eight equally likely choices. The cases give the requested name itself, a later sibling,
    // random bytes, or a name under the third root of CheckColumns; the four remaining cases give
    // a child of the requested name, so half of all names lie below it.
    switch (in_.ConsumeIntegralInRange<int>(0, 7)) {
      case 0: return requested;
      case 1: {  // the next sibling, or the column after
        size_t dot = requested.rfind('.');
        // A name without a dot gets ".1" appended.
        if (dot == std::string::npos) return requested + ".1";
        uint64_t arc = 0;
        // Non-digits count as 0, so an arc "1a" reads as 10, and very long arcs wrap around modulo
        // 2^64. For example, ".1.2.7" becomes ".1.2.8", ".1.2.9" or ".1.2.10".
        for (char c : requested.substr(dot + 1)) arc = arc * 10 + static_cast<uint64_t>(c >= '0' && c <= '9' ? c - '0' : 0);
        return requested.substr(0, dot + 1) + std::to_string(arc + 1 + in_.ConsumeIntegralInRange<uint64_t>(0, 2));
      }
      case 2: return in_.ConsumeRandomLengthString(24);
      case 3: return ".1.3.6.1.2.1.43.12.1.1.4." + std::to_string(in_.ConsumeIntegral<uint32_t>());
      default: {  // below the requested OID
        // Names of 200 characters or more restart under kRoot, so repeated descent cannot grow a
        // name without bound.
        std::string name = requested.size() < 200 ? requested : std::string(kRoot) + ".1";
        return name + "." + std::to_string(in_.ConsumeIntegralInRange<uint64_t>(0, 9));
      }
    }
  }

  snmp::SnmpVariable Variable(const std::string& requested) {
    // kInteger appears three times and kOctetString twice, which makes those types more likely to
    // be picked.
    static constexpr uint8_t kTypes[] = {
        snmp::kEndOfContents, snmp::kBoolean,   snmp::kInteger,        snmp::kBitString,     snmp::kOctetString,
        snmp::kNull,          snmp::kObjectIdentifier, snmp::kIPAddress, snmp::kCounter32,   snmp::kGauge32,
        snmp::kTimeTicks,     snmp::kOpaque,    snmp::kCounter64,      snmp::kUinteger32,    snmp::kNoSuchObject,
        snmp::kNoSuchInstance, snmp::kEndOfMibView, snmp::kInteger,    snmp::kOctetString,   snmp::kInteger};
    snmp::SnmpVariable variable;
    variable.name = Name(requested);
    variable.type = in_.PickValueInArray(kTypes);
    // The value's kind is chosen apart from the type, so a type and its value may disagree; case 4
    // leaves the default value.
    switch (in_.ConsumeIntegralInRange<int>(0, 5)) {
      case 0: variable.value = in_.ConsumeIntegralInRange<int64_t>(-5, 40); break;
      case 1: variable.value = in_.ConsumeIntegral<int64_t>(); break;
      case 2: variable.value = in_.ConsumeIntegral<uint64_t>(); break;
      case 3: variable.value = snmp::Text{in_.ConsumeRandomLengthString(16)}; break;
      case 4: break;
      default: variable.value = in_.ConsumeRandomLengthString(32); break;
    }
    return variable;
  }

  FuzzedDataProvider& in_;
  int gets_ = 0;
  std::vector<std::string> next_requests_;
};

// Walks kRoot once. Each recorded GetNext OID must be greater than the one before, whatever the
// answers were.
void CheckWalk(FuzzedDataProvider& in) {
  ScriptedSession session(in);
  auto walked = snmp::Walk(session, kRoot);
  // Every request goes beyond the one before, whatever the answers.
  const std::vector<std::string>& requests = session.next_requests();
  for (size_t i = 1; i < requests.size(); ++i) {
    if (!snmp::OidLess(requests[i - 1], requests[i])) Fail("a walk goes forward");
  }
  // A root answered as a leaf comes back as its Get answered; otherwise a
  // walk holds only OIDs below the root.
  if (!walked || session.gets() > 0) return;
  // The trailing dot keeps ".1.3.6.1.2.1.43.11.1.1.60" from counting as below kRoot.
  const std::string prefix = std::string(kRoot) + ".";
  for (size_t i = 1; i < walked->size(); ++i) {
    if (!snmp::OidLess((*walked)[i - 1].name, (*walked)[i].name)) Fail("a walk's names increase");
  }
  for (const auto& variable : *walked) {
    if (variable.name.compare(0, prefix.size(), prefix) != 0) Fail("a walk stays below its root");
    if (variable.type == snmp::kNoSuchObject || variable.type == snmp::kNoSuchInstance ||
        variable.type == snmp::kEndOfMibView) {
      Fail("a walk ends at an exception value");
    }
  }
}

// Walks three roots side by side with either GetBulk or GetNext, plus a number from 1 to 4 passed
// to WalkColumns. There must be one result per root. When no Get was made, each column that
// succeeded must have increasing names, all below its own root.
void CheckColumns(FuzzedDataProvider& in) {
  const std::vector<std::string> roots = {kRoot, ".1.3.6.1.2.1.43.11.1.1.9", ".1.3.6.1.2.1.43.12.1.1.4"};
  ScriptedSession session(in);
  const bool bulk = in.ConsumeBool();
  auto walked =
      snmp::WalkColumns(session, roots, bulk ? snmp::ColumnRequests::kGetBulk : snmp::ColumnRequests::kGetNext,
                        in.ConsumeIntegralInRange<int>(1, 4));
  if (!walked) return;
  if (walked->size() != roots.size()) Fail("one result per column");
  if (session.gets() > 0) return;
  for (size_t c = 0; c < roots.size(); ++c) {
    const auto& column = (*walked)[c];
    // A single column may fail while the others succeed; failed columns are skipped.
    if (!column) continue;
    const std::string prefix = roots[c] + ".";
    for (size_t i = 1; i < column->size(); ++i) {
      if (!snmp::OidLess((*column)[i - 1].name, (*column)[i].name)) Fail("a column's names increase");
    }
    for (const auto& variable : *column) {
      if (variable.name.compare(0, prefix.size(), prefix) != 0) Fail("a column stays below its root");
    }
  }
}

void CheckSample(FuzzedDataProvider& in, bool side_by_side) {
  // The built-in table definitions are parsed once per process and reused by every run.
  static const tables::TableDefs defs = *tables::NewTableDefs(snmpcollector::supplyTableDefs());
  ScriptedSession session(in);
  tables::FetchOptions options;
  // side_by_side selects the bulk fetch mode; otherwise the options keep their defaults.
  if (side_by_side) options.mode = tables::FetchMode::kBulk;
  auto values = defs.Fetch(session, "127.0.0.1", options);
  // A failed fetch or a failed extraction ends the run; only a successful extraction is decoded
  // and checked.
  if (!values) return;
  auto extracted = snmpcollector::extractSupplyAndColorantData(*values);
  if (!extracted) return;
  fuzz_support::CheckDecoded(*extracted, snmpcollector::decodeSupplyInfo(*extracted));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qxlog::Default().SetLevel(qxlog::NONE);
  return 0;
}

// Only the first byte, taken modulo 4, selects the check, and the provider never sees it. An empty
// input does nothing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FuzzedDataProvider in(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: CheckWalk(in); break;
    case 1: CheckSample(in, false); break;
    case 2: CheckColumns(in); break;
    default: CheckSample(in, true); break;
  }
  return 0;
}
