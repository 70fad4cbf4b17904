// Probe application: prints through ConOut, lists the protocols it finds, writes and reads back a
// variable, and shuts the machine down when its load options say "-shutdown".
#include "TestImagePrint.h"

#include <Protocol/LoadedImage.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

const CHAR8 *const gEfiCallerBaseName = "ProbeApp";

namespace {

EFI_GUID mProbeVariableGuid = { 0x3E2A9C11, 0x57D4, 0x4B8F, { 0x9A, 0x61, 0x0C, 0x4E, 0x7B, 0x22, 0xD1, 0x95 } };

struct KNOWN_PROTOCOL {
  EFI_GUID     *Guid;
  const CHAR16 *Name;
};

KNOWN_PROTOCOL mKnownProtocols[] = {
  { &gEfiLoadedImageProtocolGuid, u"LoadedImage" },
  { &gEfiDevicePathProtocolGuid, u"DevicePath" },
  { &gEfiSimpleTextInProtocolGuid, u"SimpleTextIn" },
  { &gEfiSimpleTextOutProtocolGuid, u"SimpleTextOut" },
};

VOID
ListProtocols ()
{
  for (const KNOWN_PROTOCOL &Known : mKnownProtocols) {
    UINTN       Count   = 0;
    EFI_HANDLE *Handles = NULL;
    EFI_STATUS  Status  = gBS->LocateHandleBuffer (ByProtocol, Known.Guid, NULL, &Count, &Handles);
    BOOLEAN     Present = !EFI_ERROR (Status) && Count > 0;
    TestPrint (u"protocol %s %g %s\r\n", Known.Name, Known.Guid, Present ? u"present" : u"absent");
    FreePool (Handles);
  }
}

EFI_STATUS
CheckVariable ()
{
  static const UINT8 Written[] = { 'p', 'r', 'o', 'b', 'e', 0x00, 0xFF, 0x7E };
  EFI_STATUS Status = gRT->SetVariable ((CHAR16 *)u"ProbeVariable", &mProbeVariableGuid,
                                        EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof (Written), (VOID *)Written);
  if (EFI_ERROR (Status)) {
    TestPrint (u"variable write failed\r\n");
    return Status;
  }
  UINT8  Read[16];
  UINTN  Size       = sizeof (Read);
  UINT32 Attributes = 0;
  Status = gRT->GetVariable ((CHAR16 *)u"ProbeVariable", &mProbeVariableGuid, &Attributes, &Size, Read);
  if (EFI_ERROR (Status) || Size != sizeof (Written) || CompareMem (Read, Written, Size) != 0 ||
      Attributes != EFI_VARIABLE_BOOTSERVICE_ACCESS) {
    TestPrint (u"variable read-back failed\r\n");
    return EFI_ERROR (Status) ? Status : EFI_VOLUME_CORRUPTED;
  }
  gRT->SetVariable ((CHAR16 *)u"ProbeVariable", &mProbeVariableGuid, 0, 0, NULL);
  TestPrint (u"variable read back: 8 bytes match\r\n");
  return EFI_SUCCESS;
}

BOOLEAN
ShutdownRequested (EFI_HANDLE ImageHandle)
{
  EFI_LOADED_IMAGE_PROTOCOL *Image = NULL;
  if (EFI_ERROR (gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Image)) ||
      Image->LoadOptions == NULL) {
    return FALSE;
  }
  const CHAR16 *Options = (const CHAR16 *)Image->LoadOptions;
  UINTN         Length  = Image->LoadOptionsSize / sizeof (CHAR16);
  const CHAR16 *Switch  = u"-shutdown";
  UINTN         SwitchLength = StrLen (Switch);
  for (UINTN Index = 0; Index + SwitchLength <= Length; Index++) {
    if (CompareMem (Options + Index, Switch, SwitchLength * sizeof (CHAR16)) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  TestPrint (u"probe: started\r\n");
  TestPrint (u"firmware: %s\r\n", SystemTable->FirmwareVendor != NULL ? SystemTable->FirmwareVendor : u"(none)");
  ListProtocols ();
  EFI_STATUS Status = CheckVariable ();
  TestPrint (u"probe: %s\r\n", EFI_ERROR (Status) ? u"failed" : u"done");
  if (ShutdownRequested (ImageHandle)) {
    gRT->ResetSystem (EfiResetShutdown, Status, 0, NULL);
  }
  return Status;
}
