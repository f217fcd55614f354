// Opening device connections to real agents on loopback: the SNMPv2c probe,
// the SNMPv1 fallback, a silent device and the default time limit.
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "connector/snmpcollector/device_conn.h"
#include "testing/fake_snmp.h"
#include "testing/scripted_agent.h"
#include "testing/paths.h"
#include "testing/snmpsim.h"

namespace snmpcollector {
namespace {

using namespace std::chrono_literals;
using testing_support::AgentScript;
using testing_support::ScriptedAgent;
using Clock = std::chrono::steady_clock;

// Each test has its own address so that the tests of this file can run in
// parallel.
constexpr char kVersionOneAddress[] = "127.0.0.6";
constexpr char kSilentAddress[] = "127.0.0.7";
constexpr char kRecordingAddress[] = "127.0.0.8";
constexpr char kDefaultsAddress[] = "127.0.0.9";
constexpr char kV3Address[] = "127.0.1.6";
constexpr char kV3ScriptedAddress[] = "127.0.1.7";

constexpr char kSysDescr[] = ".1.3.6.1.2.1.1.1.0";

// The helper uses EXPECT rather than ASSERT because ASSERT cannot return a value; on failure it
// records the error and returns null, and each caller asserts on that.
std::unique_ptr<ScriptedAgent> StartAgent(const std::string& address, AgentScript script) {
  std::string error;
  auto agent = ScriptedAgent::Start(address, std::move(script), &error);
  EXPECT_NE(agent, nullptr) << error;
  return agent;
}

// Fractional seconds for the recorded property: 1234 ms gives 1.234.
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

TEST(NewSnmpClient, ProbesWithSnmpV2cAndWorksWithTheRecordedPrinter) {
  const std::string dir = testing_support::RecordingsDir();
  // The test is skipped rather than failed when the recordings are not available.
  if (dir.empty()) GTEST_SKIP() << "the shared recordings folder is absent";
  const std::string recording = dir + "/hp_color-laserjet-pro-m252dw.snmprec";
  std::string error;
  auto agent = testing_support::SnmpsimAgent::Start(kRecordingAddress, recording, &error);
  ASSERT_NE(agent, nullptr) << error;
  testing_support::FakeSnmp recorded;
  ASSERT_TRUE(recorded.LoadSnmprec(recording));
  const std::string levels = ".1.3.6.1.2.1.43.11.1.1.9";
  auto expected = recorded.WalkAll(levels);
  ASSERT_TRUE(expected);
  // The level column of this recording has four rows; the walks over the live agent must match the
  // offline walk row for row.
  ASSERT_EQ(expected->size(), 4u);

  // Several clients, each used by its own thread at the same time.
  constexpr int kClients = 3;
  // Each slot starts as an error, so a thread that never stores a result still leaves a failure to
  // report.
  std::vector<result::Result<std::vector<snmp::SnmpVariable>>> walks(kClients, result::Error("not run"));
  std::vector<std::string> ips(kClients);
  {
    // The jthreads join when this block ends, so the checks below see every result; each thread
    // writes only its own index i, so no lock is needed.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kClients; ++i) {
      threads.emplace_back([&, i] {
        // The fields are, in order, the address, an empty community (so "public"), the time limit
        // and no ready-made session.
        auto client = newSnmpClient({kRecordingAddress, "", 5s, std::nullopt});
        if (!client) {
          walks[i] = client.error();
          return;
        }
        ips[i] = client->IP;
        // Five walks per client keep the sessions busy at the same time; only the last result is
        // kept.
        for (int round = 0; round < 5; ++round) {
          walks[i] = client->WalkAll(levels);
          if (!walks[i]) return;
        }
      });
    }
  }
  for (int i = 0; i < kClients; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(walks[i]) << walks[i].error().message();
    EXPECT_EQ(*walks[i], *expected);
    EXPECT_EQ(ips[i], kRecordingAddress);
  }
}

TEST(NewSnmpClient, FallsBackToSnmpV1AfterOneTimeLimit) {
  AgentScript script;
  script.v1_only = true;
  script.objects = {{kSysDescr, snmp::kOctetString, std::string("old printer")},
                    {".1.3.6.1.2.1.43.11.1.1.9.1.1", snmp::kInteger, int64_t{-3}}};
  {
    auto agent = StartAgent(kVersionOneAddress, script);
    ASSERT_NE(agent, nullptr);
    const auto start = Clock::now();
    auto client = newSnmpClient({kVersionOneAddress, "", 1s, std::nullopt});
    const auto elapsed = Clock::now() - start;
    ASSERT_TRUE(client) << client.error().message();
    RecordProperty("v1_only_open_seconds", fmt::format("{:.3f}", Seconds(elapsed)));
    // The SNMPv2c probe uses the whole 1 s limit over its four attempts before the fallback, which
    // sets the lower bound; the SNMPv1 answer comes at once.
    EXPECT_GE(elapsed, 900ms);
    EXPECT_LE(elapsed, 4s);
    EXPECT_EQ(client->IP, kVersionOneAddress);

    auto level = client->Get({".1.3.6.1.2.1.43.11.1.1.9.1.1"});
    ASSERT_TRUE(level) << level.error().message();
    ASSERT_EQ(level->variables.size(), 1u);
    EXPECT_EQ(level->variables[0].value, snmp::Value(int64_t{-3}));

    // Four SNMPv2c attempts of the first probe, then everything in SNMPv1.
    auto requests = agent->Requests();
    // Six requests: four SNMPv2c attempts of the probe, one SNMPv1 probe, and the Get. A version
    // field of 1 means SNMPv2c and 0 means SNMPv1, as on the wire.
    ASSERT_EQ(requests.size(), 6u);
    for (size_t i = 0; i < requests.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(requests[i].version, i < 4 ? 1 : 0);
      EXPECT_EQ(requests[i].community, "public");
    }
    // Request 4 is the SNMPv1 repeat of the probe.
    EXPECT_EQ(requests[4].oids, std::vector<std::string>{kSysDescr});
  }

  // A device that answers the probe with an error status speaks the version.
  script.objects.clear();
  // With no objects the agent answers the probe with an error status, and that answer counts as
  // success without retries, so five requests are made: four SNMPv2c attempts and one SNMPv1.
  auto agent = StartAgent(kVersionOneAddress, script);
  ASSERT_NE(agent, nullptr);
  // The short 400 ms limit keeps the SNMPv2c phase brief, and the custom community must reach the
  // device unchanged.
  auto client = newSnmpClient({kVersionOneAddress, "private", 400ms, std::nullopt});
  ASSERT_TRUE(client) << client.error().message();
  auto requests = agent->Requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests.back().version, 0);
  EXPECT_EQ(requests.back().community, "private");
}

TEST(NewSnmpClient, GivesUpOnASilentDeviceAfterTwoTimeLimits) {
  AgentScript script;
  script.silent = true;
  auto agent = StartAgent(kSilentAddress, script);
  ASSERT_NE(agent, nullptr);
  const auto start = Clock::now();
  auto client = newSnmpClient({kSilentAddress, "", 1s, std::nullopt});
  const auto elapsed = Clock::now() - start;
  ASSERT_FALSE(client);
  RecordProperty("silent_open_seconds", fmt::format("{:.3f}", Seconds(elapsed)));
  EXPECT_EQ(client.error().message(), "unable to perform SNMP request on 127.0.0.7: Timeout");
  // One full 1 s limit for each version gives the 1.8 s lower bound.
  EXPECT_GE(elapsed, 1800ms);
  EXPECT_LE(elapsed, 5s);
  // Four attempts with each version.
  auto requests = agent->Requests();
  // Four attempts (one plus three retries) with each version, none answered.
  ASSERT_EQ(requests.size(), 8u);
  for (size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(requests[i].version, i < 4 ? 1 : 0) << i;
}

TEST(NewSnmpClient, ZeroTimeLimitMeansThirtySecondsInFourAttempts) {
  // The device misses the first attempt; the second comes a quarter of the
  // thirty seconds later.
  AgentScript script;
  // Thirty seconds over four attempts gives 7.5 s per attempt, so the answer to the second attempt
  // arrives at about 7.5 s, hence the 7 to 11 s window and exactly two requests, both SNMPv2c.
  script.ignore_first = 1;
  script.objects = {{kSysDescr, snmp::kOctetString, std::string("slow printer")}};
  auto agent = StartAgent(kDefaultsAddress, script);
  ASSERT_NE(agent, nullptr);
  const auto start = Clock::now();
  auto client = newSnmpClient({kDefaultsAddress, "", 0s, std::nullopt});
  const auto elapsed = Clock::now() - start;
  ASSERT_TRUE(client) << client.error().message();
  EXPECT_GE(elapsed, 7s);
  EXPECT_LE(elapsed, 11s);
  auto requests = agent->Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.version, 1);
    EXPECT_EQ(request.community, "public");
  }
}


// These credentials match the options given to the simulated agent below.
snmp::V3Credentials MonUser() {
  snmp::V3Credentials v3;
  v3.user = "mon";
  v3.auth_protocol = snmp::V3Credentials::Auth::kSHA;
  v3.auth_passphrase = "authpass12";
  v3.priv_protocol = snmp::V3Credentials::Priv::kAES;
  v3.priv_passphrase = "privpass12";
  v3.context = "public";
  return v3;
}

TEST(NewSnmpClient, SpeaksSnmpV3WithTheUsersKeysAndNamesNoPassPhrase) {
  std::ifstream in(testing_support::SourceDir() + "/testdata/demo_printer.snmprec", std::ios::binary);
  ASSERT_TRUE(in);
  std::stringstream recording;
  recording << in.rdbuf();
  std::string error;
  auto agent = testing_support::StartOneAtATime(
      [&](std::string* start_error) {
        return testing_support::SnmpsimAgent::StartWithOptions(
            kV3Address, recording.str(),
            {"--v3-user=mon", "--v3-auth-key=authpass12", "--v3-auth-proto=SHA", "--v3-priv-key=privpass12",
             "--v3-priv-proto=AES"},
            start_error);
      },
      &error);
  ASSERT_NE(agent, nullptr) << error;

  struct Case {
    const char* name;
    std::function<void(snmp::V3Credentials&)> change;
    std::string error;  // empty: the client works
  };
  // Each case changes one field of MonUser. A wrong authentication pass phrase draws the device's
  // refusal, a wrong privacy pass phrase or an unknown user draws only silence, and a
  // five-character pass phrase fails before any request.
  const Case cases[] = {
      {"the user's keys", [](snmp::V3Credentials&) {}, ""},
      {"a wrong authentication pass phrase", [](snmp::V3Credentials& v3) { v3.auth_passphrase = "wrongpass99"; },
       "unable to perform SNMP request on 127.0.1.6: Authentication failure (incorrect password, community or key)"},
      {"a wrong privacy pass phrase", [](snmp::V3Credentials& v3) { v3.priv_passphrase = "wrongpriv99"; },
       // The agent stays silent.
       "unable to perform SNMP request on 127.0.1.6: Timeout"},
      {"an unknown user", [](snmp::V3Credentials& v3) { v3.user = "nobody"; },
       "unable to perform SNMP request on 127.0.1.6: Timeout"},
      {"a short pass phrase", [](snmp::V3Credentials& v3) { v3.auth_passphrase = "short"; },
       "the authentication pass phrase has fewer than 8 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    snmp::V3Credentials v3 = MonUser();
    c.change(v3);
    DeviceConn conn;
    conn.DeviceIP = kV3Address;
    conn.Timeout = 2s;
    conn.V3 = v3;
    auto client = newSnmpClient(conn);
    if (c.error.empty()) {
      ASSERT_TRUE(client) << client.error().message();
      // The second OID is absent from the recording, so it comes back as a noSuchInstance variable
      // instead of failing the Get.
      auto description = client->Get({kSysDescr, ".1.3.6.1.2.1.1.99.0"});
      ASSERT_TRUE(description) << description.error().message();
      ASSERT_EQ(description->variables.size(), 2u);
      EXPECT_EQ(description->variables[0].type, snmp::kOctetString);
      EXPECT_EQ(description->variables[1].type, snmp::kNoSuchInstance);
      auto walked = client->WalkAll(".1.3.6.1.2.1.43.11.1.1.9");
      ASSERT_TRUE(walked) << walked.error().message();
      // The demo recording has six rows in the level column.
      EXPECT_EQ(walked->size(), 6u);
      continue;
    }
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().message(), c.error);
    // In every failing case, neither pass phrase may appear in the error text.
    for (const std::string& secret : {v3.auth_passphrase, v3.priv_passphrase}) {
      EXPECT_EQ(client.error().message().find(secret), std::string::npos) << secret;
    }
  }
}

TEST(NewSnmpClient, WithSnmpV3CredentialsNeverFallsBackToOlderVersions) {
  AgentScript script;
  // The scripted agent knows sysDescr.0 but cannot decode SNMPv3, so an SNMPv2c fallback would
  // succeed; the expected timeout shows that none happens.
  script.objects = {{kSysDescr, snmp::kOctetString, std::string("printer")}};
  auto agent = StartAgent(kV3ScriptedAddress, script);
  ASSERT_NE(agent, nullptr);
  DeviceConn conn;
  conn.DeviceIP = kV3ScriptedAddress;
  conn.Timeout = 400ms;
  conn.V3 = MonUser();
  auto client = newSnmpClient(conn);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().message(), "unable to perform SNMP request on 127.0.1.7: Timeout");
  // Only the SNMPv3 discovery and its retries, which the agent cannot read.
  EXPECT_TRUE(agent->Requests().empty());
  // Four datagrams are the first SNMPv3 attempt and its three retries.
  EXPECT_EQ(agent->UndecodedDatagrams(), 4);
}

}  // namespace
}  // namespace snmpcollector
