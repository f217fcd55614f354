// SNMP tables read column by column. A table is defined by one line of the
// table-definition language, binding column names to column OIDs:
//
//   <table id="Id"colA={.1.3.6.1.2.1.43.11.1.1.5}colB ={.1.3.6.1.2.1.43.11.1.1.6}>
//
// TableDefs are immutable once built and may be shared between threads; each
// Fetch builds new TableValues owned by its caller.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "utils/result/result.h"
#include "utils/snmp/snmp.h"

namespace tables {

// Column name to column OID, as written in the definition.
using tableColOID = std::map<std::string, std::string>;

// Column name to the column's value texts, in walk order.
using tableColumn = std::map<std::string, std::vector<std::string>>;

class TableValues : public std::map<std::string, tableColumn> {
 public:
  // A copy of one column; "unknown table: %s" or "unknown column: %s in table: %s".
  result::Result<std::vector<std::string>> GetColumn(const std::string& table_id,
                                                     const std::string& column) const;
};

// How a fetch asks for the columns.
enum class FetchMode {
  kWalk,  // one walk per column, one GetNext per row
  kBulk,  // the columns of a table side by side: GetBulk, or GetNext for SNMPv1
};

// What a fetch learns about one device and keeps for the next: a device
// whose GetBulk answers failed where the walks worked is walked column by
// column from then on; one whose session cannot send GetBulk is asked with
// GetNext, the columns side by side; one that refused a GetBulk as tooBig
// and answered a smaller one is asked no more than that smaller one. Kept
// by the caller, one per device; not shared between threads at once.
struct FetchState {
  bool walk_only = false;
  bool no_bulk = false;
  // The GetBulk that fitted after a tooBig; unset while none was refused.
  std::optional<snmp::BulkSize> bulk_fits;
};

inline constexpr int kDefaultMaxRepetitions = 24;

struct FetchOptions {
  FetchMode mode = FetchMode::kWalk;
  // GetBulk's repetition count: rows asked for per column in one answer.
  // Any count is taken; below 1 counts as 1.
  int max_repetitions = kDefaultMaxRepetitions;
  // May be null: the fetch then learns for itself alone.
  FetchState* state = nullptr;
};

class TableDefs : public std::map<std::string, tableColOID> {
 public:
  // Walks every column of every table; ip is used only in messages. Every
  // defined table is in the result, even when none of its columns could be
  // read: a failed or empty walk is logged at DEV and its column left out,
  // and a binding of a type that does not convert is logged and skipped, so
  // a column may be shorter than the device's table. Without any table
  // defined the result is empty; the fetch itself does not fail.
  result::Result<TableValues> Fetch(snmp::SnmpOperations& snmp, const std::string& ip) const;
  // The same values, asked for as options say. In kBulk mode a GetBulk that
  // the device refuses as tooBig is asked for again smaller (see
  // snmp::WalkColumns), and the size that fitted is kept in the state for
  // the next tables and fetches. A table whose side-by-side requests fail
  // even so is walked column by column, and when those walks get any answer
  // the state records it. A column whose names go wrong (not increasing,
  // beyond the walk limit) is logged with the OID and left out, as a failed
  // walk is.
  result::Result<TableValues> Fetch(snmp::SnmpOperations& snmp, const std::string& ip,
                                    const FetchOptions& options) const;
};

// Parses the definitions; "illegal format: table='%v'" for the first that
// does not match as a whole.
result::Result<TableDefs> NewTableDefs(const std::vector<std::string>& definitions);

// The bindings text of one definition, split into its columns.
tableColOID splitTableSelectors(const std::string& bindings);

}  // namespace tables
