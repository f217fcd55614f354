#include "testing/scripted_agent.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "testing/udp_port.h"

namespace testing_support {

namespace {

constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kGetRequest = 0xa0;
constexpr uint8_t kGetNextRequest = 0xa1;
constexpr uint8_t kResponse = 0xa2;

std::string Normalise(const std::string& oid) { return !oid.empty() && oid[0] == '.' ? oid : "." + oid; }

// --- Encoding --------------------------------------------------------------

std::string Tlv(uint8_t tag, const std::string& content) {
  std::string out(1, static_cast<char>(tag));
  size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<char>(n));
  } else {
    std::string bytes;
    for (; n > 0; n >>= 8) bytes.insert(bytes.begin(), static_cast<char>(n & 0xff));
    out.push_back(static_cast<char>(0x80 | bytes.size()));
    out += bytes;
  }
  return out + content;
}

std::string SignedContent(int64_t v) {
  std::string bytes;
  for (int i = 7; i >= 0; --i) bytes.push_back(static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xff));
  // Minimal two's complement: drop leading bytes that only repeat the sign.
  size_t start = 0;
  while (start + 1 < bytes.size()) {
    auto b0 = static_cast<uint8_t>(bytes[start]);
    auto b1 = static_cast<uint8_t>(bytes[start + 1]);
    if ((b0 == 0x00 && !(b1 & 0x80)) || (b0 == 0xff && (b1 & 0x80))) {
      ++start;
    } else {
      break;
    }
  }
  return bytes.substr(start);
}

std::string UnsignedContent(uint64_t v) {
  std::string bytes;
  do {
    bytes.insert(bytes.begin(), static_cast<char>(v & 0xff));
    v >>= 8;
  } while (v > 0);
  if (static_cast<uint8_t>(bytes[0]) & 0x80) bytes.insert(bytes.begin(), '\0');
  return bytes;
}

std::vector<uint64_t> Arcs(const std::string& oid) {
  std::vector<uint64_t> arcs;
  std::string_view rest = oid;
  if (!rest.empty() && rest[0] == '.') rest.remove_prefix(1);
  while (!rest.empty()) {
    size_t end = rest.find('.');
    std::string_view part = rest.substr(0, end);
    uint64_t arc = 0;
    for (char c : part) arc = arc * 10 + static_cast<uint64_t>(c - '0');
    arcs.push_back(arc);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return arcs;
}

std::string OidContent(const std::string& oid) {
  std::vector<uint64_t> arcs = Arcs(oid);
  if (arcs.size() < 2) arcs.resize(2, 0);
  std::vector<uint64_t> subs = {arcs[0] * 40 + arcs[1]};
  subs.insert(subs.end(), arcs.begin() + 2, arcs.end());
  std::string out;
  for (uint64_t sub : subs) {
    std::string bytes(1, static_cast<char>(sub & 0x7f));
    for (sub >>= 7; sub > 0; sub >>= 7) bytes.insert(bytes.begin(), static_cast<char>(0x80 | (sub & 0x7f)));
    out += bytes;
  }
  return out;
}

std::string ValueTlv(const snmp::SnmpVariable& variable) {
  const snmp::Value& value = variable.value;
  std::string content;
  if (const auto* i = std::get_if<int64_t>(&value)) {
    content = variable.type == snmp::kInteger ? SignedContent(*i) : UnsignedContent(static_cast<uint64_t>(*i));
  } else if (const auto* u = std::get_if<uint64_t>(&value)) {
    content = UnsignedContent(*u);
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    content = *s;
  } else if (const auto* t = std::get_if<snmp::Text>(&value)) {
    if (variable.type == snmp::kIPAddress) {
      in_addr address{};
      inet_pton(AF_INET, t->text.c_str(), &address);
      content.assign(reinterpret_cast<const char*>(&address), 4);
    } else {
      content = OidContent(t->text);
    }
  }
  return Tlv(variable.type, content);
}

// --- Decoding --------------------------------------------------------------

class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool empty() const { return data_.empty(); }

  // Reads one TLV with the given tag; its content goes to *content.
  bool Read(uint8_t tag, std::string_view* content) {
    if (data_.size() < 2 || static_cast<uint8_t>(data_[0]) != tag) return false;
    size_t length = static_cast<uint8_t>(data_[1]);
    size_t header = 2;
    if (length & 0x80) {
      size_t count = length & 0x7f;
      if (count == 0 || count > 4 || data_.size() < 2 + count) return false;
      length = 0;
      for (size_t i = 0; i < count; ++i) length = (length << 8) | static_cast<uint8_t>(data_[2 + i]);
      header += count;
    }
    if (data_.size() - header < length) return false;
    *content = data_.substr(header, length);
    data_.remove_prefix(header + length);
    return true;
  }

  // Reads any one TLV.
  bool Skip() {
    if (data_.empty()) return false;
    std::string_view ignored;
    return Read(static_cast<uint8_t>(data_[0]), &ignored);
  }

  uint8_t PeekTag() const { return data_.empty() ? 0 : static_cast<uint8_t>(data_[0]); }

  bool ReadInteger(int64_t* v) {
    std::string_view content;
    if (!Read(snmp::kInteger, &content) || content.empty() || content.size() > 8) return false;
    int64_t result = static_cast<int8_t>(content[0]);
    for (size_t i = 1; i < content.size(); ++i) result = result * 256 + static_cast<uint8_t>(content[i]);
    *v = result;
    return true;
  }

  bool ReadOid(std::string* oid) {
    std::string_view content;
    if (!Read(snmp::kObjectIdentifier, &content) || content.empty()) return false;
    std::vector<uint64_t> subs;
    uint64_t sub = 0;
    for (char c : content) {
      sub = (sub << 7) | (static_cast<uint8_t>(c) & 0x7f);
      if (!(static_cast<uint8_t>(c) & 0x80)) {
        subs.push_back(sub);
        sub = 0;
      }
    }
    if (subs.empty()) return false;
    uint64_t first = subs[0] < 80 ? subs[0] / 40 : 2;
    oid->clear();
    *oid += "." + std::to_string(first) + "." + std::to_string(subs[0] - first * 40);
    for (size_t i = 1; i < subs.size(); ++i) *oid += "." + std::to_string(subs[i]);
    return true;
  }

 private:
  std::string_view data_;
};

std::optional<ScriptedAgent::Request> DecodeRequest(std::string_view datagram) {
  ScriptedAgent::Request request;
  Reader outer(datagram);
  std::string_view message;
  if (!outer.Read(kSequence, &message)) return std::nullopt;
  Reader body(message);
  int64_t version = 0;
  std::string_view community;
  if (!body.ReadInteger(&version) || !body.Read(snmp::kOctetString, &community)) return std::nullopt;
  request.version = static_cast<int>(version);
  request.community = std::string(community);
  request.pdu_type = body.PeekTag();
  if (request.pdu_type != kGetRequest && request.pdu_type != kGetNextRequest) return std::nullopt;
  std::string_view pdu;
  if (!body.Read(request.pdu_type, &pdu)) return std::nullopt;
  Reader fields(pdu);
  int64_t error_status = 0;
  int64_t error_index = 0;
  std::string_view list;
  if (!fields.ReadInteger(&request.request_id) || !fields.ReadInteger(&error_status) ||
      !fields.ReadInteger(&error_index) || !fields.Read(kSequence, &list)) {
    return std::nullopt;
  }
  Reader bindings(list);
  while (!bindings.empty()) {
    std::string_view binding;
    if (!bindings.Read(kSequence, &binding)) return std::nullopt;
    Reader pair(binding);
    std::string oid;
    if (!pair.ReadOid(&oid) || !pair.Skip()) return std::nullopt;
    request.oids.push_back(oid);
  }
  return request;
}

}  // namespace

std::string EncodeSnmpMessage(int version, const std::string& community, uint8_t pdu_type, int64_t request_id,
                              int error_status, int error_index, const std::vector<snmp::SnmpVariable>& variables) {
  std::string list;
  for (const auto& variable : variables) {
    list += Tlv(kSequence, Tlv(snmp::kObjectIdentifier, OidContent(variable.name)) + ValueTlv(variable));
  }
  std::string pdu = Tlv(snmp::kInteger, SignedContent(request_id)) + Tlv(snmp::kInteger, SignedContent(error_status)) +
                    Tlv(snmp::kInteger, SignedContent(error_index)) + Tlv(kSequence, list);
  return Tlv(kSequence, Tlv(snmp::kInteger, SignedContent(version)) + Tlv(snmp::kOctetString, community) +
                            Tlv(pdu_type, pdu));
}

std::unique_ptr<ScriptedAgent> ScriptedAgent::Start(const std::string& address, AgentScript script,
                                                     std::string* error) {
  int answer_socket = -1;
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
  if (!BindUdp161(address, &fd, &wake, error)) {
    if (answer_socket >= 0) close(answer_socket);
    return nullptr;
  }
  std::unique_ptr<ScriptedAgent> agent(
      new ScriptedAgent(std::move(script), fd, wake, answer_socket >= 0 ? answer_socket : fd));
  agent->thread_ = std::thread([raw = agent.get()] { raw->Serve(); });
  return agent;
}

ScriptedAgent::ScriptedAgent(AgentScript script, int socket, int wake, int answer_socket)
    : script_(std::move(script)),
      objects_(&snmp::OidLess),
      socket_(socket),
      wake_(wake),
      answer_socket_(answer_socket) {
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
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents & POLLIN) {
      char buffer[65536];
      sockaddr_storage peer{};
      socklen_t peer_length = sizeof(peer);
      ssize_t n = recvfrom(socket_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&peer), &peer_length);
      if (n < 0) continue;
      Handle(std::string(buffer, static_cast<size_t>(n)), &peer, peer_length);
    }
  }
}

void ScriptedAgent::Handle(const std::string& datagram, const void* peer, unsigned peer_length) {
  std::optional<Request> request = DecodeRequest(datagram);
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
  if (script_.silent || static_cast<int>(received) <= script_.ignore_first) return;
  if (script_.v1_only && request->version != 0) return;

  const bool v1 = request->version == 0;
  int error_status = 0;
  int error_index = 0;
  std::vector<snmp::SnmpVariable> answer;
  for (size_t i = 0; i < request->oids.size(); ++i) {
    const std::string& oid = request->oids[i];
    std::optional<snmp::SnmpVariable> found;
    if (request->pdu_type == kGetRequest) {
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
          {oid, request->pdu_type == kGetRequest ? snmp::kNoSuchInstance : snmp::kEndOfMibView, std::monostate{}});
    }
  }
  if (v1 && error_status != 0) {
    // An SNMPv1 error answer carries the request's bindings unchanged.
    answer.clear();
    for (const auto& oid : request->oids) answer.push_back({oid, snmp::kNull, std::monostate{}});
  }

  if (request->pdu_type == kGetNextRequest && script_.repeat_next_bindings && error_status == 0) {
    std::vector<snmp::SnmpVariable> twice;
    for (const auto& variable : answer) {
      twice.push_back(variable);
      twice.push_back(variable);
    }
    answer = std::move(twice);
  }
  if (script_.answer_delay.count() > 0) std::this_thread::sleep_for(script_.answer_delay);
  auto send = [&](const std::string& bytes) {
    sendto(answer_socket_, bytes.data(), bytes.size(), 0, static_cast<const sockaddr*>(peer), peer_length);
  };
  if (script_.noise_before_answer) {
    send("this is not an SNMP message");
    std::vector<snmp::SnmpVariable> wrong = answer;
    for (auto& variable : wrong) {
      variable.type = snmp::kOctetString;
      variable.value = std::string("wrong answer");
    }
    send(EncodeSnmpMessage(request->version, request->community, kResponse, request->request_id + 1, 0, 0, wrong));
  }
  send(EncodeSnmpMessage(request->version, request->community, kResponse, request->request_id, error_status,
                         error_index, answer));
}

}  // namespace testing_support
