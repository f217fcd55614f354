// The start-up of the command: its options, the usage and version texts, the
// argument rule and the resolution of the host name, up to the hand-over to
// the supply report. Everything here runs on the main thread.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "connector/snmpcollector/device_conn.h"
#include "utils/flags/flags.h"
#include "utils/result/result.h"

namespace command {

// Where the values of the command's own options are kept.
struct Options {
  bool* help = nullptr;     // -h
  bool* version = nullptr;  // -v
  bool* loop = nullptr;     // -loop
};

// Registers "-h", "-v" and "-loop", in this order, on set.
Options RegisterOptions(flags::FlagSet& set);

// The program name of the usage line: the path as invoked without anything
// up to and including its last "/".
std::string_view ProgramName(std::string_view invoked);

// The command's usage text: "Usage: <name> [options] hostname", "Options:"
// and the option listing of set.
void PrintUsage(std::ostream& out, const flags::FlagSet& set);

// The two banner lines: the title, a blank and version, then the copyright.
void PrintBanner(std::ostream& out, std::string_view version);

// All addresses of host in the resolver's order, IPv4 and IPv6 alike, in
// their standard text form; an address literal gives itself. On failure the
// error is the resolver's message, which names the host.
using Lookup = std::function<result::Result<std::vector<std::string>>(const std::string& host)>;
result::Result<std::vector<std::string>> LookupHost(const std::string& host);

// Writes text whole to the file descriptor fd, going on after short and
// interrupted writes. Returns the reason of a failed write, or an empty text.
std::string WriteAll(int fd, std::string_view text);

// Writes text to standard output; when that fails, writes "Error writing to
// standard output: " and the reason to standard error and ends the process
// with status 1, so that a report that is lost never passes for one printed.
void WriteOutOrExit(std::string_view text);

// Makes sure standard output is an open descriptor before anything else
// opens one: a closed one is replaced by /dev/null opened for reading only,
// so that writes to it fail instead of reaching a socket that took its number.
void GuardClosedStandardOutput();

// What the report receives when start-up succeeds.
struct HandOver {
  snmpcollector::DeviceConn conn;
  bool loop = false;
};

// The steps after parsing: "-v" prints the banner, "-h" the usage text;
// otherwise exactly one positional argument is required, which is resolved
// and its first address handed over after the banner. Returns the exit
// status when the command ends here, else the hand-over. The banner and a
// resolution failure go to out, the usage text to err.
std::variant<int, HandOver> Start(const Options& options, const flags::FlagSet& set, std::string_view version,
                                  std::ostream& out, std::ostream& err, const Lookup& lookup = LookupHost);

}  // namespace command
