// The form's callback: the pages built from the running state (MAC selection, order, delete),
// an attempt loaded into page 3, every edited field checked, and the saves behind "Save
// Changes" and the two commit actions. A save writes the variables first and changes the
// driver's memory only once they are written.
#include "IScsiConfigNvData.h"

#include <hii/HiiConfigLib.h>
#include <hii/HiiLib.h>
#include <hii/HiiOpCodeLib.h>
#include <support/DebugLib.h>
#include <support/NetworkLib.h>
#include <support/PrintLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <IScsiConfigStrings.h>

namespace {

// Ties the form set GUID and the variable store name to the browser-data calls in this namespace,
// so ISCSI_CONFIG_IFR_NVDATA is the layout that offsets and widths are counted in.
HII_BIND_VARSTORE (gIScsiConfigFormSetGuid, kIScsiVarstoreName);

// ConfigToBlock and BlockToConfig work on configuration strings that begin with GUID, NAME and
// PATH, while the strings exchanged with HiiSyncBrowserData here carry no such header. This text
// is put in front on the way in and cut off again on the way out, so its content matters less than
// its shape and length.
constexpr CHAR16 kDummyHeader[] = u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00";

// ---- Browser data ---------------------------------------------------------------------------

VOID
BrowserDataIn (ISCSI_CONFIG_IFR_NVDATA *Data)
{
  // Fetches the browser's uncommitted values and decodes them into Data. Every failure returns
  // quietly and reports nothing, so Data must hold sane contents before the call;
  // IScsiFormCallback passes zeroed memory for that reason.
  CHAR16 *Results = HiiSyncBrowserData (nullptr);
  if (Results == nullptr) {
    return;
  }
  if (Results[0] != 0 && gHiiConfigRouting != nullptr) {
    CHAR16 *Config = EfiLibCatFormat (nullptr, u"%s&%s", kDummyHeader, Results);
    if (Config != nullptr) {
      UINTN      Size     = sizeof (*Data);
      EFI_STRING Progress = nullptr;
      gHiiConfigRouting->ConfigToBlock (gHiiConfigRouting, Config, (UINT8 *)Data, &Size, &Progress);
      FreePool (Config);
    }
  }
  FreePool (Results);
}

// Sends the whole of Data back to the browser, the reverse of BrowserDataIn. The request asks for
// one block that starts at offset 0 and spans the structure, so a caller must fill every field it
// wants kept, normally by starting from what BrowserDataIn delivered.
VOID
BrowserDataOut (const ISCSI_CONFIG_IFR_NVDATA *Data)
{
  if (gHiiConfigRouting == nullptr) {
    return;
  }
  CHAR16 *Request = EfiLibCatFormat (nullptr, u"%s&OFFSET=0&WIDTH=%016LX", kDummyHeader, (UINT64)sizeof (*Data));
  if (Request == nullptr) {
    return;
  }
  EFI_STRING Config   = nullptr;
  EFI_STRING Progress = nullptr;
  if (!EFI_ERROR (gHiiConfigRouting->BlockToConfig (gHiiConfigRouting, Request, (const UINT8 *)Data, sizeof (*Data),
                                                    &Config, &Progress)) &&
      Config != nullptr) {
    // ARRAY_SIZE counts the closing NUL, so Skip is the header's length in characters. The header
    // must be followed by '&', and passing Skip + 1 steps over that as well, leaving text that
    // begins with the OFFSET element.
    UINTN Skip = ARRAY_SIZE (kDummyHeader) - 1;
    if (StrLen (Config) > Skip && Config[Skip] == u'&') {
      HiiSyncBrowserData (Config + Skip + 1);
    }
  }
  FreePool (Config);
  FreePool (Request);
}

// ---- Pages built on demand --------------------------------------------------------------------

VOID
AddOrderedList (HiiOpCodeBuffer *Buffer, HiiOpCodeBuffer *Options)
{
  // Emits the ordered list as an opening opcode, the options nested inside it and an end opcode,
  // in that order. The opening opcode is appended with scope 1, so without the matching
  // HiiAddEndOpCode everything after it would be taken as part of the list.
  EFI_IFR_ORDERED_LIST List = {};
  List.Question.Header.Prompt          = STR_ISCSI_ORDER_ATTEMPTS;
  List.Question.Header.Help            = List.Question.Header.Prompt;
  List.Question.QuestionId             = kQidOrderList;
  List.Question.VarStoreId             = kIScsiVarstoreId;
  // Binds the question to DynamicOrderedList, the array that IScsiApplyAttemptOrder later reads.
  // Container values are attempt numbers, and a 0 marks the end of the used part.
  List.Question.VarStoreInfo.VarOffset = offsetof (ISCSI_CONFIG_IFR_NVDATA, DynamicOrderedList);
  List.MaxContainers                   = ISCSI_MAX_ATTEMPTS;
  List.Flags                           = EFI_IFR_UNIQUE_SET;
  HiiAppendOpCode (Buffer, (UINT8 *)&List, EFI_IFR_ORDERED_LIST_OP, sizeof (List), 0, 1);
  HiiAppendOpCodeBuffer (Buffer, Options);
  HiiAddEndOpCode (Buffer);
}

// Rebuilds the section between the two labels of the order page from the attempts in memory and
// seeds DynamicOrderedList with their present order. With no attempts the section is still
// replaced, but by an empty one, so options from an earlier visit do not linger.
EFI_STATUS
BuildOrderPage (ISCSI_CONFIG_IFR_NVDATA *Data)
{
  HiiOpCodeBuffer *Start = nullptr;
  HiiOpCodeBuffer *End   = nullptr;
  EFI_STATUS Status = IScsiNewLabelBuffers (kIScsiLabelOrder, &Start, &End);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  HiiOpCodeBuffer *Options = HiiNewOpCodeBuffer ();
  // The guard captures the pointers by value, so it has to come after Options is assigned. It also
  // stands before the null check, which is why it tests Options itself: the two label buffers must
  // be released on that path too.
  SCOPE_GUARD FreeBuffers ([Start, End, Options] {
    HiiFreeOpCodeBuffer (Start);
    HiiFreeOpCodeBuffer (End);
    if (Options != nullptr) {
      HiiFreeOpCodeBuffer (Options);
    }
  });
  if (Options == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (mPrivate->AttemptCount > 0) {
    // Clearing the array first leaves zeros behind the last attempt. With attempts 2 and 5 it
    // becomes 2, 5, 0 and so on, and the 0 is where IScsiApplyAttemptOrder stops reading.
    ZeroMem (Data->DynamicOrderedList, sizeof (Data->DynamicOrderedList));
    UINTN Index = 0;
    for (LIST_ENTRY *Link = GetFirstNode (&mPrivate->AttemptList); !IsNull (&mPrivate->AttemptList, Link);
         Link = GetNextNode (&mPrivate->AttemptList, Link)) {
      const IScsiAttemptConfig *Attempt = BASE_CR (Link, IScsiAttemptConfig, Link);
      if (Index < ISCSI_MAX_ATTEMPTS) {
        Data->DynamicOrderedList[Index] = Attempt->AttemptConfigIndex;
      }
      // The option's value is the attempt number, not its place in the list, so the number
      // survives any shuffling by the user and can be looked up again with IScsiFindAttempt.
      HiiAddOneOfOptionOpCode (Options, Attempt->TitleStringId, 0, EFI_IFR_TYPE_NUM_SIZE_8,
                               Attempt->AttemptConfigIndex);
      Index++;
    }
    ASSERT (Index == mPrivate->AttemptCount);
    AddOrderedList (Start, Options);
  }
  return HiiReplaceFormSection (mCallbackInfo->HiiHandle, &gIScsiConfigFormSetGuid, kIScsiFormOrder, Start, End);
}

// Builds one check box for each listed attempt, up to ISCSI_MAX_ATTEMPTS. A box is identified by
// its position in AttemptList, and IScsiDeleteMarkedAttempts walks the same list counting the same
// way, so the two loops must stay in step.
EFI_STATUS
BuildDeletePage (ISCSI_CONFIG_IFR_NVDATA *Data)
{
  HiiOpCodeBuffer *Start = nullptr;
  HiiOpCodeBuffer *End   = nullptr;
  EFI_STATUS Status = IScsiNewLabelBuffers (kIScsiLabelDelete, &Start, &End);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  SCOPE_GUARD FreeBuffers ([Start, End] {
    HiiFreeOpCodeBuffer (Start);
    HiiFreeOpCodeBuffer (End);
  });
  UINT8 Order[ISCSI_MAX_ATTEMPTS];
  UINTN Count = 0;
  // The stored order is read here for its count alone; an empty one leaves the page without check
  // boxes, and the boxes themselves follow the list in memory.
  IScsiReadAttemptOrder (Order, &Count);
  if (Count > 0) {
    UINTN Position = 0;
    for (LIST_ENTRY *Link = GetFirstNode (&mPrivate->AttemptList);
         !IsNull (&mPrivate->AttemptList, Link) && Position < ISCSI_MAX_ATTEMPTS;
         Link = GetNextNode (&mPrivate->AttemptList, Link), Position++) {
      const IScsiAttemptConfig *Attempt = BASE_CR (Link, IScsiAttemptConfig, Link);
      // Each box starts unticked, so a mark left from an earlier visit cannot select whichever
      // attempt now has this position. The box at position 2 gets question kQidDeleteEntryBase + 2
      // and the array element at index 2.
      Data->DeleteAttemptList[Position] = 0;
      HiiAddCheckBoxOpCode (Start, (EFI_QUESTION_ID)(kQidDeleteEntryBase + Position), kIScsiVarstoreId,
                            (UINT16)(offsetof (ISCSI_CONFIG_IFR_NVDATA, DeleteAttemptList) + Position),
                            Attempt->TitleStringId, Attempt->TitleHelpStringId, 0, 0);
    }
  }
  return HiiReplaceFormSection (mCallbackInfo->HiiHandle, &gIScsiConfigFormSetGuid, kIScsiFormDelete, Start, End);
}

// Asks the initiator name protocol for the name and reports whether that succeeded; the text
// itself is thrown away.
BOOLEAN
InitiatorNameSet ()
{
  CHAR8 Name[ISCSI_NAME_MAX_SIZE];
  UINTN Size = sizeof (Name);
  return !EFI_ERROR (gIScsiInitiatorName.Get ((EFI_ISCSI_INITIATOR_NAME_PROTOCOL *)&gIScsiInitiatorName, &Size, Name));
}

// Lists the network interfaces as links to page 3, after insisting on an initiator name. Picking a
// link triggers the callback, where Changing turns the question number back into a NIC index and
// calls CreateAttempt.
EFI_STATUS
BuildMacPage ()
{
  if (!InitiatorNameSet ()) {
    IScsiPopup (u"Error: please configure iSCSI initiator name first!");
    return EFI_NOT_FOUND;
  }
  HiiOpCodeBuffer *Start = nullptr;
  HiiOpCodeBuffer *End   = nullptr;
  EFI_STATUS Status = IScsiNewLabelBuffers (kIScsiLabelMac, &Start, &End);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  SCOPE_GUARD FreeBuffers ([Start, End] {
    HiiFreeOpCodeBuffer (Start);
    HiiFreeOpCodeBuffer (End);
  });
  for (LIST_ENTRY *Link = GetFirstNode (&mPrivate->NicList); !IsNull (&mPrivate->NicList, Link);
       Link = GetNextNode (&mPrivate->NicList, Link)) {
    const IScsiNicInfo *Nic = BASE_CR (Link, IScsiNicInfo, Link);
    CHAR16 Mac[ISCSI_MAC_TEXT_SIZE];
    CHAR16 Text[ISCSI_MAC_TEXT_SIZE + 8];
    // An interface whose address cannot be put into text is left out, and the others are still
    // offered.
    if (EFI_ERROR (IScsiMacToText (&Nic->MacAddress, Nic->HwAddressSize, Nic->VlanId, Mac, sizeof (Mac)))) {
      continue;
    }
    UnicodeFormatPrint (Text, sizeof (Text), u"MAC %s", Mac);
    EFI_STRING_ID Prompt = HiiStoreString (mCallbackInfo->HiiHandle, 0, Text);
    UnicodeFormatPrint (Text, sizeof (Text), u"PFA: Bus %d | Dev %d | Func %d", (UINT32)Nic->Bus, (UINT32)Nic->Device,
                        (UINT32)Nic->Function);
    // Text is reused, so the prompt has to be stored before the help is formatted. Help becomes 0
    // when either string could not be stored, which lets one test cover both failures.
    EFI_STRING_ID Help = Prompt == 0 ? 0 : HiiStoreString (mCallbackInfo->HiiHandle, 0, Text);
    if (Help == 0) {
      return EFI_INVALID_PARAMETER;
    }
    // The NIC index travels in the question number: index 3 becomes kQidMacEntryBase + 3, and
    // Changing subtracts the base again. EFI_IFR_FLAG_CALLBACK is what makes the link reach the
    // callback at all.
    HiiAddGotoOpCode (Start, kIScsiFormAttempt, Prompt, Help, EFI_IFR_FLAG_CALLBACK,
                      (EFI_QUESTION_ID)(kQidMacEntryBase + Nic->NicIndex));
  }
  return HiiReplaceFormSection (mCallbackInfo->HiiHandle, &gIScsiConfigFormSetGuid, kIScsiFormMac, Start, End);
}

// Page 3 shows Attempt from now on; a slot taken earlier and never saved is let go.
VOID
OpenAttempt (IScsiAttemptConfig *Attempt, ISCSI_CONFIG_IFR_NVDATA *Data)
{
  // The lookup tells a saved attempt from an unsaved one: a saved one is owned by AttemptList and
  // is found there as the same pointer, while an unsaved one is owned by Current alone. Previous
  // is dereferenced here, so Current must not outlive its attempt, and a deletion therefore resets
  // it.
  IScsiAttemptConfig *Previous = mCallbackInfo->Current;
  if (Previous != nullptr && Previous != Attempt && IScsiFindAttempt (Previous->AttemptConfigIndex) != Previous) {
    FreePool (Previous);
  }
  IScsiAttemptToForm (Attempt, Data);
  mCallbackInfo->Current = Attempt;
}

// Finds a free attempt number, fills its slot for the chosen interface and opens it on page 3.
// Nothing is written to a variable and AttemptList is left alone; both happen when
// IScsiFormToAttempt saves. Until then the new attempt belongs to mCallbackInfo->Current.
EFI_STATUS
CreateAttempt (UINT8 NicIndex, ISCSI_CONFIG_IFR_NVDATA *Data)
{
  IScsiNicInfo *Nic = IScsiFindNic (NicIndex);
  UINTN         Size = 0;
  UINT8        *Initial = (UINT8 *)IScsiReadConfigVariable (u"InitialAttemptOrder", &Size);
  if (Nic == nullptr || Initial == nullptr) {
    FreePool (Initial);
    return EFI_NOT_FOUND;
  }
  IScsiAttemptConfig *Attempt = nullptr;
  // Tries the numbers in the order "InitialAttemptOrder" gives them, passing over 0, numbers above
  // ISCSI_MAX_ATTEMPTS and records that cannot be read. A slot that turns out to be taken is
  // released before the next is tried, so at most one allocation leaves the loop.
  for (UINTN Index = 0; Index < Size && Index < ISCSI_MAX_ATTEMPTS && Attempt == nullptr; Index++) {
    IScsiAttemptConfig *Slot = nullptr;
    if (Initial[Index] == 0 || Initial[Index] > ISCSI_MAX_ATTEMPTS || EFI_ERROR (IScsiReadAttempt (Initial[Index], &Slot))) {
      continue;
    }
    // Both the stored record and the list in memory must call the number free. An attempt opened
    // but not saved is marked InUse in memory only, so leaving page 3 without saving does not use
    // up its number.
    if (Slot->InUse || IScsiFindAttempt (Slot->AttemptConfigIndex) != nullptr) {
      FreePool (Slot);
      continue;
    }
    Attempt = Slot;
  }
  FreePool (Initial);
  if (Attempt == nullptr) {
    IScsiPopup (u"Can not create more attempts, Please configure the PcdMaxIScsiAttemptNumber if needed!");
    return EFI_UNSUPPORTED;
  }
  IScsiNicMacText (Nic, Attempt->MacText, sizeof (Attempt->MacText));
  Attempt->InUse    = TRUE;
  Attempt->NicIndex = Nic->NicIndex;
  // The session identifier starts as the interface's six address bytes. The mask then clears the
  // top two bits of the first byte, the ISID type field: 0xC2 becomes 0x02, while 0x00 stays as it
  // is.
  CopyMem (Attempt->SessionConfigData.Isid, Nic->MacAddress.Addr, 6);
  Attempt->SessionConfigData.Isid[0] &= 0x3F;
  CHAR16 Mac[ISCSI_MAC_TEXT_SIZE];
  CHAR16 Help[ISCSI_PORT_STRING_SIZE];
  AsciiStrToUnicodeStrS (Attempt->MacText, Mac, ARRAY_SIZE (Mac));
  UnicodeFormatPrint (Help, sizeof (Help), u"MAC: %s, PFA: Bus %d | Dev %d | Func %d", Mac, (UINT32)Nic->Bus,
                      (UINT32)Nic->Device, (UINT32)Nic->Function);
  Attempt->TitleHelpStringId = HiiStoreString (mCallbackInfo->HiiHandle,
                                               IScsiAttemptStringId (Attempt->AttemptConfigIndex, TRUE), Help);
  // Attempt is not yet known to Current or to the list, so this path has to release it itself.
  // After OpenAttempt it must not be freed here.
  if (Attempt->TitleHelpStringId == 0) {
    FreePool (Attempt);
    return EFI_OUT_OF_RESOURCES;
  }
  // The form still holds the values of whatever was on page 3 before. With CHAP selected, its
  // names are wiped before OpenAttempt loads the new attempt.
  if (Data->AuthenticationType == ISCSI_AUTH_TYPE_CHAP) {
    ZeroMem (Data->CHAPName, sizeof (Data->CHAPName));
    ZeroMem (Data->ReverseCHAPName, sizeof (Data->ReverseCHAPName));
  }
  OpenAttempt (Attempt, Data);
  return EFI_SUCCESS;
}

// ---- Field checks -------------------------------------------------------------------------------

UINT32
HostOrder (const EFI_IPv4_ADDRESS &Address)
{
  return (UINT32)Address.Addr[0] << 24 | (UINT32)Address.Addr[1] << 16 | (UINT32)Address.Addr[2] << 8 | Address.Addr[3];
}

// An IPv4 text field (16 characters, perhaps without a NUL) read as an address.
EFI_STATUS
FieldToIp4 (const CHAR16 *Field, EFI_IPv4_ADDRESS *Address)
{
  // The array is one character longer than the field and starts zeroed, so a field filled to its
  // last character still ends in a NUL when NetLibStrToIp4 reads it.
  CHAR16 Text[ISCSI_IP_TEXT_CHARS + 1] = {};
  CopyMem (Text, Field, StrnLenS (Field, ISCSI_IP_TEXT_CHARS) * sizeof (CHAR16));
  return NetLibStrToIp4 (Text, Address);
}

// Hands the typed name to the initiator name protocol's Set and then shows the result in the
// field. This changes the name at once, independent of any attempt and of "Save Changes".
EFI_STATUS
ChangedInitiatorName (ISCSI_CONFIG_IFR_NVDATA *Data, EFI_BROWSER_ACTION_REQUEST *ActionRequest)
{
  CHAR8      Name[ISCSI_NAME_MAX_SIZE];
  EFI_STATUS Status = IScsiFieldToAscii (Data->InitiatorName, ISCSI_NAME_MAX_SIZE, Name, sizeof (Name));
  if (!EFI_ERROR (Status)) {
    // The size passed to Set includes the closing NUL.
    UINTN Size = AsciiStrLen (Name) + 1;
    Status     = gIScsiInitiatorName.Set ((EFI_ISCSI_INITIATOR_NAME_PROTOCOL *)&gIScsiInitiatorName, &Size, Name);
  }
  if (EFI_ERROR (Status)) {
    IScsiPopup (u"Invalid iSCSI Name!");
  } else {
    IScsiAsciiToField (Name, Data->InitiatorName, ARRAY_SIZE (Data->InitiatorName));   // as stored: lower case
  }
  *ActionRequest = EFI_BROWSER_ACTION_REQUEST_FORM_APPLY;
  return Status;
}

// Checks one IPv4 field of page 3 and, if it passes, stores it in the attempt straight away. The
// form text is parsed into a local first, so a rejected entry leaves the session unchanged. Local
// address and gateway are judged against the mask already in the session, not against the mask
// text in the form.
EFI_STATUS
ChangedAddress (EFI_QUESTION_ID QuestionId, IScsiAttemptConfig *Attempt, ISCSI_CONFIG_IFR_NVDATA *Data)
{
  IScsiSessionConfigData &Session = Attempt->SessionConfigData;
  EFI_IPv4_ADDRESS        Address = {};
  UINT32                  Mask    = HostOrder (Session.InitiatorNetmask);
  switch (QuestionId) {
    case kQidInitiatorIp:
      // The host check applies only once a mask is present, which is judged by its first byte.
      // Before that, any text that parses as an address is taken.
      if (EFI_ERROR (FieldToIp4 (Data->LocalIp, &Address)) ||
          (Session.InitiatorNetmask.Addr[0] != 0 && !NetIp4IsHostAddress (HostOrder (Address), Mask))) {
        IScsiPopup (u"Invalid IP address!");
        return EFI_INVALID_PARAMETER;
      }
      // The session field is larger than an IPv4 address, as it can also hold IPv6. Zeroing it
      // first removes bytes of an earlier, longer address.
      ZeroMem (&Session.InitiatorIpAddress, sizeof (Session.InitiatorIpAddress));
      CopyMem (&Session.InitiatorIpAddress, &Address, sizeof (Address));
      return EFI_SUCCESS;
    case kQidSubnetMask:
      if (EFI_ERROR (FieldToIp4 (Data->SubnetMask, &Address)) ||
          (HostOrder (Address) != 0 && IScsiMaskPrefixLength (&Address) == 0)) {
        IScsiPopup (u"Invalid Subnet Mask!");
        return EFI_INVALID_PARAMETER;
      }
      CopyMem (&Session.InitiatorNetmask, &Address, sizeof (Address));
      return EFI_SUCCESS;
    default:
      if (EFI_ERROR (FieldToIp4 (Data->Gateway, &Address)) ||
          (HostOrder (Address) != 0 && Session.InitiatorNetmask.Addr[0] != 0 &&
           !NetIp4IsHostAddress (HostOrder (Address), Mask))) {
        IScsiPopup (u"Invalid Gateway!");
        return EFI_INVALID_PARAMETER;
      }
      ZeroMem (&Session.InitiatorGateway, sizeof (Session.InitiatorGateway));
      CopyMem (&Session.InitiatorGateway, &Address, sizeof (Address));
      return EFI_SUCCESS;
  }
}

}   // namespace

// ---- Shared with the keyword writes -------------------------------------------------------------

EFI_STATUS
IScsiApplyTargetAddress (IScsiAttemptConfig *Attempt, const CHAR16 *Field, UINTN Chars, UINT8 IpMode)
{
  // The field holds at most 254 characters of a host name: TargetUrl keeps its NUL.
  CHAR8 Text[ISCSI_URL_SIZE];
  // Converting into a local buffer first means that a target which is too long or not ASCII leaves
  // the attempt as it was.
  if (EFI_ERROR (IScsiFieldToAscii (Field, Chars, Text, sizeof (Text)))) {
    IScsiPopup (u"Invalid target address: at most 254 characters of ASCII text.");
    return EFI_INVALID_PARAMETER;
  }
  IScsiSessionConfigData &Session = Attempt->SessionConfigData;
  EFI_IP_ADDRESS          Address;
  if (!EFI_ERROR (IScsiTextToIp (Text, IpMode, &Address)) && IScsiIsUnicastTarget (&Address, IpMode)) {
    Session.TargetIsUrl = FALSE;
    ZeroMem (Session.TargetUrl, sizeof (Session.TargetUrl));
    CopyMem (&Session.TargetIpAddress, &Address, sizeof (Address));
  } else {
    Session.TargetIsUrl = TRUE;
    ZeroMem (&Session.TargetIpAddress, sizeof (Session.TargetIpAddress));
    ZeroMem (Session.TargetUrl, sizeof (Session.TargetUrl));
    CopyMem (Session.TargetUrl, Text, AsciiStrLen (Text));
  }
  return EFI_SUCCESS;
}

BOOLEAN
IScsiIsUnicastTarget (const EFI_IP_ADDRESS *Address, UINT8 IpMode)
{
  if (IpMode == IP_MODE_IP4) {
    UINT32 Host = HostOrder (Address->v4);
    return Host != 0 && Host != 0xFFFFFFFF;
  }
  if (IpMode == IP_MODE_IP6) {
    // A first byte of 0xFF marks IPv6 multicast. If one of the first 15 bytes is non-zero the
    // address is accepted; otherwise the last byte decides, so :: and ::1 are refused and ::2
    // passes.
    if (Address->v6.Addr[0] == 0xFF) {
      return FALSE;
    }
    for (UINTN Index = 0; Index < 15; Index++) {
      if (Address->v6.Addr[Index] != 0) {
        return TRUE;
      }
    }
    return Address->v6.Addr[15] > 1;
  }
  DebugPrintMessage (DEBUG_ERROR, "IpMode %d is invalid when configuring the iSCSI target IP!\n", (UINT32)IpMode);
  return FALSE;
}

// Returns the first other attempt in the list on the same interface whose stored mode equals Mode,
// or null. The attempt itself is excluded by pointer, so the caller must pass the original and not
// a working copy.
IScsiAttemptConfig *
IScsiFindSameNicAttempt (const IScsiAttemptConfig *Attempt, UINT8 Mode)
{
  for (LIST_ENTRY *Link = GetFirstNode (&mPrivate->AttemptList); !IsNull (&mPrivate->AttemptList, Link);
       Link = GetNextNode (&mPrivate->AttemptList, Link)) {
    IScsiAttemptConfig *Other = BASE_CR (Link, IScsiAttemptConfig, Link);
    if (Other != Attempt && Other->NicIndex == Attempt->NicIndex && Other->SessionConfigData.Enabled == Mode) {
      return Other;
    }
  }
  return nullptr;
}

// Shows a warning and nothing more; it neither changes an attempt nor stops the save. Form selects
// between two wordings of the same message.
VOID
IScsiWarnSameNic (const IScsiAttemptConfig *Attempt, const IScsiAttemptConfig *Other, BOOLEAN Form)
{
  CHAR16 Name[ISCSI_ATTEMPT_NAME_SIZE];
  CHAR16 OtherName[ISCSI_ATTEMPT_NAME_SIZE];
  CHAR16 Text[96];
  AsciiStrToUnicodeStrS (Attempt->AttemptName, Name, ARRAY_SIZE (Name));
  AsciiStrToUnicodeStrS (Other->AttemptName, OtherName, ARRAY_SIZE (OtherName));
  if (Form) {
    UnicodeFormatPrint (Text, sizeof (Text), u"Warning! Attempt \"%s\" uses same NIC as Attempt \"%s\".", Name, OtherName);
  } else {
    UnicodeFormatPrint (Text, sizeof (Text), u"Warning! \"%s\" uses same NIC as Attempt \"%s\".", Name, OtherName);
  }
  IScsiPopup (Text);
}

// ---- Saves ----------------------------------------------------------------------------------

EFI_STATUS
IScsiFormToAttempt (ISCSI_CONFIG_IFR_NVDATA *Data)
{
  // Saves the attempt on page 3. Plain settings such as retry count, timeout and modes come from
  // Data, while addresses, names, LUN, ISID and secrets were already put into the attempt by the
  // field checks. Everything is merged in Work, and Attempt is overwritten after the variables are
  // written, so a refused save leaves these settings unchanged in memory.
  IScsiAttemptConfig *Attempt = mCallbackInfo->Current;
  if (Attempt == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  IScsiAttemptConfig Work;
  CopyMem (&Work, Attempt, sizeof (Work));
  IScsiSessionConfigData &Session = Work.SessionConfigData;
  Session.ConnectRetry   = Data->ConnectRetryCount;
  Session.ConnectTimeout = Data->ConnectTimeout;
  Session.IpAddressType  = Data->IpMode;
  // Under autoconfiguration the DHCP choices and the port keep their previous values. In the fixed
  // modes a port of 0 is replaced by the well-known iSCSI port.
  if (Data->IpMode < IP_MODE_AUTOCONFIG) {
    Session.InitiatorInfoViaDhcp = Data->InitiatorInfoFromDhcp;
    Session.TargetTcpPort        = Data->TargetPort == 0 ? ISCSI_WELL_KNOWN_PORT : Data->TargetPort;
    Session.TargetInfoViaDhcp    = Data->TargetInfoFromDhcp;
  }
  Work.AuthenticationMethod = Data->AuthenticationType;
  if (Work.AuthenticationMethod == ISCSI_AUTH_TYPE_CHAP) {
    Work.AuthConfig.CHAPType = Data->CHAPType;
  }
  // These bounds protect the mode counters and the stored record from values outside the
  // enumerations. They come before the disabled case is considered, so they hold for disabled
  // attempts too.
  UINT8 NewMode = Data->Enabled;
  if (NewMode > ISCSI_ENABLED_FOR_MPIO || Session.IpAddressType > IP_MODE_AUTOCONFIG) {
    return EFI_INVALID_PARAMETER;
  }
  // A disabled attempt may be saved half filled in; completeness is demanded only when it is to be
  // used. Refuse shows the reason and yields the error, and at this point nothing has been written
  // yet.
  if (NewMode != ISCSI_DISABLED) {
    auto Refuse = [] (const CHAR16 *Text) {
      IScsiPopup (Text);
      return EFI_INVALID_PARAMETER;
    };
    if (Session.ConnectTimeout < 100) {
      return Refuse (u"Connection Establishing Timeout is less than minimum value 100ms.");
    }
    UINT32 Gateway = HostOrder (Session.InitiatorGateway.v4);
    UINT32 Mask    = HostOrder (Session.InitiatorNetmask);
    UINT32 Local   = HostOrder (Session.InitiatorIpAddress.v4);
    if (!Session.InitiatorInfoViaDhcp && Gateway != 0) {
      if (Mask == 0) {
        return Refuse (u"Gateway address is set but subnet mask is zero.");
      }
      if ((Mask & (Gateway ^ Local)) != 0) {
        return Refuse (u"Local IP and Gateway are not in the same subnet.");
      }
    }
    // Target details are required only when they are typed in by hand. A host name needs merely to
    // be non-empty here, because IScsiApplyTargetAddress files everything that is not a usable
    // address as a name.
    if (!Session.TargetInfoViaDhcp && Session.IpAddressType < IP_MODE_AUTOCONFIG) {
      EFI_IP_ADDRESS Target;
      CopyMem (&Target, &Session.TargetIpAddress, sizeof (Target));
      if (Session.TargetIsUrl) {
        if (Session.TargetUrl[0] == '\0') {
          return Refuse (u"iSCSI target Url should not be NULL!");
        }
      } else if (!IScsiIsUnicastTarget (&Target, Session.IpAddressType)) {
        return Refuse (u"Target IP is invalid!");
      }
      if (Session.TargetName[0] == '\0') {
        return Refuse (u"iSCSI target name is NULL!");
      }
    }
    if (Data->AuthenticationType == ISCSI_AUTH_TYPE_CHAP) {
      // The test looks at the attempt's copy, not at Data: the callback blanks the secret fields
      // before returning the form to the browser, so an empty field there does not mean that no
      // secret is set.
      if (Work.AuthConfig.ChapUsername[0] == '\0' || Work.AuthConfig.ChapSecret[0] == '\0') {
        return Refuse (u"CHAP Name or CHAP Secret is invalid!");
      }
      if (Work.AuthConfig.CHAPType == ISCSI_CHAP_MUTUAL &&
          (Work.AuthConfig.ReverseChapUsername[0] == '\0' || Work.AuthConfig.ReverseChapSecret[0] == '\0')) {
        return Refuse (u"Reverse CHAP Name or Reverse CHAP Secret is invalid!");
      }
    }
    // The pointer passed is Attempt rather than &Work, since the search recognizes the attempt
    // itself by its address. The user is warned and the save goes on.
    if (IScsiAttemptConfig *Other = IScsiFindSameNicAttempt (Attempt, NewMode)) {
      IScsiWarnSameNic (Attempt, Other, TRUE);
    }
  }
  IScsiNicInfo *Nic = IScsiFindNic (Work.NicIndex);
  if (Nic == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (!IScsiStoreAttemptHelp (&Work, Nic, NewMode, Session.IpAddressType)) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Whether the number is already in the list separates changing a saved attempt from adding a new
  // one. A match must be the very object on page 3, because two objects with one number would
  // overwrite each other's record.
  IScsiAttemptConfig *Exist = IScsiFindAttempt (Work.AttemptConfigIndex);
  ASSERT (Exist == nullptr || Exist == Attempt);
  // Taken before Attempt is overwritten, because both moving the counters and undoing the move
  // need the former mode.
  UINT8 OldMode = Attempt->SessionConfigData.Enabled;
  Session.Enabled = NewMode;
  if (Exist != nullptr) {
    // The counters move first, and a failed record write moves them back with the arguments
    // swapped. Returning without that would leave them counting a mode the record does not have.
    EFI_STATUS Status = IScsiMoveModeCounters (OldMode, NewMode);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    Status = IScsiWriteAttempt (&Work);
    if (EFI_ERROR (Status)) {
      IScsiMoveModeCounters (NewMode, OldMode);
      return Status;
    }
    // Attempt is a live node of AttemptList, so its own link is set aside and put back after the
    // whole structure is copied over it.
    LIST_ENTRY Link = Attempt->Link;
    CopyMem (Attempt, &Work, sizeof (Work));
    Attempt->Link = Link;
    return EFI_SUCCESS;
  }

  // A new attempt: its record, then its place in "AttemptOrder"; a failed order write puts the
  // slot back as it was.
  UINT8 Order[ISCSI_MAX_ATTEMPTS + 1];
  // The count is checked before anything is written, so a full order refuses the attempt with no
  // record to undo.
  UINTN Count = 0;
  IScsiReadAttemptOrder (Order, &Count);
  if (Count >= ISCSI_MAX_ATTEMPTS) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The record is written before its number enters "AttemptOrder", so the order does not name an
  // attempt whose record failed to be written.
  EFI_STATUS Status = IScsiWriteAttempt (&Work);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Order[Count++] = Work.AttemptConfigIndex;
  Status         = IScsiWriteAttemptOrder (Order, Count);
  if (EFI_ERROR (Status)) {
    IScsiAttemptConfig Slot;
    IScsiDefaultAttempt (Work.AttemptConfigIndex, &Slot);
    IScsiWriteAttempt (&Slot);
    return Status;
  }
  // From here the list owns the attempt. Current still points to it, but OpenAttempt will now find
  // it in the list and will not free it when another attempt is opened.
  CopyMem (Attempt, &Work, sizeof (Work));
  InsertTailList (&mPrivate->AttemptList, &Attempt->Link);
  mPrivate->AttemptCount++;
  IScsiMoveModeCounters (ISCSI_DISABLED, NewMode);
  IScsiRefreshAttemptEntries ();
  return EFI_SUCCESS;
}

EFI_STATUS
IScsiApplyAttemptOrder (ISCSI_CONFIG_IFR_NVDATA *Data)
{
  // Turns the order on the form into the new "AttemptOrder" and then into the order of the list in
  // memory. Old doubles as a checklist: a number is set to 0 there once placed, which catches
  // repeats and leaves the unplaced ones for the second loop.
  UINT8 Old[ISCSI_MAX_ATTEMPTS];
  UINTN Count = 0;
  IScsiReadAttemptOrder (Old, &Count);
  if (Count == 0) {
    return EFI_NOT_FOUND;
  }
  UINT8 New[ISCSI_MAX_ATTEMPTS] = {};
  UINTN Placed = 0;
  for (UINTN Index = 0; Index < ISCSI_MAX_ATTEMPTS && Data->DynamicOrderedList[Index] != 0; Index++) {
    UINT8 Number = Data->DynamicOrderedList[Index];
    // Each number must exist in memory as well as in the stored order. Nothing has been changed
    // yet, so these early returns need no undoing.
    if (IScsiFindAttempt (Number) == nullptr) {
      return EFI_NOT_FOUND;
    }
    BOOLEAN Listed = FALSE;
    for (UINTN Old_ = 0; Old_ < Count; Old_++) {
      if (Old[Old_] == Number) {
        Old[Old_] = 0;
        Listed    = TRUE;
      }
    }
    if (!Listed) {
      return EFI_NOT_FOUND;   // not in "AttemptOrder", or named twice
    }
    New[Placed++] = Number;
  }
  // Numbers the form did not name follow in their old relative order instead of being dropped.
  // With 1, 2, 3 stored and 3, 1 on the form, New becomes 3, 1, 2. Count therefore stays the right
  // length for the write.
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Old[Index] != 0) {
      New[Placed++] = Old[Index];
    }
  }
  EFI_STATUS Status = IScsiWriteAttemptOrder (New, Count);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // Moving each named attempt to the tail in turn puts them in form order. For 1, 2, 3 and a form
  // of 3, 1, 2 the list goes through 1, 2, 3, then 2, 3, 1, and ends as 3, 1, 2. The lookups
  // cannot return null, since the first loop checked the same numbers.
  for (UINTN Index = 0; Index < ISCSI_MAX_ATTEMPTS && Data->DynamicOrderedList[Index] != 0; Index++) {
    IScsiAttemptConfig *Attempt = IScsiFindAttempt (Data->DynamicOrderedList[Index]);
    RemoveEntryList (&Attempt->Link);
    InsertTailList (&mPrivate->AttemptList, &Attempt->Link);
  }
  return EFI_SUCCESS;
}

EFI_STATUS
IScsiDeleteMarkedAttempts (ISCSI_CONFIG_IFR_NVDATA *Data)
{
  // Deletes the ticked attempts one at a time: counters, then record, then memory. The shortened
  // order is written once at the end, also after an error, so that attempts deleted before the
  // failure disappear from it as well.
  UINT8 Order[ISCSI_MAX_ATTEMPTS];
  UINTN Count = 0;
  IScsiReadAttemptOrder (Order, &Count);
  if (Count == 0) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status   = EFI_SUCCESS;
  UINTN      Position = 0;
  for (LIST_ENTRY *Link = GetFirstNode (&mPrivate->AttemptList);
       !IsNull (&mPrivate->AttemptList, Link) && Position < ISCSI_MAX_ATTEMPTS; Position++) {
    IScsiAttemptConfig *Attempt = BASE_CR (Link, IScsiAttemptConfig, Link);
    // The next link is fetched before the attempt can be freed. Position advances for deleted and
    // kept attempts alike, which keeps it matched to the check boxes as BuildDeletePage numbered
    // them.
    Link = GetNextNode (&mPrivate->AttemptList, Link);
    if (!Data->DeleteAttemptList[Position]) {
      continue;
    }
    UINT8 Mode = Attempt->SessionConfigData.Enabled;
    // The counters give up this attempt's mode before its record is reset to defaults; if that
    // write fails they are moved back, and the attempt stays in the list.
    Status     = IScsiMoveModeCounters (Mode, ISCSI_DISABLED);
    if (EFI_ERROR (Status)) {
      break;
    }
    IScsiAttemptConfig Slot;
    IScsiDefaultAttempt (Attempt->AttemptConfigIndex, &Slot);
    Status = IScsiWriteAttempt (&Slot);
    if (EFI_ERROR (Status)) {
      IScsiMoveModeCounters (ISCSI_DISABLED, Mode);
      break;
    }
    // Removed numbers become 0 here and are squeezed out after the loop. Deleting 2 from 4, 2, 7
    // gives 4, 0, 7 and then 4, 7 with Kept at 2.
    for (UINTN Index = 0; Index < Count; Index++) {
      if (Order[Index] == Attempt->AttemptConfigIndex) {
        Order[Index] = 0;
      }
    }
    RemoveEntryList (&Attempt->Link);
    mPrivate->AttemptCount--;
    // Page 3 may still refer to this attempt. Clearing Current keeps OpenAttempt, the field checks
    // and the save from touching freed memory.
    if (mCallbackInfo->Current == Attempt) {
      mCallbackInfo->Current = nullptr;
    }
    FreePool (Attempt);
  }
  UINTN Kept = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Order[Index] != 0) {
      Order[Kept++] = Order[Index];
    }
  }
  EFI_STATUS Written = IScsiWriteAttemptOrder (Order, Kept);
  // An error from the loop takes precedence; the result of writing the order is reported when the
  // loop itself had none.
  return EFI_ERROR (Status) ? Status : Written;
}

// ---- The callback -----------------------------------------------------------------------------

namespace {

// Runs before a question's value changes, which is when links are followed: it prepares the page
// about to be shown. Questions it does not know are let through with success.
EFI_STATUS
Changing (EFI_QUESTION_ID QuestionId, EFI_IFR_TYPE_VALUE *Value, ISCSI_CONFIG_IFR_NVDATA *Data)
{
  if (QuestionId == kQidOrderAttempts) {
    return BuildOrderPage (Data);
  }
  if (QuestionId == kQidDeleteAttempts) {
    return BuildDeletePage (Data);
  }
  if (QuestionId == kQidAddAttempt) {
    return BuildMacPage ();
  }
  // Any NIC index (Start may leave HighestNicIndex below the index it handed out last).
  if (QuestionId >= kQidMacEntryBase && QuestionId <= kQidMacEntryBase + 0xFF) {
    return CreateAttempt ((UINT8)(QuestionId - kQidMacEntryBase), Data);
  }
  // The lower bound is exclusive because attempt numbers start at 1: kQidAttemptEntryBase + 1
  // opens attempt 1, and the base itself belongs to no attempt.
  if (QuestionId > kQidAttemptEntryBase && QuestionId <= kQidAttemptEntryBase + ISCSI_MAX_ATTEMPTS) {
    IScsiAttemptConfig *Attempt = IScsiFindAttempt ((UINT8)(QuestionId - kQidAttemptEntryBase));
    if (Attempt == nullptr) {
      DebugPrintMessage (DEBUG_ERROR, "Corresponding configuration data can not be retrieved!\n");
      return EFI_NOT_FOUND;
    }
    if (Data->AuthenticationType == ISCSI_AUTH_TYPE_CHAP) {
      ZeroMem (Data->CHAPName, sizeof (Data->CHAPName));
      ZeroMem (Data->ReverseCHAPName, sizeof (Data->ReverseCHAPName));
    }
    OpenAttempt (Attempt, Data);
    return EFI_SUCCESS;
  }
  // The secrets are password questions: the check before a new one is typed asks for no old
  // one (what is stored is never shown or compared).
  return EFI_SUCCESS;
}

// A CHAP name or secret typed on page 3, taken into the attempt; a secret never stays in the
// storage.
EFI_STATUS
ChangedChap (EFI_QUESTION_ID QuestionId, IScsiAttemptConfig *Attempt, ISCSI_CONFIG_IFR_NVDATA *Data)
{
  // Handles all four CHAP fields with one routine by describing each in a table row: where it is
  // on the form, where it goes in the record, the two sizes and whether it is a secret.
  IScsiChapAuthConfig &Chap = Attempt->AuthConfig;
  struct FIELD {
    CHAR16 *Form;
    UINTN   Chars;
    CHAR8  *Record;
    UINTN   Size;
    BOOLEAN Secret;
  };
  // Rows are picked by QuestionId - kQidChapName, so their order must match the question numbers:
  // name, secret, reverse name, reverse secret. Reordering either side would store a secret as a
  // name.
  const FIELD Fields[] = {
    { Data->CHAPName, ISCSI_CHAP_NAME_SIZE, Chap.ChapUsername, sizeof (Chap.ChapUsername), FALSE },
    { Data->CHAPSecret, ISCSI_CHAP_SECRET_SIZE, Chap.ChapSecret, sizeof (Chap.ChapSecret), TRUE },
    { Data->ReverseCHAPName, ISCSI_CHAP_NAME_SIZE, Chap.ReverseChapUsername, sizeof (Chap.ReverseChapUsername), FALSE },
    { Data->ReverseCHAPSecret, ISCSI_CHAP_SECRET_SIZE, Chap.ReverseChapSecret, sizeof (Chap.ReverseChapSecret), TRUE },
  };
  const FIELD &Field = Fields[QuestionId - kQidChapName];
  CHAR8        Text[ISCSI_CHAP_NAME_SIZE];
  EFI_STATUS   Status = IScsiFieldToAscii (Field.Form, Field.Chars, Text, Field.Size);
  if (Field.Secret) {
    ZeroMem (Field.Form, Field.Chars * sizeof (CHAR16));
  }
  UINTN Length = EFI_ERROR (Status) ? 0 : AsciiStrLen (Text);
  // Length limits apply to secrets alone; a name merely has to convert. The upper bound is one
  // less than the buffer, leaving room for the NUL.
  if (EFI_ERROR (Status) || (Field.Secret && (Length < ISCSI_CHAP_SECRET_MIN_LEN || Length > ISCSI_CHAP_SECRET_SIZE - 1))) {
    IScsiPopup (Field.Secret ? u"The minimum length is 12 bytes and the maximum length is 16 bytes." : u"Invalid CHAP Name!");
    ZeroMem (Text, sizeof (Text));
    return EFI_INVALID_PARAMETER;
  }
  // Zeroing the whole record first removes the tail of a longer earlier value and supplies the
  // closing NUL, as just Length characters are copied. The local copy is wiped on this path and on
  // the failing one.
  ZeroMem (Field.Record, Field.Size);
  CopyMem (Field.Record, Text, Length);
  ZeroMem (Text, sizeof (Text));
  return EFI_SUCCESS;
}

// Runs after a value has changed. It first deals with questions that need no attempt, then with
// the save, and last with the fields of page 3. Accepted page fields go into the attempt at once,
// to be written when the user saves.
EFI_STATUS
Changed (EFI_QUESTION_ID QuestionId, ISCSI_CONFIG_IFR_NVDATA *Data, const ISCSI_CONFIG_IFR_NVDATA *Entry,
         EFI_BROWSER_ACTION_REQUEST *ActionRequest)
{
  if (QuestionId == kQidInitiatorName) {
    return ChangedInitiatorName (Data, ActionRequest);
  }
  if (QuestionId == kQidOrderCommit || QuestionId == kQidDeleteCommit) {
    EFI_STATUS Status = QuestionId == kQidOrderCommit ? IScsiApplyAttemptOrder (Data) : IScsiDeleteMarkedAttempts (Data);
    // The entries are refreshed even after an error, because a deletion that stopped halfway has
    // already removed some attempts.
    IScsiRefreshAttemptEntries ();
    if (EFI_ERROR (Status)) {
      return Status;
    }
    *ActionRequest = EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT;
    return EFI_SUCCESS;
  }
  if (QuestionId == kQidOrderDiscard) {
    CopyMem (Data->DynamicOrderedList, Entry->DynamicOrderedList, sizeof (Data->DynamicOrderedList));
    *ActionRequest = EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT;
    return EFI_SUCCESS;
  }
  if (QuestionId == kQidDeleteDiscard) {
    CopyMem (Data->DeleteAttemptList, Entry->DeleteAttemptList, sizeof (Data->DeleteAttemptList));
    *ActionRequest = EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT;
    return EFI_SUCCESS;
  }
  if (QuestionId == kQidInitiatorViaDhcp) {
    // Target details cannot come from DHCP when the initiator's own do not, so turning one off
    // turns the other off.
    if (!Data->InitiatorInfoFromDhcp) {
      Data->TargetInfoFromDhcp = 0;
    }
    return EFI_SUCCESS;
  }
  if (QuestionId == kQidAuthType) {
    if (Data->AuthenticationType == ISCSI_AUTH_TYPE_CHAP) {
      // Selecting CHAP starts with the one-way type, so the reverse name and secret are not
      // demanded unless the user chooses mutual CHAP.
      Data->CHAPType = ISCSI_CHAP_UNI;
    }
    return EFI_SUCCESS;
  }
  IScsiAttemptConfig *Attempt = mCallbackInfo->Current;
  if (QuestionId == kQidSaveAttempt) {
    EFI_STATUS Status = IScsiFormToAttempt (Data);
    if (!EFI_ERROR (Status)) {
      *ActionRequest = EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT;
    }
    return Status;
  }
  // Singles out the questions that work on the current attempt. Others succeed untouched, their
  // values being read from Data at save time, and the null check below then guards every case of
  // the switch.
  BOOLEAN PageField = QuestionId == kQidInitiatorIp || QuestionId == kQidSubnetMask || QuestionId == kQidGateway ||
                      QuestionId == kQidTargetIp || (QuestionId >= kQidChapName && QuestionId <= kQidReverseChapSecret) ||
                      QuestionId == kQidTargetName || QuestionId == kQidBootLun || QuestionId == kQidIpMode ||
                      QuestionId == kQidIsid;
  if (!PageField) {
    return EFI_SUCCESS;
  }
  if (Attempt == nullptr) {
    return EFI_INVALID_PARAMETER;   // no attempt on page 3
  }
  IScsiSessionConfigData &Session = Attempt->SessionConfigData;
  switch (QuestionId) {
    case kQidInitiatorIp:
    case kQidSubnetMask:
    case kQidGateway:
      return ChangedAddress (QuestionId, Attempt, Data);
    case kQidTargetIp:
      return IScsiApplyTargetAddress (Attempt, Data->TargetIp, ARRAY_SIZE (Data->TargetIp), Data->IpMode);
    case kQidChapName:
    case kQidChapSecret:
    case kQidReverseChapName:
    case kQidReverseChapSecret:
      return ChangedChap (QuestionId, Attempt, Data);
    case kQidTargetName: {
      CHAR8 Name[ISCSI_NAME_MAX_SIZE];
      // The name is converted and checked in a local buffer, so a rejected one leaves the
      // session's target name alone. The accepted text is also written back to the form, which
      // then shows what was stored.
      if (EFI_ERROR (IScsiFieldToAscii (Data->TargetName, ISCSI_NAME_MAX_SIZE, Name, sizeof (Name))) ||
          EFI_ERROR (IScsiCheckName (Name, AsciiStrLen (Name)))) {
        IScsiPopup (u"Invalid iSCSI Name!");
        return EFI_INVALID_PARAMETER;
      }
      ZeroMem (Session.TargetName, sizeof (Session.TargetName));
      CopyMem (Session.TargetName, Name, AsciiStrLen (Name));
      IScsiAsciiToField (Name, Data->TargetName, ARRAY_SIZE (Data->TargetName));
      return EFI_SUCCESS;
    }
    case kQidBootLun: {
      CHAR8 Text[ISCSI_LUN_TEXT_CHARS];
      UINT8 Lun[8];
      // The LUN is parsed into a local array first, so a malformed string does not disturb the
      // eight bytes in the session.
      if (EFI_ERROR (IScsiFieldToAscii (Data->BootLun, ISCSI_LUN_TEXT_CHARS, Text, sizeof (Text))) ||
          EFI_ERROR (IScsiTextToLun (Text, Lun))) {
        IScsiPopup (u"Invalid LUN string!");
        return EFI_INVALID_PARAMETER;
      }
      CopyMem (Session.Lun, Lun, sizeof (Lun));
      return EFI_SUCCESS;
    }
    case kQidIpMode: {
      // Addresses of one family make no sense in the other, so settling on IPv4 or IPv6 clears
      // them on the form and in the session. An interface without IPv6 puts the choice back to
      // IPv4 and still clears them; autoconfiguration returns early and keeps them.
      if (Data->IpMode == IP_MODE_IP6) {
        IScsiNicInfo *Nic = IScsiFindNic (Attempt->NicIndex);
        if (Nic == nullptr) {
          return EFI_SUCCESS;
        }
        if (!Nic->Ipv6Available) {
          Data->IpMode = IP_MODE_IP4;
          IScsiPopup (u"Current NIC doesn't Support IPv6!");
        }
      } else if (Data->IpMode != IP_MODE_IP4) {
        return EFI_SUCCESS;
      }
      ZeroMem (Data->LocalIp, sizeof (Data->LocalIp));
      ZeroMem (Data->SubnetMask, sizeof (Data->SubnetMask));
      ZeroMem (Data->Gateway, sizeof (Data->Gateway));
      ZeroMem (Data->TargetIp, sizeof (Data->TargetIp));
      Attempt->AutoConfigureStack = 0;
      ZeroMem (&Session.InitiatorIpAddress, sizeof (Session.InitiatorIpAddress));
      ZeroMem (&Session.InitiatorNetmask, sizeof (Session.InitiatorNetmask));
      ZeroMem (&Session.InitiatorGateway, sizeof (Session.InitiatorGateway));
      ZeroMem (&Session.TargetIpAddress, sizeof (Session.TargetIpAddress));
      return EFI_SUCCESS;
    }
    default: {   // kQidIsid
      EFI_STATUS Status = IScsiTextToIsid (Data->IsId, Session.Isid);
      if (EFI_ERROR (Status)) {
        return Status;
      }
      // The text is regenerated from the stored bytes, so the form shows the identifier as it is
      // now held.
      IScsiIsidToText (Session.Isid, Data->IsId, sizeof (Data->IsId));
      return EFI_SUCCESS;
    }
  }
}

}   // namespace

EFI_STATUS EFIAPI
IScsiFormCallback (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID QuestionId,
                   UINT8 Type, EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *ActionRequest)
{
  // Opening and closing a form needs no work and is answered before the pointer checks. Of the
  // remaining actions just CHANGING and CHANGED are handled.
  if (Action == EFI_BROWSER_ACTION_FORM_OPEN || Action == EFI_BROWSER_ACTION_FORM_CLOSE) {
    return EFI_SUCCESS;
  }
  if (Action != EFI_BROWSER_ACTION_CHANGING && Action != EFI_BROWSER_ACTION_CHANGED) {
    return EFI_UNSUPPORTED;
  }
  if (Value == nullptr || ActionRequest == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  IScsiFormCallbackInfo *Info = RecordFromInterface<&IScsiFormCallbackInfo::ConfigAccess> (
    const_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *> (This));
  // Requests are refused until both the callback record and the driver's private data exist, since
  // the helpers dereference mPrivate without checking it.
  if (Info == nullptr || mPrivate == nullptr) {
    return EFI_NOT_READY;
  }
  // Data is the working copy the handlers modify, Entry the values as they stood on entry. Both
  // may contain typed secrets, so the guard zeroes them before freeing, on every return. It is set
  // up before the null check and copes with one allocation having failed.
  auto *Data  = (ISCSI_CONFIG_IFR_NVDATA *)AllocateZeroPool (sizeof (ISCSI_CONFIG_IFR_NVDATA));
  auto *Entry = (ISCSI_CONFIG_IFR_NVDATA *)AllocateZeroPool (sizeof (ISCSI_CONFIG_IFR_NVDATA));
  SCOPE_GUARD FreeData ([Data, Entry] {
    if (Data != nullptr) {
      ZeroMem (Data, sizeof (*Data));
      FreePool (Data);
    }
    if (Entry != nullptr) {
      ZeroMem (Entry, sizeof (*Entry));
      FreePool (Entry);
    }
  });
  if (Data == nullptr || Entry == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  BrowserDataIn (Data);
  CopyMem (Entry, Data, sizeof (*Data));
  EFI_STATUS Status = Action == EFI_BROWSER_ACTION_CHANGING ? Changing (QuestionId, Value, Data)
                                                            : Changed (QuestionId, Data, Entry, ActionRequest);
  // The browser receives Data only on success; after an error, changes the handlers made to Data
  // are dropped.
  if (!EFI_ERROR (Status)) {
    // Secrets typed on page 3 live in the attempt only.
    ZeroMem (Data->CHAPSecret, sizeof (Data->CHAPSecret));
    ZeroMem (Data->ReverseCHAPSecret, sizeof (Data->ReverseCHAPSecret));
    BrowserDataOut (Data);
  }
  return Status;
}
