// The catalogue's counters evaluated over walks of real printers, checked
// against the figures the devices keep themselves: their marker life count,
// their service count, and the parts their own tables add up to.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "connector/snmpcollector/counter_reading.h"
#include "connector/snmpcollector/device_def_catalogue.h"
#include "connector/snmpcollector/expression/evaluator.h"
#include "connector/snmpcollector/tables/tables.h"
#include "testing/fake_snmp.h"
#include "testing/snmpsim.h"

namespace snmpcollector {
namespace {

// The values a definition's counters read from one recorded walk: scalars by
// a Get each, tables fetched once.
class WalkValues : public expression::ValueSource {
 public:
  WalkValues(testing_support::FakeSnmp& snmp, const tables::TableValues& tables) : snmp_(snmp), tables_(tables) {}

  std::optional<std::string> Scalar(const std::string& oid) const override {
    auto response = snmp_.Get({oid});
    if (!response || response->variables.size() != 1) return std::nullopt;
    const snmp::SnmpVariable& v = response->variables[0];
    if (v.type == snmp::kNoSuchObject || v.type == snmp::kNoSuchInstance || v.type == snmp::kEndOfMibView) {
      return std::nullopt;
    }
    if (const auto* i = std::get_if<int64_t>(&v.value)) return std::to_string(*i);
    if (const auto* u = std::get_if<uint64_t>(&v.value)) return std::to_string(*u);
    if (const auto* s = std::get_if<std::string>(&v.value)) return *s;
    if (const auto* t = std::get_if<snmp::Text>(&v.value)) return t->text;
    return std::nullopt;
  }

  const std::vector<std::string>* Column(const std::string& table_id, const std::string& column) const override {
    auto table = tables_.find(table_id);
    if (table == tables_.end()) return nullptr;
    auto values = table->second.find(column);
    return values == table->second.end() ? nullptr : &values->second;
  }

 private:
  testing_support::FakeSnmp& snmp_;
  const tables::TableValues& tables_;
};

DeviceDef Definition(const std::string& name) {
  for (DeviceDefFactory factory : builtinDeviceDefs()) {
    DeviceDef def = factory();
    if (def.Name == name) return def;
  }
  ADD_FAILURE() << "no definition " << name;
  return {};
}

// One definition's counters read from one recorded walk the way the tool
// reads them, and the walk's own objects for the other side of a check.
class Walk {
 public:
  // Loads the recording and reads the counters; false when either fails.
  bool Load(const std::string& recording, const std::string& definition) {
    auto snmp = std::make_shared<testing_support::FakeSnmp>();
    if (!snmp->LoadSnmprec(testing_support::RecordingsDir() + "/" + recording + ".snmprec")) return false;
    snmp_ = snmp;
    def_ = Definition(definition);
    auto sample = ReadCounters(snmp::SnmpClient{snmp_, "192.0.2.1"}, def_);
    if (!sample) {
      ADD_FAILURE() << sample.error().message();
      return false;
    }
    for (const CounterEntry& counter : ListCounters(def_.Counters)) {
      known_.insert(counter.group + "." + (counter.field.empty() ? counter.name : counter.field));
    }
    for (const CounterReading& reading : sample->counters) {
      readings_[reading.group + "." + (reading.field.empty() ? reading.name : reading.field)] = reading;
    }
    auto defs = tables::NewTableDefs(def_.Counters.SNMPTable);
    if (!defs) return false;
    auto values = defs->Fetch(*snmp_, "192.0.2.1");
    if (!values) return false;
    tables_ = *values;
    return true;
  }

  // The reading of a counter, "Group.Field" or "Group.Vendor name"; null
  // when the counter has no value.
  const CounterReading* Counter(const std::string& key) const {
    if (!known_.count(key)) ADD_FAILURE() << def_.Name << " has no counter " << key;
    auto found = readings_.find(key);
    return found == readings_.end() ? nullptr : &found->second;
  }

  // The sum of the counters named in "A + B + ...", or nullopt when one has
  // no value.
  std::optional<double> CounterSum(const std::string& keys) const {
    double sum = 0;
    for (const std::string& key : Keys(keys)) {
      const CounterReading* reading = Counter(key);
      if (!reading) return std::nullopt;
      sum += reading->value;
    }
    return sum;
  }

  // The value of an expression over the walk, with the definition's tables.
  std::optional<double> Evaluate(const std::string& text) const {
    auto parsed = expression::Expression::Parse(text);
    if (!parsed) {
      ADD_FAILURE() << parsed.error().message();
      return std::nullopt;
    }
    WalkValues values(*snmp_, tables_);
    return parsed->Evaluate(values);
  }

  static std::vector<std::string> Keys(const std::string& keys) {
    std::vector<std::string> out;
    std::string key;
    std::istringstream in(keys);
    while (std::getline(in, key, '+')) {
      key.erase(0, key.find_first_not_of(' '));
      key.erase(key.find_last_not_of(' ') + 1);
      out.push_back(key);
    }
    return out;
  }

 private:
  std::shared_ptr<testing_support::FakeSnmp> snmp_;
  DeviceDef def_;
  tables::TableValues tables_;
  std::set<std::string> known_;
  std::map<std::string, CounterReading> readings_;
};

constexpr char kMarkerLifeCount[] = "{.1.3.6.1.2.1.43.10.2.1.4.1.1}";
constexpr char kKyoceraServiceCount[] = "{.1.3.6.1.4.1.1347.43.10.1.1.12.1.1}";

struct Check {
  std::string recording;
  std::string definition;
  std::string counters;  // one counter, or several joined by "+"
  std::string device;    // the device's own figure: an expression over the walk
  double figure;         // what both sides come to on this walk
};

// Counters whose values the devices bear out.
TEST(CatalogueOnRealWalks, CountersAgreeWithTheDevicesOwnFigures) {
  if (testing_support::RecordingsDir().empty()) {
    GTEST_SKIP() << "the shared recordings folder (../shared/recordings) is absent";
  }
  const std::string sharp_other =
      "[CounterTable/Name=Black & White Other Count/Value | 0] +[CounterTable/Name=Full Color Other Count/Value | 0]";
  const std::vector<Check> checks = {
      // Sharp: the totals by colour add up to the marker life count, and to
      // prints, copies and the "Other" counts.
      {"sharp_mx-3570n", "device_def_sharp", "TotalOutput.Total", kMarkerLifeCount, 121104},
      {"sharp_mx-3570n", "device_def_sharp",
       "TotalOutput.Color + TotalOutput.Grayscale + TotalOutput.Single Color + TotalOutput.Two Color", kMarkerLifeCount,
       121104},
      {"sharp_mx-3570n", "device_def_sharp", "Print.Total + Copy.Total", kMarkerLifeCount + (" -(" + sharp_other + ")"),
       121018},
      {"sharp_mx-3570n", "device_def_sharp", "Print.Color + Print.Grayscale", "[CounterTable/Name=Prints/Value]",
       82214},
      {"sharp_mx-3570n", "device_def_sharp", "Copy.Total", "[CounterTable/Name=Copies/Value]", 38804},
      {"sharp_mx-3570n", "device_def_sharp", "Copy.Color + Copy.Grayscale + Copy.Single Color + Copy.Two Color",
       "[CounterTable/Name=Copies/Value]", 38804},
      {"sharp_mx-3570n", "device_def_sharp", "Scan.Color + Scan.Grayscale",
       R"([CounterTable/Name=Scan to E-mail\/FTP/Value] +[CounterTable/Name=Scan to HDD/Value])", 13540},
      {"sharp_mx-3570n", "device_def_sharp", "Scan.Total",
       R"([CounterTable/Name=Scan to E-mail\/FTP/Value] +[CounterTable/Name=Scan to HDD/Value])", 13540},
      {"sharp_mx-m266nv", "device_def_sharp", "TotalOutput.Total", kMarkerLifeCount, 90474},
      {"sharp_mx-m266nv", "device_def_sharp", "TotalOutput.Grayscale", kMarkerLifeCount, 90474},
      {"sharp_mx-m266nv", "device_def_sharp", "Print.Total + Copy.Total",
       kMarkerLifeCount + (" -(" + sharp_other + ")"), 90464},
      {"sharp_mx-m266nv", "device_def_sharp", "Print.Color + Print.Grayscale", "[CounterTable/Name=Prints/Value]",
       24677},
      {"sharp_mx-m266nv", "device_def_sharp", "Copy.Total", "[CounterTable/Name=Copies/Value]", 65787},
      {"sharp_mx-m266nv", "device_def_sharp", "Scan.Color + Scan.Grayscale",
       R"([CounterTable/Name=Scan to E-mail\/FTP/Value])", 23746},
      {"sharp_mx-m266nv", "device_def_sharp", "Scan.Total", R"([CounterTable/Name=Scan to E-mail\/FTP/Value])", 23746},

      // Kyocera: the function counts (print, copy, fax) make the service
      // count; the colour modes add up to the media counts by colour; one-
      // and two-sided pages make the service count; the scanner's life count
      // is its copy, fax and other scans.
      {"kyocera_cs-4053ci", "device_def_kyocera", "Print.Total + Copy.Total",
       std::string(kKyoceraServiceCount) + " -{.1.3.6.1.4.1.1347.42.3.1.1.1.1.4}", 73571},
      {"kyocera_cs-4053ci", "device_def_kyocera", "Print.Color + Print.Grayscale + Print.Single Color",
       "{.1.3.6.1.4.1.1347.42.3.1.1.1.1.1}", 40600},
      {"kyocera_cs-4053ci", "device_def_kyocera", "Copy.Color + Copy.Grayscale + Copy.Single Color",
       "{.1.3.6.1.4.1.1347.42.3.1.1.1.1.2}", 32971},
      {"kyocera_cs-4053ci", "device_def_kyocera", "TotalOutput.Grayscale", "[MediaCounter/Size=*/Monochrome]", 36347},
      {"kyocera_cs-4053ci", "device_def_kyocera", "TotalOutput.Single Color", "[MediaCounter/Size=*/MonoColor]", 0},
      {"kyocera_cs-4053ci", "device_def_kyocera", "TotalOutput.Duplex",
       std::string(kKyoceraServiceCount) + " -{.1.3.6.1.4.1.1347.42.2.5.1.1.1.1}", 3706},
      {"kyocera_cs-4053ci", "device_def_kyocera", "Scan.Total",
       "{.1.3.6.1.4.1.1347.42.3.1.3.1.1.2} +{.1.3.6.1.4.1.1347.42.3.1.3.1.1.4} +{.1.3.6.1.4.1.1347.42.3.1.4.1.1.1}",
       230478},
      {"kyocera_cs-4053ci", "device_def_kyocera", "FaxSent.Total", "{.1.3.6.1.4.1.1347.42.3.1.3.1.1.4}", 948},
      {"kyocera_cs-4053ci", "device_def_kyocera", "TotalOutput.Large", "[MediaCounter/Size=Ledger/Total]", 3498},
      {"kyocera_ecosys-p2040dw", "device_def_kyocera", "TotalOutput.Duplex",
       std::string(kKyoceraServiceCount) + " -{.1.3.6.1.4.1.1347.42.2.5.1.1.1.1}", 46},

      // Konica Minolta: the cells by colour are the cells by function (the
      // marker life count is 7 more, 33810).
      {"konicaminolta_bizhub-c250i", "device_def_konica", "TotalOutput.Color + TotalOutput.Grayscale",
       "{.1.3.6.1.4.1.18334.1.1.1.5.7.2.2.1.5.1.1} +{.1.3.6.1.4.1.18334.1.1.1.5.7.2.2.1.5.1.2}"
       " +{.1.3.6.1.4.1.18334.1.1.1.5.7.2.2.1.5.2.1} +{.1.3.6.1.4.1.18334.1.1.1.5.7.2.2.1.5.2.2}",
       33803},
      {"konicaminolta_bizhub-c250i", "device_def_konica", "Copy.Total",
       "{.1.3.6.1.4.1.18334.1.1.1.5.7.2.2.1.5.1.1} +{.1.3.6.1.4.1.18334.1.1.1.5.7.2.2.1.5.2.1}", 4216},
      {"konicaminolta_bizhub-c250i", "device_def_konica", "Print.Color + Print.Grayscale",
       "{.1.3.6.1.4.1.18334.1.1.1.5.7.2.2.1.5.1.2} +{.1.3.6.1.4.1.18334.1.1.1.5.7.2.2.1.5.2.2}", 29587},

      // HP: the engine's page count is the marker life count, all of it mono
      // on a mono device.
      {"hp_laserjet-mfp-m130nw", "device_def_hpm277", "TotalOutput.Total", kMarkerLifeCount, 15232},
      {"hp_laserjet-mfp-m130nw", "device_def_hpm277", "TotalOutput.Grayscale", kMarkerLifeCount, 15232},
      {"hp_laserjet-mfp-m130nw", "device_def_hp", "Scan.Total",
       "{.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.44.0} +{.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.74.0}", 1190},
  };
  for (const Check& c : checks) {
    SCOPED_TRACE(c.recording + " " + c.definition + ": " + c.counters);
    Walk walk;
    ASSERT_TRUE(walk.Load(c.recording, c.definition));
    EXPECT_EQ(walk.CounterSum(c.counters), std::optional<double>(c.figure));
    EXPECT_EQ(walk.Evaluate(c.device), std::optional<double>(c.figure)) << c.device;
    // What a real device bears out is reported as confirmed.
    for (const std::string& key : Walk::Keys(c.counters)) {
      const CounterReading* reading = walk.Counter(key);
      if (reading) {
        EXPECT_TRUE(reading->confirmed) << key << " (" << reading->grounding << ")";
      }
    }
  }
}

// The fallback definition's counter is the marker life count on every walk.
TEST(CatalogueOnRealWalks, FallbackCountsTheMarkerLife) {
  if (testing_support::RecordingsDir().empty()) {
    GTEST_SKIP() << "the shared recordings folder (../shared/recordings) is absent";
  }
  const std::vector<std::pair<std::string, double>> walks = {
      {"sharp_mx-3570n", 121104},
      {"sharp_mx-m266nv", 90474},
      {"kyocera_cs-4053ci", 76498},
      {"kyocera_ecosys-p2040dw", 7432},
      {"konicaminolta_bizhub-c250i", 33810},
      {"hp_laserjet-mfp-m130nw", 15232},
  };
  for (const auto& [recording, figure] : walks) {
    SCOPED_TRACE(recording);
    Walk walk;
    ASSERT_TRUE(walk.Load(recording, "device_def_default"));
    const CounterReading* total = walk.Counter("TotalOutput.Total");
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->value, figure);
    EXPECT_TRUE(total->confirmed);
  }
}

// Expressions the catalogue fixes that count otherwise than the device: they
// are kept, and these figures show by how much they differ.
TEST(CatalogueOnRealWalks, GivenExpressionsKeepTheirOwnArithmetic) {
  if (testing_support::RecordingsDir().empty()) {
    GTEST_SKIP() << "the shared recordings folder (../shared/recordings) is absent";
  }
  const std::vector<Check> checks = {
      // The device counts a large sheet once in its function and media
      // counts alike; the given total and colour take half of each off again.
      {"kyocera_cs-4053ci", "device_def_kyocera", "TotalOutput.Total",
       std::string(kKyoceraServiceCount) + " -([MediaCounter/Size=A3/Total] +[MediaCounter/Size=Ledger/Total]) / 2",
       74315},
      {"kyocera_cs-4053ci", "device_def_kyocera", "TotalOutput.Color",
       "[MediaCounter/Size=*/Color] -([MediaCounter/Size=A3/Color] +[MediaCounter/Size=Ledger/Color]) / 2", 39124},
  };
  for (const Check& c : checks) {
    SCOPED_TRACE(c.recording + " " + c.definition + ": " + c.counters);
    Walk walk;
    ASSERT_TRUE(walk.Load(c.recording, c.definition));
    EXPECT_EQ(walk.CounterSum(c.counters), std::optional<double>(c.figure));
    EXPECT_EQ(walk.Evaluate(c.device), std::optional<double>(c.figure)) << c.device;
    for (const std::string& key : Walk::Keys(c.counters)) {
      const CounterReading* reading = walk.Counter(key);
      if (reading) {
        EXPECT_FALSE(reading->confirmed) << key;
      }
    }
  }
}

// Counters whose objects a walk lacks have no value rather than a zero.
TEST(CatalogueOnRealWalks, MissingObjectsGiveNoValue) {
  if (testing_support::RecordingsDir().empty()) {
    GTEST_SKIP() << "the shared recordings folder (../shared/recordings) is absent";
  }
  struct Case {
    std::string recording, definition, counter;
  };
  const std::vector<Case> cases = {
      // A printer without the function counters.
      {"kyocera_ecosys-p2040dw", "device_def_kyocera", "TotalOutput.Total"},
      {"kyocera_ecosys-p2040dw", "device_def_kyocera", "Print.Total"},
      {"kyocera_ecosys-p2040dw", "device_def_kyocera", "Scan.Total"},
      // The walk holds no overall total.
      {"konicaminolta_bizhub-c250i", "device_def_konica", "TotalOutput.Total"},
      // The copy scans the given scan total subtracts are not in the walk.
      {"hp_laserjet-mfp-m130nw", "device_def_hpm277", "Scan.Total"},
      // Nor the large scans.
      {"konicaminolta_bizhub-c250i", "device_def_konica", "Scan.Large"},
      // No copy usage figures and no fax scan count on these.
      {"hp_color-laserjet-pro-m252dw", "device_def_hp", "Copy.Color"},
      {"hp_color-laserjet-pro-m252dw", "device_def_hp", "Copy.Grayscale"},
      {"hp_laserjet-mfp-m130nw", "device_def_hp", "FaxSent.Total"},
      // No printed-media table on any of these.
      {"hp_color-laserjet-flow-mfp-m880", "device_def_hp", "TotalOutput.Total"},
      {"hp_color-laserjet-pro-m252dw", "device_def_hp", "TotalOutput.Total"},
      {"hp_color-laserjet-m452nw", "device_def_hp", "Print.Color"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recording + " " + c.definition + ": " + c.counter);
    Walk walk;
    ASSERT_TRUE(walk.Load(c.recording, c.definition));
    EXPECT_EQ(walk.Counter(c.counter), nullptr);
  }
}

}  // namespace
}  // namespace snmpcollector
