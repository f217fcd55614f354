// Runs the built tool with argument lists that end before any SNMP traffic
// and compares its standard output, standard error and exit status.
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

extern char** environ;

namespace {

using ::testing::StartsWith;

constexpr const char* kListing =
    "  -h\tshow usage\n"
    "  -loop\n"
    "    \t5s loop check for a hour\n"
    "  -qxlog.dev\n"
    "    \tShortcut to enabled dev level flag\n"
    "  -qxlog.level string\n"
    "    \tFlag level (error, support, dev, none)\n"
    "  -v\tshow version\n";

const std::string kBanner =
    std::string("Quorvex Supply Test Tool ") + TEST_SUPPLY_VERSION + "\nCopyright (c) Quorvex. All rights reserved.\n";

std::string Binary() {
  const char* path = std::getenv("TEST_SUPPLY_BINARY");
  return path == nullptr ? "" : path;
}

std::string CommandUsage(const std::string& name = "test-supply") {
  return "Usage: " + name + " [options] hostname\nOptions:\n" + kListing;
}

std::string SetUsage(const std::string& invoked) { return "Usage of " + invoked + ":\n" + kListing; }

struct Outcome {
  std::string out, err;
  int status = -1;
};

// Runs the program at path, named argv0, with args; both outputs are read
// as they come so that neither pipe can fill up.
Outcome Execute(const std::string& path, const std::string& argv0, const std::vector<std::string>& args) {
  Outcome outcome;
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return outcome;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) posix_spawn_file_actions_addclose(&actions, fd);

  std::vector<std::string> argv_text = {argv0};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // A name that does not resolve must fail fast even where the name server
  // does not answer.
  std::vector<std::string> env_text = {"RES_OPTIONS=timeout:1 attempts:1"};
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "RES_OPTIONS=", 12) != 0) env_text.emplace_back(*e);
  }
  std::vector<char*> env;
  for (std::string& entry : env_text) env.push_back(entry.data());
  env.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawned != 0) {
    ADD_FAILURE() << "posix_spawn " << path << ": " << std::strerror(spawned);
    close(out_pipe[0]);
    close(err_pipe[0]);
    return outcome;
  }

  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return outcome;
}

class CommandE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    binary_ = Binary();
    if (binary_.empty()) GTEST_SKIP() << "TEST_SUPPLY_BINARY is not set";
  }
  std::string binary_;
};

TEST_F(CommandE2eTest, ArgumentLists) {
  const std::string& bin = binary_;
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  };
  const std::string flag_error_usage = SetUsage(bin);
  const Case cases[] = {
      {{}, "", CommandUsage(), 1},
      {{"192.0.2.1", "192.0.2.2"}, "", CommandUsage(), 1},
      {{"192.0.2.1", "-loop"}, "", CommandUsage(), 1},
      {{"-h"}, "", CommandUsage(), 0},
      {{"--h", "192.0.2.1"}, "", CommandUsage(), 0},
      {{"-v"}, kBanner, "", 0},
      {{"-v", "-h"}, kBanner, "", 0},
      {{"-h", "-v"}, kBanner, "", 0},
      {{"-qxlog.dev", "-qxlog.level=none", "-v"}, kBanner, "", 0},
      {{"-x", "192.0.2.1"}, "", "flag provided but not defined: -x\n" + flag_error_usage, 2},
      {{"-loop=maybe", "192.0.2.1"}, "", "invalid boolean value \"maybe\" for -loop: parse error\n" + flag_error_usage, 2},
      {{"-qxlog.level", "192.0.2.1"}, "", CommandUsage(), 1},
      {{"-qxlog.level"}, "", "flag needs an argument: -qxlog.level\n" + flag_error_usage, 2},
      {{"---x"}, "", "bad flag syntax: ---x\n" + flag_error_usage, 2},
      {{"-=x"}, "", "bad flag syntax: -=x\n" + flag_error_usage, 2},
      {{"-help"}, "", flag_error_usage, 2},
      {{"--help"}, "", flag_error_usage, 2},
      {{"-v", "-help"}, "", flag_error_usage, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("args {}", c.args));
    const Outcome outcome = Execute(bin, bin, c.args);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.status, c.status);
  }
}

// A name that does not resolve: one line from the resolver, naming the host,
// on standard output; no banner. "-loop=false" is accepted on the way.
TEST_F(CommandE2eTest, UnresolvableName) {
  const std::vector<std::vector<std::string>> arg_lists = {
      {"no-such-host.invalid"},
      {"-loop=false", "no-such-host.invalid"},
      {"-loop", "--", "no-such-host.invalid"},
  };
  for (const auto& args : arg_lists) {
    SCOPED_TRACE(fmt::format("args {}", args));
    const Outcome outcome = Execute(binary_, binary_, args);
    EXPECT_THAT(outcome.out, StartsWith("lookup no-such-host.invalid: "));
    ASSERT_FALSE(outcome.out.empty());
    EXPECT_EQ(outcome.out.find('\n'), outcome.out.size() - 1) << outcome.out;
    EXPECT_GT(outcome.out.size(), std::string("lookup no-such-host.invalid: \n").size()) << outcome.out;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 1);
  }
}

TEST_F(CommandE2eTest, BannerTitleEndsInOneBlank) {
  if (std::string_view(TEST_SUPPLY_VERSION) != "") GTEST_SKIP() << "built with a version text";
  const Outcome outcome = Execute(binary_, binary_, {"-v"});
  EXPECT_EQ(outcome.out, "Quorvex Supply Test Tool \nCopyright (c) Quorvex. All rights reserved.\n");
  EXPECT_EQ(outcome.status, 0);
}

// The usage line names the program by the last element of the path it was
// invoked by; the option set's own usage line keeps the whole path.
TEST_F(CommandE2eTest, ProgramNameAsInvoked) {
  const std::string dir = binary_.substr(0, binary_.rfind('/'));
  const std::string base = binary_.substr(binary_.rfind('/') + 1);
  struct Case {
    std::string path;
    std::string argv0;
    std::string name;
  };
  const std::string via_parent = dir + "/../" + dir.substr(dir.rfind('/') + 1) + "/" + base;
  const Case cases[] = {
      {dir + "/./" + base, dir + "/./" + base, base},
      {via_parent, via_parent, base},
      {binary_, "test-supply", "test-supply"},
      {binary_, "some/other/name", "name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv0);
    Outcome usage = Execute(c.path, c.argv0, {});
    EXPECT_EQ(usage.err, CommandUsage(c.name));
    EXPECT_EQ(usage.status, 1);

    Outcome flag_error = Execute(c.path, c.argv0, {"-x"});
    EXPECT_EQ(flag_error.err, "flag provided but not defined: -x\n" + SetUsage(c.argv0));
    EXPECT_EQ(flag_error.status, 2);
  }
}

}  // namespace
