// A varstore's uncommitted data exchanged with the setup browser.
#include <hii/HiiConfigLib.h>

#include <Protocol/FormBrowser2.h>

#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

EFI_FORM_BROWSER2_PROTOCOL *mFormBrowser2 = NULL;

EFI_FORM_BROWSER2_PROTOCOL *
FormBrowser ()
{
  if (mFormBrowser2 == NULL) {
    VOID *Interface = NULL;
    if (!EFI_ERROR (gBS->LocateProtocol (&gEfiFormBrowser2ProtocolGuid, NULL, &Interface))) {
      mFormBrowser2 = static_cast<EFI_FORM_BROWSER2_PROTOCOL *> (Interface);
    }
  }
  return mFormBrowser2;
}

}  // namespace

VOID
HiiConfigLibReset ()
{
  mFormBrowser2 = NULL;
}

CHAR16 *
HiiSyncBrowserData (const EFI_GUID *VariableGuid, const CHAR16 *VariableName, CHAR16 *ResultsString)
{
  EFI_FORM_BROWSER2_PROTOCOL *Browser = FormBrowser ();
  if (Browser == NULL) {
    return NULL;
  }
  UINTN Size = 0;
  if (ResultsString != NULL) {
    EFI_STATUS Status = Browser->BrowserCallback (Browser, &Size, ResultsString, FALSE, VariableGuid, VariableName);
    return EFI_ERROR (Status) ? NULL : ResultsString;
  }

  CHAR16     Probe  = 0;
  EFI_STATUS Status = Browser->BrowserCallback (Browser, &Size, &Probe, TRUE, VariableGuid, VariableName);
  if (Status == EFI_SUCCESS) {
    return static_cast<CHAR16 *> (AllocateZeroPool (sizeof (CHAR16)));   // the browser holds nothing
  }
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return NULL;
  }
  // One character more than asked for: the results end in a NUL whatever the browser wrote.
  CHAR16 *Results = static_cast<CHAR16 *> (AllocateZeroPool (Size + sizeof (CHAR16)));
  if (Results == NULL) {
    return NULL;
  }
  Status = Browser->BrowserCallback (Browser, &Size, Results, TRUE, VariableGuid, VariableName);
  if (EFI_ERROR (Status)) {
    FreePool (Results);
    return NULL;
  }
  return Results;
}
