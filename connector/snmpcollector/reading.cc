/*
 * Turns a supply state into the lower-case name that reports use, one fixed text per enumerator.
 */
#include "connector/snmpcollector/reading.h"

namespace snmpcollector {

const char* SupplyStateName(SupplyState state) {
  switch (state) {
    case SupplyState::kOk:
      return "ok";
    case SupplyState::kLow:
      return "low";
    case SupplyState::kCritical:
      return "critical";
    case SupplyState::kEmpty:
      return "empty";
    case SupplyState::kSomeRemaining:
      return "someRemaining";
    case SupplyState::kUnknown:
      return "unknown";
    case SupplyState::kUnlimited:
      return "unlimited";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "unknown";
}

}  // namespace snmpcollector
