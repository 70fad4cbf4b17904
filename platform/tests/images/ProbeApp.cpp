// Probe application: prints through ConOut, lists the protocols it finds, writes and reads back a
// variable, and shuts the machine down when its load options say "-shutdown".
#include <Protocol/LoadedImage.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

const CHAR8 *const gEfiCallerBaseName = "ProbeApp";

namespace {

EFI_GUID mProbeVariableGuid = { 0x3E2A9C11, 0x57D4, 0x4B8F, { 0x9A, 0x61, 0x0C, 0x4E, 0x7B, 0x22, 0xD1, 0x95 } };

VOID
Print (const CHAR16 *Text)
{
  gST->ConOut->OutputString (gST->ConOut, (CHAR16 *)Text);
}

VOID
PrintHex (UINT64 Value, UINTN Digits)
{
  CHAR16 Text[17];
  for (UINTN Index = 0; Index < Digits; Index++) {
    Text[Digits - 1 - Index] = u"0123456789ABCDEF"[Value & 0xF];
    Value >>= 4;
  }
  Text[Digits] = 0;
  Print (Text);
}

VOID
PrintGuid (const EFI_GUID &Guid)
{
  PrintHex (Guid.Data1, 8);
  Print (u"-");
  PrintHex (Guid.Data2, 4);
  Print (u"-");
  PrintHex (Guid.Data3, 4);
  Print (u"-");
  PrintHex (Guid.Data4[0], 2);
  PrintHex (Guid.Data4[1], 2);
  Print (u"-");
  for (UINTN Index = 2; Index < 8; Index++) {
    PrintHex (Guid.Data4[Index], 2);
  }
}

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
    Print (u"protocol ");
    Print (Known.Name);
    Print (u" ");
    PrintGuid (*Known.Guid);
    Print (EFI_ERROR (Status) || Count == 0 ? u" absent\r\n" : u" present\r\n");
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
    Print (u"variable write failed\r\n");
    return Status;
  }
  UINT8  Read[16];
  UINTN  Size       = sizeof (Read);
  UINT32 Attributes = 0;
  Status = gRT->GetVariable ((CHAR16 *)u"ProbeVariable", &mProbeVariableGuid, &Attributes, &Size, Read);
  if (EFI_ERROR (Status) || Size != sizeof (Written) || CompareMem (Read, Written, Size) != 0 ||
      Attributes != EFI_VARIABLE_BOOTSERVICE_ACCESS) {
    Print (u"variable read-back failed\r\n");
    return EFI_ERROR (Status) ? Status : EFI_VOLUME_CORRUPTED;
  }
  gRT->SetVariable ((CHAR16 *)u"ProbeVariable", &mProbeVariableGuid, 0, 0, NULL);
  Print (u"variable read back: 8 bytes match\r\n");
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
  Print (u"probe: started\r\n");
  Print (u"firmware: ");
  Print (SystemTable->FirmwareVendor != NULL ? SystemTable->FirmwareVendor : u"(none)");
  Print (u"\r\n");
  ListProtocols ();
  EFI_STATUS Status = CheckVariable ();
  Print (EFI_ERROR (Status) ? u"probe: failed\r\n" : u"probe: done\r\n");
  if (ShutdownRequested (ImageHandle)) {
    gRT->ResetSystem (EfiResetShutdown, Status, 0, NULL);
  }
  return Status;
}
