// The TAP back end's media state: present exactly while the TAP is up and attached, read at once
// after the attach or a change of the link. The test makes a network namespace of its own with
// one TAP in it (as root, as the network cases) and sends no frame.
#include "devices/net/Net.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace hostfw {
namespace {

class NetBackendTest : public ::testing::Test {
protected:
  void SetUp () override
  {
    ASSERT_TRUE (Ip ("netns add " + mNamespace)) << "cannot make a network namespace (root is needed)";
    mMade = true;
    ASSERT_TRUE (Ip ("-n " + mNamespace + " tuntap add mode tap name tap0"));
  }
  void TearDown () override
  {
    if (mMade) {
      Ip ("netns del " + mNamespace);
    }
  }
  static bool Ip (const std::string &Arguments) { return system (("ip " + Arguments + " 2>&1").c_str ()) == 0; }
  bool        Link (const char *State) { return Ip ("-n " + mNamespace + " link set tap0 " + State); }
  std::unique_ptr<NIC_BACKEND> Open ()
  {
    std::string                  Error;
    std::unique_ptr<NIC_BACKEND> Backend = TapBackendOpen ("tap0", mNamespace, Error);
    EXPECT_NE (Backend, nullptr) << Error;
    return Backend;
  }

  std::string mNamespace = "fwmedia-" + std::to_string (getpid ());
  bool        mMade      = false;
};

// The kernel's running flag lags an attach by a work queue's turn; read at once, again and again,
// it said "no media" for nearly every attach.
TEST_F (NetBackendTest, MediaIsPresentAtOnceAfterEachAttach)
{
  ASSERT_TRUE (Link ("up"));
  int Absent = 0;
  for (int Round = 0; Round < 200; Round++) {
    std::unique_ptr<NIC_BACKEND> Backend = Open ();
    ASSERT_NE (Backend, nullptr);
    Absent += Backend->MediaPresent () ? 0 : 1;
  }
  EXPECT_EQ (Absent, 0) << "of 200 attaches";
}

TEST_F (NetBackendTest, MediaFollowsTheLinkAtOnce)
{
  ASSERT_TRUE (Link ("down"));
  std::unique_ptr<NIC_BACKEND> Backend = Open ();
  ASSERT_NE (Backend, nullptr);
  EXPECT_FALSE (Backend->MediaPresent ());
  for (int Round = 0; Round < 10; Round++) {
    ASSERT_TRUE (Link ("up"));
    EXPECT_TRUE (Backend->MediaPresent ()) << "round " << Round;
    ASSERT_TRUE (Link ("down"));
    EXPECT_FALSE (Backend->MediaPresent ()) << "round " << Round;
  }
}

}  // namespace
}  // namespace hostfw
