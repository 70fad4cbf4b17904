// A driver image: the shell must refuse to start it as an application.
#include "ExecTestRecord.h"

const CHAR8 *const gEfiCallerBaseName = "ExecDriver";

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  ExecTestRecord (u"ExecDriverRan", u"yes");
  return EFI_SUCCESS;
}
