// The service as a process under load: fifty clients at once on /metrics,
// /probe and the status page, with malformed requests among them, over two
// snmpsim printers on loopback. No request may fail and the service's
// resident memory must stay flat.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/child_process.h"
#include "testing/http_get.h"
#include "testing/http_load.h"
#include "testing/paths.h"
#include "testing/snmpsim.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::HttpGet;
using testing_support::HttpLoadResult;
using testing_support::RunHttpLoad;

namespace fs = std::filesystem;

// A block of its own, apart from the other end-to-end tests' addresses, so both files can run side
// by side.
constexpr const char* kListenHost = "127.0.9.1";
const char* const kPrinters[] = {"127.0.9.11", "127.0.9.12"};
// Paired with kPrinters by index: the first address serves the first recording.
const char* const kRecordings[] = {"demo_printer.snmprec", "fleet/hp_color.snmprec"};

// Summarises a load round for failure messages and for load.txt: totals, each failure reason with
// its count, and per path the request count and median and 99th-percentile latency.
std::string Describe(const HttpLoadResult& load) {
  std::ostringstream text;
  text << load.Requests() << " requests in " << load.seconds << " s, " << load.Failed() << " failed";
  for (const auto& [why, n] : load.failures) text << "\n  " << n << " x " << why;
  for (const auto& [path, p] : load.paths) {
    text << "\n  " << path << ": " << p.requests << " requests, p50 " << load.LatencyMs(path, 0.5) << " ms, p99 "
         << load.LatencyMs(path, 0.99) << " ms";
  }
  return text.str();
}

// Sends raw bytes as a request and returns the whole answer ("" for none).
std::string RawRequest(int port, const std::string& bytes) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, kListenHost, &address.sin_addr);
  // SOCK_CLOEXEC keeps the socket out of any process the test starts later.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
    // The answer is read for at most 10 s, in 100 ms polls, so the deadline is checked even while
    // nothing arrives.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
      // Zero means the service closed the connection, which with Connection: close marks the end
      // of the answer; an error ends the read too.
      if (got <= 0) break;
      answer.append(buffer, static_cast<size_t>(got));
    }
  }
  // Reached on every path once the socket exists, a failed connect included.
  close(fd);
  return answer;
}

class ServiceLoadE2eTest : public ::testing::Test {
 protected:
  // The same start for each test: two agents, a fresh artefact folder named after the test, a
  // service on a port of the system's choosing, and a wait until both printers are read.
  void SetUp() override {
    if (testing_support::ExporterBinary().empty()) GTEST_SKIP() << "SUPPLY_EXPORTER_BINARY is not set";
    for (size_t i = 0; i < std::size(kPrinters); ++i) {
      std::string error;
      const std::string address = kPrinters[i];
      const std::string path = testing_support::SourceDir() + "/testdata/" + kRecordings[i];
      auto agent = testing_support::StartOneAtATime(
          [&](std::string* e) { return testing_support::SnmpsimAgent::Start(address, path, e); }, &error);
      ASSERT_TRUE(agent) << "snmpsim on " << address << ": " << error;
      agents_.push_back(std::move(agent));
    }
    // For the refusal test the folder is load-MalformedRequestsGetABriefRefusal.
    dir_ = fs::path(testing_support::SourceDir()) / "build" / "e2e-artefacts" /
           (std::string("load-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::string config =
        "defaults: {community: public, timeout: 2s, workHoursPeriod: 2s, offHoursPeriod: 2s, countersPeriod: 1m}\n"
        "targets:\n";
    // Targets without labels, so their series carry only target, as the wait below expects.
    for (const char* printer : kPrinters) config += "  - host: " + std::string(printer) + "\n";
    std::ofstream(dir_ / "config.yml") << config;
    // The log goes to a file: nothing reads the pipes while the clients run,
    // and a full pipe would stop the service at its next log line.
    service_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"" + (dir_ / "service.log").string() + "\"",
                                 testing_support::ExporterBinary(), "-config", (dir_ / "config.yml").string(),
                                 "-web.listen-address", std::string(kListenHost) + ":0"});
    // Only stderr goes to the log file; stdout stays on the pipe so the listen line can be read
    // here, and exec makes the child the service itself rather than a shell.
    const std::string serving = std::string("targets on http://") + kListenHost + ":";
    ASSERT_TRUE(service_->ReadUntil(
        [&](const std::string& out) { return out.find("/\n", out.find(serving)) != std::string::npos; }, 30s))
        << service_->out << service_->err;
    // The ASSERT above has returned from SetUp if the line never came, so the text is present
    // here.
    port_ = std::atoi(service_->out.c_str() + service_->out.find(serving) + serving.size());
    // Until both printers have been read.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::string metrics;
    while (std::chrono::steady_clock::now() < deadline) {
      metrics = HttpGet(kListenHost, port_, "/metrics").body;
      bool all = true;
      for (const char* printer : kPrinters) {
        all = all && metrics.find("printer_up{target=\"" + std::string(printer) + "\"} 1\n") != std::string::npos;
      }
      // Returning here is the only way SetUp ends without a failure.
      if (all) return;
      std::this_thread::sleep_for(100ms);
    }
    // A fatal failure in SetUp means the test body does not run.
    FAIL() << "the printers were never read:\n" << metrics;
  }

  std::vector<std::unique_ptr<testing_support::SnmpsimAgent>> agents_;
  fs::path dir_;
  // Runs until the fixture is destroyed; the tests reach it through port_ and read its memory
  // through ResidentKiB.
  std::unique_ptr<ChildProcess> service_;
  int port_ = 0;
};

TEST_F(ServiceLoadE2eTest, FiftyClientsAllAnsweredWithFlatMemory) {
  // Every route answered normally, both printers' probes among them.
  const std::vector<std::string> paths = {"/metrics", "/", std::string("/probe?target=") + kPrinters[0],
                                          std::string("/probe?target=") + kPrinters[1], "/api/v1/printers"};
  // Each of these is refused with 400, the status the refusal round below is given.
  const std::vector<std::string> bad = {"/probe?target=%zz", "/probe", "/metrics?x=%", "/api/v1/printers/a%2Fb"};
  // A first round brings the server's threads and allocator to their working
  // size; the memory after it is the baseline.
  HttpLoadResult warm = RunHttpLoad(kListenHost, port_, paths, 50, 2s);
  // The warm-up must itself be clean, or the baseline would be taken from a service already
  // failing.
  EXPECT_EQ(warm.Failed(), 0) << Describe(warm);
  const int64_t before_kib = service_->ResidentKiB();

  // Five clients send the malformed requests for 8 s at the same time as the fifty clients below,
  // so refusals and good answers interleave.
  auto refused = std::async(std::launch::async, [&] { return RunHttpLoad(kListenHost, port_, bad, 5, 8s, 400); });
  HttpLoadResult load = RunHttpLoad(kListenHost, port_, paths, 50, 8s);
  // get waits for the refusal round, which runs about as long as the main one.
  HttpLoadResult refusals = refused.get();
  const int64_t after_kib = service_->ResidentKiB();
  // Written before the checks so the figures remain even when one fails.
  std::ofstream(dir_ / "load.txt") << Describe(load) << "\nmalformed: " << Describe(refusals) << "\nresident KiB "
                                   << before_kib << " -> " << after_kib << "\n";

  EXPECT_EQ(load.Failed(), 0) << Describe(load);
  // Each path must have been asked at least once, so none was left out of the mix.
  for (const std::string& path : paths) EXPECT_GT(load.paths[path].requests, 0) << path;
  EXPECT_EQ(refusals.Failed(), 0) << Describe(refusals);
  // A baseline of 0 or less means the memory could not be read, and the growth check would say
  // nothing.
  ASSERT_GT(before_kib, 0);
  // A leak of a few hundred bytes per request shows well above this over the
  // thousands of requests the round makes.
  EXPECT_LT(after_kib - before_kib, 4096)
      << before_kib << " KiB -> " << after_kib << " KiB over " << load.Requests() + refusals.Requests() << " requests";
  // The service must still be up after the load.
  EXPECT_TRUE(service_->Running());
}

TEST_F(ServiceLoadE2eTest, MalformedRequestsGetABriefRefusal) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* status;  // the status line's code
  };
  // Each case is bytes a normal HTTP client would not send; where more than one 4xx code is
  // acceptable, the expected status is just "4".
  const Case cases[] = {
      {"a method other than GET", "POST /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 0\r\n\r\n",
       "405"},
      {"an unknown method", "BREW / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "400"},
      {"a target without a slash", "GET metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "4"},
      {"an overlong target",
       "GET /probe?target=" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "414"},
      {"a target with a NUL byte", "GET /probe?target=%00 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "400"},
      {"a target with a control character", "GET /probe?target=a%0Ab HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       "400"},
      {"an empty probe target", "GET /probe?target= HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "400"},
      {"a probe with another parameter",
       "GET /probe?target=127.0.9.11&module=x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "400"},
      {"a path of dots", "GET /api/v1/printers/.. HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "4"},
      {"a bad HTTP version", "GET / HTTP/9.9\r\nHost: x\r\nConnection: close\r\n\r\n", "4"},
      {"no request line at all", "\x01\x02\x03\r\n\r\n", "400"},
  };
  for (const Case& c : cases) {
    const std::string answer = RawRequest(port_, c.bytes);
    ASSERT_THAT(answer, ::testing::StartsWith("HTTP/1.1 ")) << c.what;
    // The code starts at offset 9, right after "HTTP/1.1 ", and only as many characters as the
    // expected text are compared: "4" accepts 400, 404 or 414 alike.
    EXPECT_EQ(answer.substr(9, std::string(c.status).size()), c.status) << c.what << ":\n" << answer;
    const size_t body = answer.find("\r\n\r\n");
    // The body is everything after the first blank line; with none found, the whole answer counts,
    // headers included.
    EXPECT_LT(answer.size() - (body == std::string::npos ? 0 : body + 4), 200u) << c.what << ":\n" << answer;
  }
  // The service serves on after all of them.
  EXPECT_EQ(HttpGet(kListenHost, port_, "/metrics").status, 200);
}

}  // namespace
