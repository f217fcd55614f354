// ProbeService: one reading of a printer on demand, for /probe. Which hosts
// may be probed is limited to the configured networks (any host when none
// are). A probe uses the configuration's defaults for its credentials,
// time limit and thresholds; several probes may run at once.
//
// All methods may be called from any thread.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "connector/exporter/config.h"
#include "connector/exporter/http_server.h"
#include "connector/exporter/target_status.h"
#include "connector/snmpcollector/device_conn.h"
#include "connector/snmpcollector/reading.h"
#include "utils/result/result.h"

namespace exporter {

class ProbeService {
 public:
  // Takes one Reading of the printer at conn. cached_definition is the name
  // of the definition found for this host before ("" when none); the reader
  // may use it to skip identification.
  using Reader = std::function<result::Result<snmpcollector::Reading>(
      const snmpcollector::DeviceConn& conn, const snmpcollector::SupplyThresholds& thresholds,
      const std::string& cached_definition)>;
  // Resolves a host name to its addresses; numeric addresses come back as they are.
  using Resolver = std::function<std::vector<std::string>(const std::string& host)>;

  ProbeService(TargetConfig defaults, std::vector<Network> networks, Reader reader = nullptr,
               Resolver resolver = nullptr);

  void Configure(TargetConfig defaults, std::vector<Network> networks);

  // Whether host may be probed: every address it resolves to lies in a
  // configured network, or no networks are configured.
  bool Allowed(const std::string& host) const;

  // The status of one reading of host: up with the reading, or down with the
  // error (also with status 200, as a scrape of a printer that is away).
  TargetStatus Read(const std::string& host);

  // /probe: 403 for a host outside the networks, else the exposition of Read.
  HttpResponse Probe(const std::string& host);

 private:
  Reader reader_;
  Resolver resolver_;
  mutable std::mutex mu_;  // guards what follows
  TargetConfig defaults_;
  std::vector<Network> networks_;
  std::map<std::string, std::string> definitions_;  // host -> definition found last
};

// A Reader that takes the supplies through one sample of a supply collector.
ProbeService::Reader CollectorProbeReader();

// The host's resolver (getaddrinfo).
std::vector<std::string> ResolveHost(const std::string& host);

}  // namespace exporter
