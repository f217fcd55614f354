// Tables read with the columns side by side through the real session, from
// an agent whose message size refuses large GetBulk answers as tooBig: the
// fetch asks again smaller, gets the values of the column-by-column walks,
// and the next fetch of the device starts from the size that fitted.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connector/snmpcollector/tables/tables.h"
#include "testing/fake_snmp.h"
#include "testing/scripted_agent.h"
#include "utils/snmp/session.h"

namespace tables {
namespace {

using namespace std::chrono_literals;

constexpr char kAgent[] = "127.0.11.1";

// The GetBulk requests the agent received from its from-th request (from 0)
// on, as repetitions x columns.
std::string BulkRequests(const testing_support::ScriptedAgent& agent, size_t from) {
  std::vector<testing_support::FakeSnmp::Request> requests;
  const auto received = agent.Requests();
  for (size_t i = from; i < received.size(); ++i) {
    if (received[i].pdu_type != testing_support::kPduGetBulk) continue;
    requests.push_back({testing_support::FakeSnmp::Request::kGetBulk, received[i].oids,
                        static_cast<int>(received[i].max_repetitions)});
  }
  return testing_support::DescribeBulkRequests(requests);
}

TEST(TablesThroughAnAgent, TooBigIsAskedAgainSmallerAndRemembered) {
  testing_support::AgentScript script;
  for (int row = 1; row <= 30; ++row) {
    const std::string index = ".1." + std::to_string(row);
    script.objects.push_back({".1.3.6.1.2.1.43.11.1.1.5" + index, snmp::kInteger, int64_t{row % 4}});
    script.objects.push_back(
        {".1.3.6.1.2.1.43.11.1.1.6" + index, snmp::kOctetString, "Toner cartridge " + std::to_string(row)});
    script.objects.push_back({".1.3.6.1.2.1.43.11.1.1.9" + index, snmp::kInteger, int64_t{100 - row}});
  }
  script.objects.push_back({".1.3.6.1.2.1.43.12.1.1.4.1.1", snmp::kOctetString, std::string("black")});
  script.answer_get_bulk = true;
  script.bulk_too_big_above = 40;
  std::string error;
  auto agent = testing_support::ScriptedAgent::Start(kAgent, script, &error);
  ASSERT_NE(agent, nullptr) << error;

  snmp::SessionSettings settings;
  settings.target = kAgent;
  settings.timeout = 10s;
  auto session = snmp::OpenSession(settings);
  ASSERT_TRUE(session) << session.error().message();
  auto defs = NewTableDefs(
      {R"(<table id="T"a={.1.3.6.1.2.1.43.11.1.1.5}b={.1.3.6.1.2.1.43.11.1.1.6}c={.1.3.6.1.2.1.43.11.1.1.9}>)"});
  ASSERT_TRUE(defs);
  auto walked = defs->Fetch(**session, kAgent);
  ASSERT_TRUE(walked);
  ASSERT_EQ(walked->at("T").at("b").size(), 30u);

  struct Case {
    int max_repetitions;
    std::string first;  // the GetBulk requests of the first fetch
    std::optional<snmp::BulkSize> fits;
    std::string second;  // those of the next fetch
  };
  const std::vector<Case> cases = {
      {24, "24x3 12x3*3", snmp::BulkSize{12, 60}, "12x3*3"},
      {100, "100x3 50x3 25x3 12x3*3", snmp::BulkSize{12, 60}, "12x3*3"},
      {1, "1x3*31", std::nullopt, "1x3*31"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_repetitions);
    FetchState state;
    size_t from = agent->Requests().size();
    auto first = defs->Fetch(**session, kAgent, {FetchMode::kBulk, c.max_repetitions, &state});
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, *walked);
    EXPECT_EQ(BulkRequests(*agent, from), c.first);
    EXPECT_EQ(state.bulk_fits, c.fits);
    EXPECT_FALSE(state.walk_only);

    from = agent->Requests().size();
    auto second = defs->Fetch(**session, kAgent, {FetchMode::kBulk, c.max_repetitions, &state});
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *walked);
    EXPECT_EQ(BulkRequests(*agent, from), c.second);
    // Only GetBulk: no column was walked on its own.
    const auto received = agent->Requests();
    for (size_t i = from; i < received.size(); ++i) EXPECT_EQ(received[i].pdu_type, testing_support::kPduGetBulk);
  }
}

}  // namespace
}  // namespace tables
