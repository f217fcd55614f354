/*
 * Parses counter expressions into a tree of Node and evaluates that tree against a ValueSource.
 * Parser is a recursive-descent parser with one method per precedence level; it also collects the
 * scalar OIDs and table columns referenced, which Expression::Parse copies next to the shared
 * root. Eval walks the tree, reading scalars through ScalarValue and selectors through
 * SelectorValue. A missing value travels up as nullopt, and Absent records the first cause into an
 * optional string. Recursion is bounded twice: by a nesting counter in Unary and by the depth kept
 * in each binary node.
 */
#include "connector/snmpcollector/expression/evaluator.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>

#include <fmt/format.h>
#include <re2/re2.h>

#include "connector/snmpcollector/expression/expression.h"

namespace expression {

namespace {

// One condition of a table selector; pattern is set only for kMatches and literal only for
// kLiteral.
struct RowCondition {
  enum class Kind { kLiteral, kAny, kMatches };
  std::string column;
  Kind kind = Kind::kLiteral;
  std::string literal;
  std::shared_ptr<const RE2> pattern;
};

}  // namespace

// One tree node. Which fields matter depends on kind: number for kNumber, oid, function and
// separator for kScalar, table_id, column and conditions for kSelector, left alone for kNegate,
// and left and right for the binary kinds.
struct Node {
  enum class Kind { kNumber, kScalar, kSelector, kNegate, kAdd, kSubtract, kMultiply, kDivide, kLess, kGreater };
  Kind kind = Kind::kNumber;
  double number = 0;
  // A scalar reference.
  std::string oid;
  std::string function;   // "", "float", "string" or "split"
  std::string separator;  // split only
  // A table selector.
  std::string table_id;
  std::string column;
  std::vector<RowCondition> conditions;
  // Both kinds of reference.
  std::optional<double> fallback;
  std::string written;  // the reference as written, for messages
  std::unique_ptr<const Node> left, right;
  // Checked in Binary because a flat chain such as "1+1+1…" is built by a loop without deep
  // parsing recursion, yet Eval still recurses once per level along its left side.
  int depth = 1;  // of the tree below and including this node
};

namespace {

constexpr std::string_view kBlank = " \t\n\v\f\r";

// Parsing and evaluation recurse; a tree deeper than this is refused rather
// than risking the stack. The catalogue's deepest is under 20.
constexpr int kMaxDepth = 400;

// Returns an empty view when every character is in set; for example, "  a b " gives "a b".
std::string_view Trim(std::string_view text, std::string_view set = kBlank) {
  const size_t first = text.find_first_not_of(set);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(set) - first + 1);
}

// A decimal number: optional sign, digits with an optional fraction, an
// optional exponent. Hexadecimal, "inf" and "nan" are not numbers here.
std::optional<double> DecimalNumber(std::string_view text) {
  // NUL is trimmed too, since devices pad fixed-width strings with it. The explicit length 7 keeps
  // the embedded NUL, which the literal's terminator would otherwise cut off.
  text = Trim(text, std::string_view(" \t\n\v\f\r\0", 7));
  if (text.empty()) return std::nullopt;
  std::string_view digits = text;
  // std::from_chars refuses a leading '+', so it is dropped here first.
  if (digits.front() == '+') digits.remove_prefix(1);
  // Rejects text such as "inf", "nan" or "abc" by its first character. "0x10" passes this check,
  // but from_chars stops after the "0", so the end check below rejects it.
  if (digits.empty() || !(std::isdigit(static_cast<unsigned char>(digits.front())) || digits.front() == '-' ||
                          digits.front() == '.')) {
    return std::nullopt;
  }
  double value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// A float as devices send it: decimal text, or the bytes of an IEEE 754
// single or double with the most significant byte first.
std::optional<double> FloatValue(std::string_view text) {
  // Decimal is tried first, so a four-character text such as "1234" reads as 1234, not as the bits
  // of a float.
  if (auto decimal = DecimalNumber(text)) return decimal;
  double value = 0;
  if (text.size() == 4) {
    uint32_t bits = 0;
    // Each byte shifts in below the earlier ones, so the first byte ends up most significant.
    for (char c : text) bits = bits << 8 | static_cast<unsigned char>(c);
    value = std::bit_cast<float>(bits);
  } else if (text.size() == 8) {
    uint64_t bits = 0;
    for (char c : text) bits = bits << 8 | static_cast<unsigned char>(c);
    value = std::bit_cast<double>(bits);
  } else {
    return std::nullopt;
  }
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// A literal condition value as compared: white space around it dropped, a
// backslash taking the character after it literally ("\/" is "/").
std::string Unescape(std::string_view text) {
  // For example, "Scan to E-mail\/FTP" becomes "Scan to E-mail/FTP"; a lone trailing backslash is
  // kept as it is.
  text = Trim(text);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    out.push_back(text[i]);
  }
  return out;
}

// The scalar's text, before any conversion to a number.
std::optional<std::string> ScalarText(const Node& node, const ValueSource& source) {
  std::optional<std::string> text = source.Scalar(node.oid);
  if (!text) return std::nullopt;
  // The text is cut at the first separator. With an empty separator, or one not found, the whole
  // text stays; for example, "100" split on ";" stays "100".
  if (node.function == "split" && !node.separator.empty()) {
    size_t at = text->find(node.separator);
    if (at != std::string::npos) text->resize(at);
  }
  return text;
}

// Precedence rises from Comparison through Additive and Term to Unary and Primary. oids and
// columns fill up during Run and are read by Expression::Parse afterwards.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  result::Result<std::unique_ptr<const Node>> Run() {
    auto node = Comparison();
    if (!node) return node;
    SkipBlank();
    // Text left over after a full comparison is an error; for example, "{.1.1} {.1.2}" fails at
    // the second brace.
    if (pos_ < text_.size()) return Fail(fmt::format("unexpected '{}'", text_[pos_]));
    return node;
  }

  std::vector<std::string> oids;
  std::set<ColumnRef> columns;

 private:
  using NodeResult = result::Result<std::unique_ptr<const Node>>;

  result::Error Fail(const std::string& what, size_t at) const {
    return result::Error(fmt::format("expression '{}': {} at offset {}", text_, what, at));
  }
  result::Error Fail(const std::string& what) const { return Fail(what, pos_); }

  void SkipBlank() {
    while (pos_ < text_.size() && kBlank.find(text_[pos_]) != std::string_view::npos) ++pos_;
  }

  bool Take(char c) {
    SkipBlank();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // The depth check runs after the node has been built; on failure the whole subtree is freed with
  // it.
  NodeResult Binary(Node::Kind kind, std::unique_ptr<const Node> left, std::unique_ptr<const Node> right) {
    auto node = std::make_unique<Node>();
    node->kind = kind;
    node->depth = 1 + std::max(left->depth, right->depth);
    node->left = std::move(left);
    node->right = std::move(right);
    if (node->depth > kMaxDepth) return Fail("nested too deeply");
    return std::unique_ptr<const Node>(std::move(node));
  }

  // Guards the recursion of one nested operand.
  struct Nesting {
    explicit Nesting(int& level) : level_(level) { ++level_; }
    ~Nesting() { --level_; }
    int& level_;
  };

  // Each loop folds into the left operand, so operators are left-associative: "10 - 4 - 3" becomes
  // (10-4)-3 = 3.
  NodeResult Comparison() {
    auto left = Additive();
    if (!left) return left;
    std::unique_ptr<const Node> node = std::move(*left);
    while (true) {
      Node::Kind kind;
      if (Take('<')) {
        kind = Node::Kind::kLess;
      } else if (Take('>')) {
        kind = Node::Kind::kGreater;
      } else {
        return node;
      }
      auto right = Additive();
      if (!right) return right;
      auto joined = Binary(kind, std::move(node), std::move(*right));
      if (!joined) return joined;
      node = std::move(*joined);
    }
  }

  NodeResult Additive() {
    auto left = Term();
    if (!left) return left;
    std::unique_ptr<const Node> node = std::move(*left);
    while (true) {
      Node::Kind kind;
      if (Take('+')) {
        kind = Node::Kind::kAdd;
      } else if (Take('-')) {
        kind = Node::Kind::kSubtract;
      } else {
        return node;
      }
      auto right = Term();
      if (!right) return right;
      auto joined = Binary(kind, std::move(node), std::move(*right));
      if (!joined) return joined;
      node = std::move(*joined);
    }
  }

  NodeResult Term() {
    auto left = Unary();
    if (!left) return left;
    std::unique_ptr<const Node> node = std::move(*left);
    while (true) {
      Node::Kind kind;
      if (Take('*')) {
        kind = Node::Kind::kMultiply;
      } else if (Take('/')) {
        kind = Node::Kind::kDivide;
      } else {
        return node;
      }
      auto right = Unary();
      if (!right) return right;
      auto joined = Binary(kind, std::move(node), std::move(*right));
      if (!joined) return joined;
      node = std::move(*joined);
    }
  }

  NodeResult Unary() {
    Nesting nesting(nesting_);
    // Every parenthesis and every leading '-' passes through Unary, so this bounds the recursion
    // for inputs such as "((((1" or "----1" before the stack runs out.
    if (nesting_ > kMaxDepth) return Fail("nested too deeply");
    if (Take('-')) {
      auto operand = Unary();
      if (!operand) return operand;
      auto node = std::make_unique<Node>();
      node->kind = Node::Kind::kNegate;
      node->depth = 1 + (*operand)->depth;
      node->left = std::move(*operand);
      return std::unique_ptr<const Node>(std::move(node));
    }
    // A unary plus adds no node.
    if (Take('+')) return Unary();
    return Primary();
  }

  NodeResult Primary() {
    SkipBlank();
    if (pos_ >= text_.size()) return Fail("missing operand");
    const char c = text_[pos_];
    if (c == '(') {
      // The offset of '(' is kept for the message if its ')' is missing.
      const size_t open = pos_++;
      auto inner = Comparison();
      if (!inner) return inner;
      if (!Take(')')) return Fail("missing ')' for '(' at offset " + std::to_string(open));
      return inner;
    }
    if (c == '{') return Scalar();
    if (c == '[') return Selector();
    // A literal takes only digits and dots. Its sign comes from Unary, and an exponent such as
    // "1e3" leaves "e" unparsed and fails. "1..2" reaches DecimalNumber and is refused as
    // malformed.
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') return Number();
    return Fail(fmt::format("unexpected '{}'", c));
  }

  NodeResult Number() {
    const size_t start = pos_;
    while (pos_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.')) {
      ++pos_;
    }
    auto value = DecimalNumber(text_.substr(start, pos_ - start));
    if (!value) return Fail("malformed number", start);
    auto node = std::make_unique<Node>();
    node->kind = Node::Kind::kNumber;
    node->number = *value;
    return std::unique_ptr<const Node>(std::move(node));
  }

  // The reference ends at the first '}', so references cannot nest. The function must be one of
  // the four known names, and a default must be a decimal number.
  NodeResult Scalar() {
    const size_t start = pos_;
    const size_t close = text_.find('}', start);
    if (close == std::string_view::npos) return Fail("missing '}'");
    pos_ = close + 1;
    const std::string_view written = text_.substr(start, pos_ - start);
    std::optional<ScalarReference> reference = ParseScalarReference(written);
    if (!reference) return Fail("malformed scalar reference", start);
    auto node = std::make_unique<Node>();
    node->kind = Node::Kind::kScalar;
    node->written = std::string(written);
    node->oid = NormaliseOid(reference->oid);
    node->function = reference->function;
    if (node->function != "" && node->function != "float" && node->function != "string" &&
        node->function != "split") {
      return Fail("unknown function '" + node->function + "'", start);
    }
    if (node->function == "split") {
      const size_t open = reference->argument.find('"');
      // The split separator is the text between the first two double quotes of the argument.
      const size_t end = open == std::string::npos ? std::string::npos : reference->argument.find('"', open + 1);
      if (end == std::string::npos) return Fail("split without separator", start);
      node->separator = reference->argument.substr(open + 1, end - open - 1);
    }
    if (!reference->default_value.empty()) {
      node->fallback = DecimalNumber(reference->default_value);
      if (!node->fallback) return Fail("malformed default", start);
    }
    // Each OID is recorded once, in order of first appearance.
    if (std::find(oids.begin(), oids.end(), node->oid) == oids.end()) oids.push_back(node->oid);
    return std::unique_ptr<const Node>(std::move(node));
  }

  // Finds the ']' that closes this selector by counting nested brackets. It skips the character
  // after a backslash, so "\]" does not close the selector.
  NodeResult Selector() {
    const size_t start = pos_;
    int depth = 0;
    size_t i = pos_;
    for (; i < text_.size(); ++i) {
      const char c = text_[i];
      if (c == '\\') {
        ++i;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']' && --depth == 0) {
        break;
      }
    }
    if (i >= text_.size()) return Fail("missing ']'");
    pos_ = i + 1;
    const std::string_view inner = text_.substr(start + 1, i - start - 1);
    std::optional<expression::Selector> split = SplitSelector(inner);
    if (!split || !split->whole) return Fail("malformed table selector", start);
    if (!split->separator.empty() && split->separator != "|") return Fail("malformed table selector", start);
    auto node = std::make_unique<Node>();
    node->kind = Node::Kind::kSelector;
    node->written = std::string(text_.substr(start, pos_ - start));
    node->table_id = std::string(Trim(split->table_id));
    node->column = split->column;
    // Once a separator is written, a default is required, so "| " with nothing after it fails as
    // malformed.
    if (!split->default_value.empty() || !split->separator.empty()) {
      node->fallback = DecimalNumber(split->default_value);
      if (!node->fallback) return Fail("malformed default", start);
    }
    std::optional<std::vector<expression::Condition>> conditions = SplitConditions(split->conditions);
    if (!conditions) return Fail("malformed condition", start);
    for (const expression::Condition& written : *conditions) {
      RowCondition condition;
      condition.column = std::string(Trim(written.column));
      if (condition.column.empty()) return Fail("malformed condition", start);
      const std::string_view value = Trim(written.value);
      if (value == "*") {
        condition.kind = RowCondition::Kind::kAny;
      } else if (value.starts_with("matches(") && value.ends_with(")")) {
        condition.kind = RowCondition::Kind::kMatches;
        // Strips "matches(" (8 characters) and the closing ')'. RE2::Quiet suppresses RE2's own
        // logging; the error is returned instead.
        auto pattern = std::make_shared<RE2>(value.substr(8, value.size() - 9), RE2::Quiet);
        if (!pattern->ok()) return Fail("bad pattern: " + pattern->error(), start);
        condition.pattern = std::move(pattern);
      } else {
        condition.kind = RowCondition::Kind::kLiteral;
        condition.literal = Unescape(value);
      }
      // Both condition columns and the value column go into a set, which sorts them and drops
      // duplicates.
      columns.insert({node->table_id, condition.column});
      node->conditions.push_back(std::move(condition));
    }
    columns.insert({node->table_id, node->column});
    return std::unique_ptr<const Node>(std::move(node));
  }

  // A view only; the parsed text must outlive the Parser, which is why Expression keeps its own
  // copy.
  std::string_view text_;
  size_t pos_ = 0;
  int nesting_ = 0;
};

// Sets *why once, to the first cause found.
std::nullopt_t Absent(std::string* why, const std::string& cause) {
  if (why != nullptr && why->empty()) *why = cause;
  return std::nullopt;
}

std::optional<double> ScalarValue(const Node& node, const ValueSource& source) {
  std::optional<std::string> text = ScalarText(node, source);
  if (!text) return std::nullopt;
  return node.function == "float" ? FloatValue(*text) : DecimalNumber(*text);
}

// A row is accepted only when every condition column reaches it and holds there. An accepted row
// beyond the value column, or one without a number, makes the whole selector absent rather than
// being skipped. For example, Ragged with Key=* fails at row 1's "x". With no conditions, every
// row of the value column is accepted.
std::optional<double> SelectorValue(const Node& node, const ValueSource& source) {
  const std::vector<std::string>* values = source.Column(node.table_id, node.column);
  if (values == nullptr) return std::nullopt;
  std::vector<const std::vector<std::string>*> tested;
  size_t rows = values->size();
  for (const RowCondition& condition : node.conditions) {
    const std::vector<std::string>* column = source.Column(node.table_id, condition.column);
    if (column == nullptr) return std::nullopt;
    tested.push_back(column);
    // Rows run to the longest column read, so a condition column longer than the value column can
    // accept a row the value column lacks.
    rows = std::max(rows, column->size());
  }
  double sum = 0;
  bool accepted_any = false;
  for (size_t row = 0; row < rows; ++row) {
    bool accepted = true;
    for (size_t c = 0; c < node.conditions.size() && accepted; ++c) {
      const RowCondition& condition = node.conditions[c];
      if (row >= tested[c]->size()) {
        accepted = false;
        break;
      }
      const std::string& value = (*tested[c])[row];
      switch (condition.kind) {
        case RowCondition::Kind::kAny:
          break;
        case RowCondition::Kind::kLiteral:
          accepted = value == condition.literal;
          break;
        case RowCondition::Kind::kMatches:
          accepted = RE2::FullMatch(value, *condition.pattern);
          break;
      }
    }
    if (!accepted) continue;
    if (row >= values->size()) return std::nullopt;
    std::optional<double> number = DecimalNumber((*values)[row]);
    if (!number) return std::nullopt;
    sum += *number;
    accepted_any = true;
  }
  if (!accepted_any) return std::nullopt;
  return sum;
}

// A fallback replaces only a reference's own missing value. An absent operand or a division by
// zero higher up is not replaced.
std::optional<double> Eval(const Node& node, const ValueSource& source, std::string* why) {
  switch (node.kind) {
    case Node::Kind::kNumber:
      return node.number;
    case Node::Kind::kScalar:
    case Node::Kind::kSelector: {
      std::optional<double> value =
          node.kind == Node::Kind::kScalar ? ScalarValue(node, source) : SelectorValue(node, source);
      if (value) return value;
      if (node.fallback) return node.fallback;
      return Absent(why, "no value for " + node.written);
    }
    case Node::Kind::kNegate: {
      std::optional<double> operand = Eval(*node.left, source, why);
      // The cause, if any, was already recorded by the operand.
      if (!operand) return std::nullopt;
      return -*operand;
    }
    default:
      break;
  }
  // Both operands are evaluated even when the first has no value, so that
  // every reference is looked at the same way whatever the order.
  std::optional<double> left = Eval(*node.left, source, why);
  std::optional<double> right = Eval(*node.right, source, why);
  if (!left || !right) return std::nullopt;
  switch (node.kind) {
    case Node::Kind::kAdd:
      return *left + *right;
    case Node::Kind::kSubtract:
      return *left - *right;
    case Node::Kind::kMultiply:
      return *left * *right;
    case Node::Kind::kDivide:
      // Zero is refused explicitly rather than left to give infinity.
      if (*right == 0) return Absent(why, "division by zero");
      return *left / *right;
    case Node::Kind::kLess:
      return *left < *right ? 1.0 : 0.0;
    case Node::Kind::kGreater:
      return *left > *right ? 1.0 : 0.0;
    default:
      return std::nullopt;
  }
}

}  // namespace

// For example, "1.3" becomes ".1.3"; an empty oid becomes ".".
std::string NormaliseOid(std::string_view oid) {
  if (!oid.empty() && oid.front() == '.') return std::string(oid);
  return "." + std::string(oid);
}

std::optional<std::string> MapValueSource::Scalar(const std::string& oid) const {
  auto found = scalars.find(oid);
  if (found == scalars.end()) return std::nullopt;
  return found->second;
}

// The pointer refers into tables and stays valid only while the source is unchanged.
const std::vector<std::string>* MapValueSource::Column(const std::string& table_id, const std::string& column) const {
  auto table = tables.find(table_id);
  if (table == tables.end()) return nullptr;
  auto values = table->second.find(column);
  return values == table->second.end() ? nullptr : &values->second;
}

result::Result<Expression> Expression::Parse(std::string_view text) {
  Parser parser(text);
  auto root = parser.Run();
  if (!root) return root.error();
  Expression parsed;
  parsed.text_ = std::string(text);
  parsed.root_ = std::shared_ptr<const Node>(std::move(*root));
  parsed.oids_ = std::move(parser.oids);
  // Copied from the set, so the columns come out sorted by table id and then by column, without
  // duplicates.
  parsed.columns_.assign(parser.columns.begin(), parser.columns.end());
  return parsed;
}

std::optional<double> Expression::Evaluate(const ValueSource& source, std::string* why) const {
  std::optional<double> value = Eval(*root_, source, why);
  // Catches overflow from finite operands; for example, 1e308 * 10 gives infinity and so has no
  // value.
  if (value && !std::isfinite(*value)) return Absent(why, "no finite result");
  return value;
}

std::optional<std::string> Expression::EvaluateText(const ValueSource& source) const {
  std::optional<std::string> text;
  // A lone non-float scalar yields its raw text, even text that is not a number. The fallback is
  // used only when the scalar has no text at all.
  if (root_->kind == Node::Kind::kScalar && root_->function != "float") {
    if (std::optional<std::string> raw = ScalarText(*root_, source)) {
      text = std::string(Trim(*raw, std::string_view(" \t\n\v\f\r\0", 7)));
    } else if (root_->fallback) {
      text = fmt::format("{}", *root_->fallback);
    }
  } else if (std::optional<double> value = Evaluate(source)) {
    // fmt's "{}" gives the shortest form that reads back to the same double: 100 / 8 gives "12.5",
    // and 42.0 gives "42".
    text = fmt::format("{}", *value);
  }
  // Text that is empty after trimming, such as all NUL padding, counts as no value.
  if (text && text->empty()) return std::nullopt;
  return text;
}

std::vector<std::string> Expression::TableIds() const {
  std::vector<std::string> ids;
  for (const ColumnRef& column : columns_) {
    // columns_ is sorted by table id first, so equal ids are adjacent and comparing with the last
    // one collected is enough.
    if (ids.empty() || ids.back() != column.table_id) ids.push_back(column.table_id);
  }
  return ids;
}

}  // namespace expression
