// IGMP (RFC 2236, with the RFC 1112 fallback): membership records, delayed and suppressed
// reports, leaves, and the link-level multicast filters.
#include "Ip4Impl.h"

#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>

namespace {

constexpr UINT8 mRouterAlert[4] = { 0x94, 0x04, 0x00, 0x00 };

#pragma pack(push, 1)
struct IGMP_HEAD {
  UINT8   Type;
  UINT8   MaxRespTime;
  UINT16  Checksum;
  UINT32  Group;   // network order
};
#pragma pack(pop)
static_assert (sizeof (IGMP_HEAD) == 8);

BOOLEAN MacShared (Ip4Service *Service, Ip4IgmpGroup *Group) {
  LIST_ENTRY *Entry;
  IP4_LIST_FOR_EACH (Entry, &Service->IgmpGroups) {
    auto *Other = BASE_CR (Entry, Ip4IgmpGroup, Link);
    if (Other != Group && CompareMem (&Other->Mac, &Group->Mac, sizeof (EFI_MAC_ADDRESS)) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

}   // namespace

EFI_STATUS
Ip4InitIgmp (Ip4Service *Service)
{
  auto *Group = (Ip4IgmpGroup *)AllocateZeroPool (sizeof (Ip4IgmpGroup));
  if (Group == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Group->RefCnt  = 1;
  Group->Address = IP4_ALLSYSTEMS_ADDRESS;
  EFI_STATUS Status = Ip4MulticastMac (Service->Mnp, Ip4Ntohl (IP4_ALLSYSTEMS_ADDRESS), &Group->Mac);
  if (!EFI_ERROR (Status)) {
    Status = Service->Mnp->Groups (Service->Mnp, TRUE, &Group->Mac);
    if (Status == EFI_ALREADY_STARTED) {
      Status = EFI_SUCCESS;
    }
  }
  if (EFI_ERROR (Status)) {
    FreePool (Group);
    return Status;
  }
  InsertHeadList (&Service->IgmpGroups, &Group->Link);
  return EFI_SUCCESS;
}

VOID
Ip4ReleaseIgmp (Ip4Service *Service)
{
  while (!IsListEmpty (&Service->IgmpGroups)) {
    LIST_ENTRY *Entry = Service->IgmpGroups.ForwardLink;
    RemoveEntryList (Entry);
    FreePool (BASE_CR (Entry, Ip4IgmpGroup, Link));
  }
}

Ip4IgmpGroup *
Ip4FindIgmpGroup (Ip4Service *Service, UINT32 Address)
{
  LIST_ENTRY *Entry;
  IP4_LIST_FOR_EACH (Entry, &Service->IgmpGroups) {
    auto *Group = BASE_CR (Entry, Ip4IgmpGroup, Link);
    if (Group->Address == Address) {
      return Group;
    }
  }
  return nullptr;
}

EFI_STATUS
Ip4SendIgmp (Ip4Service *Service, UINT32 Destination, UINT8 Type, UINT32 Group)
{
  NetBuf *Packet = NetBufCreate (IP4_MAX_HEADLEN + sizeof (IGMP_HEAD));
  if (Packet == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  NetBufReserveHead (Packet, IP4_MAX_HEADLEN);
  auto *Igmp = (IGMP_HEAD *)NetBufExtend (Packet, sizeof (IGMP_HEAD), FALSE);
  Igmp->Type        = Type;
  Igmp->MaxRespTime = 0;
  Igmp->Checksum    = 0;
  Igmp->Group       = Ip4Ntohl (Group);
  Igmp->Checksum    = (UINT16)~NetBytesOnesSum ((UINT8 *)Igmp, sizeof (IGMP_HEAD));
  IP4_HEAD Head = {};
  Head.Ttl      = 1;
  Head.Protocol = IP4_PROTO_IGMP;
  Head.Dst      = Destination;
  EFI_STATUS Status = Ip4SendDatagram (Service, nullptr, Packet, &Head, (UINT8 *)mRouterAlert, sizeof (mRouterAlert), 0,
                                       Ip4OnSystemPacketSent, nullptr);
  if (EFI_ERROR (Status)) {
    NetBufRelease (Packet);
  }
  return Status;
}

EFI_STATUS
Ip4ReportMembership (Ip4Service *Service, Ip4IgmpGroup *Group)
{
  UINT8 Type = Service->IgmpV1QuerierTicks > 0 ? IGMP_V1_REPORT : IGMP_V2_REPORT;
  return Ip4SendIgmp (Service, Group->Address, Type, Group->Address);
}

EFI_STATUS
Ip4JoinIgmpGroup (Ip4Service *Service, UINT32 Address)
{
  Ip4IgmpGroup *Group = Ip4FindIgmpGroup (Service, Address);
  if (Group != nullptr) {
    Group->RefCnt++;
    return EFI_SUCCESS;
  }
  Group = (Ip4IgmpGroup *)AllocateZeroPool (sizeof (Ip4IgmpGroup));
  if (Group == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Group->RefCnt     = 1;
  Group->Address    = Address;
  Group->DelayTime  = IGMP_UNSOLICITED_REPORT;
  Group->ReportByUs = TRUE;
  EFI_STATUS Status = Ip4MulticastMac (Service->Mnp, Ip4Ntohl (Address), &Group->Mac);
  if (!EFI_ERROR (Status)) {
    Status = Ip4ReportMembership (Service, Group);
  }
  if (!EFI_ERROR (Status)) {
    Status = Service->Mnp->Groups (Service->Mnp, TRUE, &Group->Mac);
    if (Status == EFI_ALREADY_STARTED) {
      Status = EFI_SUCCESS;
    }
  }
  if (EFI_ERROR (Status)) {
    FreePool (Group);
    return Status;
  }
  InsertHeadList (&Service->IgmpGroups, &Group->Link);
  return EFI_SUCCESS;
}

EFI_STATUS
Ip4LeaveIgmpGroup (Ip4Service *Service, UINT32 Address)
{
  Ip4IgmpGroup *Group = Ip4FindIgmpGroup (Service, Address);
  if (Group == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (--Group->RefCnt > 0) {
    return EFI_SUCCESS;
  }
  if (!MacShared (Service, Group)) {
    EFI_STATUS Status = Service->Mnp->Groups (Service->Mnp, FALSE, &Group->Mac);
    if (EFI_ERROR (Status) && Status != EFI_NOT_FOUND) {
      Group->RefCnt++;
      return Status;
    }
  }
  if (Group->ReportByUs && Service->IgmpV1QuerierTicks == 0) {
    Ip4SendIgmp (Service, IP4_ALLROUTERS_ADDRESS, IGMP_LEAVE_GROUP, Group->Address);
  }
  RemoveEntryList (&Group->Link);
  FreePool (Group);
  return EFI_SUCCESS;
}

VOID
Ip4IgmpHandle (Ip4Service *Service, IP4_HEAD *, NetBuf *Packet)
{
  IGMP_HEAD Igmp;
  if (Packet->TotalSize < sizeof (Igmp) || NetBufOnesSum (Packet) != 0xFFFF) {
    NetBufRelease (Packet);
    return;
  }
  NetBufCopyPrefix (Packet, 0, sizeof (Igmp), (UINT8 *)&Igmp);
  UINT32 Address = Ip4Ntohl (Igmp.Group);
  LIST_ENTRY *Entry;
  switch (Igmp.Type) {
    case IGMP_MEMBERSHIP_QUERY: {
      UINT32 Response = Igmp.MaxRespTime;
      if (Response == 0) {
        Service->IgmpV1QuerierTicks = IGMP_V1_QUERIER_TIMEOUT;
        Response                    = 100;
      }
      INTN Delay = Response / 10;
      if (Address == IP4_ALLSYSTEMS_ADDRESS) {
        break;
      }
      IP4_LIST_FOR_EACH (Entry, &Service->IgmpGroups) {
        auto *Group = BASE_CR (Entry, Ip4IgmpGroup, Link);
        // The all-systems group is never reported (RFC 2236 6).
        if (Group->Address == IP4_ALLSYSTEMS_ADDRESS || (Address != 0 && Group->Address != Address)) {
          continue;
        }
        if (Group->DelayTime == 0 || Group->DelayTime > Delay) {
          Group->DelayTime = Delay > 0 ? Delay : 1;
        }
      }
      break;
    }
    case IGMP_V1_REPORT:
    case IGMP_V2_REPORT: {
      Ip4IgmpGroup *Group = Ip4FindIgmpGroup (Service, Address);
      if (Group != nullptr && Group->DelayTime > 0) {
        Group->DelayTime  = 0;
        Group->ReportByUs = FALSE;
      }
      break;
    }
    default:
      break;
  }
  NetBufRelease (Packet);
}

VOID
Ip4IgmpTicking (Ip4Service *Service)
{
  if (Service->IgmpV1QuerierTicks > 0) {
    Service->IgmpV1QuerierTicks--;
  }
  LIST_ENTRY *Entry;
  IP4_LIST_FOR_EACH (Entry, &Service->IgmpGroups) {
    auto *Group = BASE_CR (Entry, Ip4IgmpGroup, Link);
    if (Group->DelayTime > 0 && --Group->DelayTime == 0) {
      Ip4ReportMembership (Service, Group);
      Group->ReportByUs = TRUE;
    }
  }
}
