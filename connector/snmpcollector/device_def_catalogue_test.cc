/*
 * Checks the built-in catalogue against its expected contents without touching the registry or any
 * device. Catalogue builds fresh definitions straight from the factories, and Counters flattens
 * each definition's counters into labelled entries, so tests can count them, check their units and
 * look up single expressions. Several tests compare lists by position, so they also pin the
 * registration order that identification relies on. The syntax checks pair the expression
 * library's own parsers with two local helpers: Skeleton turns every reference and selector into
 * the operand x, and ArithmeticChecker accepts the remaining text only when it is plain
 * arithmetic.
 */
#include "connector/snmpcollector/device_def_catalogue.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "connector/snmpcollector/device_def_hp.h"
#include "connector/snmpcollector/expression/expression.h"
#include "connector/snmpcollector/tables/tables.h"

namespace snmpcollector {
namespace {

// Built from the factories rather than from deviceDefs, so definitions added to the registry
// elsewhere never appear here.
std::vector<DeviceDef> Catalogue() {
  std::vector<DeviceDef> defs;
  for (DeviceDefFactory factory : builtinDeviceDefs()) defs.push_back(factory());
  return defs;
}

// A missing name records a non-fatal failure and returns a static empty definition, so the calling
// test keeps running and its later expectations fail on empty fields instead of crashing.
const DeviceDef& Find(const std::vector<DeviceDef>& defs, const std::string& name) {
  for (const DeviceDef& def : defs) {
    if (def.Name == name) return def;
  }
  ADD_FAILURE() << "no definition " << name;
  static const DeviceDef none;
  return none;
}

// One counter of a definition: where it sits, its unit ("" for group
// fields) and its expression.
struct Counter {
  // Labels read like "Print Color" for group fields or "Copy \"name\"" for vendor counters.
  std::string where;
  std::string unit;
  std::string expression;
};

// Visits the seven fields in a fixed order and skips empty ones, so only set fields are counted.
// For example, Canon's Print group sets Total, Color, Grayscale and Large and gives four entries.
template <typename Group>
void AddFields7(const std::string& group, const Group& g, std::vector<Counter>& out) {
  const std::pair<const char*, const std::string*> fields[] = {
      {"Total", &g.Total},   {"Color", &g.Color},   {"Grayscale", &g.Grayscale}, {"Duplex", &g.Duplex},
      {"Large", &g.Large},   {"Sheets", &g.Sheets}, {"Jobs", &g.Jobs},
  };
  for (const auto& [name, value] : fields) {
    if (!value->empty()) out.push_back({group + " " + name, "", *value});
  }
}

// Vendor counters are emitted even when their expression is empty, which lets CounterUnits catch
// such entries; their Type becomes the unit.
void AddVendors(const std::string& group, const std::vector<counterDefVendor>& vendors, std::vector<Counter>& out) {
  for (const counterDefVendor& v : vendors) out.push_back({group + " \"" + v.Name + "\"", v.Type, v.Expression});
}

// Every counter of a definition: each non-empty group field and each vendor
// counter, groups in field order, then the device-level vendor counters.
std::vector<Counter> Counters(const DeviceDef& def) {
  const CounterDef& c = def.Counters;
  std::vector<Counter> out;
  AddFields7("TotalOutput", c.TotalOutput, out);
  AddVendors("TotalOutput", c.TotalOutput.Vendor, out);
  AddFields7("Print", c.Print, out);
  AddVendors("Print", c.Print.Vendor, out);
  AddFields7("Copy", c.Copy, out);
  AddVendors("Copy", c.Copy.Vendor, out);
  // Scan has only these four group fields and FaxSent only Total and Jobs, so they are listed by
  // hand rather than through AddFields7.
  for (const auto& [name, value] : std::vector<std::pair<const char*, const std::string*>>{
           {"Total", &c.Scan.Total}, {"Color", &c.Scan.Color}, {"Grayscale", &c.Scan.Grayscale}, {"Jobs", &c.Scan.Jobs}}) {
    if (!value->empty()) out.push_back({std::string("Scan ") + name, "", *value});
  }
  AddVendors("Scan", c.Scan.Vendor, out);
  if (!c.FaxSent.Total.empty()) out.push_back({"FaxSent Total", "", c.FaxSent.Total});
  if (!c.FaxSent.Jobs.empty()) out.push_back({"FaxSent Jobs", "", c.FaxSent.Jobs});
  AddVendors("FaxSent", c.FaxSent.Vendor, out);
  // Counters kept on the definition itself rather than in a group are labelled "Device".
  AddVendors("Device", c.Vendor, out);
  return out;
}

// Comparing by index pins the registration order as well as each identity. The two HP and the two
// Lexmark definitions share a Make pattern, and only the second of each pair has a probe.
// device_def_default has an empty Make and is chosen by name alone. device_def_riso is the only
// definition with a Model.
TEST(DeviceDefCatalogue, IdentityInRegistrationOrder) {
  struct Want {
    std::string name, make, model;
    VerifyFn verify;
    EnhanceSuppliesFn enhance;
  };
  const std::vector<Want> want = {
      {"device_def_canon", "(?i)Canon", "", nullptr, nullptr},
      {"device_def_default", "", "", nullptr, nullptr},
      {"device_def_hp", "(?i)HP", "", nullptr, hpEnhanceSuppliesFunc},
      {"device_def_hpm277", "(?i)HP", "", hpm277VerifyFunc, hpm277EnhanceSuppliesFunc},
      {"device_def_konica", "(?i)Konica|Minolta", "", nullptr, nullptr},
      {"device_def_kyocera", "(?i)Kyocera", "", nullptr, nullptr},
      {"device_def_lexmark_basic", "(?i)Lexmark", "", nullptr, nullptr},
      {"device_def_lexmark_standard", "(?i)Lexmark", "", lexmarkStandardVerifyFunc, nullptr},
      {"device_def_ricoh", "(?i)RICOH|Savin|Nashuatec|Gestetner|infotec|Lanier", "", nullptr, nullptr},
      {"device_def_riso", "(?i)Linux", "(?i)ComColor", nullptr, nullptr},
      {"device_def_samsung", "(?i)Samsung", "", nullptr, nullptr},
      {"device_def_sharp", "(?i)SHARP", "", nullptr, nullptr},
      {"device_def_toshiba", "(?i)Toshiba|OKI", "", nullptr, nullptr},
      {"device_def_xerox", "(?i)Xerox|Fuji Xerox|Dell", "", xeroxVerifyFunc, nullptr},
  };
  std::vector<DeviceDef> defs = Catalogue();
  ASSERT_EQ(defs.size(), want.size());
  for (size_t i = 0; i < defs.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(defs[i].Name, want[i].name);
    EXPECT_EQ(defs[i].Make, want[i].make);
    EXPECT_EQ(defs[i].Model, want[i].model);
    EXPECT_EQ(defs[i].VerifyFunc, want[i].verify);
    EXPECT_EQ(defs[i].EnhanceSuppliesFunc, want[i].enhance);
    // Factories never fill the descriptions; only identification stamps them on its copy.
    EXPECT_EQ(defs[i].sysDescr, "");
    EXPECT_EQ(defs[i].hrDeviceDescr, "");
    for (const std::string* pattern : {&defs[i].Make, &defs[i].Model}) {
      if (pattern->empty()) continue;
      // RE2::Quiet keeps a bad pattern from logging; the failure shows in the expectation message
      // instead.
      RE2 compiled(*pattern, RE2::Quiet);
      EXPECT_TRUE(compiled.ok()) << *pattern << ": " << compiled.error();
    }
  }
}

// The patterns are unanchored and have no word boundaries, so "Ashpool" matches HP through "hp"
// and "smoking" matches Toshiba through "oki". Identification's leftmost non-empty match gives the
// same outcome here, because none of these patterns can match empty text.
TEST(DeviceDefCatalogue, MakePatternsMatchInsideLongerWords) {
  std::vector<DeviceDef> defs = Catalogue();
  EXPECT_TRUE(RE2::PartialMatch("Ashpool Office Printer", Find(defs, "device_def_hp").Make));
  EXPECT_TRUE(RE2::PartialMatch("smoking printer", Find(defs, "device_def_toshiba").Make));
  EXPECT_TRUE(RE2::PartialMatch("FUJI XEROX DocuCentre", Find(defs, "device_def_xerox").Make));
  EXPECT_FALSE(RE2::PartialMatch("Brother NC-8300h", Find(defs, "device_def_hp").Make));
}

TEST(DeviceDefCatalogue, InformationOids) {
  // The same text as kHrMemorySize, written out so that a change to the constant is caught.
  const std::string hr = ".1.3.6.1.2.1.25.2.2.0";
  struct Want {
    std::string name, model_name, firmware, memory, serial;
  };
  const std::vector<Want> want = {
      {"device_def_canon", "", "", "", ""},
      {"device_def_default", "", "", "", ""},
      {"device_def_hp", "", ".1.3.6.1.4.1.11.2.3.9.4.2.1.1.3.6.0", "", ""},
      {"device_def_hpm277", "", ".1.3.6.1.4.1.11.2.3.9.4.2.1.1.3.5.0", hr, ""},
      {"device_def_konica", "", "", hr, ""},
      {"device_def_kyocera", "", ".1.3.6.1.4.1.1347.42.5.4.1.5.1", ".1.3.6.1.4.1.1347.43.5.1.1.11.1", ""},
      {"device_def_lexmark_basic", "{string(.1.3.6.1.4.1.641.2.1.2.1.2.1)}", ".1.3.6.1.4.1.641.6.3.3.1.7.1.3", hr, ""},
      {"device_def_lexmark_standard", "{string(.1.3.6.1.4.1.641.2.1.2.1.2.1)}", ".1.3.6.1.4.1.641.6.3.3.1.7.1.3", hr,
       ""},
      {"device_def_ricoh", "", ".1.3.6.1.4.1.367.3.2.1.1.1.2.0", hr, ""},
      {"device_def_riso", "", "", hr, ".1.3.6.1.4.1.24807.1.2.2.1.1.2.1.2.1"},
      {"device_def_samsung", "", "", hr, ""},
      {"device_def_sharp", "", "", "", ""},
      {"device_def_toshiba", "", ".1.3.6.1.4.1.1129.2.3.50.1.2.4.1.8.1.1", hr, ""},
      {"device_def_xerox", R"({split(.1.3.6.1.2.1.25.3.2.1.3.1,";")})", "", hr, ""},
  };
  std::vector<DeviceDef> defs = Catalogue();
  ASSERT_EQ(defs.size(), want.size());
  for (size_t i = 0; i < defs.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(defs[i].Name, want[i].name);
    EXPECT_EQ(defs[i].Info.ModelName, want[i].model_name);
    EXPECT_EQ(defs[i].Info.FirmwareMib, want[i].firmware);
    EXPECT_EQ(defs[i].Info.MemorySizeKb, want[i].memory);
    EXPECT_EQ(defs[i].Info.SerialNumber, want[i].serial);
    if (!defs[i].Info.ModelName.empty()) {
      // ModelName is an expression, a braced reference with a function, while the other three Info
      // fields are bare OIDs.
      EXPECT_TRUE(expression::IsScalarReference(defs[i].Info.ModelName));
    }
    for (const std::string* oid : {&defs[i].Info.FirmwareMib, &defs[i].Info.MemorySizeKb, &defs[i].Info.SerialNumber}) {
      if (!oid->empty()) {
        // A bare OID must begin with a dot and have at least one numeric component.
        EXPECT_TRUE(RE2::FullMatch(*oid, R"((\.\d+)+)")) << *oid;
      }
    }
  }
}

// Worked count for Canon: TotalOutput sets 4 fields plus 5 vendor counters, and Print and Copy set
// 4 fields each, giving 17. The default definition contributes only TotalOutput Total.
TEST(DeviceDefCatalogue, CounterCounts) {
  const std::vector<std::pair<std::string, size_t>> want = {
      {"device_def_canon", 17},         {"device_def_default", 1},
      {"device_def_hp", 14},            {"device_def_hpm277", 8},
      {"device_def_konica", 27},        {"device_def_kyocera", 16},
      {"device_def_lexmark_basic", 12}, {"device_def_lexmark_standard", 21},
      {"device_def_ricoh", 29},         {"device_def_riso", 25},
      {"device_def_samsung", 37},       {"device_def_sharp", 17},
      {"device_def_toshiba", 77},       {"device_def_xerox", 38},
  };
  std::vector<DeviceDef> defs = Catalogue();
  size_t total = 0;
  for (const auto& [name, count] : want) {
    EXPECT_EQ(Counters(Find(defs, name)).size(), count) << name;
  }
  for (const DeviceDef& def : defs) total += Counters(def).size();
  // The sum runs over every definition, so a definition missing from the list above would change
  // it; the listed counts add up to 339.
  EXPECT_EQ(total, 339u);
}

TEST(DeviceDefCatalogue, CounterUnits) {
  const std::set<std::string> units = {"pages", "sheets", "jobs", "times"};
  std::vector<std::string> times;
  for (const DeviceDef& def : Catalogue()) {
    for (const Counter& counter : Counters(def)) {
      // Group fields only appear when non-empty, so in practice this catches empty vendor
      // expressions.
      EXPECT_FALSE(counter.expression.empty()) << def.Name << " " << counter.where;
      // Group fields carry no unit and are exempt from the unit check.
      if (counter.unit.empty()) continue;
      EXPECT_TRUE(units.count(counter.unit)) << def.Name << " " << counter.where << ": " << counter.unit;
      if (counter.unit == "times") times.push_back(def.Name + " " + counter.where);
    }
  }
  // Exactly one counter in the whole catalogue is counted in "times".
  EXPECT_EQ(times, std::vector<std::string>{"device_def_lexmark_standard Device \"USB Direct Insertions\""});
}

TEST(DeviceDefCatalogue, VendorCounterAccessors) {
  const DeviceDef def = deviceDefLexmarkStandard();
  ASSERT_EQ(def.Counters.Vendor.size(), 1u);
  const counterDefVendor& v = def.Counters.Vendor[0];
  EXPECT_EQ(v.GetName(), "USB Direct Insertions");
  EXPECT_EQ(v.GetExpression(), "[GeneralCount/Type=128/Value]");
  // Only that an ID exists is checked, not its value.
  EXPECT_FALSE(v.GetID().empty());
}

// The table definitions and the expressions the catalogue is built around,
// exactly as the devices need them.
TEST(DeviceDefCatalogue, QuotedTablesAndExpressions) {
  struct Want {
    std::string name;
    std::function<std::string(const CounterDef&)> get;
    std::string expression;
  };
  // A missing vendor counter yields a readable marker that fails the comparison instead of a
  // crash.
  auto vendor = [](const std::vector<counterDefVendor>& list, const std::string& name) {
    for (const counterDefVendor& v : list) {
      if (v.Name == name) return v.Expression;
    }
    return std::string("<missing " + name + ">");
  };
  // Expressions are compared byte for byte, spacing included, so reformatting one in the catalogue
  // fails this test.
  const std::vector<Want> want = {
      {"device_def_canon", [](const CounterDef& c) { return c.TotalOutput.Total; }, "[CounterTable/Index=101/Value]"},
      {"device_def_canon", [](const CounterDef& c) { return c.TotalOutput.Color; },
       "[CounterTable/Index=122/Value | 0] +[CounterTable/Index=123/Value | 0]"},
      {"device_def_canon", [](const CounterDef& c) { return c.Print.Large; },
       "[CounterTable/Index=127/Value] -[CounterTable/Index=301/Value]"},
      {"device_def_default", [](const CounterDef& c) { return c.TotalOutput.Total; },
       "{.1.3.6.1.2.1.43.10.2.1.4.1.1}"},
      {"device_def_hp", [](const CounterDef& c) { return c.TotalOutput.Total; },
       "[PrintedMediaUsage/MonoSimplex=*/MonoSimplex] +[PrintedMediaUsage/ColorSimplex=*/ColorSimplex | 0] +(  "
       "[PrintedMediaUsage/MonoDuplex=*/MonoDuplex] +  [PrintedMediaUsage/ColorDuplex=*/ColorDuplex | 0]) * 2"},
      {"device_def_hp", [](const CounterDef& c) { return c.Print.Color; },
       "(  (    [PrintedMediaUsage/MonoSimplex=*/MonoSimplex] +    [PrintedMediaUsage/ColorSimplex=*/ColorSimplex | "
       "0] +    (      [PrintedMediaUsage/MonoDuplex=*/MonoDuplex] +      "
       "[PrintedMediaUsage/ColorDuplex=*/ColorDuplex | 0]    ) * 2 -    {.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.63.0}  "
       ") *  {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.2.1.0) | 0} /  (    (      "
       "{float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.1.1.0) | 0} +      "
       "{float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.2.1.0) | 0}      ) +    (      (        "
       "{float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.1.1.0) | 0} +        "
       "{float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.2.1.0) | 0}        ) < 1    )  )) * (  "
       "{float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.1.1.0) | 0} +  "
       "{float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.2.1.0) | 0}  > 0)"},
      {"device_def_hpm277", [](const CounterDef& c) { return c.TotalOutput.Duplex; },
       "{.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.22.0} * 2"},
      {"device_def_hpm277", [](const CounterDef& c) { return c.TotalOutput.Sheets; },
       "{.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.5.0} - ({.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.22.0} * 2) "
       "+{.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.22.0}"},
      {"device_def_hpm277", [](const CounterDef& c) { return c.Scan.Total; },
       "{.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.44.0} + {.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.74.0} - "
       "{.1.3.6.1.4.1.11.2.3.9.4.2.1.5.1.19.0} - {.1.3.6.1.4.1.11.2.3.9.4.2.1.5.1.44.0}"},
      {"device_def_konica", [](const CounterDef& c) { return c.Print.Total; },
       "{.1.3.6.1.4.1.18334.1.1.1.5.7.2.2.1.5.1.2} +{.1.3.6.1.4.1.18334.1.1.1.5.7.2.2.1.5.2.2 | 0} "
       "+{.1.3.6.1.4.1.18334.1.1.1.5.7.2.2.1.5.3.2 | 0} *    ( {.1.3.6.1.4.1.18334.1.1.1.5.7.2.2.1.5.3.2 | 0} > 0 ) "
       "+{.1.3.6.1.4.1.18334.1.1.1.5.7.2.2.1.5.4.2 | 0} *    ( {.1.3.6.1.4.1.18334.1.1.1.5.7.2.2.1.5.4.2 | 0} > 0 )"},
      {"device_def_kyocera", [](const CounterDef& c) { return c.TotalOutput.Total; },
       "{.1.3.6.1.4.1.1347.42.3.1.1.1.1.1} +{.1.3.6.1.4.1.1347.42.3.1.1.1.1.2} +{.1.3.6.1.4.1.1347.42.3.1.1.1.1.4} -(  "
       "[MediaCounter/Size=A3/Total | 0] +  [MediaCounter/Size=Ledger/Total | 0]) / 2"},
      {"device_def_kyocera", [](const CounterDef& c) { return c.TotalOutput.Color; },
       "[OutputCounter/ColorMode=Full Color/Print] +[OutputCounter/ColorMode=Full Color/Copy | 0] "
       "+[OutputCounter/ColorMode=Full Color/Fax | 0] -(  [MediaCounter/Size=A3/Color | 0] +  "
       "[MediaCounter/Size=Ledger/Color | 0]) / 2"},
      {"device_def_lexmark_basic", [](const CounterDef& c) { return c.Print.Total; },
       "(    {.1.3.6.1.4.1.641.2.1.5.2.0} +    {.1.3.6.1.4.1.641.2.1.5.3.0 | 0}) -(    "
       "{.1.3.6.1.4.1.641.2.1.5.7.0 | 0} +    {.1.3.6.1.4.1.641.2.1.5.8.0 | 0}) -{.1.3.6.1.4.1.641.2.1.5.9.0 | 0}"},
      {"device_def_lexmark_standard", [](const CounterDef& c) { return c.TotalOutput.Duplex; },
       "(  [PaperCount/Type=65,Unit=4/Value | 0] +  [PaperCount/Type=66,Unit=4/Value | 0] +  "
       "[PaperCount/Type=17,Unit=4/Value] +  [PaperCount/Type=33,Unit=4/Value | 0] +  "
       "[PaperCount/Type=18,Unit=4/Value | 0] +  [PaperCount/Type=34,Unit=4/Value | 0] -  "
       "[PaperCount/Type=16,Unit=5/Value] -  [PaperCount/Type=32,Unit=5/Value | 0]) * 2"},
      {"device_def_lexmark_standard", [](const CounterDef& c) { return c.TotalOutput.Jobs; },
       "[JobSizeCount/NumPageMin=*/Jobs]"},
      {"device_def_lexmark_standard", [](const CounterDef& c) { return c.Scan.Total; },
       "[ScanCount/ScanType=3/Sides | 0] +[ScanCount/ScanType=255/Sides | 0] +[ScanCount/ScanType=259/Sides | 0] "
       "+[ScanCount/ScanType=771/Sides | 0]"},
      {"device_def_lexmark_standard",
       [&](const CounterDef& c) { return vendor(c.Vendor, "USB Direct Insertions"); },
       "[GeneralCount/Type=128/Value]"},
      {"device_def_ricoh", [](const CounterDef& c) { return c.TotalOutput.Total; },
       "[CounterTable/Type=800/Value] -[CounterTable/Type=700/Value | 0]"},
      {"device_def_ricoh", [](const CounterDef& c) { return c.Print.Duplex; },
       "(  [CounterTable/Type=1815/Value | 0] +  [CounterTable/Type=1821/Value]) * 2"},
      {"device_def_ricoh", [&](const CounterDef& c) { return vendor(c.Vendor, "Duplex (Fax Received)"); },
       "(  [CounterTable/Type=1814/Value | 0] +  [CounterTable/Type=1820/Value]) * 2"},
      {"device_def_riso", [](const CounterDef& c) { return c.TotalOutput.Total; }, "{.1.3.6.1.4.1.24807.1.2.2.3.1.0}"},
      {"device_def_riso", [](const CounterDef& c) { return c.TotalOutput.Large; },
       "{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.1 | 0}  +{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.8 | 0}  "
       "+{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.15 | 0} +{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.6 | 0}  "
       "+{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.13 | 0} +{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.20 | 0}"},
      {"device_def_riso", [&](const CounterDef& c) { return vendor(c.TotalOutput.Vendor, "Full color: A3"); },
       "{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.1}"},
      {"device_def_samsung", [](const CounterDef& c) { return c.Print.Color; },
       "[CounterTable/Function=1,Type=5,Color_Mono=1/Value | 0] +[CounterTable/Function=1,Type=20,Color_Mono=1/Value "
       "| 0]"},
      {"device_def_samsung",
       [&](const CounterDef& c) { return vendor(c.TotalOutput.Vendor, "Large Page Usage: Color Simplex"); },
       "[CounterTable/Function=1,Type=20,Simplex_Duplex=1,Color_Mono=1/Value | 0] "
       "+[CounterTable/Function=2,Type=20,Simplex_Duplex=1,Color_Mono=1/Value | 0]"},
      {"device_def_sharp", [](const CounterDef& c) { return c.TotalOutput.Total; },
       "[CounterTable/Name=Full Color Total Count/Value | 0] +[CounterTable/Name=Black & White Total Count/Value] "
       "+[CounterTable/Name=Single Color Total Count/Value | 0] +[CounterTable/Name=Two Color Total Count/Value | 0]"},
      {"device_def_sharp", [](const CounterDef& c) { return c.Scan.Total; },
       R"([CounterTable/Name=Scan to HDD/Value | 0] +[CounterTable/Name=Scan to E-mail\/FTP/Value | 0])"},
      {"device_def_toshiba", [](const CounterDef& c) { return c.TotalOutput.Total; },
       "{.1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1.2.1.4}"},
      {"device_def_toshiba", [](const CounterDef& c) { return c.TotalOutput.Sheets; },
       "{.1.3.6.1.4.1.1129.2.3.50.1.3.41.1.1.2.1.1}"},
      {"device_def_toshiba", [](const CounterDef& c) { return c.TotalOutput.Duplex; },
       "{.1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1.227.1.4} + {.1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1.228.1.4 | 0} + "
       "{.1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1.229.1.4 | 0} + {.1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1.231.1.4 | 0} + "
       "{.1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1.233.1.4 | 0} + {.1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1.234.1.4 | 0} + "
       "{.1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1.248.1.4 | 0} + {.1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1.250.1.4 | 0}"},
      {"device_def_toshiba", [](const CounterDef& c) { return c.Print.Duplex; },
       "{.1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1.227.1.4} + {.1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1.228.1.4 | 0} + "
       "{.1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1.248.1.4 | 0} + {.1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1.250.1.4 | 0}"},
      {"device_def_toshiba", [](const CounterDef& c) { return c.Copy.Duplex; },
       "{.1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1.229.1.4} + {.1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1.231.1.4 | 0} + "
       "{.1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1.233.1.4 | 0}"},
      {"device_def_xerox", [](const CounterDef& c) { return c.TotalOutput.Grayscale; },
       R"([GeneralTable/CounterName=matches(Black Impressions\s*)/Value])"},
      {"device_def_xerox", [](const CounterDef& c) { return c.TotalOutput.Duplex; },
       "(        [GeneralTable/CounterName=Black Printed 2 Sided Sheets/Value] +        "
       "[GeneralTable/CounterName=Color Printed 2 Sided Sheets/Value | 0] +        "
       "[GeneralTable/CounterName=Black Copied 2 Sided Sheets/Value | 0] +        "
       "[GeneralTable/CounterName=Color Copied 2 Sided Sheets/Value | 0]    ) * 2"},
      {"device_def_xerox", [](const CounterDef& c) { return c.FaxSent.Jobs; },
       "[GeneralTable/CounterName=Fax Images Sent/Value | 0] +[GeneralTable/CounterName=Embedded Fax Images "
       "Sent/Value | 0] +[GeneralTable/CounterName=Internet Fax Images Sent/Value | 0] "
       "+[GeneralTable/CounterName=Server Fax Images Sent/Value | 0]"},
  };
  std::vector<DeviceDef> defs = Catalogue();
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].name + " case " + std::to_string(i));
    EXPECT_EQ(want[i].get(Find(defs, want[i].name).Counters), want[i].expression);
  }

  // Compared by position in registration order, and each definition's table list must match
  // exactly, including the spacing inside the table strings.
  const std::vector<std::pair<std::string, std::vector<std::string>>> tables = {
      {"device_def_canon",
       {R"(<table id="CounterTable"Index={.1.3.6.1.4.1.1602.1.11.1.4.1.2}Value={.1.3.6.1.4.1.1602.1.11.1.4.1.4}>)"}},
      {"device_def_default", {}},
      {"device_def_hp",
       {R"(<table id="PrintedMediaUsage"MonoSimplex= {.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.1.1}MonoDuplex=  )"
        R"({.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.1.3}ColorSimplex={.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.3.1.1}ColorDuplex= )"
        R"({.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.3.1.3}>)"}},
      {"device_def_hpm277", {}},
      {"device_def_konica", {}},
      {"device_def_kyocera",
       {R"(<table id="MediaCounter"Size      ={.1.3.6.1.4.1.1347.42.2.1.1.1.2}Total     )"
        R"(={.1.3.6.1.4.1.1347.42.2.1.1.1.6}Monochrome={.1.3.6.1.4.1.1347.42.2.1.1.1.7}Color     )"
        R"(={.1.3.6.1.4.1.1347.42.2.1.1.1.8}MonoColor ={.1.3.6.1.4.1.1347.42.2.1.1.1.9}>)",
        R"(<table id="OutputCounter"ColorMode={.1.3.6.1.4.1.1347.42.2.2.1.1.2}Print    )"
        R"(={.1.3.6.1.4.1.1347.42.3.1.2.1.1.1}Copy     ={.1.3.6.1.4.1.1347.42.3.1.2.1.1.2}Fax      )"
        R"(={.1.3.6.1.4.1.1347.42.3.1.2.1.1.4}>)"}},
      {"device_def_lexmark_basic", {}},
      {"device_def_lexmark_standard",
       {R"(<table id="GeneralCount"Type={1.3.6.1.4.1.641.6.4.1.1.1.2.1}Units={1.3.6.1.4.1.641.6.4.1.1.1.3.1})"
        R"(Value={1.3.6.1.4.1.641.6.4.1.1.1.4.1}>)",
        R"(<table id="PaperCount"Type={.1.3.6.1.4.1.641.6.4.2.1.1.2.1}Unit={.1.3.6.1.4.1.641.6.4.2.1.1.3.1})"
        R"(Value={.1.3.6.1.4.1.641.6.4.2.1.1.4.1}>)",
        R"(<table id="ScanCount"ScanType={.1.3.6.1.4.1.641.6.4.3.1.1.2.1}PaperSize={.1.3.6.1.4.1.641.6.4.3.1.1.3.1})"
        R"(Sides={.1.3.6.1.4.1.641.6.4.3.1.1.4.1}Sheets={.1.3.6.1.4.1.641.6.4.3.1.1.5.1}>)",
        R"(<table id="JobSizeCount"NumPageMin={.1.3.6.1.4.1.641.6.4.2.5.1.2.1}Jobs={.1.3.6.1.4.1.641.6.4.2.5.1.5.1}>)"}},
      {"device_def_ricoh",
       {R"(<table id="CounterTable"Type={.1.3.6.1.4.1.367.3.2.1.2.19.5.1.2}Value={.1.3.6.1.4.1.367.3.2.1.2.19.5.1.9}>)"}},
      {"device_def_riso", {}},
      {"device_def_samsung",
       {R"(<table id="CounterTable"Function={.1.3.6.1.4.1.236.11.5.11.53.11.2.1.2.1})"
        R"(Type={.1.3.6.1.4.1.236.11.5.11.53.11.2.1.3.1}Simplex_Duplex={.1.3.6.1.4.1.236.11.5.11.53.11.2.1.5.1})"
        R"(Color_Mono={.1.3.6.1.4.1.236.11.5.11.53.11.2.1.6.1}Value={.1.3.6.1.4.1.236.11.5.11.53.11.2.1.7.1}>)"}},
      {"device_def_sharp",
       {R"(<table id="CounterTable"Name={.1.3.6.1.4.1.2385.1.1.19.2.1.4}Value={.1.3.6.1.4.1.2385.1.1.19.2.1.3}>)"}},
      {"device_def_toshiba", {}},
      {"device_def_xerox",
       {R"(<table id="GeneralTable"CounterName={.1.3.6.1.4.1.253.8.53.13.2.1.8})"
        R"(Value={.1.3.6.1.4.1.253.8.53.13.2.1.6}>)"}},
  };
  // Guards the positional loop so that every definition is compared and none is left over.
  ASSERT_EQ(tables.size(), defs.size());
  for (size_t i = 0; i < defs.size(); ++i) {
    EXPECT_EQ(defs[i].Name, tables[i].first);
    EXPECT_EQ(defs[i].Counters.SNMPTable, tables[i].second) << tables[i].first;
  }
}

// All Toshiba counters except the Duplex ones, which add several references, must be one bare
// braced reference.
TEST(DeviceDefCatalogue, ToshibaCountersArePlainReferencesOfTwoFamilies) {
  const std::string pages = ".1.3.6.1.4.1.1129.2.3.50.1.3.21.6.1.";
  const std::string sheets = ".1.3.6.1.4.1.1129.2.3.50.1.3.41.1.1.";
  for (const Counter& counter : Counters(deviceDefToshiba())) {
    SCOPED_TRACE(counter.where);
    if (counter.where.ends_with(" Duplex")) continue;
    // Empty unless the expression is exactly one plain reference with nothing around it.
    auto oid = expression::PlainScalarOid(counter.expression);
    ASSERT_TRUE(oid.has_value()) << counter.expression;
    std::string family, n, m;
    // Splits an OID as family prefix, n, ".1.", m. For TotalOutput Total, "...21.6.1.2.1.4" gives
    // the pages family, n 2 and m 4; for TotalOutput Sheets, "...41.1.1.2.1.1" gives the sheets
    // family, n 2 and m 1.
    ASSERT_TRUE(RE2::FullMatch(*oid, R"((.*\.)(\d+)\.1\.(\d+))", &family, &n, &m)) << *oid;
    EXPECT_TRUE(family == pages || family == sheets) << *oid;
    // Pages OIDs may end in 1 to 4 and sheets OIDs in 1 to 3.
    const std::set<std::string> columns = family == pages ? std::set<std::string>{"1", "2", "3", "4"}
                                                          : std::set<std::string>{"1", "2", "3"};
    EXPECT_TRUE(columns.count(m)) << *oid;
    if (!counter.unit.empty()) {
      EXPECT_EQ(counter.unit, "pages");
    }
  }
}

// Replaces every scalar reference and every table selector by the operand
// "x"; what is left must be arithmetic over operands and numbers.
std::string Skeleton(const std::string& expression) {
  std::string out;
  for (size_t i = 0; i < expression.size(); ++i) {
    char c = expression[i];
    if (c == '{') {
      // Braces do not nest; a reference ends at the first closing brace after it.
      size_t end = expression.find('}', i);
      if (end == std::string::npos) return "<unclosed brace>";
      out += 'x';
      i = end;
    } else if (c == '[') {
      int depth = 0;
      size_t j = i;
      for (; j < expression.size(); ++j) {
        // A backslash skips the next character, so the escaped slash in "E-mail\/FTP" stays inside
        // the selector.
        if (expression[j] == '\\') {
          ++j;
        } else if (expression[j] == '[') {
          ++depth;
        } else if (expression[j] == ']' && --depth == 0) {
          break;
        }
      }
      if (j >= expression.size()) return "<unclosed bracket>";
      out += 'x';
      i = j;
    } else {
      out += c;
    }
  }
  return out;
}

// expr := term (op term)*; term := number | x | "(" expr ")"; op := + - * / < >
class ArithmeticChecker {
 public:
  explicit ArithmeticChecker(std::string text) : text_(std::move(text)) {}
  bool Check() {
    if (!Expr()) return false;
    SkipSpace();
    // The whole text must be used up, so "x x" fails here even though Expr stops successfully
    // after the first x.
    return pos_ == text_.size();
  }

 private:
  void SkipSpace() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }
  bool Term() {
    SkipSpace();
    if (pos_ >= text_.size()) return false;
    char c = text_[pos_];
    if (c == 'x') {
      ++pos_;
      return true;
    }
    if (c >= '0' && c <= '9') {
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      return true;
    }
    if (c == '(') {
      ++pos_;
      if (!Expr()) return false;
      SkipSpace();
      if (pos_ >= text_.size() || text_[pos_] != ')') return false;
      ++pos_;
      return true;
    }
    return false;
  }
  bool Expr() {
    if (!Term()) return false;
    for (;;) {
      SkipSpace();
      // Any other character ends the expression; it is then left for Check or for a closing
      // parenthesis to reject, as with "=" in "x = 1".
      if (pos_ >= text_.size() || std::string_view("+-*/<>").find(text_[pos_]) == std::string_view::npos) return true;
      ++pos_;
      if (!Term()) return false;
    }
  }

  std::string text_;
  size_t pos_ = 0;
};

TEST(DeviceDefCatalogue, ArithmeticCheckerRejectsBrokenExpressions) {
  // The cases cover a dangling operator, an unbalanced parenthesis, two adjacent operands, a
  // leading operator, operators outside the set, a comma and empty text.
  for (const char* bad : {"x +", "(x", "x)", "x x", "+ x", "x & x", "x = 1", "x,x", ""}) {
    EXPECT_FALSE(ArithmeticChecker(bad).Check()) << bad;
  }
  for (const char* good : {"x", "(  x +  x) * 2", "x *    ( x > 0 )", "x - (x * 2) +x", "((x) < 1)"}) {
    EXPECT_TRUE(ArithmeticChecker(good).Check()) << good;
  }
}

// Every expression is well formed in the counter language: its scalar
// references match the reference pattern, its selectors split into table,
// conditions, column and default and name a table of their own definition
// and columns of that table, and the rest is arithmetic.
TEST(DeviceDefCatalogue, ExpressionsAreWellFormed) {
  for (const DeviceDef& def : Catalogue()) {
    SCOPED_TRACE(def.Name);
    auto tables = tables::NewTableDefs(def.Counters.SNMPTable);
    ASSERT_TRUE(tables) << tables.error().message();
    // The parsed count must equal the number of table strings, so no table string is lost or
    // merged into another.
    EXPECT_EQ(tables->size(), def.Counters.SNMPTable.size());

    std::vector<Counter> counters = Counters(def);
    // ModelName is an expression too, so it gets the same checks as the counters.
    if (!def.Info.ModelName.empty()) counters.push_back({"Info ModelName", "", def.Info.ModelName});
    for (const Counter& counter : counters) {
      SCOPED_TRACE(counter.where + ": " + counter.expression);

      // Brace spans, found by hand, are exactly the references the pattern finds.
      std::vector<std::string> spans;
      // Each span runs from a '{' to the next '}', and the library's list must equal these spans
      // in the same order.
      for (size_t open = counter.expression.find('{'); open != std::string::npos;
           open = counter.expression.find('{', open + 1)) {
        size_t close = counter.expression.find('}', open);
        ASSERT_NE(close, std::string::npos);
        spans.push_back(counter.expression.substr(open, close - open + 1));
      }
      EXPECT_EQ(expression::FindScalarReferences(counter.expression), spans);
      for (const std::string& span : spans) {
        auto reference = expression::ParseScalarReference(span);
        ASSERT_TRUE(reference.has_value()) << span;
        // The only default allowed is 0, and only the functions float, string and split may
        // appear.
        EXPECT_TRUE(reference->default_value.empty() || reference->default_value == "0") << span;
        EXPECT_TRUE(reference->function.empty() || reference->function == "float" ||
                    reference->function == "string" || reference->function == "split")
            << span;
        EXPECT_TRUE(RE2::FullMatch(reference->oid, R"((\.\d+)+)")) << span;
      }

      for (const std::string& inner : expression::FindSelectors(counter.expression)) {
        SCOPED_TRACE(inner);
        auto selector = expression::SplitSelector(inner);
        ASSERT_TRUE(selector.has_value());
        // The selector must take up the whole bracket text.
        EXPECT_TRUE(selector->whole);
        EXPECT_TRUE((selector->separator.empty() && selector->default_value.empty()) ||
                    (selector->separator == "|" && selector->default_value == "0"));
        // A selector may only use tables declared in its own definition; tables of other
        // definitions are not visible here.
        auto table = tables->find(selector->table_id);
        ASSERT_NE(table, tables->end()) << "unknown table " << selector->table_id;
        EXPECT_TRUE(table->second.count(selector->column)) << "unknown column " << selector->column;
        auto conditions = expression::SplitConditions(selector->conditions);
        ASSERT_TRUE(conditions.has_value());
        for (const expression::Condition& condition : *conditions) {
          EXPECT_TRUE(table->second.count(condition.column)) << "unknown condition column " << condition.column;
          EXPECT_FALSE(condition.value.empty());
          if (condition.value.starts_with("matches(")) {
            ASSERT_TRUE(condition.value.ends_with(")"));
            // Strips "matches(" (8 characters) and the closing parenthesis. For Xerox's
            // "matches(Black Impressions\s*)" the pattern compiled is "Black Impressions\s*".
            RE2 pattern(condition.value.substr(8, condition.value.size() - 9), RE2::Quiet);
            EXPECT_TRUE(pattern.ok()) << pattern.error();
          }
        }
      }

      std::string skeleton = Skeleton(counter.expression);
      EXPECT_TRUE(ArithmeticChecker(skeleton).Check()) << skeleton;
    }
  }
}

TEST(DeviceDefCatalogue, TableColumnOids) {
  // Only the Lexmark "GeneralCount" table writes its column OIDs without the
  // leading dot.
  for (const DeviceDef& def : Catalogue()) {
    auto tables = tables::NewTableDefs(def.Counters.SNMPTable);
    ASSERT_TRUE(tables) << def.Name;
    for (const auto& [id, columns] : *tables) {
      for (const auto& [column, oid] : columns) {
        // The one table whose column OIDs carry no leading dot; every other column OID must start
        // with one.
        bool dotless = def.Name == "device_def_lexmark_standard" && id == "GeneralCount";
        EXPECT_EQ(oid.starts_with("."), !dotless) << def.Name << " " << id << " " << column << " " << oid;
      }
    }
  }
  // Kyocera pads its column names before '=', yet the parsed keys such as MonoColor come out
  // without the padding, and all five columns survive parsing.
  auto kyocera = tables::NewTableDefs(deviceDefKyocera().Counters.SNMPTable);
  ASSERT_TRUE(kyocera);
  EXPECT_EQ(kyocera->at("MediaCounter").size(), 5u);
  EXPECT_EQ(kyocera->at("MediaCounter").at("MonoColor"), ".1.3.6.1.4.1.1347.42.2.1.1.1.9");
  EXPECT_EQ(kyocera->at("OutputCounter").at("Fax"), ".1.3.6.1.4.1.1347.42.3.1.2.1.1.4");
}

}  // namespace
}  // namespace snmpcollector
