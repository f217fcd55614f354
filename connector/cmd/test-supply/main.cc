// test-supply: reports the supplies of one network printer over SNMP.
#include <iostream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "connector/cmd/test-supply/command.h"
#include "connector/cmd/test-supply/run_report.h"
#include "qxlog/qxlog.h"
#include "utils/flags/flags.h"

int main(int argc, char* argv[]) {
  command::GuardClosedStandardOutput();
  // The logger registers its options on the process's option set as it is made.
  qxlog::Default();

  flags::FlagSet& set = flags::CommandLine();
  set.SetProgram(argc > 0 && argv[0] != nullptr ? argv[0] : "");
  const command::Options options = command::RegisterOptions(set);
  set.ParseOrExit(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), std::cerr);

  std::ostringstream out;
  auto start = command::Start(options, set, TEST_SUPPLY_VERSION, out, std::cerr);
  command::WriteOutOrExit(out.str());
  if (const int* status = std::get_if<int>(&start)) return *status;
  const auto& hand_over = std::get<command::HandOver>(start);
  runSupplyReport(hand_over.conn, hand_over.loop);
}
