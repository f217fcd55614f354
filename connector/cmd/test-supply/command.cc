/*
 * Holds the start-up steps of the supply test tool: option registration, usage and banner text,
 * host resolution through getaddrinfo, and output helpers that write straight to descriptor 1.
 * Start runs once the flag set has parsed. It answers -v and -h, requires one host argument and
 * resolves it, then returns either an exit status or a HandOver with the first address, community
 * "public" and a 10 second timeout. WriteOutOrExit flushes std::cout before its own write, so
 * stream output and direct output keep their order.
 */
#include "connector/cmd/test-supply/command.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <fmt/format.h>

namespace command {

namespace {

// The text form of one resolved address; a link-local IPv6 address keeps its
// zone, without which it cannot be reached.
std::string AddressText(const sockaddr* address) {
  // INET6_ADDRSTRLEN is the larger of the two text sizes, so the same buffer serves IPv4. A failed
  // conversion gives an empty text, which LookupHost drops.
  char text[INET6_ADDRSTRLEN] = "";
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) == nullptr) return "";
    return text;
  }
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
  if (inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text) == nullptr) return "";
  std::string result = text;
  // The scope id names the interface. For example, fe80::1 on interface index 3 becomes "fe80::1%"
  // plus that interface's name, or "fe80::1%3" when the index has no name.
  if (v6->sin6_scope_id != 0) {
    char zone[IF_NAMESIZE] = "";
    result += '%';
    result += if_indextoname(v6->sin6_scope_id, zone) != nullptr ? std::string(zone)
                                                                  : std::to_string(v6->sin6_scope_id);
  }
  return result;
}

}  // namespace

Options RegisterOptions(flags::FlagSet& set) {
  Options options;
  options.help = set.Bool("h", false, "show usage");
  options.version = set.Bool("v", false, "show version");
  options.loop = set.Bool("loop", false, "5s loop check for a hour");
  return options;
}

std::string_view ProgramName(std::string_view invoked) {
  // "some/other/name" gives "name", and a name without a slash is returned whole.
  if (size_t slash = invoked.rfind('/'); slash != std::string_view::npos) invoked.remove_prefix(slash + 1);
  return invoked;
}

void PrintUsage(std::ostream& out, const flags::FlagSet& set) {
  out << "Usage: " << ProgramName(set.Program()) << " [options] hostname\n";
  out << "Options:\n";
  set.PrintDefaults(out);
  out.flush();
}

void PrintBanner(std::ostream& out, std::string_view version) {
  out << "Quorvex Supply Test Tool " << version << "\n";
  out << "Copyright (c) Quorvex. All rights reserved.\n";
  out.flush();
}

result::Result<std::vector<std::string>> LookupHost(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;  // one entry per address, not one per socket type
  addrinfo* list = nullptr;
  // errno is cleared so that EAI_SYSTEM with errno still 0 falls back to gai_strerror instead of a
  // stale reason.
  errno = 0;
  const int status = getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (status != 0) {
    const std::string reason = status == EAI_SYSTEM && errno != 0 ? std::strerror(errno) : gai_strerror(status);
    return result::Error(fmt::format("lookup {}: {}", host, reason));
  }
  std::vector<std::string> addresses;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    // Entries of other families are skipped, and so are addresses that cannot be written as text.
    if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
    if (std::string text = AddressText(entry->ai_addr); !text.empty()) addresses.push_back(std::move(text));
  }
  // The list is freed only after every address has been copied into its own string.
  freeaddrinfo(list);
  // A name that resolves to nothing usable fails as though it did not exist.
  if (addresses.empty()) return result::Error(fmt::format("lookup {}: no such host", host));
  return addresses;
}

std::string WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      // An interrupted write is retried. A short write moves text forward by what was written, and
      // the loop goes on with the rest.
      if (errno == EINTR) continue;
      return std::strerror(errno);
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
  return "";
}

void WriteOutOrExit(std::string_view text) {
  // Whatever the stream still holds goes first, to keep the order of lines.
  std::cout.flush();
  const std::string failure = WriteAll(STDOUT_FILENO, text);
  if (failure.empty()) return;
  std::cerr << "Error writing to standard output: " << failure << "\n";
  std::cerr.flush();
  // std::_Exit runs no atexit handlers and flushes no streams, so everything pending is flushed
  // here first.
  std::fflush(nullptr);
  std::_Exit(1);
}

void GuardClosedStandardOutput() {
  // F_GETFD fails with EBADF only when descriptor 1 is closed; an open descriptor is left alone.
  if (fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF) return;
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // open takes the lowest free number, so with 0 open and 1 closed it already lands on 1 and
  // nothing more is needed.
  if (fd < 0 || fd == STDOUT_FILENO) return;
  // dup2 puts the read-only /dev/null on 1 without close-on-exec, and the extra descriptor is then
  // closed.
  dup2(fd, STDOUT_FILENO);
  close(fd);
}

std::variant<int, HandOver> Start(const Options& options, const flags::FlagSet& set, std::string_view version,
                                  std::ostream& out, std::ostream& err, const Lookup& lookup) {
  // -v is checked before -h, so "-h -v" prints the banner alone with status 0.
  if (*options.version) {
    PrintBanner(out, version);
    return 0;
  }
  if (*options.help) {
    PrintUsage(err, set);
    return 0;
  }
  // Zero arguments, or more than one positional argument, print the usage to err with status 1.
  if (set.Args().size() != 1) {
    PrintUsage(err, set);
    return 1;
  }
  auto addresses = lookup(set.Args().front());
  // A lookup that succeeds but gives no addresses becomes the same "no such host" error LookupHost
  // gives.
  if (addresses && addresses->empty()) {
    addresses = result::Error(fmt::format("lookup {}: no such host", set.Args().front()));
  }
  if (!addresses) {
    // The resolution error goes to out, not err, with status 1 and no banner.
    out << addresses.error().message() << "\n";
    out.flush();
    return 1;
  }
  // The banner appears only once the host has resolved.
  PrintBanner(out, version);
  HandOver hand_over;
  hand_over.conn.DeviceIP = addresses->front();
  hand_over.conn.Community = "public";
  hand_over.conn.Timeout = std::chrono::seconds(10);
  hand_over.loop = *options.loop;
  return hand_over;
}

}  // namespace command
