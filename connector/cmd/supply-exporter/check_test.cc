/*
 * Unit tests of the check, with no network involved. Evaluate is given hand-built inputs, and its
 * whole answer is compared character for character. InputFromServiceJson is given one good service
 * answer and several answers it must refuse. RunCheck is driven through a parsed option set, with
 * the lookup, the reader and the fetch replaced by lambdas.
 */
#include "connector/cmd/supply-exporter/check.h"

#include <sstream>

#include <gtest/gtest.h>

namespace supply_exporter {
namespace {

using snmpcollector::SupplyState;

// Builds thresholds from range texts as the options would give them. The defaults 20 and 10 are
// bare numbers, and the expected performance data shows them as the floors "20:" and "10:". An
// empty day text leaves that day range unset.
CheckThresholds thresholds(const std::string& warning = "20", const std::string& critical = "10",
                           const std::string& warning_days = "", const std::string& critical_days = "") {
  CheckThresholds t;
  t.warning = *ParseThresholdRange(warning);
  t.critical = *ParseThresholdRange(critical);
  if (!warning_days.empty()) t.warningDays = ParseThresholdRange(warning_days);
  if (!critical_days.empty()) t.criticalDays = ParseThresholdRange(critical_days);
  return t;
}

// A supply with a level, an OK state and no forecast, so only its percentage decides its status.
CheckSupply level(const std::string& description, double percent) {
  return {description, percent, SupplyState::kOk, std::nullopt, ""};
}

TEST(Check, WorstSupplyStatusLineAndLongOutput) {
  // The expected text is the status line, then one line per supply in input order, not sorted by
  // status. In the second case Cyan 15 and Black 8 fall below the floor 20 but outside @0:6, which
  // alerts only inside 0 to 6, so both are WARNING. Magenta 5.5 lies inside that range, so it is
  // CRITICAL and names the status line. In the days case Black's 4.2 days fall below the day floor
  // 5 but not below 2, so it is WARNING, while Cyan, with no days, stays OK.
  const struct {
    std::string name;
    CheckInput input;
    CheckThresholds thresholds;
    int status;
    std::string text;
  } cases[] = {
      {"all fine",
       {{level("Black Toner", 38), level("Cyan Toner", 64)}, {{"TotalOutput Total", 12345}}},
       thresholds(), kCheckOk,
       "SUPPLY OK - Black Toner 38% | 'Black Toner'=38%;20:;10:;0;100 'Cyan Toner'=64%;20:;10:;0;100 "
       "'TotalOutput Total'=12345c;;;0;\n"
       "Black Toner: 38% OK\nCyan Toner: 64% OK\n"},
      {"critical beats a lower warning share",
       {{level("Cyan", 15), level("Black Toner", 8), level("Magenta", 5.5)}, {}},
       thresholds("20", "@0:6"), kCheckCritical,
       "SUPPLY CRITICAL - Magenta 5.5% | 'Cyan'=15%;20:;@0:6;0;100 'Black Toner'=8%;20:;@0:6;0;100 "
       "'Magenta'=5.5%;20:;@0:6;0;100\n"
       "Cyan: 15% WARNING\nBlack Toner: 8% WARNING\nMagenta: 5.5% CRITICAL\n"},
      {"bare number is the floor; 10 is not below 10",
       {{level("Black", 10)}, {}}, thresholds(), kCheckWarning,
       "SUPPLY WARNING - Black 10% | 'Black'=10%;20:;10:;0;100\nBlack: 10% WARNING\n"},
      {"empty without a level is critical; some remaining is fine; no perf data without a level",
       {{{"Waste", std::nullopt, SupplyState::kSomeRemaining, std::nullopt, ""},
         {"Drum", std::nullopt, SupplyState::kEmpty, std::nullopt, ""}},
        {}},
       thresholds(), kCheckCritical, "SUPPLY CRITICAL - Drum empty\nWaste: someRemaining OK\nDrum: empty CRITICAL\n"},
      {"days to empty from the service",
       {{{"Black", 45, SupplyState::kOk, 4.2, "empty in about 4 days"},
         {"Cyan", 30, SupplyState::kOk, std::nullopt, "no forecast: no history yet"}},
        {}},
       thresholds("20", "10", "5", "2"), kCheckWarning,
       "SUPPLY WARNING - Black 45%, empty in about 4 days | 'Black'=45%;20:;10:;0;100 'Cyan'=30%;20:;10:;0;100\n"
       "Black: 45% WARNING, empty in about 4 days\nCyan: 30% OK, no forecast: no history yet\n"},
      {"labels: quotes and equals signs replaced, repeated descriptions numbered",
       {{level("Toner", 50), level("Toner", 60), level("it's a=b", 70)}, {}},
       thresholds(), kCheckOk,
       "SUPPLY OK - Toner 50% | 'Toner #1'=50%;20:;10:;0;100 'Toner #2'=60%;20:;10:;0;100 "
       "'it_s a_b'=70%;20:;10:;0;100\nToner: 50% OK\nToner: 60% OK\nit's a=b: 70% OK\n"},
      {"no supplies", {{}, {}}, thresholds(), kCheckUnknown, "SUPPLY UNKNOWN - the printer reports no supplies\n"},
  };
  for (const auto& c : cases) {
    // Names the failing case, since all cases share one loop.
    SCOPED_TRACE(c.name);
    const CheckOutcome outcome = Evaluate(c.input, c.thresholds);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.text, c.text);
  }
}

TEST(Check, InputFromTheServicesJson) {
  // Outlook entries pair with supplies by index: index 1 gives Black 6.5 days, and index 2 gives
  // Waste its forecast text. Of the two counters, only the pages counter shows in the performance
  // data, as 'TotalOutput Total' with unit c.
  const std::string up =
      R"({"target":"p","up":true,"error":"","reading":{"supplies":[)"
      R"({"description":"Black","percent":12,"state":"low"},{"description":"Waste","percent":null,"state":"someRemaining"}],)"
      R"("counters":[{"group":"TotalOutput","field":"Total","unit":"pages","value":900},)"
      R"({"group":"Device","name":"Jams","unit":"times","value":3}]},)"
      R"("supplyOutlook":[{"index":1,"daysToEmpty":6.5,"forecast":"empty in 5 to 9 days"},{"index":2,"forecast":"no forecast: empty"}]})";
  result::Result<CheckInput> input = InputFromServiceJson(up);
  ASSERT_TRUE(input) << input.error().message();
  // Black is WARNING twice over: 12 is below 20, and 6.5 days is below the day floor 7. Waste has
  // no percent, so it has no performance data.
  EXPECT_EQ(Evaluate(*input, thresholds("20", "10", "7")).text,
            "SUPPLY WARNING - Black 12%, empty in 5 to 9 days | 'Black'=12%;20:;10:;0;100 'TotalOutput Total'=900c;;;0;\n"
            "Black: 12% WARNING, empty in 5 to 9 days\nWaste: someRemaining OK, no forecast: empty\n");

  // A service answer that says the printer is down, has no reading, is not JSON or lacks "up"
  // fails with its own message instead of yielding an empty input.
  const struct {
    std::string body, error;
  } refused[] = {
      {R"({"up":false,"error":"request timeout","reading":null})", "the service cannot read the printer: request timeout"},
      {R"({"up":true,"reading":null})", "the service has no reading yet"},
      {"<html>", "the service's answer is not JSON"},
      {R"({"target":"p"})", "the service's answer has no \"up\""},
  };
  for (const auto& c : refused) {
    result::Result<CheckInput> got = InputFromServiceJson(c.body);
    ASSERT_FALSE(got) << c.body;
    EXPECT_EQ(got.error().message(), c.error);
  }
}

// The command line through RunCheck, with the printer and the service faked.
TEST(Check, CommandLine) {
  const auto reader = [](const snmpcollector::DeviceConn& conn,
                         const snmpcollector::SupplyThresholds&) -> result::Result<snmpcollector::Reading> {
    if (conn.DeviceIP == "10.0.0.9") return result::Error("request timeout");
    snmpcollector::Reading reading;
    snmpcollector::SupplyReading black;
    black.supply.Description = "Black";
    black.percent = 8;
    reading.supplies.push_back(black);
    return reading;
  };
  // Resolves any name to itself except "nowhere", whose error RunCheck reports after "Error
  // reading device: ".
  const auto lookup = [](const std::string& host) -> result::Result<std::vector<std::string>> {
    if (host == "nowhere") return result::Error("lookup nowhere: no such host");
    return std::vector<std::string>{host};
  };
  // Records every URL asked for, so the end of the test can show which cases reached the service.
  std::vector<std::string> fetched;
  const auto fetch = [&fetched](const std::string& url) -> result::Result<std::string> {
    fetched.push_back(url);
    if (url.find("down") != std::string::npos) return result::Error("connection refused");
    // Black at 50% with 1.5 days to empty: under -critical-days 2 it is CRITICAL although its
    // share is fine.
    return std::string(R"({"up":true,"reading":{"supplies":[{"description":"Black","percent":50}]},)"
                       R"("supplyOutlook":[{"index":1,"daysToEmpty":1.5,"forecast":"empty in about 2 days"}]})");
  };
  // In the second case -critical 5 lowers that floor, so 8% is only WARNING. In the third, ~:5
  // alerts above 5, so 8 warns, while ~:90 does not.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string first_line;
  } cases[] = {
      {{"-check", "10.0.0.1"}, kCheckCritical, "SUPPLY CRITICAL - Black 8% | 'Black'=8%;20:;10:;0;100"},
      {{"-check", "-critical", "5", "10.0.0.1"}, kCheckWarning, "SUPPLY WARNING - Black 8% | 'Black'=8%;20:;5:;0;100"},
      {{"-check", "-warning", "~:5", "-critical", "~:90", "10.0.0.1"}, kCheckWarning,
       "SUPPLY WARNING - Black 8% | 'Black'=8%;~:5;~:90;0;100"},
      {{"-check", "10.0.0.9"}, kCheckUnknown, "SUPPLY UNKNOWN - Error reading device: request timeout"},
      {{"-check", "nowhere"}, kCheckUnknown, "SUPPLY UNKNOWN - Error reading device: lookup nowhere: no such host"},
      {{"-check"}, kCheckUnknown, "SUPPLY UNKNOWN - give exactly one printer: -check HOST"},
      {{"-check", "-warning", "20:10", "p"}, kCheckUnknown,
       "SUPPLY UNKNOWN - -warning: not a threshold range such as 20, 10:, ~:10, 10:20 or @10:20: \"20:10\""},
      {{"-check", "-warning-days", "5", "p"}, kCheckUnknown,
       "SUPPLY UNKNOWN - -warning-days needs -service: the forecast comes from the service"},
      {{"-check", "-service", "http://127.0.0.1:19500/", "-critical-days", "2", "p"}, kCheckCritical,
       "SUPPLY CRITICAL - Black 50%, empty in about 2 days | 'Black'=50%;20:;10:;0;100"},
      {{"-check", "-service", "http://127.0.0.1:19500", "down"}, kCheckUnknown,
       "SUPPLY UNKNOWN - cannot ask the service: connection refused"},
  };
  for (const auto& c : cases) {
    // Options and CheckOptions point into the set, so each case registers them on a fresh set and
    // starts from the defaults.
    flags::FlagSet set("supply-exporter");
    const Options options = RegisterOptions(set);
    const CheckOptions check = RegisterCheckOptions(set);
    std::string error;
    ASSERT_EQ(set.Parse(c.args, error), flags::FlagSet::Outcome::kOk) << error;
    std::ostringstream out;
    EXPECT_EQ(RunCheck(options, check, set, out, lookup, reader, fetch), c.status) << c.args.back();
    // Only the status line is compared; Evaluate's test covers the long output.
    EXPECT_EQ(out.str().substr(0, out.str().find('\n')), c.first_line);
  }
  // Only the two cases with -service reach fetch, each asking for /api/v1/printers/HOST. The first
  // address's trailing slash is not doubled in the URL.
  EXPECT_EQ(fetched, (std::vector<std::string>{"http://127.0.0.1:19500/api/v1/printers/p",
                                               "http://127.0.0.1:19500/api/v1/printers/down"}));
}

}  // namespace
}  // namespace supply_exporter
