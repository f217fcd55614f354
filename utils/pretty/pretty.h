// A printer for records in source-like notation: the qualified type name and
// every field by name, either pretty-printed over several lines with aligned
// values, or on one line. Records describe themselves as a Value tree.
//
// The functions are pure and may be called from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace pretty {

struct Value;

// A record: qualified type name ("snmpcollector.Supply") and fields in declaration order.
struct Record {
  std::string type;
  std::vector<std::pair<std::string, Value>> fields;
};

// A list: its type name ("[]snmpcollector.Supply") and elements.
struct List {
  std::string type;
  std::vector<Value> items;
};

// A text-to-text map; absent is distinct from empty in the one-line form.
struct TextMap {
  std::string type;  // "map[string]string"
  std::optional<std::map<std::string, std::string>> entries;
};

// A value written as it is (a function reference, say). `zero` marks the
// empty value of its kind (an absent function), so that a record holding
// only such values still counts as empty.
struct Raw {
  std::string text;
  bool zero = false;
};

struct Value {
  std::variant<int64_t, std::string, bool, Record, List, TextMap, Raw> v;
};

// A text in double quotes, with backslash escapes for quotes, backslashes,
// control and non-printable characters: \a \b \f \n \r \t \v by name, other
// control bytes, DEL and bytes that are not valid UTF-8 as \xNN, and every
// other non-ASCII character as \uNNNN or \UNNNNNNNN, so that the result is
// printable ASCII whatever the input.
std::string Quote(const std::string& text);

// "%# v": multi-line, four blanks per level, values aligned one position
// after the longest "name:" of each record. A record whose fields are all
// empty or zero prints as "type{}". Records always show their type; lists
// and maps show theirs only at the top, as a field's type already fixes
// them. Lists of plain values and maps stay on one line ({"k":"v", ...},
// keys ascending); lists holding records or lists take one line per element.
// No line feed at the end.
std::string Pretty(const Value& value);

// "%#v": the same on one line, fields as name:value separated by ", ", lists
// as type{elem, elem}, maps as type{"k":"v", ...} with keys ascending and an
// absent map as type(nil).
std::string OneLine(const Value& value);

}  // namespace pretty
