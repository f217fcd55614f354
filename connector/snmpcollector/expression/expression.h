// The counter expression language of device definitions: its patterns and
// small helpers that take expressions apart. An expression combines scalar
// references ("{.1.3.6.1.2.1.43.10.2.1.4.1.1}", "{float(OID) | 0}"), table
// selectors ("[CounterTable/Index=101/Value | 0]"), numbers, the operators
// + - * / < > and parentheses. The patterns and helpers here recognise the
// parts; evaluator.h parses whole expressions and evaluates them.
//
// The patterns are compiled once and are immutable; every function here may
// be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

namespace expression {

// A scalar reference: braces around an OID, optionally wrapped in functions
// and followed by a default. Groups: 1 a function name, 2 its opening
// parentheses, 3 the OID with any further arguments, 4 closing parentheses,
// 5 the default.
const RE2& ScalarReferencePattern();

// Splits the text between the brackets of a table selector. Groups: 1 the
// table id, 2 the condition list, 3 the column, 4 the separator before the
// default, 5 the default, 6 a trailing bar.
const RE2& SelectorPattern();

// Alternatives, in order: a whole expression that is one plain scalar
// reference (group 1, the OID); one operator or bracket character with the
// white space around it (group 2); white space at the start; at the end.
const RE2& TokenPattern();

// Whether the whole text is one scalar reference.
bool IsScalarReference(std::string_view text);

struct ScalarReference {
  std::string function;       // the (last) function name; empty for none
  std::string argument;       // the OID with any further arguments, as written
  std::string oid;            // the OID alone
  std::string default_value;  // empty when there is no default
};

// The parts of a text that is one scalar reference as a whole; nullopt otherwise.
std::optional<ScalarReference> ParseScalarReference(std::string_view text);

// Every scalar reference in the expression, as written, in order.
std::vector<std::string> FindScalarReferences(std::string_view expression);

// The OID of an expression that is nothing but one plain scalar reference,
// "{OID}" with optional white space; nullopt for any other expression.
std::optional<std::string> PlainScalarOid(std::string_view expression);

// The text between the brackets of every table selector in the expression,
// in order. Brackets nest (a pattern condition may hold a character class)
// and a backslash escapes the character after it.
std::vector<std::string> FindSelectors(std::string_view expression);

struct Selector {
  std::string table_id;
  std::string conditions;  // one or more conditions joined by commas
  std::string column;
  std::string separator;      // "|" before a default, or empty
  std::string default_value;  // empty when there is no default
  bool whole = false;         // the split took the entire text, up to white space
};

// Splits the text between a selector's brackets; nullopt when the selector
// pattern does not match it.
std::optional<Selector> SplitSelector(std::string_view inner);

struct Condition {
  std::string column;
  std::string value;  // a literal (slashes written "\/"), "*" or "matches(...)"
};

// Splits a condition list at the commas outside parentheses that no
// backslash escapes, and each condition at its first "="; nullopt when a
// condition has no "=" or an empty column name.
std::optional<std::vector<Condition>> SplitConditions(std::string_view conditions);

}  // namespace expression
