// Test application: finds the echo protocol (installed by EchoDriver before it started, or loaded
// here from "\EFI\TESTS\EchoDriver.efi" on the client's own volume), calls every routine and
// checks the answers; unloads the driver again when it loaded it itself.
#include "EchoProtocol.h"
#include "TestSupport.h"

#include <Protocol/DevicePath.h>
#include <support/UefiLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>

const CHAR8 *const gEfiCallerBaseName = "EchoClient";

namespace {

using TestImage::SetNode;

constexpr const CHAR16 *kDriverPath = u"\\EFI\\TESTS\\EchoDriver.efi";

UINTN
DevicePathSize (const EFI_DEVICE_PATH_PROTOCOL *Path)
{
  UINTN Size = 0;
  for (;;) {
    const EFI_DEVICE_PATH_PROTOCOL *Node = (const EFI_DEVICE_PATH_PROTOCOL *)((const UINT8 *)Path + Size);
    UINTN NodeLength = (UINTN)Node->Length[0] | ((UINTN)Node->Length[1] << 8);
    if (Node->Type == END_DEVICE_PATH_TYPE || NodeLength < sizeof (EFI_DEVICE_PATH_PROTOCOL)) {
      return Size;
    }
    Size += NodeLength;
  }
}

// The device path of FileName on the volume the client was loaded from.
EFI_DEVICE_PATH_PROTOCOL *
FileDevicePath (EFI_HANDLE ImageHandle, const CHAR16 *FileName)
{
  EFI_LOADED_IMAGE_PROTOCOL *Image  = NULL;
  EFI_DEVICE_PATH_PROTOCOL  *Device = NULL;
  if (EFI_ERROR (gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Image)) ||
      EFI_ERROR (gBS->HandleProtocol (Image->DeviceHandle, &gEfiDevicePathProtocolGuid, (VOID **)&Device))) {
    return NULL;
  }
  UINTN DeviceSize = DevicePathSize (Device);
  UINTN FileSize   = SIZE_OF_FILEPATH_DEVICE_PATH + StrSize (FileName);
  UINT8 *Path      = (UINT8 *)AllocateZeroPool (DeviceSize + FileSize + END_DEVICE_PATH_LENGTH);
  if (Path == NULL) {
    return NULL;
  }
  CopyMem (Path, Device, DeviceSize);
  FILEPATH_DEVICE_PATH *File = (FILEPATH_DEVICE_PATH *)(Path + DeviceSize);
  SetNode (&File->Header, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, FileSize);
  CopyMem (File->PathName, FileName, StrSize (FileName));
  SetNode ((EFI_DEVICE_PATH_PROTOCOL *)(Path + DeviceSize + FileSize), END_DEVICE_PATH_TYPE,
           END_ENTIRE_DEVICE_PATH_SUBTYPE, END_DEVICE_PATH_LENGTH);
  return (EFI_DEVICE_PATH_PROTOCOL *)Path;
}

EFI_STATUS
LoadDriver (EFI_HANDLE ImageHandle, EFI_HANDLE *DriverHandle)
{
  EFI_DEVICE_PATH_PROTOCOL *Path = FileDevicePath (ImageHandle, kDriverPath);
  if (Path == NULL) {
    EfiLibPrint (u"echo client: no device path for the driver\r\n");
    return EFI_NOT_FOUND;
  }
  POOL_OWNER  FreePath (Path);
  EFI_HANDLE Driver = NULL;
  EFI_STATUS Status = gBS->LoadImage (FALSE, ImageHandle, Path, NULL, 0, &Driver);
  if (EFI_ERROR (Status)) {
    EfiLibPrint (u"echo client: LoadImage failed %lx\r\n", Status);
    return Status;
  }
  Status = gBS->StartImage (Driver, NULL, NULL);
  if (EFI_ERROR (Status)) {
    EfiLibPrint (u"echo client: StartImage failed %lx\r\n", Status);
    gBS->UnloadImage (Driver);
    return Status;
  }
  EfiLibPrint (u"echo client: driver loaded from %s\r\n", kDriverPath);
  *DriverHandle = Driver;
  return EFI_SUCCESS;
}

BOOLEAN
Check (BOOLEAN Passed, const CHAR16 *What)
{
  EfiLibPrint (u"echo client: %s %s\r\n", Passed ? u"ok" : u"FAILED", What);
  return Passed;
}

BOOLEAN
CallEcho (FW_TEST_ECHO_PROTOCOL *Echo)
{
  BOOLEAN Passed = Check (Echo->Revision == FW_TEST_ECHO_PROTOCOL_REVISION, u"revision");

  CHAR16     Buffer[16];
  EFI_STATUS Status = Echo->Upper (Echo, u"hello, arm64", Buffer, ARRAY_SIZE (Buffer));
  Passed &= Check (Status == EFI_SUCCESS && StrCmp (Buffer, u"HELLO, ARM64") == 0, u"upper");
  if (Status == EFI_SUCCESS) {
    EfiLibPrint (u"echo client: upper says %s\r\n", Buffer);
  }

  CHAR16 Small[4] = { u'x', u'y', u'z', 0 };
  Status = Echo->Upper (Echo, u"abcd", Small, ARRAY_SIZE (Small));
  Passed &= Check (Status == EFI_BUFFER_TOO_SMALL && StrCmp (Small, u"xyz") == 0, u"upper too small");

  // Every argument carries bits its neighbours do not, so a value that arrived in the wrong
  // register or stack slot, or was not widened correctly, changes the sum.
  UINT64 Sum = Echo->WeightedSum (Echo, 0xFF, 0xFFFF, 0xFFFFFFFF, 0x100000000ULL, 0x10, 0x200, 0x3000,
                                  0x81, 0x80000000, 0x0123456789ABCDEFULL);
  UINT64 Expected = 0xFF + 2ULL * 0xFFFF + 3ULL * 0xFFFFFFFF + 4ULL * 0x100000000ULL + 5ULL * 0x10 +
                    6ULL * 0x200 + 7ULL * 0x3000 + 8ULL * 0x81 + 9ULL * 0x80000000 +
                    10ULL * 0x0123456789ABCDEFULL;
  Passed &= Check (Sum == Expected, u"weighted sum of eleven arguments");
  EfiLibPrint (u"echo client: weighted sum %lx\r\n", Sum);

  UINTN Calls = Echo->CallCount (Echo);
  Passed &= Check (Calls == 3, u"call count");
  EfiLibPrint (u"echo client: calls %lu\r\n", Calls);
  return Passed;
}

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  EfiLibPrint (u"echo client: started\r\n");
  EFI_HANDLE             Driver = NULL;
  FW_TEST_ECHO_PROTOCOL *Echo   = NULL;
  EFI_STATUS Status = gBS->LocateProtocol (&gFwTestEchoProtocolGuid, NULL, (VOID **)&Echo);
  if (Status == EFI_SUCCESS) {
    EfiLibPrint (u"echo client: protocol already installed\r\n");
  } else {
    Status = LoadDriver (ImageHandle, &Driver);
    if (!EFI_ERROR (Status)) {
      Status = gBS->LocateProtocol (&gFwTestEchoProtocolGuid, NULL, (VOID **)&Echo);
    }
  }
  if (EFI_ERROR (Status) || Echo == NULL) {
    EfiLibPrint (u"echo client: protocol not found\r\n");
    EfiLibPrint (u"echo client: failed\r\n");
    return TestImage::Finish (ImageHandle, EFI_NOT_FOUND);
  }

  BOOLEAN Passed = CallEcho (Echo);
  if (Driver != NULL) {
    Status  = gBS->UnloadImage (Driver);
    Passed &= Check (Status == EFI_SUCCESS, u"driver unload");
    Echo    = NULL;
    Passed &= Check (gBS->LocateProtocol (&gFwTestEchoProtocolGuid, NULL, (VOID **)&Echo) == EFI_NOT_FOUND,
                     u"protocol gone after unload");
  }
  EfiLibPrint (u"echo client: %s\r\n", Passed ? u"done" : u"failed");
  return TestImage::Finish (ImageHandle, Passed ? EFI_SUCCESS : EFI_DEVICE_ERROR);
}
