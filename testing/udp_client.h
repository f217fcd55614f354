// A UDP socket on a loopback address for tests that send SNMP datagrams by
// hand to agents at port 161 and read what comes back, with the sender's
// address. Belongs to the thread that made it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace testing_support {

class UdpClient {
 public:
  // Binds an ephemeral port on local_address (an IPv4 loopback address),
  // with a receive buffer that holds thousands of answers. started() tells
  // whether that worked.
  explicit UdpClient(const std::string& local_address);
  ~UdpClient();

  UdpClient(const UdpClient&) = delete;
  UdpClient& operator=(const UdpClient&) = delete;

  bool started() const { return started_; }

  // Sends bytes to address:port; false when it was not sent whole.
  bool Send(const std::string& address, const std::string& bytes, int port = 161);

  struct Datagram {
    std::string from;  // the sender's address
    std::string bytes;
    std::chrono::steady_clock::time_point when;  // when it was read
  };
  // The next datagram, or nothing within the timeout.
  std::optional<Datagram> Receive(std::chrono::milliseconds timeout);

 private:
  int fd_ = -1;
  bool started_ = false;
};

}  // namespace testing_support
