// Evaluation of counter expressions. An Expression is parsed once into a
// small tree and evaluated against a ValueSource that supplies the values of
// scalar references (by OID) and of table columns (by table id and column
// name). Nothing here knows where the values come from.
//
// The rules, as a user of a definition can rely on them:
// - A scalar reference yields its value as a number; "float(...)" reads a
//   decimal text or an IEEE 754 float of 4 or 8 bytes (most significant byte
//   first); "string(...)" and "split(...)" yield text, which counts as a
//   number only when it reads as one.
// - A table selector accepts the rows (matched across columns by position)
//   whose every condition holds: a literal compares the whole value byte for
//   byte ("\/" stands for "/"), "*" accepts every row, "matches(RE)" accepts
//   a value that RE matches as a whole. The values of the selected column in
//   the accepted rows add up.
// - A reference or selector without a value (nothing read, not a number, no
//   row accepted, an accepted row without a number) takes its default; with
//   no default the whole expression has no value. It never counts as 0.
// - "+ - * /" in double precision; "<" and ">" give 1 or 0; "*" and "/" bind
//   tighter than "+" and "-", which bind tighter than the comparisons; all
//   are left-associative; a leading "-" negates. A division by zero, or a
//   result too large for a double, leaves the expression without a value.
//
// Expressions are immutable after parsing and may be shared and evaluated
// from any thread at once.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/result/result.h"

namespace expression {

// Where evaluation takes its values from.
class ValueSource {
 public:
  virtual ~ValueSource() = default;
  // The value of the object at oid (dotted, with a leading dot), as text (a
  // number in decimal, a byte string as its bytes); nullopt when there is none.
  virtual std::optional<std::string> Scalar(const std::string& oid) const = 0;
  // One column of a table in row order; null when it was not read.
  virtual const std::vector<std::string>* Column(const std::string& table_id, const std::string& column) const = 0;
};

// A ValueSource over plain maps, for tests and for callers that hold their
// values in memory already.
class MapValueSource : public ValueSource {
 public:
  std::map<std::string, std::string> scalars;  // OID with leading dot -> value
  std::map<std::string, std::map<std::string, std::vector<std::string>>> tables;  // id -> column -> values

  std::optional<std::string> Scalar(const std::string& oid) const override;
  const std::vector<std::string>* Column(const std::string& table_id, const std::string& column) const override;
};

struct Node;

// A column of a definition's table that an expression reads.
struct ColumnRef {
  std::string table_id;
  std::string column;
  bool operator==(const ColumnRef&) const = default;
  auto operator<=>(const ColumnRef&) const = default;
};

class Expression {
 public:
  // Parses text; the error names the position and what was wrong there:
  // "expression '...': <what> at offset N".
  static result::Result<Expression> Parse(std::string_view text);

  // The value, or nullopt when it has none (see the rules above). When the
  // value is absent and why is given, *why tells the first cause.
  std::optional<double> Evaluate(const ValueSource& source, std::string* why = nullptr) const;

  // The value as text, for descriptive values such as a model name: a lone
  // scalar reference yields its text (split: the part before the first
  // separator), trimmed of white space and NUL bytes; anything else its
  // number in shortest form. nullopt when there is no value or it is empty.
  std::optional<std::string> EvaluateText(const ValueSource& source) const;

  // Every OID the expression references, with a leading dot, in order of
  // first appearance.
  const std::vector<std::string>& ScalarOids() const { return oids_; }
  // Every table column it reads (condition and value columns), sorted.
  const std::vector<ColumnRef>& Columns() const { return columns_; }
  // The table ids it selects from, sorted.
  std::vector<std::string> TableIds() const;

  const std::string& text() const { return text_; }

 private:
  Expression() = default;

  std::string text_;
  std::shared_ptr<const Node> root_;
  std::vector<std::string> oids_;
  std::vector<ColumnRef> columns_;
};

// The OID with a leading dot.
std::string NormaliseOid(std::string_view oid);

}  // namespace expression
