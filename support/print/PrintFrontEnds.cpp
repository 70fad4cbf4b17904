// The front ends of the format engine: fixed format and output widths, sizes in bytes.
#include <support/PrintLib.h>

#include <support/DebugLib.h>

namespace {

constexpr UINTN mUnicodeFlags = PRINT_FORMAT_UNICODE | PRINT_OUTPUT_UNICODE;

BOOLEAN
UnicodeArgumentsAligned (const CHAR16 *StartOfBuffer, const CHAR16 *FormatString)
{
  ASSERT ((((UINTN) (StartOfBuffer)) & 0x01) == 0);
  ASSERT ((((UINTN) (FormatString)) & 0x01) == 0);
  return (((UINTN)StartOfBuffer | (UINTN)FormatString) & 0x01) == 0;
}

}  // namespace

UINTN
UnicodeFormatPrintV (CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, VA_LIST Marker)
{
  if (!UnicodeArgumentsAligned (Buffer, Format)) {
    return 0;
  }
  return PrintFormatCore (Buffer, BufferSize / sizeof (CHAR16), mUnicodeFlags, Format, Marker);
}

UINTN
UnicodeFormatPrintArgs (CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, const PRINT_ARGS &Arguments)
{
  if (!UnicodeArgumentsAligned (Buffer, Format)) {
    return 0;
  }
  return PrintFormatCoreArgs (Buffer, BufferSize / sizeof (CHAR16), mUnicodeFlags, Format, Arguments);
}

UINTN
UnicodeFormatLength (const CHAR16 *Format, VA_LIST Marker)
{
  if (!UnicodeArgumentsAligned (NULL, Format)) {
    return 0;
  }
  return PrintFormatCore (NULL, 0, mUnicodeFlags | PRINT_COUNT_ONLY, Format, Marker);
}

UINTN
UnicodeFormatLength (const CHAR16 *Format, const PRINT_ARGS &Arguments)
{
  if (!UnicodeArgumentsAligned (NULL, Format)) {
    return 0;
  }
  return PrintFormatCoreArgs (NULL, 0, mUnicodeFlags | PRINT_COUNT_ONLY, Format, Arguments);
}

UINTN
AsciiFormatPrintV (CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, VA_LIST Marker)
{
  return PrintFormatCore (Buffer, BufferSize, 0, Format, Marker);
}

UINTN
AsciiFormatPrintArgs (CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, const PRINT_ARGS &Arguments)
{
  return PrintFormatCoreArgs (Buffer, BufferSize, 0, Format, Arguments);
}

const CHAR8 *
PrintStatusTextOf (EFI_STATUS Status)
{
  if (Status <= 5) {
    return PrintStatusText[Status];
  }
  if (EFI_ERROR (Status) && (Status & ~MAX_BIT) >= 1 && (Status & ~MAX_BIT) <= 33) {
    return PrintStatusText[(Status & ~MAX_BIT) + 5];
  }
  return NULL;
}

EFI_STATUS
UnicodeDecimalToString (CHAR16 *Buffer, INT64 Value)
{
  ASSERT_RETURN ((Buffer != NULL), EFI_INVALID_PARAMETER);
  constexpr UINTN BufferSize = 6;
  UINT64 Magnitude = Value < 0 ? 0 - (UINT64)Value : (UINT64)Value;
  UINTN  Count     = Value < 0 ? 1 : 0;
  for (UINT64 Rest = Magnitude; Count < 37; Rest /= 10) {
    Count++;
    if (Rest < 10) {
      break;
    }
  }
  if ((Count + 1) * sizeof (CHAR16) > BufferSize) {
    return EFI_BUFFER_TOO_SMALL;
  }
  UINTN Index = 0;
  if (Value < 0) {
    Buffer[Index++] = u'-';
  }
  Buffer[Count] = 0;
  for (UINTN Position = Count; Position > Index; Position--) {
    Buffer[Position - 1] = (CHAR16)(u'0' + Magnitude % 10);
    Magnitude           /= 10;
  }
  return EFI_SUCCESS;
}
