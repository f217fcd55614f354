/*
 * Describes older Lexmark devices, which have no verify probe here and so match on the make
 * pattern alone. Total, colour and mono output come straight from the scalar counts; copy counts
 * are the two copy scalars, and print counts are what remains once the copy counts and the mono
 * fax count are taken out.
 */
#include "connector/snmpcollector/device_def_catalogue.h"

namespace snmpcollector {

// Older Lexmark devices: scalar counts of mono (5.2) and colour (5.3) pages,
// copies (5.7 mono, 5.8 colour) and faxes (5.9 mono, 5.10 colour).
DeviceDef deviceDefLexmarkBasic() {
  DeviceDef def;
  def.Name = "device_def_lexmark_basic";
  def.Make = "(?i)Lexmark";
  def.Info.ModelName = "{string(.1.3.6.1.4.1.641.2.1.2.1.2.1)}";
  def.Info.FirmwareMib = ".1.3.6.1.4.1.641.6.3.3.1.7.1.3";
  def.Info.MemorySizeKb = kHrMemorySize;

  CounterDef& counters = def.Counters;
  counters.TotalOutput.Total = "{.1.3.6.1.4.1.641.2.1.5.2.0} +{.1.3.6.1.4.1.641.2.1.5.3.0 | 0}";
  counters.TotalOutput.Color = "{.1.3.6.1.4.1.641.2.1.5.3.0 | 0}";
  counters.TotalOutput.Grayscale = "{.1.3.6.1.4.1.641.2.1.5.2.0}";
  counters.TotalOutput.Vendor = {
      {"Media Picked Sheets", "sheets", "{.1.3.6.1.4.1.641.2.1.5.1.0}"},
  };

  // Example: mono 1000, colour 200, copies 150 mono and 50 colour, mono faxes 30 give (1000 + 200)
  // - (150 + 50) - 30 = 970 printed pages.
  counters.Print.Total =
      "(    {.1.3.6.1.4.1.641.2.1.5.2.0} +    {.1.3.6.1.4.1.641.2.1.5.3.0 | 0}) -("
      "    {.1.3.6.1.4.1.641.2.1.5.7.0 | 0} +    {.1.3.6.1.4.1.641.2.1.5.8.0 | 0})"
      " -{.1.3.6.1.4.1.641.2.1.5.9.0 | 0}";
  counters.Print.Color = "{.1.3.6.1.4.1.641.2.1.5.3.0 | 0} -{.1.3.6.1.4.1.641.2.1.5.8.0 | 0}";
  // Mono prints follow the same rule: with the numbers above, 1000 - 150 - 30 = 820.
  counters.Print.Grayscale =
      "{.1.3.6.1.4.1.641.2.1.5.2.0} -{.1.3.6.1.4.1.641.2.1.5.7.0 | 0} -{.1.3.6.1.4.1.641.2.1.5.9.0 | 0}";

  counters.Copy.Total = "{.1.3.6.1.4.1.641.2.1.5.7.0 | 0} +{.1.3.6.1.4.1.641.2.1.5.8.0 | 0}";
  counters.Copy.Color = "{.1.3.6.1.4.1.641.2.1.5.8.0 | 0}";
  counters.Copy.Grayscale = "{.1.3.6.1.4.1.641.2.1.5.7.0 | 0}";

  counters.FaxSent.Total = "{.1.3.6.1.4.1.641.2.1.5.11.0 | 0} +{.1.3.6.1.4.1.641.2.1.5.12.0 | 0}";
  counters.FaxSent.Vendor = {
      {"Color Fax", "pages", "{.1.3.6.1.4.1.641.2.1.5.10.0 | 0}"},
  };

  return def;
}

}  // namespace snmpcollector
