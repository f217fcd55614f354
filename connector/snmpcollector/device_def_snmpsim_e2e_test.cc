// Identification against real agents: snmpsim serving recordings of devices
// over UDP, reached through a real session.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "connector/snmpcollector/device_conn.h"
#include "connector/snmpcollector/device_def.h"
#include "testing/snmpsim.h"

namespace snmpcollector {
namespace {

using namespace std::chrono_literals;

result::Result<std::optional<DeviceDef>> IdentifyAt(const std::string& address) {
  DeviceConn conn;
  conn.DeviceIP = address;
  conn.Timeout = 5s;
  auto client = newSnmpClient(conn);
  if (!client) return client.error();
  return getBestMatchDevice(*client);
}

TEST(IdentifyThroughSnmpsim, RecordedDevices) {
  std::string dir = testing_support::RecordingsDir();
  if (dir.empty()) GTEST_SKIP() << "the shared recordings folder (../shared/recordings) is absent";
  struct Case {
    const char* address;
    const char* recording;
    const char* expected;  // "" for a device without the Printer MIB
  };
  const Case cases[] = {
      // Answers the M277 probe object with an INTEGER.
      {"127.0.0.25", "hp_laserjet-mfp-m130nw", "device_def_hpm277"},
      {"127.0.0.26", "hp_color-laserjet-pro-m252dw", "device_def_hp"},
      {"127.0.0.27", "nonprinter_hp-procurve-2510g-switch", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recording);
    std::string error;
    auto agent = testing_support::SnmpsimAgent::Start(c.address, dir + "/" + c.recording + ".snmprec", &error);
    ASSERT_NE(agent, nullptr) << error;
    auto found = IdentifyAt(c.address);
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(found->has_value() ? (*found)->Name : "", c.expected);
  }
}

// snmpsim answers a missing object with noSuchInstance, which the Lexmark
// probe takes as a yes and the M277 probe as a no.
TEST(IdentifyThroughSnmpsim, ProbesOfAMissingObject) {
  struct Case {
    const char* address;
    const char* sys_descr;
    const char* expected;
  };
  const Case cases[] = {
      {"127.0.0.28", "Lexmark CX725de version", "device_def_lexmark_standard"},
      {"127.0.0.29", "HP LaserJet Pro M404", "device_def_hp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sys_descr);
    std::string recording = std::string("1.3.6.1.2.1.1.1.0|4|") + c.sys_descr +
                            "\n1.3.6.1.2.1.43.5.1.1.1.1|65|1\n";
    std::string error;
    auto agent = testing_support::SnmpsimAgent::StartWithText(c.address, recording, &error);
    ASSERT_NE(agent, nullptr) << error;
    auto found = IdentifyAt(c.address);
    ASSERT_TRUE(found) << found.error().message();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->Name, c.expected);
    EXPECT_EQ((*found)->sysDescr, c.sys_descr);
    EXPECT_EQ((*found)->hrDeviceDescr, "");
  }
}

}  // namespace
}  // namespace snmpcollector
