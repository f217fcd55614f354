// The SNMP operations every part of the system talks to a device through,
// the records they answer with, and the value-type codes.
//
// A session serves one request at a time; callers never share one session
// between threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "utils/result/result.h"

namespace snmp {

// Value-type codes: the ASN.1 BER tags of SNMP values.
inline constexpr uint8_t kEndOfContents = 0x00;
inline constexpr uint8_t kBoolean = 0x01;
inline constexpr uint8_t kInteger = 0x02;
inline constexpr uint8_t kBitString = 0x03;
inline constexpr uint8_t kOctetString = 0x04;
inline constexpr uint8_t kNull = 0x05;
inline constexpr uint8_t kObjectIdentifier = 0x06;
inline constexpr uint8_t kObjectDescription = 0x07;
inline constexpr uint8_t kIPAddress = 0x40;
inline constexpr uint8_t kCounter32 = 0x41;
inline constexpr uint8_t kGauge32 = 0x42;
inline constexpr uint8_t kTimeTicks = 0x43;
inline constexpr uint8_t kOpaque = 0x44;
inline constexpr uint8_t kNsapAddress = 0x45;
inline constexpr uint8_t kCounter64 = 0x46;
inline constexpr uint8_t kUinteger32 = 0x47;
inline constexpr uint8_t kNoSuchObject = 0x80;
inline constexpr uint8_t kNoSuchInstance = 0x81;
inline constexpr uint8_t kEndOfMibView = 0x82;

// The SNMP error status of an answer that would not fit in one message.
inline constexpr int kErrorStatusTooBig = 1;
// The SNMP error status that an SNMPv1 agent answers at the end of its MIB.
inline constexpr int kErrorStatusNoSuchName = 2;

// A text that is not a byte string: an OID in dotted form with a leading dot,
// or an IP address.
struct Text {
  std::string text;
  bool operator==(const Text&) const = default;
};

// No value; a signed integer (Integer, TimeTicks); an unsigned integer
// (Counter32, Gauge32, Counter64); a byte string (OctetString, NUL bytes
// kept); or a text (ObjectIdentifier, IPAddress).
using Value = std::variant<std::monostate, int64_t, uint64_t, std::string, Text>;

struct SnmpVariable {
  std::string name;  // dotted OID with a leading dot, ".1.3.6.1.2.1.1.1.0"
  uint8_t type = kEndOfContents;
  Value value;

  bool operator==(const SnmpVariable&) const = default;
};

struct SnmpResponse {
  std::vector<SnmpVariable> variables;
  // The walk ends at noSuchName.
  int error_status = 0;
  // The position (from 1) of the variable the error status is about; 0 when
  // it names none.
  int error_index = 0;
};

// Asked by a session before each request and, while it waits for the
// device, at least every kInterruptTick: true gives the request up with
// the error kInterrupted. Called on the thread making the request.
using Interrupt = std::function<bool()>;
inline constexpr std::chrono::milliseconds kInterruptTick{100};
inline constexpr char kInterrupted[] = "request interrupted";

// The error of a GetBulk that the session cannot send.
inline constexpr char kGetBulkUnsupported[] = "GetBulk not supported by this session";

// The most OIDs one Get or GetNext may carry.
inline constexpr size_t kMaxOidsPerRequest = 60;

class SnmpOperations {
 public:
  virtual ~SnmpOperations() = default;

  // One GetRequest carrying all the OIDs. An SNMP error status in the answer
  // is not an error: the response comes back with its variables.
  virtual result::Result<SnmpResponse> Get(const std::vector<std::string>& oids) = 0;
  // One GetNextRequest carrying all the OIDs.
  virtual result::Result<SnmpResponse> GetNext(const std::vector<std::string>& oids) = 0;
  // The variables of the subtree under root, in the order received.
  virtual result::Result<std::vector<SnmpVariable>> WalkAll(const std::string& root) = 0;
  // One GetBulkRequest: the first non_repeaters OIDs are asked for once, the
  // others up to max_repetitions times each, their rows side by side in the
  // answer. A session that cannot send one (an SNMPv1 session, or one made
  // for tests without it) fails with kGetBulkUnsupported, sending nothing.
  virtual result::Result<SnmpResponse> GetBulk(int non_repeaters, int max_repetitions,
                                               const std::vector<std::string>& oids) {
    (void)non_repeaters;
    (void)max_repetitions;
    (void)oids;
    return result::Error(kGetBulkUnsupported);
  }
  // Sets what the following requests ask whether to give up (see
  // Interrupt); an empty one never interrupts. Sessions that answer at once
  // may ignore it.
  virtual void SetInterrupt(Interrupt interrupt) { (void)interrupt; }
};

// A session together with the address of the device it talks to. Copies
// share the one session; it is released with the last copy.
struct SnmpClient {
  std::shared_ptr<SnmpOperations> session;
  std::string IP;

  result::Result<SnmpResponse> Get(const std::vector<std::string>& oids) const {
    return session->Get(oids);
  }
  result::Result<SnmpResponse> GetNext(const std::vector<std::string>& oids) const {
    return session->GetNext(oids);
  }
  result::Result<std::vector<SnmpVariable>> WalkAll(const std::string& root) const {
    return session->WalkAll(root);
  }
  result::Result<SnmpResponse> GetBulk(int non_repeaters, int max_repetitions,
                                       const std::vector<std::string>& oids) const {
    return session->GetBulk(non_repeaters, max_repetitions, oids);
  }
};

// The value-type names, for building ready-made sessions: name to code, 20 entries.
const std::map<std::string, uint8_t>& ValueTypeNames();

// The most variables one walk collects. A printer's supply columns hold tens
// of rows; a subtree larger than this is a device that never ends its walk.
inline constexpr size_t kMaxWalkVariables = 10000;

// The subtree walk shared by every session: repeated GetNext from root,
// ending beyond the subtree, at an exception value, at an empty answer or
// noSuchName. A root that is a leaf answers with one Get of it. A device
// whose answer does not advance past the OID before it, or that binds more
// than the one variable asked for, ends the walk with an error naming the
// OID; a subtree of more than kMaxWalkVariables variables ends it with an
// error naming the root and the limit.
result::Result<std::vector<SnmpVariable>> Walk(SnmpOperations& session, const std::string& root);

// How WalkColumns asks.
enum class ColumnRequests {
  kGetBulk,  // GetBulk with every unfinished column side by side
  kGetNext,  // GetNext with every unfinished column side by side
};

// What WalkColumns gives for one column: its variables as Walk would give
// them, or the error that ended that column alone.
using ColumnResult = result::Result<std::vector<SnmpVariable>>;

// Walks several columns (subtree roots) side by side, continuing each from
// the last name it returned until it ends; the result holds one entry per
// root in the order given. Each column follows Walk's rules: it ends at the
// first name outside it, at an exception value or noSuchName; a root whose
// first answer lies outside it is asked for with Get; a name that does not
// come after the one before it in the same column, or a column of more than
// kMaxWalkVariables variables, ends that column with an error naming the
// OID. At most kMaxOidsPerRequest columns are asked for in one request.
//
// The whole walk fails, so that the caller may walk column by column
// instead, when a request fails, when an answer carries an error status
// (other than noSuchName for GetNext, and tooBig for GetBulk while a smaller
// GetBulk is left), no variable, or more variables than asked for.
// max_repetitions (raised to 1 when lower) is GetBulk's repetition count.
result::Result<std::vector<ColumnResult>> WalkColumns(SnmpOperations& session, const std::vector<std::string>& roots,
                                                      ColumnRequests requests, int max_repetitions);

// How large WalkColumns' GetBulk requests are: the rows asked for per column
// (max-repetitions) and the most columns side by side in one request.
struct BulkSize {
  int repetitions = 1;
  size_t columns = kMaxOidsPerRequest;
  bool operator==(const BulkSize&) const = default;
};

// WalkColumns with GetBulk requests of at most size (repetitions raised to
// 1, columns kept within 1 and kMaxOidsPerRequest). An answer with the error
// status tooBig is asked for again at once, smaller: with half the
// repetitions down to 1, then with half the columns down to 1; only a tooBig
// answer to one repetition of one column fails the walk. The rows already
// taken are kept. size ends as the last GetBulk asked: what the device
// answered when the walk succeeds. GetNext requests are as above.
result::Result<std::vector<ColumnResult>> WalkColumns(SnmpOperations& session, const std::vector<std::string>& roots,
                                                      ColumnRequests requests, BulkSize& size);

// Whether OID a comes before OID b in OID order (numerically, arc by arc).
bool OidLess(const std::string& a, const std::string& b);

}  // namespace snmp
