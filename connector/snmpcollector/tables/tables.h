// SNMP tables read column by column. A table is defined by one line of the
// table-definition language, binding column names to column OIDs:
//
//   <table id="Id"colA={.1.3.6.1.2.1.43.11.1.1.5}colB ={.1.3.6.1.2.1.43.11.1.1.6}>
//
// TableDefs are immutable once built and may be shared between threads; each
// Fetch builds new TableValues owned by its caller.
#pragma once

#include <map>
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

class TableDefs : public std::map<std::string, tableColOID> {
 public:
  // Walks every column of every table. A failed or empty column is logged
  // and left out; the error is returned only when no table is defined at all
  // and a column failed.
  result::Result<TableValues> Fetch(snmp::SnmpOperations& snmp, const std::string& ip) const;
};

// Parses the definitions; "illegal format: table='%v'" for the first that
// does not match as a whole.
result::Result<TableDefs> NewTableDefs(const std::vector<std::string>& definitions);

// The bindings text of one definition, split into its columns.
tableColOID splitTableSelectors(const std::string& bindings);

}  // namespace tables
