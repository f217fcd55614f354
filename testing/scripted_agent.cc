/*
 * A scripted SNMP agent for tests, answering UDP requests from a fixed set of objects ordered by
 * snmp::OidLess. Start opens the sockets and launches a thread that polls the request socket
 * together with a wake descriptor. Each datagram is decoded and recorded under `mu_`, then
 * answered, or not, as the script directs: ignoring, delays, noise, v1 errors, GetBulk and doubled
 * bindings. The destructor stops the thread through StopServing before closing the separate answer
 * socket.
 */
#include "testing/scripted_agent.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "testing/udp_port.h"

namespace testing_support {

namespace {

// Adds a leading dot when missing: "1.3.6" becomes ".1.3.6".
std::string Normalise(const std::string& oid) { return !oid.empty() && oid[0] == '.' ? oid : "." + oid; }

}  // namespace

std::unique_ptr<ScriptedAgent> ScriptedAgent::Start(const std::string& address, AgentScript script,
                                                     std::string* error) {
  int answer_socket = -1;
  // The port is left 0, so answers leave from the given address on a port the system picks, not
  // from the socket requests arrive on.
  if (!script.answer_from.empty()) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (inet_pton(AF_INET, script.answer_from.c_str(), &local.sin_addr) != 1) {
      *error = "not an IPv4 address: " + script.answer_from;
      return nullptr;
    }
    answer_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (answer_socket < 0 || bind(answer_socket, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
      *error = "cannot bind " + script.answer_from + ": " + std::strerror(errno);
      if (answer_socket >= 0) close(answer_socket);
      return nullptr;
    }
  }
  int fd = -1, wake = -1;
  // If this fails, the answer socket opened above is closed here, since no agent will own it.
  if (!BindUdp161(address, &fd, &wake, error)) {
    if (answer_socket >= 0) close(answer_socket);
    return nullptr;
  }
  std::unique_ptr<ScriptedAgent> agent(
      new ScriptedAgent(std::move(script), fd, wake, answer_socket >= 0 ? answer_socket : fd));
  // The thread holds a raw pointer; this is sound because the destructor stops the thread before
  // any member goes away.
  agent->thread_ = std::thread([raw = agent.get()] { raw->Serve(); });
  return agent;
}

ScriptedAgent::ScriptedAgent(AgentScript script, int socket, int wake, int answer_socket)
    : script_(std::move(script)),
      objects_(&snmp::OidLess),
      socket_(socket),
      wake_(wake),
      answer_socket_(answer_socket) {
  // Each variable is copied so its name can be normalised; of duplicate names, the last one wins.
  for (snmp::SnmpVariable variable : script_.objects) {
    variable.name = Normalise(variable.name);
    objects_[variable.name] = variable;
  }
}

ScriptedAgent::~ScriptedAgent() {
  StopServing(thread_, socket_, wake_);
  if (answer_socket_ != socket_) close(answer_socket_);
}

std::vector<ScriptedAgent::Request> ScriptedAgent::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

int ScriptedAgent::UndecodedDatagrams() const {
  std::lock_guard lock(mu_);
  return undecoded_;
}

void ScriptedAgent::Serve() {
  for (;;) {
    pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
    // Waits without a timeout; EINTR retries, and any other poll error ends the thread.
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Any event on the wake descriptor, hangup included, ends serving, even with a request
    // pending.
    if (fds[1].revents != 0) return;
    if (fds[0].revents & POLLIN) {
      char buffer[65536];
      sockaddr_storage peer{};
      socklen_t peer_length = sizeof(peer);
      ssize_t n = recvfrom(socket_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&peer), &peer_length);
      // A failed receive is skipped; the 64 KiB buffer covers any UDP payload.
      if (n < 0) continue;
      Handle(std::string(buffer, static_cast<size_t>(n)), &peer, peer_length);
    }
  }
}

void ScriptedAgent::Handle(const std::string& datagram, const void* peer, unsigned peer_length) {
  std::optional<Request> request = DecodeSnmpRequest(datagram);
  // GetBulk is accepted only from non-v1 requests when the script allows it. Any other rejected
  // type counts as undecoded, like bytes that would not decode.
  const bool bulk = request && request->pdu_type == kPduGetBulk && request->version != 0 && script_.answer_get_bulk;
  if (request && request->pdu_type != kPduGet && request->pdu_type != kPduGetNext && !bulk) request.reset();
  size_t received = 0;
  {
    std::lock_guard lock(mu_);
    if (!request) {
      ++undecoded_;
      return;
    }
    requests_.push_back(*request);
    received = requests_.size();
  }
  // `received` includes this request: with ignore_first 2, the first two are recorded but
  // unanswered and the third is answered.
  if (script_.silent || static_cast<int>(received) <= script_.ignore_first) return;
  if (script_.v1_only && request->version != 0) return;
  // Matches whole arcs: prefix ".1.3" matches ".1.3" and ".1.3.6" but not ".1.31".
  for (const std::string& prefix : script_.ignored_prefixes) {
    for (const std::string& oid : request->oids) {
      if (oid == prefix || oid.starts_with(prefix + ".")) return;
    }
  }

  const bool v1 = request->version == 0;
  int error_status = 0;
  int error_index = 0;
  std::vector<snmp::SnmpVariable> answer;
  if (bulk) answer = BulkAnswer(*request, &error_status);
  for (size_t i = 0; i < request->oids.size() && !bulk; ++i) {
    const std::string& oid = request->oids[i];
    std::optional<snmp::SnmpVariable> found;
    // Get needs an exact match. GetNext prefers a scripted answer, then the first object strictly
    // after the OID.
    if (request->pdu_type == kPduGet) {
      if (auto it = objects_.find(oid); it != objects_.end()) found = it->second;
    } else if (auto scripted = script_.next_answers.find(oid); scripted != script_.next_answers.end()) {
      found = scripted->second;
    } else if (auto it = objects_.upper_bound(oid); it != objects_.end()) {
      found = it->second;
    }
    if (found) {
      answer.push_back(*found);
    } else if (v1) {
      if (error_status == 0) {
        error_status = snmp::kErrorStatusNoSuchName;
        error_index = static_cast<int>(i + 1);
      }
      answer.push_back({oid, snmp::kNull, std::monostate{}});
    } else {
      answer.push_back(
          {oid, request->pdu_type == kPduGet ? snmp::kNoSuchInstance : snmp::kEndOfMibView, std::monostate{}});
    }
  }
  if (v1 && error_status != 0) {
    // An SNMPv1 error answer carries the request's bindings unchanged.
    answer.clear();
    for (const auto& oid : request->oids) answer.push_back({oid, snmp::kNull, std::monostate{}});
  }

  const std::string& under = script_.repeat_next_bindings_under;
  const bool repeat = script_.repeat_next_bindings &&
                      (under.empty() || (!request->oids.empty() && request->oids.front().starts_with(under + ".")));
  if (request->pdu_type == kPduGetNext && repeat && error_status == 0) {
    std::vector<snmp::SnmpVariable> twice;
    for (const auto& variable : answer) {
      twice.push_back(variable);
      twice.push_back(variable);
    }
    answer = std::move(twice);
  }
  // Sleeps the serving thread, so later datagrams queue behind this one.
  if (script_.answer_delay.count() > 0) std::this_thread::sleep_for(script_.answer_delay);
  auto send = [&](const std::string& bytes) {
    sendto(answer_socket_, bytes.data(), bytes.size(), 0, static_cast<const sockaddr*>(peer), peer_length);
  };
  // Before the real answer, the peer gets a non-SNMP datagram and then a response with
  // request_id+1 and string values.
  if (script_.noise_before_answer) {
    send("this is not an SNMP message");
    std::vector<snmp::SnmpVariable> wrong = answer;
    for (auto& variable : wrong) {
      variable.type = snmp::kOctetString;
      variable.value = std::string("wrong answer");
    }
    send(EncodeSnmpMessage(request->version, request->community, kPduResponse, request->request_id + 1, 0, 0, wrong));
  }
  send(EncodeSnmpMessage(request->version, request->community, kPduResponse, request->request_id, error_status,
                         error_index, answer));
}

std::vector<snmp::SnmpVariable> ScriptedAgent::BulkAnswer(const Request& request, int* error_status) const {
  // Non-repeaters are clamped to [0, number of OIDs] and repetitions to [0, 65535].
  const size_t fixed = std::min(request.oids.size(), static_cast<size_t>(std::max<int64_t>(request.non_repeaters, 0)));
  const size_t rows = static_cast<size_t>(std::clamp<int64_t>(request.max_repetitions, 0, 65535));
  // Counts the bindings the answer would hold: 1 non-repeater and 2 repeaters over 10 rows gives 1
  // + 2·10 = 21. Above the limit, tooBig comes back with no bindings.
  if (script_.bulk_too_big_above > 0 && fixed + (request.oids.size() - fixed) * rows > script_.bulk_too_big_above) {
    *error_status = kErrorStatusTooBig;
    return {};
  }
  auto next = [&](const std::string& oid) -> snmp::SnmpVariable {
    if (auto it = objects_.upper_bound(oid); it != objects_.end()) return it->second;
    // The end-of-view binding keeps the asked OID, so later rows repeat endOfMibView for that
    // column.
    return {oid, snmp::kEndOfMibView, std::monostate{}};
  };
  std::vector<snmp::SnmpVariable> answer;
  for (size_t i = 0; i < fixed; ++i) answer.push_back(next(request.oids[i]));
  std::vector<std::string> current(request.oids.begin() + static_cast<std::ptrdiff_t>(fixed), request.oids.end());
  // The answer is row-major: each row advances every repeating column from its previous answer.
  for (size_t row = 0; row < rows && !current.empty(); ++row) {
    for (std::string& oid : current) {
      answer.push_back(next(oid));
      oid = answer.back().name;
    }
  }
  return answer;
}

}  // namespace testing_support
