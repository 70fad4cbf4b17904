// smbiosview: the SMBIOS table walk, the structure printer and its value and bit decoders.
// Every walk is bounded by the table being shown: a structure counts only when its formatted
// area and its whole string set end inside the table.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

#include <IndustryStandard/SmBios.h>
#include <Protocol/Shell.h>
#include "Debug1CommandsStrings.h"

// ---- Display levels ---------------------------------------------------------------------------

enum SmbiosShowLevelValue : UINT8 {
  SHOW_NONE    = 0,
  SHOW_OUTLINE = 1,
  SHOW_NORMAL  = 2,
  SHOW_DETAIL  = 3,
  SHOW_ALL     = 4,
};

// ---- Command ------------------------------------------------------------------------------

SHELL_STATUS EFIAPI ShellCommandRunSmbiosView (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// The display level kept between runs (-a raises it to SHOW_ALL for good); tests reset it.
extern UINT8 mSmbiosShowLevel;

// ---- Table access (LibSmbiosView.cpp) -----------------------------------------------------------

// The SMBIOS version of the table being shown; the printer's version gates read it.
extern UINT8 mSmbiosMajorVersion;
extern UINT8 mSmbiosMinorVersion;

// One row of a statistics table. Offsets and lengths are 32-bit, so a table past 64 KiB does
// not wrap them.
struct SmbiosStructureStat {
  UINT16 Index;    // 1-based position in the walk
  UINT8  Type;
  UINT16 Handle;
  UINT32 Offset;   // from the table start
  UINT32 Length;   // formatted area and string set
};

// The table the routines below walk: [Start, End). SmbiosGetString never reads at or past End.
struct SmbiosTableBounds {
  const UINT8 *Start;
  const UINT8 *End;
};
void SmbiosSetTableBounds (const UINT8 *Start, const UINT8 *End);
SmbiosTableBounds SmbiosGetTableBounds ();

// The VendorTable of the first configuration table under Guid; EFI_NOT_FOUND (Table untouched)
// when none.
EFI_STATUS Debug1FindConfigTable (const EFI_GUID *Guid, VOID **Table);

// The full length (formatted area and strings) of the structure at Structure; 0 when its header,
// formatted area or string set does not end before End, or its length byte is below 4.
UINTN SmbiosStructureLength (const UINT8 *Structure, const UINT8 *End);

// Prints Text as it stands ("%s"), each line feed without its carriage return given one: the
// decoders' texts end in a bare line feed, which would leave the next line mid-row.
VOID SmbiosPrintText (const CHAR16 *Text);

// String StringNumber (1-based) of the structure at *Smbios, or NULL. 0xFFFF, or a number past
// the last string, moves *Smbios to the next structure and gives NULL; 0 gives NULL and leaves
// *Smbios. A structure without strings has an empty string 1. A string set that runs into the
// table end gives NULL and moves *Smbios to the end.
const CHAR8 *SmbiosGetString (const UINT8 **Smbios, UINT16 StringNumber);

// The first structure of the table whose handle is *Handle: Buffer, its full length, and in
// *Handle the handle of the structure after it (0xFFFF when none follows inside the table).
// Not found (or a malformed structure first): *Handle 0xFFFF, *Length 0, result 0x83.
// A walk passes Next: when *Next is the structure after the one found before and carries *Handle,
// that structure is taken without a scan, and *Next moves past it. A table whose handles repeat
// (real generators make such tables) is so walked in its physical order, never in a loop.
constexpr UINT8 DMI_INVALID_HANDLE = 0x83;
UINT8 SmbiosGetStructureIn (SmbiosTableBounds Table, UINT16 *Handle, const UINT8 **Buffer, UINT32 *Length,
                            const UINT8 **Next = NULL);

// The statistics walk: rows for the first Count structures of Table, following the next-handle
// chain from the first structure; rows not reached stay zero. Returns the rows filled.
UINTN SmbiosFillStatistics (SmbiosTableBounds Table, SmbiosStructureStat *Rows, UINTN Count);

// The 3.0 length walk from Start up to MaxSize bytes: the table's length and structure count
// with the end-of-table structure; FALSE when a structure does not end inside MaxSize or no
// type 127 comes before it.
BOOLEAN SmbiosMeasureTable3 (const UINT8 *Start, UINT64 MaxSize, UINT64 *Length, UINTN *Count);

VOID SmbiosShowEntryPoint (const SMBIOS_TABLE_ENTRY_POINT *EntryPoint, UINT8 Level);
VOID SmbiosShowEntryPoint3 (const SMBIOS_TABLE_3_0_ENTRY_POINT *EntryPoint, UINT8 Level);

// ---- Structure printer (PrintInfo.cpp, EventLogInfo.cpp) ------------------------------------

// Prints the structure at *Structure (already measured by SmbiosStructureLength within the
// current table bounds). EFI_SUCCESS, or for type 15 the event log's result.
EFI_STATUS SmbiosShowStructure (const UINT8 **Structure, UINT8 Level);
EFI_STATUS SmbiosShowEventLog (const UINT8 *Formatted, UINT8 Length, UINT8 Level);

// ---- Value tables and decoders (QueryTable.cpp) -----------------------------------------------

// One row: a single value, or a range (low byte the first value, second byte the last).
struct SmbiosValueName {
  UINT32        Key;
  const CHAR16 *Text;
};
struct SmbiosValueTable {
  const SmbiosValueName *Rows;
  UINTN                  Count;
};

constexpr UINTN SMBIOS_TEXT_CHARS = 66;   // the lookup buffer: 65 characters and the NUL

// Fills Buffer with the row's text and "\n" (cut to 65 characters), or "Undefined Value\n";
// returns Value, or 0xFF when no row matched.
UINT8 SmbiosValueText (SmbiosValueTable Table, UINT8 Value, CHAR16 Buffer[SMBIOS_TEXT_CHARS]);
// Prints the text of Value in Table (EfiLibPrint).
VOID SmbiosPrintValue (SmbiosValueTable Table, UINT8 Value);
// Names of the set bits of Value, " | " between them, then the leftover bits and a line end.
VOID SmbiosShowBitNames (SmbiosValueTable Table, UINT32 Value);

VOID SmbiosShowMemErrorType (UINT8 Value, UINT8 Level);
VOID SmbiosShowMemErrorGranularity (UINT8 Value, UINT8 Level);
VOID SmbiosShowMemErrorOperation (UINT8 Value, UINT8 Level);
VOID SmbiosShowEventLogDataFormat (UINT8 Value, UINT8 Level);
VOID SmbiosShowOnboardDeviceType (UINT8 Value, UINT8 Level);
VOID SmbiosShowSlotType (UINT8 Value, UINT8 Level);
VOID SmbiosShowPortConnectorType (UINT8 Value, UINT8 Level);
VOID SmbiosShowInterleave (UINT8 Value, UINT8 Level);
VOID SmbiosShowChassisState (UINT8 Value, UINT8 Level);
VOID SmbiosShowChassisType (UINT8 Value, UINT8 Level);
VOID SmbiosShowModuleMemoryType (UINT16 Value, UINT8 Level);
VOID SmbiosShowErrorCorrectCapability (UINT8 Value, UINT8 Level);
VOID SmbiosShowModuleSize (UINT8 Value, UINT8 Level);
VOID SmbiosShowProcessorFamily (UINT8 Value);
VOID SmbiosShowProcessorFamily2 (UINT16 Value);
VOID SmbiosShowSystemManagementType (UINT32 Value);

// The tables the printer uses directly.
extern const SmbiosValueTable SmbiosStructureTypeTable;
extern const SmbiosValueTable SmbiosWakeupTypeTable;
extern const SmbiosValueTable SmbiosBaseBoardFeatureTable;
extern const SmbiosValueTable SmbiosBaseBoardTypeTable;
extern const SmbiosValueTable SmbiosChassisSecurityTable;
extern const SmbiosValueTable SmbiosProcessorTypeTable;
extern const SmbiosValueTable SmbiosProcessorUpgradeTable;
extern const SmbiosValueTable SmbiosProcessorCharacteristicsTable;
extern const SmbiosValueTable SmbiosErrorDetectMethodTable;
extern const SmbiosValueTable SmbiosMemorySpeedTable;
extern const SmbiosValueTable SmbiosModuleVoltageTable;
extern const SmbiosValueTable SmbiosModuleErrorStatusTable;
extern const SmbiosValueTable SmbiosCacheSramTypeTable;
extern const SmbiosValueTable SmbiosCacheErrorTypeTable;
extern const SmbiosValueTable SmbiosCacheTypeTable;
extern const SmbiosValueTable SmbiosCacheAssociativityTable;
extern const SmbiosValueTable SmbiosPortTypeTable;
extern const SmbiosValueTable SmbiosSlotDataBusWidthTable;
extern const SmbiosValueTable SmbiosSlotCurrentUsageTable;
extern const SmbiosValueTable SmbiosSlotLengthTable;
extern const SmbiosValueTable SmbiosSlotCharacteristics1Table;
extern const SmbiosValueTable SmbiosSlotCharacteristics2Table;
extern const SmbiosValueTable SmbiosEventLogTypeTable;
extern const SmbiosValueTable SmbiosPostResults1Table;
extern const SmbiosValueTable SmbiosPostResults2Table;
extern const SmbiosValueTable SmbiosMemoryArrayLocationTable;
extern const SmbiosValueTable SmbiosMemoryArrayUseTable;
extern const SmbiosValueTable SmbiosMemoryArrayErrorTable;
extern const SmbiosValueTable SmbiosMemoryFormFactorTable;
extern const SmbiosValueTable SmbiosMemoryDeviceTypeTable;
extern const SmbiosValueTable SmbiosMemoryTypeDetailTable;
extern const SmbiosValueTable SmbiosMemoryTechnologyTable;
extern const SmbiosValueTable SmbiosMemoryOperatingModeTable;
extern const SmbiosValueTable SmbiosPointingDeviceTypeTable;
extern const SmbiosValueTable SmbiosPointingDeviceInterfaceTable;
extern const SmbiosValueTable SmbiosBatteryChemistryTable;
extern const SmbiosValueTable SmbiosProbeStatusTable;
extern const SmbiosValueTable SmbiosProbeLocationTable;
extern const SmbiosValueTable SmbiosCoolingStatusTable;
extern const SmbiosValueTable SmbiosCoolingTypeTable;
extern const SmbiosValueTable SmbiosManagementDeviceTypeTable;
extern const SmbiosValueTable SmbiosManagementAddressTypeTable;
extern const SmbiosValueTable SmbiosMemoryChannelTypeTable;
extern const SmbiosValueTable SmbiosBmcInterfaceTypeTable;
extern const SmbiosValueTable SmbiosMcHostInterfaceTypeTable;

