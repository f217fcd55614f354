/*
 * Holds the two descriptors behind a thread serving port 161. BindUdp161 opens the bound socket
 * and then an eventfd, closing whatever it already opened on each failure. StopServing writes to
 * the eventfd so that the thread's poll wakes, then joins the thread and closes both descriptors.
 */
#include "testing/udp_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace testing_support {

bool BindUdp161(const std::string& address, int* socket_fd, int* wake_fd, std::string* error) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  // Ports below 1024 need privilege to bind, which the tests have as root.
  local.sin_port = htons(161);
  if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
    *error = "not an IPv4 address: " + address;
    return false;
  }
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
    *error = "cannot bind " + address + ":161: " + std::strerror(errno);
    close(fd);
    return false;
  }
  int wake = eventfd(0, EFD_CLOEXEC);
  if (wake < 0) {
    *error = std::string("eventfd: ") + std::strerror(errno);
    close(fd);
    return false;
  }
  *socket_fd = fd;
  *wake_fd = wake;
  return true;
}

void StopServing(std::thread& thread, int socket_fd, int wake_fd) {
  uint64_t one = 1;
  // Nothing else ends the thread; an eventfd write does not fail here.
  [[maybe_unused]] ssize_t written = write(wake_fd, &one, sizeof(one));
  // Joining before closing keeps the thread from polling or reading a descriptor that is already
  // closed or already reused.
  if (thread.joinable()) thread.join();
  close(socket_fd);
  close(wake_fd);
}

}  // namespace testing_support
