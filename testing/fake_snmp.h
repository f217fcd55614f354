// An in-memory SNMP session for tests: it answers Get and GetNext from a
// table of objects (loaded from a .snmprec recording or set by hand), walks
// like a real session, records every request, and has public switches for
// failures and scripted answers. Safe to use from several threads.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "utils/snmp/snmp.h"

namespace testing_support {

struct OidOrder {
  bool operator()(const std::string& a, const std::string& b) const { return snmp::OidLess(a, b); }
};

class FakeSnmp : public snmp::SnmpOperations {
 public:
  struct Request {
    enum Kind { kGet, kGetNext, kWalk, kGetBulk } kind;
    std::vector<std::string> oids;
    int max_repetitions = 0;  // a GetBulk's repetition count as asked
  };

  // Loads "OID|TYPE|VALUE" lines as snmpsim serves them. Returns false when
  // the file cannot be read.
  bool LoadSnmprec(const std::string& path);
  // Same, from text.
  void LoadSnmprecText(const std::string& text);

  void Set(const std::string& oid, uint8_t type, snmp::Value value);
  void SetInteger(const std::string& oid, int64_t v) { Set(oid, snmp::kInteger, v); }
  void SetString(const std::string& oid, const std::string& v) { Set(oid, snmp::kOctetString, v); }
  void Remove(const std::string& oid);
  // Removes every object in the subtree under prefix (a dotted OID).
  void RemoveSubtree(const std::string& prefix);

  result::Result<snmp::SnmpResponse> Get(const std::vector<std::string>& oids) override;
  result::Result<snmp::SnmpResponse> GetNext(const std::vector<std::string>& oids) override;
  result::Result<std::vector<snmp::SnmpVariable>> WalkAll(const std::string& root) override;
  // Answers as snmpsim does: the first non_repeaters OIDs once, then
  // max_repetitions rows of the others side by side, endOfMibView repeating
  // past the last object. Unsupported (sending nothing) while v1_errors is
  // set.
  result::Result<snmp::SnmpResponse> GetBulk(int non_repeaters, int max_repetitions,
                                             const std::vector<std::string>& oids) override;

  std::vector<Request> Requests() const;
  void ClearRequests();

  // Switches, set before use or under the caller's own ordering.
  std::optional<result::Error> fail_every_request;   // every operation fails
  std::map<std::string, result::Error> walk_failures;  // root as requested -> error
  std::map<std::string, std::vector<snmp::SnmpVariable>> walk_answers;  // root -> scripted walk
  std::map<std::string, snmp::SnmpResponse> get_answers;  // first OID of a Get -> scripted answer
  std::map<std::string, result::Error> get_failures;      // first OID of a Get -> its error
  uint8_t missing_type = snmp::kNoSuchInstance;          // what Get answers for a missing object
  // A Get with a missing object answers as an SNMPv1 agent does: noSuchName,
  // the error index of the first missing object and the request's OIDs
  // without values.
  bool v1_errors = false;
  // What every GetBulk gets instead of its answer: a failure (a time-out,
  // say), or a scripted answer (an error status such as tooBig, names out of
  // order).
  std::optional<result::Error> bulk_failure;
  std::optional<snmp::SnmpResponse> bulk_answer;
  // A device with a small message size: a GetBulk whose answer would hold
  // more than this many bindings is answered with the error status tooBig
  // and no variable, as some agents answer instead of truncating; 0 answers
  // any size.
  size_t bulk_too_big_above = 0;

 private:
  result::Result<snmp::SnmpResponse> GetLocked(const std::vector<std::string>& oids);
  result::Result<snmp::SnmpResponse> GetNextLocked(const std::vector<std::string>& oids);

  mutable std::recursive_mutex mu_;
  std::map<std::string, snmp::SnmpVariable, OidOrder> objects_;
  std::vector<Request> requests_;
};

// The GetBulk requests among requests, in order, each as its repetitions and
// its count of OIDs ("24x4"), a run of equal ones with its length: "24x4
// 12x4*3". Other requests are left out.
std::string DescribeBulkRequests(const std::vector<FakeSnmp::Request>& requests);

}  // namespace testing_support
