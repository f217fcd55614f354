/*
 * Builds the collector's definition for Ricoh-family devices. It holds the make pattern that
 * recognises them, the firmware and memory-size sources, and one SNMP table that maps counter type
 * to value. Expressions then pick rows from that table and combine them into total, print, copy,
 * scan, fax and vendor counters.
 */
#include "connector/snmpcollector/device_def_catalogue.h"

namespace snmpcollector {

// Ricoh and its brands keep one counter table keyed by counter type: 200
// copies and 400 prints (+1 black, +2 single or two colour, +3 full colour),
// 300 printed faxes, 608/609 all output in colour/black, 700 and 840 large
// paper, 841 printed two-sided sides, 800 the machine total, 812/813 and
// 822/823 single and two colour copies and prints, 872 faxes sent and
// 873/874 colour and black scans.
DeviceDef deviceDefRicoh() {
  DeviceDef def;
  def.Name = "device_def_ricoh";
  // The leading (?i) makes every alternative case-insensitive, so "Gestetner MP 2554" and "RICOH
  // MP C2503" both match, as the registry tests expect.
  def.Make = "(?i)RICOH|Savin|Nashuatec|Gestetner|infotec|Lanier";
  def.Info.FirmwareMib = ".1.3.6.1.4.1.367.3.2.1.1.1.2.0";
  def.Info.MemorySizeKb = kHrMemorySize;

  CounterDef& counters = def.Counters;
  // One row per counter: the Type column holds the counter type described above and Value holds
  // its reading, so a selector such as Type=800 reads that row's Value.
  counters.SNMPTable = {
      R"x(<table id="CounterTable"Type={.1.3.6.1.4.1.367.3.2.1.2.19.5.1.2}Value={.1.3.6.1.4.1.367.3.2.1.2.19.5.1.9}>)x",
  };

  // The machine total less the large-paper count, for example 800 = 10000 and 700 = 300 give 9700;
  // the subtracted term carries the same '| 0' as the other optional counters.
  counters.TotalOutput.Total = "[CounterTable/Type=800/Value] -[CounterTable/Type=700/Value | 0]";
  counters.TotalOutput.Color = "[CounterTable/Type=608/Value | 0]";
  counters.TotalOutput.Grayscale = "[CounterTable/Type=609/Value]";
  counters.TotalOutput.Duplex = "[CounterTable/Type=841/Value | 0]";
  counters.TotalOutput.Large = "[CounterTable/Type=840/Value | 0]";
  // "Duplex (sheets)" adds the copy (1813, 1819) and print (1815, 1821) counters without doubling.
  // With 1813 = 5, 1819 = 0, 1815 = 40 and 1821 = 10 it reads 55, while the Copy and Print duplex
  // counters below report the same counters doubled.
  counters.TotalOutput.Vendor = {
      {"Total (Normalized)", "pages", "[CounterTable/Type=810/Value | 0]"},
      {"Duplex (sheets)", "sheets",
       "[CounterTable/Type=1813/Value | 0] +[CounterTable/Type=1819/Value]"
       " +[CounterTable/Type=1815/Value | 0] +[CounterTable/Type=1821/Value]"},
      {"Total Single Color", "pages", "[CounterTable/Type=812/Value | 0] +[CounterTable/Type=822/Value | 0]"},
      {"Total Two-Color", "pages", "[CounterTable/Type=813/Value | 0] +[CounterTable/Type=823/Value | 0]"},
  };

  counters.Print.Total = "[CounterTable/Type=400/Value]";
  counters.Print.Color = "[CounterTable/Type=403/Value | 0]";
  counters.Print.Grayscale = "[CounterTable/Type=401/Value]";
  // Doubles the two print counters, for example 1815 = 40 and 1821 = 10 give (40 + 10) * 2 = 100.
  counters.Print.Duplex = "(  [CounterTable/Type=1815/Value | 0] +  [CounterTable/Type=1821/Value]) * 2";
  counters.Print.Vendor = {
      {"Printer Single Color", "pages", "[CounterTable/Type=822/Value | 0]"},
      {"Printer Two-color", "pages", "[CounterTable/Type=823/Value | 0]"},
  };

  counters.Copy.Total = "[CounterTable/Type=200/Value]";
  counters.Copy.Color = "[CounterTable/Type=203/Value | 0]";
  counters.Copy.Grayscale = "[CounterTable/Type=201/Value]";
  counters.Copy.Duplex = "(  [CounterTable/Type=1813/Value | 0] +  [CounterTable/Type=1819/Value]) * 2";
  counters.Copy.Vendor = {
      {"Copy Single Color", "pages", "[CounterTable/Type=812/Value | 0]"},
      {"Copy Two-color", "pages", "[CounterTable/Type=813/Value | 0]"},
  };

  // The scan total is the sum of the colour and black scan counters, so it always equals
  // Scan.Color plus Scan.Grayscale.
  counters.Scan.Total = "[CounterTable/Type=873/Value | 0] +[CounterTable/Type=874/Value | 0]";
  counters.Scan.Color = "[CounterTable/Type=873/Value | 0]";
  counters.Scan.Grayscale = "[CounterTable/Type=874/Value | 0]";

  counters.FaxSent.Total = "[CounterTable/Type=872/Value | 0]";

  // These counters belong to no function group: received faxes, and the doubled duplex counters
  // for received faxes, storage and the rest.
  counters.Vendor = {
      {"Fax Received", "pages", "[CounterTable/Type=300/Value | 0]"},
      {"Duplex (Fax Received)", "pages",
       "(  [CounterTable/Type=1814/Value | 0] +  [CounterTable/Type=1820/Value]) * 2"},
      {"Duplex (Storage)", "pages", "(  [CounterTable/Type=1816/Value | 0] +  [CounterTable/Type=1822/Value]) * 2"},
      {"Duplex (Misc)", "pages", "(  [CounterTable/Type=1817/Value | 0] +  [CounterTable/Type=1823/Value]) * 2"},
  };

  return def;
}

}  // namespace snmpcollector
