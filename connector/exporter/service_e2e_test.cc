// The service as a process, over a simulated fleet on loopback: snmpsim
// agents serving the project's recordings, one address that never answers,
// and real peers reading it — Prometheus scraping /metrics, Chromium
// rendering the status page.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/child_process.h"
#include "testing/http_get.h"
#include "testing/paths.h"
#include "testing/snmpsim.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::ChildProcess;
using testing_support::HttpGet;

namespace fs = std::filesystem;

// The service and, in the scraping test, Prometheus listen on this address, apart from the
// printers, which the slots hand out from the same block at 21 and above.
constexpr const char* kListenHost = "127.0.5.1";
// A fixed port, unlike the service's: only PrometheusScrapesTheFleet starts Prometheus, and its
// queries below go to this port.
constexpr int kPrometheusPort = 19480;

// Each test runs in a process of its own, possibly beside the others, so
// each has a slot: its own block of loopback addresses. The service takes
// any free port and says which.
struct Slot {
  // The slot number, 0 to 6 across the tests here, picks a block of ten addresses: printer i ends
  // in 20 + 10 * n + i, so slot 2's printer 3 ends in 43, its away address in 49, and slot 3
  // starts at 51, so no two blocks overlap.
  int n;
  int port = 0;  // the service's, once started
  // The address of simulated printer i (1 to 4); 9 is the one nothing answers on.
  std::string Printer(int i) const { return "127.0.5." + std::to_string(20 + 10 * n + i); }
  std::string Away() const { return Printer(9); }
  int Port() const { return port; }
  // Host and port as one string, the form Prometheus is told to scrape and the port-taken test
  // asks a second service to bind.
  std::string Listen() const { return std::string(kListenHost) + ":" + std::to_string(Port()); }
};

// One recorded device served by snmpsim; every test that calls StartPrinters starts all four of
// kPrinters.
struct SimulatedPrinter {
  int number;             // its place in the slot's block
  const char* recording;  // under testdata/
  // The value of the name label the configuration gives the target, which WaitForFleet expects on
  // printer_up.
  const char* name;
};

// The supply shares and states in these recordings are what kRatios and kStates expect.
const SimulatedPrinter kPrinters[] = {
    {1, "demo_printer.snmprec", "reception"},
    {2, "fleet/kyocera_mono.snmprec", "accounting"},
    {3, "fleet/hp_color.snmprec", "marketing"},
    {4, "fleet/hostile_laser.snmprec", "lab"},
};

// The share left of each supply the recordings give a number for, by
// printer number and supply index.
const std::map<std::pair<int, std::string>, double> kRatios = {
    {{1, "1"}, 0.73}, {{1, "2"}, 0.25}, {{1, "3"}, 0.78}, {{1, "4"}, 0.09}, {{1, "5"}, 0.715},
    {{1, "6"}, 0.1},  {{2, "1"}, 0.2},  {{3, "1"}, 0.0},  {{3, "2"}, 0.64}, {{3, "3"}, 0.08},
    {{3, "4"}, 0.91}, {{4, "1"}, 0.75}, {{4, "2"}, 0.05},
};

// The current state of some supplies, by printer number and supply index.
const std::map<std::pair<int, std::string>, std::string> kStates = {
    {{1, "1"}, "ok"},    {{1, "4"}, "critical"}, {{2, "1"}, "low"},      {{2, "2"}, "someRemaining"},
    {{3, "1"}, "empty"}, {{3, "3"}, "critical"}, {{4, "2"}, "critical"},
};

// A folder of its own under build/ for the test's files, kept afterwards as
// the run's artefacts.
fs::path ArtefactDir(const std::string& name) {
  // The path depends only on the name, so each test's folder is reused from one run to the next.
  fs::path dir = fs::path(testing_support::SourceDir()) / "build" / "e2e-artefacts" / name;
  // Clearing first keeps a previous run's files, such as Prometheus's data folder or an old
  // screenshot, from being taken for this run's.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Truncates any existing file, which the reload test needs when it overwrites config.yml under the
// running service.
void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

// Builds the YAML the service reads: 2 s reading periods so printers report within seconds, a 1 s
// SNMP timeout, and a cap of 3 requests in flight that the Prometheus test reads back as both the
// limit and the worker count.
std::string FleetConfig(const Slot& slot, bool with_away) {
  std::string text =
      "defaults: {community: public, timeout: 1s, workHoursPeriod: 2s, offHoursPeriod: 2s, countersPeriod: 1m}\n"
      "maxRequestsInFlight: 3\n"
      "targets:\n";
  // Each printer becomes a target by address, with a name label on a second line.
  for (const SimulatedPrinter& p : kPrinters) {
    text += "  - host: " + slot.Printer(p.number) + "\n    labels: {name: " + p.name + "}\n";
  }
  // The away address has no agent behind it, so its readings fail and printer_up for it should be
  // 0.
  if (with_away) text += "  - host: " + slot.Away() + "\n    labels: {name: basement}\n";
  return text;
}

class ServiceE2eTest : public ::testing::Test {
 protected:
  // GTEST_SKIP in SetUp skips the test body too, so every test here needs the exporter binary
  // named in that environment variable.
  void SetUp() override {
    if (testing_support::ExporterBinary().empty()) GTEST_SKIP() << "SUPPLY_EXPORTER_BINARY is not set";
  }

  // Starts the slot's simulated printers; they run until the test ends.
  void StartPrinters(const Slot& slot) {
    for (const SimulatedPrinter& p : kPrinters) {
      std::string error;
      const std::string address = slot.Printer(p.number);
      const std::string path = testing_support::SourceDir() + "/testdata/" + p.recording;
      // StartOneAtATime runs the start lambda and fills error when it fails.
      auto agent = testing_support::StartOneAtATime(
          [&](std::string* e) { return testing_support::SnmpsimAgent::Start(address, path, e); }, &error);
      // A fatal assertion here only returns from this helper, which is why each test wraps the
      // call in ASSERT_NO_FATAL_FAILURE to stop itself too.
      ASSERT_TRUE(agent) << "snmpsim on " << address << ": " << error;
      // The fixture owns the agents, so they keep answering until it is destroyed at the end of
      // the test.
      agents_.push_back(std::move(agent));
    }
  }

  // Starts the service on the configuration text; it runs until the test ends.
  // Sets slot.port to the port it took.
  std::unique_ptr<ChildProcess> StartService(const fs::path& dir, const std::string& config, Slot& slot) {
    // The file stays in the artefact folder, where the reload test rewrites it and the port-taken
    // test hands the same path to a second service.
    WriteFile(dir / "config.yml", config);
    // Port 0 lets the system pick a free port, so tests running side by side never race for one;
    // the chosen port is read back from the service's output.
    auto service = std::make_unique<ChildProcess>(std::vector<std::string>{
        testing_support::ExporterBinary(), "-config", (dir / "config.yml").string(), "-web.listen-address",
        std::string(kListenHost) + ":0"});
    // The service announces a line holding this text, then the port and a slash; ReadUntil waits
    // for "/\n" after it so the port's digits are complete before they are parsed.
    const std::string serving = std::string("targets on http://") + kListenHost + ":";
    EXPECT_TRUE(service->ReadUntil(
        [&](const std::string& out) { return out.find("/\n", out.find(serving)) != std::string::npos; }, 30s))
        << service->out << service->err;
    const size_t at = service->out.find(serving);
    // atoi stops at the first non-digit, the slash: for output ending ":40123/" the port is 40123.
    // If the line never came, port stays 0 and the EXPECT above has already failed.
    if (at != std::string::npos) slot.port = std::atoi(service->out.c_str() + at + serving.size());
    return service;
  }

  // Waits until /metrics shows every simulated printer up and the away one down.
  std::string WaitForFleet(const Slot& slot, bool with_away) {
    std::string metrics;
    // Readings come every 2 s, yet the first rounds can take longer, hence a 60 s limit polled
    // every 100 ms.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      metrics = HttpGet(kListenHost, slot.Port(), "/metrics").body;
      bool all = true;
      for (const SimulatedPrinter& p : kPrinters) {
        // Matches the exact series line, label order and trailing newline included, so a change in
        // label order also fails this wait.
        all = all && metrics.find("printer_up{target=\"" + slot.Printer(p.number) + "\",name=\"" + p.name +
                                  "\"} 1\n") != std::string::npos;
      }
      if (with_away) {
        // Passing needs a series for the away printer with the value 0, not merely no up series
        // for it.
        all = all && metrics.find("printer_up{target=\"" + slot.Away() + "\",name=\"basement\"} 0\n") !=
                         std::string::npos;
      }
      if (all) return metrics;
      std::this_thread::sleep_for(100ms);
    }
    // A non-fatal failure, so the caller goes on and its own checks show what was missing; the
    // last body is returned either way.
    ADD_FAILURE() << "the fleet never reported in full:\n" << metrics;
    return metrics;
  }

  // Filled by StartPrinters; the SNMPv3 test keeps its own list because its agents take other
  // options.
  std::vector<std::unique_ptr<testing_support::SnmpsimAgent>> agents_;
};

TEST_F(ServiceE2eTest, PrometheusScrapesTheFleet) {
  // command -v through the shell tells whether the binary exists without running it.
  if (system("command -v prometheus >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "prometheus is not installed (Debian package prometheus; scripts/setup.sh installs it)";
  }
  Slot slot{0};
  // StartPrinters asserts inside a helper; this wrapper makes its failure end this test.
  ASSERT_NO_FATAL_FAILURE(StartPrinters(slot));
  const fs::path dir = ArtefactDir("prometheus");
  auto service = StartService(dir, FleetConfig(slot, true), slot);
  // Waiting before Prometheus starts means its first scrapes already see every printer read.
  WaitForFleet(slot, true);

  // Scraping every second keeps the wait below short; Prometheus refuses a scrape timeout longer
  // than the interval, hence 900 ms.
  WriteFile(dir / "prometheus.yml", std::string("global: {scrape_interval: 1s, scrape_timeout: 900ms}\n"
                                                "scrape_configs:\n"
                                                "  - job_name: printers\n"
                                                "    static_configs: [{targets: ['") +
                                        slot.Listen() + "']}]\n");
  // Prometheus keeps its time series in the artefact folder's data directory, which ArtefactDir
  // cleared at the start.
  ChildProcess prometheus({"/usr/bin/prometheus", "--config.file=" + (dir / "prometheus.yml").string(),
                           "--storage.tsdb.path=" + (dir / "data").string(),
                           "--web.listen-address=" + std::string(kListenHost) + ":" + std::to_string(kPrometheusPort)},
                          false);
  ASSERT_TRUE(prometheus.started());

  // Query until Prometheus has scraped the whole fleet.
  const auto query = [&](const std::string& expr) {
    std::string encoded;
    for (char c : expr) {
      // Percent-encodes every byte but letters, digits and underscore: printer_supply_state == 1
      // becomes printer_supply_state%20%3D%3D%201.
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
        encoded += c;
      } else {
        char hex[4];
        // Four bytes hold the three characters of %XX and the terminating NUL.
        std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
        encoded += hex;
      }
    }
    auto answer = HttpGet(kListenHost, kPrometheusPort, "/api/v1/query?query=" + encoded);
    // With exceptions off, a body that is not JSON parses to a discarded value instead of
    // throwing; that value is not an object, so the checks below treat it like an empty answer.
    return nlohmann::json::parse(answer.body.empty() ? "{}" : answer.body, nullptr, false);
  };
  nlohmann::json ratios;
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  while (std::chrono::steady_clock::now() < deadline) {
    ratios = query("printer_supply_level_ratio");
    // The wait ends only when the query succeeded and returned one series per kRatios entry,
    // thirteen in all.
    if (ratios.is_object() && ratios.value("status", "") == "success" &&
        ratios["data"]["result"].size() == kRatios.size()) {
      break;
    }
    std::this_thread::sleep_for(500ms);
  }
  ASSERT_TRUE(ratios.is_object() && ratios.contains("data")) << ratios.dump();
  // The series carry the target address, which changes with the slot; mapping it back to the
  // printer number lets keys match kRatios and kStates.
  std::map<std::string, int> number_of;  // target -> printer number
  for (const SimulatedPrinter& p : kPrinters) number_of[slot.Printer(p.number)] = p.number;
  std::map<std::pair<int, std::string>, double> got;
  for (const auto& series : ratios["data"]["result"]) {
    // The query API gives each sample as a pair of timestamp and value, the value as a string,
    // hence get<std::string> and stod.
    got[{number_of[series["metric"]["target"]], series["metric"]["index"]}] =
        std::stod(series["value"][1].get<std::string>());
  }
  // Equal sizes rule out series for supplies kRatios does not list; a missing supply would leave
  // got one short, as for printer 3's supply 1, whose expected 0.0 the lookup below could not tell
  // from absence.
  ASSERT_EQ(got.size(), kRatios.size()) << ratios.dump();
  for (const auto& [key, want] : kRatios) {
    EXPECT_NEAR(got[key], want, 1e-9) << key.first << " supply " << key.second;
  }

  // The comparison keeps only series whose value is 1, so the state label of each is a state the
  // supply is in now.
  nlohmann::json states = query("printer_supply_state == 1");
  std::map<std::pair<int, std::string>, std::string> state_of;
  for (const auto& series : states["data"]["result"]) {
    state_of[{number_of[series["metric"]["target"]], series["metric"]["index"]}] = series["metric"]["state"];
  }
  // Only supplies listed in kStates are checked; a missing one yields an empty string here and
  // fails the comparison.
  for (const auto& [key, want] : kStates) EXPECT_EQ(state_of[key], want) << key.first << " supply " << key.second;

  nlohmann::json up = query("printer_up");
  std::map<std::string, std::string> up_of;
  // The value stays the string the API returns, so the checks compare with "0" and "1".
  for (const auto& series : up["data"]["result"]) up_of[series["metric"]["target"]] = series["value"][1];
  EXPECT_EQ(up_of[slot.Away()], "0");
  for (const SimulatedPrinter& p : kPrinters) EXPECT_EQ(up_of[slot.Printer(p.number)], "1") << p.name;

  // The service's own figures: its readings, and the cap it kept to.
  const auto value = [&](const std::string& expr) {
    nlohmann::json answer = query(expr);
    // -1 stands for no answer, which fails every check below, since each expects 1 or more.
    if (!answer.is_object() || !answer.contains("data") || answer["data"]["result"].empty()) return -1.0;
    return std::stod(answer["data"]["result"][0]["value"][1].get<std::string>());
  };
  // At least one successful reading per simulated printer, four in all.
  EXPECT_GE(value("supply_exporter_readings_total{result=\"ok\"}"), static_cast<double>(std::size(kPrinters)));
  EXPECT_GE(value("supply_exporter_readings_total{result=\"error\"}"), 1);  // the away printer
  // Both must equal the maxRequestsInFlight of 3 that FleetConfig sets.
  EXPECT_EQ(value("supply_exporter_snmp_requests_in_flight_limit"), 3);
  EXPECT_EQ(value("supply_exporter_workers"), 3);
  // The most requests seen in flight at once must lie between 1 and the cap.
  const double peak = value("supply_exporter_snmp_requests_in_flight_peak");
  EXPECT_GE(peak, 1);
  EXPECT_LE(peak, 3);
}

// Chromium runs twice, once to dump the document it built and once to take a screenshot, each with
// a profile folder of its own.
TEST_F(ServiceE2eTest, ChromiumShowsEveryPrinterAndTheHostileTextAsText) {
  if (system("command -v chromium >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "chromium is not installed (Debian package chromium; scripts/setup.sh installs it)";
  }
  Slot slot{1};
  ASSERT_NO_FATAL_FAILURE(StartPrinters(slot));
  const fs::path dir = ArtefactDir("chromium");
  auto service = StartService(dir, FleetConfig(slot, true), slot);
  WaitForFleet(slot, true);
  const std::string url = "http://" + slot.Listen() + "/";
  // Flags that turn off the sandbox, GPU and background services; the fixed window size keeps
  // screenshots the same size from run to run.
  const std::vector<std::string> common = {"/usr/bin/chromium",     "--headless",
                                           "--no-sandbox",          "--disable-gpu",
                                           "--disable-quic",        "--no-first-run",
                                           "--disable-background-networking", "--disable-component-update",
                                           "--disable-sync",        "--window-size=1280,1100"};
  std::vector<std::string> dump = common;
  dump.push_back("--user-data-dir=" + (dir / "profile-dom").string());
  // --dump-dom writes the document as the browser built it to stdout, so the checks below see the
  // page after parsing, not the server's raw bytes.
  dump.push_back("--dump-dom");
  dump.push_back(url);
  ChildProcess chromium(dump);
  // Finish waits up to 120 s for the browser to exit and gives its status; a nonzero one ends the
  // test, showing the browser's stderr.
  ASSERT_EQ(chromium.Finish(120s), 0) << chromium.err;
  const std::string& dom = chromium.out;
  // Kept as an artefact beside the screenshot.
  WriteFile(dir / "page.html", dom);

  // Each address must appear as the whole text of an element, with a tag closing on either side.
  for (const SimulatedPrinter& p : kPrinters) EXPECT_THAT(dom, HasSubstr(">" + slot.Printer(p.number) + "<"));
  EXPECT_THAT(dom, HasSubstr(">" + slot.Away() + "<"));
  for (const char* supply : {"Black Toner Cartridge", "Waste Toner Box", "TK-3400 Black Toner", "Black Cartridge 999A",
                             "Yellow Cartridge 999A", "Waste Box"}) {
    EXPECT_THAT(dom, HasSubstr(supply));
  }
  // The device's markup arrived as text: escaped in the DOM, no element made of it.
  EXPECT_THAT(dom, HasSubstr("&lt;script&gt;alert('printer')&lt;/script&gt; Office Laser"));
  EXPECT_THAT(dom, HasSubstr("Toner &lt;img src=x onerror=alert(1)&gt;"));
  // These hold for the whole document, so the page's own markup may contain no script or img
  // element either.
  EXPECT_THAT(dom, Not(HasSubstr("<script")));
  EXPECT_THAT(dom, Not(HasSubstr("<img")));
  // Some entry on the page must be shown as unreachable; the away address is the one target with
  // no agent behind it.
  EXPECT_THAT(dom, HasSubstr("unreachable:"));

  // A second profile folder keeps this run from reusing state the first one left.
  std::vector<std::string> shot = common;
  shot.push_back("--user-data-dir=" + (dir / "profile-shot").string());
  shot.push_back("--screenshot=" + (dir / "status-page.png").string());
  shot.push_back(url);
  ChildProcess screenshot(shot);
  EXPECT_EQ(screenshot.Finish(120s), 0) << screenshot.err;
  // The screenshot stays in the artefact folder to be looked at after the run.
  EXPECT_TRUE(fs::exists(dir / "status-page.png"));
}

TEST_F(ServiceE2eTest, StopsPromptlyOnSigterm) {
  Slot slot{2};
  ASSERT_NO_FATAL_FAILURE(StartPrinters(slot));
  const fs::path dir = ArtefactDir("sigterm");
  // The away printer keeps a request in flight most of the time.
  auto service = StartService(dir, FleetConfig(slot, true), slot);
  WaitForFleet(slot, true);
  // Timing starts once the fleet is steady, so only the shutdown is measured: exit status 0 and
  // under 2 s.
  const auto start = std::chrono::steady_clock::now();
  service->Signal(SIGTERM);
  EXPECT_EQ(service->Finish(10s), 0) << service->err;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

// No printers start here: only the port matters, and the targets simply go unread.
TEST_F(ServiceE2eTest, PortTakenIsAClearError) {
  Slot slot{3};
  const fs::path dir = ArtefactDir("port-taken");
  auto first = StartService(dir, FleetConfig(slot, false), slot);
  // The second service gets the same configuration and the exact address the first holds, not port
  // 0.
  ChildProcess second({testing_support::ExporterBinary(), "-config", (dir / "config.yml").string(),
                       "-web.listen-address", slot.Listen()});
  // Exit status 1 is RunService's answer when the address cannot be bound.
  EXPECT_EQ(second.Finish(30s), 1);
  // The message names the program, the address and the system's text for the bind error.
  EXPECT_THAT(second.err,
              HasSubstr("supply-exporter: cannot listen on " + slot.Listen() + ": Address already in use"));
  EXPECT_EQ(HttpGet(kListenHost, slot.Port(), "/metrics").status, 200);  // the first one serves on
}

TEST_F(ServiceE2eTest, ReloadAddsTargetsAndRefusesABadFile) {
  Slot slot{4};
  ASSERT_NO_FATAL_FAILURE(StartPrinters(slot));
  const fs::path dir = ArtefactDir("reload");
  auto service = StartService(dir, FleetConfig(slot, false), slot);
  WaitForFleet(slot, false);

  // A file with one target whose timeout is not a duration, on its third line: the error must name
  // that line and the path targets[0].timeout.
  WriteFile(dir / "config.yml", "targets:\n  - host: " + slot.Printer(1) + "\n    timeout: ten\n");
  service->Signal(SIGHUP);
  // The refusal is reported on stderr, so the predicate ignores the stdout text ReadUntil passes
  // and looks at err.
  const auto bad_seen = [&] { return service->err.find("Configuration not reloaded") != std::string::npos; };
  service->ReadUntil([&](const std::string&) { return bad_seen(); }, 20s);
  EXPECT_THAT(service->err, HasSubstr("line 3: targets[0].timeout: not a duration such as 30s, 5m or 1h: \"ten\""));
  WaitForFleet(slot, false);  // the running configuration stays

  // The same four printers plus the away one, so the reload should keep four targets as they were
  // and start one.
  WriteFile(dir / "config.yml", FleetConfig(slot, true));
  service->Signal(SIGHUP);
  WaitForFleet(slot, true);
  service->ReadUntil([&](const std::string&) { return service->err.find("4 unchanged") != std::string::npos; }, 10s);
  // The four printers' entries are identical to the running ones, so the summary counts them
  // unchanged and the away target as the one started.
  EXPECT_THAT(service->err, HasSubstr("1 targets started, 0 stopped, 0 restarted, 4 unchanged"));
}

// Both agents serve the same recording and require the same SNMPv3 user and keys; the service gets
// the right keys for the first address and wrong ones for the second.
TEST_F(ServiceE2eTest, SnmpV3TargetsWithoutSecretsInSight) {
  std::ifstream in(testing_support::SourceDir() + "/testdata/demo_printer.snmprec");
  // Reads the whole recording into a string for StartWithOptions.
  const std::string recording((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<std::string> v3 = {"--v3-user=mon", "--v3-auth-key=authpass-4711", "--v3-auth-proto=SHA",
                                       "--v3-priv-key=privpass-4711", "--v3-priv-proto=AES"};
  // Local to this test rather than in agents_, since these agents take extra options; destroyed
  // when the test returns.
  std::vector<std::unique_ptr<testing_support::SnmpsimAgent>> agents;
  Slot slot{5};
  for (const std::string& address : {slot.Printer(1), slot.Printer(2)}) {
    std::string error;
    auto agent = testing_support::StartOneAtATime(
        [&](std::string* e) { return testing_support::SnmpsimAgent::StartWithOptions(address, recording, v3, e); },
        &error);
    ASSERT_TRUE(agent) << error;
    agents.push_back(std::move(agent));
  }
  const fs::path dir = ArtefactDir("snmpv3");
  const std::string good = slot.Printer(1);
  const std::string bad = slot.Printer(2);
  auto service = StartService(
      dir,
      "defaults: {timeout: 2s, workHoursPeriod: 2s, offHoursPeriod: 2s}\n"
      "targets:\n"
      "  - host: " + good + "\n"
      "    snmpv3: {user: mon, auth: SHA, authPassphrase: authpass-4711, privacy: AES, privPassphrase: "
      "privpass-4711, context: public}\n"
      "  - host: " + bad + "\n"
      "    snmpv3: {user: mon, auth: SHA, authPassphrase: wrong-secret-1, privacy: AES, privPassphrase: "
      "wrong-secret-2, context: public}\n",
      slot);
  std::string metrics;
  std::string json;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // Polls every 200 ms until the good target is up and the bad target's JSON holds an error field
  // that is not empty, meaning the wrong keys have been tried and refused.
  while (std::chrono::steady_clock::now() < deadline) {
    json = HttpGet(kListenHost, slot.Port(), "/api/v1/printers/" + bad).body;
    metrics = HttpGet(kListenHost, slot.Port(), "/metrics").body;
    if (metrics.find("printer_up{target=\"" + good + "\"} 1") != std::string::npos &&
        json.find("\"error\":\"\"") == std::string::npos && json.find("\"error\"") != std::string::npos) {
      break;
    }
    std::this_thread::sleep_for(200ms);
  }
  // This configuration sets no labels, so the series carry only the target label.
  EXPECT_THAT(metrics, HasSubstr("printer_up{target=\"" + good + "\"} 1\n"));
  EXPECT_THAT(metrics, HasSubstr("printer_up{target=\"" + bad + "\"} 0\n"));
  // A supply share from the good printer shows data came through the authenticated, encrypted
  // session.
  EXPECT_THAT(metrics, HasSubstr("printer_supply_level_ratio{target=\"" + good + "\",index=\"1\""));
  const std::string page = HttpGet(kListenHost, slot.Port(), "/").body;
  const std::string all = HttpGet(kListenHost, slot.Port(), "/api/v1/printers").body;
  // Stopping first lets out and err hold everything the service wrote, shutdown included, before
  // they are searched.
  service->Signal(SIGTERM);
  service->Finish(10s);
  const std::vector<const std::string*> texts = {&metrics, &page, &all, &service->out, &service->err};
  // Every collected text, from metrics, status page and printer listing to the service's own
  // output, must contain none of the four passphrases in this test.
  for (const std::string* text : texts) {
    for (const char* secret : {"authpass-4711", "privpass-4711", "wrong-secret-1", "wrong-secret-2"}) {
      EXPECT_EQ(text->find(secret), std::string::npos) << secret << " in:\n" << *text;
    }
  }
}

// No printers start here: the cases test request handling only.
TEST_F(ServiceE2eTest, MalformedRequestsAreRefusedBriefly) {
  Slot slot{6};
  const fs::path dir = ArtefactDir("requests");
  auto service = StartService(dir, FleetConfig(slot, false), slot);
  struct Case {
    const char* path;
    int status;
  };
  // Bad escapes, a missing or repeated target, unknown paths and hosts and an encoded slash in a
  // host all get an error; the 200 case ends in 81, this slot's printer 1 (20 + 60 + 1), a
  // configured target though no agent answers it.
  const Case cases[] = {
      {"/probe?target=%zz", 400},          {"/probe", 400},
      {"/probe?target=a&target=b", 400},   {"/nowhere", 404},
      {"/api/v1/printers/10.9.9.9", 404},  {"/api/v1/printers/a%2Fb", 400},
      {"/metrics?x=%", 400},               {"/api/v1/printers/127.0.5.81", 200},
  };
  for (const Case& c : cases) {
    auto answer = HttpGet(kListenHost, slot.Port(), c.path);
    EXPECT_EQ(answer.status, c.status) << c.path << " " << answer.error;
    // Error answers stay short: each body under 200 bytes.
    if (c.status >= 400) {
      EXPECT_LT(answer.body.size(), 200u) << c.path;
    }
  }
}

}  // namespace
