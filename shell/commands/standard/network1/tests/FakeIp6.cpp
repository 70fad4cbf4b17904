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

// Replies come from the configured destination (or another address with WrongSource).
struct Ip6Family : FakeIpMembers<&FakeChild::Ip6, &FakeChild::Config6, &FakeChild::RxToken6, &FakeNic::Binding6,
                                   &gEfiIp6ProtocolGuid, 40, EFI_IP6_RECEIVE_DATA, EFI_IP6_HEADER> {
  // Declared here and defined only after Ip6Child, because its entries are functions of the
  // FakeIpChild template, which itself takes this struct as its parameter.
  static const EFI_IP6_PROTOCOL Protocol;

  static bool
  Accepts (const EFI_IP6_TRANSMIT_DATA *TxData, const std::vector<UINT8> &Message)
  {
    // A send counts as well formed only if the message is exactly as long as DataLength says: 16
    // collected bytes with a DataLength of 16 pass, 15 do not.
    return Message.size () == TxData->DataLength;
  }

  // The destination is read from the transmit data of the packet, so Target6 holds the address of
  // the last send.
  static VOID Sent (FakeChild *Child, const EFI_IP6_TRANSMIT_DATA *TxData) { Child->Target6 = TxData->DestinationAddress; }

  static bool
  IsEchoRequest (const std::vector<UINT8> &Message)
  {
    // ICMPv6 type 128 is an echo request. Bytes 2 and 3 are the checksum, which the sender must
    // leave zero here. The message must hold at least four bytes.
    return Message[0] == 128 && Message[2] == 0 && Message[3] == 0;
  }

  // Only the type changes, to 129 for an echo reply; identifier, sequence and data go back as they
  // came, and the checksum stays zero.
  static VOID MakeReply (std::vector<UINT8> &Message) { Message[0] = 129; }

  static VOID
  FillHeader (FakeChild *Child, RECORD *Record)
  {
    Record->Header.Version       = 6;
    Record->Header.NextHeader    = 58;
    Record->Header.HopLimit      = Child->Nic->ReplyHopLimit;
    // The header field is in network byte order, so the two bytes are swapped: a 16-byte message,
    // 0x0010, is stored as 0x1000. The cast drops the bits that the left shift moves above 16.
    Record->Header.PayloadLength = (UINT16)((Record->Message.size () >> 8) | (Record->Message.size () << 8));
    Record->Header.SourceAddress = Child->Nic->WrongSource ? Network1Machine::Ip6 ("2001:db8::99")
                                                            : Child->Config6.DestinationAddress;
    Record->Header.DestinationAddress = Child->Config6.StationAddress;
  }
};

using Ip6Child = FakeIpChild<Ip6Family>;

// The entries follow the member order of EFI_IP6_PROTOCOL. GetModeData, Groups, Routes and
// Neighbors are null, so a command run against this fake must not call them.
const EFI_IP6_PROTOCOL Ip6Family::Protocol = {
  nullptr,          Ip6Child::Configure, nullptr, nullptr, nullptr, Ip6Child::Transmit, Ip6Child::Receive,
  Ip6Child::Cancel, Ip6Child::Poll,
};

EFI_STATUS EFIAPI
Config6SetData (EFI_IP6_CONFIG_PROTOCOL *, EFI_IP6_CONFIG_DATA_TYPE, UINTN, VOID *)
{
  // Every write is refused, whatever the data type, so a test cannot change the addresses through
  // the protocol.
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
  // The scripted failure comes before the size check, so a caller that only asks for the size
  // already sees it.
  if (EFI_ERROR (Nic->InfoStatus)) {
    return Nic->InfoStatus;
  }
  // The record and its addresses share one buffer: with two addresses that is the record plus two
  // EFI_IP6_ADDRESS_INFO entries.
  const UINTN Needed = sizeof (EFI_IP6_CONFIG_INTERFACE_INFO) + Nic->Addresses6.size () * sizeof (EFI_IP6_ADDRESS_INFO);
  // A first call with size 0 learns the needed size here, and a second call with a buffer of that
  // size gets the data.
  if (*Size < Needed || Data == nullptr) {
    *Size = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  auto *Info = static_cast<EFI_IP6_CONFIG_INTERFACE_INFO *> (Data);
  // Clearing the block also leaves the route count zero and the route table null, and it ends the
  // name, which is copied without its terminator. The name must therefore be shorter than the Name
  // array.
  memset (Info, 0, Needed);
  memcpy (Info->Name, Nic->Name.c_str (), Nic->Name.size () * 2);
  Info->IfType           = 1;
  Info->HwAddressSize    = 6;
  memcpy (Info->HwAddress.Addr, Nic->Mac.data (), 6);
  Info->AddressInfoCount = (UINT32)Nic->Addresses6.size ();
  // The list pointer leads into the caller's own buffer, right behind the record, so it is valid
  // only as long as that buffer and is not freed separately.
  Info->AddressInfo      = reinterpret_cast<EFI_IP6_ADDRESS_INFO *> (Info + 1);
  memcpy (Info + 1, Nic->Addresses6.data (), Nic->Addresses6.size () * sizeof (EFI_IP6_ADDRESS_INFO));
  *Size = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
Config6Notify (EFI_IP6_CONFIG_PROTOCOL *, EFI_IP6_CONFIG_DATA_TYPE, EFI_EVENT)
{
  // One function serves as both the register and the unregister entry, since the two have the same
  // signature.
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
AipGetInformation (EFI_ADAPTER_INFORMATION_PROTOCOL *This, EFI_GUID *Type, VOID **Block, UINTN *Size)
{
  FakeNic *Nic = Owner (This, &FakeNic::Aip);
  if (memcmp (Type, &gEfiAdapterInfoMediaStateGuid, sizeof (EFI_GUID)) != 0) {
    return EFI_UNSUPPORTED;
  }
  // The block comes from pool and passes to the caller, who has to free it.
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
  // Each char is widened to one UTF-16 unit, which is enough for the ASCII text of an address.
  std::u16string   Wide (Text, Text + strlen (Text));
  EFI_IPv6_ADDRESS Address = {};
  // EXPECT_EQ does not stop the test on a bad literal; it prints the text, and the function still
  // returns.
  EXPECT_EQ (NetLibStrToIp6 (Wide.c_str (), &Address), EFI_SUCCESS) << Text;
  return Address;
}

// Nics holds pointers, so the returned reference stays good when later calls add more interfaces.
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
  Nic->Binding6          = { Ip6Child::CreateChild, Ip6Child::DestroyChild };
  Nic->Config6           = { Config6SetData, Config6GetData, Config6Notify, Config6Notify };
  Nic->Aip               = {};
  Nic->Aip.GetInformation = AipGetInformation;
  // A zeroed mode also says that the simple network cannot detect media, which leaves the adapter
  // information protocol as the source of the media state.
  Nic->SnpMode           = {};
  Nic->Snp               = {};
  Nic->Snp.Mode          = &Nic->SnpMode;
  // All four protocols go on one handle, so code that finds the interface by one of them can open
  // the others there. The null pointer ends the argument list.
  EXPECT_EQ (gBS->InstallMultipleProtocolInterfaces (&Nic->Handle, &gEfiSimpleNetworkProtocolGuid, &Nic->Snp,
                                                     &gEfiAdapterInformationProtocolGuid, &Nic->Aip,
                                                     &gEfiIp6ServiceBindingProtocolGuid, &Nic->Binding6,
                                                     &gEfiIp6ConfigProtocolGuid, &Nic->Config6, nullptr),
             EFI_SUCCESS);
  return *Nic;
}

}   // namespace network1test
