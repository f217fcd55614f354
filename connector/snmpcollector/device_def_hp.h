// HP supply enhancement: vendor values read from HP's private supply subtree
// (.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10) and filled into decoded supplies —
// part number, pages remaining, serial number, and for the general HP
// definition also manufacturer and install date.
//
// The functions hold no state; they run on the collector's background task
// and make their reads one after another through the client they are given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "connector/snmpcollector/device_def.h"
#include "connector/snmpcollector/supply.h"
#include "utils/result/result.h"
#include "utils/snmp/snmp.h"

namespace snmpcollector {

// One vendor value read from a device: the value, which holds the fallback
// when the read failed, together with the error of the failed read.
// A read skipped for want of time holds the fallback and no error.
template <typename T>
struct vendorRead {
  T value{};
  std::optional<result::Error> error;
  bool skipped = false;
};

// The time budget of one sample's vendor reads. Once one read has timed out
// the device is taken not to answer the vendor's objects: the sample's
// remaining reads are skipped with their fallback values, so that a sample
// costs at most one time limit more than its Printer-MIB reads. One per
// enhancement call; not shared between threads.
class vendorReadBudget {
 public:
  // The read's result, or the fallback marked skipped when an earlier read
  // of the sample timed out.
  template <typename Read>
  auto make(Read read, decltype(read().value) fallback) -> decltype(read()) {
    if (timed_out_) {
      ++skipped_;
      decltype(read()) skipped;
      skipped.value = std::move(fallback);
      skipped.skipped = true;
      return skipped;
    }
    auto done = read();
    if (done.error && done.error->message() == kTimeoutError) timed_out_ = true;
    return done;
  }

  // Logs at ERROR, once, how many reads were skipped and why; nothing when
  // none was.
  void logSkipped(const snmp::SnmpClient& client) const;

 private:
  static constexpr char kTimeoutError[] = "Timeout";  // a session's text for a request that timed out
  bool timed_out_ = false;
  int skipped_ = 0;
};

// The object prefixes; the index and ".0" follow.
inline constexpr char kHpPagesRemainingPrefix[] = ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10.5.1.1.";
inline constexpr char kHpSerialNumberPrefix[] = ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10.1.1.3.";
inline constexpr char kHpManufacturerPrefix[] = ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10.1.1.20.";
inline constexpr char kHpInstallDatePrefix[] = ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10.1.1.8.";

// The install time of a supply whose install date could not be read.
inline constexpr char kHpEarliestInstallTime[] = "0001-01-01T00:00:00Z";

// The OID of a vendor value: the prefix, the index in decimal and ".0".
std::string hpIndexedOid(const char* prefix, int64_t index);

// Fill PartNo and PagesRemaining of every supply and, for supplies with a
// colorant, Serial, Manufacturer and InstallTime (HP), or PagesRemaining and
// Serial only (HP M277, keyed on the colorant index). They return the same
// records in the same order; a failed read is logged at ERROR and leaves a
// fallback value, it never stops the enhancement. After a read that timed
// out the remaining reads are skipped (vendorReadBudget): pages remaining
// then stays -5, texts stay empty and the install time is the earliest.
std::vector<Supply> hpEnhanceSuppliesFunc(const snmp::SnmpClient& client, std::vector<Supply> supplies);
std::vector<Supply> hpm277EnhanceSuppliesFunc(const snmp::SnmpClient& client, std::vector<Supply> supplies);

// The vendor OIDs the enhancement above reads for supplies, each once, in
// the order it reads them.
std::vector<std::string> hpVendorOids(const std::vector<Supply>& supplies);
std::vector<std::string> hpm277VendorOids(const std::vector<Supply>& supplies);

// The enhancements above with every vendor value of the sample asked for in
// one Get (one per snmp::kMaxOidsPerRequest OIDs) before the reads, which
// then take their answers from it: the same values, fallbacks and log lines
// as the reads one by one. A batch answered with an error status or with a
// different number of variables (an SNMPv1 agent missing one of them, a
// device refusing the size) is not used: its OIDs are then read one by one.
// A batch that times out stands for its reads, as the first read one by
// one would have timed out and the rest been skipped.
std::vector<Supply> hpEnhanceSuppliesBatched(const snmp::SnmpClient& client, std::vector<Supply> supplies);
// enhance over a session that answers the Gets of oids from one batch read
// first; the one batch step the two enhancements above share.
std::vector<Supply> enhanceBatched(const snmp::SnmpClient& client, std::vector<Supply> supplies,
                                   const std::vector<std::string>& oids, EnhanceSuppliesFn enhance);
std::vector<Supply> hpm277EnhanceSuppliesBatched(const snmp::SnmpClient& client, std::vector<Supply> supplies);

// The batched variant of an enhancement, or enhance itself when it has none.
EnhanceSuppliesFn batchedEnhanceSupplies(EnhanceSuppliesFn enhance);

// The part number at the end of a supply description: a "110V-..., 220V-..."
// pair when there is one, otherwise the last word; empty when the text does
// not end in a word.
std::string hpExtractPartNo(const std::string& description);
std::string hpm277ExtractPartNo(const std::string& description);

// The first variable of a Get of the one OID; the Get's error, or an error
// for an answer that carries no variable.
result::Result<snmp::SnmpVariable> hpGetFirstVariable(const snmp::SnmpClient& client, const std::string& oid);

// Reads one INTEGER. A missing object (Null, noSuchObject, noSuchInstance)
// gives -4 without error; a failed Get or another type gives -5 with an
// error made from wrong_type_format with the type code and the OID.
vendorRead<int64_t> hpGetInteger(const snmp::SnmpClient& client, const std::string& oid,
                                 fmt::string_view wrong_type_format);
// The two definitions' reads differ only in the wording of the type error.
vendorRead<int64_t> hpGetPagesRemaining(const snmp::SnmpClient& client, const std::string& oid);
vendorRead<int64_t> hpm277GetPagesRemaining(const snmp::SnmpClient& client, const std::string& oid);

// Reads one OCTET STRING and keeps only its printable ASCII bytes. Anything
// else gives an empty text with an error.
vendorRead<std::string> hpGetMIBAsString(const snmp::SnmpClient& client, const std::string& oid);

// The install time of an eight-digit install date "YYYYMMDD": the same date
// at midnight UTC in RFC 3339 form, "2023-02-28T00:00:00Z"; an error that
// describes the text when it is not exactly a valid calendar date.
result::Result<std::string> hpInstallTime(const std::string& date);

}  // namespace snmpcollector
