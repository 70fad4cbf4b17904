// acpiview: the ACPI table walk from the RSDP, the field-table walker and the table parsers.
// Every walk is bounded by the table or structure being walked; a malformed table is reported
// and counted as an error, never followed past its end.
#pragma once

#include <Uefi.h>

#include <Protocol/Shell.h>
#include <Uefi/UefiInternalFormRepresentation.h>

#include "shell/commands/debug/acpiview/AcpiViewParsers.h"
#include "AcpiViewCommandsStrings.h"

// ---- Field tables -----------------------------------------------------------------------------

typedef VOID (*AcpiFieldPrinter) (const CHAR16 *Format, UINT8 *Ptr);
typedef VOID (*AcpiFieldValidator) (UINT8 *Ptr, VOID *Context);

struct AcpiFieldParser {
  const CHAR16       *Name;
  UINT32              Length;
  UINT32              Offset;
  const CHAR16       *Format;
  AcpiFieldPrinter    Print;
  UINT8             **Item;
  AcpiFieldValidator  Validate;
  VOID               *Context;
};

template <UINTN N>
constexpr UINT32
RowsOf (const AcpiFieldParser (&)[N])
{
  return (UINT32)N;
}

// ---- Run state --------------------------------------------------------------------------------

enum AcpiReportMode : UINT8 {
  AcpiShowAll      = 0,
  AcpiShowSelected = 1,
  AcpiShowList     = 2,
  AcpiShowDump     = 3,
};

struct AcpiViewState {
  AcpiReportMode ReportMode;
  UINT32         SelectedSignature;
  const CHAR16  *SelectedName;
  BOOLEAN        TableFound;
  UINT32         ListedTables;
  UINT32         DumpFiles;
  UINT32         Indent;
  UINT32         Errors;
  UINT32         Warnings;
  BOOLEAN        Highlight;   // kept from one run to the next
};

extern AcpiViewState mAcpiView;

// ---- Command and walker -----------------------------------------------------------------------

SHELL_STATUS EFIAPI ShellCommandRunAcpiView (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// Walks Length bytes at Ptr by Parser; the item slots of every row are cleared first and set for
// the rows walked. Returns the bytes walked.
UINT32 AcpiParseFields (BOOLEAN Trace, UINT32 Indent, const CHAR8 *AsciiName, UINT8 *Ptr, UINT32 Length,
                        const AcpiFieldParser *Parser, UINT32 ParserItems);
VOID    AcpiFieldLabel (UINT32 Indent, const CHAR16 *Name);
UINT32  AcpiParseStandardHeader (UINT8 *Ptr);
// Reports and parses the table at Ptr by its header's signature and length.
VOID    AcpiDispatchTable (UINT8 *Ptr);
BOOLEAN AcpiTableReportDecision (UINT32 Signature, UINT8 *Ptr, UINT32 Length);
BOOLEAN AcpiWriteTableFile (UINT8 *Ptr, UINT32 Length);
VOID    AcpiRawHexDump (UINT8 *Ptr, UINT32 Length);
BOOLEAN AcpiChecksumCheck (UINT8 *Ptr, UINT32 Length);
VOID    AcpiCountError ();
VOID    AcpiHighlight (UINTN Colour, const CHAR16 *Text);

// Field printers.
VOID AcpiPrintChars8 (const CHAR16 *Format, UINT8 *Ptr);
VOID AcpiPrintChars6 (const CHAR16 *Format, UINT8 *Ptr);
VOID AcpiPrintChars4 (const CHAR16 *Format, UINT8 *Ptr);
VOID AcpiPrintBytes3 (const CHAR16 *Format, UINT8 *Ptr);
VOID AcpiPrintUint24 (const CHAR16 *Format, UINT8 *Ptr);
VOID AcpiPrintGas (const CHAR16 *Format, UINT8 *Ptr);
VOID AcpiPrintGasIndented (UINT8 *Ptr, UINT32 Indent);

// The value behind an item slot; 0 when the last walk did not reach the field.
UINT32 AcpiSlot8 (UINT8 *Slot);
UINT32 AcpiSlot16 (UINT8 *Slot);
UINT32 AcpiSlot32 (UINT8 *Slot);
UINT64 AcpiSlot64 (UINT8 *Slot);

// Standard header rows with the given slots (Signature, Length, Revision, Oem Table ID).
#define ACPI_STANDARD_HEADER(Signature, Length, Revision, OemTableId)                   \
  { u"Signature", 4, 0, NULL, AcpiPrintChars4, Signature, NULL, NULL },                 \
  { u"Length", 4, 4, u"%d", NULL, Length, NULL, NULL },                                 \
  { u"Revision", 1, 8, u"%d", NULL, Revision, NULL, NULL },                             \
  { u"Checksum", 1, 9, u"0x%X", NULL, NULL, NULL, NULL },                               \
  { u"Oem ID", 6, 10, NULL, AcpiPrintChars6, NULL, NULL, NULL },                        \
  { u"Oem Table ID", 8, 16, NULL, AcpiPrintChars8, OemTableId, NULL, NULL },            \
  { u"Oem Revision", 4, 24, u"0x%X", NULL, NULL, NULL, NULL },                          \
  { u"Creator ID", 4, 28, NULL, AcpiPrintChars4, NULL, NULL, NULL },                    \
  { u"Creator Revision", 4, 32, u"0x%X", NULL, NULL, NULL, NULL }

// ---- Parsers ----------------------------------------------------------------------------------

VOID EFIAPI AcpiRsdpParser (BOOLEAN Trace, UINT8 *Ptr, UINT32 Length, UINT8 Revision);
VOID EFIAPI AcpiXsdtParser (BOOLEAN Trace, UINT8 *Ptr, UINT32 Length, UINT8 Revision);
VOID EFIAPI AcpiFadtParser (BOOLEAN Trace, UINT8 *Ptr, UINT32 Length, UINT8 Revision);
VOID EFIAPI AcpiDsdtParser (BOOLEAN Trace, UINT8 *Ptr, UINT32 Length, UINT8 Revision);
VOID EFIAPI AcpiSsdtParser (BOOLEAN Trace, UINT8 *Ptr, UINT32 Length, UINT8 Revision);
VOID EFIAPI AcpiBgrtParser (BOOLEAN Trace, UINT8 *Ptr, UINT32 Length, UINT8 Revision);
VOID EFIAPI AcpiMcfgParser (BOOLEAN Trace, UINT8 *Ptr, UINT32 Length, UINT8 Revision);
VOID EFIAPI AcpiSpcrParser (BOOLEAN Trace, UINT8 *Ptr, UINT32 Length, UINT8 Revision);
VOID EFIAPI AcpiSlitParser (BOOLEAN Trace, UINT8 *Ptr, UINT32 Length, UINT8 Revision);
VOID EFIAPI AcpiSratParser (BOOLEAN Trace, UINT8 *Ptr, UINT32 Length, UINT8 Revision);
VOID EFIAPI AcpiMadtParser (BOOLEAN Trace, UINT8 *Ptr, UINT32 Length, UINT8 Revision);
VOID EFIAPI AcpiGtdtParser (BOOLEAN Trace, UINT8 *Ptr, UINT32 Length, UINT8 Revision);
VOID EFIAPI AcpiIortParser (BOOLEAN Trace, UINT8 *Ptr, UINT32 Length, UINT8 Revision);
VOID EFIAPI AcpiPpttParser (BOOLEAN Trace, UINT8 *Ptr, UINT32 Length, UINT8 Revision);
VOID EFIAPI AcpiDbg2Parser (BOOLEAN Trace, UINT8 *Ptr, UINT32 Length, UINT8 Revision);
