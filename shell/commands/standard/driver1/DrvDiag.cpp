// drvdiag: lists what the drivers' diagnostics can test, or runs them.
#include "shell/commands/standard/driver1/Driver1Commands.h"

#include <Protocol/DriverDiagnostics.h>
#include <shell/commands/handleparsing/HandleParsingLib.h>
#include <support/PrintLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

using namespace driver1;

namespace {

// Lists or runs driver diagnostics for combinations of driver, controller and child. The entry
// point parses the command line and hands the package to DrvDiag, which settles the mode and
// language and then walks three nested loops: drivers, their controllers, and the children of each
// controller. Without a mode option each combination is printed as a line; with one it goes to
// RunOne, which picks the protocol and prints the outcome. A failing combination does not end the
// walk, and its status shapes the final result.
constexpr ShellOptionItem mOptions[] = {
  { u"-c", ShellOptionFlag },
  { u"-s", ShellOptionFlag },
  { u"-e", ShellOptionFlag },
  { u"-m", ShellOptionFlag },
  { u"-l", ShellOptionValue },
  { NULL, ShellOptionFlag },
};

// Owns the array but not the handles in it. It starts empty, so a scope may be left before the set
// is filled.
struct HandleSet {
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = NULL;
  ~HandleSet () { FreePool (Handles); }
};

EFI_HANDLE
Argument (const ShellOptionPackage *Package, UINTN Position)
{
  // A missing argument and one that names no handle both give NULL, which DrvDiag takes as no
  // restriction on that position.
  UINT64 Value = 0;
  return HandleNumber (ShellLibGetPositional (Package, Position), &Value) ? HandleParsingIndexToHandle ((UINTN)Value)
                                                                          : NULL;
}

// Runs the diagnostics of Driver on one controller (and child); the call's status.
EFI_STATUS
RunOne (EFI_HANDLE Driver, EFI_HANDLE Controller, EFI_HANDLE Child, EFI_DRIVER_DIAGNOSTIC_TYPE Mode,
        const CHAR8 *Language)
{
  EFI_DRIVER_DIAGNOSTICS2_PROTOCOL *Diagnostics = NULL;
  EFI_STATUS                        Status      = EFI_NOT_FOUND;
  // The language form selects the protocol: "en-US" has '-' at index 2 and counts as RFC 4646,
  // "eng" does not. The characters are tested in order, so a shorter string is not read past its
  // terminator.
  const BOOLEAN Rfc4646 = Language != NULL && Language[0] != 0 && Language[1] != 0 && Language[2] == '-';
  if (Language == NULL || Rfc4646) {
    Status = gBS->OpenProtocol (Driver, &gEfiDriverDiagnostics2ProtocolGuid, reinterpret_cast<VOID **> (&Diagnostics),
                                gImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  }
  // Without a language the older protocol is a fallback, tried when the newer one failed. With
  // one, exactly one of the two protocols is tried. Both interfaces have the same layout, so one
  // pointer type serves for either.
  if (Language == NULL ? EFI_ERROR (Status) : !Rfc4646) {
    Status = gBS->OpenProtocol (Driver, &gEfiDriverDiagnosticsProtocolGuid, reinterpret_cast<VOID **> (&Diagnostics),
                                gImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  }
  if (!EFI_ERROR (Status) && Diagnostics != NULL) {
    CHAR8    *Best      = HandleParsingBestDriverLanguage (Diagnostics->SupportedLanguages, Language);
    EFI_GUID *ErrorType = NULL;
    UINTN     Size      = 0;
    CHAR16   *Buffer    = NULL;
    Status = Diagnostics->RunDiagnostics (Diagnostics, Controller, Child, Mode, Best, &ErrorType, &Size, &Buffer);
    // The language string and both outputs of the call belong to this function. The error type and
    // the text are released unprinted; the status is what the user sees.
    FreePool (Best);
    FreePool (ErrorType);
    FreePool (Buffer);
  } else if (!EFI_ERROR (Status)) {
    // A successful open that gave no interface must not be reported as a passed test.
    Status = EFI_NOT_FOUND;
  }
  ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_DISCONNECT_HANDLES, HiiHandle (), u"DrvDiag", HandleParsingHandleToIndex (Driver),
                    HandleParsingHandleToIndex (Controller), Child != NULL ? HandleParsingHandleToIndex (Child) : 0,
                    Status);
  return Status;
}

SHELL_STATUS
DrvDiag (const ShellOptionPackage *Package)
{
  const BOOLEAN Standard = ShellLibGetOptionFlag (Package, u"-s");
  const BOOLEAN Extended = ShellLibGetOptionFlag (Package, u"-e");
  const BOOLEAN Manufacturing = ShellLibGetOptionFlag (Package, u"-m");
  // The limit of 4 is the command name plus driver, controller and child. Each flag adds 0 or 1,
  // so a sum above 1 means two modes were asked for.
  if (ShellLibGetPositionalCount (Package) > 4 || (Standard + Extended + Manufacturing) > 1) {
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_TOO_MANY, HiiHandle (), u"drvdiag");
    return SHELL_INVALID_PARAMETER;
  }
  CHAR8 *Language = NULL;
  if (ShellLibGetOptionFlag (Package, u"-l")) {
    const CHAR16 *Value = ShellLibGetOptionValue (Package, u"-l");
    if (Value == NULL) {
      ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_NO_VALUE, HiiHandle (), u"drvdiag", u"-l");
      return SHELL_INVALID_PARAMETER;
    }
    Language = AsciiCopy (Value);
    if (Language == NULL) {
      return SHELL_OUT_OF_RESOURCES;
    }
  }
  // Owns the ASCII copy from here on, so the returns below need no free of their own.
  POOL_OWNER  FreeLanguage (Language);
  // No mode option means listing. Mode then still holds the standard type, but RunOne is not
  // reached.
  const BOOLEAN                    List = !Standard && !Extended && !Manufacturing;
  const EFI_DRIVER_DIAGNOSTIC_TYPE Mode = Extended ? EfiDriverDiagnosticTypeExtended
                                          : Manufacturing ? EfiDriverDiagnosticTypeManufacturing
                                                          : EfiDriverDiagnosticTypeStandard;
  const BOOLEAN    AllChildren = ShellLibGetOptionFlag (Package, u"-c");
  const EFI_HANDLE Driver      = Argument (Package, 1);
  const EFI_HANDLE Controller  = Argument (Package, 2);
  const EFI_HANDLE Child       = Argument (Package, 3);
  // -c asks for every child and a third handle names a single one, so the two exclude each other.
  if (AllChildren && Child != NULL) {
    return SHELL_INVALID_PARAMETER;
  }

  HandleSet Drivers;
  if (Driver != NULL) {
    Drivers.Handles = static_cast<EFI_HANDLE *> (AllocateZeroPool (2 * sizeof (EFI_HANDLE)));
    if (Drivers.Handles == NULL) {
      return SHELL_NOT_FOUND;
    }
    Drivers.Handles[0] = Driver;
    Drivers.Count      = 1;
  } else {
    const EFI_GUID *Guids[] = { &gEfiDriverDiagnosticsProtocolGuid, &gEfiDriverDiagnostics2ProtocolGuid, NULL };
    Drivers.Handles         = HandleParsingGetHandlesByProtocolList (Guids);
    // The lookup yields an array ended by NULL, while the loops below go by Count, so the entries
    // are counted here.
    for (EFI_HANDLE *Walker = Drivers.Handles; Walker != NULL && *Walker != NULL; Walker++) {
      Drivers.Count++;
    }
  }
  if (Drivers.Count == 0) {
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_NO_PROT, HiiHandle (), u"drvdiag", u"gEfiDriverDiagnosticsProtocolGuid",
                      static_cast<const EFI_GUID *> (&gEfiDriverDiagnosticsProtocolGuid));
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_NO_PROT, HiiHandle (), u"drvdiag", u"gEfiDriverDiagnostics2ProtocolGuid",
                      static_cast<const EFI_GUID *> (&gEfiDriverDiagnostics2ProtocolGuid));
    return SHELL_NOT_FOUND;
  }
  if (List) {
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_DRVDIAG_HEADER, HiiHandle ());
  }
  EFI_STATUS Failure = EFI_SUCCESS;
  for (UINTN Index = 0; Index < Drivers.Count; Index++) {
    const EFI_HANDLE This = Drivers.Handles[Index];
    if (List) {
      ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_DRVDIAG_DRIVER_HEADER, HiiHandle (), HandleParsingHandleToIndex (This));
    }
    HandleSet Controllers;
    if (Controller != NULL) {
      Controllers.Handles = static_cast<EFI_HANDLE *> (AllocateZeroPool (sizeof (EFI_HANDLE)));
      if (Controllers.Handles != NULL) {
        Controllers.Handles[0] = Controller;
        Controllers.Count      = 1;
      }
    } else {
      // With no controller named, the controllers come from the driver's own relations, looked up
      // anew for each driver.
      HandleParsingFindByRelationship (This, NULL, HandleRelationDevice | HandleRelationController, &Controllers.Count,
                                       &Controllers.Handles);
    }
    if (Controllers.Count == 0) {
      if (List) {
        ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_DRVDIAG_DRIVER_NO_HANDLES, HiiHandle ());
      }
      // A driver without controllers is not a failure: Failure stays as it was, so a run that
      // finds nothing to test ends in SHELL_SUCCESS.
      continue;
    }
    if (List) {
      ShellLibPrintFormat (-1, -1, u"\r\n");
    }
    for (UINTN Ctrl = 0; Ctrl < Controllers.Count; Ctrl++) {
      HandleSet Children;
      if (AllChildren) {
        HandleParsingFindByRelationship (This, Controllers.Handles[Ctrl], HandleRelationDevice | HandleRelationChild,
                                         &Children.Count, &Children.Handles);
      }
      // At least one visit is made for each controller. With -c and three children there are three
      // visits, one per child; with no children there is one, with Child, which is NULL under -c.
      const UINTN Visits = Children.Count != 0 ? Children.Count : 1;
      for (UINTN Visit = 0; Visit < Visits; Visit++) {
        const EFI_HANDLE VisitChild = Children.Count != 0 ? Children.Handles[Visit] : Child;
        if (List) {
          ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_DRVDIAG_ITEM_LINE, HiiHandle (), HandleParsingHandleToIndex (This),
                            HandleParsingHandleToIndex (Controllers.Handles[Ctrl]),
                            VisitChild != NULL ? HandleParsingHandleToIndex (VisitChild) : 0);
          continue;
        }
        EFI_STATUS Status = RunOne (This, Controllers.Handles[Ctrl], VisitChild, Mode, Language);
        if (EFI_ERROR (Status)) {
          // The last failure wins and a later success does not clear it.
          Failure = Status;
        }
      }
    }
  }
  if (Failure == EFI_SECURITY_VIOLATION) {
    return SHELL_SECURITY_VIOLATION;
  }
  if (Failure == EFI_INVALID_PARAMETER) {
    return SHELL_INVALID_PARAMETER;
  }
  // Security and parameter errors keep their own shell codes; other failures are folded into
  // SHELL_NOT_FOUND.
  return EFI_ERROR (Failure) ? SHELL_NOT_FOUND : SHELL_SUCCESS;
}

}   // namespace

SHELL_STATUS EFIAPI
ShellCommandRunDrvDiag (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  SHELL_STATUS        Result  = SHELL_SUCCESS;
  ShellOptionPackage *Package = ParseFrame (u"drvdiag", mOptions, &Result);
  // ParseFrame has put the code to return into Result when it gives no package.
  if (Package == NULL) {
    return Result;
  }
  Result = DrvDiag (Package);
  ShellLibFreeOptionPackage (Package);
  return Result;
}
