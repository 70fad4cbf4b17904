// The reduced shell protocol of the console tests.
#include "ConsoleTestShell.h"

#include <shell/app/ShellFileObjects.h>
#include <shell/app/ShellInfo.h>
#include <shell/lib/ShellLib.h>

#include <Guid/FileInfo.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// Stands in for the shell in console tests: file calls go straight to the file's own functions,
// and FindFiles searches a fixed table of names. Everything lives in one pool block, mState, which
// ConsoleTestShellStart fills and publishes through the shell's global pointers and
// ConsoleTestShellStop withdraws and frees. The callbacks and the two query functions use mState
// unchecked, so they may run only between those two calls. A list from FindFiles belongs to the
// caller, who hands it back to FreeFileList.
constexpr UINTN kMaxFiles   = 32;
// In characters with the NUL, so a name or directory has at most 63.
constexpr UINTN kNameLength = 64;

struct TEST_SHELL_STATE {
  // Functions that ConsoleTestShellStart does not set stay null, as the block is allocated zeroed.
  EFI_SHELL_PROTOCOL Protocol;
  CHAR16             CurrentDirectory[kNameLength];
  CHAR16             Names[kMaxFiles][kNameLength];
  // Runs parallel to Names; the first FileCount entries of both are valid.
  BOOLEAN            Directories[kMaxFiles];
  UINTN              FileCount;
  CHAR16             LastPattern[256];
  EFI_SHELL_PARAMETERS_PROTOCOL Parameters;
};

TEST_SHELL_STATE *mState;

const CHAR16 *EFIAPI
TestGetCurDir (const CHAR16 *Mapping)
{
  // An empty directory means none was given and is reported as null. The string belongs to mState,
  // so the caller must not free it or keep it past ConsoleTestShellStop.
  return mState->CurrentDirectory[0] != 0 ? mState->CurrentDirectory : nullptr;
}

EFI_STATUS EFIAPI
TestReadFile (SHELL_FILE_HANDLE File, UINTN *Size, VOID *Buffer)
{
  return File->Read (File, Size, Buffer);
}

EFI_STATUS EFIAPI
TestWriteFile (SHELL_FILE_HANDLE File, UINTN *Size, VOID *Buffer)
{
  return File->Write (File, Size, Buffer);
}

EFI_STATUS EFIAPI
TestGetFilePosition (SHELL_FILE_HANDLE File, UINT64 *Position)
{
  return File->GetPosition (File, Position);
}

EFI_STATUS EFIAPI
TestGetFileSize (SHELL_FILE_HANDLE File, UINT64 *Size)
{
  // An array of UINT64 so that the buffer is aligned for EFI_FILE_INFO; the extra 512 bytes hold a
  // name of up to 255 characters and its NUL.
  UINT64     Buffer[(SIZE_OF_EFI_FILE_INFO + 512) / sizeof (UINT64)];
  UINTN      BufferSize = sizeof (Buffer);
  EFI_STATUS Status     = File->GetInfo (File, &gEfiFileInfoGuid, &BufferSize, Buffer);
  // On failure *Size keeps the caller's value.
  if (!EFI_ERROR (Status)) {
    *Size = ((EFI_FILE_INFO *)Buffer)->FileSize;
  }
  return Status;
}

EFI_STATUS EFIAPI
TestCloseFile (SHELL_FILE_HANDLE File)
{
  return File->Close (File);
}

VOID
FreeRecord (EFI_SHELL_FILE_INFO *Record)
{
  // A record owns its two names and its info block. It must be off the list before it comes here.
  FreePool ((VOID *)Record->FullName);
  FreePool ((VOID *)Record->FileName);
  FreePool (Record->Info);
  FreePool (Record);
}

EFI_STATUS EFIAPI
TestFreeFileList (EFI_SHELL_FILE_INFO **List)
{
  if (List == nullptr || *List == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The head is a record used only for its Link. It carries no names or info, so it is freed by
  // itself at the end, not through FreeRecord.
  LIST_ENTRY *Head = &(*List)->Link;
  while (!IsListEmpty (Head)) {
    EFI_SHELL_FILE_INFO *Record = BASE_CR (GetFirstNode (Head), EFI_SHELL_FILE_INFO, Link);
    // Unlinked first, because the link is part of the memory about to be freed.
    RemoveEntryList (&Record->Link);
    FreeRecord (Record);
  }
  FreePool (*List);
  *List = nullptr;
  return EFI_SUCCESS;
}

// The names of the table that begin (in either case) with the pattern's last element, its
// trailing '*' taken off.
EFI_STATUS EFIAPI
TestFindFiles (const CHAR16 *Pattern, EFI_SHELL_FILE_INFO **List)
{
  if (Pattern == nullptr || List == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Kept before the search, so a test can see the pattern even when nothing matches.
  StrCpyS (mState->LastPattern, ARRAY_SIZE (mState->LastPattern), Pattern);
  const CHAR16 *Prefix = Pattern;
  for (const CHAR16 *Walker = Pattern; *Walker != 0; Walker++) {
    if (*Walker == u'\\' || *Walker == u':') {
      // The last separator wins: for "FS0:\p*" Prefix moves past ':' and then past '\', leaving
      // "p*".
      Prefix = Walker + 1;
    }
  }
  UINTN PrefixLength = StrLen (Prefix);
  // Takes off one '*' at most. A pattern without it is matched as a prefix all the same, and an
  // empty prefix matches every name.
  if (PrefixLength > 0 && Prefix[PrefixLength - 1] == u'*') {
    PrefixLength--;
  }
  EFI_SHELL_FILE_INFO *Head = (EFI_SHELL_FILE_INFO *)AllocateZeroPool (sizeof (EFI_SHELL_FILE_INFO));
  if (Head == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  InitializeListHead (&Head->Link);
  for (UINTN Index = 0; Index < mState->FileCount; Index++) {
    const CHAR16 *Name  = mState->Names[Index];
    // Names shorter than the prefix drop out here, so the loop below never reads past a name's
    // NUL.
    BOOLEAN       Match = StrLen (Name) >= PrefixLength;
    for (UINTN Char = 0; Match && Char < PrefixLength; Char++) {
      Match = CharToUpper (Name[Char]) == CharToUpper (Prefix[Char]);
    }
    if (!Match) {
      continue;
    }
    EFI_SHELL_FILE_INFO *Record = (EFI_SHELL_FILE_INFO *)AllocateZeroPool (sizeof (EFI_SHELL_FILE_INFO));
    EFI_FILE_INFO       *Info   = (EFI_FILE_INFO *)AllocateZeroPool (sizeof (EFI_FILE_INFO));
    CHAR16              *Copy   = (CHAR16 *)AllocateCopyPool (StrSize (Name), Name);
    // A second copy, not the same pointer, because FreeRecord frees both names. FullName is the
    // bare name, without a directory.
    CHAR16              *Full   = (CHAR16 *)AllocateCopyPool (StrSize (Name), Name);
    if (Record == nullptr || Info == nullptr || Copy == nullptr || Full == nullptr) {
      FreePool (Record);
      FreePool (Info);
      FreePool (Copy);
      FreePool (Full);
      // Frees the head together with the records linked in earlier rounds.
      TestFreeFileList (&Head);
      return EFI_OUT_OF_RESOURCES;
    }
    Info->Size       = sizeof (EFI_FILE_INFO);
    Info->Attribute  = mState->Directories[Index] ? EFI_FILE_DIRECTORY : 0;
    Record->FileName = Copy;
    Record->FullName = Full;
    Record->Info     = Info;
    // Added at the tail, so results keep the order of the table, which the Tab tests count on when
    // they cycle through names.
    InsertTailList (&Head->Link, &Record->Link);
  }
  // No match is an error and leaves *List untouched, so the caller has nothing to free.
  if (IsListEmpty (&Head->Link)) {
    FreePool (Head);
    return EFI_NOT_FOUND;
  }
  *List = Head;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS
ConsoleTestShellStart (const CHAR16 *CurrentDirectory, const CONSOLE_TEST_FILE *Files, UINTN FileCount)
{
  mState = (TEST_SHELL_STATE *)AllocateZeroPool (sizeof (TEST_SHELL_STATE));
  if (mState == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (CurrentDirectory != nullptr) {
    StrCpyS (mState->CurrentDirectory, kNameLength, CurrentDirectory);
  }
  for (UINTN Index = 0; Index < FileCount && mState->FileCount < kMaxFiles; Index++) {
    // A name that does not fit is left out: FileCount moves on only after a good copy, and the
    // next name takes the slot.
    if (!EFI_ERROR (StrCpyS (mState->Names[mState->FileCount], kNameLength, Files[Index].Name))) {
      mState->Directories[mState->FileCount++] = Files[Index].Directory;
    }
  }
  EFI_SHELL_PROTOCOL &Protocol = mState->Protocol;
  Protocol.GetCurDir       = TestGetCurDir;
  Protocol.FindFiles       = TestFindFiles;
  Protocol.FreeFileList    = TestFreeFileList;
  Protocol.CloseFile       = TestCloseFile;
  Protocol.ReadFile        = TestReadFile;
  Protocol.WriteFile       = TestWriteFile;
  Protocol.GetFilePosition = TestGetFilePosition;
  Protocol.GetFileSize     = TestGetFileSize;
  Protocol.MajorVersion    = 2;
  Protocol.MinorVersion    = 2;
  // A plain event without a notify function; it is signalled and polled only.
  EFI_STATUS Status = gBS->CreateEvent (0, TPL_APPLICATION, nullptr, nullptr, &Protocol.ExecutionBreak);
  if (EFI_ERROR (Status)) {
    FreePool (mState);
    mState = nullptr;
    return Status;
  }
  // The library's prints go to standard output, the console through the shell's file object.
  mState->Parameters.StdIn  = &ShellStdInFile;
  mState->Parameters.StdOut = &ShellStdOutFile;
  mState->Parameters.StdErr = &ShellStdErrFile;
  // Published after the last step that can fail, so an error return leaves no global pointing at
  // freed memory.
  gEfiShellProtocol                   = &Protocol;
  gEfiShellParametersProtocol         = &mState->Parameters;
  ShellInfoObject.NewEfiShellProtocol = &Protocol;
  ShellInfoObject.EditInsertMode      = TRUE;
  ShellInfoObject.ScrollbackScreens   = 3;
  return EFI_SUCCESS;
}

VOID
ConsoleTestShellStop ()
{
  // Makes a stop without a start, or a second stop, do nothing.
  if (mState == nullptr) {
    return;
  }
  gBS->CloseEvent (mState->Protocol.ExecutionBreak);
  // The globals point into mState and are cleared before it is freed.
  ShellInfoObject.NewEfiShellProtocol = nullptr;
  gEfiShellProtocol                   = nullptr;
  gEfiShellParametersProtocol         = nullptr;
  FreePool (mState);
  mState = nullptr;
}

const CHAR16 *
ConsoleTestShellLastPattern ()
{
  return mState->LastPattern;
}

BOOLEAN
ConsoleTestShellTakeBreak ()
{
  // CheckEvent resets a signalled event as it reports it, so one break gives TRUE once.
  return gBS->CheckEvent (mState->Protocol.ExecutionBreak) == EFI_SUCCESS;
}
