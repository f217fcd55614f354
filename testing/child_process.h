// A program run as a child process for end-to-end tests and benchmarks: its
// standard input is /dev/null, its two outputs come back through pipes (or
// are discarded), and its end yields the exit status together with the
// child's own resource usage.
//
// A ChildProcess belongs to the thread that made it. One still running when
// it is destroyed is killed and waited for.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts argv[0] (a path) with the arguments argv; the environment is the
  // test's own. With keep_output false both outputs go to /dev/null.
  explicit ChildProcess(const std::vector<std::string>& argv, bool keep_output = true);
  // Starts the program at path with the arguments argv, argv[0] being the
  // name it is invoked by. Each "NAME=value" of env is added to the test's
  // environment in place of a variable of the same name.
  ChildProcess(const std::string& path, const std::vector<std::string>& argv, const std::vector<std::string>& env,
               bool keep_output = true);
  ~ChildProcess();

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Reads both outputs until done(out) holds, both reach their end, or the
  // time limit passes. Returns whether done(out) held.
  bool ReadUntil(const std::function<bool(const std::string&)>& done, Clock::duration limit);

  // Reads everything, then waits for the end. Returns the exit status, 128 +
  // the signal for a killed child, or -1 when it did not end within the limit
  // (it then keeps running).
  int Finish(Clock::duration limit);

  // Sends signal to a running child.
  void Signal(int signal);

  // Whether the child has not ended yet (reaping it when it has).
  bool Running();

  // The child's resident set now and its peak so far, in KiB, from
  // /proc/<pid>/status; -1 once it has ended or when unknown.
  int64_t ResidentKiB() const;
  int64_t PeakResidentKiB() const;

  // After Finish: the child's resource usage and the wall time from start to end.
  const rusage& usage() const { return usage_; }
  Clock::duration wall() const { return wall_; }

  std::string out, err;

 private:
  int Reap(int options);

  pid_t pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1;
  int status_ = -1;
  rusage usage_{};
  Clock::time_point start_;
  Clock::duration wall_{};
};

}  // namespace testing_support
