// A device whose column never ends must not make a walk grow without bound:
// the walk stops one variable past kMaxWalkVariables with an error naming the
// root and the limit.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/fake_snmp.h"
#include "utils/snmp/snmp.h"

namespace {

constexpr char kColumn[] = ".1.3.6.1.2.1.43.11.1.1.6";
const std::string kLimitError =
    fmt::format("walk of {} stopped: more than {} variables in the subtree", kColumn, snmp::kMaxWalkVariables);

// A column of rows .1.1 to .1.<rows>, and the next column after it.
void LoadColumn(testing_support::FakeSnmp& fake, size_t rows) {
  for (size_t row = 1; row <= rows; ++row) {
    fake.SetString(fmt::format("{}.1.{}", kColumn, row), fmt::format("Toner {}", row));
  }
  fake.SetInteger(".1.3.6.1.2.1.43.11.1.1.7.1.1", 7);
}

size_t CountGetNext(const testing_support::FakeSnmp& fake) {
  size_t count = 0;
  for (const auto& request : fake.Requests()) count += request.kind == testing_support::FakeSnmp::Request::kGetNext;
  return count;
}

TEST(WalkLimit, ColumnsUpToTheLimitAreWalkedWhole) {
  for (size_t rows : {size_t{1}, size_t{40}, snmp::kMaxWalkVariables}) {
    SCOPED_TRACE(fmt::format("rows={}", rows));
    testing_support::FakeSnmp fake;
    LoadColumn(fake, rows);
    auto walked = snmp::Walk(fake, kColumn);
    ASSERT_TRUE(walked) << walked.error().message();
    ASSERT_EQ(walked->size(), rows);
    EXPECT_EQ(walked->back().name, fmt::format("{}.1.{}", kColumn, rows));
  }
}

TEST(WalkLimit, ALongerColumnFailsWithoutReadingTheRest) {
  for (size_t rows : {snmp::kMaxWalkVariables + 1, size_t{100'001}}) {
    SCOPED_TRACE(fmt::format("rows={}", rows));
    testing_support::FakeSnmp fake;
    LoadColumn(fake, rows);
    auto walked = snmp::Walk(fake, kColumn);
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error().message(), kLimitError);
    // One request per variable kept, and one for the variable past the limit.
    EXPECT_EQ(CountGetNext(fake), snmp::kMaxWalkVariables + 1);
  }
}

TEST(WalkLimit, TheSessionsOwnWalkStopsTheSameWay) {
  testing_support::FakeSnmp fake;
  LoadColumn(fake, snmp::kMaxWalkVariables + 1);
  auto walked = fake.WalkAll(kColumn);
  ASSERT_FALSE(walked);
  EXPECT_EQ(walked.error().message(), kLimitError);
}

// A device that answers every GetNext with the next row, for ever.
class EndlessColumn : public snmp::SnmpOperations {
 public:
  result::Result<snmp::SnmpResponse> Get(const std::vector<std::string>&) override {
    return result::Error("unexpected Get");
  }
  result::Result<snmp::SnmpResponse> GetNext(const std::vector<std::string>& oids) override {
    ++requests;
    snmp::SnmpResponse response;
    response.variables.push_back({fmt::format("{}.1.{}", kColumn, requests), snmp::kInteger, int64_t{100}});
    (void)oids;
    return response;
  }
  result::Result<std::vector<snmp::SnmpVariable>> WalkAll(const std::string& root) override {
    return snmp::Walk(*this, root);
  }
  size_t requests = 0;
};

TEST(WalkLimit, AnEndlessColumnEndsAtTheLimit) {
  EndlessColumn device;
  auto walked = device.WalkAll("1.3.6.1.2.1.43.11.1.1.6");
  ASSERT_FALSE(walked);
  EXPECT_EQ(walked.error().message(), kLimitError);
  EXPECT_EQ(device.requests, snmp::kMaxWalkVariables + 1);
}

}  // namespace
