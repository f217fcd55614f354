// The counter expression parser and evaluator on arbitrary expressions,
// evaluated against a device with a few scalars and one table.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "connector/snmpcollector/expression/evaluator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built once on the first run and shared by all later runs. It holds a numeric, a zero, a
  // plain-text and a four-byte binary scalar, and table T with a slash and a trailing space in its
  // names.
  static const expression::MapValueSource* source = [] {
    auto* values = new expression::MapValueSource();
    values->scalars = {{".1.1", "100"}, {".1.2", "0"}, {".1.3", "text"}, {".1.4", std::string("\x42\x28\0\0", 4)}};
    values->tables["T"] = {{"Name", {"a", "b/c", "a "}}, {"Value", {"1", "2", "x"}}};
    return values;
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto parsed = expression::Expression::Parse(text);
  if (!parsed) {
    if (parsed.error().message().empty()) std::abort();
    return 0;
  }
  std::string why;
  auto value = parsed->Evaluate(*source, &why);
  // Evaluate gives either a value or a reason, never both and never neither.
  if (value.has_value() == !why.empty()) std::abort();
  // Any value it returns must be finite, whatever the division or text input.
  if (value && !std::isfinite(*value)) std::abort();
  (void)parsed->EvaluateText(*source);
  // Every scalar OID the expression names must be non-empty and start with a dot.
  for (const std::string& oid : parsed->ScalarOids()) {
    if (oid.empty() || oid.front() != '.') std::abort();
  }
  return 0;
}
