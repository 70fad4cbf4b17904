// The display engine's driver entry and unload, its two string packages, ResetDisplay, and the
// checks of the records the browser hands in.
#include "FormDisplay.h"

#include <DisplayLibStrings.h>
#include <EngineStrings.h>

#include <Protocol/LoadedImage.h>
#include <hii/HiiLib.h>
#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

EFI_HII_HANDLE gHiiHandle;
EFI_HII_HANDLE mCDLStringPackHandle;
CHAR16        *mSpaceBuffer;

EFI_HANDLE              gDisplayEngineHandle;
DISPLAY_ENGINE_PROTOCOL gDisplayEngine = { DisplayForm, ResetDisplay, ConfirmUnsavedChanges };
EFI_HII_POPUP_PROTOCOL  gHiiPopup      = { EFI_HII_POPUP_PROTOCOL_REVISION, CreatePopup };
UINTN                   gDisplayFormDepth;

DISPLAY_FORM_DATA  *gCurrentForm;
DISPLAY_USER_INPUT *gUserInput;

namespace {

constexpr EFI_STRING_ID kEngineStringCount = EngineStringsLastId + 1;   // ids 1 to the last
constexpr EFI_STRING_ID kLibStringCount    = DisplayLibStringsLastId + 1;

CHAR16 *mEngineStrings[kEngineStringCount];
CHAR16 *mLibStrings[kLibStringCount];

const CHAR16 kUnknownString[] = u"!";

// The engine strings kept from entry to unload; the others are fetched where they are used.
BOOLEAN
EngineStringKept (EFI_STRING_ID Id)
{
  return (Id >= 2 && Id <= 5) || Id == 8 || Id == 9 || (Id >= 12 && Id <= 48) || (Id >= 50 && Id <= 57);
}

CHAR16 *
CopyOfUnknown ()
{
  return (CHAR16 *)AllocateCopyPool (sizeof (kUnknownString), kUnknownString);
}

VOID
FreeEngineStrings ()
{
  for (EFI_STRING_ID Id = 0; Id < kEngineStringCount; Id++) {
    FreePool (mEngineStrings[Id]);
    mEngineStrings[Id] = nullptr;
  }
}

}  // namespace

CHAR16 *
EngineGetString (EFI_STRING_ID Id, EFI_HII_HANDLE HiiHandle)
{
  CHAR16 *String = nullptr;
  if (HiiHandle != nullptr && Id != 0) {
    String = HiiFetchString (HiiHandle, Id);
  }
  if (String == nullptr && gHiiHandle != nullptr) {
    String = HiiFetchString (gHiiHandle, STR_UNKNOWN_STRING);
  }
  return String != nullptr ? String : CopyOfUnknown ();
}

CHAR16 *
LibGetString (EFI_STRING_ID Id, EFI_HII_HANDLE HiiHandle)
{
  CHAR16 *String = nullptr;
  if (HiiHandle != nullptr && Id != 0) {
    String = HiiFetchString (HiiHandle, Id);
  }
  return String != nullptr ? String : CopyOfUnknown ();
}

const CHAR16 *
EngineText (EFI_STRING_ID Id)
{
  if (Id < kEngineStringCount && mEngineStrings[Id] != nullptr) {
    return mEngineStrings[Id];
  }
  return kUnknownString;
}

const CHAR16 *
LibText (EFI_STRING_ID Id)
{
  if (Id < kLibStringCount && mLibStrings[Id] != nullptr) {
    return mLibStrings[Id];
  }
  return kUnknownString;
}

VOID
ReleaseDisplayStrings ()
{
  if (mCDLStringPackHandle != nullptr) {
    HiiRemovePackageList (mCDLStringPackHandle);
    mCDLStringPackHandle = nullptr;
  }
  for (EFI_STRING_ID Id = 0; Id < kLibStringCount; Id++) {
    FreePool (mLibStrings[Id]);
    mLibStrings[Id] = nullptr;
  }
  FreePool (mSpaceBuffer);
  mSpaceBuffer = nullptr;
}

VOID EFIAPI
ResetDisplay (VOID)
{
  gST->ConOut->SetAttribute (gST->ConOut, DISPLAY_ATTR_HIGHLIGHT);
  gST->ConOut->ClearScreen (gST->ConOut);
  gClearWholeScreen = TRUE;
}

EFI_STATUS EFIAPI
UnloadDisplayDriver (EFI_HANDLE ImageHandle)
{
  // The browser calls through the protocols: they go first, and not while a call is running.
  if (gDisplayFormDepth != 0) {
    return EFI_ACCESS_DENIED;
  }
  if (gDisplayEngineHandle != nullptr) {
    EFI_STATUS Status = gBS->UninstallMultipleProtocolInterfaces (gDisplayEngineHandle, &gDisplayEngineProtocolGuid,
                                                                  &gDisplayEngine, &gEfiHiiPopupProtocolGuid,
                                                                  &gHiiPopup, nullptr);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    gDisplayEngineHandle = nullptr;
  }
  if (gHiiHandle != nullptr) {
    HiiRemovePackageList (gHiiHandle);
    gHiiHandle = nullptr;
  }
  FreeEngineStrings ();
  ForgetHighlight ();
  ReleaseDisplayStrings ();
  FreePool (gBannerData);
  gBannerData = nullptr;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
DisplayDriverEntry (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  // Configuration routing, font and image are not used here: a firmware without them (U-Boot
  // has none of the first) still gets its forms drawn.
  EFI_STATUS Status = HiiLibInitialize ();
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "Lumbrin: no HII database or string protocol: %r\n", Status));
    return Status;
  }

  mCDLStringPackHandle = HiiAddPackageList (&DisplayLibStringPackageGuid, ImageHandle, DisplayLibStrings);
  if (mCDLStringPackHandle == nullptr) {
    DEBUG ((DEBUG_ERROR, "Lumbrin: the display library's strings were refused\n"));
    return EFI_OUT_OF_RESOURCES;
  }
  for (EFI_STRING_ID Id = 2; Id < kLibStringCount; Id++) {
    mLibStrings[Id] = LibGetString (Id, mCDLStringPackHandle);
  }

  mSpaceBuffer = (CHAR16 *)AllocatePool ((kSpaceBufferChars + 1) * sizeof (CHAR16));
  if (mSpaceBuffer == nullptr) {
    ReleaseDisplayStrings ();
    return EFI_OUT_OF_RESOURCES;
  }
  SetMem16 (mSpaceBuffer, kSpaceBufferChars * sizeof (CHAR16), u' ');
  mSpaceBuffer[kSpaceBufferChars] = 0;

  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = nullptr;
  Status = gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&LoadedImage);
  if (!EFI_ERROR (Status) && LoadedImage != nullptr) {
    LoadedImage->Unload = UnloadDisplayDriver;
  }

  gHiiHandle = HiiAddPackageList (&EngineStringPackageGuid, ImageHandle, EngineStrings);
  if (gHiiHandle == nullptr) {
    DEBUG ((DEBUG_ERROR, "Lumbrin: the engine's strings were refused\n"));
    ReleaseDisplayStrings ();
    return EFI_OUT_OF_RESOURCES;
  }

  gDisplayEngineHandle = nullptr;
  Status = gBS->InstallMultipleProtocolInterfaces (&gDisplayEngineHandle, &gDisplayEngineProtocolGuid, &gDisplayEngine,
                                                   nullptr);
  if (!EFI_ERROR (Status)) {
    Status = gBS->InstallMultipleProtocolInterfaces (&gDisplayEngineHandle, &gEfiHiiPopupProtocolGuid, &gHiiPopup,
                                                     nullptr);
    if (EFI_ERROR (Status)) {
      gBS->UninstallMultipleProtocolInterfaces (gDisplayEngineHandle, &gDisplayEngineProtocolGuid, &gDisplayEngine,
                                                nullptr);
    }
  }
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "Lumbrin: installing the display protocols: %r\n", Status));
    gDisplayEngineHandle = nullptr;
    HiiRemovePackageList (gHiiHandle);
    gHiiHandle = nullptr;
    ReleaseDisplayStrings ();
    return Status;
  }

  for (EFI_STRING_ID Id = 1; Id < kEngineStringCount; Id++) {
    if (EngineStringKept (Id)) {
      mEngineStrings[Id] = EngineGetString (Id, gHiiHandle);
    }
  }
  ZeroMem (&gHighligthMenuInfo, sizeof (gHighligthMenuInfo));
  ZeroMem (&gLastForm, sizeof (gLastForm));

  FORM_BROWSER_EXTENSION_PROTOCOL *Extension = nullptr;
  Status = gBS->LocateProtocol (&gFormBrowserExtensionProtocolGuid, nullptr, (VOID **)&Extension);
  if (EFI_ERROR (Status) || Extension == nullptr || Extension->RegisterHotKey == nullptr) {
    return EFI_SUCCESS;
  }
  struct {
    UINT16        ScanCode;
    UINT32        Action;
    EFI_STRING_ID Help;
  } const HotKeys[] = {
    { SCAN_F10, DISPLAY_ACTION_SUBMIT, STR_F10_SAVE },
    { SCAN_F9, DISPLAY_ACTION_DEFAULT, STR_F9_RESET_TO_DEFAULTS },
  };
  for (const auto &HotKey : HotKeys) {
    EFI_INPUT_KEY Key  = { HotKey.ScanCode, 0 };
    CHAR16       *Help = EngineGetString (HotKey.Help, gHiiHandle);
    Extension->RegisterHotKey (&Key, HotKey.Action, 0, Help);
    FreePool (Help);
  }
  return EFI_SUCCESS;
}

// ---- Record checks ----------------------------------------------------------------------------

DISPLAY_STATEMENT *
StatementFromLink (LIST_ENTRY *Link)
{
  return DisplayRecordFromLink<DISPLAY_STATEMENT, &DISPLAY_STATEMENT::DisplayLink> (Link, DISPLAY_STATEMENT_SIGNATURE);
}

DISPLAY_OPTION *
OptionFromLink (LIST_ENTRY *Link)
{
  return DisplayRecordFromLink<DISPLAY_OPTION, &DISPLAY_OPTION::Link> (Link, DISPLAY_OPTION_SIGNATURE);
}

DISPLAY_HOT_KEY *
HotKeyFromLink (LIST_ENTRY *Link)
{
  return DisplayRecordFromLink<DISPLAY_HOT_KEY, &DISPLAY_HOT_KEY::Link> (Link, DISPLAY_HOT_KEY_SIGNATURE);
}

UINT16
OpCodeWord (const EFI_IFR_OP_HEADER *OpCode, UINTN Offset)
{
  if (OpCode == nullptr || Offset + 2 > OpCodeLength (OpCode)) {
    return 0;
  }
  const UINT8 *Bytes = (const UINT8 *)OpCode;
  return (UINT16)(Bytes[Offset] | (Bytes[Offset + 1] << 8));
}

UINT8
OpCodeByte (const EFI_IFR_OP_HEADER *OpCode, UINTN Offset)
{
  if (OpCode == nullptr || Offset + 1 > OpCodeLength (OpCode)) {
    return 0;
  }
  return ((const UINT8 *)OpCode)[Offset];
}

namespace {

// A list is usable when every link points back and it closes within the bound.
template <typename Check>
BOOLEAN
CheckList (LIST_ENTRY *Head, Check &&Entry)
{
  if (Head->ForwardLink == nullptr || Head->BackLink == nullptr) {
    return FALSE;
  }
  LIST_ENTRY *Link  = Head->ForwardLink;
  LIST_ENTRY *Prev  = Head;
  UINTN       Count = 0;
  while (Link != Head) {
    if (Link == nullptr || Link->BackLink != Prev || ++Count > kMaxDisplayListEntries || !Entry (Link)) {
      return FALSE;
    }
    Prev = Link;
    Link = Link->ForwardLink;
  }
  return Head->BackLink == Prev;
}

BOOLEAN
CheckStatement (DISPLAY_STATEMENT *Statement, BOOLEAN Displayed)
{
  EFI_IFR_OP_HEADER *OpCode = Statement->OpCode;
  if (OpCode == nullptr || OpCodeLength (OpCode) < sizeof (EFI_IFR_OP_HEADER)) {
    return FALSE;
  }
  if (Displayed && OpCode->OpCode != EFI_IFR_GUID_OP && OpCodeWord (OpCode, 2) == 0) {
    return FALSE;
  }
  if (!CheckList (&Statement->OptionListHead, [] (LIST_ENTRY *Link) {
        DISPLAY_OPTION *Option = OptionFromLink (Link);
        return Option != nullptr && Option->OptionOpCode != nullptr &&
               OpCodeLength (&Option->OptionOpCode->Header) >= offsetof (EFI_IFR_ONE_OF_OPTION, Value);
      })) {
    return FALSE;
  }
  return TRUE;
}

}  // namespace

EFI_STATUS
ValidateFormData (DISPLAY_FORM_DATA *Form)
{
  if (Form == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN HighlightFound = Form->HighLightedStatement == nullptr;
  auto    Statements     = [&] (LIST_ENTRY *Link) {
    DISPLAY_STATEMENT *Statement = StatementFromLink (Link);
    if (Statement == nullptr || !CheckStatement (Statement, TRUE)) {
      return FALSE;
    }
    HighlightFound |= Statement == Form->HighLightedStatement;
    return CheckList (&Statement->NestStatementList, [&] (LIST_ENTRY *Nested) {
      DISPLAY_STATEMENT *Inner = StatementFromLink (Nested);
      if (Inner == nullptr || !CheckStatement (Inner, TRUE)) {
        return FALSE;
      }
      HighlightFound |= Inner == Form->HighLightedStatement;
      return TRUE;
    });
  };
  if (!CheckList (&Form->StatementListHead, Statements)) {
    return EFI_INVALID_PARAMETER;
  }
  if (!CheckList (&Form->StatementListOSF, [] (LIST_ENTRY *Link) {
        DISPLAY_STATEMENT *Statement = StatementFromLink (Link);
        return Statement != nullptr && CheckStatement (Statement, FALSE);
      })) {
    return EFI_INVALID_PARAMETER;
  }
  if (!CheckList (&Form->HotKeyListHead, [] (LIST_ENTRY *Link) {
        DISPLAY_HOT_KEY *HotKey = HotKeyFromLink (Link);
        return HotKey != nullptr && HotKey->KeyData != nullptr;
      })) {
    return EFI_INVALID_PARAMETER;
  }
  // With a browser status the highlight field carries the failing expression's op-code.
  if (Form->BrowserStatus == DISPLAY_BROWSER_STATUS_NONE && !HighlightFound) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}
