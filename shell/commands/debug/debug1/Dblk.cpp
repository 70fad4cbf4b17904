// The dblk command: a hex dump of up to sixteen blocks of the block device behind a mapping.
#include "shell/commands/debug/debug1/Debug1Commands.h"

#include <Protocol/BlockIo.h>

#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr ShellOptionItem mNoOptions[] = { { nullptr, ShellOptionFlag } };
constexpr const CHAR16   *mName        = u"dblk";
constexpr UINT64          mMaxBlocks   = 16;

SHELL_STATUS
DumpBlocks (EFI_BLOCK_IO_PROTOCOL *BlockIo, UINT64 Lba, UINT64 Blocks)
{
  UINT32 BlockSize = BlockIo->Media->BlockSize;
  if (BlockSize == 0) {
    ShellLibPrintFormat (-1, -1, u"  BlockSize: 0x%08x, BlockCount: 0x%08x\r\n", BlockSize, (UINT32)Blocks);
    return SHELL_SUCCESS;
  }
  UINTN Size    = (UINTN)BlockSize * (UINTN)Blocks;
  UINTN IoAlign = BlockIo->Media->IoAlign == 0 ? 1 : BlockIo->Media->IoAlign;
  UINT8 *Buffer = static_cast<UINT8 *> (AllocateZeroPool (Size + IoAlign));
  if (Buffer == NULL) {
    return SHELL_OUT_OF_RESOURCES;
  }
  UINT8 *Aligned = Buffer + (IoAlign - (UINTN)Buffer % IoAlign) % IoAlign;
  SHELL_STATUS Result = SHELL_SUCCESS;
  if (EFI_ERROR (BlockIo->ReadBlocks (BlockIo, BlockIo->Media->MediaId, Lba, Size, Aligned))) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_READ_FAIL, Debug1HiiHandle, mName, u"BlockIo");
    Result = SHELL_DEVICE_ERROR;
  } else {
    ShellLibPrintHii (-1, -1, NULL, STR_DBLK_HEADER, Debug1HiiHandle, Lba, (UINT32)Size, (UINT64)(UINTN)BlockIo);
    ShellCmdDumpHex (2, 0, Size, Aligned);
  }
  FreePool (Buffer);
  return Result;
}

// The third or second operand as a hexadecimal number; FALSE after 537.
BOOLEAN
ReadHexOperand (const CHAR16 *Text, UINT64 *Value)
{
  if (Text == NULL) {
    return TRUE;
  }
  if (EFI_ERROR (ShellLibStringToUint64 (Text, Value, TRUE, FALSE))) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_PARAM_INVALID, Debug1HiiHandle, mName, Text);
    return FALSE;
  }
  return TRUE;
}

SHELL_STATUS
RunDblk (const ShellOptionPackage *Package)
{
  UINTN Count = ShellLibGetPositionalCount (Package);
  if (Count > 4) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_TOO_MANY, Debug1HiiHandle, mName);
    return SHELL_INVALID_PARAMETER;
  }
  if (Count < 2) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_TOO_FEW, Debug1HiiHandle, mName);
    return SHELL_INVALID_PARAMETER;
  }
  UINT64 Lba    = 0;
  UINT64 Blocks = 1;
  if (!ReadHexOperand (ShellLibGetPositional (Package, 2), &Lba) ||
      !ReadHexOperand (ShellLibGetPositional (Package, 3), &Blocks)) {
    return SHELL_INVALID_PARAMETER;
  }
  if (Blocks == 0) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_PARAM_INVALID, Debug1HiiHandle, mName,
                      ShellLibGetPositional (Package, 3));
    return SHELL_INVALID_PARAMETER;
  }
  Blocks = Blocks > mMaxBlocks ? mMaxBlocks : Blocks;

  const CHAR16                   *Device = ShellLibGetPositional (Package, 1);
  const EFI_DEVICE_PATH_PROTOCOL *Path   = gEfiShellProtocol->GetDevicePathFromMap (Device);
  if (Path == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_PARAM_INVALID, Debug1HiiHandle, mName, Device);
    return SHELL_INVALID_PARAMETER;
  }
  EFI_DEVICE_PATH_PROTOCOL *Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *> (Path);
  EFI_HANDLE                Handle    = NULL;
  if (EFI_ERROR (gBS->LocateDevicePath (&gEfiBlockIoProtocolGuid, &Remaining, &Handle))) {
    ShellLibPrintHii (-1, -1, NULL, STR_DBLK_NO_BLOCK_IO, Debug1HiiHandle, mName, Device, u"BlockIo");
    return SHELL_INVALID_PARAMETER;
  }
  EFI_BLOCK_IO_PROTOCOL *BlockIo = NULL;
  if (EFI_ERROR (gBS->OpenProtocol (Handle, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **> (&BlockIo),
                                    gImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return SHELL_NOT_FOUND;
  }
  SHELL_STATUS Result = DumpBlocks (BlockIo, Lba, Blocks);
  gBS->CloseProtocol (Handle, &gEfiBlockIoProtocolGuid, gImageHandle, NULL);
  return Result;
}

}  // namespace

SHELL_STATUS EFIAPI
ShellCommandRunDblk (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  return Debug1RunCommand (mName, mNoOptions, TRUE, RunDblk);
}
