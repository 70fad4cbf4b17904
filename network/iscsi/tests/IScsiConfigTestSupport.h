// The machine of the configuration tests: hostfw's core with variables, the HII database and a
// console whose keys answer every popup; the driver-wide record with one NIC on a controller
// that carries a fake simple network; helpers over the attempt variables.
#pragma once

#include <network/iscsi/IScsiConfigNvData.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace iscsitest {

constexpr UINT8 kMac[6]      = { 0x52, 0x54, 0x00, 0x12, 0x34, 0x56 };
constexpr char  kMacText[]   = "52:54:00:12:34:56";
constexpr char  kInitiator[] = "iqn.2026-01.test:initiator";

class ConfigMachine : public ::testing::Test {
protected:
  void SetUp () override;
  void TearDown () override;

  // The form set registered with its keyword questions (the driver's entry does this).
  void InitForm ();
  // A NIC record (index, MAC, VLAN) as Start makes it.
  IScsiNicInfo *AddNic (UINT8 Index, const UINT8 *Mac, UINT16 VlanId = 0, BOOLEAN Ipv6 = TRUE);
  // A stored in-use attempt for the NIC MAC text, enabled, static IPv4 target 127.10.0.1.
  IScsiAttemptConfig MakeAttempt (UINT8 Index, const char *MacText = kMacText, UINT8 Mode = ISCSI_ENABLED);
  void StoreAttempt (const IScsiAttemptConfig &Attempt);
  void SetAttemptOrder (const std::vector<UINT8> &Order);
  std::vector<UINT8> Variable (const std::u16string &Name, const EFI_GUID &Guid, bool *Exists = nullptr);
  std::vector<UINT8> AttemptVariable (UINT8 Index, bool *Exists = nullptr);
  void SetInitiatorName (const char *Name = kInitiator);
  // What the debug port wrote since SetUp.
  std::string DebugLog ();
  // Every text the console was given since SetUp (popups included).
  std::string Screen ();

  EFI_HANDLE            Controller = nullptr;   // carries the fake simple network
  EFI_HANDLE            Image      = nullptr;   // the agent of the driver's opens
  IScsiDriverData       Driver     = {};
  std::string           LogPath;
};

}  // namespace iscsitest
