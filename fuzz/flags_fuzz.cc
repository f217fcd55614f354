// The option parser on arbitrary argument lists: the arguments are the
// input's NUL-separated parts, parsed against the command's and the logger's
// options.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "utils/flags/flags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments;
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (size > 0) arguments.push_back(current);

  flags::FlagSet set("test-supply");
  bool* help = set.Bool("h", false, "Show help");
  set.Bool("v", false, "Show version");
  set.Bool("loop", false, "Loop on supply events");
  std::string* level = set.String("qxlog.level", "", "Flag level (error, support, dev, none)");
  set.Bool("qxlog.dev", false, "Shortcut to enabled dev level flag");

  std::string error;
  const flags::FlagSet::Outcome outcome = set.Parse(arguments, error);
  switch (outcome) {
    case flags::FlagSet::Outcome::kOk: {
      // The positional arguments are what is left at the end of the list.
      const std::vector<std::string>& args = set.Args();
      if (args.size() > arguments.size()) std::abort();
      for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != arguments[arguments.size() - args.size() + i]) std::abort();
      }
      break;
    }
    case flags::FlagSet::Outcome::kError:
      if (error.empty()) std::abort();
      break;
    case flags::FlagSet::Outcome::kHelp:
      break;
  }
  (void)*help;
  (void)level->size();

  std::ostringstream usage;
  set.PrintUsage(usage);
  if (usage.str().rfind("Usage of test-supply:\n", 0) != 0) std::abort();
  return 0;
}
