// Configuration routing for firmware that has none: the block conversions of the configuration
// language and the routing of requests to the driver whose device path a header's PATH names.
//
// <ConfigHdr>   GUID=<32 hex>&NAME=<hex>&PATH=<hex>
// <BlockName>   &OFFSET=<hex>&WIDTH=<hex>    (any number of digits; leading zeros allowed)
// <BlockConfig> <BlockName>&VALUE=<hex>      (the bytes from the last to the first)
#include "platform/browser/Browser.h"

#include <Protocol/DevicePath.h>
#include <support/DevicePathLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// Gives 0 to 15, or -1 for any other character. The terminating zero also gives -1, which is what
// stops HexRunLength at the end of a string.
INTN
HexDigit (CHAR16 Char)
{
  if (Char >= u'0' && Char <= u'9') {
    return Char - u'0';
  }
  if (Char >= u'a' && Char <= u'f') {
    return Char - u'a' + 10;
  }
  if (Char >= u'A' && Char <= u'F') {
    return Char - u'A' + 10;
  }
  return -1;
}

// Text may be shorter than Prefix: its terminator differs from the next prefix character, so the
// loop stops before reading past the end. The comparison is case-sensitive, so keys must be upper
// case, while hex digits may be either case.
BOOLEAN
StartsWith (const CHAR16 *Text, const CHAR16 *Prefix)
{
  for (; *Prefix != 0; Text++, Prefix++) {
    if (*Text != *Prefix) {
      return FALSE;
    }
  }
  return TRUE;
}

UINTN
HexRunLength (const CHAR16 *Text)
{
  UINTN Length = 0;
  while (HexDigit (Text[Length]) >= 0) {
    Length++;
  }
  return Length;
}

// A number of Length hex digits; FALSE when empty or above 64 bits.
BOOLEAN
HexNumber (const CHAR16 *Text, UINTN Length, UINT64 *Value)
{
  if (Length == 0) {
    return FALSE;
  }
  UINT64 Result = 0;
  for (UINTN Index = 0; Index < Length; Index++) {
    // Tests the top nibble before the shift would push it out. Leading zeros therefore cost
    // nothing, but "1" followed by sixteen zeros is refused at the 17th digit. Every character
    // must already be a hex digit, which ReadField ensures through HexRunLength.
    if ((Result >> 60) != 0) {
      return FALSE;
    }
    Result = (Result << 4) | (UINT64)HexDigit (Text[Index]);
  }
  *Value = Result;
  return TRUE;
}

// Reads "<Key><hex>" at *Cursor; advances past it.
BOOLEAN
ReadField (const CHAR16 **Cursor, const CHAR16 *Key, UINT64 *Value)
{
  UINTN KeyLength = StrLen (Key);
  if (!StartsWith (*Cursor, Key)) {
    return FALSE;
  }
  UINTN Digits = HexRunLength (*Cursor + KeyLength);
  if (!HexNumber (*Cursor + KeyLength, Digits, Value)) {
    return FALSE;
  }
  *Cursor += KeyLength + Digits;
  return TRUE;
}

// A growable UCS-2 string in pool memory.
struct TEXT {
  CHAR16 *Buffer;
  // Counted in characters without the terminator, whereas Capacity includes room for it.
  UINTN   Length;
  UINTN   Capacity;
  // Set once an allocation fails; later appends then do nothing, so callers can append freely and
  // test it once at the end. Buffer still holds the older text and must still be freed.
  BOOLEAN Failed;
};

VOID
Append (TEXT *Text, const CHAR16 *Chars, UINTN Count)
{
  if (Text->Failed) {
    return;
  }
  if (Text->Length + Count + 1 > Text->Capacity) {
    // Doubling keeps the number of reallocations low when values are added two digits at a time. A
    // first append of 2 characters gives (0 + 2 + 1) * 2 + 64 = 70.
    UINTN   Capacity = (Text->Length + Count + 1) * 2 + 64;
    CHAR16 *Grown    = (CHAR16 *)ReallocatePool (Text->Capacity * sizeof (CHAR16), Capacity * sizeof (CHAR16), Text->Buffer);
    if (Grown == NULL) {
      Text->Failed = TRUE;
      return;
    }
    Text->Buffer   = Grown;
    Text->Capacity = Capacity;
  }
  CopyMem (Text->Buffer + Text->Length, Chars, Count * sizeof (CHAR16));
  Text->Length += Count;
  Text->Buffer[Text->Length] = 0;
}

// Copies the header, then each requested element followed by its value read from Block. A request
// with a header alone gives that header back. On success the caller owns *Config, and *Progress
// points at the request's terminator; on a bad element it points at that element's '&'.
EFI_STATUS EFIAPI
BlockToConfig (const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *ConfigRequest, const UINT8 *Block,
               UINTN BlockSize, EFI_STRING *Config, EFI_STRING *Progress)
{
  if (Progress == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = (EFI_STRING)ConfigRequest;
  if (ConfigRequest == NULL || Block == NULL || Config == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN HeaderLength = BrowserConfigHeaderLength (ConfigRequest);
  if (HeaderLength == 0) {
    return EFI_INVALID_PARAMETER;
  }
  TEXT Out = {};
  Append (&Out, ConfigRequest, HeaderLength);
  const CHAR16 *Cursor = ConfigRequest + HeaderLength;
  while (*Cursor != 0) {
    const CHAR16 *Element = Cursor;
    UINT64        Offset = 0, Width = 0;
    // An element must end at the terminator or at the next '&'. A request that already carries
    // "&VALUE=" fails on the next round, where "&OFFSET=" is expected.
    if (!ReadField (&Cursor, u"&OFFSET=", &Offset) || !ReadField (&Cursor, u"&WIDTH=", &Width) ||
        (*Cursor != 0 && *Cursor != u'&')) {
      *Progress = (EFI_STRING)Element;
      FreePool (Out.Buffer);
      return EFI_INVALID_PARAMETER;
    }
    // Offset is checked first so that BlockSize - Offset cannot wrap, and no sum of two request
    // values is needed. With BlockSize 4, Offset 3 and Width 2, 2 > 1 refuses the element.
    if (Width == 0 || Offset >= BlockSize || Width > BlockSize - Offset) {
      *Progress = (EFI_STRING)Element;
      FreePool (Out.Buffer);
      return EFI_DEVICE_ERROR;   // the block does not hold what the request asks for
    }
    Append (&Out, Element, (UINTN)(Cursor - Element));
    Append (&Out, u"&VALUE=", 7);
    // Highest address first, so a little-endian number reads naturally: bytes 34 12 with WIDTH=2
    // give "&VALUE=1234".
    for (UINT64 Index = Width; Index > 0; Index--) {
      UINT8  Byte     = Block[Offset + Index - 1];
      CHAR16 Digits[] = { u"0123456789abcdef"[Byte >> 4], u"0123456789abcdef"[Byte & 0xF] };
      Append (&Out, Digits, 2);
    }
  }
  if (Out.Failed) {
    FreePool (Out.Buffer);
    return EFI_OUT_OF_RESOURCES;
  }
  *Config   = Out.Buffer;
  *Progress = (EFI_STRING)Cursor;
  return EFI_SUCCESS;
}

// Block may be NULL to ask for the size. Bytes of Block that no element names keep their contents,
// and where elements overlap the later one wins. Nothing is written unless the whole text is well
// formed and the block is large enough.
EFI_STATUS EFIAPI
ConfigToBlock (const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *ConfigResp, UINT8 *Block, UINTN *BlockSize,
               EFI_STRING *Progress)
{
  if (Progress == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = (EFI_STRING)ConfigResp;
  if (ConfigResp == NULL || BlockSize == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN HeaderLength = BrowserConfigHeaderLength (ConfigResp);
  if (HeaderLength == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Two passes: the first checks every element and finds the size, the second writes.
  UINT64 Needed = 0;
  for (UINTN Pass = 0; Pass < 2; Pass++) {
    const CHAR16 *Cursor = ConfigResp + HeaderLength;
    while (*Cursor != 0) {
      const CHAR16 *Element = Cursor;
      UINT64        Offset = 0, Width = 0;
      // The sum is tested for wrapping before it is compared. The MAX_UINTN / 2 limit also keeps 2
      // * Width below from overflowing.
      if (!ReadField (&Cursor, u"&OFFSET=", &Offset) || !ReadField (&Cursor, u"&WIDTH=", &Width) ||
          !StartsWith (Cursor, u"&VALUE=") || Width == 0 || Offset + Width < Offset || Offset + Width > MAX_UINTN / 2) {
        *Progress = (EFI_STRING)Element;
        return EFI_INVALID_PARAMETER;
      }
      Cursor += 7;
      UINTN Digits = HexRunLength (Cursor);
      // Up to two digits a byte; leading zeros beyond the width are allowed.
      UINTN Significant = Digits;
      const CHAR16 *Value = Cursor;
      // Drops only zeros that exceed the width: "0012" with WIDTH=1 becomes "12", while "0112"
      // stops at "112" and is refused as too long.
      while (Significant > 2 * Width && *Value == u'0') {
        Value++;
        Significant--;
      }
      if (Digits == 0 || Significant > 2 * Width || (Cursor[Digits] != 0 && Cursor[Digits] != u'&')) {
        *Progress = (EFI_STRING)Element;
        return EFI_INVALID_PARAMETER;
      }
      if (Pass == 0) {
        Needed = Offset + Width > Needed ? Offset + Width : Needed;
      } else {
        // The last digit is the low nibble of the first byte.
        for (UINT64 Index = 0; Index < Width; Index++) {
          UINT8 Byte = 0;
          for (UINTN Nibble = 0; Nibble < 2; Nibble++) {
            UINT64 FromEnd = 2 * Index + Nibble;
            // A value shorter than its width is filled with zeros at the high end: "5" with
            // WIDTH=2 stores 05 00.
            if (FromEnd < Significant) {
              Byte |= (UINT8)(HexDigit (Value[Significant - 1 - FromEnd]) << (4 * Nibble));
            }
          }
          Block[Offset + Index] = Byte;
        }
      }
      Cursor += Digits;
    }
    // Runs between the passes, so a short buffer is left untouched. Here *BlockSize receives a
    // byte count, while on success it receives an index: OFFSET=4 with WIDTH=2 asks for 6 and then
    // reports 5.
    if (Pass == 0 && (*BlockSize < Needed || (Block == NULL && Needed != 0))) {
      *BlockSize = (UINTN)Needed;
      *Progress  = (EFI_STRING)Cursor;
      return EFI_BUFFER_TOO_SMALL;
    }
    if (Pass == 1) {
      *Progress = (EFI_STRING)Cursor;
    }
  }
  *BlockSize = Needed == 0 ? 0 : (UINTN)Needed - 1;   // the index of the highest byte written
  return EFI_SUCCESS;
}

// The configuration access of the handle whose device path is the header's PATH.
EFI_HII_CONFIG_ACCESS_PROTOCOL *
AccessOfHeader (const CHAR16 *Header, UINTN HeaderLength)
{
  const CHAR16 *Path = NULL;
  for (UINTN Index = 0; Index + 6 <= HeaderLength; Index++) {
    if (StartsWith (Header + Index, u"&PATH=")) {
      Path = Header + Index + 6;
    }
  }
  if (Path == NULL) {
    return NULL;
  }
  UINTN Digits = HexRunLength (Path);
  // Eight digits are four bytes, the size of one device path node header.
  // BrowserConfigHeaderLength accepts shorter paths, so such a header can pass the block
  // conversions yet reach no driver here.
  if (Digits < 8 || Digits % 2 != 0) {
    return NULL;
  }
  UINT8 *Bytes = (UINT8 *)AllocateZeroPool (Digits / 2);
  if (Bytes == NULL) {
    return NULL;
  }
  for (UINTN Index = 0; Index < Digits / 2; Index++) {
    Bytes[Index] = (UINT8)((HexDigit (Path[2 * Index]) << 4) | HexDigit (Path[2 * Index + 1]));
  }
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Found   = NULL;
  UINTN                           Count   = 0;
  EFI_HANDLE                     *Handles = NULL;
  // The bytes come from the caller's text, so the size is taken with the allocation's length as
  // bound; a result of 0 skips the search.
  UINTN PathSize = GetDevicePathSizeBounded ((EFI_DEVICE_PATH_PROTOCOL *)Bytes, Digits / 2);
  if (PathSize != 0 && !EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiHiiConfigAccessProtocolGuid, NULL, &Count, &Handles))) {
    for (UINTN Index = 0; Index < Count && Found == NULL; Index++) {
      VOID *Own = NULL;
      // Sizes are compared first, so CompareMem runs only over two paths of the same length. The
      // match is exact: a parent or child path does not count.
      if (!EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiDevicePathProtocolGuid, &Own)) && Own != NULL &&
          GetDevicePathSize ((EFI_DEVICE_PATH_PROTOCOL *)Own) == PathSize && CompareMem (Own, Bytes, PathSize) == 0) {
        VOID *Access = NULL;
        if (!EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiHiiConfigAccessProtocolGuid, &Access))) {
          Found = (EFI_HII_CONFIG_ACCESS_PROTOCOL *)Access;
        }
      }
    }
    FreePool (Handles);
  }
  FreePool (Bytes);
  return Found;
}

// Routes each <ConfigHdr>... part of Text (parts start at "GUID=") to its driver.
EFI_STATUS
Route (const CHAR16 *Text, EFI_STRING *Progress, EFI_STRING *Results)
{
  TEXT Gathered = {};
  const CHAR16 *Part = Text;
  while (*Part != 0) {
    UINTN HeaderLength = BrowserConfigHeaderLength (Part);
    if (HeaderLength == 0) {
      *Progress = (EFI_STRING)Part;
      FreePool (Gathered.Buffer);
      return EFI_INVALID_PARAMETER;
    }
    const CHAR16 *Next = Part + HeaderLength;
    while (*Next != 0 && !StartsWith (Next, u"&GUID=")) {
      Next++;
    }
    // The driver gets a terminated copy of its own part, without the parts that follow. The extra
    // character, zero from the allocation, is the terminator.
    CHAR16 *Copy = (CHAR16 *)AllocateZeroPool (((UINTN)(Next - Part) + 1) * sizeof (CHAR16));
    if (Copy == NULL) {
      FreePool (Gathered.Buffer);
      return EFI_OUT_OF_RESOURCES;
    }
    CopyMem (Copy, Part, (UINTN)(Next - Part) * sizeof (CHAR16));
    EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = AccessOfHeader (Copy, HeaderLength);
    // Stays in force when no handle matches the header's path.
    EFI_STATUS                      Status = EFI_NOT_FOUND;
    EFI_STRING                      DriverProgress = NULL;
    EFI_STRING                      DriverResults  = NULL;
    if (Access != NULL) {
      Status = Results != NULL ? Access->ExtractConfig (Access, Copy, &DriverProgress, &DriverResults)
                               : Access->RouteConfig (Access, Copy, &DriverProgress);
    }
    FreePool (Copy);
    if (EFI_ERROR (Status)) {
      *Progress = (EFI_STRING)Part;
      FreePool (Gathered.Buffer);
      return Status;
    }
    if (Results != NULL && DriverResults != NULL) {
      // Separates the answers of two drivers, as the parts of a request are separated; a driver
      // that gives no string adds no '&'.
      if (Gathered.Length != 0) {
        Append (&Gathered, u"&", 1);
      }
      Append (&Gathered, DriverResults, StrLen (DriverResults));
      FreePool (DriverResults);
    }
    // Steps over the '&' so that the next part starts at "GUID=", as BrowserConfigHeaderLength
    // requires.
    Part = *Next == 0 ? Next : Next + 1;
  }
  if (Gathered.Failed) {
    FreePool (Gathered.Buffer);
    return EFI_OUT_OF_RESOURCES;
  }
  *Progress = (EFI_STRING)Part;
  // An empty request, or drivers that returned no text, still gives the caller an empty string to
  // free rather than NULL.
  if (Results != NULL) {
    *Results = Gathered.Buffer != NULL ? Gathered.Buffer : (CHAR16 *)AllocateZeroPool (sizeof (CHAR16));
    return *Results == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
  }
  FreePool (Gathered.Buffer);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ExtractConfig (const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *Request, EFI_STRING *Progress,
               EFI_STRING *Results)
{
  if (Progress == NULL || Results == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = (EFI_STRING)Request;
  if (Request == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  return Route (Request, Progress, Results);
}

EFI_STATUS EFIAPI
RouteConfig (const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *Configuration, EFI_STRING *Progress)
{
  if (Progress == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = (EFI_STRING)Configuration;
  if (Configuration == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  return Route (Configuration, Progress, NULL);
}

EFI_STATUS EFIAPI
ExportConfig (const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, EFI_STRING *Results)
{
  return Results == NULL ? EFI_INVALID_PARAMETER : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
GetAltConfig (const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *ConfigResp, const EFI_GUID *Guid,
              const CHAR16 *Name, const EFI_DEVICE_PATH_PROTOCOL *DevicePath, const UINT16 *AltCfgId,
              EFI_STRING *AltCfgResp)
{
  return ConfigResp == NULL || AltCfgResp == NULL ? EFI_INVALID_PARAMETER : EFI_NOT_FOUND;
}

}  // namespace

// NAME may be empty, but the GUID needs exactly 32 digits and PATH a non-zero, even number. The
// shortest header is 5 + 32 + 6 + 6 + 2 = 51 characters.
UINTN
BrowserConfigHeaderLength (const CHAR16 *Text)
{
  if (Text == NULL || !StartsWith (Text, u"GUID=")) {
    return 0;
  }
  const CHAR16 *Cursor = Text + 5;
  if (HexRunLength (Cursor) != 32) {
    return 0;
  }
  Cursor += 32;
  if (!StartsWith (Cursor, u"&NAME=")) {
    return 0;
  }
  Cursor += 6;
  Cursor += HexRunLength (Cursor);
  if (!StartsWith (Cursor, u"&PATH=")) {
    return 0;
  }
  Cursor += 6;
  UINTN Digits = HexRunLength (Cursor);
  if (Digits == 0 || Digits % 2 != 0) {
    return 0;
  }
  Cursor += Digits;
  return *Cursor == 0 || *Cursor == u'&' ? (UINTN)(Cursor - Text) : 0;
}

// None of these functions uses This or keeps state between calls, so the one instance serves every
// caller.
EFI_HII_CONFIG_ROUTING_PROTOCOL gBrowserConfigRouting = {
  .ExtractConfig = ExtractConfig,
  .ExportConfig  = ExportConfig,
  .RouteConfig   = RouteConfig,
  .BlockToConfig = BlockToConfig,
  .ConfigToBlock = ConfigToBlock,
  .GetAltConfig  = GetAltConfig,
};
