/*
 * Describes how the collector recognises Xerox-family devices and reads their usage counters.
 * deviceDefXerox fills a DeviceDef: a Make pattern and a verify probe decide whether the
 * definition applies. It declares one SNMP table built from a counter-name column and a value
 * column. Every counter group is then an expression over rows of that table, chosen by counter
 * name and added together. Black print terms are referenced bare, while most colour, copy, scan
 * and fax terms carry a "| 0" alternative.
 */
#include "connector/snmpcollector/device_def_catalogue.h"

namespace snmpcollector {

namespace {

// A counter name in the counter table.
constexpr char kXeroxVerifyOid[] = ".1.3.6.1.4.1.253.8.53.13.2.1.8.1.20.1";

}  // namespace

// Verifies a device by probing one instance of the CounterName column, the column OID followed by
// .1.20.1, and returns whatever verifyByProbe reports.
result::Result<bool> xeroxVerifyFunc(const snmp::SnmpClient& client) {
  return verifyByProbe(client, kXeroxVerifyOid, true);
}

// Xerox keeps one counter table keyed by the counter's own name. Some
// devices pad the name of the black impressions counter with blanks, hence
// the pattern condition.
DeviceDef deviceDefXerox() {
  DeviceDef def;
  def.Name = "device_def_xerox";
  // Case-insensitive regular expression accepting Xerox, Fuji Xerox or Dell as the make.
  def.Make = "(?i)Xerox|Fuji Xerox|Dell";
  def.VerifyFunc = xeroxVerifyFunc;
  // The model name is the value at that OID passed through split on semicolons.
  def.Info.ModelName = R"x({split(.1.3.6.1.2.1.25.3.2.1.3.1,";")})x";
  def.Info.MemorySizeKb = kHrMemorySize;

  // A reference, so every assignment below lands directly in def.Counters.
  CounterDef& counters = def.Counters;
  counters.SNMPTable = {
      R"x(<table id="GeneralTable")x"
      R"x(CounterName={.1.3.6.1.4.1.253.8.53.13.2.1.8})x"
      R"x(Value={.1.3.6.1.4.1.253.8.53.13.2.1.6}>)x",
  };

  counters.TotalOutput.Total = "[GeneralTable/CounterName=Total Impressions/Value]";
  // Colour uses the same trailing-blank pattern as Grayscale, whereas Total Impressions is matched
  // by its exact name.
  counters.TotalOutput.Color = R"x([GeneralTable/CounterName=matches(Color Impressions\s*)/Value | 0])x";
  counters.TotalOutput.Grayscale = R"x([GeneralTable/CounterName=matches(Black Impressions\s*)/Value])x";
  // Two-sided sheets are doubled to count both faces; for example 30 black printed plus 5 colour
  // printed plus 10 black copied plus 0 colour copied gives 45 sheets, reported as 90.
  counters.TotalOutput.Duplex =
      "(        [GeneralTable/CounterName=Black Printed 2 Sided Sheets/Value] +"
      "        [GeneralTable/CounterName=Color Printed 2 Sided Sheets/Value | 0] +"
      "        [GeneralTable/CounterName=Black Copied 2 Sided Sheets/Value | 0] +"
      "        [GeneralTable/CounterName=Color Copied 2 Sided Sheets/Value | 0]    ) * 2";
  // Large output adds black and colour large impressions, both with the "| 0" alternative.
  counters.TotalOutput.Large =
      "[GeneralTable/CounterName=Black Large Impressions/Value | 0]"
      " +[GeneralTable/CounterName=Color Large Impressions/Value | 0]";
  // Only the black printed sheets term is written without "| 0"; the other three sheet terms carry
  // it.
  counters.TotalOutput.Sheets =
      "[GeneralTable/CounterName=Black Printed Sheets/Value]"
      " +[GeneralTable/CounterName=Color Printed Sheets/Value | 0]"
      " +[GeneralTable/CounterName=Black Copied Sheets/Value | 0]"
      " +[GeneralTable/CounterName=Color Copied Sheets/Value | 0]";
  // Each vendor entry is a label, a unit and an expression; none of these expressions has the "|
  // 0" alternative.
  counters.TotalOutput.Vendor = {
      {"Power On Impressions", "pages", "[GeneralTable/CounterName=Power On Impressions/Value]"},
      {"Black + Color Level 1 Impressions", "pages",
       "[GeneralTable/CounterName=Black + Color Level 1 Impressions/Value]"},
      {"Color Level 2 Impressions", "pages", "[GeneralTable/CounterName=Color Level 2 Impressions/Value]"},
      {"Color Level 3 Impressions", "pages", "[GeneralTable/CounterName=Color Level 3 Impressions/Value]"},
      {"Stored Image Printed Impressions", "pages",
       "[GeneralTable/CounterName=Stored Image Printed Impressions/Value]"},
      {"Black Stored Image Printed Impressions", "pages",
       "[GeneralTable/CounterName=Black Stored Image Printed Impressions/Value]"},
      {"Color Stored Image Printed Impressions", "pages",
       "[GeneralTable/CounterName=Color Stored Image Printed Impressions/Value]"},
  };

  // Print total is black printed impressions plus colour printed impressions, e.g. 1200 + 300 =
  // 1500.
  counters.Print.Total =
      "[GeneralTable/CounterName=Black Printed Impressions/Value]"
      " +[GeneralTable/CounterName=Color Printed Impressions/Value | 0]";
  counters.Print.Color = "[GeneralTable/CounterName=Color Printed Impressions/Value | 0]";
  counters.Print.Grayscale = "[GeneralTable/CounterName=Black Printed Impressions/Value]";
  // Same doubling as the overall Duplex, restricted to the two printed two-sided counters.
  counters.Print.Duplex =
      "(        [GeneralTable/CounterName=Black Printed 2 Sided Sheets/Value] +"
      "        [GeneralTable/CounterName=Color Printed 2 Sided Sheets/Value | 0]    ) * 2";
  counters.Print.Sheets =
      "[GeneralTable/CounterName=Black Printed Sheets/Value]"
      " +[GeneralTable/CounterName=Color Printed Sheets/Value | 0]";
  counters.Print.Vendor = {
      {"Black Printed Sheets", "sheets", "[GeneralTable/CounterName=Black Printed Sheets/Value]"},
      {"Color Printed Sheets", "sheets", "[GeneralTable/CounterName=Color Printed Sheets/Value]"},
      {"Black Printed 2 Sided Sheets", "sheets", "[GeneralTable/CounterName=Black Printed 2 Sided Sheets/Value]"},
      {"Color Printed 2 Sided Sheets", "sheets", "[GeneralTable/CounterName=Color Printed 2 Sided Sheets/Value]"},
  };

  // Copy mirrors Print term for term, using the Copied counter names.
  counters.Copy.Total =
      "[GeneralTable/CounterName=Black Copied Impressions/Value]"
      " +[GeneralTable/CounterName=Color Copied Impressions/Value | 0]";
  counters.Copy.Color = "[GeneralTable/CounterName=Color Copied Impressions/Value | 0]";
  counters.Copy.Grayscale = "[GeneralTable/CounterName=Black Copied Impressions/Value]";
  counters.Copy.Duplex =
      "(        [GeneralTable/CounterName=Black Copied 2 Sided Sheets/Value] +"
      "        [GeneralTable/CounterName=Color Copied 2 Sided Sheets/Value | 0]    ) * 2";
  counters.Copy.Sheets =
      "[GeneralTable/CounterName=Black Copied Sheets/Value]"
      " +[GeneralTable/CounterName=Color Copied Sheets/Value | 0]";
  counters.Copy.Vendor = {
      {"Black Copied Sheets", "sheets", "[GeneralTable/CounterName=Black Copied Sheets/Value]"},
      {"Color Copied Sheets", "sheets", "[GeneralTable/CounterName=Color Copied Sheets/Value]"},
      {"Black Copied 2 Sided Sheets", "sheets", "[GeneralTable/CounterName=Black Copied 2 Sided Sheets/Value]"},
      {"Color Copied 2 Sided Sheets", "sheets", "[GeneralTable/CounterName=Color Copied 2 Sided Sheets/Value]"},
  };

  // Scan total adds e-mail and network scanning images; both terms carry "| 0".
  counters.Scan.Total =
      "[GeneralTable/CounterName=E-mail Images Sent/Value | 0]"
      " +[GeneralTable/CounterName=Network Scanning Images Sent/Value | 0]";
  counters.Scan.Vendor = {
      {"E-mail Images Sent", "pages", "[GeneralTable/CounterName=E-mail Images Sent/Value]"},
      {"Network Scanning Images Sent", "pages", "[GeneralTable/CounterName=Network Scanning Images Sent/Value]"},
  };

  // Fax Total sums impression counters, while Jobs sums four "Images Sent" counters; the Vendor
  // list shows only two of those four.
  counters.FaxSent.Total =
      "[GeneralTable/CounterName=Fax Impressions Sent/Value | 0]"
      " +[GeneralTable/CounterName=Internet Fax Impressions Sent/Value | 0]";
  counters.FaxSent.Jobs =
      "[GeneralTable/CounterName=Fax Images Sent/Value | 0]"
      " +[GeneralTable/CounterName=Embedded Fax Images Sent/Value | 0]"
      " +[GeneralTable/CounterName=Internet Fax Images Sent/Value | 0]"
      " +[GeneralTable/CounterName=Server Fax Images Sent/Value | 0]";
  counters.FaxSent.Vendor = {
      {"Fax Images Sent", "jobs", "[GeneralTable/CounterName=Fax Images Sent/Value]"},
      {"Internet Fax Images Sent", "jobs", "[GeneralTable/CounterName=Internet Fax Images Sent/Value]"},
  };

  return def;
}

}  // namespace snmpcollector
