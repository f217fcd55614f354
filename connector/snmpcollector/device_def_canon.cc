#include "connector/snmpcollector/device_def_catalogue.h"

namespace snmpcollector {

// Canon keeps its counters in one table keyed by counter number: 101 is the
// total, 1xx the totals by colour and size, 2xx the copies and 3xx the prints
// (232 and 324 their full and single colour pages).
DeviceDef deviceDefCanon() {
  DeviceDef def;
  def.Name = "device_def_canon";
  def.Make = "(?i)Canon";

  CounterDef& counters = def.Counters;
  counters.SNMPTable = {
      R"x(<table id="CounterTable"Index={.1.3.6.1.4.1.1602.1.11.1.4.1.2}Value={.1.3.6.1.4.1.1602.1.11.1.4.1.4}>)x",
  };

  counters.TotalOutput.Total = "[CounterTable/Index=101/Value]";
  counters.TotalOutput.Color = "[CounterTable/Index=122/Value | 0] +[CounterTable/Index=123/Value | 0]";
  counters.TotalOutput.Grayscale = "[CounterTable/Index=112/Value | 0] +[CounterTable/Index=113/Value | 0]";
  counters.TotalOutput.Large = "[CounterTable/Index=112/Value | 0] +[CounterTable/Index=122/Value | 0]";
  counters.TotalOutput.Vendor = {
      {"Total 1 (Black/Small)", "pages", "[CounterTable/Index=113/Value]"},
      {"Total 1 (Black/Large)", "pages", "[CounterTable/Index=112/Value]"},
      {"Total 1 (Full Color + Single Color/Large)", "pages", "[CounterTable/Index=122/Value]"},
      {"Total 1 (Full Color + Single Color/Small)", "pages", "[CounterTable/Index=123/Value]"},
      {"Total 1 (2-Sided)", "sheets", "[CounterTable/Index=114/Value]"},
  };

  counters.Print.Total = "[CounterTable/Index=301/Value]";
  counters.Print.Color = "[CounterTable/Index=324/Value | 0]";
  counters.Print.Grayscale = "[CounterTable/Index=301/Value] -[CounterTable/Index=324/Value | 0]";
  counters.Print.Large = "[CounterTable/Index=127/Value] -[CounterTable/Index=301/Value]";

  counters.Copy.Total = "[CounterTable/Index=201/Value]";
  counters.Copy.Color = "[CounterTable/Index=232/Value | 0]";
  counters.Copy.Grayscale = "[CounterTable/Index=201/Value] -[CounterTable/Index=232/Value | 0]";
  counters.Copy.Large = "[CounterTable/Index=212/Value | 0] +[CounterTable/Index=222/Value | 0]";

  return def;
}

}  // namespace snmpcollector
