// The real session against real agents on loopback: snmpsim serving a
// recorded printer, and the scripted agent for values and misbehaviour that
// no recording shows.
#include <atomic>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fake_snmp.h"
#include "testing/scripted_agent.h"
#include "testing/snmpsim.h"
#include "testing/udp_relay.h"
#include "testing/variable_text.h"
#include "utils/snmp/session.h"

namespace snmp {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing_support::AgentScript;
using testing_support::ScriptedAgent;
using namespace std::chrono_literals;

// Each test has its own address so that the tests of this file can run in
// parallel.
constexpr char kRecordingAddress[] = "127.0.0.2";
// CheckValueKinds and CheckErrorStatusAndRefusals both use this address, one after the other in
// one test. Each function's agent is a local that is released when the function returns, before
// the next function starts its own agent here.
constexpr char kValuesAddress[] = "127.0.0.3";
// Every case of the walk test starts a fresh agent here. The previous case's agent goes out of
// scope at the end of its loop iteration.
constexpr char kWalkAddress[] = "127.0.0.4";
// This address is shared by CheckNoise and CheckTimeout. The opening test also opens a session to
// it, and that is harmless because opening a session sends no datagram.
constexpr char kNoiseAddress[] = "127.0.0.5";
constexpr char kInterruptAddress[] = "127.0.1.1";
// This is both the agent's address and, in one case, the source of a stray answer. An answer
// coming from this address but from another port must still be dropped, because the session's UDP
// socket is connected to the device's port 161.
constexpr char kSourceAddress[] = "127.0.1.2";
constexpr char kOtherAddress[] = "127.0.1.3";

std::string Describe(const SnmpVariable& v) { return testing_support::DescribeVariable(v); }

// Texts are compared instead of variables, so that a failed EXPECT_EQ prints both whole lists.
std::vector<std::string> Describe(const std::vector<SnmpVariable>& variables) {
  std::vector<std::string> out;
  for (const auto& v : variables) out.push_back(Describe(v));
  return out;
}

// The settings are the target, port 161, community "public", the version, the time limit and 3
// retries. OpenHandle splits the limit evenly over the four attempts, so the default 2s gives each
// attempt 500ms. On failure it records a non-fatal failure and returns null, so callers must
// ASSERT_NE before using the result.
std::shared_ptr<Session> Open(const std::string& address, Version version = Version::kV2c,
                              std::chrono::nanoseconds timeout = 2s) {
  auto session = OpenSession({address, 161, "public", version, timeout, 3});
  EXPECT_TRUE(session) << session.error().message();
  return session ? *session : nullptr;
}

// Returns null after a non-fatal failure that carries the agent's start error. Callers stop with
// ASSERT_NE.
std::unique_ptr<ScriptedAgent> StartAgent(const std::string& address, AgentScript script) {
  std::string error;
  auto agent = ScriptedAgent::Start(address, std::move(script), &error);
  EXPECT_NE(agent, nullptr) << error;
  return agent;
}

TEST(Session, AnswersLikeTheRecordedPrinter) {
  const std::string dir = testing_support::RecordingsDir();
  // The recording lives outside the repository, so the test is skipped instead of failing when it
  // is not there.
  if (dir.empty()) GTEST_SKIP() << "the shared recordings folder is absent";
  const std::string recording = dir + "/hp_color-laserjet-pro-m252dw.snmprec";
  std::string error;
  auto agent = testing_support::SnmpsimAgent::Start(kRecordingAddress, recording, &error);
  ASSERT_NE(agent, nullptr) << error;
  auto session = Open(kRecordingAddress);
  ASSERT_NE(session, nullptr);

  // The third OID has no leading dot. ParseOid accepts it, and OidText always writes names with a
  // leading dot, so the expected name has one. The last OID is absent from the recording: Decode
  // leaves its value empty under the noSuchInstance type.
  auto got = session->Get({".1.3.6.1.2.1.1.1.0", ".1.3.6.1.2.1.1.2.0", "1.3.6.1.2.1.1.3.0",
                           ".1.3.6.1.2.1.43.11.1.1.9.1.3", ".1.3.6.1.2.1.1.99.0"});
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->error_status, 0);
  EXPECT_THAT(got->variables,
              ElementsAre(SnmpVariable{".1.3.6.1.2.1.1.1.0", kOctetString,
                                       std::string("HP ETHERNET MULTI-ENVIRONMENT,SN:VNB3J99999,FN:1F31B6C,"
                                                   "SVCID:99999,PID:HP Color LaserJet Pro M252dw")},
                          SnmpVariable{".1.3.6.1.2.1.1.2.0", kObjectIdentifier, Text{".1.3.6.1.4.1.11.2.3.9.1"}},
                          SnmpVariable{".1.3.6.1.2.1.1.3.0", kTimeTicks, int64_t{220329339}},
                          SnmpVariable{".1.3.6.1.2.1.43.11.1.1.9.1.3", kInteger, int64_t{88}},
                          SnmpVariable{".1.3.6.1.2.1.1.99.0", kNoSuchInstance, std::monostate{}}));

  // GetNext on a column prefix gives its first row (.1). GetNext on the row .3 of another column
  // gives the following row (.4).
  auto next = session->GetNext({".1.3.6.1.2.1.43.11.1.1.6.1", ".1.3.6.1.2.1.43.11.1.1.9.1.3"});
  ASSERT_TRUE(next) << next.error().message();
  EXPECT_THAT(next->variables,
              ElementsAre(SnmpVariable{".1.3.6.1.2.1.43.11.1.1.6.1.1", kOctetString,
                                       std::string("Black Cartridge HP CF400X")},
                          SnmpVariable{".1.3.6.1.2.1.43.11.1.1.9.1.4", kInteger, int64_t{36}}));

  // Whole subtrees, and single columns, walked through the device must give
  // what the recording holds, value kinds included.
  testing_support::FakeSnmp recorded;
  // The same recording, loaded into the in-memory session, is the reference. A walk through the
  // real device must match it name by name, type by type and value by value.
  ASSERT_TRUE(recorded.LoadSnmprec(recording));
  for (const std::string root :
       {".1.3.6.1.2.1.43.11.1.1.6", ".1.3.6.1.2.1.43.11.1.1.9", ".1.3.6.1.2.1", ".1.3.6.1.4.1"}) {
    SCOPED_TRACE(root);
    auto walked = session->WalkAll(root);
    ASSERT_TRUE(walked) << walked.error().message();
    auto expected = recorded.WalkAll(root);
    ASSERT_TRUE(expected) << expected.error().message();
    EXPECT_FALSE(walked->empty());
    EXPECT_EQ(Describe(*walked), Describe(*expected));
  }
}

void CheckValueKinds() {
  // The explicit length keeps the embedded NUL. Decode copies val_len bytes, so the NUL and the
  // 0xff byte must both come back.
  const std::string binary("a\0b\xff", 4);
  AgentScript script;
  script.objects = {
      {".1.3.6.1.4.1.99.1.0", kInteger, int64_t{-3}},
      {".1.3.6.1.4.1.99.2.0", kInteger, int64_t{-2147483648}},
      {".1.3.6.1.4.1.99.3.0", kCounter32, uint64_t{4294967295}},
      {".1.3.6.1.4.1.99.4.0", kGauge32, uint64_t{4294967295}},
      {".1.3.6.1.4.1.99.5.0", kTimeTicks, int64_t{4294967295}},
      {".1.3.6.1.4.1.99.6.0", kCounter64, uint64_t{18446744073709551615u}},
      {".1.3.6.1.4.1.99.7.0", kOctetString, binary},
      {".1.3.6.1.4.1.99.8.0", kObjectIdentifier, Text{".1.3.6.1.4.1.11.2.3.9.1"}},
      {".1.3.6.1.4.1.99.9.0", kIPAddress, Text{"192.168.1.20"}},
      {".1.3.6.1.4.1.99.10.0", kNull, std::monostate{}},
      {".1.3.6.1.4.1.99.11.0", kNoSuchObject, std::monostate{}},
      {".1.3.6.1.4.1.99.12.0", kBitString, std::string("\x00\xff", 2)},
      {".1.3.6.1.4.1.99.13.0", kOpaque, std::string("\x9f\x78\x04\x3f\x80\x00\x00", 7)},
      {".1.3.6.1.4.1.99.14.0", kNsapAddress, std::string("\x01\x02\x03", 3)},
      {".1.3.6.1.4.1.99.15.0", kUinteger32, uint64_t{7}},
  };
  // The values sit at the edges of their types. Decode sign-extends Integer, so -2147483648 stays
  // negative. TimeTicks, Counter32 and Gauge32 pass through uint32, so 4294967295 does not become
  // -1. Counter64 joins high and low into 18446744073709551615.
  auto agent = StartAgent(kValuesAddress, script);
  ASSERT_NE(agent, nullptr);
  auto session = Open(kValuesAddress);
  ASSERT_NE(session, nullptr);

  struct Case {
    std::string oid;
    SnmpVariable expected;
  };
  // The .99.0 OID is not in the script, so it comes back as noSuchInstance. Objects .12 to .15 hit
  // Decode's default branch, which sets the type to kEndOfContents and leaves no value.
  const std::vector<Case> cases = {
      {".1.3.6.1.4.1.99.1.0", {".1.3.6.1.4.1.99.1.0", kInteger, int64_t{-3}}},
      {".1.3.6.1.4.1.99.2.0", {".1.3.6.1.4.1.99.2.0", kInteger, int64_t{-2147483648}}},
      {".1.3.6.1.4.1.99.3.0", {".1.3.6.1.4.1.99.3.0", kCounter32, uint64_t{4294967295}}},
      {".1.3.6.1.4.1.99.4.0", {".1.3.6.1.4.1.99.4.0", kGauge32, uint64_t{4294967295}}},
      {".1.3.6.1.4.1.99.5.0", {".1.3.6.1.4.1.99.5.0", kTimeTicks, int64_t{4294967295}}},
      {".1.3.6.1.4.1.99.6.0", {".1.3.6.1.4.1.99.6.0", kCounter64, uint64_t{18446744073709551615u}}},
      {".1.3.6.1.4.1.99.7.0", {".1.3.6.1.4.1.99.7.0", kOctetString, binary}},
      {".1.3.6.1.4.1.99.8.0", {".1.3.6.1.4.1.99.8.0", kObjectIdentifier, Text{".1.3.6.1.4.1.11.2.3.9.1"}}},
      {".1.3.6.1.4.1.99.9.0", {".1.3.6.1.4.1.99.9.0", kIPAddress, Text{"192.168.1.20"}}},
      {".1.3.6.1.4.1.99.10.0", {".1.3.6.1.4.1.99.10.0", kNull, std::monostate{}}},
      {".1.3.6.1.4.1.99.11.0", {".1.3.6.1.4.1.99.11.0", kNoSuchObject, std::monostate{}}},
      {".1.3.6.1.4.1.99.99.0", {".1.3.6.1.4.1.99.99.0", kNoSuchInstance, std::monostate{}}},
      // Types that are not decoded come back as code 0 without a value.
      {".1.3.6.1.4.1.99.12.0", {".1.3.6.1.4.1.99.12.0", kEndOfContents, std::monostate{}}},
      {".1.3.6.1.4.1.99.13.0", {".1.3.6.1.4.1.99.13.0", kEndOfContents, std::monostate{}}},
      {".1.3.6.1.4.1.99.14.0", {".1.3.6.1.4.1.99.14.0", kEndOfContents, std::monostate{}}},
      {".1.3.6.1.4.1.99.15.0", {".1.3.6.1.4.1.99.15.0", kEndOfContents, std::monostate{}}},
  };
  std::vector<std::string> oids;
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    oids.push_back(c.oid);
    expected.push_back(Describe(c.expected));
  }
  // All in one request, answered in the order asked.
  auto got = session->Get(oids);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(Describe(got->variables), expected);
  // Sixteen OIDs fit in one request (at most kMaxOidsPerRequest). The agent answered at once, so
  // it saw exactly one datagram with no retry.
  EXPECT_EQ(agent->Requests().size(), 1u);

  // Asking past the agent's last object gives endOfMibView with no value, because Decode keeps the
  // type and stores nothing.
  auto end = session->GetNext({".1.3.6.1.4.1.99.15.0"});
  ASSERT_TRUE(end) << end.error().message();
  EXPECT_THAT(Describe(end->variables), ElementsAre(Describe({".1.3.6.1.4.1.99.15.0", kEndOfMibView, {}})));
}

void CheckErrorStatusAndRefusals() {
  AgentScript script;
  script.objects = {{".1.3.6.1.2.1.1.1.0", kOctetString, std::string("printer")}};
  auto agent = StartAgent(kValuesAddress, script);
  ASSERT_NE(agent, nullptr);
  auto session = Open(kValuesAddress, Version::kV1);
  ASSERT_NE(session, nullptr);
  // Without SNMPv3 credentials, version() returns the version from the settings.
  EXPECT_EQ(session->version(), Version::kV1);

  // An SNMP error status is part of the answer, not a failure.
  auto missing = session->Get({".1.3.6.1.2.1.1.1.0", ".1.3.6.1.2.1.1.7.0"});
  // noSuchName is an error status inside a valid answer, so Request returns it as a response. The
  // index 2 points at the second OID, the absent .7.0, and both bindings are kept.
  ASSERT_TRUE(missing) << missing.error().message();
  EXPECT_EQ(missing->error_status, kErrorStatusNoSuchName);
  EXPECT_EQ(missing->error_index, 2);
  EXPECT_EQ(missing->variables.size(), 2u);

  const std::vector<std::string> sixty(kMaxOidsPerRequest, ".1.3.6.1.2.1.1.1.0");
  std::vector<std::string> sixty_one = sixty;
  sixty_one.push_back(".1.3.6.1.2.1.1.1.0");
  // Each list is refused before anything is sent. Sixty-one OIDs fail the count check in Request.
  // "1.3.x.1" has a non-digit arc. "" is empty after the optional dot. A trailing dot leaves an
  // empty last arc, which ParseOid rejects.
  for (const auto& refused : std::vector<std::vector<std::string>>{
           sixty_one, {".1.3.6.1.2.1.1.1.0", "1.3.x.1"}, {""}, {".1.3.6.1.2.1.1.1.0."}}) {
    // Each case is labelled by its last OID, which is the one that makes it invalid.
    SCOPED_TRACE(refused.back());
    auto get = session->Get(refused);
    EXPECT_FALSE(get);
    auto next = session->GetNext(refused);
    EXPECT_FALSE(next);
  }
  // The count check runs before any OID is parsed, so the message reports 61 against the limit of
  // 60.
  auto get = session->Get(sixty_one);
  ASSERT_FALSE(get);
  EXPECT_EQ(get.error().message(), "too many OIDs in one request: 61 (at most 60)");

  auto full = session->Get(sixty);
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_EQ(full->variables.size(), kMaxOidsPerRequest);

  // Only the first request and the one of sixty OIDs reached the agent.
  auto requests = agent->Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Version 0 is SNMPv1 on the wire, and the community is the one from Open.
  EXPECT_EQ(requests[0].version, 0);
  EXPECT_EQ(requests[0].community, "public");
  EXPECT_EQ(requests[1].oids.size(), kMaxOidsPerRequest);
}

// One after the other, on one address.
TEST(Session, DecodesValuesKeepsTheErrorStatusAndRefusesBadRequests) {
  CheckValueKinds();
  CheckErrorStatusAndRefusals();
}

TEST(Session, WalksAndStopsADeviceThatDoesNotAdvance) {
  const std::string column = ".1.3.6.1.2.1.43.11.1.1.6.1";
  AgentScript script;
  script.objects = {
      {".1.3.6.1.2.1.1.1.0", kOctetString, std::string("printer")},
      {column + ".1", kOctetString, std::string("Black")},
      {column + ".2", kOctetString, std::string("Cyan")},
      {column + ".3", kOctetString, std::string("Magenta")},
      {".1.3.6.1.2.1.43.11.1.1.7.1.1", kInteger, int64_t{19}},
  };
  struct Case {
    std::string name;
    std::map<std::string, SnmpVariable> next_answers;
    Version version;
    std::vector<std::string> expected_names;
    std::string expected_error;
  };
  // The script has .7.1.1 right after the column, so an honest walk ends after .3 in both
  // versions. In the other two cases, next_answers replaces the agent's answer to GetNext on the
  // given OID. One repeats .2, the other goes back to .1, and the error must name the offending
  // OID.
  const std::vector<Case> cases = {
      {"beyond the subtree, v2c", {}, Version::kV2c, {column + ".1", column + ".2", column + ".3"}, ""},
      {"beyond the subtree, v1", {}, Version::kV1, {column + ".1", column + ".2", column + ".3"}, ""},
      {"repeated OID",
       {{column + ".2", {column + ".2", kOctetString, std::string("Cyan")}}},
       Version::kV2c,
       {},
       column + ".2"},
      {"backward OID",
       {{column + ".3", {column + ".1", kOctetString, std::string("Black")}}},
       Version::kV2c,
       {},
       column + ".1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentScript with_answers = script;
    with_answers.next_answers = c.next_answers;
    auto agent = StartAgent(kWalkAddress, with_answers);
    ASSERT_NE(agent, nullptr);
    auto session = Open(kWalkAddress, c.version);
    ASSERT_NE(session, nullptr);
    auto walked = session->WalkAll(column);
    if (c.expected_error.empty()) {
      ASSERT_TRUE(walked) << walked.error().message();
      std::vector<std::string> names;
      for (const auto& v : *walked) names.push_back(v.name);
      EXPECT_EQ(names, c.expected_names);
    } else {
      ASSERT_FALSE(walked);
      EXPECT_THAT(walked.error().message(), HasSubstr(c.expected_error));
    }
  }

  // A device that binds every variable twice would double every row.
  for (Version version : {Version::kV2c, Version::kV1}) {
    AgentScript doubled = script;
    // Every binding of each GetNext answer is sent twice. The walk must fail on the first answer,
    // which holds 2 variables for 1 requested, and not return doubled rows.
    doubled.repeat_next_bindings = true;
    auto agent = StartAgent(kWalkAddress, doubled);
    ASSERT_NE(agent, nullptr);
    auto session = Open(kWalkAddress, version);
    ASSERT_NE(session, nullptr);
    auto walked = session->WalkAll(column);
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error().message(), "more variables than requested: 2 in the answer for " + column);
  }

  // A walk to the end of the device's objects, and of a leaf.
  for (Version version : {Version::kV2c, Version::kV1}) {
    auto agent = StartAgent(kWalkAddress, script);
    ASSERT_NE(agent, nullptr);
    auto session = Open(kWalkAddress, version);
    ASSERT_NE(session, nullptr);
    // After .7.1.1 the agent has no more objects. Whatever each version returns at that end must
    // close the walk cleanly. Walking a leaf with no children returns the leaf itself.
    auto tail = session->WalkAll(".1.3.6.1.2.1.43.11.1.1.7");
    ASSERT_TRUE(tail) << tail.error().message();
    EXPECT_THAT(Describe(*tail), ElementsAre(Describe({".1.3.6.1.2.1.43.11.1.1.7.1.1", kInteger, int64_t{19}})));
    auto leaf = session->WalkAll("1.3.6.1.2.1.1.1.0");
    ASSERT_TRUE(leaf) << leaf.error().message();
    EXPECT_THAT(Describe(*leaf), ElementsAre(Describe({".1.3.6.1.2.1.1.1.0", kOctetString, std::string("printer")})));
  }
}

void CheckNoise() {
  AgentScript script;
  script.objects = {{".1.3.6.1.2.1.1.1.0", kOctetString, std::string("printer")}};
  // A datagram that cannot be decoded arrives before the real answer. snmp_sess_read2 skips it,
  // and OnAnswer is not called, so the wait goes on until the answer comes.
  script.noise_before_answer = true;
  auto agent = StartAgent(kNoiseAddress, script);
  ASSERT_NE(agent, nullptr);
  for (Version version : {Version::kV2c, Version::kV1}) {
    auto session = Open(kNoiseAddress, version);
    ASSERT_NE(session, nullptr);
    auto got = session->Get({".1.3.6.1.2.1.1.1.0"});
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_THAT(Describe(got->variables),
                ElementsAre(Describe({".1.3.6.1.2.1.1.1.0", kOctetString, std::string("printer")})));
  }
  // Each answer was taken at the first attempt: the noise neither ended the
  // wait nor was taken for the answer.
  EXPECT_EQ(agent->Requests().size(), 2u);
}

void CheckTimeout() {
  AgentScript script;
  script.silent = true;
  auto agent = StartAgent(kNoiseAddress, script);
  ASSERT_NE(agent, nullptr);
  // With 400ms and 3 retries, each attempt waits 400000/4 = 100000 microseconds. The give-up comes
  // after about 400ms in total. The bounds leave slack below and well above that.
  auto session = Open(kNoiseAddress, Version::kV2c, 400ms);
  ASSERT_NE(session, nullptr);
  const auto start = std::chrono::steady_clock::now();
  auto got = session->Get({".1.3.6.1.2.1.1.1.0"});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got);
  // "Timeout" is the library's text for SNMPERR_TIMEOUT. It is taken from error_texts, which were
  // captured in InitLibrary, so the decoding detail left by CheckNoise cannot be appended to it.
  EXPECT_EQ(got.error().message(), "Timeout");
  EXPECT_GE(elapsed, 360ms);
  EXPECT_LE(elapsed, 3400ms);
  // One request and three retries.
  EXPECT_EQ(agent->Requests().size(), 4u);
}

// The noise comes first: what the library noted about the datagram it could
// not decode must not show in the later error text.
TEST(Session, DiscardsNoiseAndTimesOutAfterAllAttempts) {
  CheckNoise();
  CheckTimeout();
}

TEST(Session, OpeningSendsNothingAndFailsForAnUnusableTarget) {
  // Opening only creates and connects a UDP socket, for udp6 with "::1" and for udp with the IPv4
  // address. No agent is needed.
  for (const std::string target : {"::1", "127.0.0.5"}) {
    auto session = OpenSession({target, 161, "public", Version::kV2c, 1s, 3});
    EXPECT_TRUE(session) << target << ": " << session.error().message();
  }
  // 300 is not a valid IPv4 byte, so opening fails. Whether the library's open or getaddrinfo
  // refuses it, the error text names the target.
  auto bad = OpenSession({"300.1.1.1", 161, "public", Version::kV2c, 1s, 3});
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().message(), HasSubstr("300.1.1.1"));
}

}  // namespace
}  // namespace snmp

namespace snmp {
namespace {

TEST(Session, TakesAnswersOnlyFromTheDevicesAddressAndPort) {
  struct Case {
    const char* name;
    std::string answer_from;  // empty: the agent's own socket
    bool answered;
  };
  const Case cases[] = {
      {"the device's address and port", "", true},
      {"the device's address, another port", kSourceAddress, false},
      {"another address", kOtherAddress, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AgentScript script;
    script.objects = {{".1.3.6.1.2.1.1.1.0", kOctetString, std::string("printer")}};
    // An empty answer_from means the agent's own socket. Otherwise the answer is sent from the
    // given address. kSourceAddress is the device's address but a different port.
    script.answer_from = c.answer_from;
    auto agent = StartAgent(kSourceAddress, script);
    ASSERT_NE(agent, nullptr);
    for (Version version : {Version::kV2c, Version::kV1}) {
      // The 400ms limit keeps the two unanswered cases short. Each one waits out the whole limit
      // and ends in "Timeout".
      auto session = Open(kSourceAddress, version, 400ms);
      ASSERT_NE(session, nullptr);
      auto got = session->Get({".1.3.6.1.2.1.1.1.0"});
      if (c.answered) {
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_THAT(Describe(got->variables),
                    ElementsAre(Describe({".1.3.6.1.2.1.1.1.0", kOctetString, std::string("printer")})));
      } else {
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message(), "Timeout");
      }
    }
  }
}

TEST(Session, GivesARequestUpWhenInterruptedAndWorksAfterwards) {
  // The device misses the first request, so that it stays unanswered for the
  // whole time limit unless it is interrupted.
  AgentScript script;
  script.objects = {{".1.3.6.1.2.1.1.1.0", kOctetString, std::string("printer")}};
  // Only the first request is ignored. The second, sent after the interruption, is answered.
  script.ignore_first = 1;
  auto agent = StartAgent(kInterruptAddress, script);
  ASSERT_NE(agent, nullptr);
  // A 60s limit means a return within 5s of the first request can only come from the interruption.
  // Wait checks it on every tick, then closes the library's session.
  auto session = Open(kInterruptAddress, Version::kV2c, 60s);
  ASSERT_NE(session, nullptr);
  std::atomic<bool> interrupted{false};
  // The callback is read from another thread than the one that sets the flag, hence the atomic.
  // Request calls it before sending, and Wait calls it on every tick.
  session->SetInterrupt([&] { return interrupted.load(); });

  std::chrono::steady_clock::time_point asked;
  // The interrupter waits until the agent has seen the request. That way the interruption hits a
  // request that is already waiting, not one that is still being built.
  std::thread interrupter([&] {
    while (agent->Requests().empty()) std::this_thread::sleep_for(10ms);
    asked = std::chrono::steady_clock::now();
    interrupted = true;
  });
  auto got = session->Get({".1.3.6.1.2.1.1.1.0"});
  const auto returned = std::chrono::steady_clock::now();
  interrupter.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), kInterrupted);
  EXPECT_LE(returned - asked, 5s);

  // While it stays interrupted nothing is sent.
  auto refused = session->GetNext({".1.3.6.1.2.1.1"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), kInterrupted);
  EXPECT_EQ(agent->Requests().size(), 1u);

  interrupted = false;
  // handle_ was cleared by the interruption, so this request opens a new library session through
  // OpenHandle. The agent answers it because only its first request was ignored.
  auto again = session->Get({".1.3.6.1.2.1.1.1.0"});
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_THAT(Describe(again->variables),
              ElementsAre(Describe({".1.3.6.1.2.1.1.1.0", kOctetString, std::string("printer")})));
  EXPECT_EQ(agent->Requests().size(), 2u);
}

// GetBulk as snmpsim answers it, and as the in-memory session answers it:
// the non-repeaters once, then rows of the repeated OIDs side by side, the
// end of the MIB marked with endOfMibView. An SNMPv1 session sends none.
TEST(NetsnmpSession, GetBulkAnswersAsTheInMemorySessionDoes) {
  // These addresses belong to this test only. The session talks to the relay, which forwards to
  // snmpsim.
  constexpr char kBulkAgent[] = "127.0.8.21";
  constexpr char kBulkRelay[] = "127.0.8.22";
  const std::string text =
      "1.3.6.1.2.1.1.1.0|4|Orbis printer\n"
      "1.3.6.1.2.1.43.11.1.1.6.1.1|4|Black Toner\n"
      "1.3.6.1.2.1.43.11.1.1.6.1.2|4|Cyan Toner\n"
      "1.3.6.1.2.1.43.11.1.1.9.1.1|2|40\n"
      "1.3.6.1.2.1.43.11.1.1.9.1.2|2|-3\n"
      "1.3.6.1.2.1.43.12.1.1.4.1.1|4|black\n";
  std::string error;
  auto agent = testing_support::StartOneAtATime(
      [&](std::string* start_error) {
        return testing_support::SnmpsimAgent::StartWithText(kBulkAgent, text, start_error);
      },
      &error);
  ASSERT_NE(agent, nullptr) << error;
  // The relay sits between the session and the agent, which lets the test count the datagrams the
  // session sends.
  auto relay = testing_support::UdpRelay::Start(kBulkRelay, kBulkAgent, 0, &error);
  ASSERT_NE(relay, nullptr) << error;
  // The in-memory session is loaded from the same text as snmpsim. Its GetBulk answers are the
  // reference for the real device's answers.
  testing_support::FakeSnmp fake;
  fake.LoadSnmprecText(text);

  SessionSettings settings;
  settings.target = kBulkRelay;
  settings.timeout = 10s;
  auto session = OpenSession(settings);
  ASSERT_TRUE(session) << session.error().message();
  struct Case {
    int non_repeaters;
    int max_repetitions;
    std::vector<std::string> oids;
  };
  // The first case repeats two columns 24 times, more than they have rows. The second case has one
  // non-repeater before two repeated columns. The third repeats a single column 3 times.
  const std::vector<Case> cases = {
      {0, 24, {".1.3.6.1.2.1.43.11.1.1.6", ".1.3.6.1.2.1.43.11.1.1.9"}},
      {1, 2, {".1.3.6.1.2.1.1", ".1.3.6.1.2.1.43.11.1.1.6", ".1.3.6.1.2.1.43.11.1.1.9"}},
      {0, 3, {".1.3.6.1.2.1.43.12.1.1.4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", c.non_repeaters, c.max_repetitions, fmt::join(c.oids, " ")));
    auto real = (*session)->GetBulk(c.non_repeaters, c.max_repetitions, c.oids);
    ASSERT_TRUE(real) << real.error().message();
    auto in_memory = fake.GetBulk(c.non_repeaters, c.max_repetitions, c.oids);
    ASSERT_TRUE(in_memory);
    EXPECT_EQ(real->error_status, 0);
    ASSERT_EQ(real->variables.size(), in_memory->variables.size());
    for (size_t i = 0; i < real->variables.size(); ++i) {
      EXPECT_EQ(real->variables[i].name, in_memory->variables[i].name) << i;
      EXPECT_EQ(real->variables[i].type, in_memory->variables[i].type) << i;
      EXPECT_TRUE(real->variables[i].value == in_memory->variables[i].value) << i;
    }
  }

  settings.version = Version::kV1;
  auto v1 = OpenSession(settings);
  ASSERT_TRUE(v1) << v1.error().message();
  // The counts from the v2c requests above are cleared first, so the zero below covers only the v1
  // session.
  relay->ResetCounters();
  // GetBulk refuses SNMPv1 itself, before Request builds a PDU, so nothing reaches the relay.
  auto refused = (*v1)->GetBulk(0, 24, {".1.3.6.1.2.1.43.11.1.1.6"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), kGetBulkUnsupported);
  EXPECT_EQ(relay->Requests(), 0);
}

}  // namespace
}  // namespace snmp
