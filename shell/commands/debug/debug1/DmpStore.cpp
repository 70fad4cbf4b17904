// The dmpstore command: dump, delete, save or load UEFI variables selected by name pattern and
// vendor GUID.
#include "shell/commands/debug/debug1/Debug1Commands.h"

#include <Guid/GlobalVariable.h>

#include <support/DebugLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

enum DmpStoreOperation : UINT32 {
  DmpStoreDump   = 0,
  DmpStoreDelete = 1,
  DmpStoreSave   = 2,
  DmpStoreLoad   = 3,
};

constexpr ShellOptionItem mDmpStoreOptions[] = {
  { u"-d", ShellOptionFlag },     { u"-l", ShellOptionValue },   { u"-s", ShellOptionValue },
  { u"-all", ShellOptionFlag },   { u"-guid", ShellOptionValue }, { u"-sfo", ShellOptionFlag },
  { nullptr, ShellOptionFlag },
};

constexpr const CHAR16 *mName = u"dmpstore";

// A name and GUID found by the enumeration.
struct VARIABLE_ID {
  CHAR16  *Name;
  EFI_GUID Guid;
};

// What the walk selects and does.
struct DMPSTORE_WALK {
  const CHAR16      *Pattern;    // NULL: every name
  const EFI_GUID    *Guid;       // NULL: every GUID
  DmpStoreOperation  Operation;
  SHELL_FILE_HANDLE  File;       // save
  BOOLEAN            StandardFormat;
  BOOLEAN            Found;
};

BOOLEAN
NameMatches (const CHAR16 *Pattern, const CHAR16 *Name)
{
  return Pattern == NULL ||
         gShellCmdUnicodeCollation->MetaiMatch (gShellCmdUnicodeCollation, const_cast<CHAR16 *> (Name),
                                                const_cast<CHAR16 *> (Pattern));
}

VOID
FreeIds (VARIABLE_ID *Ids, UINTN Count)
{
  for (UINTN Index = 0; Index < Count; Index++) {
    FreePool (Ids[Index].Name);
  }
  if (Ids != NULL) {
    FreePool (Ids);
  }
}

// Every variable name and GUID in enumeration order, collected iteratively. SHELL_SUCCESS or
// the failure that ended the enumeration early (the names found so far are kept).
SHELL_STATUS
CollectVariables (VARIABLE_ID **OutIds, UINTN *OutCount)
{
  VARIABLE_ID *Ids      = NULL;
  UINTN        Count    = 0;
  UINTN        Capacity = 0;
  UINTN        BufferSize = 256;
  CHAR16      *Buffer     = static_cast<CHAR16 *> (AllocateZeroPool (BufferSize));
  EFI_GUID     Guid       = {};
  SHELL_STATUS Result     = SHELL_SUCCESS;
  if (Buffer == NULL) {
    Result = SHELL_OUT_OF_RESOURCES;
  }
  while (Result == SHELL_SUCCESS) {
    if (ShellLibGetExecutionBreak ()) {
      Result = SHELL_ABORTED;
      break;
    }
    UINTN      Size   = BufferSize;
    EFI_STATUS Status = gRT->GetNextVariableName (&Size, Buffer, &Guid);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      CHAR16 *Larger = static_cast<CHAR16 *> (ReallocatePool (BufferSize, Size, Buffer));
      if (Larger == NULL) {
        Result = SHELL_OUT_OF_RESOURCES;
        break;
      }
      Buffer     = Larger;
      BufferSize = Size;
      Status     = gRT->GetNextVariableName (&Size, Buffer, &Guid);
    }
    if (Status == EFI_NOT_FOUND) {
      break;
    }
    if (EFI_ERROR (Status)) {
      Result = SHELL_DEVICE_ERROR;
      break;
    }
    if (Count == Capacity) {
      UINTN        NewCapacity = Capacity == 0 ? 64 : Capacity * 2;
      VARIABLE_ID *Larger      = static_cast<VARIABLE_ID *> (
        ReallocatePool (Capacity * sizeof (VARIABLE_ID), NewCapacity * sizeof (VARIABLE_ID), Ids));
      if (Larger == NULL) {
        Result = SHELL_OUT_OF_RESOURCES;
        break;
      }
      Ids      = Larger;
      Capacity = NewCapacity;
    }
    CHAR16 *Copy = static_cast<CHAR16 *> (AllocateCopyPool (StrSize (Buffer), Buffer));
    if (Copy == NULL) {
      Result = SHELL_OUT_OF_RESOURCES;
      break;
    }
    Ids[Count++] = { Copy, Guid };
  }
  if (Buffer != NULL) {
    FreePool (Buffer);
  }
  *OutIds   = Ids;
  *OutCount = Count;
  return Result;
}

// Dump in text: the header with the GUID's name when it has one, then the bytes.
VOID
PrintVariable (const CHAR16 *AttributeText, const VARIABLE_ID &Id, UINT32 DataSize, const UINT8 *Data)
{
  const CHAR16 *GuidName = NULL;
  if (gEfiShellProtocol != NULL && gEfiShellProtocol->GetGuidName != NULL &&
      !EFI_ERROR (gEfiShellProtocol->GetGuidName (&Id.Guid, &GuidName)) && GuidName != NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_DMPSTORE_HEADER_LINE2, Debug1HiiHandle, AttributeText, GuidName, Id.Name,
                      DataSize);
  } else {
    ShellLibPrintHii (-1, -1, NULL, STR_DMPSTORE_HEADER_LINE, Debug1HiiHandle, AttributeText, &Id.Guid, Id.Name,
                      DataSize);
  }
  ShellCmdDumpHex (2, 0, DataSize, Data);
}

EFI_STATUS
PrintStandardFormat (const VARIABLE_ID &Id, UINT32 Attributes, UINT32 DataSize, const UINT8 *Data)
{
  static constexpr CHAR16 mDigits[] = u"0123456789abcdef";
  CHAR16 *Hex = static_cast<CHAR16 *> (AllocatePool (((UINTN)DataSize * 2 + 1) * sizeof (CHAR16)));
  if (Hex == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINT32 Index = 0; Index < DataSize; Index++) {
    Hex[Index * 2]     = mDigits[Data[Index] >> 4];
    Hex[Index * 2 + 1] = mDigits[Data[Index] & 0xF];
  }
  Hex[(UINTN)DataSize * 2] = 0;
  ShellLibPrintHii (-1, -1, NULL, STR_DMPSTORE_VAR_SFO, Debug1HiiHandle, Id.Name, &Id.Guid, Attributes,
                    DataSize, Hex);
  FreePool (Hex);
  return EFI_SUCCESS;
}

// Builds the save-file record of one variable and writes it.
EFI_STATUS
SaveVariable (SHELL_FILE_HANDLE File, const VARIABLE_ID &Id, UINT32 Attributes, UINT32 DataSize, const UINT8 *Data)
{
  UINT32 NameSize   = (UINT32)StrSize (Id.Name);
  UINTN  RecordSize = DMPSTORE_RECORD_OVERHEAD + NameSize + DataSize;
  UINT8 *Record     = static_cast<UINT8 *> (AllocatePool (RecordSize));
  if (Record == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem (Record, &NameSize, 4);
  CopyMem (Record + 4, &DataSize, 4);
  CopyMem (Record + 8, Id.Name, NameSize);
  CopyMem (Record + 8 + NameSize, &Id.Guid, sizeof (EFI_GUID));
  CopyMem (Record + 24 + NameSize, &Attributes, 4);
  CopyMem (Record + 28 + NameSize, Data, DataSize);
  UINT32     Crc    = 0;
  EFI_STATUS Status = gBS->CalculateCrc32 (Record, RecordSize - 4, &Crc);
  if (!EFI_ERROR (Status)) {
    CopyMem (Record + RecordSize - 4, &Crc, 4);
    UINTN Written = RecordSize;
    Status        = ShellLibWriteFile (File, &Written, Record);
    if (!EFI_ERROR (Status) && Written != RecordSize) {
      Status = EFI_DEVICE_ERROR;
    }
  }
  FreePool (Record);
  return Status;
}

// Reads one variable and does the walk's operation on it; the status that decides the result.
EFI_STATUS
ProcessVariable (DMPSTORE_WALK &Walk, const VARIABLE_ID &Id)
{
  UINT32     Attributes = 0;
  UINTN      DataSize   = 0;
  UINT8     *Data       = NULL;
  EFI_STATUS Status     = gRT->GetVariable (Id.Name, const_cast<EFI_GUID *> (&Id.Guid), &Attributes, &DataSize, NULL);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    Data = static_cast<UINT8 *> (AllocatePool (DataSize));
    if (Data == NULL) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      Status = gRT->GetVariable (Id.Name, const_cast<EFI_GUID *> (&Id.Guid), &Attributes, &DataSize, Data);
    }
  }
  SCOPE_GUARD FreeData ([&Data] {
    if (Data != NULL) {
      FreePool (Data);
    }
  });

  if (Walk.Operation == DmpStoreDelete) {
    EFI_STATUS Deleted = gRT->SetVariable (Id.Name, const_cast<EFI_GUID *> (&Id.Guid), Attributes, 0, NULL);
    if (!Walk.StandardFormat) {
      ShellLibPrintHii (-1, -1, NULL, STR_DMPSTORE_DELETE_LINE, Debug1HiiHandle, &Id.Guid, Id.Name, Deleted);
    } else if (!EFI_ERROR (Deleted)) {
      ShellLibPrintHii (-1, -1, NULL, STR_DMPSTORE_DELETE_LINE_SFO, Debug1HiiHandle, Id.Name, &Id.Guid);
    }
    // A failed deletion is reported, not counted.
    return Status == EFI_OUT_OF_RESOURCES ? EFI_SUCCESS : Status;
  }
  if (EFI_ERROR (Status)) {
    return Status;
  }

  CHAR16 *AttributeText = DmpStoreAttributeText (Attributes);
  if (AttributeText == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  POOL_OWNER  FreeText (AttributeText);
  if (Walk.Operation == DmpStoreSave) {
    ShellLibPrintHii (-1, -1, NULL, STR_DMPSTORE_HEADER_LINE, Debug1HiiHandle, AttributeText, &Id.Guid, Id.Name,
                      (UINT32)DataSize);
    return SaveVariable (Walk.File, Id, Attributes, (UINT32)DataSize, Data);
  }
  if (Walk.StandardFormat) {
    return PrintStandardFormat (Id, Attributes, (UINT32)DataSize, Data);
  }
  PrintVariable (AttributeText, Id, (UINT32)DataSize, Data);
  return EFI_SUCCESS;
}

SHELL_STATUS
ResultOf (EFI_STATUS Status, SHELL_STATUS Deeper)
{
  if (Status == EFI_DEVICE_ERROR) {
    return SHELL_DEVICE_ERROR;
  }
  if (Status == EFI_SECURITY_VIOLATION) {
    return SHELL_SECURITY_VIOLATION;
  }
  if (Status == EFI_OUT_OF_RESOURCES) {
    return SHELL_OUT_OF_RESOURCES;
  }
  if (EFI_ERROR (Status)) {
    return SHELL_NOT_READY;
  }
  return Deeper;
}

// Every selected variable, the last enumerated first, as if each enumerated name were one level
// of a recursion that works on the way back; the names are collected first, so deleting or
// rewriting them does not disturb the enumeration.
SHELL_STATUS
DmpStoreWalk (DMPSTORE_WALK &Walk)
{
  VARIABLE_ID *Ids    = NULL;
  UINTN        Count  = 0;
  SHELL_STATUS Result = CollectVariables (&Ids, &Count);
  SCOPE_GUARD  Free ([&] { FreeIds (Ids, Count); });
  if (Result == SHELL_ABORTED) {
    return Result;
  }
  for (UINTN Index = Count; Index-- > 0;) {
    if (ShellLibGetExecutionBreak ()) {
      return SHELL_ABORTED;
    }
    const VARIABLE_ID &Id = Ids[Index];
    if (!NameMatches (Walk.Pattern, Id.Name) || (Walk.Guid != NULL && !CompareGuid (Walk.Guid, &Id.Guid))) {
      continue;
    }
    Walk.Found = TRUE;
    Result     = ResultOf (ProcessVariable (Walk, Id), Result);
  }
  return Result;
}

SHELL_STATUS
LoadFromFile (DMPSTORE_WALK &Walk, SHELL_FILE_HANDLE File)
{
  UINT64 FileSize = 0;
  if (EFI_ERROR (ShellLibGetFileSize (File, &FileSize))) {
    return SHELL_DEVICE_ERROR;
  }
  if (FileSize > MAX_UINTN) {
    ShellLibPrintHii (-1, -1, NULL, STR_DMPSTORE_LOAD_BAD_FILE, Debug1HiiHandle, mName);
    return SHELL_VOLUME_CORRUPTED;
  }
  UINT8 *Buffer = static_cast<UINT8 *> (AllocatePool (FileSize == 0 ? 1 : (UINTN)FileSize));
  if (Buffer == NULL) {
    return SHELL_OUT_OF_RESOURCES;
  }
  POOL_OWNER  FreeBuffer (Buffer);
  UINTN Read = (UINTN)FileSize;
  if (EFI_ERROR (ShellLibReadFile (File, &Read, Buffer)) || Read != FileSize) {
    ShellLibPrintHii (-1, -1, NULL, STR_DMPSTORE_LOAD_BAD_FILE, Debug1HiiHandle, mName);
    return SHELL_VOLUME_CORRUPTED;
  }

  LIST_ENTRY Records;
  InitializeListHead (&Records);
  EFI_STATUS Status = DmpStoreReadRecords (Buffer, (UINTN)FileSize, &Records);
  if (Status == EFI_OUT_OF_RESOURCES) {
    return SHELL_OUT_OF_RESOURCES;
  }
  if (EFI_ERROR (Status)) {
    ShellLibPrintHii (-1, -1, NULL, STR_DMPSTORE_LOAD_BAD_FILE, Debug1HiiHandle, mName);
    return SHELL_VOLUME_CORRUPTED;
  }
  SCOPE_GUARD FreeRecords ([&Records] { DmpStoreFreeRecords (&Records); });

  for (LIST_ENTRY *Link = GetFirstNode (&Records); !IsNull (&Records, Link); Link = GetNextNode (&Records, Link)) {
    DmpStoreVarRecord *Record = RecordFromInterface<&DmpStoreVarRecord::Link> (Link);
    if (!NameMatches (Walk.Pattern, Record->Name) ||
        (Walk.Guid != NULL && !CompareGuid (Walk.Guid, &Record->VendorGuid))) {
      continue;
    }
    Walk.Found = TRUE;
    // Short of memory for the line, the record is still set: a load stops at no record.
    CHAR16 *AttributeText = DmpStoreAttributeText (Record->Attributes);
    if (AttributeText != NULL) {
      ShellLibPrintHii (-1, -1, NULL, STR_DMPSTORE_HEADER_LINE, Debug1HiiHandle, AttributeText, &Record->VendorGuid,
                        Record->Name, Record->DataSize);
      FreePool (AttributeText);
    }
    Status = gRT->SetVariable (Record->Name, &Record->VendorGuid, Record->Attributes, Record->DataSize, Record->Data);
    if (EFI_ERROR (Status)) {
      ShellLibPrintHii (-1, -1, NULL, STR_DMPSTORE_LOAD_GEN_FAIL, Debug1HiiHandle, mName, Record->Name, Status);
    }
  }
  return SHELL_SUCCESS;
}

// Refuses a directory (545); a file without information gives 542 and InfoFailure. The file is
// closed on refusal.
SHELL_STATUS
CheckRegularFile (SHELL_FILE_HANDLE *File, const CHAR16 *Name, SHELL_STATUS InfoFailure)
{
  EFI_FILE_INFO *Info = ShellLibGetFileInfo (*File);
  if (Info == NULL) {
    ShellLibCloseFile (File);
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_FILE_OPEN_FAIL, Debug1HiiHandle, mName, Name);
    return InfoFailure;
  }
  BOOLEAN Directory = (Info->Attribute & EFI_FILE_DIRECTORY) != 0;
  FreePool (Info);
  if (Directory) {
    ShellLibCloseFile (File);
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_FILE_IS_DIRECTORY, Debug1HiiHandle, mName, Name);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

// Opens the save file: an existing one is deleted first, a directory refused.
SHELL_STATUS
OpenSaveFile (const CHAR16 *Name, SHELL_FILE_HANDLE *Handle)
{
  SHELL_FILE_HANDLE File   = NULL;
  EFI_STATUS        Status = ShellLibOpenFileByName (Name, &File, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0);
  if (!EFI_ERROR (Status)) {
    SHELL_STATUS Result = CheckRegularFile (&File, Name, SHELL_INVALID_PARAMETER);
    if (Result != SHELL_SUCCESS) {
      return Result;
    }
    if (ShellLibDeleteFile (&File) != EFI_SUCCESS) {
      ShellLibPrintHii (-1, -1, NULL, STR_GEN_FILE_DELETE_FAIL, Debug1HiiHandle, mName, Name);
      return SHELL_INVALID_PARAMETER;
    }
  } else if (Status != EFI_NOT_FOUND) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_FILE_OPEN_FAIL, Debug1HiiHandle, mName, Name);
    return SHELL_INVALID_PARAMETER;
  }
  Status = ShellLibOpenFileByName (Name, &File, EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0);
  if (EFI_ERROR (Status)) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_FILE_OPEN_FAIL, Debug1HiiHandle, mName, Name);
    return SHELL_INVALID_PARAMETER;
  }
  *Handle = File;
  return SHELL_SUCCESS;
}

SHELL_STATUS
OpenLoadFile (const CHAR16 *Name, SHELL_FILE_HANDLE *Handle)
{
  SHELL_FILE_HANDLE File = NULL;
  if (EFI_ERROR (ShellLibOpenFileByName (Name, &File, EFI_FILE_MODE_READ, 0))) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_FILE_OPEN_FAIL, Debug1HiiHandle, mName, Name);
    return SHELL_INVALID_PARAMETER;
  }
  SHELL_STATUS Result = CheckRegularFile (&File, Name, SHELL_DEVICE_ERROR);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  *Handle = File;
  return SHELL_SUCCESS;
}

// The message for an empty selection.
VOID
PrintNothingFound (const CHAR16 *Pattern, const EFI_GUID *Guid, BOOLEAN StandardFormat)
{
  if (Pattern != NULL && Guid == NULL) {
    ShellLibPrintHii (-1, -1, NULL, StandardFormat ? STR_DMPSTORE_NO_VAR_FOUND_N_SFO : STR_DMPSTORE_NO_VAR_FOUND_N,
                      Debug1HiiHandle, StandardFormat ? Pattern : mName, Pattern);
  } else if (Pattern != NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_DMPSTORE_NO_VAR_FOUND_GN, Debug1HiiHandle, mName, Guid, Pattern);
  } else if (Guid != NULL) {
    if (StandardFormat) {
      ShellLibPrintHii (-1, -1, NULL, STR_DMPSTORE_NO_VAR_FOUND_G_SFO, Debug1HiiHandle, Guid);
    } else {
      ShellLibPrintHii (-1, -1, NULL, STR_DMPSTORE_NO_VAR_FOUND_G, Debug1HiiHandle, mName, Guid);
    }
  } else {
    ShellLibPrintHii (-1, -1, NULL, StandardFormat ? STR_DMPSTORE_NO_VAR_FOUND_SFO : STR_DMPSTORE_NO_VAR_FOUND, Debug1HiiHandle,
                      mName);
  }
}

SHELL_STATUS
Conflict (const CHAR16 *First, const CHAR16 *Second)
{
  ShellLibPrintHii (-1, -1, NULL, STR_GEN_FLAG_CONFLICT, Debug1HiiHandle, mName, First, Second);
  return SHELL_INVALID_PARAMETER;
}

SHELL_STATUS
RunDmpStore (const ShellOptionPackage *Package)
{
  if (ShellLibGetPositionalCount (Package) > 2) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_TOO_MANY, Debug1HiiHandle, mName);
    return SHELL_INVALID_PARAMETER;
  }
  BOOLEAN All      = ShellLibGetOptionFlag (Package, u"-all");
  BOOLEAN HasGuid  = ShellLibGetOptionFlag (Package, u"-guid");
  BOOLEAN Save     = ShellLibGetOptionFlag (Package, u"-s");
  BOOLEAN Load     = ShellLibGetOptionFlag (Package, u"-l");
  BOOLEAN Delete   = ShellLibGetOptionFlag (Package, u"-d");
  BOOLEAN Standard = ShellLibGetOptionFlag (Package, u"-sfo");
  if (All && HasGuid) {
    return Conflict (u"-all", u"-guid");
  }
  if (Save && Load) {
    return Conflict (u"-l", u"-s");
  }
  if (Delete && (Save || Load)) {
    return Conflict (u"-l or -s", u"-d");
  }
  if (Standard && (Save || Load)) {
    return Conflict (u"-l or -s", u"-sfo");
  }

  EFI_GUID Guid = gEfiGlobalVariableGuid;
  if (!All && Debug1ReadGuidOption (mName, Package, &Guid) != SHELL_SUCCESS) {
    return SHELL_INVALID_PARAMETER;
  }

  DMPSTORE_WALK Walk = { ShellLibGetPositional (Package, 1), All ? NULL : &Guid, DmpStoreDump, NULL, Standard, FALSE };
  SHELL_FILE_HANDLE File = NULL;
  SCOPE_GUARD       CloseFile ([&File] {
    if (File != NULL) {
      ShellLibCloseFile (&File);
    }
  });
  const CHAR16 *FileName = NULL;
  SHELL_STATUS  Result   = SHELL_SUCCESS;
  if (Save || Load) {
    const CHAR16 *Flag = Save ? u"-s" : u"-l";
    FileName           = ShellLibGetOptionValue (Package, Flag);
    if (FileName == NULL) {
      ShellLibPrintHii (-1, -1, NULL, STR_GEN_NO_VALUE, Debug1HiiHandle, mName, Flag);
      return SHELL_INVALID_PARAMETER;
    }
    Result = Save ? OpenSaveFile (FileName, &File) : OpenLoadFile (FileName, &File);
    if (Result != SHELL_SUCCESS) {
      return Result;
    }
    Walk.Operation = Save ? DmpStoreSave : DmpStoreLoad;
    Walk.File      = File;
  } else if (Delete) {
    Walk.Operation = DmpStoreDelete;
  }

  if (Save) {
    ShellLibPrintHii (-1, -1, NULL, STR_DMPSTORE_SAVE_FILE, Debug1HiiHandle, FileName);
  } else if (Load) {
    ShellLibPrintHii (-1, -1, NULL, STR_DMPSTORE_LOAD_FILE, Debug1HiiHandle, FileName);
  } else if (Standard) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_SFO_HEADER, Debug1HiiHandle, mName);
  }

  Result = Load ? LoadFromFile (Walk, File) : DmpStoreWalk (Walk);
  if (!Walk.Found) {
    if (Result == SHELL_OUT_OF_RESOURCES) {
      ShellLibPrintHii (-1, -1, NULL, STR_GEN_OUT_MEM, Debug1HiiHandle, mName);
    } else if (Result != SHELL_VOLUME_CORRUPTED && Result != SHELL_ABORTED) {
      PrintNothingFound (Walk.Pattern, Walk.Guid, Standard);
      Result = SHELL_NOT_FOUND;
    }
  }
  return Result;
}

}  // namespace

SHELL_STATUS EFIAPI
ShellCommandRunDmpStore (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  return Debug1RunCommand (mName, mDmpStoreOptions, FALSE, RunDmpStore);
}
