/*
 * Turns a printer's supply reading into a monitoring-plugin result: a status code, and text whose
 * first line names the worst supply and carries performance data after " |", followed by one line
 * per supply. RunCheck parses the threshold ranges, then gets its input in one of two ways. It
 * either fetches the running service's JSON, which alone supplies days-to-empty forecasts, or
 * reads the printer over SNMP. Both sources are reduced to a CheckInput that keeps only "pages"
 * counters, and Evaluate grades that input. Bad arguments and read or fetch failures become an
 * UNKNOWN outcome with a reason, not a thrown error.
 */
#include "connector/cmd/supply-exporter/check.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "connector/snmpcollector/take_reading.h"

namespace supply_exporter {

namespace {

using snmpcollector::SupplyState;

// A performance-data label: quoted, without the quote and the equals sign
// the grammar reserves.
std::string perfLabel(const std::string& text) {
  std::string label;
  // For example, "Toner 'K'=1" becomes "'Toner _K__1'".
  for (char c : text) label += (c == '\'' || c == '=') ? '_' : c;
  return "'" + label + "'";
}

std::string number(double value) {
  // Rounds to one decimal, so 12.34 gives "12.3". The zero test turns -0.0 into 0.0, so -0.04
  // prints "0" rather than "-0".
  const double rounded = std::round(value * 10) / 10;
  return fmt::format("{}", rounded == 0 ? 0.0 : rounded);
}

// A percentage is tested against critical before warning. Without a percentage, only the empty
// state is critical. A critical-days alert always sets CRITICAL, while a warning-days alert only
// raises the status to at least WARNING and never lowers a CRITICAL.
int supplyStatus(const CheckSupply& supply, const CheckThresholds& t) {
  int status = kCheckOk;
  if (supply.percent) {
    if (t.critical.Alerts(*supply.percent)) {
      status = kCheckCritical;
    } else if (t.warning.Alerts(*supply.percent)) {
      status = kCheckWarning;
    }
  } else if (supply.state == SupplyState::kEmpty) {
    status = kCheckCritical;
  }
  if (supply.days) {
    if (t.criticalDays && t.criticalDays->Alerts(*supply.days)) {
      status = kCheckCritical;
    } else if (t.warningDays && t.warningDays->Alerts(*supply.days)) {
      status = std::max(status, static_cast<int>(kCheckWarning));
    }
  }
  return status;
}

std::string valueText(const CheckSupply& supply) {
  if (supply.percent) return number(*supply.percent) + "%";
  return snmpcollector::SupplyStateName(supply.state);
}

std::optional<double> optionalNumber(const nlohmann::json& json, const char* key) {
  auto found = json.find(key);
  if (found == json.end() || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

std::string text(const nlohmann::json& json, const char* key) {
  auto found = json.find(key);
  return found != json.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The inverse of SupplyStateName over the listed states; an unrecognised name maps to kUnknown.
SupplyState stateNamed(const std::string& name) {
  for (SupplyState s : {SupplyState::kOk, SupplyState::kLow, SupplyState::kCritical, SupplyState::kEmpty,
                        SupplyState::kSomeRemaining, SupplyState::kUnknown, SupplyState::kUnlimited}) {
    if (name == snmpcollector::SupplyStateName(s)) return s;
  }
  return SupplyState::kUnknown;
}

// Ends with a newline, like Evaluate's text.
CheckOutcome unknown(const std::string& why) { return {kCheckUnknown, "SUPPLY UNKNOWN - " + why + "\n"}; }

}  // namespace

const char* CheckStatusName(int status) {
  switch (status) {
    case kCheckOk: return "OK";
    case kCheckWarning: return "WARNING";
    case kCheckCritical: return "CRITICAL";
    default: return "UNKNOWN";
  }
}

CheckOutcome Evaluate(const CheckInput& input, const CheckThresholds& thresholds) {
  if (input.supplies.empty()) return unknown("the printer reports no supplies");
  std::vector<int> statuses;
  size_t worst = 0;
  // The worst supply has the highest status; ties go to the lowest percentage. A supply without
  // one counts as 101, so one with a percentage wins the tie. Among two WARNING supplies at 15%
  // and 8%, the 8% one is named; equal shares keep the earlier one.
  for (size_t i = 0; i < input.supplies.size(); ++i) {
    statuses.push_back(supplyStatus(input.supplies[i], thresholds));
    const CheckSupply& a = input.supplies[i];
    const CheckSupply& w = input.supplies[worst];
    const double share = a.percent.value_or(101), worst_share = w.percent.value_or(101);
    if (statuses[i] > statuses[worst] || (statuses[i] == statuses[worst] && share < worst_share)) worst = i;
  }
  const CheckSupply& w = input.supplies[worst];
  std::string first = fmt::format("SUPPLY {} - {} {}", CheckStatusName(statuses[worst]), w.description, valueText(w));
  // The forecast is appended only when days-to-empty is known.
  if (w.days && !w.forecast.empty()) first += ", " + w.forecast;

  // Labels are unique: a description given twice gets its position.
  std::vector<std::string> perf;
  for (size_t i = 0; i < input.supplies.size(); ++i) {
    const CheckSupply& s = input.supplies[i];
    if (!s.percent) continue;
    std::string name = s.description;
    // The count includes s itself, so more than 1 means a duplicate. Each duplicate gets its
    // 1-based position among all supplies: two "Black" at positions 2 and 4 become "Black #2" and
    // "Black #4". An empty description at position 3 becomes " #3".
    const auto same = std::count_if(input.supplies.begin(), input.supplies.end(),
                                    [&](const CheckSupply& o) { return o.description == s.description; });
    if (same > 1 || name.empty()) name += fmt::format(" #{}", i + 1);
    // The percentage, the warning and critical ranges as the user wrote them, then a minimum of 0
    // and a maximum of 100.
    perf.push_back(fmt::format("{}={}%;{};{};0;100", perfLabel(name), number(*s.percent), thresholds.warning.text,
                               thresholds.critical.text));
  }
  for (const CheckCounter& c : input.counters) {
    // Counters use the "c" unit, with no thresholds and a minimum of 0.
    perf.push_back(fmt::format("{}={}c;;;0;", perfLabel(c.label), fmt::format("{}", c.value)));
  }
  std::string out = first;
  if (!perf.empty()) {
    out += " |";
    for (const std::string& p : perf) out += " " + p;
  }
  out += "\n";
  for (size_t i = 0; i < input.supplies.size(); ++i) {
    const CheckSupply& s = input.supplies[i];
    out += fmt::format("{}: {} {}", s.description, valueText(s), CheckStatusName(statuses[i]));
    if (!s.forecast.empty()) out += ", " + s.forecast;
    out += "\n";
  }
  // The overall status is that of the worst supply.
  return {statuses[worst], out};
}

CheckInput InputFromReading(const snmpcollector::Reading& reading) {
  CheckInput input;
  for (const snmpcollector::SupplyReading& supply : reading.supplies) {
    // A reading taken directly has no days or forecast, so the day thresholds never apply.
    input.supplies.push_back({supply.supply.Description, supply.percent, supply.state, std::nullopt, ""});
  }
  for (const snmpcollector::CounterReading& counter : reading.counters) {
    if (counter.unit != "pages") continue;
    // An unnamed counter is labelled with its group and field.
    input.counters.push_back({counter.name.empty() ? counter.group + " " + counter.field : counter.name,
                              counter.value});
  }
  return input;
}

result::Result<CheckInput> InputFromServiceJson(const std::string& body) {
  // Passing false makes parse return a discarded value instead of throwing on bad input.
  nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return result::Error("the service's answer is not JSON");
  const auto up = json.find("up");
  if (up == json.end() || !up->is_boolean()) return result::Error("the service's answer has no \"up\"");
  if (!up->get<bool>()) {
    const std::string error = text(json, "error");
    return result::Error("the service cannot read the printer" + (error.empty() ? "" : ": " + error));
  }
  const auto reading = json.find("reading");
  if (reading == json.end() || !reading->is_object()) return result::Error("the service has no reading yet");
  // Maps an outlook entry's index to the entry; a later entry with the same index replaces an
  // earlier one.
  std::map<int64_t, const nlohmann::json*> outlook;
  if (auto found = json.find("supplyOutlook"); found != json.end() && found->is_array()) {
    for (const nlohmann::json& entry : *found) {
      if (std::optional<double> index = optionalNumber(entry, "index")) outlook[static_cast<int64_t>(*index)] = &entry;
    }
  }
  CheckInput input;
  if (auto supplies = reading->find("supplies"); supplies != reading->end() && supplies->is_array()) {
    int64_t index = 0;
    for (const nlohmann::json& s : *supplies) {
      ++index;  // the supplies come in table order, from row 1
      CheckSupply supply{text(s, "description"), optionalNumber(s, "percent"), stateNamed(text(s, "state")),
                         std::nullopt, ""};
      if (auto found = outlook.find(index); found != outlook.end()) {
        supply.days = optionalNumber(*found->second, "daysToEmpty");
        supply.forecast = text(*found->second, "forecast");
      }
      input.supplies.push_back(supply);
    }
  }
  if (auto counters = reading->find("counters"); counters != reading->end() && counters->is_array()) {
    for (const nlohmann::json& c : *counters) {
      std::optional<double> value = optionalNumber(c, "value");
      // Counters that are not pages, or lack a numeric value, are skipped.
      if (text(c, "unit") != "pages" || !value) continue;
      const std::string name = text(c, "name");
      input.counters.push_back({name.empty() ? text(c, "group") + " " + text(c, "field") : name, *value});
    }
  }
  return input;
}

CheckOptions RegisterCheckOptions(flags::FlagSet& set) {
  CheckOptions options;
  options.check = set.Bool("check", false, "check the printer as a monitoring plugin and exit with its status");
  options.warning = set.String("warning", "20", "with -check, the threshold `RANGE` of the percentage for WARNING (default 20, that is 20:); -critical gives the one for CRITICAL (10 is 10:)");
  options.warningDays = set.String("warning-days", "", "with -check and -service, the threshold `RANGE` of the days to empty for WARNING");
  options.criticalDays = set.String("critical-days", "", "with -check and -service, the threshold `RANGE` of the days to empty for CRITICAL");
  options.service = set.String("service", "", "with -check, ask the running service at `URL` (http://HOST:PORT) instead of the printer");
  return options;
}

int RunCheck(const Options& options, const CheckOptions& check, const flags::FlagSet& set, std::ostream& out,
             const command::Lookup& lookup, const Reader& reader, const Fetch& fetch) {
  const auto answer = [&out](const CheckOutcome& outcome) {
    out << outcome.text;
    out.flush();
    return outcome.status;
  };
  if (set.Args().size() != 1) return answer(unknown("give exactly one printer: -check HOST"));
  CheckThresholds thresholds;
  // The warning range comes from the check options, the critical one from the shared Options.
  const std::pair<const char*, const std::string*> given[] = {{"warning", check.warning},
                                                              {"critical", options.critical}};
  for (const auto& [name, value] : given) {
    std::optional<ThresholdRange> range = ParseThresholdRange(*value);
    if (!range) return answer(unknown(fmt::format("-{}: not a threshold range such as 20, 10:, ~:10, 10:20 or @10:20: \"{}\"", name, *value)));
    (std::string_view(name) == "warning" ? thresholds.warning : thresholds.critical) = *range;
  }
  const std::pair<const char*, const std::string*> days[] = {{"warning-days", check.warningDays},
                                                             {"critical-days", check.criticalDays}};
  for (const auto& [name, value] : days) {
    if (value->empty()) continue;
    // Day thresholds are rejected without -service, since only the service's answer carries
    // days-to-empty.
    if (check.service->empty()) return answer(unknown(fmt::format("-{} needs -service: the forecast comes from the service", name)));
    std::optional<ThresholdRange> range = ParseThresholdRange(*value);
    if (!range) return answer(unknown(fmt::format("-{}: not a threshold range such as 5, 5:, 3:10 or @0:5: \"{}\"", name, *value)));
    (std::string_view(name) == "warning-days" ? thresholds.warningDays : thresholds.criticalDays) = *range;
  }
  const std::string& host = set.Args().front();

  if (!check.service->empty()) {
    std::string base = *check.service;
    while (!base.empty() && base.back() == '/') base.pop_back();
    result::Result<std::string> body = fetch(base + "/api/v1/printers/" + host);
    if (!body) return answer(unknown("cannot ask the service: " + body.error().message()));
    result::Result<CheckInput> input = InputFromServiceJson(*body);
    if (!input) return answer(unknown(input.error().message()));
    return answer(Evaluate(*input, thresholds));
  }

  auto addresses = lookup(host);
  // A lookup that succeeds with no addresses is treated as an error.
  if (addresses && addresses->empty()) addresses = result::Error(fmt::format("lookup {}: no such host", host));
  if (!addresses) return answer(unknown(fmt::format("Error reading device: {}", addresses.error())));
  snmpcollector::DeviceConn conn;
  // Only the first address is read, with community public and a 10-second timeout.
  conn.DeviceIP = addresses->front();
  conn.Community = "public";
  conn.Timeout = std::chrono::seconds(10);
  const snmpcollector::SupplyThresholds states;
  result::Result<snmpcollector::Reading> reading =
      reader ? reader(conn, states) : snmpcollector::ReadDevice(conn, states);
  if (!reading) return answer(unknown(fmt::format("Error reading device: {}", reading.error())));
  return answer(Evaluate(InputFromReading(*reading), thresholds));
}

}  // namespace supply_exporter
