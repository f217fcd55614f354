// Runs the built supply exporter as a monitoring system would run a plugin:
// "-check HOST" against snmpsim serving the demo printer, against a silent
// address, and through a running service that keeps a history. Checks the
// exit status, the status line and that every piece of performance data
// follows the plugins' grammar.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "testing/child_process.h"
#include "testing/paths.h"
#include "testing/snmpsim.h"

namespace {

using testing_support::ChildProcess;
using testing_support::ExporterBinary;
using namespace std::chrono_literals;

std::unique_ptr<testing_support::SnmpsimAgent> Serve(const std::string& address) {
  std::string error;
  const std::string path = testing_support::SourceDir() + "/testdata/demo_printer.snmprec";
  auto agent = testing_support::StartOneAtATime(
      [&](std::string* start_error) { return testing_support::SnmpsimAgent::Start(address, path, start_error); },
      &error);
  if (agent == nullptr) ADD_FAILURE() << error;
  return agent;
}

struct PluginRun {
  int status = -1;
  std::string first;  // the status line
  std::string out, err;
};

PluginRun RunPlugin(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {ExporterBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess child(argv);
  PluginRun run;
  if (!child.started()) {
    ADD_FAILURE() << "cannot start " << ExporterBinary();
    return run;
  }
  run.status = child.Finish(std::chrono::seconds(120));
  run.out = child.out;
  run.err = child.err;
  run.first = run.out.substr(0, run.out.find('\n'));
  return run;
}

// The status line: "SUPPLY STATE - text", then optionally " | " and the
// performance data, each 'label'=value[UOM];[warn];[crit];[min];[max].
void ExpectPluginGrammar(const PluginRun& run) {
  static const LazyRE2 kLine = {R"(SUPPLY (OK|WARNING|CRITICAL|UNKNOWN) - [^|]+?(?: \| (.*))?)"};
  static const LazyRE2 kPerf = {
      R"(('[^'=]+'|[^' =]+)=-?[0-9]+(\.[0-9]+)?(s|ms|us|%|B|KB|MB|TB|c)?)"
      R"((;([@~]?[-0-9.:~]*)?){0,2}(;(-?[0-9.]+)?){0,2})"};
  std::string state, perf;
  ASSERT_TRUE(RE2::FullMatch(run.first, *kLine, &state, &perf)) << run.first;
  const char* names[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
  ASSERT_GE(run.status, 0);
  ASSERT_LE(run.status, 3);
  EXPECT_EQ(state, names[run.status]);
  // Labels may hold blanks inside their quotes: split outside quotes.
  std::vector<std::string> items;
  std::string item;
  bool quoted = false;
  for (char c : perf) {
    if (c == '\'') quoted = !quoted;
    if (c == ' ' && !quoted) {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  if (!item.empty()) items.push_back(item);
  for (const std::string& p : items) EXPECT_TRUE(RE2::FullMatch(p, *kPerf)) << p;
}

TEST(CheckE2e, DemoPrinterAndASilentAddress) {
  auto agent = Serve("127.0.6.1");
  ASSERT_TRUE(agent);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string first_prefix;
  } cases[] = {
      {{"-check", "127.0.6.1"}, -1, "SUPPLY "},
      // Nothing is below 0% or above 100%: the widest thresholds are OK.
      {{"-check", "-warning", "0:100", "-critical", "0:100", "127.0.6.1"}, 0, "SUPPLY OK - "},
      // Everything lies inside @0:100: critical.
      {{"-check", "-critical", "@0:100", "127.0.6.1"}, 2, "SUPPLY CRITICAL - "},
      {{"-check", "127.0.6.2"}, 3, "SUPPLY UNKNOWN - Error reading device: "},
  };
  for (const auto& c : cases) {
    const PluginRun run = RunPlugin(c.args);
    SCOPED_TRACE(run.out);
    if (c.status >= 0) {
      EXPECT_EQ(run.status, c.status);
    }
    EXPECT_EQ(run.first.rfind(c.first_prefix, 0), 0u) << run.first;
    ExpectPluginGrammar(run);
    if (c.status != 3) {
      EXPECT_NE(run.first.find("%;"), std::string::npos) << "no supply performance data";
      EXPECT_GT(std::count(run.out.begin(), run.out.end(), '\n'), 1) << "no long output";
    }
  }
}

// The service keeps the demo printer's readings in its history file; the
// history route returns them with the cartridges, /metrics and the printer's
// JSON carry the cartridge and the forecast's reason, and the plugin asks
// the service.
TEST(CheckE2e, ThroughTheServiceWithHistory) {
  auto agent = Serve("127.0.6.3");
  ASSERT_TRUE(agent);
  std::string pattern = (std::filesystem::temp_directory_path() / "check-e2e-XXXXXX").string();
  const std::filesystem::path dir = mkdtemp(pattern.data());
  const std::string config = (dir / "config.yml").string();
  std::ofstream(config) << "storage:\n  path: " << (dir / "history.db").string()
                        << "\n  retention: 30d\ntargets:\n  - host: 127.0.6.3\n    workHoursPeriod: 1s\n"
                        << "    offHoursPeriod: 1s\n";
  ChildProcess service({ExporterBinary(), "-config", config, "-web.listen-address", "127.0.0.1:19501"});
  ASSERT_TRUE(service.started());
  httplib::Client client("http://127.0.0.1:19501");
  client.set_connection_timeout(2);
  nlohmann::json history;
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto answer = client.Get("/api/v1/printers/127.0.6.3/history?from=0");
    if (answer && answer->status == 200) {
      history = nlohmann::json::parse(answer->body, nullptr, false);
      if (history.is_object() && history["readings"].size() >= 2) break;
    }
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(history.is_object() && history["readings"].size() >= 2) << history.dump();
  EXPECT_FALSE(history["readings"][0]["supplies"].empty());
  ASSERT_FALSE(history["cartridges"].empty());
  EXPECT_EQ(history["cartridges"][0]["reason"], "first seen");

  auto bad = client.Get("/api/v1/printers/127.0.6.3/history?from=soon");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  auto metrics = client.Get("/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_NE(metrics->body.find("printer_supply_cartridge_start_timestamp_seconds{target=\"127.0.6.3\""),
            std::string::npos);
  auto printer = client.Get("/api/v1/printers/127.0.6.3");
  ASSERT_TRUE(printer);
  EXPECT_NE(printer->body.find("\"forecast\":\"no forecast: not enough history"), std::string::npos)
      << printer->body;

  const PluginRun run = RunPlugin({"-check", "-service", "http://127.0.0.1:19501", "-warning-days", "5",
                                   "-critical", "0:100", "-warning", "0:100", "127.0.6.3"});
  SCOPED_TRACE(run.out);
  EXPECT_EQ(run.status, 0);
  ExpectPluginGrammar(run);
  EXPECT_NE(run.out.find("no forecast: not enough history"), std::string::npos);
  const PluginRun unmonitored = RunPlugin({"-check", "-service", "http://127.0.0.1:19501", "127.0.6.4"});
  EXPECT_EQ(unmonitored.status, 3);
  EXPECT_EQ(unmonitored.first.rfind("SUPPLY UNKNOWN - cannot ask the service: ", 0), 0u) << unmonitored.first;

  service.Signal(SIGTERM);
  service.Finish(std::chrono::seconds(30));
  std::filesystem::remove_all(dir);
}

}  // namespace
