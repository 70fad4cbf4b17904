// Attempts and their variables: the default slots made at load, the checked reader of
// "Attempt %d", "AttemptOrder" and "InitialAttemptOrder", the configuration read at Start, and
// the lookups over the in-memory NIC and attempt lists.
#include "IScsiConfigNvData.h"

#include <hii/HiiLib.h>
#include <support/DebugLib.h>
#include <support/PrintLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

// Keeps iSCSI attempts in two places, as fixed-layout records in firmware variables and as a list
// in mPrivate, and moves them between the two. IScsiCreateAttempts fills the slots at load;
// IScsiReadConfiguration then brings the attempts named by "AttemptOrder" into memory, runs DHCP
// where it is due and counts the modes. IScsiForgetNic takes a NIC and its attempts out again. The
// counters in mPrivate must follow the list, so whoever adds, removes or changes an attempt has to
// adjust them too.
static_assert (offsetof (IScsiAttemptConfig, Link) == 0);
// Records are stored as raw bytes, so a moved field would change the meaning of everything saved
// before. The 16 bytes in front are the two pointers of Link, so this layout holds for 64-bit
// builds.
static_assert (offsetof (IScsiAttemptConfig, NicIndex) == 16);
static_assert (offsetof (IScsiAttemptConfig, AttemptConfigIndex) == 17);
static_assert (offsetof (IScsiAttemptConfig, DhcpDone) == 18);
static_assert (offsetof (IScsiAttemptConfig, IbftPathValid) == 19);
static_assert (offsetof (IScsiAttemptConfig, PathValid) == 20);
static_assert (offsetof (IScsiAttemptConfig, AutoConfigureStack) == 21);
static_assert (offsetof (IScsiAttemptConfig, TitleStringId) == 22);
static_assert (offsetof (IScsiAttemptConfig, TitleHelpStringId) == 24);
static_assert (offsetof (IScsiAttemptConfig, AttemptName) == 26);
static_assert (offsetof (IScsiAttemptConfig, MacText) == 38);
static_assert (offsetof (IScsiAttemptConfig, PrimaryDns) == 134);
static_assert (offsetof (IScsiAttemptConfig, SecondaryDns) == 150);
static_assert (offsetof (IScsiAttemptConfig, DhcpServer) == 166);
static_assert (offsetof (IScsiAttemptConfig, SessionConfigData) == 182);
// 182 plus the 575 bytes of the session block gives 757, so nothing lies between the two.
static_assert (offsetof (IScsiAttemptConfig, AuthenticationMethod) == 757);
static_assert (offsetof (IScsiAttemptConfig, AuthConfig) == 758);
static_assert (offsetof (IScsiAttemptConfig, AutoConfigureDone) == 1047);
static_assert (offsetof (IScsiAttemptConfig, InUse) == 1048);
// The odd size shows that the record is packed, with no padding at its end. IScsiCheckAttemptBytes
// accepts this size alone.
static_assert (sizeof (IScsiAttemptConfig) == 1049);

// Offsets are given as they fall in the whole record, where the session block starts at 182.
// TargetName, for example, is 42 bytes into its own structure and so at 224.
#define ISCSI_SESSION_AT(Field, Offset) \
  static_assert (182 + offsetof (IScsiSessionConfigData, Field) == (Offset))
ISCSI_SESSION_AT (TargetTcpPort, 182);
ISCSI_SESSION_AT (Enabled, 184);
ISCSI_SESSION_AT (IpAddressType, 185);
ISCSI_SESSION_AT (InitiatorIpAddress, 186);
ISCSI_SESSION_AT (InitiatorNetmask, 202);
ISCSI_SESSION_AT (InitiatorGateway, 206);
ISCSI_SESSION_AT (InitiatorInfoViaDhcp, 222);
ISCSI_SESSION_AT (TargetInfoViaDhcp, 223);
ISCSI_SESSION_AT (TargetName, 224);
ISCSI_SESSION_AT (TargetIpAddress, 448);
ISCSI_SESSION_AT (PrefixLength, 464);
ISCSI_SESSION_AT (Lun, 465);
ISCSI_SESSION_AT (ConnectTimeout, 473);
ISCSI_SESSION_AT (ConnectRetry, 475);
ISCSI_SESSION_AT (Isid, 476);
ISCSI_SESSION_AT (Redirected, 482);
ISCSI_SESSION_AT (PreRedirectTargetPort, 483);
ISCSI_SESSION_AT (PreRedirectTargetIpAddress, 485);
ISCSI_SESSION_AT (TargetIsUrl, 501);
ISCSI_SESSION_AT (TargetUrl, 502);
#undef ISCSI_SESSION_AT
static_assert (sizeof (IScsiSessionConfigData) == 575);

// Counted from the start of the whole record as well. ChapSecret runs from 886 to 903, which is 17
// bytes: 16 characters and the NUL.
#define ISCSI_CHAP_AT(Field, Offset) static_assert (758 + offsetof (IScsiChapAuthConfig, Field) == (Offset))
ISCSI_CHAP_AT (CHAPType, 758);
ISCSI_CHAP_AT (ChapUsername, 759);
ISCSI_CHAP_AT (ChapSecret, 886);
ISCSI_CHAP_AT (ReverseChapUsername, 903);
ISCSI_CHAP_AT (ReverseChapSecret, 1030);
#undef ISCSI_CHAP_AT
static_assert (sizeof (IScsiChapAuthConfig) == 289);

namespace {

constexpr CHAR16 kInitialAttemptOrder[] = u"InitialAttemptOrder";
constexpr CHAR16 kAttemptOrder[]        = u"AttemptOrder";

// Size is in bytes, not characters. The callers' 16 characters hold even "Attempt 255" with its
// NUL.
VOID
AttemptVariableName (UINT8 Index, CHAR16 *Name, UINTN Size)
{
  UnicodeFormatPrint (Name, Size, u"Attempt %d", (UINT32)Index);
}

// TRUE when Field (Size bytes) holds a NUL.
BOOLEAN
Terminated (const CHAR8 *Field, UINTN Size)
{
  // The bounded length equals Size when no NUL was found, so only a smaller result means that the
  // text ends inside the field.
  return AsciiStrnLenS (Field, Size) < Size;
}

const CHAR16 *
ModeText (UINT8 Mode)
{
  static constexpr const CHAR16 *Texts[] = { u"Disabled", u"Enabled", u"Enabled for MPIO" };
  // A mode beyond the table reads as disabled rather than indexing past its end.
  return Mode < ARRAY_SIZE (Texts) ? Texts[Mode] : u"Disabled";
}

const CHAR16 *
IpModeText (UINT8 IpMode)
{
  static constexpr const CHAR16 *Texts[] = { u"IP4", u"IP6", u"Autoconfigure" };
  return IpMode < ARRAY_SIZE (Texts) ? Texts[IpMode] : u"IP4";
}

// A number listed in an order: its position, or -1.
INTN
PositionOf (const UINT8 *Order, UINTN Count, UINT8 Number)
{
  // Only the first Count entries are compared, so the unused rest of the array never matches.
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Order[Index] == Number) {
      return (INTN)Index;
    }
  }
  return -1;
}

// "InitialAttemptOrder" as it is kept: the valid, distinct numbers, at most 8.
VOID
ReadInitialOrder (UINT8 Order[ISCSI_MAX_ATTEMPTS], UINTN *Count)
{
  *Count = 0;
  // A missing variable leaves the count at 0, which the caller takes as no slot being listed yet.
  UINTN  Size = 0;
  UINT8 *Raw  = (UINT8 *)IScsiReadConfigVariable (kInitialAttemptOrder, &Size);
  if (Raw == nullptr) {
    return;
  }
  // The stored bytes 1, 9, 1, 3 come out as 1, 3: the 9 is out of range and the second 1 is a
  // repeat.
  for (UINTN Index = 0; Index < Size && *Count < ISCSI_MAX_ATTEMPTS; Index++) {
    if (Raw[Index] >= 1 && Raw[Index] <= ISCSI_MAX_ATTEMPTS && PositionOf (Order, *Count, Raw[Index]) < 0) {
      Order[(*Count)++] = Raw[Index];
    }
  }
  FreePool (Raw);
}

// The running DHCP of this binding for an attempt, on success with DhcpDone set; the record is
// written back either way.
VOID
RunDhcp (IScsiDriverData *Private, IScsiAttemptConfig *Attempt, BOOLEAN Ipv6)
{
  // The flag is cleared before the run, so a failed DHCP is also what gets recorded. The failure
  // is not passed to the caller; the attempt simply stays without DHCP data.
  Attempt->DhcpDone = FALSE;
  EFI_STATUS Status = Ipv6 ? IScsiRunDhcp6 (Private->Image, Private->Controller, Attempt)
                           : IScsiRunDhcp4 (Private->Image, Private->Controller, Attempt);
  if (!EFI_ERROR (Status)) {
    Attempt->DhcpDone = TRUE;
  }
  EFI_STATUS Written = IScsiWriteAttempt (Attempt);
  if (EFI_ERROR (Written)) {
    DebugPrintMessage (DEBUG_ERROR, "IScsiReadConfiguration: Attempt %d not written back: %r\n",
                       (UINT32)Attempt->AttemptConfigIndex, Written);
  }
}

// Counts an attempt that has just joined the list. MpioEnabled goes with a non-zero MpioCount, and
// Kerberos attempts are counted separately only when they are multipath. A disabled attempt
// changes nothing.
VOID
CountMode (const IScsiAttemptConfig *Attempt)
{
  if (Attempt->SessionConfigData.Enabled == ISCSI_ENABLED_FOR_MPIO) {
    mPrivate->MpioEnabled = TRUE;
    mPrivate->MpioCount++;
    if (Attempt->AuthenticationMethod == ISCSI_AUTH_TYPE_KRB) {
      mPrivate->Krb5MpioCount++;
    }
  } else if (Attempt->SessionConfigData.Enabled == ISCSI_ENABLED) {
    mPrivate->SinglePathCount++;
  }
}

}   // namespace

// ---- Records and variables ---------------------------------------------------------------------

VOID
IScsiDefaultAttempt (UINT8 Index, IScsiAttemptConfig *Attempt)
{
  // Zeroing also leaves the slot disabled and not in use, so IScsiReadConfiguration passes over it
  // until it has been set up.
  ZeroMem (Attempt, sizeof (*Attempt));
  Attempt->AttemptConfigIndex                  = Index;
  Attempt->SessionConfigData.TargetTcpPort     = ISCSI_WELL_KNOWN_PORT;
  Attempt->SessionConfigData.ConnectTimeout    = 1000;
  Attempt->SessionConfigData.ConnectRetry      = 0;
  Attempt->AuthenticationMethod                = ISCSI_AUTH_TYPE_CHAP;
  Attempt->AuthConfig.CHAPType                 = ISCSI_CHAP_UNI;
  AsciiFormatPrint (Attempt->AttemptName, sizeof (Attempt->AttemptName), "Attempt %d", (UINT32)Index);
}

// Decides whether stored bytes can be used as the record for Index. The size comes first because
// the copy needs it, then the number, the texts and the ranges. The first failure is logged with
// its reason and ends the check.
EFI_STATUS
IScsiCheckAttemptBytes (UINT8 Index, const VOID *Data, UINTN Size)
{
  auto Refuse = [Index] (const CHAR8 *Why) {
    DebugPrintMessage (DEBUG_ERROR, "iSCSI: Attempt %d skipped: %a\n", (UINT32)Index, Why);
    return EFI_VOLUME_CORRUPTED;
  };
  // Anything but the exact size is refused before the copy, which would otherwise read past the
  // end of shorter data.
  if (Size != sizeof (IScsiAttemptConfig)) {
    return Refuse ("not a 1049-byte record");
  }
  // The record is packed: read from a copy, never through a reference to the caller's bytes.
  IScsiAttemptConfig Attempt;
  CopyMem (&Attempt, Data, sizeof (Attempt));
  const IScsiSessionConfigData &Session = Attempt.SessionConfigData;
  const IScsiChapAuthConfig    &Chap    = Attempt.AuthConfig;
  // Attempts are looked up by this number, so the content of "Attempt 3" must say 3 or it would
  // stand in for another one.
  if (Attempt.AttemptConfigIndex != Index) {
    return Refuse ("its number is not the one of its name");
  }
  // These texts are used as NUL-terminated strings later on; one without its end would be read on
  // into the next field.
  if (!Terminated (Attempt.AttemptName, sizeof (Attempt.AttemptName)) ||
      !Terminated (Attempt.MacText, sizeof (Attempt.MacText)) ||
      !Terminated (Session.TargetName, sizeof (Session.TargetName)) ||
      !Terminated (Session.TargetUrl, sizeof (Session.TargetUrl)) ||
      !Terminated (Chap.ChapUsername, sizeof (Chap.ChapUsername)) ||
      !Terminated (Chap.ChapSecret, sizeof (Chap.ChapSecret)) ||
      !Terminated (Chap.ReverseChapUsername, sizeof (Chap.ReverseChapUsername)) ||
      !Terminated (Chap.ReverseChapSecret, sizeof (Chap.ReverseChapSecret))) {
    return Refuse ("a text without its NUL");
  }
  // AutoConfigureStack may also be 0, as it is in a default record, besides naming one of the two
  // stacks.
  if (Session.Enabled > ISCSI_ENABLED_FOR_MPIO || Session.IpAddressType > IP_MODE_AUTOCONFIG ||
      Attempt.AuthenticationMethod > ISCSI_AUTH_TYPE_KRB || Chap.CHAPType > ISCSI_CHAP_MUTUAL ||
      (Attempt.AutoConfigureStack != 0 && Attempt.AutoConfigureStack != IP_MODE_AUTOCONFIG_IP4 &&
       Attempt.AutoConfigureStack != IP_MODE_AUTOCONFIG_IP6)) {
    return Refuse ("a mode out of its range");
  }
  return EFI_SUCCESS;
}

// Returns the checked record in pool memory, which the caller frees or puts into the list. On
// failure *Attempt is left as it was. Apart from lack of memory, a read error counts as not found,
// while a record that fails the check reports its own status.
EFI_STATUS
IScsiReadAttempt (UINT8 Index, IScsiAttemptConfig **Attempt)
{
  CHAR16 Name[16];
  AttemptVariableName (Index, Name, sizeof (Name));
  VOID  *Data = nullptr;
  UINTN  Size = 0;
  EFI_STATUS Status = EfiLibGetVariableAlloc (Name, &gEfiIScsiInitiatorNameProtocolGuid, &Data, &Size);
  if (EFI_ERROR (Status)) {
    return Status == EFI_OUT_OF_RESOURCES ? Status : EFI_NOT_FOUND;
  }
  Status = IScsiCheckAttemptBytes (Index, Data, Size);
  if (EFI_ERROR (Status)) {
    FreePool (Data);
    return Status;
  }
  // The variable's buffer itself becomes the record, which the size check above makes possible.
  IScsiAttemptConfig *Record = (IScsiAttemptConfig *)Data;
  // The stored link holds pointers from the time of writing, which mean nothing now.
  InitializeListHead (&Record->Link);
  // String ids of an earlier boot name nothing of this one's package list.
  Record->TitleStringId     = 0;
  Record->TitleHelpStringId = 0;
  *Attempt = Record;
  return EFI_SUCCESS;
}

// Saves the whole structure, including Link and the string ids, which IScsiReadAttempt resets when
// it loads them. The name follows from the record's own number, so a record with number 3 goes to
// "Attempt 3".
EFI_STATUS
IScsiWriteAttempt (const IScsiAttemptConfig *Attempt)
{
  CHAR16 Name[16];
  AttemptVariableName (Attempt->AttemptConfigIndex, Name, sizeof (Name));
  return gRT->SetVariable (Name, &gEfiIScsiInitiatorNameProtocolGuid, ISCSI_VARIABLE_ATTRIBUTES,
                           sizeof (IScsiAttemptConfig), (VOID *)Attempt);
}

// Reads under the form set's GUID, where the two order variables live; the attempt records are
// kept under the initiator name GUID. The caller frees the result. On any failure it is null and
// the size is 0.
VOID *
IScsiReadConfigVariable (const CHAR16 *Name, UINTN *Size)
{
  VOID      *Data   = nullptr;
  EFI_STATUS Status = EfiLibGetVariableAlloc (Name, &gIScsiConfigFormSetGuid, &Data, Size);
  if (EFI_ERROR (Status)) {
    *Size = 0;
    return nullptr;
  }
  return Data;
}

// Gives the usable numbers in their stored order and logs each entry it leaves out. The bytes 2,
// 2, 0, 5 become 2, 5 with a count of 2, and the rest of Order is zero.
VOID
IScsiReadAttemptOrder (UINT8 Order[ISCSI_MAX_ATTEMPTS], UINTN *Count)
{
  *Count = 0;
  ZeroMem (Order, ISCSI_MAX_ATTEMPTS);
  UINTN  Size = 0;
  UINT8 *Raw  = (UINT8 *)IScsiReadConfigVariable (kAttemptOrder, &Size);
  if (Raw == nullptr) {
    return;
  }
  for (UINTN Index = 0; Index < Size; Index++) {
    UINT8 Number = Raw[Index];
    // A full list does not end the loop, so every surplus entry is still logged.
    if (*Count == ISCSI_MAX_ATTEMPTS || Number == 0 || Number > ISCSI_MAX_ATTEMPTS ||
        PositionOf (Order, *Count, Number) >= 0) {
      DebugPrintMessage (DEBUG_ERROR, "iSCSI: AttemptOrder entry %d (%d) left out\n", (UINT32)Index, (UINT32)Number);
      continue;
    }
    Order[(*Count)++] = Number;
  }
  FreePool (Raw);
}

// Each number takes one byte, so Count is also the size. A count of 0 writes no data, which for
// SetVariable means deleting the variable.
EFI_STATUS
IScsiWriteAttemptOrder (const UINT8 *Order, UINTN Count)
{
  return gRT->SetVariable ((CHAR16 *)kAttemptOrder, &gIScsiConfigFormSetGuid, ISCSI_VARIABLE_ATTRIBUTES, Count,
                           Count == 0 ? nullptr : (VOID *)Order);
}

VOID
IScsiNicMacText (const IScsiNicInfo *Nic, CHAR8 *Text, UINTN TextSize)
{
  CHAR16 Wide[ISCSI_MAC_TEXT_SIZE];
  // The text is set empty first, so a failed conversion leaves a valid empty string.
  Text[0] = '\0';
  if (EFI_ERROR (IScsiMacToText (&Nic->MacAddress, Nic->HwAddressSize, Nic->VlanId, Wide, sizeof (Wide)))) {
    return;
  }
  UnicodeStrToAsciiStrS (Wide, Text, TextSize);
}

// Builds the help line shown for an attempt and stores it in the form's package list. FALSE means
// only that the string could not be stored; without a form there is nothing to do and the result
// is TRUE.
BOOLEAN
IScsiStoreAttemptHelp (IScsiAttemptConfig *Attempt, const IScsiNicInfo *Nic, UINT8 Mode, UINT8 IpMode)
{
  if (mCallbackInfo == nullptr || mCallbackInfo->HiiHandle == nullptr) {
    return TRUE;   // no form to show it on
  }
  CHAR16 Mac[ISCSI_MAC_TEXT_SIZE];
  AsciiStrToUnicodeStrS (Attempt->MacText, Mac, ARRAY_SIZE (Mac));
  CHAR16 Help[ISCSI_PORT_STRING_SIZE];
  UnicodeFormatPrint (Help, sizeof (Help), u"MAC: %s, PFA: Bus %d | Dev %d | Func %d, iSCSI mode: %s, IP version: %s",
                      Mac, (UINT32)Nic->Bus, (UINT32)Nic->Device, (UINT32)Nic->Function, ModeText (Mode),
                      IpModeText (IpMode));
  // An attempt that already has a help string keeps its id and gets new text; otherwise the id
  // derived from its number is used.
  EFI_STRING_ID Id = HiiStoreString (mCallbackInfo->HiiHandle,
                                     Attempt->TitleHelpStringId != 0 ? Attempt->TitleHelpStringId
                                                                     : IScsiAttemptStringId (Attempt->AttemptConfigIndex, TRUE),
                                     Help);
  if (Id == 0) {
    return FALSE;
  }
  Attempt->TitleHelpStringId = Id;
  return TRUE;
}

// Moves one attempt from its old mode's counter to the new one's. Going from multipath to single
// path with MpioCount 1 leaves 0, clears MpioEnabled and adds 1 to SinglePathCount. Disabled has
// no counter, so that side changes nothing.
EFI_STATUS
IScsiMoveModeCounters (UINT8 OldMode, UINT8 NewMode)
{
  if (OldMode == NewMode) {
    return EFI_SUCCESS;
  }
  // Checked before anything changes, so a refused move leaves all counters as they were and none
  // drops below zero.
  if ((OldMode == ISCSI_ENABLED && mPrivate->SinglePathCount == 0) ||
      (OldMode == ISCSI_ENABLED_FOR_MPIO && mPrivate->MpioCount == 0)) {
    return EFI_ABORTED;
  }
  if (OldMode == ISCSI_ENABLED) {
    mPrivate->SinglePathCount--;
  } else if (OldMode == ISCSI_ENABLED_FOR_MPIO) {
    if (--mPrivate->MpioCount == 0) {
      mPrivate->MpioEnabled = FALSE;
    }
  }
  if (NewMode == ISCSI_ENABLED) {
    mPrivate->SinglePathCount++;
  } else if (NewMode == ISCSI_ENABLED_FOR_MPIO) {
    mPrivate->MpioEnabled = TRUE;
    mPrivate->MpioCount++;
  }
  return EFI_SUCCESS;
}

// ---- Load and Start ----------------------------------------------------------------------------

// Completes the slots 1..Count: a slot missing from "InitialAttemptOrder" (none at first load,
// some after a load that failed half-way) gets its default record first, then its number; a slot
// already listed is never reset, and a record already there and sound is kept.
EFI_STATUS
IScsiCreateAttempts (UINTN Count)
{
  UINT8 Order[ISCSI_MAX_ATTEMPTS] = {};
  UINTN Listed = 0;
  ReadInitialOrder (Order, &Listed);
  // Count is capped at ISCSI_MAX_ATTEMPTS, which keeps Order within bounds and the 8-bit counter
  // from wrapping.
  for (UINT8 Number = 1; Number <= Count && Number <= ISCSI_MAX_ATTEMPTS; Number++) {
    if (PositionOf (Order, Listed, Number) >= 0) {
      continue;
    }
    IScsiAttemptConfig *Existing = nullptr;
    // The record is read just to learn whether it is sound, so the copy is freed at once.
    if (!EFI_ERROR (IScsiReadAttempt (Number, &Existing))) {
      FreePool (Existing);
    } else {
      IScsiAttemptConfig Default;
      IScsiDefaultAttempt (Number, &Default);
      EFI_STATUS Status = IScsiWriteAttempt (&Default);
      if (EFI_ERROR (Status)) {
        DebugPrintMessage (DEBUG_ERROR, "%a: Failed to set variable (mPrivate->PortString) with Guid (%g): %r\n",
                           "IScsiCreateAttempts", &gEfiIScsiInitiatorNameProtocolGuid, Status);
        return Status;
      }
    }
    Order[Listed++] = Number;
    // The order is saved after each slot, and only once its record exists. If slot 3 fails, the
    // variable still lists 1 and 2, and the next load goes on with 3.
    EFI_STATUS Status = gRT->SetVariable ((CHAR16 *)kInitialAttemptOrder, &gIScsiConfigFormSetGuid,
                                          ISCSI_VARIABLE_ATTRIBUTES, Listed, Order);
    if (EFI_ERROR (Status)) {
      DebugPrintMessage (DEBUG_ERROR, "%a: Failed to set 'InitialAttemptOrder' with Guid (%g): %r\n",
                         "IScsiCreateAttempts", &gIScsiConfigFormSetGuid, Status);
      return Status;
    }
  }
  return EFI_SUCCESS;
}

// Loads the ordered attempts that belong to the selected NIC, and for attempts already in the list
// runs DHCP again where this IP version still can. It succeeds if a multipath or single-path
// attempt is enabled in the list, and otherwise reports not found so that the caller has nothing
// to start.
EFI_STATUS
IScsiReadConfiguration (IScsiDriverData *Private)
{
  UINT8 Order[ISCSI_MAX_ATTEMPTS];
  UINTN Count = 0;
  IScsiReadAttemptOrder (Order, &Count);
  if (Count == 0) {
    return EFI_NOT_FOUND;
  }
  UINTN      NameSize = ISCSI_NAME_MAX_SIZE;
  EFI_STATUS Status   = gIScsiInitiatorName.Get ((EFI_ISCSI_INITIATOR_NAME_PROTOCOL *)&gIScsiInitiatorName, &NameSize,
                                                 mPrivate->InitiatorName);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // The last byte is forced to NUL so that the length can be measured; the stored length counts
  // the NUL as well.
  mPrivate->InitiatorName[ISCSI_NAME_MAX_SIZE - 1] = '\0';
  mPrivate->InitiatorNameLength = AsciiStrLen (mPrivate->InitiatorName) + 1;

  BOOLEAN Ipv6     = mPrivate->Ipv6Instance;
  // The driver runs as an IPv4 and an IPv6 instance, and each may run DHCP only for its own stack.
  UINT8   OwnStack = Ipv6 ? IP_MODE_AUTOCONFIG_IP6 : IP_MODE_AUTOCONFIG_IP4;
  for (UINTN Index = 0; Index < Count; Index++) {
    IScsiAttemptConfig *Attempt = IScsiFindAttempt (Order[Index]);
    if (Attempt == nullptr) {
      IScsiNicInfo *Nic = IScsiFindNic (mPrivate->SelectedNic);
      ASSERT_RETURN (Nic != nullptr, EFI_NOT_FOUND);
      CHAR8 MacText[ISCSI_MAC_TEXT_SIZE];
      IScsiNicMacText (Nic, MacText, sizeof (MacText));
      // A missing or refused record costs only that attempt; the others are still read.
      if (EFI_ERROR (IScsiReadAttempt (Order[Index], &Attempt))) {
        continue;
      }
      // An attempt is tied to its NIC by the MAC text, which also takes in the VLAN id. One that
      // is not in use or belongs to another NIC is left alone.
      if (!Attempt->InUse || AsciiStrCmp (Attempt->MacText, MacText) != 0) {
        FreePool (Attempt);
        continue;
      }
      IScsiSessionConfigData &Session = Attempt->SessionConfigData;
      // These fields describe the running system and not the saved settings, so the values stored
      // earlier are replaced.
      Attempt->NicIndex      = Nic->NicIndex;
      Attempt->DhcpDone      = FALSE;
      Attempt->PathValid     = FALSE;
      Attempt->IbftPathValid = mPrivate->MpioEnabled;
      // Autoconfiguration takes both initiator and target data from DHCP and begins with the stack
      // of this instance.
      if (Session.IpAddressType == IP_MODE_AUTOCONFIG) {
        Session.InitiatorInfoViaDhcp = TRUE;
        Session.TargetInfoViaDhcp    = TRUE;
        Attempt->AutoConfigureDone   = FALSE;
        Attempt->AutoConfigureStack  = OwnStack;
      }
      if (Session.Enabled != ISCSI_DISABLED && Session.InitiatorInfoViaDhcp) {
        // An attempt fixed to IPv4 does not run DHCP under the IPv6 instance, but it still joins
        // the list. When the IPv4 instance comes along, it finds the attempt there and handles it
        // in the second half of the loop. An autoconfigured attempt matches here, since its stack
        // was set just above.
        BOOLEAN Matches = Ipv6 ? (Session.IpAddressType == IP_MODE_IP6 ||
                                  (Session.IpAddressType == IP_MODE_AUTOCONFIG && Attempt->AutoConfigureStack == IP_MODE_AUTOCONFIG_IP6))
                               : (Session.IpAddressType == IP_MODE_IP4 ||
                                  (Session.IpAddressType == IP_MODE_AUTOCONFIG && Attempt->AutoConfigureStack == IP_MODE_AUTOCONFIG_IP4));
        if (Matches) {
          RunDhcp (Private, Attempt, Ipv6);
        }
      }
      if (!IScsiStoreAttemptHelp (Attempt, Nic, Session.Enabled, Session.IpAddressType)) {
        // The record is not in the list yet, so it has to be freed here or it would be lost.
        FreePool (Attempt);
        return EFI_OUT_OF_RESOURCES;
      }
      // Joining the list, the attempt count and the mode counters belong together; IScsiForgetNic
      // takes back all three.
      InsertTailList (&mPrivate->AttemptList, &Attempt->Link);
      mPrivate->AttemptCount++;
      CountMode (Attempt);
      continue;
    }

    // From here on the attempt was already in the list, so its counters are not touched again.
    IScsiSessionConfigData &Session = Attempt->SessionConfigData;
    if (Session.Enabled == ISCSI_DISABLED) {
      continue;
    }
    // The address type is fixed, or autoconfiguration has finished. DHCP is repeated only for the
    // selected NIC, and only while the attempt has no valid path and its type is the one this
    // instance serves.
    if (Session.IpAddressType != IP_MODE_AUTOCONFIG || Attempt->AutoConfigureDone) {
      if (Session.InitiatorInfoViaDhcp && !Attempt->PathValid && Attempt->NicIndex == mPrivate->SelectedNic) {
        UINT8 Wanted = Ipv6 ? IP_MODE_IP6 : IP_MODE_IP4;
        Attempt->DhcpDone = FALSE;
        if (Session.IpAddressType == Wanted) {
          RunDhcp (Private, Attempt, Ipv6);
        }
      }
    } else if (Attempt->AutoConfigureStack != OwnStack) {
      // Autoconfiguration has not finished with the other stack, so this one gets its turn. After
      // a try over IPv4, the IPv6 instance switches the attempt to IPv6 and runs DHCP again. If
      // the stack is already this one, nothing is repeated.
      Attempt->AutoConfigureStack  = OwnStack;
      Session.InitiatorInfoViaDhcp = TRUE;
      Session.TargetInfoViaDhcp    = TRUE;
      RunDhcp (Private, Attempt, Ipv6);
    }
  }

  // The list follows "AttemptOrder".
  for (UINTN Index = 0; Index < Count; Index++) {
    IScsiAttemptConfig *Attempt = IScsiFindAttempt (Order[Index]);
    if (Attempt != nullptr) {
      // Each attempt found moves to the tail in turn. With a list of 3, 1 and the order 1, 3,
      // moving 1 changes nothing and moving 3 then gives 1, 3. Attempts not named in the order end
      // up in front.
      RemoveEntryList (&Attempt->Link);
      InsertTailList (&mPrivate->AttemptList, &Attempt->Link);
    }
  }
  if (mCallbackInfo != nullptr) {
    IScsiRefreshAttemptEntries ();
  }
  // Multipath comes first: with it enabled, the single-path counters do not matter for the result.
  if (mPrivate->MpioEnabled) {
    return EFI_SUCCESS;
  }
  if (mPrivate->SinglePathCount != 0) {
    mPrivate->ValidSinglePathCount = mPrivate->SinglePathCount;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

// Returns the record in the list and not a copy, so the pointer is good only until the attempt is
// removed, as IScsiForgetNic does. The result is null if there is no such number or mPrivate is
// not set up.
IScsiAttemptConfig *
IScsiFindAttempt (UINT8 AttemptConfigIndex)
{
  if (mPrivate == nullptr) {
    return nullptr;
  }
  for (LIST_ENTRY *Link = GetFirstNode (&mPrivate->AttemptList); !IsNull (&mPrivate->AttemptList, Link);
       Link = GetNextNode (&mPrivate->AttemptList, Link)) {
    IScsiAttemptConfig *Attempt = BASE_CR (Link, IScsiAttemptConfig, Link);
    if (Attempt->AttemptConfigIndex == AttemptConfigIndex) {
      return Attempt;
    }
  }
  return nullptr;
}

// Like IScsiFindAttempt, this returns the list's own entry, or null.
IScsiNicInfo *
IScsiFindNic (UINT8 NicIndex)
{
  if (mPrivate == nullptr) {
    return nullptr;
  }
  for (LIST_ENTRY *Link = GetFirstNode (&mPrivate->NicList); !IsNull (&mPrivate->NicList, Link);
       Link = GetNextNode (&mPrivate->NicList, Link)) {
    IScsiNicInfo *Nic = BASE_CR (Link, IScsiNicInfo, Link);
    if (Nic->NicIndex == NicIndex) {
      return Nic;
    }
  }
  return nullptr;
}

// Drops the NIC behind Controller, frees its attempts and takes them out of the counters. The
// saved variables stay, so the attempts can be loaded again later.
EFI_STATUS
IScsiForgetNic (EFI_HANDLE Controller)
{
  EFI_MAC_ADDRESS Mac  = {};
  UINTN           Size = 0;
  EFI_STATUS Status = NetLibReadMacAddress (Controller, &Mac, &Size);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  UINT16        VlanId = NetLibFindVlanId (Controller);
  IScsiNicInfo *Found  = nullptr;
  for (LIST_ENTRY *Link = GetFirstNode (&mPrivate->NicList); !IsNull (&mPrivate->NicList, Link);
       Link = GetNextNode (&mPrivate->NicList, Link)) {
    IScsiNicInfo *Nic = BASE_CR (Link, IScsiNicInfo, Link);
    // Address, its length and the VLAN id must all agree, so two VLANs on one card remain separate
    // NICs.
    if (Nic->HwAddressSize == Size && CompareMem (&Nic->MacAddress, &Mac, Size) == 0 && Nic->VlanId == VlanId) {
      Found = Nic;
      break;
    }
  }
  if (Found == nullptr) {
    return EFI_NOT_FOUND;
  }
  // The index is saved before the NIC is freed, because the loop over the attempts still needs it.
  UINT8 NicIndex        = Found->NicIndex;
  mPrivate->SelectedNic = NicIndex;
  RemoveEntryList (&Found->Link);
  FreePool (Found);
  mPrivate->NicCount--;

  for (LIST_ENTRY *Link = GetFirstNode (&mPrivate->AttemptList); !IsNull (&mPrivate->AttemptList, Link);) {
    IScsiAttemptConfig *Attempt = BASE_CR (Link, IScsiAttemptConfig, Link);
    // The next link is taken before the attempt is removed and freed, after which its own link can
    // no longer be followed.
    Link = GetNextNode (&mPrivate->AttemptList, Link);
    if (Attempt->NicIndex != NicIndex) {
      continue;
    }
    RemoveEntryList (&Attempt->Link);
    mPrivate->AttemptCount--;
    if (Attempt->SessionConfigData.Enabled == ISCSI_ENABLED_FOR_MPIO) {
      // Each counter is tested before it is lowered, so none wraps below zero. The multipath flag
      // goes off with the last multipath attempt.
      if (mPrivate->MpioCount > 0 && --mPrivate->MpioCount == 0) {
        mPrivate->MpioEnabled = FALSE;
      }
      if (Attempt->AuthenticationMethod == ISCSI_AUTH_TYPE_KRB && mPrivate->Krb5MpioCount > 0) {
        mPrivate->Krb5MpioCount--;
      }
    } else if (Attempt->SessionConfigData.Enabled == ISCSI_ENABLED) {
      if (mPrivate->SinglePathCount > 0) {
        mPrivate->SinglePathCount--;
      }
      if (mPrivate->ValidSinglePathCount > 0) {
        mPrivate->ValidSinglePathCount--;
      }
    }
    if (mCallbackInfo != nullptr && mCallbackInfo->Current == Attempt) {
      // The form may be showing this very attempt, so its pointer is cleared before the record is
      // freed.
      mCallbackInfo->Current = nullptr;
    }
    FreePool (Attempt);
  }
  return EFI_SUCCESS;
}
