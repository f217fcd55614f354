/*
 * Builds the definition for Samsung devices from one multi-key usage table. Each counter is an
 * expression over that table that keeps the rows whose Function, Type, Simplex_Duplex and
 * Color_Mono match the given keys. Print (Function 1) and copy (Function 2) rows feed the function
 * groups and the totals. Report rows (Function 6) appear only among the device-wide vendor
 * counters.
 */
#include "connector/snmpcollector/device_def_catalogue.h"

namespace snmpcollector {

// Samsung keeps one usage table with a row per job type (1 print, 2 copy,
// 6 reports), media size (5 A4, 20 A3, ...), Simplex_Duplex (1 simplex,
// 2 duplex) and Color_Mono (1 full colour, 2 single colour, 3 mono); a
// selector without a key column sums the rows it accepts, so leaving out
// the size counts every size.
DeviceDef deviceDefSamsung() {
  DeviceDef def;
  def.Name = "device_def_samsung";
  def.Make = "(?i)Samsung";
  def.Info.MemorySizeKb = kHrMemorySize;

  CounterDef& counters = def.Counters;
  // The adjacent raw strings join into one table spec with five columns read from sibling OIDs,
  // Value holding the page count of each row.
  counters.SNMPTable = {
      R"x(<table id="CounterTable")x"
      R"x(Function={.1.3.6.1.4.1.236.11.5.11.53.11.2.1.2.1})x"
      R"x(Type={.1.3.6.1.4.1.236.11.5.11.53.11.2.1.3.1})x"
      R"x(Simplex_Duplex={.1.3.6.1.4.1.236.11.5.11.53.11.2.1.5.1})x"
      R"x(Color_Mono={.1.3.6.1.4.1.236.11.5.11.53.11.2.1.6.1})x"
      R"x(Value={.1.3.6.1.4.1.236.11.5.11.53.11.2.1.7.1}>)x",
  };

  // The total is print plus copy only, so report pages are left out. For example, print rows
  // summing to 60 and copy rows summing to 40 give 100 whatever the report rows hold.
  counters.TotalOutput.Total = "[CounterTable/Function=1/Value] +[CounterTable/Function=2/Value | 0]";
  // Only Color_Mono=1 (full colour) is counted as colour. Rows with Color_Mono=2 (single colour)
  // enter neither Color nor Grayscale, so Color plus Grayscale can be less than Total.
  counters.TotalOutput.Color =
      "[CounterTable/Function=1,Color_Mono=1/Value | 0] +[CounterTable/Function=2,Color_Mono=1/Value | 0]";
  counters.TotalOutput.Grayscale =
      "[CounterTable/Function=1,Color_Mono=3/Value] +[CounterTable/Function=2,Color_Mono=3/Value | 0]";
  // Rows with Simplex_Duplex=2, over every size and colour; the value is not doubled, unlike the
  // Ricoh and Sharp duplex counters.
  counters.TotalOutput.Duplex =
      "[CounterTable/Function=1,Simplex_Duplex=2/Value | 0] +[CounterTable/Function=2,Simplex_Duplex=2/Value | 0]";
  // Type=20 (A3) is the only size counted as large.
  counters.TotalOutput.Large =
      "[CounterTable/Function=1,Type=20/Value | 0] +[CounterTable/Function=2,Type=20/Value | 0]";
  // Splits the large print and copy pages by side and colour; single-colour rows have no entry
  // here.
  counters.TotalOutput.Vendor = {
      {"Large Page Usage: Color Simplex", "pages",
       "[CounterTable/Function=1,Type=20,Simplex_Duplex=1,Color_Mono=1/Value | 0]"
       " +[CounterTable/Function=2,Type=20,Simplex_Duplex=1,Color_Mono=1/Value | 0]"},
      {"Large Page Usage: Color Duplex", "pages",
       "[CounterTable/Function=1,Type=20,Simplex_Duplex=2,Color_Mono=1/Value | 0]"
       " +[CounterTable/Function=2,Type=20,Simplex_Duplex=2,Color_Mono=1/Value | 0]"},
      {"Large Page Usage: Mono Simplex", "pages",
       "[CounterTable/Function=1,Type=20,Simplex_Duplex=1,Color_Mono=3/Value | 0]"
       " +[CounterTable/Function=2,Type=20,Simplex_Duplex=1,Color_Mono=3/Value | 0]"},
      {"Large Page Usage: Mono Duplex", "pages",
       "[CounterTable/Function=1,Type=20,Simplex_Duplex=2,Color_Mono=3/Value | 0]"
       " +[CounterTable/Function=2,Type=20,Simplex_Duplex=2,Color_Mono=3/Value | 0]"},
  };

  counters.Print.Total = "[CounterTable/Function=1/Value]";
  // Print colour adds only the A4 (Type=5) and A3 (Type=20) full-colour rows, so full-colour
  // prints of any other size are left out here. Copy.Color below takes every size.
  counters.Print.Color =
      "[CounterTable/Function=1,Type=5,Color_Mono=1/Value | 0]"
      " +[CounterTable/Function=1,Type=20,Color_Mono=1/Value | 0]";
  // Like the other grayscale counters, this one has no '| 0'.
  counters.Print.Grayscale = "[CounterTable/Function=1,Color_Mono=3/Value]";
  counters.Print.Duplex = "[CounterTable/Function=1,Simplex_Duplex=2/Value | 0]";
  counters.Print.Large = "[CounterTable/Function=1,Type=20/Value | 0]";
  counters.Print.Vendor = {
      {"Large Page Usage: Color Simplex", "pages",
       "[CounterTable/Function=1,Type=20,Simplex_Duplex=1,Color_Mono=1/Value | 0]"},
      {"Large Page Usage: Color Duplex", "pages",
       "[CounterTable/Function=1,Type=20,Simplex_Duplex=2,Color_Mono=1/Value | 0]"},
      {"Large Page Usage: Mono Simplex", "pages",
       "[CounterTable/Function=1,Type=20,Simplex_Duplex=1,Color_Mono=3/Value | 0]"},
      {"Large Page Usage: Mono Duplex", "pages",
       "[CounterTable/Function=1,Type=20,Simplex_Duplex=2,Color_Mono=3/Value | 0]"},
  };

  counters.Copy.Total = "[CounterTable/Function=2/Value]";
  counters.Copy.Color = "[CounterTable/Function=2,Color_Mono=1/Value | 0]";
  counters.Copy.Grayscale = "[CounterTable/Function=2,Color_Mono=3/Value]";
  counters.Copy.Duplex = "[CounterTable/Function=2,Simplex_Duplex=2/Value | 0]";
  counters.Copy.Large = "[CounterTable/Function=2,Type=20/Value | 0]";
  counters.Copy.Vendor = {
      {"Large Page Usage: Color Simplex", "pages",
       "[CounterTable/Function=2,Type=20,Simplex_Duplex=1,Color_Mono=1/Value | 0]"},
      {"Large Page Usage: Color Duplex", "pages",
       "[CounterTable/Function=2,Type=20,Simplex_Duplex=2,Color_Mono=1/Value | 0]"},
      {"Large Page Usage: Mono Simplex", "pages",
       "[CounterTable/Function=2,Type=20,Simplex_Duplex=1,Color_Mono=3/Value | 0]"},
      {"Large Page Usage: Mono Duplex", "pages",
       "[CounterTable/Function=2,Type=20,Simplex_Duplex=2,Color_Mono=3/Value | 0]"},
  };

  // Report pages (Function 6) appear only here, with totals over every size and again for A3
  // alone.
  counters.Vendor = {
      {"Total Usage: Report Mono Simplex", "pages",
       "[CounterTable/Function=6,Simplex_Duplex=1,Color_Mono=3/Value | 0]"},
      {"Total Usage: Report Mono Duplex", "pages", "[CounterTable/Function=6,Simplex_Duplex=2,Color_Mono=3/Value | 0]"},
      {"Total Usage: Report Color Simplex", "pages",
       "[CounterTable/Function=6,Simplex_Duplex=1,Color_Mono=1/Value | 0]"},
      {"Total Usage: Report Color Duplex", "pages",
       "[CounterTable/Function=6,Simplex_Duplex=2,Color_Mono=1/Value | 0]"},
      {"Total Usage: Report Total Impressions", "pages", "[CounterTable/Function=6/Value | 0]"},
      {"Large Page Usage: Report Mono Simplex", "pages",
       "[CounterTable/Function=6,Type=20,Simplex_Duplex=1,Color_Mono=3/Value | 0]"},
      {"Large Page Usage: Report Mono Duplex", "pages",
       "[CounterTable/Function=6,Type=20,Simplex_Duplex=2,Color_Mono=3/Value | 0]"},
      {"Large Page Usage: Report Color Simplex", "pages",
       "[CounterTable/Function=6,Type=20,Simplex_Duplex=1,Color_Mono=1/Value | 0]"},
      {"Large Page Usage: Report Color Duplex", "pages",
       "[CounterTable/Function=6,Type=20,Simplex_Duplex=2,Color_Mono=1/Value | 0]"},
      {"Large Page Usage: Report Total Impressions", "pages", "[CounterTable/Function=6,Type=20/Value | 0]"},
  };

  return def;
}

}  // namespace snmpcollector
