// The IPv6 side of the scripted interfaces: an IPv6 service binding whose children answer echo
// requests from the configured destination, and an IPv6 configuration protocol that reports the
// interface's addresses.
#include "FakeIp4.h"

#include <support/NetworkLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstring>

namespace network1test {

namespace {

template <typename Record, typename Member>
Record *
Owner (Member *Field, Member Record::*Offset)
{
  return reinterpret_cast<Record *> (reinterpret_cast<char *> (Field) -
                                     reinterpret_cast<size_t> (&(static_cast<Record *> (nullptr)->*Offset)));
}

struct RxRecord {
  EFI_IP6_RECEIVE_DATA Data;
  EFI_IP6_HEADER       Header;
  std::vector<UINT8>   Message;
};

VOID EFIAPI
RecycleRx (EFI_EVENT Event, VOID *Context)
{
  delete static_cast<RxRecord *> (Context);
  gBS->CloseEvent (Event);
}

EFI_STATUS EFIAPI
ChildConfigure (EFI_IP6_PROTOCOL *This, EFI_IP6_CONFIG_DATA *Data)
{
  FakeChild *Child = Owner (This, &FakeChild::Ip6);
  if (Data == nullptr) {
    Child->Configured = false;
    return EFI_SUCCESS;
  }
  if (EFI_ERROR (Child->Nic->ConfigureStatus)) {
    return Child->Nic->ConfigureStatus;
  }
  Child->Config6    = *Data;
  Child->Configured = true;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ChildTransmit (EFI_IP6_PROTOCOL *This, EFI_IP6_COMPLETION_TOKEN *Token)
{
  FakeChild *Child = Owner (This, &FakeChild::Ip6);
  FakeNic   *Nic   = Child->Nic;
  if (!Child->Configured || Token == nullptr || Token->Packet.TxData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const size_t                 Index  = Child->Sent.size ();
  const EFI_STATUS             Result = Index < Nic->TransmitResults.size () ? Nic->TransmitResults[Index] : EFI_SUCCESS;
  const EFI_IP6_TRANSMIT_DATA *TxData = Token->Packet.TxData;
  std::vector<UINT8>           Message;
  for (UINT32 Fragment = 0; Fragment < TxData->FragmentCount; Fragment++) {
    const UINT8 *Bytes = static_cast<const UINT8 *> (TxData->FragmentTable[Fragment].FragmentBuffer);
    Message.insert (Message.end (), Bytes, Bytes + TxData->FragmentTable[Fragment].FragmentLength);
  }
  if (Message.size () != TxData->DataLength) {
    return EFI_INVALID_PARAMETER;
  }
  Child->Sent.push_back (Message);
  Child->Target6 = TxData->DestinationAddress;
  if (EFI_ERROR (Result)) {
    return Result;
  }
  Token->Status = EFI_SUCCESS;
  gBS->SignalEvent (Token->Event);

  UINT16 Sequence;
  memcpy (&Sequence, &Message[6], 2);
  bool Answered = Message.size () >= 12 && Message[0] == 128 && Message[2] == 0 && Message[3] == 0;
  for (UINT16 Dropped : Nic->Unanswered) {
    Answered = Answered && Dropped != Sequence;
  }
  if (Answered) {
    Message[0] = 129;
    Child->Replies.push_back ({ Network1Machine::NowMsPublic () + Nic->ReplyDelayMs, Message });
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ChildReceive (EFI_IP6_PROTOCOL *This, EFI_IP6_COMPLETION_TOKEN *Token)
{
  FakeChild *Child = Owner (This, &FakeChild::Ip6);
  if (Child->RxToken6 != nullptr) {
    return EFI_ACCESS_DENIED;
  }
  Child->RxToken6 = Token;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ChildCancel (EFI_IP6_PROTOCOL *This, EFI_IP6_COMPLETION_TOKEN *Token)
{
  FakeChild *Child = Owner (This, &FakeChild::Ip6);
  Child->Cancels++;
  if (Token == nullptr || Token == Child->RxToken6) {
    if (Child->RxToken6 != nullptr) {
      Child->RxToken6->Status = EFI_ABORTED;
      Child->RxToken6         = nullptr;
    }
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

// Lets a millisecond pass, then hands over the first reply that is due, from the configured
// destination (or another address with WrongSource).
EFI_STATUS EFIAPI
ChildPoll (EFI_IP6_PROTOCOL *This)
{
  FakeChild *Child = Owner (This, &FakeChild::Ip6);
  gBS->Stall (1000);
  if (Child->RxToken6 == nullptr || Child->Replies.empty () ||
      Child->Replies.front ().Due > Network1Machine::NowMsPublic ()) {
    return EFI_SUCCESS;
  }
  RxRecord *Record = new RxRecord ();
  Record->Message  = Child->Replies.front ().Message;
  Child->Replies.erase (Child->Replies.begin ());
  Record->Header.Version       = 6;
  Record->Header.NextHeader    = 58;
  Record->Header.HopLimit      = Child->Nic->ReplyHopLimit;
  Record->Header.PayloadLength = (UINT16)((Record->Message.size () >> 8) | (Record->Message.size () << 8));
  Record->Header.SourceAddress = Child->Nic->WrongSource ? Network1Machine::Ip6 ("2001:db8::99")
                                                          : Child->Config6.DestinationAddress;
  Record->Header.DestinationAddress = Child->Config6.StationAddress;
  Record->Data.Header               = &Record->Header;
  Record->Data.HeaderLength         = 40;
  Record->Data.DataLength           = (UINT32)Record->Message.size ();
  Record->Data.FragmentCount        = 1;
  Record->Data.FragmentTable[0].FragmentLength = (UINT32)Record->Message.size ();
  Record->Data.FragmentTable[0].FragmentBuffer = Record->Message.data ();
  gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, RecycleRx, Record, &Record->Data.RecycleSignal);
  EFI_IP6_COMPLETION_TOKEN *Token = Child->RxToken6;
  Child->RxToken6                 = nullptr;
  Token->Status                   = EFI_SUCCESS;
  Token->Packet.RxData            = &Record->Data;
  gBS->SignalEvent (Token->Event);
  return EFI_SUCCESS;
}

constexpr EFI_IP6_PROTOCOL mChildProtocol = {
  nullptr, ChildConfigure, nullptr, nullptr, nullptr, ChildTransmit, ChildReceive, ChildCancel, ChildPoll,
};

EFI_STATUS EFIAPI
CreateChild (EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle)
{
  FakeNic   *Nic   = Owner (This, &FakeNic::Binding6);
  FakeChild *Child = new FakeChild ();
  Child->Ip6       = mChildProtocol;
  Child->Nic       = Nic;
  EFI_STATUS Status = gBS->InstallProtocolInterface (&Child->Handle, &gEfiIp6ProtocolGuid, EFI_NATIVE_INTERFACE,
                                                     &Child->Ip6);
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
  FakeNic *Nic = Owner (This, &FakeNic::Binding6);
  for (FakeChild *Child : Nic->Children) {
    if (Child->Handle == ChildHandle) {
      EFI_STATUS Status = gBS->UninstallProtocolInterface (ChildHandle, &gEfiIp6ProtocolGuid, &Child->Ip6);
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

EFI_STATUS EFIAPI
Config6SetData (EFI_IP6_CONFIG_PROTOCOL *, EFI_IP6_CONFIG_DATA_TYPE, UINTN, VOID *)
{
  return EFI_WRITE_PROTECTED;
}

// The interface information with its address list after the record (no routes).
EFI_STATUS EFIAPI
Config6GetData (EFI_IP6_CONFIG_PROTOCOL *This, EFI_IP6_CONFIG_DATA_TYPE Type, UINTN *Size, VOID *Data)
{
  FakeNic *Nic = Owner (This, &FakeNic::Config6);
  if (Type != Ip6ConfigDataTypeInterfaceInfo) {
    return EFI_NOT_FOUND;
  }
  if (EFI_ERROR (Nic->InfoStatus)) {
    return Nic->InfoStatus;
  }
  const UINTN Needed = sizeof (EFI_IP6_CONFIG_INTERFACE_INFO) + Nic->Addresses6.size () * sizeof (EFI_IP6_ADDRESS_INFO);
  if (*Size < Needed || Data == nullptr) {
    *Size = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  auto *Info = static_cast<EFI_IP6_CONFIG_INTERFACE_INFO *> (Data);
  memset (Info, 0, Needed);
  memcpy (Info->Name, Nic->Name.c_str (), Nic->Name.size () * 2);
  Info->IfType           = 1;
  Info->HwAddressSize    = 6;
  memcpy (Info->HwAddress.Addr, Nic->Mac.data (), 6);
  Info->AddressInfoCount = (UINT32)Nic->Addresses6.size ();
  Info->AddressInfo      = reinterpret_cast<EFI_IP6_ADDRESS_INFO *> (Info + 1);
  memcpy (Info + 1, Nic->Addresses6.data (), Nic->Addresses6.size () * sizeof (EFI_IP6_ADDRESS_INFO));
  *Size = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
Config6Notify (EFI_IP6_CONFIG_PROTOCOL *, EFI_IP6_CONFIG_DATA_TYPE, EFI_EVENT)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
AipGetInformation (EFI_ADAPTER_INFORMATION_PROTOCOL *This, EFI_GUID *Type, VOID **Block, UINTN *Size)
{
  FakeNic *Nic = Owner (This, &FakeNic::Aip);
  if (memcmp (Type, &gEfiAdapterInfoMediaStateGuid, sizeof (EFI_GUID)) != 0) {
    return EFI_UNSUPPORTED;
  }
  auto *State       = static_cast<EFI_ADAPTER_INFO_MEDIA_STATE *> (AllocateZeroPool (sizeof (EFI_ADAPTER_INFO_MEDIA_STATE)));
  State->MediaState = Nic->MediaState;
  *Block            = State;
  *Size             = sizeof (*State);
  return EFI_SUCCESS;
}

}   // namespace

EFI_IPv6_ADDRESS
Network1Machine::Ip6 (const char *Text)
{
  std::u16string   Wide (Text, Text + strlen (Text));
  EFI_IPv6_ADDRESS Address = {};
  EXPECT_EQ (NetLibStrToIp6 (Wide.c_str (), &Address), EFI_SUCCESS) << Text;
  return Address;
}

FakeNic &
Network1Machine::AddNic6 (const char16_t *Name, const std::vector<const char *> &Addresses)
{
  FakeNic *Nic = new FakeNic ();
  Nics.push_back (Nic);
  Nic->Name = Name;
  for (const char *Text : Addresses) {
    EFI_IP6_ADDRESS_INFO Info = {};
    Info.Address              = Ip6 (Text);
    Info.PrefixLength         = 64;
    Nic->Addresses6.push_back (Info);
  }
  Nic->Binding6          = { CreateChild, DestroyChild };
  Nic->Config6           = { Config6SetData, Config6GetData, Config6Notify, Config6Notify };
  Nic->Aip               = {};
  Nic->Aip.GetInformation = AipGetInformation;
  Nic->SnpMode           = {};
  Nic->Snp               = {};
  Nic->Snp.Mode          = &Nic->SnpMode;
  EXPECT_EQ (gBS->InstallMultipleProtocolInterfaces (&Nic->Handle, &gEfiSimpleNetworkProtocolGuid, &Nic->Snp,
                                                     &gEfiAdapterInformationProtocolGuid, &Nic->Aip,
                                                     &gEfiIp6ServiceBindingProtocolGuid, &Nic->Binding6,
                                                     &gEfiIp6ConfigProtocolGuid, &Nic->Config6, nullptr),
             EFI_SUCCESS);
  return *Nic;
}

}   // namespace network1test
