// The eficompress and efidecompress commands: a whole file into the UEFI compressed format and
// back, the latter through the firmware's Decompress protocol.
#include "shell/commands/debug/debug1/Debug1Commands.h"

#include <Protocol/Decompress.h>

#include <shell/commands/debug/compress/EfiCompress.h>
#include <support/DebugLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr ShellOptionItem mNoOptions[] = { { nullptr, ShellOptionFlag } };

// The parsed operands and what the common start found.
struct CONVERSION {
  const CHAR16      *Command;
  const CHAR16      *InputOperand;
  const CHAR16      *OutputOperand;
  CHAR16            *InputPath;    // found on the path; pool
  SHELL_FILE_HANDLE  Input;
  UINT8             *InputData;
  UINT64             InputSize;
};

VOID
EndConversion (CONVERSION &Work)
{
  if (Work.Input != NULL) {
    ShellLibCloseFile (&Work.Input);
  }
  if (Work.InputPath != NULL) {
    FreePool (Work.InputPath);
  }
  if (Work.InputData != NULL) {
    FreePool (Work.InputData);
  }
}

// Parsing, the operand counts, the search for the input and the directory checks.
SHELL_STATUS
StartConversion (CONVERSION &Work, ShellOptionPackage **Package)
{
  Debug1Reinitialize ();
  SHELL_STATUS Result = Debug1ParseCommandLine (Work.Command, mNoOptions, Package);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  UINTN Count = ShellLibGetPositionalCount (*Package);
  if (Count > 3) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_TOO_MANY, Debug1HiiHandle, Work.Command);
    return SHELL_INVALID_PARAMETER;
  }
  if (Count < 3) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_TOO_FEW, Debug1HiiHandle, Work.Command);
    return SHELL_INVALID_PARAMETER;
  }
  Work.InputOperand  = ShellLibGetPositional (*Package, 1);
  Work.OutputOperand = ShellLibGetPositional (*Package, 2);
  Work.InputPath     = ShellLibFindFileOnPath (Work.InputOperand);
  // The search finds regular files only: a directory operand is named as one.
  if (Work.InputPath == NULL && ShellLibIsDirectory (Work.InputOperand) == EFI_SUCCESS) {
    Work.InputPath = static_cast<CHAR16 *> (AllocateCopyPool (StrSize (Work.InputOperand), Work.InputOperand));
  }
  if (Work.InputPath == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_FILE_NF, Debug1HiiHandle, Work.Command, Work.InputOperand);
    return SHELL_NOT_FOUND;
  }
  if (ShellLibIsDirectory (Work.InputPath) == EFI_SUCCESS) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_NO_DIRECTORIES, Debug1HiiHandle, Work.Command, Work.InputPath);
    Result = SHELL_INVALID_PARAMETER;
  }
  if (ShellLibIsDirectory (Work.OutputOperand) == EFI_SUCCESS) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_NO_DIRECTORIES, Debug1HiiHandle, Work.Command, Work.OutputOperand);
    Result = SHELL_INVALID_PARAMETER;
  }
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  if (EFI_ERROR (ShellLibOpenFileByName (Work.InputPath, &Work.Input, EFI_FILE_MODE_READ, 0))) {
    Work.Input = NULL;
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_FILE_OPEN_FAIL, Debug1HiiHandle, Work.Command, Work.InputOperand);
    return SHELL_NOT_FOUND;
  }
  return SHELL_SUCCESS;
}

// Reads the whole input; EFI_OUT_OF_RESOURCES when the buffer cannot be had.
EFI_STATUS
ReadInput (CONVERSION &Work)
{
  EFI_STATUS Status = ShellLibGetFileSize (Work.Input, &Work.InputSize);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (Work.InputSize >= MAX_UINTN) {
    return EFI_OUT_OF_RESOURCES;
  }
  Work.InputData = static_cast<UINT8 *> (AllocatePool (Work.InputSize == 0 ? 1 : (UINTN)Work.InputSize));
  if (Work.InputData == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Size = (UINTN)Work.InputSize;
  Status     = ShellLibReadFile (Work.Input, &Size, Work.InputData);
  if (!EFI_ERROR (Status) && Size != Work.InputSize) {
    Status = EFI_DEVICE_ERROR;
  }
  return Status;
}

// Creates the output and writes Size bytes; the message and result of a failure.
SHELL_STATUS
WriteOutput (CONVERSION &Work, const UINT8 *Data, UINTN Size, EFI_STRING_ID OpenFailure)
{
  SHELL_FILE_HANDLE Output = NULL;
  EFI_STATUS        Status = Debug1CreateOutputFile (Work.OutputOperand, &Output);
  if (EFI_ERROR (Status)) {
    if (OpenFailure == STR_GEN_FILE_OPEN_FAIL) {
      ShellLibPrintHii (-1, -1, NULL, STR_GEN_FILE_OPEN_FAIL, Debug1HiiHandle, Work.Command, Work.OutputOperand);
      return SHELL_NOT_FOUND;
    }
    ShellLibPrintHii (-1, -1, NULL, STR_FILE_OPEN_FAIL, Debug1HiiHandle, Work.OutputOperand, Status);
    ShellLibPrintHii (-1, -1, NULL, STR_EFI_DECOMPRESS_FAIL, Debug1HiiHandle, Status);
    return Status == EFI_OUT_OF_RESOURCES ? SHELL_OUT_OF_RESOURCES : SHELL_DEVICE_ERROR;
  }
  UINTN Written = Size;
  Status        = ShellLibWriteFile (Output, &Written, const_cast<UINT8 *> (Data));
  ShellLibCloseFile (&Output);
  if (EFI_ERROR (Status) || Written != Size) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_WRITE_FAIL, Debug1HiiHandle, Work.Command, Work.OutputOperand);
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS
CompressFailure (EFI_STATUS Status)
{
  ShellLibPrintHii (-1, -1, NULL, STR_EFI_COMPRESS_FAIL, Debug1HiiHandle, Status);
  return Status == EFI_OUT_OF_RESOURCES ? SHELL_OUT_OF_RESOURCES : SHELL_DEVICE_ERROR;
}

SHELL_STATUS
DecompressFailure (EFI_STATUS Status)
{
  ShellLibPrintHii (-1, -1, NULL, STR_EFI_DECOMPRESS_FAIL, Debug1HiiHandle, Status);
  return Status == EFI_OUT_OF_RESOURCES ? SHELL_OUT_OF_RESOURCES : SHELL_DEVICE_ERROR;
}

// The output is created only once there is something to write, so a failure leaves no file.
SHELL_STATUS
Compress (CONVERSION &Work)
{
  EFI_STATUS Status = ReadInput (Work);
  if (EFI_ERROR (Status)) {
    return CompressFailure (Status);
  }
  // Its stream would state an original size of 0, which efidecompress refuses.
  if (Work.InputSize == 0) {
    ShellLibPrintHii (-1, -1, NULL, STR_EFI_COMPRESS_EMPTY, Debug1HiiHandle, Work.Command, Work.InputOperand);
    return SHELL_INVALID_PARAMETER;
  }
  UINT64 OutputSize = 0;
  Status            = EfiCompressBuffer (Work.InputData, Work.InputSize, NULL, &OutputSize);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return CompressFailure (EFI_ERROR (Status) ? Status : EFI_DEVICE_ERROR);
  }
  if (OutputSize >= MAX_UINTN) {
    return CompressFailure (EFI_OUT_OF_RESOURCES);
  }
  UINT8 *Output = static_cast<UINT8 *> (AllocatePool ((UINTN)OutputSize));
  if (Output == NULL) {
    return CompressFailure (EFI_OUT_OF_RESOURCES);
  }
  POOL_OWNER  FreeOutput (Output);
  Status = EfiCompressBuffer (Work.InputData, Work.InputSize, Output, &OutputSize);
  if (EFI_ERROR (Status)) {
    return CompressFailure (Status);
  }
  return WriteOutput (Work, Output, (UINTN)OutputSize, STR_GEN_FILE_OPEN_FAIL);
}

SHELL_STATUS
Decompress (CONVERSION &Work)
{
  // Firmware may have no decompressor (U-Boot has none): say so, before reading the input.
  EFI_DECOMPRESS_PROTOCOL *Decompressor = NULL;
  EFI_STATUS Status = gBS->LocateProtocol (&gEfiDecompressProtocolGuid, NULL, reinterpret_cast<VOID **> (&Decompressor));
  if (EFI_ERROR (Status) || Decompressor == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_EFIDECOMPRESS_NO_PROTOCOL, Debug1HiiHandle, Work.Command);
    return SHELL_UNSUPPORTED;
  }
  Status = ReadInput (Work);
  if (EFI_ERROR (Status)) {
    // The real cause: a buffer that cannot be had says nothing about the file's format.
    return DecompressFailure (Status);
  }
  if (Work.InputSize > MAX_UINT32) {
    ShellLibPrintHii (-1, -1, NULL, STR_EFI_DECOMPRESS_NOPE, Debug1HiiHandle, Work.InputPath);
    return DecompressFailure (EFI_BAD_BUFFER_SIZE);
  }
  UINT32 OutputSize  = 0;
  UINT32 ScratchSize = 0;
  Status = Decompressor->GetInfo (Decompressor, Work.InputData, (UINT32)Work.InputSize, &OutputSize, &ScratchSize);
  if (EFI_ERROR (Status)) {
    ShellLibPrintHii (-1, -1, NULL, STR_EFI_DECOMPRESS_NOPE, Debug1HiiHandle, Work.InputPath);
    return DecompressFailure (Status);
  }
  if (OutputSize == 0) {
    ShellLibPrintHii (-1, -1, NULL, STR_EFI_DECOMPRESS_NOPE, Debug1HiiHandle, Work.InputPath);
    return SHELL_NOT_FOUND;
  }
  UINT8 *Output  = static_cast<UINT8 *> (AllocatePool (OutputSize));
  UINT8 *Scratch = static_cast<UINT8 *> (AllocatePool (ScratchSize == 0 ? 1 : ScratchSize));
  SCOPE_GUARD FreeBuffers ([Output, Scratch] {
    if (Output != NULL) {
      FreePool (Output);
    }
    if (Scratch != NULL) {
      FreePool (Scratch);
    }
  });
  if (Output == NULL || Scratch == NULL) {
    return DecompressFailure (EFI_OUT_OF_RESOURCES);
  }
  Status = Decompressor->Decompress (Decompressor, Work.InputData, (UINT32)Work.InputSize, Output, OutputSize,
                                     Scratch, ScratchSize);
  if (EFI_ERROR (Status)) {
    return DecompressFailure (Status);
  }
  return WriteOutput (Work, Output, OutputSize, STR_FILE_OPEN_FAIL);
}

SHELL_STATUS
RunConversion (const CHAR16 *Command, SHELL_STATUS (*Convert) (CONVERSION &))
{
  CONVERSION          Work    = { Command, NULL, NULL, NULL, NULL, NULL, 0 };
  ShellOptionPackage *Package = NULL;
  SHELL_STATUS        Result  = StartConversion (Work, &Package);
  if (Result == SHELL_SUCCESS) {
    Result = Convert (Work);
  }
  EndConversion (Work);
  ShellLibFreeOptionPackage (Package);
  return Result;
}

}  // namespace

SHELL_STATUS EFIAPI
ShellCommandRunEfiCompress (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  return RunConversion (u"eficompress", Compress);
}

SHELL_STATUS EFIAPI
ShellCommandRunEfiDecompress (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  return RunConversion (u"efidecompress", Decompress);
}
