// fleet-sim-load: a load generator for measuring fleet-sim. Keeps -window
// requests outstanding from one socket, each answer sending the next request
// to the next address of the range, for -seconds; prints the answers per
// second. Loopback only.
//
//   fleet-sim-load -base 127.1.0.1 -count 5000 [-seconds 10] [-window 64]
//                  [-pdu get|getnext|getbulk] [-oid OID] [-repetitions N] [-source ADDRESS]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "testing/snmp_ber.h"
#include "utils/flags/flags.h"

namespace {

// Accepts only text that is wholly a decimal number fitting in uint32_t: empty text, a sign,
// trailing characters such as the "x" of "12x", and values past 4294967295 all return false.
bool ParseNumber(const std::string& text, uint32_t* value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace testing_support;
  flags::FlagSet set("fleet-sim-load");
  std::string* base = set.String("base", "127.1.0.1", "first `address` of the range (loopback only)");
  std::string* count_text = set.String("count", "1", "number of consecutive addresses");
  std::string* seconds_text = set.String("seconds", "10", "length of the run");
  std::string* window_text = set.String("window", "64", "requests outstanding at once");
  std::string* pdu = set.String("pdu", "get", "get, getnext or getbulk");
  std::string* oid = set.String("oid", ".1.3.6.1.2.1.1.1.0", "OID asked for");
  std::string* source = set.String("source", "127.1.255.2", "loopback `address` the requests come from");
  std::string* repetitions_text = set.String("repetitions", "10", "max-repetitions of a getbulk");
  set.ParseOrExit(std::vector<std::string>(argv + 1, argv + argc), std::cerr);

  in_addr first{};
  uint32_t count = 0, seconds = 0, window = 0, repetitions = 0;
  // Count and window must be positive, but seconds and repetitions may be zero; with -seconds 0
  // the loop below never runs and the result is zero answers.
  if (inet_pton(AF_INET, base->c_str(), &first) != 1 || !ParseNumber(*count_text, &count) || count == 0 ||
      !ParseNumber(*seconds_text, &seconds) || !ParseNumber(*window_text, &window) || window == 0 ||
      !ParseNumber(*repetitions_text, &repetitions)) {
    std::cerr << "fleet-sim-load: bad arguments\n";
    return 2;
  }
  const uint32_t start = ntohl(first.s_addr);
  if ((start >> 24) != 127 || ((start + count - 1) >> 24) != 127) {
    std::cerr << "fleet-sim-load: the address range must lie within 127.0.0.0/8\n";
    return 2;
  }
  // Any -pdu text other than getnext or getbulk falls back to a get.
  uint8_t type = *pdu == "getnext" ? kPduGetNext : *pdu == "getbulk" ? kPduGetBulk : kPduGet;
  // One binding with a Null value, the request's only OID.
  const std::vector<snmp::SnmpVariable> names = {{*oid, snmp::kNull, std::monostate{}}};
  // Version field 1 is SNMPv2c, the version in which the simulator accepts a getbulk; it refuses a
  // getbulk sent as version 0.
  const int version = 1;

  // Non-blocking, so recv below returns at once when nothing is queued and the loop falls through
  // to poll.
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  // Port 0 in local lets the kernel pick the source port, while the address is held to loopback
  // like the targets.
  if (inet_pton(AF_INET, source->c_str(), &local.sin_addr) != 1 || (ntohl(local.sin_addr.s_addr) >> 24) != 127 ||
      bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
    std::cerr << "fleet-sim-load: cannot send from " << *source << "\n";
    return 2;
  }

  uint32_t next_address = 0;
  int64_t next_id = 1;
  // Sends to the addresses in turn, wrapping after count, e.g. with count 3: start, start+1,
  // start+2, start, and so on. Request ids rise from 1, but answers are never matched to them.
  auto send_one = [&] {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(161);
    peer.sin_addr.s_addr = htonl(start + next_address);
    next_address = (next_address + 1) % count;
    std::string bytes = EncodeSnmpMessage(version, "public", type, next_id++, 0,
                                          type == kPduGetBulk ? static_cast<int>(repetitions) : 0, names);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&peer), sizeof(peer));
  };

  const auto began = std::chrono::steady_clock::now();
  const auto end = began + std::chrono::seconds(seconds);
  uint64_t answers = 0, bytes_in = 0, stalls = 0;
  // Primes the window: from here on each answer received sends exactly one new request.
  for (uint32_t i = 0; i < window; ++i) send_one();
  char buffer[65536];
  while (std::chrono::steady_clock::now() < end) {
    // Every datagram received counts as an answer, whatever it holds.
    ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n > 0) {
      ++answers;
      bytes_in += static_cast<uint64_t>(n);
      send_one();
      continue;
    }
    pollfd fds{fd, POLLIN, 0};
    // A 200 ms silence counts as a stall and sends a whole window more; if poll reports data, the
    // loop returns to recv.
    if (poll(&fds, 1, 200) == 0) {
      // Requests or answers were lost: fill the window again.
      ++stalls;
      for (uint32_t i = 0; i < window; ++i) send_one();
    }
  }
  // Measured to the real end, which can pass -seconds by up to one poll wait; e.g. 500000 answers
  // in 10.0 s print 50000 per second.
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  // The bytes figure is the integer mean answer size, printed as 0 when nothing was answered so
  // there is no division by zero.
  std::cout << "answers " << answers << " in " << elapsed << " s: " << static_cast<uint64_t>(answers / elapsed)
            << " per second, " << (answers ? bytes_in / answers : 0) << " bytes each, " << stalls << " stalls\n";
  close(fd);
  return 0;
}
