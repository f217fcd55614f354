// The BER encoding of SNMPv1 and SNMPv2c messages that the test agents speak:
// encoding of values, bindings and whole messages, and a reader of the
// requests they receive. Plain functions over bytes; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/snmp/snmp.h"

namespace testing_support {

inline constexpr uint8_t kBerSequence = 0x30;
inline constexpr uint8_t kPduGet = 0xa0;
inline constexpr uint8_t kPduGetNext = 0xa1;
inline constexpr uint8_t kPduResponse = 0xa2;
inline constexpr uint8_t kPduGetBulk = 0xa5;

// SNMP error statuses the agents answer with.
inline constexpr int kErrorStatusTooBig = 1;

// One decoded Get, GetNext or GetBulk request.
struct SnmpRequest {
  int version = 0;  // 0 SNMPv1, 1 SNMPv2c
  std::string community;
  uint8_t pdu_type = 0;  // 0xa0 Get, 0xa1 GetNext, 0xa5 GetBulk
  int64_t request_id = 0;
  std::vector<std::string> oids;  // dotted, with a leading dot
  // For a GetBulk, the fields that take the places of the error status and
  // index; zero for the other requests.
  int64_t non_repeaters = 0;
  int64_t max_repetitions = 0;
};

// The type, length and content of one value.
std::string BerTlv(uint8_t tag, std::string_view content);
// The content of an INTEGER: minimal two's complement.
std::string BerSignedContent(int64_t v);
// The content of an unsigned value (Counter32, Gauge32, TimeTicks, Counter64).
std::string BerUnsignedContent(uint64_t v);
// The content of an OBJECT IDENTIFIER given in dotted form, with or without
// the leading dot. An OID of fewer than two arcs is padded with zeros.
std::string BerOidContent(std::string_view oid);
// The same from arcs.
std::string BerOidContent(const std::vector<uint32_t>& arcs);
// The value's TLV: by type, Integer and TimeTicks from int64_t, Counter32,
// Gauge32, Counter64 and Uinteger32 from uint64_t, ObjectIdentifier and
// IPAddress from snmp::Text, the other types their byte string as it is.
std::string BerValueTlv(const snmp::SnmpVariable& variable);
// One variable binding: the sequence of the name's OID and the value.
std::string BerBinding(const snmp::SnmpVariable& variable);

// One SNMP message around bindings already encoded (concatenated BerBinding).
std::string EncodeSnmpMessageBindings(int version, std::string_view community, uint8_t pdu_type, int64_t request_id,
                                      int64_t error_status, int64_t error_index, std::string_view bindings);

// Encodes one SNMP message (for tests that need a datagram by hand; for a
// GetBulk, error_status and error_index carry non-repeaters and
// max-repetitions).
std::string EncodeSnmpMessage(int version, const std::string& community, uint8_t pdu_type, int64_t request_id,
                              int error_status, int error_index, const std::vector<snmp::SnmpVariable>& variables);

// Decodes a Get, GetNext or GetBulk request; nothing for any other datagram.
// When arcs is given, it receives each OID's arcs as well (arcs beyond 32
// bits make the request undecodable then).
std::optional<SnmpRequest> DecodeSnmpRequest(std::string_view datagram,
                                             std::vector<std::vector<uint32_t>>* arcs = nullptr);

// A decoded answer, for tests that read what an agent sent.
struct SnmpMessage {
  int version = 0;
  std::string community;
  uint8_t pdu_type = 0;
  int64_t request_id = 0;
  int64_t error_status = 0;
  int64_t error_index = 0;
  std::vector<snmp::SnmpVariable> variables;
};

// Decodes any SNMPv1 or SNMPv2c message, values as the real session reads
// them (exception values and Null without a value); nothing when damaged.
std::optional<SnmpMessage> DecodeSnmpMessage(std::string_view datagram);

}  // namespace testing_support
