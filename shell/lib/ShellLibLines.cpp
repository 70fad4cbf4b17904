// The shell library's lines, paths and strings: reading a line with Unicode detection, the
// search for a file on the path, path qualification, growing strings and the environment.
#include "shell/lib/ShellLib.h"
#include "shell/lib/ShellLibFileTable.h"

#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/FileHandleLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>

namespace {

constexpr UINT8 kTagLow  = 0xFF;   // 0xFEFF, little endian
constexpr UINT8 kTagHigh = 0xFE;

// TRUE when Candidate opens for reading and is not a directory.
BOOLEAN
IsReadableFile (const CHAR16 *Candidate)
{
  SHELL_FILE_HANDLE Handle = NULL;
  if (EFI_ERROR (ShellLibOpenFileByName (Candidate, &Handle, EFI_FILE_MODE_READ, 0))) {
    return FALSE;
  }
  BOOLEAN Directory = FileHandleIsDirectory (Handle) == EFI_SUCCESS;
  ShellLibCloseFile (&Handle);
  return !Directory;
}

// A pool copy of Candidate when it is a readable file, else NULL (and Candidate freed).
CHAR16 *
KeepWhenFile (CHAR16 *Candidate)
{
  if (Candidate != NULL && IsReadableFile (Candidate)) {
    return Candidate;
  }
  FreePool (Candidate);
  return NULL;
}

}  // namespace

// ---- Lines ------------------------------------------------------------------------------------

EFI_STATUS
ShellFileHandleReadLine (SHELL_FILE_HANDLE Handle, CHAR16 *Buffer, UINTN *Size, BOOLEAN Truncate, BOOLEAN *Ascii)
{
  if (Handle == NULL || Size == NULL || Ascii == NULL || (Buffer == NULL && *Size != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Buffer != NULL && *Size >= sizeof (CHAR16)) {
    Buffer[0] = 0;
  }
  const SHELL_FILE_FUNCTIONS &Files = ShellFileFunctions ();

  UINT64  Start      = 0;
  BOOLEAN Positioned = !EFI_ERROR (Files.GetFilePosition (Handle, &Start));
  if (Positioned && Start == 0) {
    UINT8      Tag[2]  = { 0, 0 };
    UINTN      TagSize = sizeof (Tag);
    EFI_STATUS Status  = Files.ReadFile (Handle, &TagSize, Tag);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    if (TagSize == 2 && Tag[0] == kTagLow && Tag[1] == kTagHigh) {
      *Ascii = FALSE;
    } else {
      *Ascii = TRUE;
      Files.SetFilePosition (Handle, 0);
    }
  }

  EFI_STATUS Status = EFI_SUCCESS;
  UINTN      Count  = 0;   // characters of the line
  for (;;) {
    CHAR16 Cell     = 0;
    UINTN  CellSize = *Ascii ? 1 : sizeof (CHAR16);
    Status          = Files.ReadFile (Handle, &CellSize, &Cell);
    if (EFI_ERROR (Status)) {
      break;
    }
    // A UCS-2 file of odd length ends in half a character: that byte is not text.
    if (CellSize == 0 || (!*Ascii && CellSize != sizeof (CHAR16))) {
      Status = EFI_END_OF_FILE;
      break;
    }
    if (Cell == CHAR_LINEFEED) {
      break;
    }
    if ((Count + 1) * sizeof (CHAR16) < *Size) {
      Buffer[Count]     = Cell;
      Buffer[Count + 1] = 0;
    }
    Count++;
  }

  if ((Count + 1) * sizeof (CHAR16) > *Size) {
    *Size = (Count + 1) * sizeof (CHAR16);
    if (!Truncate) {
      if (Positioned) {
        Files.SetFilePosition (Handle, Start);
      }
    } else {
      DEBUG ((DEBUG_WARN, "The line was truncated in ShellFileHandleReadLine"));
    }
    return EFI_BUFFER_TOO_SMALL;
  }
  while (Count != 0 && Buffer[Count - 1] == CHAR_CARRIAGE_RETURN) {
    Buffer[--Count] = 0;
  }
  return Status;
}

CHAR16 *
ShellLibReadLine (SHELL_FILE_HANDLE Handle, BOOLEAN *Ascii)
{
  UINTN      Size   = 0;
  EFI_STATUS Status = ShellFileHandleReadLine (Handle, NULL, &Size, FALSE, Ascii);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return NULL;
  }
  CHAR16 *Line = static_cast<CHAR16 *> (AllocateZeroPool (Size));
  if (Line == NULL) {
    return NULL;
  }
  Status = ShellFileHandleReadLine (Handle, Line, &Size, FALSE, Ascii);
  if (Status == EFI_END_OF_FILE && Line[0] != 0) {
    Status = EFI_SUCCESS;
  }
  if (EFI_ERROR (Status)) {
    FreePool (Line);
    return NULL;
  }
  return Line;
}

// ---- Paths --------------------------------------------------------------------------------------

CHAR16 *
ShellLibFindFileOnPath (const CHAR16 *FileName)
{
  if (FileName == NULL) {
    return NULL;
  }
  if (IsReadableFile (FileName)) {
    return DevicePathStrDuplicate (FileName);
  }
  const CHAR16 *Cwd = ShellLibGetEnv (u"cwd");
  if (Cwd != NULL) {
    CHAR16 *Found = KeepWhenFile (EfiLibCatFormat (NULL, u"%s\\%s", Cwd, FileName));
    if (Found != NULL) {
      return Found;
    }
  }
  const CHAR16 *Path = ShellLibGetEnv (u"path");
  if (Path == NULL) {
    return NULL;
  }
  const CHAR16 *Name = FileName[0] == u'\\' ? FileName + 1 : FileName;
  for (const CHAR16 *Element = Path; *Element != 0;) {
    const CHAR16 *End = Element;
    while (*End != 0 && *End != u';') {
      End++;
    }
    UINTN Length = (UINTN)(End - Element);
    if (Length != 0) {
      BOOLEAN Separated = Element[Length - 1] == u'\\';
      UINTN   Size      = (Length + 1 + StrLen (Name) + 1) * sizeof (CHAR16);
      CHAR16 *Candidate = static_cast<CHAR16 *> (AllocateZeroPool (Size));
      if (Candidate == NULL) {
        return NULL;
      }
      CopyMem (Candidate, Element, Length * sizeof (CHAR16));
      if (!Separated) {
        Candidate[Length] = u'\\';
      }
      StrCatS (Candidate, Size / sizeof (CHAR16), Name);
      CHAR16 *Found = KeepWhenFile (Candidate);
      if (Found != NULL) {
        return Found;
      }
    }
    Element = *End == u';' ? End + 1 : End;
  }
  return NULL;
}

CHAR16 *
ShellLibFindFileOnPathEx (const CHAR16 *FileName)
{
  ASSERT_RETURN (FileName != NULL, NULL);
  static constexpr const CHAR16 *kExtensions[] = { u".NSH", u".EFI" };
  CHAR16                       *Found         = ShellLibFindFileOnPath (FileName);
  for (const CHAR16 *Extension : kExtensions) {
    if (Found != NULL) {
      break;
    }
    CHAR16 *Named = EfiLibCatFormat (NULL, u"%s%s", FileName, Extension);
    if (Named == NULL) {
      return NULL;
    }
    Found = ShellLibFindFileOnPath (Named);
    FreePool (Named);
  }
  return Found;
}

CHAR16 *
ShellLibFullyQualifyPath (const CHAR16 *Path)
{
  ASSERT_RETURN (Path != NULL, NULL);
  const CHAR16 *WorkingDirectory = NULL;
  const CHAR16 *Input            = Path;
  const CHAR16 *Colon            = StrStr (Path, u":");
  if (Colon != NULL) {
    UINTN   Length  = (UINTN)(Colon - Path) + 1;
    CHAR16 *MapName = static_cast<CHAR16 *> (AllocateZeroPool ((Length + 1) * sizeof (CHAR16)));
    if (MapName != NULL) {
      CopyMem (MapName, Path, Length * sizeof (CHAR16));
      WorkingDirectory = ShellLibGetCurDir (MapName);
      FreePool (MapName);
    }
    Input = Colon + 1;
  } else {
    WorkingDirectory = ShellLibGetEnv (u"cwd");
  }
  CHAR16 *Result = NULL;
  if (WorkingDirectory == NULL) {
    Result = DevicePathStrDuplicate (Path);
  } else if (Input[0] == u'\\' || Input[0] == u'/') {
    const CHAR16 *MapEnd = StrStr (WorkingDirectory, u":");
    UINTN         Length = MapEnd != NULL ? (UINTN)(MapEnd - WorkingDirectory) + 1 : StrLen (WorkingDirectory);
    Result = static_cast<CHAR16 *> (AllocateZeroPool ((Length + StrLen (Input) + 1) * sizeof (CHAR16)));
    if (Result != NULL) {
      CopyMem (Result, WorkingDirectory, Length * sizeof (CHAR16));
      CopyMem (Result + Length, Input, StrLen (Input) * sizeof (CHAR16));
    }
  } else {
    Result = EfiLibCatFormat (NULL, u"%s\\%s", WorkingDirectory, Input);
  }
  if (Result == NULL) {
    Result = DevicePathStrDuplicate (Path);
  }
  return PathCleanUp (Result);
}

// ---- Strings and the environment --------------------------------------------------------------------

CHAR16 *
ShellLibGrowAppend (CHAR16 **Destination, UINTN *CurrentSize, const CHAR16 *Source, UINTN Count)
{
  ASSERT_RETURN (Destination != NULL, NULL);
  if (Source == NULL) {
    return *Destination;
  }
  if (CurrentSize != NULL && *CurrentSize == 0) {
    *Destination = NULL;
  }
  UINTN StartSize = *Destination != NULL ? StrSize (*Destination) : 0;
  if (Count == 0) {
    Count = StrLen (Source);
  }
  if (CurrentSize != NULL) {
    ASSERT (StartSize <= *CurrentSize);
    UINTN NewSize = *CurrentSize;
    while (NewSize < StartSize + Count * sizeof (CHAR16)) {
      NewSize += 2 * Count * sizeof (CHAR16);
    }
    if (NewSize != *CurrentSize) {
      CHAR16 *Grown = static_cast<CHAR16 *> (ReallocatePool (*CurrentSize, NewSize, *Destination));
      if (Grown == NULL) {
        return NULL;
      }
      ZeroMem (reinterpret_cast<UINT8 *> (Grown) + *CurrentSize, NewSize - *CurrentSize);
      *Destination = Grown;
      *CurrentSize = NewSize;
    }
  } else {
    *Destination = static_cast<CHAR16 *> (AllocateZeroPool ((Count + 1) * sizeof (CHAR16)));
  }
  if (*Destination == NULL) {
    return NULL;
  }
  UINTN Capacity = CurrentSize != NULL ? *CurrentSize / sizeof (CHAR16) : Count + 1;
  StrnCatS (*Destination, Capacity, Source, Count);
  return *Destination;
}

const CHAR16 *
ShellLibGetEnv (const CHAR16 *Name)
{
  if (gEfiShellProtocol == NULL || gEfiShellProtocol->GetEnv == NULL) {
    return NULL;
  }
  return gEfiShellProtocol->GetEnv (Name);
}

const CHAR16 *
ShellLibGetCurDir (const CHAR16 *MapName)
{
  if (gEfiShellProtocol == NULL || gEfiShellProtocol->GetCurDir == NULL) {
    return NULL;
  }
  return gEfiShellProtocol->GetCurDir (MapName);
}
