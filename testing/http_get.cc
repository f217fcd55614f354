/*
 * Sends one HTTP/1.0 GET to an IPv4 host and reads until the server closes the connection, then
 * splits the raw reply into a status code and a body. The request asks for `Connection: close`, so
 * end of stream marks the end of the answer. Every failure path closes the socket and fills
 * `error`, leaving `status` at 0.
 */
#include "testing/http_get.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace testing_support {

HttpAnswer HttpGet(const std::string& host, int port, const std::string& path, std::chrono::milliseconds limit) {
  HttpAnswer answer;
  // The deadline is checked only in the read loop below; `connect` and `send` block without it.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
    answer.error = "not an IPv4 address: " + host;
    return answer;
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    answer.error = std::string("connect: ") + std::strerror(errno);
    if (fd >= 0) close(fd);
    return answer;
  }
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
  // MSG_NOSIGNAL makes a peer that has already closed give an error here rather than a SIGPIPE. A
  // short write also counts as a failure.
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    answer.error = std::string("send: ") + std::strerror(errno);
    close(fd);
    return answer;
  }
  std::string response;
  char buffer[16384];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      answer.error = "no complete answer in time";
      close(fd);
      return answer;
    }
    pollfd p{fd, POLLIN, 0};
    // A poll timeout or error loops back to the deadline check, which is where a late answer ends.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0) {
      answer.error = std::string("recv: ") + std::strerror(errno);
      close(fd);
      return answer;
    }
    // A read of zero bytes means the server closed the connection, which is the end of the answer.
    if (got == 0) break;
    response.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  const size_t space = response.find(' ');
  const size_t end = response.find("\r\n\r\n");
  if (space == std::string::npos || end == std::string::npos) {
    answer.error = "not an HTTP answer";
    return answer;
  }
  // Headers are not parsed and the body is taken whole, with no Content-Length or chunk handling.
  // For "HTTP/1.0 404 Not Found", atoi reads "404 Not Found" and stops at the space, giving 404.
  answer.status = std::atoi(response.c_str() + space + 1);
  answer.body = response.substr(end + 4);
  return answer;
}

}  // namespace testing_support
