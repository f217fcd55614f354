#include "connector/exporter/probe.h"

#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <utility>

#include "connector/exporter/exposition.h"
#include "connector/exporter/supply_readings.h"
#include "connector/exporter/target.h"
#include "connector/snmpcollector/supply_collector.h"
#include "qxlog/qxlog.h"

namespace exporter {

namespace {

// Hosts whose definitions are remembered; beyond that the memory starts afresh.
constexpr size_t kMaxCachedDefinitions = 4096;

// A clock that lets the collector take one sample and then ends it.
class OneSampleClock : public snmpcollector::collectorClock {
 public:
  std::chrono::system_clock::time_point Now() override { return std::chrono::system_clock::now(); }
  bool Wait(std::chrono::nanoseconds, channel::Channel<channel::Empty>&, std::stop_token) override { return false; }
};

}  // namespace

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

ProbeService::Reader CollectorProbeReader() {
  return [](const snmpcollector::DeviceConn& conn, const snmpcollector::SupplyThresholds& thresholds,
            const std::string&) -> result::Result<snmpcollector::Reading> {
    snmpcollector::SupplyCollectorConfig timing;
    timing.SamplePeriodActive = std::chrono::hours(1);
    timing.SamplePeriodInactive = std::chrono::hours(1);
    timing.ReportPeriodActive = std::chrono::milliseconds(1);
    timing.ReportPeriodInactive = std::chrono::milliseconds(1);
    auto collector = snmpcollector::newSupplyCollector(conn, timing, nullptr, nullptr,
                                                       std::make_shared<OneSampleClock>());
    if (!collector) return collector.error();
    auto got = (*collector)->EventChan.ReceiveFor(4 * (conn.Timeout.count() > 0 ? conn.Timeout : std::chrono::seconds(30)));
    if (!got.value) return result::Error("the printer answered no supply request in time");
    snmpcollector::Reading reading;
    reading.address = conn.DeviceIP;
    reading.definition = (*collector)->GetDeviceDefinitionFileName();
    reading.time = std::chrono::system_clock::now();
    reading.supplies = ReadSupplies(got.value->Supplies, thresholds);
    return reading;
  };
}

ProbeService::ProbeService(TargetConfig defaults, std::vector<Network> networks, Reader reader, Resolver resolver)
    : reader_(reader ? std::move(reader) : CollectorProbeReader()),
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
  std::string cached;
  {
    std::lock_guard lock(mu_);
    config = defaults_;
    if (auto found = definitions_.find(host); found != definitions_.end()) cached = found->second;
  }
  config.host = host;
  TargetStatus status;
  status.target = host;
  const auto start = std::chrono::steady_clock::now();
  result::Result<snmpcollector::Reading> reading =
      reader_(ConnFor(config), snmpcollector::SupplyThresholds{config.low, config.critical}, cached);
  if (!reading) {
    status.error = reading.error().message();
    qxlog::Devf("Probe failed: device={}, {}", host, reading.error());
    return status;
  }
  status.up = true;
  status.sampleDuration = std::chrono::steady_clock::now() - start;
  {
    std::lock_guard lock(mu_);
    if (definitions_.size() >= kMaxCachedDefinitions) definitions_.clear();
    definitions_[host] = reading->definition;
  }
  status.reading = std::move(*reading);
  return status;
}

HttpResponse ProbeService::Probe(const std::string& host) {
  HttpResponse response;
  if (!Allowed(host)) {
    response.status = 403;
    response.body = "target not in the networks that may be probed\n";
    return response;
  }
  response.contentType = "text/plain; version=0.0.4; charset=utf-8";
  response.body = RenderExposition({Read(host)}, "");
  return response;
}

}  // namespace exporter
