// The leveled logger. Every diagnostic line of the system goes through it:
// the level name, ": ", the message and the caller's source position as a
// JSON object, written to standard output in one write. Messages may come
// from any thread; lines never interleave.
//
// Formats use fmt's "{}" placeholders. A message above the logger's level
// costs one lock: it is neither formatted nor is its position looked up.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace qxlog {

using Level = uint8_t;
inline constexpr Level UNKNOWN = 0;  // not yet resolved from the flags
inline constexpr Level NONE = 1;
inline constexpr Level ERROR = 2;
inline constexpr Level SUPPORT = 3;
inline constexpr Level DEV = 4;

// "NONE", "ERROR", "SUPPORT", "DEV", or "UNKNOWN" for any other value.
std::string_view LevelName(Level level);

// DEV, NONE, ERROR or SUPPORT by name, in any letter case; anything else gives SUPPORT.
Level ParseLevel(std::string_view text);

// Structured values of a message. Prints as compact JSON with sorted keys
// and "<", ">", "&" escaped; empty when a value cannot be encoded.
class Fields : public std::map<std::string, nlohmann::json> {
 public:
  using std::map<std::string, nlohmann::json>::map;
  std::string String() const;
};

// A format text together with the position of the logging call.
struct Format {
  template <typename S>
    requires std::is_convertible_v<const S&, std::string_view>
  Format(const S& format_text, std::source_location location = std::source_location::current())
      : text(format_text), where(location) {}
  std::string_view text;
  std::source_location where;
};

class Logger {
 public:
  std::ostream* Out;       // lines of levels other than ERROR
  std::ostream* ErrorOut;  // ERROR lines
  Level level = UNKNOWN;   // resolved from the flags at the first message

  // Writes one message at DEV.
  template <typename... Args>
  void Printf(Format format, Args&&... args) {
    output(DEV, 0, format, std::forward<Args>(args)...);
  }

  template <typename... Args>
  void output(Level message_level, int /*calldepth*/, Format format, Args&&... args) {
    if (!Enabled(message_level)) return;
    std::string position = Position(format.where);
    bool has_fields = false;
    (MarkFields(args, position, has_fields), ...);
    std::string message;
    try {
      message = fmt::vformat(format.text, fmt::make_format_args(args...));
    } catch (const std::exception& e) {
      message = std::string(format.text) + " (bad log format: " + e.what() + ")";
    }
    Write(message_level, message, has_fields, position);
  }

 private:
  template <typename T>
  static void MarkFields(T& arg, const std::string& position, bool& has_fields) {
    if constexpr (std::is_same_v<std::remove_cvref_t<T>, Fields>) {
      has_fields = true;
      if constexpr (!std::is_const_v<std::remove_reference_t<T>>) arg["src"] = position;
    }
  }

  bool Enabled(Level message_level);
  static std::string Position(const std::source_location& where);
  void Write(Level message_level, const std::string& message, bool has_fields, const std::string& position);

  std::mutex mu_;
};

// A logger writing both kinds of lines to standard output, level unresolved.
Logger* New();

// The process's logger.
Logger& Default();

template <typename... Args>
void Errorf(Format format, Args&&... args) {
  Default().output(ERROR, 0, format, std::forward<Args>(args)...);
}
template <typename... Args>
void Supportf(Format format, Args&&... args) {
  Default().output(SUPPORT, 0, format, std::forward<Args>(args)...);
}
template <typename... Args>
void Devf(Format format, Args&&... args) {
  Default().output(DEV, 0, format, std::forward<Args>(args)...);
}

}  // namespace qxlog

template <>
struct fmt::formatter<qxlog::Fields> : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(const qxlog::Fields& fields, Context& ctx) const {
    return fmt::formatter<std::string_view>::format(fields.String(), ctx);
  }
};
