// Connecting controllers: all of them, those along one device path, and the USB host
// controllers for a USB short-form path.
#include "BmInternal.h"

#include <Guid/ConfigurationTables.h>
#include <Guid/DxeServices.h>
#include <Protocol/PciIo.h>

namespace {

// The DXE services' Dispatch; EFI_NOT_FOUND without the table.
EFI_STATUS
BmDispatch ()
{
  DXE_SERVICES *DxeServices = NULL;
  if (EFI_ERROR (EfiLibGetConfigurationTable (&gEfiDxeServicesTableGuid, (VOID **)&DxeServices)) ||
      DxeServices == NULL || DxeServices->Dispatch == NULL) {
    return EFI_NOT_FOUND;
  }
  return DxeServices->Dispatch ();
}

}  // namespace

EFI_STATUS
BmConnectAllDevices ()
{
  BmConnectAllConsoles ();
  do {
    UINTN       Count   = 0;
    EFI_HANDLE *Handles = BmLocateHandles (NULL, &Count);
    for (UINTN Index = 0; Index < Count; Index++) {
      gBS->ConnectController (Handles[Index], NULL, NULL, TRUE);
    }
    FreePool (Handles);
  } while (!EFI_ERROR (BmDispatch ()));
  return BmConnectAllConsoles ();
}

EFI_STATUS
BmConnectDevicePath (const EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HANDLE *MatchingHandle)
{
  if (DevicePath == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_TPL CurrentTpl = gBS->RaiseTPL (TPL_HIGH_LEVEL);
  gBS->RestoreTPL (CurrentTpl);

  EFI_HANDLE PreviousHandle = NULL;
  EFI_STATUS Status;
  const EFI_DEVICE_PATH_PROTOCOL *Remaining = NULL;
  do {
    EFI_HANDLE Handle = NULL;
    Status = BmLocateDevicePath (&gEfiDevicePathProtocolGuid, DevicePath, &Handle, &Remaining);
    if (EFI_ERROR (Status)) {
      break;
    }
    if (Handle == PreviousHandle) {
      // No progress: only a newly dispatched driver can take the path further.
      if (CurrentTpl == TPL_APPLICATION && !EFI_ERROR (BmDispatch ())) {
        continue;
      }
      Status = EFI_NOT_FOUND;
      break;
    }
    PreviousHandle = Handle;
    Status = gBS->ConnectController (Handle, NULL, (EFI_DEVICE_PATH_PROTOCOL *)Remaining, FALSE);
    if (Status == EFI_NOT_FOUND) {
      Status = EFI_SUCCESS;
    }
    if (MatchingHandle != NULL) {
      *MatchingHandle = Handle;
    }
  } while (!EFI_ERROR (Status) && !IsDevicePathEnd (Remaining));
  ASSERT (EFI_ERROR (Status) || IsDevicePathEnd (Remaining));
  return Status;
}

EFI_STATUS
BmConnectUsbShortForm (const EFI_DEVICE_PATH_PROTOCOL *DevicePath)
{
  if (DevicePath == NULL || DevicePathType (DevicePath) != MESSAGING_DEVICE_PATH ||
      (DevicePathSubType (DevicePath) != MSG_USB_CLASS_DP && DevicePathSubType (DevicePath) != MSG_USB_WWID_DP)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = BmLocateHandles (&gEfiPciIoProtocolGuid, &Count);
  POOL_OWNER  FreeHandles (Handles);
  EFI_STATUS Result = EFI_NOT_FOUND;
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_PCI_IO_PROTOCOL *PciIo = NULL;
    if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiPciIoProtocolGuid, (VOID **)&PciIo))) {
      continue;
    }
    UINT8 ClassCode[3] = {};
    if (EFI_ERROR (PciIo->Pci.Read (PciIo, EfiPciIoWidthUint8, PCI_CLASSCODE_OFFSET, sizeof ClassCode, ClassCode))) {
      continue;
    }
    if (ClassCode[2] == PCI_CLASS_SERIAL && ClassCode[1] == PCI_CLASS_SERIAL_USB &&
        !EFI_ERROR (gBS->ConnectController (Handles[Index], NULL, (EFI_DEVICE_PATH_PROTOCOL *)DevicePath, FALSE))) {
      Result = EFI_SUCCESS;
    }
  }
  return Result;
}
