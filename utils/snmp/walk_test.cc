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
  std::map<std::string, result::Result<SnmpResponse>> next_answers;
  std::optional<result::Error> get_failure;

  result::Result<SnmpResponse> Get(const std::vector<std::string>& oids) override {
    auto plain = FakeSnmp::Get(oids);
    if (get_failure) return *get_failure;
    return plain;
  }
  result::Result<SnmpResponse> GetNext(const std::vector<std::string>& oids) override {
    auto plain = FakeSnmp::GetNext(oids);
    if (oids.size() == 1) {
      if (auto it = next_answers.find(oids[0]); it != next_answers.end()) return it->second;
    }
    return plain;
  }
};

constexpr char kRecording[] =
    "1.3.6.1.2.1.1.1.0|4|printer\n"
    "1.3.6.1.2.1.1.3.0|67|100\n"
    "1.3.6.1.2.1.43.11.1.1.6.1.1|4|Black\n"
    "1.3.6.1.2.1.43.11.1.1.6.1.2|4|Cyan\n"
    "1.3.6.1.2.1.43.11.1.1.6.1.3|4|Magenta\n"
    "1.3.6.1.2.1.43.11.1.1.9.1.1|2|-3\n"
    "1.3.6.1.4.1.11.2.3.9.4.2.1.1.1.1.0|4|hp\n";

const std::string kColumn = ".1.3.6.1.2.1.43.11.1.1.6.1";

SnmpResponse Answer(std::vector<SnmpVariable> variables, int error_status = 0) {
  return SnmpResponse{std::move(variables), error_status};
}

std::vector<std::string> Names(const std::vector<SnmpVariable>& variables) {
  std::vector<std::string> names;
  for (const auto& v : variables) names.push_back(v.name);
  return names;
}

TEST(Walk, EndsNormallyAndNormalisesTheRoot) {
  struct Case {
    std::string name;
    std::string root;
    std::map<std::string, result::Result<SnmpResponse>> next_answers;
    std::vector<std::string> expected;
    std::string first_request;
  };
  const std::vector<std::string> mib2 = {".1.3.6.1.2.1.1.1.0", ".1.3.6.1.2.1.1.3.0", kColumn + ".1", kColumn + ".2",
                                         kColumn + ".3", ".1.3.6.1.2.1.43.11.1.1.9.1.1"};
  const std::vector<std::string> column = {kColumn + ".1", kColumn + ".2", kColumn + ".3"};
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
    session.LoadSnmprecText(kRecording);
    session.next_answers = c.next_answers;
    auto walked = Walk(session, c.root);
    ASSERT_TRUE(walked) << walked.error().message();
    EXPECT_EQ(Names(*walked), c.expected);
    auto requests = session.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].kind, testing_support::FakeSnmp::Request::kGetNext);
    EXPECT_EQ(requests[0].oids, std::vector<std::string>{c.first_request});
  }
}

TEST(Walk, KeepsValuesInTheOrderReceived) {
  ScriptedNext session;
  session.LoadSnmprecText(kRecording);
  auto walked = Walk(session, ".1.3.6.1.2.1.43.11");
  ASSERT_TRUE(walked) << walked.error().message();
  EXPECT_EQ(*walked, (std::vector<SnmpVariable>{{kColumn + ".1", kOctetString, std::string("Black")},
                                                {kColumn + ".2", kOctetString, std::string("Cyan")},
                                                {kColumn + ".3", kOctetString, std::string("Magenta")},
                                                {".1.3.6.1.2.1.43.11.1.1.9.1.1", kInteger, int64_t{-3}}}));
}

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
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].kind, testing_support::FakeSnmp::Request::kGet);
    EXPECT_EQ(requests[1].oids, std::vector<std::string>{c.expected[0].name});
  }

  // Only the very first variable makes a leaf: later ones beyond the
  // subtree end the walk.
  ScriptedNext session;
  session.LoadSnmprecText(kRecording);
  auto walked = Walk(session, ".1.3.6.1.2.1.43.11.1.1.9");
  ASSERT_TRUE(walked) << walked.error().message();
  EXPECT_EQ(Names(*walked), std::vector<std::string>{".1.3.6.1.2.1.43.11.1.1.9.1.1"});
  for (const auto& request : session.Requests()) EXPECT_EQ(request.kind, testing_support::FakeSnmp::Request::kGetNext);
}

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
  EXPECT_EQ(walked.error().message(), "Timeout");
}

}  // namespace
}  // namespace snmp
