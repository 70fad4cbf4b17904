// The iSCSI Boot Firmware Table (revision 1): the initiator, and a NIC and a target section per
// valid attempt (the boot attempt first), installed through the ACPI table protocol and replaced
// whenever the set of sessions changes. Every structure and heap write is checked against the
// other end: what does not fit is left out whole.
#include "IScsiImpl.h"

#include <Guid/ConfigurationTables.h>
#include <IndustryStandard/Acpi.h>
#include <Protocol/AcpiTable.h>
#include <support/DebugLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr UINT32 kTableLength   = 2048;
constexpr UINT32 kBufferSize    = 4096;
constexpr UINT32 kHeaderLength  = 48;
constexpr UINT32 kInitiatorSize = 74;
constexpr UINT32 kNicSize       = 102;
constexpr UINT32 kTargetSize    = 54;

BOOLEAN mTableInstalled;
UINTN   mTableKey;

VOID Put16 (UINT8 *P, UINT16 V) { P[0] = (UINT8)V; P[1] = (UINT8)(V >> 8); }
VOID Put32 (UINT8 *P, UINT32 V) { Put16 (P, (UINT16)V); Put16 (P + 2, (UINT16)(V >> 16)); }

// Structures grow upward from the header, heap items downward from the table's end; neither may
// cross the other.
struct TABLE_BUILDER {
  UINT8  *Table;
  UINT32  StructEnd;   // first byte after the last structure
  UINT32  Heap;        // offset of the lowest heap item

  BOOLEAN Reserve (UINT32 Offset, UINT32 Size) {
    if (Offset + Size > Heap) {
      return FALSE;
    }
    StructEnd = MAX (StructEnd, Offset + Size);
    return TRUE;
  }

  // Copies Text with a NUL below the previous item; its length and offset go to the field pair.
  BOOLEAN AddHeapItem (const CHAR8 *Text, UINTN MaxLength, UINT8 *LengthField) {
    UINTN Length = AsciiStrnLenS (Text, MaxLength);
    if (Length + 1 > Heap || Heap - (UINT32)(Length + 1) < StructEnd) {
      return FALSE;
    }
    Heap -= (UINT32)(Length + 1);
    CopyMem (Table + Heap, Text, Length);
    Table[Heap + Length] = 0;
    Put16 (LengthField, (UINT16)Length);
    Put16 (LengthField + 2, (UINT16)Heap);
    return TRUE;
  }
};

IScsiAttemptConfig *
FindAttempt (UINT8 Index)
{
  for (LIST_ENTRY *Entry = mPrivate->AttemptList.ForwardLink; Entry != &mPrivate->AttemptList; Entry = Entry->ForwardLink) {
    auto *Attempt = BASE_CR (Entry, IScsiAttemptConfig, Link);
    if (Attempt->AttemptConfigIndex == Index) {
      return Attempt;
    }
  }
  return nullptr;
}

IScsiNicInfo *
FindNic (UINT8 Index)
{
  for (LIST_ENTRY *Entry = mPrivate->NicList.ForwardLink; Entry != &mPrivate->NicList; Entry = Entry->ForwardLink) {
    auto *Nic = BASE_CR (Entry, IScsiNicInfo, Link);
    if (Nic->NicIndex == Index) {
      return Nic;
    }
  }
  return nullptr;
}

BOOLEAN
IsIpv6Attempt (const IScsiAttemptConfig *Attempt)
{
  UINT8 Type = Attempt->SessionConfigData.IpAddressType;
  return Type == IP_MODE_IP6 || (Type == IP_MODE_AUTOCONFIG && Attempt->AutoConfigureStack == IP_MODE_AUTOCONFIG_IP6);
}

// Address: the 16 bytes of an address field of the (packed, so unaligned) attempt record.
VOID
PutAddress (UINT8 *Field, const UINT8 *Address, BOOLEAN Ipv6)
{
  if (Ipv6) {
    CopyMem (Field, Address, 16);
    return;
  }
  ZeroMem (Field, 10);
  Field[10] = 0xFF;
  Field[11] = 0xFF;
  CopyMem (Field + 12, Address, 4);
}

#define ATTEMPT_BYTES(Attempt, Field) ((const UINT8 *)(Attempt) + offsetof (IScsiAttemptConfig, Field))
#define SESSION_BYTES(Session, Field) ((const UINT8 *)&(Session) + offsetof (IScsiSessionConfigData, Field))

BOOLEAN
Listed (const IScsiAttemptConfig *Attempt)
{
  UINT8 Enabled = Attempt->SessionConfigData.Enabled;
  return Enabled != ISCSI_DISABLED && Attempt->AuthenticationMethod != ISCSI_AUTH_TYPE_KRB &&
         !(mPrivate->MpioEnabled && Enabled != ISCSI_ENABLED_FOR_MPIO) && Attempt->IbftPathValid;
}

// One NIC and target pair at Nic; FALSE (nothing kept) when it does not fit.
BOOLEAN
AddPair (TABLE_BUILDER &Builder, UINT32 Nic, UINT8 Index, const IScsiAttemptConfig *Attempt)
{
  UINT32 Target = Nic + 104;
  if (!Builder.Reserve (Nic, kNicSize) || !Builder.Reserve (Target, kTargetSize)) {
    return FALSE;
  }
  UINT8 *N = Builder.Table + Nic;
  UINT8 *T = Builder.Table + Target;
  BOOLEAN Ipv6 = IsIpv6Attempt (Attempt);
  const IScsiSessionConfigData &S = Attempt->SessionConfigData;
  N[0] = 3;
  N[1] = 1;
  Put16 (N + 2, kNicSize);
  N[4] = Index;
  N[5] = Index == 0 ? 7 : 5;
  PutAddress (N + 6, SESSION_BYTES (S, InitiatorIpAddress), Ipv6);
  N[22] = Ipv6 ? S.PrefixLength : IScsiMaskPrefixLength (&S.InitiatorNetmask);
  N[23] = S.InitiatorInfoViaDhcp ? 3 : 1;
  PutAddress (N + 24, SESSION_BYTES (S, InitiatorGateway), Ipv6);
  PutAddress (N + 40, ATTEMPT_BYTES (Attempt, PrimaryDns), Ipv6);
  PutAddress (N + 56, ATTEMPT_BYTES (Attempt, SecondaryDns), Ipv6);
  PutAddress (N + 72, ATTEMPT_BYTES (Attempt, DhcpServer), Ipv6);
  const IScsiNicInfo *NicInfo = FindNic (Attempt->NicIndex);
  if (NicInfo != nullptr) {
    Put16 (N + 88, NicInfo->VlanId);
    CopyMem (N + 90, NicInfo->MacAddress.Addr, 6);
    Put16 (N + 96, (UINT16)((NicInfo->Bus & 0xFF) << 8 | (NicInfo->Device & 0x1F) << 3 | (NicInfo->Function & 7)));
  }
  T[0] = 4;
  T[1] = 1;
  Put16 (T + 2, kTargetSize);
  T[4] = Index;
  T[5] = Index == 0 ? 3 : 1;
  PutAddress (T + 6, SESSION_BYTES (S, TargetIpAddress), Ipv6);
  Put16 (T + 22, S.TargetTcpPort);
  CopyMem (T + 24, S.Lun, 8);
  BOOLEAN Chap   = Attempt->AuthenticationMethod == ISCSI_AUTH_TYPE_CHAP;
  BOOLEAN Mutual = Chap && Attempt->AuthConfig.CHAPType == ISCSI_CHAP_MUTUAL;
  T[32] = Mutual ? 2 : Chap ? 1 : 0;
  T[33] = Index;
  const IScsiChapAuthConfig &C = Attempt->AuthConfig;
  BOOLEAN Fits = Builder.AddHeapItem (S.TargetName, ISCSI_NAME_MAX_SIZE - 1, T + 34);
  if (Fits && Chap) {
    Fits = Builder.AddHeapItem (C.ChapUsername, ISCSI_CHAP_NAME_SIZE - 1, T + 38) &&
           Builder.AddHeapItem (C.ChapSecret, ISCSI_CHAP_SECRET_SIZE - 1, T + 42);
  }
  if (Fits && Mutual) {
    Fits = Builder.AddHeapItem (C.ReverseChapUsername, ISCSI_CHAP_NAME_SIZE - 1, T + 46) &&
           Builder.AddHeapItem (C.ReverseChapSecret, ISCSI_CHAP_SECRET_SIZE - 1, T + 50);
  }
  return Fits;
}

}   // namespace

VOID
IScsiPublishBootTable ()
{
  EFI_ACPI_TABLE_PROTOCOL *AcpiTable = nullptr;
  if (EFI_ERROR (gBS->LocateProtocol (&gEfiAcpiTableProtocolGuid, nullptr, (VOID **)&AcpiTable))) {
    static BOOLEAN Said = FALSE;
    if (!Said) {
      DebugPrintMessage (DEBUG_WARN, "iSCSI: no ACPI table protocol, no boot firmware table published\n");
      Said = TRUE;
    }
    return;
  }
  EFI_ACPI_2_0_ROOT_SYSTEM_DESCRIPTION_POINTER *Rsdp = nullptr;
  if (EFI_ERROR (EfiLibGetConfigurationTable (&gEfiAcpi20TableGuid, (VOID **)&Rsdp)) &&
      EFI_ERROR (EfiLibGetConfigurationTable (&gEfiAcpi10TableGuid, (VOID **)&Rsdp))) {
    return;
  }
  if (Rsdp == nullptr) {
    return;
  }
  const EFI_ACPI_DESCRIPTION_HEADER *Root = nullptr;
  if (Rsdp->Revision >= EFI_ACPI_2_0_ROOT_SYSTEM_DESCRIPTION_POINTER_REVISION && Rsdp->XsdtAddress != 0) {
    Root = (const EFI_ACPI_DESCRIPTION_HEADER *)(UINTN)Rsdp->XsdtAddress;
  } else if (Rsdp->RsdtAddress != 0) {
    Root = (const EFI_ACPI_DESCRIPTION_HEADER *)(UINTN)Rsdp->RsdtAddress;
  } else {
    return;
  }
  // Copied before the old table goes: the platform may build its root table anew when one is
  // removed, and free the one Root points to.
  UINT8 OemId[6];
  UINT8 OemTableId[8];
  CopyMem (OemId, Root->OemId, sizeof (OemId));
  CopyMem (OemTableId, &Root->OemTableId, sizeof (OemTableId));
  if (mTableInstalled) {
    if (EFI_ERROR (AcpiTable->UninstallAcpiTable (AcpiTable, mTableKey))) {
      return;
    }
    mTableInstalled = FALSE;
  }
  UINTN Pairs = mPrivate->MpioEnabled ? (mPrivate->MpioCount > mPrivate->Krb5MpioCount
                                           ? (UINTN)(mPrivate->MpioCount - mPrivate->Krb5MpioCount) : 0)
                                      : mPrivate->ValidSinglePathCount;
  if (Pairs == 0) {
    return;
  }
  Pairs = MIN (Pairs, ISCSI_MAX_ATTEMPTS);
  auto *Table = (UINT8 *)AllocateZeroPool (kBufferSize);
  if (Table == nullptr) {
    return;
  }
  CopyMem (Table, "iBFT", 4);
  Put32 (Table + 4, kTableLength);
  Table[8] = 1;
  CopyMem (Table + 10, OemId, sizeof (OemId));
  CopyMem (Table + 16, OemTableId, sizeof (OemTableId));

  TABLE_BUILDER Builder = { Table, kHeaderLength, kTableLength };
  UINT32 Offsets      = (UINT32)(2 * Pairs);
  UINT32 ControlSize  = Offsets > 4 ? 18 + 2 * (Offsets - 4) : 18;
  UINT8 *Control      = Table + kHeaderLength;
  Builder.Reserve (kHeaderLength, ControlSize);
  Control[0] = 1;
  Control[1] = 1;
  Put16 (Control + 2, (UINT16)ControlSize);
  UINT32 Initiator = kHeaderLength + ((ControlSize + 7) & ~7u);
  Builder.Reserve (Initiator, kInitiatorSize);
  Put16 (Control + 8, (UINT16)Initiator);
  UINT8 *I = Table + Initiator;
  I[0] = 2;
  I[1] = 1;
  Put16 (I + 2, kInitiatorSize);
  I[5] = 3;
  Builder.AddHeapItem (mPrivate->InitiatorName, ISCSI_NAME_MAX_SIZE - 1, I + 70);

  // The boot attempt first, then the list in order; a boot attempt that cannot be listed means no
  // pair at all.
  UINT32 Nic   = Initiator + 80;
  UINT8  Index = 0;
  IScsiAttemptConfig *Boot = FindAttempt (mPrivate->BootAttemptIndex);
  if (Boot != nullptr && Listed (Boot)) {
    for (LIST_ENTRY *Entry = &Boot->Link; Index < Pairs;) {
      auto *Attempt = BASE_CR (Entry, IScsiAttemptConfig, Link);
      if (Attempt == Boot ? Index == 0 : Listed (Attempt)) {
        TABLE_BUILDER Saved = Builder;
        if (!AddPair (Builder, Nic, Index, Attempt)) {
          // Left out whole: its bytes are cleared and the heap is given back.
          if (Builder.StructEnd > Nic) {
            ZeroMem (Table + Nic, Builder.StructEnd - Nic);
          }
          ZeroMem (Table + Builder.Heap, Saved.Heap - Builder.Heap);
          Builder = Saved;
          DebugPrintMessage (DEBUG_ERROR, "iSCSI boot table full: %d of the attempts described\n", (UINT32)Index);
          break;
        }
        Put16 (Control + 10 + 4 * Index, (UINT16)Nic);
        Put16 (Control + 12 + 4 * Index, (UINT16)(Nic + 104));
        Index++;
        Nic += 104 + 56;
      }
      // Walk: the boot attempt, then the whole list from its head, skipping the boot attempt.
      Entry = Entry == &Boot->Link ? mPrivate->AttemptList.ForwardLink : Entry->ForwardLink;
      if (Entry == &mPrivate->AttemptList) {
        break;
      }
      if (Entry == &Boot->Link) {
        Entry = Entry->ForwardLink;
        if (Entry == &mPrivate->AttemptList) {
          break;
        }
      }
    }
  }
  UINT8 Sum = 0;
  for (UINT32 Offset = 0; Offset < kTableLength; Offset++) {
    Sum = (UINT8)(Sum + Table[Offset]);
  }
  Table[9] = (UINT8)(0 - Sum);
  UINTN Key = 0;
  if (!EFI_ERROR (AcpiTable->InstallAcpiTable (AcpiTable, Table, kTableLength, &Key))) {
    mTableKey       = Key;
    mTableInstalled = TRUE;
  }
  FreePool (Table);
}
