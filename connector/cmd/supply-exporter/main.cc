// supply-exporter: watches the supplies of a fleet of network printers and
// serves them to Prometheus, as JSON and as a status page.
#include <iostream>
#include <string>
#include <vector>

#include "connector/exporter/service.h"
#include "qxlog/qxlog.h"
#include "utils/flags/flags.h"

#ifndef TEST_SUPPLY_VERSION
#define TEST_SUPPLY_VERSION ""
#endif

int main(int argc, char* argv[]) {
  // The logger registers its options on the process's option set as it is made.
  qxlog::Default();

  flags::FlagSet& set = flags::CommandLine();
  set.SetProgram(argc > 0 && argv[0] != nullptr ? argv[0] : "");
  std::string* config = set.String("config", "", "the YAML configuration `FILE` of the service");
  std::string* listen =
      set.String("web.listen-address", "127.0.0.1:9469", "the `ADDRESS` the HTTP server listens on");
  set.ParseOrExit(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), std::cerr);

  if (config->empty() || !set.Args().empty()) {
    std::cerr << "supply-exporter: give the configuration with -config FILE\n";
    set.PrintUsage(std::cerr);
    return 2;
  }
  exporter::ServiceOptions options;
  options.configPath = *config;
  options.listenAddress = *listen;
  options.version = TEST_SUPPLY_VERSION;
  return exporter::RunService(options, std::cout, std::cerr);
}
