/*
 * Implements the leveled logger. At static start-up it registers the two logger options on the
 * process's option set. It converts levels to and from names, encodes Fields as escaped JSON, and
 * writes lines. A logger's level stays UNKNOWN until Enabled first runs and resolves it from the
 * option values. That happens under the same mutex that Write holds while it picks a stream and
 * writes, so level changes and lines from several threads are serialized. The process logger from
 * Default is created on its first call and never deleted.
 */
#include "qxlog/qxlog.h"

#include <cmath>
#include <iostream>

#include "utils/flags/flags.h"

namespace qxlog {

namespace {

// The package's option values, registered on the process's option set.
const FlagValues& packageFlags() {
  // The options are registered once, when the values are first asked for; every later call returns
  // the same pointers.
  static const FlagValues values = RegisterFlags(flags::CommandLine());
  return values;
}

// Registers the options while the process starts, before the command parses
// its arguments.
[[maybe_unused]] const bool kFlagsRegistered = (packageFlags(), true);

// JSON has no form for NaN or the infinities.
bool Encodable(const nlohmann::json& value) {
  // Only floating-point numbers can fail, since integers are always finite. Arrays and objects are
  // searched recursively through their values.
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_structured()) {
    for (const auto& member : value) {
      if (!Encodable(member)) return false;
    }
  }
  return true;
}

}  // namespace

FlagValues RegisterFlags(flags::FlagSet& set) {
  FlagValues values;
  values.level = set.String("qxlog.level", "", "Flag level (error, support, dev, none)");
  values.dev = set.Bool("qxlog.dev", false, "Shortcut to enabled dev level flag");
  return values;
}

std::string_view LevelName(Level level) {
  switch (level) {
    case NONE: return "NONE";
    case ERROR: return "ERROR";
    case SUPPORT: return "SUPPORT";
    case DEV: return "DEV";
    default: return "UNKNOWN";
  }
}

Level ParseLevel(std::string_view text) {
  std::string upper;
  // Only ASCII letters are uppercased and no spaces are trimmed, so " dev" or "errors" match
  // nothing.
  for (char c : text) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  if (upper == "DEV") return DEV;
  if (upper == "NONE") return NONE;
  if (upper == "ERROR") return ERROR;
  // Anything unrecognised falls back to SUPPORT, the empty text included.
  return SUPPORT;
}

std::string Fields::String() const {
  std::string text;
  try {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : *this) {
      // One non-finite number anywhere empties the whole result instead of dropping just that key.
      if (!Encodable(value)) return "";
      object[key] = value;
    }
    // The strict handler throws on text that is not valid UTF-8, in a key or a value, and the
    // catch turns that into an empty result. Indent -1 gives the compact form with no blanks.
    text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const std::exception&) {
    return "";
  }
  // Outside strings JSON has none of these characters, so replacing them
  // everywhere only touches string contents.
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<': escaped += "\\u003c"; break;
      case '>': escaped += "\\u003e"; break;
      case '&': escaped += "\\u0026"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

Logger::Logger() : Logger(packageFlags()) {}

// Both streams start as standard output, and the level starts UNKNOWN.
Logger::Logger(FlagValues flag_values) : Out(&std::cout), ErrorOut(&std::cout), flags_(flag_values) {}

Level Logger::GetLevel() {
  std::lock_guard lock(mu_);
  return level_;
}

void Logger::SetLevel(Level level) {
  std::lock_guard lock(mu_);
  level_ = level;
}

bool Logger::Enabled(Level message_level) {
  std::lock_guard lock(mu_);
  if (level_ == UNKNOWN) {
    // A non-empty level text wins over the dev option. An empty one leaves the choice to dev, and
    // with neither the level is SUPPORT. This runs once, because level_ is no longer UNKNOWN
    // afterwards unless SetLevel(UNKNOWN) is called.
    if (flags_.level != nullptr && !flags_.level->empty()) {
      level_ = ParseLevel(*flags_.level);
    } else if (flags_.dev != nullptr && *flags_.dev) {
      level_ = DEV;
    } else {
      level_ = SUPPORT;
    }
  }
  // Lower numbers are more severe. At SUPPORT (3), ERROR (2) and SUPPORT messages pass and DEV (4)
  // does not; at NONE (1), ERROR is blocked too.
  return message_level <= level_;
}

std::string Logger::Position(const char* file_name, int line) {
  std::string_view file = file_name == nullptr ? "" : file_name;
  if (file.empty()) return "???:0";
  if (size_t slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  return fmt::format("{}:{}", file, line);
}

void Logger::Write(Level message_level, const std::string& message, bool has_fields, const std::string& position) {
  std::string line;
  if (has_fields) {
    // With a Fields argument the position is already inside it as "src", so no position object is
    // appended. The message is used exactly as formatted, even when it ends in a line feed.
    line = fmt::format("{}: {}\n", LevelName(message_level), message);
  } else {
    Fields src{{"src", position}};
    line = fmt::format("{}: {} {}\n", LevelName(message_level), message, src.String());
  }
  // The line is built before locking, and only the stream choice and the single write call are
  // serialized.
  std::lock_guard lock(mu_);
  std::ostream* out = message_level == ERROR ? ErrorOut : Out;
  if (out == nullptr) return;
  out->write(line.data(), static_cast<std::streamsize>(line.size()));
  out->flush();
  // Flushing on every line means a line is complete in the stream when output returns.
  out->clear();  // a failed write is ignored, and must not silence later lines
}

// The returned pointer owns the logger; the caller must delete it.
Logger* New() { return new Logger(); }

Logger& Default() {
  static Logger* logger = New();  // never destroyed: threads may log during exit
  return *logger;
}

}  // namespace qxlog
