// The process's option set: boolean and text options, shared by the command
// and the logger, with the option syntax, listing and error messages users
// of this tool know. Registration and parsing happen on the main thread at
// start-up; values are read-only afterwards.
#pragma once

#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace flags {

class FlagSet {
 public:
  enum class Outcome { kOk, kHelp, kError };

  explicit FlagSet(std::string program) : program_(std::move(program)) {}

  // Registers an option; the returned pointer stays valid for the set's life.
  bool* Bool(const std::string& name, bool value, const std::string& usage);
  std::string* String(const std::string& name, const std::string& value, const std::string& usage);

  // Parses the arguments after the program name. On kError, error holds the
  // error line (without line feed); on kHelp the option "help" was given.
  Outcome Parse(const std::vector<std::string>& arguments, std::string& error);

  // Parses; on a rejected option writes the error line and this set's own
  // usage text to err and ends the process with status 2.
  void ParseOrExit(const std::vector<std::string>& arguments, std::ostream& err);

  // The positional arguments left after parsing.
  const std::vector<std::string>& Args() const { return args_; }

  // The option listing, one entry per option, ordered by name.
  void PrintDefaults(std::ostream& out) const;

  // "Usage of <program>:" and the listing.
  void PrintUsage(std::ostream& out) const;

  void SetProgram(std::string program) { program_ = std::move(program); }
  const std::string& Program() const { return program_; }

 private:
  struct Flag {
    std::string name;
    std::string usage;
    bool is_bool = false;
    bool* bool_value = nullptr;
    std::string* text_value = nullptr;
  };

  const Flag* Find(const std::string& name) const;

  std::string program_;
  std::vector<Flag> flags_;
  std::deque<bool> bools_;
  std::deque<std::string> texts_;
  std::vector<std::string> args_;
};

// The single option set of the process.
FlagSet& CommandLine();

}  // namespace flags
