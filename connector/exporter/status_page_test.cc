/*
 * Checks the status page's output as text. The tests cover escaping of every device and
 * configuration string, worst-first order of printers and supplies, how unreachable printers read,
 * and the part number and replacement time. The helpers build supplies and printers whose readings
 * are fixed at kTime, so the timestamps on the page can be matched literally.
 */
#include "connector/exporter/status_page.h"

#include <chrono>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace exporter {
namespace {

using snmpcollector::Reading;
using snmpcollector::Supply;
using snmpcollector::SupplyReading;
using snmpcollector::SupplyState;
using ::testing::HasSubstr;
using ::testing::Not;

// A fixed instant, so the rendered timestamps can be matched as literal text.
const auto kTime = std::chrono::system_clock::time_point(std::chrono::seconds(1797400000));

SupplyReading supply(int64_t index, const char* description, const char* colorant, std::optional<double> percent,
                     SupplyState state) {
  Supply s;
  s.oidSupplyIndex = index;
  s.Description = description;
  s.Colorant = colorant;
  return {s, percent, state};
}

// Always attaches a reading, even when up is false, so such a printer has a last good reading; a
// printer without any reading has to be built by hand.
TargetStatus printer(const char* host, std::vector<SupplyReading> supplies, bool up = true) {
  TargetStatus status;
  status.target = host;
  status.up = up;
  Reading reading;
  reading.sysDescr = "Laser " + std::string(host);
  reading.time = kTime;
  reading.supplies = std::move(supplies);
  status.reading = reading;
  return status;
}

// Each hostile string enters through a different field (supply description, sysDescr, part number,
// label value), so every path to the page is checked for escaping.
TEST(StatusPage, DeviceTextsShowAsText) {
  TargetStatus hostile = printer("127.0.5.3", {supply(1, "<img src=x onerror=alert(1)>", "black", 50.0,
                                                      SupplyState::kOk)});
  hostile.reading->sysDescr = "<script>alert('x')</script> & \"more\"";
  hostile.reading->supplies[0].supply.PartNo = "</div><b>";
  hostile.labels = {{"location", "<i>floor</i>"}};
  const std::string page = RenderStatusPage({hostile}, {kTime, 30, ""});
  EXPECT_THAT(page, HasSubstr("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;more&quot;"));
  EXPECT_THAT(page, HasSubstr("&lt;img src=x onerror=alert(1)&gt;"));
  EXPECT_THAT(page, HasSubstr("part &lt;/div&gt;&lt;b&gt;"));
  EXPECT_THAT(page, HasSubstr("&lt;i&gt;floor&lt;/i&gt;"));
  EXPECT_THAT(page, Not(HasSubstr("<script")));
  EXPECT_THAT(page, Not(HasSubstr("<img")));
  // Checks that nothing on the page refers to outside resources.
  for (const char* outside : {"<link", "url(", "@import", "<iframe", "<object"}) {
    EXPECT_THAT(page, Not(HasSubstr(outside)));  // nothing loaded from anywhere
  }
  EXPECT_THAT(page, HasSubstr("<meta http-equiv=\"refresh\" content=\"30\">"));
}

// Urgencies here: away is down at -1. low's worst supply is empty magenta at 0*1000+0 = 0. fine is
// 5*1000+80 = 5080. Within low: magenta 0, cyan 2*1000+15 = 2015, and yellow with no percentage
// 4*1000+100 = 4100.
TEST(StatusPage, WorstPrinterFirstAndWorstSupplyFirst) {
  const std::vector<TargetStatus> printers = {
      printer("fine", {supply(1, "Fine Black", "black", 80.0, SupplyState::kOk)}),
      printer("low", {supply(1, "Low Cyan", "cyan", 15.0, SupplyState::kLow),
                      supply(2, "Empty Magenta", "magenta", 0.0, SupplyState::kEmpty),
                      supply(3, "Some Yellow", "yellow", std::nullopt, SupplyState::kSomeRemaining)}),
      printer("away", {supply(1, "Away Black", "black", 90.0, SupplyState::kOk)}, false),
  };
  const std::string page = RenderStatusPage(printers, {kTime, 60, ""});
  // Returns the position of a text on the page, failing the test when the text is absent.
  const auto at = [&](const char* text) {
    size_t pos = page.find(text);
    EXPECT_NE(pos, std::string::npos) << text;
    return pos;
  };
  // The names are matched together with the surrounding > and <, so they cannot match inside other
  // text such as a description.
  EXPECT_LT(at(">away<"), at(">low<"));
  EXPECT_LT(at(">low<"), at(">fine<"));
  EXPECT_LT(at("Empty Magenta"), at("Low Cyan"));
  EXPECT_LT(at("Low Cyan"), at("Some Yellow"));
  EXPECT_THAT(page, HasSubstr("someRemaining"));  // a state where there is no percentage
  EXPECT_THAT(page, HasSubstr("15% low"));
  // The width comes from the 15% reading, and the colour is the one kColours gives for cyan.
  EXPECT_THAT(page, HasSubstr("width:15.0%;background:#00a0d0"));
}

TEST(StatusPage, UnreachablePrinterShowsItsErrorAndLastGoodReading) {
  TargetStatus away = printer("127.0.5.9", {supply(1, "Black", "black", 40.0, SupplyState::kOk)}, false);
  away.error = "unable to perform SNMP request on 127.0.5.9: Timeout";
  // A default TargetStatus with no reading; the expected count of two unreachable relies on this
  // printer counting as down.
  TargetStatus never;
  never.target = "127.0.5.10";
  never.error = "no answer <yet>";
  const std::string page = RenderStatusPage({away, never}, {kTime, 60, ""});
  EXPECT_THAT(page, HasSubstr("unreachable: unable to perform SNMP request on 127.0.5.9: Timeout"));
  EXPECT_THAT(page, HasSubstr("last good reading: 2026-12-16T05:46:40Z"));
  EXPECT_THAT(page, HasSubstr("unreachable: no answer &lt;yet&gt;"));
  EXPECT_THAT(page, HasSubstr("last good reading: never"));
  EXPECT_THAT(page, HasSubstr("2 printers, 2 unreachable"));
}

TEST(StatusPage, ReplacementAndPartNumberShown) {
  TargetStatus status = printer("p", {supply(4, "Black", "black", 99.0, SupplyState::kOk)});
  status.reading->supplies[0].supply.PartNo = "TN-900";
  // The history entry under the supply's index 4 provides the replacement time shown after the
  // part number.
  status.history[4] = {2, 1, kTime};
  const std::string page = RenderStatusPage({status}, {kTime, 60, ""});
  EXPECT_THAT(page, HasSubstr("part TN-900 · replaced 2026-12-16T05:46:40Z"));
}

}  // namespace
}  // namespace exporter
