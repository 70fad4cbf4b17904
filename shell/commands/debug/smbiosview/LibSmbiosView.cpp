// Table access: configuration-table lookup, structure lengths and strings, the handle lookup,
// the statistics and 3.0 length walks, and the entry-point printers.
#include "shell/commands/debug/smbiosview/SmbiosView.h"

#include <shell/cmdlib/ShellCommandLib.h>
#include <shell/lib/ShellLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/UefiBootServicesTableLib.h>

UINT8 mSmbiosMajorVersion;
UINT8 mSmbiosMinorVersion;

namespace {

SmbiosTableBounds mBounds;

}  // namespace

void
SmbiosSetTableBounds (const UINT8 *Start, const UINT8 *End)
{
  mBounds = { Start, End };
}

SmbiosTableBounds
SmbiosGetTableBounds ()
{
  return mBounds;
}

EFI_STATUS
Debug1FindConfigTable (const EFI_GUID *Guid, VOID **Table)
{
  if (Guid == NULL || Table == NULL || gST == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (CompareGuid (&gST->ConfigurationTable[Index].VendorGuid, Guid)) {
      *Table = gST->ConfigurationTable[Index].VendorTable;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

UINTN
SmbiosStructureLength (const UINT8 *Structure, const UINT8 *End)
{
  if (Structure == NULL || End == NULL || Structure >= End || static_cast<UINTN> (End - Structure) < 4) {
    return 0;
  }
  UINTN Available = static_cast<UINTN> (End - Structure);
  UINT8 Length    = Structure[1];
  if (Length < 4 || static_cast<UINTN> (Length) + 2 > Available) {
    return 0;
  }
  // The string set ends at the first double NUL at or after the formatted area.
  for (UINTN Offset = Length; Offset + 1 < Available; Offset++) {
    if (Structure[Offset] == 0 && Structure[Offset + 1] == 0) {
      return Offset + 2;
    }
  }
  return 0;
}

const CHAR8 *
SmbiosGetString (const UINT8 **Smbios, UINT16 StringNumber)
{
  if (Smbios == NULL || *Smbios == NULL || StringNumber == 0) {
    return NULL;
  }
  const UINT8 *Raw = *Smbios;
  const UINT8 *End = mBounds.End;
  if (End == NULL || Raw >= End || static_cast<UINTN> (End - Raw) < 2) {
    return NULL;
  }
  const UINT8 *String = Raw + Raw[1];
  for (UINT16 Index = 1;; Index++) {
    if (String >= End) {
      *Smbios = End;
      return NULL;
    }
    if (Index == StringNumber) {
      // The string must end inside the table to be handed out.
      for (const UINT8 *Scan = String; Scan < End; Scan++) {
        if (*Scan == 0) {
          return reinterpret_cast<const CHAR8 *> (String);
        }
      }
      *Smbios = End;
      return NULL;
    }
    while (String < End && *String != 0) {
      String++;
    }
    String++;   // past the NUL
    if (String >= End) {
      *Smbios = End;
      return NULL;
    }
    if (*String == 0) {
      *Smbios = String + 1;
      return NULL;
    }
  }
}

VOID
SmbiosPrintText (const CHAR16 *Text)
{
  if (Text == NULL) {
    return;
  }
  CHAR16  Piece[128];
  UINTN   Used     = 0;
  CHAR16  Previous = 0;
  for (; *Text != 0; Text++) {
    if (Used + 3 > ARRAY_SIZE (Piece)) {
      Piece[Used] = 0;
      ShellLibPrintFormat (-1, -1, u"%s", static_cast<const CHAR16 *> (Piece));
      Used = 0;
    }
    if (*Text == u'\n' && Previous != u'\r') {
      Piece[Used++] = u'\r';
    }
    Piece[Used++] = *Text;
    Previous      = *Text;
  }
  Piece[Used] = 0;
  if (Used != 0) {
    ShellLibPrintFormat (-1, -1, u"%s", static_cast<const CHAR16 *> (Piece));
  }
}

UINT8
SmbiosGetStructureIn (SmbiosTableBounds Table, UINT16 *Handle, const UINT8 **Buffer, UINT32 *Length, const UINT8 **Next)
{
  const UINT8 *Raw = Table.Start;
  // The walk's own position first: a repeated handle must not send it back to an earlier twin.
  if (Next != NULL && *Next != NULL && *Next >= Table.Start && *Next < Table.End &&
      static_cast<UINTN> (Table.End - *Next) >= 4 &&
      ReadUnaligned16 (reinterpret_cast<const UINT16 *> (*Next + 2)) == *Handle) {
    Raw = *Next;
  }
  while (Raw != NULL && Raw < Table.End) {
    UINTN Full = SmbiosStructureLength (Raw, Table.End);
    if (Full == 0) {
      break;
    }
    UINT16 RawHandle = ReadUnaligned16 (reinterpret_cast<const UINT16 *> (Raw + 2));
    if (RawHandle == *Handle) {
      const UINT8 *After = Raw + Full;
      *Buffer = Raw;
      *Length = static_cast<UINT32> (Full);
      *Handle = (After < Table.End && static_cast<UINTN> (Table.End - After) >= 4)
                  ? ReadUnaligned16 (reinterpret_cast<const UINT16 *> (After + 2))
                  : 0xFFFF;
      if (Next != NULL) {
        *Next = After;
      }
      return 0;
    }
    Raw += Full;
  }
  *Handle = 0xFFFF;
  *Length = 0;
  return DMI_INVALID_HANDLE;
}

UINTN
SmbiosFillStatistics (SmbiosTableBounds Table, SmbiosStructureStat *Rows, UINTN Count)
{
  if (Table.Start == NULL || Table.End == NULL || Table.End <= Table.Start ||
      static_cast<UINTN> (Table.End - Table.Start) < 4) {
    return 0;
  }
  UINT16 Handle = ReadUnaligned16 (reinterpret_cast<const UINT16 *> (Table.Start + 2));
  UINT32       Offset = 0;
  UINTN        Index  = 1;
  const UINT8 *Next   = Table.Start;
  while (Index <= Count && Handle != 0xFFFF) {
    const UINT8 *Buffer = NULL;
    UINT32       Length = 0;
    UINT16       Found  = Handle;
    if (SmbiosGetStructureIn (Table, &Handle, &Buffer, &Length, &Next) != 0) {
      break;
    }
    Rows[Index - 1] = { static_cast<UINT16> (Index), Buffer[0], Found, Offset, Length };
    Offset += Length;
    Index++;
  }
  return Index - 1;
}

BOOLEAN
SmbiosMeasureTable3 (const UINT8 *Start, UINT64 MaxSize, UINT64 *Length, UINTN *Count)
{
  if (Start == NULL) {
    return FALSE;
  }
  // A maximum size past the end of the address space is cut there.
  UINTN        Room  = MAX_UINTN - reinterpret_cast<UINTN> (Start);
  const UINT8 *End   = Start + (MaxSize < Room ? MaxSize : Room);
  const UINT8 *Raw   = Start;
  UINTN        Total = 0;
  UINTN        Items = 0;
  for (;;) {
    // The end-of-table structure counts with its strings: its full length, not just 4.
    UINTN Full = SmbiosStructureLength (Raw, End);
    if (Full == 0) {
      return FALSE;
    }
    Total += Full;
    Items++;
    if (Raw[0] == SMBIOS_TYPE_END_OF_TABLE) {
      break;
    }
    Raw += Full;
  }
  *Length = Total;
  *Count  = Items;
  return TRUE;
}

namespace {

// Copies Count anchor bytes into a NUL-terminated buffer.
template <UINTN Size>
void
AnchorText (CHAR8 (&Text)[Size], const UINT8 *Bytes, UINTN Count)
{
  for (UINTN Index = 0; Index < Count && Index + 1 < Size; Index++) {
    Text[Index] = static_cast<CHAR8> (Bytes[Index]);
  }
  Text[Count < Size ? Count : Size - 1] = '\0';
}

}  // namespace

VOID
SmbiosShowEntryPoint (const SMBIOS_TABLE_ENTRY_POINT *EntryPoint, UINT8 Level)
{
  if (EntryPoint == NULL) {
    ShellLibPrintFormat (-1, -1, u"SMBiosTable is NULL!\r\n");
    return;
  }
  CHAR8 Anchor[5];
  CHAR8 Inter[6];
  AnchorText (Anchor, EntryPoint->AnchorString, 4);
  AnchorText (Inter, EntryPoint->IntermediateAnchorString, 5);
  ShellLibPrintFormat (-1, -1, u"%HSMBIOS Entry Point Structure:%N\r\n");
  ShellLibPrintFormat (-1, -1, u"Anchor String:        %a\r\n", static_cast<const CHAR8 *> (Anchor));
  ShellLibPrintFormat (-1, -1, u"EPS Checksum:         0x%x\r\n", EntryPoint->EntryPointStructureChecksum);
  ShellLibPrintFormat (-1, -1, u"Entry Point Len:      %d\r\n", EntryPoint->EntryPointLength);
  ShellLibPrintFormat (-1, -1, u"Version:              %d.%d\r\n", EntryPoint->MajorVersion, EntryPoint->MinorVersion);
  ShellLibPrintFormat (-1, -1, u"Number of Structures: %d\r\n", EntryPoint->NumberOfSmbiosStructures);
  ShellLibPrintFormat (-1, -1, u"Max Struct size:      %d\r\n", EntryPoint->MaxStructureSize);
  ShellLibPrintFormat (-1, -1, u"Table Address:        0x%p\r\n",
                       reinterpret_cast<const VOID *> (static_cast<UINTN> (EntryPoint->TableAddress)));
  ShellLibPrintFormat (-1, -1, u"Table Length:         %d\r\n", EntryPoint->TableLength);
  if (Level >= SHOW_DETAIL) {
    ShellLibPrintFormat (-1, -1, u"Entry Point revision: 0x%x\r\n", EntryPoint->EntryPointRevision);
    ShellLibPrintFormat (-1, -1, u"SMBIOS BCD Revision:  0x%x\r\n", EntryPoint->SmbiosBcdRevision);
    ShellLibPrintFormat (-1, -1, u"Inter Anchor:         %a\r\n", static_cast<const CHAR8 *> (Inter));
    ShellLibPrintFormat (-1, -1, u"Inter Checksum:       0x%x\r\n", EntryPoint->IntermediateChecksum);
    ShellLibPrintFormat (-1, -1, u"Formatted Area:  \r\n");
    ShellCmdDumpHex (2, 0, sizeof (EntryPoint->FormattedArea), EntryPoint->FormattedArea);
  }
  ShellLibPrintFormat (-1, -1, u"\r\n");
}

VOID
SmbiosShowEntryPoint3 (const SMBIOS_TABLE_3_0_ENTRY_POINT *EntryPoint, UINT8 Level)
{
  if (EntryPoint == NULL) {
    ShellLibPrintFormat (-1, -1, u"SMBiosTable is NULL!\r\n");
    return;
  }
  CHAR8 Anchor[6];
  AnchorText (Anchor, EntryPoint->AnchorString, 5);
  ShellLibPrintFormat (-1, -1, u"%HSMBIOS 3.0 (64-bit) Entry Point Structure:%N\r\n");
  ShellLibPrintFormat (-1, -1, u"Anchor String:        %a\r\n", static_cast<const CHAR8 *> (Anchor));
  ShellLibPrintFormat (-1, -1, u"EPS Checksum:         0x%x\r\n", EntryPoint->EntryPointStructureChecksum);
  ShellLibPrintFormat (-1, -1, u"Entry Point Len:      %d\r\n", EntryPoint->EntryPointLength);
  ShellLibPrintFormat (-1, -1, u"Version:              %d.%d\r\n", EntryPoint->MajorVersion, EntryPoint->MinorVersion);
  ShellLibPrintFormat (-1, -1, u"SMBIOS Docrev:        0x%x\r\n", EntryPoint->DocRev);
  ShellLibPrintFormat (-1, -1, u"Table Max Size:       %d\r\n", EntryPoint->TableMaximumSize);
  ShellLibPrintFormat (-1, -1, u"Table Address:        0x%p\r\n",
                       reinterpret_cast<const VOID *> (static_cast<UINTN> (EntryPoint->TableAddress)));
  if (Level >= SHOW_DETAIL) {
    ShellLibPrintFormat (-1, -1, u"Entry Point revision: 0x%x\r\n", EntryPoint->EntryPointRevision);
  }
  ShellLibPrintFormat (-1, -1, u"\r\n");
}
