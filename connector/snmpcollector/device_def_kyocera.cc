#include "connector/snmpcollector/device_def_catalogue.h"

namespace snmpcollector {

// Kyocera keeps output counts by function (print 1, copy 2, fax 4) and by
// colour mode, and media counts by paper size; both tables are keyed by the
// device's own texts ("A3", "Ledger", "Full Color", "Monochrome", "Mono Color").
DeviceDef deviceDefKyocera() {
  DeviceDef def;
  def.Name = "device_def_kyocera";
  def.Make = "(?i)Kyocera";
  def.Info.FirmwareMib = ".1.3.6.1.4.1.1347.42.5.4.1.5.1";
  def.Info.MemorySizeKb = ".1.3.6.1.4.1.1347.43.5.1.1.11.1";

  CounterDef& counters = def.Counters;
  counters.SNMPTable = {
      R"x(<table id="MediaCounter")x"
      R"x(Size      ={.1.3.6.1.4.1.1347.42.2.1.1.1.2})x"
      R"x(Total     ={.1.3.6.1.4.1.1347.42.2.1.1.1.6})x"
      R"x(Monochrome={.1.3.6.1.4.1.1347.42.2.1.1.1.7})x"
      R"x(Color     ={.1.3.6.1.4.1.1347.42.2.1.1.1.8})x"
      R"x(MonoColor ={.1.3.6.1.4.1.1347.42.2.1.1.1.9}>)x",
      R"x(<table id="OutputCounter")x"
      R"x(ColorMode={.1.3.6.1.4.1.1347.42.2.2.1.1.2})x"
      R"x(Print    ={.1.3.6.1.4.1.1347.42.3.1.2.1.1.1})x"
      R"x(Copy     ={.1.3.6.1.4.1.1347.42.3.1.2.1.1.2})x"
      R"x(Fax      ={.1.3.6.1.4.1.1347.42.3.1.2.1.1.4}>)x",
  };

  counters.TotalOutput.Total =
      "{.1.3.6.1.4.1.1347.42.3.1.1.1.1.1} +{.1.3.6.1.4.1.1347.42.3.1.1.1.1.2}"
      " +{.1.3.6.1.4.1.1347.42.3.1.1.1.1.4} -(  [MediaCounter/Size=A3/Total | 0] +"
      "  [MediaCounter/Size=Ledger/Total | 0]) / 2";
  counters.TotalOutput.Color =
      "[OutputCounter/ColorMode=Full Color/Print] +[OutputCounter/ColorMode=Full Color/Copy | 0]"
      " +[OutputCounter/ColorMode=Full Color/Fax | 0] -(  [MediaCounter/Size=A3/Color | 0] +"
      "  [MediaCounter/Size=Ledger/Color | 0]) / 2";
  // No large-sheet correction here: the function counts count a large sheet
  // once, as the media counts do.
  counters.TotalOutput.Grayscale =
      "[OutputCounter/ColorMode=Monochrome/Print] +[OutputCounter/ColorMode=Monochrome/Copy | 0]"
      " +[OutputCounter/ColorMode=Monochrome/Fax | 0]";
  // Two-sided pages; with the one-sided pages (42.2.5.1.1.1) they make the
  // device's service count.
  counters.TotalOutput.Duplex = "{.1.3.6.1.4.1.1347.42.2.5.1.1.2.1}";
  counters.TotalOutput.Large = "[MediaCounter/Size=A3/Total | 0] +[MediaCounter/Size=Ledger/Total | 0]";
  counters.TotalOutput.Vendor = {
      {"Single Color", "pages",
       "[OutputCounter/ColorMode=Mono Color/Print | 0] +[OutputCounter/ColorMode=Mono Color/Copy | 0]"
       " +[OutputCounter/ColorMode=Mono Color/Fax | 0]"},
  };

  counters.Print.Total = "{.1.3.6.1.4.1.1347.42.3.1.1.1.1.1}";
  counters.Print.Color = "[OutputCounter/ColorMode=Full Color/Print]";
  counters.Print.Grayscale = "[OutputCounter/ColorMode=Monochrome/Print]";
  counters.Print.Vendor = {
      {"Single Color", "pages", "[OutputCounter/ColorMode=Mono Color/Print | 0]"},
  };

  counters.Copy.Total = "{.1.3.6.1.4.1.1347.42.3.1.1.1.1.2}";
  counters.Copy.Color = "[OutputCounter/ColorMode=Full Color/Copy]";
  counters.Copy.Grayscale = "[OutputCounter/ColorMode=Monochrome/Copy]";
  counters.Copy.Vendor = {
      {"Single Color", "pages", "[OutputCounter/ColorMode=Mono Color/Copy | 0]"},
  };

  // The scanner's own life count: copy, fax and other scans together.
  counters.Scan.Total = "{.1.3.6.1.4.1.1347.46.10.1.1.5.3}";

  counters.FaxSent.Total = "{.1.3.6.1.4.1.1347.42.3.1.3.1.1.4 | 0}";

  return def;
}

}  // namespace snmpcollector
