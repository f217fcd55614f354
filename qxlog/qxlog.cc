#include "qxlog/qxlog.h"

#include <iostream>

#include "utils/flags/flags.h"

namespace qxlog {

namespace {

struct flagsT {
  std::string* level;
  bool* dev;
};

// Registered while the process starts, before the command parses its arguments.
const flagsT& Flags() {
  static const flagsT flags = {
      flags::CommandLine().String("qxlog.level", "", "Flag level (error, support, dev, none)"),
      flags::CommandLine().Bool("qxlog.dev", false, "Shortcut to enabled dev level flag"),
  };
  return flags;
}

[[maybe_unused]] const bool kFlagsRegistered = (Flags(), true);

}  // namespace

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
  for (char c : text) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  if (upper == "DEV") return DEV;
  if (upper == "NONE") return NONE;
  if (upper == "ERROR") return ERROR;
  return SUPPORT;
}

std::string Fields::String() const {
  std::string text;
  try {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : *this) object[key] = value;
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

bool Logger::Enabled(Level message_level) {
  std::lock_guard lock(mu_);
  if (level == UNKNOWN) {
    const flagsT& f = Flags();
    if (!f.level->empty()) {
      level = ParseLevel(*f.level);
    } else if (*f.dev) {
      level = DEV;
    } else {
      level = SUPPORT;
    }
  }
  return message_level <= level;
}

std::string Logger::Position(const std::source_location& where) {
  std::string_view file = where.file_name();
  if (file.empty()) return "???:0";
  if (size_t slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  return fmt::format("{}:{}", file, where.line());
}

void Logger::Write(Level message_level, const std::string& message, bool has_fields, const std::string& position) {
  std::string line;
  if (has_fields) {
    line = fmt::format("{}: {}\n", LevelName(message_level), message);
  } else {
    Fields src{{"src", position}};
    line = fmt::format("{}: {} {}\n", LevelName(message_level), message, src.String());
  }
  std::lock_guard lock(mu_);
  std::ostream* out = message_level == ERROR ? ErrorOut : Out;
  if (out == nullptr) return;
  out->write(line.data(), static_cast<std::streamsize>(line.size()));
  out->flush();
}

Logger* New() {
  auto* logger = new Logger();
  logger->Out = &std::cout;
  logger->ErrorOut = &std::cout;
  return logger;
}

Logger& Default() {
  static Logger* logger = New();  // never destroyed: threads may log during exit
  return *logger;
}

}  // namespace qxlog
