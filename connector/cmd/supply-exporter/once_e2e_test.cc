// Runs the built supply exporter with -once against snmpsim agents serving
// recorded printers and compares the JSON document it prints with what the
// recording implies. Each case has its own loopback address.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "testing/child_process.h"
#include "testing/paths.h"
#include "testing/snmpsim.h"
#include "testing/udp_relay.h"

namespace {

using testing_support::ChildProcess;
using testing_support::ExporterBinary;

// Starts an snmpsim agent on address serving the recording at path, through StartOneAtATime. On
// failure it records a non-fatal failure with the reason and returns null, so each caller must
// stop on a null agent. Callers hold the result in a local for the whole run of the exporter.
std::unique_ptr<testing_support::SnmpsimAgent> Serve(const std::string& address, const std::string& path) {
  std::string error;
  auto agent = testing_support::StartOneAtATime(
      [&](std::string* start_error) { return testing_support::SnmpsimAgent::Start(address, path, start_error); },
      &error);
  if (agent == nullptr) ADD_FAILURE() << error;
  return agent;
}

// What one run of the exporter left behind: its output parsed as JSON, the raw standard output and
// error for failure messages, and the exit status, which stays -1 when the process never started.
struct Outcome {
  nlohmann::json document;
  std::string out, err;
  int status = -1;
};

// Runs "supply-exporter -once address" and reads its standard output as JSON.
Outcome RunOnce(const std::string& address) {
  ChildProcess child({ExporterBinary(), "-once", address});
  Outcome outcome;
  // A process that never started leaves document null, which ExpectDocument then rejects as not
  // being an object.
  if (!child.started()) {
    ADD_FAILURE() << "cannot start " << ExporterBinary();
    return outcome;
  }
  // Waits up to 120 seconds for the exporter to end and keeps the status Finish reports.
  outcome.status = child.Finish(std::chrono::seconds(120));
  outcome.out = child.out;
  outcome.err = child.err;
  // With exceptions off, output that is not JSON yields a discarded value instead of throwing. The
  // case then fails on the object check with the raw output shown, rather than aborting.
  outcome.document = nlohmann::json::parse(child.out, nullptr, /*allow_exceptions=*/false);
  return outcome;
}

// The time member is an RFC 3339 time in UTC; the rest of the document is
// compared whole.
void ExpectDocument(Outcome outcome, const std::string& want) {
  // These checks are non-fatal, so a failing run still reaches the shape checks below with its
  // standard error shown.
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  ASSERT_TRUE(outcome.document.is_object()) << outcome.out;
  ASSERT_TRUE(outcome.document["time"].is_string());
  // Accepts a date, "T", a time of day, an optional fraction of one to nine digits and a literal
  // "Z". A numeric offset in place of Z fails the match.
  EXPECT_TRUE(RE2::FullMatch(outcome.document["time"].get<std::string>(),
                             R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?Z)"))
      << outcome.document["time"];
  // The time changes from run to run, so it is removed and everything else must equal want. Member
  // order does not matter, since both sides are parsed objects.
  outcome.document.erase("time");
  EXPECT_EQ(outcome.document, nlohmann::json::parse(want)) << outcome.out;
}

class OnceE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp skips the test body too, so every case here needs ExporterBinary to give a
    // path.
    if (ExporterBinary().empty()) GTEST_SKIP() << "SUPPLY_EXPORTER_BINARY is not set";
  }
};

// Builds the JSON text of one expected supply. pagesRemaining is always -4 here, and percent is
// spliced in without quotes, so "73.0" becomes a number.
std::string Supply(const std::string& type, const std::string& colorant, const std::string& description,
                   int capacity, int level, const std::string& klass, const std::string& percent,
                   const std::string& state) {
  return R"({"type":")" + type + R"(","colorant":")" + colorant + R"(","description":")" + description +
         R"(","capacity":)" + std::to_string(capacity) + R"(,"level":)" + std::to_string(level) +
         R"(,"pagesRemaining":-4,"class":")" + klass + R"(","percent":)" + percent + R"(,"state":")" + state +
         R"("})";
}

const std::string kDemoSupplies =
    "[" + Supply("toner", "black", "Black Toner Cartridge", 6000, 4380, "consumed", "73.0", "ok") + "," +
    Supply("toner", "cyan", "Cyan Toner Cartridge", 5000, 1250, "consumed", "25.0", "ok") + "," +
    Supply("toner", "magenta", "Magenta Toner Cartridge", 5000, 3900, "consumed", "78.0", "ok") + "," +
    Supply("toner", "yellow", "Yellow Toner Cartridge", 5000, 450, "consumed", "9.0", "critical") + "," +
    Supply("opc", "other", "Imaging Drum Unit", 30000, 21450, "consumed", "71.5", "ok") + "," +
    Supply("wasteToner", "other", "Waste Toner Box", 40000, 36000, "filled", "10.0", "critical") + "]";

TEST_F(OnceE2eTest, DemoPrinter) {
  const std::string address = "127.0.4.10";
  auto agent = Serve(address, testing_support::SourceDir() + "/testdata/demo_printer.snmprec");
  // Serve has already recorded the failure; returning keeps the exporter from being pointed at an
  // address that nothing serves.
  if (!agent) return;
  ExpectDocument(RunOnce(address),
                 R"({"address":"127.0.4.10","definition":"device_def_default",)"
                 R"("sysDescr":"Orbis ColorWave C520dn; Firmware V2.4.1; Network Interface Rev 7",)"
                 R"("hrDeviceDescr":"Orbis ColorWave C520dn","info":{},"markerLifeCount":48215,)"
                 R"("supplies":)" +
                     kDemoSupplies +
                     R"(,"counters":[{"group":"TotalOutput","field":"Total","unit":"pages","value":48215,)"
                     R"("grounding":"G","confirmed":true}]})");
}

// The demo printer as a device of a definition with counter tables: totals
// from scalars less half the large pages (1000 + 200 + 30 - (40 + 11) / 2,
// rounded), colour from the colour-mode table, and the definition's other
// counters but the two-sided pages and the scan total, whose objects the
// device lacks; information from vendor objects, one of whose bytes is no
// UTF-8.
TEST_F(OnceE2eTest, PrinterWithCounters) {
  const std::string address = "127.0.4.11";
  auto agent = Serve(address, testing_support::SourceDir() + "/testdata/counter_printer.snmprec");
  if (!agent) return;
  // Worked: 1000 + 200 + 30 is 1230, less 25.5 is 1204.5, which rounds to the expected Total of
  // 1205. The two entries with grounding G are the only ones with confirmed false.
  ExpectDocument(RunOnce(address),
                 R"({"address":"127.0.4.11","definition":"device_def_kyocera",)"
                 R"("sysDescr":"KYOCERA Document Solutions Printing System",)"
                 R"x("hrDeviceDescr":"Orbis CW 520 (Kyocera engine)",)x"
                 R"("info":{"firmware":"2V8_S000.)"
                 "\xef\xbf\xbd"
                 R"(","memoryKiB":1048576},"markerLifeCount":48215,)"
                 R"("supplies":)" +
                     kDemoSupplies +
                     R"(,"counters":[)"
                     R"({"group":"TotalOutput","field":"Total","unit":"pages","value":1205,"grounding":"G","confirmed":false},)"
                     R"({"group":"TotalOutput","field":"Color","unit":"pages","value":353,"grounding":"G","confirmed":false},)"
                     R"({"group":"TotalOutput","field":"Grayscale","unit":"pages","value":800,"grounding":"C","confirmed":true},)"
                     R"({"group":"TotalOutput","field":"Large","unit":"pages","value":51,"grounding":"C","confirmed":true},)"
                     R"({"group":"TotalOutput","name":"Single Color","unit":"pages","value":5,"grounding":"C","confirmed":true},)"
                     R"({"group":"Print","field":"Total","unit":"pages","value":1000,"grounding":"C","confirmed":true},)"
                     R"({"group":"Print","field":"Color","unit":"pages","value":300,"grounding":"C","confirmed":true},)"
                     R"({"group":"Print","field":"Grayscale","unit":"pages","value":700,"grounding":"C","confirmed":true},)"
                     R"({"group":"Print","name":"Single Color","unit":"pages","value":5,"grounding":"C","confirmed":true},)"
                     R"({"group":"Copy","field":"Total","unit":"pages","value":200,"grounding":"C","confirmed":true},)"
                     R"({"group":"Copy","field":"Color","unit":"pages","value":60,"grounding":"C","confirmed":true},)"
                     R"({"group":"Copy","field":"Grayscale","unit":"pages","value":100,"grounding":"C","confirmed":true},)"
                     R"({"group":"Copy","name":"Single Color","unit":"pages","value":0,"grounding":"C","confirmed":true},)"
                     R"({"group":"FaxSent","field":"Total","unit":"pages","value":0,"grounding":"C","confirmed":true}]})");
}

// A real walk with vendor counters: what the device itself says.
TEST_F(OnceE2eTest, RecordedColourPrinter) {
  // The shared recordings are optional; without them the case is skipped rather than failed.
  if (testing_support::RecordingsDir().empty()) GTEST_SKIP() << "the shared recordings are absent";
  const std::string address = "127.0.4.12";
  auto agent = Serve(address, testing_support::RecordingsDir() + "/kyocera_cs-4053ci.snmprec");
  if (!agent) return;
  Outcome outcome = RunOnce(address);
  // A real device's walk is too large to spell out, so only the members below are pinned and the
  // counters are checked only for their shape.
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const nlohmann::json& d = outcome.document;
  EXPECT_EQ(d["definition"], "device_def_kyocera");
  EXPECT_EQ(d["hrDeviceDescr"], "CS 4053ci");
  EXPECT_EQ(d["info"], nlohmann::json::parse(R"({"firmware":"2V8_S000.002.801","memoryKiB":4194304})"));
  EXPECT_EQ(d["markerLifeCount"], 76498);
  // Five supplies, of which only the last is someRemaining, and that one has a null percent.
  ASSERT_EQ(d["supplies"].size(), 5u);
  std::vector<std::string> states;
  for (const nlohmann::json& supply : d["supplies"]) states.push_back(supply["state"]);
  EXPECT_EQ(states, (std::vector<std::string>{"ok", "ok", "ok", "ok", "someRemaining"}));
  EXPECT_TRUE(d["supplies"][4]["percent"].is_null());
  ASSERT_FALSE(d["counters"].empty());
  // Every counter must hold an integer value, and none may have grounding N.
  for (const nlohmann::json& counter : d["counters"]) {
    EXPECT_TRUE(counter["value"].is_number_integer()) << counter;
    EXPECT_NE(counter["grounding"], "N") << counter;
  }
}

// The exporter asks for the tables side by side by default and column by
// column with -snmp.getnext; both print the same document.
TEST_F(OnceE2eTest, SideBySideByDefaultAndColumnByColumnOnRequest) {
  // The agent listens on .31 and the relay on .32 forwards to it, so every request the exporter
  // sends passes through the relay and is counted there.
  auto agent = Serve("127.0.8.31", testing_support::SourceDir() + "/testdata/demo_printer.snmprec");
  ASSERT_NE(agent, nullptr);
  std::string error;
  auto relay = testing_support::UdpRelay::Start("127.0.8.32", "127.0.8.31", 0, &error);
  ASSERT_NE(relay, nullptr) << error;

  auto run = [&](std::vector<std::string> args) {
    // Counters are reset before each run, so Requests gives that run's total alone.
    relay->ResetCounters();
    ChildProcess child(args);
    Outcome outcome;
    outcome.status = child.Finish(std::chrono::seconds(120));
    outcome.err = child.err;
    outcome.document = nlohmann::json::parse(child.out, nullptr, /*allow_exceptions=*/false);
    // The time is erased for the same reason as in ExpectDocument, so the two documents can be
    // compared whole.
    outcome.document.erase("time");
    return std::make_pair(outcome, relay->Requests());
  };
  // The two runs happen one after the other over the same relay; each binding receives a document
  // and that run's request count.
  auto [quick, quick_requests] = run({ExporterBinary(), "-once", "127.0.8.32"});
  auto [slow, slow_requests] = run({ExporterBinary(), "-snmp.getnext", "-once", "127.0.8.32"});
  ASSERT_EQ(quick.status, 0) << quick.err;
  ASSERT_EQ(slow.status, 0) << slow.err;
  // For the count check below, 30 requests by default pass only against 91 or more by GetNext.
  EXPECT_EQ(quick.document, slow.document);
  // Identification takes the same requests either way; the reading itself
  // takes a fifth or less.
  EXPECT_LT(quick_requests * 3, slow_requests) << quick_requests << " against " << slow_requests;
}

}  // namespace
