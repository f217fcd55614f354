/*
 * Tests that the grounding table and the built-in catalogue name the same counters one to one.
 * They also check that each code is one of the six letters and agrees with the entry's confirmed
 * flag, and they run spot lookups through counterGrounding and counterConfirmed.
 */
#include "connector/snmpcollector/counter_grounding.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "connector/snmpcollector/counter_reading.h"
#include "connector/snmpcollector/device_def_catalogue.h"

namespace snmpcollector {
namespace {

using Key = std::tuple<std::string, std::string, std::string>;  // definition, group, field or name

// Every counter of the catalogue, as the table keys it.
std::vector<Key> CatalogueCounters() {
  std::vector<Key> out;
  for (DeviceDefFactory factory : builtinDeviceDefs()) {
    const DeviceDef def = factory();
    for (const CounterEntry& counter : ListCounters(def.Counters)) {
      // Keys a counter by its field, or by its vendor name when the field is empty; the reader
      // builds its lookup key the same way.
      out.emplace_back(def.Name, counter.group, counter.field.empty() ? counter.name : counter.field);
    }
  }
  return out;
}

TEST(CounterGrounding, EveryCounterHasOneEntryAndEveryEntryACounter) {
  const std::vector<Key> counters = CatalogueCounters();
  const std::set<Key> known(counters.begin(), counters.end());
  // A set drops equal tuples, so a size smaller than the vector's means the catalogue holds a
  // duplicate key.
  EXPECT_EQ(known.size(), counters.size()) << "a definition names one counter twice";

  std::set<Key> entries;
  for (const CounterGroundingEntry& e : counterGroundingTable()) {
    Key key{std::string(e.definition), std::string(e.group), std::string(e.counter)};
    // insert returns false as its second member when the key is already in the set, so this
    // catches a repeated entry.
    EXPECT_TRUE(entries.insert(key).second) << e.definition << " " << e.group << " " << e.counter << ": twice";
    // Each entry must match a counter of the catalogue exactly on all three parts.
    EXPECT_TRUE(known.count(key)) << e.definition << " " << e.group << " " << e.counter << ": no such counter";
  }
  for (const Key& key : counters) {
    const auto& [def, group, counter] = key;
    bool listed = false;
    for (const CounterGroundingEntry& e : counterGroundingTable()) {
      // A plain equality scan on all three parts; |= keeps the flag set once any entry matches.
      listed |= e.definition == def && e.group == group && e.counter == counter;
    }
    EXPECT_TRUE(listed) << def << " " << group << " " << counter;
  }
}

TEST(CounterGrounding, CodesAndConfirmation) {
  for (const CounterGroundingEntry& e : counterGroundingTable()) {
    SCOPED_TRACE(std::string(e.definition) + " " + std::string(e.group) + " " + std::string(e.counter));
    // find gives npos for a letter outside the six known codes.
    EXPECT_NE(std::string_view("GCMKTN").find(e.code), std::string_view::npos);
    // Only a vendor MIB with a real device, a real device alone, or a
    // catalogue expression seen to be right on a real walk is confirmed.
    if (e.code == 'C' || e.code == 'K') {
      EXPECT_TRUE(e.confirmed);
    }
    // M, T and N must never be confirmed; G is checked in neither direction.
    if (std::string_view("MTN").find(e.code) != std::string_view::npos) {
      EXPECT_FALSE(e.confirmed);
    }
  }
}

// Each case checks the letter and the confirmed flag together, so the two functions are tested on
// the same key.
TEST(CounterGrounding, Lookups) {
  struct Case {
    std::string definition, group, counter;
    char code;
    bool confirmed;
  };
  const std::vector<Case> cases = {
      {"device_def_default", "TotalOutput", "Total", 'G', true},
      {"device_def_kyocera", "TotalOutput", "Total", 'G', false},
      {"device_def_kyocera", "Scan", "Total", 'K', true},
      {"device_def_kyocera", "Print", "Single Color", 'C', true},
      {"device_def_sharp", "Copy", "Two Color", 'K', true},
      {"device_def_ricoh", "Device", "Fax Received", 'M', false},
      {"device_def_toshiba", "Device", "List Sheets Small", 'G', false},
      {"device_def_xerox", "FaxSent", "Total", 'N', false},
      // A vendor counter is found in its own group only, by its exact name.
      {"device_def_sharp", "Print", "Single Color", 'N', false},
      {"device_def_sharp", "Copy", "single color", 'N', false},
      {"device_def_nobody", "TotalOutput", "Total", 'N', false},
  };
  for (const Case& c : cases) {
    // Names the failing key in the output, since the loop runs every case inside one test.
    SCOPED_TRACE(c.definition + " " + c.group + " " + c.counter);
    EXPECT_EQ(counterGrounding(c.definition, c.group, c.counter), c.code);
    EXPECT_EQ(counterConfirmed(c.definition, c.group, c.counter), c.confirmed);
  }
}

}  // namespace
}  // namespace snmpcollector
