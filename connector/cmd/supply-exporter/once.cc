/*
 * Registers the command's own options and runs the one-shot mode: it checks the -low and -critical
 * percentages, resolves the one host, takes one reading and writes it as JSON. Run decides in a
 * fixed order: -v, then -h, then both percentages, then -once with exactly one host. Because of
 * that order, a bad percentage gives status 2 even when -once is missing. The lookup and the
 * reader can be replaced; with no reader, ReadDevice runs with default or column-by-column
 * options.
 */
#include "connector/cmd/supply-exporter/once.h"

#include <charconv>
#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "connector/exporter/reading_json.h"
#include "connector/snmpcollector/take_reading.h"
#include "utils/utf8/utf8.h"

namespace supply_exporter {

namespace {

// A percentage written as a decimal number from 0 to 100.
std::optional<double> percentage(const std::string& text) {
  double value = 0;
  // The fixed format refuses exponent forms such as "1e2". The end check refuses trailing text
  // such as "20%". The negated range test also refuses NaN.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(value >= 0 && value <= 100)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

Options RegisterOptions(flags::FlagSet& set) {
  Options options;
  options.help = set.Bool("h", false, "show usage");
  options.version = set.Bool("v", false, "show version");
  options.once = set.Bool("once", false, "read the printer once, print the reading as JSON and exit");
  options.low = set.String("low", "20", "percentage at or below which a supply is low (default 20)");
  options.critical = set.String("critical", "10", "percentage at or below which a supply is critical (default 10)");
  options.getnext =
      set.Bool("snmp.getnext", false, "read the tables column by column with GetNext and each vendor value on its own");
  return options;
}

void PrintUsage(std::ostream& out, const flags::FlagSet& set) {
  out << "Usage: " << command::ProgramName(set.Program()) << " [options] -once hostname\n";
  out << "Options:\n";
  set.PrintDefaults(out);
  out.flush();
}

void PrintBanner(std::ostream& out, std::string_view version) {
  out << "Quorvex Supply Exporter " << version << "\n";
  out << "Copyright (c) Quorvex. All rights reserved.\n";
  out.flush();
}

int Run(const Options& options, const flags::FlagSet& set, std::string_view version, std::ostream& out,
        std::ostream& err, const command::Lookup& lookup, const Reader& reader) {
  if (*options.version) {
    PrintBanner(out, version);
    return 0;
  }
  if (*options.help) {
    PrintUsage(err, set);
    return 0;
  }
  snmpcollector::SupplyThresholds thresholds;
  // Pairs each option's name with its text, so the error can name the option that failed.
  const std::pair<const char*, const std::string*> given[] = {{"low", options.low}, {"critical", options.critical}};
  for (const auto& [name, text] : given) {
    std::optional<double> value = percentage(*text);
    if (!value) {
      err << "invalid value " << utf8::Quote(*text, utf8::NonAscii::kKeepCharacters) << " for -" << name << ": not a percentage from 0 to 100\n";
      set.PrintUsage(err);
      err.flush();
      return 2;
    }
    (std::string_view(name) == "low" ? thresholds.low : thresholds.critical) = *value;
  }
  if (!*options.once || set.Args().size() != 1) {
    PrintUsage(err, set);
    return 1;
  }

  auto addresses = lookup(set.Args().front());
  // An empty address list becomes an error, so front() below never runs on an empty vector.
  if (addresses && addresses->empty()) {
    addresses = result::Error(fmt::format("lookup {}: no such host", set.Args().front()));
  }
  if (!addresses) {
    err << fmt::format("Error reading device: {}\n", addresses.error());
    err.flush();
    return 1;
  }
  snmpcollector::DeviceConn conn;
  conn.DeviceIP = addresses->front();
  conn.Community = "public";
  conn.Timeout = std::chrono::seconds(10);
  // An injected reader replaces the SNMP read entirely, so tests never open a session.
  result::Result<snmpcollector::Reading> reading =
      reader ? reader(conn, thresholds)
             : snmpcollector::ReadDevice(
                   conn, thresholds, *options.getnext ? snmpcollector::ColumnByColumn() : snmpcollector::ReadOptions{});
  if (!reading) {
    err << fmt::format("Error reading device: {}\n", reading.error());
    err.flush();
    return 1;
  }
  // Only a successful reading writes to out; every failure above writes to err alone.
  out << exporter::RenderReadingJson(*reading) << "\n";
  out.flush();
  return 0;
}

}  // namespace supply_exporter
