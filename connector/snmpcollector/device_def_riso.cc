/*
 * Builds the definition for the RISO ComColor. The device is recognised by a make and a model
 * pattern together. Its serial number and memory size come from fixed sources. Its output counters
 * are built by adding 21 per-colour, per-size page counters in different groupings, while the
 * overall total comes from one separate counter.
 */
#include "connector/snmpcollector/device_def_catalogue.h"

namespace snmpcollector {

// The RISO ComColor runs Linux and says little else about itself in its
// description, hence the model pattern. Its page counts are kept by colour
// (full colour, black, mono colour) and paper size, seven sizes each, in
// that order: A3, A4, B4, B5, Foolscap, irregular large, irregular small.
DeviceDef deviceDefRiso() {
  DeviceDef def;
  def.Name = "device_def_riso";
  // "Linux" alone matches any Linux agent; the model pattern must match too, and the tests show
  // "Linux 4.9" falling back to the default definition while "Linux ComColor FW5230" picks this
  // one.
  def.Make = "(?i)Linux";
  def.Model = "(?i)ComColor";
  def.Info.MemorySizeKb = kHrMemorySize;
  def.Info.SerialNumber = ".1.3.6.1.4.1.24807.1.2.2.1.1.2.1.2.1";

  CounterDef& counters = def.Counters;
  // The total is the device's own counter, not the sum of the per-size counters below.
  counters.TotalOutput.Total = "{.1.3.6.1.4.1.24807.1.2.2.3.1.0}";
  // Adds full colour (.1 to .7) and mono colour (.15 to .21), fourteen counters, each falling back
  // with '| 0'; black pages are kept in Grayscale.
  counters.TotalOutput.Color =
      "{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.1 | 0}  +{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.2 | 0} "
      " +{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.3 | 0}  +{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.4 | 0} "
      " +{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.5 | 0}  +{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.6 | 0} "
      " +{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.7 | 0}  +{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.15 | 0}"
      " +{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.16 | 0} +{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.17 | 0}"
      " +{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.18 | 0} +{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.19 | 0}"
      " +{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.20 | 0} +{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.21 | 0}";
  // The seven black counters, .8 to .14.
  counters.TotalOutput.Grayscale =
      "{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.8 | 0}  +{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.9 | 0} "
      " +{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.10 | 0} +{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.11 | 0}"
      " +{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.12 | 0} +{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.13 | 0}"
      " +{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.14 | 0}";
  // Only the A3 (.1, .8, .15) and irregular large (.6, .13, .20) counters of each colour are
  // added; B4 counters are not included. For example, 10 full-colour A3 and 20 black A3 pages with
  // the rest at zero give 30.
  counters.TotalOutput.Large =
      "{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.1 | 0}  +{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.8 | 0} "
      " +{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.15 | 0} +{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.6 | 0} "
      " +{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.13 | 0} +{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.20 | 0}";
  // One entry per counter in the colour-then-size order of the comment above; unlike the sums,
  // these entries carry no '| 0'.
  counters.TotalOutput.Vendor = {
      {"Full color: A3", "pages", "{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.1}"},
      {"Full color: A4", "pages", "{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.2}"},
      {"Full color: B4", "pages", "{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.3}"},
      {"Full color: B5", "pages", "{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.4}"},
      {"Full color: Foolscap", "pages", "{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.5}"},
      {"Full color: Irregular size L", "pages", "{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.6}"},
      {"Full color: Irregular size S", "pages", "{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.7}"},
      {"Black: A3", "pages", "{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.8}"},
      {"Black: A4", "pages", "{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.9}"},
      {"Black: B4", "pages", "{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.10}"},
      {"Black: B5", "pages", "{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.11}"},
      {"Black: Foolscap", "pages", "{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.12}"},
      {"Black: Irregular size L", "pages", "{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.13}"},
      {"Black: Irregular size S", "pages", "{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.14}"},
      {"Mono color: A3", "pages", "{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.15}"},
      {"Mono color: A4", "pages", "{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.16}"},
      {"Mono color: B4", "pages", "{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.17}"},
      {"Mono color: B5", "pages", "{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.18}"},
      {"Mono color: Foolscap", "pages", "{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.19}"},
      {"Mono color: Irregular size L", "pages", "{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.20}"},
      {"Mono color: Irregular size S", "pages", "{.1.3.6.1.4.1.24807.1.2.2.3.2.1.2.21}"},
  };

  return def;
}

}  // namespace snmpcollector
