/*
 * Describes current Lexmark devices. It shares the make pattern with the basic definition and adds
 * a verify probe on the general count table. Counter expressions read rows of the four tables
 * declared in SNMPTable, picking a row by its key columns in bracket terms, for instance
 * [PaperCount/Type=16,Unit=4/Value] for printed sides.
 */
#include "connector/snmpcollector/device_def_catalogue.h"

namespace snmpcollector {

namespace {

// The first type of the general count table, which only current devices have.
constexpr char kLexmarkStandardVerifyOid[] = ".1.3.6.1.4.1.641.6.4.1.1.1.2.1.1";

}  // namespace

// Probes the first type entry of the general count table through verifyByProbe; the make pattern
// matches every Lexmark device, so this result is what sets this definition apart.
result::Result<bool> lexmarkStandardVerifyFunc(const snmp::SnmpClient& client) {
  return verifyByProbe(client, kLexmarkStandardVerifyOid, true);
}

// Current Lexmark devices keep their counts in tables. Paper counts are keyed
// by type (16 print, 32 copy, 48 fax; +1 mono, +2 colour; 6 printed from a
// USB drive; 64 and up blank pages) and unit (4 sides, 5 sheets): sides less
// sheets are the two-sided sheets. General counts are keyed by type as well
// (96 faxes sent, 128 USB drive insertions).
DeviceDef deviceDefLexmarkStandard() {
  DeviceDef def;
  def.Name = "device_def_lexmark_standard";
  def.Make = "(?i)Lexmark";
  def.VerifyFunc = lexmarkStandardVerifyFunc;
  def.Info.ModelName = "{string(.1.3.6.1.4.1.641.2.1.2.1.2.1)}";
  def.Info.FirmwareMib = ".1.3.6.1.4.1.641.6.3.3.1.7.1.3";
  def.Info.MemorySizeKb = kHrMemorySize;

  CounterDef& counters = def.Counters;
  counters.SNMPTable = {
      R"x(<table id="GeneralCount")x"
      R"x(Type={1.3.6.1.4.1.641.6.4.1.1.1.2.1})x"
      R"x(Units={1.3.6.1.4.1.641.6.4.1.1.1.3.1})x"
      R"x(Value={1.3.6.1.4.1.641.6.4.1.1.1.4.1}>)x",
      R"x(<table id="PaperCount")x"
      R"x(Type={.1.3.6.1.4.1.641.6.4.2.1.1.2.1})x"
      R"x(Unit={.1.3.6.1.4.1.641.6.4.2.1.1.3.1})x"
      R"x(Value={.1.3.6.1.4.1.641.6.4.2.1.1.4.1}>)x",
      R"x(<table id="ScanCount")x"
      R"x(ScanType={.1.3.6.1.4.1.641.6.4.3.1.1.2.1})x"
      R"x(PaperSize={.1.3.6.1.4.1.641.6.4.3.1.1.3.1})x"
      R"x(Sides={.1.3.6.1.4.1.641.6.4.3.1.1.4.1})x"
      R"x(Sheets={.1.3.6.1.4.1.641.6.4.3.1.1.5.1}>)x",
      R"x(<table id="JobSizeCount")x"
      R"x(NumPageMin={.1.3.6.1.4.1.641.6.4.2.5.1.2.1})x"
      R"x(Jobs={.1.3.6.1.4.1.641.6.4.2.5.1.5.1}>)x",
  };

  // All output is counted in sides (unit 4) across print, copy and fax; colour and mono below add
  // up the +2 and +1 types the same way.
  counters.TotalOutput.Total =
      "[PaperCount/Type=16,Unit=4/Value] +[PaperCount/Type=32,Unit=4/Value | 0]"
      " +[PaperCount/Type=48,Unit=4/Value | 0]";
  counters.TotalOutput.Color =
      "[PaperCount/Type=18,Unit=4/Value | 0] +[PaperCount/Type=34,Unit=4/Value | 0]"
      " +[PaperCount/Type=50,Unit=4/Value | 0]";
  counters.TotalOutput.Grayscale =
      "[PaperCount/Type=17,Unit=4/Value] +[PaperCount/Type=33,Unit=4/Value | 0]"
      " +[PaperCount/Type=49,Unit=4/Value | 0]";
  // Two-sided pages: mono and colour sides of print and copy plus blank sides (65, 66), less print
  // and copy sheets, doubled. Example with print only: 600 mono and 100 colour sides on 500 sheets
  // give (700 - 500) * 2 = 400, that is 200 sheets printed on both sides.
  counters.TotalOutput.Duplex =
      "(  [PaperCount/Type=65,Unit=4/Value | 0] +  [PaperCount/Type=66,Unit=4/Value | 0] +"
      "  [PaperCount/Type=17,Unit=4/Value] +  [PaperCount/Type=33,Unit=4/Value | 0] +"
      "  [PaperCount/Type=18,Unit=4/Value | 0] +  [PaperCount/Type=34,Unit=4/Value | 0] -"
      "  [PaperCount/Type=16,Unit=5/Value] -  [PaperCount/Type=32,Unit=5/Value | 0]) * 2";
  // Sheets use unit 5, so a two-sided sheet adds one here but two to the side counts.
  counters.TotalOutput.Sheets =
      "[PaperCount/Type=16,Unit=5/Value] +[PaperCount/Type=32,Unit=5/Value | 0]"
      " +[PaperCount/Type=48,Unit=5/Value | 0]";
  counters.TotalOutput.Jobs = "[JobSizeCount/NumPageMin=*/Jobs]";
  counters.TotalOutput.Vendor = {
      {"USB Direct Jobs", "jobs", "[PaperCount/Type=6,Unit=4/Value | 0]"},
  };

  counters.Print.Total = "[PaperCount/Type=16,Unit=4/Value]";
  counters.Print.Color = "[PaperCount/Type=18,Unit=4/Value | 0]";
  counters.Print.Grayscale = "[PaperCount/Type=17,Unit=4/Value]";
  // The same sides-less-sheets rule for print alone; copy duplex below repeats it with types 33,
  // 34 and 32.
  counters.Print.Duplex =
      "(  [PaperCount/Type=17,Unit=4/Value] +  [PaperCount/Type=18,Unit=4/Value | 0] -"
      "  [PaperCount/Type=16,Unit=5/Value]) * 2";
  counters.Print.Sheets = "[PaperCount/Type=16,Unit=5/Value]";

  counters.Copy.Total = "[PaperCount/Type=32,Unit=4/Value | 0]";
  counters.Copy.Color = "[PaperCount/Type=34,Unit=4/Value | 0]";
  counters.Copy.Grayscale = "[PaperCount/Type=33,Unit=4/Value | 0]";
  counters.Copy.Duplex =
      "(  [PaperCount/Type=33,Unit=4/Value | 0] +  [PaperCount/Type=34,Unit=4/Value | 0] -"
      "  [PaperCount/Type=32,Unit=5/Value | 0]) * 2";
  counters.Copy.Sheets = "[PaperCount/Type=32,Unit=5/Value | 0]";

  // Uses the fax scan offsets noted below on type 3: 259 is 3 + 256 and 771 is 3 + 768, with type
  // 255 added as well.
  counters.Scan.Total =
      "[ScanCount/ScanType=3/Sides | 0] +[ScanCount/ScanType=255/Sides | 0] +[ScanCount/ScanType=259/Sides | 0]"
      " +[ScanCount/ScanType=771/Sides | 0]";

  // Fax scans from the feeder (2), the flatbed (+256) and both sides (+768).
  counters.FaxSent.Total =
      "[ScanCount/ScanType=2/Sides | 0] +[ScanCount/ScanType=258/Sides | 0] +[ScanCount/ScanType=770/Sides | 0]";
  counters.FaxSent.Jobs = "[GeneralCount/Type=96/Value | 0]";

  counters.Vendor = {
      {"USB Direct Insertions", "times", "[GeneralCount/Type=128/Value]"},
  };

  return def;
}

}  // namespace snmpcollector
