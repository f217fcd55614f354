// The one source that talks to net-snmp. It uses only the single-session API
// and never init_snmp(), which would read configuration files, MIBs and
// environment variables.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/large_fd_set.h>

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "utils/snmp/request_gate.h"
#include "utils/snmp/session.h"

namespace snmp {

namespace {

// The library, built without its own locking, shares request ids, message
// ids, statistics and user records among all sessions: every call into it
// that may touch them holds this lock. Waits on sockets never do.
std::mutex& LibraryMutex() {
  static std::mutex mu;
  return mu;
}

std::unique_lock<std::mutex> LockLibrary() { return std::unique_lock<std::mutex>(LibraryMutex()); }

// The library's error texts by error number. The library appends to its
// texts a detail noted process-wide by whichever session last failed to
// decode a packet, so the plain texts are taken once, before any session.
std::map<int, std::string>* error_texts = nullptr;

void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto lock = LockLibrary();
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

// The user-based security model without init_snmp(): no configuration or
// persistent files are read or written, and only the settings of each
// session make its users.
void InitSecurity() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Sessions of SNMPv1 and SNMPv2c may be at work meanwhile.
    auto lock = LockLibrary();
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    // The library files its (unused) configuration handlers under the
    // application's name.
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_APPTYPE, "test-supply");
    init_snmpv3(nullptr);
    // What reading the configuration would have finished: the local engine
    // and the user without a name that answers the engine discovery.
    snmp_call_callbacks(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_POST_PREMIB_READ_CONFIG, nullptr);
    snmp_call_callbacks(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_POST_READ_CONFIG, nullptr);
  });
}

long NetsnmpVersion(Version version) {
  switch (version) {
    case Version::kV1:
      return SNMP_VERSION_1;
    case Version::kV3:
      return SNMP_VERSION_3;
    default:
      return SNMP_VERSION_2c;
  }
}

// The text of the session's last error, as the library words it, with the
// system's error text when there is one. Called with the library locked.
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

// The state of one request. It begins as the library's own state of a
// synchronous request, because on a report PDU the library clears
// `waiting` through the callback data itself.
struct Pending {
  int waiting = 0;
  int status = STAT_SUCCESS;
  int reqid = 0;
  netsnmp_pdu* pdu = nullptr;  // a copy of the answer, owned here
  int error = SNMPERR_SUCCESS;  // the library's error number when status is not success
  std::string engine_id;        // the security engine of a report, for the discovery
  int refused = SNMPERR_SUCCESS;  // why an answer was dropped for its security
};

int OnAnswer(int op, netsnmp_session* /*session*/, int reqid, netsnmp_pdu* pdu, void* magic) {
  auto* pending = static_cast<Pending*>(magic);
  if (op == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE && pdu != nullptr) {
    if (reqid != pending->reqid && pdu->command != SNMP_MSG_REPORT) return 0;
    pending->waiting = 0;
    if (pdu->command == SNMP_MSG_RESPONSE) {
      if (pending->pdu != nullptr) snmp_free_pdu(pending->pdu);
      pending->pdu = snmp_clone_pdu(pdu);
      pending->status = STAT_SUCCESS;
    } else if (pdu->command == SNMP_MSG_REPORT) {
      // An SNMPv3 agent refusing the request: unknown user, wrong key,
      // unknown context and the like.
      pending->status = STAT_ERROR;
      pending->error = snmpv3_get_report_type(pdu);
      if (pdu->securityEngineID != nullptr) {
        pending->engine_id.assign(reinterpret_cast<const char*>(pdu->securityEngineID), pdu->securityEngineIDLen);
      }
    } else {
      pending->status = STAT_ERROR;
      pending->error = SNMPERR_PROTOCOL;
    }
    return 1;
  }
  // A retry being sent, or a connection made, changes nothing for the caller.
  if (op == NETSNMP_CALLBACK_OP_RESEND || op == NETSNMP_CALLBACK_OP_CONNECT) return 0;
  pending->waiting = 0;
  pending->status = op == NETSNMP_CALLBACK_OP_TIMED_OUT ? STAT_TIMEOUT : STAT_ERROR;
  pending->error = op == NETSNMP_CALLBACK_OP_TIMED_OUT ? SNMPERR_TIMEOUT : SNMPERR_ABORT;
  return 1;
}

std::string ErrorText(int code) {
  auto known = error_texts->find(code);
  return known != error_texts->end() ? known->second : fmt::format("Unknown Error {}", code);
}

result::Error PassphraseError(const char* which) {
  return result::Error(fmt::format("the {} pass phrase has fewer than {} characters", which, USM_LENGTH_P_MIN));
}

// Fills the SNMPv3 settings of config from credentials; user and context keep
// the texts config points to. The keys are derived from the pass phrases
// here; the engine discovery is left to the first request. Called without
// the library's lock: deriving a key hashes a megabyte and reads only the
// library's constant tables of algorithms.
std::optional<result::Error> SetSecurity(const V3Credentials& credentials, netsnmp_session* config,
                                         std::string* user, std::string* context) {
  *user = credentials.user;
  *context = credentials.context;
  config->version = SNMP_VERSION_3;
  config->securityModel = SNMP_SEC_MODEL_USM;
  config->securityName = user->data();
  config->securityNameLen = user->size();
  config->contextName = context->data();
  config->contextNameLen = context->size();
  config->securityLevel = SNMP_SEC_LEVEL_NOAUTH;
  config->flags |= SNMP_FLAGS_DONT_PROBE;
  if (credentials.auth_passphrase.empty()) {
    if (!credentials.priv_passphrase.empty()) {
      return result::Error("a privacy pass phrase needs an authentication pass phrase");
    }
    return std::nullopt;
  }

  switch (credentials.auth_protocol) {
    case V3Credentials::Auth::kSHA:
      config->securityAuthProto = usmHMACSHA1AuthProtocol;
      config->securityAuthProtoLen = OID_LENGTH(usmHMACSHA1AuthProtocol);
      break;
    case V3Credentials::Auth::kSHA256:
      config->securityAuthProto = usmHMAC192SHA256AuthProtocol;
      config->securityAuthProtoLen = OID_LENGTH(usmHMAC192SHA256AuthProtocol);
      break;
    case V3Credentials::Auth::kMD5:
      config->securityAuthProto = usmHMACMD5AuthProtocol;
      config->securityAuthProtoLen = OID_LENGTH(usmHMACMD5AuthProtocol);
      break;
  }
  const std::string& auth = credentials.auth_passphrase;
  if (auth.size() < USM_LENGTH_P_MIN) return PassphraseError("authentication");
  config->securityAuthKeyLen = USM_AUTH_KU_LEN;
  if (generate_Ku(config->securityAuthProto, config->securityAuthProtoLen,
                  reinterpret_cast<const u_char*>(auth.data()), auth.size(), config->securityAuthKey,
                  &config->securityAuthKeyLen) != SNMPERR_SUCCESS) {
    return result::Error("cannot derive the authentication key");
  }
  config->securityLevel = SNMP_SEC_LEVEL_AUTHNOPRIV;
  if (credentials.priv_passphrase.empty()) return std::nullopt;

  if (credentials.priv_protocol == V3Credentials::Priv::kAES) {
    config->securityPrivProto = usmAESPrivProtocol;
    config->securityPrivProtoLen = OID_LENGTH(usmAESPrivProtocol);
  } else {
    config->securityPrivProto = usmDESPrivProtocol;
    config->securityPrivProtoLen = OID_LENGTH(usmDESPrivProtocol);
  }
  const std::string& priv = credentials.priv_passphrase;
  if (priv.size() < USM_LENGTH_P_MIN) return PassphraseError("privacy");
  config->securityPrivKeyLen = USM_PRIV_KU_LEN;
  // The privacy key is derived with the authentication hash.
  if (generate_Ku(config->securityAuthProto, config->securityAuthProtoLen,
                  reinterpret_cast<const u_char*>(priv.data()), priv.size(), config->securityPrivKey,
                  &config->securityPrivKeyLen) != SNMPERR_SUCCESS) {
    return result::Error("cannot derive the privacy key");
  }
  config->securityLevel = SNMP_SEC_LEVEL_AUTHPRIV;
  return std::nullopt;
}

// Opens the library's session for settings at the given version, with its
// UDP socket connected to the device so that the system passes on only
// datagrams from the device's address and port.
result::Result<void*> OpenHandle(const SessionSettings& settings, Version version) {
  netsnmp_session config;
  {
    auto lock = LockLibrary();
    snmp_sess_init(&config);
  }

  const bool v6 = settings.target.find(':') != std::string::npos;
  std::string peer = v6 ? fmt::format("udp6:[{}]:{}", settings.target, settings.port)
                        : fmt::format("udp:{}:{}", settings.target, settings.port);
  std::string community = settings.community;
  config.peername = peer.data();
  config.community = reinterpret_cast<u_char*>(community.data());
  config.community_len = community.size();
  config.version = NetsnmpVersion(version);
  std::string user;
  std::string context;
  if (settings.v3) {
    auto failure = SetSecurity(*settings.v3, &config, &user, &context);
    if (failure) return *failure;
  }
  // Every attempt waits for its share of the limit, so that the last one
  // ends when the limit is reached.
  const int retries = std::max(settings.retries, 0);
  const auto limit = std::chrono::duration_cast<std::chrono::microseconds>(settings.timeout).count();
  config.retries = retries;
  config.timeout = static_cast<long>(std::max<int64_t>(limit / (retries + 1), 1));

  // The library copies what it keeps.
  void* handle = nullptr;
  int sock = -1;
  std::string message;
  {
    auto lock = LockLibrary();
    handle = snmp_sess_open(&config);
    if (handle == nullptr) {
      int library_errno = 0;
      int system_errno = 0;
      char* text = nullptr;
      snmp_error(&config, &library_errno, &system_errno, &text);
      message = text != nullptr ? text : "cannot open an SNMP session";
      free(text);
    } else if (netsnmp_transport* transport = snmp_sess_transport(handle)) {
      sock = transport->sock;
    }
  }
  explicit_bzero(config.securityAuthKey, sizeof(config.securityAuthKey));
  explicit_bzero(config.securityPrivKey, sizeof(config.securityPrivKey));
  if (handle == nullptr) return result::Error(message);

  addrinfo hints{};
  hints.ai_family = v6 ? AF_INET6 : AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(settings.port);
  int resolved = getaddrinfo(settings.target.c_str(), port.c_str(), &hints, &found);
  std::string failure;
  if (sock < 0) {
    failure = fmt::format("no UDP socket for {}", peer);
  } else if (resolved != 0) {
    failure = fmt::format("cannot resolve {}: {}", settings.target, gai_strerror(resolved));
  } else if (connect(sock, found->ai_addr, found->ai_addrlen) != 0) {
    failure = fmt::format("cannot connect to {}: {}", peer, std::error_code(errno, std::system_category()).message());
  }
  if (found != nullptr) freeaddrinfo(found);
  if (!failure.empty()) {
    auto lock = LockLibrary();
    snmp_sess_close(handle);
    return result::Error(failure);
  }
  return handle;
}

class NetsnmpSession final : public Session {
 public:
  NetsnmpSession(SessionSettings settings, void* handle)
      : settings_(std::move(settings)),
        device_(settings_.target.find(':') != std::string::npos
                    ? fmt::format("[{}]:{}", settings_.target, settings_.port)
                    : fmt::format("{}:{}", settings_.target, settings_.port)),
        version_(settings_.v3 ? Version::kV3 : settings_.version),
        handle_(handle) {}
  ~NetsnmpSession() override { Close(); }

  NetsnmpSession(const NetsnmpSession&) = delete;
  NetsnmpSession& operator=(const NetsnmpSession&) = delete;

  result::Result<SnmpResponse> Get(const std::vector<std::string>& oids) override {
    return Request(SNMP_MSG_GET, oids);
  }
  result::Result<SnmpResponse> GetNext(const std::vector<std::string>& oids) override {
    return Request(SNMP_MSG_GETNEXT, oids);
  }
  // An SNMPv1 session never sends GetBulk: the version has no such request.
  result::Result<SnmpResponse> GetBulk(int once, int repetitions, const std::vector<std::string>& oids) override {
    if (version_ == Version::kV1) return result::Error(kGetBulkUnsupported);
    if (once < 0 || repetitions < 0) return result::Error("GetBulk counts must not be negative");
    return Request(SNMP_MSG_GETBULK, oids, once, repetitions);
  }
  result::Result<std::vector<SnmpVariable>> WalkAll(const std::string& root) override { return Walk(*this, root); }
  void SetInterrupt(Interrupt interrupt) override { interrupt_ = std::move(interrupt); }

  void SetVersion(Version version) override {
    if (version_ == Version::kV3 || version == Version::kV3) return;
    version_ = version;
    if (handle_ == nullptr) return;
    auto lock = LockLibrary();
    snmp_sess_session(handle_)->version = NetsnmpVersion(version);
  }
  Version version() const override { return version_; }

 private:
  bool Interrupted() const { return interrupt_ && interrupt_(); }

  // Releases the library's session with every request still outstanding.
  void Close() {
    if (handle_ == nullptr) return;
    auto lock = LockLibrary();
    snmp_sess_close(handle_);
    handle_ = nullptr;
  }

  result::Result<SnmpResponse> Request(int command, const std::vector<std::string>& oids, int once = 0,
                                       int repetitions = 0) {
    if (oids.size() > kMaxOidsPerRequest) {
      return result::Error(
          fmt::format("too many OIDs in one request: {} (at most {})", oids.size(), kMaxOidsPerRequest));
    }
    netsnmp_pdu* pdu = nullptr;
    {
      auto lock = LockLibrary();
      pdu = snmp_pdu_create(command);
      if (pdu == nullptr) return result::Error("cannot create an SNMP request");
      if (command == SNMP_MSG_GETBULK) {
        // The library keeps the two counts in the error fields.
        pdu->errstat = once;
        pdu->errindex = repetitions;
      }
      for (const std::string& text : oids) {
        oid arcs[MAX_OID_LEN];
        size_t length = 0;
        if (!ParseOid(text, arcs, &length)) {
          snmp_free_pdu(pdu);
          return result::Error(fmt::format("invalid OID: {}", text));
        }
        snmp_add_null_var(pdu, arcs, length);
      }
    }
    if (Interrupted()) {
      FreePdu(pdu);
      return result::Error(kInterrupted);
    }
    // A session given up by an interruption is opened anew.
    if (handle_ == nullptr) {
      auto opened = OpenHandle(settings_, version_);
      if (!opened) {
        FreePdu(pdu);
        return opened.error();
      }
      handle_ = *opened;
    }

    if (version_ == Version::kV3) {
      if (auto failure = Discover()) {
        FreePdu(pdu);
        return *failure;
      }
    }

    Pending pending;
    if (auto failure = Send(pdu, pending)) {
      FreePdu(pending.pdu);
      return *failure;
    }
    if (pending.status != STAT_SUCCESS || pending.pdu == nullptr) {
      FreePdu(pending.pdu);
      if (pending.error != SNMPERR_SUCCESS) return result::Error(ErrorText(pending.error));
      auto lock = LockLibrary();
      return result::Error(ClientError(handle_));
    }
    netsnmp_pdu* answer = pending.pdu;
    SnmpResponse response;
    response.error_status = static_cast<int>(answer->errstat);
    response.error_index = static_cast<int>(answer->errindex);
    for (netsnmp_variable_list* var = answer->variables; var != nullptr; var = var->next_variable) {
      response.variables.push_back(Decode(*var));
    }
    FreePdu(answer);
    return response;
  }

  static void FreePdu(netsnmp_pdu* pdu) {
    if (pdu == nullptr) return;
    auto lock = LockLibrary();
    snmp_free_pdu(pdu);
  }

  // Sends pdu, which then belongs to the library whatever the outcome, and
  // waits for its end; an error when it could not be sent or was given up.
  // The request first waits for its turn at the process's gate; its time
  // limit runs from the sending.
  std::optional<result::Error> Send(netsnmp_pdu* pdu, Pending& pending) {
    RequestGate& gate = ProcessRequestGate();
    if (!gate.Enter(device_, interrupt_)) {
      FreePdu(pdu);
      return result::Error(kInterrupted);
    }
    struct Turn {
      RequestGate& gate;
      const std::string& device;
      ~Turn() { gate.Leave(device); }
    } turn{gate, device_};
    {
      auto lock = LockLibrary();
      InstallUser();
      pending.reqid = snmp_sess_async_send(handle_, pdu, OnAnswer, &pending);
      if (pending.reqid == 0) {
        snmp_free_pdu(pdu);
        return result::Error(ClientError(handle_));
      }
    }
    pending.waiting = 1;
    std::optional<result::Error> failure = Wait(pending);
    // Answers refused for their security say more than the time-out that
    // followed them.
    if (!failure && pending.status == STAT_TIMEOUT && pending.refused != SNMPERR_SUCCESS) {
      pending.error = pending.refused;
    }
    return failure;
  }

  // Learns the device's SNMPv3 engine once per library session: a request
  // without security draws a report naming the engine, for which the user's
  // keys are then localised.
  std::optional<result::Error> Discover() {
    netsnmp_pdu* probe = nullptr;
    {
      auto lock = LockLibrary();
      if (snmp_sess_session(handle_)->securityEngineIDLen != 0) return std::nullopt;
      probe = snmp_pdu_create(SNMP_MSG_GET);
      if (probe == nullptr) return result::Error("cannot create an SNMP request");
      probe->version = SNMP_VERSION_3;
      probe->securityModel = SNMP_SEC_MODEL_USM;
      probe->securityLevel = SNMP_SEC_LEVEL_NOAUTH;
    }
    Pending pending;
    std::optional<result::Error> failure = Send(probe, pending);
    FreePdu(pending.pdu);
    if (failure) return failure;
    auto lock = LockLibrary();
    netsnmp_session* session = snmp_sess_session(handle_);
    if (pending.engine_id.empty() && session->securityEngineIDLen == 0) {
      if (pending.status == STAT_TIMEOUT) return result::Error(ErrorText(SNMPERR_TIMEOUT));
      return result::Error("the device named no SNMPv3 engine");
    }
    // The library may have taken the engine from the report itself.
    if (session->securityEngineIDLen == 0) {
      free(session->securityEngineID);
      session->securityEngineID = static_cast<u_char*>(malloc(pending.engine_id.size()));
      if (session->securityEngineID == nullptr) return result::Error("out of memory");
      memcpy(session->securityEngineID, pending.engine_id.data(), pending.engine_id.size());
      session->securityEngineIDLen = pending.engine_id.size();
    }
    if (session->contextEngineIDLen == 0) {
      free(session->contextEngineID);
      session->contextEngineID = static_cast<u_char*>(malloc(session->securityEngineIDLen));
      if (session->contextEngineID == nullptr) return result::Error("out of memory");
      memcpy(session->contextEngineID, session->securityEngineID, session->securityEngineIDLen);
      session->contextEngineIDLen = session->securityEngineIDLen;
    }
    return std::nullopt;
  }

  // Puts this session's user, with the keys of its own pass phrases
  // localised for the device's engine, into the library's shared user
  // records, replacing whatever another session of the same user name left
  // there. Called with the library locked before it builds or reads a
  // message of this session.
  void InstallUser() {
    if (version_ != Version::kV3) return;
    netsnmp_session* session = snmp_sess_session(handle_);
    if (session->securityEngineIDLen == 0 || session->securityNameLen == 0) return;
    if (usmUser* old = usm_get_user(session->securityEngineID, session->securityEngineIDLen, session->securityName)) {
      usm_remove_user(old);
      usm_free_user(old);
    }
    session->flags &= ~SNMP_FLAGS_USER_CREATED;
    create_user_from_session(session);
  }

  // Reads answers and lets the library send its retries until the request
  // is answered or given up, looking at the interruption every tick. An
  // interruption closes the library's session, which drops the request.
  std::optional<result::Error> Wait(Pending& pending) {
    netsnmp_large_fd_set fds;
    netsnmp_large_fd_set_init(&fds, FD_SETSIZE);
    std::optional<result::Error> failure;
    const auto tick = std::chrono::duration_cast<std::chrono::microseconds>(kInterruptTick).count();
    while (pending.waiting) {
      if (Interrupted()) {
        Close();
        failure = result::Error(kInterrupted);
        break;
      }
      int count_fds = 0;
      int block = NETSNMP_SNMPBLOCK;  // the library sets the wait until its next retry or time limit
      timeval wait{};
      NETSNMP_LARGE_FD_ZERO(&fds);
      {
        auto lock = LockLibrary();
        snmp_sess_select_info2_flags(handle_, &count_fds, &fds, &wait, &block, NETSNMP_SELECT_NOALARMS);
      }
      const timeval most = {static_cast<time_t>(tick / 1000000), static_cast<suseconds_t>(tick % 1000000)};
      if (block == 1 || timercmp(&most, &wait, <)) wait = most;
      int ready = netsnmp_large_fd_set_select(count_fds, &fds, nullptr, nullptr, &wait);
      if (ready > 0) {
        auto lock = LockLibrary();
        InstallUser();
        // An SNMPv3 answer made with keys other than the user's (a wrong
        // pass phrase) is dropped by the library, which only counts it.
        const u_int wrong_digests = snmp_get_statistic(STAT_USMSTATSWRONGDIGESTS);
        const u_int undecrypted = snmp_get_statistic(STAT_USMSTATSDECRYPTIONERRORS);
        snmp_sess_read2(handle_, &fds);
        if (version_ == Version::kV3) {
          if (snmp_get_statistic(STAT_USMSTATSWRONGDIGESTS) != wrong_digests) {
            pending.refused = SNMPERR_AUTHENTICATION_FAILURE;
          } else if (snmp_get_statistic(STAT_USMSTATSDECRYPTIONERRORS) != undecrypted) {
            pending.refused = SNMPERR_DECRYPTION_ERR;
          }
        }
      } else if (ready == 0) {
        // Sends the retries that are due, or gives the request up when
        // the last attempt has had its time.
        auto lock = LockLibrary();
        InstallUser();
        snmp_sess_timeout(handle_);
      } else if (errno != EINTR) {
        failure = result::Error(std::error_code(errno, std::system_category()).message());
        Close();
        break;
      }
    }
    netsnmp_large_fd_set_cleanup(&fds);
    return failure;
  }

  const SessionSettings settings_;
  const std::string device_;  // the address and port, for the gate
  Version version_;
  void* handle_;  // null after an interruption until the next request
  Interrupt interrupt_;
};

}  // namespace

result::Result<std::shared_ptr<Session>> OpenSession(const SessionSettings& settings) {
  InitLibrary();
  if (settings.v3) InitSecurity();
  auto handle = OpenHandle(settings, settings.version);
  if (!handle) return handle.error();
  return std::shared_ptr<Session>(std::make_shared<NetsnmpSession>(settings, *handle));
}

}  // namespace snmp
