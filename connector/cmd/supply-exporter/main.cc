// supply-exporter: reads network printers over SNMP and shows their supplies,
// counters and device information; "-once HOST" prints one reading as JSON,
// "-config FILE" runs the service for the fleet the file lists; "-check
// HOST" answers as a monitoring plugin.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "connector/cmd/supply-exporter/check.h"
#include "connector/cmd/supply-exporter/once.h"
#include "connector/exporter/service.h"
#include "qxlog/qxlog.h"
#include "utils/flags/flags.h"

int main(int argc, char* argv[]) {
  // The logger registers its options on the process's option set as it is
  // made. Its lines go to standard error: standard output carries the JSON.
  qxlog::Logger& logger = qxlog::Default();
  logger.Out = &std::cerr;
  logger.ErrorOut = &std::cerr;

  flags::FlagSet& set = flags::CommandLine();
  set.SetProgram(argc > 0 && argv[0] != nullptr ? argv[0] : "");
  const supply_exporter::Options options = supply_exporter::RegisterOptions(set);
  std::string* config = set.String("config", "", "run the service for the printers of the YAML configuration `FILE`");
  std::string* listen = set.String("web.listen-address", "127.0.0.1:9469", "the `ADDRESS` the service listens on");
  const supply_exporter::CheckOptions check = supply_exporter::RegisterCheckOptions(set);
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  // A monitoring plugin answers UNKNOWN to options it cannot use.
  if (std::find(arguments.begin(), arguments.end(), "-check") != arguments.end() ||
      std::find(arguments.begin(), arguments.end(), "--check") != arguments.end()) {
    std::string error;
    if (set.Parse(arguments, error) != flags::FlagSet::Outcome::kOk || !*check.check) {
      std::cout << "SUPPLY UNKNOWN - " << (error.empty() ? "cannot read the options" : error) << "\n";
      return supply_exporter::kCheckUnknown;
    }
    return supply_exporter::RunCheck(options, check, set, std::cout);
  }
  set.ParseOrExit(arguments, std::cerr);

  if (!config->empty() && !*options.once && !*options.help && !*options.version) {
    if (!set.Args().empty()) {
      std::cerr << "supply-exporter: -config takes no host names; list them in the configuration\n";
      return 2;
    }
    exporter::ServiceOptions service;
    service.configPath = *config;
    service.listenAddress = *listen;
    service.version = TEST_SUPPLY_VERSION;
    return exporter::RunService(service, std::cout, std::cerr);
  }
  return supply_exporter::Run(options, set, TEST_SUPPLY_VERSION, std::cout, std::cerr);
}
