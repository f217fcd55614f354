#include "connector/snmpcollector/device_def_catalogue.h"

namespace snmpcollector {

// Ricoh and its brands keep one counter table keyed by counter type: 1xx
// copier, 2xx printer, 5xx scanner, 6xx fax sent, 700 fax received, 8xx
// totals (+1 colour, +2 black, +3 single colour, +4 two colour), and 18xx
// two-sided sheets by source in two halves (+0 and +6).
DeviceDef deviceDefRicoh() {
  DeviceDef def;
  def.Name = "device_def_ricoh";
  def.Make = "(?i)RICOH|Savin|Nashuatec|Gestetner|infotec|Lanier";
  def.Info.FirmwareMib = ".1.3.6.1.4.1.367.3.2.1.1.1.2.0";
  def.Info.MemorySizeKb = kHrMemorySize;

  CounterDef& counters = def.Counters;
  counters.SNMPTable = {
      R"x(<table id="CounterTable"Type={.1.3.6.1.4.1.367.3.2.1.2.19.5.1.2}Value={.1.3.6.1.4.1.367.3.2.1.2.19.5.1.9}>)x",
  };

  counters.TotalOutput.Total = "[CounterTable/Type=800/Value] -[CounterTable/Type=700/Value | 0]";
  counters.TotalOutput.Color = "[CounterTable/Type=801/Value | 0]";
  counters.TotalOutput.Grayscale = "[CounterTable/Type=802/Value] -[CounterTable/Type=700/Value | 0]";
  counters.TotalOutput.Duplex =
      "(  [CounterTable/Type=1813/Value | 0] +  [CounterTable/Type=1819/Value] +"
      "  [CounterTable/Type=1815/Value | 0] +  [CounterTable/Type=1821/Value]) * 2";
  counters.TotalOutput.Large = "[CounterTable/Type=830/Value | 0]";
  counters.TotalOutput.Vendor = {
      {"Total (Normalized)", "pages", "[CounterTable/Type=810/Value | 0]"},
      {"Duplex (sheets)", "sheets",
       "[CounterTable/Type=1813/Value | 0] +[CounterTable/Type=1819/Value]"
       " +[CounterTable/Type=1815/Value | 0] +[CounterTable/Type=1821/Value]"},
      {"Total Single Color", "pages", "[CounterTable/Type=803/Value | 0]"},
      {"Total Two-Color", "pages", "[CounterTable/Type=804/Value | 0]"},
  };

  counters.Print.Total = "[CounterTable/Type=200/Value]";
  counters.Print.Color = "[CounterTable/Type=201/Value | 0]";
  counters.Print.Grayscale = "[CounterTable/Type=202/Value]";
  counters.Print.Duplex = "(  [CounterTable/Type=1815/Value | 0] +  [CounterTable/Type=1821/Value]) * 2";
  counters.Print.Vendor = {
      {"Printer Single Color", "pages", "[CounterTable/Type=203/Value | 0]"},
      {"Printer Two-color", "pages", "[CounterTable/Type=204/Value | 0]"},
  };

  counters.Copy.Total = "[CounterTable/Type=100/Value]";
  counters.Copy.Color = "[CounterTable/Type=101/Value | 0]";
  counters.Copy.Grayscale = "[CounterTable/Type=102/Value]";
  counters.Copy.Duplex = "(  [CounterTable/Type=1813/Value | 0] +  [CounterTable/Type=1819/Value]) * 2";
  counters.Copy.Vendor = {
      {"Copy Single Color", "pages", "[CounterTable/Type=103/Value | 0]"},
      {"Copy Two-color", "pages", "[CounterTable/Type=104/Value | 0]"},
  };

  counters.Scan.Total = "[CounterTable/Type=500/Value]";
  counters.Scan.Color = "[CounterTable/Type=501/Value | 0]";
  counters.Scan.Grayscale = "[CounterTable/Type=502/Value]";

  counters.FaxSent.Total = "[CounterTable/Type=600/Value | 0]";

  counters.Vendor = {
      {"Fax Received", "pages", "[CounterTable/Type=700/Value | 0]"},
      {"Duplex (Fax Received)", "pages",
       "(  [CounterTable/Type=1814/Value | 0] +  [CounterTable/Type=1820/Value]) * 2"},
      {"Duplex (Storage)", "pages", "(  [CounterTable/Type=1816/Value | 0] +  [CounterTable/Type=1822/Value]) * 2"},
      {"Duplex (Misc)", "pages", "(  [CounterTable/Type=1817/Value | 0] +  [CounterTable/Type=1823/Value]) * 2"},
  };

  return def;
}

}  // namespace snmpcollector
