/*
 * Tests ProbeService with a fake reader and resolver, so no network is used. FakeReader records
 * each host and whether a definition came with the call; it fails when asked, and otherwise fills
 * in a definition the way an identification would. FakeResolver maps two names to fixed addresses
 * and returns text that looks like an address as it is. The tests cover the network check, the
 * per-host definition cache and the output when a printer does not answer.
 */
#include "connector/exporter/probe.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace exporter {
namespace {

using ::testing::HasSubstr;

// What the fake reader saw, one entry per call, in call order.
struct Calls {
  std::vector<std::string> hosts;
  std::vector<bool> had_definition;
};

ProbeService::Reader FakeReader(Calls* calls, bool fail = false) {
  return [calls, fail](const snmpcollector::DeviceConn& conn, const snmpcollector::SupplyThresholds&,
                       std::optional<snmpcollector::DeviceDef>& definition) -> result::Result<snmpcollector::Reading> {
    calls->hosts.push_back(conn.DeviceIP);
    calls->had_definition.push_back(definition.has_value());
    if (fail) return result::Error("unable to perform SNMP request on " + conn.DeviceIP + ": Timeout");
    // Only a call that arrives without a definition sets one, so a later call for the same host
    // should arrive with it.
    if (!definition) {
      definition.emplace();
      definition->Name = "device_def_default";
    }
    snmpcollector::Reading reading;
    reading.address = conn.DeviceIP;
    reading.definition = definition->Name;
    return reading;
  };
}

std::vector<std::string> FakeResolver(const std::string& host) {
  if (host == "printer.example") return {"10.1.2.3"};
  if (host == "split.example") return {"10.1.2.4", "192.0.2.1"};
  // Text made only of digits, dots, colons and a-f counts as an address and resolves to itself;
  // any other unknown name resolves to nothing.
  if (host.find_first_not_of("0123456789.:abcdef") == std::string::npos) return {host};
  return {};
}

TEST(Probe, OnlyHostsInsideTheNetworks) {
  struct Case {
    const char* host;
    bool allowed;
  };
  // unknown.example resolves to nothing, which also refuses it, and ::1 matches the network that
  // holds that single address.
  const Case cases[] = {
      {"10.1.9.9", true},         {"10.2.0.1", false},         {"printer.example", true},
      {"split.example", false},  // one of its addresses lies outside
      {"unknown.example", false}, {"::1", true},               {"::2", false},
  };
  Calls calls;
  ProbeService probe(TargetConfig{}, {*ParseNetwork("10.1.0.0/16"), *ParseNetwork("::1")}, "", FakeReader(&calls),
                     FakeResolver);
  for (const Case& c : cases) {
    EXPECT_EQ(probe.Allowed(c.host), c.allowed) << c.host;
    HttpResponse response = probe.Probe(c.host);
    EXPECT_EQ(response.status, c.allowed ? 200 : 403) << c.host;
  }
  // Refused hosts never reach the reader: only the three allowed ones appear, and each arrives as
  // DeviceIP exactly as it was given.
  EXPECT_EQ(calls.hosts, (std::vector<std::string>{"10.1.9.9", "printer.example", "::1"}));

  ProbeService open(TargetConfig{}, {}, "", FakeReader(&calls), FakeResolver);
  EXPECT_TRUE(open.Allowed("unknown.example"));  // no networks: any host
}

TEST(Probe, DefinitionIsFoundOncePerHost) {
  Calls calls;
  ProbeService probe(TargetConfig{}, {}, "1.0", FakeReader(&calls), FakeResolver);
  HttpResponse first = probe.Probe("10.0.0.1");
  probe.Probe("10.0.0.1");
  probe.Probe("10.0.0.2");
  EXPECT_EQ(calls.had_definition, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(first.status, 200);
  EXPECT_THAT(first.body, HasSubstr("printer_up{target=\"10.0.0.1\"} 1\n"));
  EXPECT_THAT(first.body, HasSubstr("definition=\"device_def_default\""));
  EXPECT_THAT(first.body, HasSubstr("supply_exporter_build_info{version=\"1.0\"} 1\n"));
}

TEST(Probe, PrinterAwayIsAScrapeWithUpZero) {
  Calls calls;
  TargetConfig defaults;
  defaults.community = "s3cret-community";
  ProbeService probe(defaults, {}, "", FakeReader(&calls, true), FakeResolver);
  HttpResponse response = probe.Probe("10.0.0.9");
  EXPECT_EQ(response.status, 200);
  EXPECT_THAT(response.body, HasSubstr("printer_up{target=\"10.0.0.9\"} 0\n"));
  // The community from the defaults must not appear in the exposition, even when the read fails.
  EXPECT_EQ(response.body.find("s3cret"), std::string::npos);
  TargetStatus status = probe.Read("10.0.0.9");
  // Read passes on the reader's error message unchanged.
  EXPECT_EQ(status.error, "unable to perform SNMP request on 10.0.0.9: Timeout");
}

}  // namespace
}  // namespace exporter
