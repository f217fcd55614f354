// The request gate: how many SNMP requests the process has on the wire at
// once. Every request of a real session passes it before it is sent and
// leaves it when it is answered or given up: at most one request per device
// (address and port) at a time, across every session of the process, so two
// readings of one printer never overlap; and, when a limit is set, at most
// that many requests in all. Waiting requests get their turn in the order
// they came, skipping only those whose device is busy.
//
// A RequestGate may be used from any number of threads at once.
#pragma once

#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <unordered_set>

#include "utils/snmp/snmp.h"

namespace snmp {

// What the gate holds at one moment.
struct RequestGateFigures {
  int in_flight = 0;       // requests passed and not yet ended
  int waiting = 0;         // requests waiting for their turn
  int peak_in_flight = 0;  // the most in flight at once so far
  int limit = 0;           // the cap on requests in flight; 0 for none
};

class RequestGate {
 public:
  RequestGate() = default;
  RequestGate(const RequestGate&) = delete;
  RequestGate& operator=(const RequestGate&) = delete;

  // Caps the requests in flight at limit; 0 (or less) lifts the cap.
  // Requests already in flight above a lowered cap end as they would.
  void SetLimit(int limit);

  // Waits until a request to device (its address and port, as text) may be
  // sent; true then, and Leave(device) must follow. Asks interrupt (when
  // set) on entry and at least every kInterruptTick while waiting, on the
  // calling thread and without the gate's lock; false when it answers true,
  // with nothing held.
  bool Enter(const std::string& device, const Interrupt& interrupt);
  // Ends a request that Enter let through.
  void Leave(const std::string& device);

  RequestGateFigures Figures() const;

 private:
  // A request waiting in Enter, on that caller's stack.
  struct Waiter {
    std::string device;
    bool admitted = false;  // set, and the waiter taken off the list, with its turn
    std::condition_variable wake;
    std::list<Waiter*>::iterator position;
  };

  // Whether the cap allows one more request in flight.
  bool Room() const;
  bool Free(const std::string& device) const;
  void Admit(const std::string& device);
  // Lets through, oldest first, every waiter whose device is free while the
  // cap allows.
  void AdmitWaiters();

  mutable std::mutex mu_;
  std::list<Waiter*> waiters_;  // in the order they came
  std::unordered_set<std::string> busy_;  // the devices with a request in flight
  int limit_ = 0;
  int peak_ = 0;
};

// The process's gate, which every real session passes.
RequestGate& ProcessRequestGate();

// Sets the cap of the process's gate (see RequestGate::SetLimit); no cap
// until one is set.
void SetRequestLimit(int n);

// The figures of the process's gate, for the service's metrics.
RequestGateFigures RequestGateStats();

}  // namespace snmp
