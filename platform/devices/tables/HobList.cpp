// The HOB list: what a PEI phase would hand over, reduced to what the hosted machine has.
#include "devices/tables/Tables.h"

#include <Guid/HobList.h>

#include <cstring>

namespace hostfw {

namespace {

struct GuidHob {
  EFI_GUID           Name;
  std::vector<UINT8> Data;
};

struct HobState {
  std::vector<GuidHob> GuidHobs;
  void                *List     = nullptr;   // the published list
  size_t               ListSize = 0;
  bool                 Published = false;
};

HobState &
State ()
{
  static HobState S;
  return S;
}

constexpr size_t
HobAlign (size_t Size)
{
  return (Size + 7) & ~(size_t)7;
}

void
PutHeader (std::vector<UINT8> &List, size_t At, UINT16 Type, size_t Length)
{
  EFI_HOB_GENERIC_HEADER Header = { Type, (UINT16)Length, 0 };
  memcpy (List.data () + At, &Header, sizeof Header);
}

template <typename Hob>
size_t
Append (std::vector<UINT8> &List, const Hob &Record)
{
  size_t At = List.size ();
  List.resize (At + HobAlign (sizeof (Hob)), 0);
  memcpy (List.data () + At, &Record, sizeof (Hob));
  PutHeader (List, At, ((const EFI_HOB_GENERIC_HEADER *)&Record)->HobType, HobAlign (sizeof (Hob)));
  return At;
}

}  // namespace

void
HobListAddGuidHob (const EFI_GUID &Name, const void *Data, size_t Size)
{
  HobState &S = State ();
  S.GuidHobs.push_back ({ Name, std::vector<UINT8> ((const UINT8 *)Data, (const UINT8 *)Data + Size) });
  if (S.Published) {
    HobListInstall ();
  }
}

void
HobListForget ()
{
  HobState &S = State ();
  S.GuidHobs.clear ();
  S.List      = nullptr;
  S.ListSize  = 0;
  S.Published = false;
}

void
HobListInstall ()
{
  HobState &S = State ();
  if (S.Published && !TablePublished (gEfiHobListGuid, S.List)) {
    // A new machine: the old list went with the old arena.
    S.List      = nullptr;
    S.ListSize  = 0;
    S.Published = false;
  }
  std::vector<UINT8> List;

  EFI_HOB_HANDOFF_INFO_TABLE Handoff = {};
  Handoff.Header.HobType = EFI_HOB_TYPE_HANDOFF;
  Handoff.Version        = EFI_HOB_HANDOFF_TABLE_VERSION;
  Handoff.BootMode       = BOOT_WITH_FULL_CONFIGURATION;
  Handoff.EfiMemoryTop    = kArenaBase + kArenaSize;
  Handoff.EfiMemoryBottom = kArenaBase;
  Append (List, Handoff);

  EFI_HOB_CPU Cpu = {};
  Cpu.Header.HobType     = EFI_HOB_TYPE_CPU;
  Cpu.SizeOfMemorySpace  = 48;
  Cpu.SizeOfIoSpace      = 0;   // no I/O port space on this machine
  Append (List, Cpu);

  EFI_HOB_RESOURCE_DESCRIPTOR Memory = {};
  Memory.Header.HobType    = EFI_HOB_TYPE_RESOURCE_DESCRIPTOR;
  Memory.ResourceType      = EFI_RESOURCE_SYSTEM_MEMORY;
  Memory.ResourceAttribute = EFI_RESOURCE_ATTRIBUTE_PRESENT | EFI_RESOURCE_ATTRIBUTE_INITIALIZED |
                             EFI_RESOURCE_ATTRIBUTE_TESTED | EFI_RESOURCE_ATTRIBUTE_WRITE_BACK_CACHEABLE;
  Memory.PhysicalStart     = kArenaBase;
  Memory.ResourceLength    = kArenaSize;
  Append (List, Memory);

  for (const GuidHob &Hob : S.GuidHobs) {
    size_t Length = HobAlign (sizeof (EFI_HOB_GUID_TYPE) + Hob.Data.size ());
    if (Length > 0xFFF8) {
      DebugLog ("tables: a GUID HOB of %zu bytes does not fit a HOB; left out", Hob.Data.size ());
      continue;
    }
    size_t At = List.size ();
    List.resize (At + Length, 0);
    PutHeader (List, At, EFI_HOB_TYPE_GUID_EXTENSION, Length);
    memcpy (List.data () + At + offsetof (EFI_HOB_GUID_TYPE, Name), &Hob.Name, sizeof (EFI_GUID));
    memcpy (List.data () + At + sizeof (EFI_HOB_GUID_TYPE), Hob.Data.data (), Hob.Data.size ());
  }

  size_t EndAt = List.size ();
  List.resize (EndAt + sizeof (EFI_HOB_GENERIC_HEADER), 0);
  PutHeader (List, EndAt, EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof (EFI_HOB_GENERIC_HEADER));

  UINT8 *Pages = (UINT8 *)TablePagesAllocate (EfiBootServicesData, List.size ());
  if (Pages == nullptr) {
    DebugLog ("tables: no memory for the HOB list");
    return;
  }
  size_t PagesSize = EFI_PAGES_TO_SIZE (EFI_SIZE_TO_PAGES (List.size ()));
  EFI_HOB_HANDOFF_INFO_TABLE *Phit = (EFI_HOB_HANDOFF_INFO_TABLE *)List.data ();
  Phit->EfiEndOfHobList     = (EFI_PHYSICAL_ADDRESS)(uintptr_t)(Pages + EndAt);
  Phit->EfiFreeMemoryBottom = (EFI_PHYSICAL_ADDRESS)(uintptr_t)(Pages + List.size ());
  Phit->EfiFreeMemoryTop    = (EFI_PHYSICAL_ADDRESS)(uintptr_t)(Pages + PagesSize);
  memcpy (Pages, List.data (), List.size ());

  EFI_STATUS Status = CoreInstallConfigurationTable (&gEfiHobListGuid, Pages);
  if (EFI_ERROR (Status)) {
    DebugLog ("tables: cannot publish the HOB list (status 0x%llx)", (unsigned long long)Status);
    TablePagesFree (Pages, List.size ());
    return;
  }
  // The previous list is no longer published; images read the table again when they start.
  if (S.Published) {
    TablePagesFree (S.List, S.ListSize);
  }
  S.List      = Pages;
  S.ListSize  = List.size ();
  S.Published = true;
}

}  // namespace hostfw
