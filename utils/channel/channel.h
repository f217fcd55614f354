// A channel without buffer: a sender hands one value at a time to a
// receiver, and returns only once a receiver has taken it (a rendezvous).
// Either side may close it; a closed channel stays closed, wakes every
// waiter and refuses further values. Waits may carry a std::stop_token,
// which ends them early as if nothing had arrived.
//
// All methods may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace channel {

// The value of a signal channel, which carries nothing but its arrival.
struct Empty {};

template <typename T>
class Channel {
 public:
  enum class Status { kValue, kClosed, kTimeout };

  // What a receive with a time limit got: a value, the channel's close, or
  // nothing before the limit (or before a stop was requested).
  struct Received {
    Status status = Status::kTimeout;
    std::optional<T> value;
  };

  Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Offers value and waits until a receiver has taken it. Returns true once
  // it is taken; false when the channel is or becomes closed first, or a
  // stop is requested first, and the value is then withdrawn.
  bool Send(T value, std::stop_token stop = {}) {
    std::unique_lock lock(mu_);
    if (!cv_.wait(lock, stop, [&] { return closed_ || !full_; })) return false;
    if (closed_) return false;
    slot_.emplace(std::move(value));
    full_ = true;
    const uint64_t ticket = ++offered_;
    cv_.notify_all();
    cv_.wait(lock, stop, [&] { return closed_ || taken_ >= ticket; });
    if (taken_ >= ticket) return true;
    Withdraw();
    return false;
  }

  // Waits for a value; an empty optional once the channel is closed.
  std::optional<T> Receive() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_ || full_; });
    if (closed_) return std::nullopt;
    return Take();
  }

  // Waits at most timeout for a value or the close.
  Received ReceiveFor(std::chrono::nanoseconds timeout, std::stop_token stop = {}) {
    std::unique_lock lock(mu_);
    const auto now = std::chrono::steady_clock::now();
    const auto ready_or_closed = [&] { return closed_ || full_; };
    bool ready;
    if (timeout > std::chrono::steady_clock::time_point::max() - now) {
      ready = cv_.wait(lock, stop, ready_or_closed);  // a limit beyond the clock's range is no limit
    } else {
      ready = cv_.wait_until(lock, stop, now + timeout, ready_or_closed);
    }
    if (!ready) return {};
    if (closed_) return {Status::kClosed, std::nullopt};
    return {Status::kValue, Take()};
  }

  // Takes a value only if a sender is offering one now.
  Received TryReceive() { return ReceiveFor(std::chrono::nanoseconds(0)); }

  // Closes the channel; closing it again does nothing. A value still on
  // offer is not delivered: its sender is told the channel closed.
  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }

  bool Closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }

 private:
  T Take() {
    T value = std::move(*slot_);
    slot_.reset();
    full_ = false;
    ++taken_;
    cv_.notify_all();
    return value;
  }

  void Withdraw() {
    slot_.reset();
    full_ = false;
    cv_.notify_all();
  }

  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  std::optional<T> slot_;
  bool full_ = false;
  bool closed_ = false;
  uint64_t offered_ = 0;  // values put into the slot so far
  uint64_t taken_ = 0;    // values taken out of it so far
};

}  // namespace channel
