/*
 * Builds the recording's path from the source directory.
 */
#include "testing/demo_printer.h"

#include "testing/paths.h"

namespace testing_support {

std::string DemoPrinterRecording() { return SourceDir() + "/testdata/demo_printer.snmprec"; }

}  // namespace testing_support
