// Handle and path helpers shared by the library's files.
#include "BmInternal.h"

#include <Protocol/BlockIo.h>

EFI_STATUS
BmLocateDevicePath (EFI_GUID *Protocol, const EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HANDLE *Handle,
                    const EFI_DEVICE_PATH_PROTOCOL **Remaining)
{
  EFI_DEVICE_PATH_PROTOCOL *Walk = (EFI_DEVICE_PATH_PROTOCOL *)DevicePath;
  EFI_HANDLE Found = NULL;
  EFI_STATUS Status = gBS->LocateDevicePath (Protocol, &Walk, &Found);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  *Handle = Found;
  if (Remaining != NULL) {
    *Remaining = Walk;
  }
  return EFI_SUCCESS;
}

EFI_STATUS
BmLocateProtocolAlongPath (EFI_GUID *Protocol, const EFI_DEVICE_PATH_PROTOCOL *DevicePath, VOID **Interface,
                           const EFI_DEVICE_PATH_PROTOCOL **Remaining)
{
  EFI_HANDLE Handle = NULL;
  EFI_STATUS Status = BmLocateDevicePath (Protocol, DevicePath, &Handle, Remaining);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  return gBS->HandleProtocol (Handle, Protocol, Interface);
}

EFI_HANDLE *
BmLocateHandles (EFI_GUID *Protocol, UINTN *Count)
{
  EFI_HANDLE *Handles = NULL;
  *Count = 0;
  EFI_STATUS Status = gBS->LocateHandleBuffer (Protocol == NULL ? AllHandles : ByProtocol, Protocol, NULL, Count,
                                               &Handles);
  if (EFI_ERROR (Status)) {
    *Count = 0;
    return NULL;
  }
  return Handles;
}

BOOLEAN
BmIsRemovableMedium (EFI_HANDLE Handle, BOOLEAN *HasBlockIo)
{
  EFI_BLOCK_IO_PROTOCOL *BlockIo = NULL;
  BOOLEAN Present = !EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiBlockIoProtocolGuid, (VOID **)&BlockIo)) &&
                    BlockIo != NULL && BlockIo->Media != NULL;
  if (HasBlockIo != NULL) {
    *HasBlockIo = Present;
  }
  return Present && BlockIo->Media->RemovableMedia;
}

BOOLEAN
BmPathBeginsWith (const EFI_DEVICE_PATH_PROTOCOL *Path, const EFI_DEVICE_PATH_PROTOCOL *Prefix)
{
  UINTN PathSize   = GetDevicePathSize (Path);
  UINTN PrefixSize = GetDevicePathSize (Prefix);
  if (PathSize == 0 || PrefixSize == 0) {
    return FALSE;
  }
  PrefixSize -= END_DEVICE_PATH_LENGTH;
  return PrefixSize <= PathSize - END_DEVICE_PATH_LENGTH && CompareMem (Path, Prefix, PrefixSize) == 0;
}

VOID
BmLibReset ()
{
  BmExpandPathReset ();
  BmHotkeyReset ();
}
