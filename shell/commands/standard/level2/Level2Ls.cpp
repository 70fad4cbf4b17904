// ls: directory listings with attribute filters, recursion, standard-format records and entry
// times shown in the system clock's time zone.
#include "Level2Commands.h"

#include <Guid/FileInfo.h>

#include <shell/cmdlib/ShellCommandLib.h>
#include <support/FileHandleLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr UINT64 kAllAttributes = EFI_FILE_ARCHIVE | EFI_FILE_DIRECTORY | EFI_FILE_HIDDEN | EFI_FILE_READ_ONLY | EFI_FILE_SYSTEM;

const ShellOptionItem mLsOptions[] = {
  { u"-r", ShellOptionFlag }, { u"-a", ShellOptionPrefixed }, { u"-sfo", ShellOptionFlag }, { NULL, ShellOptionFlag },
};

struct LsOptions {
  BOOLEAN Recursive;
  UINT64  Filter;
  BOOLEAN Sfo;
  UINTN   LetterCount;
};

BOOLEAN
IsLeapYear (UINTN Year)
{
  return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
}

UINTN
DaysInMonth (UINTN Month, UINTN Year)
{
  static const UINT8 Days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
  return Month == 2 && IsLeapYear (Year) ? 29 : Days[Month - 1];
}

// Floor division that keeps the remainder in 0..Divisor-1.
INTN
FloorDivide (INTN Value, INTN Divisor, INTN *Remainder)
{
  INTN Quotient = Value / Divisor;
  INTN Rest     = Value % Divisor;
  if (Rest < 0) {
    Rest += Divisor;
    Quotient--;
  }
  *Remainder = Rest;
  return Quotient;
}

BOOLEAN
ShiftableTime (const EFI_TIME &Time)
{
  return Time.TimeZone != EFI_UNSPECIFIED_TIMEZONE && Time.TimeZone >= -1440 && Time.TimeZone <= 1440 && Time.Month >= 1 &&
         Time.Month <= 12;
}

const CHAR16 *
AttributeLetter (UINT64 Attribute, UINT64 Bit, const CHAR16 *Letter)
{
  return (Attribute & Bit) != 0 ? Letter : u"";
}

BOOLEAN
EndsWithNoCase (const CHAR16 *Name, const CHAR16 *Suffix)
{
  UINTN Length = StrLen (Name);
  UINTN Tail   = StrLen (Suffix);
  return Length >= Tail && Level2StrniCompare (Name + Length - Tail, Suffix, Tail) == 0;
}

// The volume information record of the listed entries; NULL when none can be read.
EFI_FILE_SYSTEM_INFO *
VolumeInfo (EFI_SHELL_FILE_INFO *List)
{
  SHELL_FILE_HANDLE Handle = NULL;
  BOOLEAN           Opened = FALSE;
  for (LIST_ENTRY *Link = GetFirstNode (&List->Link); !IsNull (&List->Link, Link); Link = GetNextNode (&List->Link, Link)) {
    if (reinterpret_cast<EFI_SHELL_FILE_INFO *> (Link)->Handle != NULL) {
      Handle = reinterpret_cast<EFI_SHELL_FILE_INFO *> (Link)->Handle;
      break;
    }
  }
  if (Handle == NULL) {
    CHAR16 *Full = LsFullPath (reinterpret_cast<EFI_SHELL_FILE_INFO *> (GetFirstNode (&List->Link))->FullName);
    if (Full == NULL || EFI_ERROR (gEfiShellProtocol->OpenFileByName (Full, &Handle, EFI_FILE_MODE_READ))) {
      FreePool (Full);
      return NULL;
    }
    FreePool (Full);
    Opened = TRUE;
  }
  EFI_FILE_PROTOCOL    *File = reinterpret_cast<EFI_FILE_PROTOCOL *> (Handle);
  UINTN                 Size = 0;
  EFI_FILE_SYSTEM_INFO *Info = NULL;
  if (File->GetInfo (File, &gEfiFileSystemInfoGuid, &Size, NULL) == EFI_BUFFER_TOO_SMALL && Size > 0) {
    Info = static_cast<EFI_FILE_SYSTEM_INFO *> (AllocateZeroPool (Size));
    if (Info != NULL && EFI_ERROR (File->GetInfo (File, &gEfiFileSystemInfoGuid, &Size, Info))) {
      FreePool (Info);
      Info = NULL;
    }
  }
  if (Opened) {
    gEfiShellProtocol->CloseFile (Handle);
  }
  return Info;
}

VOID
PrintFileRecord (const EFI_SHELL_FILE_INFO *Node)
{
  const EFI_FILE_INFO &Info = *Node->Info;
  UINT64               Attr = Info.Attribute;
  const EFI_TIME      *Times[] = { &Info.CreateTime, &Info.LastAccessTime, &Info.ModificationTime };
  Level2Print (STR_LEVEL2_LS_SFO_FILEINFO, Node->FullName, Info.FileSize, Info.PhysicalSize,
               AttributeLetter (Attr, EFI_FILE_ARCHIVE, u"a"), AttributeLetter (Attr, EFI_FILE_DIRECTORY, u"d"),
               AttributeLetter (Attr, EFI_FILE_HIDDEN, u"h"), AttributeLetter (Attr, EFI_FILE_READ_ONLY, u"r"),
               AttributeLetter (Attr, EFI_FILE_SYSTEM, u"s"), static_cast<UINT32> (Times[0]->Hour),
               static_cast<UINT32> (Times[0]->Minute), static_cast<UINT32> (Times[0]->Second),
               static_cast<UINT32> (Times[0]->Day), static_cast<UINT32> (Times[0]->Month),
               static_cast<UINT32> (Times[0]->Year), static_cast<UINT32> (Times[1]->Hour),
               static_cast<UINT32> (Times[1]->Minute), static_cast<UINT32> (Times[1]->Second),
               static_cast<UINT32> (Times[1]->Day), static_cast<UINT32> (Times[1]->Month),
               static_cast<UINT32> (Times[1]->Year), static_cast<UINT32> (Times[2]->Hour),
               static_cast<UINT32> (Times[2]->Minute), static_cast<UINT32> (Times[2]->Second),
               static_cast<UINT32> (Times[2]->Day), static_cast<UINT32> (Times[2]->Month),
               static_cast<UINT32> (Times[2]->Year));
}

BOOLEAN
Shown (UINT64 Attr, const LsOptions &Options)
{
  if (Options.Filter == 0) {
    return (Attr & (EFI_FILE_HIDDEN | EFI_FILE_SYSTEM)) == 0;
  }
  if (Options.Filter == kAllAttributes && Options.LetterCount != 5) {
    return TRUE;
  }
  return (Attr & Options.Filter) == Options.Filter;
}

SHELL_STATUS
LsListDirectory (const LsOptions &Options, const CHAR16 *RootPath, const CHAR16 *SearchString, BOOLEAN *FoundSlot)
{
  BOOLEAN Found  = FoundSlot != NULL ? *FoundSlot : FALSE;
  UINTN   Length = StrLen (RootPath);
  BOOLEAN Slash  = Length > 0 && (RootPath[Length - 1] == u'\\' || RootPath[Length - 1] == u'/');
  CHAR16 *Corrected = EfiLibCatFormat (NULL, u"%s%s%s", RootPath, Slash ? u"" : u"\\", SearchString);
  if (Corrected == NULL) {
    return SHELL_OUT_OF_RESOURCES;
  }
  POOL_OWNER  FreeCorrected (Corrected);
  PathCleanUp (Corrected);
  SHELL_STATUS         Result = SHELL_SUCCESS;
  EFI_SHELL_FILE_INFO *List   = NULL;
  if (!EFI_ERROR (ShellLibOpenFileList (Corrected, EFI_FILE_MODE_READ, &List)) && List != NULL) {
    SCOPE_GUARD FreeList ([&List] { ShellLibFreeFileList (&List); });
    if (Options.Sfo && FoundSlot == NULL) {
      EFI_FILE_SYSTEM_INFO *Volume = VolumeInfo (List);
      Level2Print (STR_LEVEL2_GEN_SFO_HEADER, u"ls");
      if (Volume != NULL) {
        Level2Print (STR_LEVEL2_LS_SFO_VOLINFO, static_cast<const CHAR16 *> (Volume->VolumeLabel), Volume->VolumeSize,
                     Volume->ReadOnly ? u"TRUE" : u"FALSE", Volume->FreeSpace, static_cast<UINT64> (Volume->BlockSize));
        FreePool (Volume);
      }
    }
    UINT64  Files = 0, Bytes = 0, Dirs = 0;
    BOOLEAN Header = FALSE;
    for (LIST_ENTRY *Link = GetFirstNode (&List->Link); !IsNull (&List->Link, Link); Link = GetNextNode (&List->Link, Link)) {
      if (ShellLibGetExecutionBreak ()) {
        Result = SHELL_ABORTED;
        break;
      }
      EFI_SHELL_FILE_INFO *Node = reinterpret_cast<EFI_SHELL_FILE_INFO *> (Link);
      if (Node->Info == NULL) {
        continue;
      }
      EFI_TIME Now = {};
      if (!EFI_ERROR (gRT->GetTime (&Now, NULL)) && Now.TimeZone != EFI_UNSPECIFIED_TIMEZONE) {
        EFI_TIME *Times[] = { &Node->Info->CreateTime, &Node->Info->LastAccessTime, &Node->Info->ModificationTime };
        for (EFI_TIME *Time : Times) {
          if (ShiftableTime (*Time)) {
            LsShiftTimeZone (Time, Now.TimeZone);
          }
        }
      }
      UINT64 Attr = Node->Info->Attribute;
      if (!Shown (Attr, Options)) {
        continue;
      }
      Found = TRUE;
      if (Options.Sfo) {
        PrintFileRecord (Node);
        continue;
      }
      if (!Header) {
        Header = TRUE;
        PathCutLastItem (Corrected);
        CHAR16 *Full = LsFullPath (Corrected);
        Level2Print (STR_LEVEL2_GEN_DIR_HEADER, static_cast<const CHAR16 *> (Full != NULL ? Full : Corrected));
        FreePool (Full);
      }
      BOOLEAN Directory = (Attr & EFI_FILE_DIRECTORY) != 0;
      Level2Print (STR_LEVEL2_LS_LINE_START_ALL, &Node->Info->ModificationTime, Directory ? u"<DIR>" : u"",
                   static_cast<CHAR16> ((Attr & EFI_FILE_READ_ONLY) != 0 ? u'r' : u' '), Node->Info->FileSize);
      if (Directory) {
        Level2Print (STR_LEVEL2_LS_LINE_END_DIR, Node->FileName);
        Dirs++;
      } else {
        BOOLEAN Executable = StrLen (Node->FileName) >= 4 &&
                             (EndsWithNoCase (Node->FileName, u".nsh") || EndsWithNoCase (Node->FileName, u".efi"));
        Level2Print (Executable ? STR_LEVEL2_LS_LINE_END_EXE : STR_LEVEL2_LS_LINE_END_FILE, Node->FileName);
        Files++;
        Bytes += Node->Info->FileSize;
      }
    }
    if (!Options.Sfo && Result != SHELL_ABORTED) {
      Level2Print (STR_LEVEL2_LS_FOOTER_LINE, Files, Bytes, Dirs);
    }
  }
  if (Options.Recursive && Result != SHELL_ABORTED) {
    CHAR16              *All  = EfiLibCatFormat (NULL, u"%s%s*", RootPath, Slash ? u"" : u"\\");
    EFI_SHELL_FILE_INFO *Subs = NULL;
    if (All == NULL) {
      return SHELL_OUT_OF_RESOURCES;
    }
    if (!EFI_ERROR (ShellLibOpenFileList (All, EFI_FILE_MODE_READ, &Subs)) && Subs != NULL) {
      for (LIST_ENTRY *Link = GetFirstNode (&Subs->Link); !IsNull (&Subs->Link, Link); Link = GetNextNode (&Subs->Link, Link)) {
        EFI_SHELL_FILE_INFO *Node = reinterpret_cast<EFI_SHELL_FILE_INFO *> (Link);
        if (Level2IsDotName (Node->FileName) || !Level2IsDirectoryEntry (Node)) {
          continue;
        }
        Result = LsListDirectory (Options, Node->FullName, SearchString, &Found);
        if (Result == SHELL_SUCCESS && ShellLibGetExecutionBreak ()) {
          Result = SHELL_ABORTED;
        }
        if (Result != SHELL_SUCCESS) {
          break;
        }
      }
      ShellLibFreeFileList (&Subs);
    }
    FreePool (All);
  }
  if (FoundSlot != NULL) {
    *FoundSlot = Found;
    return Result;
  }
  return Found ? Result : SHELL_NOT_FOUND;
}

}  // namespace

VOID
LsShiftTimeZone (EFI_TIME *Time, INT16 LocalTimeZone)
{
  if (Time->TimeZone == LocalTimeZone) {
    return;
  }
  INTN Minute = 0, Hour = 0;
  INTN Carry  = FloorDivide (static_cast<INTN> (Time->Minute) + Time->TimeZone - LocalTimeZone, 60, &Minute);
  Carry       = FloorDivide (static_cast<INTN> (Time->Hour) + Carry, 24, &Hour);
  Time->Minute = static_cast<UINT8> (Minute);
  Time->Hour   = static_cast<UINT8> (Hour);
  INTN Day   = static_cast<INTN> (Time->Day) + Carry;
  INTN Month = Time->Month;
  INTN Year  = Time->Year;
  while (Day < 1) {
    if (--Month < 1) {
      Month = 12;
      Year--;
    }
    Day += static_cast<INTN> (DaysInMonth (static_cast<UINTN> (Month), static_cast<UINTN> (Year)));
  }
  while (Day > static_cast<INTN> (DaysInMonth (static_cast<UINTN> (Month), static_cast<UINTN> (Year)))) {
    Day -= static_cast<INTN> (DaysInMonth (static_cast<UINTN> (Month), static_cast<UINTN> (Year)));
    if (++Month > 12) {
      Month = 1;
      Year++;
    }
  }
  Time->Day   = static_cast<UINT8> (Day);
  Time->Month = static_cast<UINT8> (Month);
  Time->Year  = static_cast<UINT16> (Year);
}

// Path without a mapping, from the current directory Cwd; a leading '\\' starts at the root of
// its volume, as everywhere else in the shell.
static CHAR16 *
LsUnderCurrent (const CHAR16 *Cwd, const CHAR16 *Path)
{
  const CHAR16 *Colon = Path[0] == u'\\' ? StrStr (Cwd, u":") : NULL;
  if (Colon != NULL) {
    return EfiLibCatFormat (NULL, u"%.*s%s", static_cast<UINTN> (Colon - Cwd) + 1, Cwd, Path);
  }
  return EfiLibCatFormat (NULL, u"%s\\%s", Cwd, Path[0] == u'\\' ? Path + 1 : Path);
}

CHAR16 *
LsFullPath (const CHAR16 *Path)
{
  CHAR16 *Full = NULL;
  if (StrStr (Path, u":") != NULL) {
    Full = Level2Join (Path, u"");
  } else {
    const CHAR16 *Cwd = ShellLibGetCurDir (NULL);
    if (Cwd == NULL) {
      return NULL;
    }
    Full = LsUnderCurrent (Cwd, Path);
  }
  if (Full == NULL) {
    return NULL;
  }
  PathCleanUp (Full);
  for (UINTN Length = StrLen (Full); Length > 0 && Full[Length - 1] == u'*'; Length--) {
    Full[Length - 1] = 0;
  }
  return Full;
}

SHELL_STATUS EFIAPI
ShellCommandRunLs (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  ShellLibReinitialize ();
  ShellCmdLibInitialize ();
  ShellOptionPackage *Package = NULL;
  SHELL_STATUS        Result  = Level2ParseLine (u"ls", mLsOptions, &Package, FALSE);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  SCOPE_GUARD FreePackage ([Package] { ShellLibFreeOptionPackage (Package); });
  if (Package != NULL && ShellLibGetPositional (Package, 2) != NULL) {
    Level2Print (STR_LEVEL2_GEN_TOO_MANY, u"ls");
    return SHELL_INVALID_PARAMETER;
  }
  LsOptions Options = {};
  Options.Recursive = Package != NULL && ShellLibGetOptionFlag (Package, u"-r");
  Options.Sfo       = Package != NULL && ShellLibGetOptionFlag (Package, u"-sfo");
  if (Package != NULL && ShellLibGetOptionFlag (Package, u"-a")) {
    const CHAR16 *Letters = ShellLibGetOptionValue (Package, u"-a");
    for (const CHAR16 *Walk = Letters != NULL ? Letters : u""; *Walk != 0; Walk++) {
      switch (CharToUpper (*Walk)) {
        case u'A': Options.Filter |= EFI_FILE_ARCHIVE; break;
        case u'D': Options.Filter |= EFI_FILE_DIRECTORY; break;
        case u'H': Options.Filter |= EFI_FILE_HIDDEN; break;
        case u'R': Options.Filter |= EFI_FILE_READ_ONLY; break;
        case u'S': Options.Filter |= EFI_FILE_SYSTEM; break;
        default:
          Level2Print (STR_LEVEL2_GEN_ATTRIBUTE, u"ls", Letters);
          return SHELL_INVALID_PARAMETER;
      }
      Options.LetterCount++;
    }
    if (Options.Filter == 0) {
      Options.Filter = kAllAttributes;
    }
  }
  const CHAR16 *Argument = Package != NULL ? ShellLibGetPositional (Package, 1) : NULL;
  const CHAR16 *Cwd      = ShellLibGetCurDir (NULL);
  CHAR16       *RootPath = NULL;
  CHAR16       *Search   = NULL;
  if (Argument == NULL) {
    if (Cwd == NULL) {
      Level2Print (STR_LEVEL2_GEN_NO_CWD, u"ls");
      return SHELL_NOT_FOUND;
    }
    RootPath = Level2Join (Cwd, u"\\");
    Search   = Level2Join (u"*", u"");
  } else {
    BOOLEAN Mapped = StrStr (Argument, u":") != NULL;
    if (!Mapped && Cwd == NULL) {
      Level2Print (STR_LEVEL2_GEN_NO_CWD, u"ls");
      return SHELL_NOT_FOUND;
    }
    RootPath = Mapped ? Level2Join (Argument, u"") : LsUnderCurrent (Cwd, Argument);
    if (RootPath != NULL && !EFI_ERROR (ShellLibIsDirectory (RootPath))) {
      Search = Level2Join (u"*", u"");
    } else if (RootPath != NULL) {
      CHAR16 *Cut = Level2Join (RootPath, u"");
      if (Cut != NULL) {
        PathCutLastItem (Cut);
        Search                  = Level2Join (RootPath + StrLen (Cut), u"");
        RootPath[StrLen (Cut)]  = 0;
        FreePool (Cut);
      }
    }
  }
  SCOPE_GUARD FreePaths ([RootPath, Search] {
    FreePool (RootPath);
    FreePool (Search);
  });
  if (RootPath == NULL || Search == NULL) {
    return SHELL_OUT_OF_RESOURCES;
  }
  EFI_TIME   Now    = {};
  EFI_STATUS Status = gRT->GetTime (&Now, NULL);
  if (EFI_ERROR (Status)) {
    Level2Print (STR_LEVEL2_GEN_UEFI_FUNC_WARN, u"ls", u"gRT->GetTime", Status);
  }
  Result = LsListDirectory (Options, RootPath, Search, NULL);
  if (Result == SHELL_NOT_FOUND) {
    Level2Print (STR_LEVEL2_LS_FILE_NOT_FOUND, u"ls", static_cast<const CHAR16 *> (RootPath));
  } else if (Result != SHELL_SUCCESS && Result != SHELL_ABORTED) {
    Level2Print (STR_LEVEL2_GEN_PARAM_INV, u"ls", static_cast<const CHAR16 *> (RootPath));
  }
  return Result;
}
