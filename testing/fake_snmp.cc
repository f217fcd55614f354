/*
 * Implements the in-memory session over a map ordered by OID, so GetNext and GetBulk find
 * successors with upper_bound. Get, GetNext and WalkAll take mu_, record the request, then check
 * the failure switches and scripted answers before the table. WalkAll runs snmp::Walk over a local
 * adapter that calls the unlocked GetLocked and GetNextLocked, so a walk is recorded once rather
 * than as its many steps.
 */
#include "testing/fake_snmp.h"

#include <algorithm>

#include "testing/snmprec.h"

namespace testing_support {

namespace {

std::string Normalise(const std::string& oid) {
  if (!oid.empty() && oid[0] == '.') return oid;
  return "." + oid;
}

}  // namespace

bool FakeSnmp::LoadSnmprec(const std::string& path) {
  std::string text;
  if (!ReadSnmprecFile(path, &text)) return false;
  LoadSnmprecText(text);
  return true;
}

// Set replaces an object of the same name, so a later line for an OID wins.
void FakeSnmp::LoadSnmprecText(const std::string& text) {
  for (snmp::SnmpVariable& object : ParseSnmprec(text)) Set(object.name, object.type, std::move(object.value));
}

void FakeSnmp::Set(const std::string& oid, uint8_t type, snmp::Value value) {
  std::lock_guard lock(mu_);
  std::string name = Normalise(oid);
  objects_[name] = snmp::SnmpVariable{name, type, std::move(value)};
}

void FakeSnmp::Remove(const std::string& oid) {
  std::lock_guard lock(mu_);
  objects_.erase(Normalise(oid));
}

// The trailing dot limits the match to descendants: with prefix "1.3.6.1.2" the object
// ".1.3.6.1.20.1" and the prefix's own object both stay.
void FakeSnmp::RemoveSubtree(const std::string& prefix) {
  std::lock_guard lock(mu_);
  std::string p = Normalise(prefix) + ".";
  for (auto it = objects_.begin(); it != objects_.end();) {
    if (it->first.compare(0, p.size(), p) == 0) {
      it = objects_.erase(it);
    } else {
      ++it;
    }
  }
}

result::Result<snmp::SnmpResponse> FakeSnmp::Get(const std::vector<std::string>& oids) {
  std::lock_guard lock(mu_);
  requests_.push_back({Request::kGet, oids, 0});
  return GetLocked(oids);
}

// Callers hold mu_. A scripted failure, then a scripted answer, is looked up by the first OID
// exactly as requested, not normalised, and answers for the whole request instead of the table.
result::Result<snmp::SnmpResponse> FakeSnmp::GetLocked(const std::vector<std::string>& oids) {
  if (fail_every_request) return *fail_every_request;
  if (oids.size() > snmp::kMaxOidsPerRequest) return result::Error("too many OIDs in one request");
  if (!oids.empty()) {
    if (auto failure = get_failures.find(oids[0]); failure != get_failures.end()) return failure->second;
    auto scripted = get_answers.find(oids[0]);
    if (scripted != get_answers.end()) return scripted->second;
  }
  snmp::SnmpResponse response;
  for (size_t i = 0; i < oids.size(); ++i) {
    std::string name = Normalise(oids[i]);
    auto it = objects_.find(name);
    if (it != objects_.end()) {
      response.variables.push_back(it->second);
    } else if (v1_errors) {
      snmp::SnmpResponse error;
      error.error_status = snmp::kErrorStatusNoSuchName;
      error.error_index = static_cast<int>(i + 1);
      for (const auto& asked : oids) error.variables.push_back({Normalise(asked), snmp::kNull, std::monostate{}});
      return error;
    } else {
      // Otherwise a missing object keeps its place, typed by missing_type and without a value.
      response.variables.push_back({name, missing_type, std::monostate{}});
    }
  }
  return response;
}

result::Result<snmp::SnmpResponse> FakeSnmp::GetNext(const std::vector<std::string>& oids) {
  std::lock_guard lock(mu_);
  requests_.push_back({Request::kGetNext, oids, 0});
  return GetNextLocked(oids);
}

// upper_bound under OidOrder gives the first object strictly after the requested name, whether or
// not that name exists; past the last object the requested name comes back as endOfMibView.
result::Result<snmp::SnmpResponse> FakeSnmp::GetNextLocked(const std::vector<std::string>& oids) {
  if (fail_every_request) return *fail_every_request;
  if (oids.size() > snmp::kMaxOidsPerRequest) return result::Error("too many OIDs in one request");
  snmp::SnmpResponse response;
  for (const auto& oid : oids) {
    std::string name = Normalise(oid);
    auto it = objects_.upper_bound(name);
    if (it != objects_.end()) {
      response.variables.push_back(it->second);
    } else {
      response.variables.push_back({name, snmp::kEndOfMibView, std::monostate{}});
    }
  }
  return response;
}

result::Result<std::vector<snmp::SnmpVariable>> FakeSnmp::WalkAll(const std::string& root) {
  std::lock_guard lock(mu_);
  requests_.push_back({Request::kWalk, {root}, 0});
  if (fail_every_request) return *fail_every_request;
  // The walk's switches are looked up by root as given and answer without touching the table.
  if (auto failure = walk_failures.find(root); failure != walk_failures.end()) return failure->second;
  if (auto scripted = walk_answers.find(root); scripted != walk_answers.end()) return scripted->second;

  // Walk through the plain operations, without recording them as requests.
  struct Direct : snmp::SnmpOperations {
    FakeSnmp* fake;
    result::Result<snmp::SnmpResponse> Get(const std::vector<std::string>& o) override { return fake->GetLocked(o); }
    result::Result<snmp::SnmpResponse> GetNext(const std::vector<std::string>& o) override {
      return fake->GetNextLocked(o);
    }
    result::Result<std::vector<snmp::SnmpVariable>> WalkAll(const std::string&) override {
      return result::Error("nested walk");
    }
  } direct;
  direct.fake = this;
  // The adapter's calls run under the lock already held and are not added to requests_; a nested
  // WalkAll gets an error.
  return snmp::Walk(direct, root);
}

result::Result<snmp::SnmpResponse> FakeSnmp::GetBulk(int non_repeaters, int max_repetitions,
                                                     const std::vector<std::string>& oids) {
  std::lock_guard lock(mu_);
  // This check precedes the recording, so a GetBulk refused for SNMPv1 does not appear in
  // Requests().
  if (v1_errors) return result::Error(snmp::kGetBulkUnsupported);
  requests_.push_back({Request::kGetBulk, oids, max_repetitions});
  if (fail_every_request) return *fail_every_request;
  // The bulk switches apply before the OID limit, so they answer even oversized requests.
  if (bulk_failure) return *bulk_failure;
  if (bulk_answer) return *bulk_answer;
  if (oids.size() > snmp::kMaxOidsPerRequest) return result::Error("too many OIDs in one request");
  snmp::SnmpResponse response;
  // Negative counts count as zero and non_repeaters is capped at the OID count; for 4 OIDs,
  // non_repeaters 1 and max_repetitions 24, fixed is 1 and bindings 1 + 3 × 24 = 73, so
  // bulk_too_big_above 50 answers tooBig.
  const size_t fixed = std::min(oids.size(), static_cast<size_t>(std::max(non_repeaters, 0)));
  const size_t bindings = fixed + (oids.size() - fixed) * static_cast<size_t>(std::max(max_repetitions, 0));
  if (bulk_too_big_above > 0 && bindings > bulk_too_big_above) {
    response.error_status = snmp::kErrorStatusTooBig;
    return response;
  }
  auto next = [&](const std::string& oid) -> snmp::SnmpVariable {
    auto it = objects_.upper_bound(Normalise(oid));
    if (it != objects_.end()) return it->second;
    return {Normalise(oid), snmp::kEndOfMibView, std::monostate{}};
  };
  for (size_t i = 0; i < fixed; ++i) response.variables.push_back(next(oids[i]));
  std::vector<std::string> current(oids.begin() + static_cast<std::ptrdiff_t>(fixed), oids.end());
  // Every row is filled, endOfMibView repeating past the end, as snmpsim
  // answers.
  for (int row = 0; row < max_repetitions && !current.empty(); ++row) {
    // Each column continues from the name its last row returned; past the end that name maps to
    // endOfMibView with the same name again, so the loop runs all max_repetitions rows.
    for (std::string& oid : current) {
      snmp::SnmpVariable variable = next(oid);
      oid = variable.name;
      response.variables.push_back(std::move(variable));
    }
  }
  return response;
}

std::vector<FakeSnmp::Request> FakeSnmp::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void FakeSnmp::ClearRequests() {
  std::lock_guard lock(mu_);
  requests_.clear();
}

// Only adjacent equal requests merge: bulk requests 24x4, 12x4, 24x4 give "24x4 12x4 24x4", while
// 12x4 three times running gives "12x4*3".
std::string DescribeBulkRequests(const std::vector<FakeSnmp::Request>& requests) {
  std::vector<std::pair<std::string, size_t>> runs;
  for (const auto& request : requests) {
    if (request.kind != FakeSnmp::Request::kGetBulk) continue;
    std::string one = std::to_string(request.max_repetitions) + "x" + std::to_string(request.oids.size());
    if (!runs.empty() && runs.back().first == one) {
      ++runs.back().second;
    } else {
      runs.emplace_back(std::move(one), 1);
    }
  }
  std::string text;
  for (const auto& [one, count] : runs) {
    if (!text.empty()) text += " ";
    text += one;
    if (count > 1) text += "*" + std::to_string(count);
  }
  return text;
}

}  // namespace testing_support
