/*
 * Turns a definition's counters into a flat list of entries, then reads the reported ones from one
 * device in three phases. First it plans: each counter whose grounding is not 'N' is parsed once,
 * and the scalar OIDs and table columns it references are collected. Next it fetches: only the
 * needed columns are walked, then the scalars, the information OIDs and prtMarkerLifeCount are
 * read with chunked Gets. Last it evaluates each planned expression against a readValues source,
 * rounds countable units and fills the device information. The planned counters point into the
 * listed entries, so that list must outlive evaluation.
 */
#include "connector/snmpcollector/counter_reading.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "connector/snmpcollector/counter_grounding.h"
#include "connector/snmpcollector/expression/evaluator.h"
#include "connector/snmpcollector/tables/tables.h"
#include "qxlog/qxlog.h"

namespace snmpcollector {

namespace {

// An empty expression means the definition does not offer that field, so no entry is added at all.
void addField(std::vector<CounterEntry>& out, const std::string& group, const char* field, const std::string& text,
              const char* unit = "pages") {
  if (!text.empty()) out.push_back({group, field, "", unit, text});
}

// Vendor entries leave field empty and carry the name; their unit is the vendor's Type, as given.
void addVendors(std::vector<CounterEntry>& out, const std::string& group, const std::vector<counterDefVendor>& list) {
  for (const counterDefVendor& vendor : list) out.push_back({group, "", vendor.Name, vendor.Type, vendor.Expression});
}

// The fixed order Total, Color, Grayscale, Duplex, Large, Sheets, Jobs, then vendors, is the order
// ListCounters promises and the tests compare against.
template <typename Group>
void addSevenFields(std::vector<CounterEntry>& out, const std::string& group, const Group& g) {
  addField(out, group, "Total", g.Total);
  addField(out, group, "Color", g.Color);
  addField(out, group, "Grayscale", g.Grayscale);
  addField(out, group, "Duplex", g.Duplex);
  addField(out, group, "Large", g.Large);
  addField(out, group, "Sheets", g.Sheets, "sheets");
  addField(out, group, "Jobs", g.Jobs, "jobs");
  addVendors(out, group, g.Vendor);
}

// The explicit length 7 is needed, because a literal containing \0 would otherwise end at the NUL.
// Including NUL lets a value padded with trailing NUL bytes be trimmed.
constexpr std::string_view kBlankOrNul(" \t\n\v\f\r\0", 7);

// Trims blanks and NULs from both ends. "  " gives an empty view, and "V1.0\0\0" gives "V1.0".
std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlankOrNul);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlankOrNul) - first + 1);
}

// Accepts only a whole decimal integer after trimming. from_chars rejects a leading '+', so it is
// removed first. " 262144 " gives 262144, while "12kB", "" or a value beyond int64_t gives
// nullopt.
std::optional<int64_t> wholeNumber(std::string_view text) {
  text = trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A value as the evaluator reads it: numbers in decimal, byte strings as
// their bytes; nothing for the exception values and types without a value.
std::optional<std::string> valueText(const snmp::SnmpVariable& variable) {
  // The exception types give no value, so their OID is simply absent from the scalars rather than
  // stored as text.
  switch (variable.type) {
    case snmp::kNull:
    case snmp::kNoSuchObject:
    case snmp::kNoSuchInstance:
    case snmp::kEndOfMibView:
      return std::nullopt;
    default:
      break;
  }
  return std::visit(
      [](const auto& v) -> std::optional<std::string> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<T, snmp::Text>) {
          return v.text;
        } else {
          // Any other alternative of the variant is formatted in decimal by fmt.
          return fmt::format("{}", v);
        }
      },
      variable.value);
}

// The values of the scalars read, by OID, over the columns of the tables walked.
class readValues : public expression::ValueSource {
 public:
  std::map<std::string, std::string> scalars;
  tables::TableValues tables;

  std::optional<std::string> Scalar(const std::string& oid) const override {
    auto found = scalars.find(oid);
    if (found == scalars.end()) return std::nullopt;
    return found->second;
  }
  // nullptr when the table or the column was not fetched. Otherwise it points into tables and
  // stays valid while this object lives and tables is unchanged.
  const std::vector<std::string>* Column(const std::string& table_id, const std::string& column) const override {
    auto table = tables.find(table_id);
    if (table == tables.end()) return nullptr;
    auto values = table->second.find(column);
    return values == table->second.end() ? nullptr : &values->second;
  }
};

// Gets oids in requests of at most kMaxOidsPerRequest and stores what came
// back. An SNMPv1 agent refuses a whole request for one missing object
// (noSuchName): such a request is asked again one OID at a time.
result::Result<void> getScalars(const snmp::SnmpClient& client, const std::vector<std::string>& oids,
                                std::map<std::string, std::string>& into) {
  // Keys each value by the normalised name in the response, not by the OID asked for, and skips
  // variables without a value.
  auto store = [&into](const snmp::SnmpResponse& response) {
    for (const snmp::SnmpVariable& variable : response.variables) {
      if (auto text = valueText(variable)) into[expression::NormaliseOid(variable.name)] = std::move(*text);
    }
  };
  // For example, 135 OIDs with a limit of 60 go out as three requests: 60, 60 and 15.
  for (size_t start = 0; start < oids.size(); start += snmp::kMaxOidsPerRequest) {
    const size_t end = std::min(oids.size(), start + snmp::kMaxOidsPerRequest);
    const std::vector<std::string> chunk(oids.begin() + static_cast<std::ptrdiff_t>(start),
                                         oids.begin() + static_cast<std::ptrdiff_t>(end));
    result::Result<snmp::SnmpResponse> response = client.Get(chunk);
    // No response at all, such as a timeout, fails the whole reading; a non-zero error_status does
    // not.
    if (!response) return response.error();
    if (response->error_status == 0) {
      store(*response);
      continue;
    }
    // A lone refused OID is dropped, since asking it again alone would send the same request.
    if (chunk.size() == 1) continue;
    // Each OID of a refused chunk is asked alone. OIDs refused singly stay absent, so any
    // expression that needs them has no value.
    for (const std::string& oid : chunk) {
      result::Result<snmp::SnmpResponse> single = client.Get({oid});
      if (!single) return single.error();
      if (single->error_status == 0) store(*single);
    }
  }
  return {};
}

// One counter to evaluate. counter points into readCounters' counters_listed, expression is parsed
// once during planning, and grounding holds the letter the lookup gave.
struct plannedCounter {
  const CounterEntry* counter;
  expression::Expression expression;
  char grounding;
};

}  // namespace

// Scan has no Duplex, Large or Sheets; FaxSent has only Total and Jobs; "Device" holds only the
// definition's top-level vendor counters.
std::vector<CounterEntry> ListCounters(const CounterDef& counters) {
  std::vector<CounterEntry> out;
  addSevenFields(out, "TotalOutput", counters.TotalOutput);
  addSevenFields(out, "Print", counters.Print);
  addSevenFields(out, "Copy", counters.Copy);
  addField(out, "Scan", "Total", counters.Scan.Total);
  addField(out, "Scan", "Color", counters.Scan.Color);
  addField(out, "Scan", "Grayscale", counters.Scan.Grayscale);
  addField(out, "Scan", "Jobs", counters.Scan.Jobs, "jobs");
  addVendors(out, "Scan", counters.Scan.Vendor);
  addField(out, "FaxSent", "Total", counters.FaxSent.Total);
  addField(out, "FaxSent", "Jobs", counters.FaxSent.Jobs, "jobs");
  addVendors(out, "FaxSent", counters.FaxSent.Vendor);
  addVendors(out, "Device", counters.Vendor);
  return out;
}

result::Result<CounterSample> ReadCounters(const snmp::SnmpClient& client, const DeviceDef& def,
                                           const tables::FetchOptions& fetch) {
  // Binds the lookup to the built-in grounding table.
  return readCounters(client, def, counterGrounding, fetch);
}

result::Result<CounterSample> readCounters(const snmp::SnmpClient& client, const DeviceDef& def,
                                           const groundingLookup& lookup, const tables::FetchOptions& fetch) {
  // Must stay alive and unchanged until evaluation ends, because plannedCounter keeps pointers to
  // its elements.
  const std::vector<CounterEntry> counters_listed = ListCounters(def.Counters);
  std::vector<plannedCounter> planned;
  std::vector<std::string> oids;
  std::set<std::string> asked;
  // Skips empty OIDs, such as unset information fields. Dedupes on the normalised form, so an OID
  // referenced by several counters and the information is asked for once.
  auto ask = [&](const std::string& oid) {
    if (oid.empty()) return;
    std::string normal = expression::NormaliseOid(oid);
    if (asked.insert(normal).second) oids.push_back(std::move(normal));
  };
  std::map<std::string, std::set<std::string>> columns_read;  // table id -> column names

  for (const CounterEntry& counter : counters_listed) {
    const char grounding = lookup(def.Name, counter.group, counter.field.empty() ? counter.name : counter.field);
    // An 'N' counter is never parsed, and its objects are never requested.
    if (grounding == 'N') continue;
    result::Result<expression::Expression> parsed = expression::Expression::Parse(counter.expression);
    if (!parsed) {
      // A parse failure drops only this counter; the others are still read.
      qxlog::Errorf("Counter {} {}{} of {}: {}", counter.group, counter.field, counter.name, def.Name, parsed.error());
      continue;
    }
    for (const std::string& oid : parsed->ScalarOids()) ask(oid);
    // Grouping by table id in sets means each column is walked once, however many counters read
    // it.
    for (const expression::ColumnRef& column : parsed->Columns()) columns_read[column.table_id].insert(column.column);
    planned.push_back({&counter, std::move(*parsed), grounding});
  }

  // The model name is an expression evaluated as text, unlike the firmware, memory and serial
  // fields, which are bare OIDs.
  std::optional<expression::Expression> model;
  if (!def.Info.ModelName.empty()) {
    result::Result<expression::Expression> parsed = expression::Expression::Parse(def.Info.ModelName);
    if (parsed) {
      for (const std::string& oid : parsed->ScalarOids()) ask(oid);
      model = std::move(*parsed);
    } else {
      qxlog::Errorf("Model name of {}: {}", def.Name, parsed.error());
    }
  }
  ask(def.Info.FirmwareMib);
  ask(def.Info.MemorySizeKb);
  ask(def.Info.SerialNumber);
  // Asked even when no counter references it, because the sample reports it separately.
  ask(kPrtMarkerLifeCount);

  readValues values;
  // Table definitions are parsed only when some counter reads a column; if they fail to parse, the
  // whole reading fails.
  if (!columns_read.empty()) {
    result::Result<tables::TableDefs> defined = tables::NewTableDefs(def.Counters.SNMPTable);
    if (!defined) return defined.error();
    // Only the columns the counters read, each table once.
    tables::TableDefs wanted;
    for (const auto& [table_id, names] : columns_read) {
      auto table = defined->find(table_id);
      // A selector naming an undefined table gets no rows; this is logged at developer level.
      if (table == defined->end()) {
        qxlog::Devf("IP={}: {} names no table of its own: {}", client.IP, def.Name, table_id);
        continue;
      }
      for (const std::string& name : names) {
        auto column = table->second.find(name);
        // A column name the table does not define is dropped without a log.
        if (column != table->second.end()) wanted[table_id][name] = column->second;
      }
    }
    if (!wanted.empty()) {
      result::Result<tables::TableValues> fetched = wanted.Fetch(*client.session, client.IP, fetch);
      // A failed fetch leaves tables empty. Counters that select from them then take their default
      // or have no value, while scalars and information are still read.
      if (fetched) values.tables = std::move(*fetched);
    }
  }
  // Scalars are read after the tables; a Get with no answer fails the whole reading.
  if (result::Result<void> got = getScalars(client, oids, values.scalars); !got) return got.error();

  CounterSample sample;
  for (const plannedCounter& counter : planned) {
    std::string why;
    // why explains a missing value and goes only to the developer log.
    std::optional<double> value = counter.expression.Evaluate(values, &why);
    if (!value) {
      qxlog::Devf("IP={}: counter {} {}{} has no value: {}", client.IP, counter.counter->group, counter.counter->field,
                  counter.counter->name, why);
      continue;
    }
    const std::string& unit = counter.counter->unit;
    // std::round rounds halves away from zero, so 1204.5 becomes 1205. A vendor counter of any
    // other Type keeps its fraction.
    if (unit == "pages" || unit == "sheets" || unit == "jobs" || unit == "times") *value = std::round(*value);
    CounterReading reading;
    reading.group = counter.counter->group;
    reading.field = counter.counter->field;
    reading.name = counter.counter->name;
    reading.unit = unit;
    // -0.0 compares equal to 0, so it is replaced by +0.
    reading.value = *value == 0 ? 0 : *value;  // no negative zero
    reading.grounding = counter.grounding;
    // C and K, and what the grounding table says real devices bear out.
    reading.confirmed = counter.grounding == 'C' || counter.grounding == 'K' ||
                        counterConfirmed(def.Name, reading.group, reading.field.empty() ? reading.name : reading.field);
    sample.counters.push_back(std::move(reading));
  }

  // Evaluated against the same fetched values, so the model's OIDs must already be among those
  // asked.
  if (model) sample.info.model = model->EvaluateText(values);
  // Normalises the OID to match the stored keys. A value that is blank or only NUL padding counts
  // as absent, so a serial of "  " is reported as nullopt.
  auto text = [&values](const std::string& oid) -> std::optional<std::string> {
    if (oid.empty()) return std::nullopt;
    std::optional<std::string> found = values.Scalar(expression::NormaliseOid(oid));
    if (!found) return std::nullopt;
    std::string_view kept = trimmed(*found);
    if (kept.empty()) return std::nullopt;
    return std::string(kept);
  };
  sample.info.firmware = text(def.Info.FirmwareMib);
  sample.info.serial = text(def.Info.SerialNumber);
  // Set only if the text is a whole number; otherwise wholeNumber's nullopt leaves memoryKiB
  // empty.
  if (auto memory = text(def.Info.MemorySizeKb)) sample.info.memoryKiB = wholeNumber(*memory);
  if (auto lifecount = text(kPrtMarkerLifeCount)) sample.markerLifeCount = wholeNumber(*lifecount);
  return sample;
}

}  // namespace snmpcollector
