// The real SNMP session: SNMPv1, SNMPv2c or SNMPv3 over UDP to one device.
//
// A Session serves one request at a time and may move between threads, as
// long as only one thread uses it at once; different sessions may be used
// from different threads at the same time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "utils/result/result.h"
#include "utils/snmp/snmp.h"

namespace snmp {

enum class Version { kV1, kV2c, kV3 };

// The user-based security of SNMPv3. The security level follows what is
// given: no authentication pass phrase is noAuthNoPriv; one without a privacy
// pass phrase is authNoPriv; both are authPriv. Pass phrases have at least 8
// characters. They never appear in any error text.
struct V3Credentials {
  enum class Auth { kSHA, kSHA256, kMD5 };
  enum class Priv { kAES, kDES };

  std::string user;
  Auth auth_protocol = Auth::kSHA;
  std::string auth_passphrase;
  Priv priv_protocol = Priv::kAES;
  std::string priv_passphrase;
  std::string context;  // the context name, empty for the default context
};

struct SessionSettings {
  std::string target;  // an IPv4 or IPv6 address text
  uint16_t port = 161;
  std::string community = "public";
  Version version = Version::kV2c;
  // The limit of one request with all its retries: each of the retries + 1
  // attempts waits for timeout / (retries + 1).
  std::chrono::nanoseconds timeout = std::chrono::seconds(30);
  int retries = 3;
  // With credentials the session speaks SNMPv3 (version and community are
  // not used).
  std::optional<V3Credentials> v3{};
};

class Session : public SnmpOperations {
 public:
  // Get, GetNext and GetBulk refuse more than kMaxOidsPerRequest OIDs, and OIDs that
  // are not dotted numbers, with an error and without sending anything. A
  // request that gets no answer fails with the client's error text
  // ("Timeout"). Only datagrams from the target's address and port are
  // taken for answers. A request whose interruption (SetInterrupt) answers
  // true fails with kInterrupted within about kInterruptTick; the next
  // request then starts on a fresh socket. A request first waits for its
  // turn at the process's request gate; that wait is not part of its time
  // limit and ends the same way when interrupted. The engine discovery of
  // an SNMPv3 session is a request like the others.
  //
  // WalkAll is snmp::Walk over this session. GetBulk of an SNMPv1 session
  // fails with kGetBulkUnsupported without sending anything.

  // Switches the protocol version of the following requests between SNMPv1
  // and SNMPv2c; an SNMPv3 session stays as it is.
  virtual void SetVersion(Version version) = 0;
  virtual Version version() const = 0;
};

// Creates the UDP endpoint for settings.target and settings.port; sends
// nothing. Fails with the client's error text when the target is unusable,
// or with the reason when SNMPv3 credentials are unusable (never naming a
// pass phrase). The first request of an SNMPv3 session is preceded by one
// that learns the device's engine, with its own attempts and time limit.
result::Result<std::shared_ptr<Session>> OpenSession(const SessionSettings& settings);

}  // namespace snmp
