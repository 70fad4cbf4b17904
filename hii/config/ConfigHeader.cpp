// Configuration headers of varstores and the comparison of their fields.
#include <hii/HiiConfigLib.h>
#include <hii/UefiUtilityLib.h>

#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>

namespace {

constexpr CHAR16 kGuidKeyword[] = u"GUID=";
constexpr CHAR16 kNameKeyword[] = u"&NAME=";
constexpr CHAR16 kPathKeyword[] = u"&PATH=";

// "GUID=" + 32 + "&NAME=" + "&PATH=" + NUL: the characters besides the name and path digits.
constexpr UINTN kHeaderFixedCharacters = 50;

constexpr UINTN kHexLeadingZeros = RADIX_HEX | PREFIX_ZERO;

// Appends a keyword and moves *Next behind it.
VOID
AppendKeyword (CHAR16 **Next, const CHAR16 *Keyword)
{
  while (*Keyword != 0) {
    *(*Next)++ = *Keyword++;
  }
}

// Appends Value as Digits upper-case hexadecimal digits (the lower-case pass comes later).
VOID
AppendHex (CHAR16 **Next, UINT64 Value, UINTN Digits)
{
  UnicodeValueToText (*Next, (Digits + 1) * sizeof (CHAR16), kHexLeadingZeros, (INT64)Value, Digits);
  *Next += Digits;
}

}  // namespace

CHAR16 *
HiiBuildVarstoreConfigHeader (const EFI_GUID *VarstoreGuid, const CHAR16 *VarstoreName, EFI_HANDLE DriverHandle)
{
  ASSERT_RETURN (VarstoreGuid != NULL, NULL);
  ASSERT_RETURN (VarstoreName != NULL, NULL);
  const UINT8 *Path     = NULL;
  UINTN        PathSize = 0;
  if (DriverHandle != NULL) {
    EFI_DEVICE_PATH_PROTOCOL *DevicePath = GetHandleDevicePath (DriverHandle);
    PathSize                             = GetDevicePathSize (DevicePath);
    if (PathSize == 0) {
      return NULL;
    }
    Path = reinterpret_cast<const UINT8 *> (DevicePath);
  }
  UINTN NameLength = StrnLenS (VarstoreName, kMaxStringLength + 1);
  if (NameLength > kMaxStringLength) {
    return NULL;
  }

  UINTN   Characters = kHeaderFixedCharacters + 4 * NameLength + 2 * PathSize;
  CHAR16 *Header     = static_cast<CHAR16 *> (AllocateZeroPool (Characters * sizeof (CHAR16)));
  if (Header == NULL) {
    return NULL;
  }
  CHAR16      *Next      = Header;
  const UINT8 *GuidBytes = reinterpret_cast<const UINT8 *> (VarstoreGuid);
  AppendKeyword (&Next, kGuidKeyword);
  for (UINTN Index = 0; Index < sizeof (EFI_GUID); Index++) {
    AppendHex (&Next, GuidBytes[Index], 2);
  }
  AppendKeyword (&Next, kNameKeyword);
  for (UINTN Index = 0; Index < NameLength; Index++) {
    AppendHex (&Next, VarstoreName[Index], 4);
  }
  AppendKeyword (&Next, kPathKeyword);
  for (UINTN Index = 0; Index < PathSize; Index++) {
    AppendHex (&Next, Path[Index], 2);
  }
  *Next = 0;

  // The values' digits in lower case; the keywords stay as they are.
  BOOLEAN InValue = FALSE;
  for (CHAR16 *Character = Header; *Character != 0; Character++) {
    if (*Character == u'=') {
      InValue = TRUE;
    } else if (*Character == u'&') {
      InValue = FALSE;
    } else if (InValue && *Character >= u'A' && *Character <= u'F') {
      *Character = (CHAR16)(*Character - u'A' + u'a');
    }
  }
  return Header;
}

BOOLEAN
HiiCompareConfigField (const CHAR16 *FirstString, const CHAR16 *SecondString, const CHAR16 *StartSearchString,
                       const CHAR16 *StopSearchString)
{
  ASSERT_RETURN (FirstString != NULL, FALSE);
  ASSERT_RETURN (SecondString != NULL, FALSE);
  ASSERT_RETURN (StartSearchString != NULL, FALSE);
  ASSERT_RETURN (StopSearchString != NULL, FALSE);
  const CHAR16 *FirstStart  = StrStr (FirstString, StartSearchString);
  const CHAR16 *SecondStart = StrStr (SecondString, StartSearchString);
  if (FirstStart == NULL || SecondStart == NULL) {
    return FALSE;
  }
  UINTN         StartLength = StrLen (StartSearchString);
  const CHAR16 *FirstStop   = StrStr (FirstStart + StartLength, StopSearchString);
  const CHAR16 *SecondStop  = StrStr (SecondStart + StartLength, StopSearchString);
  if (FirstStop == NULL || SecondStop == NULL) {
    return FALSE;
  }
  UINTN FirstLength  = (UINTN)(FirstStop - FirstStart);
  UINTN SecondLength = (UINTN)(SecondStop - SecondStart);
  return FirstLength == SecondLength && CompareMem (FirstStart, SecondStart, FirstLength * sizeof (CHAR16)) == 0;
}

BOOLEAN
HiiConfigHeaderMatches (const CHAR16 *ConfigHdr, const EFI_GUID *VarstoreGuid, const CHAR16 *VarstoreName)
{
  ASSERT_RETURN (ConfigHdr != NULL, FALSE);
  CHAR16 *Own = HiiBuildVarstoreConfigHeader (VarstoreGuid, VarstoreName, NULL);
  if (Own == NULL) {
    return FALSE;
  }
  BOOLEAN Matches = HiiCompareConfigField (ConfigHdr, Own, kGuidKeyword, kNameKeyword) &&
                    HiiCompareConfigField (ConfigHdr, Own, kNameKeyword, kPathKeyword);
  FreePool (Own);
  return Matches;
}
