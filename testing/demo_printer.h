// The demo printer: the project's own recording of a colour laser printer,
// which scripts/run.sh and the end-to-end tests serve, and what its report
// implies. Plain data; any thread.
#pragma once

#include <string>

namespace testing_support {

// The recording's path, testdata/demo_printer.snmprec in the source tree.
std::string DemoPrinterRecording();

// The summary block of the one-shot report the recording implies, from
// "Summary: " to the line feed after the last supply.
inline constexpr char kDemoSummary[] =
    "Summary: \n"
    "    Black Toner Cartridge .....  73.0%\n"
    "    Cyan Toner Cartridge ......  25.0%\n"
    "    Magenta Toner Cartridge ...  78.0%\n"
    "    Yellow Toner Cartridge ....   9.0%\n"
    "    Imaging Drum Unit .........  71.5%\n"
    "    Waste Toner Box ...........  10.0%\n";

}  // namespace testing_support
