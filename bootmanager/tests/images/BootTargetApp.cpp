// The image the boot tests boot: leaves its load options, and whether BootCurrent was set while
// it ran, in the volatile variable "BootTargetRan" under BmTestBootTargetGuid, prints a line and
// returns the status its load options name ("status=HEX"; none: success).
#include <Uefi.h>
#include <Guid/GlobalVariable.h>

#include <support/DebugLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>
#include <Protocol/LoadedImage.h>

#include "BootTargetApp.h"

const CHAR8 *const gEfiCallerBaseName = "BootTargetApp";

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = NULL;
  if (EFI_ERROR (gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&LoadedImage))) {
    return EFI_LOAD_ERROR;
  }
  UINT16 BootCurrent = 0xFFFF;
  UINTN  Size        = sizeof BootCurrent;
  gRT->GetVariable ((CHAR16 *)u"BootCurrent", &gEfiGlobalVariableGuid, NULL, &Size, &BootCurrent);

  // BootCurrent (2 bytes), then the load options as given.
  UINTN  RecordSize = sizeof BootCurrent + LoadedImage->LoadOptionsSize;
  UINT8 *Record     = (UINT8 *)AllocateZeroPool (RecordSize);
  if (Record == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem (Record, &BootCurrent, sizeof BootCurrent);
  if (LoadedImage->LoadOptionsSize != 0 && LoadedImage->LoadOptions != NULL) {
    CopyMem (Record + sizeof BootCurrent, LoadedImage->LoadOptions, LoadedImage->LoadOptionsSize);
  }
  gRT->SetVariable ((CHAR16 *)BM_TEST_BOOT_TARGET_VARIABLE, &gBmTestBootTargetGuid,
                    EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, RecordSize, Record);
  FreePool (Record);
  EfiLibPrint (u"BootTargetApp ran as Boot%04x\n", (UINT32)BootCurrent);

  const CHAR8 *Options = (const CHAR8 *)LoadedImage->LoadOptions;
  if (Options != NULL && LoadedImage->LoadOptionsSize > 7 && CompareMem (Options, "status=", 7) == 0) {
    UINT64 Status = 0;
    for (UINTN Index = 7; Index < LoadedImage->LoadOptionsSize && Options[Index] != 0; Index++) {
      CHAR8 Digit = Options[Index];
      UINT64 Value = Digit >= '0' && Digit <= '9' ? (UINT64)(Digit - '0') : (UINT64)((Digit | 0x20) - 'a' + 10);
      Status = Status * 16 + Value;
    }
    return (EFI_STATUS)Status;
  }
  return EFI_SUCCESS;
}
