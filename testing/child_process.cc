/*
 * Runs a program under posix_spawn with standard input from /dev/null and both outputs either
 * piped back or sent to /dev/null, then collects what it writes and how it ended. The constructor
 * leaves the parent holding only the pipes' read ends. ReadUntil polls both pipes and, through
 * Drain, appends to the public out and err strings, closing each descriptor at its end. Reap is
 * where the child is waited for: it records the exit status, the rusage from wait4 and the wall
 * time since start_, then sets pid_ to -1, after which Running, Signal and the memory readings see
 * no child.
 */
#include "testing/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string_view>

// The process's own environment, which Environment copies for the child.
extern char** environ;

namespace testing_support {

namespace {

// Reads at most one buffer from fd when poll reported data, a hang-up or an error on it. A read of
// zero bytes, or one failing for a reason other than EINTR, closes fd and sets it to -1, which
// skips it on later calls and makes poll ignore it.
void Drain(const pollfd& polled, int& fd, std::string& into) {
  if (fd < 0 || (polled.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
  char buffer[8192];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<size_t>(n));
  } else if (n == 0 || errno != EINTR) {
    close(fd);
    fd = -1;
  }
}

// Finds the line of /proc/<pid>/status that begins with key and a colon and parses the number
// after it; for "VmRSS:   5120 kB" std::stoll skips the blanks, stops at " kB" and gives 5120. No
// child, an unreadable file or a missing key all give -1.
int64_t StatusKiB(pid_t pid, const std::string& key) {
  if (pid <= 0) return -1;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::stoll(line.substr(key.size() + 1));
  }
  return -1;
}

// The test's environment with the "NAME=value" entries of added in place of
// the variables of the same names.
std::vector<std::string> Environment(const std::vector<std::string>& added) {
  // Added entries come first; an inherited entry is kept unless some added entry starts with its
  // "NAME=", so with added {"LANG=C"} an inherited "LANG=en_US.UTF-8" is dropped while
  // "HOME=/root" stays. Inherited entries without '=' are always kept.
  std::vector<std::string> entries = added;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    const size_t equals = entry.find('=');
    const bool replaced = equals != std::string_view::npos &&
                          std::any_of(added.begin(), added.end(), [&](const std::string& a) {
                            return a.starts_with(entry.substr(0, equals + 1));
                          });
    if (!replaced) entries.emplace_back(entry);
  }
  return entries;
}

}  // namespace

// An empty argv gives an empty path, and the delegated constructor returns before spawning, so
// started() is false.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, bool keep_output)
    : ChildProcess(argv.empty() ? "" : argv[0], argv, {}, keep_output) {}

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& argv,
                           const std::vector<std::string>& env, bool keep_output) {
  if (argv.empty()) return;
  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  // O_CLOEXEC keeps the pipes out of the child except through the dup2 actions below, which give
  // descriptors 1 and 2 without the flag. If either pipe cannot be made, nothing is spawned.
  if (keep_output && (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)) return;
  // posix_spawn takes non-const char pointers, so the arguments are copied and the nullptr-ended
  // pointer array points into the copy.
  std::vector<std::string> copy = argv;
  std::vector<char*> pointers;
  for (std::string& arg : copy) pointers.push_back(arg.data());
  pointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (keep_output) {
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  std::vector<std::string> environment = Environment(env);
  std::vector<char*> environment_pointers;
  for (std::string& entry : environment) environment_pointers.push_back(entry.data());
  environment_pointers.push_back(nullptr);

  // start_ is set just before the spawn so wall() covers the child's whole run; a failed spawn
  // leaves pid_ at -1.
  start_ = Clock::now();
  if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, pointers.data(), environment_pointers.data()) != 0) {
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write ends so reads reach end of file once the child's copies close;
  // otherwise ReadUntil would wait out its whole limit.
  if (keep_output) {
    close(out_pipe[1]);
    close(err_pipe[1]);
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
  }
}

// Kills a child not yet reaped and waits for it without WNOHANG, so no zombie is left.
ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Reap(0);
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

// done is checked before every read, so one already true returns true at once. Each round polls
// for the time left in whole milliseconds; once both descriptors are closed the loop gives up, and
// an interrupted poll just starts another round.
bool ChildProcess::ReadUntil(const std::function<bool(const std::string&)>& done, Clock::duration limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  while (!done(out)) {
    if (out_fd_ < 0 && err_fd_ < 0) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
    Drain(fds[0], out_fd_, out);
    Drain(fds[1], err_fd_, err);
  }
  return true;
}

// The predicate never holds, so ReadUntil reads until both outputs end or the limit passes; the
// same deadline bounds the wait, checked every 10 ms. A child already reaped returns its stored
// status; one never started returns -1.
int ChildProcess::Finish(Clock::duration limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  ReadUntil([](const std::string&) { return false; }, limit);
  while (pid_ > 0) {
    if (Reap(WNOHANG) != 0) break;
    if (Clock::now() >= deadline) return -1;
    usleep(10'000);
  }
  return status_;
}

void ChildProcess::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

// Not const: a child that has ended is reaped here, fixing its status and usage.
bool ChildProcess::Running() { return pid_ > 0 && Reap(WNOHANG) == 0; }

int64_t ChildProcess::ResidentKiB() const { return StatusKiB(pid_, "VmRSS"); }
int64_t ChildProcess::PeakResidentKiB() const { return StatusKiB(pid_, "VmHWM"); }

// With WNOHANG wait4 returns 0 while the child runs, and no state changes. Otherwise the end is
// recorded: exit(3) gives 3, death by signal 9 gives 137, a failing wait4 gives -1.
int ChildProcess::Reap(int options) {
  int status = 0;
  pid_t got = wait4(pid_, &status, options, &usage_);
  if (got == 0) return 0;
  wall_ = Clock::now() - start_;
  status_ = got < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  pid_ = -1;
  return 1;
}

}  // namespace testing_support
