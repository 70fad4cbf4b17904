// The structure printer: one SMBIOS structure field by field, with the version and length gates.
// Fields are read from a zero-filled copy of the formatted area, so a structure shorter than
// its type's layout never makes a read leave it; gated fields are tested against the bytes
// they actually read.
#include "shell/commands/debug/smbiosview/SmbiosView.h"

#include <shell/cmdlib/ShellCommandLib.h>
#include <shell/lib/ShellLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseLib.h>

namespace {

// Prints one SMBIOS structure to the shell as captioned fields. SmbiosShowStructure copies the
// formatted area into a STRUCTURE on its stack, prints the header and switches on the type byte to
// a printer for that layout. The printers read fields by byte offset through U8 to U64 and pass
// them to the small Show helpers, so the order of calls is the order on screen. String fields hold
// just a number; the text is looked up through Raw, which must therefore stay readable for the
// whole call. The state shared with the rest of the program is the SMBIOS version pair, which
// VersionAtLeast tests.
struct STRUCTURE {
  const UINT8 *Raw;        // the structure in the table (strings are looked up here)
  UINT8        Length;     // formatted-area length byte
  // Length is one byte, so at most 255 bytes are copied in; the 16 spare bytes stay zero and leave
  // room for a wide read that starts near the end.
  UINT8        Bytes[256 + 16];

  // The wider readers are built from this one, so its bounds test covers them too: a byte at
  // offset 272 or beyond reads as 0 instead of touching memory after the array.
  UINT8  U8 (UINTN Offset) const { return Offset < sizeof (Bytes) ? Bytes[Offset] : 0; }
  // Joins bytes low first, as SMBIOS stores them, and needs no alignment: 0x34 at Offset and 0x12
  // at Offset + 1 give 0x1234. Odd offsets are common in these layouts, so a pointer cast would
  // not be a fair replacement.
  UINT16 U16 (UINTN Offset) const { return static_cast<UINT16> (U8 (Offset) | (U8 (Offset + 1) << 8)); }
  // The upper half is widened to unsigned before the shift; a plain UINT16 would be promoted to
  // signed int, and a value such as 0x8000 would be shifted into the sign bit.
  UINT32 U32 (UINTN Offset) const { return static_cast<UINT32> (U16 (Offset)) | (static_cast<UINT32> (U16 (Offset + 2)) << 16); }
  // Both halves are widened to 64 bits first, because shifting a 32-bit value by 32 is undefined
  // in C++.
  UINT64 U64 (UINTN Offset) const { return static_cast<UINT64> (U32 (Offset)) | (static_cast<UINT64> (U32 (Offset + 4)) << 32); }
  // TRUE when the formatted area holds Size bytes from Offset.
  BOOLEAN Has (UINTN Offset, UINTN Size) const { return Offset + Size <= Length; }
};

// Compares major first and looks at minor only when the majors are equal. Version 3.0 therefore
// passes a test for 2.7 although its minor number is smaller, while 2.6 fails it. The two globals
// must hold the version of the table being shown before a structure is printed.
BOOLEAN
VersionAtLeast (UINT8 Major, UINT8 Minor)
{
  return mSmbiosMajorVersion > Major || (mSmbiosMajorVersion == Major && mSmbiosMinorVersion >= Minor);
}

// SmbiosGetString takes the address of a pointer, so it gets a local copy. S.Raw keeps pointing at
// the start of the structure, which the next lookup depends on. The result can be NULL.
const CHAR8 *
StringOf (const STRUCTURE &S, UINT8 Number)
{
  const UINT8 *Cursor = S.Raw;
  return SmbiosGetString (&Cursor, Number);
}

// Offset is where the string number is stored, not where the text is. The number is read from the
// copy, the text comes from the table, and a NULL result is printed as an empty value so that the
// caption still gets its line.
VOID
ShowString (const STRUCTURE &S, const CHAR8 *Name, UINTN Offset)
{
  const CHAR8 *Text = StringOf (S, S.U8 (Offset));
  ShellLibPrintFormat (-1, -1, u"%a", Name);
  ShellLibPrintFormat (-1, -1, u": %a\n", Text != NULL ? Text : "");
}

// Name is a CHAR8 literal while the format strings are CHAR16, so it goes through %a rather than
// being joined to the format. The two -1 arguments print at the current cursor position, which is
// what lets a line be built from several calls.
VOID
ShowDec (const CHAR8 *Name, UINT32 Value)
{
  ShellLibPrintFormat (-1, -1, u"%a", Name);
  ShellLibPrintFormat (-1, -1, u": %d\n", Value);
}

VOID
ShowHex (const CHAR8 *Name, UINT32 Value)
{
  ShellLibPrintFormat (-1, -1, u"%a", Name);
  ShellLibPrintFormat (-1, -1, u": 0x%x\n", Value);
}

// The l in %lx makes the formatter take a 64-bit argument. Fields read with U64 must come here,
// since ShowHex would cut them to their low 32 bits.
VOID
ShowHex64 (const CHAR8 *Name, UINT64 Value)
{
  ShellLibPrintFormat (-1, -1, u"%a", Name);
  ShellLibPrintFormat (-1, -1, u": 0x%lx\n", Value);
}

// Reads S.Bytes directly and not through U8, so nothing here limits the range: callers must keep
// Offset + Size within the array. The calls with fixed numbers end at offset 24 at most (the Uuid,
// 8 + 16), and types 40 and 42 check their variable sizes against Length first.
VOID
ShowDump (const STRUCTURE &S, const CHAR8 *Name, UINTN Offset, UINTN Size)
{
  ShellLibPrintFormat (-1, -1, u"Dump ");
  ShellLibPrintFormat (-1, -1, u"%a", Name);
  ShellLibPrintFormat (-1, -1, u"\r\nsize=%d:\r\n", static_cast<UINT32> (Size));
  ShellCmdDumpHex (0, 0, Size, S.Bytes + Offset);
}

// For a field that holds one value out of a list: Value is looked up in Table as a whole. Where a
// byte packs several fields, the caller shifts and masks before the call.
VOID
ShowEnum (const CHAR16 *Caption, SmbiosValueTable Table, UINT8 Value)
{
  SmbiosPrintText (Caption);
  SmbiosPrintValue (Table, Value);
}

// For a field in which several bits can be set at once. Value is a UINT32 so that 8-bit and 16-bit
// masks go through the same helper.
VOID
ShowBits (const CHAR16 *Caption, SmbiosValueTable Table, UINT32 Value)
{
  SmbiosPrintText (Caption);
  SmbiosShowBitNames (Table, Value);
}

VOID
Line (const CHAR16 *Text)
{
  SmbiosPrintText (Text);
}

// ---- Types 0 to 4 ---------------------------------------------------------------------------

constexpr const CHAR16 *mBiosCharacteristics[32] = {
  u"Reserved bit\r\n", u"Reserved bit\r\n", u"Unknown bit\r\n", u"BIOS Characteristics Not Supported\r\n",
  u"ISA is supported\r\n", u"MSA is supported\r\n", u"EISA is supported\r\n", u"PCI is supported\r\n",
  u"PC Card(PCMCIA) is supported\r\n", u"Plug and play is supported\r\n", u"APM is supported\r\n",
  u"BIOS is Upgradeable(FLASH)\r\n", u"BIOS shadowing is allowed\r\n", u"VL-VESA is supported\r\n",
  u"ESCD support is available\r\n", u"Boot form CD is supported\r\n", u"Selectable Boot is supported\r\n",
  u"BIOS ROM is socketed\r\n", u"Boot From PC Card(PCMCIA)is supported\r\n",
  u"EDD (Enhanced Disk Driver) Specification is supported\r\n",
  u"Int 13h - Japanese Floppy for NEC 9800 1.2mb (3.5\",1k Bytes/Sector, 360 RPM) is supported\r\n",
  u"Int 13h - Japanese Floppy for Toshiba 1.2mn (3.5\", 360 RPM) is supported\r\n",
  u"Int 13h - 5.25\"/360KB Floppy Services are supported\r\n",
  u"Int 13h - 5.25\"/1.2MB Floppy services are supported\r\n",
  u"Int 13h - 3.5\"/720KB Floppy services are supported\r\n",
  u"Int 13h - 3.5\"/2.88MB Floppy services are supported\r\n", u"Int 5h, Print screen Services is supported\r\n",
  u"Int 9h, 8042 Keyboard services are supported\r\n", u"Int 14h, Serial Services are supported\r\n",
  u"Int 17h, Printer services are supported\r\n", u"Int 10h, CGA/Mono Video services are supported2\r\n",
  u"NEC PC-98\r\n",
};

// Indexed by bit number in ShowType0, so the position of an entry is its meaning. The loop there
// runs to 8 and must change together with this array.
constexpr const CHAR16 *mBiosExtension1[8] = {
  u"ACPI supported\r\n", u"USB Legacy is supported\r\n", u"AGP is supported\r\n", u"I2O boot is supported\r\n",
  u"LS-120 boot is supported\r\n", u"ATAPI ZIP Drive boot is supported\r\n", u"1394 boot is supported\r\n",
  u"Smart battery supported\r\n",
};

VOID
ShowType0 (const STRUCTURE &S)
{
  ShowString (S, "Vendor", 4);
  ShowString (S, "BiosVersion", 5);
  ShowHex ("BiosSegment", S.U16 (6));
  ShowString (S, "BiosReleaseDate", 8);
  // The byte counts 64 KB units less one, so 0 means 64 KB and 0x0F means (15 + 1) * 64 = 1024 KB.
  // It is widened before the arithmetic, and the largest value, 0xFF, gives 16384 KB.
  ShellLibPrintFormat (-1, -1, u"BiosSize:  %d KB\r\n", (static_cast<UINT32> (S.U8 (9)) + 1) * 64);
  Line (u"BIOS Characteristics: \r\n");
  UINT64 Characteristics = S.U64 (10);
  // Stops at 32 because the name table has 32 entries. The upper half of the 64-bit field is
  // covered by the two fixed lines that follow.
  for (UINTN Bit = 0; Bit < 32; Bit++) {
    if ((Characteristics & (1ULL << Bit)) != 0) {
      Line (mBiosCharacteristics[Bit]);
    }
  }
  Line (u" Bits 32:47 are reserved for BIOS Vendor\r\n");
  Line (u" Bits 48:64 are reserved for System Vendor\r\n");
  // The extension bytes were added to the layout later, so their presence is judged by the length:
  // Length 19 includes offset 18 but not offset 19, and then just the first extension byte is
  // shown.
  if (S.Length > 18) {
    Line (u"BIOS Characteristics Extension Byte1:\r\n");
    for (UINTN Bit = 0; Bit < 8; Bit++) {
      if ((S.U8 (18) & (1U << Bit)) != 0) {
        Line (mBiosExtension1[Bit]);
      }
    }
  }
  if (S.Length > 19) {
    UINT8 Byte2 = S.U8 (19);
    Line (u"BIOS Characteristics Extension Byte2:\r\n");
    if ((Byte2 & 0x01) != 0) {
      Line (u"BIOS Boot Specification supported\r\n");
    }
    if ((Byte2 & 0x02) != 0) {
      Line (u"Function key-initiated Network Service boot supported\r\n");
    }
    // Tracks the first bit that the table's version leaves undefined, for the closing line. Before
    // 2.4 it prints bits 2:7 as reserved, from 2.4 bits 3:7, and from 2.7 bits 5:7. The tests are
    // nested because each later version keeps the earlier bits.
    UINT32 FirstReserved = 2;
    if (VersionAtLeast (2, 4)) {
      FirstReserved = 3;
      if ((Byte2 & 0x04) != 0) {
        Line (u"Enable Targeted Content Distribution\r\n");
      }
      if (VersionAtLeast (2, 7)) {
        FirstReserved = 5;
        if ((Byte2 & 0x08) != 0) {
          Line (u"UEFI Specification is supported\r\n");
        }
        if ((Byte2 & 0x10) != 0) {
          Line (u"The SMBIOS table describes a virtual machine\r\n");
        }
      }
    }
    ShellLibPrintFormat (-1, -1, u" Bits %d:7 are reserved for future assignment\r\n", FirstReserved);
  }
  // Both tests are needed: the version says that the fields are defined, the length says that this
  // structure has them.
  if (VersionAtLeast (2, 4) && S.Length > 20) {
    ShowDec ("SystemBiosMajorRelease", S.U8 (20));
    ShowDec ("SystemBiosMinorRelease", S.U8 (21));
    ShowDec ("EmbeddedControllerFirmwareMajorRelease", S.U8 (22));
    ShowDec ("EmbeddedControllerFirmwareMinorRelease", S.U8 (23));
  }
  if (VersionAtLeast (3, 1) && S.Length > 24) {
    // The low 14 bits are the size and the top two bits the unit. Those two are the high bits of
    // byte 25, so a value below 64 there means they are 00, which is MB. For example 0x4010 has
    // 0x40 in byte 25 and prints 16 GB, while 0x0010 prints 16 MB.
    ShellLibPrintFormat (-1, -1, u"ExtendedBiosSize:  %d %s\r\n", static_cast<UINT32> (S.U16 (24) & 0x3FFF),
                         S.U8 (25) < 64 ? u"MB" : u"GB");
  }
}

VOID
ShowType1 (const STRUCTURE &S)
{
  ShowString (S, "Manufacturer", 4);
  ShowString (S, "ProductName", 5);
  ShowString (S, "Version", 6);
  ShowString (S, "SerialNumber", 7);
  // The 16 bytes are dumped in the order they are stored, not turned into the usual dashed text
  // form, whose first three groups would need their bytes swapped.
  ShowDump (S, "Uuid", 8, 16);
  ShowEnum (u"System Wakeup Type:", SmbiosWakeupTypeTable, S.U8 (24));
  if (VersionAtLeast (2, 4) && S.Length > 25) {
    ShowString (S, "SKUNumber", 25);
    ShowString (S, "Family", 26);
  }
}

VOID
ShowType2 (const STRUCTURE &S)
{
  ShowString (S, "Manufacturer", 4);
  ShowString (S, "ProductName", 5);
  ShowString (S, "Version", 6);
  ShowString (S, "SerialNumber", 7);
  if (S.Length > 8) {
    ShowString (S, "AssetTag", 8);
    ShowBits (u"Base Board Feature Flags:", SmbiosBaseBoardFeatureTable, S.U8 (9));
    ShowString (S, "LocationInChassis", 10);
    ShowHex ("ChassisHandle", S.U16 (11));
    ShowEnum (u"Base Board Board Type:", SmbiosBaseBoardTypeTable, S.U8 (13));
  }
}

VOID
ShowType3 (const STRUCTURE &S)
{
  ShowString (S, "Manufacturer", 4);
  ShowDec ("Type", S.U8 (5));
  SmbiosShowChassisType (S.U8 (5), SHOW_DETAIL);
  ShowString (S, "Version", 6);
  ShowString (S, "SerialNumber", 7);
  ShowString (S, "AssetTag", 8);
  Line (u"Bootup state ");
  SmbiosShowChassisState (S.U8 (9), SHOW_DETAIL);
  Line (u"Power Supply State ");
  SmbiosShowChassisState (S.U8 (10), SHOW_DETAIL);
  Line (u"Thermal state ");
  SmbiosShowChassisState (S.U8 (11), SHOW_DETAIL);
  Line (u"Security Status ");
  ShowEnum (u"System Enclosure or Chassis Security Status: ", SmbiosChassisSecurityTable, S.U8 (12));
  // The version is tested once and the length again for each field, because a structure may end
  // after any of them.
  if (VersionAtLeast (2, 3)) {
    if (S.Length > 13) {
      ShowDump (S, "OemDefined", 13, 4);
    }
    if (S.Length > 17) {
      ShowDec ("Height", S.U8 (17));
    }
    if (S.Length > 18) {
      ShowDec ("NumberofPowerCords", S.U8 (18));
    }
  }
  if (VersionAtLeast (2, 7) && S.Length > 19) {
    // The SKU number has no fixed place: it follows a list whose entry count is at 19 and entry
    // size at 20. Two entries of 3 bytes put it at 21 + 2 * 3 = 27. The product is taken in UINTN
    // and can reach 21 + 255 * 255, so the result is compared with Length before it is used.
    UINTN SkuOffset = 21 + static_cast<UINTN> (S.U8 (19)) * S.U8 (20);
    if (SkuOffset < S.Length) {
      ShowString (S, "SKUNumber", SkuOffset);
    }
  }
}

VOID
ShowType4 (const STRUCTURE &S)
{
  ShowString (S, "SocketDesignation", 4);
  ShowEnum (u"Processor Type: ", SmbiosProcessorTypeTable, S.U8 (5));
  Line (u"Processor Family: ");
  // 0xFE in the one-byte family field means that the real value is in the 16-bit field at 40. That
  // field is used when the version defines it and Length is at least 42; otherwise the byte itself
  // is shown, even if it is 0xFE.
  if (VersionAtLeast (2, 6) && S.Has (40, 2) && S.U8 (6) == 0xFE) {
    SmbiosShowProcessorFamily2 (S.U16 (40));
  } else {
    SmbiosShowProcessorFamily (S.U8 (6));
  }
  ShowString (S, "ProcessorManufacture", 7);
  ShowDump (S, "ProcessorId", 8, 8);
  ShowString (S, "ProcessorVersion", 16);

  Line (u"Processor Information -  Voltage:\r\n");
  UINT8 Voltage = S.U8 (17);
  // Bit 7 selects between two meanings of this byte. When it is set, the other seven bits are the
  // voltage in tenths: 0x8C is 140 - 128 = 12 and prints (12/10)V. When it is clear, the bits are
  // flags for supported voltages.
  if ((Voltage & 0x80) != 0) {
    ShellLibPrintFormat (-1, -1, u"Processor current voltage = (%d/10)V\r\n", Voltage - 128);
  } else {
    constexpr const CHAR16 *Names[7] = {
      u" 5V is supported\r\n", u" 3.3V is supported\r\n", u" 2.9V is supported\r\n",
      u"Error, reserved BIT 3 must be zero\r\n", u"Error, reserved BIT 4 must be zero\r\n",
      u"Error, reserved BIT 5 must be zero\r\n", u"Error, reserved BIT 6 must be zero\r\n",
    };
    // Bit 7 is known to be clear here, so seven names are enough. Reserved bits have their own
    // error text in the same table, which lets one loop handle both kinds.
    for (UINTN Bit = 0; Bit < 7; Bit++) {
      if ((Voltage & (1U << Bit)) != 0) {
        Line (Names[Bit]);
      }
    }
  }
  ShowDec ("ExternalClock", S.U16 (18));
  ShowDec ("MaxSpeed", S.U16 (20));
  ShowDec ("CurrentSpeed", S.U16 (22));

  Line (u"Processor Status:\r\n");
  UINT8 Status = S.U8 (24);
  // The chain runs from the highest reserved bit down and stops at the first one set, so one error
  // line is printed at most. Bit 6 is left out because it carries the socket state. The decoding
  // below goes on even after an error.
  if ((Status & 0x80) != 0) {
    Line (u"Error, reserved BIT 7 must be zero\r\n");
  } else if ((Status & 0x20) != 0) {
    Line (u"Error, reserved BIT 5 must be zero\r\n");
  } else if ((Status & 0x10) != 0) {
    Line (u"Error, reserved BIT 4 must be zero\r\n");
  } else if ((Status & 0x08) != 0) {
    Line (u"Error, reserved BIT 3 must be zero\r\n");
  }
  Line ((Status & 0x40) != 0 ? u"CPU Socket Populated\r\n" : u"CPU Socket Unpopulated Bits\r\n");
  constexpr const CHAR16 *CpuStates[8] = {
    u"Unknown\r\n", u"CPU Enabled\r\n", u"CPU Disabled by User via BIOS Setup\r\n",
    u"CPU Disabled By BIOS (POST Error)\r\n", u"CPU is Idle, waiting to be enabled\r\n", u"Reserved\r\n",
    u"Reserved\r\n", u"Others\r\n",
  };
  // The mask gives 0 to 7 and the table has eight entries, so no range check is needed. A Status
  // of 0x41 prints that the socket is populated and then CPU Enabled.
  Line (CpuStates[Status & 0x07]);

  ShowEnum (u"Processor Upgrade: ", SmbiosProcessorUpgradeTable, S.U8 (25));
  ShowHex ("L1CacheHandle", S.U16 (26));
  ShowHex ("L2CacheHandle", S.U16 (28));
  ShowHex ("L3CacheHandle", S.U16 (30));
  if (VersionAtLeast (2, 3) && S.Length > 32) {
    ShowString (S, "SerialNumber", 32);
    ShowString (S, "AssetTag", 33);
    ShowString (S, "PartNumber", 34);
  }
  if (VersionAtLeast (2, 5) && S.Length > 35) {
    ShowDec ("CoreCount", S.U8 (35));
    ShowDec ("EnabledCoreCount", S.U8 (36));
    ShowDec ("ThreadCount", S.U8 (37));
    ShowBits (u"Processor Characteristics: ", SmbiosProcessorCharacteristicsTable, S.U16 (38));
    // Nested in the 2.5 block, since a structure long enough for the 16-bit counts also has the
    // one-byte ones. Both sets are printed and neither replaces the other.
    if (VersionAtLeast (3, 0) && S.Length > 42) {
      ShowDec ("CoreCount2", S.U16 (42));
      ShowDec ("EnabledCoreCount2", S.U16 (44));
      ShowDec ("ThreadCount2", S.U16 (46));
    }
  }
}

// ---- Types 5 to 9 ----------------------------------------------------------------------------

VOID
ShowType5 (const STRUCTURE &S)
{
  ShowEnum (u"Memory Controller Error DetectMethod:", SmbiosErrorDetectMethodTable, S.U8 (4));
  SmbiosShowErrorCorrectCapability (S.U8 (5), SHOW_DETAIL);
  Line (u"Support ");
  SmbiosShowInterleave (S.U8 (6), SHOW_DETAIL);
  Line (u"Current ");
  SmbiosShowInterleave (S.U8 (7), SHOW_DETAIL);

  // The exponent is taken modulo 32, as for module sizes; the product is 64-bit.
  UINT32 ModuleSize = 1U << ((S.U8 (8) & 0x3F) % 32);
  UINT32 Slots      = S.U8 (14);
  // The per-slot line shows the module size as a product of one slot.
  Line (u"The size of the largest memory module supported (per slot): ");
  ShellLibPrintFormat (-1, -1, u"%d * %d = %d MB\r\n", ModuleSize, 1U, ModuleSize);
  Line (u"The maximum amount of memory supported by this controller: ");
  // The factor is widened before the multiplication so that the product cannot wrap at 32 bits:
  // 2^31 MB times 4 slots needs 34 bits. With 256 MB and 4 slots the line reads 256 * 4 = 1024 MB.
  ShellLibPrintFormat (-1, -1, u"%d * %d = %ld MB\r\n", ModuleSize, Slots, static_cast<UINT64> (ModuleSize) * Slots);

  ShowBits (u"Memory Controller Memory Speed:", SmbiosMemorySpeedTable, S.U16 (9));
  SmbiosShowModuleMemoryType (S.U16 (11), SHOW_DETAIL);
  ShowBits (u"The required voltages for each memory module sockets:\r\n", SmbiosModuleVoltageTable, S.U8 (13));
  ShowDec ("AssociatedMemorySlotNum", Slots);
  ShellLibPrintFormat (-1, -1, u"There are %d Handles controlled by this controller\r\n", Slots);
  if (Slots > 0) {
    Line (u"Handles' List controlled by this controller:\r\n");
    for (UINT32 Index = 1; Index <= Slots; Index++) {
      // Index counts from 1 for the printed label, so it is lowered by one to find the 2-byte
      // handle: Handle1 is at 15, Handle2 at 17.
      UINTN Offset = 15 + 2 * (Index - 1);
      if (!S.Has (Offset, 2)) {
        break;   // the list runs past the structure
      }
      ShellLibPrintFormat (-1, -1, u"Handle%d: 0x%04x\r\n", Index, S.U16 (Offset));
    }
  }
  // This byte comes right after the handle list, so its place depends on the slot count: with 4
  // slots the handles fill 15 to 22 and it is at 23. If the list was cut short above, this test
  // fails as well and the line is left out.
  if (S.Has (15 + 2 * Slots, 1)) {
    SmbiosShowErrorCorrectCapability (S.U8 (15 + 2 * Slots), SHOW_DETAIL);
  }
}

VOID
ShowType6 (const STRUCTURE &S)
{
  ShowString (S, "SocketDesignation", 4);
  UINT32 High = S.U8 (5) >> 4;
  UINT32 Low  = S.U8 (5) & 0x0F;
  Line (u"Bank Connections:");
  // The byte packs two bank numbers, one in each half, and 0xF in the low half means there is no
  // second bank. So 0x2F prints Bank 2, and 0x21 prints Banks 2 & 1.
  if (Low == 0x0F) {
    ShellLibPrintFormat (-1, -1, u"Bank %d(RAS# %d)\r\n", High, High);
  } else {
    ShellLibPrintFormat (-1, -1, u"Banks %d & %d(RAS# %d & %d)\r\n", High, Low, High, Low);
  }
  ShowDec ("CurrentSpeed", S.U8 (6));
  SmbiosShowModuleMemoryType (S.U16 (7), SHOW_DETAIL);
  Line (u"Installed ");
  SmbiosShowModuleSize (S.U8 (9), SHOW_DETAIL);
  Line (u"Enabled ");
  SmbiosShowModuleSize (S.U8 (10), SHOW_DETAIL);
  ShowBits (u"Memory Module Error Status: ", SmbiosModuleErrorStatusTable, S.U8 (11));
}

VOID
ShowType7 (const STRUCTURE &S)
{
  ShowString (S, "SocketDesignation", 4);
  UINT16 Configuration = S.U16 (5);
  Line (u"Cache Configuration:\r\n");
  constexpr UINT8 ReservedBits[] = { 15, 14, 13, 12, 11, 10, 4 };
  // The list runs from the highest bit down and the loop leaves at the first hit, so one reserved
  // bit is reported at most, and the fields below are decoded regardless.
  for (UINT8 Bit : ReservedBits) {
    if ((Configuration & (1U << Bit)) != 0) {
      ShellLibPrintFormat (-1, -1, u"Error, reserved BIT %d must be zero\r\n", static_cast<UINT32> (Bit));
      break;
    }
  }
  constexpr const CHAR16 *Modes[4] = { u"Write Through\r\n", u"Write Back\r\n", u"Varies with Memory Address\r\n",
                                       u"Unknown\r\n" };
  constexpr const CHAR16 *Locations[4] = { u"Internal\r\n", u"External\r\n", u"Reserved\r\n", u"Unknown\r\n" };
  // The configuration word is taken apart from here on: bits 8 and 9 mode, bit 7 enabled, bits 5
  // and 6 location, bit 3 socketed, bits 0 to 2 level less one. For example 0x0180 prints Write
  // Back, Enabled, Internal, Not Socketed, Level 1. The two-bit masks match the four-entry tables.
  Line (Modes[(Configuration >> 8) & 3]);
  Line ((Configuration & 0x80) != 0 ? u"Enabled " : u"Disabled\r\n");
  Line (Locations[(Configuration >> 5) & 3]);
  Line ((Configuration & 0x08) != 0 ? u"Socketed\r\n" : u"Not Socketed\r\n");
  ShellLibPrintFormat (-1, -1, u"Level %d\r\n", static_cast<UINT32> ((Configuration & 7) + 1));

  ShowHex ("MaximumCacheSize", S.U16 (7));
  ShowHex ("InstalledSize", S.U16 (9));
  ShowHex ("SupportedSRAMType", S.U16 (11));
  ShowHex ("CurrentSRAMType", S.U16 (13));
  // Names the bits of the field whose raw 16-bit value was printed just before. Only the low byte
  // is passed on.
  ShowBits (u"Cache SRAM Type: ", SmbiosCacheSramTypeTable, S.U8 (13));
  ShowHex ("CacheSpeed", S.U8 (15));
  ShowEnum (u"Cache Error Correcting Type: ", SmbiosCacheErrorTypeTable, S.U8 (16));
  ShowEnum (u"Cache System Cache Type:", SmbiosCacheTypeTable, S.U8 (17));
  ShowEnum (u"Cache Associativity:", SmbiosCacheAssociativityTable, S.U8 (18));
  // The two doublewords end at 27.
  if (VersionAtLeast (3, 1) && S.Has (19, 8)) {
    ShowHex ("MaximumCacheSize2", S.U32 (19));
    ShowHex ("InstalledSize2", S.U32 (23));
  }
}

VOID
ShowType8 (const STRUCTURE &S)
{
  ShowString (S, "InternalReferenceDesignator", 4);
  Line (u"Internal ");
  SmbiosShowPortConnectorType (S.U8 (5), SHOW_DETAIL);
  ShowString (S, "ExternalReferenceDesignator", 6);
  Line (u"External ");
  SmbiosShowPortConnectorType (S.U8 (7), SHOW_DETAIL);
  ShowEnum (u"Port Type: ", SmbiosPortTypeTable, S.U8 (8));
}

VOID
ShowSlotNumber (UINT16 Id)
{
  if (Id > 0 && Id < 15) {
    ShellLibPrintFormat (-1, -1, u" %d\r\n", static_cast<UINT32> (Id));
  } else {
    Line (u" error, not 1-15.\r\n");
  }
}

VOID
ShowType9 (const STRUCTURE &S)
{
  ShowString (S, "SlotDesignation", 4);
  SmbiosShowSlotType (S.U8 (5), SHOW_DETAIL);
  ShowEnum (u"System Slot Data Bus Width: ", SmbiosSlotDataBusWidthTable, S.U8 (6));
  ShowEnum (u"System Slot Current Usage: ", SmbiosSlotCurrentUsageTable, S.U8 (7));
  ShowEnum (u"System Slot Length: ", SmbiosSlotLengthTable, S.U8 (8));

  UINT8  SlotType = S.U8 (5);
  UINT16 Id       = S.U16 (9);
  SmbiosShowSlotType (SlotType, SHOW_DETAIL);
  Line (u" Slot Id:");
  // The 16-bit slot ID means different things on different buses, so the slot type read from
  // offset 5 picks the wording. Types without a rule here fall through to the undefined line, and
  // a new slot type needs to be added to one of these conditions.
  if (SlotType == 4) {
    Line (u" the logical Micro Channel slot number is:");
    ShowSlotNumber (Id);
  } else if (SlotType == 5) {
    Line (u" the logical EISA slot number is:");
    ShowSlotNumber (Id);
  } else if (SlotType == 7) {
    ShellLibPrintFormat (-1, -1, u" Identifies the Adapter Number is: %d\r\n", static_cast<UINT32> (Id));
  } else if (SlotType == 6 || (SlotType >= 14 && SlotType <= 18) || (SlotType >= 165 && SlotType <= 182)) {
    ShellLibPrintFormat (-1, -1,
                         u" the value present in the Slot Number field of the PCI Interrupt Routing table entry "
                         u"that is associated with this slot is: %d\r\n",
                         static_cast<UINT32> (Id));
  } else {
    Line (u" undefined Slot Id\r\n");
  }
  ShowBits (u"Slot characteristics 1: ", SmbiosSlotCharacteristics1Table, S.U8 (11));
  ShowBits (u"Slot characteristics 2: ", SmbiosSlotCharacteristics2Table, S.U8 (12));
  if (VersionAtLeast (2, 6) && S.Length > 13) {
    ShowHex ("SegmentGroupNum", S.U16 (13));
    ShowHex ("BusNum", S.U8 (15));
    ShowHex ("DevFuncNum", S.U8 (16));
  }
  if (VersionAtLeast (3, 2)) {
    if (S.Length > 17) {
      ShowDec ("DataBusWidth", S.U8 (17));
    }
    if (S.Length > 18) {
      UINT32 Groups = S.U8 (18);
      ShowDec ("PeerGroupingCount", Groups);
      // A group takes 5 bytes: segment (2), bus, device/function and width. The count comes from
      // the table, so the loop also stops at the first group that is not complete: with a count of
      // 2, the second group starts at 24 and is shown only if Length is at least 29.
      for (UINT32 Index = 0; Index < Groups && S.Has (19 + 5 * Index, 5); Index++) {
        UINTN Group = 19 + 5 * Index;
        ShellLibPrintFormat (-1, -1, u"Peer Groups %d:\r\n", Index + 1);
        ShellLibPrintFormat (-1, -1, u"  SegmentGroup Num: 0x%04x\r\n", S.U16 (Group));
        ShellLibPrintFormat (-1, -1, u"  Bus Num:          0x%02x\r\n", S.U8 (Group + 2));
        ShellLibPrintFormat (-1, -1, u"  DevFunc Num:      0x%02x\r\n", S.U8 (Group + 3));
        ShellLibPrintFormat (-1, -1, u"  DataBus Width:    %d\r\n", S.U8 (Group + 4));
      }
    }
  }
}

// ---- Types 10 to 24 ----------------------------------------------------------------------------

VOID
ShowType10 (const STRUCTURE &S)
{
  UINTN Count = (S.Length - 4) / 2;
  for (UINTN Index = 0; Index < Count; Index++) {
    // The records are 2 bytes each from offset 4, device type first and then string number. Bit 7
    // of the type is the enabled flag and must be masked off before the lookup: 0x83 is an enabled
    // device of type 3.
    UINT8 DeviceType = S.U8 (4 + 2 * Index);
    Line ((DeviceType & 0x80) != 0 ? u"Device Enabled\n" : u"Device Disabled\n");
    SmbiosShowOnboardDeviceType (DeviceType & 0x7F, SHOW_DETAIL);
    Line (u"Description String: ");
    ShellLibPrintFormat (-1, -1, u"%a\n", StringOf (S, S.U8 (5 + 2 * Index)));
  }
}

VOID
ShowStringList (const STRUCTURE &S)
{
  UINT32 Count = S.U8 (4);
  ShowDec ("StringCount", Count);
  // Index is wider than the count byte on purpose: with a count of 255 an 8-bit index would wrap
  // to 0 and never pass the limit. String numbers start at 1, so the loop does too, and the cast
  // cannot lose anything.
  for (UINT32 Index = 1; Index <= Count; Index++) {
    ShellLibPrintFormat (-1, -1, u"%a\n", StringOf (S, static_cast<UINT8> (Index)));
  }
}

VOID
ShowType13 (const STRUCTURE &S)
{
  ShowDec ("InstallableLanguages", S.U8 (4));
  ShowDec ("Flags", S.U8 (5));
  ShowDump (S, "Reserved", 6, 15);
  ShowString (S, "CurrentLanguages", 21);
}

VOID
ShowType14 (const STRUCTURE &S)
{
  ShowString (S, "GroupName", 4);
  // There is no count field, so the number of items follows from the length: 3 bytes each after a
  // 5-byte start, so Length 11 gives 2 items. The test avoids a negative difference, which would
  // turn into a huge unsigned count, and a leftover of 1 or 2 bytes is dropped by the division.
  UINTN Count = S.Length > 5 ? (S.Length - 5) / 3 : 0;
  for (UINTN Index = 1; Index <= Count; Index++) {
    UINTN Item = 5 + 3 * (Index - 1);
    ShellLibPrintFormat (-1, -1, u"ItemType %d: %d\n", static_cast<UINT32> (Index), S.U8 (Item));
    ShellLibPrintFormat (-1, -1, u"ItemHandle %d: %d\n", static_cast<UINT32> (Index), S.U16 (Item + 1));
  }
}

VOID
ShowType16 (const STRUCTURE &S)
{
  ShowEnum (u"Physical Memory Array Location: ", SmbiosMemoryArrayLocationTable, S.U8 (4));
  ShowEnum (u"Physical Memory Array Use: ", SmbiosMemoryArrayUseTable, S.U8 (5));
  ShowEnum (u"Physical Memory Array Error Correction Types: ", SmbiosMemoryArrayErrorTable, S.U8 (6));
  ShowHex ("MaximumCapacity", S.U32 (7));
  ShowHex ("MemoryErrorInformationHandle", S.U16 (11));
  ShowHex ("NumberOfMemoryDevices", S.U16 (13));
  // The field is 8 bytes wide from offset 15, so Length must be at least 23. It is printed next to
  // the 32-bit capacity and does not replace it.
  if (VersionAtLeast (2, 7) && S.Has (15, 8)) {
    ShowHex64 ("ExtendedMaximumCapacity", S.U64 (15));
  }
}

VOID
ShowType17 (const STRUCTURE &S)
{
  ShowHex ("MemoryArrayHandle", S.U16 (4));
  ShowHex ("MemoryErrorInformationHandle", S.U16 (6));
  ShowDec ("TotalWidth", S.U16 (8));
  ShowDec ("DataWidth", S.U16 (10));
  ShowDec ("Size", S.U16 (12));
  ShowEnum (u"Memory Device - Form Factor: ", SmbiosMemoryFormFactorTable, S.U8 (14));
  ShowHex ("DeviceSet", S.U8 (15));
  ShowString (S, "DeviceLocator", 16);
  ShowString (S, "BankLocator", 17);
  ShowEnum (u"Memory Device - Type: ", SmbiosMemoryDeviceTypeTable, S.U8 (18));
  ShowBits (u"Memory Device - Type Detail: ", SmbiosMemoryTypeDetailTable, S.U16 (19));
  ShowHex ("Speed", S.U16 (21));
  ShowString (S, "Manufacturer", 23);
  ShowString (S, "SerialNumber", 24);
  ShowString (S, "AssetTag", 25);
  ShowString (S, "PartNumber", 26);
  if (VersionAtLeast (2, 6) && S.Length > 27) {
    ShowHex ("Attributes", S.U8 (27));
  }
  // Each group is printed when the structure holds every byte the group reads.
  if (VersionAtLeast (2, 7) && S.Has (28, 6)) {
    ShowDec ("ExtendedSize", S.U32 (28));
    ShowDec ("ConfiguredMemoryClockSpeed", S.U16 (32));
  }
  if (VersionAtLeast (2, 8) && S.Has (34, 6)) {
    ShowDec ("MinimumVoltage", S.U16 (34));
    ShowDec ("MaximumVoltage", S.U16 (36));
    ShowDec ("ConfiguredVoltage", S.U16 (38));
  }
  if (VersionAtLeast (3, 2)) {
    // These fields run from 40 to 51 and are shown as one group. The four 64-bit sizes after them
    // are tested one by one, so a structure that ends between two of them still shows the ones it
    // has.
    if (S.Has (40, 12)) {
      ShowEnum (u"Memory Device - Memory Technology: ", SmbiosMemoryTechnologyTable, S.U8 (40));
      ShowBits (u"Memory Device - Memory Operating Mode Capability: ", SmbiosMemoryOperatingModeTable, S.U16 (41));
      ShowString (S, "FirwareVersion", 43);
      ShowHex ("ModuleManufacturerID", S.U16 (44));
      ShowHex ("ModuleProductID", S.U16 (46));
      ShowHex ("MemorySubsystemControllerManufacturerID", S.U16 (48));
      ShowHex ("MemorySubsystemControllerProductID", S.U16 (50));
    }
    if (S.Has (52, 8)) {
      ShowHex64 ("NonVolatileSize", S.U64 (52));
    }
    if (S.Has (60, 8)) {
      ShowHex64 ("VolatileSize", S.U64 (60));
    }
    if (S.Has (68, 8)) {
      ShowHex64 ("CacheSize", S.U64 (68));
    }
    if (S.Has (76, 8)) {
      ShowHex64 ("LogicalSize", S.U64 (76));
    }
  }
}

// Types 18 and 33 start with the same fields up to offset 10, so both printers call this first and
// then go on at 11 with addresses of their own width.
VOID
ShowMemoryError (const STRUCTURE &S)
{
  SmbiosShowMemErrorType (S.U8 (4), SHOW_DETAIL);
  SmbiosShowMemErrorGranularity (S.U8 (5), SHOW_DETAIL);
  SmbiosShowMemErrorOperation (S.U8 (6), SHOW_DETAIL);
  ShowHex ("VendorSyndrome", S.U32 (7));
}

VOID
ShowType18 (const STRUCTURE &S)
{
  ShowMemoryError (S);
  // Addresses are 32 bits wide in this type, which puts the fields at 11, 15 and 19. Type 33 has
  // the same fields with 64-bit addresses, so its offsets differ from the second one on.
  ShowHex ("MemoryArrayErrorAddress", S.U32 (11));
  ShowHex ("DeviceErrorAddress", S.U32 (15));
  ShowHex ("ErrorResolution", S.U32 (19));
}

VOID
ShowType19 (const STRUCTURE &S)
{
  ShowHex ("StartingAddress", S.U32 (4));
  ShowHex ("EndingAddress", S.U32 (8));
  ShowHex ("MemoryArrayHandle", S.U16 (12));
  ShowHex ("PartitionWidth", S.U8 (14));
  // The extended addresses are two 8-byte fields at 15 and 23, so both are shown together when
  // Length is at least 31. The 32-bit addresses are printed in either case.
  if (VersionAtLeast (2, 7) && S.Has (15, 16)) {
    ShowHex64 ("ExtendedStartingAddress", S.U64 (15));
    ShowHex64 ("ExtendedEndingAddress", S.U64 (23));
  }
}

VOID
ShowType20 (const STRUCTURE &S)
{
  ShowHex ("StartingAddress", S.U32 (4));
  ShowHex ("EndingAddress", S.U32 (8));
  ShowHex ("MemoryDeviceHandle", S.U16 (12));
  ShowHex ("MemoryArrayMappedAddressHandle", S.U16 (14));
  ShowHex ("PartitionRowPosition", S.U8 (16));
  ShowHex ("InterleavePosition", S.U8 (17));
  ShowHex ("InterleavedDataDepth", S.U8 (18));
  // As in type 19, but the fixed part is 4 bytes longer, so the pair sits at 19 and 27 and needs a
  // Length of at least 35.
  if (VersionAtLeast (2, 7) && S.Has (19, 16)) {
    ShowHex64 ("ExtendedStartingAddress", S.U64 (19));
    ShowHex64 ("ExtendedEndingAddress", S.U64 (27));
  }
}

VOID
ShowType21 (const STRUCTURE &S)
{
  ShowEnum (u"Pointing Device - Type: ", SmbiosPointingDeviceTypeTable, S.U8 (4));
  ShowEnum (u"Pointing Device - Interface:", SmbiosPointingDeviceInterfaceTable, S.U8 (5));
  ShowDec ("NumberOfButtons", S.U8 (6));
}

VOID
ShowType22 (const STRUCTURE &S)
{
  ShowString (S, "Location", 4);
  ShowString (S, "Manufacturer", 5);
  ShowString (S, "ManufactureDate", 6);
  ShowString (S, "SerialNumber", 7);
  ShowString (S, "DeviceName", 8);
  ShowEnum (u"Portable Battery - Device Chemistry:", SmbiosBatteryChemistryTable, S.U8 (9));
  ShowHex ("DeviceCapacity", S.U16 (10));
  ShowHex ("DesignVoltage", S.U16 (12));
  ShowString (S, "SBDSVersionNumber", 14);
  ShowHex ("MaximumErrorInBatteryData", S.U8 (15));
  ShowHex ("SBDSSerialNumber", S.U16 (16));
  UINT16 Date = S.U16 (18);
  Line (u"SBDS Manufacture Date: ");
  // The date is packed into 16 bits: day in bits 0 to 4, month in bits 5 to 8, and years since
  // 1980 in bits 9 to 15. The value 0x2841 splits into day 1, month 2 and year 20 + 1980. The day
  // is printed before the month.
  ShellLibPrintFormat (-1, -1, u"%02d/%02d/%4d\r\n", static_cast<UINT32> (Date & 0x1F),
                       static_cast<UINT32> ((Date >> 5) & 0x0F), static_cast<UINT32> ((Date >> 9) + 1980));
  ShowString (S, "SBDSDeviceChemistry", 20);
  ShowHex ("DesignCapacityMultiplier", S.U8 (21));
  ShowHex ("OEMSpecific", S.U32 (22));
}

VOID
ShowType23 (const STRUCTURE &S)
{
  UINT8 Capabilities = S.U8 (4);
  Line (u"System Reset Capabilities: ");
  // A value above 63 means that bit 6 or bit 7 is set. The message is a remark and decoding goes
  // on: for example 0x2B has a watchdog timer (0x20), option 1 in bits 3 and 4, option 1 in bits 1
  // and 2, and the reset enabled by bit 0.
  if (Capabilities > 63) {
    Line (u"Bits 7:6 are reserved bits, must be zero\r\n");
  }
  Line ((Capabilities & 0x20) != 0 ? u"System contains a watchdog timer\r\n"
                                   : u"System does not contain a watchdog timer\r\n");
  constexpr const CHAR16 *OnLimit[4] = { u"Reserved\r\n", u"Operating system\r\n", u"System utilities\r\n",
                                         u"Do not reboot Bits\r\n" };
  constexpr const CHAR16 *Option[4] = { u"Reserved\r\n", u"Operating system\r\n", u"System utilities\r\n",
                                        u"Do not reboot\r\n" };
  Line (u"Boot Option on Limit: ");
  Line (OnLimit[(Capabilities >> 3) & 3]);
  Line (u"Boot Option :");
  Line (Option[(Capabilities >> 1) & 3]);
  Line ((Capabilities & 0x01) != 0 ? u"The system reset is enabled by the user\n"
                                   : u"The system reset is disabled by the user\n");
  ShowHex ("ResetCount", S.U16 (5));
  ShowHex ("ResetLimit", S.U16 (7));
  ShowHex ("TimerInterval", S.U16 (9));
  ShowHex ("Timeout", S.U16 (11));
}

VOID
ShowType24 (const STRUCTURE &S)
{
  // One byte holds four settings of two bits each, so a mask of 3 always fits this table. 0x46 is
  // 01 00 01 10 in binary and prints Enabled, Disabled, Enabled, Not Implemented, from the top
  // pair down.
  constexpr const CHAR16 *States[4] = { u"Disabled\r\n", u"Enabled\r\n", u"Not Implemented\r\n", u"Unknown\r\n" };
  UINT8 Settings = S.U8 (4);
  Line (u"Hardware Security Settings: \r\n");
  Line (u"Power-on Password Status: ");
  Line (States[(Settings >> 6) & 3]);
  Line (u"Keyboard Password Status: ");
  Line (States[(Settings >> 4) & 3]);
  Line (u"Administrator Password Status: ");
  Line (States[(Settings >> 2) & 3]);
  Line (u"Front Panel Reset Status: ");
  Line (States[Settings & 3]);
}

// ---- Types 25 to 43 ----------------------------------------------------------------------------

VOID
ShowType25 (const STRUCTURE &S)
{
  // The time fields are stored as BCD, so the hex form shows the intended digits: a minute byte of
  // 0x59 is printed as 0x59 and means 59.
  ShowHex ("NextScheduledPowerOnMonth", S.U8 (4));
  ShowHex ("NextScheduledPowerOnDayOfMonth", S.U8 (5));
  ShowHex ("NextScheduledPowerOnHour", S.U8 (6));
  ShowHex ("NextScheduledPowerOnMinute", S.U8 (7));
  ShowHex ("NextScheduledPowerOnSecond", S.U8 (8));
}

// Types 26, 28 and 29 have the same layout and differ in their captions, so the caller passes
// those in. A change of an offset here affects all three.
VOID
ShowProbe (const STRUCTURE &S, const CHAR16 *StatusCaption, const CHAR16 *LocationCaption)
{
  ShowString (S, "Description", 4);
  // One byte carries both values: the status in the top three bits and the location in the low
  // five. 0x63 gives status 3 and location 3.
  ShowEnum (StatusCaption, SmbiosProbeStatusTable, S.U8 (5) >> 5);
  ShowEnum (LocationCaption, SmbiosProbeLocationTable, S.U8 (5) & 0x1F);
  ShowHex ("MaximumValue", S.U16 (6));
  ShowHex ("MinimumValue", S.U16 (8));
  ShowHex ("Resolution", S.U16 (10));
  ShowHex ("Tolerance", S.U16 (12));
  ShowHex ("Accuracy", S.U16 (14));
  ShowHex ("OEMDefined", S.U32 (16));
  ShowHex ("NominalValue", S.U16 (20));
}

VOID
ShowType27 (const STRUCTURE &S)
{
  ShowHex ("TemperatureProbeHandle", S.U16 (4));
  // The same split as for the probes, but the byte is at offset 6 because a 2-byte probe handle
  // comes first.
  ShowEnum (u"Cooling Device - Status: ", SmbiosCoolingStatusTable, S.U8 (6) >> 5);
  ShowEnum (u"Cooling Device - Type: ", SmbiosCoolingTypeTable, S.U8 (6) & 0x1F);
  ShowHex ("CoolingUnitGroup", S.U8 (7));
  ShowHex ("OEMDefined", S.U32 (8));
  ShowHex ("NominalSpeed", S.U16 (12));
  if (VersionAtLeast (2, 7) && S.Length > 14) {
    ShowString (S, "Description", 14);
  }
}

VOID
ShowType30 (const STRUCTURE &S)
{
  ShowString (S, "ManufacturerName", 4);
  UINT8 Connections = S.U8 (5);
  Line (u"Connections: ");
  // Anything above 3 has a bit set in 7:2. The two connection flags are still decoded after the
  // message.
  if (Connections > 3) {
    Line (u"Bits 7:2 are reserved bits, must be zero\r\n");
  }
  Line ((Connections & 0x02) != 0 ? u"Outbound Connection Enabled\r\n" : u"Outbound Connection Disabled\r\n");
  Line ((Connections & 0x01) != 0 ? u"Inbound Connection Enabled\r\n" : u"Inbound Connection Disabled\r\n");
}

VOID
ShowType32 (const STRUCTURE &S)
{
  constexpr const CHAR16 *Status[9] = {
    u" No errors detected",
    u" No bootable media",
    u" The \"normal\" unable to load operating system.",
    u" Firmware-detected hardware problem, including \"unknown\" failure types.",
    u" Operating system-detected hardware failure.",
    u" User-requested boot, usually via a keystroke",
    u" System security violation",
    u" Previously-requested image. ",
    u" A system watchdog timer expired, causing the system to reboot.",
  };
  ShowDump (S, "Reserved", 4, 6);
  Line (u"System Boot Status: ");
  UINT8 Value = S.U8 (10);
  // The table covers codes 0 to 8. The rest of the byte's range is split by upper limits, tested
  // in rising order: 9 to 127 reserved, 128 to 191 for the vendor or OEM, and 192 to 255 for the
  // product. The order matters because each test relies on the ones before it having failed.
  if (Value <= 8) {
    Line (Status[Value]);
  } else if (Value <= 127) {
    Line (u" Reserved for future assignment via this specification. ");
  } else if (Value <= 191) {
    Line (u" Vendor/OEM-specific implementations.  The Vendor/OEM identifier is the \"Manufacturer\" string "
          u"found in the System Identification structure.");
  } else {
    Line (u"Product-specific implementations.  The product identifier is formed by the concatenation of the "
          u"\"Manufacturer\" and \"Product Name\" strings found in the System Information structure.");
  }
}

VOID
ShowType33 (const STRUCTURE &S)
{
  ShowMemoryError (S);
  // The error addresses are 8 bytes wide here, so they are read with U64 at 11 and 19, and the
  // resolution moves to 27.
  ShowHex64 ("MemoryArrayErrorAddress", S.U64 (11));
  ShowHex64 ("DeviceErrorAddress", S.U64 (19));
  ShowHex ("ErrorResolution", S.U32 (27));
}

VOID
ShowType34 (const STRUCTURE &S)
{
  ShowString (S, "Description", 4);
  ShowEnum (u"Management Device Type:", SmbiosManagementDeviceTypeTable, S.U8 (5));
  ShowHex ("Address", S.U32 (6));
  ShowEnum (u"Management Device - Address Type:", SmbiosManagementAddressTypeTable, S.U8 (10));
}

VOID
ShowType35 (const STRUCTURE &S)
{
  ShowString (S, "Description", 4);
  ShowHex ("ManagementDeviceHandle", S.U16 (5));
  ShowHex ("ComponentHandle", S.U16 (7));
  ShowHex ("ThresholdHandle", S.U16 (9));
}

VOID
ShowType36 (const STRUCTURE &S)
{
  ShowHex ("LowerThresholdNonCritical", S.U16 (4));
  ShowHex ("UpperThresholdNonCritical", S.U16 (6));
  ShowHex ("LowerThresholdCritical", S.U16 (8));
  ShowHex ("UpperThresholdCritical", S.U16 (10));
  ShowHex ("LowerThresholdNonRecoverable", S.U16 (12));
  ShowHex ("UpperThresholdNonRecoverable", S.U16 (14));
}

VOID
ShowType37 (const STRUCTURE &S)
{
  ShowEnum (u"Memory Channel Type:", SmbiosMemoryChannelTypeTable, S.U8 (4));
  ShowHex ("MaximumChannelLoad", S.U8 (5));
  UINT32 Count = S.U8 (6);
  ShowHex ("MemoryDeviceCount", Count);
  // A device takes 3 bytes, a load byte and then a 2-byte handle. The loop ends at the count or at
  // the first record that is not complete, whichever comes first: two devices need Length 13, as
  // the second one starts at 10.
  for (UINT32 Index = 0; Index < Count && S.Has (7 + 3 * Index, 3); Index++) {
    UINTN Device = 7 + 3 * Index;
    ShellLibPrintFormat (-1, -1, u"Memory Device %d:\r\n", Index + 1);
    ShellLibPrintFormat (-1, -1, u"Device Load: 0x%02x,", S.U8 (Device));
    ShellLibPrintFormat (-1, -1, u"Device Handle: 0x%04x\r\n", S.U16 (Device + 1));
  }
}

VOID
ShowType38 (const STRUCTURE &S)
{
  ShowEnum (u"BMC Interface Type:", SmbiosBmcInterfaceTypeTable, S.U8 (4));
  ShowHex ("IPMISpecificationRevision", S.U8 (5));
  ShowHex ("I2CSlaveAddress", S.U8 (6));
  ShowHex ("NVStorageDeviceAddress", S.U8 (7));
  ShowHex64 ("BaseAddress", S.U64 (8));
}

VOID
ShowType39 (const STRUCTURE &S)
{
  ShowHex ("PowerUnitGroup", S.U8 (4));
  ShowString (S, "Location", 5);
  ShowString (S, "DeviceName", 6);
  ShowString (S, "Manufacturer", 7);
  ShowString (S, "SerialNumber", 8);
  ShowString (S, "AssetTagNumber", 9);
  ShowString (S, "ModelPartNumber", 10);
  ShowString (S, "RevisionLevel", 11);
  ShowHex ("MaxPowerCapacity", S.U16 (12));

  // This word packs six values: type in bits 10 to 13, status in 7 to 9, voltage range switching
  // in 3 to 6, then one bit each for unplugged, present and hot replaceable. 0x11A2 decodes to
  // Switching, OK, Auto-switch, plugged in, present and not hot replaceable.
  UINT16 Characteristics = S.U16 (14);
  Line (u"Power Supply Characteristics: \r\n");
  if ((Characteristics & 0xC000) != 0) {
    Line (u"Bits 15:14 are reserved bits, must be zero\r\n");
  }
  constexpr const CHAR16 *Types[16] = {
    u" Reserved \r\n", u" Other\r\n", u"Unknown\r\n", u" Linear\r\n", u" Switching\r\n", u" Battery\r\n",
    u" UPS\r\n", u" Converter\r\n", u" Regulator\r\n", u" Reserved \r\n", u" Reserved \r\n", u" Reserved \r\n",
    u" Reserved \r\n", u" Reserved \r\n", u" Reserved \r\n", u" Reserved \r\n",
  };
  constexpr const CHAR16 *States[8] = {
    u" Undefined \r\n", u" Other\r\n", u"Unknown\r\n", u" OK\r\n", u" Non-critical\r\n",
    u" Critical, power supply has failed and has been taken off-line\r\n", u" Undefined \r\n", u" Undefined \r\n",
  };
  constexpr const CHAR16 *Ranges[7] = {
    u" Reserved  \r\n", u" Other\r\n", u"Unknown\r\n", u" Manual\r\n", u" Auto-switch\r\n", u" Wide range\r\n",
    u" Not applicable\r\n",
  };
  UINTN Range = (Characteristics >> 3) & 0x0F;
  Line (u"Type - ");
  Line (Types[(Characteristics >> 10) & 0x0F]);
  Line (u" Status - ");
  Line (States[(Characteristics >> 7) & 0x07]);
  Line (u"Input Voltage Range Switching - ");
  // The range field can be 0 to 15 but the table has seven entries, so 7 and above use the
  // Reserved text. The type and status tables cover every value of their masks and need no such
  // test.
  Line (Range < 7 ? Ranges[Range] : Ranges[0]);
  Line ((Characteristics & 0x04) != 0 ? u"Power supply is unplugged from the wall\r\n"
                                      : u"Power supply is plugged from the wall\r\n");
  Line ((Characteristics & 0x02) != 0 ? u"Power supply is present\r\n" : u"Power supply is not present\r\n");
  Line ((Characteristics & 0x01) != 0 ? u"Power supply is hot replaceable\r\n"
                                      : u"Power supply is not hot replaceable\r\n");
  ShowHex ("InputVoltageProbeHandle", S.U16 (16));
  ShowHex ("CoolingDeviceHandle", S.U16 (18));
  ShowHex ("InputCurrentProbeHandle", S.U16 (20));
}

VOID
ShowType40 (const STRUCTURE &S)
{
  UINT32 Count = S.U8 (4);
  ShowHex ("NumberOfAdditionalInformationEntries", Count);
  // Entry is the offset of the current record, and the records vary in size, so one can be found
  // only by walking over those before it.
  UINTN Entry = 5;
  for (UINT32 Index = 0; Index < Count; Index++) {
    UINT8 EntryLength = S.U8 (Entry);
    // An entry shorter than its own header, or one that runs past the structure, ends the list.
    if (!S.Has (Entry, 1) || EntryLength < 5 || !S.Has (Entry, EntryLength)) {
      ShellLibPrintFormat (-1, -1, u"Entry Length: 0x%x - invalid, entries end here\r\n",
                           static_cast<UINT32> (EntryLength));
      return;
    }
    ShellLibPrintFormat (-1, -1, u"Entry Length: 0x%x\r\n", static_cast<UINT32> (EntryLength));
    ShellLibPrintFormat (-1, -1, u"Referenced Handle: 0x%x\r\n", S.U16 (Entry + 1));
    ShellLibPrintFormat (-1, -1, u"Referenced Offset: 0x%x\r\n", S.U8 (Entry + 3));
    ShowString (S, "String", Entry + 4);
    ShowDump (S, "Value", Entry + 5, EntryLength - 5);
    // The length byte counts the whole record including itself. Two records of 6 bytes start at 5
    // and 11 and end at 17, so Length must be at least 17 for both to be shown.
    Entry += EntryLength;
  }
}

VOID
ShowType41 (const STRUCTURE &S)
{
  ShowString (S, "ReferenceDesignation", 4);
  // Bit 7 is the enabled flag and the other seven bits are the device type, as in the type 10
  // records.
  Line ((S.U8 (5) & 0x80) != 0 ? u"Device Enabled\n" : u"Device Disabled\n");
  SmbiosShowOnboardDeviceType (S.U8 (5) & 0x7F, SHOW_DETAIL);
  ShowHex ("DeviceTypeInstance", S.U8 (6));
  ShowHex ("SegmentGroupNum", S.U16 (7));
  ShowHex ("BusNum", S.U8 (9));
  ShowHex ("DevFuncNum", S.U8 (10));
}

VOID
ShowType42 (const STRUCTURE &S)
{
  ShowEnum (u"MC Host Interface Type:", SmbiosMcHostInterfaceTypeTable, S.U8 (4));
  if (VersionAtLeast (3, 2)) {
    UINTN Size = S.U8 (5);
    ShowHex ("InterfaceTypeSpecificDataLength", static_cast<UINT32> (Size));
    // The dump keeps to the structure.
    UINTN Available = S.Length > 6 ? S.Length - 6 : 0;
    // The length printed above is the one the table claims, while the dump uses the smaller of
    // that and what is left after offset 6. With a claim of 32 and Length 20, 14 bytes are dumped.
    ShowDump (S, "InterfaceTypeSpecificData", 6, Size < Available ? Size : Available);
  }
}

VOID
ShowType43 (const STRUCTURE &S)
{
  ShowDump (S, "VendorID", 4, 4);
  ShowHex ("MajorSpecVersion", S.U8 (8));
  ShowHex ("MinorSpecVersion", S.U8 (9));
  ShowHex ("FirmwareVersion1", S.U32 (10));
  ShowHex ("FirmwareVersion2", S.U32 (14));
  ShowString (S, "Description", 18);
  Line (u"TPM Device Characteristics: \r\n");
  UINT64 Characteristics = S.U64 (19);
  constexpr const CHAR16 *Names[6] = {
    u"Reserved bit\r\n", u"Reserved bit\r\n", u"TPM Device Characteristics Not Supported\r\n",
    u"Family configurable via firmware update\r\n", u"Family configurable via platform software support\r\n",
    u"Family configurable via OEM proprietary mechanism\r\n",
  };
  // Names exist for bits 0 to 5, and the fixed line after the loop covers the rest of the 64-bit
  // field.
  for (UINTN Bit = 0; Bit < 6; Bit++) {
    if ((Characteristics & (1ULL << Bit)) != 0) {
      Line (Names[Bit]);
    }
  }
  Line (u"Bits 6:63 are reserved\r\n");
  ShowHex ("OemDefined", S.U32 (27));
}

}  // namespace

// Structure is a pointer to a pointer, but *Structure is only read and never moved on, so stepping
// to the next structure is left to the caller. A NULL at either level is refused before anything
// is printed. A type without a printer gets a one-line message and still counts as success.
EFI_STATUS
SmbiosShowStructure (const UINT8 **Structure, UINT8 Level)
{
  if (Structure == NULL || *Structure == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  STRUCTURE S = {};
  S.Raw       = *Structure;
  S.Length    = S.Raw[1];
  // Copies exactly the formatted area. The strings behind it stay in the table and are reached
  // through Raw. Index is wider than Length, so the loop also ends for a length of 255.
  for (UINTN Index = 0; Index < S.Length; Index++) {
    S.Bytes[Index] = S.Raw[Index];
  }
  UINT8 Type = S.Bytes[0];

  Line (u"Structure Type:");
  SmbiosPrintValue (SmbiosStructureTypeTable, Type);
  ShellLibPrintFormat (-1, -1, u"Format part Len : %d\r\n", S.Length);
  // The handle is the 16-bit field at offset 2, after the type and length bytes. These four bytes
  // are the common header, which is why the printers start their own fields at offset 4.
  ShellLibPrintFormat (-1, -1, u"Structure Handle: %d\r\n", S.U16 (2));

  switch (Type) {
    case 0:  ShowType0 (S); break;
    case 1:  ShowType1 (S); break;
    case 2:  ShowType2 (S); break;
    case 3:  ShowType3 (S); break;
    case 4:  ShowType4 (S); break;
    case 5:  ShowType5 (S); break;
    case 6:  ShowType6 (S); break;
    case 7:  ShowType7 (S); break;
    case 8:  ShowType8 (S); break;
    case 9:  ShowType9 (S); break;
    case 10: ShowType10 (S); break;
    // Both types are a count byte at offset 4 followed by that many strings, so they share a
    // printer.
    case 11:
    case 12: ShowStringList (S); break;
    case 13: ShowType13 (S); break;
    case 14: ShowType14 (S); break;
    // The one case that returns the status of its helper instead of EFI_SUCCESS, and the one that
    // uses Level; the other printers work with a fixed SHOW_DETAIL or take no level. It is given
    // the local copy, so that pointer is valid only during the call.
    case 15: return SmbiosShowEventLog (S.Bytes, S.Length, Level);
    case 16: ShowType16 (S); break;
    case 17: ShowType17 (S); break;
    case 18: ShowType18 (S); break;
    case 19: ShowType19 (S); break;
    case 20: ShowType20 (S); break;
    case 21: ShowType21 (S); break;
    case 22: ShowType22 (S); break;
    case 23: ShowType23 (S); break;
    case 24: ShowType24 (S); break;
    case 25: ShowType25 (S); break;
    // The captions are the only thing that tells the probe types apart on screen, since ShowProbe
    // does not look at the type byte.
    case 26: ShowProbe (S, u"Voltage Probe - Status:", u"Voltage Probe - Location:"); break;
    case 27: ShowType27 (S); break;
    case 28: ShowProbe (S, u"Temperature Probe - Status:", u"Voltage Probe - Location:"); break;
    case 29: ShowProbe (S, u"Electrical Current Probe - Status:", u"Electrical Current Probe - Location:"); break;
    case 30: ShowType30 (S); break;
    case 31: Line (u"This structure is Type31, reserved by BIS (Boot Integrity Services)\r\n"); break;
    case 32: ShowType32 (S); break;
    case 33: ShowType33 (S); break;
    case 34: ShowType34 (S); break;
    case 35: ShowType35 (S); break;
    case 36: ShowType36 (S); break;
    case 37: ShowType37 (S); break;
    case 38: ShowType38 (S); break;
    case 39: ShowType39 (S); break;
    case 40: ShowType40 (S); break;
    case 41: ShowType41 (S); break;
    case 42: ShowType42 (S); break;
    case 43: ShowType43 (S); break;
    case 126: Line (u"Inactive structure --- Needn't interpret it.\r\n"); break;
    case 127: Line (u"This structure indicates the End-of-table!\r\n"); break;
    default: Line (u"Structure Type undefined!\r\n"); break;
  }
  return EFI_SUCCESS;
}
