// Ip4Probe: a test application over Dovrik on the first interface that has it.
//   Ip4Probe [SECONDS]
// Gives the interface 127.10.0.2/24 (the static policy), prints its name, address and routes,
// then lets the machine run for SECONDS (10 by default) so that a peer can talk to it.
#include <Protocol/Ip4Config2.h>
#include <Protocol/LoadedImage.h>
#include <support/UefiLib.h>
#include <support/base/BaseLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

const CHAR8 *const gEfiCallerBaseName = "Ip4Probe";

namespace {

UINTN Seconds (EFI_HANDLE ImageHandle) {
  EFI_LOADED_IMAGE_PROTOCOL *Image = NULL;
  if (EFI_ERROR (gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Image)) ||
      Image->LoadOptions == NULL) {
    return 10;
  }
  // The last word of the options, when it is a number.
  const CHAR16 *Text = (const CHAR16 *)Image->LoadOptions;
  UINTN Length = Image->LoadOptionsSize / sizeof (CHAR16);
  UINTN Start  = 0;
  for (UINTN Index = 0; Index < Length && Text[Index] != 0; Index++) {
    if (Text[Index] == u' ') {
      Start = Index + 1;
    }
  }
  UINTN Value = 0;
  BOOLEAN Digits = FALSE;
  for (UINTN Index = Start; Index < Length && Text[Index] >= u'0' && Text[Index] <= u'9'; Index++) {
    Value  = Value * 10 + (Text[Index] - u'0');
    Digits = TRUE;
  }
  return Digits && Value <= 3600 ? Value : 10;
}

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *)
{
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = NULL;
  EFI_STATUS  Status  = gBS->LocateHandleBuffer (ByProtocol, &gEfiIp4Config2ProtocolGuid, NULL, &Count, &Handles);
  if (EFI_ERROR (Status) || Count == 0) {
    EfiLibPrint (u"ip4probe: no IPv4 interface (%r)\r\n", Status);
    return EFI_NOT_FOUND;
  }
  EFI_IP4_CONFIG2_PROTOCOL *Config = NULL;
  gBS->HandleProtocol (Handles[0], &gEfiIp4Config2ProtocolGuid, (VOID **)&Config);
  FreePool (Handles);
  EFI_IP4_CONFIG2_POLICY Policy = Ip4Config2PolicyStatic;
  Status = Config->SetData (Config, Ip4Config2DataTypePolicy, sizeof (Policy), &Policy);
  EFI_IP4_CONFIG2_MANUAL_ADDRESS Manual = { { { 127, 10, 0, 2 } }, { { 255, 255, 255, 0 } } };
  if (!EFI_ERROR (Status)) {
    Status = Config->SetData (Config, Ip4Config2DataTypeManualAddress, sizeof (Manual), &Manual);
  }
  EfiLibPrint (u"ip4probe: static address: %r\r\n", Status);
  UINTN Size = 0;
  Config->GetData (Config, Ip4Config2DataTypeInterfaceInfo, &Size, NULL);
  auto *Info = (EFI_IP4_CONFIG2_INTERFACE_INFO *)AllocateZeroPool (Size);
  if (Info != NULL && !EFI_ERROR (Config->GetData (Config, Ip4Config2DataTypeInterfaceInfo, &Size, Info))) {
    const UINT8 *Address = Info->StationAddress.Addr;
    EfiLibPrint (u"ip4probe: %s %u.%u.%u.%u, %u routes\r\n", Info->Name, (UINT32)Address[0], (UINT32)Address[1],
                 (UINT32)Address[2], (UINT32)Address[3], Info->RouteTableSize);
  }
  if (Info != NULL) {
    FreePool (Info);
  }
  UINTN Serve = Seconds (ImageHandle);
  EfiLibPrint (u"ip4probe: serving for %u s\r\n", (UINT32)Serve);
  for (UINTN Step = 0; Step < Serve * 100; Step++) {
    gBS->Stall (10000);
  }
  EfiLibPrint (u"ip4probe: done\r\n");
  return Status;
}
