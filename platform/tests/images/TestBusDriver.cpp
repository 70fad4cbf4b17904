// Test bus driver: binds to every controller carrying the test controller protocol, opens it
// BY_DRIVER, and makes ChildCount child handles, each with its own device path (the controller's
// path and a controller node) and the test child protocol, opened BY_CHILD_CONTROLLER. Stop undoes
// it; Unload disconnects the driver everywhere and removes its protocols. With "-fail" in its load
// options the entry fails.
#include "TestImageSupport.h"
#include "TestProtocols.h"

#include <Protocol/ComponentName.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>

const CHAR8 *const gEfiCallerBaseName = "TestBusDriver";

namespace {

struct TEST_BUS_CHILD {
  static constexpr UINT32 SIGNATURE = SIGNATURE_32 ('T', 'B', 'C', 'H');
  UINT32                      Signature;
  HOSTFW_TEST_CHILD_PROTOCOL  Child;
  EFI_HANDLE                  Handle;
  EFI_DEVICE_PATH_PROTOCOL   *DevicePath;
};

EFI_STATUS EFIAPI TestBusSupported (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                    EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath);
EFI_STATUS EFIAPI TestBusStart (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath);
EFI_STATUS EFIAPI TestBusStop (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren,
                               EFI_HANDLE *ChildHandleBuffer);
EFI_STATUS EFIAPI TestBusGetDriverName (EFI_COMPONENT_NAME2_PROTOCOL *This, CHAR8 *Language, CHAR16 **DriverName);
EFI_STATUS EFIAPI TestBusGetControllerName (EFI_COMPONENT_NAME2_PROTOCOL *This, EFI_HANDLE Controller,
                                            EFI_HANDLE Child, CHAR8 *Language, CHAR16 **ControllerName);

EFI_DRIVER_BINDING_PROTOCOL mDriverBinding = {
  TestBusSupported, TestBusStart, TestBusStop, 0x10, NULL, NULL,
};

CHAR8 mLanguages[] = "en";

EFI_COMPONENT_NAME2_PROTOCOL mComponentName = {
  TestBusGetDriverName, TestBusGetControllerName, mLanguages,
};

CHAR16 mDriverName[] = u"Test Bus Driver";

// The parent's path (none: the empty path) followed by a controller node for Index.
EFI_DEVICE_PATH_PROTOCOL *
ChildPath (EFI_HANDLE Controller, UINT32 Index)
{
  EFI_DEVICE_PATH_PROTOCOL *Parent = NULL;
  gBS->HandleProtocol (Controller, &gEfiDevicePathProtocolGuid, (VOID **)&Parent);
  UINTN ParentSize = TestDevicePathSize (Parent);
  UINTN Prefix     = ParentSize >= END_DEVICE_PATH_LENGTH ? ParentSize - END_DEVICE_PATH_LENGTH : 0;
  UINT8 *Path      = (UINT8 *)AllocateZeroPool (Prefix + sizeof (CONTROLLER_DEVICE_PATH) + END_DEVICE_PATH_LENGTH);
  if (Path == NULL) {
    return NULL;
  }
  CopyMem (Path, Parent, Prefix);
  CONTROLLER_DEVICE_PATH Node;
  Node.Header.Type       = HARDWARE_DEVICE_PATH;
  Node.Header.SubType    = HW_CONTROLLER_DP;
  Node.Header.Length[0]  = (UINT8)sizeof (CONTROLLER_DEVICE_PATH);
  Node.Header.Length[1]  = 0;
  Node.ControllerNumber  = Index;
  CopyMem (Path + Prefix, &Node, sizeof (Node));
  EFI_DEVICE_PATH_PROTOCOL *End = (EFI_DEVICE_PATH_PROTOCOL *)(Path + Prefix + sizeof (Node));
  End->Type      = END_DEVICE_PATH_TYPE;
  End->SubType   = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  End->Length[0] = END_DEVICE_PATH_LENGTH;
  End->Length[1] = 0;
  return (EFI_DEVICE_PATH_PROTOCOL *)Path;
}

EFI_STATUS
ChildDestroy (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, TEST_BUS_CHILD *Child)
{
  gBS->CloseProtocol (Controller, &gHostFwTestControllerProtocolGuid, This->DriverBindingHandle, Child->Handle);
  EFI_STATUS Status = gBS->UninstallMultipleProtocolInterfaces (
    Child->Handle, &gEfiDevicePathProtocolGuid, Child->DevicePath, &gHostFwTestChildProtocolGuid, &Child->Child, NULL);
  if (EFI_ERROR (Status)) {
    HOSTFW_TEST_CONTROLLER_PROTOCOL *Parent = NULL;
    gBS->OpenProtocol (Controller, &gHostFwTestControllerProtocolGuid, (VOID **)&Parent, This->DriverBindingHandle,
                       Child->Handle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    return Status;
  }
  Child->Signature = 0;
  FreePool (Child->DevicePath);
  FreePool (Child);
  return EFI_SUCCESS;
}

EFI_STATUS
ChildCreate (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINT32 Index)
{
  TEST_BUS_CHILD *Child = (TEST_BUS_CHILD *)AllocateZeroPool (sizeof (TEST_BUS_CHILD));
  if (Child == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Child->Signature        = TEST_BUS_CHILD::SIGNATURE;
  Child->Child.Index      = Index;
  Child->Child.Controller = Controller;
  Child->DevicePath       = ChildPath (Controller, Index);
  if (Child->DevicePath == NULL) {
    FreePool (Child);
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces (
    &Child->Handle, &gEfiDevicePathProtocolGuid, Child->DevicePath, &gHostFwTestChildProtocolGuid, &Child->Child, NULL);
  if (EFI_ERROR (Status)) {
    FreePool (Child->DevicePath);
    FreePool (Child);
    return Status;
  }
  HOSTFW_TEST_CONTROLLER_PROTOCOL *Parent = NULL;
  Status = gBS->OpenProtocol (Controller, &gHostFwTestControllerProtocolGuid, (VOID **)&Parent,
                              This->DriverBindingHandle, Child->Handle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  if (EFI_ERROR (Status)) {
    ChildDestroy (This, Controller, Child);
  }
  return Status;
}

EFI_STATUS EFIAPI
TestBusSupported (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath)
{
  HOSTFW_TEST_CONTROLLER_PROTOCOL *Bus    = NULL;
  EFI_STATUS                       Status = gBS->OpenProtocol (Controller, &gHostFwTestControllerProtocolGuid, (VOID **)&Bus,
                                                               This->DriverBindingHandle, Controller,
                                                               EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  BOOLEAN Valid = Bus->Revision == HOSTFW_TEST_CONTROLLER_REVISION && Bus->ChildCount <= HOSTFW_TEST_MAX_CHILDREN;
  gBS->CloseProtocol (Controller, &gHostFwTestControllerProtocolGuid, This->DriverBindingHandle, Controller);
  return Valid ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
TestBusStart (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath)
{
  HOSTFW_TEST_CONTROLLER_PROTOCOL *Bus    = NULL;
  EFI_STATUS                       Status = gBS->OpenProtocol (Controller, &gHostFwTestControllerProtocolGuid, (VOID **)&Bus,
                                                               This->DriverBindingHandle, Controller,
                                                               EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  for (UINT32 Index = 0; Index < Bus->ChildCount && Index < HOSTFW_TEST_MAX_CHILDREN; Index++) {
    Status = ChildCreate (This, Controller, Index);
    if (EFI_ERROR (Status)) {
      // Undo the children made so far, then the driver's own open.
      EFI_HANDLE *Handles = NULL;
      UINTN       Count   = 0;
      if (!EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gHostFwTestChildProtocolGuid, NULL, &Count, &Handles))) {
        for (UINTN Each = 0; Each < Count; Each++) {
          HOSTFW_TEST_CHILD_PROTOCOL *Child = NULL;
          if (!EFI_ERROR (gBS->HandleProtocol (Handles[Each], &gHostFwTestChildProtocolGuid, (VOID **)&Child)) &&
              Child->Controller == Controller) {
            ChildDestroy (This, Controller, RecordFromInterface<&TEST_BUS_CHILD::Child> (Child));
          }
        }
        FreePool (Handles);
      }
      gBS->CloseProtocol (Controller, &gHostFwTestControllerProtocolGuid, This->DriverBindingHandle, Controller);
      return Status;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
TestBusStop (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren,
             EFI_HANDLE *ChildHandleBuffer)
{
  HOSTFW_TEST_CONTROLLER_PROTOCOL *Bus = NULL;
  if (!EFI_ERROR (gBS->OpenProtocol (Controller, &gHostFwTestControllerProtocolGuid, (VOID **)&Bus,
                                     This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL)) &&
      Bus != NULL && Bus->FailStop) {
    return EFI_DEVICE_ERROR;
  }
  if (NumberOfChildren == 0) {
    return gBS->CloseProtocol (Controller, &gHostFwTestControllerProtocolGuid, This->DriverBindingHandle, Controller);
  }
  BOOLEAN AllStopped = TRUE;
  for (UINTN Index = 0; Index < NumberOfChildren; Index++) {
    HOSTFW_TEST_CHILD_PROTOCOL *Child = NULL;
    if (EFI_ERROR (gBS->OpenProtocol (ChildHandleBuffer[Index], &gHostFwTestChildProtocolGuid, (VOID **)&Child,
                                      This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
        Child == NULL) {
      AllStopped = FALSE;
      continue;
    }
    if (EFI_ERROR (ChildDestroy (This, Controller, RecordFromInterface<&TEST_BUS_CHILD::Child> (Child)))) {
      AllStopped = FALSE;
    }
  }
  return AllStopped ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

EFI_STATUS EFIAPI
TestBusGetDriverName (EFI_COMPONENT_NAME2_PROTOCOL *This, CHAR8 *Language, CHAR16 **DriverName)
{
  if (Language == NULL || DriverName == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (AsciiStrCmp (Language, mLanguages) != 0) {
    return EFI_UNSUPPORTED;
  }
  *DriverName = mDriverName;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
TestBusGetControllerName (EFI_COMPONENT_NAME2_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                          CHAR8 *Language, CHAR16 **ControllerName)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
TestBusUnload (EFI_HANDLE ImageHandle)
{
  EFI_HANDLE *Handles = NULL;
  UINTN       Count   = 0;
  // Only the controllers it may drive: children vanish while their parents are disconnected.
  EFI_STATUS Status = gBS->LocateHandleBuffer (ByProtocol, &gHostFwTestControllerProtocolGuid, NULL, &Count, &Handles);
  if (Status == EFI_NOT_FOUND) {
    Count  = 0;
    Status = EFI_SUCCESS;
  } else if (EFI_ERROR (Status)) {
    return Status;
  }
  // A controller that will not let go keeps the driver loaded.
  for (UINTN Index = 0; Index < Count && !EFI_ERROR (Status); Index++) {
    Status = gBS->DisconnectController (Handles[Index], ImageHandle, NULL);
  }
  FreePool (Handles);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  return gBS->UninstallMultipleProtocolInterfaces (ImageHandle, &gEfiDriverBindingProtocolGuid, &mDriverBinding,
                                                   &gEfiComponentName2ProtocolGuid, &mComponentName, NULL);
}

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_LOADED_IMAGE_PROTOCOL *Image = NULL;
  EFI_STATUS Status = gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Image);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // "-fail": the entry fails, and the core must unload the driver.
  const CHAR16 *Options = (const CHAR16 *)Image->LoadOptions;
  if (Options != NULL && Image->LoadOptionsSize >= sizeof (u"-fail") &&
      StrStr (Options, u"-fail") != NULL) {
    return EFI_DEVICE_ERROR;
  }
  mDriverBinding.ImageHandle         = ImageHandle;
  mDriverBinding.DriverBindingHandle = ImageHandle;
  Status = gBS->InstallMultipleProtocolInterfaces (&ImageHandle, &gEfiDriverBindingProtocolGuid, &mDriverBinding,
                                                   &gEfiComponentName2ProtocolGuid, &mComponentName, NULL);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Image->Unload = TestBusUnload;
  TestPrint (u"TestBusDriver: started\r\n");
  return EFI_SUCCESS;
}
