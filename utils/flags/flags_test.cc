/*
 * Tests FlagSet against the options of the command and the logger. A table of argument lists
 * checks each outcome, error text and positional list, and every option's value after parsing.
 * Further tests check that the listing is sorted and how its entries are laid out, and that
 * ParseOrExit returns on success and exits with status 2 otherwise. Each case builds a fresh
 * CommandSet, so no value carries over from one case to the next.
 */
#include "utils/flags/flags.h"

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "testing/tool_options.h"

namespace flags {
namespace {

using Outcome = FlagSet::Outcome;

// The options of the command and of the logger.
struct CommandSet {
  // The options are registered out of name order (h, v, loop, then the two logger options), so the
  // listing test shows that PrintDefaults sorts them.
  CommandSet() : set("/usr/local/bin/test-supply") {
    help = set.Bool("h", false, "show usage");
    version = set.Bool("v", false, "show version");
    loop = set.Bool("loop", false, "5s loop check for a hour");
    level = set.String("qxlog.level", "", "Flag level (error, support, dev, none)");
    dev = set.Bool("qxlog.dev", false, "Shortcut to enabled dev level flag");
  }

  // The pointers below aim into this set's storage; a copied CommandSet would keep pointers into
  // the original set.
  FlagSet set;
  bool* help;
  bool* version;
  bool* loop;
  std::string* level;
  bool* dev;
};

// The exact listing that CommandSet's options must produce.
constexpr const char* kListing = testing_support::kToolOptionListing;

TEST(FlagSet, Parse) {
  // The trailing fields default to the options' registered defaults, so a case spells out values
  // only up to the last one it changes, in the order loop, level, help, version, dev.
  struct Case {
    std::vector<std::string> args;
    Outcome outcome;
    std::string error;                    // for kError
    std::vector<std::string> positional;  // for kOk
    bool loop = false;
    std::string level = "";
    bool help = false;
    bool version = false;
    bool dev = false;
  };
  // The cases cover stopping at positional arguments, every accepted and some rejected boolean
  // spellings, and undefined options. They also cover text values taken from the next argument,
  // bad syntax, a lone "-" and "--", "help", and "h" and "v" as ordinary booleans. One case checks
  // that control and invalid bytes in a quoted value become escapes while valid multibyte text
  // stays as it is.
  const Case cases[] = {
      {{}, Outcome::kOk, "", {}},
      {{"host"}, Outcome::kOk, "", {"host"}},
      {{"-loop", "host"}, Outcome::kOk, "", {"host"}, true},
      {{"--loop", "host"}, Outcome::kOk, "", {"host"}, true},
      {{"host", "-loop"}, Outcome::kOk, "", {"host", "-loop"}},
      {{"a", "b"}, Outcome::kOk, "", {"a", "b"}},
      {{"-loop=false", "host"}, Outcome::kOk, "", {"host"}, false},
      {{"-loop=1"}, Outcome::kOk, "", {}, true},
      {{"-loop=t"}, Outcome::kOk, "", {}, true},
      {{"-loop=T"}, Outcome::kOk, "", {}, true},
      {{"-loop=TRUE"}, Outcome::kOk, "", {}, true},
      {{"-loop=true"}, Outcome::kOk, "", {}, true},
      {{"-loop=True"}, Outcome::kOk, "", {}, true},
      {{"-loop", "-loop=0"}, Outcome::kOk, "", {}, false},
      {{"-loop", "-loop=f"}, Outcome::kOk, "", {}, false},
      {{"-loop", "-loop=F"}, Outcome::kOk, "", {}, false},
      {{"-loop", "-loop=FALSE"}, Outcome::kOk, "", {}, false},
      {{"-loop", "-loop=False"}, Outcome::kOk, "", {}, false},
      {{"-loop=maybe", "host"}, Outcome::kError, R"(invalid boolean value "maybe" for -loop: parse error)", {}},
      {{"-loop=yes"}, Outcome::kError, R"(invalid boolean value "yes" for -loop: parse error)", {}},
      {{"-loop=tRUE"}, Outcome::kError, R"(invalid boolean value "tRUE" for -loop: parse error)", {}},
      {{"-loop="}, Outcome::kError, R"(invalid boolean value "" for -loop: parse error)", {}},
      {{"-loop=a\"b\\\t\x1b\xff\xc2\x9b\xc3\xa9"},
       Outcome::kError,
       "invalid boolean value \"a\\\"b\\\\\\t\\x1b\\xff\\u009b\xc3\xa9\" for -loop: parse error",
       {}},
      {{"-x", "host"}, Outcome::kError, "flag provided but not defined: -x", {}},
      {{"--x=1", "host"}, Outcome::kError, "flag provided but not defined: -x", {}},
      {{"-loop", "-x"}, Outcome::kError, "flag provided but not defined: -x", {}, true},
      {{"-qxlog.level", "host"}, Outcome::kOk, "", {}, false, "host"},
      {{"-qxlog.level=dev", "host"}, Outcome::kOk, "", {"host"}, false, "dev"},
      {{"--qxlog.level", "-v"}, Outcome::kOk, "", {}, false, "-v"},
      {{"-qxlog.level", "--", "host"}, Outcome::kOk, "", {"host"}, false, "--"},
      {{"-qxlog.level=a=b"}, Outcome::kOk, "", {}, false, "a=b"},
      {{"-qxlog.level="}, Outcome::kOk, "", {}, false, ""},
      {{"-qxlog.level"}, Outcome::kError, "flag needs an argument: -qxlog.level", {}},
      {{"-qxlog.dev", "-qxlog.level"},
       Outcome::kError,
       "flag needs an argument: -qxlog.level",
       {},
       false,
       "",
       false,
       false,
       true},
      {{"---x"}, Outcome::kError, "bad flag syntax: ---x", {}},
      {{"---"}, Outcome::kError, "bad flag syntax: ---", {}},
      {{"-=x"}, Outcome::kError, "bad flag syntax: -=x", {}},
      {{"--=x"}, Outcome::kError, "bad flag syntax: --=x", {}},
      {{"-="}, Outcome::kError, "bad flag syntax: -=", {}},
      {{"-"}, Outcome::kOk, "", {"-"}},
      {{"-", "-loop"}, Outcome::kOk, "", {"-", "-loop"}},
      {{"--", "-loop", "host"}, Outcome::kOk, "", {"-loop", "host"}},
      {{"--", "--"}, Outcome::kOk, "", {"--"}},
      {{"", "-loop"}, Outcome::kOk, "", {"", "-loop"}},
      {{"-help"}, Outcome::kHelp, "", {}},
      {{"--help"}, Outcome::kHelp, "", {}},
      {{"-help=1"}, Outcome::kHelp, "", {}},
      {{"-loop", "-help", "-x"}, Outcome::kHelp, "", {}, true},
      {{"-h"}, Outcome::kOk, "", {}, false, "", true},
      {{"-v", "-h"}, Outcome::kOk, "", {}, false, "", true, true},
      {{"-qxlog.dev", "-v", "host"}, Outcome::kOk, "", {"host"}, false, "", false, true, true},
  };
  for (const Case& c : cases) {
    // All cases share one loop, so the argument list is added to every failure message.
    SCOPED_TRACE(fmt::format("args {}", c.args));
    CommandSet s;
    std::string error;
    const Outcome outcome = s.set.Parse(c.args, error);
    EXPECT_EQ(outcome, c.outcome);
    // On kOk and kHelp, Parse must leave the error text untouched, which is empty here.
    if (c.outcome == Outcome::kError) {
      EXPECT_EQ(error, c.error);
    } else {
      EXPECT_EQ(error, "");
    }
    // Positional arguments are compared only on kOk, because Parse leaves them empty otherwise.
    if (c.outcome == Outcome::kOk) {
      EXPECT_EQ(s.set.Args(), c.positional);
    }
    // Options before the failing one have taken their values.
    EXPECT_EQ(*s.loop, c.loop);
    EXPECT_EQ(*s.level, c.level);
    EXPECT_EQ(*s.help, c.help);
    EXPECT_EQ(*s.version, c.version);
    EXPECT_EQ(*s.dev, c.dev);
  }
}

// The usage text must be the header line followed by exactly the listing.
TEST(FlagSet, ListingIsSortedByName) {
  CommandSet s;
  std::ostringstream listing;
  s.set.PrintDefaults(listing);
  EXPECT_EQ(listing.str(), kListing);

  std::ostringstream usage;
  s.set.PrintUsage(usage);
  EXPECT_EQ(usage.str(), std::string("Usage of /usr/local/bin/test-supply:\n") + kListing);
}

TEST(FlagSet, ListingEntryForms) {
  FlagSet set("p");
  set.Bool("abc", false, "four characters fit");  // "  -abc" is six: help on the next line
  // A line feed in the usage continues on an indented line; " string" pushes "  -s" past four
  // characters, so its usage moves down.
  set.Bool("a", false, "one\ntwo");
  set.String("s", "", "text");
  std::ostringstream listing;
  set.PrintDefaults(listing);
  // Expected order a, abc, s is by name, not by registration.
  EXPECT_EQ(listing.str(),
            "  -a\tone\n    \ttwo\n"
            "  -abc\n    \tfour characters fit\n"
            "  -s string\n    \ttext\n");
}

// EXPECT_EXIT runs each block in a child process and matches its standard error against the
// pattern; an undefined option must print the error line before the usage.
TEST(FlagSetDeathTest, RejectedArgumentsEndTheProcessWithStatusTwo) {
  EXPECT_EXIT(
      {
        CommandSet s;
        s.set.ParseOrExit({"-x", "host"}, std::cerr);
      },
      ::testing::ExitedWithCode(2), "^flag provided but not defined: -x\nUsage of /usr/local/bin/test-supply:\n");
  // Help prints no error line, so the output starts with the usage header, and "-h" sorts first in
  // the listing.
  EXPECT_EXIT(
      {
        CommandSet s;
        s.set.ParseOrExit({"--help"}, std::cerr);
      },
      ::testing::ExitedWithCode(2), "^Usage of /usr/local/bin/test-supply:\n  -h\tshow usage\n");
}

// On success nothing is written to err, and values and positional arguments are as Parse leaves
// them.
TEST(FlagSet, ParseOrExitReturnsOnSuccess) {
  CommandSet s;
  std::ostringstream err;
  s.set.ParseOrExit({"-loop", "host"}, err);
  EXPECT_EQ(err.str(), "");
  EXPECT_TRUE(*s.loop);
  EXPECT_EQ(s.set.Args(), std::vector<std::string>{"host"});
}

}  // namespace
}  // namespace flags
