/*
 * Tests the logger through its public interface: line format and caller positions, Fields
 * handling, routing of ERROR lines, level resolution from parsed options, and the laziness of
 * disabled messages. They also cover the process logger's option registration, level names and
 * parsing, and the JSON text of Fields. Most tests build a TestLogger, so options and output
 * streams are private to the test. ChunkBuffer records each write as one chunk, which lets the
 * tests show that a line is one write and that threads never split lines.
 */
#include "qxlog/qxlog.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <latch>
#include <limits>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "utils/flags/flags.h"
#include "utils/result/result.h"

namespace qxlog {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A logger with options of its own, parsed from args, and its output.
struct TestLogger {
  // Registers the logger options on a fresh set, parses args, then creates the logger and points
  // both streams at string streams. The level stays unresolved until the first message.
  explicit TestLogger(const std::vector<std::string>& args = {}) : set("qxlog_test") {
    FlagValues values = RegisterFlags(set);
    std::string error;
    // A parse failure is recorded in parsed rather than stopping construction; LevelFromFlags
    // asserts it.
    parsed = set.Parse(args, error) == flags::FlagSet::Outcome::kOk;
    logger = std::make_unique<Logger>(values);
    logger->Out = &out;
    logger->ErrorOut = &error_out;
  }

  flags::FlagSet set;
  bool parsed = false;
  std::ostringstream out;
  std::ostringstream error_out;
  std::unique_ptr<Logger> logger;
};

// The position object expected after a line without Fields: the base file name and the call's line
// number.
std::string Src(int line) { return fmt::format(R"({{"src":"qxlog_test.cc:{}"}})", line); }

TEST(Logger, ErrorLineNamesTheCallerWithoutDirectories) {
  TestLogger t;
  const result::Error err("x");
  // The expected line is the following one, where the call sits, because Format's default
  // arguments capture the caller's line.
  const int line = __LINE__ + 1;
  // With no options the level resolves to SUPPORT, so the ERROR line passes and goes only to
  // error_out.
  t.logger->output(ERROR, "Fail to get the serial number: {}", err);
  EXPECT_EQ(t.error_out.str(), "ERROR: Fail to get the serial number: x " + Src(line) + "\n");
  EXPECT_EQ(t.out.str(), "");
}

TEST(Logger, FieldsArgumentGetsSrcAndReplacesThePositionObject) {
  TestLogger t;
  // The "src" already present is overwritten with the caller's position.
  Fields fields{{"device", "10.0.0.1"}, {"src", "stale"}};
  const int line = __LINE__ + 1;
  t.logger->output(SUPPORT, "sample failed {}", fields);
  const std::string expected_fields = fmt::format(R"({{"device":"10.0.0.1","src":"qxlog_test.cc:{}"}})", line);
  EXPECT_EQ(t.out.str(), "SUPPORT: sample failed " + expected_fields + "\n");
  // The caller's map is changed.
  EXPECT_EQ(fields.String(), expected_fields);
}

TEST(Logger, FieldsArgumentNotInTheFormatStillSuppressesThePositionObject) {
  TestLogger t;
  Fields fields;
  // has_fields depends only on argument types, so a Fields with no placeholder still suppresses
  // the position object and still receives "src".
  t.logger->output(SUPPORT, "no placeholder", fields);
  EXPECT_EQ(t.out.str(), "SUPPORT: no placeholder\n");
  EXPECT_TRUE(fields.contains("src"));
}

TEST(Logger, ConstFieldsArgumentPrintsWithSrc) {
  TestLogger t;
  // A const map cannot take "src", so output formats a copy that carries it.
  const Fields fields{{"a", 1}};
  const int line = __LINE__ + 1;
  t.logger->output(SUPPORT, "{}", fields);
  EXPECT_EQ(t.out.str(), fmt::format(R"(SUPPORT: {{"a":1,"src":"qxlog_test.cc:{}"}})", line) + "\n");
}

TEST(Logger, MessageEndingInLineFeedIsWrittenUnchanged) {
  TestLogger t;
  const int line = __LINE__ + 1;
  // Without Fields, a space and the position object follow the message's own trailing line feed.
  // With Fields, the line ends in the message's line feed plus the logger's.
  t.logger->output(SUPPORT, "two\nlines\n");
  Fields fields;
  t.logger->output(SUPPORT, "with fields\n", fields);
  EXPECT_EQ(t.out.str(), "SUPPORT: two\nlines\n " + Src(line) + "\n" + "SUPPORT: with fields\n\n");
}

TEST(Logger, ErrorLinesGoToErrorOutOthersToOut) {
  // -qxlog.dev lets DEV lines through. The four calls sit on consecutive lines, so line+1 to
  // line+3 name the later ones.
  TestLogger t({"-qxlog.dev"});
  const int line = __LINE__ + 1;
  t.logger->output(ERROR, "e{}", 1);
  t.logger->output(SUPPORT, "s{}", 2);
  t.logger->output(DEV, "d{}", 3);
  t.logger->Printf("p{}", 4);
  EXPECT_EQ(t.error_out.str(), "ERROR: e1 " + Src(line) + "\n");
  EXPECT_EQ(t.out.str(), "SUPPORT: s2 " + Src(line + 1) + "\n" + "DEV: d3 " + Src(line + 2) + "\n" + "DEV: p4 " +
                             Src(line + 3) + "\n");
}

TEST(Logger, BadFormatStillWritesALine) {
  TestLogger t;
  // Two placeholders with one argument make fmt throw. The line still holds the raw format text,
  // and the position object at its end.
  t.logger->output(SUPPORT, "missing {} {}", 1);
  EXPECT_THAT(t.out.str(), ::testing::StartsWith("SUPPORT: missing {} {} (bad log format: "));
  EXPECT_THAT(t.out.str(), ::testing::EndsWith("\"}\n"));
}

TEST(Logger, LevelFromFlags) {
  struct Case {
    std::vector<std::string> args;
    Level level;
  };
  // Each case pairs options with the level they resolve to. A non-empty level text beats dev in
  // either order, and an unknown level text gives SUPPORT.
  const Case cases[] = {
      {{}, SUPPORT},
      {{"-qxlog.level=dev"}, DEV},
      {{"-qxlog.dev"}, DEV},
      {{"-qxlog.dev=true"}, DEV},
      {{"-qxlog.dev=false"}, SUPPORT},
      {{"-qxlog.level=none"}, NONE},
      {{"-qxlog.level=Error"}, ERROR},
      {{"-qxlog.level=ERROR"}, ERROR},
      {{"--qxlog.level", "support"}, SUPPORT},
      {{"-qxlog.level=verbose"}, SUPPORT},
      {{"-qxlog.level=error", "-qxlog.dev"}, ERROR},
      {{"-qxlog.dev", "-qxlog.level=none"}, NONE},
      {{"-qxlog.level=", "-qxlog.dev"}, DEV},  // an empty level text leaves the choice to the boolean
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("args {}", fmt::join(c.args, " ")));
    TestLogger t(c.args);
    ASSERT_TRUE(t.parsed);
    // Parsing the options alone resolves nothing; only the first message does.
    EXPECT_EQ(t.logger->GetLevel(), UNKNOWN);
    t.logger->output(ERROR, "e");
    t.logger->output(SUPPORT, "s");
    t.logger->output(DEV, "d");
    EXPECT_EQ(t.logger->GetLevel(), c.level);
    // The three messages show which levels pass. For example, at ERROR only "e" is written, and at
    // NONE nothing is.
    EXPECT_EQ(!t.error_out.str().empty(), c.level >= ERROR) << t.error_out.str();
    EXPECT_EQ(t.out.str().find("SUPPORT: s ") != std::string::npos, c.level >= SUPPORT) << t.out.str();
    EXPECT_EQ(t.out.str().find("DEV: d ") != std::string::npos, c.level >= DEV) << t.out.str();
  }
}

TEST(Logger, FirstMessageFixesTheLevelFromDefaults) {
  flags::FlagSet set("qxlog_test");
  Logger logger(RegisterFlags(set));
  std::ostringstream out;
  logger.Out = &out;
  logger.ErrorOut = &out;

  // The options are still at their defaults here, so the level becomes SUPPORT. The later parse to
  // dev has no effect, and both DEV messages are dropped.
  logger.output(DEV, "before parsing");  // resolves the level, though nothing is written
  std::string error;
  ASSERT_EQ(set.Parse({"-qxlog.level=dev"}, error), flags::FlagSet::Outcome::kOk);
  logger.output(DEV, "after parsing");
  EXPECT_EQ(logger.GetLevel(), SUPPORT);
  EXPECT_EQ(out.str(), "");
}

// Counts how often it is formatted.
struct Probe {
  // Points at the counter that the formatter below increments each time it runs.
  int* formatted;
};

}  // namespace
}  // namespace qxlog

// The specialization has to sit in the fmt namespace, so it is placed between the two qxlog
// blocks.
template <>
struct fmt::formatter<qxlog::Probe> : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(const qxlog::Probe& probe, Context& ctx) const {
    ++*probe.formatted;
    return fmt::formatter<std::string_view>::format("probe", ctx);
  }
};

namespace qxlog {
namespace {

TEST(Logger, DisabledMessageIsNeitherFormattedNorMarked) {
  TestLogger t;
  int formatted = 0;
  Fields fields{{"a", 1}};
  // At the default SUPPORT level a DEV message returns before formatting or WithSource runs, so
  // the probe stays at zero and fields gets no "src".
  t.logger->output(DEV, "{} {}", Probe{&formatted}, fields);
  EXPECT_EQ(formatted, 0);
  EXPECT_FALSE(fields.contains("src"));
  EXPECT_EQ(t.out.str(), "");

  // The same arguments at SUPPORT are formatted exactly once, and the caller's fields is marked.
  t.logger->output(SUPPORT, "{} {}", Probe{&formatted}, fields);
  EXPECT_EQ(formatted, 1);
  EXPECT_TRUE(fields.contains("src"));
}

TEST(Logger, NewWritesToStandardOutputUnresolved) {
  std::unique_ptr<Logger> logger(New());
  EXPECT_EQ(logger->Out, &std::cout);
  EXPECT_EQ(logger->ErrorOut, &std::cout);
  EXPECT_EQ(logger->GetLevel(), UNKNOWN);
}

// The process option set must list exactly the two logger options, with these help texts.
TEST(Logger, ProcessOptionsAreRegistered) {
  Default();
  std::ostringstream listing;
  flags::CommandLine().PrintDefaults(listing);
  EXPECT_EQ(listing.str(),
            "  -qxlog.dev\n    \tShortcut to enabled dev level flag\n"
            "  -qxlog.level string\n    \tFlag level (error, support, dev, none)\n");
}

// The package functions write through the process's logger, whose options
// this test binary never parses: the level is SUPPORT.
TEST(PackageFunctions, WriteThroughTheProcessLogger) {
  // The process logger is shared by the whole test binary, so its streams are swapped for the
  // calls and restored before checking.
  Logger& logger = Default();
  std::ostringstream out;
  std::ostringstream error_out;
  std::ostream* saved_out = logger.Out;
  std::ostream* saved_error_out = logger.ErrorOut;
  logger.Out = &out;
  logger.ErrorOut = &error_out;

  const int line = __LINE__ + 1;
  Errorf("unable to open {}: {}", "10.0.0.1", "timeout");
  Supportf("support {}", 1);
  Devf("dev {}", 2);

  logger.Out = saved_out;
  logger.ErrorOut = saved_error_out;
  EXPECT_EQ(error_out.str(), "ERROR: unable to open 10.0.0.1: timeout " + Src(line) + "\n");
  EXPECT_EQ(out.str(), "SUPPORT: support 1 " + Src(line + 1) + "\n");
  // Devf wrote nothing, because the unparsed options resolved the level to SUPPORT.
  EXPECT_EQ(logger.GetLevel(), SUPPORT);
}

TEST(Level, ParseLevel) {
  struct Case {
    std::string text;
    Level level;
  };
  // Only whole names match, in any letter case. A leading space, a plural or a digit gives
  // SUPPORT.
  const Case cases[] = {
      {"dev", DEV},         {"DEV", DEV},          {"dEv", DEV},       {"none", NONE},
      {"NONE", NONE},       {"error", ERROR},      {"Error", ERROR},   {"ERROR", ERROR},
      {"support", SUPPORT}, {"SUPPORT", SUPPORT},  {"", SUPPORT},      {"verbose", SUPPORT},
      {"unknown", SUPPORT}, {" dev", SUPPORT},     {"errors", SUPPORT}, {"4", SUPPORT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseLevel(c.text), c.level) << "text \"" << c.text << "\"";
  }
}

TEST(Level, LevelName) {
  struct Case {
    int level;
    std::string_view name;
  };
  // Every value outside 1 to 4, 0 included, is named UNKNOWN.
  const Case cases[] = {
      {0, "UNKNOWN"}, {1, "NONE"}, {2, "ERROR"}, {3, "SUPPORT"}, {4, "DEV"}, {5, "UNKNOWN"}, {255, "UNKNOWN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LevelName(static_cast<Level>(c.level)), c.name) << "level " << c.level;
  }
}

TEST(Fields, String) {
  using nlohmann::json;
  struct Case {
    std::string name;
    Fields fields;
    std::string text;
  };
  // The cases cover key order by bytes (uppercase, then lowercase, then keys with bytes above
  // 0x7f), HTML escaping in keys and values, JSON's own escapes, and the empty result for invalid
  // UTF-8 and non-finite numbers.
  const Case cases[] = {
      {"empty", {}, "{}"},
      {"sorted keys, no blanks", {{"b", 2}, {"a", "x"}, {"c", true}}, R"({"a":"x","b":2,"c":true})"},
      {"byte order of keys", {{"a", 1}, {"B", 2}, {"\xc3\xa9", 3}, {"z", 4}}, "{\"B\":2,\"a\":1,\"z\":4,\"\xc3\xa9\":3}"},
      {"html characters", {{"<k>", "a<b>&c"}}, R"({"\u003ck\u003e":"a\u003cb\u003e\u0026c"})"},
      {"standard escapes", {{"s", "q\"b\\n\nt\tc\x01"}}, R"({"s":"q\"b\\n\nt\tc\u0001"})"},
      {"numbers", {{"i", -4}, {"f", 1.5}, {"u", 7u}}, R"({"f":1.5,"i":-4,"u":7})"},
      {"lists and maps", {{"m", json{{"z", json::array({1, "two", nullptr})}, {"y", json::object()}}}},
       R"({"m":{"y":{},"z":[1,"two",null]}})"},
      {"not UTF-8", {{"a", 1}, {"s", "\xff"}}, ""},
      {"key not UTF-8", {{"\xc3", 1}}, ""},
      {"NaN", {{"f", std::nan("")}}, ""},
      {"infinity in a list", {{"l", json::array({1, std::numeric_limits<double>::infinity()})}}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.fields.String(), c.text) << c.name;
    // The fmt formatter must print the same text as String().
    EXPECT_EQ(fmt::format("{}", c.fields), c.text) << c.name;
  }
}

// Records each write it gets as one chunk.
class ChunkBuffer : public std::streambuf {
 public:
  std::vector<std::string> chunks;

 protected:
  // This buffer has no put area, so ostream::write hands each whole call to xsputn, and single
  // characters arrive through overflow.
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    chunks.emplace_back(data, static_cast<size_t>(size));
    return size;
  }
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) chunks.emplace_back(1, traits_type::to_char_type(c));
    return c;
  }
};

TEST(Logger, EachLineIsOneWrite) {
  ChunkBuffer buffer;
  std::ostream stream(&buffer);
  TestLogger t;
  t.logger->Out = &stream;
  const int line = __LINE__ + 1;
  t.logger->output(SUPPORT, "a {}", "b");
  // One chunk shows that Write hands the whole line to the stream at once.
  EXPECT_THAT(buffer.chunks, ElementsAre("SUPPORT: a b " + Src(line) + "\n"));
}

// Four threads start together and each writes 200 lines at ERROR, DEV or SUPPORT into one stream.
// With -qxlog.dev every line passes, so 800 chunks must appear. Each chunk must be one whole line
// with one "src", and each thread's numbers must appear in order.
TEST(Logger, LinesFromSeveralThreadsNeverInterleave) {
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  ChunkBuffer buffer;
  std::ostream stream(&buffer);
  TestLogger t({"-qxlog.dev"});
  t.logger->Out = &stream;
  t.logger->ErrorOut = &stream;

  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      for (int n = 0; n < kLines; ++n) {
        Fields fields{{"thread", i}, {"n", n}};
        if (n % 2 == 0) {
          // Even n alternate between ERROR (n divisible by 4) and DEV; odd n pass a Fields
          // argument.
          t.logger->output(n % 4 == 0 ? ERROR : DEV, "thread {} line {}", i, n);
        } else {
          t.logger->output(SUPPORT, "thread {} line {} {}", i, n, fields);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();

  ASSERT_EQ(buffer.chunks.size(), static_cast<size_t>(kThreads * kLines));
  std::vector<int> next(kThreads, 0);
  for (const std::string& chunk : buffer.chunks) {
    int thread = -1;
    int n = -1;
    const size_t at = chunk.find(": thread ");
    ASSERT_NE(at, std::string::npos) << chunk;
    ASSERT_EQ(std::sscanf(chunk.c_str() + at, ": thread %d line %d", &thread, &n), 2) << chunk;
    ASSERT_TRUE(thread >= 0 && thread < kThreads) << chunk;
    EXPECT_EQ(n, next[thread]++) << chunk;  // each thread's lines in its own order
    EXPECT_EQ(chunk.find('\n'), chunk.size() - 1) << chunk;
    // Every line ends in a JSON object: either the position object or the Fields.
    EXPECT_EQ(chunk.substr(chunk.size() - 2), "}\n") << chunk;
    // A single "src" shows the position was not both in the Fields and appended after them.
    EXPECT_EQ(chunk.find("src"), chunk.rfind("src")) << chunk;
  }
}

}  // namespace
// The level may be set while other threads write: lines before the change
// follow the old level, lines after it the new one, and under the thread
// sanitizer nothing races.
TEST(Logger, SetLevelWhileOtherThreadsWrite) {
  TestLogger t;
  // Setting DEV before any message means the options are never consulted.
  t.logger->SetLevel(DEV);
  std::ostringstream sink;
  t.logger->Out = &sink;
  t.logger->ErrorOut = &sink;
  // wrote holds the main thread until both "before" lines are written, and changed holds the
  // threads until the level is NONE.
  std::latch wrote(2);
  std::latch changed(1);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      t.logger->output(DEV, "before {}", i);
      wrote.count_down();
      changed.wait();
      t.logger->output(ERROR, "after {}", i);
    });
  }
  wrote.wait();
  // NONE (1) blocks ERROR (2), so no "after" line may appear.
  t.logger->SetLevel(NONE);
  changed.count_down();
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(t.logger->GetLevel(), NONE);
  const std::string text = sink.str();
  EXPECT_NE(text.find("DEV: before 0 "), std::string::npos) << text;
  EXPECT_NE(text.find("DEV: before 1 "), std::string::npos) << text;
  EXPECT_EQ(text.find("after"), std::string::npos) << text;
}

}  // namespace qxlog
