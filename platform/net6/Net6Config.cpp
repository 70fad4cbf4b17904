// The IP6 configuration protocol of a service: the interface information (name, hardware
// address, the valid addresses and the route table), the policy and the interface id, and DNS
// servers that can be set; events registered per data type are signalled when it changes.
#include "platform/net6/Net6.h"

#include <support/PrintLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "lwip/ip6_addr.h"

namespace {

// Answers the IP6 configuration calls from the state in NET6_SERVICE, which each call recovers
// from the protocol embedded in it. Reads and writes are dispatched by data type at TPL_CALLBACK,
// the level at which the stack works on the same state. A successful write then goes to
// Net6ConfigChanged, which signals the events that Net6ConfigRegister stored for that type. Only
// the DNS server list can be written; the other types are refused.
NET6_SERVICE *
ServiceOf (EFI_IP6_CONFIG_PROTOCOL *This)
{
  return RecordFromInterface<&NET6_SERVICE::Ip6Config> (This);
}

// Copies one fixed value out by the usual UEFI size exchange: *Size becomes the needed size in
// both outcomes, so a caller can ask with size 0 and a NULL buffer, allocate, and call again.
EFI_STATUS
Answer (UINTN *Size, VOID *Data, const VOID *Source, UINTN Needed)
{
  if (*Size < Needed || Data == NULL) {
    *Size = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  *Size = Needed;
  CopyMem (Data, Source, Needed);
  return EFI_SUCCESS;
}

// The record, then the address list, then the route table (fe80::/64 on the link).
EFI_STATUS
InterfaceInfo (NET6_SERVICE *Service, UINTN *Size, VOID *Data)
{
  // Counted with the same test as the copy loop below. Both loops must agree, or the entries would
  // outgrow Needed; the caller's TPL_CALLBACK keeps address states from changing in between.
  // Tentative addresses are not valid and are left out.
  UINT32 Addresses = 0;
  for (UINT8 Index = 0; Index < LWIP_IPV6_NUM_ADDRESSES; Index++) {
    if (ip6_addr_isvalid (netif_ip6_addr_state (&Service->Netif, Index))) {
      Addresses++;
    }
  }
  const UINT32 Routes = 1;
  // With two valid addresses this is the info record, two address entries and one route entry,
  // back to back in the caller's buffer.
  const UINTN  Needed = sizeof (EFI_IP6_CONFIG_INTERFACE_INFO) + Addresses * sizeof (EFI_IP6_ADDRESS_INFO) +
                       Routes * sizeof (EFI_IP6_ROUTE_TABLE);
  if (*Size < Needed || Data == NULL) {
    *Size = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  ZeroMem (Data, Needed);
  auto *Info = static_cast<EFI_IP6_CONFIG_INTERFACE_INFO *> (Data);
  UnicodeFormatPrint (Info->Name, sizeof (Info->Name), u"eth%d", Service->IfIndex);
  Info->IfType        = (UINT8)Service->SnpMode.IfType;
  Info->HwAddressSize = Service->SnpMode.HwAddressSize;
  CopyMem (&Info->HwAddress, &Service->SnpMode.CurrentAddress, sizeof (Info->HwAddress));
  // AddressInfo and RouteTable point into this same buffer, so they hold only while the caller
  // leaves the data where it is.
  UINT8 *Tail            = reinterpret_cast<UINT8 *> (Info + 1);
  Info->AddressInfoCount = Addresses;
  Info->AddressInfo      = Addresses != 0 ? reinterpret_cast<EFI_IP6_ADDRESS_INFO *> (Tail) : NULL;
  for (UINT8 Index = 0; Index < LWIP_IPV6_NUM_ADDRESSES; Index++) {
    if (ip6_addr_isvalid (netif_ip6_addr_state (&Service->Netif, Index))) {
      EFI_IP6_ADDRESS_INFO Entry = {};
      Net6FromLwip (netif_ip6_addr (&Service->Netif, Index), &Entry.Address);
      Entry.PrefixLength = 64;
      // Entries are built on the stack and copied as bytes, and Tail moves on by exactly one
      // entry, ending where the route table starts.
      CopyMem (Tail, &Entry, sizeof (Entry));
      Tail += sizeof (Entry);
    }
  }
  // The gateway stays all zero, which marks the route as on-link.
  EFI_IP6_ROUTE_TABLE Route = {};
  Route.Destination.Addr[0] = 0xFE;
  Route.Destination.Addr[1] = 0x80;
  Route.PrefixLength        = 64;
  CopyMem (Tail, &Route, sizeof (Route));
  Info->RouteCount = Routes;
  Info->RouteTable = reinterpret_cast<EFI_IP6_ROUTE_TABLE *> (Tail);
  *Size            = Needed;
  return EFI_SUCCESS;
}

// Reads one data type. Types with nothing to report, including the DNS servers while none are set,
// give EFI_NOT_FOUND and leave *Size alone.
EFI_STATUS EFIAPI
Net6ConfigGetData (EFI_IP6_CONFIG_PROTOCOL *This, EFI_IP6_CONFIG_DATA_TYPE Type, UINTN *Size, VOID *Data)
{
  // A NULL Data passes only with *Size 0, the form used to ask for the needed size.
  if (This == NULL || Size == NULL || (*Size != 0 && Data == NULL) || Type >= Ip6ConfigDataTypeMaximum) {
    return EFI_INVALID_PARAMETER;
  }
  NET6_SERVICE *Service = ServiceOf (This);
  EFI_TPL       Old     = gBS->RaiseTPL (TPL_CALLBACK);
  EFI_STATUS    Status  = EFI_NOT_FOUND;
  switch (Type) {
    case Ip6ConfigDataTypeInterfaceInfo:
      Status = InterfaceInfo (Service, Size, Data);
      break;
    case Ip6ConfigDataTypeAltInterfaceId: {
      // The modified EUI-64 of the MAC (RFC 4291 appendix A).
      EFI_IP6_CONFIG_INTERFACE_ID Id = {};
      const UINT8                *Mac = Service->SnpMode.CurrentAddress.Addr;
      // Flips the universal/local bit, so a first byte of 0x52 becomes 0x50; FF FE is then
      // inserted between the two halves of the MAC.
      Id.Id[0] = (UINT8)(Mac[0] ^ 0x02);
      Id.Id[1] = Mac[1];
      Id.Id[2] = Mac[2];
      Id.Id[3] = 0xFF;
      Id.Id[4] = 0xFE;
      Id.Id[5] = Mac[3];
      Id.Id[6] = Mac[4];
      Id.Id[7] = Mac[5];
      Status   = Answer (Size, Data, &Id, sizeof (Id));
      break;
    }
    case Ip6ConfigDataTypePolicy:
      Status = Answer (Size, Data, &Service->Policy, sizeof (Service->Policy));
      break;
    case Ip6ConfigDataTypeDupAddrDetectTransmits: {
      EFI_IP6_CONFIG_DUP_ADDR_DETECT_TRANSMITS Transmits = { Service->DadTransmits };
      Status = Answer (Size, Data, &Transmits, sizeof (Transmits));
      break;
    }
    case Ip6ConfigDataTypeDnsServer:
      if (Service->DnsServerCount != 0) {
        Status = Answer (Size, Data, Service->DnsServers, Service->DnsServerCount * sizeof (EFI_IPv6_ADDRESS));
      }
      break;
    default:   // no manual addresses or gateways
      break;
  }
  gBS->RestoreTPL (Old);
  return Status;
}

// Replaces the whole server list. The new list is checked and gathered in a local array first, so
// any failure leaves the service's current servers in place.
EFI_STATUS
SetDnsServers (NET6_SERVICE *Service, UINTN Size, const VOID *Data)
{
  if (Size == 0 || Data == NULL) {
    // Clearing needs both size 0 and NULL data; just one of them is an error.
    if (Size != 0 || Data != NULL) {
      return EFI_INVALID_PARAMETER;
    }
    Service->DnsServerCount = 0;   // cleared
    return EFI_SUCCESS;
  }
  // The data must be whole 16-byte addresses: 40 bytes leave a remainder of 8 and are refused.
  if (Size % sizeof (EFI_IPv6_ADDRESS) != 0) {
    return EFI_BAD_BUFFER_SIZE;
  }
  const UINTN Count = Size / sizeof (EFI_IPv6_ADDRESS);
  // The limit applies before duplicates are removed, so nine entries fail even if two of them are
  // equal.
  if (Count > NET6_MAX_DNS_SERVERS) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_IPv6_ADDRESS Servers[NET6_MAX_DNS_SERVERS];
  UINT32           Kept = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_IPv6_ADDRESS Server;
    // Copied out bytewise, so Data needs no particular alignment.
    CopyMem (&Server, static_cast<const UINT8 *> (Data) + Index * sizeof (Server), sizeof (Server));
    if (IsZeroBuffer (Server.Addr, 16) || Server.Addr[0] == 0xFF) {
      return EFI_INVALID_PARAMETER;   // unspecified or multicast
    }
    BOOLEAN Seen = FALSE;
    // The first occurrence wins and the order is kept: A, B, A is stored as A, B with a count of
    // 2.
    for (UINT32 Other = 0; Other < Kept; Other++) {
      Seen = Seen || CompareMem (&Servers[Other], &Server, sizeof (Server)) == 0;
    }
    if (!Seen) {
      Servers[Kept++] = Server;
    }
  }
  CopyMem (Service->DnsServers, Servers, Kept * sizeof (EFI_IPv6_ADDRESS));
  Service->DnsServerCount = Kept;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
Net6ConfigSetData (EFI_IP6_CONFIG_PROTOCOL *This, EFI_IP6_CONFIG_DATA_TYPE Type, UINTN Size, VOID *Data)
{
  if (This == NULL || Type >= Ip6ConfigDataTypeMaximum) {
    return EFI_INVALID_PARAMETER;
  }
  NET6_SERVICE *Service = ServiceOf (This);
  EFI_TPL       Old     = gBS->RaiseTPL (TPL_CALLBACK);
  EFI_STATUS    Status  = EFI_UNSUPPORTED;
  switch (Type) {
    case Ip6ConfigDataTypeInterfaceInfo:
      Status = EFI_WRITE_PROTECTED;
      break;
    case Ip6ConfigDataTypeDnsServer:
      Status = SetDnsServers (Service, Size, Data);
      break;
    default:   // the addresses come from the stack itself
      break;
  }
  gBS->RestoreTPL (Old);
  // Any successful write counts as a change, also one that clears the list or repeats the same
  // servers. The events are signalled after the TPL is restored.
  if (!EFI_ERROR (Status)) {
    Net6ConfigChanged (Service, Type);
  }
  return Status;
}

EFI_STATUS EFIAPI
Net6ConfigRegister (EFI_IP6_CONFIG_PROTOCOL *This, EFI_IP6_CONFIG_DATA_TYPE Type, EFI_EVENT Event)
{
  if (This == NULL || Event == NULL || Type >= Ip6ConfigDataTypeMaximum) {
    return EFI_INVALID_PARAMETER;
  }
  NET6_SERVICE *Service = ServiceOf (This);
  EFI_EVENT    *Slots   = Service->Notify[Type];
  const UINTN   Count   = sizeof (Service->Notify[Type]) / sizeof (EFI_EVENT);
  // The whole row is searched for the event before a slot is chosen. Net6ConfigUnregister leaves
  // holes, and a single pass could put a second copy into a hole ahead of the first.
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Slots[Index] == Event) {
      return EFI_ACCESS_DENIED;
    }
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Slots[Index] == NULL) {
      Slots[Index] = Event;
      return EFI_SUCCESS;
    }
  }
  // Each data type has four slots of its own, so a fifth event for one type ends here while other
  // types still have room.
  return EFI_OUT_OF_RESOURCES;
}

EFI_STATUS EFIAPI
Net6ConfigUnregister (EFI_IP6_CONFIG_PROTOCOL *This, EFI_IP6_CONFIG_DATA_TYPE Type, EFI_EVENT Event)
{
  if (This == NULL || Event == NULL || Type >= Ip6ConfigDataTypeMaximum) {
    return EFI_INVALID_PARAMETER;
  }
  NET6_SERVICE *Service = ServiceOf (This);
  // Registration refuses duplicates, so clearing the first match removes the event completely.
  for (EFI_EVENT &Slot : Service->Notify[Type]) {
    if (Slot == Event) {
      Slot = NULL;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

}   // namespace

// The initializers are positional and follow the protocol's member order, with set before get.
const EFI_IP6_CONFIG_PROTOCOL gNet6ConfigTemplate = { Net6ConfigSetData, Net6ConfigGetData, Net6ConfigRegister,
                                                      Net6ConfigUnregister };

VOID
Net6ConfigChanged (NET6_SERVICE *Service, EFI_IP6_CONFIG_DATA_TYPE Type)
{
  for (EFI_EVENT Event : Service->Notify[Type]) {
    // An empty slot is skipped and does not end the loop, since unregistering can leave a gap
    // before later events.
    if (Event != NULL) {
      gBS->SignalEvent (Event);
    }
  }
}
