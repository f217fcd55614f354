/*
 * Wraps one IPv4 datagram socket for tests. The constructor binds it to a local address on a port
 * the system picks and enlarges its receive buffer. Send names the destination on each datagram,
 * and Receive waits with poll, then reads one datagram together with its sender's address.
 */
#include "testing/udp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

UdpClient::UdpClient(const std::string& local_address) {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  // The port stays 0, so bind picks an ephemeral port. A failed socket, an address that is not
  // IPv4 or a failed bind leaves started_ false, and the buffer step below is then skipped.
  started_ = fd_ >= 0 && inet_pton(AF_INET, local_address.c_str(), &local.sin_addr) == 1 &&
             bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0;
  // Forced beyond the system's default limit where the tests run as root.
  int size = 4 << 20;
  // 4 << 20 is 4 MiB. SO_RCVBUFFORCE needs CAP_NET_ADMIN; when it fails, the plain SO_RCVBUF
  // request is capped by the system limit.
  if (started_ && setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size)) != 0) {
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  }
}

UdpClient::~UdpClient() {
  if (fd_ >= 0) close(fd_);
}

bool UdpClient::Send(const std::string& address, const std::string& bytes, int port) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1) return false;
  return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) ==
         static_cast<ssize_t>(bytes.size());
}

std::optional<UdpClient::Datagram> UdpClient::Receive(std::chrono::milliseconds timeout) {
  pollfd fds{fd_, POLLIN, 0};
  // A timeout, a poll error or an interrupted poll all give nothing; with a single descriptor, 1
  // means it is readable.
  if (poll(&fds, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
  // 65536 bytes exceed any UDP payload, so no datagram is cut short.
  char buffer[65536];
  sockaddr_in peer{};
  socklen_t length = sizeof(peer);
  ssize_t n = recvfrom(fd_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&peer), &length);
  if (n < 0) return std::nullopt;
  char from[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &peer.sin_addr, from, sizeof(from));
  return Datagram{from, std::string(buffer, static_cast<size_t>(n)), std::chrono::steady_clock::now()};
}

}  // namespace testing_support
