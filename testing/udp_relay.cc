/*
 * Relays datagrams between clients and one agent, both at port 161. Start checks the agent
 * address, binds the front socket through BindUdp161, and runs Serve on a thread holding a raw
 * pointer to the relay. Serve polls the wake eventfd, the front socket, and one connected back
 * socket per client. It counts every datagram in atomics that other threads read, and decides loss
 * with a single count shared by both directions.
 */
#include "testing/udp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "testing/udp_port.h"

namespace testing_support {

namespace {

// Fills a sockaddr_in for text at port 161. Returns false when text is not a dotted IPv4 address.
bool Address(const std::string& text, sockaddr_in* address) {
  std::memset(address, 0, sizeof(*address));
  address->sin_family = AF_INET;
  address->sin_port = htons(161);
  return inet_pton(AF_INET, text.c_str(), &address->sin_addr) == 1;
}

// Orders clients by address, then by port, both in network byte order, so that each source address
// and port gets its own entry.
struct ClientKey {
  uint32_t address;
  uint16_t port;
  bool operator<(const ClientKey& other) const {
    return std::tie(address, port) < std::tie(other.address, other.port);
  }
};

}  // namespace

std::unique_ptr<UdpRelay> UdpRelay::Start(const std::string& listen_address, const std::string& agent_address,
                                          int drop_every, std::string* error) {
  sockaddr_in agent;
  if (!Address(agent_address, &agent)) {
    *error = "not an IPv4 address: " + agent_address;
    return nullptr;
  }
  int fd = -1, wake = -1;
  if (!BindUdp161(listen_address, &fd, &wake, error)) return nullptr;
  std::unique_ptr<UdpRelay> relay(new UdpRelay(fd, wake, agent_address, drop_every));
  // The raw pointer stays valid because the destructor joins this thread before any member is
  // destroyed.
  relay->thread_ = std::thread([raw = relay.get()] { raw->Serve(); });
  return relay;
}

UdpRelay::UdpRelay(int front, int wake, std::string agent_address, int drop_every)
    : front_(front), wake_(wake), agent_address_(std::move(agent_address)), drop_every_(drop_every) {}

UdpRelay::~UdpRelay() { StopServing(thread_, front_, wake_); }

void UdpRelay::ResetCounters() {
  requests_.store(0);
  answers_.store(0);
  dropped_.store(0);
  bytes_.store(0);
}

void UdpRelay::Serve() {
  sockaddr_in agent;
  // Start already checked agent_address_, so the result is not tested again.
  Address(agent_address_, &agent);
  // One socket towards the agent per client, so that each answer finds its
  // way back to the client that asked.
  std::map<ClientKey, int> backs;
  std::map<int, sockaddr_in> clients;  // back socket -> client
  int64_t seen = 0;                    // datagrams of both directions
  // Counts each arriving datagram. With drop_every 3, the 3rd, 6th, 9th... are lost in whichever
  // direction they travel. While silent, every datagram is lost, yet each still advances the
  // count.
  const auto lose = [&] {
    ++seen;
    if (silent_.load() || (drop_every_ > 0 && seen % drop_every_ == 0)) {
      dropped_.fetch_add(1);
      return true;
    }
    return false;
  };

  std::vector<char> buffer(65536);
  for (;;) {
    std::vector<pollfd> fds = {{wake_, POLLIN, 0}, {front_, POLLIN, 0}};
    for (const auto& [back, client] : clients) fds.push_back({back, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Any event on the eventfd ends the loop at once, even if datagrams are pending on other
    // sockets.
    if (fds[0].revents != 0) break;

    if (fds[1].revents & POLLIN) {
      sockaddr_in from;
      socklen_t from_length = sizeof(from);
      ssize_t n = recvfrom(front_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &from_length);
      if (n >= 0) {
        requests_.fetch_add(1);
        bytes_.fetch_add(n);
        if (!lose()) {
          ClientKey key{from.sin_addr.s_addr, from.sin_port};
          auto found = backs.find(key);
          // A client's first datagram that is not lost opens a back socket connected to the agent.
          // If that fails, the datagram is discarded without being counted as dropped.
          if (found == backs.end()) {
            int back = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (back >= 0 && connect(back, reinterpret_cast<sockaddr*>(&agent), sizeof(agent)) == 0) {
              found = backs.emplace(key, back).first;
              clients[back] = from;
            } else if (back >= 0) {
              close(back);
            }
          }
          if (found != backs.end()) {
            [[maybe_unused]] ssize_t sent = send(found->second, buffer.data(), static_cast<size_t>(n), 0);
          }
        }
      }
    }

    for (size_t i = 2; i < fds.size(); ++i) {
      if ((fds[i].revents & (POLLIN | POLLERR)) == 0) continue;
      // A refused datagram (no agent listening) shows as an error on the
      // connected socket; reading it clears it.
      ssize_t n = recv(fds[i].fd, buffer.data(), buffer.size(), 0);
      if (n < 0) continue;
      answers_.fetch_add(1);
      bytes_.fetch_add(n);
      if (lose()) continue;
      // Each polled back socket was put into clients when it was added to backs, so this finds the
      // client it was opened for.
      const sockaddr_in& client = clients[fds[i].fd];
      [[maybe_unused]] ssize_t sent = sendto(front_, buffer.data(), static_cast<size_t>(n), 0,
                                             reinterpret_cast<const sockaddr*>(&client), sizeof(client));
    }
  }
  // Only the back sockets are closed here; front_ and wake_ are closed by StopServing after the
  // join.
  for (const auto& [back, client] : clients) close(back);
}

}  // namespace testing_support
