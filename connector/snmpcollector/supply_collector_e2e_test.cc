// Stopping a collector whose sample is in flight against real sessions: a
// device that answers slowly, and one that stops answering in the middle of
// a sample. The stop must end the sample at once, whatever the device does.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "connector/snmpcollector/supply_collector.h"
#include "testing/fake_snmp.h"
#include "testing/paths.h"
#include "testing/scripted_agent.h"
#include "testing/udp_relay.h"

namespace snmpcollector {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Empty = channel::Empty;

constexpr char kAgentAddress[] = "127.0.1.4";
constexpr char kRelayAddress[] = "127.0.1.5";

// The objects of the project's demo printer, for the scripted agent.
std::vector<snmp::SnmpVariable> DemoObjects() {
  // Returns an empty list after a failed load or walk; the test then stops at its non-empty check.
  testing_support::FakeSnmp recording;
  EXPECT_TRUE(recording.LoadSnmprec(testing_support::SourceDir() + "/testdata/demo_printer.snmprec"));
  auto all = recording.WalkAll(".1.3");
  EXPECT_TRUE(all) << all.error().message();
  return all ? *all : std::vector<snmp::SnmpVariable>{};
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

TEST(SupplyCollectorStop, EndsTheSampleInFlightAtOnce) {
  enum class Device { kSlow, kDiesMidSample };
  enum class Stop { kDestroy, kCloseTerminate, kSendOnTerminate };
  struct Case {
    const char* name;
    Device device;
    Stop stop;
  };
  // Each device kind meets both a stop by destruction and a stop through the terminate channel,
  // closed or sent on.
  const Case cases[] = {
      {"answers after a second, destroyed", Device::kSlow, Stop::kDestroy},
      {"answers after a second, terminate closed", Device::kSlow, Stop::kCloseTerminate},
      {"dies in the middle of a sample, destroyed", Device::kDiesMidSample, Stop::kDestroy},
      {"dies in the middle of a sample, terminate sent on", Device::kDiesMidSample, Stop::kSendOnTerminate},
  };
  const std::vector<snmp::SnmpVariable> objects = DemoObjects();
  ASSERT_FALSE(objects.empty());

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::AgentScript script;
    script.objects = objects;
    // A one-second delay on each answer keeps a sample in flight long enough to stop it.
    if (c.device == Device::kSlow) script.answer_delay = 1s;
    std::string error;
    auto agent = testing_support::ScriptedAgent::Start(kAgentAddress, script, &error);
    ASSERT_NE(agent, nullptr) << error;
    std::unique_ptr<testing_support::UdpRelay> relay;
    if (c.device == Device::kDiesMidSample) {
      relay = testing_support::UdpRelay::Start(kRelayAddress, kAgentAddress, 0, &error);
      ASSERT_NE(relay, nullptr) << error;
    }

    DeviceConn conn;
    // conn goes to the relay when there is one, so silencing the relay cuts the device off in the
    // middle of a sample.
    conn.DeviceIP = relay ? kRelayAddress : kAgentAddress;
    // The 10 s request timeout is longer than the 5 s allowed for the stop, so only the interrupt
    // can end the request in time.
    conn.Timeout = 10s;
    SupplyCollectorConfig config;
    // Hour-long periods keep a second sample or report from happening during the test.
    config.SamplePeriodActive = config.SamplePeriodInactive = 1h;
    config.ReportPeriodActive = config.ReportPeriodInactive = 1h;
    auto terminate = std::make_shared<channel::Channel<Empty>>();
    auto made = NewSupplyCollector(conn, config, nullptr, terminate);
    ASSERT_TRUE(made) << made.error().message();
    std::unique_ptr<SupplyCollector> collector = std::move(*made);

    // The first sample starts at once; stop once it is seen in flight.
    std::function<bool()> in_flight;
    if (relay) {
      // From here the relay drops what it receives, and its first dropped packet shows that the
      // first sample has begun.
      relay->SetSilent(true);
      in_flight = [&] { return relay->Dropped() > 0; };
    } else {
      // Requests made while identifying the device are counted first, so only a later request
      // shows that the sample is running.
      const size_t identified = agent->Requests().size();
      in_flight = [&, identified] { return agent->Requests().size() > identified; };
    }
    // Polls for up to 30 s; the assertion below fails the case if the sample never started.
    const auto wait_limit = Clock::now() + 30s;
    while (!in_flight() && Clock::now() < wait_limit) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(in_flight());

    const auto stop_started = Clock::now();
    channel::Channel<SupplyEvent>::Received after_stop;
    switch (c.stop) {
      case Stop::kDestroy:
        collector.reset();
        break;
      case Stop::kCloseTerminate:
        terminate->Close();
        // The collector closes EventChan when its loop ends, so kClosed within the limit shows
        // that the stop took effect.
        after_stop = collector->EventChan.ReceiveFor(60s);
        break;
      case Stop::kSendOnTerminate:
        ASSERT_TRUE(terminate->Send(Empty{}));
        after_stop = collector->EventChan.ReceiveFor(60s);
        break;
    }
    const auto stop_took = Clock::now() - stop_started;
    // Each case records its stop duration under its own index in cases.
    RecordProperty(fmt::format("stop_seconds_{}", static_cast<int>(&c - cases)),
                   fmt::format("{:.3f}", Seconds(stop_took)));
    EXPECT_LE(stop_took, 5s) << Seconds(stop_took) << " s";
    if (c.stop != Stop::kDestroy) {
      // The interrupted sample is not published: the channel just closes.
      EXPECT_EQ(after_stop.status, channel::Channel<SupplyEvent>::Status::kClosed);
      // Destruction after the loop has ended must also be quick, since it only joins a finished
      // thread.
      const auto destroy_started = Clock::now();
      collector.reset();
      EXPECT_LE(Clock::now() - destroy_started, 5s);
    }
  }
}

}  // namespace
}  // namespace snmpcollector
