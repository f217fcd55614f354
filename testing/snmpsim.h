// A real SNMP agent for tests: snmpsimd serving one .snmprec recording to the
// community "public" on a loopback address at UDP port 161. Tests run as
// root; the agent drops to nobody:nogroup.
//
// An SnmpsimAgent belongs to the thread that started it; several agents on
// different addresses may run at once.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// The folder of the shared device recordings (shared/recordings beside the
// repository), or "" when it is absent.
std::string RecordingsDir();

class SnmpsimAgent {
 public:
  // Starts snmpsimd serving the recording at snmprec_path on address:161
  // (a loopback address such as "127.0.0.12") and waits until it answers,
  // for at most about 10 s. Returns null and sets *error when the file cannot
  // be read or the agent does not come up.
  static std::unique_ptr<SnmpsimAgent> Start(const std::string& address, const std::string& snmprec_path,
                                             std::string* error);
  // Same, serving the given .snmprec text ("OID|TYPE|VALUE" lines).
  static std::unique_ptr<SnmpsimAgent> StartWithText(const std::string& address, const std::string& snmprec_text,
                                                     std::string* error);
  // Same, with further snmpsimd options, such as an SNMPv3 user
  // ("--v3-user=...", ...). snmpsimd serves SNMPv3 requests of the context
  // "public" from the recording.
  static std::unique_ptr<SnmpsimAgent> StartWithOptions(const std::string& address,
                                                        const std::string& snmprec_text,
                                                        const std::vector<std::string>& options,
                                                        std::string* error);

  // Stops the agent (SIGTERM, then SIGKILL after a few seconds), waits for it
  // and removes its files.
  ~SnmpsimAgent();

  SnmpsimAgent(const SnmpsimAgent&) = delete;
  SnmpsimAgent& operator=(const SnmpsimAgent&) = delete;

  const std::string& address() const { return address_; }

 private:
  SnmpsimAgent(std::string address, std::string dir) : address_(std::move(address)), dir_(std::move(dir)) {}
  void Stop();

  std::string address_;
  std::string dir_;  // temporary folder with data/, cache/ and the agent's log
  pid_t pid_ = -1;
};

// Runs start, one of SnmpsimAgent's Start functions, with the starts of all
// test processes that call this taken one at a time, and tries a start that
// fails up to three times in all. A start is mostly processor time: several
// at once on a busy machine may all miss their limit.
std::unique_ptr<SnmpsimAgent> StartOneAtATime(
    const std::function<std::unique_ptr<SnmpsimAgent>(std::string* error)>& start, std::string* error);

}  // namespace testing_support
