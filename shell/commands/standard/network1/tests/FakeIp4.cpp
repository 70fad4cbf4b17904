#include "FakeIp4.h"

#include "core/Core.h"


#include <shell/lib/ShellLib.h>
#include <support/NetworkLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstring>

namespace network1test {

namespace {

EFI_EVENT mBreak = nullptr;

// "-b" asks the shell for page breaks; the machine's shell protocol has no such member.
VOID EFIAPI
EnablePageBreak ()
{
}

template <typename Record, typename Member>
Record *
Owner (Member *Field, Member Record::*Offset)
{
  return reinterpret_cast<Record *> (reinterpret_cast<char *> (Field) -
                                     reinterpret_cast<size_t> (&(static_cast<Record *> (nullptr)->*Offset)));
}

UINT16
Checksum (const std::vector<UINT8> &Data)
{
  UINT32 Sum = 0;
  for (size_t Index = 0; Index + 1 < Data.size (); Index += 2) {
    UINT16 Word;
    memcpy (&Word, &Data[Index], 2);
    Sum += Word;
  }
  if (Data.size () % 2 != 0) {
    Sum += Data.back ();
  }
  while (Sum >> 16) {
    Sum = (Sum & 0xFFFF) + (Sum >> 16);
  }
  return (UINT16)~Sum;
}

// ---- The IPv4 child --------------------------------------------------------------------------

struct RxRecord {
  EFI_IP4_RECEIVE_DATA Data;
  EFI_IP4_HEADER       Header;
  std::vector<UINT8>   Message;
};

VOID EFIAPI
RecycleRx (EFI_EVENT Event, VOID *Context)
{
  delete static_cast<RxRecord *> (Context);
  gBS->CloseEvent (Event);
}

EFI_STATUS EFIAPI
ChildConfigure (EFI_IP4_PROTOCOL *This, EFI_IP4_CONFIG_DATA *Data)
{
  FakeChild *Child = Owner (This, &FakeChild::Ip4);
  if (Data == nullptr) {
    Child->Configured = false;
    return EFI_SUCCESS;
  }
  if (EFI_ERROR (Child->Nic->ConfigureStatus)) {
    return Child->Nic->ConfigureStatus;
  }
  Child->Config     = *Data;
  Child->Configured = true;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ChildTransmit (EFI_IP4_PROTOCOL *This, EFI_IP4_COMPLETION_TOKEN *Token)
{
  FakeChild *Child = Owner (This, &FakeChild::Ip4);
  FakeNic   *Nic   = Child->Nic;
  if (!Child->Configured || Token == nullptr || Token->Packet.TxData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const size_t Index = Child->Sent.size ();
  EFI_STATUS   Result = Index < Nic->TransmitResults.size () ? Nic->TransmitResults[Index] : EFI_SUCCESS;
  const EFI_IP4_TRANSMIT_DATA *TxData = Token->Packet.TxData;
  std::vector<UINT8>           Message;
  for (UINT32 Fragment = 0; Fragment < TxData->FragmentCount; Fragment++) {
    const UINT8 *Bytes = static_cast<const UINT8 *> (TxData->FragmentTable[Fragment].FragmentBuffer);
    Message.insert (Message.end (), Bytes, Bytes + TxData->FragmentTable[Fragment].FragmentLength);
  }
  Child->Sent.push_back (Message);
  Child->Target = TxData->DestinationAddress;
  if (Nic->BreakAfterSends != 0 && Child->Sent.size () == Nic->BreakAfterSends) {
    gBS->SignalEvent (mBreak);
  }
  if (EFI_ERROR (Result)) {
    return Result;
  }
  Token->Status = EFI_SUCCESS;
  gBS->SignalEvent (Token->Event);

  UINT16 Sequence;
  memcpy (&Sequence, &Message[6], 2);
  bool Answered = Message.size () >= 12 && Message[0] == 8 && Checksum (Message) == 0;
  for (UINT16 Dropped : Nic->Unanswered) {
    Answered = Answered && Dropped != Sequence;
  }
  if (Answered) {
    Message[0] = 0;
    Message[2] = Message[3] = 0;
    UINT16 Sum              = Checksum (Message);
    memcpy (&Message[2], &Sum, 2);
    Child->Replies.push_back ({ Network1Machine::NowMsPublic () + Nic->ReplyDelayMs, Message });
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ChildReceive (EFI_IP4_PROTOCOL *This, EFI_IP4_COMPLETION_TOKEN *Token)
{
  FakeChild *Child = Owner (This, &FakeChild::Ip4);
  if (Child->RxToken != nullptr) {
    return EFI_ACCESS_DENIED;
  }
  Child->RxToken = Token;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ChildCancel (EFI_IP4_PROTOCOL *This, EFI_IP4_COMPLETION_TOKEN *Token)
{
  FakeChild *Child = Owner (This, &FakeChild::Ip4);
  Child->Cancels++;
  if (Token == nullptr || Token == Child->RxToken) {
    if (Child->RxToken != nullptr) {
      Child->RxToken->Status = EFI_ABORTED;
      Child->RxToken         = nullptr;
    }
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

// Lets a millisecond pass, then hands over the first reply that is due.
EFI_STATUS EFIAPI
ChildPoll (EFI_IP4_PROTOCOL *This)
{
  FakeChild *Child = Owner (This, &FakeChild::Ip4);
  gBS->Stall (1000);
  if (Child->RxToken == nullptr || Child->Replies.empty () || Child->Replies.front ().Due > Network1Machine::NowMsPublic ()) {
    return EFI_SUCCESS;
  }
  RxRecord *Record = new RxRecord ();
  Record->Message  = Child->Replies.front ().Message;
  Child->Replies.erase (Child->Replies.begin ());
  Record->Header.Version      = 4;
  Record->Header.HeaderLength = 5;
  Record->Header.TimeToLive   = 64;
  Record->Header.Protocol     = 1;
  Record->Header.SourceAddress = Child->Nic->WrongSource ? Network1Machine::Ip ("192.0.2.99") : Child->Target;
  Record->Data.Header         = &Record->Header;
  Record->Data.HeaderLength   = 20;
  Record->Data.DataLength     = (UINT32)Record->Message.size ();
  Record->Data.FragmentCount  = 1;
  Record->Data.FragmentTable[0].FragmentLength = (UINT32)Record->Message.size ();
  Record->Data.FragmentTable[0].FragmentBuffer = Record->Message.data ();
  gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, RecycleRx, Record, &Record->Data.RecycleSignal);
  EFI_IP4_COMPLETION_TOKEN *Token = Child->RxToken;
  Child->RxToken                  = nullptr;
  Token->Status                   = EFI_SUCCESS;
  Token->Packet.RxData            = &Record->Data;
  gBS->SignalEvent (Token->Event);
  return EFI_SUCCESS;
}

constexpr EFI_IP4_PROTOCOL mChildProtocol = {
  nullptr, ChildConfigure, nullptr, nullptr, ChildTransmit, ChildReceive, ChildCancel, ChildPoll,
};

EFI_STATUS EFIAPI
CreateChild (EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle)
{
  FakeNic   *Nic   = Owner (This, &FakeNic::Binding);
  FakeChild *Child = new FakeChild ();
  Child->Ip4       = mChildProtocol;
  Child->Nic       = Nic;
  EFI_STATUS Status = gBS->InstallProtocolInterface (&Child->Handle, &gEfiIp4ProtocolGuid, EFI_NATIVE_INTERFACE,
                                                     &Child->Ip4);
  if (EFI_ERROR (Status)) {
    delete Child;
    return Status;
  }
  Nic->Children.push_back (Child);
  Nic->ChildrenAlive++;
  *ChildHandle = Child->Handle;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
DestroyChild (EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle)
{
  FakeNic *Nic = Owner (This, &FakeNic::Binding);
  for (FakeChild *Child : Nic->Children) {
    if (Child->Handle == ChildHandle) {
      EFI_STATUS Status = gBS->UninstallProtocolInterface (ChildHandle, &gEfiIp4ProtocolGuid, &Child->Ip4);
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

// ---- The configuration -------------------------------------------------------------------------

VOID EFIAPI
ApplyAddress (EFI_EVENT, VOID *Context)
{
  FakeNic *Nic = static_cast<FakeNic *> (Context);
  if (Nic->ManualNotify != nullptr) {
    gBS->SignalEvent (Nic->ManualNotify);
  }
}

EFI_STATUS EFIAPI
Config2SetData (EFI_IP4_CONFIG2_PROTOCOL *This, EFI_IP4_CONFIG2_DATA_TYPE Type, UINTN Size, VOID *Data)
{
  FakeNic *Nic = Owner (This, &FakeNic::Config2);
  const UINT8 *Bytes = static_cast<const UINT8 *> (Data);
  Nic->Sets.push_back ({ Type, std::vector<UINT8> (Bytes, Bytes + (Data == nullptr ? 0 : Size)) });
  switch (Type) {
    case Ip4Config2DataTypePolicy:
      if (EFI_ERROR (Nic->PolicyStatus)) {
        return Nic->PolicyStatus;
      }
      memcpy (&Nic->Policy, Data, sizeof (UINT32));
      return EFI_SUCCESS;
    case Ip4Config2DataTypeDnsServer:
      return Nic->DnsStatus;
    case Ip4Config2DataTypeManualAddress:
      if (Nic->ManualStatus == EFI_NOT_READY && Nic->ApplyAfterMs >= 0) {
        gBS->SetTimer (Nic->ApplyTimer, TimerRelative, (UINT64)Nic->ApplyAfterMs * 10000);
      }
      return Nic->ManualStatus;
    default:
      return EFI_SUCCESS;
  }
}

EFI_STATUS
Answer (UINTN *Size, VOID *Data, const void *Source, UINTN Needed)
{
  if (*Size < Needed || Data == nullptr) {
    *Size = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  *Size = Needed;
  memcpy (Data, Source, Needed);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
Config2GetData (EFI_IP4_CONFIG2_PROTOCOL *This, EFI_IP4_CONFIG2_DATA_TYPE Type, UINTN *Size, VOID *Data)
{
  FakeNic *Nic = Owner (This, &FakeNic::Config2);
  switch (Type) {
    case Ip4Config2DataTypeInterfaceInfo: {
      if (EFI_ERROR (Nic->InfoStatus)) {
        return Nic->InfoStatus;
      }
      const UINTN Needed = sizeof (EFI_IP4_CONFIG2_INTERFACE_INFO) + Nic->Routes.size () * sizeof (EFI_IP4_ROUTE_TABLE);
      if (*Size < Needed || Data == nullptr) {
        *Size = Needed;
        return EFI_BUFFER_TOO_SMALL;
      }
      auto *Info = static_cast<EFI_IP4_CONFIG2_INTERFACE_INFO *> (Data);
      memset (Info, 0, Needed);
      memcpy (Info->Name, Nic->Name.c_str (), Nic->Name.size () * 2);
      Info->IfType        = 1;
      Info->HwAddressSize = 6;
      memcpy (Info->HwAddress.Addr, Nic->Mac.data (), 6);
      Info->StationAddress = Nic->Station;
      Info->SubnetMask     = Nic->Mask;
      Info->RouteTableSize = (UINT32)Nic->Routes.size ();
      Info->RouteTable     = Nic->Routes.empty () ? nullptr : reinterpret_cast<EFI_IP4_ROUTE_TABLE *> (Info + 1);
      if (!Nic->Routes.empty ()) {
        memcpy (Info + 1, Nic->Routes.data (), Nic->Routes.size () * sizeof (EFI_IP4_ROUTE_TABLE));
      }
      *Size = Needed;
      return EFI_SUCCESS;
    }
    case Ip4Config2DataTypePolicy:
      return Answer (Size, Data, &Nic->Policy, sizeof (Nic->Policy));
    case Ip4Config2DataTypeDnsServer:
      if (Nic->Dns.empty ()) {
        return EFI_NOT_FOUND;
      }
      return Answer (Size, Data, Nic->Dns.data (), Nic->Dns.size () * sizeof (EFI_IPv4_ADDRESS));
    default:
      return EFI_NOT_FOUND;
  }
}

EFI_STATUS EFIAPI
Config2Register (EFI_IP4_CONFIG2_PROTOCOL *This, EFI_IP4_CONFIG2_DATA_TYPE Type, EFI_EVENT Event)
{
  FakeNic *Nic = Owner (This, &FakeNic::Config2);
  if (Type != Ip4Config2DataTypeManualAddress || Nic->ManualNotify != nullptr) {
    return EFI_ACCESS_DENIED;
  }
  Nic->ManualNotify = Event;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
Config2Unregister (EFI_IP4_CONFIG2_PROTOCOL *This, EFI_IP4_CONFIG2_DATA_TYPE Type, EFI_EVENT Event)
{
  FakeNic *Nic = Owner (This, &FakeNic::Config2);
  if (Nic->ManualNotify != Event) {
    return EFI_NOT_FOUND;
  }
  Nic->ManualNotify = nullptr;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
AipGetInformation (EFI_ADAPTER_INFORMATION_PROTOCOL *This, EFI_GUID *Type, VOID **Block, UINTN *Size)
{
  FakeNic *Nic = Owner (This, &FakeNic::Aip);
  if (memcmp (Type, &gEfiAdapterInfoMediaStateGuid, sizeof (EFI_GUID)) != 0 || Nic->MediaState == EFI_UNSUPPORTED) {
    return EFI_UNSUPPORTED;
  }
  auto *State       = static_cast<EFI_ADAPTER_INFO_MEDIA_STATE *> (AllocateZeroPool (sizeof (EFI_ADAPTER_INFO_MEDIA_STATE)));
  State->MediaState = Nic->MediaState;
  *Block            = State;
  *Size             = sizeof (*State);
  return EFI_SUCCESS;
}

}   // namespace

UINT64
Network1Machine::NowMsPublic ()
{
  return hostfw::ClockNow () / 10000;
}

EFI_IPv4_ADDRESS
Network1Machine::Ip (const char *Text)
{
  std::u16string   Wide (Text, Text + strlen (Text));
  EFI_IPv4_ADDRESS Address = {};
  EXPECT_EQ (NetLibStrToIp4 (Wide.c_str (), &Address), EFI_SUCCESS) << Text;
  return Address;
}

void
Network1Machine::SetUp ()
{
  shelltest::SHELL_MACHINE Machine;
  Machine.FileSystems      = { FirstVolume.Path };
  Machine.Packages         = { ShellGroupNetwork1 };
  Machine.ProtocolsOnImage = true;
  Boot (Machine);
  ASSERT_EQ (gBS->CreateEvent (0, TPL_CALLBACK, nullptr, nullptr, &Break), EFI_SUCCESS);
  mBreak               = Break;
  mSavedBreak          = Shell->ExecutionBreak;
  Shell->ExecutionBreak = Break;
  if (Shell->EnablePageBreak == nullptr) {
    Shell->EnablePageBreak = EnablePageBreak;
  }
}

void
Network1Machine::TearDown ()
{
  for (FakeNic *Nic : Nics) {
    EXPECT_EQ (Nic->ChildrenAlive, 0u) << "an IPv4 child was left behind";
    EXPECT_EQ (Nic->ManualNotify, nullptr) << "an address notify was left registered";
    for (FakeChild *Child : Nic->Children) {
      delete Child;
    }
    gBS->CloseEvent (Nic->ApplyTimer);
    delete Nic;
  }
  Nics.clear ();
  if (Shell != nullptr) {
    Shell->ExecutionBreak = mSavedBreak;
  }
  gBS->CloseEvent (Break);
  mBreak = nullptr;
  ShellMachine::TearDown ();
}

FakeNic &
Network1Machine::AddNic (const char16_t *Name, const char *Station, const char *Mask)
{
  FakeNic *Nic = new FakeNic ();
  Nics.push_back (Nic);
  Nic->Name                      = Name;
  Nic->Station                   = Ip (Station);
  Nic->Mask                      = Ip (Mask);
  Nic->Binding                   = { CreateChild, DestroyChild };
  Nic->Config2                   = { Config2SetData, Config2GetData, Config2Register, Config2Unregister };
  Nic->Aip                       = {};
  Nic->Aip.GetInformation        = AipGetInformation;
  Nic->SnpMode                   = {};
  Nic->Snp                       = {};
  Nic->Snp.Mode                  = &Nic->SnpMode;
  EXPECT_EQ (gBS->CreateEvent (EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ApplyAddress, Nic, &Nic->ApplyTimer),
             EFI_SUCCESS);
  EXPECT_EQ (gBS->InstallMultipleProtocolInterfaces (&Nic->Handle, &gEfiSimpleNetworkProtocolGuid, &Nic->Snp,
                                                     &gEfiAdapterInformationProtocolGuid, &Nic->Aip,
                                                     &gEfiIp4ServiceBindingProtocolGuid, &Nic->Binding,
                                                     &gEfiIp4Config2ProtocolGuid, &Nic->Config2, nullptr),
             EFI_SUCCESS);
  return *Nic;
}

SHELL_STATUS
Network1Machine::Run (ShellCommandHandler Handler, const char16_t *Name, const std::vector<std::u16string> &Arguments)
{
  std::vector<std::u16string> Argv = { Name };
  Argv.insert (Argv.end (), Arguments.begin (), Arguments.end ());
  SHELL_STATUS Result = RunArgs (Handler, Argv, gImageHandle);
  Output              = WithoutCarriageReturns (Out);
  return Result;
}

}   // namespace network1test
