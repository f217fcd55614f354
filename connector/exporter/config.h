// Config: what the fleet service monitors and how, read from a YAML file.
// The loader is the only code that sees YAML; everything else takes the
// plain values below. A Config holds the communities and SNMPv3 pass phrases
// of its targets: nothing renders it.
//
// Values are immutable once loaded and may be read from any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/result/result.h"

namespace exporter {

// SNMPv3 user-based security of one target.
struct SnmpV3Credentials {
  std::string user;
  std::string auth;            // "", "MD5", "SHA" or "SHA-256"
  std::string authPassphrase;  // set exactly when auth is
  std::string privacy;         // "", "DES" or "AES"; needs auth
  std::string privPassphrase;  // set exactly when privacy is
  std::string context;

  bool operator==(const SnmpV3Credentials&) const = default;
};

// Extra labels of a target's series, sorted by name.
using Labels = std::vector<std::pair<std::string, std::string>>;

// One monitored printer, with the defaults already applied.
struct TargetConfig {
  std::string host;  // address or name; also the "target" label
  Labels labels;
  std::string community = "public";
  std::optional<SnmpV3Credentials> snmpv3;  // used instead of the community when present
  std::chrono::nanoseconds timeout = std::chrono::seconds(10);  // one request with its retries
  std::chrono::nanoseconds workHoursPeriod = std::chrono::minutes(5);  // between two supply samples
  std::chrono::nanoseconds offHoursPeriod = std::chrono::minutes(30);
  std::chrono::nanoseconds countersPeriod = std::chrono::minutes(30);  // counters and information
  // GetBulk's repetition count: rows asked for per column in one answer.
  int maxRepetitions = 24;
  double low = 20;       // percentages at or below which a supply is low
  double critical = 10;  // ... or critical

  bool operator==(const TargetConfig&) const = default;
};

// An IPv4 or IPv6 network a /probe target must lie in.
struct Network {
  std::string text;     // as written, "10.1.0.0/16"
  bool v6 = false;
  unsigned char address[16] = {};  // network byte order; the first 4 for IPv4
  int prefix = 0;

  bool operator==(const Network& other) const { return text == other.text; }
};

// Where the service keeps its history of readings.
struct StorageConfig {
  std::string path;
  std::chrono::nanoseconds retention = std::chrono::hours(24 * 400);

  bool operator==(const StorageConfig&) const = default;
};

struct Config {
  // What a target inherits unless it says otherwise; /probe uses it as is.
  TargetConfig defaults;
  std::vector<TargetConfig> targets;  // hosts unique, in file order
  // The networks /probe may reach; empty means any host.
  std::vector<Network> probeNetworks;
  // The most SNMP requests the service has in flight at once, over all
  // printers (each printer has at most one).
  int maxRequestsInFlight = 64;
  // The history file; absent when the service keeps no history.
  std::optional<StorageConfig> storage;
};

// Parses the YAML text of a configuration. On failure the error names the
// line (from 1) and the field: "line 7: targets[1].timeout: not a duration: \"ten\"".
result::Result<Config> ParseConfig(std::string_view text);

// Reads and parses the file at path; errors start with the path:
// "FILE: line 7: ...", or "FILE: cannot read: REASON".
result::Result<Config> LoadConfigFile(const std::string& path);

// "10s", "5m", "1h30m", "250ms": a sequence of whole numbers each followed by
// ms, s, m, h or d; at least one; nothing else. Absent on anything else.
std::optional<std::chrono::nanoseconds> ParseDuration(std::string_view text);

// Parses "a.b.c.d/n", "x::y/n", or a bare address (a network of one host).
std::optional<Network> ParseNetwork(std::string_view text);

// Whether address (a numeric IPv4 or IPv6 text) lies in network. A text that
// is not a numeric address lies in no network.
bool InNetwork(const Network& network, std::string_view address);

}  // namespace exporter
