/*
 * Checks ParseConfig and its helpers against YAML texts written inline: how defaults flow into
 * targets, the built-in values, the exact text of errors with their line and field, the syntax of
 * durations and networks, and storage. Each test parses from scratch and compares the result with
 * expected values, mostly through tables of cases checked one by one.
 */
#include "connector/exporter/config.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace exporter {
namespace {

using namespace std::chrono_literals;

TEST(Config, DefaultsApplyToEveryTargetUnlessItSaysOtherwise) {
  // Defaults set every setting key. The second target overrides timeout, maxRepetitions, low and
  // snmpv3 but inherits critical 5. It also gives snmpv3 beside the community from defaults, which
  // is allowed because the two are not in the same mapping.
  auto config = ParseConfig(R"(
defaults: {community: office, timeout: 3s, workHoursPeriod: 2m, offHoursPeriod: 1h, countersPeriod: 45m, low: 25, critical: 5, maxRepetitions: 40}
maxRequestsInFlight: 200
targets:
  - host: 127.0.0.5
    labels: {name: reception, location: floor 1}
  - host: printer-2.example
    timeout: 500ms
    maxRepetitions: 10
    low: 30
    snmpv3: {user: mon, auth: SHA-256, authPassphrase: "secret one", privacy: AES, privPassphrase: "secret two", context: ctx}
probe:
  networks: [127.0.0.0/8, "::1"]
)");
  ASSERT_TRUE(config) << config.error().message();
  ASSERT_EQ(config->targets.size(), 2u);
  const TargetConfig& first = config->targets[0];
  EXPECT_EQ(first.host, "127.0.0.5");
  // Labels come back sorted by name, not in file order.
  EXPECT_EQ(first.labels, (Labels{{"location", "floor 1"}, {"name", "reception"}}));
  EXPECT_EQ(first.community, "office");
  EXPECT_FALSE(first.snmpv3);
  EXPECT_EQ(first.timeout, 3s);
  EXPECT_EQ(first.workHoursPeriod, 2min);
  EXPECT_EQ(first.offHoursPeriod, 1h);
  EXPECT_EQ(first.countersPeriod, 45min);
  EXPECT_EQ(first.low, 25);
  EXPECT_EQ(first.critical, 5);
  EXPECT_EQ(first.maxRepetitions, 40);
  EXPECT_EQ(config->maxRequestsInFlight, 200);
  const TargetConfig& second = config->targets[1];
  EXPECT_EQ(second.timeout, 500ms);
  // low 30 from the target, with critical 5 from defaults, passes the check that critical is not
  // above low, which runs on the merged values.
  EXPECT_EQ(second.low, 30);
  EXPECT_EQ(second.critical, 5);
  EXPECT_EQ(second.maxRepetitions, 10);
  ASSERT_TRUE(second.snmpv3);
  EXPECT_EQ(*second.snmpv3, (SnmpV3Credentials{"mon", "SHA-256", "secret one", "AES", "secret two", "ctx"}));
  ASSERT_EQ(config->probeNetworks.size(), 2u);
  EXPECT_TRUE(InNetwork(config->probeNetworks[0], "127.9.9.9"));
  // The bare "::1" parses as a one-host IPv6 network with prefix 128.
  EXPECT_TRUE(InNetwork(config->probeNetworks[1], "::1"));
}

TEST(Config, BuiltInDefaults) {
  // The smallest valid file: one target with only a host, so every value comes from the member
  // initializers of TargetConfig and Config.
  auto config = ParseConfig("targets:\n  - host: a\n");
  ASSERT_TRUE(config) << config.error().message();
  const TargetConfig& t = config->targets.at(0);
  EXPECT_EQ(t.community, "public");
  EXPECT_EQ(t.timeout, 10s);
  EXPECT_EQ(t.workHoursPeriod, 5min);
  EXPECT_EQ(t.offHoursPeriod, 30min);
  EXPECT_EQ(t.countersPeriod, 30min);
  EXPECT_EQ(t.low, 20);
  EXPECT_EQ(t.critical, 10);
  EXPECT_EQ(t.maxRepetitions, 24);
  EXPECT_EQ(config->maxRequestsInFlight, 64);
  EXPECT_TRUE(config->probeNetworks.empty());
}

// Each error is compared whole; lines count from 1, and the field is the dotted path, with list
// positions in brackets, that the parser builds.
TEST(Config, BadFilesNameTheLineAndTheField) {
  struct Case {
    const char* yaml;
    const char* error;
  };
  // The maxRepetitions 2.5 case shows a partial read being refused, the unclosed flow mapping
  // gives an error from yaml-cpp itself, and the empty text takes the null-document path.
  const Case cases[] = {
      {"targets:\n  - host: a\n    timeout: ten\n",
       "line 3: targets[0].timeout: not a duration such as 30s, 5m or 1h: \"ten\""},
      {"targets:\n  - host: a\n  - hots: b\n", "line 3: targets[1].hots: unknown key"},
      {"targets:\n  - labels: {a: b}\n", "line 2: targets[0].host: missing"},
      {"targets:\n  - host: a\n  - host: a\n", "line 3: targets[1].host: \"a\" is listed twice"},
      {"defaults: {low: 120}\ntargets: []\n", "line 1: defaults.low: not a percentage from 0 to 100: \"120\""},
      {"defaults: {low: 5, critical: 10}\ntargets: []\n", "line 1: defaults.critical: 10 is above low (5)"},
      {"targets:\n  - host: a\n    labels: {target: x}\n",
       "line 3: targets[0].labels.target: a label the service sets itself"},
      {"targets:\n  - host: a\n    labels: {\"bad-name\": x}\n",
       "line 3: targets[0].labels.bad-name: not a label name (letters, digits, _)"},
      {"targets:\n  - host: a\n    snmpv3: {user: u, auth: SHA1, authPassphrase: longenough}\n",
       "line 3: targets[0].snmpv3.auth: not one of MD5, SHA, SHA-256: \"SHA1\""},
      {"targets:\n  - host: a\n    snmpv3: {user: u, privacy: AES, privPassphrase: longenough}\n",
       "line 3: targets[0].snmpv3.privacy: needs auth"},
      {"targets:\n  - host: a\n    community: x\n    snmpv3: {user: u}\n",
       "line 4: targets[0].snmpv3: give either community or snmpv3, not both"},
      {"probe: {networks: [10.0.0.0/33]}\ntargets: []\n",
       "line 1: probe.networks[0]: not a network such as 10.0.0.0/8: \"10.0.0.0/33\""},
      {"targets: {host: a}\n", "line 1: targets: expected a list of targets"},
      {"maxRequestsInFlight: 0\ntargets: []\n", "line 1: maxRequestsInFlight: not a whole number from 1 to 10000: \"0\""},
      {"defaults: {maxRepetitions: 2.5}\ntargets: []\n",
       "line 1: defaults.maxRepetitions: not a whole number from 1 to 100: \"2.5\""},
      {"defaults: {community: public\ntargets: []\n", "line 2: end of map flow not found"},
      {"", "line 1: targets: missing"},
  };
  for (const Case& c : cases) {
    auto config = ParseConfig(c.yaml);
    ASSERT_FALSE(config) << c.yaml;
    EXPECT_EQ(config.error().message(), c.error) << c.yaml;
  }
}

// The auth phrase is too short while the privacy phrase would pass on its own; the check is that
// the message names the field but never quotes the phrase.
TEST(Config, PassPhrasesNeverAppearInErrors) {
  const char* yaml =
      "targets:\n  - host: a\n    snmpv3: {user: u, auth: SHA, authPassphrase: s3cr, privacy: AES, privPassphrase: "
      "t0psecret}\n";
  auto config = ParseConfig(yaml);
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().message(), "line 3: targets[0].snmpv3.authPassphrase: needs at least 8 characters with auth");
  EXPECT_EQ(config.error().message().find("s3cr"), std::string::npos);
}

TEST(Config, FileErrorsStartWithThePath) {
  // The reason text is the system's description of errno after the failed open.
  auto config = LoadConfigFile("/nonexistent/supply-exporter.yml");
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().message(), "/nonexistent/supply-exporter.yml: cannot read: No such file or directory");
}

TEST(Config, Durations) {
  struct Case {
    const char* text;
    std::optional<std::chrono::nanoseconds> want;
  };
  // "1m1s" shows that a lone m means minutes when no s follows it; "99999999999h" is refused by
  // the per-number digit cap, not by the ten-year total.
  const Case cases[] = {
      {"10s", 10s}, {"5m", 5min}, {"1h30m", 90min}, {"250ms", 250ms}, {"2d", 48h}, {"1m1s", 61s},
      {"", std::nullopt}, {"10", std::nullopt}, {"s", std::nullopt}, {"1.5s", std::nullopt},
      {"-1s", std::nullopt}, {"10 s", std::nullopt}, {"99999999999h", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDuration(c.text), c.want) << c.text;
}

TEST(Config, Networks) {
  struct Case {
    const char* network;
    const char* address;
    bool inside;
  };
  const Case cases[] = {
      {"10.1.0.0/16", "10.1.200.3", true},  {"10.1.0.0/16", "10.2.0.1", false}, {"0.0.0.0/0", "192.0.2.1", true},
      {"192.0.2.7", "192.0.2.7", true},     {"192.0.2.7", "192.0.2.8", false}, {"10.0.0.0/8", "::1", false},
      {"fd00::/8", "fd12:3456::1", true},   {"fd00::/8", "fe80::1", false},    {"10.0.0.0/8", "printer.example", false},
      {"10.0.0.0/9", "10.127.255.255", true}, {"10.0.0.0/9", "10.128.0.0", false},
  };
  for (const Case& c : cases) {
    std::optional<Network> network = ParseNetwork(c.network);
    ASSERT_TRUE(network) << c.network;
    EXPECT_EQ(InNetwork(*network, c.address), c.inside) << c.network << " " << c.address;
  }
  // "10.0.0/8" fails because inet_pton needs a full dotted quad, "::1/129" is wider than IPv6
  // allows, and the empty text parses in neither family.
  for (const char* bad : {"10.0.0.0/", "10.0.0.0/x", "10.0.0/8", "::1/129", "host/8", ""}) {
    EXPECT_FALSE(ParseNetwork(bad)) << bad;
  }
}

TEST(Config, Storage) {
  // Retention is shown in whole hours: the default of 400 days is 9600, and 30d is 720.
  const struct {
    std::string text;
    std::string expected;  // "PATH RETENTION-HOURS", "none", or the error
  } cases[] = {
      {"targets: []\n", "none"},
      {"storage:\n  path: /var/lib/supply/history.db\ntargets: []\n", "/var/lib/supply/history.db 9600"},
      {"storage: {path: h.db, retention: 30d}\ntargets: []\n", "h.db 720"},
      {"storage: {retention: 30d}\ntargets: []\n", "line 1: storage.path: missing"},
      {"storage: {path: h.db, retention: soon}\ntargets: []\n",
       "line 1: storage.retention: not a duration such as 30s, 5m or 1h: \"soon\""},
      {"storage: {path: h.db, keep: 3d}\ntargets: []\n", "line 1: storage.keep: unknown key"},
  };
  for (const auto& c : cases) {
    result::Result<Config> config = ParseConfig(c.text);
    std::string got;
    if (!config) {
      got = config.error().message();
    } else if (!config->storage) {
      got = "none";
    } else {
      got = config->storage->path + " " +
            std::to_string(std::chrono::duration_cast<std::chrono::hours>(config->storage->retention).count());
    }
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

}  // namespace
}  // namespace exporter
