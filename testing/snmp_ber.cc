/*
 * Encodes and decodes the BER form of SNMPv1 and SNMPv2c messages for the test agents. Encoding
 * builds from the inside out: value contents (signed, unsigned, OID) are wrapped into tagged TLVs
 * by BerTlv, BerBinding pairs a name with its value, and EncodeSnmpMessageBindings wraps the
 * bindings in the PDU and message sequences. Decoding runs the other way through the private
 * Reader, which consumes one TLV at a time from a string_view. DecodeHeader reads the shared
 * envelope; DecodeSnmpRequest then keeps only the OIDs of Get, GetNext and GetBulk, while
 * DecodeSnmpMessage turns each value back into the variant the encoder takes.
 */
#include "testing/snmp_ber.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace testing_support {

namespace {

// A cursor over BER bytes that holds only a view, so the datagram it reads must outlive it; each
// successful read drops the TLV it returns from the front, and a failed read leaves the cursor
// where it was.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool empty() const { return data_.empty(); }

  // Reads one TLV with the given tag; its content goes to *content.
  bool Read(uint8_t tag, std::string_view* content) {
    // A length byte with the high bit set is the long form: its low seven bits count the length
    // bytes that follow. For example, 0x82 0x01 0x00 gives length 256 and a header of 4. A count
    // of 0 (indefinite length) or more than 4 is refused.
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
    // Earlier checks guarantee header <= size, so this subtraction cannot wrap; content running
    // past the data fails instead of being cut short.
    if (data_.size() - header < length) return false;
    *content = data_.substr(header, length);
    data_.remove_prefix(header + length);
    return true;
  }

  // Reads any one TLV; its tag goes to *tag.
  bool ReadAny(uint8_t* tag, std::string_view* content) {
    // Taking the tag from the data itself lets Read accept whatever tag comes, such as a value of
    // any type.
    if (data_.empty()) return false;
    *tag = static_cast<uint8_t>(data_[0]);
    return Read(*tag, content);
  }

  // Returns 0 when nothing is left, which matches no tag the decoders ask for, so a following Read
  // fails.
  uint8_t PeekTag() const { return data_.empty() ? 0 : static_cast<uint8_t>(data_[0]); }

  bool ReadInteger(int64_t* v) {
    std::string_view content;
    return Read(snmp::kInteger, &content) && SignedValue(content, v);
  }

  // The first byte is sign-extended through int8_t and each later byte is shifted in below it. For
  // example, ff 7f gives -1, then 0x...ff00 | 0x7f, which is -129. More than 8 bytes cannot fit
  // int64_t and are refused.
  static bool SignedValue(std::string_view content, int64_t* v) {
    if (content.empty() || content.size() > 8) return false;
    int64_t result = static_cast<int8_t>(content[0]);
    for (size_t i = 1; i < content.size(); ++i) {
      result = static_cast<int64_t>(static_cast<uint64_t>(result) << 8) | static_cast<uint8_t>(content[i]);
    }
    *v = result;
    return true;
  }

  static bool UnsignedValue(std::string_view content, uint64_t* v) {
    // Nine bytes are allowed only with a leading zero, the pad BER adds before a value whose top
    // bit is set; 2^64-1 arrives as 00 followed by eight ff bytes.
    if (content.empty() || content.size() > 9 || (content.size() == 9 && content[0] != 0)) return false;
    uint64_t result = 0;
    for (char c : content) result = (result << 8) | static_cast<uint8_t>(c);
    *v = result;
    return true;
  }

  // The sub-identifiers of an OID's content; false when it is empty or ends
  // inside a sub-identifier.
  static bool Subidentifiers(std::string_view content, std::vector<uint64_t>* subs) {
    subs->clear();
    uint64_t sub = 0;
    bool pending = false;
    for (char c : content) {
      // Base 128, most significant group first: a byte with the high bit set continues the
      // sub-identifier. For example, 0x86 0x48 gives 6*128+72 = 840. A last byte that still has
      // the high bit set leaves pending true and fails.
      sub = (sub << 7) | (static_cast<uint8_t>(c) & 0x7f);
      pending = true;
      if (!(static_cast<uint8_t>(c) & 0x80)) {
        subs->push_back(sub);
        sub = 0;
        pending = false;
      }
    }
    return !subs->empty() && !pending;
  }

  static std::string OidText(std::string_view content) {
    std::vector<uint64_t> subs;
    if (!Subidentifiers(content, &subs)) return "";
    // The first sub-identifier packs the first two arcs as 40*a+b: below 80, a is sub/40, so 43
    // gives .1.3; from 80 up, a is 2 and b takes the rest, so 88 gives .2.8. Damaged content
    // yields an empty string, which callers treat as failure.
    uint64_t first = subs[0] < 80 ? subs[0] / 40 : 2;
    std::string oid = "." + std::to_string(first) + "." + std::to_string(subs[0] - first * 40);
    for (size_t i = 1; i < subs.size(); ++i) oid += "." + std::to_string(subs[i]);
    return oid;
  }

 private:
  std::string_view data_;
};

// Splits the first sub-identifier the same way as OidText, then refuses any arc above 32 bits so
// that it fits uint32_t.
bool OidArcs(std::string_view content, std::vector<uint32_t>* arcs) {
  std::vector<uint64_t> subs;
  if (!Reader::Subidentifiers(content, &subs)) return false;
  uint64_t first = subs[0] < 80 ? subs[0] / 40 : 2;
  arcs->clear();
  arcs->push_back(static_cast<uint32_t>(first));
  subs[0] -= first * 40;
  for (uint64_t sub : subs) {
    if (sub > 0xffffffffu) return false;
    arcs->push_back(static_cast<uint32_t>(sub));
  }
  return true;
}

std::string SubidentifiersContent(const std::vector<uint64_t>& arcs_in) {
  std::vector<uint64_t> arcs = arcs_in;
  // Fewer than two arcs are padded with zeros so there is always a first pair to combine; an empty
  // OID encodes as the single byte 0.
  if (arcs.size() < 2) arcs.resize(2, 0);
  std::string out;
  auto put = [&out](uint64_t sub) {
    char bytes[10];
    int n = 0;
    // The lowest seven bits are stored first and then emitted in reverse, so the most significant
    // group comes out first and every byte but the last carries 0x80. For example, 840 gives 0x86
    // 0x48. Ten bytes hold the 70 bits a uint64_t can need.
    bytes[n++] = static_cast<char>(sub & 0x7f);
    for (sub >>= 7; sub > 0; sub >>= 7) bytes[n++] = static_cast<char>(0x80 | (sub & 0x7f));
    while (n > 0) out.push_back(bytes[--n]);
  };
  put(arcs[0] * 40 + arcs[1]);
  for (size_t i = 2; i < arcs.size(); ++i) put(arcs[i]);
  return out;
}

}  // namespace

std::string BerTlv(uint8_t tag, std::string_view content) {
  std::string out(1, static_cast<char>(tag));
  size_t n = content.size();
  // Short form below 128; otherwise 0x80 plus the count of big-endian length bytes. For example, a
  // content of 300 bytes gets the header 0x82 0x01 0x2c.
  if (n < 0x80) {
    out.push_back(static_cast<char>(n));
  } else {
    std::string bytes;
    for (; n > 0; n >>= 8) bytes.insert(bytes.begin(), static_cast<char>(n & 0xff));
    out.push_back(static_cast<char>(0x80 | bytes.size()));
    out += bytes;
  }
  out += content;
  return out;
}

std::string BerSignedContent(int64_t v) {
  std::string bytes;
  // Writes all eight bytes big-endian, then trims them. For example, 128 keeps 00 80 because a
  // lone 0x80 would read as negative, 255 becomes 00 ff, and -1 becomes ff.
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

std::string BerUnsignedContent(uint64_t v) {
  // The do loop gives 0 a single zero byte rather than empty content.
  std::string bytes;
  do {
    bytes.insert(bytes.begin(), static_cast<char>(v & 0xff));
    v >>= 8;
  } while (v > 0);
  // A zero is prepended when the top bit is set so the value does not read as negative; 200
  // becomes 00 c8, and values up to 2^64-1 take nine bytes, the limit UnsignedValue accepts.
  if (static_cast<uint8_t>(bytes[0]) & 0x80) bytes.insert(bytes.begin(), '\0');
  return bytes;
}

std::string BerOidContent(std::string_view oid) {
  std::vector<uint64_t> arcs;
  std::string_view rest = oid;
  if (!rest.empty() && rest[0] == '.') rest.remove_prefix(1);
  while (!rest.empty()) {
    size_t end = rest.find('.');
    std::string_view part = rest.substr(0, end);
    uint64_t arc = 0;
    // Each dotted part is read as decimal digits; an empty part, such as the one between two dots,
    // becomes arc 0.
    for (char c : part) arc = arc * 10 + static_cast<uint64_t>(c - '0');
    arcs.push_back(arc);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return SubidentifiersContent(arcs);
}

std::string BerOidContent(const std::vector<uint32_t>& arcs) {
  return SubidentifiersContent(std::vector<uint64_t>(arcs.begin(), arcs.end()));
}

std::string BerValueTlv(const snmp::SnmpVariable& variable) {
  const snmp::Value& value = variable.value;
  std::string content;
  // An int64_t under any type other than Integer, such as TimeTicks, is sent in the unsigned form.
  if (const auto* i = std::get_if<int64_t>(&value)) {
    content = variable.type == snmp::kInteger ? BerSignedContent(*i) : BerUnsignedContent(static_cast<uint64_t>(*i));
  } else if (const auto* u = std::get_if<uint64_t>(&value)) {
    content = BerUnsignedContent(*u);
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    content = *s;
  } else if (const auto* t = std::get_if<snmp::Text>(&value)) {
    // The dotted text is turned into four address bytes in network order; text that does not parse
    // leaves them zero because the address starts zeroed.
    if (variable.type == snmp::kIPAddress) {
      in_addr address{};
      inet_pton(AF_INET, t->text.c_str(), &address);
      content.assign(reinterpret_cast<const char*>(&address), 4);
    } else {
      content = BerOidContent(t->text);
    }
  }
  // A value holding none of the branches above, such as Null or an exception, keeps empty content
  // and goes out as its tag with length zero.
  return BerTlv(variable.type, content);
}

std::string BerBinding(const snmp::SnmpVariable& variable) {
  return BerTlv(kBerSequence, BerTlv(snmp::kObjectIdentifier, BerOidContent(variable.name)) + BerValueTlv(variable));
}

std::string EncodeSnmpMessageBindings(int version, std::string_view community, uint8_t pdu_type, int64_t request_id,
                                      int64_t error_status, int64_t error_index, std::string_view bindings) {
  // In the PDU the request id, error status and error index come before the binding list; for a
  // GetBulk the two middle integers are non-repeaters and max-repetitions.
  std::string pdu = BerTlv(snmp::kInteger, BerSignedContent(request_id)) +
                    BerTlv(snmp::kInteger, BerSignedContent(error_status)) +
                    BerTlv(snmp::kInteger, BerSignedContent(error_index)) + BerTlv(kBerSequence, bindings);
  return BerTlv(kBerSequence, BerTlv(snmp::kInteger, BerSignedContent(version)) +
                                  BerTlv(snmp::kOctetString, community) + BerTlv(pdu_type, pdu));
}

std::string EncodeSnmpMessage(int version, const std::string& community, uint8_t pdu_type, int64_t request_id,
                              int error_status, int error_index, const std::vector<snmp::SnmpVariable>& variables) {
  std::string bindings;
  for (const auto& variable : variables) bindings += BerBinding(variable);
  return EncodeSnmpMessageBindings(version, community, pdu_type, request_id, error_status, error_index, bindings);
}

namespace {

// The version, community, PDU tag and the PDU's four fields before the
// bindings; the bindings' reader is left in *bindings.
bool DecodeHeader(std::string_view datagram, SnmpMessage* message, std::string_view* bindings) {
  Reader outer(datagram);
  std::string_view body_bytes;
  // The message is a sequence of version, community and PDU; anything after that first sequence is
  // ignored.
  if (!outer.Read(kBerSequence, &body_bytes)) return false;
  Reader body(body_bytes);
  int64_t version = 0;
  std::string_view community;
  if (!body.ReadInteger(&version) || !body.Read(snmp::kOctetString, &community)) return false;
  message->version = static_cast<int>(version);
  message->community = std::string(community);
  // The PDU's tag is taken from the data, so any PDU type decodes here and callers choose which
  // ones to keep.
  message->pdu_type = body.PeekTag();
  std::string_view pdu;
  if (!body.Read(message->pdu_type, &pdu)) return false;
  Reader fields(pdu);
  return fields.ReadInteger(&message->request_id) && fields.ReadInteger(&message->error_status) &&
         fields.ReadInteger(&message->error_index) && fields.Read(kBerSequence, bindings);
}

}  // namespace

std::optional<SnmpRequest> DecodeSnmpRequest(std::string_view datagram, std::vector<std::vector<uint32_t>>* arcs) {
  SnmpMessage header;
  std::string_view list;
  // Requests of any other PDU type, including answers, decode as nothing.
  if (!DecodeHeader(datagram, &header, &list)) return std::nullopt;
  if (header.pdu_type != kPduGet && header.pdu_type != kPduGetNext && header.pdu_type != kPduGetBulk) {
    return std::nullopt;
  }
  SnmpRequest request;
  request.version = header.version;
  request.community = std::move(header.community);
  request.pdu_type = header.pdu_type;
  request.request_id = header.request_id;
  if (header.pdu_type == kPduGetBulk) {
    // A GetBulk reuses the error status and index positions for its two counts; they stay zero for
    // Get and GetNext.
    request.non_repeaters = header.error_status;
    request.max_repetitions = header.error_index;
  }
  // Cleared first so that arcs[i] always lines up with request.oids[i].
  if (arcs != nullptr) arcs->clear();
  Reader bindings(list);
  while (!bindings.empty()) {
    std::string_view binding;
    if (!bindings.Read(kBerSequence, &binding)) return std::nullopt;
    Reader pair(binding);
    std::string_view oid;
    uint8_t tag = 0;
    std::string_view ignored;
    // A request's value is normally Null, but any TLV is accepted and skipped; only the OID is
    // kept.
    if (!pair.Read(snmp::kObjectIdentifier, &oid) || !pair.ReadAny(&tag, &ignored)) return std::nullopt;
    std::string text = Reader::OidText(oid);
    if (text.empty()) return std::nullopt;
    request.oids.push_back(std::move(text));
    if (arcs != nullptr) {
      arcs->emplace_back();
      if (!OidArcs(oid, &arcs->back())) return std::nullopt;
    }
  }
  return request;
}

std::optional<SnmpMessage> DecodeSnmpMessage(std::string_view datagram) {
  SnmpMessage message;
  std::string_view list;
  if (!DecodeHeader(datagram, &message, &list)) return std::nullopt;
  Reader bindings(list);
  while (!bindings.empty()) {
    std::string_view binding;
    if (!bindings.Read(kBerSequence, &binding)) return std::nullopt;
    Reader pair(binding);
    std::string_view oid;
    std::string_view content;
    snmp::SnmpVariable variable;
    if (!pair.Read(snmp::kObjectIdentifier, &oid) || !pair.ReadAny(&variable.type, &content)) return std::nullopt;
    variable.name = Reader::OidText(oid);
    if (variable.name.empty()) return std::nullopt;
    switch (variable.type) {
      case snmp::kInteger: {
        int64_t v = 0;
        if (!Reader::SignedValue(content, &v)) return std::nullopt;
        variable.value = v;
        break;
      }
      case snmp::kTimeTicks: {
        uint64_t v = 0;
        if (!Reader::UnsignedValue(content, &v)) return std::nullopt;
        // TimeTicks is kept as int64_t, the type BerValueTlv expects for it, so a decoded answer
        // can be encoded again unchanged.
        variable.value = static_cast<int64_t>(v);
        break;
      }
      case snmp::kCounter32:
      case snmp::kGauge32:
      case snmp::kCounter64:
      case snmp::kUinteger32: {
        uint64_t v = 0;
        if (!Reader::UnsignedValue(content, &v)) return std::nullopt;
        variable.value = v;
        break;
      }
      case snmp::kObjectIdentifier:
        // Damaged OID content leaves empty text here rather than failing the message.
        variable.value = snmp::Text{Reader::OidText(content)};
        break;
      case snmp::kIPAddress:
        if (content.size() != 4) return std::nullopt;
        variable.value = snmp::Text{std::to_string(static_cast<uint8_t>(content[0])) + "." +
                                    std::to_string(static_cast<uint8_t>(content[1])) + "." +
                                    std::to_string(static_cast<uint8_t>(content[2])) + "." +
                                    std::to_string(static_cast<uint8_t>(content[3]))};
        break;
      // Null and the exception types keep the variable's default value, which is how the real
      // session reports them.
      case snmp::kNull:
      case snmp::kNoSuchObject:
      case snmp::kNoSuchInstance:
      case snmp::kEndOfMibView:
        break;
      default:
        variable.value = std::string(content);
        break;
    }
    message.variables.push_back(std::move(variable));
  }
  return message;
}

}  // namespace testing_support
