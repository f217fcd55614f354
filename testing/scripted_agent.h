// A small SNMP agent for tests of what a recording cannot show: a device that
// is silent, answers only SNMPv1, answers slowly or from the wrong address or
// port, sends noise before its answer, returns a GetNext that does not
// advance or binds every variable twice, or serves values at the edges of
// their types. It listens on a loopback address at UDP port 161 in a background
// thread that it owns and joins when destroyed.
//
// It decodes SNMPv1 and SNMPv2c Get and GetNext requests and answers them
// from its list of objects: a missing object is noSuchInstance (SNMPv2c) or
// the error status noSuchName (SNMPv1); the end of the list is endOfMibView
// (SNMPv2c) or noSuchName (SNMPv1). SNMPv2c GetBulk requests it answers only
// when its script says so.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/snmp_ber.h"
#include "utils/snmp/snmp.h"

namespace testing_support {

struct AgentScript {
  // The objects served. Values by type: Integer and TimeTicks int64_t;
  // Counter32, Gauge32, Counter64, Uinteger32 uint64_t; ObjectIdentifier and
  // IPAddress snmp::Text; the other types a byte string, sent as it is.
  std::vector<snmp::SnmpVariable> objects;
  bool silent = false;   // answers nothing
  bool v1_only = false;  // ignores SNMPv2c requests
  int ignore_first = 0;  // ignores the first this many requests
  // Ignores every request naming an OID in one of these subtrees (dotted
  // OIDs with their leading dot, as the requests name them).
  std::vector<std::string> ignored_prefixes;
  // Before each answer, sends a datagram that is not SNMP and an answer with
  // a wrong request id whose values are all the text "wrong answer".
  bool noise_before_answer = false;
  // A GetNext of the key is answered with this variable, whatever the objects.
  std::map<std::string, snmp::SnmpVariable> next_answers;
  // Each answer is sent this long after its request came.
  std::chrono::milliseconds answer_delay{0};
  // When set, answers leave from a socket of their own bound to this address
  // at a port the system picks, instead of from address:161: an answer from
  // another port (the agent's own address) or from another address.
  std::string answer_from;
  // Every binding of a GetNext answer is sent twice in a row; with a prefix,
  // only for requests whose first OID lies under it.
  bool repeat_next_bindings = false;
  std::string repeat_next_bindings_under;
  // SNMPv2c GetBulk requests are answered as snmpsim answers them: the
  // non-repeaters once, then max-repetitions rows of the others side by
  // side, endOfMibView repeating past the last object. Without it they are
  // not understood.
  bool answer_get_bulk = false;
  // A small message size: a GetBulk whose answer would hold more than this
  // many bindings is answered with the error status tooBig and no binding,
  // instead of an answer cut short; 0 answers any size.
  size_t bulk_too_big_above = 0;
};

class ScriptedAgent {
 public:
  // Only Get (0xa0) and GetNext (0xa1) requests are answered, and GetBulk
  // (0xa5) when the script says so.
  using Request = SnmpRequest;

  // Binds address:161 and starts serving. Returns null and sets *error when
  // the address cannot be bound.
  static std::unique_ptr<ScriptedAgent> Start(const std::string& address, AgentScript script, std::string* error);
  ~ScriptedAgent();

  ScriptedAgent(const ScriptedAgent&) = delete;
  ScriptedAgent& operator=(const ScriptedAgent&) = delete;

  // The decoded requests received so far, in order, answered or not.
  std::vector<Request> Requests() const;
  // Datagrams received that were not SNMP requests it understands.
  int UndecodedDatagrams() const;

 private:
  ScriptedAgent(AgentScript script, int socket, int wake, int answer_socket);
  void Serve();
  void Handle(const std::string& datagram, const void* peer, unsigned peer_length);
  // The bindings answering a GetBulk, or tooBig in *error_status.
  std::vector<snmp::SnmpVariable> BulkAnswer(const Request& request, int* error_status) const;

  const AgentScript script_;
  std::map<std::string, snmp::SnmpVariable, bool (*)(const std::string&, const std::string&)> objects_;
  const int socket_;
  const int wake_;  // an eventfd that ends Serve
  const int answer_socket_;  // where answers leave from: socket_ or one of its own
  mutable std::mutex mu_;
  std::vector<Request> requests_;
  int undecoded_ = 0;
  std::thread thread_;
};

}  // namespace testing_support
