/*
 * Supplies the IPv4 side of the fake NICs: the hooks that the shared child template calls, the
 * configuration and media-state protocol functions, and the fixture that installs them. The
 * protocol functions find their FakeNic through Owner, answer from its scripted fields and, for
 * configuration sets, record the request. An echo request sent through a child becomes a queued
 * reply, which a later Poll delivers. AddNic needs the boot services that SetUp starts, and
 * TearDown checks and frees the NICs.
 */
#include "FakeIp4.h"

#include "core/Core.h"


#include <shell/lib/ShellLib.h>
#include <support/NetworkLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstring>

namespace network1test {

namespace {

// Copy of the fixture's Break for the static Sent hook, which has no fixture to ask; set by SetUp
// and cleared by TearDown.
EFI_EVENT mBreak = nullptr;

// "-b" asks the shell for page breaks; the machine's shell protocol has no such member.
VOID EFIAPI
EnablePageBreak ()
{
}

// Ones' complement Internet checksum. Words are loaded and the result stored in host order, so the
// byte order cancels out. A message that already carries its correct checksum sums to 0.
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
  // Folding can carry again, hence the loop: 0x1FFFF becomes 0xFFFF + 1 = 0x10000, then 0 + 1 = 1,
  // and the result is 0xFFFE.
  while (Sum >> 16) {
    Sum = (Sum & 0xFFFF) + (Sum >> 16);
  }
  return (UINT16)~Sum;
}

// ---- The IPv4 child --------------------------------------------------------------------------

struct Ip4Family : FakeIpMembers<&FakeChild::Ip4, &FakeChild::Config, &FakeChild::RxToken, &FakeNic::Binding,
                                   &gEfiIp4ProtocolGuid, 20, EFI_IP4_RECEIVE_DATA, EFI_IP4_HEADER> {
  // Defined only after Ip4Child, because the table holds functions of a template instantiated over
  // this struct.
  static const EFI_IP4_PROTOCOL Protocol;

  static bool Accepts (const EFI_IP4_TRANSMIT_DATA *, const std::vector<UINT8> &) { return true; }

  static VOID
  Sent (FakeChild *Child, const EFI_IP4_TRANSMIT_DATA *TxData)
  {
    // FillHeader uses this as the reply's source, so replies still queued take the destination of
    // the latest send.
    Child->Target = TxData->DestinationAddress;
    // Transmit has already added the current message to Sent: with BreakAfterSends = 2 the break
    // comes during the child's second send, even if that send is scripted to fail. Equality makes
    // it fire once per child.
    if (Child->Nic->BreakAfterSends != 0 && Child->Sent.size () == Child->Nic->BreakAfterSends) {
      gBS->SignalEvent (mBreak);
    }
  }

  // Reads Message[0] unchecked; Transmit calls this only for 12 bytes or more. Type 8 is the ICMP
  // echo request.
  static bool IsEchoRequest (const std::vector<UINT8> &Message) { return Message[0] == 8 && Checksum (Message) == 0; }

  static VOID
  MakeReply (std::vector<UINT8> &Message)
  {
    Message[0] = 0;
    // The checksum field must be zero while summing, or the request's old value would count.
    // Identifier, sequence and payload stay as sent.
    Message[2] = Message[3] = 0;
    UINT16 Sum              = Checksum (Message);
    memcpy (&Message[2], &Sum, 2);
  }

  static VOID
  FillHeader (FakeChild *Child, RECORD *Record)
  {
    Record->Header.Version       = 4;
    // Counted in 32-bit words: 5 * 4 = 20 bytes, the header length named in Ip4Family.
    Record->Header.HeaderLength  = 5;
    Record->Header.TimeToLive    = 64;
    Record->Header.Protocol      = 1;
    Record->Header.SourceAddress = Child->Nic->WrongSource ? Network1Machine::Ip ("192.0.2.99") : Child->Target;
  }
};

using Ip4Child = FakeIpChild<Ip4Family>;

// Filled by position, so the order must follow EFI_IP4_PROTOCOL. The null slots cannot be called.
const EFI_IP4_PROTOCOL Ip4Family::Protocol = {
  nullptr,           Ip4Child::Configure, nullptr, nullptr, Ip4Child::Transmit, Ip4Child::Receive, Ip4Child::Cancel,
  Ip4Child::Poll,
};

// ---- The configuration -------------------------------------------------------------------------

VOID EFIAPI
ApplyAddress (EFI_EVENT, VOID *Context)
{
  FakeNic *Nic = static_cast<FakeNic *> (Context);
  // The notify may have been unregistered before the timer expired. Station and Mask are left
  // unchanged.
  if (Nic->ManualNotify != nullptr) {
    gBS->SignalEvent (Nic->ManualNotify);
  }
}

EFI_STATUS EFIAPI
Config2SetData (EFI_IP4_CONFIG2_PROTOCOL *This, EFI_IP4_CONFIG2_DATA_TYPE Type, UINTN Size, VOID *Data)
{
  FakeNic *Nic = Owner (This, &FakeNic::Config2);
  const UINT8 *Bytes = static_cast<const UINT8 *> (Data);
  // Recorded before the outcome is chosen, so refused sets show up in Sets too. Null data is kept
  // as an empty vector.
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
      // Only EFI_NOT_READY means the address is still pending. SetTimer takes 100 ns units: 1000
      // ms becomes 10,000,000. A negative delay leaves the timer unarmed.
      if (Nic->ManualStatus == EFI_NOT_READY && Nic->ApplyAfterMs >= 0) {
        gBS->SetTimer (Nic->ApplyTimer, TimerRelative, (UINT64)Nic->ApplyAfterMs * 10000);
      }
      return Nic->ManualStatus;
    default:
      return EFI_SUCCESS;
  }
}

// Size is in and out: a short or null buffer gets the needed size and no data. Three DNS servers
// need 3 * 4 = 12 bytes, so a first call with 0 returns 12.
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
      // The routes travel in the same buffer, directly behind the structure.
      const UINTN Needed = sizeof (EFI_IP4_CONFIG2_INTERFACE_INFO) + Nic->Routes.size () * sizeof (EFI_IP4_ROUTE_TABLE);
      if (*Size < Needed || Data == nullptr) {
        *Size = Needed;
        return EFI_BUFFER_TOO_SMALL;
      }
      auto *Info = static_cast<EFI_IP4_CONFIG2_INTERFACE_INFO *> (Data);
      // The zero fill also terminates the name, which is copied without its terminator and so must
      // be shorter than the field.
      memset (Info, 0, Needed);
      memcpy (Info->Name, Nic->Name.c_str (), Nic->Name.size () * 2);
      Info->IfType        = 1;
      Info->HwAddressSize = 6;
      memcpy (Info->HwAddress.Addr, Nic->Mac.data (), 6);
      Info->StationAddress = Nic->Station;
      Info->SubnetMask     = Nic->Mask;
      Info->RouteTableSize = (UINT32)Nic->Routes.size ();
      // Points into the caller's own buffer, so it lives only as long as that buffer.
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
  // One notify at a time, for the manual address only; a second is refused until Config2Unregister
  // clears the first.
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
  // EFI_UNSUPPORTED fails the query itself; other states, errors included, are delivered as data
  // of a successful call.
  if (memcmp (Type, &gEfiAdapterInfoMediaStateGuid, sizeof (EFI_GUID)) != 0 || Nic->MediaState == EFI_UNSUPPORTED) {
    return EFI_UNSUPPORTED;
  }
  // Pool memory that passes to the caller, who has to free it.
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
  // The clock counts 100 ns units: 30,000 is 3 ms, and a partial millisecond is dropped.
  return hostfw::ClockNow () / 10000;
}

EFI_IPv4_ADDRESS
Network1Machine::Ip (const char *Text)
{
  std::u16string   Wide (Text, Text + strlen (Text));
  EFI_IPv4_ADDRESS Address = {};
  // Text that does not parse fails the test, but execution goes on.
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
  // Kept so that TearDown can restore it before closing Break; the shell would otherwise hold a
  // closed event.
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
    // DestroyChild only uninstalls a child and lowers the count. The objects live until here so
    // that tests can inspect Sent and Cancels after the command ends.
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
  // Comes last, as the event calls above still need the machine's boot services.
  ShellMachine::TearDown ();
}

FakeNic &
Network1Machine::AddNic (const char16_t *Name, const char *Station, const char *Mask)
{
  // Allocated singly because the installed interfaces, the timer context and Owner rely on an
  // address that growth of Nics must not move.
  FakeNic *Nic = new FakeNic ();
  Nics.push_back (Nic);
  Nic->Name                      = Name;
  Nic->Station                   = Ip (Station);
  Nic->Mask                      = Ip (Mask);
  Nic->Binding                   = { Ip4Child::CreateChild, Ip4Child::DestroyChild };
  Nic->Config2                   = { Config2SetData, Config2GetData, Config2Register, Config2Unregister };
  Nic->Aip                       = {};
  Nic->Aip.GetInformation        = AipGetInformation;
  Nic->SnpMode                   = {};
  Nic->Snp                       = {};
  Nic->Snp.Mode                  = &Nic->SnpMode;
  EXPECT_EQ (gBS->CreateEvent (EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ApplyAddress, Nic, &Nic->ApplyTimer),
             EFI_SUCCESS);
  // Handle is still null, which makes this call create a new handle for the NIC.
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
  // Replaced on each run, with carriage returns removed so that expected text can use plain line
  // feeds.
  Output              = WithoutCarriageReturns (Out);
  return Result;
}

}   // namespace network1test
