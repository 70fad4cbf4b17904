// Runtime test application: runs the commands of its command line in order and prints one line
// for each.
//   set:NAME=TEXT   SetVariable (NV|BS|RT, the text's bytes)   "set NAME <status>"
//   get:NAME        GetVariable                                "NAME=TEXT" or "NAME <status>"
//   boots           adds one to the variable Boots (UINT32)    "boot N"
//   reset-until:N   a cold reset while Boots is below N, else a shutdown
//   loop            writes A, then B, each holding the same count, forever
//   year:N          SetTime to N-06-15 12:00:00                "year <status>"
//   time            GetTime                                    "time YYYY"
// Variables live under the vendor GUID below.
#include <Protocol/LoadedImage.h>
#include <platform/tests/images/TestImagePrint.h>
#include <support/PrintLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/UefiBootServicesTableLib.h>

// Splits the image's load options into words and hands those after the file name to Run, which
// matches each against a fixed list of commands and calls the runtime services. No state is kept
// in memory between commands: what one leaves for a later one, or for the next boot, is in
// variables. Counting boots works across resets this way: boots raises the stored number, and
// reset-until, placed after it, reads the number back to choose between another round and a
// shutdown. A command that fails does not stop those after it.
const CHAR8 *const gEfiCallerBaseName = "VariableApp";

namespace {

EFI_GUID mVendor = { 0x7E1B5C3A, 0x2D4F, 0x4E6A, { 0x9B, 0x8C, 0x1D, 0x2E, 0x3F, 0x40, 0x51, 0x62 } };

// Non-volatile, so that Boots is still there after the cold reset of reset-until. UEFI refuses to
// rewrite an existing variable with other attributes, so the writers here share this one set.
constexpr UINT32 kAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// On a match Rest points into Text, with no copy: get:Boots gives Boots. On a mismatch Rest is
// left as it was.
BOOLEAN
StartsWith (const CHAR16 *Text, const CHAR16 *Prefix, const CHAR16 **Rest)
{
  UINTN Length = StrLen (Prefix);
  if (StrnCmp (Text, Prefix, Length) != 0) {
    return FALSE;
  }
  *Rest = Text + Length;
  return TRUE;
}

UINT32
ReadBoots ()
{
  UINT32 Boots = 0;
  UINTN  Size  = sizeof Boots;
  // An error, such as a variable not yet written, counts as zero, so the first boots command
  // prints boot 1.
  if (EFI_ERROR (gRT->GetVariable ((CHAR16 *)u"Boots", &mVendor, NULL, &Size, &Boots))) {
    return 0;
  }
  return Boots;
}

VOID
SetText (const CHAR16 *Name, const CHAR16 *Text, UINTN Length)
{
  CHAR8 Bytes[128];
  UINTN Size = 0;
  // Narrows each UTF-16 unit to one byte and stops after 128, dropping the rest.
  for (; Size < Length && Size < sizeof Bytes; Size++) {
    Bytes[Size] = (CHAR8)Text[Size];
  }
  EFI_STATUS Status = gRT->SetVariable ((CHAR16 *)Name, &mVendor, kAttributes, Size, Bytes);
  TestPrint (u"set %s 0x%s\r\n", Name, TestLowerHex (Status).Text);
}

VOID
Run (const CHAR16 *Command)
{
  const CHAR16 *Rest = NULL;
  if (StartsWith (Command, u"set:", &Rest)) {
    CHAR16 Name[64];
    UINTN  Length = 0;
    while (Rest[Length] != 0 && Rest[Length] != u'=' && Length < 63) {
      Name[Length] = Rest[Length];
      Length++;
    }
    Name[Length] = 0;
    // Only the first = splits, so set:X=a=b stores a=b in X. With nothing after the name the size
    // is zero, and in UEFI such a write deletes the variable.
    const CHAR16 *Value = Rest[Length] == u'=' ? Rest + Length + 1 : Rest + Length;
    SetText (Name, Value, StrLen (Value));
  } else if (StartsWith (Command, u"get:", &Rest)) {
    CHAR8      Bytes[128];
    // One less than the buffer, so that the terminator at Text[Size] lands at index 127 at most.
    UINTN      Size   = sizeof Bytes - 1;
    EFI_STATUS Status = gRT->GetVariable ((CHAR16 *)Rest, &mVendor, NULL, &Size, Bytes);
    if (EFI_ERROR (Status)) {
      TestPrint (u"%s 0x%s\r\n", Rest, TestLowerHex (Status).Text);
    } else {
      CHAR16 Text[128];
      for (UINTN Index = 0; Index < Size; Index++) {
        // The step through UINT8 prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
        Text[Index] = (CHAR16)(UINT8)Bytes[Index];
      }
      Text[Size] = 0;
      TestPrint (u"%s=%s\r\n", Rest, Text);
    }
  } else if (StrCmp (Command, u"boots") == 0) {
    UINT32 Boots = ReadBoots () + 1;
    gRT->SetVariable ((CHAR16 *)u"Boots", &mVendor, kAttributes, sizeof Boots, &Boots);
    TestPrint (u"boot %u\r\n", Boots);
  } else if (StartsWith (Command, u"reset-until:", &Rest)) {
    UINT32 Until = (UINT32)StrDecimalToUintn (Rest);
    // With boots run before it, reset-until:3 resets at counts 1 and 2 and shuts down at 3.
    // ResetSystem does not return, which keeps the shutdown below from following the reset.
    if (ReadBoots () < Until) {
      gRT->ResetSystem (EfiResetCold, EFI_SUCCESS, sizeof (u"again"), (VOID *)u"again");
    }
    gRT->ResetSystem (EfiResetShutdown, EFI_SUCCESS, 0, NULL);
  } else if (StrCmp (Command, u"loop") == 0) {
    TestPrint (u"looping\r\n");
    for (UINT64 Count = 1;; Count++) {
      CHAR8 Bytes[24];
      UINTN Length = AsciiFormatPrint (Bytes, sizeof Bytes, "%lu", Count);
      // A goes first, so while the writes succeed, a run cut off between them leaves A one ahead
      // of B and never behind.
      gRT->SetVariable ((CHAR16 *)u"A", &mVendor, kAttributes, Length, Bytes);
      gRT->SetVariable ((CHAR16 *)u"B", &mVendor, kAttributes, Length, Bytes);
    }
  } else if (StartsWith (Command, u"year:", &Rest)) {
    EFI_TIME Time = {};
    Time.Year     = (UINT16)StrDecimalToUintn (Rest);
    Time.Month    = 6;
    Time.Day      = 15;
    Time.Hour     = 12;
    Time.TimeZone = 60;
    TestPrint (u"year 0x%s\r\n", TestLowerHex (gRT->SetTime (&Time)).Text);
  } else if (StrCmp (Command, u"time") == 0) {
    EFI_TIME Time = {};
    EFI_STATUS Status = gRT->GetTime (&Time, NULL);
    if (EFI_ERROR (Status)) {
      TestPrint (u"time 0x%s\r\n", TestLowerHex (Status).Text);
    } else {
      // The zone is signed minutes shown as unsigned: -60 prints as 65476, and UEFI's unspecified
      // zone, 0x07FF, as 2047.
      TestPrint (u"time %u zone %u\r\n", Time.Year, (UINT16)Time.TimeZone);
    }
  } else {
    TestPrint (u"unknown command %s\r\n", Command);
  }
}

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = NULL;
  EFI_STATUS Status = gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded);
  if (EFI_ERROR (Status) || Loaded->LoadOptions == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // The options: the image's file name, then each argument, separated by one blank.
  CHAR16 Line[512];
  UINTN  Length = Loaded->LoadOptionsSize / sizeof (CHAR16);
  // At most 511 units pass, which leaves room for the terminator at Line[Length].
  if (Length >= ARRAY_SIZE (Line)) {
    return EFI_BUFFER_TOO_SMALL;
  }
  CopyMem (Line, Loaded->LoadOptions, Length * sizeof (CHAR16));
  Line[Length] = 0;
  CHAR16 *Word = Line;
  BOOLEAN First = TRUE;
  for (UINTN Index = 0; Index <= Length; Index++) {
    if (Line[Index] == u' ' || Line[Index] == 0) {
      // Must be read before the next line overwrites the character, or each word would look like
      // the last one.
      BOOLEAN End = Line[Index] == 0;
      Line[Index] = 0;
      // The first word is the file name. An empty word comes from two blanks in a row or a blank
      // at the end.
      if (!First && *Word != 0) {
        Run (Word);
      }
      First = FALSE;
      Word  = Line + Index + 1;
      if (End) {
        break;
      }
    }
  }
  return EFI_SUCCESS;
}
