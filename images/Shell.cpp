// Shell: the interactive command shell.
#include <shell/app/ShellEntry.h>
#include <support/base/UefiBootServicesTableLib.h>

const CHAR8 *const gEfiCallerBaseName = "Shell";

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  return ShellImageEntry (ImageHandle, SystemTable);
}
