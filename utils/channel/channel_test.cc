/*
 * Tests the rendezvous channel with real threads. It checks that Send returns only after a
 * receiver took the value, and that order and counts hold with one or many senders and receivers.
 * Further tests show that Close and a stop request wake waiting senders and receivers and withdraw
 * an offered value, and that ReceiveFor handles zero, negative, short and maximal limits. A
 * sender's return is observed through a second Channel<Empty> that it closes, since closing wakes
 * every waiting receiver.
 */
#include "utils/channel/channel.h"

#include <atomic>
#include <chrono>
#include <numeric>
#include <stop_token>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace channel {
namespace {

using namespace std::chrono_literals;
using Status = Channel<int>::Status;

TEST(Channel, SendReturnsOnlyAfterTheValueIsTaken) {
  Channel<int> ch;
  Channel<Empty> sent;  // closed by the sender once its Send has returned
  std::atomic<bool> result{false};
  std::thread sender([&] {
    result = ch.Send(42);
    sent.Close();
  });

  // Nobody has taken the value, so the sender must still be waiting.
  EXPECT_EQ(sent.ReceiveFor(100ms).status, Channel<Empty>::Status::kTimeout);

  // Taking the offer is what lets the sender's Send return true.
  std::optional<int> got = ch.Receive();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, 42);
  EXPECT_FALSE(sent.Receive().has_value());  // wakes once the sender returned
  sender.join();
  EXPECT_TRUE(result);
}

TEST(Channel, ValuesArriveInOrderAndEachSendIsTaken) {
  Channel<int> ch;
  std::thread sender([&] {
    // Each Send returns only after its value is taken, so the single receiver sees exactly 0 to
    // 199 in order.
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(ch.Send(i)) << i;
    ch.Close();
  });
  std::vector<int> got;
  while (std::optional<int> v = ch.Receive()) got.push_back(*v);
  sender.join();
  std::vector<int> want(200);
  std::iota(want.begin(), want.end(), 0);
  EXPECT_EQ(got, want);
}

// The senders send 0 to 999, each value once, so a sum of 999 * 1000 / 2 = 499500 together with a
// count of 1000 shows that no value was lost or duplicated.
TEST(Channel, ManySendersAndReceivers) {
  constexpr int kSenders = 4, kReceivers = 3, kEach = 250;
  Channel<int> ch;
  std::atomic<int> refused{0};
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      for (int i = 0; i < kEach; ++i) {
        if (!ch.Send(s * kEach + i)) ++refused;
      }
    });
  }
  std::atomic<long> sum{0};
  std::atomic<int> count{0};
  std::vector<std::thread> receivers;
  for (int r = 0; r < kReceivers; ++r) {
    receivers.emplace_back([&] {
      while (std::optional<int> v = ch.Receive()) {
        sum += *v;
        ++count;
      }
    });
  }
  for (auto& t : senders) t.join();
  // Closing only after every sender has joined means no Send can be refused, so refused must stay
  // 0.
  ch.Close();
  for (auto& t : receivers) t.join();
  constexpr int kTotal = kSenders * kEach;
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(count, kTotal);
  EXPECT_EQ(sum, static_cast<long>(kTotal) * (kTotal - 1) / 2);
}

TEST(Channel, CloseWakesReceivers) {
  Channel<int> ch;
  std::vector<std::thread> receivers;
  std::atomic<int> woken{0};
  for (int i = 0; i < 3; ++i) {
    receivers.emplace_back([&] {
      if (!ch.Receive().has_value()) ++woken;
    });
  }
  Channel<int>::Received timed;
  // With a one-hour limit, only the Close can end this wait within the test.
  std::thread timed_receiver([&] { timed = ch.ReceiveFor(1h); });
  // Close may run before some receivers reach their wait; they still return empty because closed_
  // stays set.
  ch.Close();
  for (auto& t : receivers) t.join();
  timed_receiver.join();
  EXPECT_EQ(woken, 3);
  EXPECT_EQ(timed.status, Status::kClosed);
  EXPECT_FALSE(timed.value.has_value());
}

TEST(Channel, CloseWakesASenderAndWithdrawsItsValue) {
  Channel<int> ch;
  std::atomic<bool> result{true};
  Channel<Empty> returned;
  std::thread sender([&] {
    result = ch.Send(7);
    returned.Close();
  });
  // Close may come before the sender offers or while it waits. Either way Send returns false,
  // since a closed channel refuses new offers and withdraws a pending one.
  ch.Close();
  EXPECT_FALSE(returned.Receive().has_value());
  sender.join();
  EXPECT_FALSE(result);
  // The withdrawn value is not delivered, so TryReceive reports kClosed with no value.
  EXPECT_EQ(ch.TryReceive().status, Status::kClosed);
  EXPECT_FALSE(ch.Receive().has_value());
}

TEST(Channel, ClosedChannelRefusesAtOnceAndStaysClosed) {
  Channel<int> ch;
  ch.Close();
  ch.Close();
  EXPECT_TRUE(ch.Closed());
  EXPECT_FALSE(ch.Send(1));
  EXPECT_EQ(ch.ReceiveFor(1h).status, Status::kClosed);
}

TEST(Channel, ReceiveForTimesOut) {
  struct Case {
    const char* name;
    std::chrono::nanoseconds timeout;
  };
  // A negative limit is already past, so it times out at once, just like zero.
  for (const Case& c : {Case{"zero", 0ns}, Case{"negative", -5ms}, Case{"short", 20ms}}) {
    Channel<int> ch;
    Channel<int>::Received got = ch.ReceiveFor(c.timeout);
    EXPECT_EQ(got.status, Status::kTimeout) << c.name;
    EXPECT_FALSE(got.value.has_value()) << c.name;
  }
}

TEST(Channel, ReceiveForWithTheLongestLimitStillWaits) {
  Channel<int> ch;
  std::thread sender([&] { EXPECT_TRUE(ch.Send(9)); });
  // now plus nanoseconds::max() would overflow steady_clock, so ReceiveFor waits with no limit and
  // still gets the value.
  Channel<int>::Received got = ch.ReceiveFor(std::chrono::nanoseconds::max());
  sender.join();
  EXPECT_EQ(got.status, Status::kValue);
  EXPECT_EQ(got.value, 9);
}

TEST(Channel, ReceiveForTakesAnOfferedValue) {
  Channel<std::string> ch;
  std::thread sender([&] { EXPECT_TRUE(ch.Send("toner")); });
  Channel<std::string>::Received got = ch.ReceiveFor(1h);
  sender.join();
  EXPECT_EQ(got.status, Channel<std::string>::Status::kValue);
  EXPECT_EQ(got.value, "toner");
}

TEST(Channel, StopEndsWaitsAndWithdrawsTheOffer) {
  Channel<int> ch;
  std::stop_source stop;
  std::atomic<bool> result{true};
  Channel<Empty> returned;
  std::thread sender([&] {
    result = ch.Send(3, stop.get_token());
    returned.Close();
  });
  Channel<Empty>::Received waited;
  Channel<Empty> other;
  std::thread receiver([&] { waited = other.ReceiveFor(1h, stop.get_token()); });
  // The stop may arrive before Send offers or while it waits for a taker; in both cases Send
  // returns false.
  stop.request_stop();
  EXPECT_FALSE(returned.Receive().has_value());
  sender.join();
  receiver.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(waited.status, Channel<Empty>::Status::kTimeout);
  EXPECT_EQ(ch.TryReceive().status, Status::kTimeout);  // the offer is gone, the channel open
}

}  // namespace
}  // namespace channel
