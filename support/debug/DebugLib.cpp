// Formatted debug messages, written to the debug port.
#include <support/DebugLib.h>

#include <support/PrintLib.h>
#include <support/base/BaseLib.h>

VOID
DebugPrintMessageArgs (UINTN ErrorLevel, const CHAR8 *Format, const PRINT_ARGS &Arguments)
{
  ASSERT (Format != NULL);
  // A level passes when it shares at least one bit with the mask, so level 0 is dropped; filtering
  // first spares the formatting.
  if ((ErrorLevel & DebugPrintLevelMask) == 0) {
    return;
  }
  CHAR8 Buffer[DebugMessageBufferSize];
  UINTN Length = AsciiFormatPrintArgs (Buffer, sizeof (Buffer), Format, Arguments);
  DebugPortWrite (Buffer, Length);
}

VOID
DebugPrintMessageV (UINTN ErrorLevel, const CHAR8 *Format, VA_LIST Marker)
{
  ASSERT (Format != NULL);
  if ((ErrorLevel & DebugPrintLevelMask) == 0) {
    return;
  }
  CHAR8 Buffer[DebugMessageBufferSize];
  // Length, not a closing NUL, tells DebugPortWrite how much of Buffer to send.
  UINTN Length = AsciiFormatPrintV (Buffer, sizeof (Buffer), Format, Marker);
  DebugPortWrite (Buffer, Length);
}
