// The File Explorer's menu of entries and the names of its files.
#include "FileExplorerInternal.h"

#include <support/DevicePathLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>

namespace {

BOOLEAN
Follows (const CHAR16 *Text, const CHAR16 *Prefix)
{
  return StrnCmp (Text, Prefix, StrLen (Prefix)) == 0;
}

}  // namespace

EFI_QUESTION_ID
FileEntryQuestion (UINTN Index)
{
  // Wraps inside 0x8000-0xFFFF: page after page, never into the static ids below.
  return (EFI_QUESTION_ID)(kFileQuestionFlag | ((FileQuestionBase + Index) & 0x7FFF));
}

UINTN
FileEntryIndex (EFI_QUESTION_ID QuestionId)
{
  return (UINTN)(((QuestionId & 0x7FFF) - FileQuestionBase) & 0x7FFF);
}

CHAR16 *
AppendFileName (const CHAR16 *Directory, const CHAR16 *Name)
{
  UINTN DirectoryLength = StrLen (Directory);
  UINTN NameLength      = StrLen (Name);
  UINTN Size            = 0;
  if (!SafeUintnAdd (DirectoryLength, NameLength, &Size) || !SafeUintnAdd (Size, 2, &Size) ||
      !SafeUintnMult (Size, sizeof (CHAR16), &Size)) {
    return NULL;
  }
  CHAR16 *Result = static_cast<CHAR16 *> (AllocateZeroPool (Size));
  if (Result == NULL) {
    return NULL;
  }
  UINTN Length = Size / sizeof (CHAR16);
  StrCpyS (Result, Length, Directory);
  if (StrCmp (Directory, u"\\") != 0) {
    StrCatS (Result, Length, u"\\");
  }
  StrCatS (Result, Length, Name);

  UINTN LastSlash = 0;
  for (UINTN Index = 0; Result[Index] != 0;) {
    if (Result[Index] != u'\\') {
      Index++;
      continue;
    }
    if (Follows (Result + Index + 1, u"..\\")) {
      // "\x\..\" becomes "\": the component before goes with the "\..".
      UINTN Tail = Index + 3;
      CopyMem (Result + LastSlash, Result + Tail, (StrLen (Result + Tail) + 1) * sizeof (CHAR16));
      Index = LastSlash;
      // Back to the separator before the one removed, so that a chain of "..\" keeps climbing.
      while (LastSlash > 0) {
        LastSlash--;
        if (Result[LastSlash] == u'\\') {
          break;
        }
      }
      continue;
    }
    if (Follows (Result + Index + 1, u".\\")) {
      CopyMem (Result + Index, Result + Index + 2, (StrLen (Result + Index + 2) + 1) * sizeof (CHAR16));
      continue;
    }
    LastSlash = Index;
    Index++;
  }
  return Result;
}

FILE_MENU_ENTRY *
GetFileMenuEntry (const FILE_MENU *Menu, UINTN Index)
{
  return Index < Menu->MenuNumber ? Menu->Entries[Index] : NULL;
}
