/*
 * Reads .snmprec recordings into the objects a test agent serves. ParseSnmprec splits each line at
 * its first two bars into name, type code and value, turns hex values into bytes, and builds a
 * variable only for the types it handles, skipping any line that does not fit; ReadSnmprecFile
 * only loads a file's bytes for it.
 */
#include "testing/snmprec.h"

#include <fstream>
#include <sstream>

namespace testing_support {

namespace {

std::string Normalise(const std::string& oid) {
  if (!oid.empty() && oid[0] == '.') return oid;
  return "." + oid;
}

std::string FromHex(const std::string& hex) {
  std::string out;
  // Any character that is not a hex digit counts as 0.
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
  };
  // Two characters per byte; an odd last character is dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
  }
  return out;
}

}  // namespace

std::vector<snmp::SnmpVariable> ParseSnmprec(const std::string& text) {
  std::vector<snmp::SnmpVariable> objects;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // Removes the carriage return of files with CRLF line ends before the fields are split.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find('|');
    if (first == std::string::npos) continue;
    size_t second = line.find('|', first + 1);
    if (second == std::string::npos) continue;
    std::string oid = Normalise(line.substr(0, first));
    std::string tag = line.substr(first + 1, second - first - 1);
    // The value is everything after the second bar, so a value that itself holds bars stays whole.
    std::string value = line.substr(second + 1);
    bool hex = !tag.empty() && tag.back() == 'x';
    if (hex) tag.pop_back();
    int code = 0;
    try {
      // A type code that is not a number skips the line.
      code = std::stoi(tag);
    } catch (...) {
      continue;
    }
    if (hex) value = FromHex(value);
    try {
      switch (code) {
        case snmp::kInteger:
        case snmp::kTimeTicks:
          // stoll and stoull throw on a value that is not a number or that overflows; the catch
          // below then drops just this line.
          objects.push_back({oid, static_cast<uint8_t>(code), static_cast<int64_t>(std::stoll(value))});
          break;
        case snmp::kCounter32:
        case snmp::kGauge32:
        case snmp::kCounter64:
          objects.push_back({oid, static_cast<uint8_t>(code), static_cast<uint64_t>(std::stoull(value))});
          break;
        case snmp::kOctetString:
          objects.push_back({oid, snmp::kOctetString, value});
          break;
        case snmp::kObjectIdentifier:
          objects.push_back({oid, snmp::kObjectIdentifier, snmp::Text{Normalise(value)}});
          break;
        case snmp::kIPAddress:
          objects.push_back({oid, snmp::kIPAddress, snmp::Text{value}});
          break;
        case snmp::kNull:
          objects.push_back({oid, snmp::kNull, std::monostate{}});
          break;
        // Other type codes, such as Uinteger32 or the exception types, add no object.
        default:
          break;
      }
    } catch (...) {
      // A damaged line is left out.
    }
  }
  return objects;
}

bool ReadSnmprecFile(const std::string& path, std::string* text) {
  // Binary mode keeps the bytes exactly, carriage returns included; ParseSnmprec strips those
  // itself.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream content;
  content << in.rdbuf();
  *text = content.str();
  return true;
}

}  // namespace testing_support
