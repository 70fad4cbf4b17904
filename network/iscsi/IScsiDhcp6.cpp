// DHCPv6 discovery: an information request for the boot-file URL (the root path), the DNS
// servers and the DHCP server; the initiator's address is the IPv6 stack's own.
#include "IScsiConfigNvData.h"

#include <Protocol/Dhcp6.h>
#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// Asks a DHCPv6 server for the boot-file URL, DNS servers and boot-file parameters, and stores
// what it learns in the attempt. IScsiRunDhcp6 sends the request with a copy of the attempt as
// context, and IScsiDhcp6ReplyCallback fills that copy while the request is still running. The URL
// goes through IScsiParseRootPath, the same parser DHCPv4 uses, in its bracketed form. The copy
// replaces the attempt only when the request succeeds.
constexpr UINT16 kDhcp6OptionRequest   = 6;
constexpr UINT16 kDhcp6OptionDns       = 23;
constexpr UINT16 kDhcp6OptionBootUrl   = 59;
constexpr UINT16 kDhcp6OptionBootParam = 60;
constexpr UINT64 kNoMappingWait        = 10ULL * 10000000;   // 100 ns units

UINT16
Net16 (const VOID *Bytes)
{
  // Reads byte by byte, so the value needs no alignment and the host's byte order does not matter:
  // 0x00 0x17 gives 23.
  const UINT8 *Byte = (const UINT8 *)Bytes;
  return (UINT16)(Byte[0] << 8 | Byte[1]);
}

EFI_STATUS EFIAPI
IScsiDhcp6ReplyCallback (EFI_DHCP6_PROTOCOL *This, VOID *Context, EFI_DHCP6_PACKET *Packet)
{
  auto  *Attempt = (IScsiAttemptConfig *)Context;
  UINT32 Count   = 0;
  // As with DHCPv4, a first call without a list only yields the count. EFI_NOT_READY keeps the
  // request waiting for another reply.
  if (This->Parse (This, Packet, &Count, nullptr) != EFI_BUFFER_TOO_SMALL) {
    return EFI_NOT_READY;
  }
  auto **Options = (EFI_DHCP6_PACKET_OPTION **)AllocateZeroPool ((UINTN)Count * sizeof (VOID *) + 1);
  if (Options == nullptr) {
    return EFI_NOT_READY;
  }
  SCOPE_GUARD FreeOptions ([Options] { FreePool (Options); });
  UINT32 Room = Count;
  if (EFI_ERROR (This->Parse (This, Packet, &Room, Options)) || Room > Count) {
    return EFI_NOT_READY;
  }
  const EFI_DHCP6_PACKET_OPTION *BootUrl = nullptr;
  for (UINT32 Index = 0; Index < Room; Index++) {
    const EFI_DHCP6_PACKET_OPTION *Option = Options[Index];
    if (Option == nullptr) {
      continue;
    }
    UINT16 Code   = Net16 (&Option->OpCode);
    UINT16 Length = Net16 (&Option->OpLen);
    if (Code == kDhcp6OptionDns) {
      // Addresses are 16 bytes each, so 32 gives a primary and a secondary server, and 24 is
      // refused.
      if (Length == 0 || Length % 16 != 0) {
        return EFI_UNSUPPORTED;
      }
      CopyMem (&Attempt->PrimaryDns, Option->Data, 16);
      if (Length > 16) {
        CopyMem (&Attempt->SecondaryDns, Option->Data + 16, 16);
      }
    } else if (Code == kDhcp6OptionBootUrl) {
      // Only remembered here and parsed after the loop; if the option is repeated, the last one
      // counts.
      BootUrl = Option;
    } else if (Code == kDhcp6OptionBootParam) {
      // The first parameter starts with its own 2-byte length, which must be 16 for an IPv6
      // address; 2 + 16 gives the minimum of 18.
      if (Length < 18 || Net16 (Option->Data) != 16) {
        return EFI_UNSUPPORTED;
      }
      CopyMem (&Attempt->DhcpServer, Option->Data + 2, 16);
    }
  }
  // Without a URL there is no target, so the reply is useless even if it named DNS servers.
  if (BootUrl == nullptr) {
    return EFI_UNSUPPORTED;
  }
  return IScsiParseRootPath ((const CHAR8 *)BootUrl->Data, Net16 (&BootUrl->OpLen), TRUE, Attempt);
}

}   // namespace

// Like DHCPv4, the request runs on a copy: only a reply the reader accepted changes the attempt.
EFI_STATUS
IScsiRunDhcp6 (EFI_HANDLE Image, EFI_HANDLE Controller, IScsiAttemptConfig *Attempt)
{
  EFI_STATUS Status = IScsiWaitForMedia (Controller);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // With a target that is already configured nothing is requested, and the attempt's DNS servers
  // stay as they are.
  if (!Attempt->SessionConfigData.TargetInfoViaDhcp) {
    return EFI_SUCCESS;
  }
  EFI_HANDLE Child = nullptr;
  Status = NetLibCreateChild (Controller, Image, &gEfiDhcp6ServiceBindingProtocolGuid, &Child);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EFI_DHCP6_PROTOCOL *Dhcp6 = nullptr;
  Status = gBS->OpenProtocol (Child, &gEfiDhcp6ProtocolGuid, (VOID **)&Dhcp6, Image, Controller,
                              EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR (Status)) {
    NetLibDestroyChild (Controller, Image, &gEfiDhcp6ServiceBindingProtocolGuid, Child);
    return Status;
  }
  EFI_EVENT Timer = nullptr;
  // Timer is captured by reference because it is created later, if at all; the guard must see its
  // value at exit.
  SCOPE_GUARD Release ([Child, Controller, Image, &Timer] {
    if (Timer != nullptr) {
      gBS->CloseEvent (Timer);
    }
    gBS->CloseProtocol (Child, &gEfiDhcp6ProtocolGuid, Image, Controller);
    NetLibDestroyChild (Controller, Image, &gEfiDhcp6ServiceBindingProtocolGuid, Child);
  });

  // The option request: DNS servers, boot-file URL, boot-file parameters (network order).
  UINT8 Request[4 + 6] = { 0, kDhcp6OptionRequest, 0, 6, 0, kDhcp6OptionDns, 0, kDhcp6OptionBootUrl, 0,
                           kDhcp6OptionBootParam };
  // 4 s initial, one retransmission, 10 s at most between, 30 s in all.
  EFI_DHCP6_RETRANSMISSION Retransmission = { 4, 1, 10, 30 };
  IScsiAttemptConfig       Work;
  CopyMem (&Work, Attempt, sizeof (Work));
  auto Send = [&] {
    // The null timeout event makes the call block, so the callback has finished with Work when
    // Send returns.
    return Dhcp6->InfoRequest (Dhcp6, TRUE, (EFI_DHCP6_PACKET_OPTION *)Request, 0, nullptr, &Retransmission, nullptr,
                               IScsiDhcp6ReplyCallback, &Work);
  };
  Status = Send ();
  if (Status == EFI_NO_MAPPING) {
    // No usable IPv6 address yet: wait once for the stack to get one.
    if (EFI_ERROR (gBS->CreateEvent (EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &Timer)) ||
        EFI_ERROR (gBS->SetTimer (Timer, TimerRelative, kNoMappingWait))) {
      return EFI_OUT_OF_RESOURCES;
    }
    // Waits the full ten seconds, even if an address appears sooner.
    while (gBS->CheckEvent (Timer) == EFI_NOT_READY) {
      gBS->Stall (1000);
    }
    // The second result is final: another EFI_NO_MAPPING goes back to the caller.
    Status = Send ();
  }
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // Keeps the attempt's current list links, since those in Work are from before the request.
  LIST_ENTRY Link = Attempt->Link;
  CopyMem (Attempt, &Work, sizeof (Work));
  Attempt->Link = Link;
  return EFI_SUCCESS;
}
