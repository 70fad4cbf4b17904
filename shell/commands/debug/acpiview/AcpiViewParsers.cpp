// The ACPI viewer's parser table and its built-in parsers.
#include "shell/commands/debug/acpiview/AcpiViewParsers.h"

#include <support/UefiLib.h>

#include "shell/commands/debug/acpiview/AcpiView.h"

namespace {

// A slot with Signature 0 is free, so 0 can never be a registered signature. Registration, lookup
// and reset all rely on this, and no separate count of used slots is kept.
struct PARSER_SLOT {
  UINT32          Signature;
  AcpiTableParser Parser;
};

PARSER_SLOT mParsers[ACPI_PARSER_SLOTS];

// In the order of the viewer's list; registered from the last to the first.
constexpr PARSER_SLOT mBuiltInParsers[] = {
  { AcpiSignature ("BGRT"), AcpiBgrtParser }, { AcpiSignature ("DBG2"), AcpiDbg2Parser }, { AcpiSignature ("DSDT"), AcpiDsdtParser },
  { AcpiSignature ("FACP"), AcpiFadtParser }, { AcpiSignature ("GTDT"), AcpiGtdtParser }, { AcpiSignature ("IORT"), AcpiIortParser },
  { AcpiSignature ("APIC"), AcpiMadtParser }, { AcpiSignature ("MCFG"), AcpiMcfgParser }, { AcpiSignature ("PPTT"), AcpiPpttParser },
  { AcpiSignature ("RSDP"), AcpiRsdpParser }, { AcpiSignature ("SLIT"), AcpiSlitParser }, { AcpiSignature ("SPCR"), AcpiSpcrParser },
  { AcpiSignature ("SRAT"), AcpiSratParser }, { AcpiSignature ("SSDT"), AcpiSsdtParser }, { AcpiSignature ("XSDT"), AcpiXsdtParser },
};

}  // namespace

EFI_STATUS
AcpiRegisterParser (UINT32 Signature, AcpiTableParser Parser)
{
  if (Signature == 0 || Parser == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // Runs before the search for a free slot, so a repeated signature gets EFI_ALREADY_STARTED even
  // when the table is full.
  if (AcpiGetParser (Signature) != NULL) {
    return EFI_ALREADY_STARTED;
  }
  for (PARSER_SLOT &Slot : mParsers) {
    if (Slot.Signature == 0) {
      Slot = { Signature, Parser };
      return EFI_SUCCESS;
    }
  }
  return EFI_OUT_OF_RESOURCES;
}

AcpiTableParser
AcpiGetParser (UINT32 Signature)
{
  for (const PARSER_SLOT &Slot : mParsers) {
    // Signature 0 would equal the key of a free slot; the test keeps such a lookup from matching
    // one.
    if (Signature != 0 && Slot.Signature == Signature) {
      return Slot.Parser;
    }
  }
  return NULL;
}

VOID
AcpiResetParsers ()
{
  for (PARSER_SLOT &Slot : mParsers) {
    Slot = {};
  }
}

EFI_STATUS
AcpiRegisterBuiltInParsers ()
{
  // Index stays one above the row it reads because an unsigned counter cannot go below 0: with 15
  // rows, Index 15 reads row 14 and Index 1 reads row 0.
  for (UINTN Index = sizeof (mBuiltInParsers) / sizeof (mBuiltInParsers[0]); Index > 0; Index--) {
    const PARSER_SLOT &Row = mBuiltInParsers[Index - 1];
    if (Row.Parser == NULL) {
      continue;
    }
    EFI_STATUS Status = AcpiRegisterParser (Row.Signature, Row.Parser);
    // Rows registered before the failure stay in the table. A second call without AcpiResetParsers
    // in between fails at its first row.
    if (EFI_ERROR (Status)) {
      EfiLibPrint (u"acpiview: Error failed to register parser.\n");
      return Status;
    }
  }
  return EFI_SUCCESS;
}
