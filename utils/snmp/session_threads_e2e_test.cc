// Real sessions on many threads at once against agents on loopback: each
// answer belongs to its request, the client library's shared request ids
// stay whole, and the process's request gate holds on the wire.
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/fleet_simulator.h"
#include "testing/snmp_ber.h"
#include "testing/udp_port.h"
#include "utils/snmp/request_gate.h"
#include "utils/snmp/session.h"

// The client library takes each request's id from one counter of the
// process, unguarded. This program's own counter stands in for it (the
// library calls it through its symbol table): the thread sanitizer sees
// this one, and the yield between reading and writing makes callers that
// are not serialised collide, sending one id twice.
namespace {
long last_request_id = 0;
}  // namespace

extern "C" long snmp_get_next_reqid() {
  const long id = last_request_id + 1;
  std::this_thread::yield();
  last_request_id = id;
  return id;
}

namespace snmp {
namespace {

using testing_support::SnmprecAgent;
using namespace std::chrono_literals;

constexpr int kObjects = 20;

// Device d's objects: .1.3.6.1.4.1.99.1.j.0 holds d * 1000 + j, so that an
// answer shows which device and which object it is about.
std::vector<SnmpVariable> DeviceObjects(int d) {
  std::vector<SnmpVariable> objects;
  for (int j = 1; j <= kObjects; ++j) {
    objects.push_back({fmt::format(".1.3.6.1.4.1.99.1.{}.0", j), kInteger, int64_t{d * 1000 + j}});
  }
  return objects;
}

std::string Address(int last) { return fmt::format("127.0.10.{}", last); }

std::shared_ptr<Session> Open(const std::string& address, std::chrono::nanoseconds timeout) {
  // No retries: a message sent is a request made.
  auto session = OpenSession({address, 161, "public", Version::kV2c, timeout, 0});
  EXPECT_TRUE(session) << session.error().message();
  return session ? *session : nullptr;
}

// Asks object j of device d with Get (even j) or GetNext of the object
// before it (odd j); "" when the answer is that object's value, or what went
// wrong.
std::string AskAndCheck(Session& session, int d, int j) {
  const std::string name = fmt::format(".1.3.6.1.4.1.99.1.{}.0", j);
  auto answer = j % 2 == 0 ? session.Get({name}) : session.GetNext({fmt::format(".1.3.6.1.4.1.99.1.{}", j)});
  if (!answer) return answer.error().message();
  const std::vector<SnmpVariable> expected = {{name, kInteger, int64_t{d * 1000 + j}}};
  if (answer->variables != expected) {
    return fmt::format("device {} object {}: got {} variables, the first {}", d, j, answer->variables.size(),
                       answer->variables.empty() ? "" : answer->variables.front().name);
  }
  return "";
}

// Agents on loopback addresses that answer each request after the delay of
// their address (never, for a delay below zero), note the request id of
// every request and count, across all of them, the requests received and
// not yet answered. Each agent serves its address on a thread of its own.
class DelayedAgents {
 public:
  struct Device {
    std::string address;
    std::chrono::milliseconds delay;
  };

  explicit DelayedAgents(const std::vector<Device>& devices) : devices_(devices) {
    received_.resize(devices.size());
    outstanding_.resize(devices.size());
    peak_.resize(devices.size());
    for (size_t i = 0; i < devices.size(); ++i) {
      int socket_fd = -1;
      int wake_fd = -1;
      std::string error;
      if (!testing_support::BindUdp161(devices[i].address, &socket_fd, &wake_fd, &error)) {
        error_ = error;
        return;
      }
      serving_.push_back(std::make_unique<Serving>());
      Serving& serving = *serving_.back();
      serving.socket_fd = socket_fd;
      serving.wake_fd = wake_fd;
      serving.agent = std::make_shared<SnmprecAgent>(DeviceObjects(static_cast<int>(i)));
      serving.thread = std::thread([this, i, &serving] { Serve(i, serving); });
    }
  }
  ~DelayedAgents() {
    for (auto& serving : serving_) testing_support::StopServing(serving->thread, serving->socket_fd, serving->wake_fd);
  }

  const std::string& error() const { return error_; }

  int Received(size_t device) const {
    std::lock_guard lock(mu_);
    return received_[device];
  }
  // The request ids of every request received by any of the agents.
  std::vector<int64_t> RequestIds() const {
    std::lock_guard lock(mu_);
    return request_ids_;
  }
  // The most requests held unanswered at once, by all agents and by one.
  int PeakOutstanding() const {
    std::lock_guard lock(mu_);
    return peak_total_;
  }
  int PeakOutstanding(size_t device) const {
    std::lock_guard lock(mu_);
    return peak_[device];
  }

 private:
  struct Serving {
    int socket_fd = -1;
    int wake_fd = -1;
    std::shared_ptr<const SnmprecAgent> agent;
    std::thread thread;
  };
  struct Answer {
    std::chrono::steady_clock::time_point due;
    sockaddr_in peer;
    std::string bytes;
  };

  void Serve(size_t device, Serving& serving) {
    std::vector<Answer> queue;  // in order of arrival, which is the order of due times
    const auto delay = devices_[device].delay;
    for (;;) {
      int wait_ms = -1;
      if (!queue.empty()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(queue.front().due -
                                                                       std::chrono::steady_clock::now());
        wait_ms = static_cast<int>(std::max<int64_t>(left.count(), 0));
      }
      pollfd fds[2] = {{serving.socket_fd, POLLIN, 0}, {serving.wake_fd, POLLIN, 0}};
      if (poll(fds, 2, wait_ms) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
      if (fds[0].revents & POLLIN) {
        char buffer[65536];
        sockaddr_in peer{};
        socklen_t peer_length = sizeof(peer);
        ssize_t n = recvfrom(serving.socket_fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&peer),
                             &peer_length);
        if (n > 0) {
          uint8_t type = 0;
          const std::string_view datagram(buffer, static_cast<size_t>(n));
          auto bytes = serving.agent->Answer(datagram, "public", 1472, &type);
          auto request = testing_support::DecodeSnmpRequest(datagram);
          std::lock_guard lock(mu_);
          ++received_[device];
          if (request) request_ids_.push_back(request->request_id);
          if (bytes && delay >= 0ms) {
            queue.push_back({std::chrono::steady_clock::now() + delay, peer, std::move(*bytes)});
            peak_[device] = std::max(peak_[device], ++outstanding_[device]);
            peak_total_ = std::max(peak_total_, ++outstanding_total_);
          }
        }
      }
      while (!queue.empty() && queue.front().due <= std::chrono::steady_clock::now()) {
        // Counted as answered before it leaves: the next request can only
        // follow the answer.
        {
          std::lock_guard lock(mu_);
          --outstanding_[device];
          --outstanding_total_;
        }
        const Answer& answer = queue.front();
        sendto(serving.socket_fd, answer.bytes.data(), answer.bytes.size(), 0,
               reinterpret_cast<const sockaddr*>(&answer.peer), sizeof(answer.peer));
        queue.erase(queue.begin());
      }
    }
  }

  const std::vector<Device> devices_;
  std::string error_;
  std::vector<std::unique_ptr<Serving>> serving_;
  mutable std::mutex mu_;
  std::vector<int> received_;
  std::vector<int64_t> request_ids_;
  std::vector<int> outstanding_;
  std::vector<int> peak_;
  int outstanding_total_ = 0;
  int peak_total_ = 0;
};

// Sets the process's cap for one test.
class RequestLimit {
 public:
  explicit RequestLimit(int n) { SetRequestLimit(n); }
  ~RequestLimit() { SetRequestLimit(0); }
};

TEST(SessionThreads, EachAnswerBelongsToItsRequestAndEveryRequestHasItsOwnId) {
  constexpr int kDevices = 8;
  constexpr int kThreads = 16;  // two sessions per device
  constexpr int kRequestsPerThread = 200;
  std::vector<DelayedAgents::Device> devices;
  for (int d = 0; d < kDevices; ++d) devices.push_back({Address(1 + d), 0ms});
  DelayedAgents agents(devices);
  ASSERT_EQ(agents.error(), "");

  std::vector<std::shared_ptr<Session>> sessions;
  for (int t = 0; t < kThreads; ++t) {
    sessions.push_back(Open(Address(1 + t % kDevices), 30s));
    ASSERT_NE(sessions.back(), nullptr);
  }
  const long first_id = last_request_id + 1;
  std::vector<std::future<std::string>> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.push_back(std::async(std::launch::async, [&, t] {
      for (int k = 0; k < kRequestsPerThread; ++k) {
        std::string wrong = AskAndCheck(*sessions[t], t % kDevices, 1 + (k + t) % kObjects);
        if (!wrong.empty()) return fmt::format("thread {} request {}: {}", t, k, wrong);
      }
      return std::string();
    }));
  }
  for (auto& thread : threads) EXPECT_EQ(thread.get(), "");

  // Exactly one id per request, none twice and none lost.
  constexpr size_t kRequests = kThreads * kRequestsPerThread;
  std::vector<int64_t> ids = agents.RequestIds();
  std::sort(ids.begin(), ids.end());
  std::vector<int64_t> expected(kRequests);
  std::iota(expected.begin(), expected.end(), first_id);
  EXPECT_TRUE(ids == expected) << "the requests carried " << ids.size() << " ids, "
                               << std::distance(ids.begin(), std::unique(ids.begin(), ids.end())) << " different";
  for (int d = 0; d < kDevices; ++d) EXPECT_EQ(agents.Received(d), static_cast<int>(kRequests / kDevices)) << d;
  EXPECT_EQ(RequestGateStats().in_flight, 0);
  EXPECT_EQ(RequestGateStats().waiting, 0);
}

TEST(SessionThreads, TheGateHoldsTheCapAndOneRequestPerPrinterOnTheWire) {
  constexpr int kDevices = 6;
  // Two sessions per device, on neighbouring threads: taking turns in order,
  // they would be next to each other on the wire without the gate.
  constexpr int kThreads = 12;
  constexpr int kRequestsPerThread = 10;
  std::vector<DelayedAgents::Device> devices;
  for (int d = 0; d < kDevices; ++d) devices.push_back({Address(21 + d), 10ms});
  DelayedAgents agents(devices);
  ASSERT_EQ(agents.error(), "");
  RequestLimit limit(2);

  std::vector<std::shared_ptr<Session>> sessions;
  for (int t = 0; t < kThreads; ++t) {
    sessions.push_back(Open(Address(21 + t / 2), 30s));
    ASSERT_NE(sessions.back(), nullptr);
  }
  std::atomic<int> most_waiting{0};
  std::vector<std::future<std::string>> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.push_back(std::async(std::launch::async, [&, t] {
      for (int k = 0; k < kRequestsPerThread; ++k) {
        std::string wrong = AskAndCheck(*sessions[t], t / 2, 1 + (k + t) % kObjects);
        if (!wrong.empty()) return fmt::format("thread {} request {}: {}", t, k, wrong);
        const RequestGateFigures figures = RequestGateStats();
        if (figures.in_flight > 2) return fmt::format("{} requests in flight", figures.in_flight);
        int seen = most_waiting.load();
        while (figures.waiting > seen && !most_waiting.compare_exchange_weak(seen, figures.waiting)) {
        }
      }
      return std::string();
    }));
  }
  for (auto& thread : threads) EXPECT_EQ(thread.get(), "");

  EXPECT_LE(agents.PeakOutstanding(), 2);
  for (int d = 0; d < kDevices; ++d) {
    EXPECT_EQ(agents.Received(d), 2 * kRequestsPerThread) << d;
    EXPECT_EQ(agents.PeakOutstanding(d), 1) << d;
  }
  // Twelve sessions against a cap of two: requests did wait their turn.
  EXPECT_GT(most_waiting.load(), 0);
  EXPECT_EQ(RequestGateStats().limit, 2);
  EXPECT_EQ(RequestGateStats().in_flight, 0);
}

TEST(SessionThreads, AWaitingRequestEndsWhenInterruptedAndItsTimeLimitRunsFromTheSending) {
  // A device that never answers, one that answers after a while, one at once.
  DelayedAgents agents({{Address(31), -1ms}, {Address(32), 1500ms}, {Address(33), 0ms}});
  ASSERT_EQ(agents.error(), "");

  struct Case {
    std::string name;
    int limit;
    int waiter_device;  // of the agents
  };
  const std::vector<Case> cases = {
      {"the same printer", 0, 0},
      {"another printer beyond the cap", 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestLimit limit(c.limit);
    auto holder = Open(Address(31), 30s);
    auto waiter = Open(Address(31 + c.waiter_device), 30s);
    ASSERT_TRUE(holder && waiter);
    std::atomic<bool> stop_holder{false};
    std::atomic<bool> stop_waiter{false};
    holder->SetInterrupt([&] { return stop_holder.load(); });
    waiter->SetInterrupt([&] { return stop_waiter.load(); });
    const int received = agents.Received(0);
    auto held = std::async(std::launch::async, [&] { return AskAndCheck(*holder, 0, 2); });
    while (agents.Received(0) == received) std::this_thread::yield();
    const int waiter_received = agents.Received(c.waiter_device);
    auto waited = std::async(std::launch::async, [&] { return AskAndCheck(*waiter, c.waiter_device, 2); });
    while (RequestGateStats().waiting == 0 && agents.Received(c.waiter_device) == waiter_received) {
      std::this_thread::yield();
    }
    EXPECT_EQ(agents.Received(c.waiter_device), waiter_received) << "sent without waiting its turn";

    const auto interrupted_at = std::chrono::steady_clock::now();
    stop_waiter = true;
    EXPECT_EQ(waited.get(), kInterrupted);
    // The request in the way would have held it for 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted_at, 5s);
    EXPECT_EQ(agents.Received(0), received + 1);
    EXPECT_EQ(agents.Received(2), 0);
    stop_holder = true;
    EXPECT_EQ(held.get(), kInterrupted);
  }

  // A request with a limit of half a second that waits 1.5 s for its turn
  // behind a slow device still has its time once sent.
  RequestLimit limit(1);
  auto slow = Open(Address(32), 30s);
  auto quick = Open(Address(33), 500ms);
  ASSERT_TRUE(slow && quick);
  auto slow_answer = std::async(std::launch::async, [&] { return AskAndCheck(*slow, 1, 4); });
  while (agents.Received(1) == 0) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(AskAndCheck(*quick, 2, 4), "");
  EXPECT_GT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_EQ(slow_answer.get(), "");
}

}  // namespace
}  // namespace snmp
