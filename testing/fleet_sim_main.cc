// fleet-sim: serves recorded printers on a range of loopback addresses until
// SIGTERM or SIGINT, for measuring the fleet service against many devices.
//
//   fleet-sim -base 127.1.0.1 -count 5000 -recording A.snmprec,B.snmprec
//             [-delay-ms N] [-jitter-ms N] [-loss P] [-silent N] [-port P]
//             [-community C] [-seed N] [-stats FILE]
//
// Recordings go round-robin to consecutive addresses; the last -silent
// addresses of the range answer nothing. One line on standard output says
// the fleet is ready. SIGUSR1 marks the start of a measurement: from then on
// the most requests outstanding at each address are counted afresh as well,
// and a line "fleet-sim: marked" says so.
// On exit the request statistics go to standard error, or as JSON to the
// -stats file: the counts by kind and fate, per address (with the most
// requests it had outstanding at once, over the run and since the last mark),
// the most outstanding in all at once, and the requests per second since the
// start, whose first second began at per_second_start_unix_ms.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/fleet_simulator.h"
#include "utils/flags/flags.h"

namespace {

using testing_support::FleetConfig;
using testing_support::FleetSimulator;
using testing_support::FleetStats;
using testing_support::SnmprecAgent;

// Floating-point text goes through std::stod, whose exceptions for bad or out-of-range text become
// false; integers go through from_chars. Either way the whole text must be used, so "0.5x" fails.
// For a signed type such as int64_t a leading "-" parses, which is why main checks delay and
// jitter for negatives.
template <typename T>
bool ParseNumber(const std::string& text, T* value) {
  if (text.empty()) return false;
  if constexpr (std::is_floating_point_v<T>) {
    try {
      size_t used = 0;
      *value = static_cast<T>(std::stod(text, &used));
      return used == text.size();
    } catch (...) {
      return false;
    }
  } else {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size();
  }
}

// Empty pieces are dropped, so "a,,b," gives {"a", "b"} and an empty text gives no parts, which
// main reports as naming no file.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!part.empty()) parts.push_back(part);
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

std::string AddressText(uint32_t host_order) {
  in_addr address{htonl(host_order)};
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &address, text, sizeof(text));
  return text;
}

void PrintStats(const FleetStats& stats, std::ostream& out) {
  out << "requests " << stats.requests << ": get " << stats.get << ", getnext " << stats.get_next << ", getbulk "
      << stats.get_bulk << ", undecoded " << stats.undecoded << "\n"
      << "answered " << stats.answered << ", refused " << stats.refused << ", lost " << stats.lost << ", silent "
      << stats.silenced << ", send failures " << stats.send_failures << "\n";
  // Least starts at UINT64_MAX so that the first address sets it; the range line below is skipped
  // when there are no addresses, so that starting value is never printed.
  uint64_t least = UINT64_MAX, most = 0, outstanding = 0, since_mark = 0;
  for (const auto& address : stats.per_address) {
    least = std::min(least, address.total());
    most = std::max(most, address.total());
    outstanding = std::max(outstanding, address.max_outstanding);
    since_mark = std::max(since_mark, address.max_outstanding_since_mark);
  }
  if (!stats.per_address.empty()) out << "requests per address: " << least << " to " << most << "\n";
  out << "most requests outstanding at one address: " << outstanding;
  // The since-the-mark figures appear only once SIGUSR1 has set stats.marked.
  if (stats.marked) out << ", since the mark " << since_mark;
  out << "\nmost requests outstanding in all: " << stats.max_outstanding;
  if (stats.marked) out << ", since the mark " << stats.max_outstanding_since_mark;
  out << "\n";
  out << "requests per second since the start:\n";
  // Each index is a whole second counted from stats.start, listed with the requests received in
  // it.
  for (size_t second = 0; second < stats.per_second.size(); ++second) {
    out << "  " << second << "\t" << stats.per_second[second] << "\n";
  }
}

// Entry i of per_address is named from config.devices[i], which relies on the tally having one
// entry per device in the same order.
nlohmann::json StatsJson(const FleetStats& stats, const FleetConfig& config) {
  nlohmann::json per_address = nlohmann::json::array();
  uint64_t outstanding = 0, since_mark = 0;
  for (size_t i = 0; i < stats.per_address.size(); ++i) {
    const auto& counts = stats.per_address[i];
    per_address.push_back({{"address", config.devices[i].address},
                           {"get", counts.get},
                           {"getnext", counts.get_next},
                           {"getbulk", counts.get_bulk},
                           {"other", counts.other},
                           {"max_outstanding", counts.max_outstanding},
                           {"max_outstanding_since_mark", counts.max_outstanding_since_mark}});
    outstanding = std::max(outstanding, counts.max_outstanding);
    since_mark = std::max(since_mark, counts.max_outstanding_since_mark);
  }
  // Milliseconds since the Unix epoch; marked_unix_ms is JSON null when no mark was ever made.
  const auto unix_ms = [](std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  };
  return {{"requests", stats.requests},
          {"get", stats.get},
          {"getnext", stats.get_next},
          {"getbulk", stats.get_bulk},
          {"undecoded", stats.undecoded},
          {"answered", stats.answered},
          {"refused", stats.refused},
          {"lost", stats.lost},
          {"silent", stats.silenced},
          {"send_failures", stats.send_failures},
          {"max_outstanding_at_one_address", outstanding},
          {"max_outstanding_at_one_address_since_mark", since_mark},
          {"max_outstanding", stats.max_outstanding},
          {"max_outstanding_since_mark", stats.max_outstanding_since_mark},
          {"marked_unix_ms", stats.marked ? nlohmann::json(unix_ms(*stats.marked)) : nlohmann::json()},
          {"per_second_start_unix_ms", unix_ms(stats.start)},
          {"per_second", stats.per_second},
          {"per_address", per_address}};
}

}  // namespace

int main(int argc, char** argv) {
  flags::FlagSet set("fleet-sim");
  std::string* base = set.String("base", "127.1.0.1", "first `address` of the range (loopback only)");
  std::string* count_text = set.String("count", "1", "number of consecutive addresses");
  std::string* recordings = set.String("recording", "", "comma-separated .snmprec files, assigned round-robin");
  std::string* delay_text = set.String("delay-ms", "0", "fixed answer delay in milliseconds");
  std::string* jitter_text = set.String("jitter-ms", "0", "uniform extra delay of up to this many milliseconds");
  std::string* loss_text = set.String("loss", "0", "probability of dropping a request unanswered");
  std::string* silent_text = set.String("silent", "0", "number of addresses, at the end of the range, that never answer");
  std::string* port_text = set.String("port", "161", "UDP port");
  std::string* community = set.String("community", "public", "community answered");
  std::string* seed_text = set.String("seed", "1", "seed of the loss and jitter draws");
  std::string* stats_path = set.String("stats", "", "write the request statistics as JSON to this `file`");
  set.ParseOrExit(std::vector<std::string>(argv + 1, argv + argc), std::cerr);

  uint32_t count = 0, silent = 0;
  uint16_t port = 0;
  int64_t delay_ms = 0, jitter_ms = 0;
  uint64_t seed = 0;
  double loss = 0;
  in_addr first{};
  // Returns exit code 2, so each "return fail(...)" ends main with that code.
  auto fail = [](const std::string& message) {
    std::cerr << "fleet-sim: " << message << "\n";
    return 2;
  };
  if (inet_pton(AF_INET, base->c_str(), &first) != 1) return fail("-base is not an IPv4 address: " + *base);
  if (!ParseNumber(*count_text, &count) || count == 0) return fail("-count must be a positive number");
  // Silent may equal count, in which case no address answers.
  if (!ParseNumber(*silent_text, &silent) || silent > count) return fail("-silent must be a number up to -count");
  if (!ParseNumber(*port_text, &port) || port == 0) return fail("-port must be a port number");
  if (!ParseNumber(*delay_text, &delay_ms) || delay_ms < 0) return fail("-delay-ms must be a number of milliseconds");
  if (!ParseNumber(*jitter_text, &jitter_ms) || jitter_ms < 0) {
    return fail("-jitter-ms must be a number of milliseconds");
  }
  if (!ParseNumber(*loss_text, &loss) || loss < 0 || loss > 1) return fail("-loss must be between 0 and 1");
  if (!ParseNumber(*seed_text, &seed)) return fail("-seed must be a number");
  const uint32_t start = ntohl(first.s_addr);
  // The whole range stays on loopback: nothing is ever served beyond it.
  if ((start >> 24) != 127 || ((start + (count - 1)) >> 24) != 127 || start + (count - 1) < start) {
    return fail("the address range must lie within 127.0.0.0/8");
  }

  // Each recording is loaded once and shared by every device it is given to.
  std::vector<std::shared_ptr<const SnmprecAgent>> agents;
  for (const std::string& path : SplitCommas(*recordings)) {
    std::string error;
    auto agent = SnmprecAgent::Load(path, &error);
    if (agent == nullptr) return fail(error);
    agents.push_back(std::move(agent));
  }
  if (agents.empty()) return fail("-recording names no file");

  FleetConfig config;
  config.port = port;
  config.community = *community;
  config.seed = seed;
  config.devices.reserve(count);
  // Device i gets recording i % n, so two recordings alternate A, B, A, B. With count 5000 and
  // silent 100, indices 4900 to 4999 are silent; with silent 0 none are.
  for (uint32_t i = 0; i < count; ++i) {
    testing_support::AnswerBehaviour behaviour;
    behaviour.delay = std::chrono::milliseconds(delay_ms);
    behaviour.jitter = std::chrono::milliseconds(jitter_ms);
    behaviour.loss = loss;
    behaviour.silent = i >= count - silent;
    config.devices.push_back({AddressText(start + i), agents[i % agents.size()], behaviour});
  }

  // The signals are taken by sigwait below; the serving thread inherits the
  // mask and never sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  // This must come before FleetSimulator::Start creates the serving thread, so that the thread
  // inherits the blocked mask.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  const auto began = std::chrono::steady_clock::now();
  std::string error;
  std::unique_ptr<FleetSimulator> sim = FleetSimulator::Start(config, &error);
  if (sim == nullptr) return fail(error);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  // Notes already end with a newline, e.g. when Start raised the open-file limit.
  if (!sim->Notes().empty()) std::cerr << "fleet-sim: " << sim->Notes();
  // std::endl flushes, so a script reading a pipe sees the ready line at once.
  std::cout << "fleet-sim: ready: " << count << " addresses " << config.devices.front().address << " to "
            << config.devices.back().address << " port " << port << ", " << agents.size() << " recordings, started in "
            << took.count() << " ms" << std::endl;

  // Starts as SIGUSR1 only to enter the loop; any SIGINT or SIGTERM, or a failing sigwait, ends
  // it.
  for (int signal_number = SIGUSR1; signal_number == SIGUSR1;) {
    if (sigwait(&signals, &signal_number) != 0) break;
    if (signal_number == SIGUSR1) {
      sim->Mark();
      std::cout << "fleet-sim: marked" << std::endl;
    }
  }
  // Stop first, so the final drain of queued requests is in the statistics; reset then closes the
  // sockets.
  sim->Stop();
  FleetStats stats = sim->Stats();
  sim.reset();

  if (stats_path->empty()) {
    PrintStats(stats, std::cerr);
    return 0;
  }
  std::ofstream out(*stats_path);
  out << StatsJson(stats, config).dump() << "\n";
  // Checked after writing, so both a file that will not open and a failed write give exit code 2.
  if (!out) return fail("cannot write " + *stats_path);
  return 0;
}
