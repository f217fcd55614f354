/*
 * Tests the HP and HP M277 supply enhancement against a fake SNMP session while capturing the
 * process log. The fixture points the client at the fake. The helpers recover the Gets that were
 * made, in order, and the source file of each log line. The tests check part-number and
 * install-date parsing, the integer and text reads with their fallback values and error texts, the
 * full enhancement runs, and the timeout budget. The full runs check the filled fields, the exact
 * Gets and the ERROR lines. The budget test checks that one timed-out read skips the rest of a
 * sample.
 */
#include "connector/snmpcollector/device_def_hp.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qxlog/qxlog.h"
#include "testing/fake_snmp.h"
#include "testing/log_capture.h"

namespace snmpcollector {
namespace {

// The prefixes are spelled out rather than taken from the header constants, so a changed constant
// fails these tests.
const std::string kPages = ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10.5.1.1.";
const std::string kSerial = ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10.1.1.3.";
const std::string kMaker = ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10.1.1.20.";
const std::string kDate = ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10.1.1.8.";

// Decoding leaves pages remaining as kNotObtained (-4). A supply that the M277 enhancement does
// not read keeps -4.
Supply MakeSupply(int64_t supply_index, int64_t colorant_index, const std::string& description) {
  Supply supply;
  supply.oidSupplyIndex = supply_index;
  supply.oidColorantIndex = colorant_index;
  supply.Description = description;
  supply.PagesRemaining = kNotObtained;  // as decoding leaves it
  return supply;
}

// Points the process logger at a buffer for the length of a test.
class HpEnhanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client_.session = fake_;
    // This IP appears in the skip log line that the budget test expects.
    client_.IP = "192.0.2.1";
  }

  // The source files named by the log lines.
  std::vector<std::string> Sources() const {
    std::vector<std::string> files;
    std::istringstream in(log_.Text());
    std::string line, file;
    while (std::getline(in, line)) {
      // The pattern matches a trailing {"src":"file:line"} and keeps the file name without the
      // line number.
      if (RE2::PartialMatch(line, R"(\{"src":"([^":]*):\d+"\}$)", &file)) files.push_back(file);
    }
    return files;
  }

  // Every request must be a Get of one OID. Batched Gets or other request kinds make the test
  // fail, and the OIDs come back in request order.
  std::vector<std::string> GetOids() const {
    std::vector<std::string> oids;
    for (const auto& request : fake_->Requests()) {
      EXPECT_EQ(request.kind, testing_support::FakeSnmp::Request::kGet);
      EXPECT_EQ(request.oids.size(), 1u);
      if (!request.oids.empty()) oids.push_back(request.oids[0]);
    }
    return oids;
  }

  std::shared_ptr<testing_support::FakeSnmp> fake_ = std::make_shared<testing_support::FakeSnmp>();
  snmp::SnmpClient client_;
  testing_support::LogCapture log_{qxlog::SUPPORT};
};

// Both extractors must give the same part number for every description.
TEST(HpExtractPartNo, Descriptions) {
  struct Case {
    std::string description;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"Black Cartridge HP CF410A", "CF410A"},
      {"Toner 110V-AB12C, 220V-AB34C", "110V-AB12C, 220V-AB34C"},
      {"Fuser Kit\t110V-AB12C,  220V-AB34C", "110V-AB12C,  220V-AB34C"},
      {"Toner 110V-AB12C, 220V-AB34C\x01\x7f", "110V-AB12C, 220V-AB34C"},
      // Without the blank before the pair, or without the comma, only the last word is left.
      {"110V-AB12C, 220V-AB34C", "AB34C"},
      {"Fuser 110V-AB12C 220V-AB34C", "AB34C"},
      {"Toner XY123A\x01\x02", "XY123A"},
      {"Imaging Drum_2", "Drum_2"},
      {"XY123A", "XY123A"},
      {"Maintenance Kit [HP]", ""},
      {"Waste Toner Container.", ""},
      {"Toner XY123A ", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    // "Toner XY123A " and "Waste Toner Container." give "" because a printable character follows
    // the last word.
    EXPECT_EQ(hpExtractPartNo(c.description), c.want);
    EXPECT_EQ(hpm277ExtractPartNo(c.description), c.want);
  }
}

TEST(HpInstallTime, Dates) {
  struct Case {
    std::string date;
    std::string want;  // empty: an error quoting the text
  };
  // The cases cover leap years (2024 and 2000 valid, 1900 and 2023 not), month and day bounds, and
  // the extreme years 0001 and 9999. They also cover texts of the wrong length or with non-digits.
  const std::vector<Case> cases = {
      {"20240229", "2024-02-29T00:00:00Z"},
      {"20000229", "2000-02-29T00:00:00Z"},
      {"19000229", ""},
      {"20230229", ""},
      {"20230228", "2023-02-28T00:00:00Z"},
      {"20231231", "2023-12-31T00:00:00Z"},
      {"20230430", "2023-04-30T00:00:00Z"},
      {"20230431", ""},
      {"20231301", ""},
      {"20230001", ""},
      {"20230100", ""},
      {"00010101", "0001-01-01T00:00:00Z"},
      {"99991231", "9999-12-31T00:00:00Z"},
      {"2023021", ""},
      {"202302011", ""},
      {"2023-2-1", ""},
      {"2023021 ", ""},
      {"20230201 ", ""},
      {" 20230201", ""},
      {"+0230201", ""},
      {"2023 2 1", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    auto got = hpInstallTime(c.date);
    if (c.want.empty()) {
      ASSERT_FALSE(got.has_value()) << *got;
      // The error must contain the input in double quotes, including the empty text as "".
      EXPECT_NE(got.error().message().find("\"" + c.date + "\""), std::string::npos) << got.error().message();
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(*got, c.want);
    }
  }
  // Quotes, backslashes and unprintable bytes are escaped in the description.
  auto got = hpInstallTime("a\"b\\c\x01");
  ASSERT_FALSE(got.has_value());
  // The escaped form of the quote, the backslash and byte 0x01 must appear in the message.
  EXPECT_NE(got.error().message().find(R"("a\"b\\c\x01")"), std::string::npos) << got.error().message();
}

TEST_F(HpEnhanceTest, IntegerReads) {
  struct Case {
    std::string name;
    uint8_t type;
    snmp::Value value;
    int64_t want;
    std::string error;  // the PDU/PUD placeholder filled with this type, or empty
  };
  // The error column is the numeric type code as the read formats it. Both reads give the same
  // values and differ only in their message wording.
  const std::vector<Case> cases = {
      {"INTEGER", snmp::kInteger, int64_t{1234}, 1234, ""},
      {"negative INTEGER", snmp::kInteger, int64_t{-2}, -2, ""},
      {"Null", snmp::kNull, std::monostate{}, -4, ""},
      {"noSuchObject", snmp::kNoSuchObject, std::monostate{}, -4, ""},
      {"noSuchInstance", snmp::kNoSuchInstance, std::monostate{}, -4, ""},
      {"Gauge32", snmp::kGauge32, uint64_t{10}, -5, "66"},
      {"Counter32", snmp::kCounter32, uint64_t{10}, -5, "65"},
      {"OCTET STRING", snmp::kOctetString, std::string("10"), -5, "4"},
      {"endOfMibView", snmp::kEndOfMibView, std::monostate{}, -5, "130"},
  };
  const std::string oid = kPages + "7.0";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->Set(oid, c.type, c.value);
    auto hp = hpGetPagesRemaining(client_, oid);
    auto m277 = hpm277GetPagesRemaining(client_, oid);
    EXPECT_EQ(hp.value, c.want);
    EXPECT_EQ(m277.value, c.want);
    if (c.error.empty()) {
      EXPECT_FALSE(hp.error.has_value());
      EXPECT_FALSE(m277.error.has_value());
    } else {
      ASSERT_TRUE(hp.error.has_value());
      ASSERT_TRUE(m277.error.has_value());
      EXPECT_EQ(hp.error->message(), "unexpected PDU type " + c.error + ": OID=" + oid);
      // The M277 read's message is checked with its own wording.
      EXPECT_EQ(m277.error->message(), "unexpected PUD type " + c.error + ": OID=" + oid);
    }
  }
  // The reads themselves never log. Logging happens in the enhancement.
  EXPECT_TRUE(log_.Text().empty()) << log_.Text();
}

TEST_F(HpEnhanceTest, TextReads) {
  struct Case {
    std::string name;
    uint8_t type;
    snmp::Value value;
    std::string want;
    std::string error;
  };
  // Text reads keep blanks and drop unprintable bytes. They reject even Null and noSuch* answers,
  // which give "" with an error rather than a not-obtained marker.
  const std::vector<Case> cases = {
      {"OCTET STRING", snmp::kOctetString, std::string("  SN 123 "), "  SN 123 ", ""},
      {"unprintable bytes", snmp::kOctetString, std::string("A\x01" "B\x80\xff" "C\tD\n~\x7f"), "ABCD~", ""},
      {"empty", snmp::kOctetString, std::string(), "", ""},
      {"INTEGER", snmp::kInteger, int64_t{5}, "", "2"},
      {"Null", snmp::kNull, std::monostate{}, "", "5"},
      {"noSuchObject", snmp::kNoSuchObject, std::monostate{}, "", "128"},
      {"noSuchInstance", snmp::kNoSuchInstance, std::monostate{}, "", "129"},
  };
  const std::string oid = kSerial + "1.0";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->Set(oid, c.type, c.value);
    auto got = hpGetMIBAsString(client_, oid);
    EXPECT_EQ(got.value, c.want);
    if (c.error.empty()) {
      EXPECT_FALSE(got.error.has_value());
    } else {
      ASSERT_TRUE(got.error.has_value());
      EXPECT_EQ(got.error->message(), "unexpected PDU type " + c.error + ": OID=" + oid);
    }
  }
}

TEST_F(HpEnhanceTest, FailedAndEmptyGets) {
  const std::string oid = kPages + "1.0";
  // "request timeout" is not the exact "Timeout" text, so these failures never trigger budget
  // skipping.
  fake_->fail_every_request = result::Error("request timeout");
  auto pages = hpGetPagesRemaining(client_, oid);
  EXPECT_EQ(pages.value, -5);
  ASSERT_TRUE(pages.error.has_value());
  EXPECT_EQ(pages.error->message(), "request timeout");
  auto text = hpGetMIBAsString(client_, oid);
  EXPECT_EQ(text.value, "");
  ASSERT_TRUE(text.error.has_value());
  EXPECT_EQ(text.error->message(), "request timeout");

  // An answer without any variable is a failed read.
  fake_->fail_every_request.reset();
  // An empty response for this OID models an agent that answers with no variables.
  fake_->get_answers[oid] = snmp::SnmpResponse{};
  for (auto read : {hpGetPagesRemaining, hpm277GetPagesRemaining}) {
    auto empty = read(client_, oid);
    EXPECT_EQ(empty.value, -5);
    ASSERT_TRUE(empty.error.has_value());
    EXPECT_EQ(empty.error->message(), "empty SNMP response: OID=" + oid);
  }
  auto empty_text = hpGetMIBAsString(client_, oid);
  EXPECT_EQ(empty_text.value, "");
  ASSERT_TRUE(empty_text.error.has_value());
  EXPECT_EQ(empty_text.error->message(), "empty SNMP response: OID=" + oid);
}

TEST_F(HpEnhanceTest, HpFillsEveryValue) {
  fake_->SetInteger(kPages + "2.0", 1234);
  fake_->SetString(kSerial + "3.0", "CN12345 ");
  fake_->SetString(kMaker + "3.0", "  HP   ");
  fake_->SetString(kDate + "3.0", "20240229");
  // The supply index (2) keys pages remaining and the colorant index (3) keys the other three
  // values. The expected Gets show this.
  std::vector<Supply> out = hpEnhanceSuppliesFunc(client_, {MakeSupply(2, 3, "Black Cartridge HP CF410A")});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].PartNo, "CF410A");
  EXPECT_EQ(out[0].PagesRemaining, 1234);
  // The serial keeps its trailing blank and the manufacturer is trimmed.
  EXPECT_EQ(out[0].Serial, "CN12345 ");
  EXPECT_EQ(out[0].Manufacturer, "HP");
  EXPECT_EQ(out[0].InstallTime, "2024-02-29T00:00:00Z");
  EXPECT_EQ(out[0].Description, "Black Cartridge HP CF410A");
  EXPECT_EQ(GetOids(), (std::vector<std::string>{kPages + "2.0", kSerial + "3.0", kMaker + "3.0", kDate + "3.0"}));
  EXPECT_TRUE(log_.Text().empty()) << log_.Text();
}

TEST_F(HpEnhanceTest, HpSupplyWithoutColorant) {
  fake_->SetInteger(kPages + "5.0", 80);
  // With colorant 0, only pages remaining is read. Serial, Manufacturer and InstallTime stay as
  // decoding left them, with InstallTime "" rather than the earliest time.
  std::vector<Supply> out = hpEnhanceSuppliesFunc(client_, {MakeSupply(5, 0, "Fuser Kit 110V-AB12C, 220V-AB34C")});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].PartNo, "110V-AB12C, 220V-AB34C");
  EXPECT_EQ(out[0].PagesRemaining, 80);
  EXPECT_EQ(out[0].Serial, "");
  EXPECT_EQ(out[0].Manufacturer, "");
  EXPECT_EQ(out[0].InstallTime, "");
  EXPECT_EQ(GetOids(), std::vector<std::string>{kPages + "5.0"});
  EXPECT_TRUE(log_.Text().empty()) << log_.Text();
}

TEST_F(HpEnhanceTest, HpPagesRemainingAnswers) {
  struct Case {
    std::string name;
    uint8_t type;
    snmp::Value value;
    int64_t want;
    std::vector<std::string> lines;
  };
  const std::string oid = kPages + "1.0";
  // A missing object gives -4 without a log line. A wrong integer type gives -5 and one ERROR
  // line.
  const std::vector<Case> cases = {
      {"noSuchInstance", snmp::kNoSuchInstance, std::monostate{}, -4, {}},
      {"Gauge32", snmp::kGauge32, uint64_t{7}, -5,
       {"ERROR: Fail to get the pages remaining: unexpected PDU type 66: OID=" + oid}},
      {"Counter32", snmp::kCounter32, uint64_t{7}, -5,
       {"ERROR: Fail to get the pages remaining: unexpected PDU type 65: OID=" + oid}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    fake_->Set(oid, c.type, c.value);
    std::vector<Supply> out = hpEnhanceSuppliesFunc(client_, {MakeSupply(1, 0, "Toner XY123A")});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].PagesRemaining, c.want);
    EXPECT_EQ(log_.Messages(), c.lines);
  }
}

TEST_F(HpEnhanceTest, HpEveryReadFails) {
  fake_->fail_every_request = result::Error("request timeout");
  // Every Get fails with a non-timeout error, so nothing is skipped. The first supply makes all
  // four reads, and the second, without a colorant, makes only the pages read.
  std::vector<Supply> out =
      hpEnhanceSuppliesFunc(client_, {MakeSupply(1, 1, "Toner XY123A"), MakeSupply(2, 0, "Drum DR1")});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].PartNo, "XY123A");
  EXPECT_EQ(out[0].PagesRemaining, -5);
  EXPECT_EQ(out[0].Serial, "");
  EXPECT_EQ(out[0].Manufacturer, "");
  EXPECT_EQ(out[0].InstallTime, "0001-01-01T00:00:00Z");
  EXPECT_EQ(out[1].PartNo, "DR1");
  EXPECT_EQ(out[1].PagesRemaining, -5);
  EXPECT_EQ(out[1].InstallTime, "");
  // The failed date read leaves "", so a format complaint follows its read failure.
  EXPECT_EQ(log_.Messages(), (std::vector<std::string>{
                         "ERROR: Fail to get the pages remaining: request timeout",
                         "ERROR: Fail to get the serial number: request timeout",
                         "ERROR: Fail to get the manufacturer name: request timeout",
                         "ERROR: Fail to get the install date: request timeout",
                         "ERROR: Unexpected install date format: install date \"\" is not eight digits YYYYMMDD",
                         "ERROR: Fail to get the pages remaining: request timeout",
                     }));
  // Every line must be logged from device_def_hp.cc.
  for (const std::string& file : Sources()) EXPECT_EQ(file, "device_def_hp.cc");
}

TEST_F(HpEnhanceTest, HpTextReadsOfTheWrongKind) {
  fake_->SetInteger(kPages + "4.0", 10);
  // The serial is an INTEGER and the manufacturer is absent, so both text reads fail with their
  // type codes. The seven-digit date fails its format check.
  fake_->SetInteger(kSerial + "2.0", 99);
  // The manufacturer is missing: noSuchInstance.
  fake_->SetString(kDate + "2.0", "2023022");
  std::vector<Supply> out = hpEnhanceSuppliesFunc(client_, {MakeSupply(4, 2, "Cyan Cartridge HP CF411A")});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].PagesRemaining, 10);
  EXPECT_EQ(out[0].Serial, "");
  EXPECT_EQ(out[0].Manufacturer, "");
  EXPECT_EQ(out[0].InstallTime, "0001-01-01T00:00:00Z");
  EXPECT_EQ(log_.Messages(), (std::vector<std::string>{
                         "ERROR: Fail to get the serial number: unexpected PDU type 2: OID=" + kSerial + "2.0",
                         "ERROR: Fail to get the manufacturer name: unexpected PDU type 129: OID=" + kMaker + "2.0",
                         "ERROR: Unexpected install date format: install date \"2023022\" is not eight digits "
                         "YYYYMMDD",
                     }));
}

TEST_F(HpEnhanceTest, HpInstallDates) {
  struct Case {
    std::string date;
    std::string want;
    bool logged;
  };
  const std::vector<Case> cases = {
      {"20240229", "2024-02-29T00:00:00Z", false},
      {"20230229", "0001-01-01T00:00:00Z", true},
      {"2023021", "0001-01-01T00:00:00Z", true},
      {"20230201 ", "0001-01-01T00:00:00Z", true},
      {"", "0001-01-01T00:00:00Z", true},
  };
  // Serial and manufacturer exist as empty texts, so their reads succeed with "" and log nothing.
  fake_->SetInteger(kPages + "1.0", 10);
  fake_->SetString(kSerial + "1.0", "");
  fake_->SetString(kMaker + "1.0", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    log_.Clear();
    fake_->SetString(kDate + "1.0", c.date);
    // A fresh enhancement runs for each date, so the log holds only that date's lines.
    std::vector<Supply> out = hpEnhanceSuppliesFunc(client_, {MakeSupply(1, 1, "Toner XY123A")});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].InstallTime, c.want);
    std::vector<std::string> lines = log_.Messages();
    // Serial and manufacturer are present as empty texts, so the date is the only possible complaint.
    ASSERT_EQ(lines.size(), c.logged ? 1u : 0u) << log_.Text();
    if (c.logged) {
      EXPECT_TRUE(lines[0].starts_with("ERROR: Unexpected install date format: ")) << lines[0];
      EXPECT_NE(lines[0].find("\"" + c.date + "\""), std::string::npos) << lines[0];
    }
  }
}

TEST_F(HpEnhanceTest, Hpm277ReadsByColorant) {
  // The pages OID uses colorant index 3, not supply index 1, which shows this variant keys pages
  // on the colorant.
  fake_->SetInteger(kPages + "3.0", 2500);
  fake_->SetString(kSerial + "3.0", "SN\x01" "77");
  std::vector<Supply> out = hpm277EnhanceSuppliesFunc(
      client_, {MakeSupply(1, 3, "Black Toner CF230A"), MakeSupply(2, 0, "Imaging Drum CF232A")});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].PartNo, "CF230A");
  EXPECT_EQ(out[0].PagesRemaining, 2500);
  // The unprintable byte is dropped from the serial.
  EXPECT_EQ(out[0].Serial, "SN77");
  EXPECT_EQ(out[0].Manufacturer, "");
  EXPECT_EQ(out[0].InstallTime, "");
  // Without a colorant the record keeps what decoding gave it.
  EXPECT_EQ(out[1].PartNo, "CF232A");
  // The supply without a colorant is not read at all and keeps the -4 that MakeSupply gave it.
  EXPECT_EQ(out[1].PagesRemaining, -4);
  EXPECT_EQ(out[1].Serial, "");
  EXPECT_EQ(GetOids(), (std::vector<std::string>{kPages + "3.0", kSerial + "3.0"}));
  EXPECT_TRUE(log_.Text().empty()) << log_.Text();
}

TEST_F(HpEnhanceTest, Hpm277Failures) {
  // A Gauge32 pages value and an INTEGER serial make both of the M277 reads fail on type.
  fake_->Set(kPages + "2.0", snmp::kGauge32, uint64_t{5});
  fake_->SetInteger(kSerial + "2.0", 1);
  std::vector<Supply> out = hpm277EnhanceSuppliesFunc(client_, {MakeSupply(4, 2, "Toner XY123A")});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].PagesRemaining, -5);
  EXPECT_EQ(out[0].Serial, "");
  EXPECT_EQ(log_.Messages(), (std::vector<std::string>{
                         "ERROR: Fail to get the pages remaining: unexpected PUD type 66: OID=" + kPages + "2.0",
                         "ERROR: Fail to get the serial number: unexpected PDU type 2: OID=" + kSerial + "2.0",
                     }));
  // The M277 lines come from device_def_hpm277.cc, not from the HP source.
  for (const std::string& file : Sources()) EXPECT_EQ(file, "device_def_hpm277.cc");

  log_.Clear();
  // A non-timeout Get error makes both reads fail and be logged, with no skipping.
  fake_->fail_every_request = result::Error("request timeout");
  out = hpm277EnhanceSuppliesFunc(client_, {MakeSupply(4, 2, "Toner XY123A")});
  EXPECT_EQ(out[0].PagesRemaining, -5);
  EXPECT_EQ(log_.Messages(), (std::vector<std::string>{
                         "ERROR: Fail to get the pages remaining: request timeout",
                         "ERROR: Fail to get the serial number: request timeout",
                     }));
}

// A device that does not answer the vendor's objects costs one time limit
// per sample, not one per read: after the first read that times out, the
// sample's remaining reads are skipped with their fallbacks and one line
// says so. Another error skips nothing.
TEST_F(HpEnhanceTest, ATimedOutReadSkipsTheSamplesRemainingReads) {
  using Enhance = std::vector<Supply> (*)(const snmp::SnmpClient&, std::vector<Supply>);
  struct Case {
    const char* name;
    Enhance enhance;
    std::map<std::string, std::string> failures;  // OID -> error text
    std::vector<std::string> gets;                // the Gets made
    std::vector<std::string> records;             // "PagesRemaining|Serial|Manufacturer|InstallTime"
    std::vector<std::string> lines;
  };
  const std::string skipped = "ERROR: Skipped {} vendor reads of this sample after a read timed out: device=192.0.2.1";
  // The expected line is a runtime format, so the count is filled in per case.
  auto skippedLine = [&](int n) { return fmt::format(fmt::runtime(skipped), n); };
  // The three supplies need 4 + 1 + 4 = 9 HP reads, or 2 + 0 + 2 = 4 M277 reads. The skip counts
  // follow from where the timeout falls: for HP, 9 - 1 = 8 after the first read and 9 - 5 = 4
  // after the fifth; for M277, 3 after the first read and 2 after the second.
  const std::vector<Case> cases = {
      {"HP, the first read times out",
       hpEnhanceSuppliesFunc,
       {{kPages + "1.0", "Timeout"}},
       {kPages + "1.0"},
       {"-5|||0001-01-01T00:00:00Z", "-5|||", "-5|||0001-01-01T00:00:00Z"},
       {"ERROR: Fail to get the pages remaining: Timeout", skippedLine(8)}},
      {"HP, a read of the second supply times out",
       hpEnhanceSuppliesFunc,
       {{kPages + "2.0", "Timeout"}},
       {kPages + "1.0", kSerial + "1.0", kMaker + "1.0", kDate + "1.0", kPages + "2.0"},
       {"10|SN1|HP|2024-02-29T00:00:00Z", "-5|||", "-5|||0001-01-01T00:00:00Z"},
       {"ERROR: Fail to get the pages remaining: Timeout", skippedLine(4)}},
      {"HP, the last read times out: nothing is left to skip",
       hpEnhanceSuppliesFunc,
       {{kDate + "2.0", "Timeout"}},
       {kPages + "1.0", kSerial + "1.0", kMaker + "1.0", kDate + "1.0", kPages + "2.0", kPages + "3.0",
        kSerial + "2.0", kMaker + "2.0", kDate + "2.0"},
       {"10|SN1|HP|2024-02-29T00:00:00Z", "-4|||", "30|SN2|HP|0001-01-01T00:00:00Z"},
       {"ERROR: Fail to get the install date: Timeout",
        "ERROR: Unexpected install date format: install date \"\" is not eight digits YYYYMMDD"}},
      {"HP, another error skips nothing",
       hpEnhanceSuppliesFunc,
       {{kPages + "1.0", "unable to perform SNMP request: Timeout"}},
       {kPages + "1.0", kSerial + "1.0", kMaker + "1.0", kDate + "1.0", kPages + "2.0", kPages + "3.0",
        kSerial + "2.0", kMaker + "2.0", kDate + "2.0"},
       {"-5|SN1|HP|2024-02-29T00:00:00Z", "-4|||", "30|SN2|HP|2024-02-29T00:00:00Z"},
       {"ERROR: Fail to get the pages remaining: unable to perform SNMP request: Timeout"}},
      {"HP M277, the first read times out",
       hpm277EnhanceSuppliesFunc,
       {{kPages + "1.0", "Timeout"}},
       {kPages + "1.0"},
       {"-5|||", "-4|||", "-5|||"},
       {"ERROR: Fail to get the pages remaining: Timeout", skippedLine(3)}},
      {"HP M277, the serial of the first supply times out",
       hpm277EnhanceSuppliesFunc,
       {{kSerial + "1.0", "Timeout"}},
       {kPages + "1.0", kSerial + "1.0"},
       {"10|||", "-4|||", "-5|||"},
       {"ERROR: Fail to get the serial number: Timeout", skippedLine(2)}},
  };
  // Supplies 1 and 3 have the colorants 1 and 2; supply 2 has none.
  for (int i : {1, 2}) {
    fake_->SetString(kSerial + fmt::format("{}.0", i), fmt::format("SN{}", i));
    fake_->SetString(kMaker + fmt::format("{}.0", i), "HP");
    fake_->SetString(kDate + fmt::format("{}.0", i), "20240229");
  }
  fake_->SetInteger(kPages + "1.0", 10);
  // No pages value is set for index 2. HP's read of supply 2 therefore finds noSuchInstance and
  // gives -4, and M277's read for colorant 2 would do the same if it were not skipped.
  fake_->SetInteger(kPages + "3.0", 30);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    // Recorded requests, logs and injected failures are reset so that each case sees only its own
    // Gets and lines.
    fake_->ClearRequests();
    fake_->get_failures.clear();
    for (const auto& [oid, error] : c.failures) fake_->get_failures.emplace(oid, result::Error(error));

    std::vector<Supply> out = c.enhance(
        client_, {MakeSupply(1, 1, "Toner A1"), MakeSupply(2, 0, "Drum D2"), MakeSupply(3, 2, "Toner C3")});
    std::vector<std::string> records;
    for (const Supply& supply : out) {
      records.push_back(fmt::format("{}|{}|{}|{}", supply.PagesRemaining, supply.Serial, supply.Manufacturer,
                                    supply.InstallTime));
    }
    EXPECT_EQ(records, c.records);
    EXPECT_EQ(GetOids(), c.gets);
    EXPECT_EQ(log_.Messages(), c.lines);
  }
}

TEST_F(HpEnhanceTest, EmptyListAndEmptyResponse) {
  // Empty input must return empty output without sending any request.
  EXPECT_TRUE(hpEnhanceSuppliesFunc(client_, {}).empty());
  EXPECT_TRUE(hpm277EnhanceSuppliesFunc(client_, {}).empty());
  EXPECT_TRUE(fake_->Requests().empty());

  // The only read gets an empty response, which is a failure (-5) with one ERROR line, not a
  // missing object.
  fake_->get_answers[kPages + "1.0"] = snmp::SnmpResponse{};
  std::vector<Supply> out = hpEnhanceSuppliesFunc(client_, {MakeSupply(1, 0, "Toner XY123A")});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].PagesRemaining, -5);
  EXPECT_EQ(log_.Messages(), std::vector<std::string>{
                                 "ERROR: Fail to get the pages remaining: empty SNMP response: OID=" + kPages + "1.0"});
}

}  // namespace
}  // namespace snmpcollector
