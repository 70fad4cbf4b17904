// The Boot Manager page: every active, visible boot option as an action that boots it, legacy
// options grouped per device type; rebuilt at each form open.
#include "BootManagerInternal.h"

#include <Guid/GlobalVariable.h>
#include <Protocol/FormBrowserExtension.h>

#include <hii/HiiFormLib.h>
#include <hii/HiiLib.h>

#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/PrintLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <BootManagerStrings.h>

BOOT_MANAGER_CALLBACK_DATA gBootManagerPrivate = {};

namespace {

constexpr UINTN kLegacyDeviceTypes = 7;

constexpr const CHAR16 *mLegacyGroupTitles[] = {
  u"Legacy BEV",      u"Legacy Floppy", u"Legacy Hard Drive",       u"Legacy CD ROM",
  u"Legacy PCMCIA",   u"Legacy USB",    u"Legacy Embedded Network", u"Legacy Unknown Device",
};

SETUP_CONSOLE_MODES      mBootManagerModes = {};
SETUP_VENDOR_DEVICE_PATH mBootManagerDevicePath;

// The option number behind each question of the list built last (question id - 1), so that a
// choice made after the options changed boots the option the user saw, or nothing.
UINT16 *mListedOptionNumbers = NULL;

// The list's strings: used again at each build.
SETUP_STRING_POOL mBootManagerPool = {};
UINTN   mListedOptionCount   = 0;

// The BBS device type of a path whose first node is a BBS node, else kNotLegacy.
UINT16
LegacyDeviceType (const EFI_DEVICE_PATH_PROTOCOL *Path)
{
  if (Path == NULL || DevicePathType (Path) != BBS_DEVICE_PATH || DevicePathSubType (Path) != BBS_BBS_DP ||
      DevicePathNodeLength (Path) < offsetof (BBS_BBS_DEVICE_PATH, StatusFlag)) {
    return kNotLegacy;
  }
  UINT16 DeviceType;
  CopyMem (&DeviceType, reinterpret_cast<const UINT8 *> (Path) + offsetof (BBS_BBS_DEVICE_PATH, DeviceType),
           sizeof (DeviceType));
  return DeviceType;
}

// BootOrder with its legacy options grouped; written back only when something moved.
VOID
GroupLegacyOptionsInBootOrder ()
{
  UINT16 *Order = NULL;
  UINTN   Count = 0;
  if (EFI_ERROR (BmReadOrderVariable (u"BootOrder", &Order, &Count)) || Order == NULL) {
    return;
  }
  UINT16 *Types = static_cast<UINT16 *> (AllocatePool (Count * sizeof (UINT16)));
  if (Types == NULL) {
    FreePool (Order);
    return;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    Types[Index] = kNotLegacy;
    CHAR16 Name[16];
    UnicodeFormatPrint (Name, sizeof (Name), u"Boot%04X", (UINT32)Order[Index]);
    BmLoadOptionRecord Option = {};
    // An option an OS wrote that cannot be read is left where it is.
    if (EFI_ERROR (BmParseLoadOptionVariable (Name, &gEfiGlobalVariableGuid, &Option))) {
      continue;
    }
    UINT16 DeviceType = LegacyDeviceType (Option.FilePath);
    if (DeviceType != kNotLegacy) {
      DEBUG ((DEBUG_ERROR, "[Ulvreth] ==== Find Legacy Boot Option  0x%x! ==== \n", (UINT32)Index));
      Types[Index] = (UINT16)(DeviceType & 0xF);
    }
    BmReleaseLoadOption (&Option);
  }
  if (GroupLegacyBootOrder (Order, Types, Count)) {
    gRT->SetVariable ((CHAR16 *)u"BootOrder", &gEfiGlobalVariableGuid, kBmOptionVariableAttributes,
                      Count * sizeof (UINT16), Order);
  }
  FreePool (Types);
  FreePool (Order);
}

// The prompt of an option: its description, else (an OS may write none) its path or its name.
CHAR16 *
OptionPrompt (const BmLoadOptionRecord &Option, const CHAR16 *PathText)
{
  if (Option.Description != NULL && Option.Description[0] != 0) {
    return static_cast<CHAR16 *> (AllocateCopyPool (StrSize (Option.Description), Option.Description));
  }
  if (PathText != NULL && PathText[0] != 0) {
    return static_cast<CHAR16 *> (AllocateCopyPool (StrSize (PathText), PathText));
  }
  CHAR16 Name[16];
  UnicodeFormatPrint (Name, sizeof (Name), u"Boot%04X", (UINT32)Option.OptionNumber);
  return static_cast<CHAR16 *> (AllocateCopyPool (StrSize (Name), Name));
}

VOID
BuildOptionList ()
{
  UINTN               Count   = 0;
  BmLoadOptionRecord *Options = BmLoadBootOptions (&Count);
  HiiOpCodeBuffer    *Start   = HiiNewOpCodeBuffer ();
  HiiOpCodeBuffer    *End     = HiiNewOpCodeBuffer ();
  ASSERT (Start != NULL && End != NULL);
  HiiAddNumberedLabelOpCode (Start, kBootManagerLabelStart);
  HiiAddNumberedLabelOpCode (End, kBootManagerLabelEnd);

  SetupPoolRelease (&mBootManagerPool);
  mBootManagerPool = SetupStringPool (gBootManagerPrivate.HiiHandle, STR_BM_POOL_FIRST, STR_BM_POOL_LAST);
  FreePool (mListedOptionNumbers);
  mListedOptionCount   = 0;
  mListedOptionNumbers = Count != 0 ? static_cast<UINT16 *> (AllocateZeroPool (Count * sizeof (UINT16))) : NULL;
  if (mListedOptionNumbers != NULL) {
    mListedOptionCount = Count;
  }

  UINT16  KeyInput       = 0;
  UINT16  PreviousType   = 0xFFFF;
  BOOLEAN ScopeOpen      = FALSE;
  // Question ids are 16 bits and 0 is none: a longer list is cut.
  for (UINTN Index = 0; Index < Count && Index < 0xFFFE; Index++) {
    const BmLoadOptionRecord &Option = Options[Index];
    KeyInput++;
    if (mListedOptionNumbers != NULL) {
      mListedOptionNumbers[Index] = (UINT16)Option.OptionNumber;
    }
    if ((Option.Attributes & LOAD_OPTION_ACTIVE) == 0 || (Option.Attributes & LOAD_OPTION_HIDDEN) != 0) {
      continue;
    }
    // Grouped by the low four bits, as in BootOrder: 0x102 is a hard drive like 2.
    UINT16 DeviceType = LegacyDeviceType (Option.FilePath);
    if (DeviceType != kNotLegacy) {
      DeviceType &= 0xF;
    }
    if (ScopeOpen && DeviceType == kNotLegacy) {
      HiiAddEndOpCode (Start);
      ScopeOpen = FALSE;
    }
    if (DeviceType != kNotLegacy && DeviceType != PreviousType) {
      if (ScopeOpen) {
        HiiAddEndOpCode (Start);
      }
      PreviousType        = DeviceType;
      EFI_STRING_ID Title = SetupPoolString (&mBootManagerPool, LegacyGroupTitle (DeviceType));
      HiiAddSubtitleOpCode (Start, Title, 1);
      ScopeOpen = TRUE;
    }
    CHAR16 *PathText = DevicePathToText (Option.FilePath, FALSE, TRUE);
    CHAR16 *Prompt   = OptionPrompt (Option, PathText);
    CHAR16 *Help     = EfiLibCatFormat (NULL, u"Device Path : %s", PathText != NULL ? PathText : u"");
    EFI_STRING_ID PromptId = SetupPoolString (&mBootManagerPool, Prompt);
    EFI_STRING_ID HelpId   = SetupPoolString (&mBootManagerPool, Help);
    FreePool (PathText);
    FreePool (Prompt);
    FreePool (Help);
    HiiAddActionOpCode (Start, KeyInput, PromptId, HelpId);
  }
  if (ScopeOpen) {
    HiiAddEndOpCode (Start);
  }
  HiiReplaceFormSection (gBootManagerPrivate.HiiHandle, &BootManagerFormSetGuid, kBootManagerFormId, Start, End);
  SetupPoolFlush (&mBootManagerPool);
  HiiFreeOpCodeBuffer (Start);
  HiiFreeOpCodeBuffer (End);
  BmReleaseLoadOptions (Options, Count);
}

// The option the user chose through question QuestionId: the one listed there, found again by
// its number when the options changed since the list was built; NULL when it is gone.
BmLoadOptionRecord *
ChosenOption (BmLoadOptionRecord *Options, UINTN Count, EFI_QUESTION_ID QuestionId)
{
  if (QuestionId == 0) {
    return NULL;
  }
  UINTN Index = (UINTN)QuestionId - 1;
  if (Index >= mListedOptionCount) {
    return NULL;
  }
  UINT16 Number = mListedOptionNumbers[Index];
  if (Index < Count && Options[Index].OptionNumber == Number) {
    return &Options[Index];
  }
  for (UINTN Other = 0; Other < Count; Other++) {
    if (Options[Other].OptionNumber == Number) {
      return &Options[Other];
    }
  }
  return NULL;
}

VOID
WaitForKey ()
{
  EFI_INPUT_KEY Key;
  UINTN         EventIndex = 0;
  gBS->WaitForEvent (1, &gST->ConIn->WaitForKey, &EventIndex);
  gST->ConIn->ReadKeyStroke (gST->ConIn, &Key);
}

BOOLEAN
BrowserResetRequired ()
{
  FORM_BROWSER_EXTENSION_PROTOCOL *Extension = NULL;
  return !EFI_ERROR (gBS->LocateProtocol (&gFormBrowserExtensionProtocolGuid, NULL, (VOID **)&Extension)) &&
         Extension != NULL && Extension->IsResetRequired ();
}

}  // namespace

const CHAR16 *
LegacyGroupTitle (UINT16 DeviceType)
{
  UINTN Index = DeviceType & 0xF;
  return mLegacyGroupTitles[Index < kLegacyDeviceTypes ? Index : kLegacyDeviceTypes];
}

BOOLEAN
GroupLegacyBootOrder (UINT16 *Order, UINT16 *LegacyTypes, UINTN Count)
{
  UINTN   DeviceTypeIndex[kLegacyDeviceTypes] = {};   // 0: unset; else a position + 1
  BOOLEAN Moved                               = FALSE;
  for (UINTN Index = 0; Index < Count; Index++) {
    UINT16 Type = LegacyTypes[Index];
    if (Type == kNotLegacy || Type >= kLegacyDeviceTypes) {
      continue;
    }
    if (DeviceTypeIndex[Type] == 0) {
      DeviceTypeIndex[Type] = Index + 1;
      continue;
    }
    UINTN Target = DeviceTypeIndex[Type];
    if (Target < Index) {
      UINT16 Number = Order[Index];
      CopyMem (&Order[Target + 1], &Order[Target], (Index - Target) * sizeof (UINT16));
      CopyMem (&LegacyTypes[Target + 1], &LegacyTypes[Target], (Index - Target) * sizeof (UINT16));
      Order[Target]       = Number;
      LegacyTypes[Target] = Type;
      Moved               = TRUE;
    }
    for (UINTN &Position : DeviceTypeIndex) {
      if (Position != 0 && Position >= Target) {
        Position++;
      }
    }
  }
  return Moved;
}

VOID
BootManagerRefreshPage ()
{
  BmRefreshBootOptions ();
  GroupLegacyOptionsInBootOrder ();
  BuildOptionList ();
}

EFI_STATUS EFIAPI
BootManagerCallback (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID QuestionId,
                     UINT8 Type, EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *ActionRequest)
{
  if (Action == EFI_BROWSER_ACTION_FORM_OPEN) {
    if (QuestionId == kBootManagerFormOpenQuestion) {
      BootManagerRefreshPage ();
    }
    return EFI_SUCCESS;
  }
  if (Action != EFI_BROWSER_ACTION_CHANGED) {
    return EFI_UNSUPPORTED;
  }
  if (Value == NULL || ActionRequest == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN               Count   = 0;
  BmLoadOptionRecord *Options = BmLoadBootOptions (&Count);
  gST->ConOut->SetAttribute (gST->ConOut, EFI_LIGHTGRAY | EFI_BACKGROUND_BLACK);
  gST->ConOut->ClearScreen (gST->ConOut);
  if (BrowserResetRequired ()) {
    SetupResetPopupAndReset ();
  }
  BmLoadOptionRecord *Option = ChosenOption (Options, Count, QuestionId);
  if (Option != NULL) {
    SwitchConsoleMode (&mBootManagerModes, FALSE);
    BmBootOption (Option);
    SwitchConsoleMode (&mBootManagerModes, TRUE);
    if (EFI_ERROR (Option->Status)) {
      CHAR16 *Text = HiiFetchString (gBootManagerPrivate.HiiHandle, STR_ANY_KEY_CONTINUE);
      if (Text != NULL) {
        gST->ConOut->OutputString (gST->ConOut, Text);
        FreePool (Text);
      }
      WaitForKey ();
    }
  }
  BmReleaseLoadOptions (Options, Count);
  return EFI_SUCCESS;
}

UINT8 *
BootManagerBuildFormsPackage ()
{
  HiiOpCodeBuffer *Buffer = HiiNewOpCodeBuffer ();
  if (Buffer == NULL) {
    return NULL;
  }
  HiiAddFormSetOpCode (Buffer, &BootManagerFormSetGuid, STR_BOOT_MANAGER, STR_BOOT_MANAGER_HELP, &FrontPageClassGuid, 1);
  HiiAddDefaultStoreOpCode (Buffer, 0, kSetupDefaultStoreStandard);
  HiiAddDefaultStoreOpCode (Buffer, 0, kSetupDefaultStoreManufacturing);
  HiiAddFormOpCode (Buffer, kBootManagerFormId, STR_BOOT_MANAGER);
  HiiAddSubtitleOpCode (Buffer, STR_BM_EMPTY, 0);
  HiiAddSubtitleOpCode (Buffer, STR_BOOT_MANAGER_MENU, 0);
  HiiAddSubtitleOpCode (Buffer, STR_BM_EMPTY, 0);
  HiiAddSuppressIfTrueOpCode (Buffer);
  HiiAddActionOpCode (Buffer, kBootManagerFormOpenQuestion, STR_BM_EMPTY, STR_BM_EMPTY);
  HiiAddEndOpCode (Buffer);
  HiiAddNumberedLabelOpCode (Buffer, kBootManagerLabelStart);
  HiiAddNumberedLabelOpCode (Buffer, kBootManagerLabelEnd);
  HiiAddSubtitleOpCode (Buffer, STR_BM_EMPTY, 0);
  HiiAddSubtitleOpCode (Buffer, STR_BOOT_MANAGER_KEY_HELP, 0);
  HiiAddEndOpCode (Buffer);
  HiiAddEndOpCode (Buffer);
  UINT8 *Package = HiiCompileFormsPackage (Buffer);
  HiiFreeOpCodeBuffer (Buffer);
  return Package;
}

VOID
BootManagerInstall ()
{
  gBootManagerPrivate.Signature                  = BOOT_MANAGER_CALLBACK_DATA::SIGNATURE;
  gBootManagerPrivate.ConfigAccess.ExtractConfig = FakeExtractConfig;
  gBootManagerPrivate.ConfigAccess.RouteConfig   = FakeRouteConfig;
  gBootManagerPrivate.ConfigAccess.Callback      = BootManagerCallback;
  mBootManagerDevicePath                         = SetupVendorDevicePath (BootManagerVendorGuid);
  gBootManagerPrivate.HiiHandle = SetupPageInstall ("Boot Manager", &BootManagerFormSetGuid, &gBootManagerPrivate.DriverHandle, &mBootManagerDevicePath,
                                                &gBootManagerPrivate.ConfigAccess, BootManagerBuildFormsPackage, BootManagerStrings);
  if (gBootManagerPrivate.HiiHandle == NULL) {
    return;
  }
  RecordConsoleModes (&mBootManagerModes);
}

VOID
BootManagerTeardown ()
{
  SetupPoolRelease (&mBootManagerPool);
  FreePool (mListedOptionNumbers);
  mListedOptionNumbers = NULL;
  mListedOptionCount   = 0;
  if (gBootManagerPrivate.DriverHandle == NULL) {
    return;
  }
  EFI_STATUS Status = gBS->UninstallMultipleProtocolInterfaces (
      gBootManagerPrivate.DriverHandle, &gEfiDevicePathProtocolGuid, &mBootManagerDevicePath,
      &gEfiHiiConfigAccessProtocolGuid, &gBootManagerPrivate.ConfigAccess, NULL);
  ASSERT_EFI_ERROR (Status);
  HiiRemovePackageList (gBootManagerPrivate.HiiHandle);
  gBootManagerPrivate.HiiHandle    = NULL;
  gBootManagerPrivate.DriverHandle = NULL;
}
