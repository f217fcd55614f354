/*
 * Runs snmpsimd as a child process serving one recording, for tests that need a real agent.
 * StartWithOptions writes the recording into a fresh temporary directory, spawns snmpsimd on
 * address:161 with its output logged there, and probes it until any answer comes, the child exits,
 * or the start limit passes; each failure returns null with the reason, and the log's tail where
 * there is one, in *error. The returned agent owns both the process and the directory: Stop sends
 * SIGTERM and then SIGKILL after the stop limit, and the destructor stops the process and removes
 * the directory.
 */
#include "testing/snmpsim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "testing/paths.h"

// The current environment, passed on to posix_spawnp so that snmpsimd sees the same PATH and
// settings.
extern char** environ;

namespace testing_support {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// snmpsimd indexes its recording before it answers; several starting at once on a
// busy machine can take many seconds.
constexpr auto kStartLimit = std::chrono::seconds(60);
constexpr auto kStopLimit = std::chrono::seconds(5);

// An SNMPv2c GetRequest for sysDescr.0 to the community "public", request
// id 1: any answer at all shows that the agent is serving.
constexpr unsigned char kProbe[] = {
    0x30, 0x26,                                            // message
    0x02, 0x01, 0x01,                                      // version 2c
    0x04, 0x06, 'p', 'u', 'b', 'l', 'i', 'c',              // community
    0xa0, 0x19,                                            // GetRequest
    0x02, 0x01, 0x01,                                      // request id
    0x02, 0x01, 0x00,                                      // error status
    0x02, 0x01, 0x00,                                      // error index
    0x30, 0x0e, 0x30, 0x0c,                                // varbinds
    0x06, 0x08, 0x2b, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00,  // sysDescr.0
    0x05, 0x00,                                            // Null
};

bool WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

std::string ReadLog(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string log = text.str();
  // Keeps only the last 2000 characters, marked with a leading "...", so that an error message
  // stays readable.
  if (log.size() > 2000) log = "..." + log.substr(log.size() - 2000);
  return log;
}

// Sends the probe to address:161 once and waits up to `wait` for any answer.
bool Answers(const std::string& address, std::chrono::milliseconds wait) {
  // Any colon marks an IPv6 literal; every other address is parsed as IPv4.
  bool v6 = address.find(':') != std::string::npos;
  int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool answered = false;
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (v6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(161);
    if (inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr) != 1) {
      close(fd);
      return false;
    }
    length = sizeof(*in6);
  } else {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(161);
    if (inet_pton(AF_INET, address.c_str(), &in4->sin_addr) != 1) {
      close(fd);
      return false;
    }
    length = sizeof(*in4);
  }
  // Connecting the UDP socket means recv only takes datagrams from the agent's address and port.
  // One probe is sent, and any datagram at all counts as an answer.
  if (connect(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0 &&
      send(fd, kProbe, sizeof(kProbe), 0) == static_cast<ssize_t>(sizeof(kProbe))) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) == 1 && (p.revents & POLLIN)) {
      char buffer[2048];
      answered = recv(fd, buffer, sizeof(buffer), 0) > 0;
    }
  }
  close(fd);
  return answered;
}

}  // namespace

std::string RecordingsDir() {
  std::error_code ec;
  // Found relative to the source directory; an empty result means the recordings are not present.
  fs::path dir = fs::weakly_canonical(fs::path(SourceDir()) / ".." / "shared" / "recordings", ec);
  if (ec || !fs::is_directory(dir, ec)) return "";
  return dir.string();
}

std::unique_ptr<SnmpsimAgent> StartOneAtATime(
    const std::function<std::unique_ptr<SnmpsimAgent>(std::string* error)>& start, std::string* error) {
  // An exclusive flock on a lock file shared by every test process means only one snmpsimd starts
  // at a time, whichever process asks. If the file cannot be opened, the starts simply run without
  // the lock.
  int lock = open("/tmp/test-supply-snmpsim-start.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock >= 0) flock(lock, LOCK_EX);
  std::unique_ptr<SnmpsimAgent> agent;
  // Up to three attempts; *error keeps the message of the last one that failed.
  for (int attempt = 0; attempt < 3 && agent == nullptr; ++attempt) agent = start(error);
  // Closing the descriptor drops the lock, letting the next waiting process start its agent.
  if (lock >= 0) close(lock);  // releases the lock
  return agent;
}

std::unique_ptr<SnmpsimAgent> SnmpsimAgent::Start(const std::string& address, const std::string& snmprec_path,
                                                  std::string* error) {
  std::ifstream in(snmprec_path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + snmprec_path;
    return nullptr;
  }
  std::stringstream text;
  text << in.rdbuf();
  return StartWithText(address, text.str(), error);
}

std::unique_ptr<SnmpsimAgent> SnmpsimAgent::StartWithText(const std::string& address,
                                                          const std::string& snmprec_text, std::string* error) {
  return StartWithOptions(address, snmprec_text, {}, error);
}

std::unique_ptr<SnmpsimAgent> SnmpsimAgent::StartWithOptions(const std::string& address,
                                                             const std::string& snmprec_text,
                                                             const std::vector<std::string>& options,
                                                             std::string* error) {
  char templ[] = "/tmp/snmpsim-XXXXXX";
  if (mkdtemp(templ) == nullptr) {
    *error = std::string("mkdtemp: ") + std::strerror(errno);
    return nullptr;
  }
  // From here on, any early return destroys the agent, whose destructor removes the temporary
  // directory.
  std::unique_ptr<SnmpsimAgent> agent(new SnmpsimAgent(address, templ));
  const fs::path dir = agent->dir_;
  const fs::path data = dir / "data";
  const fs::path cache = dir / "cache";
  const fs::path log = dir / "log";

  // The agent runs as nobody: it must reach the data and own its cache.
  std::error_code ec;
  fs::create_directory(data, ec);
  if (!ec) fs::create_directory(cache, ec);
  if (ec) {
    *error = "cannot create the agent's folders: " + ec.message();
    return nullptr;
  }
  // mkdtemp creates the directory readable only by its owner; these modes let snmpsimd read the
  // data when it runs as another user.
  chmod(dir.c_str(), 0755);
  chmod(data.c_str(), 0755);
  if (!WriteFile(data / "public.snmprec", snmprec_text)) {
    *error = "cannot write the recording";
    return nullptr;
  }
  chmod((data / "public.snmprec").c_str(), 0644);

  // These strings must stay alive until the spawn, because argv below points into them.
  std::vector<std::string> args = {
      "snmpsimd",
      "--data-dir=" + data.string(),
      "--cache-dir=" + cache.string(),
      address.find(':') != std::string::npos ? "--agent-udpv6-endpoint=[" + address + "]:161"
                                             : "--agent-udpv4-endpoint=" + address + ":161",
      "--logging-method=null",
  };
  args.insert(args.end(), options.begin(), options.end());
  // Only when run as root does snmpsimd switch to nobody:nogroup; the cache directory is handed to
  // that user first so the agent can write its index there.
  if (geteuid() == 0) {
    const passwd* user = getpwnam("nobody");
    const group* grp = getgrnam("nogroup");
    if (user == nullptr || grp == nullptr) {
      *error = "no user nobody or group nogroup to run snmpsimd as";
      return nullptr;
    }
    if (chown(cache.c_str(), user->pw_uid, grp->gr_gid) != 0) {
      *error = std::string("chown: ") + std::strerror(errno);
      return nullptr;
    }
    args.push_back("--process-user=nobody");
    args.push_back("--process-group=nogroup");
  }
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // stdout goes to the log file and stderr is duplicated onto it, so ReadLog shows both in error
  // messages.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, "snmpsimd", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    *error = std::string("cannot start snmpsimd: ") + std::strerror(spawned);
    return nullptr;
  }
  agent->pid_ = pid;

  const auto deadline = Clock::now() + kStartLimit;
  // Each pass first checks whether the child has exited, then waits up to 200 ms for an answer to
  // one probe.
  while (Clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // The child has already been reaped, so clearing pid_ stops the destructor from signalling a
      // process that no longer exists.
      agent->pid_ = -1;
      *error = "snmpsimd on " + address + " ended before answering (status " + std::to_string(status) +
               "): " + ReadLog(log);
      return nullptr;
    }
    if (Answers(address, std::chrono::milliseconds(200))) return agent;
  }
  *error = "snmpsimd on " + address + " did not answer within " + std::to_string(kStartLimit.count()) + " s: " + ReadLog(log);
  return nullptr;
}

SnmpsimAgent::~SnmpsimAgent() {
  Stop();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void SnmpsimAgent::Stop() {
  // Does nothing when there is no child; calling it again after a stop is harmless because pid_ is
  // reset at the end.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + kStopLimit;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid_, &status, WNOHANG);
    // A negative result means there is no such child left to wait for, such as one already reaped.
    if (done == pid_ || done < 0) break;
    if (Clock::now() >= deadline) {
      // After the stop limit the child is killed, and a blocking wait then reaps it so it does not
      // remain a zombie.
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
}

}  // namespace testing_support
