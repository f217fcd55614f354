// A simulated fleet of SNMP printers for measuring the fleet service: one
// process serves .snmprec recordings on many loopback addresses at once, so
// thousands of devices cost one thread in all and a socket each.
//
// SnmprecAgent is one recording made ready to serve: parsed once, immutable,
// shared by every address that serves it and safe to use from any thread.
// FleetSimulator owns the sockets and one background thread that serves
// them all through epoll, with a timer queue for delayed answers; it joins
// that thread when destroyed. Its Stats() may be called from any thread.
//
// FleetTally is the bookkeeping behind Stats(), with the times given; it
// belongs to one thread at a time.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "utils/snmp/snmp.h"

namespace testing_support {

class SnmprecAgent {
 public:
  // The objects served; a name given twice keeps its last value.
  explicit SnmprecAgent(const std::vector<snmp::SnmpVariable>& objects);

  // Loads a .snmprec file; null with *error set when it cannot be read.
  static std::shared_ptr<const SnmprecAgent> Load(const std::string& path, std::string* error);

  size_t size() const { return names_.size(); }

  // The answer to one request datagram as an SNMPv1 and SNMPv2c agent with
  // the given community gives it, within max_datagram bytes: Get, GetNext
  // and GetBulk (SNMPv2c only); a missing object is noSuchInstance
  // (SNMPv2c) or the error noSuchName (SNMPv1); beyond the last object
  // endOfMibView or noSuchName. A GetBulk answer holds as many bindings as
  // fit; a Get or GetNext answer that does not fit is the error tooBig.
  // Nothing for a datagram that is not such a request, a wrong community,
  // a GetBulk over SNMPv1 or an answer that cannot fit even as tooBig.
  // *pdu_type receives the request's PDU type (0 when it was not decoded).
  std::optional<std::string> Answer(std::string_view datagram, std::string_view community, size_t max_datagram,
                                    uint8_t* pdu_type) const;

 private:
  // The index of the first object after arcs.
  size_t After(const std::vector<uint32_t>& arcs) const;

  std::vector<std::vector<uint32_t>> names_;  // in OID order
  std::vector<std::string> bindings_;         // each object's encoded binding
};

// How an address answers. Every answer waits delay plus a uniform share of
// jitter; a request is dropped unanswered with probability loss; a silent
// address answers nothing.
struct AnswerBehaviour {
  std::chrono::microseconds delay{0};
  std::chrono::microseconds jitter{0};
  double loss = 0;
  bool silent = false;
};

struct FleetDevice {
  std::string address;  // an IPv4 loopback address (127.0.0.0/8)
  std::shared_ptr<const SnmprecAgent> recording;
  AnswerBehaviour behaviour;
};

struct FleetConfig {
  std::vector<FleetDevice> devices;
  uint16_t port = 161;
  std::string community = "public";
  // The largest answer sent: an Ethernet frame's UDP payload, which every
  // client accepts without fragments.
  size_t max_datagram = 1472;
  uint64_t seed = 1;  // of the loss and jitter draws
};

struct FleetStats {
  struct PerAddress {
    uint64_t get = 0;
    uint64_t get_next = 0;
    uint64_t get_bulk = 0;
    uint64_t other = 0;  // datagrams that were not such requests
    // The most requests the address ever had received and not yet answered
    // at once, of those it answers (a client that waits for each answer
    // before it asks again keeps this at 1).
    uint64_t max_outstanding = 0;
    // The same since the last Mark() (since the start before any).
    uint64_t max_outstanding_since_mark = 0;
    uint64_t total() const { return get + get_next + get_bulk + other; }
  };

  uint64_t requests = 0;  // every datagram received
  uint64_t get = 0;
  uint64_t get_next = 0;
  uint64_t get_bulk = 0;
  uint64_t undecoded = 0;  // not a Get, GetNext or GetBulk request
  uint64_t refused = 0;    // wrong community, GetBulk over SNMPv1, or no answer fits
  uint64_t lost = 0;       // dropped by the loss draw
  uint64_t silenced = 0;   // received by a silent address
  uint64_t answered = 0;   // answers sent
  uint64_t send_failures = 0;
  std::vector<PerAddress> per_address;  // in the order of FleetConfig::devices
  // The most requests the whole fleet had received and not yet answered at
  // once, as PerAddress counts them: over the run and since the last Mark().
  uint64_t max_outstanding = 0;
  uint64_t max_outstanding_since_mark = 0;
  // Datagrams received in each second since the start, the first second at 0.
  std::vector<uint64_t> per_second;
  // When the first of those seconds began, by the system clock, so that a
  // client can find the seconds of its own measurement. The simulator starts
  // them at a whole second of that clock.
  std::chrono::system_clock::time_point start;
  // The last Mark(), by the system clock; none before the first.
  std::optional<std::chrono::system_clock::time_point> marked;
};

class FleetTally {
 public:
  // What becomes of a request.
  enum class Fate {
    kAnswer,   // answered, now or after its delay
    kRefuse,   // a request the recording does not answer
    kLose,     // dropped by the loss draw
    kSilence,  // received by a silent address
    kIgnore,   // not a request at all
  };

  // For addresses numbered from 0; second 0 of the per-second counts begins
  // at start (steady clock) and at wall_start (system clock).
  FleetTally(size_t addresses, std::chrono::steady_clock::time_point start,
             std::chrono::system_clock::time_point wall_start);

  // A datagram received by the address at now; pdu_type is 0 when it was not
  // decoded. One with the fate kAnswer is outstanding until Answering.
  void Received(uint32_t index, uint8_t pdu_type, std::chrono::steady_clock::time_point now, Fate fate);
  // The answer of the address's oldest outstanding request is about to leave.
  void Answering(uint32_t index);
  // The answer Answering announced could not be sent.
  void SendFailed();
  // From now on max_outstanding_since_mark counts from the requests
  // outstanding now.
  void Mark(std::chrono::system_clock::time_point now);

  const FleetStats& stats() const { return stats_; }

 private:
  const std::chrono::steady_clock::time_point start_;
  FleetStats stats_;
  std::vector<uint64_t> outstanding_;  // per address
  uint64_t total_outstanding_ = 0;
};

class FleetSimulator {
 public:
  // Binds every device's address at the port and starts serving. Raises
  // the soft limit of open files towards the hard limit when the sockets
  // need more (Notes() says so). Returns null and sets *error when a device
  // has no recording, an address is not IPv4 loopback, cannot be bound, or
  // the descriptors cannot be had.
  static std::unique_ptr<FleetSimulator> Start(FleetConfig config, std::string* error);
  ~FleetSimulator();

  FleetSimulator(const FleetSimulator&) = delete;
  FleetSimulator& operator=(const FleetSimulator&) = delete;

  // Stops serving: what has arrived by then is still received and counted
  // (and answered, unless it waits for a delay), then the thread ends.
  // Idempotent; the destructor calls it.
  void Stop();

  FleetStats Stats() const;
  // Starts the counts of FleetStats::PerAddress::max_outstanding_since_mark
  // afresh, for a measurement that begins now.
  void Mark();
  // What the start changed in the process, one line each ("" when nothing).
  const std::string& Notes() const { return notes_; }

 private:
  // An answer waiting for its time, in a heap ordered by due time.
  struct Pending {
    std::chrono::steady_clock::time_point due;
    uint64_t sequence = 0;  // keeps answers due at once in arrival order
    uint32_t index = 0;     // of the device
    sockaddr_in peer{};
    std::string bytes;
  };

  explicit FleetSimulator(FleetConfig config);
  void Serve();
  void Receive(uint32_t index);
  void Send(uint32_t index, const sockaddr_in& peer, const std::string& bytes);
  void SendDue();

  const FleetConfig config_;
  std::vector<int> sockets_;
  int epoll_ = -1;
  int wake_ = -1;
  std::string notes_;
  // Touched by the serving thread only.
  std::vector<Pending> queue_;
  uint64_t sequence_ = 0;
  std::mt19937_64 random_;
  mutable std::mutex mu_;
  FleetTally tally_;
  std::thread thread_;
};

}  // namespace testing_support
