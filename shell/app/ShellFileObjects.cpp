// The shell's file objects: standard input, output and error, NUL, the memory file, the file
// view of a shell variable, and the ASCII wrapper of a real file.
#include "shell/app/ShellFileObjects.h"
#include "shell/app/LineEditor.h"
#include "shell/app/ShellEnvVar.h"
#include "shell/app/ShellInfo.h"

#include <Guid/FileInfo.h>

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

static_assert (sizeof (EFI_FILE_INFO) == kShellFileInfoSize);

namespace {

constexpr UINT32 kVolatileAttributes    = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 kNonVolatileAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINTN  kGrowthSlack           = 1024;
constexpr UINTN  kConsoleChunk          = 256;   // characters printed per console call

// ---- Shared member bodies ---------------------------------------------------------------------

EFI_STATUS EFIAPI
FileNotFoundOpen (EFI_FILE_PROTOCOL *, EFI_FILE_PROTOCOL **, CHAR16 *, UINT64, UINT64)
{
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
FileNoOp (EFI_FILE_PROTOCOL *)
{
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FileNoRead (EFI_FILE_PROTOCOL *, UINTN *, VOID *)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
FileNoWrite (EFI_FILE_PROTOCOL *, UINTN *, VOID *)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
FileNoGetPosition (EFI_FILE_PROTOCOL *, UINT64 *)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
FileNoSetPosition (EFI_FILE_PROTOCOL *, UINT64)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
FileNoGetInfo (EFI_FILE_PROTOCOL *, EFI_GUID *, UINTN *, VOID *)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
FileNoSetInfo (EFI_FILE_PROTOCOL *, EFI_GUID *, UINTN, VOID *)
{
  return EFI_UNSUPPORTED;
}

// The file information of an object with no name: only FileSize and PhysicalSize are set.
EFI_STATUS
AnswerFileInfo (EFI_GUID *InformationType, UINTN *BufferSize, VOID *Buffer, UINT64 FileSize)
{
  if (InformationType == NULL || BufferSize == NULL || !CompareGuid (InformationType, &gEfiFileInfoGuid)) {
    return EFI_UNSUPPORTED;
  }
  if (*BufferSize < kShellFileInfoSize) {
    *BufferSize = kShellFileInfoSize;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Info = static_cast<EFI_FILE_INFO *> (Buffer);
  ZeroMem (Info, kShellFileInfoSize);
  Info->Size         = kShellFileInfoSize;
  Info->FileSize     = FileSize;
  Info->PhysicalSize = FileSize;
  return EFI_SUCCESS;
}

// Prints Size bytes of UCS-2 text through Output (never past Size, up to a NUL within it).
EFI_STATUS
PrintCharacters (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Output, const CHAR16 *Text, UINTN Count)
{
  if (Output == NULL) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  CHAR16     Chunk[kConsoleChunk + 1];
  while (Count != 0) {
    UINTN Taken = 0;
    while (Taken < kConsoleChunk && Taken < Count && Text[Taken] != 0) {
      Chunk[Taken] = Text[Taken];
      Taken++;
    }
    if (Taken == 0) {
      break;   // a NUL ends the text
    }
    Chunk[Taken] = 0;
    Status       = Output->OutputString (Output, Chunk);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    Text += Taken;
    Count -= Taken;
  }
  return Status;
}

// The characters of Size bytes, as the low bytes of the characters up to a NUL; Count is the
// number of characters taken.
VOID
NarrowCharacters (const CHAR16 *Text, UINTN Characters, CHAR8 *Ascii, UINTN *Count)
{
  UINTN Index = 0;
  while (Index < Characters && Text[Index] != 0) {
    Ascii[Index] = (CHAR8)Text[Index];
    Index++;
  }
  *Count = Index;
}

// ---- Standard input, output and error, NUL ------------------------------------------------------

EFI_STATUS EFIAPI
StdOutWrite (EFI_FILE_PROTOCOL *, UINTN *BufferSize, VOID *Buffer)
{
  if ((ShellInfoObject.ShellInitSettings.StartFlags & SHELL_START_NO_CONSOLE_OUT) != 0) {
    return EFI_UNSUPPORTED;
  }
  if (BufferSize == NULL || (Buffer == NULL && *BufferSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16 *Text  = static_cast<const CHAR16 *> (Buffer);
  UINTN         Count = *BufferSize / sizeof (CHAR16);
  if (Count != 0 && Text[0] == kShellFileTag) {
    Text++;
    Count--;
  }
  return PrintCharacters (gST != NULL ? gST->ConOut : NULL, Text, Count);
}

EFI_STATUS EFIAPI
StdErrWrite (EFI_FILE_PROTOCOL *, UINTN *BufferSize, VOID *Buffer)
{
  if (BufferSize == NULL || (Buffer == NULL && *BufferSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  return PrintCharacters (gST != NULL ? gST->StdErr : NULL, static_cast<const CHAR16 *> (Buffer),
                          *BufferSize / sizeof (CHAR16));
}

EFI_STATUS EFIAPI
NulRead (EFI_FILE_PROTOCOL *, UINTN *BufferSize, VOID *)
{
  if (BufferSize != NULL) {
    *BufferSize = 0;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
NulWrite (EFI_FILE_PROTOCOL *, UINTN *, VOID *)
{
  return EFI_SUCCESS;
}

// ---- Memory file ----------------------------------------------------------------------------------

struct SHELL_MEMORY_FILE {
  static constexpr UINT32 SIGNATURE = SignatureOf ("ShMf");
  UINT32             Signature;
  EFI_FILE_PROTOCOL  File;
  UINT8             *Buffer;
  UINT64             Position;     // read and write position in bytes
  UINT64             BufferSize;   // bytes allocated
  BOOLEAN            Unicode;
  UINT64             FileSize;     // bytes of contents
};

SHELL_MEMORY_FILE *
MemoryFileOf (EFI_FILE_PROTOCOL *This)
{
  return RecordFromInterface<&SHELL_MEMORY_FILE::File> (This);
}

// Room for Needed bytes from the start: at least the slack more, and at least twice the old size,
// so that a file written in many small pieces costs linear time.
EFI_STATUS
MemoryFileReserve (SHELL_MEMORY_FILE *Memory, UINT64 Needed)
{
  if (Memory->BufferSize >= Needed) {
    return EFI_SUCCESS;
  }
  UINT64 NewSize = Needed + kGrowthSlack;
  if (NewSize < Memory->BufferSize * 2) {
    NewSize = Memory->BufferSize * 2;
  }
  UINT8 *Grown   = static_cast<UINT8 *> (ReallocatePool (Memory->BufferSize, NewSize, Memory->Buffer));
  if (Grown == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  ZeroMem (Grown + Memory->BufferSize, NewSize - Memory->BufferSize);
  Memory->Buffer     = Grown;
  Memory->BufferSize = NewSize;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
MemoryFileRead (EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer)
{
  SHELL_MEMORY_FILE *Memory = MemoryFileOf (This);
  if (BufferSize == NULL || (Buffer == NULL && *BufferSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 Left  = Memory->Position < Memory->FileSize ? Memory->FileSize - Memory->Position : 0;
  UINTN  Count = *BufferSize < Left ? *BufferSize : (UINTN)Left;
  if (Count != 0) {
    CopyMem (Buffer, Memory->Buffer + Memory->Position, Count);
  }
  *BufferSize = Count;
  Memory->Position += Count;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
MemoryFileWrite (EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer)
{
  SHELL_MEMORY_FILE *Memory = MemoryFileOf (This);
  if (BufferSize == NULL || (Buffer == NULL && *BufferSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Memory->Unicode) {
    EFI_STATUS Status = MemoryFileReserve (Memory, Memory->Position + *BufferSize);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    CopyMem (Memory->Buffer + Memory->Position, Buffer, *BufferSize);
    Memory->Position += *BufferSize;
  } else {
    // One byte per character written; the position and size count the bytes stored.
    UINTN      Characters = *BufferSize / sizeof (CHAR16);
    EFI_STATUS Status     = MemoryFileReserve (Memory, Memory->Position + Characters + 1);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    UINTN Count = 0;
    NarrowCharacters (static_cast<const CHAR16 *> (Buffer), Characters,
                      reinterpret_cast<CHAR8 *> (Memory->Buffer + Memory->Position), &Count);
    Memory->Buffer[Memory->Position + Count] = 0;
    Memory->Position += Count;
  }
  Memory->FileSize = Memory->Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
MemoryFileGetPosition (EFI_FILE_PROTOCOL *This, UINT64 *Position)
{
  if (Position == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Position = MemoryFileOf (This)->Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
MemoryFileSetPosition (EFI_FILE_PROTOCOL *This, UINT64 Position)
{
  SHELL_MEMORY_FILE *Memory = MemoryFileOf (This);
  if (Position > Memory->FileSize) {
    return EFI_INVALID_PARAMETER;
  }
  Memory->Position = Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
MemoryFileGetInfo (EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType, UINTN *BufferSize, VOID *Buffer)
{
  return AnswerFileInfo (InformationType, BufferSize, Buffer, MemoryFileOf (This)->FileSize);
}

EFI_STATUS EFIAPI
MemoryFileClose (EFI_FILE_PROTOCOL *This)
{
  SHELL_MEMORY_FILE *Memory = MemoryFileOf (This);
  FreePool (Memory->Buffer);
  Memory->Signature = 0;
  FreePool (Memory);
  return EFI_SUCCESS;
}

constexpr EFI_FILE_PROTOCOL mMemoryFileFunctions = {
  EFI_FILE_PROTOCOL_REVISION, FileNotFoundOpen,      MemoryFileClose,       FileNoOp,
  MemoryFileRead,             MemoryFileWrite,       MemoryFileGetPosition, MemoryFileSetPosition,
  MemoryFileGetInfo,          FileNoSetInfo,         FileNoOp,
};

// ---- Variable file -----------------------------------------------------------------------------

struct SHELL_ENV_VAR_FILE {
  static constexpr UINT32 SIGNATURE = SignatureOf ("ShVf");
  UINT32             Signature;
  EFI_FILE_PROTOCOL  File;
  UINT32             Attributes;   // of the writes, fixed when the view is made
  UINT64             Position;     // bytes of the tag and the value delivered so far
  CHAR16             Name[1];      // the variable's name; the record is allocated to hold it
};

SHELL_ENV_VAR_FILE *
EnvVarFileOf (EFI_FILE_PROTOCOL *This)
{
  return RecordFromInterface<&SHELL_ENV_VAR_FILE::File> (This);
}

// The variable's value in a new zeroed block with two spare zero bytes; *Size is the value's.
EFI_STATUS
ReadShellVariable (const CHAR16 *Name, VOID **Value, UINTN *Size)
{
  UINTN      ValueSize = 0;
  EFI_STATUS Status    = gRT->GetVariable (const_cast<CHAR16 *> (Name), &ShellVariableGuid, NULL, &ValueSize, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR (Status) ? Status : EFI_NOT_FOUND;
  }
  UINT8 *Block = static_cast<UINT8 *> (AllocateZeroPool (ValueSize + sizeof (CHAR16)));
  if (Block == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = gRT->GetVariable (const_cast<CHAR16 *> (Name), &ShellVariableGuid, NULL, &ValueSize, Block);
  if (EFI_ERROR (Status)) {
    FreePool (Block);
    return Status;
  }
  *Value = Block;
  *Size  = ValueSize;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
EnvVarFileRead (EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer)
{
  SHELL_ENV_VAR_FILE *View = EnvVarFileOf (This);
  if (BufferSize == NULL || (Buffer == NULL && *BufferSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  VOID      *Value  = NULL;
  UINTN      Size   = 0;
  EFI_STATUS Status = ReadShellVariable (View->Name, &Value, &Size);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  POOL_OWNER  FreeValue (Value);
  // The file's bytes are the tag and the value; reads go on from where the last one ended.
  UINT64 FileSize = Size + sizeof (CHAR16);
  UINTN  Count    = *BufferSize & ~(UINTN)1;
  UINT64 Left     = View->Position < FileSize ? FileSize - View->Position : 0;
  if (Count > Left) {
    Count = (UINTN)Left;
  }
  UINT8 *Out = static_cast<UINT8 *> (Buffer);
  for (UINTN Index = 0; Index < Count; Index++) {
    UINT64 At = View->Position + Index;
    Out[Index] = At < sizeof (CHAR16) ? (UINT8)(kShellFileTag >> (8 * At)) : static_cast<UINT8 *> (Value)[At - 2];
  }
  View->Position += Count;
  *BufferSize = Count;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
EnvVarFileWrite (EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer)
{
  SHELL_ENV_VAR_FILE *View = EnvVarFileOf (This);
  if (BufferSize == NULL || (Buffer == NULL && *BufferSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN      CurrentSize = 0;
  EFI_STATUS Status = gRT->GetVariable (View->Name, &ShellVariableGuid, NULL, &CurrentSize, NULL);
  if (Status == EFI_NOT_FOUND) {
    CurrentSize = 0;
  } else if (Status != EFI_BUFFER_TOO_SMALL && EFI_ERROR (Status)) {
    return Status;
  }
  UINTN  BlockSize = CurrentSize + *BufferSize + sizeof (CHAR16);
  UINT8 *Block     = static_cast<UINT8 *> (AllocateZeroPool (BlockSize));
  if (Block == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  POOL_OWNER  FreeBlock (Block);
  if (CurrentSize != 0) {
    Status = gRT->GetVariable (View->Name, &ShellVariableGuid, NULL, &CurrentSize, Block);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  CopyMem (Block + CurrentSize, Buffer, *BufferSize);
  Status = ShellEnvCacheSet (View->Name, reinterpret_cast<CHAR16 *> (Block), BlockSize, View->Attributes);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = gRT->SetVariable (View->Name, &ShellVariableGuid, View->Attributes, BlockSize - sizeof (CHAR16), Block);
  if (EFI_ERROR (Status)) {
    ShellEnvCacheRemove (View->Name);
  }
  return Status;
}

EFI_STATUS EFIAPI
EnvVarFileGetInfo (EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType, UINTN *BufferSize, VOID *Buffer)
{
  SHELL_ENV_VAR_FILE *View  = EnvVarFileOf (This);
  UINTN               Size  = 0;
  EFI_STATUS Status = gRT->GetVariable (View->Name, &ShellVariableGuid, NULL, &Size, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR (Status) ? Status : EFI_NOT_FOUND;
  }
  return AnswerFileInfo (InformationType, BufferSize, Buffer, Size + sizeof (CHAR16));
}

EFI_STATUS EFIAPI
EnvVarFileClose (EFI_FILE_PROTOCOL *This)
{
  SHELL_ENV_VAR_FILE *View     = EnvVarFileOf (This);
  BOOLEAN             Volatile = TRUE;
  EFI_STATUS          Status   = ShellEnvIsVolatile (View->Name, &Volatile);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  VOID *Value = NULL;
  UINTN Size  = 0;
  Status      = ReadShellVariable (View->Name, &Value, &Size);
  if (!EFI_ERROR (Status)) {
    // A command's output captured in a variable does not end with its line break.
    CHAR16 *Text   = static_cast<CHAR16 *> (Value);
    UINTN   Length = Size / sizeof (CHAR16);
    if (Size + sizeof (CHAR16) >= 6 && Text[Length - 2] == CHAR_CARRIAGE_RETURN && Text[Length - 1] == CHAR_LINEFEED) {
      Length -= 2;
      Text[Length] = 0;
    }
    UINT32 Attributes = Volatile ? kVolatileAttributes : kNonVolatileAttributes;
    Status = gRT->SetVariable (View->Name, &ShellVariableGuid, Attributes, Length * sizeof (CHAR16), Text);
    if (!EFI_ERROR (Status)) {
      Status = ShellEnvCacheSet (View->Name, Text, (Length + 1) * sizeof (CHAR16), Attributes);
    }
    FreePool (Value);
  }
  View->Signature = 0;
  FreePool (View);
  return Status;
}

EFI_STATUS EFIAPI
EnvVarFileDelete (EFI_FILE_PROTOCOL *This)
{
  SHELL_ENV_VAR_FILE *View = EnvVarFileOf (This);
  gRT->SetVariable (View->Name, &ShellVariableGuid, 0, 0, NULL);
  // The cached value goes too, or the variable would still answer through the cache.
  ShellEnvCacheRemove (View->Name);
  return EnvVarFileClose (This);
}

constexpr EFI_FILE_PROTOCOL mEnvVarFileFunctions = {
  EFI_FILE_PROTOCOL_REVISION, FileNotFoundOpen,  EnvVarFileClose,   EnvVarFileDelete,
  EnvVarFileRead,             EnvVarFileWrite,   FileNoGetPosition, FileNoSetPosition,
  EnvVarFileGetInfo,          FileNoSetInfo,     FileNoOp,
};

// ---- ASCII wrapper --------------------------------------------------------------------------------

struct SHELL_WRAPPED_FILE {
  static constexpr UINT32 SIGNATURE = SignatureOf ("ShWf");
  UINT32             Signature;
  EFI_FILE_PROTOCOL  File;
  BOOLEAN            Unicode;        // TRUE: reads and writes pass through unchanged
  EFI_FILE_PROTOCOL *Orig;
  BOOLEAN            TagDelivered;   // the file tag was read at position 0
};

SHELL_WRAPPED_FILE *
WrappedFileOf (EFI_FILE_PROTOCOL *This)
{
  return RecordFromInterface<&SHELL_WRAPPED_FILE::File> (This);
}

EFI_STATUS EFIAPI
WrappedFileOpen (EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName, UINT64 OpenMode,
                 UINT64 Attributes)
{
  EFI_FILE_PROTOCOL *Orig = WrappedFileOf (This)->Orig;
  return Orig->Open (Orig, NewHandle, FileName, OpenMode, Attributes);
}

EFI_STATUS EFIAPI
WrappedFileClose (EFI_FILE_PROTOCOL *This)
{
  SHELL_WRAPPED_FILE *Wrapper = WrappedFileOf (This);
  EFI_STATUS          Status  = Wrapper->Orig->Close (Wrapper->Orig);
  Wrapper->Signature          = 0;
  FreePool (Wrapper);
  return Status;
}

EFI_STATUS EFIAPI
WrappedFileDelete (EFI_FILE_PROTOCOL *This)
{
  SHELL_WRAPPED_FILE *Wrapper = WrappedFileOf (This);
  EFI_STATUS          Status  = Wrapper->Orig->Delete (Wrapper->Orig);
  Wrapper->Signature          = 0;
  FreePool (Wrapper);
  return Status;
}

EFI_STATUS EFIAPI
WrappedFileRead (EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer)
{
  SHELL_WRAPPED_FILE *Wrapper = WrappedFileOf (This);
  EFI_FILE_PROTOCOL  *Orig    = Wrapper->Orig;
  if (Wrapper->Unicode) {
    return Orig->Read (Orig, BufferSize, Buffer);
  }
  if (BufferSize == NULL || (Buffer == NULL && *BufferSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Characters = *BufferSize / sizeof (CHAR16);
  if (Characters == 0) {
    *BufferSize = 0;
    return EFI_SUCCESS;
  }
  UINT64     Position = 0;
  EFI_STATUS Status   = Orig->GetPosition (Orig, &Position);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  CHAR16 *Out = static_cast<CHAR16 *> (Buffer);
  UINTN   Tag = 0;
  // The tag comes once, before the first byte; a reader asking for one character at a time gets
  // it alone and then the file's characters.
  if (Position == 0 && !Wrapper->TagDelivered) {
    Out[0] = kShellFileTag;
    Tag    = 1;
    Characters--;
  }
  UINTN Count = Characters;
  if (Count != 0) {
    UINT8 *Ascii = static_cast<UINT8 *> (AllocateZeroPool (Count + 1));
    if (Ascii == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    Status = Orig->Read (Orig, &Count, Ascii);
    if (!EFI_ERROR (Status)) {
      for (UINTN Index = 0; Index < Count; Index++) {
        Out[Tag + Index] = Ascii[Index];
      }
    } else {
      Count = 0;
    }
    FreePool (Ascii);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  if (Tag != 0) {
    Wrapper->TagDelivered = TRUE;
  }
  *BufferSize = (Tag + Count) * sizeof (CHAR16);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
WrappedFileWrite (EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer)
{
  SHELL_WRAPPED_FILE *Wrapper = WrappedFileOf (This);
  EFI_FILE_PROTOCOL  *Orig    = Wrapper->Orig;
  if (Wrapper->Unicode) {
    return Orig->Write (Orig, BufferSize, Buffer);
  }
  if (BufferSize == NULL || (Buffer == NULL && *BufferSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN  Characters = *BufferSize / sizeof (CHAR16);
  CHAR8 *Ascii      = static_cast<CHAR8 *> (AllocateZeroPool (Characters + 1));
  if (Ascii == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Count = 0;
  NarrowCharacters (static_cast<const CHAR16 *> (Buffer), Characters, Ascii, &Count);
  EFI_STATUS Status = Orig->Write (Orig, &Count, Ascii);
  FreePool (Ascii);
  return Status;
}

EFI_STATUS EFIAPI
WrappedFileGetPosition (EFI_FILE_PROTOCOL *This, UINT64 *Position)
{
  EFI_FILE_PROTOCOL *Orig = WrappedFileOf (This)->Orig;
  return Orig->GetPosition (Orig, Position);
}

EFI_STATUS EFIAPI
WrappedFileSetPosition (EFI_FILE_PROTOCOL *This, UINT64 Position)
{
  SHELL_WRAPPED_FILE *Wrapper = WrappedFileOf (This);
  EFI_STATUS          Status  = Wrapper->Orig->SetPosition (Wrapper->Orig, Position);
  if (!EFI_ERROR (Status) && Position == 0) {
    Wrapper->TagDelivered = FALSE;   // read from the start again, tag first
  }
  return Status;
}

EFI_STATUS EFIAPI
WrappedFileGetInfo (EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType, UINTN *BufferSize, VOID *Buffer)
{
  EFI_FILE_PROTOCOL *Orig = WrappedFileOf (This)->Orig;
  return Orig->GetInfo (Orig, InformationType, BufferSize, Buffer);
}

EFI_STATUS EFIAPI
WrappedFileSetInfo (EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType, UINTN BufferSize, VOID *Buffer)
{
  EFI_FILE_PROTOCOL *Orig = WrappedFileOf (This)->Orig;
  return Orig->SetInfo (Orig, InformationType, BufferSize, Buffer);
}

EFI_STATUS EFIAPI
WrappedFileFlush (EFI_FILE_PROTOCOL *This)
{
  EFI_FILE_PROTOCOL *Orig = WrappedFileOf (This)->Orig;
  return Orig->Flush (Orig);
}

constexpr EFI_FILE_PROTOCOL mWrappedFileFunctions = {
  EFI_FILE_PROTOCOL_REVISION, WrappedFileOpen,  WrappedFileClose,       WrappedFileDelete,
  WrappedFileRead,            WrappedFileWrite, WrappedFileGetPosition, WrappedFileSetPosition,
  WrappedFileGetInfo,         WrappedFileSetInfo, WrappedFileFlush,
};

}  // namespace

// ---- The static objects ---------------------------------------------------------------------------

EFI_FILE_PROTOCOL ShellStdInFile = {
  EFI_FILE_PROTOCOL_REVISION, FileNotFoundOpen,  FileNoOp,          FileNoOp,
  ShellLineEditorRead,        FileNoWrite,       FileNoGetPosition, FileNoSetPosition,
  FileNoGetInfo,              FileNoSetInfo,     FileNoOp,
};

EFI_FILE_PROTOCOL ShellStdOutFile = {
  EFI_FILE_PROTOCOL_REVISION, FileNotFoundOpen,  FileNoOp,          FileNoOp,
  FileNoRead,                 StdOutWrite,       FileNoGetPosition, FileNoSetPosition,
  FileNoGetInfo,              FileNoSetInfo,     FileNoOp,
};

EFI_FILE_PROTOCOL ShellStdErrFile = {
  EFI_FILE_PROTOCOL_REVISION, FileNotFoundOpen,  FileNoOp,          FileNoOp,
  FileNoRead,                 StdErrWrite,       FileNoGetPosition, FileNoSetPosition,
  FileNoGetInfo,              FileNoSetInfo,     FileNoOp,
};

EFI_FILE_PROTOCOL ShellNulFile = {
  EFI_FILE_PROTOCOL_REVISION, FileNotFoundOpen,  FileNoOp,          FileNoOp,
  NulRead,                    NulWrite,          FileNoGetPosition, FileNoSetPosition,
  FileNoGetInfo,              FileNoSetInfo,     FileNoOp,
};

// ---- Creation ---------------------------------------------------------------------------------

EFI_FILE_PROTOCOL *
ShellCreateMemoryFile (BOOLEAN Unicode)
{
  auto *Memory = static_cast<SHELL_MEMORY_FILE *> (AllocateZeroPool (sizeof (SHELL_MEMORY_FILE)));
  if (Memory == NULL) {
    return NULL;
  }
  Memory->Signature = SHELL_MEMORY_FILE::SIGNATURE;
  Memory->File      = mMemoryFileFunctions;
  Memory->Unicode   = Unicode;
  if (Unicode) {
    // The tag is in the buffer but not in the contents until the first write.
    Memory->Buffer = static_cast<UINT8 *> (AllocateCopyPool (sizeof (kShellFileTag), &kShellFileTag));
    if (Memory->Buffer == NULL) {
      FreePool (Memory);
      return NULL;
    }
    Memory->Position   = sizeof (CHAR16);
    Memory->BufferSize = sizeof (CHAR16);
  }
  return &Memory->File;
}

EFI_STATUS
ShellMemoryFileContents (EFI_FILE_PROTOCOL *File, const UINT8 **Contents, UINT64 *Size)
{
  if (File == NULL || Contents == NULL || Size == NULL || File->Close != MemoryFileClose) {
    return EFI_INVALID_PARAMETER;
  }
  SHELL_MEMORY_FILE *Memory = MemoryFileOf (File);
  *Contents                 = Memory->Buffer;
  *Size                     = Memory->FileSize;
  return EFI_SUCCESS;
}

EFI_FILE_PROTOCOL *
ShellCreateEnvVarFile (const CHAR16 *Name)
{
  if (Name == NULL) {
    return NULL;
  }
  BOOLEAN Volatile = TRUE;
  if (EFI_ERROR (ShellEnvIsVolatile (Name, &Volatile))) {
    return NULL;
  }
  UINTN NameSize = StrSize (Name);
  auto *View     = static_cast<SHELL_ENV_VAR_FILE *> (AllocateZeroPool (offsetof (SHELL_ENV_VAR_FILE, Name) + NameSize));
  if (View == NULL) {
    return NULL;
  }
  View->Signature  = SHELL_ENV_VAR_FILE::SIGNATURE;
  View->File       = mEnvVarFileFunctions;
  View->Attributes = Volatile ? kVolatileAttributes : kNonVolatileAttributes;
  CopyMem (View->Name, Name, NameSize);
  return &View->File;
}

EFI_FILE_PROTOCOL *
ShellCreateWrappedFile (EFI_FILE_PROTOCOL *Orig)
{
  if (Orig == NULL) {
    return NULL;
  }
  auto *Wrapper = static_cast<SHELL_WRAPPED_FILE *> (AllocateZeroPool (sizeof (SHELL_WRAPPED_FILE)));
  if (Wrapper == NULL) {
    return NULL;
  }
  Wrapper->Signature = SHELL_WRAPPED_FILE::SIGNATURE;
  Wrapper->File      = mWrappedFileFunctions;
  Wrapper->Unicode   = FALSE;
  Wrapper->Orig      = Orig;
  return &Wrapper->File;
}
