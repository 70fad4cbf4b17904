// The ACPI viewer's table parsers: a table of sixteen (signature, parser) slots that the viewer's
// group constructor fills with its built-in parsers before it registers the acpiview command.
#pragma once

#include <Uefi.h>

// Parses one ACPI table (its bytes and length); Trace TRUE prints the fields.
typedef VOID (EFIAPI *AcpiTableParser) (BOOLEAN Trace, UINT8 *Table, UINT32 Length, UINT8 Revision);

constexpr UINTN ACPI_PARSER_SLOTS = 16;

// The signature of four ASCII characters as its 32-bit little-endian value.
constexpr UINT32
AcpiSignature (const char (&Text)[5])
{
  return (UINT32)(UINT8)Text[0] | (UINT32)(UINT8)Text[1] << 8 | (UINT32)(UINT8)Text[2] << 16 |
         (UINT32)(UINT8)Text[3] << 24;
}

// Puts Parser into the first free slot. EFI_INVALID_PARAMETER for a zero signature or no parser,
// EFI_ALREADY_STARTED when the signature has a parser, EFI_OUT_OF_RESOURCES when all are taken.
EFI_STATUS AcpiRegisterParser (UINT32 Signature, AcpiTableParser Parser);
// The parser of Signature, or NULL.
AcpiTableParser AcpiGetParser (UINT32 Signature);
// Empties the table.
VOID AcpiResetParsers ();

// The viewer's built-in parsers, registered from the last row to the first; a row without a
// parser is one not built yet. EFI_SUCCESS, or the first failure (reported on the console).
EFI_STATUS AcpiRegisterBuiltInParsers ();
