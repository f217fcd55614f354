// The alert rules of deploy/ as Prometheus reads them: every rule file is
// valid, and the forecast rules fire, and stay silent, where their tests in
// deploy/tests/ say. Needs Prometheus' promtool; skipped without it.
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "testing/child_process.h"
#include "testing/paths.h"

namespace {

std::string promtool() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin"}) {
    const std::string path = std::string(dir) + "/promtool";
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

TEST(AlertRules, ValidAndTested) {
  const std::string tool = promtool();
  if (tool.empty()) GTEST_SKIP() << "promtool is not installed";
  const std::string deploy = testing_support::SourceDir() + "/deploy/";
  const struct {
    std::vector<std::string> args;
  } runs[] = {
      {{"check", "rules", deploy + "supply-alerts.yml", deploy + "supply-forecast-alerts.yml",
        deploy + "supply-alerts-prometheus-only.yml"}},
      {{"test", "rules", deploy + "tests/forecast-rules.test.yml"}},
  };
  for (const auto& run : runs) {
    std::vector<std::string> argv = {tool};
    argv.insert(argv.end(), run.args.begin(), run.args.end());
    testing_support::ChildProcess child(argv);
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.Finish(std::chrono::seconds(120)), 0) << run.args[0] << " " << run.args[1] << "\n"
                                                          << child.out << child.err;
  }
}

}  // namespace
