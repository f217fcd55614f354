/*
 * Renders a Value tree as text in two forms. Pretty recurses through AppendPretty, which carries a
 * depth that sets the indentation. OneLine recurses through AppendOneLine, which does no layout.
 * Both forms use AppendScalar for plain values and AppendEntries for maps, and string values and
 * map entries go through Quote. IsZero decides, recursively, whether a record prints as bare
 * braces in the pretty form; the one-line form writes every field.
 */
#include "utils/pretty/pretty.h"

#include <algorithm>
#include <cstddef>

#include "utils/utf8/utf8.h"

namespace pretty {

namespace {

// Declared ahead because the Record and Value overloads call each other.
bool IsZero(const Value& value);

// A record with no fields also counts as zero, since all_of holds on an empty range.
bool IsZero(const Record& record) {
  return std::all_of(record.fields.begin(), record.fields.end(),
                     [](const auto& field) { return IsZero(field.second); });
}

bool IsZero(const Value& value) {
  struct Visitor {
    bool operator()(int64_t v) const { return v == 0; }
    bool operator()(const std::string& v) const { return v.empty(); }
    bool operator()(bool v) const { return !v; }
    bool operator()(const Record& v) const { return IsZero(v); }
    bool operator()(const List& v) const { return v.items.empty(); }
    // An absent map and an empty one both count as zero.
    bool operator()(const TextMap& v) const { return !v.entries || v.entries->empty(); }
    bool operator()(const Raw& v) const { return v.zero; }
  };
  return std::visit(Visitor{}, value.v);
}

// Only records and lists make a list take one line per element; maps count as plain.
bool IsCompound(const Value& value) {
  return std::holds_alternative<Record>(value.v) || std::holds_alternative<List>(value.v);
}

// {"k":"v", "k2":"v2"}, keys ascending (the map's own order).
void AppendEntries(std::string& out, const std::map<std::string, std::string>& entries) {
  out.push_back('{');
  bool first = true;
  for (const auto& [key, text] : entries) {
    if (!first) out += ", ";
    first = false;
    out += Quote(key);
    out.push_back(':');
    out += Quote(text);
  }
  out.push_back('}');
}

// Writes int64, string, bool and Raw values; records, lists and maps append nothing here.
void AppendScalar(std::string& out, const Value& value) {
  if (const auto* number = std::get_if<int64_t>(&value.v)) {
    out += std::to_string(*number);
  } else if (const auto* text = std::get_if<std::string>(&value.v)) {
    out += Quote(*text);
  } else if (const auto* flag = std::get_if<bool>(&value.v)) {
    out += *flag ? "true" : "false";
  } else if (const auto* raw = std::get_if<Raw>(&value.v)) {
    out += raw->text;
  }
}

void AppendIndent(std::string& out, int depth) { out.append(static_cast<size_t>(depth) * 4, ' '); }

// Writes value whose first line continues the current line; its further
// lines are indented at depth + 1 and its closing brace at depth.
void AppendPretty(std::string& out, const Value& value, int depth, bool show_type) {
  if (const auto* record = std::get_if<Record>(&value.v)) {
    out += record->type;
    out.push_back('{');
    if (!IsZero(*record)) {
      // width is the longest "name:"; with "N" and "LongerName" it is 11, so "N:" gets 12 - 2 = 10
      // blanks and "LongerName:" gets one, and every value starts in the same column.
      size_t width = 0;
      for (const auto& field : record->fields) width = std::max(width, field.first.size() + 1);
      out.push_back('\n');
      for (const auto& [name, field_value] : record->fields) {
        AppendIndent(out, depth + 1);
        out += name;
        out.push_back(':');
        out.append(width + 1 - (name.size() + 1), ' ');
        // Fields pass show_type false, so a nested list or map omits its type, while a nested
        // record still prints its own.
        AppendPretty(out, field_value, depth + 1, false);
        out += ",\n";
      }
      // The closing brace goes at the record's own depth, under the line its type started on.
      AppendIndent(out, depth);
    }
    out.push_back('}');
  } else if (const auto* list = std::get_if<List>(&value.v)) {
    if (show_type) out += list->type;
    out.push_back('{');
    // Expanded elements show their type; an empty list has no compound element and prints "{}".
    bool expand = std::any_of(list->items.begin(), list->items.end(), IsCompound);
    if (expand) {
      out.push_back('\n');
      for (const auto& item : list->items) {
        AppendIndent(out, depth + 1);
        AppendPretty(out, item, depth + 1, true);
        out += ",\n";
      }
      AppendIndent(out, depth);
    } else {
      bool first = true;
      for (const auto& item : list->items) {
        if (!first) out += ", ";
        first = false;
        AppendScalar(out, item);
      }
    }
    out.push_back('}');
  } else if (const auto* map = std::get_if<TextMap>(&value.v)) {
    if (show_type) out += map->type;
    // An absent map prints "{}" here, like an empty one; only the one-line form tells them apart.
    AppendEntries(out, map->entries.value_or(std::map<std::string, std::string>{}));
  } else {
    AppendScalar(out, value);
  }
}

// No IsZero check here, so a record of zeros still lists every field.
void AppendOneLine(std::string& out, const Value& value) {
  if (const auto* record = std::get_if<Record>(&value.v)) {
    out += record->type;
    out.push_back('{');
    bool first = true;
    for (const auto& [name, field_value] : record->fields) {
      if (!first) out += ", ";
      first = false;
      out += name;
      out.push_back(':');
      AppendOneLine(out, field_value);
    }
    out.push_back('}');
  } else if (const auto* list = std::get_if<List>(&value.v)) {
    out += list->type;
    out.push_back('{');
    bool first = true;
    for (const auto& item : list->items) {
      if (!first) out += ", ";
      first = false;
      AppendOneLine(out, item);
    }
    out.push_back('}');
  } else if (const auto* map = std::get_if<TextMap>(&value.v)) {
    out += map->type;
    if (map->entries) {
      AppendEntries(out, *map->entries);
    } else {
      out += "(nil)";
    }
  } else {
    AppendScalar(out, value);
  }
}

}  // namespace

std::string Quote(const std::string& text) { return utf8::Quote(text, utf8::NonAscii::kEscapeCodePoints); }

std::string Pretty(const Value& value) {
  std::string out;
  AppendPretty(out, value, 0, true);
  return out;
}

std::string OneLine(const Value& value) {
  std::string out;
  AppendOneLine(out, value);
  return out;
}

}  // namespace pretty
