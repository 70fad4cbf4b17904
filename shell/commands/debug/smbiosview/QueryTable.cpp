// Value and bit tables of the SMBIOS fields, their lookup, the bit-name printer and the field
// decoders.
#include "shell/commands/debug/smbiosview/SmbiosView.h"

#include <shell/commands/strings/ShellCommandStrings.h>
#include <shell/lib/ShellLib.h>
#include <support/UefiLib.h>

namespace {

// A range row: First..Last.
constexpr UINT32
Range (UINT8 First, UINT8 Last)
{
  return static_cast<UINT32> (First) | (static_cast<UINT32> (Last) << 8);
}

template <UINTN Count>
constexpr SmbiosValueTable
TableOf (const SmbiosValueName (&Rows)[Count])
{
  return { Rows, Count };
}

constexpr SmbiosValueName mStructureTypes[] = {
  { 0, u" BIOS Information" },
  { 1, u" System Information" },
  { 2, u" Base Board Information" },
  { 3, u" System Enclosure" },
  { 4, u" Processor Information" },
  { 5, u" Memory Controller Information " },
  { 6, u" Memory Module Information " },
  { 7, u" Cache Information " },
  { 8, u" Port Connector Information " },
  { 9, u" System Slots " },
  { 10, u" On Board Devices Information  " },
  { 11, u" OEM Strings" },
  { 12, u" System Configuration Options " },
  { 13, u" BIOS Language Information  " },
  { 14, u" Group Associations " },
  { 15, u" System Event Log " },
  { 16, u" Physical Memory Array " },
  { 17, u" Memory Device " },
  { 18, u" 32-bit Memory Error Information " },
  { 19, u" Memory Array Mapped Address " },
  { 20, u" Memory Device Mapped Address  " },
  { 21, u" Built-in Pointing Device " },
  { 22, u" Portable Battery " },
  { 23, u" System Reset " },
  { 24, u" Hardware Security " },
  { 25, u" System Power Controls " },
  { 26, u" Voltage Probe " },
  { 27, u" Cooling Device " },
  { 28, u" Temperature Probe " },
  { 29, u" Electrical Current Probe " },
  { 30, u" Out-of-Band Remote Access  " },
  { 31, u" Boot Integrity Services (BIS) Entry Point" },
  { 32, u" System Boot Information " },
  { 33, u" 64-bit Memory Error Information " },
  { 34, u" Management Device " },
  { 35, u" Management Device Component " },
  { 36, u" Management Device Threshold Data " },
  { 37, u" Memory Channel " },
  { 38, u" IPMI Device Information " },
  { 39, u" System Power Supply" },
  { 40, u" Additional Information" },
  { 41, u" Onboard Devices Extended Information" },
  { 42, u" Management Controller Host Interface" },
  { 43, u" TPM Device" },
  { 126, u" Inactive" },
  { 127, u" End-of-Table " },
};

constexpr SmbiosValueName mWakeupTypes[] = {
  { 0, u" Reserved" }, { 1, u" Other" }, { 2, u" Unknown" }, { 3, u" APM Timer" },
  { 4, u" Modem Ring" }, { 5, u" LAN Remote" }, { 6, u" Power Switch" }, { 7, u" PCI PME#" },
};

constexpr SmbiosValueName mBaseBoardFeatures[] = {
  { 0, u" Hosting board" },
  { 1, u" Requires at least one daughter board or auxiliary card" },
  { 2, u" Removable" },
  { 3, u" Replaceable" },
  { 4, u" Hot swappable" },
};

constexpr SmbiosValueName mBaseBoardTypes[] = {
  { 1, u" Unknown" }, { 2, u" Other" }, { 3, u" Server Blade" }, { 4, u" Connectivity Switch" },
  { 5, u" System Management Module" }, { 6, u" Processor Module" }, { 7, u" I/O Module" },
  { 8, u" Memory Module" }, { 9, u" Daughter board" }, { 10, u" Motherboard" },
  { 11, u" Processor/Memory Module" }, { 12, u" Processor/IO Module" }, { 13, u" Interconnect Board" },
};

constexpr SmbiosValueName mChassisSecurity[] = {
  { 1, u" Other" }, { 2, u" Unknown" }, { 3, u" None" }, { 4, u" External interface locked out" },
  { 5, u" External interface enabled" },
};

constexpr SmbiosValueName mChassisStates[] = {
  { 1, u" Other" }, { 2, u" Unknown" }, { 3, u" Safe" }, { 4, u" Warning" }, { 5, u" Critical" },
  { 6, u" Non-recoverable" },
};

constexpr SmbiosValueName mChassisTypes[] = {
  { 1, u"  Other" }, { 2, u"  Unknown" }, { 3, u"  Desktop" }, { 4, u"  Low Profile Desktop" },
  { 5, u"  Pizza Box" }, { 6, u"  Mini Tower" }, { 7, u"  Tower" }, { 8, u"  Portable" },
  { 9, u"  LapTop" }, { 10, u"  Notebook" }, { 11, u"  Hand Held" }, { 12, u"  Docking Station" },
  { 13, u"  All in One" }, { 14, u"  Sub Notebook" }, { 15, u"  Space-saving" },
  { 16, u"  Main Server Chassis" }, { 17, u"  Expansion Chassis" }, { 18, u"  SubChassis" },
  { 19, u"  Sub Notebook" }, { 20, u"  Bus Expansion Chassis" }, { 21, u"  Peripheral Chassis" },
  { 22, u"  RAID Chassis" }, { 23, u"  Rack Mount Chassis" }, { 24, u"  Sealed-case PC" },
  { 25, u"  Multi-system Chassis" }, { 26, u"  CompactPCI" }, { 27, u"  AdvancedTCA" }, { 28, u"  Blade" },
  { 29, u"  Blade Enclosure" }, { 30, u"  Tablet" }, { 31, u"  Convertible" }, { 32, u"  Detachable" },
  { 33, u"  IoT Gateway" }, { 34, u"  Embedded PC" }, { 35, u"  Mini PC" }, { 36, u"  Stick PC" },
};

constexpr SmbiosValueName mProcessorTypes[] = {
  { 1, u" Other" }, { 2, u" Unknown" }, { 3, u" Central Processor" }, { 4, u" Math Processor" },
  { 5, u" DSP Processor" }, { 6, u" Video Processor " },
};

constexpr SmbiosValueName mProcessorUpgrades[] = {
  { 1, u"Other" }, { 2, u"Unknown" }, { 3, u"Daughter Board" }, { 4, u"ZIF Socket" },
  { 5, u"Replaceable Piggy Back" }, { 6, u"None" }, { 7, u"LIF Socket" }, { 8, u"Slot 1" },
  { 9, u"Slot 2" }, { 10, u"370-pin socket" }, { 11, u"Slot A" }, { 12, u"Slot M" },
  { 13, u"Socket 423" }, { 14, u"Socket A (Socket 462)" }, { 15, u"Socket 478" }, { 16, u"Socket 754" },
  { 17, u"Socket 940" }, { 18, u"Socket 939" }, { 19, u"Socket mPGA604" }, { 20, u"Socket LGA771" },
  { 21, u"Socket LGA775" }, { 22, u"Socket S1" }, { 23, u"Socket AM2" }, { 24, u"Socket F (1207)" },
  { 25, u"Socket LGA1366" }, { 26, u"Socket G34" }, { 27, u"Socket AM3" }, { 28, u"Socket C32" },
  { 29, u"Socket LGA1156" }, { 30, u"Socket LGA1567" }, { 31, u"Socket PGA988A" }, { 32, u"Socket BGA1288" },
  { 33, u"Socket rPGA988B" }, { 34, u"Socket BGA1023" }, { 35, u"Socket BGA1224" }, { 36, u"Socket LGA1155" },
  { 37, u"Socket LGA1356" }, { 38, u"Socket LGA2011" }, { 39, u"Socket FS1" }, { 40, u"Socket FS2" },
  { 41, u"Socket FM1" }, { 42, u"Socket FM2" }, { 43, u"Socket LGA2011-3" }, { 44, u"Socket LGA1356-3" },
  { 45, u"Socket LGA1150" }, { 46, u"Socket BGA1168" }, { 47, u"Socket BGA1234" }, { 48, u"Socket BGA1364" },
  { 49, u"Socket AM4" }, { 50, u"Socket LGA1151" }, { 51, u"Socket BGA1356" }, { 52, u"Socket BGA1440" },
  { 53, u"Socket BGA1515" }, { 54, u"Socket LGA3647-1" }, { 55, u"Socket SP3" }, { 56, u"Socket SP3r2" },
  { 57, u"Socket LGA2066" }, { 58, u"Socket BGA1392" }, { 59, u"Socket BGA1510" }, { 60, u"Socket BGA1528" },
};

constexpr SmbiosValueName mProcessorCharacteristics[] = {
  { 1, u" Unknown" }, { 2, u" 64-bit Capable" }, { 3, u" Multi-Core" }, { 4, u" Hardware Thread" },
  { 5, u" Execute Protection" }, { 6, u" Enhanced Virtualization" }, { 7, u" Power/Performance Control" },
};

constexpr SmbiosValueName mErrorDetectMethods[] = {
  { 1, u"Other" }, { 2, u"Unknown" }, { 3, u"None" }, { 4, u"8-bit Parity" }, { 5, u"32-bit ECC" },
  { 6, u"64-bit ECC" }, { 7, u"128-bit ECC" }, { 8, u"CRC" },
};

constexpr SmbiosValueName mErrorCorrectCapabilities[] = {
  { 0, u"Other" }, { 1, u"Unknown" }, { 2, u"None" }, { 3, u"Single Bit Error Correcting" },
  { 4, u"Double Bit Error Correcting" }, { 5, u"Error Scrubbing" },
};

constexpr SmbiosValueName mInterleaves[] = {
  { 1, u"Other" }, { 2, u"Unknown" }, { 3, u"One Way Interleave" }, { 4, u"Two Way Interleave" },
  { 5, u"Four Way Interleave" }, { 6, u"Eight Way Interleave" }, { 7, u"Sixteen Way Interleave" },
};

constexpr SmbiosValueName mMemorySpeeds[] = {
  { 0, u" Other" }, { 1, u" Unknown" }, { 2, u" 70ns" }, { 3, u" 60ns" }, { 4, u" 50ns" },
};

constexpr SmbiosValueName mModuleVoltages[] = {
  { 0, u" 5V" }, { 1, u" 3.3V" }, { 2, u" 2.9V" },
};

constexpr SmbiosValueName mModuleMemoryTypes[] = {
  { 0, u" Other" }, { 1, u" Unknown" }, { 2, u" Standard" }, { 3, u" Fast Page Mode" }, { 4, u" EDO" },
  { 5, u" Parity" }, { 6, u" ECC " }, { 7, u" SIMM" }, { 8, u" DIMM" }, { 9, u" Burst EDO" },
  { 10, u" SDRAM" },
};

constexpr SmbiosValueName mModuleErrorStatus[] = {
  { 0, u" Uncorrectable errors received" }, { 1, u" Correctable errors received" },
  { 2, u" Error status obtained from event log" },
};

constexpr SmbiosValueName mCacheSramTypes[] = {
  { 0, u" Other" }, { 1, u" Unknown" }, { 2, u" Non-Burst" }, { 3, u" Burst" }, { 4, u" Pipeline Burst" },
  { 5, u" Synchronous" }, { 6, u" Asynchronous" },
};

constexpr SmbiosValueName mCacheErrorTypes[] = {
  { 1, u"Other" }, { 2, u"Unknown" }, { 3, u"None" }, { 4, u"Parity" }, { 5, u"Single-bit ECC" },
  { 6, u"Multi-bit ECC" },
};

constexpr SmbiosValueName mCacheTypes[] = {
  { 1, u"Other" }, { 2, u"Unknown" }, { 3, u"Instruction" }, { 4, u"Data" }, { 5, u"Unified" },
};

constexpr SmbiosValueName mCacheAssociativities[] = {
  { 1, u"Other" }, { 2, u"Unknown" }, { 3, u"Direct Mapped" }, { 4, u"2-way Set-Associative" },
  { 5, u"4-way Set-Associative" }, { 6, u"Fully Associative" }, { 7, u"8-way Set-Associative" },
  { 8, u"16-way Set-Associative" }, { 9, u"12-way Set-Associative" }, { 10, u"24-way Set-Associative" },
  { 11, u"32-way Set-Associative" }, { 12, u"48-way Set-Associative" }, { 13, u"64-way Set-Associative" },
  { 14, u"20-way Set-Associative" },
};

constexpr SmbiosValueName mPortConnectorTypes[] = {
  { 0, u"None" }, { 1, u"Centronics" }, { 2, u"Mini Centronics" }, { 3, u"Proprietary" },
  { 4, u"DB-25 pin male" }, { 5, u"DB-25 pin female" }, { 6, u"DB-15 pin male" }, { 7, u"DB-15 pin female" },
  { 8, u"DB-9 pin male" }, { 9, u"DB-9 pin female" }, { 10, u"RJ-11" }, { 11, u"RJ-45" },
  { 12, u"50-pin MiniSCSI" }, { 13, u"Mini-DIN" }, { 14, u"Micro-DIN" }, { 15, u"PS/2" },
  { 16, u"Infrared" }, { 17, u"HP-HIL" }, { 18, u"Access Bus (USB)" }, { 19, u"SSA SCSI" },
  { 20, u"Circular DIN-8 male" }, { 21, u"Circular DIN-8 female" }, { 22, u"On Board IDE" },
  { 23, u"On Board Floppy" }, { 24, u"9-pin Dual Inline (pin 10 cut)" },
  { 25, u"25-pin Dual Inline (pin 26 cut)" }, { 26, u"50-pin Dual Inline" }, { 27, u"68-pin Dual Inline" },
  { 28, u"On Board Sound Input from CD-ROM" }, { 29, u"Mini-Centronics Type-14" },
  { 30, u"Mini-Centronics Type-26" }, { 31, u"Mini-jack (headphones)" }, { 32, u"BNC" }, { 33, u"1394" },
  { 34, u"SAS/SATA Plug Receptacle" }, { 35, u"USB Type-C Receptacle" },
  { 160, u"PC-98" }, { 161, u"PC-98Hireso" }, { 162, u"PC-H98" }, { 163, u"PC-98Note" }, { 164, u"PC-98Full" },
  { 255, u"Other" },
};

constexpr SmbiosValueName mPortTypes[] = {
  { 0, u"None" }, { 1, u"Parallel Port XT/AT Compatible" }, { 2, u"Parallel Port PS/2" },
  { 3, u"Parallel Port ECP" }, { 4, u"Parallel Port EPP" }, { 5, u"Parallel Port ECP/EPP" },
  { 6, u"Serial Port XT/AT Compatible" }, { 7, u"Serial Port 16450 Compatible" },
  { 8, u"Serial Port 16550 Compatible" }, { 9, u"Serial Port 16550A Compatible" }, { 10, u"SCSI Port" },
  { 11, u"MIDI Port" }, { 12, u"Joy Stick Port" }, { 13, u"Keyboard Port" }, { 14, u"Mouse Port" },
  { 15, u"SSA SCSI" }, { 16, u"USB" }, { 17, u"FireWire (IEEE P1394)" }, { 18, u"PCMCIA Type I" },
  { 19, u"PCMCIA Type II" }, { 20, u"PCMCIA Type III" }, { 21, u"Cardbus" }, { 22, u"Access Bus Port" },
  { 23, u"SCSI II" }, { 24, u"SCSI Wide" }, { 25, u"PC-98" }, { 26, u"PC-98-Hireso" }, { 27, u"PC-H98" },
  { 28, u"Video Port" }, { 29, u"Audio Port" }, { 30, u"Modem Port" }, { 31, u"Network Port" },
  { 32, u"SATA" }, { 33, u"SAS" }, { 34, u"MFDP (Multi-Function Display Port)" }, { 35, u"Thunderbolt" },
  { 160, u"8251 Compatible" }, { 161, u"8251 FIFO Compatible" }, { 255, u"Other " },
};

constexpr SmbiosValueName mSlotTypes[] = {
  { 1, u"Other" }, { 2, u"Unknown" }, { 3, u"ISA" }, { 4, u"MCA" }, { 5, u"EISA" }, { 6, u"PCI" },
  { 7, u"PC Card (PCMCIA)" }, { 8, u"VL-VESA" }, { 9, u"Proprietary" }, { 10, u"Processor Card Slot" },
  { 11, u"Proprietary Memory Card Slot" }, { 12, u"I/O Riser Card Slot" }, { 13, u"NuBus" },
  { 14, u"PCI - 66MHz Capable" }, { 15, u"AGP" }, { 16, u"AGP 2X" }, { 17, u"AGP 4X" }, { 18, u"PCI-X" },
  { 19, u"AGP 8X" }, { 20, u"M.2 Socket 1-DP (Mechanical Key A)" }, { 21, u"M.2 Socket 1-SD (Mechanical Key E)" },
  { 22, u"M.2 Socket 2 (Mechanical Key B)" }, { 23, u"M.2 Socket 3 (Mechanical Key M)" },
  { 24, u"MXM Type I" }, { 25, u"MXM Type II" }, { 26, u"MXM Type III (standard connector)" },
  { 27, u"MXM Type III (HE connector)" }, { 28, u"MXM Type IV" }, { 29, u"MXM 3.0 Type A" },
  { 30, u"MXM 3.0 Type B" }, { 31, u"PCI Express Gen 2 SFF-8639" }, { 32, u"PCI Express Gen 3 SFF-8639" },
  { 33, u"PCI Express Mini 52-pin (CEM spec. 2.0) with bottom-side keep-outs. Use Slot Length field value 03h (short length)" },
  { 34, u"PCI Express Mini 52-pin (CEM spec. 2.0) without bottom-side keep-outs. Use Slot Length field value 03h (short length)" },
  { 35, u"PCI Express Mini 76-pin (CEM spec. 2.0) Corresponds to Display-Mini card" },
  { 160, u"PC-98/C20 " }, { 161, u"PC-98/C24 " }, { 162, u"PC-98/E " }, { 163, u"PC-98/Local Bus " },
  { 164, u"PC-98/Card " }, { 165, u"PCI Express " }, { 166, u"PCI Express x1" }, { 167, u"PCI Express x2" },
  { 168, u"PCI Express x4" }, { 169, u"PCI Express x8" }, { 170, u"PCI Express x16" },
  { 171, u"PCI Express Gen 2" }, { 172, u"PCI Express Gen 2 x1" }, { 173, u"PCI Express Gen 2 x2" },
  { 174, u"PCI Express Gen 2 x4" }, { 175, u"PCI Express Gen 2 x8" }, { 176, u"PCI Express Gen 2 x16" },
  { 177, u"PCI Express Gen 3" }, { 178, u"PCI Express Gen 3 x1" }, { 179, u"PCI Express Gen 3 x2" },
  { 180, u"PCI Express Gen 3 x4" }, { 181, u"PCI Express Gen 3 x8" }, { 182, u"PCI Express Gen 3 x16" },
};

constexpr SmbiosValueName mSlotDataBusWidths[] = {
  { 1, u" Other" }, { 2, u" Unknown" }, { 3, u" 8 bit" }, { 4, u" 16 bit" }, { 5, u" 32 bit" },
  { 6, u" 64 bit" }, { 7, u" 128 bit" }, { 8, u" 1x or x1" }, { 9, u" 2x or x2" }, { 10, u" 4x or x4" },
  { 11, u" 8x or x8" }, { 12, u" 12x or x12" }, { 13, u" 16x or x16" }, { 14, u" 32x or x32" },
};

constexpr SmbiosValueName mSlotCurrentUsages[] = {
  { 1, u" Other" }, { 2, u" Unknown" }, { 3, u" Available" }, { 4, u" In use" }, { 5, u" Unavailable" },
};

constexpr SmbiosValueName mSlotLengths[] = {
  { 1, u" Other" }, { 2, u" Unknown" }, { 3, u" Short Length" }, { 4, u" Long Length" },
};

constexpr SmbiosValueName mSlotCharacteristics1[] = {
  { 0, u" Characteristics Unknown" },
  { 1, u" Provides 5.0 Volts" },
  { 2, u" Provides 3.3 Volts" },
  { 3, u" Slot's opening is shared with another slot, e.g. PCI/EISA shared slot." },
  { 4, u" PC Card slot supports PC Card-16" },
  { 5, u" PC Card slot supports CardBus" },
  { 6, u" PC Card slot supports Zoom Video " },
  { 7, u" PC Card slot supports Modem Ring Resume " },
};

constexpr SmbiosValueName mSlotCharacteristics2[] = {
  { 0, u" PCI slot supports Power Management Enable (PME#) signal" },
  { 1, u" Slot supports hot-plug devices" },
  { 2, u" PCI slot supports SMBus signal" },
  { 3, u" PCIe slot supports bifurcation" },
};

constexpr SmbiosValueName mOnboardDeviceTypes[] = {
  { 1, u"  Other" }, { 2, u"  Unknown" }, { 3, u"  Video" }, { 4, u"  SCSI Controller" }, { 5, u"  Ethernet" },
  { 6, u"  Token Ring" }, { 7, u"  Sound" }, { 8, u"  PATA Controller" }, { 9, u"  SATA Controller" },
  { 10, u"  SAS Controller" },
};

constexpr SmbiosValueName mEventLogTypes[] = {
  { 0, u" Reserved." },
  { 1, u" Single-bit ECC memory error" },
  { 2, u" Multi-bit ECC memory error" },
  { 3, u" Parity memory error" },
  { 4, u" Bus time-out" },
  { 5, u" I/O Channel Check" },
  { 6, u" Software NMI" },
  { 7, u" POST Memory Resize" },
  { 8, u" POST Error" },
  { 9, u" PCI Parity Error" },
  { 10, u" PCI System Error" },
  { 11, u" CPU Failure" },
  { 12, u" EISA FailSafe Timer time-out" },
  { 13, u" Correctable memory log disabled" },
  { 14, u" Logging disabled for a specific Event Type - too many errors of the same type received in a short amount of time" },
  { 15, u" Reserved" },
  { 16, u" System Limit Exceeded (e.g. voltage or temperature threshold exceeded)" },
  { 17, u" Asynchronous hardware timer expired and issued a system reset" },
  { 18, u" System configuration information" },
  { 19, u" Hard-disk information" },
  { 20, u" System reconfigured" },
  { 21, u" Uncorrectable CPU-complex error" },
  { 22, u" Log Area Reset/Cleared" },
  { 23, u" System boot" },
  { Range (24, 127), u" Unused by SMBIOS specification" },
  { Range (128, 254), u" System and OEM specified" },
  { 255, u" End-of-log" },
};

constexpr SmbiosValueName mEventLogDataFormats[] = {
  { 0, u" None " },
  { 1, u" Handle " },
  { 2, u" Multiple-Event " },
  { 3, u" Multiple-Event Handle " },
  { 4, u" POST Results Bitmap " },
  { 5, u" System Management Type" },
  { 6, u" Multiple-Event System Management Type " },
  { Range (7, 127), u" Unused " },
  { Range (128, 255), u" OEM assigned " },
};

constexpr SmbiosValueName mPostResults1[] = {
  { 0, u" Channel 2 Timer error " }, { 1, u" Master PIC (8259 #1) error " },
  { 2, u" Slave PIC (8259 #2) error " }, { 3, u" CMOS Battery Failure " },
  { 4, u" CMOS System Options Not Set " }, { 5, u" CMOS Checksum Error " },
  { 6, u" CMOS Configuration Error " }, { 7, u" Mouse and Keyboard Swapped " },
  { 8, u" Keyboard Locked " }, { 9, u" Keyboard Not Functional " },
  { 10, u" Keyboard Controller Not Functional " }, { 11, u" CMOS Memory Size Different " },
  { 12, u" Memory Decreased in Size " }, { 13, u" Cache Memory Error " },
  { 14, u" Floppy Drive 0 Error " }, { 15, u" Floppy Drive 1 Error " },
  { 16, u" Floppy Controller Failure " }, { 17, u" Number of ATA Drives Reduced Error " },
  { 18, u" CMOS Time Not Set " }, { 19, u" DDC Monitor Configuration Change " },
  { 20, u" Reserved, set to 0 " }, { 21, u" Reserved, set to 0 " }, { 22, u" Reserved, set to 0 " },
  { 23, u" Reserved, set to 0 " }, { 24, u" Second DWORD has valid data " },
  { 25, u" Reserved, set to 0 " }, { 26, u" Reserved, set to 0 " }, { 27, u" Reserved, set to 0 " },
  { 28, u" Normally 0; available for OEM assignment " }, { 29, u" Normally 0; available for OEM assignment " },
  { 30, u" Normally 0; available for OEM assignment " }, { 31, u" Normally 0; available for OEM assignment " },
};

constexpr SmbiosValueName mPostResults2[] = {
  { 0, u" Normally 0; available for OEM assignment " }, { 1, u" Normally 0; available for OEM assignment " },
  { 2, u" Normally 0; available for OEM assignment " }, { 3, u" Normally 0; available for OEM assignment " },
  { 4, u" Normally 0; available for OEM assignment " }, { 5, u" Normally 0; available for OEM assignment " },
  { 6, u" Normally 0; available for OEM assignment " }, { 7, u" PCI Memory Conflict " },
  { 8, u" PCI I/O Conflict " }, { 9, u" PCI IRQ Conflict " }, { 10, u" PNP Memory Conflict " },
  { 11, u" PNP 32 bit Memory Conflict " }, { 12, u" PNP I/O Conflict " }, { 13, u" PNP IRQ Conflict " },
  { 14, u" PNP DMA Conflict " }, { 15, u" Bad PNP Serial ID Checksum " },
  { 16, u" Bad PNP Resource Data Checksum " }, { 17, u" Static Resource Conflict " },
  { 18, u" NVRAM Checksum Error " }, { 19, u" System Devices Initialization Error " },
  { 20, u" Primary Output Device Not Found " }, { 21, u" Primary Input Device Not Found " },
  { 22, u" Primary Boot Device Not Found " }, { 23, u" NVRAM Cleared By Jumper " },
  { 24, u" NVRAM Data Invalid, NVRAM May Be Corrupt " }, { 25, u" FDC Resource Conflict " },
  { 26, u" Primary ATA Controller Resource Conflict " }, { 27, u" Secondary ATA Controller Resource Conflict " },
  { 28, u" Parallel Port Resource Conflict " }, { 29, u" Serial Port 1 Resource Conflict " },
  { 30, u" Serial Port 2 Resource Conflict " }, { 31, u" Audio Resource Conflict " },
};

constexpr SmbiosValueName mSystemManagementTypes[] = {
  { 1, u" +2.5V Out of range, #2 " },
  { 2, u" +3.3V Out of range " },
  { 3, u" +5V Out of range " },
  { 4, u" -5V Out of range " },
  { 5, u" +12V Out of range " },
  { 6, u" -12V Out of range " },
  { Range (7, 15), u" Reserved for future out-of-range voltage levels " },
  { 16, u" System board temperature out of range " },
  { 17, u" Processor #1 temperature out of range " },
  { 18, u" Processor #2 temperature out of range " },
  { 19, u" Processor #3 temperature out of range " },
  { 20, u" Processor #4 temperature out of range " },
  { Range (21, 31), u" Reserved for future out-of-range temperatures" },
  { Range (32, 39), u" Fan n (n = 0 to 7) Out of range " },
  { Range (40, 47), u" Reserved for future assignment via this specification " },
  { 48, u" Chassis secure switch activated " },
};

constexpr SmbiosValueName mMemoryArrayLocations[] = {
  { 1, u"  Other" }, { 2, u"  Unknown" }, { 3, u"  System board or motherboard" },
  { 4, u"  ISA add-on card" }, { 5, u"  EISA add-on card" }, { 6, u"  PCI add-on card" },
  { 7, u"  MCA add-on card" }, { 8, u"  PCMCIA add-on card" }, { 9, u"  Proprietary add-on card" },
  { 10, u"  NuBus" }, { 160, u"  PC-98/C20 add-on card" }, { 161, u"  PC-98/C24 add-on card" },
  { 162, u"  PC-98/E add-on card" }, { 163, u"  PC-98/Local bus add-on card" },
};

constexpr SmbiosValueName mMemoryArrayUses[] = {
  { 1, u" Other" }, { 2, u" Unknown" }, { 3, u" System memory" }, { 4, u" Video memory" },
  { 5, u" Flash memory" }, { 6, u" Non-volatile RAM" }, { 7, u" Cache memory" },
};

constexpr SmbiosValueName mMemoryArrayErrors[] = {
  { 1, u"  Other" }, { 2, u"  Unknown" }, { 3, u"  None" }, { 4, u"  Parity" }, { 5, u"  Single-bit ECC" },
  { 6, u"  Multi-bit ECC" }, { 7, u"  CRC" },
};

constexpr SmbiosValueName mMemoryFormFactors[] = {
  { 1, u"  Other" }, { 2, u"  Unknown" }, { 3, u"  SIMM" }, { 4, u"  SIP" }, { 5, u"  Chip" }, { 6, u"  DIP" },
  { 7, u"  ZIP" }, { 8, u"  Proprietary Card" }, { 9, u"  DIMM" }, { 10, u"  TSOP" }, { 11, u"  Row of chips" },
  { 12, u"  RIMM" }, { 13, u"  SODIMM" }, { 14, u"  SRIMM" }, { 15, u"  FB-DIMM" },
};

constexpr SmbiosValueName mMemoryDeviceTypes[] = {
  { 1, u"  Other" }, { 2, u"  Unknown" }, { 3, u"  DRAM" }, { 4, u"  EDRAM" }, { 5, u"  VRAM" }, { 6, u"  SRAM" },
  { 7, u"  RAM" }, { 8, u"  ROM" }, { 9, u"  FLASH" }, { 10, u"  EEPROM" }, { 11, u"  FEPROM" },
  { 12, u"  EPROM" }, { 13, u"  CDRAM" }, { 14, u"  3DRAM" }, { 15, u"  SDRAM" }, { 16, u"  SGRAM" },
  { 17, u"  RDRAM" }, { 18, u"  DDR" }, { 19, u"  DDR2" }, { 20, u"  DDR2 FB-DIMM" }, { 24, u"  DDR3" },
  { 25, u"  FBD2" }, { 26, u"  DDR4" }, { 27, u"  LPDDR" }, { 28, u"  LPDDR2" }, { 29, u"  LPDDR3" },
  { 30, u"  LPDDR4" }, { 31, u"  Logical non-volatile device" },
};

constexpr SmbiosValueName mMemoryTypeDetails[] = {
  { 1, u" Other" }, { 2, u" Unknown" }, { 3, u" Fast-paged" }, { 4, u" Static column" },
  { 5, u" Pseudo-static" }, { 6, u" RAMBUS " }, { 7, u" Synchronous" }, { 8, u" CMOS" }, { 9, u" EDO" },
  { 10, u" Window DRAM" }, { 11, u" Cache DRAM" }, { 12, u" Non-volatile" }, { 13, u" Registered (Buffered)" },
  { 14, u" Unbuffered (Unregistered)" },
};

constexpr SmbiosValueName mMemoryTechnologies[] = {
  { 1, u" Other" }, { 2, u" Unknown" }, { 3, u" DRAM" }, { 4, u" NVDIMM-N" }, { 5, u" NVDIMM-F" },
  { 6, u" NVDIMM-P" }, { 7, u" Optane DC persistent memory" },
};

constexpr SmbiosValueName mMemoryOperatingModes[] = {
  { 1, u" Other" }, { 2, u" Unknown" }, { 3, u" Volatile memory" }, { 4, u" Byte-accessible persistent memory" },
  { 5, u" Block-accessible persistent memory" },
};

constexpr SmbiosValueName mMemErrorTypes[] = {
  { 1, u"  Other" }, { 2, u"  Unknown" }, { 3, u"  OK" }, { 4, u"  Bad read" }, { 5, u"  Parity error" },
  { 6, u"  Single-bit error" }, { 7, u"  Double-bit error" }, { 8, u"  Multi-bit error" },
  { 9, u"  Nibble error" }, { 10, u"  Checksum error" }, { 11, u"  CRC error" },
  { 12, u"  Corrected single-bit error" }, { 13, u"  Corrected error" }, { 14, u"  Uncorrectable error" },
};

constexpr SmbiosValueName mMemErrorGranularities[] = {
  { 1, u"  Other" }, { 2, u"  Unknown" }, { 3, u"  Device level" }, { 4, u"  Memory partition level" },
};

constexpr SmbiosValueName mMemErrorOperations[] = {
  { 1, u"  Other" }, { 2, u"  Unknown" }, { 3, u"  Read" }, { 4, u"  Write" }, { 5, u"  Partial write" },
};

constexpr SmbiosValueName mPointingDeviceTypes[] = {
  { 1, u"  Other" }, { 2, u"  Unknown" }, { 3, u"  Mouse" }, { 4, u"  Track Ball" }, { 5, u"  Track Point" },
  { 6, u"  Glide Point" }, { 7, u"  Touch Pad" },
};

constexpr SmbiosValueName mPointingDeviceInterfaces[] = {
  { 1, u" Other" }, { 2, u" Unknown" }, { 3, u" Serial" }, { 4, u" PS/2" }, { 5, u" Infrared" },
  { 6, u" HP-HIL" }, { 7, u" Bus mouse" }, { 8, u" ADB(Apple Desktop Bus" }, { 160, u" Bus mouse DB-9" },
  { 161, u" Bus mouse mirco-DIN" }, { 162, u" USB" },
};

constexpr SmbiosValueName mBatteryChemistries[] = {
  { 1, u" Other " }, { 2, u" Unknown " }, { 3, u" Lead Acid " }, { 4, u" Nickel Cadmium " },
  { 5, u" Nickel metal hydride " }, { 6, u" Lithium-ion " }, { 7, u" Zinc air " }, { 8, u" Lithium Polymer " },
};

constexpr SmbiosValueName mProbeStatus[] = {
  { 1, u" Other " }, { 2, u" Unknown " }, { 3, u" OK " }, { 4, u" Non-critical " }, { 5, u" Critical " },
  { 6, u" Non-recoverable " },
};

constexpr SmbiosValueName mProbeLocations[] = {
  { 1, u" Other " }, { 2, u" Unknown " }, { 3, u" Processor " }, { 4, u" Disk " }, { 5, u" Peripheral Bay " },
  { 6, u" System Management Module " }, { 7, u" Motherboard " }, { 8, u" Memory Module " },
  { 9, u" Processor Module " }, { 10, u" Power Unit " }, { 11, u" Add-in Card " },
};

constexpr SmbiosValueName mCoolingTypes[] = {
  { 1, u" Other " }, { 2, u" Unknown " }, { 3, u" Fan " }, { 4, u" Centrifugal Blower " }, { 5, u" Chip Fan " },
  { 6, u" Cabinet Fan " }, { 7, u" Power Supply Fan " }, { 8, u" Heat Pipe " },
  { 9, u" Integrated Refrigeration " }, { 16, u" Active Cooling " }, { 17, u" Passive Cooling " },
};

constexpr SmbiosValueName mManagementDeviceTypes[] = {
  { 1, u" Other " }, { 2, u" Unknown " }, { 3, u" National Semiconductor LM75 " },
  { 4, u" National Semiconductor LM78 " }, { 5, u" National Semiconductor LM79 " },
  { 6, u" National Semiconductor LM80 " }, { 7, u" National Semiconductor LM81 " },
  { 8, u" Analog Devices ADM9240 " }, { 9, u" Dallas Semiconductor DS1780 " }, { 10, u" Maxim 1617 " },
  { 11, u" Genesys GL518SM " }, { 12, u" Winbond W83781D " }, { 13, u" Holtek HT82H791 " },
};

constexpr SmbiosValueName mManagementAddressTypes[] = {
  { 1, u" Other " }, { 2, u" Unknown " }, { 3, u" I/O Port " }, { 4, u" Memory " }, { 5, u" SM Bus " },
};

constexpr SmbiosValueName mMemoryChannelTypes[] = {
  { 1, u" Other " }, { 2, u" Unknown " }, { 3, u" RamBus " }, { 4, u" SyncLink " },
};

constexpr SmbiosValueName mBmcInterfaceTypes[] = {
  { 0, u" Unknown " },
  { 1, u" KCS: Keyboard Controller Style " },
  { 2, u" SMIC: Server Management Interface Chip " },
  { 3, u" BT: Block Transfer " },
  { 4, u" SSIF: SMBus System Interface " },
  { Range (5, 255), u" Reserved for future assignment by this specification " },
};

constexpr SmbiosValueName mMcHostInterfaceTypes[] = {
  { Range (0, 63), u" MCTP Host Interface " },
  { 64, u" Network Host Interface " },
  { 240, u" OEM defined " },
};

// Processor family names of the byte field.
constexpr SmbiosValueName mProcessorFamilies[] = {
  { 1, u"Other" }, { 2, u"Unknown" }, { 3, u"8086" }, { 4, u"80286" }, { 5, u"386 processor" },
  { 6, u"486 processor" }, { 7, u"8087" }, { 8, u"80287" }, { 9, u"80387" }, { 10, u"80487" },
  { 11, u"Pentium processor Family" }, { 12, u"Pentium Pro processor" }, { 13, u"Pentium II processor" },
  { 14, u"Pentium processor with MMX technology" }, { 15, u"Celeron processor" },
  { 16, u"Pentium II Xeon processor" }, { 17, u"Pentium III processor" }, { 18, u"M1 Family" },
  { 19, u"M2 Family" }, { 20, u"Celeron M processor" }, { 21, u"Pentium 4 HT processor" },
  { 24, u"AMD Duron Processor Family" }, { 25, u"K5 Family" }, { 26, u"K6 Family" }, { 27, u"K6-2" },
  { 28, u"K6-3" }, { 29, u"AMD Athlon Processor Family" }, { 30, u"AMD 29000 Family" }, { 31, u"K6-2+" },
  { 32, u"Power PC Family" }, { 33, u"Power PC 601" }, { 34, u"Power PC 603" }, { 35, u"Power PC 603+" },
  { 36, u"Power PC 604" }, { 37, u"Power PC 620" }, { 38, u"Power PC x704" }, { 39, u"Power PC 750" },
  { 40, u"Core Duo processor" }, { 41, u"Core Duo mobile processor" },
  { 42, u"Core Solo mobile processor" }, { 43, u"Atom processor" }, { 44, u"Core M processor" },
  { 45, u"Core m3 processor" }, { 46, u"Core m5 processor" }, { 47, u"Core m7 processor" },
  { 48, u"Alpha Family" }, { 49, u"Alpha 21064" }, { 50, u"Alpha 21066" }, { 51, u"Alpha 21164" },
  { 52, u"Alpha 21164PC" }, { 53, u"Alpha 21164a" }, { 54, u"Alpha 21264" }, { 55, u"Alpha 21364" },
  { 56, u"AMD Turion II Ultra Dual-Core Mobile M Processor Family" },
  { 57, u"AMD Turion II Dual-Core Mobile M Processor Family" },
  { 58, u"AMD Athlon II Dual-Core M Processor Family" }, { 59, u"AMD Opteron 6100 Series Processor" },
  { 60, u"AMD Opteron 4100 Series Processor" }, { 61, u"AMD Opteron 6200 Series Processor" },
  { 62, u"AMD Opteron 4200 Series Processor" }, { 63, u"AMD FX Series Processor" }, { 64, u"MIPS Family" },
  { 65, u"MIPS R4000" }, { 66, u"MIPS R4200" }, { 67, u"MIPS R4400" }, { 68, u"MIPS R4600" },
  { 69, u"MIPS R10000" }, { 70, u"AMD C-Series Processor" }, { 71, u"AMD E-Series Processor" },
  { 72, u"AMD A-Series Processor" }, { 73, u"AMD G-Series Processor" }, { 74, u"AMD Z-Series Processor" },
  { 75, u"AMD R-Series Processor" }, { 76, u"AMD Opteron 4300 Series Processor" },
  { 77, u"AMD Opteron 6300 Series Processor" }, { 78, u"AMD Opteron 3300 Series Processor" },
  { 79, u"AMD FirePro Series Processor" }, { 80, u"SPARC Family" }, { 81, u"SuperSPARC" },
  { 82, u"microSPARC II" }, { 83, u"microSPARC IIep" }, { 84, u"UltraSPARC" }, { 85, u"UltraSPARC II" },
  { 86, u"UltraSPARC IIi" }, { 87, u"UltraSPARC III" }, { 88, u"UltraSPARC IIIi" }, { 96, u"68040 Family" },
  { 97, u"68xxx" }, { 98, u"68000" }, { 99, u"68010" }, { 100, u"68020" }, { 101, u"68030" },
  { 102, u"AMD Athlon X4 Quad-Core Processor Family" }, { 103, u"AMD Opteron X1000 Series Processor" },
  { 104, u"AMD Opteron X2000 Series APU" }, { 105, u"AMD Opteron A-Series Processor" },
  { 106, u"AMD Opteron X3000 Series APU" }, { 107, u"AMD Zen Processor Family" }, { 112, u"Hobbit Family" },
  { 120, u"Crusoe TM5000 Family" }, { 121, u"Crusoe TM3000 Family" }, { 122, u"Efficeon TM8000 Family" },
  { 128, u"Weitek" }, { 130, u"Itanium processor" }, { 131, u"AMD Athlon 64 Processor Family" },
  { 132, u"AMD Opteron Processor Family" }, { 133, u"AMD Sempron Processor Family" },
  { 134, u"AMD Turion 64 Mobile Technology" }, { 135, u"Dual-Core AMD Opteron Processor Family" },
  { 136, u"AMD Athlon 64 X2 Dual-Core Processor Family" }, { 137, u"AMD Turion 64 X2 Mobile Technology" },
  { 138, u"Quad-Core AMD Opteron Processor Family" }, { 139, u"Third-Generation AMD Opteron Processor Family" },
  { 140, u"AMD Phenom FX Quad-Core Processor Family" }, { 141, u"AMD Phenom X4 Quad-Core Processor Family" },
  { 142, u"AMD Phenom X2 Dual-Core Processor Family" }, { 143, u"AMD Athlon X2 Dual-Core Processor Family" },
  { 144, u"PA-RISC Family" }, { 145, u"PA-RISC 8500" }, { 146, u"PA-RISC 8000" }, { 147, u"PA-RISC 7300LC" },
  { 148, u"PA-RISC 7200" }, { 149, u"PA-RISC 7100LC" }, { 150, u"PA-RISC 7100" }, { 160, u"V30 Family" },
  { 161, u"Quad-Core Xeon processor 3200 Series" }, { 162, u"Dual-Core Xeon processor 3000 Series" },
  { 163, u"Quad-Core Xeon processor 5300 Series" }, { 164, u"Dual-Core Xeon processor 5100 Series" },
  { 165, u"Dual-Core Xeon processor 5000 Series" }, { 166, u"Dual-Core Xeon processor LV" },
  { 167, u"Dual-Core Xeon processor ULV" }, { 168, u"Dual-Core Xeon processor 7100 Series" },
  { 169, u"Quad-Core Xeon processor 5400 Series" }, { 170, u"Quad-Core Xeon processor" },
  { 171, u"Dual-Core Xeon processor 5200 Series" }, { 172, u"Dual-Core Xeon processor 7200 Series" },
  { 173, u"Quad-Core Xeon processor 7300 Series" }, { 174, u"Quad-Core Xeon processor 7400 Series" },
  { 175, u"Multi-Core Xeon processor 7400 Series" }, { 176, u"Pentium III Xeon processor" },
  { 177, u"Pentium III Processor with SpeedStep Technology" }, { 178, u"Pentium 4 Processor" },
  { 179, u"Xeon processor" }, { 180, u"AS400 Family" }, { 181, u"Xeon processor MP" },
  { 182, u"AMD Athlon XP Processor Family" }, { 183, u"AMD Athlon MP Processor Family" },
  { 184, u"Itanium 2 processor" }, { 185, u"Pentium M processor" },
  { 186, u"Celeron D processor" }, { 187, u"Pentium D processor" },
  { 188, u"Pentium Processor Extreme Edition" }, { 189, u"Core Solo Processor" },
  { 191, u"Core 2 Duo Processor" }, { 192, u"Core 2 Solo processor" },
  { 193, u"Core 2 Extreme processor" }, { 194, u"Core 2 Quad processor" },
  { 195, u"Core 2 Extreme mobile processor" }, { 196, u"Core 2 Duo mobile processor" },
  { 197, u"Core 2 Solo mobile processor" }, { 198, u"Core i7 processor" },
  { 199, u"Dual-Core Celeron processor" }, { 200, u"IBM390 Family" }, { 201, u"G4" }, { 202, u"G5" },
  { 203, u"ESA/390 G6" }, { 204, u"z/Architecture base" }, { 205, u"Core i5 processor" },
  { 206, u"Core i3 processor" }, { 207, u"Core i9 processor" }, { 210, u"VIA C7-M Processor Family" },
  { 211, u"VIA C7-D Processor Family" }, { 212, u"VIA C7 Processor Family" }, { 213, u"VIA Eden Processor Family" },
  { 214, u"Multi-Core Xeon processor" }, { 215, u"Dual-Core Xeon processor 3xxx Series" },
  { 216, u"Quad-Core Xeon processor 3xxx Series" }, { 218, u"Dual-Core Xeon processor 5xxx Series" },
  { 219, u"Quad-Core Xeon processor 5xxx Series" }, { 221, u"Dual-Core Xeon processor 7xxx Series" },
  { 222, u"Quad-Core Xeon processor 7xxx Series" }, { 223, u"Multi-Core Xeon processor 7xxx Series" },
  { 224, u"Multi-Core Xeon processor 3400 Series" }, { 228, u"AMD Opteron 3000 Series Processor" },
  { 229, u"AMD Sempron II Processor" }, { 230, u"Embedded AMD Opteron Quad-Core Processor Family" },
  { 231, u"AMD Phenom Triple-Core Processor Family" }, { 232, u"AMD Turion Ultra Dual-Core Mobile Processor Family" },
  { 233, u"AMD Turion Dual-Core Mobile Processor Family" }, { 234, u"AMD Athlon Dual-Core Processor Family" },
  { 235, u"AMD Sempron SI Processor Family" }, { 236, u"AMD Phenom II Processor Family" },
  { 237, u"AMD Athlon II Processor Family" }, { 238, u"Six-Core AMD Opteron Processor Family" },
  { 239, u"AMD Sempron M Processor Family" }, { 250, u"i860" }, { 251, u"i960" },
};

// Processor Family 2 (the word field when the byte holds 0xFE): the values this command names.
struct ProcessorFamily2Name {
  UINT16        Value;
  const CHAR16 *Text;
};
constexpr ProcessorFamily2Name mProcessorFamilies2[] = {
  { 256, u"ARMv7\n" }, { 257, u"ARMv8\n" }, { 260, u"SH-3\n" }, { 261, u"SH-4\n" }, { 280, u"ARM\n" },
  { 281, u"StrongARM\n" }, { 300, u"6x86\n" }, { 301, u"MediaGX\n" }, { 302, u"MII\n" }, { 320, u"WinChip\n" },
  { 350, u"DSP\n" }, { 500, u"Video Processor\n" },
};

// Prints Caption and the text of Value.
VOID
ShowValue (const CHAR16 *Caption, SmbiosValueTable Table, UINT8 Value)
{
  SmbiosPrintText (Caption);
  SmbiosPrintValue (Table, Value);
}

VOID
ShowBits (const CHAR16 *Caption, SmbiosValueTable Table, UINT32 Value)
{
  SmbiosPrintText (Caption);
  SmbiosShowBitNames (Table, Value);
}

}  // namespace

const SmbiosValueTable SmbiosStructureTypeTable            = TableOf (mStructureTypes);
const SmbiosValueTable SmbiosWakeupTypeTable               = TableOf (mWakeupTypes);
const SmbiosValueTable SmbiosBaseBoardFeatureTable         = TableOf (mBaseBoardFeatures);
const SmbiosValueTable SmbiosBaseBoardTypeTable            = TableOf (mBaseBoardTypes);
const SmbiosValueTable SmbiosChassisSecurityTable          = TableOf (mChassisSecurity);
const SmbiosValueTable SmbiosProcessorTypeTable            = TableOf (mProcessorTypes);
const SmbiosValueTable SmbiosProcessorUpgradeTable         = TableOf (mProcessorUpgrades);
const SmbiosValueTable SmbiosProcessorCharacteristicsTable = TableOf (mProcessorCharacteristics);
const SmbiosValueTable SmbiosErrorDetectMethodTable        = TableOf (mErrorDetectMethods);
const SmbiosValueTable SmbiosMemorySpeedTable              = TableOf (mMemorySpeeds);
const SmbiosValueTable SmbiosModuleVoltageTable            = TableOf (mModuleVoltages);
const SmbiosValueTable SmbiosModuleErrorStatusTable        = TableOf (mModuleErrorStatus);
const SmbiosValueTable SmbiosCacheSramTypeTable            = TableOf (mCacheSramTypes);
const SmbiosValueTable SmbiosCacheErrorTypeTable           = TableOf (mCacheErrorTypes);
const SmbiosValueTable SmbiosCacheTypeTable                = TableOf (mCacheTypes);
const SmbiosValueTable SmbiosCacheAssociativityTable       = TableOf (mCacheAssociativities);
const SmbiosValueTable SmbiosPortTypeTable                 = TableOf (mPortTypes);
const SmbiosValueTable SmbiosSlotDataBusWidthTable         = TableOf (mSlotDataBusWidths);
const SmbiosValueTable SmbiosSlotCurrentUsageTable         = TableOf (mSlotCurrentUsages);
const SmbiosValueTable SmbiosSlotLengthTable               = TableOf (mSlotLengths);
const SmbiosValueTable SmbiosSlotCharacteristics1Table     = TableOf (mSlotCharacteristics1);
const SmbiosValueTable SmbiosSlotCharacteristics2Table     = TableOf (mSlotCharacteristics2);
const SmbiosValueTable SmbiosEventLogTypeTable             = TableOf (mEventLogTypes);
const SmbiosValueTable SmbiosPostResults1Table             = TableOf (mPostResults1);
const SmbiosValueTable SmbiosPostResults2Table             = TableOf (mPostResults2);
const SmbiosValueTable SmbiosMemoryArrayLocationTable      = TableOf (mMemoryArrayLocations);
const SmbiosValueTable SmbiosMemoryArrayUseTable           = TableOf (mMemoryArrayUses);
const SmbiosValueTable SmbiosMemoryArrayErrorTable         = TableOf (mMemoryArrayErrors);
const SmbiosValueTable SmbiosMemoryFormFactorTable         = TableOf (mMemoryFormFactors);
const SmbiosValueTable SmbiosMemoryDeviceTypeTable         = TableOf (mMemoryDeviceTypes);
const SmbiosValueTable SmbiosMemoryTypeDetailTable         = TableOf (mMemoryTypeDetails);
const SmbiosValueTable SmbiosMemoryTechnologyTable         = TableOf (mMemoryTechnologies);
const SmbiosValueTable SmbiosMemoryOperatingModeTable      = TableOf (mMemoryOperatingModes);
const SmbiosValueTable SmbiosPointingDeviceTypeTable       = TableOf (mPointingDeviceTypes);
const SmbiosValueTable SmbiosPointingDeviceInterfaceTable  = TableOf (mPointingDeviceInterfaces);
const SmbiosValueTable SmbiosBatteryChemistryTable         = TableOf (mBatteryChemistries);
const SmbiosValueTable SmbiosProbeStatusTable              = TableOf (mProbeStatus);
const SmbiosValueTable SmbiosProbeLocationTable            = TableOf (mProbeLocations);
const SmbiosValueTable SmbiosCoolingStatusTable            = TableOf (mProbeStatus);
const SmbiosValueTable SmbiosCoolingTypeTable              = TableOf (mCoolingTypes);
const SmbiosValueTable SmbiosManagementDeviceTypeTable     = TableOf (mManagementDeviceTypes);
const SmbiosValueTable SmbiosManagementAddressTypeTable    = TableOf (mManagementAddressTypes);
const SmbiosValueTable SmbiosMemoryChannelTypeTable        = TableOf (mMemoryChannelTypes);
const SmbiosValueTable SmbiosBmcInterfaceTypeTable         = TableOf (mBmcInterfaceTypes);
const SmbiosValueTable SmbiosMcHostInterfaceTypeTable      = TableOf (mMcHostInterfaceTypes);

UINT8
SmbiosValueText (SmbiosValueTable Table, UINT8 Value, CHAR16 Buffer[SMBIOS_TEXT_CHARS])
{
  constexpr UINTN Limit = SMBIOS_TEXT_CHARS - 1;
  for (UINTN Index = 0; Index < SMBIOS_TEXT_CHARS; Index++) {
    Buffer[Index] = 0;
  }
  for (UINTN Row = 0; Row < Table.Count; Row++) {
    UINT32 Key   = Table.Rows[Row].Key;
    UINT8  First = static_cast<UINT8> (Key);
    UINT8  Last  = static_cast<UINT8> (Key >> 8);
    BOOLEAN Hit  = (Last > First) ? (Value >= First && Value <= Last) : (Key == Value);
    if (!Hit) {
      continue;
    }
    UINTN         Length = 0;
    const CHAR16 *Text   = Table.Rows[Row].Text;
    while (Length < Limit && Text[Length] != 0) {
      Buffer[Length] = Text[Length];
      Length++;
    }
    if (Length < Limit) {
      Buffer[Length] = u'\n';
    }
    return Value;
  }
  const CHAR16 *Undefined = u"Undefined Value\n";
  for (UINTN Index = 0; Undefined[Index] != 0; Index++) {
    Buffer[Index] = Undefined[Index];
  }
  return 0xFF;
}

VOID
SmbiosPrintValue (SmbiosValueTable Table, UINT8 Value)
{
  CHAR16 Buffer[SMBIOS_TEXT_CHARS];
  SmbiosValueText (Table, Value, Buffer);
  SmbiosPrintText (static_cast<const CHAR16 *> (Buffer));
}

VOID
SmbiosShowBitNames (SmbiosValueTable Table, UINT32 Value)
{
  BOOLEAN First = TRUE;
  for (UINTN Row = 0; Row < Table.Count; Row++) {
    UINT32 Bit = Table.Rows[Row].Key;
    if (Bit < 32 && (Value & (1U << Bit)) != 0) {
      if (!First) {
        EfiLibPrint (u" | ");
      }
      SmbiosPrintText (Table.Rows[Row].Text);
      Value &= ~(1U << Bit);
      First = FALSE;
    }
  }
  if (First) {
    ShellLibPrintHii (-1, -1, NULL, STR_SMBIOSVIEW_NO_INFO, Debug1HiiHandle);
  }
  if (Value != 0) {
    ShellLibPrintHii (-1, -1, NULL, STR_SMBIOSVIEW_RESERVED_BITS, Debug1HiiHandle, Value);
  }
  EfiLibPrint (u"\n");
}

VOID
SmbiosShowMemErrorType (UINT8 Value, UINT8 Level)
{
  ShowValue (u"32-bit Memory Error Information - Type: ", TableOf (mMemErrorTypes), Value);
}

VOID
SmbiosShowMemErrorGranularity (UINT8 Value, UINT8 Level)
{
  ShowValue (u"Memory Error - Error granularity: ", TableOf (mMemErrorGranularities), Value);
}

VOID
SmbiosShowMemErrorOperation (UINT8 Value, UINT8 Level)
{
  ShowValue (u"Memory Error - Error Operation: ", TableOf (mMemErrorOperations), Value);
}

VOID
SmbiosShowEventLogDataFormat (UINT8 Value, UINT8 Level)
{
  ShowValue (u"Event Log Variable Data Format Types: ", TableOf (mEventLogDataFormats), Value);
}

VOID
SmbiosShowOnboardDeviceType (UINT8 Value, UINT8 Level)
{
  ShowValue (u"Onboard Device Type: ", TableOf (mOnboardDeviceTypes), Value);
}

VOID
SmbiosShowSlotType (UINT8 Value, UINT8 Level)
{
  ShowValue (u"System Slot Type: ", TableOf (mSlotTypes), Value);
}

VOID
SmbiosShowPortConnectorType (UINT8 Value, UINT8 Level)
{
  ShowValue (u"Port Connector Type: ", TableOf (mPortConnectorTypes), Value);
}

VOID
SmbiosShowInterleave (UINT8 Value, UINT8 Level)
{
  ShowValue (u"Memory Controller Interleave Support:", TableOf (mInterleaves), Value);
}

VOID
SmbiosShowChassisState (UINT8 Value, UINT8 Level)
{
  ShowValue (u"System Enclosure or Chassis Status: ", TableOf (mChassisStates), Value);
}

VOID
SmbiosShowChassisType (UINT8 Value, UINT8 Level)
{
  ShowValue (u"System Enclosure or Chassis Types:", TableOf (mChassisTypes), Value & 0x7F);
  if ((Value & 0x80) != 0) {
    ShellLibPrintFormat (-1, -1, u"Chassis Lock present\r\n");
  }
}

VOID
SmbiosShowModuleMemoryType (UINT16 Value, UINT8 Level)
{
  ShowBits (u"Memory Module Memory Type: ", TableOf (mModuleMemoryTypes), Value);
}

VOID
SmbiosShowErrorCorrectCapability (UINT8 Value, UINT8 Level)
{
  ShowBits (u"Memory Controller Error Correct Capability:\r\n", TableOf (mErrorCorrectCapabilities), Value);
}

VOID
SmbiosShowModuleSize (UINT8 Value, UINT8 Level)
{
  ShellLibPrintFormat (-1, -1, u"Memory Size:");
  UINT8 Size = Value & 0x7F;
  switch (Size) {
    case 125:
      ShellLibPrintFormat (-1, -1, u" Memory Size Not determinable (Installed Size only)\r\n");
      break;
    case 126:
      ShellLibPrintFormat (-1, -1, u" Module is installed, but no memory has been enabled\r\n");
      break;
    case 127:
      ShellLibPrintFormat (-1, -1, u" Not installed\r\n");
      break;
    default:
      ShellLibPrintFormat (-1, -1, u" Memory Size: %d MB\r\n", 1U << (Size % 32));
      break;
  }
  if ((Value & 0x80) != 0) {
    ShellLibPrintFormat (-1, -1, u"The memory module has a Double-bank connection\r\n");
  } else {
    ShellLibPrintFormat (-1, -1, u"The memory module has a Single-bank connection\r\n");
  }
}

VOID
SmbiosShowProcessorFamily (UINT8 Value)
{
  for (const SmbiosValueName &Row : mProcessorFamilies) {
    if (Row.Key == Value) {
      ShellLibPrintFormat (-1, -1, u"%s\r\n", Row.Text);
      return;
    }
  }
  ShellLibPrintFormat (-1, -1, u"Undefined processor family and type\r\n");
}

VOID
SmbiosShowProcessorFamily2 (UINT16 Value)
{
  for (const ProcessorFamily2Name &Row : mProcessorFamilies2) {
    if (Row.Value == Value) {
      SmbiosPrintText (Row.Text);
      return;
    }
  }
  ShellLibPrintFormat (-1, -1, u"Undefined processor family and type\r\n");
}

VOID
SmbiosShowSystemManagementType (UINT32 Value)
{
  ShellLibPrintFormat (-1, -1, u"System Management Types: ");
  if ((Value & 0x80000000U) != 0) {
    ShellLibPrintFormat (-1, -1, u"OEM assigned\r\n");
  } else if (Value <= 48) {
    SmbiosPrintValue (TableOf (mSystemManagementTypes), static_cast<UINT8> (Value));
  } else if (Value >= 0x10000 && Value < 0x20000) {
    ShellLibPrintFormat (-1, -1, u"A system-management probe or cooling device is out-of-range\r\n");
  } else {
    ShellLibPrintFormat (-1, -1, u"Reserved for future assignment via this specification\r\n");
  }
}
