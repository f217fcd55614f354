/*
 * Builds the definition for Sharp devices from one table whose rows are named counters. Each
 * counter expression picks rows by their exact name text and adds them. Totals and copy totals are
 * sums of the full-colour, black-and-white, single-colour and two-colour counts, while the print
 * total reads its own row.
 */
#include "connector/snmpcollector/device_def_catalogue.h"

namespace snmpcollector {

// Sharp keeps one counter table keyed by the counter's own name; a slash in
// a name is written "\/" so that it stays part of the condition.
DeviceDef deviceDefSharp() {
  DeviceDef def;
  def.Name = "device_def_sharp";
  def.Make = "(?i)SHARP";

  CounterDef& counters = def.Counters;
  // The Name column holds the text matched by each Name= condition and Value the reading.
  counters.SNMPTable = {
      R"x(<table id="CounterTable"Name={.1.3.6.1.4.1.2385.1.1.19.2.1.4}Value={.1.3.6.1.4.1.2385.1.1.19.2.1.3}>)x",
  };

  // The four colour classes added, for example 100 full colour, 900 black and white and no single-
  // or two-colour rows give 1000. Only the black-and-white term lacks '| 0'.
  counters.TotalOutput.Total =
      "[CounterTable/Name=Full Color Total Count/Value | 0]"
      " +[CounterTable/Name=Black & White Total Count/Value]"
      " +[CounterTable/Name=Single Color Total Count/Value | 0]"
      " +[CounterTable/Name=Two Color Total Count/Value | 0]";
  counters.TotalOutput.Color = "[CounterTable/Name=Full Color Total Count/Value | 0]";
  counters.TotalOutput.Grayscale = "[CounterTable/Name=Black & White Total Count/Value]";
  // The two-sided sheets of the print group.
  counters.TotalOutput.Duplex = "[CounterTable/Name=Duplex/Value | 0] * 2";
  counters.TotalOutput.Vendor = {
      {"Single Color", "pages", "[CounterTable/Name=Single Color Total Count/Value | 0]"},
      {"Two Color", "pages", "[CounterTable/Name=Two Color Total Count/Value | 0]"},
  };

  // The print total reads the "Prints" row rather than adding the print colour counters.
  counters.Print.Total = "[CounterTable/Name=Prints/Value]";
  counters.Print.Color = "[CounterTable/Name=Full Color Print Count/Value | 0]";
  counters.Print.Grayscale = "[CounterTable/Name=Black & White Print Count/Value]";

  // Built like the overall total but from the four copy counts.
  counters.Copy.Total =
      "[CounterTable/Name=Full Color Copy Count/Value | 0]"
      " +[CounterTable/Name=Black & White Copy Count/Value]"
      " +[CounterTable/Name=Single Color Copy Count/Value | 0]"
      " +[CounterTable/Name=Two Color Copy Count/Value | 0]";
  counters.Copy.Color = "[CounterTable/Name=Full Color Copy Count/Value | 0]";
  counters.Copy.Grayscale = "[CounterTable/Name=Black & White Copy Count/Value]";
  counters.Copy.Vendor = {
      {"Single Color", "pages", "[CounterTable/Name=Single Color Copy Count/Value | 0]"},
      {"Two Color", "pages", "[CounterTable/Name=Two Color Copy Count/Value | 0]"},
  };

  // The raw string keeps the backslash in "E-mail\/FTP" exactly as written, which a plain string
  // literal would not.
  counters.Scan.Total =
      R"x([CounterTable/Name=Scan to HDD/Value | 0] +[CounterTable/Name=Scan to E-mail\/FTP/Value | 0])x";
  // Colour and black scans each add the scan-to-HDD and scanner counts, which are different rows
  // from the two used for the scan total.
  counters.Scan.Color =
      "[CounterTable/Name=Full Color Scan to HDD Count/Value | 0]"
      " +[CounterTable/Name=Full Color Scanner Count/Value | 0]";
  counters.Scan.Grayscale =
      "[CounterTable/Name=Black & White Scan to HDD Count/Value | 0]"
      " +[CounterTable/Name=Black & White Scanner Count/Value | 0]";

  return def;
}

}  // namespace snmpcollector
