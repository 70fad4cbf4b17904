// Device path from text: a keyword table maps each node keyword to a parser of its parameter
// list. Parsing is lenient (a malformed parameter gives 0 or a zero field), but a node never
// outgrows its 16-bit length: text that would need a longer node fails the whole conversion.
#include "DevicePathInternal.h"

#include <Guid/PcAnsi.h>
#include <Protocol/DebugPort.h>
#include <Protocol/RamDisk.h>

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>

// ---- Parser support --------------------------------------------------------------------------

CHAR16 *
DevicePathTextSplit (CHAR16 **List, CHAR16 Separator)
{
  // Splits in place: the separator is overwritten with NUL, the piece returned points into the
  // caller's buffer, and *List moves on to the rest. From "a,b" the calls return "a", then "b",
  // then an empty string each time, which is why the parsers can ask for parameters that were not
  // given. Separator must not be 0.
  ASSERT (List != NULL && *List != NULL);
  CHAR16 *Start  = *List;
  CHAR16 *Cursor = Start;
  while (*Cursor != 0 && *Cursor != Separator) {
    Cursor++;
  }
  // The step past the separator is taken only when there is one; at the end of the text *List
  // stays on the closing NUL.
  if (*Cursor == Separator) {
    *Cursor = 0;
    Cursor++;
  }
  *List = Cursor;
  return Start;
}

CHAR16 *
DevicePathTextNextParam (CHAR16 **List)
{
  // A comma always separates, also between quotes, so no parameter can contain one.
  return DevicePathTextSplit (List, u',');
}

namespace {

const CHAR16 *
SkipBlanks (const CHAR16 *Text)
{
  while (*Text == u' ' || *Text == u'\t') {
    Text++;
  }
  return Text;
}

// Blanks and zeros skipped; an 'x' only after a zero; digits of either case; saturates.
UINT64
HexadecimalValue (const CHAR16 *Text)
{
  Text = SkipBlanks (Text);
  BOOLEAN SawZero = FALSE;
  // Leading zeros are consumed before the prefix test, so "0x1F", "000x1F" and "1F" all give 31.
  while (*Text == u'0') {
    SawZero = TRUE;
    Text++;
  }
  if (*Text == u'x' || *Text == u'X') {
    // "x1F" has no zero before the x and is read as 0, not as 31.
    if (!SawZero) {
      return 0;
    }
    Text++;
  }
  UINT64 Value = 0;
  for (INTN Digit; (Digit = HexDigitValue (*Text)) >= 0; Text++) {
    // Tested before the multiplication so that nothing wraps: sixteen F digits still give
    // MAX_UINT64 exactly, while a 1 followed by sixteen zeros stops here at its last digit.
    if (Value > (MAX_UINT64 - (UINT64)Digit) / 16) {
      return MAX_UINT64;
    }
    Value = Value * 16 + (UINT64)Digit;
  }
  return Value;
}

UINT64
DecimalValue (const CHAR16 *Text)
{
  Text = SkipBlanks (Text);
  UINT64 Value = 0;
  // Reading ends at the first character that is no decimal digit: "12ab" gives 12, and an empty or
  // negative text gives 0.
  for (; *Text >= u'0' && *Text <= u'9'; Text++) {
    UINT64 Digit = (UINT64)(*Text - u'0');
    // The same test as for hexadecimal digits, with base 10: a value that would pass MAX_UINT64 is
    // held there instead of wrapping.
    if (Value > (MAX_UINT64 - Digit) / 10) {
      return MAX_UINT64;
    }
    Value = Value * 10 + Digit;
  }
  return Value;
}

}  // namespace

BOOLEAN
DevicePathTextIsHex (const CHAR16 *Text)
{
  ASSERT (Text != NULL);
  // Only the prefix decides: " 0x10" counts as hexadecimal, "10" and "1F" do not. Text such as
  // "x10" is also reported as hexadecimal, and HexadecimalValue then gives 0 for it.
  Text = SkipBlanks (Text);
  while (*Text == u'0') {
    Text++;
  }
  return *Text == u'x' || *Text == u'X';
}

UINT64
DevicePathTextNumber64 (const CHAR16 *Text)
{
  ASSERT (Text != NULL);
  // The base follows from the prefix: "10" is 10, "0x10" is 16, and "1F" is 1 because the decimal
  // reading stops at the F.
  return DevicePathTextIsHex (Text) ? HexadecimalValue (Text) : DecimalValue (Text);
}

UINTN
DevicePathTextNumber (const CHAR16 *Text)
{
  return (UINTN)DevicePathTextNumber64 (Text);
}

UINT32
DevicePathTextEisaId (const CHAR16 *Text)
{
  ASSERT (Text != NULL);
  // A number such as 0x12345678 (the text of a HID that is no EISA identifier): no EISA text
  // begins with a digit.
  const CHAR16 *Start = SkipBlanks (Text);
  // The second character is looked at only after a '0' was found in the first, so an empty text is
  // not read past its NUL.
  if (Start[0] == u'0' && (Start[1] == u'x' || Start[1] == u'X')) {
    return (UINT32)HexadecimalValue (Start);
  }
  // The tests run from left to right and stop at the first NUL, so a text of fewer than three
  // characters gives 0 without reading beyond its end.
  if (Text[0] == 0 || Text[1] == 0 || Text[2] == 0) {
    return 0;
  }
  // Each letter keeps its low five bits, which makes upper and lower case equal. For "PNP0A03" the
  // letters give 0x10, 0x0E and 0x10, packed to 0x41D0; the digits go into the upper half, so the
  // result is 0x0A0341D0.
  UINT32 Letters = ((UINT32)(Text[0] & 0x1F) << 10) | ((UINT32)(Text[1] & 0x1F) << 5) | (UINT32)(Text[2] & 0x1F);
  return Letters | ((UINT32)(UINT16)HexadecimalValue (Text + 3) << 16);
}

VOID
DevicePathTextToAscii (const CHAR16 *Text, CHAR8 **AsciiText)
{
  // Copies the NUL too and leaves *AsciiText just behind it, so that AcpiExNode can write several
  // strings one after the other. Each character keeps its low 8 bits only, and the caller must
  // provide StrLen + 1 bytes.
  ASSERT (Text != NULL && AsciiText != NULL && *AsciiText != NULL);
  CHAR8 *Cursor = *AsciiText;
  do {
    *Cursor++ = (CHAR8)*Text;
  } while (*Text++ != 0);
  *AsciiText = Cursor;
}

namespace {

// ---- Field parsers ---------------------------------------------------------------------------

BOOLEAN
TextEquals (const CHAR16 *Text, const CHAR16 *Word)
{
  // The comparison is exact and depends on case: "udp" is not "UDP" and falls through to the
  // caller's other choice.
  return StrCmp (Text, Word) == 0;
}

// Exactly the registry form 8-4-4-4-12; anything else leaves Guid untouched.
BOOLEAN
TextToGuid (const CHAR16 *Text, UINT8 *Guid)
{
  // The digits are collected here first, so that a text found bad halfway has changed nothing in
  // Guid.
  UINT8 Bytes[16];
  UINTN Byte = 0;
  for (UINTN Index = 0; Index < 36; Index++) {
    if (Index == 8 || Index == 13 || Index == 18 || Index == 23) {
      if (Text[Index] != u'-') {
        return FALSE;
      }
      continue;
    }
    INTN High = HexDigitValue (Text[Index]);
    // The second digit is read only when the first one is valid; a text that ends early stops at
    // its NUL instead of being read beyond it.
    INTN Low  = (High >= 0) ? HexDigitValue (Text[Index + 1]) : -1;
    if (Low < 0) {
      return FALSE;
    }
    Bytes[Byte++] = (UINT8)(High * 16 + Low);
    // A byte takes two characters: this step and the loop's own make up the pair, while a hyphen
    // takes the loop's step alone.
    Index++;
  }
  if (Text[36] != 0) {
    return FALSE;
  }
  // Data1, Data2 and Data3 are stored little endian, Data4 as written.
  const UINT8 Order[16] = { 3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15 };
  // Order gives the source of each stored byte: the first group "01020304" is decoded as 01 02 03
  // 04 and stored as 04 03 02 01.
  for (UINTN Index = 0; Index < 16; Index++) {
    Guid[Index] = Bytes[Order[Index]];
  }
  return TRUE;
}

// Digits (even) hexadecimal digits into Digits / 2 bytes, first pair first; a non-digit leaves
// Bytes untouched.
BOOLEAN
TextToBytes (const CHAR16 *Text, UINTN Digits, UINT8 *Bytes)
{
  // All digits are checked before the first byte is written. A NUL is no digit, so a text shorter
  // than Digits fails here.
  for (UINTN Index = 0; Index < Digits; Index++) {
    if (HexDigitValue (Text[Index]) < 0) {
      return FALSE;
    }
  }
  // Text "0A1B" with Digits 4 gives the bytes 0x0A and 0x1B.
  for (UINTN Index = 0; Index + 1 < Digits; Index += 2) {
    Bytes[Index / 2] = (UINT8)(HexDigitValue (Text[Index]) * 16 + HexDigitValue (Text[Index + 1]));
  }
  return TRUE;
}

// At most MaxBytes bytes from the text's digits (an odd last digit dropped).
VOID
TextToFixedBytes (const CHAR16 *Text, UINTN MaxBytes, UINT8 *Bytes)
{
  // Clearing the lowest bit makes the count even: with MaxBytes 6, 13 digits are cut to 12 and
  // give 6 bytes, and 5 digits are cut to 4 and give 2. Bytes that are not reached keep their
  // value, which is zero in a new node.
  UINTN Digits = MIN (StrLen (Text), 2 * MaxBytes) & ~(UINTN)1;
  TextToBytes (Text, Digits, Bytes);
}

// Dotted decimal, four parts 0-255, nothing after.
BOOLEAN
TextToIpv4 (const CHAR16 *Text, UINT8 *Address)
{
  UINT8 Parts[4];
  for (UINTN Part = 0; Part < 4; Part++) {
    UINTN Value  = 0;
    UINTN Digits = 0;
    // Up to four digits are read so that a fourth can be seen and refused below; this also keeps
    // Value small however long the text is. "0001" is refused although its value would fit.
    for (; *Text >= u'0' && *Text <= u'9' && Digits < 4; Text++, Digits++) {
      Value = Value * 10 + (UINTN)(*Text - u'0');
    }
    if (Digits == 0 || Digits > 3 || Value > 255) {
      return FALSE;
    }
    Parts[Part] = (UINT8)Value;
    if (Part < 3) {
      // A dot is required after the first three parts only; whatever follows the fourth part is
      // caught by the test after the loop.
      if (*Text != u'.') {
        return FALSE;
      }
      Text++;
    }
  }
  if (*Text != 0) {
    return FALSE;
  }
  // The address is written only after the whole text was accepted, so on failure the field in the
  // node stays zero.
  CopyMem (Address, Parts, sizeof (Parts));
  return TRUE;
}

// The text form of RFC 4291: eight groups, one "::" for a run of zero groups, an IPv4 tail.
BOOLEAN
TextToIpv6 (const CHAR16 *Text, UINT8 *Address)
{
  // Groups holds the groups in the order they are read, Count how many there are, and CompressAt
  // the index at which "::" stood, or -1 when there was none. The gap is filled in only at the
  // end, when the number of groups after it is known.
  UINT16 Groups[8];
  UINTN  Count      = 0;
  INTN   CompressAt = -1;
  // A leading "::" is taken here because the loop below expects every round to start with a group;
  // a single leading colon is refused.
  if (Text[0] == u':') {
    if (Text[1] != u':') {
      return FALSE;
    }
    CompressAt = 0;
    Text += 2;
  }
  while (*Text != 0) {
    const CHAR16 *Start  = Text;
    UINT32        Value  = 0;
    UINTN         Digits = 0;
    // The fifth digit is read only to be refused below, so Value stays within 20 bits.
    for (INTN Digit; Digits < 5 && (Digit = HexDigitValue (*Text)) >= 0; Text++, Digits++) {
      Value = Value * 16 + (UINT32)Digit;
    }
    // The digits before the dot were read as hexadecimal, so Value is dropped and the tail is
    // parsed again from Start. The tail fills two groups, hence at most six before it; tail bytes
    // 1, 2, 3, 4 become 0x0102 and 0x0304. TextToIpv4 accepts nothing after the tail, so the loop
    // can end.
    if (*Text == u'.') {
      UINT8 Ipv4[4];
      if (Count > 6 || !TextToIpv4 (Start, Ipv4)) {
        return FALSE;
      }
      Groups[Count++] = (UINT16)((Ipv4[0] << 8) | Ipv4[1]);
      Groups[Count++] = (UINT16)((Ipv4[2] << 8) | Ipv4[3]);
      break;
    }
    // The test of Count comes before the store and keeps a ninth group from being written behind
    // the array.
    if (Digits == 0 || Digits > 4 || Count == 8) {
      return FALSE;
    }
    Groups[Count++] = (UINT16)Value;
    if (*Text == 0) {
      break;
    }
    if (*Text != u':') {
      return FALSE;
    }
    Text++;
    // The text may end right after "::", but not after a single colon, and a second "::" is
    // refused because the split of the zeros would be ambiguous.
    if (*Text == u':') {
      if (CompressAt >= 0) {
        return FALSE;
      }
      CompressAt = (INTN)Count;
      Text++;
    } else if (*Text == 0) {
      return FALSE;
    }
  }
  // Without "::" all eight groups must be there; with it at most seven, so that it stands for at
  // least one zero group.
  if ((CompressAt < 0 && Count != 8) || (CompressAt >= 0 && Count > 7)) {
    return FALSE;
  }
  UINT16 Full[8] = {};
  UINTN  Head    = (CompressAt < 0) ? Count : (UINTN)CompressAt;
  for (UINTN Index = 0; Index < Head; Index++) {
    Full[Index] = Groups[Index];
  }
  // The groups read after the gap are moved to the end. For "1::2" Count is 2 and Head is 1:
  // Full[0] is 1, the second group lands in Full[8 - (2 - 1)], which is Full[7], and the rest
  // stays zero.
  for (UINTN Index = Head; Index < Count; Index++) {
    Full[8 - (Count - Index)] = Groups[Index];
  }
  // The high byte of each group goes first, as in network order, whatever the machine's byte order
  // is.
  for (UINTN Index = 0; Index < 8; Index++) {
    Address[2 * Index]     = (UINT8)(Full[Index] >> 8);
    Address[2 * Index + 1] = (UINT8)Full[Index];
  }
  return TRUE;
}

// ---- Node building ---------------------------------------------------------------------------

struct DevicePathParse {
  BOOLEAN Failed;   // a node longer than 0xFFFF bytes, or no memory: the conversion gives NULL
};

// The length is tested before it is narrowed to 16 bits; 0x10004 would otherwise become 4. Failed
// is set here and not cleared again, which lets the callers tell a failure from a parser that
// returns NULL because it has nothing to build.
EFI_DEVICE_PATH_PROTOCOL *
NewNode (DevicePathParse *Parse, UINT8 Type, UINT8 SubType, UINTN Length)
{
  if (Length > kMaxDevicePathNodeLength) {
    Parse->Failed = TRUE;
    return NULL;
  }
  EFI_DEVICE_PATH_PROTOCOL *Node = CreateDeviceNode (Type, SubType, (UINT16)Length);
  if (Node == NULL) {
    Parse->Failed = TRUE;
  }
  return Node;
}

// A zero-filled node of the record NODE and Extra bytes after it (its variable part), typed so
// that its fields are written by name; NULL (and Parse->Failed) when it cannot be made.
template <typename NODE>
NODE *
NewNodeOf (DevicePathParse *Parse, UINT8 Type, UINT8 SubType, UINTN Extra = 0)
{
  // Extra is checked on its own first so that the addition below cannot wrap around; NewNode then
  // checks the sum.
  if (Extra > kMaxDevicePathNodeLength) {
    Parse->Failed = TRUE;
    return NULL;
  }
  return reinterpret_cast<NODE *> (NewNode (Parse, Type, SubType, sizeof (NODE) + Extra));
}

// The bytes after a node's record: the variable part.
template <typename NODE>
UINT8 *
Tail (NODE *Node)
{
  // Node + 1 lies directly behind the record and need not be aligned for wider types, so the
  // variable part is written as bytes or through the unaligned writers.
  return reinterpret_cast<UINT8 *> (Node + 1);
}

// The cast keeps NULL as NULL, so the parsers can end with it whether or not their node was made.
template <typename NODE>
EFI_DEVICE_PATH_PROTOCOL *
AsNode (NODE *Node)
{
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *> (Node);
}

// Most significant byte first (FibreEx, SasEx, iSCSI numbers).
VOID
PutBigEndian64 (UINT8 *Bytes, UINT64 Value)
{
  // 0x0102030405060708 is stored as 01 02 03 04 05 06 07 08.
  for (UINTN Index = 0; Index < 8; Index++) {
    Bytes[Index] = (UINT8)(Value >> (56 - 8 * Index));
  }
}

// The GUID of Text; all zero when Text is not one.
EFI_GUID
GuidFromText (const CHAR16 *Text)
{
  // TextToGuid's result can be ignored, since it leaves the zero value in place when it fails.
  EFI_GUID Guid = {};
  TextToGuid (Text, reinterpret_cast<UINT8 *> (&Guid));
  return Guid;
}

// Each call takes one parameter off the list, so the order of calls in a parser is the order of
// the parameters in the text. Two calls must not share an expression whose evaluation order is
// open.
UINT64
Number (CHAR16 **Params)
{
  return DevicePathTextNumber64 (DevicePathTextNextParam (Params));
}

// The common form of all parsers: Params is the writable text between the parentheses, cut up as
// it is read, and Argument is the constant from the table row. A parser that finds no use for the
// constant leaves it unnamed.
typedef EFI_DEVICE_PATH_PROTOCOL *(*DEVICE_PATH_FROM_TEXT) (DevicePathParse *Parse, CHAR16 *Params, UINTN Argument);

// ---- Parsers ---------------------------------------------------------------------------------

// Type (or the row's fixed type), SubType and a byte string (an odd last digit dropped).
EFI_DEVICE_PATH_PROTOCOL *
GenericFromText (DevicePathParse *Parse, CHAR16 *Params, UINT8 Type)
{
  UINT8   SubType  = (UINT8)Number (&Params);
  CHAR16 *DataText = DevicePathTextNextParam (&Params);
  // The length of the text alone sets the size: 5 digits give 2 bytes. If one of the digits used
  // is not hexadecimal, the node keeps this size and its data stays zero.
  UINTN   Bytes    = StrLen (DataText) / 2;
  EFI_DEVICE_PATH_PROTOCOL *Node = NewNodeOf<EFI_DEVICE_PATH_PROTOCOL> (Parse, Type, SubType, Bytes);
  if (Node != NULL) {
    TextToBytes (DataText, 2 * Bytes, Tail (Node));
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
PathFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  // Takes the type off the list first, so that GenericFromText starts at the sub-type, just as it
  // does for the keywords with a fixed type.
  UINT8 Type = (UINT8)Number (&Params);
  return GenericFromText (Parse, Params, Type);
}

EFI_DEVICE_PATH_PROTOCOL *
TypedPathFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN Type)
{
  return GenericFromText (Parse, Params, (UINT8)Type);
}

EFI_DEVICE_PATH_PROTOCOL *
PciFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  PCI_DEVICE_PATH *Node = NewNodeOf<PCI_DEVICE_PATH> (Parse, HARDWARE_DEVICE_PATH, HW_PCI_DP);
  if (Node != NULL) {
    // "Pci(0x1F,2)" gives device 31 and function 2. The cast keeps the low 8 bits, so 0x100
    // becomes 0; the other narrow fields in these parsers are cut in the same way.
    Node->Device   = (UINT8)Number (&Params);
    Node->Function = (UINT8)Number (&Params);
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
PcCardFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  PCCARD_DEVICE_PATH *Node = NewNodeOf<PCCARD_DEVICE_PATH> (Parse, HARDWARE_DEVICE_PATH, HW_PCCARD_DP);
  if (Node != NULL) {
    Node->FunctionNumber = (UINT8)Number (&Params);
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
MemoryMappedFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  MEMMAP_DEVICE_PATH *Node = NewNodeOf<MEMMAP_DEVICE_PATH> (Parse, HARDWARE_DEVICE_PATH, HW_MEMMAP_DP);
  if (Node != NULL) {
    Node->MemoryType      = (UINT32)Number (&Params);
    Node->StartingAddress = Number (&Params);
    Node->EndingAddress   = Number (&Params);
  }
  return AsNode (Node);
}

// Vendor nodes: GUID and a byte string of (StrLen + 1) / 2 bytes, zero when the digits are odd.
// Argument: type << 8 | sub-type.
EFI_DEVICE_PATH_PROTOCOL *
VendorFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN Argument)
{
  // Both texts are taken before the node is made, because the length of the second one decides its
  // size.
  CHAR16 *GuidText = DevicePathTextNextParam (&Params);
  CHAR16 *DataText = DevicePathTextNextParam (&Params);
  UINTN   Digits   = StrLen (DataText);
  VENDOR_DEVICE_PATH *Node = NewNodeOf<VENDOR_DEVICE_PATH> (Parse, (UINT8)(Argument >> 8), (UINT8)Argument, (Digits + 1) / 2);
  if (Node != NULL) {
    Node->Guid = GuidFromText (GuidText);
    // Three digits make a node with two zero bytes here, while GenericFromText would make one byte
    // from the first pair.
    if (Digits % 2 == 0) {
      TextToBytes (DataText, Digits, Tail (Node));
    }
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
ControllerFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  CONTROLLER_DEVICE_PATH *Node = NewNodeOf<CONTROLLER_DEVICE_PATH> (Parse, HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP);
  if (Node != NULL) {
    Node->ControllerNumber = (UINT32)Number (&Params);
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
BmcFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  BMC_DEVICE_PATH *Node = NewNodeOf<BMC_DEVICE_PATH> (Parse, HARDWARE_DEVICE_PATH, HW_BMC_DP);
  if (Node != NULL) {
    Node->InterfaceType = (UINT8)Number (&Params);
    // This address is hexadecimal with or without a prefix: "10" means 16, unlike the parameters
    // read through Number. The field is written through the unaligned helper.
    WriteUnaligned64 (Node->BaseAddress, HexadecimalValue (DevicePathTextNextParam (&Params)));
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
AcpiFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  ACPI_HID_DEVICE_PATH *Node = NewNodeOf<ACPI_HID_DEVICE_PATH> (Parse, ACPI_DEVICE_PATH, ACPI_DP);
  if (Node != NULL) {
    // The HID may be given as "PNP0A03" or as a number with 0x; a missing UID reads as 0.
    Node->HID = (UINT32)(DevicePathTextEisaId (DevicePathTextNextParam (&Params)));
    Node->UID = (UINT32)Number (&Params);
  }
  return AsNode (Node);
}

// PciRoot, PcieRoot, Floppy, Keyboard, Serial, ParallelPort: Argument is the PNP number.
EFI_DEVICE_PATH_PROTOCOL *
AcpiPnpFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN Argument)
{
  ACPI_HID_DEVICE_PATH *Node = NewNodeOf<ACPI_HID_DEVICE_PATH> (Parse, ACPI_DEVICE_PATH, ACPI_DP);
  if (Node != NULL) {
    // For 0x0A03 this is 0x0A0341D0, the same value that AcpiFromText gets from the text
    // "PNP0A03".
    Node->HID = (UINT32)(EISA_PNP_ID ((UINT32)Argument));
    Node->UID = (UINT32)Number (&Params);
  }
  return AsNode (Node);
}

// The three strings of an expanded ACPI node, stored HIDSTR, UIDSTR, CIDSTR.
EFI_DEVICE_PATH_PROTOCOL *
AcpiExNode (DevicePathParse *Parse, UINT32 Hid, UINT32 Cid, UINT32 Uid, const CHAR16 *HidStr, const CHAR16 *CidStr,
            const CHAR16 *UidStr)
{
  // The three extra bytes are the closing NULs, which are present for empty strings as well.
  UINTN StringBytes = StrLen (HidStr) + StrLen (UidStr) + StrLen (CidStr) + 3;
  ACPI_EXTENDED_HID_DEVICE_PATH *Node = NewNodeOf<ACPI_EXTENDED_HID_DEVICE_PATH> (Parse, ACPI_DEVICE_PATH, ACPI_EXTENDED_DP,
                                                                                  StringBytes);
  if (Node != NULL) {
    Node->HID = Hid;
    Node->UID = Uid;
    Node->CID = Cid;
    CHAR8 *Strings = reinterpret_cast<CHAR8 *> (Tail (Node));
    // The cursor moves on with each call, so the order of these calls is the order in the node; it
    // differs from the order of the parameters, where CIDSTR comes before UIDSTR.
    DevicePathTextToAscii (HidStr, &Strings);
    DevicePathTextToAscii (UidStr, &Strings);
    DevicePathTextToAscii (CidStr, &Strings);
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
AcpiExFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  // All six parameters are read in separate statements, in text order, before AcpiExNode is
  // called; as arguments of that call their order of evaluation would not be fixed.
  UINT32  Hid    = DevicePathTextEisaId (DevicePathTextNextParam (&Params));
  UINT32  Cid    = DevicePathTextEisaId (DevicePathTextNextParam (&Params));
  UINT32  Uid    = (UINT32)Number (&Params);
  CHAR16 *HidStr = DevicePathTextNextParam (&Params);
  CHAR16 *CidStr = DevicePathTextNextParam (&Params);
  CHAR16 *UidStr = DevicePathTextNextParam (&Params);
  return AcpiExNode (Parse, Hid, Cid, Uid, HidStr, CidStr, UidStr);
}

EFI_DEVICE_PATH_PROTOCOL *
AcpiExpFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  UINT32  Hid     = DevicePathTextEisaId (DevicePathTextNextParam (&Params));
  CHAR16 *CidText = DevicePathTextNextParam (&Params);
  // A CID that is empty or begins with '0' gives 0; only other texts are read as an identifier.
  UINT32  Cid     = (CidText[0] == 0 || CidText[0] == u'0') ? 0 : DevicePathTextEisaId (CidText);
  CHAR16 *UidStr  = DevicePathTextNextParam (&Params);
  // In this short form the UID is given as a string only, so its number is 0 and the other two
  // strings are empty.
  return AcpiExNode (Parse, Hid, Cid, 0, u"", u"", UidStr);
}

EFI_DEVICE_PATH_PROTOCOL *
AcpiAdrFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  // The leading non-empty parameters, at least one.
  UINTN Count = 0;
  // Counting reads the list without cutting it, so that Number can still split it below. It stops
  // at the first empty parameter: "1,2,,3" counts 2.
  for (const CHAR16 *Cursor = Params; *Cursor != 0 && *Cursor != u','; Count++) {
    while (*Cursor != 0 && *Cursor != u',') {
      Cursor++;
    }
    if (*Cursor == u',') {
      Cursor++;
    }
  }
  // The record has room for one value of its own, so an empty list still makes a node, with ADR 0.
  Count = MAX (Count, (UINTN)1);
  UINTN More;   // the _ADR values after the record's own
  if (!SafeUintnMult (Count - 1, sizeof (UINT32), &More)) {
    Parse->Failed = TRUE;
    return NULL;
  }
  ACPI_ADR_DEVICE_PATH *Node = NewNodeOf<ACPI_ADR_DEVICE_PATH> (Parse, ACPI_DEVICE_PATH, ACPI_ADR_DP, More);
  if (Node != NULL) {
    Node->ADR = (UINT32)Number (&Params);
    // The first value went into the record, so value Index lies at position Index - 1 of the tail.
    for (UINTN Index = 1; Index < Count; Index++) {
      WriteUnaligned32 (Tail (Node) + sizeof (UINT32) * (Index - 1), (UINT32)Number (&Params));
    }
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
AtaFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  ATAPI_DEVICE_PATH *Node = NewNodeOf<ATAPI_DEVICE_PATH> (Parse, MESSAGING_DEVICE_PATH, MSG_ATAPI_DP);
  if (Node != NULL) {
    CHAR16 *Channel = DevicePathTextNextParam (&Params);
    CHAR16 *Drive   = DevicePathTextNextParam (&Params);
    // The names are tried first and any other text is read as a number, so "Secondary" and "1"
    // give the same channel.
    Node->PrimarySecondary = (UINT8)(TextEquals (Channel, u"Primary") ? 0 : TextEquals (Channel, u"Secondary") ? 1 : DevicePathTextNumber (Channel));
    Node->SlaveMaster      = (UINT8)(TextEquals (Drive, u"Master") ? 0 : TextEquals (Drive, u"Slave") ? 1 : DevicePathTextNumber (Drive));
    Node->Lun              = (UINT16)Number (&Params);
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
ScsiFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  SCSI_DEVICE_PATH *Node = NewNodeOf<SCSI_DEVICE_PATH> (Parse, MESSAGING_DEVICE_PATH, MSG_SCSI_DP);
  if (Node != NULL) {
    Node->Pun = (UINT16)Number (&Params);
    Node->Lun = (UINT16)Number (&Params);
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
FibreFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  FIBRECHANNEL_DEVICE_PATH *Node = NewNodeOf<FIBRECHANNEL_DEVICE_PATH> (Parse, MESSAGING_DEVICE_PATH, MSG_FIBRECHANNEL_DP);
  if (Node != NULL) {
    Node->WWN = Number (&Params);
    Node->Lun = Number (&Params);
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
FibreExFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  FIBRECHANNELEX_DEVICE_PATH *Node = NewNodeOf<FIBRECHANNELEX_DEVICE_PATH> (Parse, MESSAGING_DEVICE_PATH, MSG_FIBRECHANNELEX_DP);
  if (Node != NULL) {
    // These two are byte arrays with the most significant byte first; the fields of FibreFromText
    // are plain integers in the machine's order.
    PutBigEndian64 (Node->WWN, Number (&Params));
    PutBigEndian64 (Node->Lun, Number (&Params));
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
F1394FromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  F1394_DEVICE_PATH *Node = NewNodeOf<F1394_DEVICE_PATH> (Parse, MESSAGING_DEVICE_PATH, MSG_1394_DP);
  if (Node != NULL) {
    // Read as hexadecimal even without a prefix, as the address in BmcFromText is.
    Node->Guid = HexadecimalValue (DevicePathTextNextParam (&Params));
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
UsbFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  USB_DEVICE_PATH *Node = NewNodeOf<USB_DEVICE_PATH> (Parse, MESSAGING_DEVICE_PATH, MSG_USB_DP);
  if (Node != NULL) {
    Node->ParentPortNumber = (UINT8)Number (&Params);
    Node->InterfaceNumber  = (UINT8)Number (&Params);
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
I2oFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  I2O_DEVICE_PATH *Node = NewNodeOf<I2O_DEVICE_PATH> (Parse, MESSAGING_DEVICE_PATH, MSG_I2O_DP);
  if (Node != NULL) {
    Node->Tid = (UINT32)Number (&Params);
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
InfinibandFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  INFINIBAND_DEVICE_PATH *Node = NewNodeOf<INFINIBAND_DEVICE_PATH> (Parse, MESSAGING_DEVICE_PATH, MSG_INFINIBAND_DP);
  if (Node != NULL) {
    Node->ResourceFlags = (UINT32)Number (&Params);
    // The identifier is given in GUID form, so its first three groups are stored with their bytes
    // swapped; a malformed text leaves the field zero.
    TextToGuid (DevicePathTextNextParam (&Params), Node->PortGid);
    Node->ServiceId    = Number (&Params);
    Node->TargetPortId = Number (&Params);
    Node->DeviceId     = Number (&Params);
  }
  return AsNode (Node);
}

// Messaging vendor nodes with a fixed GUID and no parameters. Argument: index into Guids.
EFI_DEVICE_PATH_PROTOCOL *
FixedVendorFromText (DevicePathParse *Parse, CHAR16 *, UINTN Argument)
{
  // The order is tied to the Argument values in the table: 0 to 3 for the VenPcAnsi, VenVt100,
  // VenVt100Plus and VenUtf8 rows and 4 for DebugPort. Argument is not checked against the array,
  // so a new row must stay within it.
  const EFI_GUID *Guids[] = { &gEfiPcAnsiGuid, &gEfiVT100Guid, &gEfiVT100PlusGuid, &gEfiVTUTF8Guid,
                              &gEfiDebugPortProtocolGuid };
  VENDOR_DEVICE_PATH *Node = NewNodeOf<VENDOR_DEVICE_PATH> (Parse, MESSAGING_DEVICE_PATH, MSG_VENDOR_DP);
  if (Node != NULL) {
    Node->Guid = *Guids[Argument];
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
UartFlowCtrlFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  UART_FLOW_CONTROL_DEVICE_PATH *Node = NewNodeOf<UART_FLOW_CONTROL_DEVICE_PATH> (Parse, MESSAGING_DEVICE_PATH, MSG_VENDOR_DP);
  if (Node != NULL) {
    Node->Guid           = gEfiUartDevicePathGuid;
    CHAR16 *Value        = DevicePathTextNextParam (&Params);
    // Any other text, also an empty one, gives 0.
    Node->FlowControlMap = TextEquals (Value, u"XonXoff")    ? UART_FLOW_CONTROL_XON_XOFF
                           : TextEquals (Value, u"Hardware") ? UART_FLOW_CONTROL_HARDWARE
                                                             : 0;
  }
  return AsNode (Node);
}

// SASSATA, Location, Connect, DriveBay into the topology word.
UINT16
SasTopologyFromText (CHAR16 **Params)
{
  // All four parameters are taken before the first return, so the caller's next parameter is the
  // right one whichever way this ends.
  CHAR16 *SasSata  = DevicePathTextNextParam (Params);
  CHAR16 *Location = DevicePathTextNextParam (Params);
  CHAR16 *Connect  = DevicePathTextNextParam (Params);
  CHAR16 *DriveBay = DevicePathTextNextParam (Params);
  if (TextEquals (SasSata, u"NoTopology")) {
    return 0;
  }
  // A first parameter that is neither name is taken as the whole topology word, and the other
  // three are ignored.
  if (!TextEquals (SasSata, u"SATA") && !TextEquals (SasSata, u"SAS")) {
    return (UINT16)DevicePathTextNumber (SasSata);
  }
  UINT64 Bay      = DevicePathTextNumber64 (DriveBay);
  // Bay numbers count from 1 in the text and from 0 in the upper byte; 0 means that no bay is
  // given. "SATA,External,Expanded,3" starts as 0x0202 and gains 0x10, 0x20 and 0x40, which makes
  // 0x0272.
  UINT16 Topology = (Bay == 0) ? 0x0001 : (UINT16)(0x0002 | (((Bay - 1) & 0xFF) << 8));
  if (TextEquals (SasSata, u"SATA")) {
    Topology |= BIT4;
  }
  // Location and Connect may be numbers too; the masks keep them to one and two bits so that they
  // cannot spill into the neighbouring fields.
  UINT64 External = TextEquals (Location, u"External") ? 1
                    : TextEquals (Location, u"Internal") ? 0 : (DevicePathTextNumber64 (Location) & 1);
  UINT64 Expanded = TextEquals (Connect, u"Expanded") ? 1
                    : TextEquals (Connect, u"Direct") ? 0 : (DevicePathTextNumber64 (Connect) & 3);
  return (UINT16)(Topology | (External << 5) | (Expanded << 6));
}

EFI_DEVICE_PATH_PROTOCOL *
SasFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  SAS_DEVICE_PATH *Node = NewNodeOf<SAS_DEVICE_PATH> (Parse, MESSAGING_DEVICE_PATH, MSG_VENDOR_DP);
  if (Node != NULL) {
    Node->Guid               = gEfiSasDevicePathGuid;
    // The address and the LUN are stored as plain integers here, whereas SasExFromText stores them
    // most significant byte first.
    Node->SasAddress         = Number (&Params);
    Node->Lun                = Number (&Params);
    Node->RelativeTargetPort = (UINT16)Number (&Params);
    // This call consumes four parameters, so Reserved is the eighth of the node.
    Node->DeviceTopology     = (UINT16)SasTopologyFromText (&Params);
    Node->Reserved           = (UINT32)Number (&Params);
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
SasExFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  SASEX_DEVICE_PATH *Node = NewNodeOf<SASEX_DEVICE_PATH> (Parse, MESSAGING_DEVICE_PATH, MSG_SASEX_DP);
  if (Node != NULL) {
    PutBigEndian64 (Node->SasAddress, Number (&Params));
    PutBigEndian64 (Node->Lun, Number (&Params));
    Node->RelativeTargetPort = (UINT16)Number (&Params);
    Node->DeviceTopologyInfo = (UINT16)SasTopologyFromText (&Params);
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
NvmeFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  NVME_NAMESPACE_DEVICE_PATH *Node = NewNodeOf<NVME_NAMESPACE_DEVICE_PATH> (Parse, MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP);
  if (Node != NULL) {
    Node->NamespaceId = (UINT32)Number (&Params);
    // The EUI-64's bytes as written, the first the most significant.
    CHAR16 *Eui  = DevicePathTextNextParam (&Params);
    UINT64  Uuid = 0;
    for (UINTN Index = 0; Index < 8; Index++) {
      // Each part is cut to 8 bits before the shift, so an overlong part cannot disturb the
      // others. "00-11-22-33-44-55-66-77" gives 0x0011223344556677; missing parts count as zero,
      // and parts after the eighth are ignored.
      Uuid |= (UINT64)(UINT8)HexadecimalValue (DevicePathTextSplit (&Eui, u'-')) << (8 * (7 - Index));
    }
    Node->NamespaceUuid = Uuid;
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
UfsFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  UFS_DEVICE_PATH *Node = NewNodeOf<UFS_DEVICE_PATH> (Parse, MESSAGING_DEVICE_PATH, MSG_UFS_DP);
  if (Node != NULL) {
    Node->Pun = (UINT8)Number (&Params);
    Node->Lun = (UINT8)Number (&Params);
  }
  return AsNode (Node);
}

// SD, eMMC and Unit: one byte at offset 4. Argument: the sub-type.
EFI_DEVICE_PATH_PROTOCOL *
SlotFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN Argument)
{
  EFI_DEVICE_PATH_PROTOCOL *Node = NewNodeOf<EFI_DEVICE_PATH_PROTOCOL> (Parse, MESSAGING_DEVICE_PATH, (UINT8)Argument, 1);
  if (Node != NULL) {
    // The record is the bare 4-byte header, so the first tail byte is the byte at offset 4.
    Tail (Node)[0] = (UINT8)Number (&Params);
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
MacFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  MAC_ADDR_DEVICE_PATH *Node = NewNodeOf<MAC_ADDR_DEVICE_PATH> (Parse, MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP);
  if (Node != NULL) {
    // The address comes first in the text, but how much of it is used depends on the type after
    // it, so it is only remembered here.
    CHAR16 *Address = DevicePathTextNextParam (&Params);
    UINT8   IfType  = (UINT8)Number (&Params);
    Node->IfType = (UINT8)IfType;
    // Types 0 and 1 take 6 bytes at most, others as many as the field holds; the remainder of the
    // field stays zero.
    TextToFixedBytes (Address, (IfType < 2) ? 6 : sizeof (EFI_MAC_ADDRESS), Node->MacAddress.Addr);
  }
  return AsNode (Node);
}

UINT16
IpProtocolFromText (const CHAR16 *Text)
{
  // 17 and 6 are the assigned IP protocol numbers of UDP and TCP; any other protocol is given by
  // its number.
  if (TextEquals (Text, u"UDP")) {
    return 17;
  }
  if (TextEquals (Text, u"TCP")) {
    return 6;
  }
  return (UINT16)DevicePathTextNumber (Text);
}

EFI_DEVICE_PATH_PROTOCOL *
Ipv4FromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  IPv4_DEVICE_PATH *Node = NewNodeOf<IPv4_DEVICE_PATH> (Parse, MESSAGING_DEVICE_PATH, MSG_IPv4_DP);
  if (Node != NULL) {
    // The result is not looked at: an address that cannot be parsed leaves its field zero and the
    // node is still made.
    TextToIpv4 (DevicePathTextNextParam (&Params), Node->RemoteIpAddress.Addr);
    Node->Protocol        = (UINT16)(IpProtocolFromText (DevicePathTextNextParam (&Params)));
    // Every text other than "Static", including none at all, gives 0.
    Node->StaticIpAddress = (BOOLEAN)(TextEquals (DevicePathTextNextParam (&Params), u"Static") ? 1 : 0);
    TextToIpv4 (DevicePathTextNextParam (&Params), Node->LocalIpAddress.Addr);
    CHAR16 *Gateway = DevicePathTextNextParam (&Params);
    CHAR16 *Mask    = DevicePathTextNextParam (&Params);
    // Gateway and mask count only as a pair; if one is missing, both fields stay zero.
    if (Gateway[0] != 0 && Mask[0] != 0) {
      TextToIpv4 (Gateway, Node->GatewayIpAddress.Addr);
      TextToIpv4 (Mask, Node->SubnetMask.Addr);
    }
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
Ipv6FromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  IPv6_DEVICE_PATH *Node = NewNodeOf<IPv6_DEVICE_PATH> (Parse, MESSAGING_DEVICE_PATH, MSG_IPv6_DP);
  if (Node != NULL) {
    TextToIpv6 (DevicePathTextNextParam (&Params), Node->RemoteIpAddress.Addr);
    Node->Protocol = (UINT16)(IpProtocolFromText (DevicePathTextNextParam (&Params)));
    CHAR16 *Origin = DevicePathTextNextParam (&Params);
    // Anything but the two names, also an empty parameter, gives 2.
    Node->IpAddressOrigin = (UINT8)(TextEquals (Origin, u"Static") ? 0 : TextEquals (Origin, u"StatelessAutoConfigure") ? 1 : 2);
    TextToIpv6 (DevicePathTextNextParam (&Params), Node->LocalIpAddress.Addr);
    CHAR16 *Prefix  = DevicePathTextNextParam (&Params);
    CHAR16 *Gateway = DevicePathTextNextParam (&Params);
    // As with IPv4, the last two parameters are used together or not at all.
    if (Prefix[0] != 0 && Gateway[0] != 0) {
      Node->PrefixLength = (UINT8)DevicePathTextNumber (Prefix);
      TextToIpv6 (Gateway, Node->GatewayIpAddress.Addr);
    }
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
UartFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  UART_DEVICE_PATH *Node = NewNodeOf<UART_DEVICE_PATH> (Parse, MESSAGING_DEVICE_PATH, MSG_UART_DP);
  if (Node != NULL) {
    CHAR16 *Baud     = DevicePathTextNextParam (&Params);
    CHAR16 *DataBits = DevicePathTextNextParam (&Params);
    CHAR16 *Parity   = DevicePathTextNextParam (&Params);
    CHAR16 *StopBits = DevicePathTextNextParam (&Params);
    // Only the word DEFAULT gives 115200; an empty parameter is read as the number 0.
    Node->BaudRate = TextEquals (Baud, u"DEFAULT") ? 115200 : DevicePathTextNumber64 (Baud);
    Node->DataBits = (UINT8)(TextEquals (DataBits, u"DEFAULT") ? 8 : DevicePathTextNumber (DataBits));
    constexpr CHAR16 ParityLetters[] = u"DNEOMS";
    // The number is read first and replaced if the first character is one of the letters, whose
    // position is the value: D is 0, N is 1, E is 2 and so on to S, which is 5. Only that first
    // character is compared.
    UINT64 ParityValue = DevicePathTextNumber (Parity);
    for (UINTN Index = 0; Index < 6; Index++) {
      if (Parity[0] == ParityLetters[Index]) {
        ParityValue = Index;
      }
    }
    Node->Parity = (UINT8)ParityValue;
    constexpr const CHAR16 *StopTexts[] = { u"D", u"1", u"1.5", u"2" };
    // The texts must win over the number: "1.5" would read as 1 but stands at index 2, and "2"
    // stands at index 3. A text that is not in the list, such as "0", keeps its numeric value.
    UINT64 StopValue = DevicePathTextNumber (StopBits);
    for (UINTN Index = 0; Index < ARRAY_SIZE (StopTexts); Index++) {
      if (TextEquals (StopBits, StopTexts[Index])) {
        StopValue = Index;
      }
    }
    Node->StopBits = (UINT8)StopValue;
  }
  return AsNode (Node);
}

// Empty vendor and product give 0xFFFF, empty class fields 0xFF.
UINT16
UsbIdFromText (const CHAR16 *Text)
{
  // An empty text must be told apart from "0": the first gives 0xFFFF, the second 0.
  return (Text[0] == 0) ? 0xFFFF : (UINT16)DevicePathTextNumber (Text);
}

UINT8
UsbClassFieldFromText (const CHAR16 *Text)
{
  return (Text[0] == 0) ? 0xFF : (UINT8)DevicePathTextNumber (Text);
}

// Argument: the fixed class (bits 0-7) and sub-class (bits 8-15, with bit 16 telling that the
// sub-class is fixed too); 0 for UsbClass, where the class is a parameter.
constexpr UINTN kUsbClassGiven      = 0;
// The flag lies above the two bytes for class and sub-class, so that a fixed sub-class of any
// value can be told from a row that fixes the class alone.
constexpr UINTN kUsbSubClassFixed   = 0x10000;

EFI_DEVICE_PATH_PROTOCOL *
UsbClassFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN Argument)
{
  USB_CLASS_DEVICE_PATH *Node = NewNodeOf<USB_CLASS_DEVICE_PATH> (Parse, MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP);
  if (Node != NULL) {
    Node->VendorId  = (UINT16)(UsbIdFromText (DevicePathTextNextParam (&Params)));
    Node->ProductId = (UINT16)(UsbIdFromText (DevicePathTextNextParam (&Params)));
    // A fixed value takes no parameter from the text, so the number of parameters depends on the
    // row: five for UsbClass, four when the class is fixed, three when the sub-class is fixed too.
    if (Argument == kUsbClassGiven) {
      Node->DeviceClass = (UINT8)(UsbClassFieldFromText (DevicePathTextNextParam (&Params)));
    } else {
      Node->DeviceClass = (UINT8)(Argument & 0xFF);
    }
    if ((Argument & kUsbSubClassFixed) != 0) {
      Node->DeviceSubClass = (UINT8)((Argument >> 8) & 0xFF);
    } else {
      Node->DeviceSubClass = (UINT8)(UsbClassFieldFromText (DevicePathTextNextParam (&Params)));
    }
    Node->DeviceProtocol = (UINT8)(UsbClassFieldFromText (DevicePathTextNextParam (&Params)));
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
UsbWwidFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  CHAR16 *VendorId  = DevicePathTextNextParam (&Params);
  CHAR16 *ProductId = DevicePathTextNextParam (&Params);
  CHAR16 *Interface = DevicePathTextNextParam (&Params);
  CHAR16 *Serial    = DevicePathTextNextParam (&Params);
  UINTN   Length    = StrLen (Serial);
  // A length above 1 is required so that a lone quote is not taken as both the opening and the
  // closing one. Afterwards Length rather than a NUL marks the end, since the closing quote is
  // still in the text.
  if (Length > 1 && Serial[0] == u'"' && Serial[Length - 1] == u'"') {
    Serial++;
    Length -= 2;
  }
  // Dividing the room left by the character size keeps 2 * Length below from overflowing.
  if (Length > (kMaxDevicePathNodeLength - sizeof (USB_WWID_DEVICE_PATH)) / sizeof (CHAR16)) {
    Parse->Failed = TRUE;
    return NULL;
  }
  USB_WWID_DEVICE_PATH *Node = NewNodeOf<USB_WWID_DEVICE_PATH> (Parse, MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP, 2 * Length);
  if (Node != NULL) {
    Node->VendorId        = (UINT16)DevicePathTextNumber (VendorId);
    Node->ProductId       = (UINT16)DevicePathTextNumber (ProductId);
    Node->InterfaceNumber = (UINT16)DevicePathTextNumber (Interface);
    // The serial number is stored without a NUL; a reader finds its length from the node's length.
    CopyMem (Tail (Node), Serial, 2 * Length);
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
IscsiFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  CHAR16 *Name = DevicePathTextNextParam (&Params);
  // The name goes behind the record with its NUL, hence the extra byte.
  ISCSI_DEVICE_PATH *Node = NewNodeOf<ISCSI_DEVICE_PATH> (Parse, MESSAGING_DEVICE_PATH, MSG_ISCSI_DP, StrLen (Name) + 1);
  if (Node != NULL) {
    CHAR8 *TargetName = reinterpret_cast<CHAR8 *> (Tail (Node));
    DevicePathTextToAscii (Name, &TargetName);
    Node->TargetPortalGroupTag = (UINT16)Number (&Params);
    Node->Lun                  = SwapBytes64 (Number (&Params));   // most significant byte first
    UINT16 Options = 0;
    // The two digest parameters are looked at separately, the first setting BIT1 and the second
    // BIT3. Each call takes its parameter off the list whether or not it matches, which keeps the
    // later ones in place.
    if (TextEquals (DevicePathTextNextParam (&Params), u"CRC32C")) {
      Options |= BIT1;
    }
    if (TextEquals (DevicePathTextNextParam (&Params), u"CRC32C")) {
      Options |= BIT3;
    }
    CHAR16 *Authentication = DevicePathTextNextParam (&Params);
    // Other texts, also an empty one, leave both of these option bits clear.
    if (TextEquals (Authentication, u"None")) {
      Options |= 0x0800;
    } else if (TextEquals (Authentication, u"CHAP_UNI")) {
      Options |= 0x1000;
    }
    Node->LoginOption = (UINT16)Options;
    CHAR16 *Protocol = DevicePathTextNextParam (&Params);
    // A missing protocol counts as TCP; any other text gives 1.
    Node->NetworkProtocol = (UINT16)((Protocol[0] == 0 || TextEquals (Protocol, u"TCP")) ? 0 : 1);
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
VlanFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  VLAN_DEVICE_PATH *Node = NewNodeOf<VLAN_DEVICE_PATH> (Parse, MESSAGING_DEVICE_PATH, MSG_VLAN_DP);
  if (Node != NULL) {
    Node->VlanId = (UINT16)Number (&Params);
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
DnsFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  // An empty list makes no node, but it is not a failure: Failed stays clear and
  // DevicePathFromText goes on with the next node.
  if (Params[0] == 0) {
    return NULL;
  }
  UINTN   Count  = 1;
  BOOLEAN IsIpv6 = FALSE;
  BOOLEAN Known  = FALSE;
  // One pass finds both the number of addresses, which is commas plus one, and the family. The
  // first ':' or '.' in the whole list decides for all addresses; with neither, they are treated
  // as IPv4.
  for (const CHAR16 *Cursor = Params; *Cursor != 0; Cursor++) {
    if (*Cursor == u',') {
      Count++;
    } else if (!Known && (*Cursor == u':' || *Cursor == u'.')) {
      IsIpv6 = (*Cursor == u':');
      Known  = TRUE;
    }
  }
  // The test divides instead of multiplying, so a huge Count cannot overflow in the size passed
  // below.
  if (Count > (kMaxDevicePathNodeLength - sizeof (DNS_DEVICE_PATH)) / sizeof (EFI_IP_ADDRESS)) {
    Parse->Failed = TRUE;
    return NULL;
  }
  DNS_DEVICE_PATH *Node = NewNodeOf<DNS_DEVICE_PATH> (Parse, MESSAGING_DEVICE_PATH, MSG_DNS_DP, Count * sizeof (EFI_IP_ADDRESS));
  if (Node != NULL) {
    Node->IsIPv6 = (UINT8)(IsIpv6 ? 1 : 0);
    for (UINTN Index = 0; Index < Count; Index++) {
      // Slots have a fixed size for both families. An IPv4 address fills the first four bytes of
      // its slot, and one that cannot be parsed leaves its slot zero, so the later addresses keep
      // their places.
      UINT8  *Slot    = Tail (Node) + Index * sizeof (EFI_IP_ADDRESS);
      CHAR16 *Address = DevicePathTextNextParam (&Params);
      if (IsIpv6) {
        TextToIpv6 (Address, Slot);
      } else {
        TextToIpv4 (Address, Slot);
      }
    }
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
UriFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  // The parameter text is used whole, commas included, and stored without a NUL; the node's length
  // gives its end.
  UINTN  Length = StrLen (Params);
  URI_DEVICE_PATH *Node = NewNodeOf<URI_DEVICE_PATH> (Parse, MESSAGING_DEVICE_PATH, MSG_URI_DP, Length);
  if (Node != NULL) {
    for (UINTN Index = 0; Index < Length; Index++) {
      Tail (Node)[Index] = (UINT8)Params[Index];
    }
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
BluetoothFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  BLUETOOTH_DEVICE_PATH *Node = NewNodeOf<BLUETOOTH_DEVICE_PATH> (Parse, MESSAGING_DEVICE_PATH, MSG_BLUETOOTH_DP);
  if (Node != NULL) {
    // Up to six bytes in text order; a shorter text leaves the remaining bytes zero.
    TextToFixedBytes (DevicePathTextNextParam (&Params), sizeof (BLUETOOTH_ADDRESS), Node->BD_ADDR.Address);
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
WifiFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  WIFI_DEVICE_PATH *Node = NewNodeOf<WIFI_DEVICE_PATH> (Parse, MESSAGING_DEVICE_PATH, MSG_WIFI_DP);
  if (Node != NULL) {
    CHAR16 *SsId = DevicePathTextNextParam (&Params);
    // At most 32 characters are stored, one byte each. A name of full length therefore has no NUL
    // after it, and a shorter one is followed by the zeros of the new node.
    for (UINTN Index = 0; Index < 32 && SsId[Index] != 0; Index++) {
      Node->SSId[Index] = (UINT8)SsId[Index];
    }
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
BluetoothLeFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  BLUETOOTH_LE_DEVICE_PATH *Node = NewNodeOf<BLUETOOTH_LE_DEVICE_PATH> (Parse, MESSAGING_DEVICE_PATH, MSG_BLUETOOTH_LE_DP);
  if (Node != NULL) {
    TextToFixedBytes (DevicePathTextNextParam (&Params), sizeof (BLUETOOTH_ADDRESS), Node->Address.Address);
    Node->Address.Type = (UINT8)Number (&Params);
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
HardDriveFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  HARDDRIVE_DEVICE_PATH *Node = NewNodeOf<HARDDRIVE_DEVICE_PATH> (Parse, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP);
  if (Node != NULL) {
    Node->PartitionNumber = (UINT32)Number (&Params);
    // Type and signature are both taken off before the choice, so the partition's start and size
    // follow correctly in every branch.
    CHAR16 *Type      = DevicePathTextNextParam (&Params);
    CHAR16 *Signature = DevicePathTextNextParam (&Params);
    if (TextEquals (Type, u"MBR")) {
      Node->SignatureType = SIGNATURE_TYPE_MBR;
      Node->MBRType       = MBR_TYPE_PCAT;
      // An MBR signature is a number and fills the first four bytes of the field; the others stay
      // zero.
      WriteUnaligned32 (Node->Signature, (UINT32)DevicePathTextNumber (Signature));
    } else if (TextEquals (Type, u"GPT")) {
      Node->SignatureType = SIGNATURE_TYPE_GUID;
      Node->MBRType       = MBR_TYPE_EFI_PARTITION_TABLE_HEADER;
      TextToGuid (Signature, Node->Signature);
    } else {
      // For a type given by number the signature text is not used, and Signature and MBRType stay
      // zero.
      Node->SignatureType = (UINT8)DevicePathTextNumber (Type);
    }
    Node->PartitionStart = Number (&Params);
    Node->PartitionSize  = Number (&Params);
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
CdromFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  CDROM_DEVICE_PATH *Node = NewNodeOf<CDROM_DEVICE_PATH> (Parse, MEDIA_DEVICE_PATH, MEDIA_CDROM_DP);
  if (Node != NULL) {
    Node->BootEntry      = (UINT32)Number (&Params);
    Node->PartitionStart = Number (&Params);
    Node->PartitionSize  = Number (&Params);
  }
  return AsNode (Node);
}

// Media, Fv and FvFile: one GUID at offset 4. Argument: the sub-type.
EFI_DEVICE_PATH_PROTOCOL *
MediaGuidFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN Argument)
{
  EFI_DEVICE_PATH_PROTOCOL *Node = NewNodeOf<EFI_DEVICE_PATH_PROTOCOL> (Parse, MEDIA_DEVICE_PATH, (UINT8)Argument,
                                                                         sizeof (EFI_GUID));
  if (Node != NULL) {
    // A text that is no GUID still makes the node, with a zero GUID.
    TextToGuid (DevicePathTextNextParam (&Params), Tail (Node));
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
OffsetFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  auto *Node = NewNodeOf<MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH> (Parse, MEDIA_DEVICE_PATH, MEDIA_RELATIVE_OFFSET_RANGE_DP);
  if (Node != NULL) {
    Node->StartingOffset = Number (&Params);
    Node->EndingOffset   = Number (&Params);
  }
  return AsNode (Node);
}

// RamDisk (Argument 0: the type GUID is a parameter) and its four named forms (1-4).
EFI_DEVICE_PATH_PROTOCOL *
RamDiskFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN Argument)
{
  // The first entry only keeps the index equal to Argument; it is not dereferenced, because
  // Argument 0 takes the GUID from the text.
  const EFI_GUID *Types[] = { NULL, &gEfiVirtualDiskGuid, &gEfiVirtualCdGuid, &gEfiPersistentVirtualDiskGuid,
                              &gEfiPersistentVirtualCdGuid };
  MEDIA_RAM_DISK_DEVICE_PATH *Node = NewNodeOf<MEDIA_RAM_DISK_DEVICE_PATH> (Parse, MEDIA_DEVICE_PATH, MEDIA_RAM_DISK_DP);
  if (Node != NULL) {
    UINT64 Start         = Number (&Params);
    UINT64 End           = Number (&Params);
    // Each 64-bit address is stored as two 32-bit halves, the low one first: 0x100000000 becomes 0
    // and 1.
    Node->StartingAddr[0] = (UINT32)Start;
    Node->StartingAddr[1] = (UINT32)(Start >> 32);
    Node->EndingAddr[0]   = (UINT32)End;
    Node->EndingAddr[1]   = (UINT32)(End >> 32);
    Node->Instance        = (UINT16)Number (&Params);
    if (Argument == 0) {
      Node->TypeGuid = GuidFromText (DevicePathTextNextParam (&Params));
    } else {
      Node->TypeGuid = *Types[Argument];
    }
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
BbsFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  CHAR16 *Type = DevicePathTextNextParam (&Params);
  CHAR16 *Id   = DevicePathTextNextParam (&Params);
  // The record holds the description's first character (its NUL when it is empty).
  BBS_BBS_DEVICE_PATH *Node = NewNodeOf<BBS_BBS_DEVICE_PATH> (Parse, BBS_DEVICE_PATH, BBS_BBS_DP, StrLen (Id));
  if (Node != NULL) {
    constexpr const CHAR16 *TypeNames[] = { u"Floppy", u"HD", u"CDROM", u"PCMCIA", u"USB", u"Network" };
    UINT64 DeviceType = DevicePathTextNumber (Type);
    for (UINTN Index = 0; Index < ARRAY_SIZE (TypeNames); Index++) {
      if (TextEquals (Type, TypeNames[Index])) {
        // The names number from 1, so "Floppy" is 1 and "Network" is 6; a text that is none of
        // them keeps the number read above.
        DeviceType = Index + 1;
      }
    }
    Node->DeviceType = (UINT16)DeviceType;
    CHAR8 *String    = Node->String;
    // Writes StrLen (Id) + 1 bytes beginning in the record itself: the one byte it holds plus the
    // extra bytes requested above are exactly enough.
    DevicePathTextToAscii (Id, &String);
    Node->StatusFlag = (UINT16)Number (&Params);
  }
  return AsNode (Node);
}

EFI_DEVICE_PATH_PROTOCOL *
SataFromText (DevicePathParse *Parse, CHAR16 *Params, UINTN)
{
  SATA_DEVICE_PATH *Node = NewNodeOf<SATA_DEVICE_PATH> (Parse, MESSAGING_DEVICE_PATH, MSG_SATA_DP);
  if (Node != NULL) {
    Node->HBAPortNumber = (UINT16)Number (&Params);
    CHAR16 *Multiplier = DevicePathTextNextParam (&Params);
    // An empty multiplier port gives 0xFFFF, while "0" gives port 0.
    Node->PortMultiplierPortNumber = (UINT16)((Multiplier[0] == 0) ? 0xFFFF : DevicePathTextNumber (Multiplier));
    Node->Lun                      = (UINT16)Number (&Params);
  }
  return AsNode (Node);
}

// A row ties a keyword to its parser; rows may share a parser and differ in Argument alone. Every
// keyword must be unique, since the first matching row is used.
struct DevicePathFromTextRow {
  const CHAR16           *Keyword;
  DEVICE_PATH_FROM_TEXT   Parser;
  UINTN                   Argument;   // the row's constant for a shared parser
};

// Packs the two bytes in the way VendorFromText takes them apart: type 1 and sub-type 4 give
// 0x0104.
constexpr UINTN VendorOf (UINT8 Type, UINT8 SubType)
{
  return ((UINTN)Type << 8) | SubType;
}

// UsbFixed (254, 1) gives 0x101FE: the flag in bit 16, sub-class 1 and class 0xFE.
constexpr UINTN UsbFixed (UINT8 Class, UINT8 SubClass)
{
  return kUsbSubClassFixed | ((UINTN)SubClass << 8) | Class;
}

// Keywords are compared with case and must be followed directly by '(', so "Pci" does not catch
// "PciRoot(0)" and the order of the rows is free. The closing row with a NULL keyword ends the
// search.
constexpr DevicePathFromTextRow DevicePathFromTextTable[] = {
  { u"Path",                    PathFromText,          0 },
  { u"HardwarePath",            TypedPathFromText,     HARDWARE_DEVICE_PATH },
  { u"Pci",                     PciFromText,           0 },
  { u"PcCard",                  PcCardFromText,        0 },
  { u"MemoryMapped",            MemoryMappedFromText,  0 },
  { u"VenHw",                   VendorFromText,        VendorOf (HARDWARE_DEVICE_PATH, HW_VENDOR_DP) },
  { u"Ctrl",                    ControllerFromText,    0 },
  { u"BMC",                     BmcFromText,           0 },
  { u"AcpiPath",                TypedPathFromText,     ACPI_DEVICE_PATH },
  { u"Acpi",                    AcpiFromText,          0 },
  { u"PciRoot",                 AcpiPnpFromText,       0x0A03 },
  { u"PcieRoot",                AcpiPnpFromText,       0x0A08 },
  { u"Floppy",                  AcpiPnpFromText,       0x0604 },
  { u"Keyboard",                AcpiPnpFromText,       0x0301 },
  { u"Serial",                  AcpiPnpFromText,       0x0501 },
  { u"ParallelPort",            AcpiPnpFromText,       0x0401 },
  { u"AcpiEx",                  AcpiExFromText,        0 },
  { u"AcpiExp",                 AcpiExpFromText,       0 },
  { u"AcpiAdr",                 AcpiAdrFromText,       0 },
  { u"Msg",                     TypedPathFromText,     MESSAGING_DEVICE_PATH },
  { u"Ata",                     AtaFromText,           0 },
  { u"Scsi",                    ScsiFromText,          0 },
  { u"Fibre",                   FibreFromText,         0 },
  { u"FibreEx",                 FibreExFromText,       0 },
  { u"I1394",                   F1394FromText,         0 },
  { u"USB",                     UsbFromText,           0 },
  { u"I2O",                     I2oFromText,           0 },
  { u"Infiniband",              InfinibandFromText,    0 },
  { u"VenMsg",                  VendorFromText,        VendorOf (MESSAGING_DEVICE_PATH, MSG_VENDOR_DP) },
  { u"VenPcAnsi",               FixedVendorFromText,   0 },
  { u"VenVt100",                FixedVendorFromText,   1 },
  { u"VenVt100Plus",            FixedVendorFromText,   2 },
  { u"VenUtf8",                 FixedVendorFromText,   3 },
  { u"UartFlowCtrl",            UartFlowCtrlFromText,  0 },
  { u"SAS",                     SasFromText,           0 },
  { u"SasEx",                   SasExFromText,         0 },
  { u"NVMe",                    NvmeFromText,          0 },
  { u"UFS",                     UfsFromText,           0 },
  { u"SD",                      SlotFromText,          MSG_SD_DP },
  { u"eMMC",                    SlotFromText,          MSG_EMMC_DP },
  { u"DebugPort",               FixedVendorFromText,   4 },
  { u"MAC",                     MacFromText,           0 },
  { u"IPv4",                    Ipv4FromText,          0 },
  { u"IPv6",                    Ipv6FromText,          0 },
  { u"Uart",                    UartFromText,          0 },
  { u"UsbClass",                UsbClassFromText,      kUsbClassGiven },
  { u"UsbAudio",                UsbClassFromText,      1 },
  { u"UsbCDCControl",           UsbClassFromText,      2 },
  { u"UsbHID",                  UsbClassFromText,      3 },
  { u"UsbImage",                UsbClassFromText,      6 },
  { u"UsbPrinter",              UsbClassFromText,      7 },
  { u"UsbMassStorage",          UsbClassFromText,      8 },
  { u"UsbHub",                  UsbClassFromText,      9 },
  { u"UsbCDCData",              UsbClassFromText,      10 },
  { u"UsbSmartCard",            UsbClassFromText,      11 },
  { u"UsbVideo",                UsbClassFromText,      14 },
  { u"UsbDiagnostic",           UsbClassFromText,      220 },
  { u"UsbWireless",             UsbClassFromText,      224 },
  { u"UsbDeviceFirmwareUpdate", UsbClassFromText,      UsbFixed (254, 1) },
  { u"UsbIrdaBridge",           UsbClassFromText,      UsbFixed (254, 2) },
  { u"UsbTestAndMeasurement",   UsbClassFromText,      UsbFixed (254, 3) },
  { u"UsbWwid",                 UsbWwidFromText,       0 },
  { u"Unit",                    SlotFromText,          MSG_DEVICE_LOGICAL_UNIT_DP },
  { u"iSCSI",                   IscsiFromText,         0 },
  { u"Vlan",                    VlanFromText,          0 },
  { u"Dns",                     DnsFromText,           0 },
  { u"Uri",                     UriFromText,           0 },
  { u"Bluetooth",               BluetoothFromText,     0 },
  { u"Wi-Fi",                   WifiFromText,          0 },
  { u"BluetoothLE",             BluetoothLeFromText,   0 },
  { u"MediaPath",               TypedPathFromText,     MEDIA_DEVICE_PATH },
  { u"HD",                      HardDriveFromText,     0 },
  { u"CDROM",                   CdromFromText,         0 },
  { u"VenMedia",                VendorFromText,        VendorOf (MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP) },
  { u"Media",                   MediaGuidFromText,     MEDIA_PROTOCOL_DP },
  { u"Fv",                      MediaGuidFromText,     MEDIA_PIWG_FW_VOL_DP },
  { u"FvFile",                  MediaGuidFromText,     MEDIA_PIWG_FW_FILE_DP },
  { u"Offset",                  OffsetFromText,        0 },
  { u"RamDisk",                 RamDiskFromText,       0 },
  { u"VirtualDisk",             RamDiskFromText,       1 },
  { u"VirtualCD",               RamDiskFromText,       2 },
  { u"PersistentVirtualDisk",   RamDiskFromText,       3 },
  { u"PersistentVirtualCD",     RamDiskFromText,       4 },
  { u"BbsPath",                 TypedPathFromText,     BBS_DEVICE_PATH },
  { u"BBS",                     BbsFromText,           0 },
  { u"Sata",                    SataFromText,          0 },
  { NULL,                       NULL,                  0 },
};

// A row added to or taken from the table has to change this count as well, or the build stops.
static_assert (ARRAY_SIZE (DevicePathFromTextTable) == 87, "86 keywords and the closing row");

// One node from its text (a private, writable copy): the first row whose keyword, '(' and a
// later ')' match; else a file-path node holding the text. NULL when the parser builds nothing
// or Parse->Failed is set.
EFI_DEVICE_PATH_PROTOCOL *
NodeFromText (DevicePathParse *Parse, CHAR16 *NodeText)
{
  for (const DevicePathFromTextRow &Row : DevicePathFromTextTable) {
    if (Row.Keyword == NULL) {
      break;
    }
    UINTN KeywordLength = StrLen (Row.Keyword);
    // Once the first KeywordLength characters match, the text is at least that long, so reading
    // the character after them stays within it.
    if (StrnCmp (NodeText, Row.Keyword, KeywordLength) != 0 || NodeText[KeywordLength] != u'(') {
      continue;
    }
    CHAR16 *Params = NodeText + KeywordLength + 1;
    CHAR16 *Close  = Params;
    // The parameters end at the first ')', even inside quotes or an inner pair of parentheses;
    // whatever follows it in the node text is ignored.
    while (*Close != 0 && *Close != u')') {
      Close++;
    }
    // Without a ')' the text is no keyword node after all and ends up as a file path.
    if (*Close == 0) {
      continue;
    }
    *Close = 0;
    // The parser's result is final: when it returns NULL, the text is not tried again as a file
    // path.
    return Row.Parser (Parse, Params, Row.Argument);
  }
  UINTN Length = StrLen (NodeText);
  // The 1 taken off is the room for the closing NUL. Comparing in characters keeps the doubling
  // below from overflowing.
  if (Length > (kMaxDevicePathNodeLength - SIZE_OF_FILEPATH_DEVICE_PATH) / sizeof (CHAR16) - 1) {
    Parse->Failed = TRUE;
    return NULL;
  }
  // The path after the header, with its NUL.
  EFI_DEVICE_PATH_PROTOCOL *Node = NewNodeOf<EFI_DEVICE_PATH_PROTOCOL> (Parse, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP,
                                                                         2 * Length + 2);
  if (Node != NULL) {
    CopyMem (Tail (Node), NodeText, 2 * Length + 2);
  }
  return AsNode (Node);
}

// The path under construction: nodes without the end node, in a buffer that grows by doubling
// (appending node by node to a new copy each time would be quadratic in the text's length).
struct PathBuilder {
  // Pool memory owned by the builder, NULL until the first append; DevicePathFromText either
  // returns it or frees it.
  UINT8  *Bytes;
  // Bytes in use, which is also where the next node goes; Size + END_DEVICE_PATH_LENGTH never
  // exceeds Capacity after an append.
  UINTN   Size;
  UINTN   Capacity;
};

BOOLEAN
BuilderAppend (PathBuilder *Builder, const VOID *Node, UINTN Length)
{
  // Room for an end node is always counted in. A first node of 12 bytes needs 16 and gets a buffer
  // of 16; an 8-byte node after it needs 24 and the buffer doubles to 32.
  UINTN Needed = Builder->Size + Length + END_DEVICE_PATH_LENGTH;
  if (Needed > Builder->Capacity) {
    UINTN  NewCapacity = MAX (Needed, 2 * Builder->Capacity);
    UINT8 *NewBytes    = static_cast<UINT8 *> (ReallocatePool (Builder->Size, NewCapacity, Builder->Bytes));
    // The builder is changed only after the new buffer exists, so on failure Bytes still names the
    // old one and the caller can free it.
    if (NewBytes == NULL) {
      return FALSE;
    }
    Builder->Bytes    = NewBytes;
    Builder->Capacity = NewCapacity;
  }
  CopyMem (Builder->Bytes + Builder->Size, Node, Length);
  Builder->Size += Length;
  return TRUE;
}

// A node would leave the path invalid: an end-of-entire-path node in the middle, or a file-path
// node without its closing NUL. Such a node adds nothing.
BOOLEAN
NodeKeepsPathValid (const EFI_DEVICE_PATH_PROTOCOL *Node)
{
  // "Path(0x7F,0xFF)" builds such a node through the generic parser; inside a path it would hide
  // every node after it.
  if (IsDevicePathEnd (Node)) {
    return FALSE;
  }
  UINTN        Length = DevicePathNodeLength (Node);
  const UINT8 *Bytes  = reinterpret_cast<const UINT8 *> (Node);
  // "MediaPath(4,4142)" makes a file-path node of the bytes 0x41 0x42, which fails here. Without
  // any data the two bytes looked at are the node's length field, 4 and 0, which fails too.
  if (DevicePathType (Node) == MEDIA_DEVICE_PATH && DevicePathSubType (Node) == MEDIA_FILEPATH_DP) {
    return Bytes[Length - 1] == 0 && Bytes[Length - 2] == 0;
  }
  return TRUE;
}

}  // namespace

EFI_DEVICE_PATH_PROTOCOL *
DevicePathFromText (const CHAR16 *TextDevicePath)
{
  // Text beyond the string length limit is refused like any node that cannot be built.
  if (TextDevicePath == NULL || TextDevicePath[0] == 0 ||
      StrnLenS (TextDevicePath, kMaxStringLength + 1) > kMaxStringLength) {
    return NULL;
  }
  // The parsers write NULs into the text to cut it up, so they work on a copy and the caller's
  // string stays as it was.
  CHAR16 *Text = DevicePathStrDuplicate (TextDevicePath);
  if (Text == NULL) {
    return NULL;
  }
  PathBuilder     Builder = {};
  DevicePathParse Parse   = {};
  BOOLEAN         Failed  = FALSE;
  CHAR16         *Cursor  = Text;
  for (;;) {
    // Separators before a node add nothing, so "/a//b" gives two nodes. A comma skipped here does
    // not end an instance; only one found directly after a node's text does.
    while (*Cursor == u'/' || *Cursor == u',' || *Cursor == u'(' || *Cursor == u')') {
      Cursor++;
    }
    if (*Cursor == 0) {
      break;
    }
    // The node text ends at the first '/' or ',' outside parentheses.
    CHAR16 *NodeText = Cursor;
    // Depth keeps commas and slashes between parentheses within the node, as in "Pci(1,0)". A ')'
    // without its '(' makes it negative, and it counts as unbalanced below unless a later '('
    // evens it out.
    INTN    Depth    = 0;
    for (; *Cursor != 0; Cursor++) {
      if (*Cursor == u'(') {
        Depth++;
      } else if (*Cursor == u')') {
        Depth--;
      } else if (Depth == 0 && (*Cursor == u'/' || *Cursor == u',')) {
        break;
      }
    }
    // This is not a failure: the path is still closed below, so "Pci(1,0)/Pci(2" gives a path with
    // the first node alone.
    if (Depth != 0) {
      // Unbalanced parentheses: keep what was built.
      break;
    }
    // The separator has to be remembered now, because it is overwritten with the NUL that ends the
    // node text.
    BOOLEAN EndsInstance = (*Cursor == u',');
    if (*Cursor != 0) {
      *Cursor++ = 0;
    }
    EFI_DEVICE_PATH_PROTOCOL *Node = NodeFromText (&Parse, NodeText);
    // Failed is tested rather than Node, since NULL alone can also mean a node that adds nothing.
    if (Parse.Failed) {
      Failed = TRUE;
      break;
    }
    if (Node != NULL) {
      // A node that would spoil the path counts as added without being copied; only an append that
      // gets no memory ends the conversion.
      BOOLEAN Added = !NodeKeepsPathValid (Node) || BuilderAppend (&Builder, Node, DevicePathNodeLength (Node));
      // The builder has copied the bytes, so the node is released on both ways out.
      FreePool (Node);
      if (!Added) {
        Failed = TRUE;
        break;
      }
    }
    // The instance end follows the node before the comma, even if that node was left out or the
    // comma is the last character.
    if (EndsInstance) {
      const EFI_DEVICE_PATH_PROTOCOL EndInstance = {
        END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, { END_DEVICE_PATH_LENGTH, 0 }
      };
      if (!BuilderAppend (&Builder, &EndInstance, sizeof (EndInstance))) {
        Failed = TRUE;
        break;
      }
    }
  }
  FreePool (Text);
  // The end node goes in last and makes the bytes a complete path; a text of separators only, such
  // as "/", gives a path of just this node.
  if (!Failed && !BuilderAppend (&Builder, &gEndEntireDevicePath, sizeof (gEndEntireDevicePath))) {
    Failed = TRUE;
  }
  // A failure discards the nodes already built; a partial path is returned only for unbalanced
  // parentheses.
  if (Failed) {
    FreePool (Builder.Bytes);
    return NULL;
  }
  // The buffer now belongs to the caller, who has to free it as pool memory; it may be larger than
  // the path.
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *> (Builder.Bytes);
}

EFI_DEVICE_PATH_PROTOCOL *
DevicePathNodeFromText (const CHAR16 *TextDeviceNode)
{
  if (TextDeviceNode == NULL || TextDeviceNode[0] == 0 ||
      StrnLenS (TextDeviceNode, kMaxStringLength + 1) > kMaxStringLength) {
    return NULL;
  }
  CHAR16 *Text = DevicePathStrDuplicate (TextDeviceNode);
  if (Text == NULL) {
    return NULL;
  }
  DevicePathParse           Parse = {};
  // The text is taken as one node and not split: "a/b" becomes a single file-path node with the
  // slash in it, where DevicePathFromText would make two.
  EFI_DEVICE_PATH_PROTOCOL *Node  = NodeFromText (&Parse, Text);
  // The node holds its own copy of what it needs from the text, so the text can go before the
  // result is looked at.
  FreePool (Text);
  if (Parse.Failed) {
    FreePool (Node);
    return NULL;
  }
  // No end node is added, and NULL is possible here without a failure, as for "Dns()". A node
  // belongs to the caller.
  return Node;
}
