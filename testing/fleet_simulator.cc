/*
 * Serves SNMP get, getnext and getbulk requests from recorded objects on many loopback UDP
 * sockets, all from one serving thread. SnmprecAgent keeps a recording sorted by numeric OID with
 * each binding encoded in advance, and builds every answer to fit a maximum datagram size.
 * FleetSimulator::Start binds one socket per device and registers it with epoll under its index,
 * alongside an eventfd tagged UINT64_MAX; Serve then reads requests, applies the device's
 * behaviour (silence, loss, delay and jitter), and sends each answer at once or puts it in a heap
 * ordered by due time. FleetTally counts each request's kind, its fate and the answers
 * outstanding, always under mu_, so Stats and Mark can be called from another thread. Stop writes
 * the eventfd, and the thread then drains queued datagrams and sends the answers already due
 * before it returns.
 */
#include "testing/fleet_simulator.h"

#include <arpa/inet.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "testing/snmp_ber.h"
#include "testing/snmprec.h"

namespace testing_support {

namespace {

// Compares arc by arc as numbers, so 1.3.6.1.2 sorts before 1.3.6.1.10, and a name sorts before
// any name it is a prefix of.
bool ArcsLess(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// Empty pieces between dots are skipped, so ".1.3.6" and "1..3.6" both give {1, 3, 6}.
std::vector<uint32_t> ArcsOf(const std::string& oid) {
  std::vector<uint32_t> arcs;
  uint64_t arc = 0;
  bool any = false;
  for (char c : oid) {
    if (c == '.') {
      if (any) arcs.push_back(static_cast<uint32_t>(arc));
      arc = 0;
      any = false;
    } else {
      arc = arc * 10 + static_cast<uint64_t>(c - '0');
      any = true;
    }
  }
  if (any) arcs.push_back(static_cast<uint32_t>(arc));
  return arcs;
}

// A binding of the OID with a value that has no content: Null or an
// exception value.
std::string EmptyBinding(const std::vector<uint32_t>& arcs, uint8_t type) {
  return BerTlv(kBerSequence, BerTlv(snmp::kObjectIdentifier, BerOidContent(arcs)) + BerTlv(type, ""));
}

// A bound on everything of an answer but its bindings: the message, version,
// community, PDU, request id, error status and index and the bindings'
// sequence, each with the longest header a datagram needs.
size_t Overhead(std::string_view community) { return 40 + community.size(); }

}  // namespace

// The map sorts the objects by arcs and keeps the last object given for a duplicate name; names_
// and bindings_ come out parallel and sorted, so an index found in one picks its binding from the
// other.
SnmprecAgent::SnmprecAgent(const std::vector<snmp::SnmpVariable>& objects) {
  std::map<std::vector<uint32_t>, std::string> ordered;
  for (const snmp::SnmpVariable& object : objects) ordered[ArcsOf(object.name)] = BerBinding(object);
  names_.reserve(ordered.size());
  bindings_.reserve(ordered.size());
  for (auto& [arcs, binding] : ordered) {
    names_.push_back(arcs);
    bindings_.push_back(std::move(binding));
  }
}

// Returns null with *error set only when the file cannot be read.
std::shared_ptr<const SnmprecAgent> SnmprecAgent::Load(const std::string& path, std::string* error) {
  std::string text;
  if (!ReadSnmprecFile(path, &text)) {
    *error = "cannot read " + path;
    return nullptr;
  }
  return std::make_shared<const SnmprecAgent>(ParseSnmprec(text));
}

// Gives the index of the first name strictly after arcs, i.e. the getnext successor, or
// names_.size() when there is none. E.g. with names 1.1, 1.2, 1.3: arcs 1.2 and arcs 1.2.5 both
// give 2, and 1.3 gives 3.
size_t SnmprecAgent::After(const std::vector<uint32_t>& arcs) const {
  return static_cast<size_t>(std::upper_bound(names_.begin(), names_.end(), arcs, ArcsLess) - names_.begin());
}

// nullopt means no answer: an undecodable request, an unknown version, a wrong community, a
// version-0 getbulk, or even a tooBig that does not fit. pdu_type stays 0 only when decoding
// failed, which lets the caller tell undecoded requests from refused ones.
std::optional<std::string> SnmprecAgent::Answer(std::string_view datagram, std::string_view community,
                                                 size_t max_datagram, uint8_t* pdu_type) const {
  *pdu_type = 0;
  std::vector<std::vector<uint32_t>> arcs;
  std::optional<SnmpRequest> request = DecodeSnmpRequest(datagram, &arcs);
  // Version 0 is SNMPv1 and version 1 is SNMPv2c; nothing else is answered.
  if (!request || (request->version != 0 && request->version != 1)) return std::nullopt;
  *pdu_type = request->pdu_type;
  if (request->community != community) return std::nullopt;
  const bool v1 = request->version == 0;
  if (v1 && request->pdu_type == kPduGetBulk) return std::nullopt;

  auto message = [&](int64_t error_status, int64_t error_index, std::string_view bindings) {
    return EncodeSnmpMessageBindings(request->version, request->community, kPduResponse, request->request_id,
                                     error_status, error_index, bindings);
  };
  // The request's own bindings, as an SNMPv1 error answer carries them.
  auto echoed = [&] {
    std::string bindings;
    for (const auto& name : arcs) bindings += EmptyBinding(name, snmp::kNull);
    return bindings;
  };
  // Takes a complete answer and falls back to tooBig only when it exceeds max_datagram.
  auto fitting = [&](std::string answer) -> std::optional<std::string> {
    if (answer.size() <= max_datagram) return answer;
    // SNMPv2c answers tooBig without bindings; SNMPv1 with the request's.
    answer = message(kErrorStatusTooBig, 0, v1 ? echoed() : "");
    if (answer.size() <= max_datagram) return answer;
    return std::nullopt;
  };

  std::string bindings;
  // A get needs an exact match, found with lower_bound; a getnext takes the successor.
  if (request->pdu_type == kPduGet || request->pdu_type == kPduGetNext) {
    for (size_t i = 0; i < arcs.size(); ++i) {
      size_t found = names_.size();
      if (request->pdu_type == kPduGet) {
        auto it = std::lower_bound(names_.begin(), names_.end(), arcs[i], ArcsLess);
        if (it != names_.end() && *it == arcs[i]) found = static_cast<size_t>(it - names_.begin());
      } else {
        found = After(arcs[i]);
      }
      if (found < names_.size()) {
        bindings += bindings_[found];
      } else if (v1) {
        // In SNMPv1 one missing name fails the whole request with noSuchName and a 1-based index,
        // e.g. 3 when the third OID is missing; bindings gathered so far are dropped.
        return fitting(message(snmp::kErrorStatusNoSuchName, static_cast<int64_t>(i + 1), echoed()));
      } else {
        // SNMPv2c instead marks just that binding, noSuchInstance for a get and endOfMibView for a
        // getnext.
        bindings += EmptyBinding(arcs[i], request->pdu_type == kPduGet ? snmp::kNoSuchInstance : snmp::kEndOfMibView);
      }
    }
    return fitting(message(0, 0, bindings));
  }

  // GetBulk: the first non-repeaters OIDs get one successor each, the others
  // up to max-repetitions successors, as many as fit in the datagram.
  const size_t count = arcs.size();
  // non_repeaters is clamped to 0 through the number of OIDs, and a negative max-repetitions acts
  // as 0, which answers only the non-repeaters.
  const size_t non_repeaters = static_cast<size_t>(std::clamp<int64_t>(request->non_repeaters, 0, count));
  const int64_t repetitions = std::max<int64_t>(request->max_repetitions, 0);
  // room is the space left for bindings once Overhead is set aside, and 0 when max_datagram is too
  // small for even that.
  const size_t room = max_datagram > Overhead(request->community) ? max_datagram - Overhead(request->community) : 0;
  for (size_t i = 0; i < non_repeaters; ++i) {
    size_t found = After(arcs[i]);
    bindings += found < names_.size() ? bindings_[found] : EmptyBinding(arcs[i], snmp::kEndOfMibView);
  }
  // If the non-repeaters alone overflow, the answer is tooBig with no bindings.
  if (bindings.size() > room) return fitting(message(kErrorStatusTooBig, 0, ""));
  std::vector<size_t> first;  // per repeater, the index of its first successor
  for (size_t i = non_repeaters; i < count; ++i) first.push_back(After(arcs[i]));
  std::vector<size_t> next = first;
  bool full = false;
  // Each round adds one binding per repeater in request order, so two repeaters a and b with
  // max-repetitions 3 give a1 b1 a2 b2 a3 b3.
  for (int64_t r = 0; r < repetitions && !next.empty() && !full; ++r) {
    // A round in which no repeater advances still appends its endOfMibView bindings once before
    // the loop stops.
    bool any = false;
    for (size_t j = 0; j < next.size(); ++j) {
      std::string binding;
      if (next[j] < names_.size()) {
        binding = bindings_[next[j]++];
        any = true;
      } else {
        // At the end, the name stays the last one this repeater reached.
        binding = EmptyBinding(next[j] > first[j] ? names_[next[j] - 1] : arcs[non_repeaters + j],
                               snmp::kEndOfMibView);
      }
      // Once a binding would overflow, the round stops there; bindings already added, including
      // part of this round, are kept.
      if (bindings.size() + binding.size() > room) {
        full = true;
        break;
      }
      bindings += binding;
    }
    if (!any) break;  // every repeater is at the end of the MIB
  }
  return fitting(message(0, 0, bindings));
}

// One outstanding counter per address, all starting at zero.
FleetTally::FleetTally(size_t addresses, std::chrono::steady_clock::time_point start,
                       std::chrono::system_clock::time_point wall_start)
    : start_(start), outstanding_(addresses, 0) {
  stats_.per_address.resize(addresses);
  stats_.start = wall_start;
}

void FleetTally::Received(uint32_t index, uint8_t pdu_type, std::chrono::steady_clock::time_point now, Fate fate) {
  FleetStats::PerAddress& counts = stats_.per_address[index];
  ++stats_.requests;
  switch (pdu_type) {
    case kPduGet:
      ++stats_.get;
      ++counts.get;
      break;
    case kPduGetNext:
      ++stats_.get_next;
      ++counts.get_next;
      break;
    case kPduGetBulk:
      ++stats_.get_bulk;
      ++counts.get_bulk;
      break;
    default:
      ++stats_.undecoded;
      ++counts.other;
      break;
  }
  // Seconds counted from start_, e.g. 2.7 s after it goes into per_second[2]; per_second grows
  // with zero entries over idle seconds, and a time before start_ counts as second 0.
  const auto since = std::max(now - start_, std::chrono::steady_clock::duration::zero());
  const auto second = static_cast<size_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
  if (stats_.per_second.size() <= second) stats_.per_second.resize(second + 1);
  ++stats_.per_second[second];
  // Only an accepted answer raises the outstanding counts, so outstanding means answers accepted
  // but not yet sent.
  switch (fate) {
    case Fate::kAnswer:
      ++outstanding_[index];
      counts.max_outstanding = std::max(counts.max_outstanding, outstanding_[index]);
      counts.max_outstanding_since_mark = std::max(counts.max_outstanding_since_mark, outstanding_[index]);
      ++total_outstanding_;
      stats_.max_outstanding = std::max(stats_.max_outstanding, total_outstanding_);
      stats_.max_outstanding_since_mark = std::max(stats_.max_outstanding_since_mark, total_outstanding_);
      break;
    case Fate::kRefuse:
      ++stats_.refused;
      break;
    case Fate::kLose:
      ++stats_.lost;
      break;
    case Fate::kSilence:
      ++stats_.silenced;
      break;
    case Fate::kIgnore:
      break;
  }
}

void FleetTally::Answering(uint32_t index) {
  ++stats_.answered;
  // Guarded so that a counter never wraps below zero.
  if (outstanding_[index] > 0) {
    --outstanding_[index];
    --total_outstanding_;
  }
}

// Must follow Answering for the same answer: it takes back the answered count Answering added, so
// answered counts only answers that were sent.
void FleetTally::SendFailed() {
  --stats_.answered;
  ++stats_.send_failures;
}

void FleetTally::Mark(std::chrono::system_clock::time_point now) {
  // The since-the-mark maxima restart from what is outstanding now, not from zero.
  for (size_t i = 0; i < outstanding_.size(); ++i) stats_.per_address[i].max_outstanding_since_mark = outstanding_[i];
  stats_.max_outstanding_since_mark = total_outstanding_;
  stats_.marked = now;
}

namespace {

// A tally whose seconds are the system clock's own (counted from its last
// whole second), which a client can meet exactly.
FleetTally WholeSecondTally(size_t addresses) {
  // E.g. 300 ms past a whole wall second, start_ is moved 300 ms back, so per_second[0] spans
  // exactly that whole wall second.
  const auto steady = std::chrono::steady_clock::now();
  const auto wall = std::chrono::system_clock::now();
  const auto second = std::chrono::floor<std::chrono::seconds>(wall);
  return FleetTally(addresses, steady - std::chrono::duration_cast<std::chrono::steady_clock::duration>(wall - second),
                    second);
}

}  // namespace

// Seeded from the config, so the same seed and the same arrival order repeat the same loss and
// jitter draws.
FleetSimulator::FleetSimulator(FleetConfig config)
    : config_(std::move(config)),
      random_(config_.seed),
      tally_(WholeSecondTally(config_.devices.size())) {}

std::unique_ptr<FleetSimulator> FleetSimulator::Start(FleetConfig config, std::string* error) {
  // On any failure below, returning null destroys sim, and its destructor closes every descriptor
  // opened so far; the thread starts only once every socket is bound.
  std::unique_ptr<FleetSimulator> sim(new FleetSimulator(std::move(config)));
  const auto& devices = sim->config_.devices;

  // The sockets, the epoll instance, its wake-up and a margin for the rest
  // of the process.
  const rlim_t needed = devices.size() + 64;
  rlimit limit{};
  // Raises the soft limit to the hard one only when the soft limit is below what is needed, and
  // fails when even the hard limit is too low.
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < needed) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (limit.rlim_max < needed || setrlimit(RLIMIT_NOFILE, &raised) != 0) {
      *error = "the open-file limit (hard " + std::to_string(limit.rlim_max) + ") is below the " +
               std::to_string(needed) + " descriptors needed";
      return nullptr;
    }
    sim->notes_ = "raised the open-file limit from " + std::to_string(limit.rlim_cur) + " to " +
                  std::to_string(raised.rlim_cur) + "\n";
  }

  sim->epoll_ = epoll_create1(EPOLL_CLOEXEC);
  sim->wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (sim->epoll_ < 0 || sim->wake_ < 0) {
    *error = std::string("epoll: ") + std::strerror(errno);
    return nullptr;
  }
  epoll_event wake_event{};
  wake_event.events = EPOLLIN;
  // UINT64_MAX cannot be a device index, so Serve can tell the wake-up apart from the sockets.
  wake_event.data.u64 = UINT64_MAX;
  epoll_ctl(sim->epoll_, EPOLL_CTL_ADD, sim->wake_, &wake_event);

  sim->sockets_.reserve(devices.size());
  for (size_t i = 0; i < devices.size(); ++i) {
    const FleetDevice& device = devices[i];
    if (device.recording == nullptr) {
      *error = "no recording for " + device.address;
      return nullptr;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(sim->config_.port);
    if (inet_pton(AF_INET, device.address.c_str(), &local.sin_addr) != 1 ||
        (ntohl(local.sin_addr.s_addr) >> 24) != 127) {
      *error = "not an IPv4 loopback address: " + device.address;
      return nullptr;
    }
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      *error = std::string("socket: ") + std::strerror(errno);
      return nullptr;
    }
    sim->sockets_.push_back(fd);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
      *error = "cannot bind " + device.address + ":" + std::to_string(sim->config_.port) + ": " + std::strerror(errno);
      return nullptr;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    // Serve hands this index back to Receive to find the socket and device.
    event.data.u64 = i;
    if (epoll_ctl(sim->epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
      *error = std::string("epoll_ctl: ") + std::strerror(errno);
      return nullptr;
    }
  }
  // The raw pointer stays valid because the destructor joins the thread through Stop before
  // anything is freed.
  sim->thread_ = std::thread([raw = sim.get()] { raw->Serve(); });
  return sim;
}

FleetSimulator::~FleetSimulator() {
  // The join must come first, so the thread is done with the descriptors before they close.
  Stop();
  for (int fd : sockets_) close(fd);
  if (epoll_ >= 0) close(epoll_);
  if (wake_ >= 0) close(wake_);
}

void FleetSimulator::Stop() {
  // Returns at once after the first call has joined, and when no thread was started, so calling it
  // again is harmless.
  if (!thread_.joinable()) return;
  uint64_t one = 1;
  // Nothing else ends the thread; an eventfd write does not fail here.
  [[maybe_unused]] ssize_t written = write(wake_, &one, sizeof(one));
  thread_.join();
}

FleetStats FleetSimulator::Stats() const {
  std::lock_guard lock(mu_);
  return tally_.stats();
}

void FleetSimulator::Mark() {
  std::lock_guard lock(mu_);
  tally_.Mark(std::chrono::system_clock::now());
}

namespace {

// The heap's order: the answer due first on top.
constexpr auto DueLater = [](const auto& a, const auto& b) {
  // Ties on due time go by sequence, so answers due at the same moment leave in the order they
  // came in.
  return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
};

}  // namespace

void FleetSimulator::Serve() {
  constexpr int kEvents = 256;
  epoll_event events[kEvents];
  for (;;) {
    // With nothing queued, the wait is open-ended until a datagram or the wake-up arrives.
    int timeout = -1;
    if (!queue_.empty()) {
      auto wait = queue_.front().due - std::chrono::steady_clock::now();
      // Rounded up, so that an answer never leaves before its time.
      timeout = static_cast<int>(std::max<int64_t>(
          0, std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
    }
    int n = epoll_wait(epoll_, events, kEvents, timeout);
    // On EINTR n is -1, so no events are handled, but due answers are still sent below.
    if (n < 0 && errno != EINTR) return;
    bool stopping = false;
    for (int i = 0; i < n; ++i) {
      if (events[i].data.u64 == UINT64_MAX) {
        stopping = true;
      } else {
        Receive(static_cast<uint32_t>(events[i].data.u64));
      }
    }
    if (stopping) {
      // Datagrams already queued at any address still count: a client that
      // sent before the stop finds its request in the statistics.
      for (uint32_t index = 0; index < sockets_.size(); ++index) Receive(index);
      SendDue();
      return;
    }
    SendDue();
  }
}

void FleetSimulator::Receive(uint32_t index) {
  const FleetDevice& device = config_.devices[index];
  const AnswerBehaviour& behaviour = device.behaviour;
  // A bounded batch per wake-up keeps one busy address from starving the
  // others; the rest waits for the next round.
  for (int batch = 0; batch < 32; ++batch) {
    char buffer[65536];
    sockaddr_in peer{};
    socklen_t peer_length = sizeof(peer);
    ssize_t n = recvfrom(sockets_[index], buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&peer),
                         &peer_length);
    // Also the normal way out once the non-blocking socket is empty.
    if (n < 0) return;
    const auto now = std::chrono::steady_clock::now();
    uint8_t pdu_type = 0;
    std::optional<std::string> answer;
    if (!behaviour.silent) {
      answer = device.recording->Answer(std::string_view(buffer, static_cast<size_t>(n)), config_.community,
                                        config_.max_datagram, &pdu_type);
    } else if (auto request = DecodeSnmpRequest(std::string_view(buffer, static_cast<size_t>(n)))) {
      pdu_type = request->pdu_type;
    }
    bool lost = false;
    // The draw is made only for answerable requests, so refusals and undecoded requests do not
    // move the random sequence.
    if (answer && behaviour.loss > 0) lost = std::uniform_real_distribution<double>(0, 1)(random_) < behaviour.loss;
    // Silence beats everything else; a decoded request without an answer is refused; an
    // undecodable one stays kIgnore and is counted only by kind.
    FleetTally::Fate fate = FleetTally::Fate::kIgnore;
    if (behaviour.silent) {
      fate = FleetTally::Fate::kSilence;
    } else if (pdu_type != 0 && !answer) {
      fate = FleetTally::Fate::kRefuse;
    } else if (lost) {
      fate = FleetTally::Fate::kLose;
    } else if (answer) {
      fate = FleetTally::Fate::kAnswer;
    }
    {
      std::lock_guard lock(mu_);
      tally_.Received(index, pdu_type, now, fate);
    }
    if (!answer || lost) continue;
    auto delay = behaviour.delay;
    if (behaviour.jitter.count() > 0) {
      // Draws a whole number of microseconds from 0 to jitter.count(), inclusive.
      delay += std::chrono::microseconds(
          std::uniform_int_distribution<int64_t>(0, behaviour.jitter.count())(random_));
    }
    // With no delay the answer is sent at once, without going through the heap.
    if (delay.count() <= 0) {
      Send(index, peer, *answer);
    } else {
      queue_.push_back({now + delay, sequence_++, index, peer, std::move(*answer)});
      std::push_heap(queue_.begin(), queue_.end(), DueLater);
    }
  }
}

void FleetSimulator::Send(uint32_t index, const sockaddr_in& peer, const std::string& bytes) {
  // Counted before it leaves, so that whoever has the answer finds it counted.
  {
    std::lock_guard lock(mu_);
    tally_.Answering(index);
  }
  ssize_t sent = sendto(sockets_[index], bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&peer),
                        sizeof(peer));
  // A short send counts as a failure just as an error does.
  if (sent != static_cast<ssize_t>(bytes.size())) {
    std::lock_guard lock(mu_);
    tally_.SendFailed();
  }
}

void FleetSimulator::SendDue() {
  // One reading of the clock, so answers that fall due while this runs wait for the next round.
  const auto now = std::chrono::steady_clock::now();
  while (!queue_.empty() && queue_.front().due <= now) {
    std::pop_heap(queue_.begin(), queue_.end(), DueLater);
    Pending pending = std::move(queue_.back());
    queue_.pop_back();
    Send(pending.index, pending.peer, pending.bytes);
  }
}

}  // namespace testing_support
