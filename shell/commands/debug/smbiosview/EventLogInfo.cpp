// The system event log structure (type 15) and, for a memory-mapped log, its header and records.
// The log is read only where the memory map has memory, and records only inside the log area.
#include "shell/commands/debug/smbiosview/SmbiosView.h"

#include <shell/lib/ShellLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

UINT16
Word (const UINT8 *Bytes)
{
  return ReadUnaligned16 (Bytes);
}

UINT32
Dword (const UINT8 *Bytes)
{
  return ReadUnaligned32 (Bytes);
}

VOID
ShowHex (const CHAR8 *Name, UINT32 Value)
{
  ShellLibPrintFormat (-1, -1, u"%a", Name);
  ShellLibPrintFormat (-1, -1, u": 0x%x\n", Value);
}

VOID
Line (const CHAR16 *Text)
{
  SmbiosPrintText (Text);
}

// TRUE when [Address, Address + Size) lies in one descriptor of the memory map.
BOOLEAN
RangeIsMemory (UINT64 Address, UINT64 Size)
{
  if (Size == 0 || Address + Size < Address) {
    return FALSE;
  }
  UINTN                  MapSize = 0;
  UINTN                  Key;
  UINTN                  DescriptorSize;
  UINT32                 Version;
  EFI_MEMORY_DESCRIPTOR *Map = NULL;
  EFI_STATUS             Status = gBS->GetMemoryMap (&MapSize, Map, &Key, &DescriptorSize, &Version);
  for (UINTN Try = 0; Status == EFI_BUFFER_TOO_SMALL && Try < 4; Try++) {
    FreePool (Map);
    MapSize += 8 * sizeof (EFI_MEMORY_DESCRIPTOR);
    Map     = static_cast<EFI_MEMORY_DESCRIPTOR *> (AllocatePool (MapSize));
    if (Map == NULL) {
      return FALSE;
    }
    Status = gBS->GetMemoryMap (&MapSize, Map, &Key, &DescriptorSize, &Version);
  }
  BOOLEAN Found = FALSE;
  if (!EFI_ERROR (Status) && DescriptorSize != 0) {
    for (UINTN Offset = 0; Offset + DescriptorSize <= MapSize; Offset += DescriptorSize) {
      const EFI_MEMORY_DESCRIPTOR *Entry =
        reinterpret_cast<const EFI_MEMORY_DESCRIPTOR *> (reinterpret_cast<const UINT8 *> (Map) + Offset);
      UINT64 Start = Entry->PhysicalStart;
      UINT64 End   = Start + Entry->NumberOfPages * EFI_PAGE_SIZE;
      if (Address >= Start && Address + Size <= End) {
        Found = TRUE;
        break;
      }
    }
  }
  FreePool (Map);
  return Found;
}

VOID
ShowLogHeader (const UINT8 *Header, UINT8 Format)
{
  Line (u"\r\nLog Header: ");
  if (Format == 0) {
    Line (u"No Header\r\n");
  } else if (Format == 1) {
    Line (u"Type 1 log header\r\n");
    Line (u"System Event Log Header Type1 Format:\r\n");
    ShellLibPrintFormat (-1, -1, u"OEM Reserved:\r\n0x%x 0x%x 0x%x 0x%x 0x%x\r\n", Header[0], Header[1], Header[2],
                         Header[3], Header[4]);
    ShellLibPrintFormat (-1, -1, u"Multiple Event Time Window: 0x%x\r\n", Header[5]);
    ShellLibPrintFormat (-1, -1, u"Multiple Event Count Increment: 0x%x\r\n", Header[6]);
    ShellLibPrintFormat (-1, -1, u"Pre-boot Event Log Reset - CMOS Address: 0x%x\r\n", Header[7]);
    ShellLibPrintFormat (-1, -1, u"Pre-boot Event Log Reset - CMOS Bit Index: 0x%x\r\n", Header[8]);
    ShellLibPrintFormat (-1, -1, u"CMOS Checksum - Starting Offset: 0x%x\r\n", Header[9]);
    ShellLibPrintFormat (-1, -1, u"CMOS Checksum - Byte Count: 0x%x\r\n", Header[10]);
    ShellLibPrintFormat (-1, -1, u"Reserved: 0x%x 0x%x 0x%x\r\n", Header[12], Header[13], Header[14]);
    ShellLibPrintFormat (-1, -1, u"HeaderRevision: 0x%x\r\n", Header[15]);
  } else if (Format <= 127) {
    Line (u"Available for future assignment via this specification\r\n");
  } else {
    Line (u"BIOS Vendor/OEM-specific format\r\n");
  }
}

// The variable data of one record: Data holds Size bytes.
VOID
ShowRecordData (UINT8 Format, const UINT8 *Data, UINTN Size)
{
  // Bytes each format reads; a record too short for its format says so.
  constexpr UINT8 Needed[7] = { 0, 2, 4, 6, 8, 4, 8 };
  if (Format <= 6 && Size < Needed[Format]) {
    ShellLibPrintFormat (-1, -1, u"Variable data too short: %d bytes\r\n", static_cast<UINT32> (Size));
    return;
  }
  switch (Format) {
    case 0:
      Line (u"No standard format data is available\r\n");
      break;
    case 1:
      Line (u"SMBIOS structure associated with the hardware element that failed\r\n");
      ShellLibPrintFormat (-1, -1, u"Structure handle = 0x%x\r\n", Word (Data));
      break;
    case 2:
      ShellLibPrintFormat (-1, -1, u"multiple-event counter: 0x%x\r\n", Dword (Data));
      break;
    case 3:
      Line (u"SMBIOS structure associated with the hardware element that failed\r\n");
      ShellLibPrintFormat (-1, -1, u"Structure handle = 0x%x\r\n", Word (Data));
      ShellLibPrintFormat (-1, -1, u"multiple-event counter: 0x%x\r\n", Dword (Data + 2));
      break;
    case 4:
      Line (u"POST Results Bitmap - First DWORD:\r\n");
      SmbiosShowBitNames (SmbiosPostResults1Table, Dword (Data));
      Line (u"POST Results Bitmap - Second DWORD:\r\n");
      SmbiosShowBitNames (SmbiosPostResults2Table, Dword (Data + 4));
      break;
    case 5:
      SmbiosShowSystemManagementType (Dword (Data));
      break;
    case 6:
      SmbiosShowSystemManagementType (Dword (Data));
      ShellLibPrintFormat (-1, -1, u"multiple-event counter: 0x%x\r\n", Dword (Data + 4));
      break;
    default:
      Line (Format <= 127 ? u"Unused, available for assignment by this specification\r\n"
                          : u"Available for system- and OEM-specific assignments\r\n");
      break;
  }
}

VOID
ShowRecords (const UINT8 *Area, UINTN AreaLength)
{
  Line (u"\r\nSystem Event Log records:\r\n");
  UINTN Offset = 0;
  while (Offset < AreaLength && Area[Offset] != 0xFF) {
    const UINT8 *Record = Area + Offset;
    if (AreaLength - Offset < 2) {
      Line (u"Event log record runs past the log area\r\n");
      return;
    }
    UINTN Length = Record[1] & 0x7F;
    // A record of length 0 would never advance; one past the area cannot be read.
    if (Length < 2 || Length > AreaLength - Offset) {
      ShellLibPrintFormat (-1, -1, u"Event log record at offset 0x%x has a bad length: %d\r\n",
                           static_cast<UINT32> (Offset), static_cast<UINT32> (Length));
      return;
    }
    Line (u"System Event Log Type: ");
    SmbiosPrintValue (SmbiosEventLogTypeTable, Record[0]);
    Line (u"Log Header Len: ");
    ShellLibPrintFormat (-1, -1, u" %d\r\n", static_cast<UINT32> (Length));
    Line ((Record[1] & 0x80) != 0 ? u"This record has been read\r\n" : u"This record has not been read\r\n");
    if (Length >= 8) {
      Line (u"Date/Time: ");
      UINT8 Year = Record[2];
      if (Year > 0x99) {
        Line (u"error");
        Offset += Length;
        continue;
      }
      Line (Year < 0x80 ? u"20" : u"19");
      ShellLibPrintFormat (-1, -1, u"%02x/%02x/%02x, %x:%x:%x\r\n", Record[2], Record[3], Record[4], Record[5],
                           Record[6], Record[7]);
    }
    if (Length > 8) {
      SmbiosShowEventLogDataFormat (Record[8], SHOW_DETAIL);
      ShowRecordData (Record[8], Record + 9, Length - 9);
    }
    Offset += Length;
  }
}

}  // namespace

EFI_STATUS
SmbiosShowEventLog (const UINT8 *Formatted, UINT8 Length, UINT8 Level)
{
  // Formatted holds the formatted area zero-filled to 256 bytes and more.
  UINT16 AreaLength  = Word (Formatted + 4);
  UINT16 HeaderStart = Word (Formatted + 6);
  UINT16 DataStart   = Word (Formatted + 8);
  UINT8  Method      = Formatted[10];
  UINT8  Status      = Formatted[11];
  UINT32 Address     = Dword (Formatted + 16);
  UINT8  Format      = Formatted[20];

  ShowHex ("LogAreaLength", AreaLength);
  ShowHex ("LogHeaderStartOffset", HeaderStart);
  ShowHex ("LogDataStartOffset", DataStart);
  Line (u"Access method: ");
  constexpr const CHAR16 *Methods[5] = {
    u"Indexed I/O: 1 8-bit index port, 1 8-bit data port\r\n",
    u"Indexed I/O: 2 8-bit index ports, 1 8-bit data port\r\n",
    u"Indexed I/O: 1 16-bit index port, 1 8-bit data port\r\n",
    u"Memory-mapped physical 32-bit address\r\n",
    u"Available via General-Purpose NonVolatile Data functions\r\n",
  };
  if (Method <= 4) {
    Line (Methods[Method]);
  } else {
    Line (Method <= 127 ? u"Available for future assignment via this specification\r\n"
                        : u"BIOS Vendor/OEM-specific \r\n");
  }
  ShowHex ("AccessMethodAddress", Address);
  Line (u"Log Status: ");
  Line (u"Log area valid\r\n");
  Line ((Status & 0x02) != 0 ? u"Log area full\r\n" : u"Log area not full\r\n");
  if ((Status & 0xFC) != 0) {
    ShellLibPrintFormat (-1, -1, u"Reserved bits not zero - 0x%x\r\n", static_cast<UINT32> (Status & 0xFC));
  }
  ShowHex ("LogChangeToken", Dword (Formatted + 12));
  Line (u"Log Header Format: \r\n");
  if (Format == 0) {
    Line (u"No Header\r\n");
  } else if (Format == 1) {
    Line (u"Type 1 log header\r\n");
  } else {
    Line (Format <= 127 ? u"Available for future\r\n" : u"BIOS Vendor/OEM-specific format\r\n");
  }
  UINT32 Descriptors = Formatted[21];
  ShowHex ("NumberOfSupportedLogTypeDescriptors", Descriptors);
  ShowHex ("LengthOfLogTypeDescriptor", Formatted[22]);
  if (Descriptors == 0) {
    return EFI_SUCCESS;
  }
  for (UINT32 Index = 0; Index < Descriptors; Index++) {
    UINTN Offset = 23 + 2 * Index;
    if (Offset + 2 > Length) {
      Line (u"Log type descriptors run past the structure\r\n");
      break;
    }
    ShellLibPrintFormat (-1, -1, u"Supported Event Log Type Descriptors %d:\r\n", Index + 1);
    Line (u"System Event Log Type: ");
    SmbiosPrintValue (SmbiosEventLogTypeTable, Formatted[Offset]);
    SmbiosShowEventLogDataFormat (Formatted[Offset + 1], Level);
  }
  if (Method != 3) {
    ShellLibPrintFormat (-1, -1, u"Access Method %d has not supported\r\n", static_cast<UINT32> (Method));
    return EFI_UNSUPPORTED;
  }

  // The log area is AreaLength bytes from Address; the header and the records lie inside it.
  if (!RangeIsMemory (Address, AreaLength)) {
    ShellLibPrintFormat (-1, -1, u"Event log area 0x%x (%d bytes) is not in memory\r\n", Address,
                         static_cast<UINT32> (AreaLength));
    return EFI_NOT_FOUND;
  }
  const UINT8 *Area = reinterpret_cast<const UINT8 *> (static_cast<UINTN> (Address));
  if (Format == 1 && static_cast<UINT32> (HeaderStart) + 16 > AreaLength) {
    Line (u"\r\nLog Header: outside the log area\r\n");
  } else {
    ShowLogHeader (Area + HeaderStart, Format);
  }
  UINTN RecordLength = DataStart < AreaLength ? AreaLength - DataStart : 0;
  ShowRecords (Area + DataStart, RecordLength);
  return EFI_SUCCESS;
}
