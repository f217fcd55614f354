// The fleet service: loads the configuration, runs the fleet and the HTTP
// server, reloads the configuration on SIGHUP and stops on SIGTERM or
// SIGINT. Called once from main on the main thread, which it keeps until the
// service ends.
#pragma once

#include <ostream>
#include <string>

#include "connector/exporter/http_server.h"
#include "connector/exporter/fleet.h"
#include "connector/exporter/outlooks.h"
#include "connector/history/store.h"

namespace exporter {

struct ServiceOptions {
  std::string configPath;
  std::string listenAddress = "127.0.0.1:9469";
  std::string version;
};

// Runs until a stop signal. Returns the exit status: 0 after a stop, 1 when
// the configuration cannot be loaded or the address cannot be bound (the
// reason written to err).
int RunService(const ServiceOptions& options, std::ostream& out, std::ostream& err);

// The history behind the routes, where the service keeps one; both outlive
// the handlers.
struct HistoryAccess {
  const history::Store* store = nullptr;
  Outlooks* outlooks = nullptr;
};

// The handlers of the HTTP routes over fleet; probe takes one reading on
// demand (may be null: /probe then answers 501). With a history, the
// printers carry their forecasts and /api/v1/printers/HOST/history answers.
// Any thread.
HttpHandlers FleetHandlers(const Fleet& fleet, const std::string& version,
                           std::function<HttpResponse(const std::string& host)> probe, HistoryAccess history = {});

}  // namespace exporter
