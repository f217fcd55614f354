// The fleet-sim command: the range it serves, round-robin recordings and
// silent addresses, its ready line, a mark, its statistics on exit, and the
// ranges and options it refuses.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "testing/child_process.h"
#include "testing/demo_printer.h"
#include "testing/paths.h"
#include "testing/snmp_ber.h"
#include "testing/udp_client.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;

constexpr char kBase[] = "127.1.2.1";  // to 127.1.2.6
// The client sends from an address outside the served range.
constexpr char kClientAddress[] = "127.1.255.3";

// Returns the one variable's string, or a marker when the message does not decode, holds other
// than one variable, or holds a non-string value.
std::string SysDescr(const std::string& answer) {
  auto message = DecodeSnmpMessage(answer);
  if (!message || message->variables.size() != 1) return "undecodable";
  const auto* text = std::get_if<std::string>(&message->variables[0].value);
  return text ? *text : "not a string";
}

TEST(FleetSimCommand, ServesTheRangeRoundRobinAndCountsOnExit) {
  const std::string counter_printer = SourceDir() + "/testdata/counter_printer.snmprec";
  // The process id keeps this statistics file apart from other runs of the test.
  const std::string stats_path =
      (std::filesystem::temp_directory_path() / fmt::format("fleet-sim-stats-{}.json", getpid())).string();
  // Taken before the start so it bounds the statistics' first second from below.
  const auto before = std::chrono::system_clock::now();
  ChildProcess sim({FLEET_SIM_BINARY, "-base", kBase, "-count", "6", "-recording",
                    DemoPrinterRecording() + "," + counter_printer, "-silent", "2", "-stats", stats_path});
  ASSERT_TRUE(sim.started());
  // Waits for the first complete line, the ready line.
  ASSERT_TRUE(sim.ReadUntil([](const std::string& out) { return out.find('\n') != std::string::npos; }, 20s))
      << sim.out << sim.err;
  // Only the text before ", started in" is compared, leaving the start time unchecked.
  EXPECT_EQ(sim.out.substr(0, sim.out.find(", started in")),
            "fleet-sim: ready: 6 addresses 127.1.2.1 to 127.1.2.6 port 161, 2 recordings");

  UdpClient client(kClientAddress);
  ASSERT_TRUE(client.started());
  // Each address gets one sysDescr Get whose request id is its index, so answers arriving in any
  // order are matched to their address.
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(client.Send(fmt::format("127.1.2.{}", i + 1),
                            EncodeSnmpMessage(1, "public", kPduGet, i, 0, 0,
                                              {{".1.3.6.1.2.1.1.1.0", snmp::kNull, std::monostate{}}})));
  }
  std::vector<std::string> answers(6, "none");
  // Only four answers are read: with -silent 2 the last two addresses never answer, so their
  // entries stay "none".
  for (int n = 0; n < 4; ++n) {
    auto answer = client.Receive(10s);
    ASSERT_TRUE(answer) << n;
    auto message = DecodeSnmpMessage(answer->bytes);
    ASSERT_TRUE(message);
    ASSERT_LT(message->request_id, 6);
    EXPECT_EQ(answer->from, fmt::format("127.1.2.{}", message->request_id + 1));
    answers[static_cast<size_t>(message->request_id)] = SysDescr(answer->bytes);
  }
  const std::string demo = "Orbis ColorWave C520dn; Firmware V2.4.1; Network Interface Rev 7";
  // Round robin gives the first and third addresses the demo recording and the second and fourth
  // the counter printer's, whose description must differ from the demo's.
  ASSERT_NE(answers[1], demo);
  EXPECT_EQ(answers, (std::vector<std::string>{demo, answers[1], demo, answers[1], "none", "none"}));

  // A mark, then one more request at the third address.
  sim.Signal(SIGUSR1);
  ASSERT_TRUE(sim.ReadUntil([](const std::string& out) { return out.ends_with("fleet-sim: marked\n"); }, 20s))
      << sim.out;
  // Request id 7 at the third address, after the mark, gives it two Gets and a since-mark maximum
  // of 1.
  ASSERT_TRUE(client.Send("127.1.2.3", EncodeSnmpMessage(1, "public", kPduGet, 7, 0, 0,
                                                         {{".1.3.6.1.2.1.1.1.0", snmp::kNull, std::monostate{}}})));
  ASSERT_TRUE(client.Receive(10s));

  sim.Signal(SIGTERM);
  // SIGTERM ends the simulator, which writes its statistics and exits with status 0.
  EXPECT_EQ(sim.Finish(20s), 0) << sim.err;
  // Every request has been counted by now, so nothing more came back.
  EXPECT_FALSE(client.Receive(0ms));
  std::ifstream in(stats_path);
  ASSERT_TRUE(in) << stats_path;
  nlohmann::json stats = nlohmann::json::parse(in, nullptr, false);
  std::filesystem::remove(stats_path);
  ASSERT_FALSE(stats.is_discarded());
  // Six requests before the mark and one after make seven; the four answering addresses plus the
  // one after the mark make five answered, and the silent addresses drop two.
  EXPECT_EQ(stats["requests"], 7);
  EXPECT_EQ(stats["get"], 7);
  EXPECT_EQ(stats["answered"], 5);
  EXPECT_EQ(stats["silent"], 2);
  ASSERT_EQ(stats["per_address"].size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(stats["per_address"][i]["address"], fmt::format("127.1.2.{}", i + 1));
    EXPECT_EQ(stats["per_address"][i]["get"], i == 2 ? 2 : 1);
    // A silent address never has a request waiting for its answer.
    EXPECT_EQ(stats["per_address"][i]["max_outstanding"], i < 4 ? 1 : 0);
    EXPECT_EQ(stats["per_address"][i]["max_outstanding_since_mark"], i == 2 ? 1 : 0);
  }
  EXPECT_EQ(stats["max_outstanding_at_one_address"], 1);
  EXPECT_EQ(stats["max_outstanding_at_one_address_since_mark"], 1);
  // Answered at once, requests never wait together.
  EXPECT_EQ(stats["max_outstanding"], 1);
  EXPECT_EQ(stats["max_outstanding_since_mark"], 1);
  EXPECT_TRUE(stats["marked_unix_ms"].is_number());
  int per_second = 0;
  // The per-second counts add up to the seven requests.
  for (const auto& count : stats["per_second"]) per_second += count.get<int>();
  EXPECT_EQ(per_second, 7);
  // The seconds are the clock's whole seconds, from the one the run began in.
  const auto ms = [](std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  };
  const auto start_ms = stats["per_second_start_unix_ms"].get<int64_t>();
  // The start lies on a whole second, no earlier than the second holding before and no later than
  // now.
  EXPECT_EQ(start_ms % 1000, 0);
  EXPECT_GE(start_ms, ms(std::chrono::floor<std::chrono::seconds>(before)));
  EXPECT_LE(start_ms, ms(std::chrono::system_clock::now()));
}

TEST(FleetSimCommand, RefusesRangesBeyondLoopbackAndBadOptions) {
  const std::string demo = DemoPrinterRecording();
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"-base", "192.0.2.1", "-recording", demo}, "the address range must lie within 127.0.0.0/8"},
      {{"-base", "127.255.255.250", "-count", "10", "-recording", demo},
       "the address range must lie within 127.0.0.0/8"},
      {{"-base", "127.1.2.1"}, "-recording names no file"},
      {{"-base", "127.1.2.1", "-recording", "/nonexistent.snmprec"}, "cannot read /nonexistent.snmprec"},
      {{"-base", "127.1.2.1", "-count", "0", "-recording", demo}, "-count must be a positive number"},
      {{"-base", "127.1.2.1", "-count", "2", "-silent", "3", "-recording", demo},
       "-silent must be a number up to -count"},
      {{"-base", "127.1.2.1", "-loss", "1.5", "-recording", demo}, "-loss must be between 0 and 1"},
      {{"-base", "127.1.2.1", "-delay-ms", "-5", "-recording", demo}, "-delay-ms must be a number of milliseconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.arguments, " ")));
    // The binary comes first in argv, followed by the case's options.
    std::vector<std::string> argv = {FLEET_SIM_BINARY};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    ChildProcess sim(argv);
    ASSERT_TRUE(sim.started());
    // Each refusal exits with status 2 and exactly one "fleet-sim: " line on standard error;
    // Finish reads both outputs to their end before the status is checked.
    EXPECT_EQ(sim.Finish(20s), 2);
    EXPECT_EQ(sim.err, "fleet-sim: " + c.error + "\n");
    EXPECT_EQ(sim.out, "");
  }
}

}  // namespace
}  // namespace testing_support
