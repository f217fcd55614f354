// The Prometheus text exposition (format 0.0.4) of the fleet's printers: one
// family after another, every printer's series in each, labelled with the
// target, its configured labels and, per supply, index, type, colorant,
// description and class. A pure function of the values it is given; any
// thread.
//
// Series, for each printer:
//   printer_up                                  always
//   printer_info, printer_memory_bytes          from the latest good reading
//   printer_sample_duration_seconds, printer_last_sample_timestamp_seconds
//   printer_supply_level_ratio                  only where the reading has a percentage
//   printer_supply_state{state}                 one series per state, 1 for the current
//   printer_supply_capacity, printer_supply_level (raw, negative special values included)
//   printer_supply_info{part_number,serial,manufacturer}
//   printer_supply_events_total{kind="change"|"replacement"}
//   printer_supply_last_replaced_timestamp_seconds  once a replacement was seen
//   printer_pages_total{group,kind}             page counters of the definition
//   printer_counter_total{group,counter,unit}   other counters (sheets, jobs, vendor counters); the
//                                               label is "counter", so that "name" stays free for the configuration
// and once: supply_exporter_build_info{version}.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "connector/exporter/target_status.h"

namespace exporter {

// The exposition of printers, in the order given.
std::string RenderExposition(const std::vector<TargetStatus>& printers, std::string_view version);

// The service's own figures: its readings and the SNMP requests under way.
struct ServiceFigures {
  int64_t readingsOk = 0;      // since the service started
  int64_t readingsFailed = 0;
  int readingsUnderWay = 0;
  int readingsUnderWayPeak = 0;
  int workers = 0;             // readings that may be under way at once
  int requestsInFlight = 0;
  int requestsInFlightPeak = 0;
  int requestsWaiting = 0;     // waiting for a free slot or for their printer
  int requestLimit = 0;        // 0: no limit
};

// supply_exporter_readings_total{result}, supply_exporter_readings_in_progress,
// supply_exporter_readings_in_progress_peak, supply_exporter_workers,
// supply_exporter_snmp_requests_in_flight, supply_exporter_snmp_requests_in_flight_peak,
// supply_exporter_snmp_requests_waiting and supply_exporter_snmp_requests_in_flight_limit.
std::string RenderServiceExposition(const ServiceFigures& figures);

// A label value escaped for the exposition: backslash, double quote and line
// feed as \\, \" and \n; bytes that are not UTF-8 as U+FFFD.
std::string EscapeLabelValue(std::string_view value);

// The metric value text: the shortest form that reads back the same, NaN,
// +Inf or -Inf.
std::string FormatSampleValue(double value);

}  // namespace exporter
