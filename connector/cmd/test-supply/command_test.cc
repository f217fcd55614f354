/*
 * Unit tests for the test-supply command's helpers and for Start, which turns parsed options into
 * either an exit status or a HandOver. Command registers the logger's flags and then the command's
 * options on one FlagSet. StartRun parses the arguments and then calls Start with a lookup that
 * answers from a table and records every host it was asked for. Each test then checks the outcome
 * variant, the two output streams and the hosts looked up.
 */
#include "connector/cmd/test-supply/command.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qxlog/qxlog.h"
#include "testing/tool_options.h"

namespace command {
namespace {

using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::StartsWith;

constexpr const char* kListing = testing_support::kToolOptionListing;

// The banner Start prints for version "1.2", the version StartRun passes; with an empty version,
// PrintBanner keeps the space before the line feed.
constexpr const char* kBanner = "Quorvex Supply Test Tool 1.2\nCopyright (c) Quorvex. All rights reserved.\n";

// The command's options and the logger's on a set of their own.
struct Command {
  explicit Command(const std::string& program = "/opt/tools/test-supply") : set(program) {
    qxlog::RegisterFlags(set);
    options = RegisterOptions(set);
  }

  bool Parse(const std::vector<std::string>& args) {
    std::string error;
    // The error text is dropped and only kOk counts as parsed; every Start case expects parsing to
    // succeed, so help, bad arguments and missing hosts are all handled by Start.
    return set.Parse(args, error) == flags::FlagSet::Outcome::kOk;
  }

  flags::FlagSet set;
  Options options;
};

TEST(ProgramName, DropsEverythingUpToTheLastSlash) {
  struct Case {
    std::string_view invoked, name;
  };
  const Case cases[] = {
      {"test-supply", "test-supply"},
      {"./test-supply", "test-supply"},
      {"/usr/local/bin/test-supply", "test-supply"},
      {"a\\b", "a\\b"},  // no other separator
      {"dir/", ""},
      {"", ""},
  };
  // Only '/' separates, so a trailing slash leaves an empty name; each failure streams the input
  // to name its case.
  for (const Case& c : cases) EXPECT_EQ(ProgramName(c.invoked), c.name) << c.invoked;
}

TEST(Texts, UsageAndBanner) {
  // A path with "." and ".." segments still shows only its last component in the usage line.
  Command command("../build/./bin/test-supply");
  std::ostringstream usage;
  PrintUsage(usage, command.set);
  EXPECT_EQ(usage.str(), std::string("Usage: test-supply [options] hostname\nOptions:\n") + kListing);

  std::ostringstream banner;
  PrintBanner(banner, "");
  EXPECT_EQ(banner.str(), "Quorvex Supply Test Tool \nCopyright (c) Quorvex. All rights reserved.\n");
}

TEST(LookupHost, AddressLiteralsResolveToThemselves) {
  // Both IPv4 and IPv6 literals come back unchanged as the only element.
  for (const std::string address : {"192.0.2.17", "127.0.0.1", "::1", "2001:db8::5"}) {
    auto addresses = LookupHost(address);
    ASSERT_TRUE(addresses) << address << ": " << addresses.error().message();
    EXPECT_THAT(*addresses, ElementsAre(address));
  }
}

TEST(LookupHost, Localhost) {
  auto addresses = LookupHost("localhost");
  ASSERT_TRUE(addresses) << addresses.error().message();
  ASSERT_FALSE(addresses->empty());
  EXPECT_THAT(*addresses, Contains(AnyOf("127.0.0.1", "::1")));
  // The resolver may give either loopback form or both, but each address must appear only once.
  for (const std::string& address : *addresses) {
    EXPECT_EQ(std::count(addresses->begin(), addresses->end(), address), 1) << address;
  }
}

TEST(LookupHost, FailureNamesTheHost) {
  // An empty host fails too, and its message starts with "lookup : " and stays on one line.
  for (const std::string host : {"no-such-host.invalid", ""}) {
    auto addresses = LookupHost(host);
    ASSERT_FALSE(addresses) << host;
    EXPECT_THAT(addresses.error().message(), StartsWith("lookup " + host + ": ")) << host;
    EXPECT_EQ(addresses.error().message().find('\n'), std::string::npos);
  }
}

// Runs Start over args with a lookup that answers from a table.
struct StartRun {
  StartRun(const std::vector<std::string>& args, const std::vector<std::string>& addresses = {"192.0.2.1"}) {
    Command command;
    parsed = command.Parse(args);
    auto lookup = [&](const std::string& host) -> result::Result<std::vector<std::string>> {
      looked_up.push_back(host);
      // Only "unknown" fails; any other host gets the table, even an empty one.
      if (host == "unknown") return result::Error("lookup unknown: no such host");
      return addresses;
    };
    // Start runs even when parsing failed, so a parse failure would show up only through the
    // assertion on parsed.
    outcome = Start(command.options, command.set, "1.2", out, err, lookup);
  }

  bool parsed = false;
  std::ostringstream out, err;
  std::vector<std::string> looked_up;
  std::variant<int, HandOver> outcome;
};

TEST(Start, HandsOverTheFirstAddressAfterTheBanner) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> addresses;
    std::string device_ip;
    bool loop;
  };
  // The first address in the answer is handed over, whatever its family; the defaults are
  // community "public", a 10 s timeout and no mock SNMP.
  const Case cases[] = {
      {{"printer"}, {"192.0.2.1"}, "192.0.2.1", false},
      {{"printer"}, {"2001:db8::1", "192.0.2.1", "192.0.2.2"}, "2001:db8::1", false},
      {{"printer"}, {"192.0.2.2", "2001:db8::1"}, "192.0.2.2", false},
      {{"-loop", "printer"}, {"192.0.2.1"}, "192.0.2.1", true},
      {{"-loop=false", "printer"}, {"192.0.2.1"}, "192.0.2.1", false},
      {{"-qxlog.level", "dev", "--loop=T", "--", "printer"}, {"192.0.2.1"}, "192.0.2.1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("args {} addresses {}", c.args, c.addresses));
    StartRun run(c.args, c.addresses);
    ASSERT_TRUE(run.parsed);
    ASSERT_TRUE(std::holds_alternative<HandOver>(run.outcome));
    const HandOver& hand_over = std::get<HandOver>(run.outcome);
    EXPECT_EQ(hand_over.conn.DeviceIP, c.device_ip);
    EXPECT_EQ(hand_over.conn.Community, "public");
    EXPECT_EQ(hand_over.conn.Timeout, std::chrono::seconds(10));
    EXPECT_FALSE(hand_over.conn.mockSnmp.has_value());
    EXPECT_EQ(hand_over.loop, c.loop);
    EXPECT_THAT(run.looked_up, ElementsAre("printer"));
    EXPECT_EQ(run.out.str(), kBanner);
    EXPECT_EQ(run.err.str(), "");
  }
}

TEST(Start, EndsBeforeTheHandOver) {
  const std::string usage = std::string("Usage: test-supply [options] hostname\nOptions:\n") + kListing;
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> addresses;
    int status;
    std::string out, err;
  };
  // -v wins over -h and extra arguments, and prints only the banner; -h sends usage to err with
  // status 0. A missing host, a second host, an option after the host, or "-qxlog.level"
  // swallowing "printer" as its value gives usage and status 1. A failed lookup or one with no
  // address puts the error on out instead.
  const Case cases[] = {
      {{"-v"}, {}, 0, kBanner, ""},
      {{"-v", "-h", "a", "b"}, {}, 0, kBanner, ""},
      {{"-h"}, {}, 0, "", usage},
      {{"-h", "printer"}, {}, 0, "", usage},
      {{}, {}, 1, "", usage},
      {{"a", "b"}, {}, 1, "", usage},
      {{"printer", "-loop"}, {}, 1, "", usage},
      {{"-qxlog.level", "printer"}, {}, 1, "", usage},
      {{"unknown"}, {}, 1, "lookup unknown: no such host\n", ""},
      {{"printer"}, {}, 1, "lookup printer: no such host\n", ""},  // resolution without an address
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("args {}", c.args));
    StartRun run(c.args, c.addresses);
    ASSERT_TRUE(run.parsed);
    ASSERT_TRUE(std::holds_alternative<int>(run.outcome));
    EXPECT_EQ(std::get<int>(run.outcome), c.status);
    EXPECT_EQ(run.out.str(), c.out);
    EXPECT_EQ(run.err.str(), c.err);
  }
}

}  // namespace
}  // namespace command
