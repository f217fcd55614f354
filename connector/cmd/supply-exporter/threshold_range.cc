/*
 * Parses threshold ranges and tests values against them. ParseThresholdRange strips an optional
 * "@", splits at the first colon and fills a ThresholdRange whose Alerts checks a value against
 * inclusive bounds, either of which may be open. Every number goes through number, which takes
 * only plain decimals.
 */
#include "connector/cmd/supply-exporter/threshold_range.h"

#include <charconv>

namespace supply_exporter {

namespace {

// from_chars in fixed format takes no exponent, leading blank or "+", and end must reach the last
// character, so trailing text fails too. For example, "1e2" stops at "e" and is refused.
std::optional<double> number(std::string_view text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

bool ThresholdRange::Alerts(double value) const {
  // Both bounds are inclusive: with "10:20", 20 is within and quiet, while "@10:20" alerts on it.
  const bool within = (startInfinite || value >= start) && (endInfinite || value <= end);
  return inside ? within : !within;
}

std::optional<ThresholdRange> ParseThresholdRange(std::string_view text) {
  ThresholdRange range;
  std::string_view rest = text;
  if (!rest.empty() && rest.front() == '@') {
    range.inside = true;
    rest.remove_prefix(1);
  }
  const size_t colon = rest.find(':');
  if (colon == std::string_view::npos) {
    // A bare number is the floor.
    std::optional<double> floor = number(rest);
    // A bare number after "@", as in "@10", is refused. "7.5" becomes a floor of 7.5, open above,
    // and is written as "7.5:".
    if (!floor || range.inside) return std::nullopt;
    range.start = *floor;
    range.endInfinite = true;
    range.text = std::string(rest) + ":";
    return range;
  }
  const std::string_view start = rest.substr(0, colon);
  // Only the first colon splits, so "1:2:3" leaves "2:3" as the end, which number refuses. An
  // empty start keeps 0, so ":20" runs from 0 to 20.
  const std::string_view end = rest.substr(colon + 1);
  if (start == "~") {
    range.startInfinite = true;
  } else if (!start.empty()) {
    std::optional<double> value = number(start);
    if (!value) return std::nullopt;
    range.start = *value;
  }
  if (end.empty()) {
    range.endInfinite = true;
  } else {
    std::optional<double> value = number(end);
    if (!value) return std::nullopt;
    range.end = *value;
  }
  // The order of the ends is checked only when both are finite, so "20:10" is refused.
  if (!range.startInfinite && !range.endInfinite && range.start > range.end) return std::nullopt;
  range.text = std::string(text);
  return range;
}

}  // namespace supply_exporter
