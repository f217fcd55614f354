/*
 * Parses command-line options into values registered on a FlagSet. Bool and String keep each
 * default in a deque and record a Flag entry that points at it. Parse walks the arguments left to
 * right and writes each recognised option through its pointer. It stops at the first positional
 * argument or at "--", and keeps the rest as Args. ParseOrExit turns kError or kHelp into output
 * and exit status 2, and CommandLine hands out one set for the whole process.
 */
#include "utils/flags/flags.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "utils/utf8/utf8.h"

namespace flags {

namespace {

// Matches whole strings, case-sensitively, against the six spellings in each table, so "tRUE",
// "yes" and "" all fail; value is written only on success.
bool ParseBool(const std::string& text, bool& value) {
  static const char* const kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static const char* const kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (const char* t : kTrue) {
    if (text == t) {
      value = true;
      return true;
    }
  }
  for (const char* f : kFalse) {
    if (text == f) {
      value = false;
      return true;
    }
  }
  return false;
}

// A value in double quotes with the usual escapes, so that whatever the user
// typed shows unambiguously: control characters and bytes that are not
// UTF-8 are written as escapes, never raw to the terminal.
std::string Quote(const std::string& text) { return utf8::Quote(text, utf8::NonAscii::kKeepCharacters); }

}  // namespace

bool* FlagSet::Bool(const std::string& name, bool value, const std::string& usage) {
  // A deque keeps earlier elements in place on push_back, so pointers returned by earlier calls
  // and held in flags_ stay valid.
  bools_.push_back(value);
  // Names are not checked for duplicates; Find returns the first entry registered under a name.
  flags_.push_back({name, usage, true, &bools_.back(), nullptr});
  return &bools_.back();
}

std::string* FlagSet::String(const std::string& name, const std::string& value, const std::string& usage) {
  texts_.push_back(value);
  flags_.push_back({name, usage, false, nullptr, &texts_.back()});
  return &texts_.back();
}

// Linear search in registration order; the returned pointer stays valid only until the next Bool
// or String call grows flags_.
const FlagSet::Flag* FlagSet::Find(const std::string& name) const {
  for (const auto& flag : flags_) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

FlagSet::Outcome FlagSet::Parse(const std::vector<std::string>& arguments, std::string& error) {
  size_t i = 0;
  args_.clear();
  while (i < arguments.size()) {
    const std::string& s = arguments[i];
    if (s.size() < 2 || s[0] != '-') break;  // a positional argument, or a lone "-"
    size_t dashes = 1;
    if (s[1] == '-') {
      dashes = 2;
      if (s.size() == 2) {  // "--" ends the options and is dropped
        ++i;
        break;
      }
    }
    std::string name = s.substr(dashes);
    // After one or two dashes are stripped, a further dash or a leading '=' is rejected: "---x"
    // leaves "-x" and "-=" leaves "=".
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      error = "bad flag syntax: " + s;
      return Outcome::kError;
    }
    ++i;
    bool has_value = false;
    std::string value;
    // Splits at the first '=', so "-s=a=b" gives name "s" and value "a=b".
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    const Flag* flag = Find(name);
    if (flag == nullptr) {
      // "help" counts only when no option has that name; any "=value" is ignored and later
      // arguments are not read, so "-loop -help -x" gives kHelp with loop already set.
      if (name == "help") return Outcome::kHelp;
      error = "flag provided but not defined: -" + name;
      return Outcome::kError;
    }
    // A boolean never takes the next argument, so only the "=value" form can set it false.
    if (flag->is_bool) {
      if (has_value) {
        bool parsed = false;
        if (!ParseBool(value, parsed)) {
          error = "invalid boolean value " + Quote(value) + " for -" + name + ": parse error";
          return Outcome::kError;
        }
        *flag->bool_value = parsed;
      } else {
        *flag->bool_value = true;
      }
      continue;
    }
    // A text option without '=' takes the next argument whatever it is, even "-v" or "--".
    if (!has_value && i < arguments.size()) {
      value = arguments[i++];
      has_value = true;
    }
    if (!has_value) {
      error = "flag needs an argument: -" + name;
      return Outcome::kError;
    }
    *flag->text_value = value;
  }
  // args_ is filled only here; an error or help outcome leaves it empty.
  args_.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
  return Outcome::kOk;
}

void FlagSet::ParseOrExit(const std::vector<std::string>& arguments, std::ostream& err) {
  std::string error;
  switch (Parse(arguments, error)) {
    case Outcome::kOk:
      return;
    case Outcome::kError:
      err << error << "\n";
      [[fallthrough]];
    case Outcome::kHelp:
      PrintUsage(err);
      // std::exit does not destroy automatic objects, so err is flushed explicitly first.
      err.flush();
      std::exit(2);
  }
}

void FlagSet::PrintDefaults(std::ostream& out) const {
  std::vector<const Flag*> sorted;
  for (const auto& flag : flags_) sorted.push_back(&flag);
  // Sorting copies of the pointers leaves flags_, and so Find's first-match order, untouched.
  std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  for (const Flag* flag : sorted) {
    std::string entry = "  -" + flag->name;
    if (!flag->is_bool) entry += " string";
    // Entries of at most four characters, such as "  -a", keep the usage on the same line after a
    // tab; "  -abc" (six) moves it to the next line.
    entry += entry.size() <= 4 ? "\t" : "\n    \t";
    std::string usage;
    // Each line feed in the usage continues on an indented line: "one\ntwo" becomes "one\n
    // \ttwo".
    for (char c : flag->usage) usage += c == '\n' ? std::string("\n    \t") : std::string(1, c);
    out << entry << usage << "\n";
  }
}

void FlagSet::PrintUsage(std::ostream& out) const {
  out << "Usage of " << program_ << ":\n";
  PrintDefaults(out);
}

FlagSet& CommandLine() {
  static FlagSet* set = new FlagSet("");  // never destroyed: options outlive static teardown
  return *set;
}

}  // namespace flags
