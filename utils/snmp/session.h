// The real SNMP session: SNMPv1 or SNMPv2c over UDP to one device.
//
// A Session serves one request at a time and may move between threads, as
// long as only one thread uses it at once; different sessions may be used
// from different threads at the same time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "utils/result/result.h"
#include "utils/snmp/snmp.h"

namespace snmp {

enum class Version { kV1, kV2c };

struct SessionSettings {
  std::string target;  // an IPv4 or IPv6 address text
  uint16_t port = 161;
  std::string community = "public";
  Version version = Version::kV2c;
  // The limit of one request with all its retries: each of the retries + 1
  // attempts waits for timeout / (retries + 1).
  std::chrono::nanoseconds timeout = std::chrono::seconds(30);
  int retries = 3;
};

class Session : public SnmpOperations {
 public:
  // Get and GetNext refuse more than kMaxOidsPerRequest OIDs, and OIDs that
  // are not dotted numbers, with an error and without sending anything. A
  // request that gets no answer fails with the client's error text
  // ("Timeout"). Only datagrams from the target's address and port are
  // taken for answers. A request whose interruption (SetInterrupt) answers
  // true fails with kInterrupted within about kInterruptTick; the next
  // request then starts on a fresh socket.
  //
  // WalkAll is snmp::Walk over this session.

  // Switches the protocol version of the following requests.
  virtual void SetVersion(Version version) = 0;
  virtual Version version() const = 0;
};

// Creates the UDP endpoint for settings.target and settings.port; sends
// nothing. Fails with the client's error text when the target is unusable.
result::Result<std::shared_ptr<Session>> OpenSession(const SessionSettings& settings);

}  // namespace snmp
