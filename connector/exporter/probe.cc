/*
 * Serves /probe: ProbeService checks a host against the configured networks, reads it once through
 * the reader and renders that one status as exposition text. State shared across threads sits
 * under mu_: the defaults and networks that Configure swaps, and a per-host cache of device
 * definitions, so a host is identified once and then read directly. Each method copies what it
 * needs under the lock and calls the resolver and reader outside it, so slow SNMP work does not
 * block other probes. ResolveHost and ReadWithDefinition are the resolver and reader used when
 * none is given.
 */
#include "connector/exporter/probe.h"

#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <utility>

#include "connector/exporter/exposition.h"
#include "connector/exporter/target.h"
#include "connector/snmpcollector/take_reading.h"
#include "qxlog/qxlog.h"

namespace exporter {

namespace {

// Hosts whose definitions are remembered; beyond that the memory starts afresh.
constexpr size_t kMaxCachedDefinitions = 4096;

}  // namespace

// Returns each address getaddrinfo gives, as numeric text; a failed lookup gives an empty list,
// which Allowed refuses. SOCK_DGRAM keeps getaddrinfo from listing each address once per socket
// type.
std::vector<std::string> ResolveHost(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  std::vector<std::string> addresses;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return addresses;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    char text[NI_MAXHOST];
    if (getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0) {
      addresses.emplace_back(text);
    }
  }
  freeaddrinfo(found);
  return addresses;
}

result::Result<snmpcollector::Reading> ReadWithDefinition(const snmpcollector::DeviceConn& conn,
                                                          const snmpcollector::SupplyThresholds& thresholds,
                                                          std::optional<snmpcollector::DeviceDef>& definition) {
  // A new SNMP client for each reading; if it cannot be made, its error is returned before any
  // identification.
  result::Result<snmp::SnmpClient> client = snmpcollector::newSnmpClient(conn);
  if (!client) return client.error();
  // Identification runs only when no definition was passed in, and the one found is written back
  // into definition for the caller to cache.
  if (!definition) {
    result::Result<snmpcollector::DeviceDef> found = snmpcollector::IdentifyDevice(*client);
    if (!found) return found.error();
    definition = std::move(*found);
  }
  return snmpcollector::TakeReading(*client, *definition, thresholds, snmpcollector::ReadOptions{});
}

// A null reader or resolver falls back to the real ones, so tests can pass fakes and production
// passes nothing.
ProbeService::ProbeService(TargetConfig defaults, std::vector<Network> networks, std::string version, Reader reader,
                           Resolver resolver)
    : version_(std::move(version)),
      reader_(reader ? std::move(reader) : ReadWithDefinition),
      resolver_(resolver ? std::move(resolver) : ResolveHost),
      defaults_(std::move(defaults)),
      networks_(std::move(networks)) {}

void ProbeService::Configure(TargetConfig defaults, std::vector<Network> networks) {
  std::lock_guard lock(mu_);
  defaults_ = std::move(defaults);
  networks_ = std::move(networks);
}

bool ProbeService::Allowed(const std::string& host) const {
  std::vector<Network> networks;
  {
    std::lock_guard lock(mu_);
    networks = networks_;
  }
  // With networks configured, every resolved address must lie in at least one of them: a name with
  // a single address outside is refused, and so is a name that resolves to nothing.
  if (networks.empty()) return true;
  const std::vector<std::string> addresses = resolver_(host);
  if (addresses.empty()) return false;
  for (const std::string& address : addresses) {
    bool inside = false;
    for (const Network& network : networks) inside = inside || InNetwork(network, address);
    if (!inside) return false;
  }
  return true;
}

TargetStatus ProbeService::Read(const std::string& host) {
  TargetConfig config;
  std::optional<snmpcollector::DeviceDef> definition;
  {
    std::lock_guard lock(mu_);
    config = defaults_;
    // A copy of the cached definition, which the reader may fill in; it is stored back only after
    // a successful reading.
    if (auto found = definitions_.find(host); found != definitions_.end()) definition = found->second;
  }
  config.host = host;
  TargetStatus status;
  status.target = host;
  const auto start = std::chrono::steady_clock::now();
  result::Result<snmpcollector::Reading> reading =
      reader_(ConnFor(config), snmpcollector::SupplyThresholds{config.low, config.critical}, definition);
  if (!reading) {
    // The device may have been swapped for another: identify it afresh next time.
    std::lock_guard lock(mu_);
    definitions_.erase(host);
  }
  // A failure still returns a status, with the error text and up left unset, which Probe renders
  // like the scrape of a printer that is down.
  if (!reading) {
    status.error = reading.error().message();
    qxlog::Devf("Probe failed: device={}, {}", host, reading.error());
    return status;
  }
  status.up = true;
  status.sampleDuration = std::chrono::steady_clock::now() - start;
  {
    std::lock_guard lock(mu_);
    // Once the cache holds kMaxCachedDefinitions hosts it is emptied whole, which bounds its
    // memory but means every host is identified again.
    if (definitions_.size() >= kMaxCachedDefinitions) definitions_.clear();
    if (definition) definitions_.insert_or_assign(host, *definition);
  }
  status.reading = std::move(*reading);
  return status;
}

HttpResponse ProbeService::Probe(const std::string& host) {
  HttpResponse response;
  // The network check runs before any SNMP traffic, so a refused host is never contacted.
  if (!Allowed(host)) {
    response.status = 403;
    response.body = "target not in the networks that may be probed\n";
    return response;
  }
  response.contentType = "text/plain; version=0.0.4; charset=utf-8";
  // The body holds only this one printer's status, along with the build version.
  response.body = RenderExposition({Read(host)}, version_);
  return response;
}

}  // namespace exporter
