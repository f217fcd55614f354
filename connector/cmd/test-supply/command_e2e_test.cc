// Runs the built tool with argument lists that end before any SNMP traffic
// and compares its standard output, standard error and exit status.
#include <chrono>
#include <string_view>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/child_process.h"
#include "testing/paths.h"
#include "testing/tool_options.h"

namespace {

using ::testing::StartsWith;

// The option listing shared with other tests; both usage forms end with it.
constexpr const char* kListing = testing_support::kToolOptionListing;

// TEST_SUPPLY_VERSION comes from the build. With an empty one the title ends in a blank, which
// BannerTitleEndsInOneBlank checks.
const std::string kBanner =
    std::string("Quorvex Supply Test Tool ") + TEST_SUPPLY_VERSION + "\nCopyright (c) Quorvex. All rights reserved.\n";

// The command's own usage, naming the program by the last element of its path. The default assumes
// the binary's file name is test-supply.
std::string CommandUsage(const std::string& name = "test-supply") {
  return "Usage: " + name + " [options] hostname\nOptions:\n" + kListing;
}

// The flag set's usage after a flag error, naming the program by argv0 exactly as given.
std::string SetUsage(const std::string& invoked) { return "Usage of " + invoked + ":\n" + kListing; }

struct Outcome {
  std::string out, err;
  int status = -1;
};

// Runs the program at path, named argv0, with args.
Outcome Execute(const std::string& path, const std::string& argv0, const std::vector<std::string>& args) {
  // argv0 is passed separately from path, so a case can run the binary under any name.
  std::vector<std::string> argv = {argv0};
  argv.insert(argv.end(), args.begin(), args.end());
  // A name that does not resolve must fail fast even where the name server
  // does not answer.
  testing_support::ChildProcess child(path, argv, {"RES_OPTIONS=timeout:1 attempts:1"});
  if (!child.started()) {
    ADD_FAILURE() << "cannot start " << path;
    // An empty Outcome keeps status -1, which no case expects.
    return {};
  }
  const int status = child.Finish(std::chrono::seconds(60));
  return {child.out, child.err, status};
}

class CommandE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    binary_ = testing_support::ToolBinary();
    if (binary_.empty()) GTEST_SKIP() << "TEST_SUPPLY_BINARY is not set";
  }
  std::string binary_;
};

TEST_F(CommandE2eTest, ArgumentLists) {
  const std::string& bin = binary_;
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  };
  // Status 2 comes from the flag set, 1 from the command's argument rule, and 0 from -h or -v.
  const std::string flag_error_usage = SetUsage(bin);
  const Case cases[] = {
      {{}, "", CommandUsage(), 1},
      {{"192.0.2.1", "192.0.2.2"}, "", CommandUsage(), 1},
      {{"192.0.2.1", "-loop"}, "", CommandUsage(), 1},
      {{"-h"}, "", CommandUsage(), 0},
      {{"--h", "192.0.2.1"}, "", CommandUsage(), 0},
      {{"-v"}, kBanner, "", 0},
      {{"-v", "-h"}, kBanner, "", 0},
      {{"-h", "-v"}, kBanner, "", 0},
      {{"-qxlog.dev", "-qxlog.level=none", "-v"}, kBanner, "", 0},
      {{"-x", "192.0.2.1"}, "", "flag provided but not defined: -x\n" + flag_error_usage, 2},
      {{"-loop=maybe", "192.0.2.1"}, "", "invalid boolean value \"maybe\" for -loop: parse error\n" + flag_error_usage, 2},
      {{"-qxlog.level", "192.0.2.1"}, "", CommandUsage(), 1},
      {{"-qxlog.level"}, "", "flag needs an argument: -qxlog.level\n" + flag_error_usage, 2},
      {{"---x"}, "", "bad flag syntax: ---x\n" + flag_error_usage, 2},
      {{"-=x"}, "", "bad flag syntax: -=x\n" + flag_error_usage, 2},
      {{"-help"}, "", flag_error_usage, 2},
      {{"--help"}, "", flag_error_usage, 2},
      {{"-v", "-help"}, "", flag_error_usage, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("args {}", c.args));
    // argv0 is the full path here, which is what flag_error_usage names.
    const Outcome outcome = Execute(bin, bin, c.args);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.status, c.status);
  }
}

// A name that does not resolve: one line from the resolver, naming the host,
// on standard output; no banner. "-loop=false" is accepted on the way.
TEST_F(CommandE2eTest, UnresolvableName) {
  // "--" ends the options, so the name after it is still the host. "-loop=false" shows that an
  // explicit boolean value is accepted.
  const std::vector<std::vector<std::string>> arg_lists = {
      {"no-such-host.invalid"},
      {"-loop=false", "no-such-host.invalid"},
      {"-loop", "--", "no-such-host.invalid"},
  };
  for (const auto& args : arg_lists) {
    SCOPED_TRACE(fmt::format("args {}", args));
    const Outcome outcome = Execute(binary_, binary_, args);
    EXPECT_THAT(outcome.out, StartsWith("lookup no-such-host.invalid: "));
    ASSERT_FALSE(outcome.out.empty());
    // There is exactly one newline, at the very end, so the message is a single line.
    EXPECT_EQ(outcome.out.find('\n'), outcome.out.size() - 1) << outcome.out;
    // The output is longer than the prefix and newline alone, so the resolver's reason is not
    // empty.
    EXPECT_GT(outcome.out.size(), std::string("lookup no-such-host.invalid: \n").size()) << outcome.out;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 1);
  }
}

TEST_F(CommandE2eTest, BannerTitleEndsInOneBlank) {
  // Runs only when the build supplied no version text.
  if (std::string_view(TEST_SUPPLY_VERSION) != "") GTEST_SKIP() << "built with a version text";
  const Outcome outcome = Execute(binary_, binary_, {"-v"});
  EXPECT_EQ(outcome.out, "Quorvex Supply Test Tool \nCopyright (c) Quorvex. All rights reserved.\n");
  EXPECT_EQ(outcome.status, 0);
}

// The usage line names the program by the last element of the path it was
// invoked by; the option set's own usage line keeps the whole path.
TEST_F(CommandE2eTest, ProgramNameAsInvoked) {
  // Splits the binary's path at its last slash into the directory and the file name.
  const std::string dir = binary_.substr(0, binary_.rfind('/'));
  const std::string base = binary_.substr(binary_.rfind('/') + 1);
  struct Case {
    std::string path;
    std::string argv0;
    std::string name;
  };
  // Leaves the directory and comes back into it by its own last name, so "/a/b/tool" becomes
  // "/a/b/../b/tool".
  const std::string via_parent = dir + "/../" + dir.substr(dir.rfind('/') + 1) + "/" + base;
  const Case cases[] = {
      {dir + "/./" + base, dir + "/./" + base, base},
      {via_parent, via_parent, base},
      {binary_, "test-supply", "test-supply"},
      {binary_, "some/other/name", "name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv0);
    // With no arguments the usage names the program by argv0's last element, whatever path was
    // executed.
    Outcome usage = Execute(c.path, c.argv0, {});
    EXPECT_EQ(usage.err, CommandUsage(c.name));
    EXPECT_EQ(usage.status, 1);

    // A flag error's usage keeps argv0 whole, so "some/other/name" shows in full.
    Outcome flag_error = Execute(c.path, c.argv0, {"-x"});
    EXPECT_EQ(flag_error.err, "flag provided but not defined: -x\n" + SetUsage(c.argv0));
    EXPECT_EQ(flag_error.status, 2);
  }
}

}  // namespace
