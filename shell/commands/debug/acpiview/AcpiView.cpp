// acpiview: the command handler, the field-table walker, the report decision, the raw dump,
// the checksum check and the table-to-file writer.
#include "shell/commands/debug/acpiview/AcpiView.h"

#include <shell/commands/strings/ShellCommandStrings.h>
#include <shell/lib/ShellLib.h>
#include <support/PrintLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

// State of one run, shared by the walker, the report decision and the parsers.
// ShellCommandRunAcpiView resets it at the start, keeping only the highlight setting.
AcpiViewState mAcpiView;

namespace {

constexpr const CHAR16 *kCommandName = u"acpiview";

constexpr ShellOptionItem mOptions[] = {
  { u"/?", ShellOptionFlag }, { u"-c", ShellOptionFlag }, { u"-d", ShellOptionFlag }, { u"-h", ShellOptionValue },
  { u"-l", ShellOptionFlag }, { u"-s", ShellOptionValue }, { u"-v", ShellOptionFlag }, { NULL, ShellOptionFlag },
};

constexpr EFI_GUID kAcpi20TableGuid = { 0x8868E871, 0xE4F1, 0x11D3, { 0xBC, 0x22, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81 } };

// Foreground colours of a console text attribute. They must stay within the low four bits, because
// AcpiHighlight combines them with the background bits already set.
constexpr UINTN kYellow    = 0x0E;
constexpr UINTN kLightBlue = 0x09;
constexpr UINTN kCyan      = 0x03;
constexpr UINTN kGreen     = 0x02;
constexpr UINTN kRed       = 0x04;

// The longest dump file name: ".\" + name + 4 digits + ".bin" inside 256 bytes.
constexpr UINTN kFileNameSize = 256;

// Once set it stays set for the run, so one failed file decides the result even if later tables
// are written.
BOOLEAN mDumpFailed;   // a -d file could not be written this run

// These slots are shared by every dispatch and every header print, and a parser can dispatch
// further tables. Their values must be copied to locals before anything else is called.
UINT8 *mHeaderSignature;
UINT8 *mHeaderLength;
UINT8 *mHeaderRevision;

constexpr AcpiFieldParser mHeaderParser[] = {
  ACPI_STANDARD_HEADER (&mHeaderSignature, &mHeaderLength, &mHeaderRevision, NULL),
};

// Rows of the 12-byte register description embedded in other tables; offsets count from the start
// of that description.
constexpr AcpiFieldParser mGasParser[] = {
  { u"Address Space ID", 1, 0, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Register Bit Width", 1, 1, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Register Bit Offset", 1, 2, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Address Size", 1, 3, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Address", 8, 4, u"0x%lx", NULL, NULL, NULL, NULL },
};

EFI_HII_HANDLE
HiiHandle ()
{
  return ShellCommandGroupHiiHandle[ShellGroupAcpiView];
}

BOOLEAN
IsSignatureCharacter (CHAR16 Character)
{
  return (Character >= u'A' && Character <= u'Z') || (Character >= u'a' && Character <= u'z') ||
         (Character >= u'0' && Character <= u'9') || Character == u'_';
}

// Prints the value of a 1, 2, 4 or 8 byte field with Format; FALSE for any other width.
BOOLEAN
PrintValue (const CHAR16 *Format, const UINT8 *Ptr, UINT32 Length)
{
  // The format has to match the width: up to 4 bytes travel as a UINT32, while 8 bytes travel as a
  // UINT64 and need the l modifier, as in 0x%lx. Fields of 3 or 12 bytes need a print function in
  // their row.
  switch (Length) {
    case 1:
      EfiLibPrintArgs (Format, PrintArguments ((UINT32)Ptr[0]));
      return TRUE;
    case 2:
      EfiLibPrintArgs (Format, PrintArguments ((UINT32)ReadUnaligned16 ((const UINT16 *)Ptr)));
      return TRUE;
    case 4:
      EfiLibPrintArgs (Format, PrintArguments (ReadUnaligned32 ((const UINT32 *)Ptr)));
      return TRUE;
    case 8:
      EfiLibPrintArgs (Format, PrintArguments (ReadUnaligned64 ((const UINT64 *)Ptr)));
      return TRUE;
    default:
      return FALSE;
  }
}

// Count may be at most 8, the size of C. All eight characters are passed whatever Count is, and
// the format consumes as many as it names.
VOID
PrintChars (const CHAR16 *Format, const CHAR16 *DefaultFormat, const UINT8 *Ptr, UINTN Count)
{
  CHAR16 C[8] = {};
  for (UINTN Index = 0; Index < Count; Index++) {
    C[Index] = Ptr[Index];
  }
  EfiLibPrintArgs (Format != NULL ? Format : DefaultFormat,
                   PrintArguments (C[0], C[1], C[2], C[3], C[4], C[5], C[6], C[7]));
}

VOID
PrintStatistics ()
{
  EfiLibPrint (u"\nTable Statistics:\n");
  CHAR16 Line[40];
  UnicodeFormatPrint (Line, sizeof (Line), u"\t%d Error(s)\n", mAcpiView.Errors);
  if (mAcpiView.Errors != 0) {
    AcpiHighlight (kRed, Line);
  } else {
    EfiLibPrint (u"%s", static_cast<const CHAR16 *> (Line));
  }
  UnicodeFormatPrint (Line, sizeof (Line), u"\t%d Warning(s)\n", mAcpiView.Warnings);
  if (mAcpiView.Warnings != 0) {
    AcpiHighlight (kRed, Line);
  } else {
    EfiLibPrint (u"%s", static_cast<const CHAR16 *> (Line));
  }
}

// The option rules; SHELL_SUCCESS to walk the tables, else the result of the run.
SHELL_STATUS
ParseOptions (BOOLEAN *Walk)
{
  *Walk                        = FALSE;
  ShellOptionPackage *Package  = NULL;
  CHAR16             *Problem  = NULL;
  EFI_STATUS          Status   = ShellLibParseCommandLine (mOptions, &Package, &Problem, TRUE);
  if (EFI_ERROR (Status)) {
    if (Status == EFI_VOLUME_CORRUPTED && Problem != NULL) {
      ShellLibPrintHii (-1, -1, NULL, STR_ACPIVIEW_UNKNOWN_FLAG, HiiHandle (), kCommandName,
                        static_cast<const CHAR16 *> (Problem));
      // On failure the problem text belongs to this function, so both branches release it. The
      // option package is not touched, as its guard is set up only after this block.
      FreePool (Problem);
    } else {
      if (Problem != NULL) {
        FreePool (Problem);
      }
      EfiLibPrint (u"acpiview: Error processing input parameter(s)\n");
    }
    return SHELL_INVALID_PARAMETER;
  }
  // From here on every return releases the package, so anything needed after parsing has to be
  // copied out of it.
  SCOPE_GUARD FreePackage ([Package] { ShellLibFreeOptionPackage (Package); });

  if (ShellLibGetPositionalCount (Package) > 1) {
    ShellLibPrintHii (-1, -1, NULL, STR_ACPIVIEW_TOO_MANY, HiiHandle (), kCommandName);
    return SHELL_INVALID_PARAMETER;
  }
  if (ShellLibGetOptionFlag (Package, u"-?")) {
    ShellLibPrintHii (-1, -1, NULL, STR_ACPIVIEW_HELP, HiiHandle ());
    return SHELL_SUCCESS;
  }
  BOOLEAN       Select    = ShellLibGetOptionFlag (Package, u"-s");
  const CHAR16 *Selected  = ShellLibGetOptionValue (Package, u"-s");
  BOOLEAN       HasHigh   = ShellLibGetOptionFlag (Package, u"-h");
  const CHAR16 *Highlight = ShellLibGetOptionValue (Package, u"-h");
  if (Select && Selected == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_ACPIVIEW_MISSING_VALUE, HiiHandle (), kCommandName, u"-s");
    return SHELL_INVALID_PARAMETER;
  }
  if (Select && ShellLibGetOptionFlag (Package, u"-l")) {
    ShellLibPrintHii (-1, -1, NULL, STR_ACPIVIEW_TOO_MANY, HiiHandle (), kCommandName);
    return SHELL_INVALID_PARAMETER;
  }
  if (HasHigh && Highlight == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_ACPIVIEW_MISSING_VALUE, HiiHandle (), kCommandName, u"-h");
    return SHELL_INVALID_PARAMETER;
  }
  // A dump file is named after the selected table, so -d has no name to work with unless -s is
  // given.
  if (ShellLibGetOptionFlag (Package, u"-d") && !Select) {
    ShellLibPrintHii (-1, -1, NULL, STR_ACPIVIEW_MISSING_OPTION, HiiHandle (), kCommandName, u"-s", u"-d");
    return SHELL_INVALID_PARAMETER;
  }
  if (HasHigh) {
    // The comparison buffer holds 7 characters and the NUL; longer or non-ASCII values are refused.
    CHAR8 Ascii[8] = {};
    UINTN Count    = StrLen (Highlight);
    BOOLEAN Fits   = Count < sizeof (Ascii);
    // Testing Fits before each step keeps an overlong value from being written at all, and stops
    // at the first character outside ASCII. The zero-filled buffer leaves the text terminated.
    for (UINTN Index = 0; Fits && Index < Count; Index++) {
      Fits = Highlight[Index] <= 0x7F;
      Ascii[Index] = (CHAR8)Highlight[Index];
    }
    if (!Fits) {
      EfiLibPrint (u"acpiview: Invalid value for -h - '%s'\n", Highlight);
      return SHELL_INVALID_PARAMETER;
    }
    // The comparison ignores case, so "on" and "On" work like "ON".
    if (AsciiStriCmp (Ascii, "ON") == 0 || AsciiStriCmp (Ascii, "TRUE") == 0) {
      mAcpiView.Highlight = TRUE;
    } else if (AsciiStriCmp (Ascii, "OFF") == 0 || AsciiStriCmp (Ascii, "FALSE") == 0) {
      mAcpiView.Highlight = FALSE;
    }
  }
  if (ShellLibGetOptionFlag (Package, u"-l")) {
    mAcpiView.ReportMode = AcpiShowList;
  } else if (Select) {
    // The name becomes part of a file name: only signature characters are taken.
    for (UINTN Index = 0; Selected[Index] != 0; Index++) {
      // The 65th character is refused. With 64 characters the file name takes 2 + 64 + 4 + 4
      // characters plus the NUL, 75 of the 128 that the name buffers hold.
      if (!IsSignatureCharacter (Selected[Index]) || Index >= 64) {
        EfiLibPrint (u"acpiview: Invalid table signature - '%s'\n", Selected);
        return SHELL_INVALID_PARAMETER;
      }
    }
    // The run needs the name after the package has been freed, so it gets its own copy; the guard
    // in ShellCommandRunAcpiView releases it.
    mAcpiView.SelectedName = (const CHAR16 *)AllocateCopyPool ((StrLen (Selected) + 1) * sizeof (CHAR16), Selected);
    if (mAcpiView.SelectedName == NULL) {
      return SHELL_OUT_OF_RESOURCES;
    }
    // Takes at most four characters in capitals; a shorter name leaves zero bytes, which match
    // only a signature with zeros in the same places. Packing them in memory order gives the same
    // layout as the signature read from a table.
    UINT8 Signature[4] = {};
    for (UINTN Index = 0; Index < 4 && Selected[Index] != 0; Index++) {
      Signature[Index] = (UINT8)CharToUpper (Selected[Index]);
    }
    mAcpiView.SelectedSignature = ReadUnaligned32 ((const UINT32 *)Signature);
    mAcpiView.ReportMode        = AcpiShowSelected;
    if (ShellLibGetOptionFlag (Package, u"-d")) {
      mAcpiView.ReportMode = AcpiShowDump;
      CHAR16 Name[kFileNameSize / sizeof (CHAR16)];
      // A trial file is created and deleted again before any table is walked, so a medium that
      // cannot be written ends the run here and not halfway through the dump.
      UnicodeFormatPrint (Name, sizeof (Name), u".\\%s%04d.tmp", mAcpiView.SelectedName, mAcpiView.DumpFiles);
      SHELL_FILE_HANDLE File = NULL;
      if (EFI_ERROR (ShellLibOpenFileByName (Name, &File, EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0))) {
        ShellLibPrintHii (-1, -1, NULL, STR_ACPIVIEW_READONLY_MEDIA, HiiHandle (), kCommandName);
        return SHELL_INVALID_PARAMETER;
      }
      ShellLibDeleteFile (&File);
    }
  }
  *Walk = TRUE;
  return SHELL_SUCCESS;
}

}  // namespace

// ---- Walker -------------------------------------------------------------------------------------

VOID
AcpiCountError ()
{
  mAcpiView.Errors++;
}

namespace {

// Text as it stands ("%s"), each line feed without its carriage return given one, as the format
// engine does for the line ends of a format.
VOID
PrintLines (const CHAR16 *Text)
{
  CHAR16 Piece[128];
  UINTN  Used     = 0;
  CHAR16 Previous = 0;
  for (; *Text != 0; Text++) {
    // Each step can add a carriage return and a character, and the NUL must still fit, so the
    // piece is flushed when fewer than three places are left.
    if (Used + 3 > ARRAY_SIZE (Piece)) {
      Piece[Used] = 0;
      EfiLibPrint (u"%s", static_cast<const CHAR16 *> (Piece));
      Used = 0;
    }
    // Text built with the format functions already has its carriage returns, while plain literals
    // do not. Previous survives a flush, so a pair split across two pieces is not given a second
    // one.
    if (*Text == u'\n' && Previous != u'\r') {
      Piece[Used++] = u'\r';
    }
    Piece[Used++] = *Text;
    Previous      = *Text;
  }
  Piece[Used] = 0;
  if (Used != 0) {
    EfiLibPrint (u"%s", static_cast<const CHAR16 *> (Piece));
  }
}

}  // namespace

// Prints the text in a colour and puts the earlier attribute back. Without a usable console, or
// with highlighting off, the same text is printed plain.
VOID
AcpiHighlight (UINTN Colour, const CHAR16 *Text)
{
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST != NULL ? gST->ConOut : NULL;
  if (!mAcpiView.Highlight || Out == NULL || Out->Mode == NULL) {
    PrintLines (Text);
    return;
  }
  UINTN Previous = (UINTN)Out->Mode->Attribute;
  // The mask 0x70 keeps the current background and replaces just the foreground: attribute 0x17
  // with kRed becomes 0x14.
  Out->SetAttribute (Out, (Previous & 0x70) | Colour);
  PrintLines (Text);
  Out->SetAttribute (Out, Previous);
}

// The AcpiSlot helpers read a field after a walk. NULL, meaning that the walk never reached the
// row, reads as 0, so a caller that must tell absent from zero has to test the slot itself.
UINT32
AcpiSlot8 (UINT8 *Slot)
{
  return Slot != NULL ? Slot[0] : 0;
}

UINT32
AcpiSlot16 (UINT8 *Slot)
{
  return Slot != NULL ? ReadUnaligned16 ((const UINT16 *)Slot) : 0;
}

UINT32
AcpiSlot32 (UINT8 *Slot)
{
  return Slot != NULL ? ReadUnaligned32 ((const UINT32 *)Slot) : 0;
}

UINT64
AcpiSlot64 (UINT8 *Slot)
{
  return Slot != NULL ? ReadUnaligned64 ((const UINT64 *)Slot) : 0;
}

VOID
AcpiFieldLabel (UINT32 Indent, const CHAR16 *Name)
{
  // The name is padded so that the colon lines up at column 36 at any depth: at column 4 it gets
  // 32 places. From column 36 on the padding is 0, which avoids a wrapped subtraction.
  UINT32 Column = mAcpiView.Indent + Indent;
  EfiLibPrint (u"%*a%-*s : ", (UINTN)Column, "", (UINTN)(Column < 36 ? 36 - Column : 0),
               Name != NULL ? Name : u"");
}

// Core of every parser: steps through the rows, prints and validates them when traced, fills their
// slots and returns the number of bytes covered. Callers use that number to find what follows the
// fixed part, so it stops at the first row that does not fit and never exceeds Length.
UINT32
AcpiParseFields (BOOLEAN Trace, UINT32 Indent, const CHAR8 *AsciiName, UINT8 *Ptr, UINT32 Length,
                 const AcpiFieldParser *Parser, UINT32 ParserItems)
{
  // A slot reflects this walk only: rows the walk does not reach read as absent.
  for (UINT32 Index = 0; Index < ParserItems; Index++) {
    if (Parser[Index].Item != NULL) {
      *Parser[Index].Item = NULL;
    }
  }
  // Added to the shared indent and not assigned, because a print function can start a nested walk
  // from inside this one. The matching subtraction before the only return keeps the two balanced.
  mAcpiView.Indent += Indent;
  if (Trace && AsciiName != NULL) {
    CHAR16 Heading[80];
    UINT32 Column = mAcpiView.Indent;
    UnicodeFormatPrint (Heading, sizeof (Heading), u"%*a%-*a :\n", (UINTN)Column, "",
                        (UINTN)(Column < 36 ? 36 - Column : 0), AsciiName);
    AcpiHighlight (kYellow, Heading);
  }
  UINT32 Offset = 0;
  // Offset grows only by rows that fit, so it never passes Length and the unsigned difference
  // cannot wrap. A shorter row further down is not tried once one has failed to fit.
  for (UINT32 Index = 0; Index < ParserItems && Parser[Index].Length <= Length - Offset; Index++) {
    const AcpiFieldParser &Row = Parser[Index];
    // A mismatch means that the row table is inconsistent, not the firmware data. It is counted
    // even without trace, and the walk goes on at the running position, not at the row's stated
    // offset.
    if (Offset != Row.Offset) {
      AcpiCountError ();
      EfiLibPrint (u"\nERROR: %a: Offset Mismatch for %s\nCurrentOffset = %d FieldOffset = %d\n",
                   AsciiName != NULL ? AsciiName : "", Row.Name != NULL ? Row.Name : u"", Offset, Row.Offset);
    }
    if (Trace) {
      AcpiFieldLabel (2, Row.Name);
      if (Row.Print != NULL) {
        Row.Print (Row.Format, Ptr);
      } else if (Row.Format != NULL) {
        if (!PrintValue (Row.Format, Ptr, Row.Length)) {
          EfiLibPrint (u"\nERROR: %a: CANNOT PARSE THIS FIELD, Field Length = %d\n",
                       AsciiName != NULL ? AsciiName : "", Row.Length);
        }
        // Validation belongs to rows printed with a plain format, and runs right after the value
        // so that its message follows the field it concerns.
        if (Row.Validate != NULL) {
          Row.Validate (Ptr, Row.Context);
        }
      }
      EfiLibPrint (u"\n");
    }
    // Stored with or without trace, which is what lets a silent walk serve as a way to look up
    // fields.
    if (Row.Item != NULL) {
      *Row.Item = Ptr;
    }
    Ptr    += Row.Length;
    Offset += Row.Length;
  }
  mAcpiView.Indent -= Indent;
  return Offset;
}

// Reads 36 bytes regardless of the length in the table. It refills the shared header slots, so a
// caller must have taken its values from them beforehand.
UINT32
AcpiParseStandardHeader (UINT8 *Ptr)
{
  return AcpiParseFields (TRUE, 0, "ACPI Table Header", Ptr, 36, mHeaderParser, RowsOf (mHeaderParser));
}

VOID
AcpiPrintChars8 (const CHAR16 *Format, UINT8 *Ptr)
{
  PrintChars (Format, u"%c%c%c%c%c%c%c%c", Ptr, 8);
}

VOID
AcpiPrintChars6 (const CHAR16 *Format, UINT8 *Ptr)
{
  PrintChars (Format, u"%c%c%c%c%c%c", Ptr, 6);
}

VOID
AcpiPrintChars4 (const CHAR16 *Format, UINT8 *Ptr)
{
  PrintChars (Format, u"%c%c%c%c", Ptr, 4);
}

VOID
AcpiPrintBytes3 (const CHAR16 *Format, UINT8 *Ptr)
{
  EfiLibPrintArgs (Format != NULL ? Format : u"%c%c%c", PrintArguments ((UINT32)Ptr[0], (UINT32)Ptr[1], (UINT32)Ptr[2]));
}

VOID
AcpiPrintUint24 (const CHAR16 *Format, UINT8 *Ptr)
{
  // The lowest byte comes first: bytes 01 02 00 print as 0x201.
  EfiLibPrintArgs (Format != NULL ? Format : u"0x%x",
                   PrintArguments ((UINT32)Ptr[0] | (UINT32)Ptr[1] << 8 | (UINT32)Ptr[2] << 16));
}

// The line feed ends the label line of the enclosing row, so the five sub-fields start on lines of
// their own. The nested walk adds Indent to the outer one: with an outer indent of 0 and 2 here,
// the labels stand at column 4.
VOID
AcpiPrintGasIndented (UINT8 *Ptr, UINT32 Indent)
{
  EfiLibPrint (u"\n");
  AcpiParseFields (TRUE, Indent, NULL, Ptr, 12, mGasParser, RowsOf (mGasParser));
}

VOID
AcpiPrintGas (const CHAR16 *, UINT8 *Ptr)
{
  AcpiPrintGasIndented (Ptr, 2);
}

VOID
AcpiRawHexDump (UINT8 *Ptr, UINT32 Length)
{
  EfiLibPrint (u"Address  : 0x%p\n", static_cast<const VOID *> (Ptr));
  EfiLibPrint (u"Length   : %d\n", Length);
  // Holds the 16 characters of a row and the NUL.
  CHAR8 Ascii[17] = {};
  UINTN Column    = 0;
  for (UINT32 Index = 0; Index < Length; Index++) {
    // Each new row first closes the one before it with its text column; at index 0 that text is
    // still empty.
    if (Index % 16 == 0) {
      Ascii[Column] = 0;
      EfiLibPrint (u"  %a\n%08X : ", static_cast<const CHAR8 *> (Ascii), Index);
      Column = 0;
    } else if (Index % 8 == 0) {
      EfiLibPrint (u"- ");
    }
    EfiLibPrint (u"%02X ", (UINT32)Ptr[Index]);
    Ascii[Column++] = (Ptr[Index] >= 0x20 && Ptr[Index] <= 0x7E) ? (CHAR8)Ptr[Index] : '.';
  }
  UINT32 Rest = Length % 16;
  if (Rest != 0) {
    // A full row takes 16 * 3 + 2 = 50 columns, the 2 being the dash after eight bytes. Five bytes
    // use 15 and get 48 - 15 + 2 = 35 spaces; nine bytes have the dash already, use 29 and get 21.
    EfiLibPrint (u"%*a", (UINTN)(48 - 3 * Rest + (Rest < 9 ? 2 : 0)), "");
    Ascii[Column] = 0;
    EfiLibPrint (u"  %a", static_cast<const CHAR8 *> (Ascii));
  }
}

// The bytes of a valid table, its checksum byte included, add up to 0 modulo 256; 0xF0 and 0x10,
// for example, sum to 0x100 and leave 0. A failure is counted and reported but does not keep the
// table from being parsed.
BOOLEAN
AcpiChecksumCheck (UINT8 *Ptr, UINT32 Length)
{
  UINT8 Sum = 0;
  for (UINT32 Index = 0; Index < Length; Index++) {
    Sum = (UINT8)(Sum + Ptr[Index]);
  }
  if (Sum == 0) {
    AcpiHighlight (kGreen, u"\n\nTable Checksum : OK\n\n");
    return TRUE;
  }
  AcpiCountError ();
  CHAR16 Line[48];
  UnicodeFormatPrint (Line, sizeof (Line), u"\n\nTable Checksum : FAILED (0x%X)\n\n", (UINT32)Sum);
  AcpiHighlight (kRed, Line);
  return FALSE;
}

BOOLEAN
AcpiWriteTableFile (UINT8 *Ptr, UINT32 Length)
{
  CHAR16 Name[kFileNameSize / sizeof (CHAR16)];
  UnicodeFormatPrint (Name, sizeof (Name), u".\\%s%04d.bin", mAcpiView.SelectedName, mAcpiView.DumpFiles);
  // Advanced before the file is opened, so every attempt uses up a number. Several tables with one
  // signature become SSDT0000.bin, SSDT0001.bin and so on.
  mAcpiView.DumpFiles++;
  SHELL_FILE_HANDLE File = NULL;
  if (EFI_ERROR (ShellLibOpenFileByName (Name, &File, EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0))) {
    ShellLibPrintHii (-1, -1, NULL, STR_ACPIVIEW_READONLY_MEDIA, HiiHandle (), kCommandName);
    return FALSE;
  }
  EfiLibPrint (u"Dumping ACPI table to : %s ... ", static_cast<const CHAR16 *> (Name));
  UINTN Written = Length;
  if (EFI_ERROR (ShellLibWriteFile (File, &Written, Ptr))) {
    EfiLibPrint (u"ERROR: Failed to dump table to binary file.\n");
    Written = 0;
  } else if (Written != Length) {
    EfiLibPrint (u"ERROR: Failed to dump table to binary file.\n");
  } else {
    EfiLibPrint (u"DONE.\n");
  }
  // A file that could not be closed may not hold the bytes.
  if (EFI_ERROR (ShellLibCloseFile (&File)) && Written == Length) {
    EfiLibPrint (u"ERROR: Failed to dump table to binary file.\n");
    Written = 0;
  }
  return Written == Length;
}

namespace {

// The table's signature with 'a'..'z' raised, as the "-s" value is: a signature with small
// letters ("iBFT") can be selected as typed or in capitals.
UINT32
UpperSignature (UINT32 Signature)
{
  UINT32 Upper = 0;
  for (UINTN Index = 0; Index < 4; Index++) {
    // Works on the value byte by byte from the low end, where the first character is, and puts
    // each back in its own place.
    UINT8 Character = (UINT8)(Signature >> (8 * Index));
    if (Character >= 'a' && Character <= 'z') {
      Character = (UINT8)(Character - 'a' + 'A');
    }
    Upper |= (UINT32)Character << (8 * Index);
  }
  return Upper;
}

}  // namespace

// Decides whether a table is printed in full, and carries out the list and dump modes on the way.
// These return FALSE for every table, so the parsers run silently and only lead on to further
// tables.
BOOLEAN
AcpiTableReportDecision (UINT32 Signature, UINT8 *Ptr, UINT32 Length)
{
  // The first character is in the low byte: "APIC" is 0x43495041, so S[0] is 0x41, 'A'.
  CHAR16 S[4] = { (CHAR16)(Signature & 0xFF), (CHAR16)((Signature >> 8) & 0xFF), (CHAR16)((Signature >> 16) & 0xFF),
                  (CHAR16)(Signature >> 24) };
  CHAR16 Banner[64];
  UnicodeFormatPrint (Banner, sizeof (Banner), u"\n\n --------------- %c%c%c%c Table --------------- \n\n", S[0], S[1], S[2], S[3]);
  switch (mAcpiView.ReportMode) {
    case AcpiShowAll:
      AcpiHighlight (kLightBlue, Banner);
      return TRUE;
    case AcpiShowSelected:
      if (UpperSignature (Signature) != mAcpiView.SelectedSignature) {
        return FALSE;
      }
      mAcpiView.TableFound = TRUE;
      AcpiHighlight (kLightBlue, Banner);
      return TRUE;
    case AcpiShowList:
      if (mAcpiView.ListedTables == 0) {
        AcpiHighlight (kCyan, u"\nInstalled Table(s):\n");
      }
      // Counts from 1 in the order of the walk, so the RSDP is listed as 1 and the XSDT as 2.
      mAcpiView.ListedTables++;
      EfiLibPrint (u"\t%4d. %c%c%c%c\n", mAcpiView.ListedTables, S[0], S[1], S[2], S[3]);
      return FALSE;
    case AcpiShowDump:
      if (UpperSignature (Signature) == mAcpiView.SelectedSignature) {
        mAcpiView.TableFound = TRUE;
        if (!AcpiWriteTableFile (Ptr, Length)) {
          mDumpFailed = TRUE;
        }
      }
      return FALSE;
  }
  return FALSE;
}

// Common path for every table except the RSDP: reads the header, asks for the report decision,
// dumps and checks the table if traced, then hands it to its parser. Parsers call back into this
// function, so it must keep no state outside its locals.
VOID
AcpiDispatchTable (UINT8 *Ptr)
{
  AcpiParseFields (FALSE, 0, NULL, Ptr, 36, mHeaderParser, RowsOf (mHeaderParser));
  // Copied at once, because the header print and any nested dispatch overwrite the slots.
  UINT32  Signature = AcpiSlot32 (mHeaderSignature);
  UINT32  Length    = AcpiSlot32 (mHeaderLength);
  UINT8   Revision  = (UINT8)AcpiSlot8 (mHeaderRevision);
  BOOLEAN Trace     = AcpiTableReportDecision (Signature, Ptr, Length);
  if (Trace) {
    AcpiRawHexDump (Ptr, Length);
    AcpiChecksumCheck (Ptr, Length);
  }
  AcpiTableParser Parser = Signature != 0 ? AcpiGetParser (Signature) : NULL;
  // A known table goes to its parser even without trace, since it may point to others. An unknown
  // one has nothing to lead to, so it shows its header only when traced.
  if (Parser != NULL) {
    Parser (Trace, Ptr, Length, Revision);
  } else if (Trace) {
    AcpiParseStandardHeader (Ptr);
  }
}

// ---- Command ------------------------------------------------------------------------------------

SHELL_STATUS EFIAPI
ShellCommandRunAcpiView (EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable)
{
  BOOLEAN Highlight = mAcpiView.Highlight;
  // Clears counters, mode and selection left by an earlier run. Highlight is saved around the
  // reset, so a setting made with -h holds for later runs until changed.
  mAcpiView         = {};
  mAcpiView.Highlight = Highlight;
  mDumpFailed         = FALSE;
  // Placed before option parsing so that the name is freed on every return, including those inside
  // the table search. Clearing the pointer keeps the global from referring to freed memory.
  SCOPE_GUARD FreeName ([] {
    if (mAcpiView.SelectedName != NULL) {
      FreePool (const_cast<CHAR16 *> (mAcpiView.SelectedName));
      mAcpiView.SelectedName = NULL;
    }
  });

  BOOLEAN      Walk   = FALSE;
  SHELL_STATUS Result = ParseOptions (&Walk);
  if (!Walk) {
    return Result;
  }

  EFI_SYSTEM_TABLE *St   = SystemTable != NULL ? SystemTable : gST;
  UINT8            *Rsdp = NULL;
  for (UINTN Index = 0; St != NULL && Index < St->NumberOfTableEntries; Index++) {
    if (CompareGuid (&St->ConfigurationTable[Index].VendorGuid, &kAcpi20TableGuid)) {
      Rsdp = static_cast<UINT8 *> (St->ConfigurationTable[Index].VendorTable);
      break;
    }
  }
  if (Rsdp == NULL) {
    AcpiCountError ();
    EfiLibPrint (u"ERROR: Failed to find ACPI Table Guid in System Configuration Table.\n");
    return SHELL_NOT_FOUND;
  }
  // Must come before the length is read: the structure of older revisions is 20 bytes long and has
  // no length field at offset 20.
  if (Rsdp[15] < 2) {
    EfiLibPrint (u"ERROR: RSDP version less than 2 is not supported.\n");
    return SHELL_NOT_FOUND;
  }
  UINT32  Length = ReadUnaligned32 ((const UINT32 *)(Rsdp + 20));
  // The structure itself begins with the 8 characters "RSD PTR ", so the four-letter name is
  // passed in its place. That is what makes it selectable and listable like any other table.
  BOOLEAN Trace  = AcpiTableReportDecision (AcpiSignature ("RSDP"), Rsdp, Length);
  AcpiTableParser Parser = AcpiGetParser (AcpiSignature ("RSDP"));
  if (Parser == NULL) {
    EfiLibPrint (u"ERROR: No registered parser found for RSDP.\n");
    return SHELL_NOT_FOUND;
  }
  // The whole walk happens inside this call, from the RSDP to the XSDT and on to the tables it
  // names. The checks below depend on the state it leaves behind.
  Parser (Trace, Rsdp, Length, Rsdp[15]);

  if (mAcpiView.ReportMode == AcpiShowList) {
    return SHELL_SUCCESS;
  }
  // TableFound is set only by the report decision, so a table that is present but not reachable
  // from the RSDP counts as not found. The run still ends with success.
  if ((mAcpiView.ReportMode == AcpiShowSelected || mAcpiView.ReportMode == AcpiShowDump) && !mAcpiView.TableFound) {
    EfiLibPrint (u"\nRequested ACPI Table not found.\n");
    return SHELL_SUCCESS;
  }
  if (mAcpiView.ReportMode == AcpiShowDump) {
    // A table that could not be written is a failed run.
    return mDumpFailed ? SHELL_DEVICE_ERROR : SHELL_SUCCESS;
  }
  // Only the full and the selected report get here; a list or a dump prints no checks that the
  // totals could sum up.
  PrintStatistics ();
  return SHELL_SUCCESS;
}
