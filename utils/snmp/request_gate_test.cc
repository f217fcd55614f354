#include "utils/snmp/request_gate.h"

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace snmp {
namespace {

using namespace std::chrono_literals;

bool Ready(std::future<bool>& entered) { return entered.wait_for(0s) == std::future_status::ready; }

// Asks the gate for device's turn on a thread of its own and returns once
// that request waits (or has already been let through).
std::future<bool> EnterLater(RequestGate& gate, const std::string& device, Interrupt interrupt = {}) {
  const int before = gate.Figures().waiting;
  auto entered = std::async(std::launch::async, [&gate, device, interrupt] { return gate.Enter(device, interrupt); });
  while (gate.Figures().waiting == before && !Ready(entered)) std::this_thread::yield();
  return entered;
}

std::string Describe(const RequestGateFigures& f) {
  return "in_flight " + std::to_string(f.in_flight) + " waiting " + std::to_string(f.waiting) + " peak " +
         std::to_string(f.peak_in_flight) + " limit " + std::to_string(f.limit);
}

TEST(RequestGate, LetsOneRequestPerDeviceThroughInTheOrderTheyCame) {
  RequestGate gate;
  ASSERT_TRUE(gate.Enter("127.0.0.1:161", {}));
  auto first_a = EnterLater(gate, "127.0.0.1:161");
  // A busy device holds up only its own requests.
  ASSERT_TRUE(gate.Enter("127.0.0.2:161", {}));
  auto b = EnterLater(gate, "127.0.0.2:161");
  auto second_a = EnterLater(gate, "127.0.0.1:161");
  // The same address at another port is another device.
  ASSERT_TRUE(gate.Enter("127.0.0.1:1161", {}));
  EXPECT_FALSE(Ready(first_a) || Ready(b) || Ready(second_a));
  EXPECT_EQ(Describe(gate.Figures()), "in_flight 3 waiting 3 peak 3 limit 0");

  gate.Leave("127.0.0.1:161");
  EXPECT_TRUE(first_a.get());
  EXPECT_FALSE(Ready(second_a));
  EXPECT_FALSE(Ready(b));
  gate.Leave("127.0.0.1:161");
  EXPECT_TRUE(second_a.get());
  gate.Leave("127.0.0.2:161");
  EXPECT_TRUE(b.get());
  gate.Leave("127.0.0.1:161");
  gate.Leave("127.0.0.2:161");
  gate.Leave("127.0.0.1:1161");
  EXPECT_EQ(Describe(gate.Figures()), "in_flight 0 waiting 0 peak 3 limit 0");
}

TEST(RequestGate, KeepsTheCapAndGivesFreedTurnsToTheOldestWaiter) {
  RequestGate gate;
  gate.SetLimit(1);
  ASSERT_TRUE(gate.Enter("x", {}));
  auto a = EnterLater(gate, "a");
  auto b = EnterLater(gate, "b");
  auto c = EnterLater(gate, "c");
  auto a_again = EnterLater(gate, "a");
  EXPECT_EQ(Describe(gate.Figures()), "in_flight 1 waiting 4 peak 1 limit 1");

  // Each turn freed goes to the request that came first, one at a time.
  gate.Leave("x");
  EXPECT_TRUE(a.get());
  EXPECT_FALSE(Ready(b) || Ready(c) || Ready(a_again));
  gate.Leave("a");
  EXPECT_TRUE(b.get());
  EXPECT_FALSE(Ready(c) || Ready(a_again));

  // A raised cap lets waiters through at once; 0 lifts it.
  gate.SetLimit(3);
  EXPECT_TRUE(c.get());
  EXPECT_TRUE(a_again.get());
  EXPECT_EQ(Describe(gate.Figures()), "in_flight 3 waiting 0 peak 3 limit 3");
  gate.SetLimit(0);
  EXPECT_TRUE(gate.Enter("d", {}));
  EXPECT_TRUE(gate.Enter("e", {}));
  EXPECT_EQ(Describe(gate.Figures()), "in_flight 5 waiting 0 peak 5 limit 0");
  // A lowered cap lets the requests in flight end, and nothing through
  // until they are below it.
  gate.SetLimit(2);
  auto f = EnterLater(gate, "f");
  for (const char* device : {"b", "c", "a", "d"}) {
    EXPECT_FALSE(Ready(f)) << device;
    gate.Leave(device);
  }
  EXPECT_TRUE(f.get());
}

TEST(RequestGate, AnInterruptedWaiterGivesUpWithoutTakingATurn) {
  RequestGate gate;
  // Interrupted before it starts, even with the device free.
  EXPECT_FALSE(gate.Enter("a", [] { return true; }));
  EXPECT_EQ(Describe(gate.Figures()), "in_flight 0 waiting 0 peak 0 limit 0");

  ASSERT_TRUE(gate.Enter("a", {}));
  std::atomic<bool> interrupted{false};
  std::atomic<int> asked{0};
  auto waiter = EnterLater(gate, "a", [&] {
    ++asked;
    return interrupted.load();
  });
  auto behind = EnterLater(gate, "a");
  // Asked while it waits, not only on entry.
  while (asked.load() < 2) std::this_thread::yield();
  EXPECT_FALSE(Ready(waiter));
  interrupted = true;
  EXPECT_FALSE(waiter.get());
  EXPECT_EQ(Describe(gate.Figures()), "in_flight 1 waiting 1 peak 1 limit 0");
  // The turn goes to the one behind it.
  gate.Leave("a");
  EXPECT_TRUE(behind.get());
  gate.Leave("a");
  EXPECT_EQ(Describe(gate.Figures()), "in_flight 0 waiting 0 peak 1 limit 0");
}

TEST(RequestGate, TheProcessGateIsSetThroughSetRequestLimit) {
  EXPECT_EQ(RequestGateStats().limit, 0);
  SetRequestLimit(4);
  EXPECT_EQ(RequestGateStats().limit, 4);
  EXPECT_EQ(ProcessRequestGate().Figures().limit, 4);
  SetRequestLimit(-1);
  EXPECT_EQ(RequestGateStats().limit, 0);
}

}  // namespace
}  // namespace snmp
