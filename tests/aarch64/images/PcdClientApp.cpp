// Test application: reads and sets the suite's PCD tokens through Kelvath's protocols and prints
// what it finds ("pcd ..." lines, the same on every firmware).
#include "TestSupport.h"

#include <Guid/GlobalVariable.h>
#include <Protocol/Pcd.h>
#include <Protocol/PcdInfo.h>
#include <support/UefiLib.h>
#include <support/base/MemoryAllocationLib.h>

// Locates four PCD interfaces, then gets and sets tokens through them and prints the values and
// statuses. Plain token numbers and GUID-qualified tokens are both used, and the VPD base set
// through one protocol is read back through another. The order of the steps matters, as later
// lines show the effect of earlier sets. Timeout is deleted before the first read and again at the
// end, so a run neither starts from an old value nor leaves its own behind.
const CHAR8 *const gEfiCallerBaseName = "PcdClientApp";

namespace {

constexpr EFI_GUID kModuleSpace = { 0xA1AFF049, 0xFDEB, 0x442A, { 0xB3, 0x20, 0x13, 0xAB, 0x4C, 0xB7, 0x2B, 0xBC } };

VOID
PrintTimeoutVariable ()
{
  UINT16 Value      = 0;
  // Size goes in as the capacity of Value, 2 bytes, and comes back as the stored length, so a
  // longer variable ends in the error line.
  UINTN  Size       = sizeof Value;
  UINT32 Attributes = 0;
  EFI_STATUS Status = gRT->GetVariable ((CHAR16 *)u"Timeout", &gEfiGlobalVariableGuid, &Attributes, &Size, &Value);
  if (EFI_ERROR (Status)) {
    EfiLibPrint (u"pcd variable Timeout: %r\r\n", Status);
    return;
  }
  EfiLibPrint (u"pcd variable Timeout: %d bytes, attributes 0x%x, value %d\r\n", (UINT32)Size, Attributes,
               (UINT32)Value);
}

VOID
PrintTokens (PCD_PROTOCOL *Pcd, GET_PCD_INFO_PROTOCOL *Info)
{
  // Zero starts the walk, and each successful call replaces Token with its successor; the NULL
  // space selects the default one.
  UINTN Token = 0;
  for (UINTN Step = 0; Step < 64 && Pcd->GetNextToken (NULL, &Token) == EFI_SUCCESS; Step++) {
    EFI_PCD_INFO PcdInfo = {};
    EFI_STATUS   Status  = Info->TokenGetInfo (Token, &PcdInfo);
    EfiLibPrint (u"pcd token %d: %r, type %d, size %d, name %a\r\n", (UINT32)Token, Status, (UINT32)PcdInfo.PcdType,
                 (UINT32)PcdInfo.PcdSize, PcdInfo.PcdName != NULL ? PcdInfo.PcdName : "(none)");
    // PcdInfo starts zeroed, so a name that was not filled in prints as "(none)" and is not freed.
    if (PcdInfo.PcdName != NULL) {
      FreePool (PcdInfo.PcdName);
    }
  }
  // Shows what the ending call left in Token, or the 64th token if the step bound stopped the
  // walk.
  EfiLibPrint (u"pcd token walk ends with %d\r\n", (UINT32)Token);

  const EFI_GUID *Space = NULL;
  for (UINTN Step = 0; Step < 16 && Pcd->GetNextTokenSpace (&Space) == EFI_SUCCESS; Step++) {
    EfiLibPrint (u"pcd token space %g\r\n", Space);
    UINTN ExToken = 0;
    while (Pcd->GetNextToken (Space, &ExToken) == EFI_SUCCESS) {
      EfiLibPrint (u"pcd   ex token 0x%x, size %d\r\n", (UINT32)ExToken, (UINT32)Pcd->GetSize (Space, ExToken));
    }
  }
}

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  PCD_PROTOCOL              *Pcd     = NULL;
  EFI_PCD_PROTOCOL          *EfiPcd  = NULL;
  GET_PCD_INFO_PROTOCOL     *Info    = NULL;
  EFI_GET_PCD_INFO_PROTOCOL *EfiInfo = NULL;
  if (EFI_ERROR (gBS->LocateProtocol (&gPcdProtocolGuid, NULL, (VOID **)&Pcd)) ||
      EFI_ERROR (gBS->LocateProtocol (&gEfiPcdProtocolGuid, NULL, (VOID **)&EfiPcd)) ||
      EFI_ERROR (gBS->LocateProtocol (&gGetPcdInfoProtocolGuid, NULL, (VOID **)&Info)) ||
      EFI_ERROR (gBS->LocateProtocol (&gEfiGetPcdInfoProtocolGuid, NULL, (VOID **)&EfiInfo))) {
    EfiLibPrint (u"pcd client: the PCD protocols are not installed\r\n");
    return TestImage::Finish (ImageHandle, EFI_NOT_FOUND);
  }
  EfiLibPrint (u"pcd client: four protocols found\r\n");

  // Token 1 lives in "Timeout": start without it.
  gRT->SetVariable ((CHAR16 *)u"Timeout", &gEfiGlobalVariableGuid, 0, 0, NULL);
  EfiLibPrint (u"pcd boot time-out (token 1): %d\r\n", (UINT32)Pcd->TokenGet16 (1));
  EfiLibPrint (u"pcd test key (token 2): %d\r\n", (UINT32)Pcd->TokenGetBool (2));
  EfiLibPrint (u"pcd vpd base: 0x%lx\r\n", EfiPcd->Get64 (&kModuleSpace, 0x30006));
  EfiLibPrint (u"pcd sku: %d\r\n", (UINT32)EfiInfo->GetSku ());

  EfiLibPrint (u"pcd set boot time-out to 7: %r\r\n", Pcd->TokenSet16 (1, 7));
  EfiLibPrint (u"pcd boot time-out now: %d\r\n", (UINT32)Pcd->TokenGet16 (1));
  PrintTimeoutVariable ();
  // The set is a statement of its own because C++ leaves the order of call arguments open: inside
  // the print, the read could run first.
  EFI_STATUS Status = Pcd->TokenSetBool (2, TRUE);
  EfiLibPrint (u"pcd set test key: %r, now %d\r\n", Status, (UINT32)Pcd->TokenGetBool (2));
  EfiLibPrint (u"pcd set 8 bits of a 16-bit token: %r\r\n", Pcd->TokenSet8 (1, 3));
  Status = EfiPcd->Set64 (&kModuleSpace, 0x30006, 0x1000);
  EfiLibPrint (u"pcd set vpd base: %r, now 0x%lx\r\n", Status, Pcd->Get64 (&kModuleSpace, 0x30006));
  EfiLibPrint (u"pcd set token 0x30004: %r\r\n", EfiPcd->Set16 (&kModuleSpace, 0x30004, 1));
  PrintTokens (Pcd, Info);

  // SetSku returns no status, so its effect is read back through the info protocol.
  Pcd->SetSku (0);
  EfiLibPrint (u"pcd sku after SetSku (0): %d\r\n", (UINT32)Info->GetSku ());
  Pcd->SetSku (4);
  EfiLibPrint (u"pcd sku after SetSku (4): %d\r\n", (UINT32)Info->GetSku ());

  gRT->SetVariable ((CHAR16 *)u"Timeout", &gEfiGlobalVariableGuid, 0, 0, NULL);
  EfiLibPrint (u"pcd client: done\r\n");
  return TestImage::Finish (ImageHandle, EFI_SUCCESS);
}
