/*
 * Turns the from and to parameters of a printer-history request into a time range, and renders a
 * stored history as one compact JSON document. ParseTimeParameter sends each text either to a
 * strict RFC 3339 reader or to a plain unix-seconds reader. ParseHistoryQuery applies it to each
 * query pair and fills in the defaults. RenderHistoryJson writes the readings, with their supplies
 * and counters, and then the cartridges into ordered JSON. No state is shared, and every function
 * works only on its arguments.
 */
#include "connector/exporter/history_json.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "utils/timeutils/timeutils.h"

namespace exporter {

namespace {

using Clock = std::chrono::system_clock;

// The clock counts nanoseconds in 64 bits, up to the year 2262: later times
// are refused rather than wrapped.
constexpr int kLastYear = 2200;
constexpr double kLastSecond = 7289654400;  // 2201-01-01T00:00:00Z

// Reads exactly count digits at text[at...] into out.
bool digits(std::string_view text, size_t at, size_t count, int* out) {
  // The bound is checked first, so a short text is refused before any character past its end is
  // read.
  if (at + count > text.size()) return false;
  *out = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    *out = *out * 10 + (text[i] - '0');
  }
  return true;
}

// Each field sits at a fixed offset, so a single-digit month or hour is refused; size >= 20 makes
// sure text[19] exists for the fraction or zone test below.
std::optional<Clock::time_point> parseRfc3339(std::string_view text) {
  int year, month, day, hour, minute, second;
  if (!digits(text, 0, 4, &year) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, &month) ||
      text[7] != '-' || !digits(text, 8, 2, &day) || (text[10] != 'T' && text[10] != 't') ||
      !digits(text, 11, 2, &hour) || text[13] != ':' || !digits(text, 14, 2, &minute) || text[16] != ':' ||
      !digits(text, 17, 2, &second)) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
  // date.ok() refuses a day past the month's end, such as February 30. A second of 60 passes and
  // is simply added, so 10:20:60 lands on 10:21:00.
  if (!date.ok() || year < 1970 || year > kLastYear || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  size_t at = 19;
  std::chrono::nanoseconds fraction{0};
  if (text[at] == '.') {
    size_t end = at + 1;
    // The first fraction digit is worth 10^8 ns, so ".25" adds 200000000 + 50000000 ns. After nine
    // digits the scale reaches 0, so further digits are accepted but add nothing.
    int64_t scale = 100000000;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
      fraction += std::chrono::nanoseconds((text[end] - '0') * scale);
      scale /= 10;
      ++end;
    }
    // A dot with no digit after it, as in "30.Z", is refused.
    if (end == at + 1) return std::nullopt;
    at = end;
  }
  std::chrono::minutes offset{0};
  // The Z branch is empty because the offset stays zero; the zone letter must be the very last
  // character.
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z') && at + 1 == text.size()) {
  } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-') && text[at + 3] == ':') {
    int oh, om;
    if (!digits(text, at + 1, 2, &oh) || !digits(text, at + 4, 2, &om) || oh > 23 || om > 59) return std::nullopt;
    // The offset is subtracted below to reach UTC: "+01:30" gives 90 minutes, so 10:20:30+01:30
    // becomes 08:50:30Z.
    offset = std::chrono::minutes(oh * 60 + om) * (text[at] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  const auto t = std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
                 std::chrono::seconds(second) - offset;
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(t.time_since_epoch() + fraction));
}

nlohmann::ordered_json optionalNumber(const std::optional<double>& value) {
  // An absent value becomes JSON null rather than being left out, so each key appears in every
  // object.
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::optional<Clock::time_point> ParseTimeParameter(std::string_view text) {
  // Only texts with a dash and at least 20 characters go to the RFC 3339 reader. Texts such as
  // "-5" or "2026-12-16" fall through to the number reader and fail there.
  if (text.find('-') != std::string_view::npos && text.size() >= 20) return parseRfc3339(text);
  double seconds = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed);
  // from_chars in fixed format stops at an exponent, so "17974e5" leaves text unread and is
  // refused. !(seconds >= 0) also catches a parsed NaN, and the upper bound catches infinity.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(seconds >= 0) ||
      seconds >= kLastSecond) {
    return std::nullopt;
  }
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
}

result::Result<HistoryRange> ParseHistoryQuery(const std::vector<std::pair<std::string, std::string>>& query,
                                               Clock::time_point now) {
  std::optional<Clock::time_point> from, to;
  for (const auto& [name, value] : query) {
    // The first unknown name ends the parse. A repeated from or to is allowed, and the later value
    // wins.
    if (name != "from" && name != "to") return result::Error(fmt::format("unknown parameter \"{}\"", name));
    std::optional<Clock::time_point> t = ParseTimeParameter(value);
    if (!t) {
      return result::Error(
          fmt::format("{}: not a time such as 2026-12-16T10:20:30Z or 1797416430: \"{}\"", name, value));
    }
    (name == "from" ? from : to) = t;
  }
  HistoryRange range;
  range.to = to.value_or(now);
  // With no parameters the range is the day ending at now; with only to, it is the day ending at
  // to.
  range.from = from.value_or(range.to - std::chrono::hours(24));
  // Equal from and to pass and give an empty range.
  if (range.from > range.to) return result::Error("from is after to");
  return range;
}

std::string RenderHistoryJson(const std::string& target, const HistoryRange& range,
                              const history::PrinterHistory& history) {
  // ordered_json keeps keys in insertion order, which fixes the key order of the document.
  nlohmann::ordered_json json;
  json["target"] = target;
  json["from"] = timeutils::FormatISOTime(range.from);
  json["to"] = timeutils::FormatISOTime(range.to);
  json["truncated"] = history.truncated;
  nlohmann::ordered_json readings = nlohmann::ordered_json::array();
  for (const history::StoredReading& r : history.readings) {
    nlohmann::ordered_json reading;
    reading["time"] = timeutils::FormatISOTime(r.time);
    reading["pages"] = optionalNumber(r.pages);
    nlohmann::ordered_json supplies = nlohmann::ordered_json::array();
    for (const history::SupplySample& s : r.supplies) {
      supplies.push_back({{"index", s.index},
                          {"description", s.description},
                          {"type", s.type},
                          {"colorant", s.colorant},
                          {"capacity", s.capacity},
                          {"level", s.level},
                          {"percent", optionalNumber(s.percent)}});
    }
    reading["supplies"] = supplies;
    nlohmann::ordered_json counters = nlohmann::ordered_json::array();
    for (const snmpcollector::CounterReading& c : r.counters) {
      counters.push_back(
          {{"group", c.group}, {"field", c.field}, {"name", c.name}, {"unit", c.unit}, {"value", c.value}});
    }
    reading["counters"] = counters;
    readings.push_back(reading);
  }
  json["readings"] = readings;
  nlohmann::ordered_json cartridges = nlohmann::ordered_json::array();
  // The removed time stays null for a cartridge still in the printer.
  for (const history::Cartridge& c : history.cartridges) {
    cartridges.push_back(
        {{"index", c.supplyIndex},
         {"description", c.description},
         {"partNo", c.partNo},
         {"serial", c.serial},
         {"since", timeutils::FormatISOTime(c.started)},
         {"reason", c.reason},
         {"removed", c.removed ? nlohmann::ordered_json(timeutils::FormatISOTime(*c.removed)) : nullptr},
         {"pagesPrinted", optionalNumber(c.pagesPrinted)},
         {"leftPercent", optionalNumber(c.percentAtRemoval)}});
  }
  json["cartridges"] = cartridges;
  // The output is compact because of indent -1, and ASCII is not forced. Invalid UTF-8 in device
  // strings is replaced, so dump does not throw.
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace exporter
