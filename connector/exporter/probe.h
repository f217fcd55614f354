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
#include <optional>
#include <string>
#include <vector>

#include "connector/exporter/config.h"
#include "connector/exporter/http_server.h"
#include "connector/exporter/target_status.h"
#include "connector/snmpcollector/device_conn.h"
#include "connector/snmpcollector/device_def.h"
#include "connector/snmpcollector/reading.h"
#include "utils/result/result.h"

namespace exporter {

class ProbeService {
 public:
  // Takes one Reading of the printer at conn. definition holds the
  // definition found for this host before, and the reader skips the
  // identification then; when it is empty the reader identifies the device
  // and leaves the definition there.
  using Reader = std::function<result::Result<snmpcollector::Reading>(
      const snmpcollector::DeviceConn& conn, const snmpcollector::SupplyThresholds& thresholds,
      std::optional<snmpcollector::DeviceDef>& definition)>;
  // Resolves a host name to its addresses; numeric addresses come back as they are.
  using Resolver = std::function<std::vector<std::string>(const std::string& host)>;

  // version is the one supply_exporter_build_info shows.
  ProbeService(TargetConfig defaults, std::vector<Network> networks, std::string version = "",
               Reader reader = nullptr, Resolver resolver = nullptr);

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
  const std::string version_;
  Reader reader_;
  Resolver resolver_;
  mutable std::mutex mu_;  // guards what follows
  TargetConfig defaults_;
  std::vector<Network> networks_;
  std::map<std::string, snmpcollector::DeviceDef> definitions_;  // host -> definition found last
};

// The Reader over real sessions.
result::Result<snmpcollector::Reading> ReadWithDefinition(const snmpcollector::DeviceConn& conn,
                                                          const snmpcollector::SupplyThresholds& thresholds,
                                                          std::optional<snmpcollector::DeviceDef>& definition);

// The host's resolver (getaddrinfo).
std::vector<std::string> ResolveHost(const std::string& host);

}  // namespace exporter
