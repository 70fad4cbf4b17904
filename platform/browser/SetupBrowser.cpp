// SetupBrowser: the platform's setup browser driver. It installs form browser 2 and the browser
// extension protocol, and configuration routing where the firmware has none.
#include "platform/browser/Browser.h"

#include <support/DebugLib.h>
#include <hii/HiiLib.h>
#include <support/UefiLib.h>
#include <support/base/UefiBootServicesTableLib.h>

const CHAR8 *const gEfiCallerBaseName = "SetupBrowser";

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  Pl011UartInitialize ();
  if (BrowserInstallFormsDatabase ()) {
    EfiLibPrint (u"SetupBrowser: the firmware's HII database keeps no forms packages; the browser keeps them\r\n");
  }
  EFI_STATUS Status = BrowserInitialize ();
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "SetupBrowser: no HII database: %r\n", Status));
    return Status;
  }
  BOOLEAN    OwnRouting = gHiiConfigRouting == NULL;
  EFI_HANDLE Handle     = NULL;
  Status                = BrowserInstall (&Handle);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "SetupBrowser: cannot install its protocols: %r\n", Status));
    return Status;
  }
  if (OwnRouting) {
    EfiLibPrint (u"SetupBrowser: the firmware has no configuration routing; the browser provides it\r\n");
  }
  return EFI_SUCCESS;
}
