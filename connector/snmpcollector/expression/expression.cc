/*
 * Recognises the parts of a counter expression using three RE2 patterns, each compiled once on
 * first use, plus small hand-written scanners. One pattern finds and splits scalar references.
 * Selectors are located by counting brackets, split by a second pattern, and their conditions are
 * split at top-level commas. The token pattern is used here only to spot an expression that is a
 * lone {OID}.
 */
#include "connector/snmpcollector/expression/expression.h"

namespace expression {

const RE2& ScalarReferencePattern() {
  static const RE2 pattern(
      R"re({\s*(?:([\w]*)(\(*)\s*)*([\d.]+(?:\s*,\s*";")*)(?:\s*(\)*)*)(?:\s*\|\s*(-?\d+))?\s*})re");
  return pattern;
}

const RE2& SelectorPattern() {
  static const RE2 pattern(R"re(([^/]+)\s*/\s*(.*?[^\\])\s*/\s*([^/|\s]+)\s*([/|]*)\s*([^|\s]*)\s*(\|)*)re");
  return pattern;
}

const RE2& TokenPattern() {
  static const RE2 pattern(R"re(^\s*{\s*([.\d]+)\s*}\s*$|\s*([-+*/<>(){}[\]=,|])\s*|^\s*|\s*$)re");
  return pattern;
}

bool IsScalarReference(std::string_view text) { return RE2::FullMatch(text, ScalarReferencePattern()); }

std::optional<ScalarReference> ParseScalarReference(std::string_view text) {
  ScalarReference reference;
  std::string parentheses;
  if (!RE2::FullMatch(text, ScalarReferencePattern(), &reference.function, &parentheses, &reference.argument, nullptr,
                      &reference.default_value)) {
    return std::nullopt;
  }
  // The function-name group also takes the leading digits of an OID written
  // without its leading dot; those belong to the OID.
  if (parentheses.empty() && reference.function.find_first_not_of("0123456789") == std::string::npos) {
    reference.argument = reference.function + reference.argument;
    reference.function.clear();
  }
  // Stops at the first character that is not a digit or dot, so ".1.2,\";\"" gives ".1.2"; when
  // there is no such character, npos keeps the whole argument.
  reference.oid = reference.argument.substr(0, reference.argument.find_first_not_of("0123456789."));
  return reference;
}

std::vector<std::string> FindScalarReferences(std::string_view expression) {
  std::vector<std::string> found;
  re2::StringPiece match;
  size_t position = 0;
  while (position <= expression.size()) {
    if (!ScalarReferencePattern().Match(expression, position, expression.size(), RE2::UNANCHORED, &match, 1)) break;
    found.emplace_back(match.data(), match.size());
    // Resume just past the match; the empty-match bump keeps the loop from stalling.
    position = static_cast<size_t>(match.data() - expression.data()) + match.size();
    if (match.empty()) ++position;
  }
  return found;
}

std::optional<std::string> PlainScalarOid(std::string_view expression) {
  std::string oid;
  // FullMatch of "   " or "" succeeds through the blank start and end alternatives without setting
  // group 1, hence the empty check.
  if (!RE2::FullMatch(expression, TokenPattern(), &oid) || oid.empty()) return std::nullopt;
  return oid;
}

std::vector<std::string> FindSelectors(std::string_view expression) {
  std::vector<std::string> found;
  size_t start = 0;
  int depth = 0;
  for (size_t i = 0; i < expression.size(); ++i) {
    char c = expression[i];
    // Escapes count only inside brackets; a stray ']' at depth 0 is ignored, and an unclosed '['
    // yields nothing.
    if (depth > 0 && c == '\\') {
      ++i;
      continue;
    }
    if (c == '[') {
      // Only the outermost pair records text; nested brackets just change the depth.
      if (depth++ == 0) start = i + 1;
    } else if (c == ']' && depth > 0) {
      if (--depth == 0) found.emplace_back(expression.substr(start, i - start));
    }
  }
  return found;
}

std::optional<Selector> SplitSelector(std::string_view inner) {
  re2::StringPiece groups[7];
  if (!SelectorPattern().Match(inner, 0, inner.size(), RE2::UNANCHORED, groups, 7)) return std::nullopt;
  Selector selector;
  selector.table_id = std::string(groups[1].data(), groups[1].size());
  selector.conditions = std::string(groups[2].data(), groups[2].size());
  selector.column = std::string(groups[3].data(), groups[3].size());
  selector.separator = std::string(groups[4].data(), groups[4].size());
  selector.default_value = std::string(groups[5].data(), groups[5].size());
  // The match is unanchored, so "T/I=1/V | 0 | 1" matches only up to the second bar and whole is
  // false.
  selector.whole = groups[0].data() == inner.data() && groups[0].size() == inner.size();
  return selector;
}

std::optional<std::vector<Condition>> SplitConditions(std::string_view conditions) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  int depth = 0;
  for (size_t i = 0; i < conditions.size(); ++i) {
    char c = conditions[i];
    if (c == '\\') {
      ++i;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && depth > 0) {
      --depth;
    } else if (c == ',' && depth == 0) {
      parts.push_back(conditions.substr(start, i - start));
      start = i + 1;
    }
  }
  // A trailing comma or empty input leaves an empty last part, which the check below rejects for
  // lacking '='.
  parts.push_back(conditions.substr(start));

  std::vector<Condition> split;
  for (std::string_view part : parts) {
    // Only the first '=' splits, so a value may hold more of them.
    size_t equals = part.find('=');
    if (equals == std::string_view::npos || equals == 0) return std::nullopt;
    split.push_back({std::string(part.substr(0, equals)), std::string(part.substr(equals + 1))});
  }
  return split;
}

}  // namespace expression
