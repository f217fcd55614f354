// A printer for records in source-like notation: the qualified type name and
// every field by name, either pretty-printed over several lines with aligned
// values, or on one line. Records describe themselves as a Value tree.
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

// A value written as it is (a function reference, say).
struct Raw {
  std::string text;
};

struct Value {
  std::variant<int64_t, std::string, bool, Record, List, TextMap, Raw> v;
};

// A text in double quotes, with backslash escapes for quotes, backslashes,
// control and non-printable characters.
std::string Quote(const std::string& text);

// "%# v": multi-line, four blanks per level, values aligned one position
// after the longest "name:" of each record. A record whose fields are all
// empty or zero prints as "type{}".
std::string Pretty(const Value& value);

// "%#v": the same on one line, fields as name:value separated by ", ".
std::string OneLine(const Value& value);

}  // namespace pretty
