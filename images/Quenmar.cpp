// Quenmar: the iSCSI initiator.
#include <network/iscsi/IScsiImpl.h>
#include <support/DebugLib.h>
#include <support/base/UefiBootServicesTableLib.h>

const CHAR8 *const gEfiCallerBaseName = "Quenmar";

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  Pl011UartInitialize ();
  return IScsiDriverEntry (ImageHandle, SystemTable);
}
