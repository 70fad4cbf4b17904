// A hosted machine with scripted network interfaces: each NIC handle carries a media-state
// adapter information protocol, an IPv4 service binding whose children are fake IPv4 endpoints
// answering echo requests, and an IPv4 configuration protocol over an in-memory configuration.
// ping and ifconfig run against it with their Argv on the image handle and their output captured.
#pragma once

#include <Protocol/AdapterInformation.h>
#include <Protocol/Ip4.h>
#include <Protocol/Ip4Config2.h>
#include <Protocol/ServiceBinding.h>
#include <Protocol/SimpleNetwork.h>
#include <shell/commands/standard/network1/Network1Commands.h>
#include <shell/testmachine/ShellMachine.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace network1test {

struct SetCall {
  EFI_IP4_CONFIG2_DATA_TYPE Type;
  std::vector<UINT8>        Data;
};

struct FakeNic;

// One IPv4 child: what ping configured, sent and cancelled.
struct FakeChild {
  EFI_IP4_PROTOCOL                       Ip4;
  FakeNic                               *Nic = nullptr;
  EFI_HANDLE                             Handle = nullptr;
  bool                                   Configured = false;
  EFI_IP4_CONFIG_DATA                    Config = {};
  EFI_IP4_COMPLETION_TOKEN              *RxToken = nullptr;
  std::vector<std::vector<UINT8>>        Sent;
  UINTN                                  Cancels = 0;
  EFI_IPv4_ADDRESS                       Target = {};   // destination of the last send
  struct Pending {
    UINT64             Due;   // virtual ms
    std::vector<UINT8> Message;
  };
  std::vector<Pending> Replies;
};

struct FakeNic {
  // Scripted behaviour.
  EFI_STATUS              MediaState = EFI_SUCCESS;     // EFI_UNSUPPORTED: no media detection at all
  std::u16string          Name = u"eth0";
  std::array<UINT8, 6>    Mac = { 0x52, 0x54, 0x00, 0x12, 0x34, 0x56 };
  EFI_IPv4_ADDRESS        Station = {};
  EFI_IPv4_ADDRESS        Mask = {};
  std::vector<EFI_IP4_ROUTE_TABLE> Routes;
  std::vector<EFI_IPv4_ADDRESS>    Dns;
  UINT32                  Policy = Ip4Config2PolicyStatic;
  EFI_STATUS              InfoStatus = EFI_SUCCESS;       // GetData of the interface information
  EFI_STATUS              ConfigureStatus = EFI_SUCCESS;  // the child's Configure
  std::vector<EFI_STATUS> TransmitResults;                // per send, EFI_SUCCESS after the list
  UINT32                  ReplyDelayMs = 3;
  std::vector<UINT16>     Unanswered;                     // sequence numbers never answered
  bool                    WrongSource = false;            // replies come from another address
  UINT32                  BreakAfterSends = 0;            // signal Ctrl-C after so many sends
  EFI_STATUS              PolicyStatus = EFI_SUCCESS;     // SetData of the policy
  EFI_STATUS              DnsStatus = EFI_SUCCESS;
  EFI_STATUS              ManualStatus = EFI_NOT_READY;   // first answer to the manual address
  INT64                   ApplyAfterMs = 1000;            // -1: the address is never applied

  // What happened.
  std::vector<SetCall>    Sets;
  std::vector<FakeChild *> Children;
  UINTN                   ChildrenAlive = 0;

  EFI_HANDLE                       Handle = nullptr;
  EFI_SERVICE_BINDING_PROTOCOL     Binding;
  EFI_IP4_CONFIG2_PROTOCOL         Config2;
  EFI_ADAPTER_INFORMATION_PROTOCOL Aip;
  EFI_SIMPLE_NETWORK_PROTOCOL      Snp;
  EFI_SIMPLE_NETWORK_MODE          SnpMode;
  EFI_EVENT                        ManualNotify = nullptr;
  EFI_EVENT                        ApplyTimer = nullptr;
};

class Network1Machine : public shelltest::ShellMachine {
public:
  static EFI_IPv4_ADDRESS Ip (const char *Text);
  static UINT64           NowMsPublic ();   // the machine's clock in ms

protected:
  void SetUp () override;
  void TearDown () override;

  // A NIC with Name, Station/Mask, added after SetUp (handle order is creation order).
  FakeNic &AddNic (const char16_t *Name, const char *Station, const char *Mask);

  SHELL_STATUS Run (ShellCommandHandler Handler, const char16_t *Name, const std::vector<std::u16string> &Arguments);
  SHELL_STATUS Ping (const std::vector<std::u16string> &Arguments) { return Run (ShellCommandRunPing, u"ping", Arguments); }
  SHELL_STATUS IfConfig (const std::vector<std::u16string> &Arguments)
  {
    return Run (ShellCommandRunIfconfig, u"ifconfig", Arguments);
  }


  std::string            Output;
  std::vector<FakeNic *> Nics;
  EFI_EVENT              Break = nullptr;   // the shell's execution break (Ctrl-C)

private:
  EFI_EVENT mSavedBreak = nullptr;
};

}   // namespace network1test
