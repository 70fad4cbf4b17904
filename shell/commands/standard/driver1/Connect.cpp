// connect, disconnect and reconnect: binding drivers to controllers by handle display number,
// and the console devices named in the console variables.
#include "shell/commands/standard/driver1/Driver1Commands.h"

#include <Guid/GlobalVariable.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/PciIo.h>
#include <Protocol/PciRootBridgeIo.h>
#include <shell/commands/handleparsing/HandleParsingLib.h>
#include <support/DevicePathLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

using namespace driver1;

namespace {

constexpr const CHAR16 *mConsoleVariables[] = { u"ConInDev", u"ConOutDev", u"ErrOutDev", u"ErrOut", u"ConIn", u"ConOut" };

constexpr ShellOptionItem mConnectOptions[] = {
  { u"-c", ShellOptionFlag },
  { u"-r", ShellOptionFlag },
  { NULL, ShellOptionFlag },
};

constexpr ShellOptionItem mDisconnectOptions[] = {
  { u"-r", ShellOptionFlag },
  { u"-nc", ShellOptionFlag },
  { NULL, ShellOptionFlag },
};

constexpr ShellOptionItem mReconnectOptions[] = {
  { u"-r", ShellOptionFlag },
  { NULL, ShellOptionFlag },
};

BOOLEAN
HasDriverBinding (EFI_HANDLE Handle)
{
  return !EFI_ERROR (gBS->OpenProtocol (Handle, &gEfiDriverBindingProtocolGuid, NULL, gImageHandle, NULL,
                                        EFI_OPEN_PROTOCOL_TEST_PROTOCOL));
}

// A USB class or WWID instance: every USB host controller below every PCI root bridge.
EFI_STATUS
ConnectUsbInstance (EFI_DEVICE_PATH_PROTOCOL *Instance, BOOLEAN *Counted)
{
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = NULL;
  EFI_STATUS  Status  = gBS->LocateHandleBuffer (ByProtocol, &gEfiPciRootBridgeIoProtocolGuid, NULL, &Count, &Handles);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    gBS->ConnectController (Handles[Index], NULL, NULL, FALSE);
  }
  FreePool (Handles);
  Handles = NULL;
  Count   = 0;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiPciIoProtocolGuid, NULL, &Count, &Handles))) {
    return EFI_SUCCESS;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_PCI_IO_PROTOCOL *PciIo = NULL;
    if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiPciIoProtocolGuid, reinterpret_cast<VOID **> (&PciIo))) ||
        PciIo == NULL) {
      continue;
    }
    UINT8 Class[3] = {};
    if (EFI_ERROR (PciIo->Pci.Read (PciIo, EfiPciIoWidthUint8, 9, 3, Class))) {
      continue;
    }
    if (Class[2] == 0x0C && Class[1] == 0x03 &&
        !EFI_ERROR (gBS->ConnectController (Handles[Index], NULL, Instance, FALSE))) {
      *Counted = TRUE;
    }
  }
  FreePool (Handles);
  return EFI_SUCCESS;
}

// Any other instance: connect in passes until the remaining path is its end node.
VOID
ConnectInstance (EFI_DEVICE_PATH_PROTOCOL *Instance, BOOLEAN *Counted)
{
  EFI_HANDLE Previous = NULL;
  for (;;) {
    EFI_DEVICE_PATH_PROTOCOL *Remaining = Instance;
    EFI_HANDLE                Handle    = NULL;
    if (EFI_ERROR (gBS->LocateDevicePath (&gEfiDevicePathProtocolGuid, &Remaining, &Handle)) || Handle == Previous) {
      return;
    }
    Previous = Handle;
    if (EFI_ERROR (gBS->ConnectController (Handle, NULL, Remaining, FALSE))) {
      return;
    }
    if (IsDevicePathEndType (Remaining)) {
      *Counted = TRUE;
      return;
    }
  }
}

// Converts the typed handle number; a text that is no number prints the not-found message.
BOOLEAN
ConvertOrReport (const CHAR16 *Command, const CHAR16 *Text, UINT64 *Number)
{
  if (HandleNumber (Text, Number)) {
    return TRUE;
  }
  ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_INV_HANDLE, HiiHandle (), Command, Text);
  return FALSE;
}

SHELL_STATUS
ConnectHandles (const ShellOptionPackage *Package)
{
  const BOOLEAN Recursive = ShellLibGetOptionFlag (Package, u"-r");
  const BOOLEAN Consoles  = ShellLibGetOptionFlag (Package, u"-c");
  const UINTN   Count     = ShellLibGetPositionalCount (Package);
  const UINTN   Limit     = mDriver1InReconnect ? 4 : 3;
  if (Count > Limit || (Consoles && Count > 1) || (Recursive && Count > 2) || (Consoles && Recursive)) {
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_TOO_MANY, HiiHandle (), u"connect");
    return SHELL_INVALID_PARAMETER;
  }
  if (Consoles) {
    return Driver1ConnectConsoles () ? SHELL_SUCCESS : SHELL_DEVICE_ERROR;
  }

  const CHAR16 *DeviceText = ShellLibGetPositional (Package, 1);
  const CHAR16 *DriverText = ShellLibGetPositional (Package, 2);
  UINT64        DeviceNumber = 0;
  UINT64        DriverNumber = 0;
  BOOLEAN       Numbers      = TRUE;
  if (DeviceText != NULL && !ConvertOrReport (u"connect", DeviceText, &DeviceNumber)) {
    Numbers = FALSE;
  }
  if (DriverText != NULL && !ConvertOrReport (u"connect", DriverText, &DriverNumber)) {
    Numbers = FALSE;
  }
  if (!Numbers) {
    return SHELL_INVALID_PARAMETER;
  }
  EFI_HANDLE Device = NULL;
  EFI_HANDLE Driver = NULL;
  if (DeviceText != NULL) {
    Device = HandleParsingIndexToHandle ((UINTN)DeviceNumber);
    if (Device == NULL) {
      ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_INV_HANDLE, HiiHandle (), u"connect", DeviceText);
      return SHELL_INVALID_PARAMETER;
    }
  }
  if (DriverText != NULL) {
    Driver = HandleParsingIndexToHandle ((UINTN)DriverNumber);
    if (Driver == NULL || !HasDriverBinding (Driver)) {
      ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_INV_HANDLE, HiiHandle (), u"connect", DriverText);
      return SHELL_INVALID_PARAMETER;
    }
  } else if (Device != NULL && HasDriverBinding (Device)) {
    // A lone driver connects every device.
    Driver = Device;
    Device = NULL;
  }

  EFI_HANDLE *DriverList = NULL;
  if (Driver != NULL) {
    DriverList = static_cast<EFI_HANDLE *> (AllocateZeroPool (2 * sizeof (EFI_HANDLE)));
    if (DriverList == NULL) {
      ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_CONNECT_NONE, HiiHandle ());
      return SHELL_DEVICE_ERROR;
    }
    DriverList[0] = Driver;
  }
  POOL_OWNER  FreeList (DriverList);

  BOOLEAN Connected = FALSE;
  if (Device != NULL) {
    EFI_STATUS Status = gBS->ConnectController (Device, DriverList, NULL, Recursive);
    if (!EFI_ERROR (Status) || DriverText != NULL) {
      ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_CONNECT_HANDLE, HiiHandle (), u"Connect", HandleParsingHandleToIndex (Device),
                        Status);
    }
    Connected = !EFI_ERROR (Status);
  } else {
    EFI_HANDLE *Handles = HandleParsingGetHandlesByProtocol (&gEfiDevicePathProtocolGuid);
    for (EFI_HANDLE *Walker = Handles; Walker != NULL && *Walker != NULL; Walker++) {
      EFI_STATUS Status = gBS->ConnectController (*Walker, DriverList, NULL, Recursive);
      if (!EFI_ERROR (Status)) {
        Connected = TRUE;
        ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_CONNECT_HANDLE, HiiHandle (), u"Connect",
                          HandleParsingHandleToIndex (*Walker), Status);
      }
    }
    FreePool (Handles);
  }
  if (!Connected) {
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_CONNECT_NONE, HiiHandle ());
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS
DisconnectHandles (const ShellOptionPackage *Package)
{
  const UINTN Count = ShellLibGetPositionalCount (Package);
  if (ShellLibGetOptionFlag (Package, u"-r")) {
    if (Count > 1) {
      ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_TOO_MANY, HiiHandle (), u"disconnect");
      return SHELL_INVALID_PARAMETER;
    }
    UINTN       HandleCount = 0;
    EFI_HANDLE *Handles     = NULL;
    if (!EFI_ERROR (gBS->LocateHandleBuffer (AllHandles, NULL, NULL, &HandleCount, &Handles))) {
      for (UINTN Index = 0; Index < HandleCount; Index++) {
        gBS->DisconnectController (Handles[Index], NULL, NULL);
      }
      FreePool (Handles);
    }
    if (!ShellLibGetOptionFlag (Package, u"-nc")) {
      Driver1ConnectConsoles ();
    }
    return SHELL_SUCCESS;
  }
  if (ShellLibGetOptionFlag (Package, u"-nc")) {
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_TOO_FEW, HiiHandle (), u"disconnect");
    return SHELL_INVALID_PARAMETER;
  }
  if (Count > 4) {
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_TOO_MANY, HiiHandle (), u"disconnect");
    return SHELL_INVALID_PARAMETER;
  }
  if (Count < 2) {
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_TOO_FEW, HiiHandle (), u"disconnect");
    return SHELL_INVALID_PARAMETER;
  }

  const CHAR16 *Texts[3];
  UINT64        Numbers[3];
  EFI_HANDLE    Handles[3];
  for (UINTN Index = 0; Index < 3; Index++) {
    Texts[Index] = ShellLibGetPositional (Package, Index + 1);
    HandleNumber (Texts[Index], &Numbers[Index]);
    Handles[Index] = Numbers[Index] != 0 ? HandleParsingIndexToHandle ((UINTN)Numbers[Index]) : NULL;
  }
  for (UINTN Index = 0; Index < 3; Index++) {
    if (Texts[Index] != NULL && Handles[Index] == NULL) {
      ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_INV_HANDLE, HiiHandle (), u"disconnect", Texts[Index]);
      return SHELL_INVALID_PARAMETER;
    }
  }
  if (Handles[1] != NULL && !HasDriverBinding (Handles[1])) {
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_HANDLE_NOT, HiiHandle (), u"disconnect", (UINTN)Numbers[1], u"driver handle");
    return SHELL_INVALID_PARAMETER;
  }
  EFI_STATUS Status = gBS->DisconnectController (Handles[0], Handles[1], Handles[2]);
  ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_DISCONNECT_HANDLES, HiiHandle (), u"Disconnect", (UINTN)Numbers[0],
                    (UINTN)Numbers[1], (UINTN)Numbers[2], Status);
  if (Status == EFI_SECURITY_VIOLATION) {
    return SHELL_SECURITY_VIOLATION;
  }
  if (Status == EFI_INVALID_PARAMETER) {
    return SHELL_INVALID_PARAMETER;
  }
  return EFI_ERROR (Status) ? SHELL_NOT_FOUND : SHELL_SUCCESS;
}

// Runs Work over the command line parsed against Options, with the frame's messages.
SHELL_STATUS
RunFramed (const CHAR16 *Command, const ShellOptionItem *Options, SHELL_STATUS (*Work) (const ShellOptionPackage *))
{
  SHELL_STATUS        Result  = SHELL_SUCCESS;
  ShellOptionPackage *Package = ParseFrame (Command, Options, &Result);
  if (Package == NULL) {
    return Result;
  }
  Result = Work (Package);
  ShellLibFreeOptionPackage (Package);
  return Result;
}

}   // namespace

EFI_STATUS
ConnectFromConsoleVariable (const CHAR16 *Name)
{
  UINTN      Size   = 0;
  EFI_STATUS Status = gRT->GetVariable (const_cast<CHAR16 *> (Name), &gEfiGlobalVariableGuid, NULL, &Size, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR (Status) ? Status : EFI_UNSUPPORTED;
  }
  UINT8 *Buffer = static_cast<UINT8 *> (AllocateZeroPool (Size));
  if (Buffer == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  POOL_OWNER  FreeBuffer (Buffer);
  Status = gRT->GetVariable (const_cast<CHAR16 *> (Name), &gEfiGlobalVariableGuid, NULL, &Size, Buffer);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  BOOLEAN Counted = FALSE;
  UINTN   Offset  = 0;
  for (;;) {
    // Every instance must lie inside what the variable holds.
    auto *Rest = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *> (Buffer + Offset);
    if (Offset >= Size || !ValidateDevicePathBounded (Rest, Size - Offset)) {
      return EFI_UNSUPPORTED;
    }
    EFI_DEVICE_PATH_PROTOCOL *End = Rest;
    while (!IsDevicePathEndType (End)) {
      End = NextDevicePathNode (End);
    }
    const BOOLEAN Last    = IsDevicePathEnd (End);
    const UINT8   SubType = End->SubType;
    End->SubType          = END_ENTIRE_DEVICE_PATH_SUBTYPE;
    EFI_DEVICE_PATH_PROTOCOL *Instance = DuplicateDevicePath (Rest);
    End->SubType                       = SubType;
    if (Instance == NULL) {
      return EFI_UNSUPPORTED;
    }
    if (DevicePathType (Instance) == MESSAGING_DEVICE_PATH &&
        (DevicePathSubType (Instance) == MSG_USB_CLASS_DP || DevicePathSubType (Instance) == MSG_USB_WWID_DP)) {
      Status = ConnectUsbInstance (Instance, &Counted);
      if (EFI_ERROR (Status)) {
        FreePool (Instance);
        return Status;
      }
    } else {
      ConnectInstance (Instance, &Counted);
    }
    FreePool (Instance);
    if (Last) {
      break;
    }
    Offset = static_cast<UINTN> (reinterpret_cast<UINT8 *> (NextDevicePathNode (End)) - Buffer);
  }
  return Counted ? EFI_SUCCESS : EFI_NOT_FOUND;
}

BOOLEAN
Driver1ConnectConsoles ()
{
  BOOLEAN All = TRUE;
  for (const CHAR16 *Name : mConsoleVariables) {
    if (EFI_ERROR (ConnectFromConsoleVariable (Name))) {
      All = FALSE;
    }
  }
  return All;
}

SHELL_STATUS EFIAPI
ShellCommandRunConnect (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  return RunFramed (u"connect", mConnectOptions, ConnectHandles);
}

SHELL_STATUS EFIAPI
ShellCommandRunDisconnect (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  return RunFramed (u"disconnect", mDisconnectOptions, DisconnectHandles);
}

SHELL_STATUS EFIAPI
ShellCommandRunReconnect (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  mDriver1InReconnect = TRUE;
  SCOPE_GUARD Clear ([] { mDriver1InReconnect = FALSE; });
  SHELL_STATUS        Result  = SHELL_SUCCESS;
  ShellOptionPackage *Package = ParseFrame (u"reconnect", mReconnectOptions, &Result);
  if (Package == NULL) {
    return Result;
  }
  const BOOLEAN Recursive = ShellLibGetOptionFlag (Package, u"-r");
  ShellLibFreeOptionPackage (Package);

  Result = ShellCommandRunDisconnect (ImageHandle, SystemTable);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  if (Recursive) {
    Driver1ConnectConsoles ();
  }
  return ShellCommandRunConnect (ImageHandle, SystemTable);
}
