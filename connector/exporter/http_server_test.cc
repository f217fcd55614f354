/*
 * Tests HttpServer end to end over loopback. Each test starts a server on port 0 with handlers
 * that echo their route and argument, then sends real GET requests through HttpGet and checks
 * status and body. One test binds a port that is already taken to check the error text, and one
 * checks ParseListenAddress on its own. The routing cases rely on the server decoding paths and
 * queries before calling a handler, so a refused request shows up as a 400 or 404 body that no
 * handler wrote.
 */
#include "connector/exporter/http_server.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/http_get.h"

namespace exporter {
namespace {

using ::testing::HasSubstr;
using testing_support::HttpGet;

constexpr const char* kHost = "127.0.5.2";

// Wraps text in a response that keeps HttpResponse's defaults, status 200 and plain text.
HttpResponse says(std::string text) {
  HttpResponse response;
  response.body = std::move(text);
  return response;
}

// Each handler echoes its route, and the host for the two that take one, so a body shows which
// handler ran and what host it was given; history stays null.
HttpHandlers Handlers() {
  HttpHandlers handlers;
  handlers.statusPage = [] { return says("page"); };
  handlers.metrics = [] { return says("metrics"); };
  handlers.probe = [](const std::string& host) { return says("probe " + host); };
  handlers.printers = [] { return says("printers"); };
  handlers.printer = [](const std::string& host) { return says("printer " + host); };
  return handlers;
}

TEST(HttpServer, RoutesAndRefusals) {
  HttpServer server(Handlers());
  // Port 0 lets the system pick a free port, and server.port() reads it back for each request.
  ASSERT_TRUE(server.Start(std::string(kHost) + ":0"));
  struct Case {
    const char* path;
    int status;
    const char* body;
  };
  // The %3A%3A1 case shows the target is percent-decoded before the handler sees it. The 400 cases
  // cover a bad escape, a target that is not a host, an escaped slash in a printer path and a bad
  // path escape, and a path with no route gets 404.
  const Case cases[] = {
      {"/", 200, "page"},
      {"/metrics", 200, "metrics"},
      {"/probe?target=127.0.0.9", 200, "probe 127.0.0.9"},
      {"/probe?target=%3A%3A1", 200, "probe ::1"},
      {"/api/v1/printers", 200, "printers"},
      {"/api/v1/printers/printer-2.example", 200, "printer printer-2.example"},
      {"/probe", 400, "missing parameter \"target\"\n"},
      {"/probe?target=%zz", 400, "malformed query string: a \"%\" without two hex digits\n"},
      {"/probe?target=%3Cb%3E", 400, "\"target\" is not a host name or address\n"},
      {"/api/v1/printers/a%2Fb", 400, "not a host name or address\n"},
      {"/metrics%", 400, "malformed path: a \"%\" without two hex digits\n"},
      {"/elsewhere", 404, "not found\n"},
  };
  for (const Case& c : cases) {
    auto answer = HttpGet(kHost, server.port(), c.path);
    EXPECT_EQ(answer.status, c.status) << c.path << " " << answer.error;
    EXPECT_EQ(answer.body, c.body) << c.path;
  }
  server.Stop();
}

TEST(HttpServer, AddressTakenIsAClearError) {
  HttpServer first(Handlers());
  ASSERT_TRUE(first.Start(std::string(kHost) + ":0"));
  // The second server is given the exact address the first one bound, so its Start must fail, and
  // the first must still serve afterwards.
  const std::string address = std::string(kHost) + ":" + std::to_string(first.port());
  HttpServer second(Handlers());
  result::Result<void> started = second.Start(address);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message(), "cannot listen on " + address + ": Address already in use");
  EXPECT_EQ(HttpGet(kHost, first.port(), "/metrics").body, "metrics");
}

TEST(HttpServer, ListenAddresses) {
  struct Case {
    const char* text;
    const char* host;  // null: refused
    int port;
  };
  // A null host marks text that must be refused: a missing or empty port, a port above 65535, an
  // unbracketed IPv6 address, a port that is not a number, and empty brackets. An empty host
  // becomes 0.0.0.0.
  const Case cases[] = {
      {"127.0.0.1:9469", "127.0.0.1", 9469}, {":9469", "0.0.0.0", 9469}, {"[::1]:9469", "::1", 9469},
      {"localhost:80", "localhost", 80},     {"127.0.0.1", nullptr, 0},   {"127.0.0.1:", nullptr, 0},
      {"127.0.0.1:65536", nullptr, 0},       {"::1:9469", nullptr, 0},    {"127.0.0.1:9x", nullptr, 0},
      {"[]:9469", nullptr, 0},
  };
  for (const Case& c : cases) {
    auto parsed = ParseListenAddress(c.text);
    if (c.host == nullptr) {
      EXPECT_FALSE(parsed) << c.text;
      continue;
    }
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message();
    EXPECT_EQ(parsed->host, c.host) << c.text;
    EXPECT_EQ(parsed->port, c.port) << c.text;
  }
}

}  // namespace
}  // namespace exporter
