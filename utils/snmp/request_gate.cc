#include "utils/snmp/request_gate.h"

#include <algorithm>

namespace snmp {

void RequestGate::SetLimit(int limit) {
  std::lock_guard<std::mutex> lock(mu_);
  limit_ = std::max(limit, 0);
  AdmitWaiters();
}

bool RequestGate::Enter(const std::string& device, const Interrupt& interrupt) {
  if (interrupt && interrupt()) return false;
  std::unique_lock<std::mutex> lock(mu_);
  // No waiter could take this turn: each waits for a busy device or for
  // the cap, which a newcomer must wait for as well.
  if (Room() && Free(device)) {
    Admit(device);
    return true;
  }
  Waiter self;
  self.device = device;
  self.position = waiters_.insert(waiters_.end(), &self);
  for (;;) {
    if (!interrupt) {
      self.wake.wait(lock, [&] { return self.admitted; });
      return true;
    }
    if (self.wake.wait_for(lock, kInterruptTick, [&] { return self.admitted; })) return true;
    // The caller's interruption may take locks of its own.
    lock.unlock();
    const bool interrupted = interrupt();
    lock.lock();
    if (!interrupted) continue;
    if (self.admitted) {
      busy_.erase(device);
      AdmitWaiters();
    } else {
      waiters_.erase(self.position);
    }
    return false;
  }
}

void RequestGate::Leave(const std::string& device) {
  std::lock_guard<std::mutex> lock(mu_);
  busy_.erase(device);
  AdmitWaiters();
}

RequestGateFigures RequestGate::Figures() const {
  std::lock_guard<std::mutex> lock(mu_);
  RequestGateFigures figures;
  figures.in_flight = static_cast<int>(busy_.size());
  figures.waiting = static_cast<int>(waiters_.size());
  figures.peak_in_flight = peak_;
  figures.limit = limit_;
  return figures;
}

bool RequestGate::Room() const { return limit_ == 0 || static_cast<int>(busy_.size()) < limit_; }

bool RequestGate::Free(const std::string& device) const { return busy_.count(device) == 0; }

void RequestGate::Admit(const std::string& device) {
  busy_.insert(device);
  peak_ = std::max(peak_, static_cast<int>(busy_.size()));
}

void RequestGate::AdmitWaiters() {
  for (auto it = waiters_.begin(); it != waiters_.end() && Room();) {
    Waiter* waiter = *it;
    if (!Free(waiter->device)) {
      ++it;
      continue;
    }
    Admit(waiter->device);
    waiter->admitted = true;
    it = waiters_.erase(it);
    // Under the lock: the waiter, on its own stack, outlives this only
    // until it sees admitted.
    waiter->wake.notify_one();
  }
}

RequestGate& ProcessRequestGate() {
  // Never destroyed: sessions may still end requests while the process exits.
  static RequestGate* gate = new RequestGate;
  return *gate;
}

void SetRequestLimit(int n) { ProcessRequestGate().SetLimit(n); }

RequestGateFigures RequestGateStats() { return ProcessRequestGate().Figures(); }

}  // namespace snmp
