// The one source that talks to net-snmp. It uses only the single-session API
// and never init_snmp(), which would read configuration files, MIBs and
// environment variables.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "utils/snmp/session.h"

namespace snmp {

namespace {

// The library's error texts by error number. The library appends to its
// texts a detail noted process-wide by whichever session last failed to
// decode a packet, so the plain texts are taken once, before any session.
std::map<int, std::string>* error_texts = nullptr;

void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Diagnostics of the library are discarded.
    snmp_disable_log();
    netsnmp_register_loghandler(NETSNMP_LOGHANDLER_NONE, LOG_DEBUG);
    // The first snmp_sess_init sets up the library's own state (transports,
    // request ids); later calls only fill in defaults.
    netsnmp_session session;
    snmp_sess_init(&session);
    error_texts = new std::map<int, std::string>;
    for (int code = SNMPERR_GENERR; code >= SNMPERR_MAX; --code) (*error_texts)[code] = snmp_api_errstring(code);
  });
}

long NetsnmpVersion(Version version) { return version == Version::kV1 ? SNMP_VERSION_1 : SNMP_VERSION_2c; }

// The text of the session's last error, as the library words it, with the
// system's error text when there is one.
std::string ClientError(void* handle) {
  const netsnmp_session* session = snmp_sess_session(handle);
  auto known = error_texts->find(session->s_snmp_errno);
  std::string message =
      known != error_texts->end() ? known->second : fmt::format("Unknown Error {}", session->s_snmp_errno);
  if (session->s_errno != 0) {
    message += fmt::format(" ({})", std::error_code(session->s_errno, std::system_category()).message());
  }
  return message;
}

// ".1.3.6.1" or "1.3.6.1" into arcs; false for anything else.
bool ParseOid(const std::string& text, oid* arcs, size_t* length) {
  std::string_view rest = text;
  if (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  if (rest.empty()) return false;
  size_t count = 0;
  for (;;) {
    size_t end = rest.find('.');
    std::string_view part = rest.substr(0, end);
    if (part.empty() || part.size() > 10 || count == MAX_OID_LEN) return false;
    uint64_t arc = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      arc = arc * 10 + static_cast<uint64_t>(c - '0');
    }
    if (arc > 0xffffffffu) return false;
    arcs[count++] = static_cast<oid>(arc);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  *length = count;
  return true;
}

std::string OidText(const oid* arcs, size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) fmt::format_to(std::back_inserter(text), ".{}", arcs[i]);
  return text;
}

SnmpVariable Decode(const netsnmp_variable_list& var) {
  SnmpVariable variable;
  variable.name = OidText(var.name, var.name_length);
  variable.type = var.type;
  switch (var.type) {
    case ASN_INTEGER:
      variable.value = static_cast<int64_t>(*var.val.integer);
      break;
    case ASN_TIMETICKS:
      variable.value = static_cast<int64_t>(static_cast<uint32_t>(*var.val.integer));
      break;
    case ASN_COUNTER:
    case ASN_GAUGE:
      variable.value = static_cast<uint64_t>(static_cast<uint32_t>(*var.val.integer));
      break;
    case ASN_COUNTER64:
      variable.value = (static_cast<uint64_t>(var.val.counter64->high & 0xffffffffu) << 32) |
                       static_cast<uint64_t>(var.val.counter64->low & 0xffffffffu);
      break;
    case ASN_OCTET_STR:
      variable.value = std::string(reinterpret_cast<const char*>(var.val.string), var.val_len);
      break;
    case ASN_OBJECT_ID:
      variable.value = Text{OidText(var.val.objid, var.val_len / sizeof(oid))};
      break;
    case ASN_IPADDRESS: {
      const u_char* b = var.val.string;
      variable.value = var.val_len == 4 ? Text{fmt::format("{}.{}.{}.{}", b[0], b[1], b[2], b[3])} : Text{};
      break;
    }
    case ASN_NULL:
    case SNMP_NOSUCHOBJECT:
    case SNMP_NOSUCHINSTANCE:
    case SNMP_ENDOFMIBVIEW:
      break;
    default:
      // Boolean, BitString, ObjectDescription, Opaque, NsapAddress,
      // Uinteger32 and anything else are not decoded.
      variable.type = kEndOfContents;
      break;
  }
  return variable;
}

class NetsnmpSession final : public Session {
 public:
  explicit NetsnmpSession(void* handle) : handle_(handle) {}
  ~NetsnmpSession() override { snmp_sess_close(handle_); }

  NetsnmpSession(const NetsnmpSession&) = delete;
  NetsnmpSession& operator=(const NetsnmpSession&) = delete;

  result::Result<SnmpResponse> Get(const std::vector<std::string>& oids) override {
    return Request(SNMP_MSG_GET, oids);
  }
  result::Result<SnmpResponse> GetNext(const std::vector<std::string>& oids) override {
    return Request(SNMP_MSG_GETNEXT, oids);
  }
  result::Result<std::vector<SnmpVariable>> WalkAll(const std::string& root) override { return Walk(*this, root); }

  void SetVersion(Version version) override { snmp_sess_session(handle_)->version = NetsnmpVersion(version); }
  Version version() const override {
    return snmp_sess_session(handle_)->version == SNMP_VERSION_1 ? Version::kV1 : Version::kV2c;
  }

 private:
  result::Result<SnmpResponse> Request(int command, const std::vector<std::string>& oids) {
    if (oids.size() > kMaxOidsPerRequest) {
      return result::Error(
          fmt::format("too many OIDs in one request: {} (at most {})", oids.size(), kMaxOidsPerRequest));
    }
    netsnmp_pdu* pdu = snmp_pdu_create(command);
    if (pdu == nullptr) return result::Error("cannot create an SNMP request");
    for (const std::string& text : oids) {
      oid arcs[MAX_OID_LEN];
      size_t length = 0;
      if (!ParseOid(text, arcs, &length)) {
        snmp_free_pdu(pdu);
        return result::Error(fmt::format("invalid OID: {}", text));
      }
      snmp_add_null_var(pdu, arcs, length);
    }

    // The PDU belongs to the library from here on, whatever the outcome.
    netsnmp_pdu* answer = nullptr;
    int status = snmp_sess_synch_response(handle_, pdu, &answer);
    if (status != STAT_SUCCESS || answer == nullptr) {
      if (answer != nullptr) snmp_free_pdu(answer);
      return result::Error(ClientError(handle_));
    }
    SnmpResponse response;
    response.error_status = static_cast<int>(answer->errstat);
    for (netsnmp_variable_list* var = answer->variables; var != nullptr; var = var->next_variable) {
      response.variables.push_back(Decode(*var));
    }
    snmp_free_pdu(answer);
    return response;
  }

  void* handle_;
};

}  // namespace

result::Result<std::shared_ptr<Session>> OpenSession(const SessionSettings& settings) {
  InitLibrary();
  netsnmp_session config;
  snmp_sess_init(&config);

  const bool v6 = settings.target.find(':') != std::string::npos;
  std::string peer = v6 ? fmt::format("udp6:[{}]:{}", settings.target, settings.port)
                        : fmt::format("udp:{}:{}", settings.target, settings.port);
  std::string community = settings.community;
  config.peername = peer.data();
  config.community = reinterpret_cast<u_char*>(community.data());
  config.community_len = community.size();
  config.version = NetsnmpVersion(settings.version);
  // Every attempt waits for its share of the limit, so that the last one
  // ends when the limit is reached.
  const int retries = std::max(settings.retries, 0);
  const auto limit = std::chrono::duration_cast<std::chrono::microseconds>(settings.timeout).count();
  config.retries = retries;
  config.timeout = static_cast<long>(std::max<int64_t>(limit / (retries + 1), 1));

  // The library copies what it keeps.
  void* handle = snmp_sess_open(&config);
  if (handle == nullptr) {
    int library_errno = 0;
    int system_errno = 0;
    char* text = nullptr;
    snmp_error(&config, &library_errno, &system_errno, &text);
    std::string message = text != nullptr ? text : "cannot open an SNMP session";
    free(text);
    return result::Error(message);
  }
  return std::shared_ptr<Session>(std::make_shared<NetsnmpSession>(handle));
}

}  // namespace snmp
