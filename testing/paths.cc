/*
 * Finds the tool and exporter binaries from environment variables, and the source root from a
 * variable or else from where this file was compiled.
 */
#include "testing/paths.h"

#include <cstdlib>
#include <filesystem>

namespace testing_support {

std::string ToolBinary() {
  const char* path = std::getenv("TEST_SUPPLY_BINARY");
  return path == nullptr ? "" : path;
}

std::string ExporterBinary() {
  const char* path = std::getenv("SUPPLY_EXPORTER_BINARY");
  return path == nullptr ? "" : path;
}

std::string SourceDir() {
  // An empty TEST_SUPPLY_SOURCE counts as unset, whereas an empty binary variable is returned as
  // "". The fallback is two directory levels above this file's path.
  if (const char* source = std::getenv("TEST_SUPPLY_SOURCE"); source != nullptr && *source != '\0') return source;
  // This file lives in <repo>/testing/.
  return std::filesystem::path(__FILE__).parent_path().parent_path().string();
}

}  // namespace testing_support
