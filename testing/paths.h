// Where tests find the built tool and the source tree. ctest sets both
// through the environment; a test binary run by hand falls back as below.
#pragma once

#include <string>

namespace testing_support {

// The built tool's path, from TEST_SUPPLY_BINARY, or "" when that is not set.
std::string ToolBinary();

// The built supply exporter's path, from SUPPLY_EXPORTER_BINARY, or "" when
// that is not set.
std::string ExporterBinary();

// The repository's root, from TEST_SUPPLY_SOURCE, or else the tree the test
// library was built from.
std::string SourceDir();

}  // namespace testing_support
