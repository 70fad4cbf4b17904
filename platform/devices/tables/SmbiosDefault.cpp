// The built-in SMBIOS structures: the hosted machine as it is, one single-threaded 64-bit Arm
// processor and the memory arena as its one memory device.
#include "devices/tables/Tables.h"

#include <IndustryStandard/SmBios.h>

#include <cstring>
#include <initializer_list>

namespace hostfw {

namespace {

constexpr const char *kVendor  = "hostfw";
constexpr const char *kVersion = "1.0";
constexpr const char *kSerial  = "HOSTFW-0001";

// Appends structures with their strings; handles are numbered from 0.
class SmbiosBuilder {
public:
  // Record's Type is set by the caller; its string fields hold 1-based numbers into Strings.
  template <typename Record>
  UINT16 Add (Record Formatted, std::initializer_list<const char *> Strings)
  {
    SMBIOS_STRUCTURE *Header = (SMBIOS_STRUCTURE *)&Formatted;
    Header->Length = sizeof (Record);
    Header->Handle = mNextHandle;
    const UINT8 *Bytes = (const UINT8 *)&Formatted;
    mTable.insert (mTable.end (), Bytes, Bytes + sizeof (Record));
    for (const char *String : Strings) {
      mTable.insert (mTable.end (), String, String + strlen (String) + 1);
    }
    if (Strings.size () == 0) {
      mTable.push_back (0);
    }
    mTable.push_back (0);
    return mNextHandle++;
  }

  std::vector<UINT8> Take () { return std::move (mTable); }

private:
  std::vector<UINT8> mTable;
  UINT16             mNextHandle = 0;
};

}  // namespace

SmbiosTable
SmbiosDefaultTable ()
{
  SmbiosBuilder Builder;

  SMBIOS_TABLE_TYPE0 Bios = {};
  Bios.Hdr.Type            = SMBIOS_TYPE_BIOS_INFORMATION;
  Bios.Vendor              = 1;
  Bios.BiosVersion         = 2;
  Bios.BiosSegment         = 0xE800;
  Bios.BiosReleaseDate     = 3;
  Bios.BiosSize            = 0x3F;   // 4 MiB
  Bios.BiosCharacteristics = 1ULL << 3;   // the characteristics bits are not reported
  Bios.BiosCharacteristicsExtensionBytes[1] = (1 << 3) | (1 << 4);   // UEFI, a virtual machine
  Bios.SystemBiosMajorRelease = 1;
  Bios.SystemBiosMinorRelease = 0;
  Bios.EmbeddedControllerFirmwareMajorRelease = 0xFF;
  Bios.EmbeddedControllerFirmwareMinorRelease = 0xFF;
  Builder.Add (Bios, { kVendor, kVersion, "01/01/2025" });

  SMBIOS_TABLE_TYPE1 System = {};
  System.Hdr.Type     = SMBIOS_TYPE_SYSTEM_INFORMATION;
  System.Manufacturer = 1;
  System.ProductName  = 2;
  System.Version      = 3;
  System.SerialNumber = 4;
  System.Uuid         = { 0x555A8B74, 0xEF31, 0x42AF, { 0x85, 0x3D, 0xE5, 0xED, 0x7B, 0x07, 0x6D, 0xA5 } };
  System.WakeUpType   = 0x06;   // power switch
  System.SKUNumber    = 5;
  System.Family       = 6;
  Builder.Add (System, { kVendor, "Hosted UEFI machine", kVersion, kSerial, "hosted", "Virtual Machine" });

  SMBIOS_TABLE_TYPE3 Chassis = {};
  Chassis.Hdr.Type         = SMBIOS_TYPE_SYSTEM_ENCLOSURE;
  Chassis.Manufacturer     = 1;
  Chassis.Type             = 0x01;   // other
  Chassis.Version          = 2;
  Chassis.SerialNumber     = 3;
  Chassis.BootupState      = 0x03;   // safe
  Chassis.PowerSupplyState = 0x03;
  Chassis.ThermalState     = 0x03;
  Chassis.SecurityStatus   = 0x03;   // none
  Builder.Add (Chassis, { kVendor, kVersion, kSerial });

  SMBIOS_TABLE_TYPE4 Processor = {};
  Processor.Hdr.Type                 = SMBIOS_TYPE_PROCESSOR_INFORMATION;
  Processor.Socket                   = 1;
  Processor.ProcessorType            = 0x03;   // central processor
  Processor.ProcessorFamily          = 0xFE;   // see ProcessorFamily2
  Processor.ProcessorManufacturer    = 2;
  Processor.ProcessorVersion         = 3;
  Processor.Status                   = 0x41;   // socket populated, processor enabled
  Processor.ProcessorUpgrade         = 0x06;   // none
  Processor.L1CacheHandle            = 0xFFFF;
  Processor.L2CacheHandle            = 0xFFFF;
  Processor.L3CacheHandle            = 0xFFFF;
  Processor.CoreCount                = 1;
  Processor.EnabledCoreCount         = 1;
  Processor.ThreadCount              = 1;
  Processor.ProcessorCharacteristics = 1 << 2;   // 64-bit capable
  Processor.ProcessorFamily2         = 0x0101;   // ARMv8
  Processor.CoreCount2               = 1;
  Processor.EnabledCoreCount2        = 1;
  Processor.ThreadCount2             = 1;
  Builder.Add (Processor, { "CPU 0", kVendor, "Hosted AArch64 processor" });

  SMBIOS_TABLE_TYPE16 Array = {};
  Array.Hdr.Type                     = SMBIOS_TYPE_PHYSICAL_MEMORY_ARRAY;
  Array.Location                     = 0x03;   // system board
  Array.Use                          = 0x03;   // system memory
  Array.MemoryErrorCorrection        = 0x03;   // none
  Array.MaximumCapacity              = (UINT32)(kArenaSize / 1024);
  Array.MemoryErrorInformationHandle = 0xFFFE;   // not provided
  Array.NumberOfMemoryDevices        = 1;
  UINT16 ArrayHandle = Builder.Add (Array, {});

  SMBIOS_TABLE_TYPE17 Device = {};
  Device.Hdr.Type                     = SMBIOS_TYPE_MEMORY_DEVICE;
  Device.MemoryArrayHandle            = ArrayHandle;
  Device.MemoryErrorInformationHandle = 0xFFFE;
  Device.TotalWidth                   = 64;
  Device.DataWidth                    = 64;
  Device.Size                         = (UINT16)(kArenaSize >> 20);   // MiB
  Device.FormFactor                   = 0x01;   // other
  Device.DeviceLocator                = 1;
  Device.BankLocator                  = 2;
  Device.MemoryType                   = 0x07;   // RAM
  Device.TypeDetail                   = 1 << 1;   // other
  Device.Manufacturer                 = 3;
  Builder.Add (Device, { "Arena", "Bank 0", kVendor });

  SMBIOS_TABLE_TYPE19 Mapped = {};
  Mapped.Hdr.Type          = SMBIOS_TYPE_MEMORY_ARRAY_MAPPED_ADDRESS;
  Mapped.StartingAddress   = (UINT32)(kArenaBase / 1024);
  Mapped.EndingAddress     = (UINT32)((kArenaBase + kArenaSize) / 1024 - 1);
  Mapped.MemoryArrayHandle = ArrayHandle;
  Mapped.PartitionWidth    = 1;
  Builder.Add (Mapped, {});

  SMBIOS_TABLE_TYPE32 Boot = {};
  Boot.Hdr.Type   = SMBIOS_TYPE_SYSTEM_BOOT_INFORMATION;
  Boot.BootStatus = 0;   // no errors detected
  Builder.Add (Boot, {});

  SMBIOS_TABLE_TYPE127 End = {};
  End.Hdr.Type = SMBIOS_TYPE_END_OF_TABLE;
  Builder.Add (End, {});

  SmbiosTable Table;
  Table.MajorVersion = 3;
  Table.MinorVersion = 0;
  Table.DocRev       = 0;
  Table.Structures   = Builder.Take ();
  return Table;
}

}  // namespace hostfw
