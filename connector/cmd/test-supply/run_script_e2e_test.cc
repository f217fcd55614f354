// scripts/run.sh with the built tool against the demo printer, on the tests'
// own loopback addresses: it reports the demo printer it started, and it
// refuses, in one line, an address another agent already answers on and a
// run that cannot have port 161.
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/child_process.h"
#include "testing/demo_printer.h"
#include "testing/paths.h"
#include "testing/snmpsim.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing_support::ChildProcess;

TEST(RunScript, ReportsItsOwnDemoPrinterOrRefusesInOneLine) {
  if (testing_support::ToolBinary().empty()) GTEST_SKIP() << "TEST_SUPPLY_BINARY is not set";
  if (access("/usr/bin/snmpsimd", X_OK) != 0 && access("/usr/local/bin/snmpsimd", X_OK) != 0) {
    GTEST_SKIP() << "snmpsimd is not installed";
  }
  if (geteuid() != 0) GTEST_SKIP() << "the demo printer's port 161 needs root";
  const std::string script = testing_support::SourceDir() + "/scripts/run.sh";
  struct Case {
    const char* name;
    std::string address;
    std::string squatter;  // sysDescr of an agent already on the address, or empty for none
    bool as_nobody;        // run without root (and without a sudo that would serve nobody)
    int status;
    std::string out;  // expected within standard output
    std::string err;  // expected standard error, whole
  };
  const std::vector<Case> cases = {
      {"the demo printer", "127.0.2.6", "", false, 0, std::string("\n\n") + testing_support::kDemoSummary, ""},
      {"an agent already on the address", "127.0.2.5", "Acme Squatter 9", false, 1, "",
       "run: another agent already answers on 127.0.2.5:161 (sysDescr \"Acme Squatter 9\"); stop it or name a "
       "printer: scripts/run.sh HOST\n"},
      {"neither root nor sudo", "127.0.2.7", "", true, 1, "",
       "run: the simulated printer needs UDP port 161, which takes root: run as root or with sudo, or name a "
       "printer: scripts/run.sh HOST\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<testing_support::SnmpsimAgent> squatter;
    if (!c.squatter.empty()) {
      std::string error;
      squatter = testing_support::StartOneAtATime(
          [&](std::string* start_error) {
            return testing_support::SnmpsimAgent::StartWithText(c.address, "1.3.6.1.2.1.1.1.0|4|" + c.squatter + "\n",
                                                                start_error);
          },
          &error);
      ASSERT_NE(squatter, nullptr) << error;
    }
    std::vector<std::string> argv = {"/bin/bash", script};
    if (c.as_nobody) {
      argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    }
    ChildProcess run(argv[0], argv,
                     {"TEST_SUPPLY_BINARY=" + testing_support::ToolBinary(), "TEST_SUPPLY_DEMO_ADDRESS=" + c.address});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.Finish(120s), c.status) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr(c.out));
    EXPECT_EQ(run.err, c.err);
    if (c.status != 0) {
      EXPECT_THAT(run.out, ::testing::Not(HasSubstr("Device definition file:")));
    }
  }
}

}  // namespace
