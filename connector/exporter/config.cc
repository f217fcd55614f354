/*
 * Turns the YAML text of a configuration into a Config, checking every key and value and stopping
 * at the first problem with an error of the form "line N: FIELD: MESSAGE". ParseConfig loads the
 * document and hands it to parse, which reads the top-level keys in a fixed order:
 * maxRequestsInFlight, defaults, probe, storage, then targets. Each target starts as a copy of the
 * finished defaults, and readSettings overwrites only the keys that target gives, so defaults must
 * be read before the target loop. The small read helpers leave their output untouched when a key
 * is absent, which is what keeps inherited and built-in values in place. ParseDuration and
 * ParseNetwork parse duration and network values, and InNetwork tests an address against a parsed
 * network.
 */
#include "connector/exporter/config.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

namespace exporter {

namespace {

using result::Error;

// Labels the service sets itself; a configured label may not take their names.
const std::set<std::string>& reservedLabels() {
  // Allocated once and never freed, so the set stays usable even during static destruction;
  // readLabels refuses every name in it as a configured label.
  static const auto* names = new std::set<std::string>{
      "target", "index",  "type",     "colorant", "description", "class", "state",    "definition", "model",
      "serial", "firmware", "part_number", "manufacturer", "group", "kind",  "counter", "unit",      "version",
      "job",    "instance", "le",       "quantile"};
  return *names;
}

// Needs a letter or underscore first, then letters, digits or underscores, and no leading "__":
// "floor1" passes, while "1floor", "bad-name" and "__x" do not.
bool validLabelName(const std::string& name) {
  if (name.empty() || name.rfind("__", 0) == 0) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = name[i];
    if (!(std::isalpha(c) || c == '_' || (i > 0 && std::isdigit(c)))) return false;
  }
  return true;
}

// A failure at node: "line N: FIELD: MESSAGE".
Error at(const YAML::Node& node, const std::string& field, const std::string& message) {
  const YAML::Mark mark = node.Mark();
  if (mark.line < 0) return Error(fmt::format("{}: {}", field, message));
  return Error(fmt::format("line {}: {}: {}", mark.line + 1, field, message));
}

// A scalar's text, or an error naming the field.
result::Result<std::string> scalar(const YAML::Node& node, const std::string& field) {
  // A mapping, a list or an empty value ("host:" with nothing after it) all fail here, so a caller
  // that reads text gets either a single value or this error.
  if (!node.IsScalar()) return at(node, field, "expected a single value");
  return node.Scalar();
}

// Rejects keys of map not in known.
result::Result<void> onlyKeys(const YAML::Node& map, const std::string& field, std::initializer_list<const char*> known) {
  // Anything other than a mapping fails before its keys are looked at; otherwise checking stops at
  // the first unknown key in file order.
  if (!map.IsMap()) return at(map, field, "expected a mapping of keys to values");
  for (const auto& entry : map) {
    result::Result<std::string> key = scalar(entry.first, field);
    if (!key) return key.error();
    bool found = false;
    for (const char* k : known) found = found || *key == k;
    if (!found) {
      // At the root, field is empty, so the key stands alone; elsewhere the key is appended to the
      // path, as in targets[1].hots.
      return at(entry.first, field.empty() ? *key : field + "." + *key, "unknown key");
    }
  }
  return {};
}

// Builds the dotted field name used in errors: join("defaults", "low") gives "defaults.low", and
// join("", "low") gives "low".
std::string join(const std::string& parent, const char* key) { return parent.empty() ? key : parent + "." + key; }

result::Result<void> readDuration(const YAML::Node& map, const std::string& parent, const char* key,
                                  std::chrono::nanoseconds* out) {
  const YAML::Node node = map[key];
  // An absent key leaves *out as it was, so the inherited or built-in value stays.
  if (!node) return {};
  const std::string field = join(parent, key);
  result::Result<std::string> text = scalar(node, field);
  if (!text) return text.error();
  std::optional<std::chrono::nanoseconds> d = ParseDuration(*text);
  // ParseDuration never returns a negative value, so this check only refuses zero, such as "0s":
  // every period, timeout and retention must be positive.
  if (!d || d->count() <= 0) return at(node, field, fmt::format("not a duration such as 30s, 5m or 1h: \"{}\"", *text));
  *out = *d;
  return {};
}

// A number from low to high; what describes it ("a percentage from 0 to
// 100") goes into the error.
template <typename Number>
result::Result<void> readNumber(const YAML::Node& map, const std::string& parent, const char* key, Number low,
                                Number high, const std::string& what, Number* out) {
  const YAML::Node node = map[key];
  if (!node) return {};
  const std::string field = join(parent, key);
  result::Result<std::string> text = scalar(node, field);
  if (!text) return text.error();
  // Stream extraction does the conversion, and the checks below require the whole text to be used:
  // for an integer, "2.5" reads 2, stops at the dot, does not reach the end, and is refused.
  std::istringstream in(*text);
  Number value{};
  in >> value;
  // The range is inclusive, an empty text is refused outright, and the message quotes the text as
  // written.
  if (text->empty() || in.fail() || !in.eof() || value < low || value > high) {
    return at(node, field, fmt::format("not {}: \"{}\"", what, *text));
  }
  *out = value;
  return {};
}

result::Result<void> readPercent(const YAML::Node& map, const std::string& parent, const char* key, double* out) {
  return readNumber<double>(map, parent, key, 0, 100, "a percentage from 0 to 100", out);
}

result::Result<void> readCount(const YAML::Node& map, const std::string& parent, const char* key, int low, int high,
                               int* out) {
  // The value is read as int64_t so that one too large for int fails the range check instead of
  // wrapping; once the value is in range, the cast to int loses nothing.
  int64_t value = 0;
  auto read = readNumber<int64_t>(map, parent, key, low, high, fmt::format("a whole number from {} to {}", low, high),
                                  &value);
  // Writes only when the key is present: when it is absent, readNumber leaves value at 0, and
  // copying that would overwrite the default.
  if (read && map[key]) *out = static_cast<int>(value);
  return read;
}

result::Result<void> readText(const YAML::Node& map, const std::string& parent, const char* key, std::string* out) {
  const YAML::Node node = map[key];
  if (!node) return {};
  result::Result<std::string> text = scalar(node, join(parent, key));
  if (!text) return text.error();
  *out = *text;
  return {};
}

// The checks run in a fixed order and the first failure wins: unknown keys, then user, then the
// names of auth and privacy, then the pass-phrase rules. So auth SHA1 with a long enough phrase
// reports auth.
result::Result<SnmpV3Credentials> readV3(const YAML::Node& node, const std::string& field) {
  if (auto known = onlyKeys(node, field, {"user", "auth", "authPassphrase", "privacy", "privPassphrase", "context"});
      !known) {
    return known.error();
  }
  SnmpV3Credentials v3;
  // Keys absent here stay empty strings, and the rules below read an empty string as not set.
  for (auto [key, out] : {std::pair{"user", &v3.user}, {"auth", &v3.auth}, {"authPassphrase", &v3.authPassphrase},
                          {"privacy", &v3.privacy}, {"privPassphrase", &v3.privPassphrase}, {"context", &v3.context}}) {
    if (auto read = readText(node, field, key, out); !read) return read.error();
  }
  if (v3.user.empty()) return at(node, field + ".user", "missing");
  if (!v3.auth.empty() && v3.auth != "MD5" && v3.auth != "SHA" && v3.auth != "SHA-256") {
    return at(node["auth"], field + ".auth", fmt::format("not one of MD5, SHA, SHA-256: \"{}\"", v3.auth));
  }
  if (!v3.privacy.empty() && v3.privacy != "AES" && v3.privacy != "DES") {
    return at(node["privacy"], field + ".privacy", fmt::format("not one of AES, DES: \"{}\"", v3.privacy));
  }
  // Pass phrases are never quoted back: they are secrets.
  if (!v3.auth.empty() && v3.authPassphrase.size() < 8) {
    // The error is placed at the snmpv3 mapping, which exists even when the phrase key does not.
    return at(node, field + ".authPassphrase", "needs at least 8 characters with auth");
  }
  if (v3.auth.empty() && !v3.authPassphrase.empty()) return at(node, field + ".auth", "missing beside authPassphrase");
  // Privacy without auth is refused even when privacy and privPassphrase are valid on their own.
  if (!v3.privacy.empty() && v3.auth.empty()) return at(node, field + ".privacy", "needs auth");
  if (!v3.privacy.empty() && v3.privPassphrase.size() < 8) {
    return at(node, field + ".privPassphrase", "needs at least 8 characters with privacy");
  }
  if (v3.privacy.empty() && !v3.privPassphrase.empty()) {
    return at(node, field + ".privacy", "missing beside privPassphrase");
  }
  return v3;
}

// The settings shared by defaults and targets, read over base.
result::Result<void> readSettings(const YAML::Node& node, const std::string& field, TargetConfig* base) {
  // Every read below starts from what base already holds, so a target that gives only timeout
  // keeps everything else from the defaults copy it was made from.
  if (auto r = readText(node, field, "community", &base->community); !r) return r.error();
  // A community that is present but empty is refused; an absent one keeps the inherited value,
  // "public" unless defaults say otherwise.
  if (node["community"] && base->community.empty()) return at(node["community"], join(field, "community"), "empty");
  if (const YAML::Node v3 = node["snmpv3"]) {
    result::Result<SnmpV3Credentials> creds = readV3(v3, join(field, "snmpv3"));
    if (!creds) return creds.error();
    // A given snmpv3 replaces the inherited credentials whole; its fields are not merged with
    // those of defaults.
    base->snmpv3 = *creds;
  }
  // Checked after both are read, so an invalid snmpv3 reports its own error first. The ban covers
  // one mapping only, so a target may give snmpv3 over a community set in defaults.
  if (node["community"] && node["snmpv3"]) {
    return at(node["snmpv3"], join(field, "snmpv3"), "give either community or snmpv3, not both");
  }
  // A community given here clears any snmpv3 inherited from defaults; otherwise that snmpv3 would
  // still be used in place of the community.
  if (node["community"]) base->snmpv3.reset();
  for (auto [key, out] : {std::pair{"timeout", &base->timeout}, {"workHoursPeriod", &base->workHoursPeriod},
                          {"offHoursPeriod", &base->offHoursPeriod}, {"countersPeriod", &base->countersPeriod}}) {
    if (auto r = readDuration(node, field, key, out); !r) return r.error();
  }
  if (auto r = readCount(node, field, "maxRepetitions", 1, 100, &base->maxRepetitions); !r) return r.error();
  if (auto r = readPercent(node, field, "low", &base->low); !r) return r.error();
  if (auto r = readPercent(node, field, "critical", &base->critical); !r) return r.error();
  // Compares the merged values, so a target that sets only low can fail against the inherited
  // critical: under critical 10, low: 5 gives "10 is above low (5)". Equal values pass.
  if (base->critical > base->low) {
    return at(node, join(field, "critical"),
              fmt::format("{} is above low ({})", base->critical, base->low));
  }
  return {};
}

// The keys readSettings reads, accepted both in defaults and in each target; a key added to
// readSettings must also be listed here.
#define SETTINGS_KEYS "community", "snmpv3", "timeout", "workHoursPeriod", "offHoursPeriod", "countersPeriod", "low", \
                      "critical", "maxRepetitions"

result::Result<Labels> readLabels(const YAML::Node& node, const std::string& field) {
  if (!node.IsMap()) return at(node, field, "expected a mapping of label names to values");
  Labels labels;
  for (const auto& entry : node) {
    result::Result<std::string> name = scalar(entry.first, field);
    if (!name) return name.error();
    const std::string label_field = field + "." + *name;
    // The form of a name is checked before the reserved list, so "bad-name" is reported for its
    // form; each value must then be a single scalar.
    if (!validLabelName(*name)) return at(entry.first, label_field, "not a label name (letters, digits, _)");
    if (reservedLabels().count(*name)) return at(entry.first, label_field, "a label the service sets itself");
    result::Result<std::string> value = scalar(entry.second, label_field);
    if (!value) return value.error();
    labels.emplace_back(*name, *value);
  }
  // Sorted by name, so {name: reception, location: floor 1} comes out as location, then name,
  // whatever the file order.
  std::sort(labels.begin(), labels.end());
  return labels;
}

result::Result<Config> parse(const YAML::Node& root) {
  Config config;
  // An empty document loads as a null node, which has no keys to check, so it gets the
  // missing-targets error directly.
  if (root.IsNull()) return Error("line 1: targets: missing");
  if (auto known = onlyKeys(root, "", {"defaults", "targets", "probe", "storage", "maxRequestsInFlight"}); !known) {
    return known.error();
  }
  if (auto r = readCount(root, "", "maxRequestsInFlight", 1, 10000, &config.maxRequestsInFlight); !r) {
    return r.error();
  }
  if (const YAML::Node defaults = root["defaults"]) {
    if (auto known = onlyKeys(defaults, "defaults", {SETTINGS_KEYS}); !known) return known.error();
    if (auto r = readSettings(defaults, "defaults", &config.defaults); !r) return r.error();
  }
  if (const YAML::Node probe = root["probe"]) {
    if (auto known = onlyKeys(probe, "probe", {"networks"}); !known) return known.error();
    if (const YAML::Node networks = probe["networks"]) {
      if (!networks.IsSequence()) return at(networks, "probe.networks", "expected a list of networks");
      for (size_t i = 0; i < networks.size(); ++i) {
        const std::string field = fmt::format("probe.networks[{}]", i);
        result::Result<std::string> text = scalar(networks[i], field);
        if (!text) return text.error();
        std::optional<Network> network = ParseNetwork(*text);
        if (!network) return at(networks[i], field, fmt::format("not a network such as 10.0.0.0/8: \"{}\"", *text));
        config.probeNetworks.push_back(*network);
      }
    }
  }
  if (const YAML::Node storage = root["storage"]) {
    if (auto known = onlyKeys(storage, "storage", {"path", "retention"}); !known) return known.error();
    StorageConfig read;
    if (auto r = readText(storage, "storage", "path", &read.path); !r) return r.error();
    // Giving storage makes path required; retention may be left out and keeps its 400-day default.
    if (read.path.empty()) return at(storage, "storage.path", "missing");
    if (auto r = readDuration(storage, "storage", "retention", &read.retention); !r) return r.error();
    config.storage = read;
  }
  const YAML::Node targets = root["targets"];
  if (!targets) return at(root, "targets", "missing");
  // A null targets (the key with nothing after it) is accepted as no targets, as is an empty list;
  // a mapping is refused.
  if (!targets.IsSequence() && !targets.IsNull()) return at(targets, "targets", "expected a list of targets");
  std::set<std::string> hosts;
  for (size_t i = 0; targets.IsSequence() && i < targets.size(); ++i) {
    const YAML::Node node = targets[i];
    const std::string field = fmt::format("targets[{}]", i);
    if (auto known = onlyKeys(node, field, {"host", "labels", SETTINGS_KEYS}); !known) return known.error();
    // The copy carries every value from defaults, including snmpv3 and the built-in initializers;
    // labels start empty because defaults cannot take labels.
    TargetConfig target = config.defaults;
    // Checked before readText, which would accept an absent host without complaint.
    if (!node["host"]) return at(node, field + ".host", "missing");
    if (auto r = readText(node, field, "host", &target.host); !r) return r.error();
    if (target.host.empty()) return at(node["host"], field + ".host", "empty");
    // Duplicates are found by exact text, so "a" and "A" count as two hosts.
    if (!hosts.insert(target.host).second) {
      return at(node["host"], field + ".host", fmt::format("\"{}\" is listed twice", target.host));
    }
    if (const YAML::Node labels = node["labels"]) {
      result::Result<Labels> read = readLabels(labels, field + ".labels");
      if (!read) return read.error();
      target.labels = *read;
    }
    // Labels are read before the settings, so a bad label is reported before a bad setting of the
    // same target.
    if (auto r = readSettings(node, field, &target); !r) return r.error();
    config.targets.push_back(std::move(target));
  }
  return config;
}

#undef SETTINGS_KEYS

}  // namespace

result::Result<Config> ParseConfig(std::string_view text) {
  try {
    // Any exception from loading or walking the document becomes an error instead of reaching the
    // caller.
    return parse(YAML::Load(std::string(text)));
  } catch (const YAML::Exception& e) {
    if (e.mark.line >= 0) return Error(fmt::format("line {}: {}", e.mark.line + 1, e.msg));
    return Error(e.msg);
  } catch (const std::exception& e) {
    return Error(e.what());
  }
}

result::Result<Config> LoadConfigFile(const std::string& path) {
  // The file is read whole and in binary mode, so the parser sees its bytes unchanged.
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error(fmt::format("{}: cannot read: {}", path, std::strerror(errno)));
  std::ostringstream text;
  text << in.rdbuf();
  result::Result<Config> config = ParseConfig(text.str());
  if (!config) return Error(fmt::format("{}: {}", path, config.error().message()));
  return config;
}

std::optional<std::chrono::nanoseconds> ParseDuration(std::string_view text) {
  using std::chrono::nanoseconds;
  if (text.empty()) return std::nullopt;
  nanoseconds total{0};
  size_t i = 0;
  // Each pass reads one number and one unit; "1h30m" adds 1h, then 30m, for 90 minutes in all.
  while (i < text.size()) {
    int64_t number = 0;
    size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      // Refusing once a number passes a billion before another digit is added caps each number at
      // ten digits: "99999999999h" fails on its eleventh digit.
      if (number > 1'000'000'000) return std::nullopt;  // far beyond any sensible period
      number = number * 10 + (text[i] - '0');
      ++i;
      ++digits;
    }
    // A unit with no number before it fails here, as do "s" and "-1s".
    if (digits == 0) return std::nullopt;
    nanoseconds unit{0};
    // "ms" is tried before the single letters; otherwise the m of "250ms" would be taken as
    // minutes, and the leftover s would then fail for want of a number.
    if (text.substr(i, 2) == "ms") {
      unit = std::chrono::milliseconds(1);
      i += 2;
    } else if (i < text.size()) {
      switch (text[i]) {
        case 's': unit = std::chrono::seconds(1); break;
        case 'm': unit = std::chrono::minutes(1); break;
        case 'h': unit = std::chrono::hours(1); break;
        case 'd': unit = std::chrono::hours(24); break;
        // Any other character after a number ends the parse, such as the dot in "1.5s" or the
        // space in "10 s".
        default: return std::nullopt;
      }
      ++i;
    } else {
      // A number that ends the text has no unit, so "10" fails.
      return std::nullopt;
    }
    total += unit * number;
    // The running total may not exceed ten years of 365 days each.
    if (total > std::chrono::hours(24 * 365 * 10)) return std::nullopt;
  }
  return total;
}

std::optional<Network> ParseNetwork(std::string_view text) {
  Network network;
  network.text = std::string(text);
  std::string address(text);
  std::optional<int> prefix;
  if (size_t slash = text.find('/'); slash != std::string_view::npos) {
    address = std::string(text.substr(0, slash));
    std::string_view bits = text.substr(slash + 1);
    if (bits.empty() || bits.size() > 3) return std::nullopt;
    int value = 0;
    for (char c : bits) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      value = value * 10 + (c - '0');
    }
    prefix = value;
  }
  // inet_pton needs a full dotted quad, so "10.0.0/8" fails; on success it fills the first 4 bytes
  // for IPv4, or all 16 for IPv6. With no prefix given, the network is a single host of 32 bits.
  if (inet_pton(AF_INET, address.c_str(), network.address) == 1) {
    network.prefix = prefix.value_or(32);
    if (network.prefix > 32) return std::nullopt;
  } else if (inet_pton(AF_INET6, address.c_str(), network.address) == 1) {
    network.v6 = true;
    network.prefix = prefix.value_or(128);
    if (network.prefix > 128) return std::nullopt;
  } else {
    return std::nullopt;
  }
  return network;
}

bool InNetwork(const Network& network, std::string_view address) {
  unsigned char bytes[16] = {};
  const std::string text(address);
  // The address is parsed only in the network's own family, so "::1" lies in no IPv4 network, and
  // a host name lies in no network at all.
  if (inet_pton(network.v6 ? AF_INET6 : AF_INET, text.c_str(), bytes) != 1) return false;
  for (int bit = 0; bit < network.prefix; ++bit) {
    const int mask = 0x80 >> (bit % 8);
    if ((bytes[bit / 8] & mask) != (network.address[bit / 8] & mask)) return false;
  }
  return true;
}

}  // namespace exporter
