// ACPI table protocol (UEFI specification 20.2): adds and removes tables of the XSDT.
#pragma once

#include <Uefi/UefiBaseType.h>

inline EFI_GUID gEfiAcpiTableProtocolGuid = { 0xFFE06BDD, 0x6107, 0x46A6, { 0x7B, 0xB2, 0x5A, 0x9C, 0x7E, 0xC5, 0x27, 0x5C } };

struct EFI_ACPI_TABLE_PROTOCOL;

// Copies the table (checksum recomputed), links it into the tables and returns a key for
// UninstallAcpiTable.
typedef EFI_STATUS (EFIAPI *EFI_ACPI_TABLE_INSTALL_ACPI_TABLE) (EFI_ACPI_TABLE_PROTOCOL *This,
                                                                VOID *AcpiTableBuffer,
                                                                UINTN AcpiTableBufferSize,
                                                                UINTN *TableKey);
typedef EFI_STATUS (EFIAPI *EFI_ACPI_TABLE_UNINSTALL_ACPI_TABLE) (EFI_ACPI_TABLE_PROTOCOL *This,
                                                                  UINTN TableKey);

struct EFI_ACPI_TABLE_PROTOCOL {
  EFI_ACPI_TABLE_INSTALL_ACPI_TABLE    InstallAcpiTable;
  EFI_ACPI_TABLE_UNINSTALL_ACPI_TABLE  UninstallAcpiTable;
};
