// The fleet simulator on real sockets: what the real session reads from it
// equals what the same recording answers in memory, down to whole readings;
// loss, silence and delay as configured; a thousand addresses at once.
#include "testing/fleet_simulator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "connector/exporter/reading_json.h"
#include "connector/snmpcollector/take_reading.h"
#include "testing/demo_printer.h"
#include "testing/fake_snmp.h"
#include "testing/log_capture.h"
#include "testing/paths.h"
#include "testing/snmp_ber.h"
#include "testing/snmprec.h"
#include "testing/udp_client.h"
#include "testing/variable_text.h"
#include "testing/snmpsim.h"
#include "utils/snmp/session.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;

// Each test has its own addresses so that the tests can run in parallel;
// the raw client sends from kClientAddress.
constexpr char kCompareAddress[] = "127.1.0.1";
// The addresses skip one number and sit apart from the ranges built from the two bases below, so
// no two tests bind the same address.
constexpr char kReadingAddress[] = "127.1.0.2";
constexpr char kLossAddress[] = "127.1.0.4";
constexpr char kSilentAddress[] = "127.1.0.5";
constexpr char kAnsweringAddress[] = "127.1.0.6";
constexpr char kDelayedAddress[] = "127.1.0.7";
constexpr char kPromptAddress[] = "127.1.0.8";
constexpr uint32_t kRecordedBase = 0x7f010101;  // 127.1.1.1, one address per shared recording
constexpr uint32_t kThousandBase = 0x7f011001;  // 127.1.16.1 to 127.1.19.232
constexpr char kClientAddress[] = "127.1.255.1";

std::string AddressText(uint32_t host_order) {
  in_addr address{htonl(host_order)};
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &address, text, sizeof(text));
  return text;
}

// This overload lets the template below describe each variable of either result type with the same
// call.
std::string Describe(const snmp::SnmpVariable& v) { return testing_support::DescribeVariable(v); }

// A result as lines: the error, or the error status and one line per variable.
template <typename T>
std::string Describe(const result::Result<T>& answer) {
  // An error is compared by its message, so the simulator and the in-memory fake must fail alike,
  // not merely both fail.
  if (!answer) return "error: " + answer.error().message();
  std::string out;
  // A single request's answer carries an error status, so it is shown; a walk's vector carries
  // none, so its length is shown instead.
  if constexpr (std::is_same_v<T, snmp::SnmpResponse>) {
    out = fmt::format("status {}", answer->error_status);
    for (const auto& v : answer->variables) out += "\n" + Describe(v);
  } else {
    out = fmt::format("{} variables", answer->size());
    for (const auto& v : *answer) out += "\n" + Describe(v);
  }
  return out;
}

// EXPECT rather than ASSERT keeps the test running. A null agent then makes StartFleet fail,
// because Start refuses a device without a recording.
std::shared_ptr<const SnmprecAgent> LoadAgent(const std::string& path) {
  std::string error;
  auto agent = SnmprecAgent::Load(path, &error);
  EXPECT_NE(agent, nullptr) << error;
  return agent;
}

// Port 161 and community "public" stay at the FleetConfig defaults, which are what Open below
// uses.
std::unique_ptr<FleetSimulator> StartFleet(std::vector<FleetDevice> devices, uint64_t seed = 1) {
  FleetConfig config;
  config.devices = std::move(devices);
  config.seed = seed;
  std::string error;
  auto sim = FleetSimulator::Start(std::move(config), &error);
  EXPECT_NE(sim, nullptr) << error;
  return sim;
}

// Zero retries by default, so each call sends exactly one datagram and the request counts in the
// statistics can be predicted.
std::shared_ptr<snmp::Session> Open(const std::string& address, snmp::Version version = snmp::Version::kV2c,
                                    std::chrono::nanoseconds timeout = 10s, int retries = 0) {
  auto session = snmp::OpenSession({address, 161, "public", version, timeout, retries});
  EXPECT_TRUE(session) << session.error().message();
  return session ? *session : nullptr;
}

// Waits until the simulator's statistics satisfy done; false after 20 s.
bool WaitForStats(const FleetSimulator& sim, const std::function<bool(const FleetStats&)>& done) {
  // The predicate is tried before the deadline, so a condition already met returns at once. Each
  // Stats() call is a fresh copy taken under the simulator's lock.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!done(sim.Stats())) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A client for requests by hand, on kClientAddress.
class RawClient : public UdpClient {
 public:
  // All raw requests come from one fixed address and port, so the answers come back to this
  // client's socket.
  RawClient() : UdpClient(kClientAddress) { EXPECT_TRUE(started()); }
  void Send(const std::string& address, const std::string& bytes) { EXPECT_TRUE(UdpClient::Send(address, bytes)); }
};

// Version number 1 is SNMPv2c on the wire. The request has no non-repeaters or repetitions and one
// binding with a Null value, as a Get carries.
std::string GetRequest(int64_t id, const std::string& oid) {
  return EncodeSnmpMessage(1, "public", kPduGet, id, 0, 0, {{oid, snmp::kNull, std::monostate{}}});
}

TEST(FleetSimulator, AnswersAsTheRecordingInMemory) {
  const std::string path = DemoPrinterRecording();
  // The simulated device and the fake below load the same file, so any difference comes from the
  // serving path.
  auto sim = StartFleet({{kCompareAddress, LoadAgent(path), {}}});
  ASSERT_NE(sim, nullptr);
  FakeSnmp fake;
  ASSERT_TRUE(fake.LoadSnmprec(path));

  // The last group mixes an existing object with a name that is a prefix of it, so per-binding
  // errors are compared too.
  const std::vector<std::vector<std::string>> gets = {
      {".1.3.6.1.2.1.1.1.0", ".1.3.6.1.2.1.1.2.0", ".1.3.6.1.2.1.1.3.0", ".1.3.6.1.2.1.25.2.2.0"},
      {".1.3.6.1.2.1.43.11.1.1.9.1.1", ".1.3.6.1.2.1.43.11.1.1.6.1.6", ".1.3.6.1.2.1.25.3.5.1.2.1"},
      {".1.3.6.1.2.1.1.1.0", ".1.3.6.1.2.1.1.1", ".1.3.6.1.2.1.43.11.1.1.9.1.7"},
  };
  // The GetNext names start from subtree roots, from ".1" before everything, and from existing
  // objects.
  const std::vector<std::vector<std::string>> nexts = {
      {".1.3.6.1.2.1.43.11.1.1.6", ".1.3.6.1.2.1.43.11.1.1.9.1.6", ".1.3.6.1.2.1.43.12"},
      {".1", ".1.3.6.1.2.1.1.1.0", ".1.3.6.1.2.1.43.10.2.1.4.1.1"},
  };
  // walks.back() must stay the leaf, because count_walk identifies the leaf walk by comparing
  // against it.
  const std::vector<std::string> walks = {".1.3.6.1", ".1.3.6.1.2.1.43.11", ".1.3.6.1.2.1.43.12",
                                          ".1.3.6.1.2.1.1.1.0"};

  auto session = Open(kCompareAddress);
  ASSERT_NE(session, nullptr);
  // This tallies the GetNext requests the session is expected to send, to check stats.get_next at
  // the end.
  uint64_t get_nexts = 0;
  for (const auto& oids : gets) {
    SCOPED_TRACE(fmt::format("Get {}", fmt::join(oids, " ")));
    EXPECT_EQ(Describe(session->Get(oids)), Describe(fake.Get(oids)));
  }
  for (const auto& oids : nexts) {
    SCOPED_TRACE(fmt::format("GetNext {}", fmt::join(oids, " ")));
    EXPECT_EQ(Describe(session->GetNext(oids)), Describe(fake.GetNext(oids)));
    ++get_nexts;
  }
  // A walk takes one GetNext per object and one past the subtree; a leaf
  // one GetNext and a Get.
  auto count_walk = [&](const std::string& root, const result::Result<std::vector<snmp::SnmpVariable>>& walked) {
    // Only successful walks are counted. A walk that returns 5 objects adds 6 GetNexts; the leaf
    // walk adds 1, and its Get is counted at the stats check.
    if (walked) get_nexts += root == walks.back() ? 1 : walked->size() + 1;
  };
  for (const auto& root : walks) {
    SCOPED_TRACE("walk " + root);
    auto walked = session->WalkAll(root);
    EXPECT_EQ(Describe(walked), Describe(fake.WalkAll(root)));
    count_walk(root, walked);
  }

  // SNMPv1: a missing object or the end of the MIB is noSuchName, the
  // request's bindings coming back; walks end the same way as in SNMPv2c.
  session->SetVersion(snmp::Version::kV1);
  // In SNMPv1 the missing second name turns the whole answer into noSuchName (status 2), with both
  // request bindings returned as Null (type 0x05).
  auto missing = session->Get({".1.3.6.1.2.1.1.1.0", ".1.3.6.1.2.1.1.1"});
  EXPECT_EQ(Describe(missing),
            "status 2\n.1.3.6.1.2.1.1.1.0 type 0x05 none\n.1.3.6.1.2.1.1.1 type 0x05 none");
  auto end = session->GetNext({".1.3.6.1.4.1.64999.9"});
  EXPECT_EQ(Describe(end), "status 2\n.1.3.6.1.4.1.64999.9 type 0x05 none");
  EXPECT_EQ(Describe(session->GetNext({".1.3.6.1.2.1.43.11.1.1.6"})),
            Describe(fake.GetNext({".1.3.6.1.2.1.43.11.1.1.6"})));
  // These are the two GetNexts sent above: the one beyond the end and the subtree one.
  get_nexts += 2;
  for (const auto& root : walks) {
    SCOPED_TRACE("SNMPv1 walk " + root);
    auto walked = session->WalkAll(root);
    EXPECT_EQ(Describe(walked), Describe(fake.WalkAll(root)));
    count_walk(root, walked);
  }

  // Every request counted once by its type, all at this one address.
  FleetStats stats = sim->Stats();
  // Worked: 3 Get groups, plus one Get from each of the two leaf walks (SNMPv2c and SNMPv1), plus
  // the SNMPv1 Get for missing names, makes 6.
  EXPECT_EQ(stats.get, gets.size() + 2 + 1);  // the leaf walks' own Gets and the SNMPv1 Get
  EXPECT_EQ(stats.get_next, get_nexts);
  EXPECT_EQ(stats.get_bulk, 0u);
  EXPECT_EQ(stats.undecoded, 0u);
  // Nothing here is lost, silenced or refused, so every datagram received is answered.
  EXPECT_EQ(stats.requests, stats.answered);
  ASSERT_EQ(stats.per_address.size(), 1u);
  EXPECT_EQ(stats.per_address[0].total(), stats.requests);
  // The client waits for each answer before it asks again.
  EXPECT_EQ(stats.per_address[0].max_outstanding, 1u);
  // Every datagram falls into some second, so the per-second counts add up to the total.
  EXPECT_EQ(std::accumulate(stats.per_second.begin(), stats.per_second.end(), uint64_t{0}), stats.requests);
}

// The collector's reading of a device, as the fleet service will take it,
// as one JSON text, or the error; then the lines it logged.
std::string ReadingText(const snmp::SnmpClient& client) {
  // Capturing the log at DEV level means the two readings must also log the same messages, not
  // only return the same data.
  LogCapture log(qxlog::DEV);
  std::string text;
  auto def = snmpcollector::IdentifyDevice(client);
  if (!def) {
    text = "identification: " + def.error().message();
  } else {
    // A fixed clock gives both readings the same timestamp, so their JSON can be compared as text.
    const auto time = std::chrono::system_clock::time_point(std::chrono::seconds(1'797'000'000));
    auto reading = snmpcollector::TakeReading(client, *def, {}, [time] { return time; });
    text = reading ? exporter::RenderReadingJson(*reading) : "reading: " + reading.error().message();
  }
  return text + "\nlogged:\n" + fmt::format("{}", fmt::join(log.Messages(), "\n"));
}

TEST(FleetSimulator, ReadingEqualsTheReadingInMemory) {
  auto sim = StartFleet({{kReadingAddress, LoadAgent(DemoPrinterRecording()), {}}});
  ASSERT_NE(sim, nullptr);
  auto fake = std::make_shared<FakeSnmp>();
  ASSERT_TRUE(fake->LoadSnmprec(DemoPrinterRecording()));
  auto session = Open(kReadingAddress);
  ASSERT_NE(session, nullptr);

  // The same address is given with both clients, so it appears identically in both texts.
  const std::string simulated = ReadingText({session, kReadingAddress});
  EXPECT_EQ(simulated, ReadingText({fake, kReadingAddress}));
  // This guards against both sides failing in the same way, which the equality above would let
  // pass.
  EXPECT_NE(simulated.find("\"Black Toner Cartridge\""), std::string::npos) << simulated;
}

TEST(FleetSimulator, RecordedPrintersAnswerAsInMemory) {
  const std::string dir = RecordingsDir();
  if (dir.empty()) GTEST_SKIP() << "the shared recordings folder is absent";
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".snmprec") paths.push_back(entry.path().string());
  }
  // Sorting gives each recording a stable address across runs: path i gets kRecordedBase + i.
  std::sort(paths.begin(), paths.end());
  ASSERT_FALSE(paths.empty());
  std::vector<FleetDevice> devices;
  for (size_t i = 0; i < paths.size(); ++i) {
    devices.push_back({AddressText(kRecordedBase + static_cast<uint32_t>(i)), LoadAgent(paths[i]), {}});
  }
  auto sim = StartFleet(devices);
  ASSERT_NE(sim, nullptr);

  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    auto fake = std::make_shared<FakeSnmp>();
    ASSERT_TRUE(fake->LoadSnmprec(paths[i]));
    auto session = Open(devices[i].address);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(Describe(session->Get({".1.3.6.1.2.1.1.1.0"})), Describe(fake->Get({".1.3.6.1.2.1.1.1.0"})));
    for (const char* root : {".1.3.6.1.2.1.43.11", ".1.3.6.1.2.1.43.12"}) {
      SCOPED_TRACE(root);
      EXPECT_EQ(Describe(session->WalkAll(root)), Describe(fake->WalkAll(root)));
    }
    EXPECT_EQ(ReadingText({session, devices[i].address}), ReadingText({fake, devices[i].address}));
  }
}

TEST(FleetSimulator, LossDropsTheDrawnShareAndCountsIt) {
  AnswerBehaviour lossy;
  lossy.loss = 0.25;
  // A fixed seed makes the loss draws, and so the lost count, the same in every run.
  auto sim = StartFleet({{kLossAddress, LoadAgent(DemoPrinterRecording()), lossy}}, 7);
  ASSERT_NE(sim, nullptr);
  RawClient client;
  constexpr int kRequests = 400;
  // In rounds that a socket's receive buffer holds.
  for (int id = 1; id <= kRequests; ++id) {
    client.Send(kLossAddress, GetRequest(id, ".1.3.6.1.2.1.1.1.0"));
    // Every 50 sends, the loop waits until the simulator has received them all. A full socket
    // receive buffer would silently drop datagrams, which would break the answered + lost sum
    // below.
    if (id % 50 == 0) {
      ASSERT_TRUE(WaitForStats(*sim, [id](const FleetStats& s) { return s.requests == static_cast<uint64_t>(id); }))
          << sim->Stats().requests << " of " << id;
    }
  }

  const FleetStats stats = sim->Stats();
  // Every request here is either answered or lost; none is refused or silenced.
  EXPECT_EQ(stats.answered + stats.lost, static_cast<uint64_t>(kRequests));
  // 100 expected; the bounds are more than five standard deviations away.
  EXPECT_GT(stats.lost, 50u);
  EXPECT_LT(stats.lost, 150u);
  std::vector<int64_t> ids;
  // Exactly the counted number of answers is read, and the next receive must then time out.
  while (ids.size() < stats.answered) {
    auto answer = client.Receive(10s);
    ASSERT_TRUE(answer) << ids.size() << " of " << stats.answered << " answers";
    auto message = DecodeSnmpMessage(answer->bytes);
    ASSERT_TRUE(message);
    ids.push_back(message->request_id);
  }
  EXPECT_FALSE(client.Receive(100ms)) << "more answers than counted";

  // The real session gets every answer through its retries.
  auto session = Open(kLossAddress, snmp::Version::kV2c, 11s, 10);
  ASSERT_NE(session, nullptr);
  for (int i = 0; i < 10; ++i) {
    auto answer = session->Get({".1.3.6.1.2.1.1.1.0"});
    ASSERT_TRUE(answer) << answer.error().message();
  }
}

TEST(FleetSimulator, SilentAddressAnswersNothingButCounts) {
  AnswerBehaviour silent;
  silent.silent = true;
  auto agent = LoadAgent(DemoPrinterRecording());
  auto sim = StartFleet({{kSilentAddress, agent, silent}, {kAnsweringAddress, agent, {}}});
  ASSERT_NE(sim, nullptr);

  // A 300 ms timeout with one retry sends two datagrams to the silent address, and the test fails
  // fast.
  auto quiet = Open(kSilentAddress, snmp::Version::kV2c, 300ms, 1);
  ASSERT_NE(quiet, nullptr);
  auto none = quiet->Get({".1.3.6.1.2.1.1.1.0"});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "Timeout");
  auto answering = Open(kAnsweringAddress);
  ASSERT_NE(answering, nullptr);
  EXPECT_TRUE(answering->GetNext({".1.3.6.1.2.1.1.1.0"}));

  // The request and its retry.
  EXPECT_TRUE(WaitForStats(*sim, [](const FleetStats& s) { return s.silenced == 2 && s.answered == 1; }));
  const FleetStats stats = sim->Stats();
  // Worked: 2 silenced plus 1 answered makes 3. A silenced request is still counted by its PDU
  // type at its address.
  EXPECT_EQ(stats.requests, 3u);
  ASSERT_EQ(stats.per_address.size(), 2u);
  EXPECT_EQ(stats.per_address[0].get, 2u);
  EXPECT_EQ(stats.per_address[1].get_next, 1u);
}

TEST(FleetSimulator, DelayedAnswersKeepTheirTimeWithoutHoldingOthers) {
  AnswerBehaviour slow;
  slow.delay = 1000ms;
  slow.jitter = 200ms;
  auto agent = LoadAgent(DemoPrinterRecording());
  auto sim = StartFleet({{kDelayedAddress, agent, slow}, {kPromptAddress, agent, {}}});
  ASSERT_NE(sim, nullptr);
  RawClient client;
  // The time is taken before the first send, so every delayed answer must arrive at least delay
  // after it; jitter only adds to the delay.
  const auto sent = std::chrono::steady_clock::now();
  constexpr int kDelayed = 20;
  for (int id = 1; id <= kDelayed; ++id) client.Send(kDelayedAddress, GetRequest(id, ".1.3.6.1.2.1.1.1.0"));
  // The prompt request is sent last, yet its answer is expected first, which shows that queued
  // delayed answers do not block the serving thread.
  client.Send(kPromptAddress, GetRequest(100, ".1.3.6.1.2.1.1.1.0"));

  std::vector<std::string> order;
  // This reads kDelayed + 1 = 21 answers: the 20 delayed ones and the prompt one.
  for (int i = 0; i <= kDelayed; ++i) {
    auto answer = client.Receive(20s);
    ASSERT_TRUE(answer) << i;
    order.push_back(answer->from);
    if (answer->from == kDelayedAddress) {
      EXPECT_GE(answer->when - sent, 1000ms);
    }
  }
  // The prompt address answers while the delayed answers wait.
  EXPECT_EQ(order.front(), kPromptAddress);
  // Requests sent together wait together; each is counted until its answer.
  const FleetStats stats = sim->Stats();
  // More than 1, because the 20 requests arrive well within the 1000 ms before the first one falls
  // due. At most 20, because only 20 were sent.
  EXPECT_GT(stats.per_address[0].max_outstanding, 1u);
  EXPECT_LE(stats.per_address[0].max_outstanding, static_cast<uint64_t>(kDelayed));
  EXPECT_EQ(stats.per_address[1].max_outstanding, 1u);
}

TEST(FleetSimulator, ThousandAddressesStartAndAnswer) {
  auto demo = LoadAgent(DemoPrinterRecording());
  auto counters = LoadAgent(SourceDir() + "/testdata/counter_printer.snmprec");
  FakeSnmp demo_fake, counters_fake;
  ASSERT_TRUE(demo_fake.LoadSnmprec(DemoPrinterRecording()));
  ASSERT_TRUE(counters_fake.LoadSnmprec(SourceDir() + "/testdata/counter_printer.snmprec"));
  const std::vector<std::string> descriptions = {
      Describe(demo_fake.Get({".1.3.6.1.2.1.1.1.0"}).value().variables[0]),
      Describe(counters_fake.Get({".1.3.6.1.2.1.1.1.0"}).value().variables[0])};
  // The two recordings must differ in this object, or serving the wrong recording to an address
  // would go unnoticed.
  ASSERT_NE(descriptions[0], descriptions[1]);

  constexpr uint32_t kCount = 1000;
  std::vector<FleetDevice> devices;
  for (uint32_t i = 0; i < kCount; ++i) devices.push_back({AddressText(kThousandBase + i), i % 2 ? counters : demo, {}});
  // A soft limit of open files below the sockets needed is raised, and said.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // The 100 spare descriptors leave room for the process's other open files beyond the 1000
  // sockets.
  ASSERT_GE(saved.rlim_max, rlim_t{kCount + 100}) << "the hard limit of open files is too low for this test";
  rlimit lowered = saved;
  // 512 is below the 1000 sockets needed, so Start must raise the limit for the test to pass.
  lowered.rlim_cur = 512;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  auto sim = StartFleet(devices);
  rlimit raised{};
  // The limit Start set is read, then the saved limits are restored before any ASSERT can end the
  // test, so a failure does not leave the process changed.
  getrlimit(RLIMIT_NOFILE, &raised);
  setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_NE(sim, nullptr);
  // The soft limit is raised all the way to the hard limit, and Notes() records the change on one
  // line.
  EXPECT_EQ(raised.rlim_cur, saved.rlim_max);
  EXPECT_EQ(sim->Notes(), fmt::format("raised the open-file limit from 512 to {}\n", saved.rlim_max));

  RawClient client;
  // Request id i is the device index, so each answer can be traced back to the device it should
  // come from.
  for (uint32_t i = 0; i < kCount; ++i) client.Send(devices[i].address, GetRequest(i, ".1.3.6.1.2.1.1.1.0"));
  std::vector<int> answers(kCount, 0);
  for (uint32_t n = 0; n < kCount; ++n) {
    auto answer = client.Receive(10s);
    ASSERT_TRUE(answer) << n << " answers";
    auto message = DecodeSnmpMessage(answer->bytes);
    ASSERT_TRUE(message && message->variables.size() == 1);
    const auto id = static_cast<uint32_t>(message->request_id);
    ASSERT_LT(id, kCount);
    EXPECT_EQ(answer->from, devices[id].address);
    EXPECT_EQ(Describe(message->variables[0]), descriptions[id % 2]) << answer->from;
    ++answers[id];
  }
  // Each of the 1000 devices answered exactly once: none was skipped and none answered twice.
  EXPECT_EQ(std::count(answers.begin(), answers.end(), 1), static_cast<long>(kCount));
  const FleetStats stats = sim->Stats();
  EXPECT_EQ(stats.get, kCount);
  for (uint32_t i = 0; i < kCount; ++i) EXPECT_EQ(stats.per_address[i].get, 1u) << devices[i].address;
}

}  // namespace
}  // namespace testing_support
