// Number syntax of command arguments: decimal, or hexadecimal with "0x" or when asked for.
#include <shell/lib/ShellLib.h>
#include <support/base/BaseLib.h>

namespace {

constexpr UINT64 kAllOnes = ~(UINT64)0;

BOOLEAN
IsDecimalDigit (CHAR16 Character)
{
  return Character >= u'0' && Character <= u'9';
}

// The digits at Text, decimal or hexadecimal, into *Value; a blank ends them with StopAtSpace,
// and so does any other character. EFI_DEVICE_ERROR on overflow (*Value holds what was read).
EFI_STATUS
ConvertDigits (const CHAR16 *Text, BOOLEAN Hex, BOOLEAN StopAtSpace, UINT64 *Value)
{
  UINT64 Result = 0;
  for (; *Text != 0; Text++) {
    if (StopAtSpace && *Text == u' ') {
      break;
    }
    if (Hex ? !ShellLibIsHexDigit (*Text) : !IsDecimalDigit (*Text)) {
      break;
    }
    UINTN Digit = (UINTN)HexDigitValue (*Text);
    if (Hex ? Result > ((kAllOnes - Digit) >> 4) : Result > (kAllOnes - Digit) / 10) {
      *Value = Result;
      return EFI_DEVICE_ERROR;
    }
    Result = Hex ? (Result << 4) + Digit : Result * 10 + Digit;
  }
  *Value = Result;
  return EFI_SUCCESS;
}

}  // namespace

BOOLEAN
ShellLibIsHexDigit (CHAR16 Character)
{
  return IsDecimalDigit (Character) || (Character >= u'A' && Character <= u'F') ||
         (Character >= u'a' && Character <= u'f');
}

BOOLEAN
ShellLibIsHexOrDecimalNumber (const CHAR16 *String, BOOLEAN ForceHex, BOOLEAN StopAtSpace, BOOLEAN TimeNumbers)
{
  if (String == NULL) {
    return FALSE;
  }
  if (*String == u'-') {
    String++;
  }
  if (*String == 0) {
    return FALSE;
  }
  BOOLEAN LeadingZero = FALSE;
  while (*String == u'0') {
    String++;
    LeadingZero = TRUE;
  }
  BOOLEAN Hex = ForceHex;
  if (*String == u'x' || *String == u'X') {
    if (!LeadingZero) {
      return FALSE;
    }
    String++;
    Hex = TRUE;
  }
  for (; *String != 0; String++) {
    if (StopAtSpace && *String == u' ') {
      break;
    }
    if (TimeNumbers && *String == u':') {
      continue;
    }
    if (Hex ? !ShellLibIsHexDigit (*String) : !IsDecimalDigit (*String)) {
      return FALSE;
    }
  }
  return TRUE;
}

EFI_STATUS
ShellLibStringToUint64 (const CHAR16 *String, UINT64 *Value, BOOLEAN ForceHex, BOOLEAN StopAtSpace)
{
  if (String == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN Hex = ForceHex;
  if (!ShellLibIsHexOrDecimalNumber (String, ForceHex, StopAtSpace, FALSE)) {
    if (ForceHex || !ShellLibIsHexOrDecimalNumber (String, TRUE, StopAtSpace, FALSE)) {
      return EFI_INVALID_PARAMETER;
    }
    Hex = TRUE;
  }

  while (*String == u' ') {
    String++;
  }
  if (*String == 0 || !ShellLibIsHexOrDecimalNumber (String, Hex, StopAtSpace, FALSE)) {
    return EFI_INVALID_PARAMETER;
  }
  // A negative number has no unsigned value.
  if (*String == u'-') {
    return EFI_INVALID_PARAMETER;
  }
  if (String[0] == u'0' && (String[1] == u'x' || String[1] == u'X')) {
    Hex = TRUE;
  }

  while (*String == u' ' || *String == u'\t') {
    String++;
  }
  BOOLEAN LeadingZero = FALSE;
  while (*String == u'0') {
    String++;
    LeadingZero = TRUE;
  }
  UINT64     Result = 0;
  EFI_STATUS Status = EFI_SUCCESS;
  if (Hex) {
    if (LeadingZero && (*String == u'x' || *String == u'X')) {
      String++;
    }
    if (*String == u' ') {
      return EFI_INVALID_PARAMETER;
    }
    Status = ConvertDigits (String, TRUE, StopAtSpace, &Result);
  } else if (!(StopAtSpace && *String == u' ')) {
    Status = ConvertDigits (String, FALSE, StopAtSpace, &Result);
  }

  if (Value == NULL) {
    return EFI_ERROR (Status) ? Status : EFI_NOT_FOUND;
  }
  *Value = Result;
  return Status;
}

UINTN
ShellLibStringToUintn (const CHAR16 *String)
{
  BOOLEAN ForceHex = !ShellLibIsHexOrDecimalNumber (String, FALSE, TRUE, FALSE);
  UINT64  Value    = 0;
  if (EFI_ERROR (ShellLibStringToUint64 (String, &Value, ForceHex, TRUE))) {
    return (UINTN)kAllOnes;
  }
  return (UINTN)Value;
}

BOOLEAN
ShellLibIsNumber (const CHAR16 *String, BOOLEAN ForceHex)
{
  return ShellLibStringToUint64 (String, NULL, ForceHex, FALSE) == EFI_NOT_FOUND;
}
