// The leveled logger. Every diagnostic line of the system goes through it:
// the level name, ": ", the message and the caller's source position as a
// JSON object, written to standard output in one write. Messages may come
// from any thread; lines never interleave.
//
// Formats use fmt's "{}" placeholders. A message above the logger's level
// costs one lock: it is neither formatted nor is its position looked up.
//
// A logger's level is resolved from its two options at its first message,
// whatever that message's level, and changes afterwards only through
// SetLevel.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace flags {
class FlagSet;
}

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
// and "<", ">", "&" escaped; empty when a value cannot be encoded (a text
// that is not UTF-8, a number that is not finite). A Fields argument of a
// message gets the key "src" set to the caller's position and replaces the
// position object at the end of the line.
class Fields : public std::map<std::string, nlohmann::json> {
 public:
  using std::map<std::string, nlohmann::json>::map;
  std::string String() const;
};

// A format text together with the position of the logging call.
struct Format {
  template <typename S>
    requires std::is_convertible_v<const S&, std::string_view>
  Format(const S& format_text, const char* caller_file = __builtin_FILE(), int caller_line = __builtin_LINE())
      : text(format_text), file(caller_file), line(caller_line) {}
  std::string_view text;
  const char* file;  // the caller's source file, as the compiler names it
  int line;
};

// Where a logger reads the values of its options "qxlog.level" and
// "qxlog.dev"; a missing value counts as empty or false.
struct FlagValues {
  const std::string* level = nullptr;
  const bool* dev = nullptr;
};

// Registers "qxlog.level" and "qxlog.dev" on set and returns where their
// values are kept. The process's options are registered at start-up.
FlagValues RegisterFlags(flags::FlagSet& set);

// Messages may be written from any thread. Out and ErrorOut may be replaced
// only before the first message; they must outlive the logger's use.
class Logger {
 public:
  // A logger whose level comes from the process's options.
  Logger();
  // A logger whose level comes from the given option values.
  explicit Logger(FlagValues flag_values);

  std::ostream* Out;       // lines of levels other than ERROR; standard output at first
  std::ostream* ErrorOut;  // ERROR lines; standard output at first

  // The level now: UNKNOWN until the first message resolves it from the
  // flags or SetLevel sets it.
  Level GetLevel();
  // Sets the level in place of the flags' (UNKNOWN makes the next message
  // resolve it from the flags again). From any thread.
  void SetLevel(Level level);

  // Writes one message at DEV.
  template <typename... Args>
  void Printf(Format format, Args&&... args) {
    output(DEV, format, std::forward<Args>(args)...);
  }

  // The writing routine of all the functions above.
  // A Fields argument passed as non-const is changed: it gets "src".
  template <typename... Args>
  void output(Level message_level, Format format, Args&&... args) {
    if (!Enabled(message_level)) return;
    const std::string position = Position(format.file, format.line);
    constexpr bool has_fields = (std::is_same_v<std::remove_cvref_t<Args>, Fields> || ...);
    Write(message_level, FormatMessage(format.text, WithSource(args, position)...), has_fields, position);
  }

 private:
  // A Fields argument with "src" set: the caller's own map, or a copy when
  // the caller passed it as const. Any other argument unchanged.
  template <typename T>
  static decltype(auto) WithSource(T& arg, const std::string& position) {
    if constexpr (std::is_same_v<std::remove_const_t<T>, Fields>) {
      if constexpr (std::is_const_v<T>) {
        Fields copy = arg;
        copy["src"] = position;
        return copy;
      } else {
        arg["src"] = position;
        return static_cast<T&>(arg);
      }
    } else {
      return static_cast<T&>(arg);
    }
  }

  template <typename... Args>
  static std::string FormatMessage(std::string_view format_text, const Args&... args) {
    try {
      return fmt::vformat(format_text, fmt::make_format_args(args...));
    } catch (const std::exception& e) {
      return std::string(format_text) + " (bad log format: " + e.what() + ")";
    }
  }

  bool Enabled(Level message_level);
  static std::string Position(const char* file_name, int line);
  void Write(Level message_level, const std::string& message, bool has_fields, const std::string& position);

  FlagValues flags_;
  std::mutex mu_;
  Level level_ = UNKNOWN;  // guarded by mu_
};

// A new logger writing both kinds of lines to standard output, its level
// unresolved and to be taken from the process's options. The caller owns it.
Logger* New();

// The process's logger, made at start-up and never destroyed. The package
// functions below write through it.
Logger& Default();

template <typename... Args>
void Errorf(Format format, Args&&... args) {
  Default().output(ERROR, format, std::forward<Args>(args)...);
}
template <typename... Args>
void Supportf(Format format, Args&&... args) {
  Default().output(SUPPORT, format, std::forward<Args>(args)...);
}
template <typename... Args>
void Devf(Format format, Args&&... args) {
  Default().output(DEV, format, std::forward<Args>(args)...);
}

}  // namespace qxlog

template <>
struct fmt::formatter<qxlog::Fields> : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(const qxlog::Fields& fields, Context& ctx) const {
    return fmt::formatter<std::string_view>::format(fields.String(), ctx);
  }
};
