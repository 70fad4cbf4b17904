// The smbiosview command: option rules, the 2.x and 3.0 tables, the statistics and the query loop.
#include "shell/commands/debug/smbiosview/SmbiosView.h"

#include <Guid/ConfigurationTables.h>
#include <shell/cmdlib/ShellCommandLib.h>
#include <shell/commands/strings/ShellCommandStrings.h>
#include <shell/lib/ShellLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>

UINT8 mSmbiosShowLevel = SHOW_DETAIL;

namespace {

constexpr const CHAR16 *kCommandName = u"smbiosview";

constexpr ShellOptionItem mOptions[] = {
  { u"-t", ShellOptionValue },
  { u"-h", ShellOptionValue },
  { u"-s", ShellOptionFlag },
  { u"-a", ShellOptionFlag },
  { NULL, ShellOptionFlag },
};

constexpr const CHAR16 *mLevelNames[] = { u"SHOW_NONE", u"SHOW_OUTLINE", u"SHOW_NORMAL", u"SHOW_DETAIL", u"SHOW_ALL" };

constexpr UINT8 kRandomType = 0xFE;

constexpr const CHAR16 *mValueOptions[] = { u"-t", u"-h" };
constexpr const CHAR16 *mExclusiveOptions[] = { u"-t", u"-h", u"-s", u"-a" };

struct QUERY {
  UINT8   Type;          // kRandomType: every type
  BOOLEAN HandleGiven;   // -h: one structure
  UINT16  Handle;
  BOOLEAN Statistics;    // -s
};

VOID
Separator (UINTN Count)
{
  for (UINTN Index = 0; Index < Count; Index++) {
    ShellLibPrintFormat (-1, -1, u"=");
  }
  ShellLibPrintFormat (-1, -1, u"\n");
}

VOID
ShowStatistics (const SmbiosStructureStat *Rows, UINTN Count)
{
  for (UINTN Index = 0; Index < Count; Index++) {
    ShellLibPrintFormat (-1, -1, u"Index=%04d   ", Rows[Index].Index);
    ShellLibPrintFormat (-1, -1, u"Type=%03d   ", Rows[Index].Type);
    ShellLibPrintFormat (-1, -1, u"Handle=0x%04x   ", Rows[Index].Handle);
    ShellLibPrintFormat (-1, -1, u"Offset=0x%04x   ", Rows[Index].Offset);
    ShellLibPrintFormat (-1, -1, u"Length=0x%04x", Rows[Index].Length);
    ShellLibPrintFormat (-1, -1, u"\n");
  }
}

// The query display of one table: header lines, then each matching structure dumped and
// decoded. SHELL_NOT_FOUND on Ctrl-C.
SHELL_STATUS
ShowQuery (const QUERY &Query, SmbiosTableBounds Table, UINTN Count)
{
  UINT16  Handle     = Query.Handle;
  BOOLEAN RandomView = !Query.HandleGiven;
  if (RandomView) {
    Handle = (Table.End - Table.Start >= 4) ? ReadUnaligned16 (Table.Start + 2) : 0xFFFF;
  }
  Separator (57);
  ShellLibPrintFormat (-1, -1, u"Query Structure, conditions are:\r\n");
  if (Query.Type == kRandomType) {
    ShellLibPrintFormat (-1, -1, u"QueryType   = Random \r\n");
  } else {
    ShellLibPrintFormat (-1, -1, u"QueryType   = %d\r\n", Query.Type);
  }
  if (RandomView) {
    ShellLibPrintFormat (-1, -1, u"QueryHandle = Random\r\n");
  } else {
    ShellLibPrintFormat (-1, -1, u"QueryHandle = 0x%x\r\n", Handle);
  }
  ShellLibPrintFormat (-1, -1, u"ShowType    = %s\n\n", mLevelNames[mSmbiosShowLevel <= SHOW_ALL ? mSmbiosShowLevel : static_cast<UINT8> (SHOW_ALL)]);

  const UINT8 *Next = RandomView ? Table.Start : NULL;
  for (UINTN Position = 0; Position < Count && Handle != 0xFFFF; Position++) {
    const UINT8 *Buffer = NULL;
    UINT32       Length = 0;
    UINT16       Found  = Handle;
    if (SmbiosGetStructureIn (Table, &Handle, &Buffer, &Length, &Next) != 0) {
      break;
    }
    if (Query.Type == kRandomType || Query.Type == Buffer[0]) {
      ShellLibPrintFormat (-1, -1, u"\n");
      Separator (57);
      ShellLibPrintFormat (-1, -1, u"Type=%d, Handle=0x%x\r\nDump Structure as:\r\n", Buffer[0], Found);
      ShellLibPrintFormat (-1, -1, u"Index=%d,Length=0x%x,", static_cast<UINT32> (Position), Length);
      ShellLibPrintFormat (-1, -1, u"Addr=0x%p\r\n", static_cast<const VOID *> (Buffer));
      ShellCmdDumpHex (0, 0, Length, Buffer);
      const UINT8 *Cursor = Buffer;
      SmbiosShowStructure (&Cursor, mSmbiosShowLevel);
      ShellLibPrintFormat (-1, -1, u"\n");
      if (!RandomView) {
        break;
      }
      if (ShellLibGetExecutionBreak ()) {
        return SHELL_NOT_FOUND;
      }
    }
  }
  ShellLibPrintFormat (-1, -1, u"\n");
  Separator (57);
  return SHELL_SUCCESS;
}

// Statistics rows of a table; NULL after the out-of-memory message.
SmbiosStructureStat *
BuildStatistics (SmbiosTableBounds Table, UINTN Count)
{
  SmbiosStructureStat *Rows =
    static_cast<SmbiosStructureStat *> (AllocateZeroPool ((Count != 0 ? Count : 1) * sizeof (SmbiosStructureStat)));
  if (Rows == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_SMBIOSVIEW_OUT_OF_MEMORY, Debug1HiiHandle);
    return NULL;
  }
  UINTN Filled = SmbiosFillStatistics (Table, Rows, Count);
  if (Filled < Count) {
    // Say where the walk stopped when a structure is malformed (not merely a short chain).
    UINT32 Offset = Filled != 0 ? Rows[Filled - 1].Offset + Rows[Filled - 1].Length : 0;
    const UINT8 *Next = Table.Start + Offset;
    if (Next < Table.End && SmbiosStructureLength (Next, Table.End) == 0) {
      ShellLibPrintHii (-1, -1, NULL, STR_SMBIOSVIEW_MALFORMED, Debug1HiiHandle, Offset);
    }
  }
  return Rows;
}

SHELL_STATUS
ShowTable2 (const QUERY &Query, const SMBIOS_TABLE_ENTRY_POINT *EntryPoint)
{
  if (CompareMem (EntryPoint->AnchorString, "_SM_", 4) != 0) {
    ShellLibPrintHii (-1, -1, NULL, STR_SMBIOSVIEW_DAMAGED, Debug1HiiHandle);
    return SHELL_NOT_FOUND;
  }
  const UINT8      *Start = reinterpret_cast<const UINT8 *> (static_cast<UINTN> (EntryPoint->TableAddress));
  SmbiosTableBounds Table = { Start, Start + EntryPoint->TableLength };
  UINTN             Count = EntryPoint->NumberOfSmbiosStructures;
  SmbiosSetTableBounds (Table.Start, Table.End);

  SmbiosStructureStat *Rows = BuildStatistics (Table, Count);
  if (Rows == NULL) {
    return SHELL_NOT_FOUND;
  }
  POOL_OWNER  FreeRows (Rows);
  if (Query.Statistics) {
    ShellLibPrintFormat (-1, -1, u"\n");
    Separator (60);
    SmbiosShowEntryPoint (EntryPoint, SHOW_DETAIL);
    Separator (60);
    ShowStatistics (Rows, Count);
    return SHELL_SUCCESS;
  }
  SmbiosShowEntryPoint (EntryPoint, mSmbiosShowLevel);
  mSmbiosMajorVersion = EntryPoint->MajorVersion;
  mSmbiosMinorVersion = EntryPoint->MinorVersion;
  return ShowQuery (Query, Table, Count);
}

SHELL_STATUS
ShowTable3 (const QUERY &Query, const SMBIOS_TABLE_3_0_ENTRY_POINT *EntryPoint)
{
  if (CompareMem (EntryPoint->AnchorString, "_SM3_", 5) != 0) {
    ShellLibPrintHii (-1, -1, NULL, STR_SMBIOSVIEW_DAMAGED, Debug1HiiHandle);
    return SHELL_NOT_FOUND;
  }
  const UINT8 *Start  = reinterpret_cast<const UINT8 *> (static_cast<UINTN> (EntryPoint->TableAddress));
  UINT64       Length = 0;
  UINTN        Count  = 0;
  if (!SmbiosMeasureTable3 (Start, EntryPoint->TableMaximumSize, &Length, &Count)) {
    return SHELL_NOT_FOUND;
  }
  SmbiosTableBounds Table = { Start, Start + Length };
  SmbiosSetTableBounds (Table.Start, Table.End);

  SmbiosStructureStat *Rows = BuildStatistics (Table, Count);
  if (Rows == NULL) {
    return SHELL_NOT_FOUND;
  }
  POOL_OWNER  FreeRows (Rows);
  if (Query.Statistics) {
    ShellLibPrintFormat (-1, -1, u"\n");
    Separator (60);
    SmbiosShowEntryPoint3 (EntryPoint, SHOW_DETAIL);
    Separator (60);
    ShowStatistics (Rows, Count);
    return SHELL_SUCCESS;
  }
  SmbiosShowEntryPoint3 (EntryPoint, mSmbiosShowLevel);
  mSmbiosMajorVersion = EntryPoint->MajorVersion;
  mSmbiosMinorVersion = EntryPoint->MinorVersion;
  return ShowQuery (Query, Table, Count);
}

// The option rules; SHELL_SUCCESS with Query filled, or the error after its message.
SHELL_STATUS
ParseOptions (QUERY *Query)
{
  ShellOptionPackage *Package = NULL;
  CHAR16             *Problem = NULL;
  EFI_STATUS          Status  = ShellLibParseCommandLine (mOptions, &Package, &Problem, TRUE);
  if (EFI_ERROR (Status)) {
    if (Status == EFI_VOLUME_CORRUPTED && Problem != NULL) {
      ShellLibPrintHii (-1, -1, NULL, STR_GEN_PROBLEM, Debug1HiiHandle, kCommandName, static_cast<const CHAR16 *> (Problem));
      FreePool (Problem);
      return SHELL_INVALID_PARAMETER;
    }
    FreePool (Problem);
    ShellLibPrintHii (-1, -1, NULL, STR_SMBIOSVIEW_PARSE_FAILED, Debug1HiiHandle, kCommandName, Status);
    return Status == EFI_OUT_OF_RESOURCES ? SHELL_OUT_OF_RESOURCES : SHELL_INVALID_PARAMETER;
  }
  SCOPE_GUARD FreePackage ([Package] { ShellLibFreeOptionPackage (Package); });

  if (ShellLibGetPositionalCount (Package) >= 2) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_TOO_MANY, Debug1HiiHandle, kCommandName);
    return SHELL_INVALID_PARAMETER;
  }
  for (const CHAR16 *Flag : mValueOptions) {
    if (ShellLibGetOptionFlag (Package, Flag) && ShellLibGetOptionValue (Package, Flag) == NULL) {
      ShellLibPrintHii (-1, -1, NULL, STR_GEN_NO_VALUE, Debug1HiiHandle, kCommandName, Flag);
      return SHELL_INVALID_PARAMETER;
    }
  }
  UINTN Given = 0;
  for (const CHAR16 *Flag : mExclusiveOptions) {
    Given += ShellLibGetOptionFlag (Package, Flag) ? 1 : 0;
  }
  if (Given >= 2) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_TOO_MANY, Debug1HiiHandle, kCommandName);
    return SHELL_INVALID_PARAMETER;
  }

  Query->Type = kRandomType;
  if (ShellLibGetOptionFlag (Package, u"-t")) {
    Query->Type = static_cast<UINT8> (ShellLibStringToUintn (ShellLibGetOptionValue (Package, u"-t")));
  }
  if (ShellLibGetOptionFlag (Package, u"-a")) {
    mSmbiosShowLevel = SHOW_ALL;
  }
  Query->HandleGiven = ShellLibGetOptionFlag (Package, u"-h");
  if (Query->HandleGiven) {
    Query->Handle = static_cast<UINT16> (ShellLibStringToUintn (ShellLibGetOptionValue (Package, u"-h")));
  }
  Query->Statistics = ShellLibGetOptionFlag (Package, u"-s");
  return SHELL_SUCCESS;
}

}  // namespace

SHELL_STATUS EFIAPI
ShellCommandRunSmbiosView (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  QUERY        Query  = {};
  SHELL_STATUS Result = ParseOptions (&Query);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  SCOPE_GUARD ClearBounds ([] { SmbiosSetTableBounds (NULL, NULL); });

  VOID *EntryPoint2 = NULL;
  VOID *EntryPoint3 = NULL;
  BOOLEAN Have2 = !EFI_ERROR (Debug1FindConfigTable (&gEfiSmbiosTableGuid, &EntryPoint2)) && EntryPoint2 != NULL;
  BOOLEAN Have3 = !EFI_ERROR (Debug1FindConfigTable (&gEfiSmbios3TableGuid, &EntryPoint3)) && EntryPoint3 != NULL;
  if (!Have2 && !Have3) {
    ShellLibPrintHii (-1, -1, NULL, STR_SMBIOSVIEW_CANNOT_GET, Debug1HiiHandle);
    return SHELL_NOT_FOUND;
  }
  if (Have2) {
    Result = ShowTable2 (Query, static_cast<const SMBIOS_TABLE_ENTRY_POINT *> (EntryPoint2));
    if (Result != SHELL_SUCCESS) {
      return Result;
    }
  }
  if (Have3) {
    Result = ShowTable3 (Query, static_cast<const SMBIOS_TABLE_3_0_ENTRY_POINT *> (EntryPoint3));
  }
  return Result;
}
