// A UDP relay for tests and benchmarks: it listens on a loopback address at
// port 161 and passes every datagram on to an agent at another address, and
// the agent's answers back to the client that asked. It counts what passes
// and can lose datagrams in a fixed pattern, or all of them for a while, to
// stand for a lossy or absent device.
//
// The relay serves in a background thread that it owns and joins when
// destroyed; its counters and switches may be used from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace testing_support {

class UdpRelay {
 public:
  // Binds listen_address:161 and relays to agent_address:161. With
  // drop_every n > 0, the n-th, 2n-th, ... datagram is lost, counting both
  // directions together. Returns null and sets *error when the address cannot
  // be bound.
  static std::unique_ptr<UdpRelay> Start(const std::string& listen_address, const std::string& agent_address,
                                         int drop_every, std::string* error);
  ~UdpRelay();

  UdpRelay(const UdpRelay&) = delete;
  UdpRelay& operator=(const UdpRelay&) = delete;

  // Datagrams from clients (requests, retries included) and from the agent
  // (answers), counted as they arrive, whether passed on or lost.
  int64_t Requests() const { return requests_.load(); }
  int64_t Answers() const { return answers_.load(); }
  int64_t Dropped() const { return dropped_.load(); }
  // Bytes of the datagrams counted above, both directions.
  int64_t Bytes() const { return bytes_.load(); }
  void ResetCounters();

  // While set, every datagram is lost (and counted as dropped).
  void SetSilent(bool silent) { silent_.store(silent); }

 private:
  UdpRelay(int front, int wake, std::string agent_address, int drop_every);
  void Serve();

  const int front_;  // the socket clients talk to
  const int wake_;   // an eventfd that ends Serve
  const std::string agent_address_;
  const int drop_every_;
  std::atomic<int64_t> requests_{0}, answers_{0}, dropped_{0}, bytes_{0};
  std::atomic<bool> silent_{false};
  std::thread thread_;
};

}  // namespace testing_support
