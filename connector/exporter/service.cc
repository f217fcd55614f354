/*
 * Runs the exporter as a service. It blocks the stop and reload signals, loads the configuration,
 * opens the history store if one is configured and hooks it to each new reading, and starts the
 * HTTP server with handlers over the fleet. Only then does it apply the configuration to the
 * fleet. The main thread then waits for signals, reloading on SIGHUP and stopping on SIGTERM or
 * SIGINT. The handlers reach the fleet, store and outlooks through references and pointers, so
 * teardown stops the server before destroying the fleet and then the store.
 */
#include "connector/exporter/service.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <thread>
#include <tuple>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "connector/exporter/exposition.h"
#include "connector/exporter/history_json.h"
#include "connector/exporter/printers_json.h"
#include "connector/exporter/probe.h"
#include "connector/exporter/status_page.h"
#include "qxlog/qxlog.h"

namespace exporter {

namespace {

using namespace std::chrono_literals;

// A plain-text reply whose body always ends with a newline.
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

// Each reading under way and each HTTP connection holds a descriptor; the
// soft limit is raised to the hard one, which the administrator sets (for
// example LimitNOFILE= in the systemd unit).
void RaiseDescriptorLimit() {
  rlimit limit{};
  // If the limits cannot be read, nothing is changed or logged; if raising them fails, the old
  // soft limit is the one logged.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  qxlog::Supportf("Open descriptors allowed: {}", static_cast<uint64_t>(limit.rlim_cur));
}

ServiceFigures Figures(const Fleet& fleet) {
  ServiceFigures figures;
  // Combines the fleet's reading totals with the scheduler load, for the service's own metrics.
  std::tie(figures.readingsOk, figures.readingsFailed) = fleet.ReadingTotals();
  const ReadScheduler::Load load = fleet.CurrentLoad();
  figures.readingsUnderWay = load.running;
  figures.readingsUnderWayPeak = load.peak;
  figures.workers = load.workers;
  return figures;
}

}  // namespace

HttpHandlers FleetHandlers(const Fleet& fleet, const std::string& version,
                           std::function<HttpResponse(const std::string& host)> probe, HistoryAccess history) {
  HttpHandlers handlers;
  // Every handler gets its statuses this way, so outlooks are filled in whenever the history is
  // open. The lambdas hold the fleet by reference, so the fleet must outlive the handlers.
  const auto statuses = [&fleet, history] {
    std::vector<TargetStatus> all = fleet.Statuses();
    if (history.outlooks) history.outlooks->Fill(all);
    return all;
  };
  handlers.metrics = [statuses, version, &fleet] {
    HttpResponse response;
    response.contentType = "text/plain; version=0.0.4; charset=utf-8";
    // Statuses are fetched once, so the target and outlook expositions describe the same moment.
    const std::vector<TargetStatus> all = statuses();
    response.body = RenderExposition(all, version) + RenderOutlookExposition(all) + RenderServiceExposition(Figures(fleet));
    return response;
  };
  handlers.statusPage = [statuses, version] {
    HttpResponse response;
    response.contentType = "text/html; charset=utf-8";
    response.body = RenderStatusPage(statuses(), {std::chrono::system_clock::now(), 60, version});
    return response;
  };
  handlers.printers = [statuses] {
    HttpResponse response;
    response.contentType = "application/json";
    response.body = RenderPrintersJson(statuses()) + "\n";
    return response;
  };
  // Without a store, the history handler stays unset.
  if (history.store) {
    handlers.history = [&fleet, history](const std::string& host,
                                          const std::vector<std::pair<std::string, std::string>>& query) {
      TargetStatus status;
      // The checks run in order: an unknown host gives 404 before a bad range gives 400, and only
      // a valid request reaches the store, whose failure gives 500.
      if (!fleet.StatusOf(host, &status)) return plain(404, "no such target");
      result::Result<HistoryRange> range = ParseHistoryQuery(query, std::chrono::system_clock::now());
      if (!range) return plain(400, range.error().message());
      result::Result<history::PrinterHistory> found = history.store->Query(host, range->from, range->to);
      if (!found) return plain(500, "history not readable: " + found.error().message());
      HttpResponse response;
      response.contentType = "application/json";
      response.body = RenderHistoryJson(host, *range, *found) + "\n";
      return response;
    };
  }
  handlers.printer = [&fleet, history](const std::string& host) {
    TargetStatus status;
    if (!fleet.StatusOf(host, &status)) return plain(404, "no such target");
    if (history.outlooks) history.outlooks->Fill(status);
    HttpResponse response;
    response.contentType = "application/json";
    response.body = RenderPrinterJson(status) + "\n";
    return response;
  };
  handlers.probe = [probe](const std::string& host) {
    // With no probe function, every probe request gets 501.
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
  // A configuration that does not load ends the service with status 1 before anything has started.
  if (!config) {
    err << "supply-exporter: " << config.error().message() << "\n";
    return 1;
  }
  // The history outlives the fleet that feeds it; a change of its place
  // takes a restart.
  std::unique_ptr<history::Store> store;
  std::unique_ptr<Outlooks> outlooks;
  TargetEnv env = SystemTargetEnv();
  if (config->storage) {
    history::StoreOptions store_options;
    store_options.path = config->storage->path;
    store_options.retention = std::chrono::duration_cast<std::chrono::seconds>(config->storage->retention);
    std::string notice;
    result::Result<std::unique_ptr<history::Store>> opened = history::Store::Open(store_options, &notice);
    if (!opened) {
      err << "supply-exporter: " << opened.error().message() << "\n";
      return 1;
    }
    if (!notice.empty()) qxlog::Errorf("{}", notice);
    store = std::move(*opened);
    outlooks = std::make_unique<Outlooks>(*store);
    // The store is reached through a raw pointer; it is reset only after the fleet that was given
    // this callback.
    env.onReading = [s = store.get()](const std::string& host, const snmpcollector::Reading& reading) {
      s->Add(host, reading);
    };
  }
  RaiseDescriptorLimit();
  auto fleet = std::make_unique<Fleet>(std::move(env));
  ProbeService prober(config->defaults, config->probeNetworks, options.version);
  HttpServer server(FleetHandlers(
      *fleet, options.version, [&prober](const std::string& host) { return prober.Probe(host); },
      {store.get(), outlooks.get()}));
  // The server listens before the fleet is given any configuration, and if it fails to start the
  // service returns 1.
  if (result::Result<void> started = server.Start(options.listenAddress); !started) {
    err << "supply-exporter: " << started.error().message() << "\n";
    return 1;
  }
  logChanges(fleet->Apply(*config));
  // The port actually bound, so that ":0" tells which one it got.
  std::string host = ParseListenAddress(options.listenAddress)->host;
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  // The count is of configured targets, not of targets started.
  out << fmt::format("supply-exporter: serving {} targets on http://{}:{}/\n", config->targets.size(), host,
                     server.port());
  out.flush();

  while (true) {
    int signal = 0;
    // A failed wait is simply retried.
    if (sigwait(&signals, &signal) != 0) continue;
    if (signal == SIGHUP) {
      result::Result<Config> reloaded = LoadConfigFile(options.configPath);
      if (!reloaded) {
        qxlog::Errorf("Configuration not reloaded, the running one stays: {}", reloaded.error());
        continue;
      }
      // The prober takes the new defaults and probe networks before the fleet applies the new
      // targets.
      prober.Configure(reloaded->defaults, reloaded->probeNetworks);
      logChanges(fleet->Apply(*reloaded));
      continue;
    }
    // Any other awaited signal, SIGTERM or SIGINT, ends the loop.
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
    // _Exit runs no destructors or exit handlers and need not flush stdio, so the streams are
    // flushed by hand first.
    std::fflush(nullptr);
    std::_Exit(0);
  }).detach();
  // Order matters: the server stops first, since its handlers refer to the fleet, and the fleet
  // goes before the store that its readings are written to.
  server.Stop();
  fleet.reset();
  store.reset();
  return 0;
}

}  // namespace exporter
