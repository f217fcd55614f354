/*
 * Checks the probe-query parser against a table of queries. Each query is either accepted with the
 * expected target or refused with the exact error message. The refusals cover a missing or
 * repeated target, an unknown parameter, bad or cut-off escapes, a decoded control byte, a
 * nameless parameter, and host texts with disallowed characters or a leading "-". A second test
 * checks that plain query parsing keeps its pairs in order and decodes them.
 */
#include "connector/exporter/query.h"

#include <gtest/gtest.h>

namespace exporter {
namespace {

TEST(Query, ProbeTargets) {
  struct Case {
    const char* query;
    const char* target;  // null: refused with error
    const char* error;
  };
  const Case cases[] = {
      {"target=127.0.5.1", "127.0.5.1", nullptr},
      {"target=printer-2.example", "printer-2.example", nullptr},
      {"target=%3A%3A1", "::1", nullptr},
      {"target=a&", "a", nullptr},
      {"", nullptr, "missing parameter \"target\""},
      {"target=", nullptr, "\"target\" is not a host name or address"},
      {"target=a&target=b", nullptr, "parameter \"target\" given more than once"},
      {"target=a&module=x", nullptr, "unknown parameter \"module\""},
      {"target=%zz", nullptr, "malformed query string: a \"%\" without two hex digits"},
      {"target=a%2", nullptr, "malformed query string: a \"%\" without two hex digits"},
      {"target=a%00b", nullptr, "malformed query string: a control character"},
      {"=x", nullptr, "malformed query string: a parameter without name"},
      {"target=a/b", nullptr, "\"target\" is not a host name or address"},
      {"target=-oProxy", nullptr, "\"target\" is not a host name or address"},
      {"target=%3Cscript%3E", nullptr, "\"target\" is not a host name or address"},
  };
  // An ASSERT inside the loop ends the whole test at the first failing case, with the query and
  // the error message printed.
  for (const Case& c : cases) {
    auto target = ParseProbeQuery(c.query);
    if (c.target != nullptr) {
      ASSERT_TRUE(target) << c.query << ": " << target.error().message();
      EXPECT_EQ(*target, c.target) << c.query;
    } else {
      ASSERT_FALSE(target) << c.query;
      EXPECT_EQ(target.error().message(), c.error) << c.query;
    }
  }
  // A text one byte over kMaxQueryBytes is refused, whatever it holds.
  EXPECT_FALSE(ParseQuery(std::string(kMaxQueryBytes + 1, 'a')));
}

TEST(Query, PairsKeepOrderAndDecode) {
  // "c" without "=" yields an empty value, "+" becomes a blank and "%41" is decoded.
  auto pairs = ParseQuery("a=1&b=two+words&c&d=%41");
  ASSERT_TRUE(pairs);
  EXPECT_EQ(*pairs, (std::vector<std::pair<std::string, std::string>>{
                        {"a", "1"}, {"b", "two words"}, {"c", ""}, {"d", "A"}}));
}

}  // namespace
}  // namespace exporter
