// Configuration access of the form set: ExtractConfig gives the storage (never a CHAP secret),
// RouteConfig takes one back, and a keyword write reaches its attempt by the offset of its
// first element. A refused write changes neither the variable nor the driver's memory.
#include "IScsiConfigNvData.h"

#include <hii/HiiConfigLib.h>
#include <hii/HiiLib.h>
#include <support/DebugLib.h>
#include <support/NetworkLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

HII_BIND_VARSTORE (gIScsiConfigFormSetGuid, kIScsiVarstoreName);

// Byte offsets into the storage layouts. The OFFSET element of a configuration string counts in
// the same unit, so a parsed offset can be compared with these directly, and the layout of the two
// structures decides how a write is routed.
#define NV_OFFSET(Field) ((UINTN)offsetof (ISCSI_CONFIG_IFR_NVDATA, Field))
#define KW_OFFSET(Field) ((UINTN)offsetof (ISCSI_KEYWORD_TEXTS, Field))

UINT32
HostOrder (const EFI_IPv4_ADDRESS &Address)
{
  return (UINT32)Address.Addr[0] << 24 | (UINT32)Address.Addr[1] << 16 | (UINT32)Address.Addr[2] << 8 | Address.Addr[3];
}

// Shows the reason to the user and hands back the status, so a check can end its caller with a
// single return. Nothing is undone here, so callers refuse before anything has been stored.
EFI_STATUS
Refuse (const CHAR16 *Text)
{
  IScsiPopup (Text);
  return EFI_INVALID_PARAMETER;
}

// A keyword text field copied with a NUL (the field may be full).
template <UINTN Chars>
VOID
FieldCopy (const CHAR16 (&Field)[Chars], CHAR16 (&Text)[Chars + 1])
{
  ZeroMem (Text, sizeof (Text));
  CopyMem (Text, Field, StrnLenS (Field, Chars) * sizeof (CHAR16));
}

// Only the status of Get matters and the name read is dropped. Any failure counts as not set.
BOOLEAN
InitiatorNameSet ()
{
  CHAR8 Name[ISCSI_NAME_MAX_SIZE];
  UINTN Size = sizeof (Name);
  return !EFI_ERROR (gIScsiInitiatorName.Get ((EFI_ISCSI_INITIATOR_NAME_PROTOCOL *)&gIScsiInitiatorName, &Size, Name));
}

// "iSCSIAddAttempts": every listed slot is checked before any is taken.
EFI_STATUS
AddAttempts (ISCSI_CONFIG_IFR_NVDATA *Data)
{
  CHAR16 Text[ISCSI_KEYWORD_TEXT_CHARS + 1];
  FieldCopy (Data->AddKeyword, Text);
  UINT8 Numbers[ISCSI_MAX_ATTEMPTS];
  UINTN Count = 0;
  if (EFI_ERROR (IScsiParseAttemptList (Text, Numbers, &Count, TRUE))) {
    return Refuse (u"Error: The add attempt list is invalid");
  }
  // The parser clears the unused tail of Numbers, so the whole array can be copied and the entries
  // past Count are zero.
  CopyMem (Data->AddAttemptList, Numbers, sizeof (Numbers));
  IScsiNicInfo *Nic = IScsiFindNic (mPrivate->SelectedNic);
  if (Nic == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINT8 Order[ISCSI_MAX_ATTEMPTS + ISCSI_MAX_ATTEMPTS];
  UINTN Listed = 0;
  IScsiReadAttemptOrder (Order, &Listed);
  // Checked before any slot is read or written. It also bounds the later appends to Order, which
  // can then never pass ISCSI_MAX_ATTEMPTS entries.
  if (Listed + Count > ISCSI_MAX_ATTEMPTS) {
    return EFI_INVALID_PARAMETER;
  }
  IScsiAttemptConfig *Slots[ISCSI_MAX_ATTEMPTS] = {};
  // Slots owns every record read below until the record joins the attempt list. A null entry was
  // either never read or already handed over, so each exit frees exactly the records that were not
  // added.
  SCOPE_GUARD FreeSlots ([&Slots, Count] {
    for (UINTN Index = 0; Index < Count; Index++) {
      if (Slots[Index] != nullptr) {
        FreePool (Slots[Index]);
      }
    }
  });
  // A full pass over the slots before the first write: if the second of three numbers turns out to
  // be in use, the first has not been touched either.
  for (UINTN Index = 0; Index < Count; Index++) {
    if (EFI_ERROR (IScsiReadAttempt (Numbers[Index], &Slots[Index])) || Slots[Index]->InUse) {
      return EFI_INVALID_PARAMETER;
    }
  }
  EFI_STATUS Status = EFI_SUCCESS;
  for (UINTN Index = 0; Index < Count; Index++) {
    IScsiAttemptConfig *Attempt = Slots[Index];
    Attempt->InUse    = TRUE;
    Attempt->NicIndex = Nic->NicIndex;
    IScsiNicMacText (Nic, Attempt->MacText, sizeof (Attempt->MacText));
    CopyMem (Attempt->SessionConfigData.Isid, Nic->MacAddress.Addr, 6);
    // The session identifier is seeded with the first six bytes of the MAC address. The top two
    // bits of an ISID give its format, and clearing them selects the OUI form: a first byte of
    // 0xD2 becomes 0x12.
    Attempt->SessionConfigData.Isid[0] &= 0x3F;
    if (!IScsiStoreAttemptHelp (Attempt, Nic, ISCSI_DISABLED, IP_MODE_IP4)) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    // The record is stored before the order that names it, so a failure between the two writes
    // cannot leave the stored order pointing at a slot that was never filled.
    Status = IScsiWriteAttempt (Attempt);
    if (EFI_ERROR (Status)) {
      break;
    }
    Order[Listed++] = Attempt->AttemptConfigIndex;
    Status          = IScsiWriteAttemptOrder (Order, Listed);
    if (EFI_ERROR (Status)) {
      // The record is already stored as in use but the order does not list it. Writing the
      // defaults back frees the slot again, so that a later add can take it.
      IScsiAttemptConfig Default;
      IScsiDefaultAttempt (Attempt->AttemptConfigIndex, &Default);
      IScsiWriteAttempt (&Default);
      break;
    }
    // From here the list owns the record, and clearing the slot keeps the guard from freeing it.
    // This happens only after both writes succeeded. Attempts added by earlier rounds stay added
    // when a later round fails.
    InsertTailList (&mPrivate->AttemptList, &Attempt->Link);
    mPrivate->AttemptCount++;
    Slots[Index] = nullptr;
  }
  // Also reached after a failure part way, since the list may have grown by then.
  IScsiRefreshAttemptEntries ();
  return Status;
}

// Turns attempt numbers into the marks IScsiDeleteMarkedAttempts takes. A mark belongs to a
// position in the attempt list, not to a number: with the list holding 3, 1, 2, the text
// "attempt:1" marks element 1, the second one.
EFI_STATUS
DeleteAttempts (ISCSI_CONFIG_IFR_NVDATA *Data)
{
  CHAR16 Text[ISCSI_KEYWORD_TEXT_CHARS + 1];
  FieldCopy (Data->DeleteKeyword, Text);
  UINT8 Numbers[ISCSI_MAX_ATTEMPTS];
  UINTN Count = 0;
  if (EFI_ERROR (IScsiParseAttemptList (Text, Numbers, &Count, FALSE))) {
    return Refuse (u"Error: The delete attempt list is invalid");
  }
  // Marks that came in with the configuration string are dropped, so only attempts named in the
  // keyword text can be deleted.
  ZeroMem (Data->DeleteAttemptList, sizeof (Data->DeleteAttemptList));
  UINTN Position = 0;
  for (LIST_ENTRY *Link = GetFirstNode (&mPrivate->AttemptList);
       !IsNull (&mPrivate->AttemptList, Link) && Position < ISCSI_MAX_ATTEMPTS;
       Link = GetNextNode (&mPrivate->AttemptList, Link), Position++) {
    const IScsiAttemptConfig *Attempt = BASE_CR (Link, IScsiAttemptConfig, Link);
    for (UINTN Index = 0; Index < Count; Index++) {
      if (Numbers[Index] == Attempt->AttemptConfigIndex) {
        Data->DeleteAttemptList[Position] = 1;
      }
    }
  }
  EFI_STATUS Status = IScsiDeleteMarkedAttempts (Data);
  IScsiRefreshAttemptEntries ();
  return Status;
}

// Hands the parsed numbers to IScsiApplyAttemptOrder through DynamicOrderedList. The list may be
// shorter than the set of attempts, in which case the remaining entries are zero. The entries are
// refreshed only when the new order was taken.
EFI_STATUS
OrderAttempts (ISCSI_CONFIG_IFR_NVDATA *Data)
{
  CHAR16 Text[ISCSI_KEYWORD_TEXT_CHARS + 1];
  FieldCopy (Data->OrderKeyword, Text);
  UINT8 Numbers[ISCSI_MAX_ATTEMPTS];
  UINTN Count = 0;
  if (EFI_ERROR (IScsiParseAttemptList (Text, Numbers, &Count, FALSE))) {
    return Refuse (u"Error: The new attempt order list is invalid");
  }
  CopyMem (Data->DynamicOrderedList, Numbers, sizeof (Numbers));
  EFI_STATUS Status = IScsiApplyAttemptOrder (Data);
  if (!EFI_ERROR (Status)) {
    IScsiRefreshAttemptEntries ();
  }
  return Status;
}

// Sets the NIC that a later AddAttempts will use. The choice is kept in mPrivate, so the MAC
// keyword has to be written before the add keyword, in a write of its own, because RouteKeyword
// acts on one list keyword per call.
EFI_STATUS
SelectNic (ISCSI_CONFIG_IFR_NVDATA *Data)
{
  CHAR16 Text[ISCSI_KEYWORD_TEXT_CHARS + 1];
  FieldCopy (Data->MacKeyword, Text);
  for (LIST_ENTRY *Link = GetFirstNode (&mPrivate->NicList); !IsNull (&mPrivate->NicList, Link);
       Link = GetNextNode (&mPrivate->NicList, Link)) {
    const IScsiNicInfo *Nic = BASE_CR (Link, IScsiNicInfo, Link);
    CHAR16 Mac[ISCSI_MAC_TEXT_SIZE];
    // The address is compared as text, so the keyword must match the form IScsiMacToText produces
    // exactly, letter case included. The VLAN id takes part in that text.
    if (!EFI_ERROR (IScsiMacToText (&Nic->MacAddress, Nic->HwAddressSize, Nic->VlanId, Mac, sizeof (Mac))) &&
        StrCmp (Mac, Text) == 0) {
      // Index 0 is not accepted as a selection, and the search ends here without trying further
      // NICs.
      if (Nic->NicIndex == 0) {
        return EFI_NOT_FOUND;
      }
      mPrivate->SelectedNic = Nic->NicIndex;
      IScsiRefreshAttemptEntries ();
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// One keyword of one attempt, on Work (a copy of the attempt).
EFI_STATUS
ApplyAttemptKeyword (UINTN Offset, UINTN Slot, ISCSI_CONFIG_IFR_NVDATA *Data, IScsiAttemptConfig *Work,
                     const IScsiAttemptConfig *Attempt, UINT8 *NewMode)
{
  IScsiSessionConfigData &Session = Work->SessionConfigData;
  IScsiChapAuthConfig    &Chap    = Work->AuthConfig;
  // Both flags describe the attempt as it was before this keyword. The empty-name and
  // secret-length checks below apply only while it is enabled, so a disabled attempt can be filled
  // in step by step.
  BOOLEAN Enabled    = Session.Enabled != ISCSI_DISABLED;
  BOOLEAN StaticIp   = Session.IpAddressType < IP_MODE_AUTOCONFIG;
  const CHAR16 *kIpModeOrDhcp    = u"Invalid Configuration, Check value of IpMode or Enable DHCP!";
  const CHAR16 *kIpModeOrTarget  = u"Invalid Configuration, Check value of IpMode or Target Via DHCP!";

  // Each test names the start of the next field, so a block serves the offsets from the previous
  // bound up to its own. The tests must follow the field order of ISCSI_CONFIG_IFR_NVDATA, and a
  // new per-attempt keyword needs both a place here and a row in AttemptOfOffset.
  if (Offset < NV_OFFSET (KeywordMode)) {
    return EFI_SUCCESS;   // names: read-only
  }
  if (Offset < NV_OFFSET (KeywordIpMode)) {
    UINT8 Mode = Data->KeywordMode[Slot];
    if (Mode > ISCSI_ENABLED_FOR_MPIO) {
      return EFI_INVALID_PARAMETER;
    }
    if (Mode != ISCSI_DISABLED) {
      // Another attempt on the same NIC in this mode only brings up a warning; the new mode is
      // still taken.
      if (IScsiAttemptConfig *Other = IScsiFindSameNicAttempt (Attempt, Mode)) {
        IScsiWarnSameNic (Attempt, Other, FALSE);
      }
    }
    *NewMode        = Mode;
    Session.Enabled = Mode;
    return EFI_SUCCESS;
  }
  if (Offset < NV_OFFSET (KeywordConnectRetry)) {
    UINT8 Mode = Data->KeywordIpMode[Slot];
    if (Mode > IP_MODE_AUTOCONFIG) {
      return EFI_INVALID_PARAMETER;
    }
    Session.IpAddressType = Mode;
    if (Mode < IP_MODE_AUTOCONFIG) {
      Work->AutoConfigureStack = 0;
    }
    return EFI_SUCCESS;
  }
  if (Offset < NV_OFFSET (KeywordConnectTimeout)) {
    if (Data->KeywordConnectRetry[Slot] > 16) {
      return Refuse (u"The minimum value is 0 and the maximum is 16. 0 means no retry.");
    }
    Session.ConnectRetry = Data->KeywordConnectRetry[Slot];
    return EFI_SUCCESS;
  }
  if (Offset < NV_OFFSET (KeywordInitiatorViaDhcp)) {
    UINT16 Timeout = Data->KeywordConnectTimeout[Slot];
    if (Timeout < 100 || Timeout > 20000) {
      return Refuse (u"The minimum value is 100 milliseconds and the maximum is 20 seconds.");
    }
    Session.ConnectTimeout = Timeout;
    return EFI_SUCCESS;
  }
  if (Offset < NV_OFFSET (KeywordTargetViaDhcp)) {
    if (Data->KeywordInitiatorViaDhcp[Slot] > 1) {
      return EFI_INVALID_PARAMETER;
    }
    Session.InitiatorInfoViaDhcp = Data->KeywordInitiatorViaDhcp[Slot];
    return EFI_SUCCESS;
  }
  if (Offset < NV_OFFSET (KeywordTargetPort)) {
    // The target can come from DHCP only when the initiator settings do too, so the initiator
    // keyword has to be written first.
    if (!StaticIp || !Session.InitiatorInfoViaDhcp || Data->KeywordTargetViaDhcp[Slot] > 1) {
      return Refuse (kIpModeOrDhcp);
    }
    Session.TargetInfoViaDhcp = Data->KeywordTargetViaDhcp[Slot];
    return EFI_SUCCESS;
  }
  if (Offset < NV_OFFSET (KeywordAuthMethod)) {
    if (!StaticIp || Session.TargetInfoViaDhcp) {
      return Refuse (kIpModeOrTarget);
    }
    UINT16 Port           = Data->KeywordTargetPort[Slot];
    // Port 0 stands for the default and is stored as ISCSI_WELL_KNOWN_PORT, so the attempt never
    // keeps a zero from this keyword.
    Session.TargetTcpPort = Port == 0 ? ISCSI_WELL_KNOWN_PORT : Port;
    return EFI_SUCCESS;
  }
  if (Offset < NV_OFFSET (KeywordChapType)) {
    if (Data->KeywordAuthMethod[Slot] > ISCSI_AUTH_TYPE_CHAP) {
      return EFI_INVALID_PARAMETER;
    }
    Work->AuthenticationMethod = Data->KeywordAuthMethod[Slot];
    return EFI_SUCCESS;
  }
  if (Offset < NV_OFFSET (Keyword)) {
    if (Data->KeywordChapType[Slot] > ISCSI_CHAP_MUTUAL) {
      return EFI_INVALID_PARAMETER;
    }
    // Without CHAP as the method the type is accepted but not stored. To take effect, it must be
    // written after the authentication method.
    if (Work->AuthenticationMethod == ISCSI_AUTH_TYPE_CHAP) {
      Chap.CHAPType = Data->KeywordChapType[Slot];
    }
    return EFI_SUCCESS;
  }

  ISCSI_KEYWORD_TEXTS &Texts = Data->Keyword[Slot];
  // The remainder is the offset within one attempt's block of texts, whichever attempt it is. From
  // here on, the same next-field tests run against the order of ISCSI_KEYWORD_TEXTS.
  UINTN Inner = (Offset - NV_OFFSET (Keyword)) % sizeof (ISCSI_KEYWORD_TEXTS);
  if (Inner < KW_OFFSET (InitiatorIp)) {
    CHAR16 Text[ISCSI_ISID_TEXT_CHARS + 1];
    FieldCopy (Texts.Isid, Text);
    return IScsiTextToIsid (Text, Session.Isid);
  }
  if (Inner < KW_OFFSET (TargetName)) {
    if (Session.IpAddressType != IP_MODE_IP4 || Session.InitiatorInfoViaDhcp) {
      return Refuse (kIpModeOrDhcp);
    }
    CHAR16 Text[ISCSI_IP_TEXT_CHARS + 1];
    EFI_IPv4_ADDRESS Address;
    UINT32 Mask = HostOrder (Session.InitiatorNetmask);
    if (Inner < KW_OFFSET (Netmask)) {
      FieldCopy (Texts.InitiatorIp, Text);
      // The address is held against the mask only once a mask is set, judged by its first octet,
      // so the address may be entered before the mask.
      if (EFI_ERROR (NetLibStrToIp4 (Text, &Address)) ||
          (Session.InitiatorNetmask.Addr[0] != 0 && !NetIp4IsHostAddress (HostOrder (Address), Mask))) {
        return Refuse (u"Invalid IP address!");
      }
      ZeroMem (&Session.InitiatorIpAddress, sizeof (Session.InitiatorIpAddress));
      CopyMem (&Session.InitiatorIpAddress, &Address, sizeof (Address));
    } else if (Inner < KW_OFFSET (Gateway)) {
      FieldCopy (Texts.Netmask, Text);
      if (EFI_ERROR (NetLibStrToIp4 (Text, &Address)) ||
          (HostOrder (Address) != 0 && IScsiMaskPrefixLength (&Address) == 0)) {
        return Refuse (u"Invalid Subnet Mask!");
      }
      CopyMem (&Session.InitiatorNetmask, &Address, sizeof (Address));
    } else {
      FieldCopy (Texts.Gateway, Text);
      if (EFI_ERROR (NetLibStrToIp4 (Text, &Address)) ||
          (HostOrder (Address) != 0 && Session.InitiatorNetmask.Addr[0] != 0 &&
           !NetIp4IsHostAddress (HostOrder (Address), Mask))) {
        return Refuse (u"Invalid Gateway!");
      }
      ZeroMem (&Session.InitiatorGateway, sizeof (Session.InitiatorGateway));
      CopyMem (&Session.InitiatorGateway, &Address, sizeof (Address));
    }
    return EFI_SUCCESS;
  }
  if (Inner < KW_OFFSET (ChapUsername)) {
    if (!StaticIp || Session.TargetInfoViaDhcp) {
      return Refuse (kIpModeOrTarget);
    }
    if (Inner < KW_OFFSET (TargetIp)) {
      CHAR8 Name[ISCSI_NAME_MAX_SIZE];
      if (EFI_ERROR (IScsiFieldToAscii (Texts.TargetName, ISCSI_NAME_MAX_SIZE, Name, sizeof (Name))) ||
          EFI_ERROR (IScsiCheckName (Name, AsciiStrLen (Name)))) {
        return Refuse (u"Invalid iSCSI Name!");
      }
      ZeroMem (Session.TargetName, sizeof (Session.TargetName));
      CopyMem (Session.TargetName, Name, AsciiStrLen (Name));
      // Work has already been changed at this point. That does no harm, because RouteKeyword drops
      // the copy when an error comes back.
      if (Enabled && Session.TargetName[0] == '\0') {
        return Refuse (u"iSCSI target name is NULL!");
      }
      return EFI_SUCCESS;
    }
    if (Inner < KW_OFFSET (Lun)) {
      // The address type set by the IP mode keyword is passed along to read the text, so the mode
      // has to be written before the target address.
      return IScsiApplyTargetAddress (Work, Texts.TargetIp, ARRAY_SIZE (Texts.TargetIp), Session.IpAddressType);
    }
    CHAR8 Text[ISCSI_LUN_TEXT_CHARS];
    UINT8 Lun[8];
    if (EFI_ERROR (IScsiFieldToAscii (Texts.Lun, ISCSI_LUN_TEXT_CHARS, Text, sizeof (Text))) ||
        EFI_ERROR (IScsiTextToLun (Text, Lun))) {
      return Refuse (u"Invalid LUN string, Examples are: 4752-3A4F-6b7e-2F99, 6734-9-156f-127, 4186-9!");
    }
    CopyMem (Session.Lun, Lun, sizeof (Lun));
    return EFI_SUCCESS;
  }

  // CHAP names and secrets.
  BOOLEAN Reverse = Inner >= KW_OFFSET (ReverseChapUsername);
  if (!Reverse && Work->AuthenticationMethod != ISCSI_AUTH_TYPE_CHAP) {
    return Refuse (u"Invalid Configuration, Check value of AuthenticationType!");
  }
  if (Reverse && (Work->AuthenticationMethod != ISCSI_AUTH_TYPE_CHAP || Chap.CHAPType != ISCSI_CHAP_MUTUAL)) {
    return Refuse (u"Invalid Configuration, Check value of AuthenticationType or Chap Type!");
  }
  // The texts lie in the order name, secret, reverse name, reverse secret. Reverse picks the pair
  // and Secret the half, and together they choose the source field, the target and the size limit.
  BOOLEAN       Secret = (Inner >= KW_OFFSET (ChapSecret) && Inner < KW_OFFSET (ReverseChapUsername)) ||
                         Inner >= KW_OFFSET (ReverseChapSecret);
  const CHAR16 *Field  = !Reverse ? (Secret ? Texts.ChapSecret : Texts.ChapUsername)
                                  : (Secret ? Texts.ReverseChapSecret : Texts.ReverseChapUsername);
  CHAR8        *Target = !Reverse ? (Secret ? Chap.ChapSecret : Chap.ChapUsername)
                                  : (Secret ? Chap.ReverseChapSecret : Chap.ReverseChapUsername);
  UINTN         Size   = Secret ? ISCSI_CHAP_SECRET_SIZE : ISCSI_CHAP_NAME_SIZE;
  CHAR8         Text[ISCSI_CHAP_NAME_SIZE];
  EFI_STATUS    Status = IScsiFieldToAscii (Field, Size, Text, Size);
  // Text may hold a secret in the clear, so it is wiped on every way out, including a failed
  // conversion.
  SCOPE_GUARD   Wipe ([&Text] { ZeroMem (Text, sizeof (Text)); });
  if (EFI_ERROR (Status)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Length = AsciiStrLen (Text);
  if (Enabled && !Secret && Length == 0) {
    return Refuse (Reverse ? u"Reverse CHAP Name is invalid!" : u"CHAP Name is invalid!");
  }
  // The longest secret is one less than the buffer size, which leaves room for the NUL. An empty
  // secret is refused as well while the attempt is enabled.
  if (Enabled && Secret && (Length < ISCSI_CHAP_SECRET_MIN_LEN || Length > ISCSI_CHAP_SECRET_SIZE - 1)) {
    return Refuse (Reverse ? u"The Reverse CHAP Secret minimum length is 12 bytes and the maximum length is 16 bytes."
                           : u"The Chap Secret minimum length is 12 bytes and the maximum length is 16 bytes.");
  }
  // Cleared in full first, so the end of a longer earlier value cannot survive behind a shorter
  // new one.
  ZeroMem (Target, Size);
  CopyMem (Target, Text, Length);
  return EFI_SUCCESS;
}

// The attempt number of a per-attempt keyword offset; 0 when it names none.
UINT8
AttemptOfOffset (UINTN Offset)
{
  struct RANGE {
    UINTN Start;
    UINTN Step;
  };
  // One row per keyword array: where it starts and how many bytes one attempt takes. Step must
  // match the element size. For KeywordConnectTimeout, with 2 bytes each, an offset 4 past the
  // start gives 4 / 2 + 1 = attempt 3.
  static constexpr RANGE Ranges[] = {
    { NV_OFFSET (KeywordAttemptName), sizeof (CHAR16) * ISCSI_ATTEMPT_NAME_SIZE },
    { NV_OFFSET (KeywordMode), 1 },
    { NV_OFFSET (KeywordIpMode), 1 },
    { NV_OFFSET (KeywordConnectRetry), 1 },
    { NV_OFFSET (KeywordConnectTimeout), 2 },
    { NV_OFFSET (KeywordInitiatorViaDhcp), 1 },
    { NV_OFFSET (KeywordTargetViaDhcp), 1 },
    { NV_OFFSET (KeywordTargetPort), 2 },
    { NV_OFFSET (KeywordAuthMethod), 1 },
    { NV_OFFSET (KeywordChapType), 1 },
    { NV_OFFSET (Keyword), sizeof (ISCSI_KEYWORD_TEXTS) },
  };
  for (const RANGE &Range : Ranges) {
    UINTN End = Range.Start + Range.Step * ISCSI_MAX_ATTEMPTS;
    if (Offset >= Range.Start && Offset < End) {
      return (UINT8)((Offset - Range.Start) / Range.Step + 1);
    }
  }
  return 0;
}

// Carries out one keyword write. The list keywords are tried first, in a fixed order, and the
// first that is not empty decides the call; only without them does the offset pick an attempt. An
// attempt keyword is applied to a copy, then stored, and only then copied into the live record.
EFI_STATUS
RouteKeyword (UINTN Offset, ISCSI_CONFIG_IFR_NVDATA *Data)
{
  if (!InitiatorNameSet ()) {
    IScsiPopup (u"Error: please configure iSCSI initiator name first!");
    return EFI_NOT_FOUND;
  }
  if (Data->AddKeyword[0] != 0) {
    return AddAttempts (Data);
  }
  if (Data->DeleteKeyword[0] != 0) {
    return DeleteAttempts (Data);
  }
  if (Data->OrderKeyword[0] != 0) {
    return OrderAttempts (Data);
  }
  if (Data->MacKeyword[0] != 0) {
    return SelectNic (Data);
  }
  UINT8               Number  = AttemptOfOffset (Offset);
  // Number 0 means the offset lies in no per-attempt array. A valid number still fails when no
  // such attempt exists, so an attempt must be added before its keywords can be written.
  IScsiAttemptConfig *Attempt = Number == 0 ? nullptr : IScsiFindAttempt (Number);
  if (Attempt == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  IScsiAttemptConfig Work;
  CopyMem (&Work, Attempt, sizeof (Work));
  // The copy includes the CHAP secrets, so it is cleared on every return.
  SCOPE_GUARD Wipe ([&Work] { ZeroMem (&Work, sizeof (Work)); });
  UINT8      OldMode = Attempt->SessionConfigData.Enabled;
  UINT8      NewMode = OldMode;
  // Keyword arrays are indexed by attempt number less one, not by list position: attempt 3 uses
  // element 2 wherever it stands in the order.
  EFI_STATUS Status  = ApplyAttemptKeyword (Offset, Number - 1U, Data, &Work, Attempt, &NewMode);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // The counters move before the store, since this step can refuse the new mode. For keywords
  // other than the mode, OldMode and NewMode are equal.
  Status = IScsiMoveModeCounters (OldMode, NewMode);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = IScsiWriteAttempt (&Work);
  if (EFI_ERROR (Status)) {
    // The store failed, so the move is reversed by swapping the arguments; otherwise the counters
    // would disagree with the mode still held in memory.
    IScsiMoveModeCounters (NewMode, OldMode);
    return Status;
  }
  // The copy overwrites the whole record, list link included. The current link is put back so that
  // the attempt keeps its place between its present neighbours.
  LIST_ENTRY Link = Attempt->Link;
  CopyMem (Attempt, &Work, sizeof (Work));
  Attempt->Link = Link;
  IScsiRefreshAttemptEntries ();
  return EFI_SUCCESS;
}

}   // namespace

// Reads entries of the form "attempt:N" with one character between them: "attempt:1 attempt:3"
// gives Numbers 1, 3, 0 and so on, and Count 2. Adding wants numbers not yet in the attempt list,
// otherwise each must be there. On failure Numbers is all zero and Count is 0, as results are
// gathered in Found and copied only at the end.
EFI_STATUS
IScsiParseAttemptList (const CHAR16 *Text, UINT8 Numbers[ISCSI_MAX_ATTEMPTS], UINTN *Count, BOOLEAN Adding)
{
  constexpr CHAR16 Tag[]     = u"attempt:";
  constexpr UINTN  TagLength = ARRAY_SIZE (Tag) - 1;
  ZeroMem (Numbers, ISCSI_MAX_ATTEMPTS);
  *Count = 0;
  if (Text == nullptr || Text[0] == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 Found[ISCSI_MAX_ATTEMPTS] = {};
  UINTN Listed = 0;
  for (const CHAR16 *At = Text; *At != 0;) {
    const CHAR16 *Entry = StrStr (At, Tag);
    // The count is tested before the entry is stored, which keeps Found from overflowing.
    if (Entry == nullptr || Listed == ISCSI_MAX_ATTEMPTS) {
      return EFI_INVALID_PARAMETER;
    }
    CHAR16 Digit = Entry[TagLength];
    // An attempt number is a single digit. ISCSI_MAX_ATTEMPTS must therefore stay at 9 or below,
    // or characters after '9' would pass as numbers.
    if (Digit < u'1' || Digit > u'0' + ISCSI_MAX_ATTEMPTS) {
      return EFI_INVALID_PARAMETER;
    }
    UINT8   Number = (UINT8)(Digit - u'0');
    BOOLEAN Known  = IScsiFindAttempt (Number) != nullptr;
    // One test for both uses: adding refuses a known number, deleting and ordering refuse an
    // unknown one.
    if (Adding == Known) {
      return EFI_INVALID_PARAMETER;
    }
    for (UINTN Index = 0; Index < Listed; Index++) {
      if (Found[Index] == Number) {
        return EFI_INVALID_PARAMETER;   // named twice
      }
    }
    Found[Listed++] = Number;
    At = Entry + TagLength + 1;
    if (*At != 0) {
      At++;   // the separator
    }
  }
  CopyMem (Numbers, Found, sizeof (Found));
  *Count = Listed;
  return EFI_SUCCESS;
}

// Fills a temporary storage block from the open attempt, the keyword texts and the initiator name,
// then lets BlockToConfig turn it into the result string. A null request, or one without an OFFSET
// element, is answered with the whole storage.
EFI_STATUS EFIAPI
IScsiFormExtractConfig (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request, EFI_STRING *Progress,
                        EFI_STRING *Results)
{
  if (This == nullptr || Progress == nullptr || Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = const_cast<EFI_STRING> (Request);
  if (Request != nullptr && !HiiConfigHeaderMatches (Request)) {
    return EFI_NOT_FOUND;
  }
  IScsiFormCallbackInfo *Info = RecordFromInterface<&IScsiFormCallbackInfo::ConfigAccess> (
    const_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *> (This));
  if (gHiiConfigRouting == nullptr || mPrivate == nullptr) {
    return EFI_NOT_READY;
  }
  auto *Data = (ISCSI_CONFIG_IFR_NVDATA *)AllocateZeroPool (sizeof (ISCSI_CONFIG_IFR_NVDATA));
  if (Data == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  SCOPE_GUARD FreeData ([Data] { FreePool (Data); });
  // The form fields stay zero while no attempt is open; the keyword part is filled either way.
  if (Info->Current != nullptr) {
    IScsiAttemptToForm (Info->Current, Data);
  }
  IScsiAttemptsToKeywords (Data);
  CHAR8 Name[ISCSI_NAME_MAX_SIZE];
  UINTN Size = sizeof (Name);
  if (!EFI_ERROR (gIScsiInitiatorName.Get ((EFI_ISCSI_INITIATOR_NAME_PROTOCOL *)&gIScsiInitiatorName, &Size, Name))) {
    Name[ISCSI_NAME_MAX_SIZE - 1] = '\0';
    IScsiAsciiToField (Name, Data->InitiatorName, ARRAY_SIZE (Data->InitiatorName));
  }
  CHAR16       *Built     = nullptr;
  const CHAR16 *Effective = Request;
  BOOLEAN       HasOffset = Request != nullptr && StrStr (Request, u"OFFSET") != nullptr;
  if (!HasOffset) {
    CHAR16 *Header = HiiBuildVarstoreConfigHeader (Info->DriverHandle);
    if (Header == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    // One element that spans the whole storage. For a size of 0x1234 it reads
    // "&OFFSET=0&WIDTH=0000000000001234".
    Built = EfiLibCatFormat (nullptr, u"%s&OFFSET=0&WIDTH=%016LX", Header, (UINT64)sizeof (ISCSI_CONFIG_IFR_NVDATA));
    FreePool (Header);
    if (Built == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Effective = Built;
  }
  EFI_STATUS Status = gHiiConfigRouting->BlockToConfig (gHiiConfigRouting, Effective, (const UINT8 *)Data,
                                                        sizeof (ISCSI_CONFIG_IFR_NVDATA), Results, Progress);
  FreePool (Built);
  // BlockToConfig reports progress as a pointer into the string it was given. When that was the
  // built one, it has just been freed, so Progress must be set again to a place in the caller's
  // string, or to null when there was none.
  if (Request == nullptr) {
    *Progress = nullptr;
  } else if (!HasOffset) {
    *Progress = const_cast<EFI_STRING> (Request + StrLen (Request));
  }
  return Status;
}

// Decodes the string into a zeroed block, so elements not sent read as empty or zero. A non-empty
// initiator name is handled first and ends the call; otherwise the first OFFSET decides whether
// RouteKeyword runs.
EFI_STATUS EFIAPI
IScsiFormRouteConfig (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration, EFI_STRING *Progress)
{
  if (This == nullptr || Configuration == nullptr || Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = const_cast<EFI_STRING> (Configuration);
  if (!HiiConfigHeaderMatches (Configuration)) {
    return EFI_NOT_FOUND;
  }
  RecordFromInterface<&IScsiFormCallbackInfo::ConfigAccess> (const_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *> (This));
  if (gHiiConfigRouting == nullptr || mPrivate == nullptr) {
    return EFI_NOT_READY;
  }
  auto *Data = (ISCSI_CONFIG_IFR_NVDATA *)AllocateZeroPool (sizeof (ISCSI_CONFIG_IFR_NVDATA));
  if (Data == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The block can hold CHAP secrets sent as keywords, so it is cleared before it goes back to the
  // pool.
  SCOPE_GUARD FreeData ([Data] {
    ZeroMem (Data, sizeof (*Data));
    FreePool (Data);
  });
  UINTN      Size   = sizeof (ISCSI_CONFIG_IFR_NVDATA);
  EFI_STATUS Status = gHiiConfigRouting->ConfigToBlock (gHiiConfigRouting, Configuration, (UINT8 *)Data, &Size, Progress);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (Data->InitiatorName[0] != 0) {
    CHAR8 Name[ISCSI_NAME_MAX_SIZE];
    Status = IScsiFieldToAscii (Data->InitiatorName, ISCSI_NAME_MAX_SIZE, Name, sizeof (Name));
    if (!EFI_ERROR (Status)) {
      // The size passed to Set counts the closing NUL.
      UINTN NameSize = AsciiStrLen (Name) + 1;
      Status = gIScsiInitiatorName.Set ((EFI_ISCSI_INITIATOR_NAME_PROTOCOL *)&gIScsiInitiatorName, &NameSize, Name);
    }
    if (EFI_ERROR (Status)) {
      IScsiPopup (u"Invalid iSCSI Name!");
      return Status;
    }
    IScsiRefreshAttemptEntries ();
    return EFI_SUCCESS;
  }
  const CHAR16 *At = StrStr (Configuration, u"&OFFSET=");
  if (At == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  At += StrLen (u"&OFFSET=");
  UINT64 Offset = 0;
  UINTN  Digits = 0;
  // Reads hex digits of either case up to the next '&' or the end: "01a4" gives 0x1A4, or 420.
  for (; At[Digits] != 0 && At[Digits] != u'&'; Digits++) {
    CHAR16 C = At[Digits];
    INTN   V = C >= u'0' && C <= u'9' ? C - u'0' : C >= u'a' && C <= u'f' ? C - u'a' + 10 : C >= u'A' && C <= u'F' ? C - u'A' + 10 : -1;
    // Offset is tested before the shift, so it never exceeds 36 bits and cannot wrap round to a
    // small value that would pass the size check.
    if (V < 0 || Offset > 0xFFFFFFFFULL) {
      return EFI_INVALID_PARAMETER;
    }
    Offset = Offset << 4 | (UINT64)V;
  }
  if (Digits == 0 || Offset >= sizeof (ISCSI_CONFIG_IFR_NVDATA)) {
    return EFI_INVALID_PARAMETER;
  }
  // Fields ahead of the keywords are accepted, but nothing is stored for them here.
  if (Offset < NV_OFFSET (MacKeyword)) {
    return EFI_SUCCESS;
  }
  return RouteKeyword ((UINTN)Offset, Data);
}
