#include "connector/exporter/service.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "connector/exporter/exposition.h"
#include "connector/exporter/printers_json.h"
#include "connector/exporter/probe.h"
#include "connector/exporter/status_page.h"
#include "qxlog/qxlog.h"

namespace exporter {

namespace {

using namespace std::chrono_literals;

HttpResponse plain(int status, std::string body) {
  HttpResponse response;
  response.status = status;
  response.body = std::move(body) + "\n";
  return response;
}

void logChanges(const Fleet::Changes& changes) {
  qxlog::Supportf("Configuration applied: {} targets started, {} stopped, {} restarted, {} unchanged",
                  changes.started, changes.stopped, changes.restarted, changes.kept);
}

}  // namespace

HttpHandlers FleetHandlers(const Fleet& fleet, const std::string& version,
                           std::function<HttpResponse(const std::string& host)> probe) {
  HttpHandlers handlers;
  handlers.metrics = [&fleet, version] {
    HttpResponse response;
    response.contentType = "text/plain; version=0.0.4; charset=utf-8";
    response.body = RenderExposition(fleet.Statuses(), version);
    return response;
  };
  handlers.statusPage = [&fleet, version] {
    HttpResponse response;
    response.contentType = "text/html; charset=utf-8";
    response.body = RenderStatusPage(fleet.Statuses(), {std::chrono::system_clock::now(), 60, version});
    return response;
  };
  handlers.printers = [&fleet] {
    HttpResponse response;
    response.contentType = "application/json";
    response.body = RenderPrintersJson(fleet.Statuses()) + "\n";
    return response;
  };
  handlers.printer = [&fleet](const std::string& host) {
    TargetStatus status;
    if (!fleet.StatusOf(host, &status)) return plain(404, "no such target");
    HttpResponse response;
    response.contentType = "application/json";
    response.body = RenderPrinterJson(status) + "\n";
    return response;
  };
  handlers.probe = [probe](const std::string& host) {
    if (!probe) return plain(501, "probing is not available");
    return probe(host);
  };
  return handlers;
}

int RunService(const ServiceOptions& options, std::ostream& out, std::ostream& err) {
  // The signals are taken by this thread alone, through sigwait; every thread
  // started from here on inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&signals, s);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  result::Result<Config> config = LoadConfigFile(options.configPath);
  if (!config) {
    err << "supply-exporter: " << config.error().message() << "\n";
    return 1;
  }
  auto fleet = std::make_unique<Fleet>(SystemTargetEnv());
  ProbeService prober(config->defaults, config->probeNetworks, options.version);
  HttpServer server(FleetHandlers(*fleet, options.version, [&prober](const std::string& host) {
    return prober.Probe(host);
  }));
  if (result::Result<void> started = server.Start(options.listenAddress); !started) {
    err << "supply-exporter: " << started.error().message() << "\n";
    return 1;
  }
  logChanges(fleet->Apply(*config));
  out << fmt::format("supply-exporter: serving {} targets on http://{}/\n", config->targets.size(),
                     options.listenAddress);
  out.flush();

  while (true) {
    int signal = 0;
    if (sigwait(&signals, &signal) != 0) continue;
    if (signal == SIGHUP) {
      result::Result<Config> reloaded = LoadConfigFile(options.configPath);
      if (!reloaded) {
        qxlog::Errorf("Configuration not reloaded, the running one stays: {}", reloaded.error());
        continue;
      }
      prober.Configure(reloaded->defaults, reloaded->probeNetworks);
      logChanges(fleet->Apply(*reloaded));
      continue;
    }
    qxlog::Supportf("Stopping on signal {}", signal);
    break;
  }
  // A probe or a target waiting on a printer that does not answer may take a
  // whole request time limit to notice the stop; the process ends within a
  // second without waiting for them.
  std::thread([&out, &err] {
    std::this_thread::sleep_for(600ms);
    out.flush();
    err.flush();
    std::fflush(nullptr);
    std::_Exit(0);
  }).detach();
  server.Stop();
  fleet.reset();
  return 0;
}

}  // namespace exporter
