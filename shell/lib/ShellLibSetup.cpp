// The shell library's set-up: finding and letting go of the shell protocols of the running
// image, and the file-function table that follows them.
#include "shell/lib/ShellLib.h"
#include "shell/lib/ShellLibFileTable.h"

#include <support/DebugLib.h>
#include <support/FileHandleLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr SHELL_FILE_FUNCTIONS mFileHandleFunctions = {
  GetFileInfo,     SetFileInfo,     ReadFile,  WriteFile, FileHandleClose,
  DeleteFile,      GetFilePosition, SetFilePosition, FlushFile, GetFileSize,
};

SHELL_FILE_FUNCTIONS mFileFunctions = mFileHandleFunctions;

VOID
FillFileFunctions ()
{
  if (gEfiShellProtocol == NULL) {
    mFileFunctions = mFileHandleFunctions;
    return;
  }
  mFileFunctions = {
    gEfiShellProtocol->GetFileInfo,     gEfiShellProtocol->SetFileInfo, gEfiShellProtocol->ReadFile,
    gEfiShellProtocol->WriteFile,       gEfiShellProtocol->CloseFile,   gEfiShellProtocol->DeleteFile,
    gEfiShellProtocol->GetFilePosition, gEfiShellProtocol->SetFilePosition, gEfiShellProtocol->FlushFile,
    gEfiShellProtocol->GetFileSize,
  };
}

// Opens Protocol on the image itself; NULL when it is not there.
VOID *
OpenOnImage (EFI_HANDLE ImageHandle, EFI_GUID *Protocol)
{
  VOID *Interface = NULL;
  if (EFI_ERROR (gBS->OpenProtocol (ImageHandle, Protocol, &Interface, ImageHandle, NULL,
                                    EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return NULL;
  }
  return Interface;
}

}  // namespace

const SHELL_FILE_FUNCTIONS &
ShellFileFunctions ()
{
  return mFileFunctions;
}

EFI_STATUS
ShellLibConstructor (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  gEfiShellProtocol           = NULL;
  gEfiShellParametersProtocol = NULL;
  mEfiShellInterface          = NULL;
  mFileFunctions              = mFileHandleFunctions;
  return EFI_SUCCESS;
}

EFI_STATUS
ShellLibDestructor (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *)
{
  return ShellLibCloseProtocols (ImageHandle);
}

EFI_STATUS
ShellLibLocateProtocols (EFI_HANDLE ImageHandle)
{
  if (gEfiShellProtocol == NULL) {
    gEfiShellProtocol = static_cast<EFI_SHELL_PROTOCOL *> (OpenOnImage (ImageHandle, &gEfiShellProtocolGuid));
    if (gEfiShellProtocol == NULL) {
      VOID *Found = NULL;
      if (!EFI_ERROR (gBS->LocateProtocol (&gEfiShellProtocolGuid, NULL, &Found))) {
        gEfiShellProtocol = static_cast<EFI_SHELL_PROTOCOL *> (Found);
      }
    }
  }
  if (gEfiShellParametersProtocol == NULL) {
    gEfiShellParametersProtocol =
      static_cast<EFI_SHELL_PARAMETERS_PROTOCOL *> (OpenOnImage (ImageHandle, &gEfiShellParametersProtocolGuid));
  }
  // The older shell environment is not offered by any shell of this system, so without the shell
  // protocol the library has no shell; the older interface is still taken for the arguments.
  if (gEfiShellProtocol == NULL && mEfiShellInterface == NULL) {
    mEfiShellInterface = static_cast<EFI_SHELL_INTERFACE *> (OpenOnImage (ImageHandle, &gEfiShellInterfaceGuid));
  }
  FillFileFunctions ();
  return gEfiShellProtocol == NULL ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS
ShellLibCloseProtocols (EFI_HANDLE ImageHandle)
{
  if (mEfiShellInterface != NULL &&
      !EFI_ERROR (gBS->CloseProtocol (ImageHandle, &gEfiShellInterfaceGuid, ImageHandle, NULL))) {
    mEfiShellInterface = NULL;
  }
  if (gEfiShellProtocol != NULL &&
      !EFI_ERROR (gBS->CloseProtocol (ImageHandle, &gEfiShellProtocolGuid, ImageHandle, NULL))) {
    gEfiShellProtocol = NULL;
  }
  if (gEfiShellParametersProtocol != NULL &&
      !EFI_ERROR (gBS->CloseProtocol (ImageHandle, &gEfiShellParametersProtocolGuid, ImageHandle, NULL))) {
    gEfiShellParametersProtocol = NULL;
  }
  FillFileFunctions ();
  return EFI_SUCCESS;
}

EFI_STATUS
ShellLibReinitialize ()
{
  EFI_STATUS Status = ShellLibCloseProtocols (gImageHandle);
  ASSERT_EFI_ERROR (Status);
  return ShellLibLocateProtocols (gImageHandle);
}
