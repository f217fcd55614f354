// The simulator's answers, datagram in and datagram out, read back with the
// codec: what an SNMPv1 and SNMPv2c agent answers to Get, GetNext and
// GetBulk, and what it refuses; and its statistics, fed by hand.
#include "testing/fleet_simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "testing/snmp_ber.h"
#include "testing/snmprec.h"

namespace testing_support {
namespace {

// Values of every recorded type, out of order, with a line given twice.
constexpr char kRecording[] =
    "1.3.6.1.2.1.1.3.0|67|4294967295\n"
    "1.3.6.1.2.1.1.1.0|4|first\n"
    "1.3.6.1.2.1.1.1.0|4|Test printer\n"
    "1.3.6.1.2.1.1.2.0|6|1.3.6.1.4.1.64999.2\n"
    "1.3.6.1.2.1.1.7.0|2|-72\n"
    "1.3.6.1.2.1.4.20.1.1.10.0.0.1|64|10.0.0.1\n"
    "1.3.6.1.2.1.25.3.5.1.2.1|4x|00ff\n"
    "1.3.6.1.2.1.43.10.2.1.4.1.1|65|4294967295\n"
    "1.3.6.1.2.1.43.11.1.1.9.1.1|66|80\n"
    "1.3.6.1.2.1.43.11.1.1.9.1.2|2|4\n"
    "1.3.6.1.2.1.43.11.1.1.9.1.10|2|5\n"
    "1.3.6.1.4.1.64999.1.0|70|18446744073709551615\n"
    "1.3.6.1.4.1.64999.2.0|5|\n";

// Each variable becomes one line: its name, its type as two hex digits ("0x04"), and its value.
// Byte strings are quoted by {:?}, so empty or odd bytes stay visible; an absent value shows as
// "-".
std::string Text(const snmp::SnmpVariable& v) {
  std::string value = std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return "-";
        } else if constexpr (std::is_same_v<T, std::string>) {
          return fmt::format("{:?}", x);
        } else if constexpr (std::is_same_v<T, snmp::Text>) {
          return x.text;
        } else {
          return std::to_string(x);
        }
      },
      v.value);
  return fmt::format("{} {:#04x} {}", v.name, v.type, value);
}

// The answer as one line per binding after its error status and index.
std::string Describe(const std::optional<std::string>& answer) {
  // "no answer" (Answer returned nothing) is kept apart from "undecodable" (bytes came back but do
  // not parse).
  if (!answer) return "no answer";
  std::optional<SnmpMessage> message = DecodeSnmpMessage(*answer);
  if (!message) return "undecodable";
  std::string out = fmt::format("status {} index {}", message->error_status, message->error_index);
  for (const auto& v : message->variables) out += "\n" + Text(v);
  return out;
}

// Request bindings carry Null values, as Get, GetNext and GetBulk requests do.
std::vector<snmp::SnmpVariable> Names(const std::vector<std::string>& oids) {
  std::vector<snmp::SnmpVariable> out;
  for (const auto& oid : oids) out.push_back({oid, snmp::kNull, std::monostate{}});
  return out;
}

// The request id is fixed at 4242, and the answer must echo it along with the version and
// community and be a Response. The agent's own community argument is always "public", so a
// different community in the request exercises refusal.
std::optional<std::string> Ask(const SnmprecAgent& agent, int version, uint8_t pdu, const std::vector<std::string>& oids,
                               int non_repeaters = 0, int max_repetitions = 0, size_t max_datagram = 1472,
                               const std::string& community = "public") {
  uint8_t type = 0;
  auto answer = agent.Answer(EncodeSnmpMessage(version, community, pdu, 4242, non_repeaters, max_repetitions,
                                               Names(oids)),
                             "public", max_datagram, &type);
  // Answer must report the request's PDU type, so this helper is only for requests the agent
  // decodes.
  EXPECT_EQ(type, pdu);
  if (answer) {
    auto message = DecodeSnmpMessage(*answer);
    EXPECT_TRUE(message && message->request_id == 4242 && message->pdu_type == kPduResponse &&
                message->version == version && message->community == community);
  }
  return answer;
}

TEST(SnmprecAgent, GetAndGetNextInBothVersions) {
  const SnmprecAgent agent(ParseSnmprec(kRecording));
  struct Case {
    int version;
    uint8_t pdu;
    std::vector<std::string> oids;
    std::string want;
  };
  // Cases: a name without a leading dot is answered under its dotted form; a missing instance is
  // noSuchInstance (0x81) in SNMPv2c but noSuchName (status 2, index 2 = the failing binding) in
  // SNMPv1; GetNext from a subtree root gives its first object; past the end gives endOfMibView
  // (0x82) under the requested name; ".0.0" precedes every object.
  const std::vector<Case> cases = {
      {1, kPduGet, {".1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.7.0"},
       "status 0 index 0\n.1.3.6.1.2.1.1.1.0 0x04 \"Test printer\"\n.1.3.6.1.2.1.1.7.0 0x02 -72"},
      {1, kPduGet, {".1.3.6.1.2.1.1.1.0", ".1.3.6.1.2.1.1.1"},
       "status 0 index 0\n.1.3.6.1.2.1.1.1.0 0x04 \"Test printer\"\n.1.3.6.1.2.1.1.1 0x81 -"},
      {0, kPduGet, {".1.3.6.1.2.1.1.1.0", ".1.3.6.1.2.1.1.1"},
       "status 2 index 2\n.1.3.6.1.2.1.1.1.0 0x05 -\n.1.3.6.1.2.1.1.1 0x05 -"},
      {0, kPduGet, {".1.3.6.1.2.1.1.3.0"}, "status 0 index 0\n.1.3.6.1.2.1.1.3.0 0x43 4294967295"},
      // Column order is numeric, arc by arc: 9.1.2 before 9.1.10.
      {1, kPduGetNext, {".1.3.6.1.2.1.43.11.1.1.9.1.1", ".1.3.6.1.2.1.43.11.1.1.9.1.2", ".1.3.6.1.2.1.43"},
       "status 0 index 0\n.1.3.6.1.2.1.43.11.1.1.9.1.2 0x02 4\n.1.3.6.1.2.1.43.11.1.1.9.1.10 0x02 5\n"
       ".1.3.6.1.2.1.43.10.2.1.4.1.1 0x41 4294967295"},
      {1, kPduGetNext, {".1.3.6.1.4.1.64999.1.0", ".1.3.6.1.4.1.64999.2.0"},
       "status 0 index 0\n.1.3.6.1.4.1.64999.2.0 0x05 -\n.1.3.6.1.4.1.64999.2.0 0x82 -"},
      {0, kPduGetNext, {".1.3.6.1.2.1.1.1.0", ".1.3.6.1.4.1.64999.2.0"},
       "status 2 index 2\n.1.3.6.1.2.1.1.1.0 0x05 -\n.1.3.6.1.4.1.64999.2.0 0x05 -"},
      {1, kPduGetNext, {".0.0"}, "status 0 index 0\n.1.3.6.1.2.1.1.1.0 0x04 \"Test printer\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("version {} pdu {:#x} {}", c.version, c.pdu, fmt::join(c.oids, " ")));
    EXPECT_EQ(Describe(Ask(agent, c.version, c.pdu, c.oids)), c.want);
  }
}

TEST(SnmprecAgent, ServesEveryRecordedTypeAsRecorded) {
  const std::vector<snmp::SnmpVariable> objects = ParseSnmprec(kRecording);
  const SnmprecAgent agent(objects);
  // The recording has one duplicated name, so one object fewer is served than lines parsed.
  EXPECT_EQ(agent.size(), objects.size() - 1);
  for (const auto& object : objects) {
    // The "first" value is skipped because a later line replaced it; only the last value of a name
    // is served.
    if (std::get_if<std::string>(&object.value) && std::get<std::string>(object.value) == "first") continue;
    SCOPED_TRACE(object.name);
    // value_or("") turns a missing answer into a failed decode rather than an exception.
    auto message = DecodeSnmpMessage(Ask(agent, 1, kPduGet, {object.name}).value_or(""));
    ASSERT_TRUE(message);
    ASSERT_EQ(message->variables.size(), 1u);
    EXPECT_EQ(Text(message->variables[0]), Text(object));
  }
}

TEST(SnmprecAgent, GetBulkRepeatsAfterNonRepeatersAndStopsAtTheEnd) {
  const SnmprecAgent agent(ParseSnmprec(kRecording));
  struct Case {
    std::vector<std::string> oids;
    int non_repeaters;
    int max_repetitions;
    std::string want;
  };
  // In the first case, the non-repeater gets its successor (1.1.0 to 1.2.0), then the two columns
  // alternate row by row. In the third repetition the second column is already past the end. For
  // non-repeaters 5 with 2 names, both names are non-repeaters and nothing repeats; -1/-1 gives an
  // empty answer; -3/2 repeats the one name twice.
  const std::vector<Case> cases = {
      // One non-repeater, two columns repeated three times.
      {{".1.3.6.1.2.1.1.1.0", ".1.3.6.1.2.1.43.11.1.1.9", ".1.3.6.1.4.1.64999"},
       1,
       3,
       "status 0 index 0\n.1.3.6.1.2.1.1.2.0 0x06 .1.3.6.1.4.1.64999.2\n"
       ".1.3.6.1.2.1.43.11.1.1.9.1.1 0x42 80\n.1.3.6.1.4.1.64999.1.0 0x46 18446744073709551615\n"
       ".1.3.6.1.2.1.43.11.1.1.9.1.2 0x02 4\n.1.3.6.1.4.1.64999.2.0 0x05 -\n"
       ".1.3.6.1.2.1.43.11.1.1.9.1.10 0x02 5\n.1.3.6.1.4.1.64999.2.0 0x82 -"},
      // At the end of the MIB: the repetition with only endOfMibView is the
      // last one, however many were asked for.
      {{".1.3.6.1.4.1.64999.1.0"}, 0, 10,
       "status 0 index 0\n.1.3.6.1.4.1.64999.2.0 0x05 -\n.1.3.6.1.4.1.64999.2.0 0x82 -"},
      // Non-repeaters beyond the list count as the whole list; negative
      // numbers as zero.
      {{".1.3.6.1.2.1.1.1.0", ".1.3.6.1.2.1.1.2.0"}, 5, 4,
       "status 0 index 0\n.1.3.6.1.2.1.1.2.0 0x06 .1.3.6.1.4.1.64999.2\n.1.3.6.1.2.1.1.3.0 0x43 4294967295"},
      {{".1.3.6.1.2.1.1.1.0"}, -1, -1, "status 0 index 0"},
      {{".1.3.6.1.2.1.1.1.0"}, -3, 2,
       "status 0 index 0\n.1.3.6.1.2.1.1.2.0 0x06 .1.3.6.1.4.1.64999.2\n.1.3.6.1.2.1.1.3.0 0x43 4294967295"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} non-repeaters {} max-repetitions {}", fmt::join(c.oids, " "), c.non_repeaters,
                             c.max_repetitions));
    EXPECT_EQ(Describe(Ask(agent, 1, kPduGetBulk, c.oids, c.non_repeaters, c.max_repetitions)), c.want);
  }
}

TEST(SnmprecAgent, AnswersWithinTheDatagramSize) {
  // A table of long rows: 100 rows of 100 bytes.
  std::string recording;
  for (int row = 1; row <= 100; ++row) {
    // Each row holds 100 bytes of one letter, which varies by row, so rows differ.
    recording += fmt::format("1.3.6.1.2.1.43.11.1.1.6.1.{}|4|{}\n", row, std::string(100, 'a' + row % 26));
  }
  const SnmprecAgent agent(ParseSnmprec(recording));
  const std::string column = ".1.3.6.1.2.1.43.11.1.1.6";

  // The sizes are chosen so that 300 holds only a few rows, 1472 a middle number, and 65000 all
  // 100 rows plus the end-of-MIB binding.
  for (size_t max_datagram : {300u, 1472u, 65000u}) {
    SCOPED_TRACE(max_datagram);
    std::optional<std::string> bulk = Ask(agent, 1, kPduGetBulk, {column}, 0, 1000, max_datagram);
    ASSERT_TRUE(bulk);
    EXPECT_LE(bulk->size(), max_datagram);
    auto message = DecodeSnmpMessage(*bulk);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->error_status, 0);
    // As many rows as fit (a row's binding takes 119 bytes), in order from
    // the first; all of them, then the end of the MIB, when there is room.
    const size_t rows = message->variables.size();
    // Either every row and the end marker came back, or one more 119-byte row would have pushed
    // the answer past max_datagram.
    EXPECT_TRUE(rows == 101 || bulk->size() + 119 > max_datagram) << rows << " rows in " << bulk->size();
    // min(rows, 100) is used because the 101st binding is endOfMibView, not a row.
    for (size_t i = 0; i < std::min<size_t>(rows, 100); ++i) {
      EXPECT_EQ(message->variables[i].name, fmt::format("{}.1.{}", column, i + 1));
    }
    if (max_datagram == 65000) {
      ASSERT_EQ(rows, 101u);
      EXPECT_EQ(message->variables[100].type, snmp::kEndOfMibView);
    }
  }

  // A Get whose answer does not fit is tooBig: SNMPv2c without bindings,
  // SNMPv1 with the request's; none when even that does not fit.
  std::vector<std::string> oids;
  // Worked: 20 rows × 119 bytes ≈ 2380 bytes of bindings, well over the 1000-byte limit used
  // below.
  for (int row = 1; row <= 20; ++row) oids.push_back(fmt::format("{}.1.{}", column, row));
  EXPECT_EQ(Describe(Ask(agent, 1, kPduGet, oids, 0, 0, 1000)), "status 1 index 0");
  std::string v1 = Describe(Ask(agent, 0, kPduGet, oids, 0, 0, 1000));
  // In SNMPv1 the tooBig answer repeats the 20 request bindings as Null, which still fits in 1000
  // bytes.
  EXPECT_TRUE(v1.starts_with("status 1 index 0\n" + column + ".1.1 0x05 -\n")) << v1;
  // 100 bytes cannot hold even the SNMPv1 tooBig answer with its bindings, so nothing is sent.
  EXPECT_EQ(Describe(Ask(agent, 0, kPduGet, oids, 0, 0, 100)), "no answer");
  // A single row fits in 1000 bytes, so this answer is an ordinary one rather than tooBig.
  EXPECT_NE(Describe(Ask(agent, 1, kPduGet, {oids[0]}, 0, 0, 1000)), "status 1 index 0");
}

TEST(SnmprecAgent, RefusesWhatAnAgentWouldNotAnswer) {
  const SnmprecAgent agent(ParseSnmprec(kRecording));
  const std::vector<snmp::SnmpVariable> sys = Names({".1.3.6.1.2.1.1.1.0"});
  struct Case {
    std::string name;
    std::string datagram;
    uint8_t pdu_type;
  };
  // A wrong community and GetBulk over SNMPv1 are still decoded, so their PDU type is reported. A
  // bad version number, a Response, a Set, non-SNMP bytes and a truncated message leave the type
  // at 0.
  const std::vector<Case> cases = {
      {"wrong community", EncodeSnmpMessage(1, "private", kPduGet, 1, 0, 0, sys), kPduGet},
      {"GetBulk over SNMPv1", EncodeSnmpMessage(0, "public", kPduGetBulk, 1, 0, 5, sys), kPduGetBulk},
      {"SNMPv3 number", EncodeSnmpMessage(3, "public", kPduGet, 1, 0, 0, sys), 0},
      {"a response", EncodeSnmpMessage(1, "public", kPduResponse, 1, 0, 0, sys), 0},
      {"a set", EncodeSnmpMessage(1, "public", 0xa3, 1, 0, 0, sys), 0},
      {"not SNMP", "this is not an SNMP message", 0},
      {"cut short", EncodeSnmpMessage(1, "public", kPduGet, 1, 0, 0, sys).substr(0, 20), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting at 0xff shows that Answer writes the type even when it refuses.
    uint8_t type = 0xff;
    EXPECT_FALSE(agent.Answer(c.datagram, "public", 1472, &type));
    EXPECT_EQ(type, c.pdu_type);
  }
}

// The statistics in one line each: the totals, then per address its counts
// and the most it had outstanding, then the seconds.
std::string Text(const FleetStats& s) {
  std::string out = fmt::format("requests {} get {} getnext {} getbulk {} undecoded {} answered {} refused {} lost {} "
                                "silent {} send failures {}",
                                s.requests, s.get, s.get_next, s.get_bulk, s.undecoded, s.answered, s.refused, s.lost,
                                s.silenced, s.send_failures);
  for (size_t i = 0; i < s.per_address.size(); ++i) {
    const auto& a = s.per_address[i];
    out += fmt::format("\n{}: {}/{}/{}/{} outstanding {} since the mark {}", i, a.get, a.get_next, a.get_bulk,
                       a.other, a.max_outstanding, a.max_outstanding_since_mark);
  }
  return out + fmt::format("\nin all outstanding {} since the mark {}\nper second {}", s.max_outstanding,
                           s.max_outstanding_since_mark, fmt::join(s.per_second, " "));
}

using namespace std::chrono_literals;
using Fate = FleetTally::Fate;

TEST(FleetTally, CountsRequestsByKindFateAndSecond) {
  // The start time point is arbitrary; only the offsets from it matter.
  const auto start = std::chrono::steady_clock::time_point(100s);
  const auto wall_start = std::chrono::system_clock::time_point(1'797'000'000s);
  FleetTally tally(2, start, wall_start);
  // Worked per second: start and +999 ms fall in second 0, +1 s in second 1, +3500 and +3999 ms in
  // second 3, and -5 ms in second 0, giving "3 1 0 2". A refused GetBulk and a silenced Get still
  // count by type; pdu 0 counts as other.
  tally.Received(0, kPduGet, start, Fate::kAnswer);
  tally.Received(1, kPduGetNext, start + 999ms, Fate::kLose);
  tally.Received(1, kPduGetBulk, start + 1s, Fate::kRefuse);
  tally.Received(0, 0, start + 3500ms, Fate::kIgnore);
  tally.Received(1, kPduGet, start + 3999ms, Fate::kSilence);
  // A time before the start (as a clock read before the tally was made
  // gives) falls into the first second.
  tally.Received(1, kPduGet, start - 5ms, Fate::kAnswer);
  // Both kAnswer requests, one per address, are outstanding at once before these calls, which
  // gives 1 per address and 2 for the fleet. The failed send shows up as answered 1 and send
  // failures 1.
  tally.Answering(0);
  tally.Answering(1);
  tally.SendFailed();
  EXPECT_EQ(Text(tally.stats()),
            "requests 6 get 3 getnext 1 getbulk 1 undecoded 1 answered 1 refused 1 lost 1 silent 1 send failures 1\n"
            "0: 1/0/0/1 outstanding 1 since the mark 1\n"
            "1: 2/1/1/0 outstanding 1 since the mark 1\n"
            "in all outstanding 2 since the mark 2\n"
            "per second 3 1 0 2");
  EXPECT_EQ(tally.stats().start, wall_start);
  EXPECT_FALSE(tally.stats().marked);
}

TEST(FleetTally, OutstandingIsTheMostAnsweredRequestsWaitingAtOnce) {
  struct Case {
    std::string name;
    // r: a request to answer, a: its answer leaves, x: a request lost,
    // refused or silenced, m: a mark
    std::string events;
    uint64_t want, want_since_mark;
  };
  // Worked "rrarraaa": 1, 2, down to 1, then 2, 3, so the most is 3. In "raar" the surplus answer
  // must not carry the count below zero, so the last r reaches only 1. "rrmaa" marks while 2 wait,
  // so the since-mark count starts at 2; "rrraaam" marks with none waiting, so it stays 0.
  const std::vector<Case> cases = {
      {"one at a time", "rararara", 1, 1},
      {"two overlapping", "rrarraaa", 3, 3},
      {"unanswered requests do not wait", "rxxxa", 1, 1},
      {"a burst", "rrrrraaaaa", 5, 5},
      {"never asked", "", 0, 0},
      {"answered more often than asked", "raar", 1, 1},
      {"a mark forgets what came before", "rrraaamrara", 3, 1},
      {"a mark keeps what waits", "rrmaa", 2, 2},
      {"nothing after the mark", "rrraaam", 3, 0},
  };
  const auto start = std::chrono::steady_clock::time_point(0s);
  const auto mark = std::chrono::system_clock::time_point(1'797'000'000s);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The other address keeps one waiting throughout: addresses are apart.
    FleetTally tally(2, start, {});
    // Address 1 keeps one request waiting through every case, so the fleet maximum is always the
    // address-0 count plus 1.
    tally.Received(1, kPduGet, start, Fate::kAnswer);
    int x = 0;
    for (char event : c.events) {
      if (event == 'r') tally.Received(0, kPduGet, start, Fate::kAnswer);
      if (event == 'a') tally.Answering(0);
      if (event == 'm') tally.Mark(mark);
      if (event == 'x') {
        // Successive x events cycle through the three fates that are never answered.
        const Fate unanswered[] = {Fate::kLose, Fate::kRefuse, Fate::kSilence};
        tally.Received(0, kPduGetNext, start, unanswered[x++ % 3]);
      }
    }
    const FleetStats& stats = tally.stats();
    EXPECT_EQ(stats.per_address[0].max_outstanding, c.want);
    EXPECT_EQ(stats.per_address[0].max_outstanding_since_mark, c.want_since_mark);
    EXPECT_EQ(stats.per_address[1].max_outstanding, 1u);
    EXPECT_EQ(stats.per_address[1].max_outstanding_since_mark, 1u);
    // The other address's request waits throughout, beside these.
    EXPECT_EQ(stats.max_outstanding, c.want + 1);
    EXPECT_EQ(stats.max_outstanding_since_mark, c.want_since_mark + 1);
    EXPECT_EQ(stats.marked.has_value(), c.events.find('m') != std::string::npos);
  }
}

}  // namespace
}  // namespace testing_support
