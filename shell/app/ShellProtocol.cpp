// The shell protocol instance, its installation over other shells' instances and its withdrawal,
// and the small members of state: root shell, batch, page break.
#include <shell/app/ShellProtocol.h>

#include <shell/app/ShellInfo.h>
#include <shell/app/ShellProtocolFiles.h>
#include <shell/cmdlib/ShellCommandLib.h>

#include <support/DebugLib.h>
#include <support/FileHandleLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

EFI_SHELL_PROTOCOL mShellProtocol = {
  .Execute                   = EfiShellExecute,
  .GetEnv                    = EfiShellGetEnv,
  .SetEnv                    = EfiShellSetEnv,
  .GetAlias                  = EfiShellGetAlias,
  .SetAlias                  = EfiShellSetAlias,
  .GetHelpText               = EfiShellGetHelpText,
  .GetDevicePathFromMap      = EfiShellGetDevicePathFromMap,
  .GetMapFromDevicePath      = EfiShellGetMapFromDevicePath,
  .GetDevicePathFromFilePath = EfiShellGetDevicePathFromFilePath,
  .GetFilePathFromDevicePath = EfiShellGetFilePathFromDevicePath,
  .SetMap                    = EfiShellSetMap,
  .GetCurDir                 = EfiShellGetCurDir,
  .SetCurDir                 = EfiShellSetCurDir,
  .OpenFileList              = EfiShellOpenFileList,
  .FreeFileList              = EfiShellFreeFileList,
  .RemoveDupInFileList       = EfiShellRemoveDupInFileList,
  .BatchIsActive             = EfiShellBatchIsActive,
  .IsRootShell               = EfiShellIsRootShell,
  .EnablePageBreak           = EfiShellEnablePageBreak,
  .DisablePageBreak          = EfiShellDisablePageBreak,
  .GetPageBreak              = EfiShellGetPageBreak,
  .GetDeviceName             = EfiShellGetDeviceName,
  .GetFileInfo               = GetFileInfo,
  .SetFileInfo               = SetFileInfo,
  .OpenFileByName            = EfiShellOpenFileByName,
  .CloseFile                 = EfiShellCloseFile,
  .CreateFile                = EfiShellCreateFile,
  .ReadFile                  = ReadFile,
  .WriteFile                 = WriteFile,
  .DeleteFile                = DeleteFile,
  .DeleteFileByName          = EfiShellDeleteFileByName,
  .GetFilePosition           = GetFilePosition,
  .SetFilePosition           = SetFilePosition,
  .FlushFile                 = FlushFile,
  .FindFiles                 = EfiShellFindFiles,
  .FindFilesInDir            = EfiShellFindFilesInDir,
  .GetFileSize               = GetFileSize,
  .OpenRoot                  = EfiShellOpenRoot,
  .OpenRootByHandle          = EfiShellOpenRootByHandle,
  .ExecutionBreak            = NULL,
  .MajorVersion              = 2,
  .MinorVersion              = 2,
  .RegisterGuidName          = EfiShellRegisterGuidName,
  .GetGuidName               = EfiShellGetGuidName,
  .GetGuidFromName           = EfiShellGetGuidFromName,
  .GetEnvEx                  = EfiShellGetEnvEx,
};

namespace {

LIST_ENTRY *
OldShellList ()
{
  LIST_ENTRY *List = &ShellInfoObject.OldShellList.Link;
  if (List->ForwardLink == NULL) {
    InitializeListHead (List);
  }
  return List;
}

}  // namespace

EFI_STATUS
ShellInitializeProtocol ()
{
  LIST_ENTRY *List   = OldShellList ();
  EFI_STATUS  Status = gBS->CreateEvent (0, 0, NULL, NULL, &mShellProtocol.ExecutionBreak);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  mShellProtocol.MajorVersion = 2;
  mShellProtocol.MinorVersion = 2;

  UINTN       Size    = 0;
  EFI_HANDLE *Handles = NULL;
  Status = gBS->LocateHandle (ByProtocol, &gEfiShellProtocolGuid, NULL, &Size, NULL);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    Handles = static_cast<EFI_HANDLE *> (AllocateZeroPool (Size));
    if (Handles == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    Status = gBS->LocateHandle (ByProtocol, &gEfiShellProtocolGuid, NULL, &Size, Handles);
  }
  if (Status == EFI_NOT_FOUND || Size == 0) {
    FreePool (Handles);
    Status = gBS->InstallProtocolInterface (&gImageHandle, &gEfiShellProtocolGuid, EFI_NATIVE_INTERFACE,
                                            &mShellProtocol);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    ShellInfoObject.NewEfiShellProtocol = &mShellProtocol;
    return EFI_SUCCESS;
  }
  if (EFI_ERROR (Status)) {
    FreePool (Handles);
    return Status;
  }
  for (UINTN Index = 0; Index < Size / sizeof (EFI_HANDLE); Index++) {
    EFI_SHELL_PROTOCOL *Found = NULL;
    if (EFI_ERROR (gBS->OpenProtocol (Handles[Index], &gEfiShellProtocolGuid, reinterpret_cast<VOID **> (&Found),
                                      gImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
      continue;
    }
    auto *Node = static_cast<ShellReplacedProtocol *> (AllocateZeroPool (sizeof (ShellReplacedProtocol)));
    if (Node == NULL) {
      FreePool (Handles);
      if (!IsListEmpty (List)) {
        ShellCleanUpProtocol (&mShellProtocol);
      }
      return EFI_OUT_OF_RESOURCES;
    }
    Node->Interface = Found;
    Node->Handle    = Handles[Index];
    if (EFI_ERROR (gBS->ReinstallProtocolInterface (Handles[Index], &gEfiShellProtocolGuid, Found, &mShellProtocol))) {
      FreePool (Node);
      continue;
    }
    InsertTailList (List, &Node->Link);
  }
  FreePool (Handles);
  ShellInfoObject.NewEfiShellProtocol = &mShellProtocol;
  return EFI_SUCCESS;
}

EFI_STATUS
ShellCleanUpProtocol (EFI_SHELL_PROTOCOL *Instance)
{
  LIST_ENTRY *List = OldShellList ();
  if (IsListEmpty (List)) {
    gBS->UninstallProtocolInterface (gImageHandle, &gEfiShellProtocolGuid, Instance);
  }
  while (!IsListEmpty (List)) {
    auto *Node = BASE_CR (GetFirstNode (List), ShellReplacedProtocol, Link);
    RemoveEntryList (&Node->Link);
    gBS->ReinstallProtocolInterface (Node->Handle, &gEfiShellProtocolGuid, Instance, Node->Interface);
    FreePool (Node);
  }
  if (Instance != NULL && Instance->ExecutionBreak != NULL) {
    gBS->CloseEvent (Instance->ExecutionBreak);
    Instance->ExecutionBreak = NULL;
  }
  if (ShellInfoObject.NewEfiShellProtocol == Instance) {
    ShellInfoObject.NewEfiShellProtocol = NULL;
  }
  return EFI_SUCCESS;
}

BOOLEAN EFIAPI
EfiShellIsRootShell ()
{
  return ShellInfoObject.IsRootInstance;
}

BOOLEAN EFIAPI
EfiShellBatchIsActive ()
{
  return ShellCmdGetCurrentScript () != NULL;
}

VOID EFIAPI
EfiShellEnablePageBreak ()
{
  ShellInfoObject.PageBreakEnabled = TRUE;
}

VOID EFIAPI
EfiShellDisablePageBreak ()
{
  ShellInfoObject.PageBreakEnabled = FALSE;
}

BOOLEAN EFIAPI
EfiShellGetPageBreak ()
{
  return ShellInfoObject.PageBreakEnabled;
}
