/*
 * Keeps the process-wide list of device definitions and picks the definition that fits a printer
 * reached over SNMP. The built-in catalogue is registered once, during this unit's static
 * initialisation or on the first deviceDefs call, whichever runs first; setDeviceDef appends and
 * stops the program on an empty or repeated name. getBestMatchDeviceIn reads sysDescr and
 * hrDeviceDescr, requires an answer under the Printer MIB, then tests each definition's Make and
 * Model patterns against both descriptions and, for some definitions, a vendor probe. The winner
 * is returned as a copy stamped with the descriptions. A failed description read or Printer MIB
 * probe comes back as its error, while a failed vendor probe only drops its definition.
 */
#include "connector/snmpcollector/device_def.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <re2/re2.h>

#include "connector/snmpcollector/device_def_catalogue.h"
#include "connector/snmpcollector/pretty_records.h"
#include "qxlog/qxlog.h"
#include "utils/utf8/utf8.h"

namespace snmpcollector {

namespace {

constexpr char kSysDescrOid[] = ".1.3.6.1.2.1.1.1.0";
constexpr char kHrDeviceDescrOid[] = ".1.3.6.1.2.1.25.3.2.1.3.1";
constexpr char kPrinterMibOid[] = ".1.3.6.1.2.1.43";
// The fallback definition is recognised by this name alone: identification never tests its
// patterns and uses it only when no other definition qualifies.
constexpr char kDefaultDeviceDefName[] = "device_def_default";

// Each of these three OIDs is probed by exactly one verify function below through verifyByProbe.
constexpr char kHpm277VerifyOid[] = ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.5.0";
constexpr char kLexmarkStandardVerifyOid[] = ".1.3.6.1.4.1.641.6.4.1.1.1.2.1.1";
constexpr char kXeroxVerifyOid[] = ".1.3.6.1.4.1.253.8.53.13.2.1.8.1.20.1";

// A function-local static, so the list exists even when another unit's static initialiser calls
// setDeviceDef or deviceDefs before this unit's globals are set up.
std::vector<DeviceDef>& registry() {
  static std::vector<DeviceDef> defs;
  return defs;
}

// Used for broken registry rules, which end the process at start-up instead of returning an error
// to anyone.
[[noreturn]] void fatal(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::fflush(stderr);
  std::exit(EXIT_FAILURE);
}

// Registers the catalogue once, whichever comes first: the start-up step
// below or a reader during another unit's start-up.
void registerBuiltinDeviceDefs() {
  // The static local's initialiser runs at most once and is thread-safe, so later calls find it
  // set and register nothing. Definitions are appended in builtinDeviceDefs order, which the
  // tie-breaks in getBestMatchDeviceIn depend on.
  static const bool registered = [] {
    for (DeviceDefFactory factory : builtinDeviceDefs()) setDeviceDef(factory());
    return true;
  }();
  (void)registered;
}

// Namespace-scope initialiser that performs the registration during this unit's static
// initialisation; deviceDefs repeats the call for readers that come earlier.
const bool kBuiltinDeviceDefsRegistered = (registerBuiltinDeviceDefs(), true);

// A definition rendered in its pretty source-like form only when a log line
// that shows it is actually written.
struct PrettyDef {
  const DeviceDef& def;
};

// White space as Unicode defines it (the White_Space property).
bool isUnicodeSpace(char32_t c) {
  switch (c) {
    case U'\t': case U'\n': case U'\v': case U'\f': case U'\r': case U' ':
    case 0x85: case 0xa0: case 0x1680: case 0x2028: case 0x2029: case 0x202f: case 0x205f: case 0x3000:
      return true;
    default:
      // The range covers U+2000 to U+200A, so for example U+2009 counts as space.
      return c >= 0x2000 && c <= 0x200a;
  }
}

// The text without leading and trailing white space; bytes that are not
// UTF-8 are kept as they are and end the trimming.
std::string trimSpace(std::string_view text) {
  // begin is the byte offset of the first non-space character, or npos while none has been seen;
  // end is just past the last non-space character. For " é\t": the space is skipped, é gives begin
  // 1 and end 3, the tab is skipped, and the result is "é".
  size_t pos = 0;
  size_t begin = std::string_view::npos;
  size_t end = 0;
  while (pos < text.size()) {
    char32_t c = 0;
    size_t length = utf8::Decode(text, pos, c);
    bool space = length != 0 && isUnicodeSpace(c);
    // An undecodable byte advances one byte and counts as non-space, so it stops the trimming on
    // that side.
    if (length == 0) length = 1;
    if (!space) {
      if (begin == std::string_view::npos) begin = pos;
      end = pos + length;
    }
    pos += length;
  }
  // Empty text or text made only of white space.
  if (begin == std::string_view::npos) return "";
  return std::string(text.substr(begin, end - begin));
}

// Compiles a definition's pattern; a pattern that does not compile is
// logged and gives null.
std::unique_ptr<RE2> compilePattern(const std::string& pattern) {
  RE2::Options options;
  // RE2's own error logging is off; the error is reported once through qxlog below.
  options.set_log_errors(false);
  auto re = std::make_unique<RE2>(pattern, options);
  if (!re->ok()) {
    qxlog::Errorf("{}", re->error());
    return nullptr;
  }
  return re;
}

// A pattern matches when its leftmost match is not empty.
bool matchesNonEmpty(const RE2& re, const std::string& text) {
  re2::StringPiece match;
  // Only the leftmost match is examined. A pattern such as "x*" against "ab x" matches empty at
  // offset 0, so it counts as no match even though an x appears later; an empty pattern therefore
  // never matches.
  if (!re.Match(text, 0, text.size(), RE2::UNANCHORED, &match, 1)) return false;
  return !match.empty();
}

// The registered definition is left untouched; only the returned copy carries the descriptions it
// was chosen by.
DeviceDef describedCopy(const DeviceDef& def, const DeviceDescription& description) {
  DeviceDef copy = def;
  copy.sysDescr = description.sysDescr;
  copy.hrDeviceDescr = description.hrDeviceDescr;
  return copy;
}

// The vendor probe shared by the verify functions: a Get of one OID, judged
// by the type of the first variable answered.
result::Result<bool> verifyByProbe(const snmp::SnmpClient& client, const std::string& oid,
                                   bool no_such_instance_counts) {
  auto response = client.Get({oid});
  if (!response) return response.error();
  // An SNMPv1 agent says noSuchName and hands the request's variables back
  // unchanged, so their types tell nothing: the object is not there.
  if (response->error_status == snmp::kErrorStatusNoSuchName) return false;
  if (response->variables.empty()) {
    return result::Error(fmt::format("no variable in the answer for {} from {}", oid, client.IP));
  }
  // Only the first variable decides; any further variables in the answer are ignored.
  uint8_t type = response->variables.front().type;
  if (type == snmp::kNoSuchObject) return false;
  if (type == snmp::kNoSuchInstance) return no_such_instance_counts;
  return true;
}

}  // namespace
}  // namespace snmpcollector

// Renders the definition through pretty::Pretty and then formats the result as a string_view.
template <>
struct fmt::formatter<snmpcollector::PrettyDef> : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(const snmpcollector::PrettyDef& value, Context& ctx) const {
    return fmt::formatter<std::string_view>::format(pretty::Pretty(snmpcollector::PrettyValue(value.def)), ctx);
  }
};

namespace snmpcollector {

void setDeviceDef(DeviceDef def) {
  // Checked before the duplicate scan, which compares names linearly against every registered
  // definition.
  if (def.Name.empty()) fatal("Definition does not have a name!");
  for (const DeviceDef& registered : registry()) {
    if (registered.Name == def.Name) fatal("Duplicate device definition name");
  }
  registry().push_back(std::move(def));
}

const std::vector<DeviceDef>& deviceDefs() {
  // Guarantees the catalogue is present even if this runs before kBuiltinDeviceDefsRegistered is
  // initialised.
  registerBuiltinDeviceDefs();
  return registry();
}

result::Result<DeviceDescription> getDeviceDescription(const snmp::SnmpClient& client) {
  std::vector<std::string> oids = {kSysDescrOid, kHrDeviceDescrOid};
  auto response = client.Get(oids);
  // An SNMPv1 agent answers a request naming one missing object with
  // noSuchName and its position, and returns none of the values: the others
  // are asked for again without it.
  while (response && response->error_status == snmp::kErrorStatusNoSuchName && oids.size() > 1 &&
         response->error_index >= 1 && static_cast<size_t>(response->error_index) <= oids.size()) {
    oids.erase(oids.begin() + (response->error_index - 1));
    response = client.Get(oids);
  }
  // Only the error of the last request is reported.
  if (!response) return response.error();
  DeviceDescription description;
  for (const snmp::SnmpVariable& variable : response->variables) {
    const auto* bytes = std::get_if<std::string>(&variable.value);
    // Values that are not OctetStrings holding bytes are ignored, leaving that description empty.
    if (variable.type != snmp::kOctetString || bytes == nullptr) continue;
    if (variable.name == kSysDescrOid) {
      description.sysDescr = trimSpace(*bytes);
    } else if (variable.name == kHrDeviceDescrOid) {
      description.hrDeviceDescr = trimSpace(*bytes);
    }
  }
  return description;
}

result::Result<bool> havePrinterMIB(const snmp::SnmpClient& client) {
  // GetNext from the subtree root returns the first object after it; the device has the MIB when
  // that object's name still starts with the root.
  auto response = client.GetNext({kPrinterMibOid});
  if (!response) return response.error();
  if (response->variables.size() != 1) return false;
  const snmp::SnmpVariable& variable = response->variables.front();
  return variable.type != snmp::kEndOfMibView && variable.name.starts_with(kPrinterMibOid);
}

result::Result<bool> hpm277VerifyFunc(const snmp::SnmpClient& client) {
  return verifyByProbe(client, kHpm277VerifyOid, false);
}

result::Result<bool> lexmarkStandardVerifyFunc(const snmp::SnmpClient& client) {
  return verifyByProbe(client, kLexmarkStandardVerifyOid, true);
}

result::Result<bool> xeroxVerifyFunc(const snmp::SnmpClient& client) {
  return verifyByProbe(client, kXeroxVerifyOid, true);
}

result::Result<std::optional<DeviceDef>> getBestMatchDeviceIn(const std::vector<DeviceDef>& defs,
                                                              const snmp::SnmpClient& client) {
  auto read = getDeviceDescription(client);
  if (!read) return read.error();
  const DeviceDescription& description = *read;
  // Both descriptions are needed only jointly; one empty description is enough to continue.
  if (description.sysDescr.empty() && description.hrDeviceDescr.empty()) {
    return result::Error("Got empty device description");
  }

  auto printer = havePrinterMIB(client);
  if (!printer) return printer.error();
  if (!*printer) {
    qxlog::Devf("Ignored device: sysDescr='{}' hrDeviceDescr='{}'", description.sysDescr,
                description.hrDeviceDescr);
    return std::optional<DeviceDef>();
  }

  // Both descriptions joined by one space, e.g. "HP LaserJet " when hrDeviceDescr is empty, so a
  // pattern may match either.
  const std::string text = description.sysDescr + " " + description.hrDeviceDescr;
  const DeviceDef* fallback = nullptr;
  const DeviceDef* candidate = nullptr;
  bool verified = false;
  // Choice rules in definition order: a definition with a matching Model wins at once; otherwise
  // the first definition whose probe answers true replaces any plain candidate, and later true
  // answers are logged and ignored; without a verified one, the first plain match wins and later
  // ones are logged. E.g. an HP device that passes the M277 probe gets device_def_hpm277 even
  // though device_def_hp matched first.
  for (const DeviceDef& def : defs) {
    if (def.Name == kDefaultDeviceDefName) {
      fallback = &def;
      continue;
    }
    // Patterns are compiled anew for each definition on every call; a pattern that fails to
    // compile skips its definition.
    std::unique_ptr<RE2> make = compilePattern(def.Make);
    if (make == nullptr || !matchesNonEmpty(*make, text)) continue;

    if (!def.Model.empty()) {
      std::unique_ptr<RE2> model = compilePattern(def.Model);
      if (model == nullptr || !matchesNonEmpty(*model, text)) continue;
      return std::optional<DeviceDef>(describedCopy(def, description));
    }

    if (def.VerifyFunc != nullptr) {
      auto answer = def.VerifyFunc(client);
      if (!answer) {
        qxlog::Devf("Fail to verify device definition: {} device={}", answer.error(), client.IP);
        continue;
      }
      if (!*answer) continue;
      if (verified) {
        qxlog::Devf("Multiple verification functions returned true for device def: {}", PrettyDef{def});
        continue;
      }
      candidate = &def;
      verified = true;
      continue;
    }

    if (verified) continue;
    if (candidate != nullptr) {
      qxlog::Devf("Found several device defs, ignore this one: {}", PrettyDef{def});
      continue;
    }
    candidate = &def;
  }

  if (candidate != nullptr) return std::optional<DeviceDef>(describedCopy(*candidate, description));
  if (fallback != nullptr) {
    qxlog::Devf("Use default device definition: sysDescr='{}' hrDeviceDescr='{}'", description.sysDescr,
                description.hrDeviceDescr);
    return std::optional<DeviceDef>(describedCopy(*fallback, description));
  }
  // No definition matched and the list holds no definition named device_def_default.
  return result::Error(fmt::format("unknown device: sysDescr='{}' hrDeviceDescr='{}'", description.sysDescr,
                                   description.hrDeviceDescr));
}

result::Result<std::optional<DeviceDef>> getBestMatchDevice(const snmp::SnmpClient& client) {
  return getBestMatchDeviceIn(deviceDefs(), client);
}

}  // namespace snmpcollector
