#include <support/DebugLib.h>

#include <support/base/BaseLib.h>
#include <support/base/UefiBootServicesTableLib.h>

BOOLEAN DebugLevelEnabled (UINTN ErrorLevel) { return (ErrorLevel & 0xFFFFFFFFu) != 0; }
BOOLEAN DebugCodeEnabled () { return TRUE; }
BOOLEAN DebugPrintEnabled () { return TRUE; }
BOOLEAN DebugAssertEnabled () { return TRUE; }

EFI_STATUS
Pl011UartInitialize ()
{
  return EFI_SUCCESS;
}

VOID
DebugPrintMessage (UINTN ErrorLevel, const CHAR8 *Format, ...)
{
}

VOID
DebugAssertReport (const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Description)
{
  for (;;) {
    CpuDeadLoop ();
  }
}
