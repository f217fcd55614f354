/*
 * Tests the parsing of table definitions and the fetching of their columns from a fake SNMP
 * device. NewTableDefs turns definition strings into a map from table id to column name and OID.
 * Fetch walks or bulk-reads every column through FakeSnmp and returns TableValues, which are read
 * back with GetColumn. The TablesTest fixture captures DEV log lines so tests can check which
 * bindings were skipped and why. The bulk tests pass one FetchState to several fetches to check
 * what carries over between them: walk_only, no_bulk and bulk_fits.
 */
#include "connector/snmpcollector/tables/tables.h"

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qxlog/qxlog.h"
#include "testing/fake_snmp.h"
#include "testing/log_capture.h"

namespace tables {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Points the process logger at a buffer at DEV level for one test.
class TablesTest : public ::testing::Test {
 protected:
  // The messages of the DEV lines written so far, without the position.
  std::vector<std::string> DevMessages() const {
    std::vector<std::string> messages;
    std::istringstream lines(log_.Text());
    std::string line;
    while (std::getline(lines, line)) {
      const std::string prefix = "DEV: ";
      const std::string src = " {\"src\":\"tables.cc:";
      // rfind takes the last occurrence of the source suffix, so a message that itself contains
      // that text still splits at the trailing position field.
      size_t at = line.rfind(src);
      // A line not shaped as "DEV: message {"src":"tables.cc:..."}" is kept with a "malformed
      // line:" mark rather than dropped, so a matcher on the messages fails and shows it.
      if (line.compare(0, prefix.size(), prefix) != 0 || at == std::string::npos || line.back() != '}') {
        messages.push_back("malformed line: " + line);
        continue;
      }
      // Keeps the text between the prefix and the suffix: for `DEV: x {"src":"tables.cc:12"}` the
      // prefix ends at 5 and the suffix starts at 6, giving "x".
      messages.push_back(line.substr(prefix.size(), at - prefix.size()));
    }
    return messages;
  }

  // Lives as long as the fixture, so the capture covers exactly one test.
  testing_support::LogCapture log_{qxlog::DEV};
};

using Defs = std::map<std::string, tableColOID>;

// The accepted forms show that keywords ignore case, white space may surround "=" and the tag, the
// id may hold blanks and OIDs need no leading dot. The rejected ones show that a definition needs
// at least two columns, OIDs of digits and dots only, a non-empty double-quoted id without a dot
// and nothing outside the tag but spaces, tabs and newlines.
TEST(NewTableDefs, AcceptsAndRejectsDefinitions) {
  struct Case {
    std::string definition;
    // With no expected map, NewTableDefs must fail and quote the definition exactly as given.
    std::optional<Defs> want;  // nothing: "illegal format"
  };
  const std::vector<Case> cases = {
      {R"(<table id="T"a={.1.3.6.1.2}b={.1.3.6.1.3}>)", Defs{{"T", {{"a", ".1.3.6.1.2"}, {"b", ".1.3.6.1.3"}}}}},
      // Padded names, as the built-in definitions write them.
      {R"(<table id="prtX"prtA={.1.3.6.1.2.1.43.11.1.1.3}prtB        ={.1.3.6.1.2.1.43.11.1.1.4}>)",
       Defs{{"prtX", {{"prtA", ".1.3.6.1.2.1.43.11.1.1.3"}, {"prtB", ".1.3.6.1.2.1.43.11.1.1.4"}}}}},
      // Keywords in capitals, blanks around every "=", an inner blank in the
      // id, an OID without its leading dot, a blank after the "=".
      {"  <TABLE\tID = \"my table\" MonoSimplex= {1.3.6.1.4.1.11.2} col-2 = {.1.3} >  \n",
       Defs{{"my table", {{"MonoSimplex", "1.3.6.1.4.1.11.2"}, {"col-2", ".1.3"}}}}},
      {R"(<Table Id="t " a={1}b={2}>)", Defs{{"t ", {{"a", "1"}, {"b", "2"}}}}},
      // A column bound twice keeps the later OID.
      {R"(<table id="T"a={.1}b={.2}a={.3}>)", Defs{{"T", {{"a", ".3"}, {"b", ".2"}}}}},
      {R"(<table id="T"a={.1.3.6.1.2}>)", std::nullopt},
      {R"(<table id="T"a={.1},b={.2}>)", std::nullopt},
      {R"(<table id="T"a={.1.3a}b={.2}>)", std::nullopt},
      {R"(<table id="T"a={}b={.2}>)", std::nullopt},
      {R"(<tableid="T"a={.1}b={.2}>)", std::nullopt},
      {R"(< table id="T"a={.1}b={.2}>)", std::nullopt},
      {R"(<table id=""a={.1}b={.2}>)", std::nullopt},
      {R"(<table id='T'a={.1}b={.2}>)", std::nullopt},
      {R"(<table id="T.1"a={.1}b={.2}>)", std::nullopt},
      {R"(<table id="T"a b={.1}c={.2}>)", std::nullopt},
      {R"(<table id="T"a={.1}b={.2}> x)", std::nullopt},
      {R"(x<table id="T"a={.1}b={.2}>)", std::nullopt},
      {R"(<table id="T"a={.1}b={.2})", std::nullopt},
      {"<table id=\"T\xc3\xa9\"a={.1}b={.2}>", std::nullopt},
      {"<table id=\"T\"a={.1}b={.2}>\v", std::nullopt},  // a vertical tab is not white space here
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("definition: " + c.definition);
    // Each definition is parsed alone, as a one-element list.
    auto defs = NewTableDefs({c.definition});
    if (c.want) {
      ASSERT_TRUE(defs) << defs.error().message();
      // The static_cast compares the result only as the plain map type it converts to.
      EXPECT_EQ(static_cast<const Defs&>(*defs), *c.want);
    } else {
      ASSERT_FALSE(defs);
      EXPECT_EQ(defs.error().message(), "illegal format: table='" + c.definition + "'");
    }
  }
}

// A repeated id replaces the whole earlier table rather than merging columns: T ends with x and y
// only, and no a or b.
TEST(NewTableDefs, LaterDefinitionOfAnIdWins) {
  auto defs = NewTableDefs({R"(<table id="T"a={.1}b={.2}>)", R"(<table id="U"c={.5}d={.6}>)",
                            R"(<table id="T"x={.3}y={.4}>)"});
  ASSERT_TRUE(defs) << defs.error().message();
  EXPECT_EQ(defs->size(), 2u);
  EXPECT_EQ(defs->at("T"), (tableColOID{{"x", ".3"}, {"y", ".4"}}));
  EXPECT_EQ(defs->at("U"), (tableColOID{{"c", ".5"}, {"d", ".6"}}));
}

// One bad definition gives no partial result, while an empty list is valid and yields an empty
// map.
TEST(NewTableDefs, OneIllegalDefinitionFailsAll) {
  const std::string bad = R"(<table id="U"c={.5}>)";
  auto defs = NewTableDefs({R"(<table id="T"a={.1}b={.2}>)", bad});
  ASSERT_FALSE(defs);
  EXPECT_EQ(defs.error().message(), "illegal format: table='" + bad + "'");

  auto none = NewTableDefs({});
  ASSERT_TRUE(none);
  EXPECT_THAT(*none, IsEmpty());
}

// A name may start with "-", white space including newline and tab may surround "=", and the lone
// "b" before "-x" is passed over. No two-column rule applies here: that check belongs to
// NewTableDefs.
TEST(SplitTableSelectors, TakesBindingsLeftToRight) {
  EXPECT_EQ(splitTableSelectors(" a={.1}  b -x = {2.3}c\n=\t{.4}"),
            (tableColOID{{"a", ".1"}, {"-x", "2.3"}, {"c", ".4"}}));
  // Text between bindings that is not a binding is passed over.
  EXPECT_EQ(splitTableSelectors("a={.1}, b={.2}"), (tableColOID{{"a", ".1"}, {"b", ".2"}}));
  // A repeated column keeps its later OID.
  EXPECT_EQ(splitTableSelectors("a={.1}a={.2}"), (tableColOID{{"a", ".2"}}));
  EXPECT_THAT(splitTableSelectors(""), IsEmpty());
}

// Builds a binding from its OID name, its type tag and the variant value the fake hands back.
snmp::SnmpVariable Var(std::string name, uint8_t type, snmp::Value value) {
  return snmp::SnmpVariable{std::move(name), type, std::move(value)};
}

// Integer and Counter32 become decimal text whichever variant alternative carries them, signed or
// unsigned. Even the lowest int64 under Counter32 is printed unchanged. Octet strings pass through
// byte for byte, including NUL, control bytes and 0xff, and an empty one stays an empty row. No
// DEV line is written.
TEST_F(TablesTest, ConvertsIntegersCountersAndStrings) {
  auto defs = NewTableDefs({R"(<table id="T"a={.1.9.1}b={.1.9.2}>)"});
  ASSERT_TRUE(defs);
  testing_support::FakeSnmp fake;
  // The rows of column a, in the order the walk returns them.
  fake.walk_answers[".1.9.1"] = {
      Var(".1.9.1.1", snmp::kInteger, int64_t{-2}),
      Var(".1.9.1.2", snmp::kCounter32, uint64_t{4000000000}),
      Var(".1.9.1.3", snmp::kOctetString, std::string(" Toner\n\t\0K\xff ", 11)),
      Var(".1.9.1.4", snmp::kInteger, uint64_t{7}),
      Var(".1.9.1.5", snmp::kCounter32, int64_t{-9223372036854775807 - 1}),
      Var(".1.9.1.6", snmp::kOctetString, std::string()),
  };
  fake.walk_answers[".1.9.2"] = {Var(".1.9.2.1", snmp::kInteger, int64_t{0})};
  auto values = defs->Fetch(fake, "192.0.2.7");
  ASSERT_TRUE(values) << values.error().message();
  auto a = values->GetColumn("T", "a");
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_THAT(*a, ElementsAre("-2", "4000000000", std::string(" Toner\n\t\0K\xff ", 11), "7",
                              "-9223372036854775808", ""));
  auto b = values->GetColumn("T", "b");
  ASSERT_TRUE(b);
  EXPECT_THAT(*b, ElementsAre("0"));
  EXPECT_THAT(DevMessages(), IsEmpty());
}

// Any type other than Integer, Counter32 or OctetString is skipped with a DEV line giving its tag
// in decimal. NoSuchObject and NoSuchInstance get a "No such OID" line instead. An Integer or
// Counter32 whose value is not a number is logged with its text, or <nil> for no value. Every case
// leaves Fetch successful.
TEST_F(TablesTest, SkipsAndLogsUnconvertedBindings) {
  struct Case {
    snmp::SnmpVariable binding;
    std::string message;
  };
  const std::vector<Case> cases = {
      {Var(".1.9.1.2", snmp::kGauge32, uint64_t{5}),
       "IP=192.0.2.7 OID=.1.9.1.2: Ignore unsupported PDU type: Ans1BER=66"},
      {Var(".1.9.1.2", snmp::kTimeTicks, int64_t{5}),
       "IP=192.0.2.7 OID=.1.9.1.2: Ignore unsupported PDU type: Ans1BER=67"},
      {Var(".1.9.1.2", snmp::kCounter64, uint64_t{5}),
       "IP=192.0.2.7 OID=.1.9.1.2: Ignore unsupported PDU type: Ans1BER=70"},
      {Var(".1.9.1.2", snmp::kNull, std::monostate{}),
       "IP=192.0.2.7 OID=.1.9.1.2: Ignore unsupported PDU type: Ans1BER=5"},
      {Var(".1.9.1.2", snmp::kObjectIdentifier, snmp::Text{".1.3.6"}),
       "IP=192.0.2.7 OID=.1.9.1.2: Ignore unsupported PDU type: Ans1BER=6"},
      {Var(".1.9.1.2", snmp::kIPAddress, snmp::Text{"10.0.0.1"}),
       "IP=192.0.2.7 OID=.1.9.1.2: Ignore unsupported PDU type: Ans1BER=64"},
      {Var(".1.9.1.2", snmp::kEndOfMibView, std::monostate{}),
       "IP=192.0.2.7 OID=.1.9.1.2: Ignore unsupported PDU type: Ans1BER=130"},
      {Var(".1.9.1.2", snmp::kNoSuchObject, std::monostate{}), "IP=192.0.2.7: No such OID: .1.9.1.2"},
      {Var(".1.9.1.2", snmp::kNoSuchInstance, std::monostate{}), "IP=192.0.2.7: No such OID: .1.9.1.2"},
      {Var(".1.9.1.2", snmp::kInteger, std::monostate{}),
       "IP=192.0.2.7 OID=.1.9.1.2: Ignore unsupported integer type: Ans1BER=2 val=<nil>"},
      {Var(".1.9.1.2", snmp::kCounter32, std::string("12")),
       "IP=192.0.2.7 OID=.1.9.1.2: Ignore unsupported integer type: Ans1BER=65 val=12"},
  };
  auto defs = NewTableDefs({R"(<table id="T"a={.1.9.1}b={.1.9.2}>)"});
  ASSERT_TRUE(defs);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Clearing per case keeps only that case's log lines for the final check.
    log_.Clear();
    testing_support::FakeSnmp fake;
    // Three rows whose middle one is skipped: the third moves up.
    fake.walk_answers[".1.9.1"] = {Var(".1.9.1.1", snmp::kInteger, int64_t{1}), c.binding,
                                   Var(".1.9.1.3", snmp::kOctetString, std::string("three"))};
    // Column b is given a row so that table T has data in both columns whatever case runs.
    fake.walk_answers[".1.9.2"] = {Var(".1.9.2.1", snmp::kInteger, int64_t{1})};
    auto values = defs->Fetch(fake, "192.0.2.7");
    ASSERT_TRUE(values) << values.error().message();
    auto a = values->GetColumn("T", "a");
    ASSERT_TRUE(a) << a.error().message();
    EXPECT_THAT(*a, ElementsAre("1", "three"));
    EXPECT_THAT(DevMessages(), ElementsAre(c.message));
  }
}

// A walk answering only NoSuchObject still produces the column, but empty. By contrast, a walk
// with no bindings at all leaves the column out, as the next test shows.
TEST_F(TablesTest, ColumnOfOnlyNoSuchObjectIsPresentAndEmpty) {
  auto defs = NewTableDefs({R"(<table id="T"a={.1.9.1}b={.1.9.2}>)"});
  ASSERT_TRUE(defs);
  testing_support::FakeSnmp fake;
  fake.walk_answers[".1.9.1"] = {Var(".1.9.1", snmp::kNoSuchObject, std::monostate{})};
  fake.walk_answers[".1.9.2"] = {Var(".1.9.2.1", snmp::kInteger, int64_t{3})};
  auto values = defs->Fetch(fake, "192.0.2.7");
  ASSERT_TRUE(values);
  auto a = values->GetColumn("T", "a");
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_THAT(*a, IsEmpty());
  EXPECT_THAT(DevMessages(), ElementsAre("IP=192.0.2.7: No such OID: .1.9.1"));
}

// A failed walk or one with no bindings leaves only that column out. The table's other columns
// stay and Fetch itself still succeeds.
TEST_F(TablesTest, FailedAndEmptyWalksLeaveTheColumnOut) {
  auto defs = NewTableDefs({R"(<table id="T"a={.1.9.1}b={1.9.2}c={.1.9.3}>)", R"(<table id="U"x={.1.8.1}y={.1.8.2}>)"});
  ASSERT_TRUE(defs);
  testing_support::FakeSnmp fake;
  fake.walk_failures[".1.9.1"] = result::Error("request timed out");
  // The key has no leading dot, as column b is written, so the walk uses the OID text exactly as
  // defined.
  fake.walk_answers["1.9.2"] = {};
  fake.walk_answers[".1.9.3"] = {Var(".1.9.3.1", snmp::kOctetString, std::string("ok"))};
  fake.walk_failures[".1.8.1"] = result::Error("request timed out");
  fake.walk_failures[".1.8.2"] = result::Error("last failure");
  auto values = defs->Fetch(fake, "192.0.2.7");
  ASSERT_TRUE(values) << values.error().message();

  for (const auto& [table, column] : std::vector<std::pair<std::string, std::string>>{
           {"T", "a"}, {"T", "b"}, {"U", "x"}, {"U", "y"}}) {
    auto missing = values->GetColumn(table, column);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "unknown column: " + column + " in table: " + table);
  }
  auto c = values->GetColumn("T", "c");
  ASSERT_TRUE(c);
  EXPECT_THAT(*c, ElementsAre("ok"));
  // Every defined table is present, even when none of its columns was read.
  EXPECT_EQ(values->size(), 2u);
  EXPECT_THAT(values->at("U"), IsEmpty());

  auto unknown = values->GetColumn("V", "a");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "unknown table: V");

  // The log follows the order of definitions and then of columns. Column c succeeds and logs
  // nothing.
  EXPECT_THAT(DevMessages(), ElementsAre("SNMP error: WalkAll(.1.9.1): request timed out",
                                         "IP=192.0.2.7 OID=1.9.2: Empty table column: table='T', col='b'",
                                         "SNMP error: WalkAll(.1.8.1): request timed out",
                                         "SNMP error: WalkAll(.1.8.2): last failure"));
}

// Each column is walked once with its OID as written, with or without the leading dot. The record
// under .12 belongs to no column and is never requested. Both records of type 4 come back as
// strings.
TEST_F(TablesTest, WalksEveryColumnOnceAsWritten) {
  auto defs = NewTableDefs({R"(<table id="T"a={1.3.6.1.2.1.43.11.1.1.6}b={.1.3.6.1.2.1.43.11.1.1.9}>)"});
  ASSERT_TRUE(defs);
  testing_support::FakeSnmp fake;
  fake.LoadSnmprecText(
      "1.3.6.1.2.1.43.11.1.1.6.1.1|4|Black Toner\n"
      "1.3.6.1.2.1.43.11.1.1.6.1.2|4x|4379616e20546f6e65720a\n"
      "1.3.6.1.2.1.43.11.1.1.9.1.1|2|-3\n"
      "1.3.6.1.2.1.43.11.1.1.9.1.2|2|45\n"
      "1.3.6.1.2.1.43.12.1.1.4.1.1|4|black\n");
  auto values = defs->Fetch(fake, "192.0.2.7");
  ASSERT_TRUE(values);
  auto a = values->GetColumn("T", "a");
  ASSERT_TRUE(a);
  EXPECT_THAT(*a, ElementsAre("Black Toner", "Cyan Toner\n"));
  auto b = values->GetColumn("T", "b");
  ASSERT_TRUE(b);
  EXPECT_THAT(*b, ElementsAre("-3", "45"));

  std::vector<std::string> walked;
  // Every recorded request must be a walk. Their OIDs are gathered in any order, since the test
  // does not fix the walk order.
  for (const auto& request : fake.Requests()) {
    ASSERT_EQ(request.kind, testing_support::FakeSnmp::Request::kWalk);
    walked.insert(walked.end(), request.oids.begin(), request.oids.end());
  }
  EXPECT_THAT(walked, ::testing::UnorderedElementsAre("1.3.6.1.2.1.43.11.1.1.6", ".1.3.6.1.2.1.43.11.1.1.9"));
}

// Two rows each for columns T.a, T.b and U.x. U.y (.5) has no records, so its column is absent
// from every result.
constexpr char kTwoTables[] =
    "1.3.6.1.2.1.43.11.1.1.6.1.1|4|Black Toner\n"
    "1.3.6.1.2.1.43.11.1.1.6.1.2|4|Cyan Toner\n"
    "1.3.6.1.2.1.43.11.1.1.9.1.1|2|-3\n"
    "1.3.6.1.2.1.43.11.1.1.9.1.2|2|45\n"
    "1.3.6.1.2.1.43.12.1.1.4.1.1|4|black\n"
    "1.3.6.1.2.1.43.12.1.1.4.1.2|4|cyan\n";
// Two tables of two columns each. The walk result over kTwoTables is the reference that every bulk
// fetch below must equal.
const std::vector<std::string> kTwoTableDefs = {
    R"(<table id="T"a={1.3.6.1.2.1.43.11.1.1.6}b={.1.3.6.1.2.1.43.11.1.1.9}>)",
    R"(<table id="U"x={.1.3.6.1.2.1.43.12.1.1.4}y={.1.3.6.1.2.1.43.12.1.1.5}>)"};

// Counts the recorded requests of one kind.
size_t CountKind(const testing_support::FakeSnmp& fake, testing_support::FakeSnmp::Request::Kind kind) {
  size_t n = 0;
  for (const auto& request : fake.Requests()) n += request.kind == kind ? 1 : 0;
  return n;
}

// With 24 repetitions, the two rows of each table fit in one GetBulk carrying all its columns, so
// there are two requests in all. Once the fake answers with v1 errors, the same state records
// no_bulk. The tables are then read with GetNext over their columns side by side, three requests
// for each of the two tables, and no walks at all.
TEST_F(TablesTest, BulkFetchEqualsTheWalksInOneRequestPerTable) {
  auto defs = NewTableDefs(kTwoTableDefs);
  ASSERT_TRUE(defs);
  testing_support::FakeSnmp fake;
  fake.LoadSnmprecText(kTwoTables);
  auto walked = defs->Fetch(fake, "192.0.2.7");
  ASSERT_TRUE(walked);
  fake.ClearRequests();

  FetchState state;
  auto bulk = defs->Fetch(fake, "192.0.2.7", {FetchMode::kBulk, 24, &state});
  ASSERT_TRUE(bulk);
  EXPECT_EQ(*bulk, *walked);
  // One GetBulk per table and nothing else.
  EXPECT_EQ(CountKind(fake, testing_support::FakeSnmp::Request::kGetBulk), 2u);
  EXPECT_EQ(fake.Requests().size(), 2u);
  // A successful bulk fetch marks nothing in the state.
  EXPECT_FALSE(state.walk_only);
  EXPECT_FALSE(state.no_bulk);

  // An SNMPv1 device: GetNext with the columns side by side, learnt once.
  fake.v1_errors = true;
  fake.ClearRequests();
  auto v1 = defs->Fetch(fake, "192.0.2.7", {FetchMode::kBulk, 24, &state});
  ASSERT_TRUE(v1);
  EXPECT_EQ(*v1, *walked);
  EXPECT_TRUE(state.no_bulk);
  EXPECT_EQ(CountKind(fake, testing_support::FakeSnmp::Request::kWalk), 0u);
  EXPECT_EQ(CountKind(fake, testing_support::FakeSnmp::Request::kGetNext), 3u + 3u);
}

// Timeout, tooBig, genErr and an unusable answer all make the first table's GetBulk give up and
// fall back to walks with equal values. walk_only is set, so the second table and the next fetch
// use walks only: 2 tables × 2 columns = 4 walks. For tooBig, repetitions halve 24→12→6→3→1, then
// columns drop from 2 to 1 before giving up.
TEST_F(TablesTest, BulkAnswersThatFailFallBackToWalksForTheDevice) {
  auto defs = NewTableDefs(kTwoTableDefs);
  ASSERT_TRUE(defs);
  snmp::SnmpResponse too_big;
  too_big.error_status = 1;
  snmp::SnmpResponse gen_err;
  gen_err.error_status = 5;
  gen_err.error_index = 1;
  snmp::SnmpResponse garbage;
  // 200 bindings all repeating one OID, far more than the 24 × 2 = 48 asked for.
  garbage.variables.assign(200, Var(".1.3.6.1.2.1.43.11.1.1.6.1.1", snmp::kOctetString, std::string("?")));
  struct Case {
    const char* name;
    std::optional<result::Error> failure;
    std::optional<snmp::SnmpResponse> answer;
    // Written as repetitions "x" columns, one entry per GetBulk.
    std::string bulk_requests;  // the GetBulk requests of the first table
  };
  const std::vector<Case> cases = {
      {"silence", result::Error("Timeout"), std::nullopt, "24x2"},
      // Asked for again smaller down to one row of one column, in vain.
      {"tooBig", std::nullopt, too_big, "24x2 12x2 6x2 3x2 1x2 1x1"},
      {"genErr", std::nullopt, gen_err, "24x2"},
      {"garbage", std::nullopt, garbage, "24x2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::FakeSnmp fake;
    fake.LoadSnmprecText(kTwoTables);
    auto walked = defs->Fetch(fake, "192.0.2.7");
    ASSERT_TRUE(walked);
    // The faults are set after the reference walk, so only the bulk path meets them.
    fake.bulk_failure = c.failure;
    fake.bulk_answer = c.answer;
    fake.ClearRequests();

    FetchState state;
    auto first = defs->Fetch(fake, "192.0.2.7", {FetchMode::kBulk, 24, &state});
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, *walked);
    EXPECT_TRUE(state.walk_only);
    // No size is remembered when no GetBulk answer succeeded, even after tooBig retries.
    EXPECT_FALSE(state.bulk_fits);
    // The first table's GetBulk failed; the second table went straight to walks.
    EXPECT_EQ(testing_support::DescribeBulkRequests(fake.Requests()), c.bulk_requests);

    // Remembered: the next fetch for the device sends no GetBulk.
    fake.ClearRequests();
    auto second = defs->Fetch(fake, "192.0.2.7", {FetchMode::kBulk, 24, &state});
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *walked);
    EXPECT_EQ(CountKind(fake, testing_support::FakeSnmp::Request::kGetBulk), 0u);
    EXPECT_EQ(CountKind(fake, testing_support::FakeSnmp::Request::kWalk), 4u);
  }
}

// The tables of kTwoTableDefs, each column rows long.
void LoadTables(testing_support::FakeSnmp& fake, int rows) {
  // Rows are indexed ".1.1" up to ".1.rows". row - 3 gives negative and zero integers for the
  // first rows.
  for (int row = 1; row <= rows; ++row) {
    const std::string index = ".1." + std::to_string(row);
    fake.SetString(".1.3.6.1.2.1.43.11.1.1.6" + index, "Toner " + std::to_string(row));
    fake.SetInteger(".1.3.6.1.2.1.43.11.1.1.9" + index, row - 3);
    fake.SetString(".1.3.6.1.2.1.43.12.1.1.4" + index, "colour " + std::to_string(row));
    fake.SetInteger(".1.3.6.1.2.1.43.12.1.1.5" + index, 2 * row);
  }
}

// The fake answers tooBig when an answer would exceed too_big_above bindings. With 30: 24×2 = 48
// is refused and 12×2 = 24 fits, and 12 repetitions then cover each table's 10 rows in one
// request, giving "12x2*2". With 1: it ends at 1x1, one request per row plus one past the end of
// each of 4 columns, 4 × 11 = 44.
TEST_F(TablesTest, TooBigAsksSmallerAndTheDeviceKeepsWhatFitted) {
  auto defs = NewTableDefs(kTwoTableDefs);
  ASSERT_TRUE(defs);
  struct Case {
    const char* name;
    // A "*k" suffix in the strings below marks k equal requests in a row.
    size_t too_big_above;  // bindings a GetBulk answer may hold; 0: any
    std::string first;     // the GetBulk requests of the first fetch, repetitions x columns
    std::optional<snmp::BulkSize> fits;
    std::string second;  // those of the next fetch
  };
  // No limit: one 24x2 GetBulk per table on both fetches, and nothing is remembered.
  const std::vector<Case> cases = {
      {"fits", 0, "24x2*2", std::nullopt, "24x2*2"},
      {"tooBig at 24 rows, 12 fit", 30, "24x2 12x2*2", snmp::BulkSize{12, 60}, "12x2*2"},
      {"tooBig down to one row, then fewer columns", 1, "24x2 12x2 6x2 3x2 1x2 1x1*44", snmp::BulkSize{1, 1}, "1x1*44"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::FakeSnmp fake;
    LoadTables(fake, 10);
    auto walked = defs->Fetch(fake, "192.0.2.7");
    ASSERT_TRUE(walked);
    ASSERT_EQ(walked->at("U").at("y").size(), 10u);
    fake.bulk_too_big_above = c.too_big_above;

    FetchState state;
    fake.ClearRequests();
    auto first = defs->Fetch(fake, "192.0.2.7", {FetchMode::kBulk, 24, &state});
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, *walked);
    EXPECT_EQ(testing_support::DescribeBulkRequests(fake.Requests()), c.first);
    EXPECT_EQ(fake.Requests().size(), CountKind(fake, testing_support::FakeSnmp::Request::kGetBulk));
    EXPECT_FALSE(state.walk_only);
    EXPECT_EQ(state.bulk_fits, c.fits);

    // The next fetch starts from what fitted: nothing is refused.
    fake.ClearRequests();
    auto second = defs->Fetch(fake, "192.0.2.7", {FetchMode::kBulk, 24, &state});
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *walked);
    EXPECT_EQ(testing_support::DescribeBulkRequests(fake.Requests()), c.second);
    EXPECT_EQ(fake.Requests().size(), CountKind(fake, testing_support::FakeSnmp::Request::kGetBulk));
    EXPECT_EQ(state.bulk_fits, c.fits);
  }

  // The smaller of the count asked for and the one that fitted is sent.
  testing_support::FakeSnmp fake;
  LoadTables(fake, 10);
  FetchState state;
  // A preset fitted size caps the count sent. Asking 5 sends 5, needing ceil((10 + 1) / 5) = 3
  // requests per table, so 6 in all. Asking 100 is cut to 12, one request per table.
  state.bulk_fits = snmp::BulkSize{12, 60};
  for (const auto& [asked, sent] : std::vector<std::pair<int, std::string>>{{5, "5x2*6"}, {100, "12x2*2"}}) {
    SCOPED_TRACE(asked);
    fake.ClearRequests();
    ASSERT_TRUE(defs->Fetch(fake, "192.0.2.7", {FetchMode::kBulk, asked, &state}));
    EXPECT_EQ(testing_support::DescribeBulkRequests(fake.Requests()), sent);
  }
}

// Any count gives the walk's values; only the number of requests changes. For example n = 50 needs
// ceil(121 / 50) = 3 per table, "50x2*6". n = -5 is sent as 1, giving "1x2*242". Without a fitted
// size, 1000 is sent unchanged, one per table.
TEST_F(TablesTest, AnyRepetitionCountGivesTheSameValues) {
  auto defs = NewTableDefs(kTwoTableDefs);
  ASSERT_TRUE(defs);
  testing_support::FakeSnmp fake;
  constexpr int kRows = 120;
  LoadTables(fake, kRows);
  auto walked = defs->Fetch(fake, "192.0.2.7");
  ASSERT_TRUE(walked);
  std::vector<int> counts = {-5, 0, 1000};
  for (int n = 1; n <= 100; ++n) counts.push_back(n);
  for (int n : counts) {
    SCOPED_TRACE(n);
    fake.ClearRequests();
    FetchState state;
    auto bulk = defs->Fetch(fake, "192.0.2.7", {FetchMode::kBulk, n, &state});
    ASSERT_TRUE(bulk);
    EXPECT_EQ(*bulk, *walked);
    // Below 1 counts as 1; every table ends with the answer that holds its
    // row 121.
    const int sent = std::max(n, 1);
    // Ceiling of (kRows + 1) / sent, written in integer arithmetic.
    const size_t per_table = static_cast<size_t>((kRows + 1 + sent - 1) / sent);
    EXPECT_EQ(testing_support::DescribeBulkRequests(fake.Requests()),
              std::to_string(sent) + "x2*" + std::to_string(2 * per_table));
    EXPECT_FALSE(state.walk_only);
    EXPECT_FALSE(state.bulk_fits);
  }
}

// When every request times out, Fetch still succeeds with empty tables. The device is not marked
// walk_only, so a silent device is not taken as one that refuses GetBulk.
TEST_F(TablesTest, ADeviceThatAnswersNothingIsNotMarkedAsWalkOnly) {
  auto defs = NewTableDefs(kTwoTableDefs);
  ASSERT_TRUE(defs);
  testing_support::FakeSnmp fake;
  fake.fail_every_request = result::Error("Timeout");
  FetchState state;
  auto values = defs->Fetch(fake, "192.0.2.7", {FetchMode::kBulk, 24, &state});
  ASSERT_TRUE(values);
  EXPECT_THAT(values->at("T"), IsEmpty());
  EXPECT_FALSE(state.walk_only);
}

// The fake returns the same answer for every GetBulk. Column a ends at the binding outside its OID
// (.7). Column b's rows arrive with 1.2 before 1.1, so b alone is dropped with a DEV line. Neither
// a failure to walk nor walk_only is recorded.
TEST_F(TablesTest, BulkColumnWithNamesOutOfOrderIsLeftOutAndLogged) {
  auto defs = NewTableDefs({R"(<table id="T"a={.1.3.6.1.2.1.43.11.1.1.6}b={.1.3.6.1.2.1.43.11.1.1.9}>)"});
  ASSERT_TRUE(defs);
  testing_support::FakeSnmp fake;
  snmp::SnmpResponse answer;
  answer.variables = {Var(".1.3.6.1.2.1.43.11.1.1.6.1.1", snmp::kOctetString, std::string("Black")),
                      Var(".1.3.6.1.2.1.43.11.1.1.9.1.2", snmp::kInteger, int64_t{4}),
                      Var(".1.3.6.1.2.1.43.11.1.1.7", snmp::kInteger, int64_t{0}),
                      Var(".1.3.6.1.2.1.43.11.1.1.9.1.1", snmp::kInteger, int64_t{3})};
  fake.bulk_answer = answer;
  FetchState state;
  auto values = defs->Fetch(fake, "192.0.2.7", {FetchMode::kBulk, 24, &state});
  ASSERT_TRUE(values);
  EXPECT_THAT(*values->GetColumn("T", "a"), ElementsAre("Black"));
  EXPECT_FALSE(values->GetColumn("T", "b"));
  EXPECT_FALSE(state.walk_only);
  EXPECT_THAT(DevMessages(), ::testing::Contains("SNMP error: walk of column .1.3.6.1.2.1.43.11.1.1.9: OID not "
                                                 "increasing: .1.3.6.1.2.1.43.11.1.1.9.1.1 (requested "
                                                 ".1.3.6.1.2.1.43.11.1.1.9.1.2)"));
}

// With no tables, Fetch sends no request at all, so the failing fake is never reached. Any lookup
// then reports the table as unknown.
TEST_F(TablesTest, FetchWithoutTablesIsEmpty) {
  auto defs = NewTableDefs({});
  ASSERT_TRUE(defs);
  testing_support::FakeSnmp fake;
  fake.fail_every_request = result::Error("unreachable");
  auto values = defs->Fetch(fake, "192.0.2.7");
  ASSERT_TRUE(values);
  EXPECT_THAT(*values, IsEmpty());
  auto column = values->GetColumn("prtMarkerSuppliesTable", "prtMarkerSuppliesLevel");
  ASSERT_FALSE(column);
  EXPECT_EQ(column.error().message(), "unknown table: prtMarkerSuppliesTable");
  EXPECT_TRUE(fake.Requests().empty());
}

// Changing the returned vector leaves the stored column unchanged.
TEST(GetColumn, ReturnsACopy) {
  TableValues values;
  values["T"]["a"] = {"1", "2"};
  auto first = values.GetColumn("T", "a");
  ASSERT_TRUE(first);
  first->push_back("3");
  auto second = values.GetColumn("T", "a");
  ASSERT_TRUE(second);
  EXPECT_THAT(*second, ElementsAre("1", "2"));
}

}  // namespace
}  // namespace tables
