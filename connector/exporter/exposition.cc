/*
 * Renders printer statuses and the service's own figures as Prometheus text exposition. Each
 * metric family is a Family whose lines string collects samples. RenderExposition walks the
 * printers once and appends to every family as it goes, so within a family the printers keep their
 * input order. Only at the end does it write the families out, each with its HELP and TYPE header.
 * Label sets are built by copying a base set (target plus configured labels) and appending to it,
 * so every series of a printer starts with the same labels in the same order. Every label value
 * passes through EscapeLabelValue.
 */
#include "connector/exporter/exposition.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "connector/exporter/device_text.h"

namespace exporter {

namespace {

using snmpcollector::Reading;
using snmpcollector::SupplyReading;
using snmpcollector::SupplyState;

// Every supply gets one printer_supply_state series per entry here, in this order, and only the
// entry equal to its current state has the value 1. A state missing from this list would show as 0
// in every series.
constexpr SupplyState kAllStates[] = {SupplyState::kOk,      SupplyState::kLow,           SupplyState::kCritical,
                                      SupplyState::kEmpty,   SupplyState::kSomeRemaining, SupplyState::kUnknown,
                                      SupplyState::kUnlimited};

// One metric family: its header and its series lines.
struct Family {
  // Used both in the HELP and TYPE header and in front of every sample, so it is the metric name
  // itself.
  const char* name;
  const char* type;
  const char* help;
  // Sample lines, each ending in a line feed. When this is empty, RenderExposition leaves the
  // whole family out, header included.
  std::string lines;
};

// A label set under construction: name="value" pairs joined by commas.
class LabelSet {
 public:
  // Puts a comma before every pair after the first. Names are written as given and only values are
  // escaped. Returns *this so calls chain. Equal names are not merged, so adding the same name
  // twice writes two pairs.
  LabelSet& Add(std::string_view name, std::string_view value) {
    if (!text_.empty()) text_ += ',';
    text_ += name;
    text_ += "=\"";
    text_ += EscapeLabelValue(value);
    text_ += '"';
    return *this;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Writes name{labels} value, or name value when the set is empty, as in
// supply_exporter_readings_in_progress 3. The doubled braces are fmt's escape for literal braces.
void addSample(Family& family, const LabelSet& labels, double value) {
  if (labels.text().empty()) {
    family.lines += fmt::format("{} {}\n", family.name, FormatSampleValue(value));
  } else {
    family.lines += fmt::format("{}{{{}}} {}\n", family.name, labels.text(), FormatSampleValue(value));
  }
}

// Takes whole milliseconds since the epoch and divides by 1000, so anything below a millisecond is
// dropped. For example, 1797400213691 ms becomes 1797400213.691.
double unixSeconds(std::chrono::system_clock::time_point t) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count()) /
         1000;
}

// "TotalOutput" -> "total_output".
std::string snakeCase(std::string_view text) {
  std::string out;
  // Each uppercase ASCII letter becomes an underscore plus its lowercase form, except at position
  // 0. So "TotalOutput" becomes "total_output" and "Print" becomes "print". Consecutive capitals
  // each get their own underscore: "ABC" becomes "a_b_c". Spaces and existing underscores are
  // kept.
  for (size_t i = 0; i < text.size(); ++i) {
    // Reading the char as unsigned char keeps bytes above 127 valid arguments for std::isupper and
    // std::tolower.
    const unsigned char c = text[i];
    if (std::isupper(c)) {
      if (i > 0) out += '_';
      out += static_cast<char>(std::tolower(c));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The base label set of every series of a printer: target first, then the configured labels in the
// order printer.labels iterates.
LabelSet printerLabels(const TargetStatus& printer) {
  LabelSet labels;
  labels.Add("target", printer.target);
  for (const auto& [name, value] : printer.labels) labels.Add(name, value);
  return labels;
}

// Copies the printer's set and appends the supply's identifying labels. The index value is the
// decimal text of oidSupplyIndex.
LabelSet supplyLabels(const LabelSet& printer, const SupplyReading& supply) {
  LabelSet labels = printer;
  labels.Add("index", std::to_string(supply.supply.oidSupplyIndex))
      .Add("type", supply.supply.Type)
      .Add("colorant", supply.supply.Colorant)
      .Add("description", supply.supply.Description)
      .Add("class", supply.supply.Class);
  return labels;
}

}  // namespace

// Validates first, so the escaping loop sees only well-formed UTF-8. Multibyte sequences pass
// through byte by byte, since none of their bytes equal the three escaped ASCII characters. Other
// control characters, such as tab or carriage return, are copied unchanged.
std::string EscapeLabelValue(std::string_view value) {
  const std::string valid = ValidUtf8(value);
  std::string out;
  out.reserve(valid.size());
  for (char c : valid) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

// NaN and the infinities get the exposition's own spellings. Every other value uses fmt's default
// shortest round-trip form, so 6000.0 prints as 6000 and 0.73 as 0.73.
std::string FormatSampleValue(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  return fmt::format("{}", value);
}

std::string RenderExposition(const std::vector<TargetStatus>& printers, std::string_view version) {
  // Fourteen printer families are filled in one pass over the printers. The order they appear in
  // the output comes from the list at the end, not from the order in which samples were added.
  Family up{"printer_up", "gauge", "Whether the last reading of the printer succeeded.", {}};
  Family info{"printer_info", "gauge", "Identification of the printer; always 1.", {}};
  Family memory{"printer_memory_bytes", "gauge", "Memory of the printer.", {}};
  Family duration{"printer_sample_duration_seconds", "gauge", "How long the latest good reading took.", {}};
  Family last{"printer_last_sample_timestamp_seconds", "gauge", "When the supplies were last read.", {}};
  Family ratio{"printer_supply_level_ratio", "gauge",
               "Share of the supply left (for a container that fills up, the share still free).", {}};
  Family state{"printer_supply_state", "gauge", "State of the supply: 1 for the current state, 0 for the others.", {}};
  Family capacity{"printer_supply_capacity", "gauge", "Capacity of the supply as the printer reports it.", {}};
  Family level{"printer_supply_level", "gauge",
               "Level of the supply as the printer reports it; -1 unrestricted, -2 unknown, -3 some remaining.", {}};
  Family supply_info{"printer_supply_info", "gauge", "Part number and serial of the supply; always 1.", {}};
  Family events{"printer_supply_events_total", "counter", "Changes of the supply seen since the service started.",
                {}};
  Family replaced{"printer_supply_last_replaced_timestamp_seconds", "gauge", "When the supply was last replaced.", {}};
  Family pages{"printer_pages_total", "counter", "Page counters of the printer.", {}};
  Family counters{"printer_counter_total", "counter", "Other counters of the printer (sheets, jobs, vendor counters).",
                  {}};

  for (const TargetStatus& printer : printers) {
    const LabelSet base = printerLabels(printer);
    // Written for every printer, even one never read successfully, so a failing printer still
    // appears with 0.
    addSample(up, base, printer.up ? 1 : 0);
    // Without a reading nothing more is known about the printer. Its error text is not exported at
    // all.
    if (!printer.reading) continue;
    const Reading& reading = *printer.reading;
    LabelSet identity = base;
    // Missing model, serial and firmware become empty label values instead of dropping the label.
    // This keeps the label names of printer_info the same for every printer.
    identity.Add("definition", reading.definition)
        .Add("model", reading.info.model.value_or(""))
        .Add("serial", reading.info.serial.value_or(""))
        .Add("firmware", reading.info.firmware.value_or(""))
        .Add("sys_descr", reading.sysDescr);
    addSample(info, identity, 1);
    // Multiplies KiB by 1024 to give bytes: 512 KiB becomes 524288.
    if (reading.info.memoryKiB) addSample(memory, base, static_cast<double>(*reading.info.memoryKiB) * 1024);
    // count() is taken directly, so the value is in whatever unit sampleDuration counts in; the
    // test's 250 ms comes out as 0.25.
    addSample(duration, base, printer.sampleDuration.count());
    addSample(last, base, unixSeconds(reading.time));

    for (const SupplyReading& supply : reading.supplies) {
      const LabelSet labels = supplyLabels(base, supply);
      // Divides the percentage into a ratio, so 73 becomes 0.73. Supplies with no percentage get
      // no ratio series at all.
      if (supply.percent) addSample(ratio, labels, *supply.percent / 100);
      for (SupplyState s : kAllStates) {
        LabelSet with_state = labels;
        with_state.Add("state", snmpcollector::SupplyStateName(s));
        addSample(state, with_state, s == supply.state ? 1 : 0);
      }
      addSample(capacity, labels, static_cast<double>(supply.supply.Capacity));
      addSample(level, labels, static_cast<double>(supply.supply.Level));
      LabelSet part = labels;
      part.Add("part_number", supply.supply.PartNo)
          .Add("serial", supply.supply.Serial)
          .Add("manufacturer", supply.supply.Manufacturer);
      addSample(supply_info, part, 1);
      // History is keyed by oidSupplyIndex. A supply with no entry still reports both event
      // counters, taken from a default-constructed SupplyHistory.
      SupplyHistory history;
      if (auto found = printer.history.find(supply.supply.oidSupplyIndex); found != printer.history.end()) {
        history = found->second;
      }
      LabelSet changes = labels;
      // Change and replacement counts share one counter family and are told apart only by the kind
      // label.
      changes.Add("kind", "change");
      addSample(events, changes, static_cast<double>(history.changes));
      LabelSet replacements = labels;
      replacements.Add("kind", "replacement");
      addSample(events, replacements, static_cast<double>(history.replacements));
      // The replacement timestamp appears only once history holds a lastReplaced time.
      if (history.lastReplaced) addSample(replaced, labels, unixSeconds(*history.lastReplaced));
    }

    for (const snmpcollector::CounterReading& counter : reading.counters) {
      // Only unnamed counters whose unit is "pages" become page counters, with group and field
      // turned into snake_case labels. Everything else goes to printer_counter_total, including
      // named counters measured in pages.
      if (counter.name.empty() && counter.unit == "pages") {
        LabelSet labels = base;
        labels.Add("group", snakeCase(counter.group)).Add("kind", snakeCase(counter.field));
        addSample(pages, labels, counter.value);
      } else {
        LabelSet labels = base;
        // A counter's own name is kept verbatim, such as "Fuser Cycles". Only the field used in
        // its place is turned into snake_case.
        labels.Add("group", snakeCase(counter.group))
            .Add("counter", counter.name.empty() ? snakeCase(counter.field) : counter.name)
            .Add("unit", counter.unit);
        addSample(counters, labels, counter.value);
      }
    }
  }

  Family build{"supply_exporter_build_info", "gauge", "Version of the service; always 1.", {}};
  // An empty version is shown as "unknown", so the build series always has a non-empty label
  // value.
  addSample(build, LabelSet().Add("version", version.empty() ? "unknown" : version), 1);

  std::string out;
  // Families are written in this fixed order, and empty ones are skipped entirely. For example,
  // printer_pages_total disappears when no printer has page counters.
  for (const Family* family : {&up, &info, &memory, &duration, &last, &ratio, &state, &capacity, &level, &supply_info,
                               &events, &replaced, &pages, &counters, &build}) {
    if (family->lines.empty()) continue;
    out += fmt::format("# HELP {} {}\n# TYPE {} {}\n", family->name, family->help, family->name, family->type);
    out += family->lines;
  }
  return out;
}

// Every family here gets one sample, or two for readings, so all eight families are always
// written. The integer figures are passed on as doubles.
std::string RenderServiceExposition(const ServiceFigures& figures) {
  Family readings{"supply_exporter_readings_total", "counter", "Readings of printers taken, by result.", {}};
  addSample(readings, LabelSet().Add("result", "ok"), static_cast<double>(figures.readingsOk));
  addSample(readings, LabelSet().Add("result", "error"), static_cast<double>(figures.readingsFailed));
  Family under_way{"supply_exporter_readings_in_progress", "gauge", "Readings under way.", {}};
  addSample(under_way, LabelSet(), figures.readingsUnderWay);
  Family under_way_peak{"supply_exporter_readings_in_progress_peak", "gauge",
                        "The most readings under way at once since the service started.", {}};
  addSample(under_way_peak, LabelSet(), figures.readingsUnderWayPeak);
  Family workers{"supply_exporter_workers", "gauge", "Readings that may be under way at once.", {}};
  addSample(workers, LabelSet(), figures.workers);
  Family in_flight{"supply_exporter_snmp_requests_in_flight", "gauge", "SNMP requests sent and not yet answered.", {}};
  addSample(in_flight, LabelSet(), figures.requestsInFlight);
  Family in_flight_peak{"supply_exporter_snmp_requests_in_flight_peak", "gauge",
                        "The most SNMP requests in flight at once since the service started.", {}};
  addSample(in_flight_peak, LabelSet(), figures.requestsInFlightPeak);
  Family waiting{"supply_exporter_snmp_requests_waiting", "gauge",
                 "SNMP requests waiting for a free slot or for their printer's previous request.", {}};
  addSample(waiting, LabelSet(), figures.requestsWaiting);
  Family limit{"supply_exporter_snmp_requests_in_flight_limit", "gauge",
               "The most SNMP requests the service has in flight at once; 0 for no limit.", {}};
  addSample(limit, LabelSet(), figures.requestLimit);

  std::string out;
  for (const Family* family : {&readings, &under_way, &under_way_peak, &workers, &in_flight, &in_flight_peak,
                               &waiting, &limit}) {
    out += fmt::format("# HELP {} {}\n# TYPE {} {}\n", family->name, family->help, family->name, family->type);
    out += family->lines;
  }
  return out;
}

}  // namespace exporter
