// The dmem command: a hex dump of memory or of MMIO through the root bridge, and by default of
// the system table with a summary of it.
#include "shell/commands/debug/debug1/Debug1Commands.h"

#include <Guid/ConfigurationTables.h>
#include <Protocol/PciRootBridgeIo.h>
#include <support/base/IoLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr const CHAR16   *mName         = u"dmem";
constexpr ShellOptionItem mDmemOptions[] = { { u"-mmio", ShellOptionFlag }, { nullptr, ShellOptionFlag } };

constexpr EFI_GUID mSalSystemTableGuid = { 0xEB9D2D32, 0x2D88, 0x11D3, { 0x9A, 0x16, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D } };
constexpr EFI_GUID mMpsTableGuid       = { 0xEB9D2D2F, 0x2D88, 0x11D3, { 0x9A, 0x16, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D } };

UINT64
TableAddress (const EFI_GUID &Guid)
{
  UINT64 Address = 0;
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (CompareGuid (&gST->ConfigurationTable[Index].VendorGuid, &Guid)) {
      Address = (UINT64)(UINTN)gST->ConfigurationTable[Index].VendorTable;
    }
  }
  return Address;
}

VOID
PrintSystemTable ()
{
  // The later of the two SMBIOS entries wins.
  UINT64 Smbios = 0;
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    const EFI_CONFIGURATION_TABLE &Entry = gST->ConfigurationTable[Index];
    if (CompareGuid (&Entry.VendorGuid, &gEfiSmbiosTableGuid) || CompareGuid (&Entry.VendorGuid, &gEfiSmbios3TableGuid)) {
      Smbios = (UINT64)(UINTN)Entry.VendorTable;
    }
  }
  ShellLibPrintHii (-1, -1, NULL, STR_DMEM_SYSTEM_TABLE, Debug1HiiHandle, (UINT64)(UINTN)gST, gST->Hdr.HeaderSize,
                    gST->Hdr.Revision, (UINT64)(UINTN)gST->ConIn, (UINT64)(UINTN)gST->ConOut,
                    (UINT64)(UINTN)gST->StdErr, (UINT64)(UINTN)gST->RuntimeServices,
                    (UINT64)(UINTN)gST->BootServices, TableAddress (mSalSystemTableGuid),
                    TableAddress (gEfiAcpi10TableGuid), TableAddress (gEfiAcpi20TableGuid),
                    TableAddress (mMpsTableGuid), Smbios);
}

SHELL_STATUS
DumpMmio (UINT64 Address, UINT64 Size)
{
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge = NULL;
  if (EFI_ERROR (gBS->LocateProtocol (&gEfiPciRootBridgeIoProtocolGuid, NULL, (VOID **)&Bridge))) {
    ShellLibPrintHii (-1, -1, NULL, STR_DEBUG1_NO_ROOT_BRIDGE, Debug1HiiHandle, mName);
    return SHELL_NOT_FOUND;
  }
  UINT8 *Buffer = Size == (UINTN)Size ? (UINT8 *)AllocateZeroPool ((UINTN)Size) : NULL;
  if (Buffer == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_OUT_MEM, Debug1HiiHandle, mName);
    return SHELL_OUT_OF_RESOURCES;
  }
  if (EFI_ERROR (Bridge->Mem.Read (Bridge, EfiPciWidthUint8, Address, (UINTN)Size, Buffer))) {
    FreePool (Buffer);
    ShellLibPrintHii (-1, -1, NULL, STR_DMEM_MMIO_FAILED, Debug1HiiHandle, mName);
    return SHELL_NOT_FOUND;
  }
  ShellLibPrintHii (-1, -1, NULL, STR_DMEM_MMIO_HEADER, Debug1HiiHandle, Address, (UINT32)Size);
  ShellCmdDumpHex (2, (UINTN)Address, (UINTN)Size, Buffer);
  FreePool (Buffer);
  return SHELL_SUCCESS;
}

SHELL_STATUS
DumpMemory (UINT64 Address, UINT64 Size)
{
  // One byte more than the dump: a size of all ones would wrap to an empty buffer.
  UINT8 *Buffer = Size < MAX_UINTN ? (UINT8 *)AllocateZeroPool ((UINTN)Size + 1) : NULL;
  if (Buffer == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_OUT_MEM, Debug1HiiHandle, mName);
    return SHELL_OUT_OF_RESOURCES;
  }
  if (EFI_ERROR (PhysicalMemoryAccess (FALSE, Address, 1, (UINTN)Size, Buffer))) {
    FreePool (Buffer);
    ShellLibPrintHii (-1, -1, NULL, STR_DEBUG1_NO_MEMORY, Debug1HiiHandle, mName, Address);
    return SHELL_ACCESS_DENIED;
  }
  ShellLibPrintHii (-1, -1, NULL, STR_DMEM_HEADER, Debug1HiiHandle, Address, (UINT32)Size);
  ShellCmdDumpHex (2, (UINTN)Address, (UINTN)Size, Buffer);
  FreePool (Buffer);
  if (Address == (UINT64)(UINTN)gST) {
    PrintSystemTable ();
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS
RunDmem (const ShellOptionPackage *Package)
{
  UINTN Count = ShellLibGetPositionalCount (Package);
  if (Count > 3) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_TOO_MANY, Debug1HiiHandle, mName);
    return SHELL_INVALID_PARAMETER;
  }
  UINT64 Address = (UINT64)(UINTN)gST;
  UINT64 Size    = Count > 1 ? 512 : sizeof (EFI_SYSTEM_TABLE);
  if (Count > 2) {
    const CHAR16 *Text = ShellLibGetPositional (Package, 2);
    if (EFI_ERROR (ShellLibStringToUint64 (Text, &Size, TRUE, FALSE))) {
      ShellLibPrintHii (-1, -1, NULL, STR_GEN_PARAM_INVALID, Debug1HiiHandle, mName, Text);
      return SHELL_INVALID_PARAMETER;
    }
  }
  if (Count > 1) {
    const CHAR16 *Text = ShellLibGetPositional (Package, 1);
    if (EFI_ERROR (ShellLibStringToUint64 (Text, &Address, TRUE, FALSE))) {
      ShellLibPrintHii (-1, -1, NULL, STR_GEN_PARAM_INVALID, Debug1HiiHandle, mName, Text);
      return SHELL_INVALID_PARAMETER;
    }
  }
  return ShellLibGetOptionFlag (Package, u"-mmio") ? DumpMmio (Address, Size) : DumpMemory (Address, Size);
}

}  // namespace

SHELL_STATUS EFIAPI
ShellCommandRunDmem (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  return Debug1RunCommand (mName, mDmemOptions, TRUE, RunDmem);
}
