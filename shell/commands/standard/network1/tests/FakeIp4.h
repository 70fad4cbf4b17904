// A hosted machine with scripted network interfaces: each NIC handle carries a media-state
// adapter information protocol, an IPv4 service binding whose children are fake IPv4 endpoints
// answering echo requests, and an IPv4 configuration protocol over an in-memory configuration
// (or, made by AddNic6, the IPv6 service binding and configuration protocol of an IPv6 interface).
// ping and ifconfig run against it with their Argv on the image handle and their output captured.
#pragma once

#include <Protocol/AdapterInformation.h>
#include <Protocol/Ip4.h>
#include <Protocol/Ip4Config2.h>
#include <Protocol/Ip6.h>
#include <Protocol/Ip6Config.h>
#include <Protocol/ServiceBinding.h>
#include <Protocol/SimpleNetwork.h>
#include <shell/commands/standard/network1/Network1Commands.h>
#include <shell/testmachine/ShellMachine.h>

#include <support/base/BaseLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <type_traits>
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
  // An IPv6 child's side.
  EFI_IP6_PROTOCOL           Ip6;
  EFI_IP6_CONFIG_DATA        Config6 = {};
  EFI_IP6_COMPLETION_TOKEN  *RxToken6 = nullptr;
  EFI_IPv6_ADDRESS           Target6 = {};   // destination of the last send (zero: the configured one)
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
  std::vector<EFI_IP6_ADDRESS_INFO> Addresses6;           // an IPv6 interface's addresses
  UINT8                   ReplyHopLimit = 64;             // of the IPv6 replies

  // What happened.
  std::vector<SetCall>    Sets;
  std::vector<FakeChild *> Children;
  UINTN                   ChildrenAlive = 0;

  EFI_HANDLE                       Handle = nullptr;
  EFI_SERVICE_BINDING_PROTOCOL     Binding;
  EFI_IP4_CONFIG2_PROTOCOL         Config2;
  EFI_SERVICE_BINDING_PROTOCOL     Binding6;
  EFI_IP6_CONFIG_PROTOCOL          Config6;
  EFI_ADAPTER_INFORMATION_PROTOCOL Aip;
  EFI_SIMPLE_NETWORK_PROTOCOL      Snp;
  EFI_SIMPLE_NETWORK_MODE          SnpMode;
  EFI_EVENT                        ManualNotify = nullptr;
  EFI_EVENT                        ApplyTimer = nullptr;
};

class Network1Machine : public shelltest::ShellMachine {
public:
  static EFI_IPv4_ADDRESS Ip (const char *Text);
  static EFI_IPv6_ADDRESS Ip6 (const char *Text);
  static UINT64           NowMsPublic ();   // the machine's clock in ms

protected:
  void SetUp () override;
  void TearDown () override;

  // A NIC with Name, Station/Mask, added after SetUp (handle order is creation order).
  FakeNic &AddNic (const char16_t *Name, const char *Station, const char *Mask);
  // An IPv6 interface with these addresses (prefix length 64).
  FakeNic &AddNic6 (const char16_t *Name, const std::vector<const char *> &Addresses);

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

// The record one of whose members is *Field.
template <typename Record, typename Member>
Record *
Owner (Member *Field, Member Record::*Offset)
{
  return reinterpret_cast<Record *> (reinterpret_cast<char *> (Field) -
                                     reinterpret_cast<size_t> (&(static_cast<Record *> (nullptr)->*Offset)));
}

// A datagram handed to a child's receive token; freed by its recycle event.
template <typename RECEIVE_DATA, typename HEADER>
struct FakeRxRecord {
  RECEIVE_DATA       Data;
  HEADER             Header;
  std::vector<UINT8> Message;

  static VOID EFIAPI
  Recycle (EFI_EVENT Event, VOID *Context)
  {
    delete static_cast<FakeRxRecord *> (Context);
    gBS->CloseEvent (Event);
  }
};

// What a FAMILY names by its members: the child's protocol, configuration and receive token of
// the family, the NIC's service binding, the protocol's GUID, the header length and the receive
// data and header types of a reply.
template <auto InterfaceMember, auto ConfigMember, auto RxTokenMember, auto BindingMember, EFI_GUID *ProtocolGuid,
          UINT32 HeaderSize, typename RECEIVE_DATA, typename HEADER>
struct FakeIpMembers {
  using PROTOCOL = typename MemberPointerTraits<decltype (InterfaceMember)>::MemberType;
  using CONFIG   = typename MemberPointerTraits<decltype (ConfigMember)>::MemberType;
  using TOKEN    = std::remove_pointer_t<typename MemberPointerTraits<decltype (RxTokenMember)>::MemberType>;
  using RECORD   = FakeRxRecord<RECEIVE_DATA, HEADER>;
  static constexpr auto   Interface    = InterfaceMember;
  static constexpr auto   Config       = ConfigMember;
  static constexpr auto   RxToken      = RxTokenMember;
  static constexpr auto   Binding      = BindingMember;
  static constexpr UINT32 HeaderLength = HeaderSize;
  static EFI_GUID *Guid () { return ProtocolGuid; }
};

// The routines the IPv4 and IPv6 children share, over a FAMILY (FakeIp4.cpp, FakeIp6.cpp) naming
// the protocol and token types, the child's members of its family (Interface, Config, RxToken),
// the NIC's service binding (Binding), the protocol's GUID and table, the header length and:
//   Accepts (TxData, Message)   whether a send is well formed
//   Sent (Child, TxData)        what the family notes of a send taken
//   IsEchoRequest (Message)     whether a send (12 bytes or more) asks for an echo
//   MakeReply (Message)         turns the request into its reply
//   FillHeader (Child, Record)  a reply's header
template <typename FAMILY>
struct FakeIpChild {
  using PROTOCOL = typename FAMILY::PROTOCOL;
  using TOKEN    = typename FAMILY::TOKEN;

  static FakeChild *ChildOf (PROTOCOL *This) { return Owner (This, FAMILY::Interface); }

  static EFI_STATUS EFIAPI
  Configure (PROTOCOL *This, typename FAMILY::CONFIG *Data)
  {
    FakeChild *Child = ChildOf (This);
    if (Data == nullptr) {
      Child->Configured = false;
      return EFI_SUCCESS;
    }
    if (EFI_ERROR (Child->Nic->ConfigureStatus)) {
      return Child->Nic->ConfigureStatus;
    }
    Child->*FAMILY::Config = *Data;
    Child->Configured      = true;
    return EFI_SUCCESS;
  }

  // A transmit's fragments as one message.
  template <typename TRANSMIT_DATA>
  static std::vector<UINT8>
  Gather (const TRANSMIT_DATA *TxData)
  {
    std::vector<UINT8> Message;
    for (UINT32 Fragment = 0; Fragment < TxData->FragmentCount; Fragment++) {
      const UINT8 *Bytes = static_cast<const UINT8 *> (TxData->FragmentTable[Fragment].FragmentBuffer);
      Message.insert (Message.end (), Bytes, Bytes + TxData->FragmentTable[Fragment].FragmentLength);
    }
    return Message;
  }

  // Takes an echo request and, unless its sequence number is one the NIC leaves unanswered,
  // queues its reply; the NIC's TransmitResults fail sends in turn.
  static EFI_STATUS EFIAPI
  Transmit (PROTOCOL *This, TOKEN *Token)
  {
    FakeChild *Child = ChildOf (This);
    FakeNic   *Nic   = Child->Nic;
    if (!Child->Configured || Token == nullptr || Token->Packet.TxData == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    const size_t       Index   = Child->Sent.size ();
    const EFI_STATUS   Result  = Index < Nic->TransmitResults.size () ? Nic->TransmitResults[Index] : EFI_SUCCESS;
    const auto        *TxData  = Token->Packet.TxData;
    std::vector<UINT8> Message = Gather (TxData);
    if (!FAMILY::Accepts (TxData, Message)) {
      return EFI_INVALID_PARAMETER;
    }
    Child->Sent.push_back (Message);
    FAMILY::Sent (Child, TxData);
    if (EFI_ERROR (Result)) {
      return Result;
    }
    Token->Status = EFI_SUCCESS;
    gBS->SignalEvent (Token->Event);

    UINT16 Sequence = 0;
    bool   Answered = Message.size () >= 12 && FAMILY::IsEchoRequest (Message);
    if (Answered) {
      memcpy (&Sequence, &Message[6], 2);
    }
    for (UINT16 Dropped : Nic->Unanswered) {
      Answered = Answered && Dropped != Sequence;
    }
    if (Answered) {
      FAMILY::MakeReply (Message);
      Child->Replies.push_back ({ Network1Machine::NowMsPublic () + Nic->ReplyDelayMs, Message });
    }
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI
  Receive (PROTOCOL *This, TOKEN *Token)
  {
    FakeChild *Child = ChildOf (This);
    if (Child->*FAMILY::RxToken != nullptr) {
      return EFI_ACCESS_DENIED;
    }
    Child->*FAMILY::RxToken = Token;
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI
  Cancel (PROTOCOL *This, TOKEN *Token)
  {
    FakeChild *Child = ChildOf (This);
    TOKEN    *&Posted = Child->*FAMILY::RxToken;
    Child->Cancels++;
    if (Token == nullptr || Token == Posted) {
      if (Posted != nullptr) {
        Posted->Status = EFI_ABORTED;
        Posted         = nullptr;
      }
      return EFI_SUCCESS;
    }
    return EFI_NOT_FOUND;
  }

  // Lets a millisecond pass, then hands over the first reply that is due.
  static EFI_STATUS EFIAPI
  Poll (PROTOCOL *This)
  {
    using RECORD     = typename FAMILY::RECORD;
    FakeChild *Child = ChildOf (This);
    gBS->Stall (1000);
    if (Child->*FAMILY::RxToken == nullptr || Child->Replies.empty () ||
        Child->Replies.front ().Due > Network1Machine::NowMsPublic ()) {
      return EFI_SUCCESS;
    }
    RECORD *Record  = new RECORD ();
    Record->Message = Child->Replies.front ().Message;
    Child->Replies.erase (Child->Replies.begin ());
    FAMILY::FillHeader (Child, Record);
    Record->Data.Header                          = &Record->Header;
    Record->Data.HeaderLength                    = FAMILY::HeaderLength;
    Record->Data.DataLength                      = (UINT32)Record->Message.size ();
    Record->Data.FragmentCount                   = 1;
    Record->Data.FragmentTable[0].FragmentLength = (UINT32)Record->Message.size ();
    Record->Data.FragmentTable[0].FragmentBuffer = Record->Message.data ();
    gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, RECORD::Recycle, Record, &Record->Data.RecycleSignal);
    TOKEN *Token            = Child->*FAMILY::RxToken;
    Child->*FAMILY::RxToken = nullptr;
    Token->Status           = EFI_SUCCESS;
    Token->Packet.RxData    = &Record->Data;
    gBS->SignalEvent (Token->Event);
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI
  CreateChild (EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle)
  {
    FakeNic   *Nic             = Owner (This, FAMILY::Binding);
    FakeChild *Child           = new FakeChild ();
    Child->*FAMILY::Interface  = FAMILY::Protocol;
    Child->Nic                 = Nic;
    EFI_STATUS Status = gBS->InstallProtocolInterface (&Child->Handle, FAMILY::Guid (), EFI_NATIVE_INTERFACE,
                                                       &(Child->*FAMILY::Interface));
    if (EFI_ERROR (Status)) {
      delete Child;
      return Status;
    }
    Nic->Children.push_back (Child);
    Nic->ChildrenAlive++;
    *ChildHandle = Child->Handle;
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI
  DestroyChild (EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle)
  {
    FakeNic *Nic = Owner (This, FAMILY::Binding);
    for (FakeChild *Child : Nic->Children) {
      if (Child->Handle == ChildHandle) {
        EFI_STATUS Status = gBS->UninstallProtocolInterface (ChildHandle, FAMILY::Guid (), &(Child->*FAMILY::Interface));
        if (EFI_ERROR (Status)) {
          return Status;
        }
        Child->Handle = nullptr;
        Nic->ChildrenAlive--;
        return EFI_SUCCESS;
      }
    }
    return EFI_INVALID_PARAMETER;
  }
};

}   // namespace network1test
