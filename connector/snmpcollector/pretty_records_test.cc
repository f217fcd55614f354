/*
 * Pins the exact text that pretty::Pretty and pretty::OneLine produce from the collector records.
 * The cases cover the aligned detail form, zero records collapsed to empty braces, escaped control
 * bytes, sorted vendor maps, lists on one line, and a device definition whose counter groups each
 * keep their own type name. BlackToner supplies a populated record that several tests reuse.
 */
#include "connector/snmpcollector/pretty_records.h"

#include <gtest/gtest.h>

namespace snmpcollector {
namespace {

// Fields left unset stay at their defaults, so the detail form still lists them as empty strings.
// PagesRemaining uses kNotObtained, which prints as a plain number.
Supply BlackToner() {
  Supply s;
  s.oidSupplyIndex = 1;
  s.oidColorantIndex = 1;
  s.Type = "toner";
  s.Colorant = "black";
  s.Description = "Black Cartridge HP CF226X";
  s.Capacity = 9000;
  s.Level = 4500;
  s.Class = "consumed";
  s.PagesRemaining = kNotObtained;
  return s;
}

// In detail form, values start one column past the colon of the longest name, here
// oidColorantIndex. Every field ends with a comma, the last one too.
TEST(PrettySupply, DetailForm) {
  EXPECT_EQ(pretty::Pretty(PrettyValue(BlackToner())),
            "snmpcollector.Supply{\n"
            "    oidSupplyIndex:   1,\n"
            "    oidColorantIndex: 1,\n"
            "    Type:             \"toner\",\n"
            "    Colorant:         \"black\",\n"
            "    Description:      \"Black Cartridge HP CF226X\",\n"
            "    Capacity:         9000,\n"
            "    Level:            4500,\n"
            "    Class:            \"consumed\",\n"
            "    PartNo:           \"\",\n"
            "    Serial:           \"\",\n"
            "    Manufacturer:     \"\",\n"
            "    InstallTime:      \"\",\n"
            "    PagesRemaining:   -4,\n"
            "    Vendor:           {},\n"
            "}");
}

// A record whose fields are all default prints as its type name and empty braces, with no field
// lines.
TEST(PrettySupply, ZeroRecordOnOneLine) { EXPECT_EQ(pretty::Pretty(PrettyValue(Supply{})), "snmpcollector.Supply{}"); }

TEST(PrettySupply, VendorMapAndQuoting) {
  Supply s;
  // The length argument keeps the embedded NUL, which would otherwise end the C string. The
  // expected text shows each control byte, quote, backslash and the byte 0xff escaped.
  s.Description = std::string("Cyan\0\x1b[2J\n\"toner\"\\\xff", 19);
  // The keys are inserted out of order; std::map sorts them, so colorLevel prints before
  // pagesPrinted.
  s.Vendor = std::map<std::string, std::string>{{"pagesPrinted", "120"}, {"colorLevel", "low"}};
  std::string text = pretty::Pretty(PrettyValue(s));
  EXPECT_NE(text.find("    Description:      \"Cyan\\x00\\x1b[2J\\n\\\"toner\\\"\\\\\\xff\",\n"), std::string::npos)
      << text;
  // The detail form prints the map without its type name, on one line, followed by the record's
  // closing brace.
  EXPECT_NE(text.find("    Vendor:           {\"colorLevel\":\"low\", \"pagesPrinted\":\"120\"},\n}"), std::string::npos)
      << text;
}

TEST(PrettySupply, ListOnOneLine) {
  Supply with_map = BlackToner();
  with_map.Vendor = std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}};
  // Holds the field text of a default Supply so the expected string below stays readable.
  const std::string zero_fields =
      "oidSupplyIndex:0, oidColorantIndex:0, Type:\"\", Colorant:\"\", Description:\"\", Capacity:0, Level:0, "
      "Class:\"\", PartNo:\"\", Serial:\"\", Manufacturer:\"\", InstallTime:\"\", PagesRemaining:0";
  // The one-line form does not collapse a zero record inside a list: every field is written, and
  // its empty Vendor map shows as map[string]string(nil).
  EXPECT_EQ(pretty::OneLine(PrettyValue(std::vector<Supply>{with_map, Supply{}})),
            "[]snmpcollector.Supply{snmpcollector.Supply{oidSupplyIndex:1, oidColorantIndex:1, Type:\"toner\", "
            "Colorant:\"black\", Description:\"Black Cartridge HP CF226X\", Capacity:9000, Level:4500, "
            "Class:\"consumed\", PartNo:\"\", Serial:\"\", Manufacturer:\"\", InstallTime:\"\", PagesRemaining:-4, "
            "Vendor:map[string]string{\"a\":\"1\", \"b\":\"2\"}}, snmpcollector.Supply{" +
                zero_fields + ", Vendor:map[string]string(nil)}}");
  // An empty vector still prints its type name.
  EXPECT_EQ(pretty::OneLine(PrettyValue(std::vector<Supply>{})), "[]snmpcollector.Supply{}");
}

TEST(PrettySupply, ListDetailForm) {
  Supply second;
  // One non-default field, a negative Level, is enough to print the whole record, while the
  // default first element collapses.
  second.Level = -3;
  EXPECT_EQ(pretty::Pretty(PrettyValue(std::vector<Supply>{Supply{}, second})),
            "[]snmpcollector.Supply{\n"
            "    snmpcollector.Supply{},\n"
            "    snmpcollector.Supply{\n"
            "        oidSupplyIndex:   0,\n"
            "        oidColorantIndex: 0,\n"
            "        Type:             \"\",\n"
            "        Colorant:         \"\",\n"
            "        Description:      \"\",\n"
            "        Capacity:         0,\n"
            "        Level:            -3,\n"
            "        Class:            \"\",\n"
            "        PartNo:           \"\",\n"
            "        Serial:           \"\",\n"
            "        Manufacturer:     \"\",\n"
            "        InstallTime:      \"\",\n"
            "        PagesRemaining:   0,\n"
            "        Vendor:           {},\n"
            "    },\n"
            "}");
}

// Any callable with the VerifyFunc signature works here, since only whether the field is set
// reaches the output.
result::Result<bool> AlwaysTrue(const snmp::SnmpClient&) { return true; }

TEST(PrettyDeviceDef, EveryGroupWithItsTypeName) {
  // Sets fields in only some groups to show which parts collapse. Print, Copy and Scan stay
  // default and print as their own type names with empty braces. FaxSent lists all its fields
  // because Jobs is set.
  DeviceDef def;
  def.Name = "device_def_test";
  def.Make = "(?i)Test";
  def.Counters.SNMPTable = {"CounterTable: Index=.1.2, Value=.1.3"};
  def.Counters.TotalOutput.Total = "{.1.3.6.1.2.1.43.10.2.1.4.1.1}";
  def.Counters.TotalOutput.Vendor = {{"Total 1 (2-Sided)", "pages", "[CounterTable/Index=101/Value]"}};
  def.Counters.FaxSent.Jobs = "{.1.5}";
  def.Info.MemorySizeKb = ".1.3.6.1.2.1.25.2.2.0";
  def.VerifyFunc = AlwaysTrue;
  def.hrDeviceDescr = "Test 1";
  // In detail form the SNMPTable and Vendor lists print without their list type names, unlike the
  // records inside them.
  EXPECT_EQ(pretty::Pretty(PrettyValue(def)),
            "snmpcollector.DeviceDef{\n"
            "    Name:                \"device_def_test\",\n"
            "    Make:                \"(?i)Test\",\n"
            "    Model:               \"\",\n"
            "    Counters:            snmpcollector.CounterDef{\n"
            "        SNMPTable:   {\"CounterTable: Index=.1.2, Value=.1.3\"},\n"
            "        TotalOutput: snmpcollector.counterDefTotalOutput{\n"
            "            Total:     \"{.1.3.6.1.2.1.43.10.2.1.4.1.1}\",\n"
            "            Color:     \"\",\n"
            "            Grayscale: \"\",\n"
            "            Duplex:    \"\",\n"
            "            Large:     \"\",\n"
            "            Sheets:    \"\",\n"
            "            Jobs:      \"\",\n"
            "            Vendor:    {\n"
            "                snmpcollector.counterDefVendor{\n"
            "                    Name:       \"Total 1 (2-Sided)\",\n"
            "                    Type:       \"pages\",\n"
            "                    Expression: \"[CounterTable/Index=101/Value]\",\n"
            "                },\n"
            "            },\n"
            "        },\n"
            "        Print:       snmpcollector.counterDefPrint{},\n"
            "        Copy:        snmpcollector.counterDefCopy{},\n"
            "        Scan:        snmpcollector.counterDefScan{},\n"
            "        FaxSent:     snmpcollector.counterDefFax{\n"
            "            Total:  \"\",\n"
            "            Jobs:   \"{.1.5}\",\n"
            "            Vendor: {},\n"
            "        },\n"
            "        Vendor:      {},\n"
            "    },\n"
            "    Info:                snmpcollector.InfoDef{\n"
            "        ModelName:    \"\",\n"
            "        FirmwareMib:  \"\",\n"
            "        MemorySizeKb: \".1.3.6.1.2.1.25.2.2.0\",\n"
            "        SerialNumber: \"\",\n"
            "    },\n"
            "    VerifyFunc:          func(...),\n"
            "    EnhanceSuppliesFunc: nil,\n"
            "    sysDescr:            \"\",\n"
            "    hrDeviceDescr:       \"Test 1\",\n"
            "}");
}

TEST(PrettyDeviceDef, EmptyDefinition) {
  // The detail form collapses a default definition, nil functions included, but OneLine still
  // writes every InfoDef field.
  EXPECT_EQ(pretty::Pretty(PrettyValue(DeviceDef{})), "snmpcollector.DeviceDef{}");
  EXPECT_EQ(pretty::OneLine(PrettyValue(InfoDef{})),
            "snmpcollector.InfoDef{ModelName:\"\", FirmwareMib:\"\", MemorySizeKb:\"\", SerialNumber:\"\"}");
}

}  // namespace
}  // namespace snmpcollector
