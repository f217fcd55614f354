// Opening a device connection without any device: the ready-made session
// and an unusable address.
#include "connector/snmpcollector/device_conn.h"

#include <memory>

#include <gtest/gtest.h>

#include "testing/fake_snmp.h"
#include "utils/snmp/session.h"

namespace snmpcollector {
namespace {

TEST(NewSnmpClient, ReturnsTheReadyMadeSessionUnchanged) {
  auto fake = std::make_shared<testing_support::FakeSnmp>();
  fake->SetString(".1.3.6.1.2.1.1.1.0", "printer");
  DeviceConn conn;
  conn.DeviceIP = "192.0.2.1";  // never reached
  conn.mockSnmp = snmp::SnmpClient{fake, "198.51.100.7"};

  auto client = newSnmpClient(conn);
  ASSERT_TRUE(client) << client.error().message();
  EXPECT_EQ(client->session, fake);
  EXPECT_EQ(client->IP, "198.51.100.7");
  // No probe went through the session.
  EXPECT_TRUE(fake->Requests().empty());
}

TEST(NewSnmpClient, PassesOnTheErrorOfAnUnusableAddress) {
  DeviceConn conn;
  conn.DeviceIP = "300.1.1.1";
  auto client = newSnmpClient(conn);
  ASSERT_FALSE(client);
  auto direct = snmp::OpenSession({"300.1.1.1", 161, "public", snmp::Version::kV2c, std::chrono::seconds(30), 3});
  ASSERT_FALSE(direct);
  EXPECT_EQ(client.error(), direct.error());
  EXPECT_EQ(client.error().message(), "Unknown host (udp:300.1.1.1:161)");
}

}  // namespace
}  // namespace snmpcollector
