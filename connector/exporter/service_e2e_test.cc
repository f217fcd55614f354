// The service as a process, over a simulated fleet on loopback: snmpsim
// agents serving the project's recordings, one address that never answers,
// and real peers reading it — Prometheus scraping /metrics, Chromium
// rendering the status page.
#include <signal.h>
#include <unistd.h>

#include <chrono>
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

constexpr const char* kListenHost = "127.0.5.1";
constexpr int kPort = 19471;
constexpr int kPrometheusPort = 19472;
constexpr const char* kAway = "127.0.5.19";  // nothing answers there

struct SimulatedPrinter {
  const char* address;
  const char* recording;  // under testdata/
  const char* name;
};

const SimulatedPrinter kPrinters[] = {
    {"127.0.5.11", "demo_printer.snmprec", "reception"},
    {"127.0.5.12", "fleet/kyocera_mono.snmprec", "accounting"},
    {"127.0.5.13", "fleet/hp_color.snmprec", "marketing"},
    {"127.0.5.14", "fleet/hostile_laser.snmprec", "lab"},
};

// The share left of each supply the recordings give a number for, by
// target and supply index.
const std::map<std::pair<std::string, std::string>, double> kRatios = {
    {{"127.0.5.11", "1"}, 0.73},  {{"127.0.5.11", "2"}, 0.25}, {{"127.0.5.11", "3"}, 0.78},
    {{"127.0.5.11", "4"}, 0.09},  {{"127.0.5.11", "5"}, 0.715}, {{"127.0.5.11", "6"}, 0.1},
    {{"127.0.5.12", "1"}, 0.2},   {{"127.0.5.13", "1"}, 0.0},   {{"127.0.5.13", "2"}, 0.64},
    {{"127.0.5.13", "3"}, 0.08},  {{"127.0.5.13", "4"}, 0.91},  {{"127.0.5.14", "1"}, 0.75},
    {{"127.0.5.14", "2"}, 0.05},
};

// The current state of some supplies, by target and supply index.
const std::map<std::pair<std::string, std::string>, std::string> kStates = {
    {{"127.0.5.11", "1"}, "ok"},       {{"127.0.5.11", "4"}, "critical"},      {{"127.0.5.12", "1"}, "low"},
    {{"127.0.5.12", "2"}, "someRemaining"}, {{"127.0.5.13", "1"}, "empty"},  {{"127.0.5.13", "3"}, "critical"},
    {{"127.0.5.14", "2"}, "critical"},
};

// A folder of its own under build/ for the test's files, kept afterwards as
// the run's artefacts.
fs::path ArtefactDir(const std::string& name) {
  fs::path dir = fs::path(testing_support::SourceDir()) / "build" / "e2e-artefacts" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

std::string FleetConfig(bool with_away) {
  std::string text =
      "defaults: {community: public, timeout: 1s, workHoursPeriod: 2s, offHoursPeriod: 2s, countersPeriod: 1m}\n"
      "targets:\n";
  for (const SimulatedPrinter& p : kPrinters) {
    text += std::string("  - host: ") + p.address + "\n    labels: {name: " + p.name + "}\n";
  }
  if (with_away) text += std::string("  - host: ") + kAway + "\n    labels: {name: basement}\n";
  return text;
}

class ServiceE2eTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (testing_support::ExporterBinary().empty()) return;
    for (const SimulatedPrinter& p : kPrinters) {
      std::string error;
      const std::string path = testing_support::SourceDir() + "/testdata/" + p.recording;
      auto agent = testing_support::StartOneAtATime(
          [&](std::string* e) { return testing_support::SnmpsimAgent::Start(p.address, path, e); }, &error);
      if (!agent) {
        setup_error_ = "snmpsim on " + std::string(p.address) + ": " + error;
        agents_.clear();
        return;
      }
      agents_.push_back(std::move(agent));
    }
  }
  static void TearDownTestSuite() { agents_.clear(); }

  void SetUp() override {
    if (testing_support::ExporterBinary().empty()) GTEST_SKIP() << "SUPPLY_EXPORTER_BINARY is not set";
    if (!setup_error_.empty()) FAIL() << setup_error_;
  }

  // Starts the service on the configuration text; it runs until the test ends.
  std::unique_ptr<ChildProcess> StartService(const fs::path& dir, const std::string& config, int port = kPort) {
    WriteFile(dir / "config.yml", config);
    auto service = std::make_unique<ChildProcess>(std::vector<std::string>{
        testing_support::ExporterBinary(), "-config", (dir / "config.yml").string(), "-web.listen-address",
        std::string(kListenHost) + ":" + std::to_string(port)});
    EXPECT_TRUE(service->ReadUntil([](const std::string& out) { return out.find("serving") != std::string::npos; },
                                   30s))
        << service->out << service->err;
    return service;
  }

  // Waits until /metrics shows every simulated printer up and the away one down.
  std::string WaitForFleet(bool with_away, int port = kPort) {
    std::string metrics;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      metrics = HttpGet(kListenHost, port, "/metrics").body;
      bool all = true;
      for (const SimulatedPrinter& p : kPrinters) {
        all = all && metrics.find("printer_up{target=\"" + std::string(p.address) + "\",name=\"" + p.name +
                                  "\"} 1\n") != std::string::npos;
      }
      if (with_away) all = all && metrics.find("printer_up{target=\"127.0.5.19\",name=\"basement\"} 0\n") != std::string::npos;
      if (all) return metrics;
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "the fleet never reported in full:\n" << metrics;
    return metrics;
  }

  static std::vector<std::unique_ptr<testing_support::SnmpsimAgent>> agents_;
  static std::string setup_error_;
};

std::vector<std::unique_ptr<testing_support::SnmpsimAgent>> ServiceE2eTest::agents_;
std::string ServiceE2eTest::setup_error_;

TEST_F(ServiceE2eTest, PrometheusScrapesTheFleet) {
  if (system("command -v prometheus >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "prometheus is not installed (Debian package prometheus; scripts/setup.sh installs it)";
  }
  const fs::path dir = ArtefactDir("prometheus");
  auto service = StartService(dir, FleetConfig(true));
  WaitForFleet(true);

  WriteFile(dir / "prometheus.yml", std::string("global: {scrape_interval: 1s, scrape_timeout: 900ms}\n"
                                                "scrape_configs:\n"
                                                "  - job_name: printers\n"
                                                "    static_configs: [{targets: ['") +
                                        kListenHost + ":" + std::to_string(kPort) + "']}]\n");
  ChildProcess prometheus({"/usr/bin/prometheus", "--config.file=" + (dir / "prometheus.yml").string(),
                           "--storage.tsdb.path=" + (dir / "data").string(),
                           "--web.listen-address=" + std::string(kListenHost) + ":" + std::to_string(kPrometheusPort)},
                          false);
  ASSERT_TRUE(prometheus.started());

  // Query until Prometheus has scraped the whole fleet.
  const auto query = [&](const std::string& expr) {
    std::string encoded;
    for (char c : expr) {
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
        encoded += c;
      } else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
        encoded += hex;
      }
    }
    auto answer = HttpGet(kListenHost, kPrometheusPort, "/api/v1/query?query=" + encoded);
    return nlohmann::json::parse(answer.body.empty() ? "{}" : answer.body, nullptr, false);
  };
  nlohmann::json ratios;
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  while (std::chrono::steady_clock::now() < deadline) {
    ratios = query("printer_supply_level_ratio");
    if (ratios.is_object() && ratios.value("status", "") == "success" &&
        ratios["data"]["result"].size() == kRatios.size()) {
      break;
    }
    std::this_thread::sleep_for(500ms);
  }
  ASSERT_TRUE(ratios.is_object() && ratios.contains("data")) << ratios.dump();
  std::map<std::pair<std::string, std::string>, double> got;
  for (const auto& series : ratios["data"]["result"]) {
    got[{series["metric"]["target"], series["metric"]["index"]}] = std::stod(series["value"][1].get<std::string>());
  }
  ASSERT_EQ(got.size(), kRatios.size()) << ratios.dump();
  for (const auto& [key, want] : kRatios) {
    EXPECT_NEAR(got[key], want, 1e-9) << key.first << " supply " << key.second;
  }

  nlohmann::json states = query("printer_supply_state == 1");
  std::map<std::pair<std::string, std::string>, std::string> state_of;
  for (const auto& series : states["data"]["result"]) {
    state_of[{series["metric"]["target"], series["metric"]["index"]}] = series["metric"]["state"];
  }
  for (const auto& [key, want] : kStates) EXPECT_EQ(state_of[key], want) << key.first << " supply " << key.second;

  nlohmann::json up = query("printer_up");
  std::map<std::string, std::string> up_of;
  for (const auto& series : up["data"]["result"]) up_of[series["metric"]["target"]] = series["value"][1];
  EXPECT_EQ(up_of[kAway], "0");
  for (const SimulatedPrinter& p : kPrinters) EXPECT_EQ(up_of[p.address], "1") << p.address;
}

TEST_F(ServiceE2eTest, ChromiumShowsEveryPrinterAndTheHostileTextAsText) {
  if (system("command -v chromium >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "chromium is not installed (Debian package chromium; scripts/setup.sh installs it)";
  }
  const fs::path dir = ArtefactDir("chromium");
  auto service = StartService(dir, FleetConfig(true));
  WaitForFleet(true);
  const std::string url = std::string("http://") + kListenHost + ":" + std::to_string(kPort) + "/";
  const std::vector<std::string> common = {"/usr/bin/chromium",     "--headless",
                                           "--no-sandbox",          "--disable-gpu",
                                           "--disable-quic",        "--no-first-run",
                                           "--disable-background-networking", "--disable-component-update",
                                           "--disable-sync",        "--window-size=1280,1100"};
  std::vector<std::string> dump = common;
  dump.push_back("--user-data-dir=" + (dir / "profile-dom").string());
  dump.push_back("--dump-dom");
  dump.push_back(url);
  ChildProcess chromium(dump);
  ASSERT_EQ(chromium.Finish(120s), 0) << chromium.err;
  const std::string& dom = chromium.out;
  WriteFile(dir / "page.html", dom);

  for (const SimulatedPrinter& p : kPrinters) EXPECT_THAT(dom, HasSubstr(std::string(">") + p.address + "<"));
  EXPECT_THAT(dom, HasSubstr(">127.0.5.19<"));
  for (const char* supply : {"Black Toner Cartridge", "Waste Toner Box", "TK-3400 Black Toner", "Black Cartridge 999A",
                             "Yellow Cartridge 999A", "Waste Box"}) {
    EXPECT_THAT(dom, HasSubstr(supply));
  }
  // The device's markup arrived as text: escaped in the DOM, no element made of it.
  EXPECT_THAT(dom, HasSubstr("&lt;script&gt;alert('printer')&lt;/script&gt; Office Laser"));
  EXPECT_THAT(dom, HasSubstr("Toner &lt;img src=x onerror=alert(1)&gt;"));
  EXPECT_THAT(dom, Not(HasSubstr("<script")));
  EXPECT_THAT(dom, Not(HasSubstr("<img")));
  EXPECT_THAT(dom, HasSubstr("unreachable:"));

  std::vector<std::string> shot = common;
  shot.push_back("--user-data-dir=" + (dir / "profile-shot").string());
  shot.push_back("--screenshot=" + (dir / "status-page.png").string());
  shot.push_back(url);
  ChildProcess screenshot(shot);
  EXPECT_EQ(screenshot.Finish(120s), 0) << screenshot.err;
  EXPECT_TRUE(fs::exists(dir / "status-page.png"));
}

TEST_F(ServiceE2eTest, StopsPromptlyOnSigterm) {
  const fs::path dir = ArtefactDir("sigterm");
  // The away printer keeps a request in flight most of the time.
  auto service = StartService(dir, FleetConfig(true));
  WaitForFleet(true);
  const auto start = std::chrono::steady_clock::now();
  service->Signal(SIGTERM);
  EXPECT_EQ(service->Finish(10s), 0) << service->err;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(ServiceE2eTest, PortTakenIsAClearError) {
  const fs::path dir = ArtefactDir("port-taken");
  auto first = StartService(dir, FleetConfig(false));
  ChildProcess second({testing_support::ExporterBinary(), "-config", (dir / "config.yml").string(),
                       "-web.listen-address", std::string(kListenHost) + ":" + std::to_string(kPort)});
  EXPECT_EQ(second.Finish(30s), 1);
  EXPECT_THAT(second.err, HasSubstr("supply-exporter: cannot listen on 127.0.5.1:19471: Address already in use"));
  EXPECT_EQ(HttpGet(kListenHost, kPort, "/metrics").status, 200);  // the first one serves on
}

TEST_F(ServiceE2eTest, ReloadAddsTargetsAndRefusesABadFile) {
  const fs::path dir = ArtefactDir("reload");
  auto service = StartService(dir, FleetConfig(false));
  WaitForFleet(false);

  WriteFile(dir / "config.yml", "targets:\n  - host: 127.0.5.11\n    timeout: ten\n");
  service->Signal(SIGHUP);
  const auto bad_seen = [&] { return service->err.find("Configuration not reloaded") != std::string::npos; };
  service->ReadUntil([&](const std::string&) { return bad_seen(); }, 20s);
  EXPECT_THAT(service->err, HasSubstr("line 3: targets[0].timeout: not a duration such as 30s, 5m or 1h: \"ten\""));
  WaitForFleet(false);  // the running configuration stays

  WriteFile(dir / "config.yml", FleetConfig(true));
  service->Signal(SIGHUP);
  WaitForFleet(true);
  service->ReadUntil([&](const std::string&) { return service->err.find("4 unchanged") != std::string::npos; }, 10s);
  EXPECT_THAT(service->err, HasSubstr("1 targets started, 0 stopped, 0 restarted, 4 unchanged"));
}

TEST_F(ServiceE2eTest, SnmpV3TargetsWithoutSecretsInSight) {
  std::ifstream in(testing_support::SourceDir() + "/testdata/demo_printer.snmprec");
  const std::string recording((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<std::string> v3 = {"--v3-user=mon", "--v3-auth-key=authpass-4711", "--v3-auth-proto=SHA",
                                       "--v3-priv-key=privpass-4711", "--v3-priv-proto=AES"};
  std::vector<std::unique_ptr<testing_support::SnmpsimAgent>> agents;
  for (const char* address : {"127.0.5.15", "127.0.5.16"}) {
    std::string error;
    auto agent = testing_support::StartOneAtATime(
        [&](std::string* e) { return testing_support::SnmpsimAgent::StartWithOptions(address, recording, v3, e); },
        &error);
    ASSERT_TRUE(agent) << error;
    agents.push_back(std::move(agent));
  }
  const fs::path dir = ArtefactDir("snmpv3");
  auto service = StartService(
      dir,
      "defaults: {timeout: 2s, workHoursPeriod: 2s, offHoursPeriod: 2s}\n"
      "targets:\n"
      "  - host: 127.0.5.15\n"
      "    snmpv3: {user: mon, auth: SHA, authPassphrase: authpass-4711, privacy: AES, privPassphrase: "
      "privpass-4711, context: public}\n"
      "  - host: 127.0.5.16\n"
      "    snmpv3: {user: mon, auth: SHA, authPassphrase: wrong-secret-1, privacy: AES, privPassphrase: "
      "wrong-secret-2, context: public}\n");
  std::string metrics;
  std::string json;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    json = HttpGet(kListenHost, kPort, "/api/v1/printers/127.0.5.16").body;
    metrics = HttpGet(kListenHost, kPort, "/metrics").body;
    if (metrics.find("printer_up{target=\"127.0.5.15\"} 1") != std::string::npos &&
        json.find("\"error\":\"\"") == std::string::npos && json.find("\"error\"") != std::string::npos) {
      break;
    }
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_THAT(metrics, HasSubstr("printer_up{target=\"127.0.5.15\"} 1\n"));
  EXPECT_THAT(metrics, HasSubstr("printer_up{target=\"127.0.5.16\"} 0\n"));
  EXPECT_THAT(metrics, HasSubstr("printer_supply_level_ratio{target=\"127.0.5.15\",index=\"1\""));
  const std::string page = HttpGet(kListenHost, kPort, "/").body;
  const std::string all = HttpGet(kListenHost, kPort, "/api/v1/printers").body;
  service->Signal(SIGTERM);
  service->Finish(10s);
  const std::vector<const std::string*> texts = {&metrics, &page, &all, &service->out, &service->err};
  for (const std::string* text : texts) {
    for (const char* secret : {"authpass-4711", "privpass-4711", "wrong-secret-1", "wrong-secret-2"}) {
      EXPECT_EQ(text->find(secret), std::string::npos) << secret << " in:\n" << *text;
    }
  }
}

TEST_F(ServiceE2eTest, MalformedRequestsAreRefusedBriefly) {
  const fs::path dir = ArtefactDir("requests");
  auto service = StartService(dir, FleetConfig(false));
  struct Case {
    const char* path;
    int status;
  };
  const Case cases[] = {
      {"/probe?target=%zz", 400},          {"/probe", 400},
      {"/probe?target=a&target=b", 400},   {"/nowhere", 404},
      {"/api/v1/printers/10.9.9.9", 404},  {"/api/v1/printers/a%2Fb", 400},
      {"/metrics?x=%", 400},               {"/api/v1/printers/127.0.5.11", 200},
  };
  for (const Case& c : cases) {
    auto answer = HttpGet(kListenHost, kPort, c.path);
    EXPECT_EQ(answer.status, c.status) << c.path << " " << answer.error;
    if (c.status >= 400) {
      EXPECT_LT(answer.body.size(), 200u) << c.path;
    }
  }
}

}  // namespace
