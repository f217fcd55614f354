// The subtree walk shared by every session, driven through an in-memory
// session whose GetNext answers can be scripted per requested OID.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fake_snmp.h"
#include "utils/snmp/snmp.h"

namespace snmp {
namespace {

using testing::HasSubstr;

// Answers a GetNext of a scripted OID with the scripted response, and
// everything else from its objects; every request is recorded.
class ScriptedNext : public testing_support::FakeSnmp {
 public:
  // Keyed by the one OID a GetNext asks for. The stored response or error is returned in place of
  // the recorded answer. A GetNext that asks for several OIDs at once always gets the recorded
  // answer, because the lookup at 129 is made only for single-OID requests.
  std::map<std::string, result::Result<SnmpResponse>> next_answers;
  // When set, every Get returns this error in place of the recorded value.
  std::optional<result::Error> get_failure;

  result::Result<SnmpResponse> Get(const std::vector<std::string>& oids) override {
    // The base call runs first even when its answer is thrown away. The request is therefore
    // recorded as any other, and Requests() still shows the Get that the scripted failure
    // replaced.
    auto plain = FakeSnmp::Get(oids);
    if (get_failure) return *get_failure;
    return plain;
  }
  result::Result<SnmpResponse> GetNext(const std::vector<std::string>& oids) override {
    // As in Get, the base answers first so that the request is recorded. Only then may a scripted
    // answer replace what the base returned.
    auto plain = FakeSnmp::GetNext(oids);
    if (oids.size() == 1) {
      if (auto it = next_answers.find(oids[0]); it != next_answers.end()) return it->second;
    }
    return plain;
  }
};

// Rows are in increasing OID order. There are system objects for the mib-2 walks and three rows of
// the column kColumn names. A row of a later column (.9) lies just past those three, so a column
// walk ends on a name beyond its subtree. One enterprise object comes last, so a walk of
// .1.3.6.1.4.1 reaches the end of the view.
constexpr char kRecording[] =
    "1.3.6.1.2.1.1.1.0|4|printer\n"
    "1.3.6.1.2.1.1.3.0|67|100\n"
    "1.3.6.1.2.1.43.11.1.1.6.1.1|4|Black\n"
    "1.3.6.1.2.1.43.11.1.1.6.1.2|4|Cyan\n"
    "1.3.6.1.2.1.43.11.1.1.6.1.3|4|Magenta\n"
    "1.3.6.1.2.1.43.11.1.1.9.1.1|2|-3\n"
    "1.3.6.1.4.1.11.2.3.9.4.2.1.1.1.1.0|4|hp\n";

// Carries the leading dot that walked names come back with, although the recording's lines have
// none.
const std::string kColumn = ".1.3.6.1.2.1.43.11.1.1.6.1";

// error_status 0 means the answer carries no error.
SnmpResponse Answer(std::vector<SnmpVariable> variables, int error_status = 0) {
  return SnmpResponse{std::move(variables), error_status};
}

// Keeps only the names, for cases where only which variables were kept and their order matter.
std::vector<std::string> Names(const std::vector<SnmpVariable>& variables) {
  std::vector<std::string> names;
  for (const auto& v : variables) names.push_back(v.name);
  return names;
}

// Covers how the root is normalised (empty or "." becomes .1.3.6.1.2.1, and a missing leading dot
// is added) and every way a walk ends without error. first_request checks that the first GetNext
// asks for the normalised root.
TEST(Walk, EndsNormallyAndNormalisesTheRoot) {
  struct Case {
    std::string name;
    std::string root;
    std::map<std::string, result::Result<SnmpResponse>> next_answers;
    std::vector<std::string> expected;
    std::string first_request;
  };
  // Every recorded object except the enterprise one. Its OID lies outside .1.3.6.1.2.1, so the
  // mib-2 walk stops on it without keeping it.
  const std::vector<std::string> mib2 = {".1.3.6.1.2.1.1.1.0", ".1.3.6.1.2.1.1.3.0", kColumn + ".1", kColumn + ".2",
                                         kColumn + ".3", ".1.3.6.1.2.1.43.11.1.1.9.1.1"};
  const std::vector<std::string> column = {kColumn + ".1", kColumn + ".2", kColumn + ".3"};
  // Each scripted case ends the walk at its own point. For example, in noSuchObject the GetNext of
  // row .2 answers .3 as noSuchObject, so .1 and .2 are kept and the exception is dropped. For
  // endOfMibView, the answer to the GetNext of .1 ends the walk, so only .1 is kept. With error
  // status noSuchName in the answer to the GetNext of .1, the walk still succeeds with what it
  // had.
  const std::vector<Case> cases = {
      {"empty root means mib-2", "", {}, mib2, ".1.3.6.1.2.1"},
      {"a lone dot means mib-2", ".", {}, mib2, ".1.3.6.1.2.1"},
      {"a leading dot is added", "1.3.6.1.2.1.43.11.1.1.6", {}, column, ".1.3.6.1.2.1.43.11.1.1.6"},
      {"ends beyond the subtree", kColumn, {}, column, kColumn},
      {"ends at the end of the MIB view", ".1.3.6.1.4.1", {}, {".1.3.6.1.4.1.11.2.3.9.4.2.1.1.1.1.0"}, ".1.3.6.1.4.1"},
      {"ends at noSuchObject",
       kColumn,
       {{kColumn + ".2", Answer({{kColumn + ".3", kNoSuchObject, {}}})}},
       {kColumn + ".1", kColumn + ".2"},
       kColumn},
      {"ends at noSuchInstance",
       kColumn,
       {{kColumn + ".2", Answer({{kColumn + ".3", kNoSuchInstance, {}}})}},
       {kColumn + ".1", kColumn + ".2"},
       kColumn},
      {"ends at endOfMibView",
       kColumn,
       {{kColumn + ".1", Answer({{kColumn + ".1", kEndOfMibView, {}}})}},
       {kColumn + ".1"},
       kColumn},
      {"ends at an empty answer", kColumn, {{kColumn + ".2", Answer({})}}, {kColumn + ".1", kColumn + ".2"}, kColumn},
      {"ends at noSuchName",
       kColumn,
       {{kColumn + ".1", Answer({{kColumn + ".1", kNull, {}}}, kErrorStatusNoSuchName)}},
       {kColumn + ".1"},
       kColumn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedNext session;
    // The recording is loaded before the scripted answers are set. The scripted answers replace
    // responses but do not add objects.
    session.LoadSnmprecText(kRecording);
    session.next_answers = c.next_answers;
    auto walked = Walk(session, c.root);
    ASSERT_TRUE(walked) << walked.error().message();
    EXPECT_EQ(Names(*walked), c.expected);
    auto requests = session.Requests();
    // Guards the index into requests below.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].kind, testing_support::FakeSnmp::Request::kGetNext);
    EXPECT_EQ(requests[0].oids, std::vector<std::string>{c.first_request});
  }
}

TEST(Walk, KeepsValuesInTheOrderReceived) {
  ScriptedNext session;
  session.LoadSnmprecText(kRecording);
  // This root spans both column .6 and the .9 row. The expected vector therefore mixes octet
  // strings and an integer, in the order the device gave them.
  auto walked = Walk(session, ".1.3.6.1.2.1.43.11");
  ASSERT_TRUE(walked) << walked.error().message();
  EXPECT_EQ(*walked, (std::vector<SnmpVariable>{{kColumn + ".1", kOctetString, std::string("Black")},
                                                {kColumn + ".2", kOctetString, std::string("Cyan")},
                                                {kColumn + ".3", kOctetString, std::string("Magenta")},
                                                {".1.3.6.1.2.1.43.11.1.1.9.1.1", kInteger, int64_t{-3}}}));
}

// When the first GetNext already answers outside the root, the walk treats the root as a leaf. It
// then returns what a Get of that root returns, including a noSuchInstance for an object the
// device lacks. The name comes back with a leading dot even when the root was given without one.
TEST(Walk, TakesARootOutsideItsOwnAnswerForALeaf) {
  struct Case {
    std::string root;
    std::vector<SnmpVariable> expected;
  };
  const std::vector<Case> cases = {
      {".1.3.6.1.2.1.1.1.0", {{".1.3.6.1.2.1.1.1.0", kOctetString, std::string("printer")}}},
      {"1.3.6.1.2.1.1.3.0", {{".1.3.6.1.2.1.1.3.0", kTimeTicks, int64_t{100}}}},
      // A missing leaf answers as the Get answers it.
      {".1.3.6.1.2.1.1.2.0", {{".1.3.6.1.2.1.1.2.0", kNoSuchInstance, {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    ScriptedNext session;
    session.LoadSnmprecText(kRecording);
    auto walked = Walk(session, c.root);
    ASSERT_TRUE(walked) << walked.error().message();
    EXPECT_EQ(*walked, c.expected);
    auto requests = session.Requests();
    // Exactly two requests: the GetNext whose answer fell outside the root, then the Get of the
    // leaf.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].kind, testing_support::FakeSnmp::Request::kGet);
    EXPECT_EQ(requests[1].oids, std::vector<std::string>{c.expected[0].name});
  }

  // Only the very first variable makes a leaf: later ones beyond the
  // subtree end the walk.
  ScriptedNext session;
  session.LoadSnmprecText(kRecording);
  // The first answer, .9.1.1, lies inside this root, and the next, the enterprise object, lies
  // beyond it. The walk therefore ends normally with one variable and never sends a Get.
  auto walked = Walk(session, ".1.3.6.1.2.1.43.11.1.1.9");
  ASSERT_TRUE(walked) << walked.error().message();
  EXPECT_EQ(Names(*walked), std::vector<std::string>{".1.3.6.1.2.1.43.11.1.1.9.1.1"});
  for (const auto& request : session.Requests()) EXPECT_EQ(request.kind, testing_support::FakeSnmp::Request::kGetNext);
}

// Each case scripts one bad answer in the middle of a walk of kColumn. The error only has to
// contain the named OID or text: the repeated or lower OID, the OID whose GetNext got two
// bindings, or the request's own error.
TEST(Walk, FailsWhenTheDeviceDoesNotAdvanceOrTheRequestFails) {
  struct Case {
    std::string name;
    std::map<std::string, result::Result<SnmpResponse>> next_answers;
    std::string named;  // what the error must name
  };
  const std::vector<Case> cases = {
      {"the requested OID again",
       {{kColumn + ".2", Answer({{kColumn + ".2", kOctetString, std::string("Cyan")}})}},
       kColumn + ".2"},
      {"a lower OID",
       {{kColumn + ".3", Answer({{kColumn + ".1", kOctetString, std::string("Black")}})}},
       kColumn + ".1"},
      {"each binding twice",
       {{kColumn + ".1", Answer({{kColumn + ".2", kOctetString, std::string("Cyan")},
                                 {kColumn + ".2", kOctetString, std::string("Cyan")}})}},
       kColumn + ".1"},
      {"a second binding beyond the first",
       {{kColumn + ".1", Answer({{kColumn + ".2", kOctetString, std::string("Cyan")},
                                 {kColumn + ".3", kOctetString, std::string("Magenta")}})}},
       kColumn + ".1"},
      {"the request fails", {{kColumn + ".2", result::Error("Timeout")}}, "Timeout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedNext session;
    session.LoadSnmprecText(kRecording);
    session.next_answers = c.next_answers;
    // The recorded rows lead the walk up to the scripted request, such as the GetNext of row .2 in
    // the first case.
    auto walked = Walk(session, kColumn);
    ASSERT_FALSE(walked);
    EXPECT_THAT(walked.error().message(), HasSubstr(c.named));
  }

  // The Get of a leaf fails.
  ScriptedNext session;
  session.LoadSnmprecText(kRecording);
  session.get_failure = result::Error("Timeout");
  auto walked = Walk(session, ".1.3.6.1.2.1.1.1.0");
  ASSERT_FALSE(walked);
  // The Get's error passes through unchanged, so exact equality is checked here, not a substring.
  EXPECT_EQ(walked.error().message(), "Timeout");
}

}  // namespace
}  // namespace snmp

namespace snmp {
namespace {

// Two columns of a table side by side, a third with a single row and a
// fourth the device lacks (its root is asked for with Get, as Walk does).
constexpr char kTable[] =
    "1.3.6.1.2.1.43.11.1.1.5.1.1|2|3\n"
    "1.3.6.1.2.1.43.11.1.1.5.1.2|2|3\n"
    "1.3.6.1.2.1.43.11.1.1.5.1.3|2|4\n"
    "1.3.6.1.2.1.43.11.1.1.6.1.1|4|Black Toner\n"
    "1.3.6.1.2.1.43.11.1.1.6.1.2|4|Cyan Toner\n"
    "1.3.6.1.2.1.43.11.1.1.6.1.3|4|Drum\n"
    "1.3.6.1.2.1.43.12.1.1.4.1.1|4|black\n"
    "1.3.6.1.2.1.43.14.1.1.1.1|2|9\n";

// The third root lacks its leading dot, so WalkColumns must normalise as Walk does. The fourth
// column is absent from kTable: the device answers beyond it with the .14 object.
const std::vector<std::string> kColumns = {".1.3.6.1.2.1.43.11.1.1.5", ".1.3.6.1.2.1.43.11.1.1.6",
                                           "1.3.6.1.2.1.43.12.1.1.4", ".1.3.6.1.2.1.43.13.1.1.2"};

// Each column's own Walk is the reference. Requests are cleared afterwards so that only
// WalkColumns' traffic is counted. With 24 repetitions all three rows come in one GetBulk. With 1
// or 2 repetitions, follow-up requests must resume each column where it stopped.
TEST(WalkColumns, GivesWhatWalkGivesForEveryColumn) {
  struct Case {
    const char* name;
    ColumnRequests requests;
    int max_repetitions;
    bool v1;
  };
  const std::vector<Case> cases = {
      {"bulk, all rows in one answer", ColumnRequests::kGetBulk, 24, false},
      {"bulk, one row an answer", ColumnRequests::kGetBulk, 1, false},
      {"bulk, two rows an answer", ColumnRequests::kGetBulk, 2, false},
      {"getnext side by side", ColumnRequests::kGetNext, 24, false},
      {"getnext side by side, SNMPv1 errors", ColumnRequests::kGetNext, 24, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::FakeSnmp fake;
    fake.LoadSnmprecText(kTable);
    // Per the last test of this block, a session with v1_errors set does not support GetBulk. That
    // is why this case uses only GetNext.
    fake.v1_errors = c.v1;
    std::vector<result::Result<std::vector<SnmpVariable>>> want;
    for (const std::string& root : kColumns) want.push_back(Walk(fake, root));
    fake.ClearRequests();

    // Two levels of result. The outer one fails the whole walk; each inner one carries one
    // column's outcome.
    auto got = WalkColumns(fake, kColumns, c.requests, c.max_repetitions);
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_EQ(got->size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(kColumns[i]);
      // Success is compared first, and only then the contents.
      ASSERT_EQ(bool((*got)[i]), bool(want[i]));
      EXPECT_EQ(*(*got)[i], *want[i]);
    }
    // Never a request per row and column: the columns travel together.
    for (const auto& request : fake.Requests()) {
      // A Get is allowed: it asks for the root of the column the device lacks, as Walk does.
      if (request.kind == testing_support::FakeSnmp::Request::kGet) continue;
      EXPECT_EQ(request.kind, c.requests == ColumnRequests::kGetBulk ? testing_support::FakeSnmp::Request::kGetBulk
                                                                     : testing_support::FakeSnmp::Request::kGetNext);
    }
    if (c.requests == ColumnRequests::kGetBulk && c.max_repetitions == 24) {
      // One GetBulk for the whole table and one Get for the missing column.
      EXPECT_EQ(fake.Requests().size(), 2u);
    }
  }
}

// A name that does not increase within its column fails only that column. The message names the
// offending OID and the one it answers. In "decreasing", .1.1 follows .1.2, so the error reads
// .1.1 (requested .1.2): the previous name in a column counts as the request for its next
// repetition.
TEST(WalkColumns, NamesThatDoNotIncreaseEndTheirColumnWithAnError) {
  const std::string column = ".1.3.6.1.2.1.43.11.1.1.9";
  struct Case {
    const char* name;
    std::vector<std::string> names;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"duplicated",
       {column + ".1.1", column + ".1.1"},
       "OID not increasing: .1.3.6.1.2.1.43.11.1.1.9.1.1 (requested .1.3.6.1.2.1.43.11.1.1.9.1.1)"},
      {"decreasing",
       {column + ".1.2", column + ".1.1"},
       "OID not increasing: .1.3.6.1.2.1.43.11.1.1.9.1.1 (requested .1.3.6.1.2.1.43.11.1.1.9.1.2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::FakeSnmp fake;
    fake.LoadSnmprecText(kTable);
    SnmpResponse answer;
    // Side by side with a column that is fine: only the bad one fails.
    for (size_t row = 0; row < c.names.size(); ++row) {
      // Rows .1.1 and .1.2 of the first column, so that column stays increasing.
      answer.variables.push_back({kColumns[0] + ".1." + std::to_string(row + 1), kInteger, int64_t{1}});
      answer.variables.push_back({c.names[row], kInteger, int64_t{5}});
    }
    // One binding per column, both beyond their subtrees, so each column reaches its end inside
    // this one answer.
    answer.variables.push_back({".1.3.6.1.2.1.43.12", kInteger, int64_t{1}});
    answer.variables.push_back({".1.3.6.1.2.1.43.12", kInteger, int64_t{1}});
    // Every GetBulk gets this answer, whatever it asks for.
    fake.bulk_answer = answer;
    auto got = WalkColumns(fake, {kColumns[0], column}, ColumnRequests::kGetBulk, 24);
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_TRUE((*got)[0]);
    EXPECT_EQ((*got)[0]->size(), 2u);
    ASSERT_FALSE((*got)[1]);
    EXPECT_EQ((*got)[1].error().message(), c.error);
  }
}

// Unlike a bad name, these answers fail the whole walk, not one column. In "more than asked", 2
// repetitions of 1 column ask for at most 2 bindings, and the answer has 3. The messages name the
// first column of the request.
TEST(WalkColumns, AnswersThatCannotBeUsedFailTheWholeWalk) {
  struct Case {
    const char* name;
    std::optional<result::Error> failure;
    std::optional<SnmpResponse> answer;
    std::string error;
  };
  SnmpResponse too_big;
  too_big.error_status = 1;
  SnmpResponse empty;
  SnmpResponse too_many;
  too_many.variables.assign(3, {".1.3.6.1.2.1.43.11.1.1.5.1.1", kInteger, int64_t{1}});
  const std::vector<Case> cases = {
      {"silence", result::Error("Timeout"), std::nullopt, "Timeout"},
      {"tooBig", std::nullopt, too_big, "error status 1 in the answer for .1.3.6.1.2.1.43.11.1.1.5"},
      {"no variable", std::nullopt, empty, "no variable in the answer for .1.3.6.1.2.1.43.11.1.1.5"},
      {"more than asked", std::nullopt, too_many,
       "more variables than requested: 3 in the answer for .1.3.6.1.2.1.43.11.1.1.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::FakeSnmp fake;
    fake.LoadSnmprecText(kTable);
    fake.bulk_failure = c.failure;
    fake.bulk_answer = c.answer;
    auto got = WalkColumns(fake, {kColumns[0]}, ColumnRequests::kGetBulk, 2);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.error);
  }
}

TEST(WalkColumns, StopsAColumnBeyondTheWalkLimit) {
  testing_support::FakeSnmp fake;
  // kMaxWalkVariables plus one rows, so the first column passes the limit by one.
  for (size_t i = 1; i <= kMaxWalkVariables + 1; ++i) fake.SetInteger(".1.3.6.1.4.1.99.1." + std::to_string(i), 1);
  fake.SetInteger(".1.3.6.1.4.1.99.2.1", 1);
  auto got = WalkColumns(fake, {".1.3.6.1.4.1.99.1", ".1.3.6.1.4.1.99.2"}, ColumnRequests::kGetBulk, 50);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_FALSE((*got)[0]);
  // The limit appears in the message as 10000, so this check also pins kMaxWalkVariables to that
  // value.
  EXPECT_EQ((*got)[0].error().message(), "walk of .1.3.6.1.4.1.99.1 stopped: more than 10000 variables in the subtree");
  ASSERT_TRUE((*got)[1]);
  // The over-long neighbour does not disturb this column: its one row is kept.
  EXPECT_EQ((*got)[1]->size(), 1u);
}

TEST(WalkColumns, SessionsWithoutGetBulkSayTheyCannot) {
  testing_support::FakeSnmp fake;
  fake.v1_errors = true;
  // Nothing is loaded, and none is needed: the refusal comes before any request, as the empty
  // request list shows.
  auto got = WalkColumns(fake, kColumns, ColumnRequests::kGetBulk, 24);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), kGetBulkUnsupported);
  EXPECT_TRUE(fake.Requests().empty());
}

}  // namespace
}  // namespace snmp

namespace snmp {
namespace {

// Four columns of 30 rows each and an object after them.
const std::vector<std::string> kWideColumns = {".1.3.6.1.2.1.43.11.1.1.5", ".1.3.6.1.2.1.43.11.1.1.6",
                                               ".1.3.6.1.2.1.43.11.1.1.8", ".1.3.6.1.2.1.43.11.1.1.9"};

// 30 rows in each of four columns, 120 variables in all. The values differ by column, so a row
// placed in the wrong column would show. The .43.12 object after them gives every column a name
// beyond its end.
void LoadWideTable(testing_support::FakeSnmp& fake) {
  for (int row = 1; row <= 30; ++row) {
    const std::string index = ".1." + std::to_string(row);
    fake.SetInteger(kWideColumns[0] + index, row % 4);
    fake.SetString(kWideColumns[1] + index, "Toner " + std::to_string(row));
    fake.SetInteger(kWideColumns[2] + index, 1000 * row);
    fake.SetInteger(kWideColumns[3] + index, -row);
  }
  fake.SetString(".1.3.6.1.2.1.43.12.1.1.4.1.1", "black");
}

// Refuses its refuse_at-th GetBulk (from 1) as tooBig, whatever its size.
class RefusesOneBulk : public testing_support::FakeSnmp {
 public:
  // Zero never matches, because the counter reaches 1 on the first GetBulk.
  int refuse_at = 0;

  result::Result<SnmpResponse> GetBulk(int non_repeaters, int max_repetitions,
                                       const std::vector<std::string>& oids) override {
    // The base answers first, so the refused request is still recorded.
    auto answer = FakeSnmp::GetBulk(non_repeaters, max_repetitions, oids);
    // Pre-increment numbers the GetBulks from 1. The first refusal is therefore refuse_at 1.
    if (++bulks_ == refuse_at) return Answer({}, kErrorStatusTooBig);
    return answer;
  }

 private:
  int bulks_ = 0;
};

// "RxC*N" means N requests of R repetitions over C columns. For example, "5x2*14": two columns at
// a time, six requests of 5 rows take 30 rows, and a seventh reaches past the end; for two pairs
// that makes 14. In "24x4 12x4*3", 24x4 gives 96 bindings, more than 60, so 12 rows are asked.
// Those 12x4 requests take 12, 12, then 6 rows plus the end. Rows shrink first; columns are halved
// only once one row is still too big.
TEST(WalkColumns, AsksAgainSmallerAfterTooBig) {
  struct Case {
    const char* name;
    size_t too_big_above;  // bindings; 0: any answer fits
    int refuse_at;         // the GetBulk refused whatever its size; 0: none
    BulkSize start;
    std::string requests;  // the GetBulk requests sent, as repetitions x columns
    BulkSize fits;
  };
  const std::vector<Case> cases = {
      {"fits at once", 0, 0, {24, 60}, "24x4*2", {24, 60}},
      {"tooBig at 24 rows, 12 fit", 60, 0, {24, 60}, "24x4 12x4*3", {12, 60}},
      {"tooBig down to one row, then half the columns fit", 2, 0, {24, 60}, "24x4 12x4 6x4 3x4 1x4 1x2*62", {1, 2}},
      {"the columns halved twice", 1, 0, {24, 60}, "24x4 12x4 6x4 3x4 1x4 1x2 1x1*124", {1, 1}},
      {"refused in the middle: the rows taken are kept", 0, 2, {24, 60}, "24x4*2 12x4", {12, 60}},
      {"a size given is kept to", 0, 0, {5, 2}, "5x2*14", {5, 2}},
      {"a size below 1 counts as 1", 0, 0, {0, 0}, "1x1*124", {1, 1}},
      {"at most 60 columns", 0, 0, {24, 500}, "24x4*2", {24, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefusesOneBulk fake;
    LoadWideTable(fake);
    std::vector<result::Result<std::vector<SnmpVariable>>> want;
    for (const std::string& root : kWideColumns) want.push_back(Walk(fake, root));
    fake.ClearRequests();
    fake.bulk_too_big_above = c.too_big_above;
    fake.refuse_at = c.refuse_at;

    BulkSize size = c.start;
    // size is updated to the size that last fit, which the test checks against fits.
    auto got = WalkColumns(fake, kWideColumns, ColumnRequests::kGetBulk, size);
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_EQ(got->size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(kWideColumns[i]);
      ASSERT_TRUE((*got)[i]) << (*got)[i].error().message();
      EXPECT_EQ((*got)[i]->size(), 30u);
      EXPECT_EQ(*(*got)[i], *want[i]);
    }
    EXPECT_EQ(testing_support::DescribeBulkRequests(fake.Requests()), c.requests);
    for (const auto& request : fake.Requests()) EXPECT_EQ(request.kind, testing_support::FakeSnmp::Request::kGetBulk);
    EXPECT_EQ(size.repetitions, c.fits.repetitions);
    EXPECT_EQ(size.columns, c.fits.columns);
  }
}

// Every answer is tooBig. Rows go 24, 12, 6, 3, 1, then columns 4, 2, 1. After that nothing
// smaller is left, and the error of the first column ends the walk.
TEST(WalkColumns, TooBigForOneRowOfOneColumnFailsTheWalk) {
  testing_support::FakeSnmp fake;
  LoadWideTable(fake);
  fake.bulk_answer = Answer({}, kErrorStatusTooBig);
  BulkSize size{24, kMaxOidsPerRequest};
  auto got = WalkColumns(fake, kWideColumns, ColumnRequests::kGetBulk, size);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "error status 1 in the answer for .1.3.6.1.2.1.43.11.1.1.5");
  EXPECT_EQ(testing_support::DescribeBulkRequests(fake.Requests()), "24x4 12x4 6x4 3x4 1x4 1x2 1x1");

  // GetNext side by side asks nothing smaller: tooBig there fails at once.
  ScriptedNext scripted;
  LoadWideTable(scripted);
  // Keyed by the root, the OID of the first GetNext.
  scripted.next_answers.emplace(kWideColumns[0], Answer({}, kErrorStatusTooBig));
  // With one column, each GetNext carries a single OID, so ScriptedNext's lookup applies to it.
  auto refused = WalkColumns(scripted, {kWideColumns[0]}, ColumnRequests::kGetNext, size);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "error status 1 in the answer for .1.3.6.1.2.1.43.11.1.1.5");
  EXPECT_EQ(scripted.Requests().size(), 1u);
}

}  // namespace
}  // namespace snmp
