/*
 * Tests how a device is matched to a definition. The flow under test is one Get of sysDescr and
 * hrDeviceDescr, one GetNext at the Printer MIB root, then one probe Get per matching definition
 * that has a verify function, in registry order. The tests pin the order of precedence: make plus
 * model wins at once, a verified match replaces a make-only one, and the first make-only match
 * beats later ones. With no candidate the default definition is used, and with no default an error
 * is returned. Further tests cover the description trimming, the Printer MIB check, the three
 * verify functions, registration through setDeviceDef and the built-in catalogue.
 */
#include "connector/snmpcollector/device_def.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <re2/re2.h>

#include "connector/snmpcollector/pretty_records.h"
#include "qxlog/qxlog.h"
#include "testing/fake_snmp.h"
#include "testing/log_capture.h"
#include "testing/paths.h"

namespace snmpcollector {
namespace {

using testing_support::FakeSnmp;

constexpr char kSysDescr[] = ".1.3.6.1.2.1.1.1.0";
constexpr char kHrDeviceDescr[] = ".1.3.6.1.2.1.25.3.2.1.3.1";
// The root asked with GetNext; a device counts as a printer only when the answer names an object
// under this prefix.
constexpr char kPrinterMib[] = ".1.3.6.1.2.1.43";
// The object asked by hpm277VerifyFunc; the next two are asked by the Lexmark and Xerox verify
// functions.
constexpr char kHpm277Probe[] = ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.5.0";
constexpr char kLexmarkProbe[] = ".1.3.6.1.4.1.641.6.4.1.1.1.2.1.1";
constexpr char kXeroxProbe[] = ".1.3.6.1.4.1.253.8.53.13.2.1.8.1.20.1";
constexpr char kDeviceIp[] = "192.0.2.7";

// A FakeSnmp with failures and answers scripted per request, for what the
// plain fake cannot say: a failing probe among working requests, or a
// GetNext answer of any shape.
class ScriptedSnmp : public snmp::SnmpOperations {
 public:
  // Holds the objects and records every request, so counts and kinds of requests can be checked
  // even when a scripted failure is returned.
  FakeSnmp fake;
  // Keyed by the first OID of a Get only, so a failure hits the one probe without touching the
  // description Get.
  std::map<std::string, result::Error> get_failures;  // first OID -> error
  std::optional<result::Error> getnext_failure;
  std::optional<snmp::SnmpResponse> getnext_answer;

  // fake.Get runs before the failure lookup so the failed request is still recorded, which the
  // request-count checks rely on.
  result::Result<snmp::SnmpResponse> Get(const std::vector<std::string>& oids) override {
    auto answer = fake.Get(oids);
    if (!oids.empty()) {
      if (auto failure = get_failures.find(oids[0]); failure != get_failures.end()) return failure->second;
    }
    return answer;
  }
  // A scripted failure beats a scripted answer, and either replaces what the fake would answer;
  // the request is recorded first in all cases.
  result::Result<snmp::SnmpResponse> GetNext(const std::vector<std::string>& oids) override {
    auto answer = fake.GetNext(oids);
    if (getnext_failure) return *getnext_failure;
    if (getnext_answer) return *getnext_answer;
    return answer;
  }
  result::Result<std::vector<snmp::SnmpVariable>> WalkAll(const std::string& root) override {
    return fake.WalkAll(root);
  }
};

// Every client in these tests carries kDeviceIp, which the expected messages quote.
snmp::SnmpClient ClientOf(std::shared_ptr<snmp::SnmpOperations> session) { return {std::move(session), kDeviceIp}; }

// Captures the process logger at DEV and gives back its lines without the
// source position, which the tests check once on their own.
class LogCapture : public testing_support::LogCapture {
 public:
  // Captures at DEV, the level of the identification log lines checked below.
  LogCapture() : testing_support::LogCapture(qxlog::DEV) {}

  std::string Lines() const {
    std::string text = Text();
    // Removes the trailing source tag but keeps the newline, so 'DEV: X
    // {"src":"device_def.cc:42"}' followed by a newline becomes 'DEV: X' followed by a newline.
    static const LazyRE2 kSource = {R"( \{"src":"device_def\.cc:\d+"\}\n)"};
    RE2::GlobalReplace(&text, *kSource, "\n");
    return text;
  }
};

// A bare definition with no counters, enough for identification, which looks only at Name, Make,
// Model and VerifyFunc.
DeviceDef Def(const std::string& name, const std::string& make, const std::string& model = "",
              VerifyFn verify = nullptr) {
  DeviceDef def;
  def.Name = name;
  def.Make = make;
  def.Model = model;
  def.VerifyFunc = verify;
  return def;
}

// A registry shaped like the catalogue's, with its own makes.
std::vector<DeviceDef> TestRegistry() {
  // Order matters, because the first make-only match is kept. Zeta matches "HP" and "Both" to
  // collide with hp, hpm277 and xerox, and default has an empty make to serve as the fallback.
  return {
      Def("device_def_alpha", "(?i)Alpha"),
      Def("device_def_default", ""),
      Def("device_def_hp", "(?i)HP"),
      Def("device_def_hpm277", "(?i)HP", "", hpm277VerifyFunc),
      Def("device_def_lexmark_basic", "(?i)Lexmark"),
      Def("device_def_lexmark_standard", "(?i)Lexmark", "", lexmarkStandardVerifyFunc),
      Def("device_def_omega", "(?i)Omega"),
      Def("device_def_riso", "(?i)Linux", "(?i)ComColor"),
      Def("device_def_xerox", "(?i)Xerox|Dell|Both", "", xeroxVerifyFunc),
      Def("device_def_zeta", "(?i)Zeta|HP|Both"),
  };
}

// On an unknown name it records a test failure and still returns a reference, the first entry, so
// defs must not be empty.
const DeviceDef& Named(const std::vector<DeviceDef>& defs, const std::string& name) {
  for (const auto& def : defs) {
    if (def.Name == name) return def;
  }
  ADD_FAILURE() << "no definition " << name;
  return defs.front();
}

// Gives the text a log line shows for a definition, to fill the {pretty:NAME} placeholders.
std::string PrettyOf(const std::vector<DeviceDef>& defs, const std::string& name) {
  return pretty::Pretty(PrettyValue(Named(defs, name)));
}

// A printer: both descriptions and one Printer MIB object.
void SetPrinter(FakeSnmp& fake, const std::string& sys_descr, const std::string& hr_device_descr) {
  fake.SetString(kSysDescr, sys_descr);
  fake.SetString(kHrDeviceDescr, hr_device_descr);
  // Without an object under the Printer MIB the device would be ignored before any make is tried.
  fake.SetInteger(".1.3.6.1.2.1.43.5.1.1.1.1", 1);
}

struct IdentifyCase {
  const char* name;
  std::string sys_descr;
  std::string hr_device_descr;
  std::vector<std::string> probes_present;  // probe OIDs that answer an INTEGER
  // Type of the answer for probes not listed, because the verify functions judge noSuchObject and
  // noSuchInstance differently.
  uint8_t missing_type;                     // answer for the other probes
  std::string expected;                     // definition name
  // Empty when nothing may be logged; at most one placeholder is replaced per case.
  std::string expected_log;                 // DEV lines, "{pretty:NAME}" for a definition
};

TEST(GetBestMatchDevice, Precedence) {
  const uint8_t kObject = snmp::kNoSuchObject;
  const uint8_t kInstance = snmp::kNoSuchInstance;
  const IdentifyCase cases[] = {
      {"make only", "Alpha 1", "", {}, kInstance, "device_def_alpha", ""},
      {"make is case-insensitive", "hp laserjet", "", {}, kInstance, "device_def_hp",
       "DEV: Found several device defs, ignore this one: {pretty:device_def_zeta}\n"},
      {"make in hrDeviceDescr only", "", "ALPHA 2", {}, kInstance, "device_def_alpha", ""},
      {"two make-only matches: the first registered wins", "Alpha Omega", "", {}, kInstance,
       "device_def_alpha", "DEV: Found several device defs, ignore this one: {pretty:device_def_omega}\n"},
      {"M277 probe noSuchInstance is false", "HP LaserJet", "HP LaserJet 400", {}, kInstance, "device_def_hp",
       "DEV: Found several device defs, ignore this one: {pretty:device_def_zeta}\n"},
      {"M277 probe noSuchObject is false", "HP LaserJet", "", {}, kObject, "device_def_hp",
       "DEV: Found several device defs, ignore this one: {pretty:device_def_zeta}\n"},
      {"verified replaces make-only, later make-only passed over silently", "HP LaserJet M277", "",
       {kHpm277Probe}, kInstance, "device_def_hpm277", ""},
      {"Lexmark probe noSuchInstance counts", "Lexmark MS610", "", {}, kInstance, "device_def_lexmark_standard", ""},
      {"Lexmark probe noSuchObject does not", "Lexmark MS610", "", {}, kObject, "device_def_lexmark_basic", ""},
      {"Lexmark probe present", "Lexmark MS610", "", {kLexmarkProbe}, kObject, "device_def_lexmark_standard", ""},
      {"Xerox probe noSuchInstance counts", "Dell S5830dn", "", {}, kInstance, "device_def_xerox", ""},
      {"unverified Xerox falls back", "Xerox AltaLink", "", {}, kObject, "device_def_default",
       "DEV: Use default device definition: sysDescr='Xerox AltaLink' hrDeviceDescr=''\n"},
      {"second verified definition is logged, the first stays", "Both HP", "", {kHpm277Probe, kXeroxProbe},
       kObject, "device_def_hpm277",
       "DEV: Multiple verification functions returned true for device def: {pretty:device_def_xerox}\n"},
      {"verified candidate, then a make-only passed over silently", "Both", "", {kXeroxProbe}, kObject, "device_def_xerox", ""},
      {"make and model win at once over a verified candidate", "Linux ComColor HP", "", {kHpm277Probe}, kObject,
       "device_def_riso", ""},
      {"make and model win at once over a make-only candidate", "Alpha Omega Linux", "ComColor FW5230", {},
       kObject, "device_def_riso", "DEV: Found several device defs, ignore this one: {pretty:device_def_omega}\n"},
      {"make without model is no candidate", "Linux box", "", {}, kObject, "device_def_default",
       "DEV: Use default device definition: sysDescr='Linux box' hrDeviceDescr=''\n"},
      {"no make matches", "Brother NC-8300h", "Brother MFC-L2710DW series", {}, kInstance, "device_def_default",
       "DEV: Use default device definition: sysDescr='Brother NC-8300h' hrDeviceDescr='Brother MFC-L2710DW "
       "series'\n"},
  };
  // One registry for all cases, so "first registered" in the case names refers to the order in
  // TestRegistry.
  const std::vector<DeviceDef> defs = TestRegistry();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    auto session = std::make_shared<FakeSnmp>();
    SetPrinter(*session, c.sys_descr, c.hr_device_descr);
    for (const auto& oid : c.probes_present) session->SetInteger(oid, 1);
    // For example, in "Lexmark MS610" the probe answers noSuchInstance and picks lexmark_standard,
    // while noSuchObject leaves the make-only lexmark_basic.
    session->missing_type = c.missing_type;

    // Each case gets a fresh session and log capture, so requests and log lines from one case
    // never reach the next.
    auto found = getBestMatchDeviceIn(defs, ClientOf(session));
    ASSERT_TRUE(found.has_value()) << found.error().message();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->Name, c.expected);
    EXPECT_EQ((*found)->sysDescr, c.sys_descr);
    EXPECT_EQ((*found)->hrDeviceDescr, c.hr_device_descr);
    std::string expected_log = c.expected_log;
    static const LazyRE2 kPlaceholder = {R"(\{pretty:(\w+)\})"};
    std::string placeholder_name;
    // For "...: {pretty:device_def_zeta}" followed by a newline, the placeholder is removed and
    // the pretty text inserted before the final newline. Every expected log with a placeholder
    // must therefore end in a newline.
    if (RE2::PartialMatch(expected_log, *kPlaceholder, &placeholder_name)) {
      RE2::Replace(&expected_log, *kPlaceholder, "");
      expected_log.insert(expected_log.size() - 1, PrettyOf(defs, placeholder_name));
    }
    EXPECT_EQ(log.Lines(), expected_log);
  }
}

// The match is returned as a copy: its descriptions are trimmed of leading and trailing white
// space, multibyte white space included, while white space inside is kept. The registry entries
// stay untouched.
TEST(GetBestMatchDevice, ReturnsACopyCarryingTheDescriptions) {
  std::vector<DeviceDef> defs = TestRegistry();
  auto session = std::make_shared<FakeSnmp>();
  SetPrinter(*session, " \r\n Alpha 1\t\n", "\xc2\xa0" "Alpha \xe2\x80\x83x\xe3\x80\x80");
  LogCapture log;
  auto found = getBestMatchDeviceIn(defs, ClientOf(session));
  ASSERT_TRUE(found.has_value());
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->Name, "device_def_alpha");
  EXPECT_EQ((*found)->sysDescr, "Alpha 1");
  EXPECT_EQ((*found)->hrDeviceDescr, "Alpha \xe2\x80\x83x");
  EXPECT_EQ(defs[0].sysDescr, "");
  EXPECT_EQ(defs[0].hrDeviceDescr, "");

  // The fallback copy is named as the fallback and carries the texts too.
  session->SetString(kSysDescr, "Brother");
  session->SetString(kHrDeviceDescr, "HL-5370DW");
  found = getBestMatchDeviceIn(defs, ClientOf(session));
  ASSERT_TRUE(found.has_value() && found->has_value());
  EXPECT_EQ((*found)->Name, "device_def_default");
  EXPECT_EQ((*found)->sysDescr, "Brother");
  EXPECT_EQ((*found)->hrDeviceDescr, "HL-5370DW");
  EXPECT_EQ(Named(defs, "device_def_default").sysDescr, "");
}

// An INTEGER hrDeviceDescr gives an empty text instead of an error, and the make still matches on
// sysDescr alone.
TEST(GetBestMatchDevice, DescriptionValuesThatAreNotTexts) {
  std::vector<DeviceDef> defs = TestRegistry();
  auto session = std::make_shared<FakeSnmp>();
  SetPrinter(*session, "HP ETHERNET", "");
  session->SetInteger(kHrDeviceDescr, 7);
  LogCapture log;
  auto found = getBestMatchDeviceIn(defs, ClientOf(session));
  ASSERT_TRUE(found.has_value() && found->has_value());
  EXPECT_EQ((*found)->Name, "device_def_hp");
  EXPECT_EQ((*found)->hrDeviceDescr, "");
}

// An absent or white-space-only description ends identification with an error before the Printer
// MIB GetNext or any probe, and logs nothing.
TEST(GetBestMatchDevice, EmptyDescription) {
  struct Case {
    const char* name;
    std::optional<std::string> sys_descr, hr_device_descr;
    uint8_t missing_type;
  };
  const Case cases[] = {
      {"both noSuchObject", std::nullopt, std::nullopt, snmp::kNoSuchObject},
      {"both noSuchInstance", std::nullopt, std::nullopt, snmp::kNoSuchInstance},
      {"white space only", " \t\r\n", "\xe3\x80\x80\xc2\x85", snmp::kNoSuchObject},
      {"one empty, one absent", "", std::nullopt, snmp::kNoSuchObject},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = std::make_shared<FakeSnmp>();
    session->missing_type = c.missing_type;
    session->SetInteger(".1.3.6.1.2.1.43.5.1.1.1.1", 1);
    if (c.sys_descr) session->SetString(kSysDescr, *c.sys_descr);
    if (c.hr_device_descr) session->SetString(kHrDeviceDescr, *c.hr_device_descr);
    LogCapture log;
    auto found = getBestMatchDeviceIn(TestRegistry(), ClientOf(session));
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().message(), "Got empty device description");
    auto requests = session->Requests();
    // The one request is the description Get; the GetNext is never sent.
    ASSERT_EQ(requests.size(), 1u) << "the Printer MIB is not probed";
    EXPECT_EQ(requests[0].kind, FakeSnmp::Request::kGet);
    EXPECT_EQ(log.Lines(), "");
  }
}

// Each case gives a GetNext answer that does not show a Printer MIB object. The device is then
// ignored: success with no definition, one DEV line, and no verify probe.
TEST(GetBestMatchDevice, DeviceWithoutPrinterMib) {
  struct Case {
    const char* name;
    std::function<void(ScriptedSnmp&)> setup;
  };
  const Case cases[] = {
      {"endOfMibView", [](ScriptedSnmp&) {}},
      {"next object in the following subtree",
       [](ScriptedSnmp& s) { s.fake.SetString(".1.3.6.1.2.1.47.1.1.1.1.2.1", "chassis"); }},
      {"next object under an enterprise", [](ScriptedSnmp& s) { s.fake.SetInteger(".1.3.6.1.4.1.11.2.1.0", 1); }},
      {"two variables",
       [](ScriptedSnmp& s) {
         // Both variables lie under the Printer MIB, yet an answer with two variables still counts
         // as no printer.
         s.getnext_answer = snmp::SnmpResponse{{{".1.3.6.1.2.1.43.5.1.1.1.1", snmp::kInteger, int64_t{1}},
                                                {".1.3.6.1.2.1.43.5.1.1.1.2", snmp::kInteger, int64_t{2}}}};
       }},
      {"no variable", [](ScriptedSnmp& s) { s.getnext_answer = snmp::SnmpResponse{}; }},
      {"endOfMibView named inside the subtree",
       [](ScriptedSnmp& s) {
         // The name lies under the prefix, but the endOfMibView type decides.
         s.getnext_answer = snmp::SnmpResponse{{{".1.3.6.1.2.1.43.1", snmp::kEndOfMibView, std::monostate{}}}};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = std::make_shared<ScriptedSnmp>();
    session->fake.SetString(kSysDescr, "ProCurve J9279A Switch");
    c.setup(*session);
    LogCapture log;
    auto found = getBestMatchDeviceIn(TestRegistry(), ClientOf(session));
    ASSERT_TRUE(found.has_value()) << found.error().message();
    EXPECT_FALSE(found->has_value());
    EXPECT_EQ(log.Lines(), "DEV: Ignored device: sysDescr='ProCurve J9279A Switch' hrDeviceDescr=''\n");
    auto requests = session->fake.Requests();
    // Exactly the description Get and the GetNext; with no printer no make is tried and no probe
    // sent.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].kind, FakeSnmp::Request::kGetNext);
    EXPECT_EQ(requests[1].oids, std::vector<std::string>{kPrinterMib});
  }
}

// A failing request returns its error as it came, with nothing logged: the description Get fails
// in the first block and the Printer MIB GetNext in the second.
TEST(GetBestMatchDevice, RequestErrorsEndIdentificationUnchanged) {
  {
    auto session = std::make_shared<ScriptedSnmp>();
    // Fails the very first request, so the result shows identification stops after one request.
    session->fake.fail_every_request = result::Error("unable to perform SNMP request on 192.0.2.7: Timeout");
    LogCapture log;
    auto found = getBestMatchDeviceIn(TestRegistry(), ClientOf(session));
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().message(), "unable to perform SNMP request on 192.0.2.7: Timeout");
    EXPECT_EQ(session->fake.Requests().size(), 1u);
    EXPECT_EQ(log.Lines(), "");
  }
  {
    auto session = std::make_shared<ScriptedSnmp>();
    SetPrinter(session->fake, "HP", "");
    session->getnext_failure = result::Error("Timeout");
    LogCapture log;
    auto found = getBestMatchDeviceIn(TestRegistry(), ClientOf(session));
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().message(), "Timeout");
    EXPECT_EQ(log.Lines(), "");
  }
}

// "Lexmark Both" matches lexmark_basic (make only), lexmark_standard (its probe fails and is
// logged), xerox (its probe answers, so it is verified) and zeta (make only). The verified xerox
// replaces lexmark_basic, and zeta is passed over without a log line.
TEST(GetBestMatchDevice, FailingVerifyIsLoggedAndSkipped) {
  auto session = std::make_shared<ScriptedSnmp>();
  SetPrinter(session->fake, "Lexmark Both", "");
  session->fake.SetInteger(kXeroxProbe, 1);
  session->get_failures.emplace(kLexmarkProbe, result::Error("Timeout"));
  LogCapture log;
  auto found = getBestMatchDeviceIn(TestRegistry(), ClientOf(session));
  ASSERT_TRUE(found.has_value() && found->has_value());
  EXPECT_EQ((*found)->Name, "device_def_xerox");
  EXPECT_EQ(log.Lines(), "DEV: Fail to verify device definition: Timeout device=192.0.2.7\n");
}

TEST(GetBestMatchDevice, VerifyWithAnEmptyAnswerIsLoggedAndSkipped) {
  auto session = std::make_shared<FakeSnmp>();
  SetPrinter(*session, "HP LaserJet", "");
  // An empty answer makes the verify function return an error, which is logged like a request
  // failure; with no candidate left, the default is used.
  session->get_answers[kHpm277Probe] = snmp::SnmpResponse{};
  std::vector<DeviceDef> defs = {Def("device_def_hpm277", "(?i)HP", "", hpm277VerifyFunc),
                                 Def("device_def_default", "")};
  LogCapture log;
  auto found = getBestMatchDeviceIn(defs, ClientOf(session));
  ASSERT_TRUE(found.has_value() && found->has_value());
  EXPECT_EQ((*found)->Name, "device_def_default");
  EXPECT_EQ(log.Lines(),
            "DEV: Fail to verify device definition: no variable in the answer for "
            ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.5.0 from 192.0.2.7 device=192.0.2.7\n"
            "DEV: Use default device definition: sysDescr='HP LaserJet' hrDeviceDescr=''\n");
}

// A pattern that does not compile is logged at ERROR with the regular-expression error text, and
// its definition is skipped. This holds whether the bad pattern is the make or the model.
TEST(GetBestMatchDevice, PatternsThatDoNotCompileAreLoggedAndSkipped) {
  std::vector<DeviceDef> defs = {
      Def("device_def_bad_make", "(?i)HP("),
      Def("device_def_bad_model", "(?i)HP", "[z-a]"),
      Def("device_def_hp", "(?i)HP"),
  };
  auto session = std::make_shared<FakeSnmp>();
  SetPrinter(*session, "HP LaserJet", "");
  LogCapture log;
  auto found = getBestMatchDeviceIn(defs, ClientOf(session));
  ASSERT_TRUE(found.has_value() && found->has_value());
  EXPECT_EQ((*found)->Name, "device_def_hp");
  EXPECT_EQ(log.Lines(),
            "ERROR: missing ): (?i)HP(\n"
            "ERROR: invalid character class range: z-a\n");
}

TEST(GetBestMatchDevice, EmptyLeftmostMatchDoesNotCount) {
  // Each of the first four is built so that it does not count; only the last matches the joined
  // text.
  std::vector<DeviceDef> defs = {
      Def("device_def_empty_first", "x*|Alpha"),
      Def("device_def_empty_model", "Alpha", "y*|Beta"),
      Def("device_def_anchored", "^Beta"),
      Def("device_def_end", "Alpha$"),
      Def("device_def_alpha", "(?i)alpha"),
  };
  auto session = std::make_shared<FakeSnmp>();
  SetPrinter(*session, "Alpha Beta", "Box");
  LogCapture log;
  auto found = getBestMatchDeviceIn(defs, ClientOf(session));
  ASSERT_TRUE(found.has_value() && found->has_value());
  // "x*" matches the empty text at the start, so the pattern does not count
  // although "Alpha" would match further on; "$" is the end of the whole text
  // "Alpha Beta Box", and "^" its start.
  EXPECT_EQ((*found)->Name, "device_def_alpha");
  EXPECT_EQ(log.Lines(), "");
}

// The text matched is sysDescr, one space, then hrDeviceDescr. "Ze" and "Ta" give "Ze Ta", so
// "ZeTa" fails; "Alpha" with "" gives "Alpha " and matches "^Alpha $"; "" with "Beta" gives "
// Beta".
TEST(GetBestMatchDevice, DescriptionTextIsBothTextsJoinedByOneSpace) {
  const std::vector<DeviceDef> defs = {
      Def("device_def_glued", "ZeTa"),
      Def("device_def_sys_only", "^Alpha $"),
      Def("device_def_hr_only", "^ Beta$"),
      Def("device_def_both", "^Ze Ta$"),
  };
  struct Case {
    std::string sys_descr, hr_device_descr, expected;
  };
  const Case cases[] = {
      {"Ze", "Ta", "device_def_both"},
      {"Alpha", "", "device_def_sys_only"},
      {"", "Beta", "device_def_hr_only"},
  };
  for (const auto& c : cases) {
    auto session = std::make_shared<FakeSnmp>();
    SetPrinter(*session, c.sys_descr, c.hr_device_descr);
    LogCapture log;
    auto found = getBestMatchDeviceIn(defs, ClientOf(session));
    ASSERT_TRUE(found.has_value()) << found.error().message();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->Name, c.expected) << c.sys_descr << "|" << c.hr_device_descr;
  }
}

// Without a definition named device_def_default the unmatched device is an error quoting both
// texts, not a log line.
TEST(GetBestMatchDevice, UnknownDeviceWithoutFallback) {
  auto session = std::make_shared<FakeSnmp>();
  SetPrinter(*session, "Brother NC-8300h", "Brother MFC");
  LogCapture log;
  auto found = getBestMatchDeviceIn({Def("device_def_alpha", "Alpha")}, ClientOf(session));
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().message(), "unknown device: sysDescr='Brother NC-8300h' hrDeviceDescr='Brother MFC'");
  EXPECT_EQ(log.Lines(), "");
}

// "HP Lexmark Both" matches hp, hpm277, lexmark_basic, lexmark_standard, xerox and zeta, so five
// requests: the description Get, the GetNext, then the three probes of the matching definitions
// that have verify functions.
TEST(GetBestMatchDevice, RequestsSent) {
  auto session = std::make_shared<FakeSnmp>();
  SetPrinter(*session, "HP Lexmark Both", "");
  LogCapture log;
  auto found = getBestMatchDeviceIn(TestRegistry(), ClientOf(session));
  ASSERT_TRUE(found.has_value());
  using Request = FakeSnmp::Request;
  auto requests = session->Requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].kind, Request::kGet);
  EXPECT_EQ(requests[0].oids, (std::vector<std::string>{kSysDescr, kHrDeviceDescr}));
  EXPECT_EQ(requests[1].kind, Request::kGetNext);
  EXPECT_EQ(requests[1].oids, std::vector<std::string>{kPrinterMib});
  // One Get per matching definition with a verify function, in registry order.
  const char* probes[] = {kHpm277Probe, kLexmarkProbe, kXeroxProbe};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[2 + i].kind, Request::kGet);
    EXPECT_EQ(requests[2 + i].oids, std::vector<std::string>{probes[i]});
  }
}

// The first block checks the source tag that Lines() strips. The second would log "Found several"
// for "Alpha Omega" at DEV, but the SUPPORT level drops it.
TEST(GetBestMatchDevice, LogLinesCarryTheirSourceAndRespectTheLevel) {
  auto session = std::make_shared<FakeSnmp>();
  SetPrinter(*session, "Brother", "");
  {
    LogCapture log;
    ASSERT_TRUE(getBestMatchDeviceIn(TestRegistry(), ClientOf(session)).has_value());
    EXPECT_TRUE(RE2::FullMatch(log.Text(),
                               R"(DEV: Use default device definition: sysDescr='Brother' hrDeviceDescr='' )"
                               R"(\{"src":"device_def\.cc:\d+"\}\n)"))
        << log.Text();
  }
  {
    LogCapture log;
    log.SetLevel(qxlog::SUPPORT);
    SetPrinter(*session, "Alpha Omega", "");
    ASSERT_TRUE(getBestMatchDeviceIn(TestRegistry(), ClientOf(session)).has_value());
    EXPECT_EQ(log.Text(), "");
  }
}

// Only the type of the first variable decides. hpm277 is false for noSuchObject and noSuchInstance
// but true for endOfMibView, while Lexmark and Xerox are false only for noSuchObject. An SNMPv1
// noSuchName status counts as false, and an answer with no variable is an error.
TEST(VerifyFunc, JudgesTheTypeOfTheFirstVariable) {
  struct Case {
    const char* name;
    VerifyFn verify;
    std::string oid;
    snmp::SnmpResponse answer;
    std::optional<bool> expected;  // none: an error
  };
  // A second INTEGER variable follows, so a false result can only come from the first variable.
  auto answer = [](uint8_t type) {
    return snmp::SnmpResponse{{{"", type, std::monostate{}}, {"", snmp::kInteger, int64_t{1}}}};
  };
  // A single variable of the given type and value.
  auto value = [](snmp::Value v, uint8_t type) { return snmp::SnmpResponse{{{"", type, std::move(v)}}}; };
  const Case cases[] = {
      {"hpm277 integer", hpm277VerifyFunc, kHpm277Probe, value(int64_t{15232}, snmp::kInteger), true},
      {"hpm277 empty text", hpm277VerifyFunc, kHpm277Probe, value(std::string(), snmp::kOctetString), true},
      {"hpm277 noSuchObject", hpm277VerifyFunc, kHpm277Probe, answer(snmp::kNoSuchObject), false},
      {"hpm277 noSuchInstance", hpm277VerifyFunc, kHpm277Probe, answer(snmp::kNoSuchInstance), false},
      {"hpm277 endOfMibView", hpm277VerifyFunc, kHpm277Probe, answer(snmp::kEndOfMibView), true},
      {"lexmark noSuchObject", lexmarkStandardVerifyFunc, kLexmarkProbe, answer(snmp::kNoSuchObject), false},
      {"lexmark noSuchInstance", lexmarkStandardVerifyFunc, kLexmarkProbe, answer(snmp::kNoSuchInstance), true},
      {"lexmark gauge", lexmarkStandardVerifyFunc, kLexmarkProbe, value(uint64_t{3}, snmp::kGauge32), true},
      {"xerox noSuchObject", xeroxVerifyFunc, kXeroxProbe, answer(snmp::kNoSuchObject), false},
      {"xerox noSuchInstance", xeroxVerifyFunc, kXeroxProbe, answer(snmp::kNoSuchInstance), true},
      {"xerox text", xeroxVerifyFunc, kXeroxProbe, value(std::string("x"), snmp::kOctetString), true},
      {"only the first variable counts", xeroxVerifyFunc, kXeroxProbe,
       snmp::SnmpResponse{{{"", snmp::kInteger, int64_t{1}}, {"", snmp::kNoSuchObject, std::monostate{}}}}, true},
      {"SNMPv1 noSuchName", xeroxVerifyFunc, kXeroxProbe,
       snmp::SnmpResponse{{{kXeroxProbe, snmp::kNull, std::monostate{}}}, snmp::kErrorStatusNoSuchName}, false},
      {"SNMPv1 noSuchName on HP", hpm277VerifyFunc, kHpm277Probe,
       snmp::SnmpResponse{{{kHpm277Probe, snmp::kNull, std::monostate{}}}, snmp::kErrorStatusNoSuchName}, false},
      {"no variable", lexmarkStandardVerifyFunc, kLexmarkProbe, snmp::SnmpResponse{}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = std::make_shared<FakeSnmp>();
    session->get_answers[c.oid] = c.answer;
    // Each verify function sends exactly one Get, for its own probe OID.
    auto verified = c.verify(ClientOf(session));
    auto requests = session->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].oids, std::vector<std::string>{c.oid});
    if (c.expected) {
      ASSERT_TRUE(verified.has_value()) << verified.error().message();
      EXPECT_EQ(*verified, *c.expected);
    } else {
      ASSERT_FALSE(verified.has_value());
      // The error names the probe OID and the device address.
      EXPECT_EQ(verified.error().message(), "no variable in the answer for " + c.oid + " from 192.0.2.7");
    }
  }
}

// A request failure passes through each verify function with its message unchanged.
TEST(VerifyFunc, RequestErrorComesBackUnchanged) {
  for (VerifyFn verify : {hpm277VerifyFunc, lexmarkStandardVerifyFunc, xeroxVerifyFunc}) {
    auto session = std::make_shared<FakeSnmp>();
    session->fail_every_request = result::Error("Timeout");
    auto verified = verify(ClientOf(session));
    ASSERT_FALSE(verified.has_value());
    EXPECT_EQ(verified.error().message(), "Timeout");
  }
}

// A later text variable with the same name replaces an earlier one: "first" gives way to "second".
// The later noSuchInstance and object-identifier values for hrDeviceDescr leave "printer" in
// place, and the unrelated name is ignored.
TEST(GetDeviceDescription, LaterVariableOfTheSameNameReplaces) {
  auto session = std::make_shared<FakeSnmp>();
  session->get_answers[kSysDescr] = snmp::SnmpResponse{{
      {kSysDescr, snmp::kOctetString, std::string("first")},
      {kHrDeviceDescr, snmp::kOctetString, std::string(" printer\n")},
      {".1.3.6.1.2.1.1.5.0", snmp::kOctetString, std::string("other name")},
      {kSysDescr, snmp::kOctetString, std::string("\tsecond\r\n")},
      {kHrDeviceDescr, snmp::kNoSuchInstance, std::monostate{}},
      {kHrDeviceDescr, snmp::kObjectIdentifier, snmp::Text{".1.3"}},
  }};
  auto description = getDeviceDescription(ClientOf(session));
  ASSERT_TRUE(description.has_value());
  EXPECT_EQ(description->sysDescr, "second");
  EXPECT_EQ(description->hrDeviceDescr, "printer");
}

// With SNMPv1-style errors the agent names the missing object, and the description is asked for
// once more without it. For "neither", the retry asks for hrDeviceDescr alone and fails again, and
// both texts end up empty with no error and no third Get.
TEST(GetDeviceDescription, AsksAnSnmpV1AgentAgainWithoutTheObjectItNames) {
  struct Case {
    const char* name;
    std::optional<std::string> sys_descr, hr_device_descr;
    std::string want_sys, want_hr;
    std::vector<std::vector<std::string>> want_gets;
  };
  const std::vector<std::string> both = {kSysDescr, kHrDeviceDescr};
  const Case cases[] = {
      {"both present", "printer", "Laser 5", "printer", "Laser 5", {both}},
      {"no hrDeviceDescr", "old printer", std::nullopt, "old printer", "", {both, {kSysDescr}}},
      {"no sysDescr", std::nullopt, "Laser 5", "", "Laser 5", {both, {kHrDeviceDescr}}},
      {"neither", std::nullopt, std::nullopt, "", "", {both, {kHrDeviceDescr}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = std::make_shared<FakeSnmp>();
    session->v1_errors = true;
    if (c.sys_descr) session->SetString(kSysDescr, *c.sys_descr);
    if (c.hr_device_descr) session->SetString(kHrDeviceDescr, *c.hr_device_descr);
    auto description = getDeviceDescription(ClientOf(session));
    ASSERT_TRUE(description.has_value()) << description.error().message();
    EXPECT_EQ(description->sysDescr, c.want_sys);
    EXPECT_EQ(description->hrDeviceDescr, c.want_hr);
    std::vector<std::vector<std::string>> gets;
    for (const auto& request : session->Requests()) gets.push_back(request.oids);
    EXPECT_EQ(gets, c.want_gets);
  }

  // The printer is then identified as it is over SNMPv2c.
  auto session = std::make_shared<FakeSnmp>();
  session->v1_errors = true;
  session->SetString(kSysDescr, "old printer");
  session->SetInteger(".1.3.6.1.2.1.43.5.1.1.1.1", 1);
  auto def = getBestMatchDevice(ClientOf(session));
  ASSERT_TRUE(def.has_value()) << def.error().message();
  ASSERT_TRUE(def->has_value());
  EXPECT_EQ((*def)->sysDescr, "old printer");
}

// Trims ASCII and multibyte white space from both ends of the text only. NUL bytes, a zero-width
// space, invalid bytes and a lone continuation byte are kept, and " \xff " loses only its spaces.
TEST(GetDeviceDescription, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string input, expected;
  };
  const Case cases[] = {
      {"  a b  ", "a b"},
      {"\v\f\t\r\na\n", "a"},
      {"\xc2\x85\xc2\xa0" "a\xe1\x9a\x80\xe2\x80\x80\xe2\x80\x8a\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\x9f"
       "\xe3\x80\x80",
       "a"},
      {"\xe2\x80\x8b" "a", "\xe2\x80\x8b" "a"},  // zero-width space is not white space
      {std::string("\0a\0", 3), std::string("\0a\0", 3)},
      {" \xff ", "\xff"},
      {" \xc2", "\xc2"},
      {"\xa0" "a", "\xa0" "a"},  // a lone continuation byte is kept
  };
  for (const auto& c : cases) {
    auto session = std::make_shared<FakeSnmp>();
    session->SetString(kSysDescr, c.input);
    auto description = getDeviceDescription(ClientOf(session));
    ASSERT_TRUE(description.has_value());
    EXPECT_EQ(description->sysDescr, c.expected) << testing::PrintToString(c.input);
  }
}

// The answer's name is compared with ".1.3.6.1.2.1.43" as text, so ".1.3.6.1.2.1.430.1" counts and
// a name without the leading dot does not. An endOfMibView or an empty answer gives false.
TEST(HavePrinterMIB, PlainPrefixOfTheName) {
  struct Case {
    std::vector<snmp::SnmpVariable> variables;
    bool expected;
  };
  const Case cases[] = {
      {{{".1.3.6.1.2.1.43.5.1.1.1.1", snmp::kCounter32, uint64_t{30}}}, true},
      {{{".1.3.6.1.2.1.43", snmp::kNull, std::monostate{}}}, true},
      {{{".1.3.6.1.2.1.430.1", snmp::kInteger, int64_t{1}}}, true},
      {{{".1.3.6.1.2.1.44.1", snmp::kInteger, int64_t{1}}}, false},
      {{{"1.3.6.1.2.1.43.5", snmp::kInteger, int64_t{1}}}, false},
      {{{".1.3.6.1.2.1.43.5", snmp::kEndOfMibView, std::monostate{}}}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    auto session = std::make_shared<ScriptedSnmp>();
    session->getnext_answer = snmp::SnmpResponse{c.variables};
    auto printer = havePrinterMIB(ClientOf(session));
    ASSERT_TRUE(printer.has_value());
    EXPECT_EQ(*printer, c.expected) << (c.variables.empty() ? "none" : c.variables[0].name);
  }
}

// Make "x" only gives a valid definition; these tests look at the names alone.
DeviceDef Plain(const std::string& name) { return Def(name, "x"); }

// Each EXPECT_EXIT runs in a child process, so the definitions added here never reach the registry
// the Registry tests read. An empty name and an exact duplicate exit with code 1, while names
// differing only in case are both appended.
TEST(SetDeviceDefDeathTest, FaultyDefinitionsStopTheProgram) {
  EXPECT_EXIT(setDeviceDef(Def("", "(?i)Everything", "(?i)set", xeroxVerifyFunc)), testing::ExitedWithCode(1),
              "^Definition does not have a name!\n$");
  EXPECT_EXIT(
      {
        setDeviceDef(Plain("device_def_unit_test"));
        setDeviceDef(Plain("device_def_unit_test"));
      },
      testing::ExitedWithCode(1), "^Duplicate device definition name\n$");
  EXPECT_EXIT(
      {
        size_t before = deviceDefs().size();
        setDeviceDef(Plain("device_def_unit_test"));
        setDeviceDef(Plain("Device_Def_Unit_Test"));
        bool appended = deviceDefs().size() == before + 2 && deviceDefs().back().Name == "Device_Def_Unit_Test";
        std::exit(appended ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

// The built-in catalogue as registered at start-up.

TEST(Registry, HoldsTheCatalogueInOrder) {
  // Every catalogue entry must have empty descriptions, since only the copies returned by matching
  // carry them.
  std::vector<std::string> names;
  for (const auto& def : deviceDefs()) {
    names.push_back(def.Name);
    EXPECT_EQ(def.sysDescr, "") << def.Name;
    EXPECT_EQ(def.hrDeviceDescr, "") << def.Name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "device_def_canon", "device_def_default", "device_def_hp", "device_def_hpm277",
                       "device_def_konica", "device_def_kyocera", "device_def_lexmark_basic",
                       "device_def_lexmark_standard", "device_def_ricoh", "device_def_riso", "device_def_samsung",
                       "device_def_sharp", "device_def_toshiba", "device_def_xerox"}));
  EXPECT_EQ(Named(deviceDefs(), "device_def_hpm277").VerifyFunc, &hpm277VerifyFunc);
  EXPECT_EQ(Named(deviceDefs(), "device_def_lexmark_standard").VerifyFunc, &lexmarkStandardVerifyFunc);
  EXPECT_EQ(Named(deviceDefs(), "device_def_xerox").VerifyFunc, &xeroxVerifyFunc);
  EXPECT_TRUE(Named(deviceDefs(), "device_def_default").Make.empty());
}

TEST(RegistryDeathTest, AddingADuplicateOfTheCatalogueStopsTheProgram) {
  // Exits because the catalogue already holds this name.
  EXPECT_EXIT(setDeviceDef(Plain("device_def_default")), testing::ExitedWithCode(1),
              "^Duplicate device definition name\n$");
}

// Uses the catalogue itself. "Minolta" gives konica, "Gestetner" ricoh and "OKI" toshiba; "Linux
// 4.9" lacks the ComColor model, and "Fuji Xerox" fails the Xerox probe under noSuchObject, so
// both fall back to the default.
TEST(Registry, IdentifiesTheMakeFamilies) {
  struct Case {
    std::string sys_descr, hr_device_descr;
    std::vector<std::string> probes_present;
    uint8_t missing_type;
    std::string expected;
  };
  const uint8_t kObject = snmp::kNoSuchObject;
  const uint8_t kInstance = snmp::kNoSuchInstance;
  const Case cases[] = {
      {"Canon iR-ADV C5535 /P", "Canon iR-ADV C5535", {}, kInstance, "device_def_canon"},
      {"HP ETHERNET MULTI-ENVIRONMENT", "HP Color LaserJet M452nw", {}, kInstance, "device_def_hp"},
      {"HP ETHERNET MULTI-ENVIRONMENT", "HP LaserJet MFP M277dw", {kHpm277Probe}, kObject, "device_def_hpm277"},
      {"KONICA MINOLTA bizhub C250i", "", {}, kInstance, "device_def_konica"},
      {"Minolta", "", {}, kInstance, "device_def_konica"},
      {"KYOCERA Document Solutions Printing System", "", {}, kInstance, "device_def_kyocera"},
      {"Lexmark MS610de version", "", {}, kObject, "device_def_lexmark_basic"},
      {"Lexmark CX725 version", "", {}, kInstance, "device_def_lexmark_standard"},
      {"RICOH MP C2503", "", {}, kInstance, "device_def_ricoh"},
      {"Gestetner MP 2554", "", {}, kInstance, "device_def_ricoh"},
      {"Linux ComColor FW5230", "", {}, kObject, "device_def_riso"},
      {"Linux 4.9", "", {}, kObject, "device_def_default"},
      {"Samsung M4080FX", "Samsung M408x Series", {}, kInstance, "device_def_samsung"},
      {"SHARP MX-3570N", "SHARP MX-3570N", {}, kInstance, "device_def_sharp"},
      {"TOSHIBA e-STUDIO338CS", "", {}, kInstance, "device_def_toshiba"},
      {"OKI OkiLAN 9450g", "", {}, kInstance, "device_def_toshiba"},
      {"Xerox AltaLink C8045", "", {kXeroxProbe}, kObject, "device_def_xerox"},
      {"Fuji Xerox DocuPrint", "", {}, kObject, "device_def_default"},
      {"Dell S5830dn", "", {}, kInstance, "device_def_xerox"},
      {"Brother NC-8300h", "Brother MFC-L2710DW series", {}, kInstance, "device_def_default"},
      {"EPSON Built-in", "EPSON WF-C5790BA", {}, kObject, "device_def_default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sys_descr + " / " + c.hr_device_descr);
    auto session = std::make_shared<FakeSnmp>();
    SetPrinter(*session, c.sys_descr, c.hr_device_descr);
    for (const auto& oid : c.probes_present) session->SetInteger(oid, 1);
    session->missing_type = c.missing_type;
    LogCapture log;
    auto found = getBestMatchDevice(ClientOf(session));
    ASSERT_TRUE(found.has_value()) << found.error().message();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->Name, c.expected);
  }

  // A switch without the Printer MIB is matched by no make: success, with no definition.
  auto session = std::make_shared<FakeSnmp>();
  session->SetString(kSysDescr, "ProCurve J9279A Switch 2510G-24");
  LogCapture log;
  auto found = getBestMatchDevice(ClientOf(session));
  ASSERT_TRUE(found.has_value()) << found.error().message();
  EXPECT_FALSE(found->has_value());
}

// Recordings of real devices, served as snmpsim serves them (a missing
// object answers noSuchInstance).
TEST(Registry, IdentifiesRecordedDevices) {
  std::filesystem::path dir = std::filesystem::path(testing_support::SourceDir()) / ".." / "shared" / "recordings";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no device recordings at " << dir;
  struct Case {
    const char* recording;
    const char* expected;  // "" for a device without the Printer MIB
  };
  const Case cases[] = {
      {"brother_mfc-l2710dw", "device_def_default"},
      {"canon_lbp6670", "device_def_canon"},
      {"dell_s5830dn", "device_def_xerox"},
      {"epson_wf-c5790", "device_def_default"},
      {"hp_color-laserjet-pro-m252dw", "device_def_hp"},
      {"hp_laserjet-mfp-m130nw", "device_def_hpm277"},
      {"konicaminolta_bizhub-c3110", "device_def_konica"},
      {"nonprinter_hp-procurve-2510g-switch", ""},
      {"oki_mc873", "device_def_toshiba"},
      {"ricoh_mp-c2503", "device_def_ricoh"},
      {"samsung_ml-2850", "device_def_samsung"},
      {"sharp_mx-m266nv", "device_def_sharp"},
      {"toshiba_e-studio338cs", "device_def_toshiba"},
      {"utax-kyocera_p-4532dn", "device_def_default"},
      {"xerox_altalink-c8045", "device_def_xerox"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recording);
    auto session = std::make_shared<FakeSnmp>();
    // A recording that fails to load stops the case at once, before any request.
    ASSERT_TRUE(session->LoadSnmprec((dir / (std::string(c.recording) + ".snmprec")).string()));
    LogCapture log;
    auto found = getBestMatchDevice(ClientOf(session));
    ASSERT_TRUE(found.has_value()) << found.error().message();
    EXPECT_EQ(found->has_value() ? (*found)->Name : "", c.expected);
  }
}

}  // namespace
}  // namespace snmpcollector
