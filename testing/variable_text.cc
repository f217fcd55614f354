/*
 * Formats one SNMP binding as text by visiting its value variant: no value, signed or unsigned
 * integers, raw bytes as an escaped quoted string, and any other alternative through its text
 * member.
 */
#include "testing/variable_text.h"

#include <type_traits>
#include <variant>

#include <fmt/format.h>

namespace testing_support {

std::string DescribeVariable(const snmp::SnmpVariable& variable) {
  std::string value = std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return "none";
        } else if constexpr (std::is_same_v<T, int64_t>) {
          return fmt::format("int64 {}", x);
        } else if constexpr (std::is_same_v<T, uint64_t>) {
          return fmt::format("uint64 {}", x);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return fmt::format("bytes {:?}", x);
        } else {
          return fmt::format("text {}", x.text);
        }
      },
      variable.value);
  // {:#04x} pads to four characters including the 0x prefix, so type 2 prints as 0x02.
  return fmt::format("{} type {:#04x} {}", variable.name, variable.type, value);
}

}  // namespace testing_support
