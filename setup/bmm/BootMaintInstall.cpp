// The Boot Maintenance Manager's form set, install and teardown, the initial values of
// "BmmData" and its ExtractConfig.
#include "BootMaint.h"

#include <Guid/GlobalVariable.h>
#include <Protocol/Pcd.h>

#include <hii/HiiConfigLib.h>
#include <hii/HiiFormLib.h>
#include <hii/HiiLib.h>
#include <hii/UefiUtilityLib.h>

#include <support/DebugLib.h>
#include <support/PrintLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <BootMaintStrings.h>

BMM_CALLBACK_DATA   mBmmCallbackInfo = {};
SETUP_CONSOLE_MODES mBmmConsoleModes = {};

namespace {

HII_BIND_VARSTORE (BootMaintFormSetGuid, kBmmVarstoreName);

SETUP_VENDOR_DEVICE_PATH mBootMaintDevicePath;

constexpr UINTN kPcdTimeoutToken = 1;

// VARSTORE of "BmmData" (22 bytes, the name and its NUL).
VOID
AddBmmVarstore (HiiOpCodeBuffer *Buffer)
{
  constexpr CHAR8 Name[] = "BmmData";
  UINT8           OpCode[offsetof (EFI_IFR_VARSTORE, Name) + sizeof (Name)] = {};
  EFI_IFR_VARSTORE *Store = reinterpret_cast<EFI_IFR_VARSTORE *> (OpCode);
  CopyGuid (&Store->Guid, &BootMaintFormSetGuid);
  Store->VarStoreId = kBmmVarstoreId;
  Store->Size       = sizeof (BMM_FAKE_NV_DATA);
  CopyMem (OpCode + offsetof (EFI_IFR_VARSTORE, Name), Name, sizeof (Name));
  HiiAppendPlainOpCode (Buffer, OpCode, EFI_IFR_VARSTORE_OP, sizeof (OpCode));
}

// A form that holds only its run-time section (label = form id, then the end label).
VOID
AddSection (HiiOpCodeBuffer *Buffer, EFI_FORM_ID FormId)
{
  HiiAddNumberedLabelOpCode (Buffer, FormId);
  HiiAddNumberedLabelOpCode (Buffer, kBmmLabelEnd);
}

VOID
AddSectionForm (HiiOpCodeBuffer *Buffer, EFI_FORM_ID FormId, EFI_STRING_ID Title)
{
  HiiAddFormOpCode (Buffer, FormId, Title);
  AddSection (Buffer, FormId);
  HiiAddEndOpCode (Buffer);
}

struct STATIC_GOTO {
  EFI_QUESTION_ID Question;
  EFI_STRING_ID   Prompt;
  EFI_STRING_ID   Help;
  EFI_FORM_ID     Target;
};

VOID
AddGotoForm (HiiOpCodeBuffer *Buffer, EFI_FORM_ID FormId, EFI_STRING_ID Title, EFI_QUESTION_ID GoBack,
             const STATIC_GOTO *Gotos, UINTN Count)
{
  HiiAddFormOpCode (Buffer, FormId, Title);
  HiiAddGotoOpCode (Buffer, kBootMaintMainFormId, STR_GO_BACK, STR_GO_BACK, 0, GoBack);
  for (UINTN Index = 0; Index < Count; Index++) {
    HiiAddGotoOpCode (Buffer, Gotos[Index].Target, Gotos[Index].Prompt, Gotos[Index].Help, EFI_IFR_FLAG_CALLBACK,
                      Gotos[Index].Question);
  }
  HiiAddEndOpCode (Buffer);
}

// The description form of a new boot (0x1002) or driver (0x100E) option.
VOID
AddDescriptionForm (HiiOpCodeBuffer *Buffer, EFI_FORM_ID FormId, EFI_STRING_ID Title, EFI_QUESTION_ID Description,
                    UINT16 DescriptionOffset, EFI_QUESTION_ID OptionalData, UINT16 OptionalDataOffset,
                    EFI_QUESTION_ID Commit, EFI_QUESTION_ID Discard, BOOLEAN WithReconnect)
{
  HiiAddFormOpCode (Buffer, FormId, Title);
  AddSection (Buffer, FormId);
  HiiAddSubtitleOpCode (Buffer, STR_BMM_BLANK, 0);
  HiiAddStringOpCode (Buffer, Description, kBmmVarstoreId, DescriptionOffset, STR_LOAD_OPTION_DESC, STR_BMM_BLANK,
                      EFI_IFR_FLAG_CALLBACK, 0, 6, 75);
  HiiAddStringOpCode (Buffer, OptionalData, kBmmVarstoreId, OptionalDataOffset, STR_OPTIONAL_DATA, STR_BMM_BLANK,
                      EFI_IFR_FLAG_CALLBACK, 0, 0, 120);
  if (WithReconnect) {
    HiiAddCheckBoxOpCode (Buffer, kQuestionDriverReconnect, kBmmVarstoreId, offsetof (BMM_FAKE_NV_DATA, DriverReconnect),
                          STR_LOAD_OPTION_FORCE_RECON, STR_LOAD_OPTION_FORCE_RECON, 0, EFI_IFR_CHECKBOX_DEFAULT);
  }
  HiiAddSubtitleOpCode (Buffer, STR_BMM_BLANK, 0);
  HiiAddActionOpCode (Buffer, Commit, STR_SAVE_AND_EXIT, STR_SAVE_AND_EXIT);
  HiiAddActionOpCode (Buffer, Discard, STR_NO_SAVE_AND_EXIT, STR_NO_SAVE_AND_EXIT);
  HiiAddEndOpCode (Buffer);
}

UINT8 *
BootMaintBuildFormsPackage ()
{
  HiiOpCodeBuffer *Buffer = HiiNewOpCodeBuffer ();
  if (Buffer == NULL) {
    return NULL;
  }
  HiiAddFormSetOpCode (Buffer, &BootMaintFormSetGuid, STR_FORM_MAIN_TITLE, STR_FORM_MAIN_HELP, &FrontPageClassGuid, 1);
  HiiAddDefaultStoreOpCode (Buffer, 0, kSetupDefaultStoreStandard);
  HiiAddDefaultStoreOpCode (Buffer, 0, kSetupDefaultStoreManufacturing);
  AddBmmVarstore (Buffer);

  // The main form: the hidden action receives the form-open callback.
  HiiAddFormOpCode (Buffer, kBootMaintMainFormId, STR_FORM_MAIN_TITLE);
  HiiAddSuppressIfTrueOpCode (Buffer);
  HiiAddActionOpCode (Buffer, kQuestionFormOpen, STR_NONE, STR_NONE);
  HiiAddEndOpCode (Buffer);
  HiiAddNumberedLabelOpCode (Buffer, kBmmLabelMainStart);
  HiiAddNumberedLabelOpCode (Buffer, kBmmLabelMainEnd);
  HiiAddEndOpCode (Buffer);

  constexpr STATIC_GOTO BootGotos[] = {
    { kFormBootAddId, STR_FORM_BOOT_ADD_TITLE, STR_FORM_BOOT_ADD_HELP, kFormBootSetupId },
    { kFormBootDelId, STR_FORM_BOOT_DEL_TITLE, STR_FORM_BOOT_IMMEDIATE_HELP, kFormBootDelId },
    { kFormBootChgId, STR_FORM_BOOT_CHG_TITLE, STR_FORM_BOOT_IMMEDIATE_HELP, kFormBootChgId },
  };
  AddGotoForm (Buffer, kFormBootSetupId, STR_FORM_BOOT_SETUP_TITLE, 0x0001, BootGotos, ARRAY_SIZE (BootGotos));
  constexpr STATIC_GOTO DriverGotos[] = {
    { kFormDrvAddId, STR_FORM_DRV_ADD_TITLE, STR_FORM_DRV_ADD_HELP, kFormDrvAddId },
    { kFormDrvDelId, STR_FORM_DRV_DEL_TITLE, STR_FORM_NEXT_BOOT_HELP, kFormDrvDelId },
    { kFormDrvChgId, STR_FORM_DRV_CHG_TITLE, STR_FORM_NEXT_BOOT_HELP, kFormDrvChgId },
  };
  AddGotoForm (Buffer, kFormDriverSetupId, STR_FORM_DRIVER_SETUP_TITLE, 0x0002, DriverGotos, ARRAY_SIZE (DriverGotos));
  constexpr STATIC_GOTO AddDriverGotos[] = {
    { kFormDrvAddFileId, STR_FORM_DRV_ADD_FILE_TITLE, STR_FORM_DRV_ADD_FILE_TITLE, kFormDriverSetupId },
  };
  AddGotoForm (Buffer, kFormDrvAddId, STR_FORM_DRV_ADD_TITLE, 0x0003, AddDriverGotos, ARRAY_SIZE (AddDriverGotos));

  AddDescriptionForm (Buffer, kFormBootAddId, STR_FORM_BOOT_ADD_DESC_TITLE, kQuestionBootDescription,
                      offsetof (BMM_FAKE_NV_DATA, NewBootDescription), kQuestionBootOptionalData,
                      offsetof (BMM_FAKE_NV_DATA, NewBootOptionalData), kQuestionBootDescCommit,
                      kQuestionBootDescDiscard, FALSE);
  AddDescriptionForm (Buffer, kFormDrvAddFileId, STR_FORM_DRV_ADD_DESC_TITLE, kQuestionDriverDescription,
                      offsetof (BMM_FAKE_NV_DATA, NewDriverDescription), kQuestionDriverOptionalData,
                      offsetof (BMM_FAKE_NV_DATA, NewDriverOptionalData), kQuestionDriverDescCommit,
                      kQuestionDriverDescDiscard, TRUE);

  constexpr STATIC_GOTO ConsoleGotos[] = {
    { kFormConInId, STR_FORM_CON_IN_TITLE, STR_FORM_CON_IN_HELP, kFormConInId },
    { kFormConOutId, STR_FORM_CON_OUT_TITLE, STR_FORM_CON_OUT_HELP, kFormConOutId },
    { kFormConErrId, STR_FORM_STD_ERR_TITLE, STR_FORM_STD_ERR_HELP, kFormConErrId },
    { kFormConModeId, STR_FORM_MODE_TITLE, STR_FORM_MODE_HELP, kFormConModeId },
    { kFormConComId, STR_FORM_COM_TITLE, STR_FORM_COM_HELP, kFormConComId },
  };
  AddGotoForm (Buffer, kFormConMainId, STR_FORM_CON_MAIN_TITLE, 0x0005, ConsoleGotos, ARRAY_SIZE (ConsoleGotos));

  constexpr struct {
    EFI_FORM_ID   Form;
    EFI_STRING_ID Title;
  } Sections[] = {
    { kFormBootDelId, STR_FORM_BOOT_DEL_TITLE },       { kFormBootChgId, STR_FORM_BOOT_CHG_TITLE },
    { kFormDrvDelId, STR_FORM_DRV_DEL_TITLE },         { kFormDrvChgId, STR_FORM_DRV_CHG_TITLE },
    { kFormConInId, STR_FORM_CON_IN_TITLE },           { kFormConOutId, STR_FORM_CON_OUT_TITLE },
    { kFormConErrId, STR_FORM_STD_ERR_TITLE },         { kFormConComId, STR_FORM_COM_TITLE },
    { kFormConComSetupId, STR_COM_ATTR_SETUP },        { kFormConModeId, STR_FORM_MODE_TITLE },
    { kFormFileSeekId, STR_FORM_BOOT_ADD_TITLE },      { kFormFileNewSeekId, STR_FORM_BOOT_ADD_TITLE },
    { kFormDrvAddHandleId, STR_FORM_DRV_ADD_HANDLE_TITLE }, { kFormDrvAddHandleDescId, STR_FORM_DRV_ADD_DESC_TITLE },
  };
  for (const auto &Section : Sections) {
    AddSectionForm (Buffer, Section.Form, Section.Title);
  }
  HiiAddEndOpCode (Buffer);
  UINT8 *Package = HiiCompileFormsPackage (Buffer);
  HiiFreeOpCodeBuffer (Buffer);
  return Package;
}

// The saved time-out: token 1 of the PCD service, which the suite's database keeps in the
// Timeout variable; the variable itself where no PCD service runs.
UINT16
InitialTimeout ()
{
  PCD_PROTOCOL *Pcd = NULL;
  if (!EFI_ERROR (gBS->LocateProtocol (&gPcdProtocolGuid, NULL, (VOID **)&Pcd)) && Pcd != NULL) {
    return Pcd->TokenGet16 (kPcdTimeoutToken);
  }
  UINT16 *Timeout = NULL;
  UINTN   Size    = 0;
  UINT16  Value   = 0;
  if (!EFI_ERROR (ReadGlobalVariable (EFI_TIME_OUT_VARIABLE_NAME, (VOID **)&Timeout, &Size)) && Timeout != NULL &&
      Size == sizeof (UINT16)) {
    Value = *Timeout;
  }
  FreePool (Timeout);
  return Value;
}

VOID
FillSelections (UINT8 *Array, const BMM_MENU *Menu, BOOLEAN BMM_TERMINAL_CONTEXT::*Flag)
{
  for (UINTN Index = 0; Index < Menu->MenuNumber && Index < kBmmMaxEntries; Index++) {
    Array[Index] = Menu->Entries[Index]->Console ()->IsActive;
  }
  for (UINTN Index = 0; Index < SerialTerminalMenu.MenuNumber; Index++) {
    if (Menu->MenuNumber + Index < kBmmMaxEntries) {
      Array[Menu->MenuNumber + Index] = SerialTerminalMenu.Entries[Index]->Terminal ()->*Flag;
    }
  }
}

}  // namespace

VOID
InitializeBmmNvData (BMM_CALLBACK_DATA *CallbackData)
{
  BMM_FAKE_NV_DATA &Data = CallbackData->BmmFakeNvData;
  ZeroMem (&Data, sizeof (Data));
  Data.BootNextSelection = kBootNextNone;
  for (UINTN Index = 0; Index < BootOptionMenu.MenuNumber; Index++) {
    if (BootOptionMenu.Entries[Index]->Load ()->IsBootNext) {
      Data.BootNextSelection = (UINT32)Index;
      break;
    }
  }
  Data.AutoBootTimeout = InitialTimeout ();
  FillBootOrder (CallbackData);
  FillDriverOrder (CallbackData);
  FindSetupConsoleMode (CallbackData);
  FillSelections (Data.ConInSelected, &ConsoleInpMenu, &BMM_TERMINAL_CONTEXT::IsConIn);
  FillSelections (Data.ConOutSelected, &ConsoleOutMenu, &BMM_TERMINAL_CONTEXT::IsConOut);
  FillSelections (Data.ErrOutSelected, &ConsoleErrMenu, &BMM_TERMINAL_CONTEXT::IsStdErr);
  for (UINTN Index = 0; Index < SerialTerminalMenu.MenuNumber && Index < kBmmMaxEntries; Index++) {
    BMM_TERMINAL_CONTEXT *Terminal = SerialTerminalMenu.Entries[Index]->Terminal ();
    Terminal->BaudRateIndex        = RowOfValue (BaudRateList, kBaudRateRows, Terminal->BaudRate);
    Terminal->DataBitsIndex        = RowOfValue (DataBitsList, kDataBitsRows, Terminal->DataBits);
    Terminal->ParityIndex          = RowOfValue (ParityList, kParityRows, Terminal->Parity);
    Terminal->StopBitsIndex        = RowOfValue (StopBitsList, kStopBitsRows, Terminal->StopBits);
    Data.COMBaudRate[Index]        = Terminal->BaudRateIndex;
    Data.COMDataRate[Index]        = Terminal->DataBitsIndex;
    Data.COMParity[Index]          = Terminal->ParityIndex;
    Data.COMStopBits[Index]        = Terminal->StopBitsIndex;
    Data.COMTermType[Index]        = Terminal->TerminalType;
    Data.COMFlowCtrl[Index]        = Terminal->FlowControl;
  }
  Data.DriverReconnect          = TRUE;
  CallbackData->BmmSavedNvData = Data;
}

EFI_STATUS EFIAPI
BootMaintExtractConfig (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request, EFI_STRING *Progress,
                        EFI_STRING *Results)
{
  if (Progress == NULL || Results == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = const_cast<EFI_STRING> (Request);
  // A NULL request asks for the whole varstore: it is tested before any header is read.
  if (Request != NULL && !HiiConfigHeaderMatches (Request)) {
    return EFI_NOT_FOUND;
  }
  if (gHiiConfigRouting == NULL) {
    return EFI_UNSUPPORTED;
  }
  CHAR16       *Built      = NULL;
  const CHAR16 *Effective  = Request;
  BOOLEAN       HasOffset  = Request != NULL && StrStr (Request, u"OFFSET") != NULL;
  if (!HasOffset) {
    CHAR16 *Header = HiiBuildVarstoreConfigHeader (mBmmCallbackInfo.BmmDriverHandle);
    if (Header == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    Built = EfiLibCatFormat (NULL, u"%s&OFFSET=0&WIDTH=%016LX", Header, (UINT64)sizeof (BMM_FAKE_NV_DATA));
    FreePool (Header);
    if (Built == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    Effective = Built;
  }
  EFI_STATUS Status = gHiiConfigRouting->BlockToConfig (gHiiConfigRouting, Effective,
                                                        reinterpret_cast<UINT8 *> (&mBmmCallbackInfo.BmmFakeNvData),
                                                        sizeof (BMM_FAKE_NV_DATA), Results, Progress);
  FreePool (Built);
  if (Request == NULL) {
    *Progress = NULL;
  } else if (!HasOffset) {
    *Progress = const_cast<EFI_STRING> (Request + StrLen (Request));
  }
  return Status;
}

VOID
BootMaintInstall ()
{
  BMM_CALLBACK_DATA &Info              = mBmmCallbackInfo;
  Info                                 = {};
  Info.Signature                       = BMM_CALLBACK_DATA::SIGNATURE;
  Info.BmmConfigAccess.ExtractConfig   = BootMaintExtractConfig;
  Info.BmmConfigAccess.RouteConfig     = BootMaintRouteConfig;
  Info.BmmConfigAccess.Callback        = BootMaintCallback;
  Info.BmmCurrentPageId                = kBootMaintMainFormId;
  Info.BmmPreviousPageId               = kBootMaintMainFormId;
  mBootMaintDevicePath                 = SetupVendorDevicePath (BootMaintVendorGuid);
  BootMaintResetPages ();
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces (&Info.BmmDriverHandle, &gEfiDevicePathProtocolGuid,
                                                              &mBootMaintDevicePath, &gEfiHiiConfigAccessProtocolGuid,
                                                              &Info.BmmConfigAccess, NULL);
  ASSERT_EFI_ERROR (Status);
  UINT8 *Forms = BootMaintBuildFormsPackage ();
  ASSERT (Forms != NULL);
  Info.BmmHiiHandle = HiiAddPackageList (&BootMaintFormSetGuid, Info.BmmDriverHandle, Forms, BootMaintStrings);
  FreePool (Forms);
  if (Info.BmmHiiHandle == NULL) {
    SetupPageRefused ("Boot Maintenance Manager", &Info.BmmDriverHandle, &mBootMaintDevicePath, &Info.BmmConfigAccess);
    return;
  }
  // Without a form browser the pages are never shown; they are built all the same.
  gBS->LocateProtocol (&gEfiFormBrowser2ProtocolGuid, NULL, (VOID **)&Info.FormBrowser2);
  Info.NewOption = static_cast<BMM_LOAD_CONTEXT *> (AllocateZeroPool (sizeof (BMM_LOAD_CONTEXT)));
  ASSERT (Info.NewOption != NULL);

  BuildSerialTerminalMenu ();
  GetBootOptionsMenu (&Info);
  GetDriverOptionsMenu (&Info);
  BuildConsoleMenu (6);
  BuildConsoleMenu (7);
  BuildConsoleMenu (8);
  BOOLEAN Buffers = BootMaintCreatePageBuffers ();
  ASSERT (Buffers);
  InitializeBmmNvData (&Info);
  RecordConsoleModes (&mBmmConsoleModes);
}

VOID
BootMaintTeardown ()
{
  BMM_CALLBACK_DATA &Info = mBmmCallbackInfo;
  BootMaintFreePageBuffers ();
  FreeAllMenus ();
  if (Info.BmmHiiHandle != NULL) {
    HiiRemovePackageList (Info.BmmHiiHandle);
    Info.BmmHiiHandle = NULL;
  }
  if (Info.BmmDriverHandle != NULL) {
    EFI_STATUS Status = gBS->UninstallMultipleProtocolInterfaces (Info.BmmDriverHandle, &gEfiDevicePathProtocolGuid,
                                                                  &mBootMaintDevicePath, &gEfiHiiConfigAccessProtocolGuid,
                                                                  &Info.BmmConfigAccess, NULL);
    ASSERT_EFI_ERROR (Status);
    Info.BmmDriverHandle = NULL;
  }
  if (Info.NewOption != NULL) {
    FreePool (Info.NewOption->FilePathList);
    FreePool (Info.NewOption);
    Info.NewOption = NULL;
  }
  Info.Signature = 0;
}
