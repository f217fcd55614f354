/*
 * Builds the HTML status page from a list of printer statuses. RenderStatusPage orders the
 * printers with PrinterUrgency and renders each as a table row through renderPrinter.
 * renderPrinter orders that printer's supplies by supplyUrgency and renders each one through
 * renderSupply. Both orders rest on stateRank, so a change there moves printers and supplies
 * alike. Every string from a device, the configuration or the options passes through EscapeHtml
 * before it reaches the markup, while fragments that are already escaped (the extra text,
 * OutlookHtml) go in as they are; no state is kept between calls.
 */
#include "connector/exporter/status_page.h"

#include <algorithm>
#include <cctype>
#include <string>

#include <fmt/format.h>

#include "connector/exporter/device_text.h"
#include "utils/timeutils/timeutils.h"

namespace exporter {

namespace {

using snmpcollector::SupplyReading;
using snmpcollector::SupplyState;

// Lower is worse: empty, critical, low, unknown, some remaining, ok, unlimited.
int stateRank(SupplyState state) {
  // The ranks are one apart, and supplyUrgency multiplies them by 1000, so the state outweighs any
  // percentage from 0 to 100.
  switch (state) {
    case SupplyState::kEmpty: return 0;
    case SupplyState::kCritical: return 1;
    case SupplyState::kLow: return 2;
    case SupplyState::kUnknown: return 3;
    case SupplyState::kSomeRemaining: return 4;
    case SupplyState::kOk: return 5;
    case SupplyState::kUnlimited: return 6;
  }
  // Reached only for a value outside the listed enumerators; such a value sorts together with
  // unknown.
  return 3;
}

// A supply's place, worst first: state, then the share left.
double supplyUrgency(const SupplyReading& supply) {
  // Example: a low supply at 15% gives 2*1000+15 = 2015. A supply with no percentage counts as
  // 100, so an ok supply without a percentage sorts after ok supplies that have one.
  return stateRank(supply.state) * 1000 + supply.percent.value_or(100);
}

// Only the haystack is lowered, so the needle must already be lower case, as every name in
// kColours is.
bool contains(const std::string& haystack, const char* needle) {
  std::string lower = haystack;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find(needle) != std::string::npos;
}

// The bar's colour from the colorant name, or the description when the
// printer names no colorant; grey for the rest (drums, fusers, waste).
const char* barColour(const SupplyReading& supply) {
  static constexpr std::pair<const char*, const char*> kColours[] = {
      {"black", "#222222"}, {"cyan", "#00a0d0"}, {"magenta", "#d0208f"}, {"yellow", "#e8c800"},
      {"red", "#d03020"},   {"green", "#20a040"}, {"blue", "#2040d0"},    {"orange", "#f08020"}};
  // The colorant is tried against every colour before the description is tried, so a colorant
  // naming one colour wins over a description naming another; within one text the first match in
  // kColours order wins.
  for (const std::string* text : {&supply.supply.Colorant, &supply.supply.Description}) {
    for (const auto& [name, colour] : kColours) {
      if (contains(*text, name)) return colour;
    }
  }
  return "#8a8a8a";
}

// The CSS class that colours the label through the .bad and .warn rules: bad for empty and
// critical, warn for low, fine for every other state.
const char* stateClass(SupplyState state) {
  switch (state) {
    case SupplyState::kEmpty:
    case SupplyState::kCritical: return "bad";
    case SupplyState::kLow: return "warn";
    default: return "fine";
  }
}

// Escaped here because every caller puts the result straight into markup.
std::string formatTime(std::chrono::system_clock::time_point t) {
  return EscapeHtml(timeutils::FormatISOTime(t));
}

// Kept inline so the page loads nothing from elsewhere; .bad and .warn key off stateClass, and
// .down keys off the row class from renderPrinter.
constexpr const char* kStyle = R"(
body{font:14px/1.4 system-ui,sans-serif;margin:1.5em;color:#222;background:#fafafa}
h1{font-size:1.4em;margin:0 0 .2em}
.meta{color:#666;margin-bottom:1em}
table{border-collapse:collapse;width:100%}
th,td{text-align:left;vertical-align:top;padding:.5em;border-bottom:1px solid #ddd}
.printer .name{font-weight:600}
.printer .descr{color:#666;font-size:.9em;word-break:break-all}
.down td{background:#fff0f0}
.error{color:#b00020}
.supply{display:grid;grid-template-columns:16em 12em 1fr;gap:.6em;align-items:center;margin:.15em 0}
.bar{height:1em;background:#e4e4e4;border:1px solid #ccc;position:relative}
.fill{height:100%}
.bad .label{color:#b00020;font-weight:600}
.warn .label{color:#a06000;font-weight:600}
.extra{color:#666;font-size:.9em}
)";

std::string renderSupply(const SupplyReading& supply, const TargetStatus& printer) {
  // Clamped to 0..100 so an out-of-range reading cannot draw past the bar; a supply with no
  // percentage gets an empty bar.
  const double width = supply.percent ? std::clamp(*supply.percent, 0.0, 100.0) : 0;
  std::string label = supply.percent ? fmt::format("{:.0f}%", *supply.percent) : "";
  const std::string state = snmpcollector::SupplyStateName(supply.state);
  // Label examples: 15% and low gives "15% low", 80% and ok gives "80%", and no percentage gives
  // the state name alone, such as "someRemaining".
  if (!supply.percent) {
    label = state;
  } else if (supply.state != SupplyState::kOk) {
    label += " " + state;
  }
  // extra is assembled only from pieces that are already escaped, so it goes into the markup
  // unescaped; " · " is added only between pieces that are present.
  std::string extra;
  if (!supply.supply.PartNo.empty()) extra += "part " + EscapeHtml(supply.supply.PartNo);
  // The replacement time comes from the printer's history entry for this supply's index, and only
  // when that entry has one.
  if (auto found = printer.history.find(supply.supply.oidSupplyIndex);
      found != printer.history.end() && found->second.lastReplaced) {
    if (!extra.empty()) extra += " · ";
    extra += "replaced " + formatTime(*found->second.lastReplaced);
  }
  if (auto found = printer.outlook.find(supply.supply.oidSupplyIndex); found != printer.outlook.end()) {
    if (!extra.empty()) extra += " · ";
    extra += OutlookHtml(found->second);
  }
  // The label appears twice, escaped both times: as the bar's tooltip and as visible text.
  return fmt::format(
      "<div class=\"supply {}\"><span class=\"desc\">{}</span>"
      "<div class=\"bar\" title=\"{}\"><div class=\"fill\" style=\"width:{:.1f}%;background:{}\"></div></div>"
      "<span><span class=\"label\">{}</span> <span class=\"extra\">{}</span></span></div>\n",
      stateClass(supply.state), EscapeHtml(supply.supply.Description), EscapeHtml(label), width, barColour(supply),
      EscapeHtml(label), extra);
}

std::string renderPrinter(const TargetStatus& printer) {
  std::string name = EscapeHtml(printer.target);
  std::string labels;
  for (const auto& [key, value] : printer.labels) {
    labels += fmt::format("<div class=\"extra\">{}: {}</div>", EscapeHtml(key), EscapeHtml(value));
  }
  std::string descr;
  std::string supplies;
  // Without a reading, the row carries only the name, the labels and the status.
  if (printer.reading) {
    const snmpcollector::Reading& reading = *printer.reading;
    // Uses the model from the device info when there is one, and hrDeviceDescr otherwise.
    const std::string model = reading.info.model.value_or(reading.hrDeviceDescr);
    descr = fmt::format("<div class=\"descr\">{}</div><div class=\"descr\">{}</div>", EscapeHtml(model),
                        EscapeHtml(reading.sysDescr));
    // Sorts pointers so the reading itself is untouched; stable_sort keeps the device's order
    // among supplies of equal urgency.
    std::vector<const SupplyReading*> sorted;
    for (const SupplyReading& supply : reading.supplies) sorted.push_back(&supply);
    std::stable_sort(sorted.begin(), sorted.end(), [](const SupplyReading* a, const SupplyReading* b) {
      return supplyUrgency(*a) < supplyUrgency(*b);
    });
    for (const SupplyReading* supply : sorted) supplies += renderSupply(*supply, printer);
    // Overwrites the loop's empty result with a note, so a printer that reports no supplies still
    // shows something.
    if (reading.supplies.empty()) supplies = "<div class=\"extra\">no supplies reported</div>\n";
  }
  std::string status;
  // A down printer shows its error (or "no reading yet" when the error is empty) and the time of
  // the reading it still holds (or "never"). An up printer without a reading gets no status line.
  if (!printer.up) {
    status = fmt::format("<div class=\"error\">unreachable: {}</div><div class=\"extra\">last good reading: {}</div>\n",
                         EscapeHtml(printer.error.empty() ? "no reading yet" : printer.error),
                         printer.reading ? formatTime(printer.reading->time) : "never");
  } else if (printer.reading) {
    status = fmt::format("<div class=\"extra\">read {}</div>\n", formatTime(printer.reading->time));
  }
  // The " down" suffix gives the row the .down class that tints it.
  return fmt::format("<tr class=\"printer{}\"><td><div class=\"name\">{}</div>{}{}</td><td>{}{}</td></tr>\n",
                     printer.up ? "" : " down", name, labels, descr, status, supplies);
}

}  // namespace

// After ValidUtf8, escaping byte by byte works on multi-byte text because the five escaped
// characters are ASCII and never occur inside a UTF-8 sequence.
std::string EscapeHtml(std::string_view text) {
  const std::string valid = ValidUtf8(text);
  std::string out;
  // Only a lower bound, since each escape adds bytes.
  out.reserve(valid.size());
  for (char c : valid) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

double PrinterUrgency(const TargetStatus& printer) {
  // -1 puts unreachable printers ahead of reachable ones whose supplies have non-negative
  // percentages.
  if (!printer.up) return -1;
  // A reachable printer with no reading or no supplies keeps 1e9 and sorts last.
  double worst = 1e9;
  if (printer.reading) {
    for (const SupplyReading& supply : printer.reading->supplies) worst = std::min(worst, supplyUrgency(supply));
  }
  return worst;
}

std::string RenderStatusPage(const std::vector<TargetStatus>& printers, const StatusPageOptions& options) {
  std::vector<const TargetStatus*> sorted;
  for (const TargetStatus& printer : printers) sorted.push_back(&printer);
  // Stable, so printers of equal urgency, such as all the unreachable ones at -1, keep their input
  // order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const TargetStatus* a, const TargetStatus* b) {
    return PrinterUrgency(*a) < PrinterUrgency(*b);
  });
  size_t down = 0;
  // Counted over the input; the result does not depend on the sort.
  for (const TargetStatus& printer : printers) down += printer.up ? 0 : 1;

  std::string rows;
  for (const TargetStatus* printer : sorted) rows += renderPrinter(*printer);
  // An empty list gets a placeholder row instead of an empty table body.
  if (printers.empty()) rows = "<tr><td colspan=\"2\">No printers are configured.</td></tr>\n";
  // refreshSeconds goes into the meta refresh tag. The metrics and JSON links are relative, so
  // they resolve against the page's own path. The version and its separator are left out when the
  // version is empty.
  return fmt::format(
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"refresh\" content=\"{}\">"
      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
      "<title>Printer supplies</title><style>{}</style></head>\n<body>\n"
      "<h1>Printer supplies</h1>\n"
      "<div class=\"meta\">{} printers, {} unreachable · {} · <a href=\"metrics\">metrics</a> · "
      "<a href=\"api/v1/printers\">JSON</a>{}</div>\n"
      "<table><thead><tr><th>Printer</th><th>Supplies</th></tr></thead><tbody>\n{}</tbody></table>\n"
      "</body></html>\n",
      options.refreshSeconds, kStyle, printers.size(), down, formatTime(options.now),
      options.version.empty() ? "" : " · version " + EscapeHtml(options.version), rows);
}

}  // namespace exporter
