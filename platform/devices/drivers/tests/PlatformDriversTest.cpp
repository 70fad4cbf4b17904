// The platform drivers as the driver-model commands see them: driver image handles with loaded
// image, binding and component names; the open-protocol records between drivers, controllers and
// children; connecting a managed controller again; and each driver's documented Stop.
#include "devices/Devices.h"
#include "devices/collation/Collation.h"
#include "devices/console/Console.h"
#include "devices/cpuio/CpuIo.h"
#include "devices/decompress/Decompress.h"
#include "devices/pci/PciBus.h"
#include "devices/devicepath/DevicePathProtocols.h"
#include "devices/drivers/PlatformDrivers.h"
#include "devices/hii/Hii.h"
#include "devices/recorders/Recorders.h"
#include "devices/runtime/Runtime.h"
#include "devices/serial/SerialPort.h"
#include "devices/net/Net.h"
#include "devices/storage/Storage.h"
#include "devices/tables/Tables.h"

#include <Protocol/AcpiTable.h>
#include <Protocol/ComponentName.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/Smbios.h>
#include <Protocol/StatusCode.h>
#include <Protocol/VariableLock.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>
#include "devices/storage/StorageOptions.h"

namespace hostfw {
namespace {

// Partition starts and sizes in this test count blocks of this size; offsets inside the boot
// record count bytes.
constexpr UINT32 kBlock = 512;

// What one driver must answer: the registered description it is looked up by, the name of its
// image, and the name both component name protocols give for it.
struct DRIVER_CASE {
  const PLATFORM_DRIVER *Driver;
  const char            *ImageName;
  const char16_t        *DriverName;
};

// This table must match the registered drivers one for one, since its length is compared with
// PlatformDriverList and, in the last test, with the number of binding handles. A newly registered
// driver therefore needs a row here. A row doesn't need its device installed: SetUp calls no
// installer of the serial port or network devices by name, yet their driver handles must exist.
const DRIVER_CASE mDriverCases[] = {
  { &gConsoleDriver, "ConsoleDriver", u"Hosted Console Driver" },
  { &gFileSystemDriver, "HostDirectoryFileSystem", u"Host Directory File System Driver" },
  { &gDiskImageDriver, "DiskImageBlockIo", u"Disk Image Block I/O Driver" },
  { &gPartitionDriver, "PartitionDriver", u"GPT and MBR Partition Driver" },
  { &gCollationDriver, "UnicodeCollation", u"Unicode Collation Driver" },
  { &gHiiDriver, "HiiDatabase", u"HII Database Driver" },
  { &gDevicePathDriver, "DevicePathProtocols", u"Device Path Protocols Driver" },
  { &gVariablesDriver, "VariableServices", u"Variable Services Driver" },
  { &gSmbiosDriver, "SmbiosProtocol", u"SMBIOS Protocol Driver" },
  { &gAcpiDriver, "AcpiTableProtocol", u"ACPI Table Protocol Driver" },
  { &gRecordersDriver, "StatusCodeRecorder", u"Status Code and Performance Recorder Driver" },
  { &gDecompressDriver, "Decompress", u"UEFI Decompress Driver" },
  { &gCpuIo2Driver, "CpuIo2", u"CPU I/O 2 Driver" },
  { &gPciRootBridgeDriver, "PciRootBridgeIo", u"PCI Root Bridge I/O Driver" },
  { &gSerialDriver, "SerialPort", u"Serial Port Driver" },
  { &gNicDriver, "NetworkInterface", u"Network Interface Driver" },
};

// An MBR disk of Blocks blocks with one primary partition per (start, size).
std::vector<UINT8>
MakeMbrDisk (UINT64 Blocks, const std::vector<std::pair<UINT32, UINT32>> &Partitions)
{
  // The image starts zeroed, so slots no partition fills keep type 0 and read as unused.
  std::vector<UINT8> Image (Blocks * kBlock, 0);
  // Writes Value least significant byte first, the order MBR fields use on disk, whatever the byte
  // order of the machine running the test. Put (510, 0xAA55, 2) stores 0x55 at 510 and 0xAA at
  // 511.
  auto Put = [&Image] (size_t Offset, UINT64 Value, size_t Size) {
    for (size_t Index = 0; Index < Size; Index++) {
      Image[Offset + Index] = (UINT8)(Value >> (8 * Index));
    }
  };
  Put (440, 0x5EED1234, 4);
  Put (510, 0xAA55, 2);
  // The table has room for four records: slot 3 ends at 446 + 16 * 4 = 510, where the boot
  // signature starts. A fifth entry would overwrite it, so callers pass at most four.
  for (size_t Slot = 0; Slot < Partitions.size (); Slot++) {
    size_t Record = 446 + 16 * Slot;
    Image[Record + 4] = 0x0C;   // FAT32 with LBA
    // Start and size are 32-bit block counts. For slot 1 starting at block 4096 the record is at
    // 462, and bytes 470 to 473 become 00 10 00 00.
    Put (Record + 8, Partitions[Slot].first, 4);
    Put (Record + 12, Partitions[Slot].second, 4);
  }
  return Image;
}

// Turns a missing name into visible text, so that a call which left the pointer null fails a
// comparison instead of crashing the test.
std::u16string
Text (const CHAR16 *Value)
{
  return Value != nullptr ? std::u16string (Value) : std::u16string (u"(null)");
}

// Cuts each UTF-16 unit to one char, which keeps ASCII only. That is enough for the names and
// scratch paths here, and a failed comparison of narrow strings prints readably.
std::string
Narrow (const std::u16string &Value)
{
  return std::string (Value.begin (), Value.end ());
}

// Gives each test a machine of its own with one host directory and one disk of two MBR partitions,
// and takes it down afterwards. The helpers ask the boot services rather than the driver records,
// so the tests see what a driver-model command would see.
class PlatformDriversTest : public ::testing::Test {
protected:
  std::string Scratch;
  std::string DiskPath;
  // Both handles belong to the machine SetUp brought up. A test that tears that machine down must
  // fetch new ones.
  EFI_HANDLE  Disk   = nullptr;
  EFI_HANDLE  Volume = nullptr;

  void SetUp () override
  {
    char Template[] = "/tmp/hostfw-drivers-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so Template has to be a writable array
    // and not a pointer to a literal.
    ASSERT_NE (mkdtemp (Template), nullptr);
    Scratch  = Template;
    DiskPath = Scratch + "/disk.img";
    // The partitions cover blocks 2048 to 4095 and 4096 to 6143 of 8192. Being of equal size, both
    // must later report 2047 as their last block.
    std::vector<UINT8> Image = MakeMbrDisk (8192, { { 2048, 2048 }, { 4096, 2048 } });
    // The temporary stream closes at the end of the statement, so the whole image is on disk
    // before StorageInstall looks for it.
    std::ofstream (DiskPath, std::ios::binary).write ((const char *)Image.data (), (std::streamsize)Image.size ());
    std::ofstream (Scratch + "/hello.txt") << "hello";

    Options Opts;
    // Strict mode makes a misuse end the machine; the forged binding check relies on that.
    Opts.Strict      = true;
    Opts.Clock       = ClockMode::Virtual;
    // The scratch directory is the volume's root and also holds the disk image, so one removal in
    // TearDown clears both.
    Opts.Device<StorageOptions> ().FileSystems = { Scratch };
    Opts.Device<StorageOptions> ().Disks       = { DiskPath };
    // The core has to be up, with its options, before any device installs: the installers make
    // handles and protocols on it.
    CoreInitialize (Opts);
    // Each device as DevicesInstall installs it, but the console on no descriptors at all.
    PlatformDriversInstall ();
    ConsoleInstallWith (CONSOLE_CONFIG ());
    RuntimeInstall ();
    CollationInstall ();
    HiiInstall ();
    StorageInstall ();
    TablesInstall ();
    RecordersInstall ();
    DevicePathProtocolsInstall ();
    DecompressInstall ();
    // The next lines take element 0 of each list. A fatal failure here also keeps the test body
    // from running with null handles.
    ASSERT_EQ (StorageDisks ().size (), 1u);
    ASSERT_EQ (StorageVolumes ().size (), 1u);
    Disk   = StorageDisks ()[0]->Handle;
    Volume = StorageVolumes ()[0]->Handle;
  }

  void TearDown () override
  {
    // Resets the exit mode even when a test ended before doing so itself, so that a fatal exit in
    // a later test isn't turned into an exception.
    SetExitThrows (false);
    // The console is finished while the core is still up; the test that brings up a second machine
    // keeps the same order.
    ConsoleFinish ();
    CoreTeardown ();
    std::string Command = "rm -rf '" + Scratch + "'";
    [[maybe_unused]] int Ignored = system (Command.c_str ());
  }

  // Returns nullptr for every failing status, so callers can test presence and absence with one
  // comparison. Protocol<VOID> serves where only presence matters.
  template <typename INTERFACE>
  static INTERFACE *Protocol (EFI_HANDLE Handle, EFI_GUID *Guid)
  {
    VOID *Interface = nullptr;
    // No agent: the test leaves no open record behind.
    if (BootServices ()->OpenProtocol (Handle, Guid, &Interface, nullptr, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL) !=
        EFI_SUCCESS) {
      return nullptr;
    }
    return static_cast<INTERFACE *> (Interface);
  }

  // Copies the handles out and frees the pool buffer, so callers own a plain vector. A failed
  // search gives an empty vector, which is how the tests see that no handle carries the protocol.
  static std::vector<EFI_HANDLE> HandlesWith (EFI_GUID *Guid)
  {
    UINTN       Count  = 0;
    EFI_HANDLE *Buffer = nullptr;
    std::vector<EFI_HANDLE> Handles;
    if (BootServices ()->LocateHandleBuffer (ByProtocol, Guid, nullptr, &Count, &Buffer) == EFI_SUCCESS) {
      Handles.assign (Buffer, Buffer + Count);
      BootServices ()->FreePool (Buffer);
    }
    return Handles;
  }

  // Returns one entry per combination of agent, controller and attributes. A repeated identical
  // open raises that entry's OpenCount instead of adding an entry, so the size of the result
  // doesn't show it.
  static std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> OpenInfo (EFI_HANDLE Handle, EFI_GUID *Guid)
  {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
    UINTN                                Count   = 0;
    std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> Result;
    if (BootServices ()->OpenProtocolInformation (Handle, Guid, &Entries, &Count) == EFI_SUCCESS) {
      Result.assign (Entries, Entries + Count);
      BootServices ()->FreePool (Entries);
    }
    return Result;
  }

  // The opens of Guid on Handle by Agent with Attributes, as their controller handles.
  static std::vector<EFI_HANDLE> OpensBy (EFI_HANDLE Handle, EFI_GUID *Guid, EFI_HANDLE Agent, UINT32 Attributes)
  {
    std::vector<EFI_HANDLE> Controllers;
    for (const auto &Entry : OpenInfo (Handle, Guid)) {
      // Attributes are compared whole, not as a mask, so an open with BY_DRIVER and EXCLUSIVE
      // together doesn't count as BY_DRIVER.
      if (Entry.AgentHandle == Agent && Entry.Attributes == Attributes) {
        // What this handle means depends on the attributes: for BY_DRIVER it is the controller
        // being managed, for BY_CHILD_CONTROLLER it is the child.
        Controllers.push_back (Entry.ControllerHandle);
      }
    }
    return Controllers;
  }

  // Looks the protocol up on the driver's handle at each call. The calls need the protocol itself
  // as their first argument, which is why tests write Binding (Id) twice in one call.
  static EFI_DRIVER_BINDING_PROTOCOL *Binding (const PLATFORM_DRIVER &Id)
  {
    return Protocol<EFI_DRIVER_BINDING_PROTOCOL> (PlatformDriverHandle (Id), &gEfiDriverBindingProtocolGuid);
  }

  static EFI_COMPONENT_NAME2_PROTOCOL *Names2 (const PLATFORM_DRIVER &Id)
  {
    return Protocol<EFI_COMPONENT_NAME2_PROTOCOL> (PlatformDriverHandle (Id), &gEfiComponentName2ProtocolGuid);
  }

  static EFI_COMPONENT_NAME_PROTOCOL *Names1 (const PLATFORM_DRIVER &Id)
  {
    return Protocol<EFI_COMPONENT_NAME_PROTOCOL> (PlatformDriverHandle (Id), &gEfiComponentNameProtocolGuid);
  }

  // The partition child handles of the disk, in the order the driver made them.
  std::vector<EFI_HANDLE> Partitions () const
  {
    // Read from the open records at each call, so the result follows disconnects and connects. A
    // vector saved earlier keeps the old handles, and the stop tests use that to check that those
    // are gone.
    return OpensBy (Disk, &gEfiBlockIoProtocolGuid, PlatformDriverHandle (gPartitionDriver),
                    EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  }

  // GetControllerName in English through version 2, or the status as text.
  static std::u16string ControllerName (const PLATFORM_DRIVER &Id, EFI_HANDLE Controller, EFI_HANDLE Child = nullptr)
  {
    CHAR16    *Name   = nullptr;
    EFI_STATUS Status = Names2 (Id)->GetControllerName (Names2 (Id), Controller, Child, (CHAR8 *)"en", &Name);
    // Only the low byte of the status is shown, as one character, so this reads well for codes 0
    // to 9. EFI_UNSUPPORTED has 3 in its low byte and becomes "status 3", the text the tests below
    // compare with.
    return Status == EFI_SUCCESS ? Text (Name) : u"status " + std::u16string (1, (char16_t)('0' + (Status & 0xFF)));
  }

  // Collects the handles of three services that have no hardware behind them. Should one handle
  // carry two of these protocols it is listed twice, which only repeats a check.
  static std::vector<EFI_HANDLE> ServiceHandles ()
  {
    std::vector<EFI_HANDLE> Handles;
    for (EFI_GUID *Guid : { &gEfiUnicodeCollation2ProtocolGuid, &gEfiHiiDatabaseProtocolGuid,
                            &gEfiDevicePathToTextProtocolGuid }) {
      std::vector<EFI_HANDLE> Found = HandlesWith (Guid);
      Handles.insert (Handles.end (), Found.begin (), Found.end ());
    }
    return Handles;
  }
};

TEST_F (PlatformDriversTest, EveryDriverHandleIsAnImageWithBindingAndNames)
{
  std::vector<EFI_HANDLE> Bindings = HandlesWith (&gEfiDriverBindingProtocolGuid);
  // Catches a registered driver that has no row in the table, which the loop below couldn't
  // notice.
  EXPECT_EQ (PlatformDriverList ().size (), std::size (mDriverCases));
  for (const DRIVER_CASE &Case : mDriverCases) {
    SCOPED_TRACE (Case.ImageName);
    EFI_HANDLE Handle = PlatformDriverHandle (*Case.Driver);
    ASSERT_NE (Handle, nullptr);
    EXPECT_NE (std::find (Bindings.begin (), Bindings.end (), Handle), Bindings.end ());

    auto *Loaded = Protocol<EFI_LOADED_IMAGE_PROTOCOL> (Handle, &gEfiLoadedImageProtocolGuid);
    ASSERT_NE (Loaded, nullptr);
    EXPECT_EQ (Loaded->ParentHandle, FirmwareImage ());
    EXPECT_EQ (Loaded->SystemTable, SystemTable ());
    EXPECT_EQ (Loaded->ImageCodeType, EfiBootServicesCode);
    // With no Unload function the image can't be unloaded; DriverImagesCannotBeStartedOrUnloaded
    // checks the matching EFI_UNSUPPORTED.
    EXPECT_EQ (Loaded->Unload, nullptr);
    ASSERT_NE (Loaded->FilePath, nullptr);
    // \hostfw\<name> in one file-path node, then the end.
    const EFI_DEVICE_PATH_PROTOCOL *Node = Loaded->FilePath;
    EXPECT_EQ (Node->Type, MEDIA_DEVICE_PATH);
    EXPECT_EQ (Node->SubType, MEDIA_FILEPATH_DP);
    // The text starts right behind the node's four-byte header and carries its own terminator, so
    // it can be read as a plain string.
    std::u16string Path (reinterpret_cast<const CHAR16 *> ((const UINT8 *)Node + SIZE_OF_FILEPATH_DEVICE_PATH));
    EXPECT_EQ (Narrow (Path), std::string ("\\hostfw\\") + Case.ImageName);
    // Length is two bytes, low byte first, and covers header, text and terminator. For
    // \hostfw\HiiDatabase that is 4 + 2 * (19 + 1) = 44, so the end node must start 44 bytes on. A
    // wrong length would make this read something else.
    const auto *End = (const EFI_DEVICE_PATH_PROTOCOL *)((const UINT8 *)Node + (Node->Length[0] | Node->Length[1] << 8));
    EXPECT_EQ (End->Type, END_DEVICE_PATH_TYPE);
    EXPECT_NE (Protocol<VOID> (Handle, &gEfiLoadedImageDevicePathProtocolGuid), nullptr);
    EXPECT_EQ (ImageName (Handle), Case.ImageName);

    EFI_DRIVER_BINDING_PROTOCOL *Bind = Binding (*Case.Driver);
    ASSERT_NE (Bind, nullptr);
    // Image and binding share one handle, so the handle from PlatformDriverHandle serves both as
    // the agent in open records and as the driver passed to ConnectController.
    EXPECT_EQ (Bind->ImageHandle, Handle);
    EXPECT_EQ (Bind->DriverBindingHandle, Handle);

    EFI_COMPONENT_NAME2_PROTOCOL *Name2 = Names2 (*Case.Driver);
    EFI_COMPONENT_NAME_PROTOCOL  *Name1 = Names1 (*Case.Driver);
    ASSERT_NE (Name2, nullptr);
    ASSERT_NE (Name1, nullptr);
    EXPECT_STREQ ((const char *)Name2->SupportedLanguages, "en;en-US");
    EXPECT_STREQ ((const char *)Name1->SupportedLanguages, "eng");
    // The last spelling shows that language tags are matched without regard to case.
    for (const char *Language : { "en", "en-US", "EN-us" }) {
      CHAR16 *Name = nullptr;
      EXPECT_EQ (Name2->GetDriverName (Name2, (CHAR8 *)Language, &Name), EFI_SUCCESS) << Language;
      EXPECT_EQ (Text (Name), Case.DriverName) << Language;
    }
    CHAR16 *Name = nullptr;
    EXPECT_EQ (Name1->GetDriverName (Name1, (CHAR8 *)"eng", &Name), EFI_SUCCESS);
    EXPECT_EQ (Text (Name), Case.DriverName);
  }
}

TEST_F (PlatformDriversTest, NamesInOtherLanguagesAndBadParameters)
{
  // The console driver stands for the others here: its input handle is a controller it manages, so
  // in the table below the language alone decides the result.
  EFI_COMPONENT_NAME2_PROTOCOL *Name2 = Names2 (gConsoleDriver);
  EFI_COMPONENT_NAME_PROTOCOL  *Name1 = Names1 (gConsoleDriver);
  EFI_HANDLE                    In    = SystemTable ()->ConsoleInHandle;
  // Much longer than any supported tag, so a match by prefix or into a short buffer would show up.
  const std::string             Long (200, 'e');
  // One pointer type holds both protocol versions, so a single loop drives them. Version 2 takes
  // exactly one tag: "eng" and even "en;" are refused. Version 1 compares three letters, so
  // "engfra" matches as "eng" while "en" doesn't.
  struct {
    EFI_COMPONENT_NAME2_PROTOCOL *Protocol;
    const char                   *Language;
    EFI_STATUS                    Expected;
  } Cases[] = {
    { Name2, "fr", EFI_UNSUPPORTED },     { Name2, "en-GB", EFI_UNSUPPORTED }, { Name2, "eng", EFI_UNSUPPORTED },
    { Name2, "", EFI_UNSUPPORTED },       { Name2, "en;", EFI_UNSUPPORTED },   { Name2, Long.c_str (), EFI_UNSUPPORTED },
    { Name1, "en", EFI_UNSUPPORTED },     { Name1, "fra", EFI_UNSUPPORTED },   { Name1, "", EFI_UNSUPPORTED },
    { Name1, "engfra", EFI_SUCCESS },     // version 1 reads one code of a list
    { Name2, nullptr, EFI_INVALID_PARAMETER }, { Name1, nullptr, EFI_INVALID_PARAMETER },
  };
  for (const auto &Case : Cases) {
    const char *Shown = Case.Language != nullptr ? Case.Language : "(null)";
    CHAR16     *Name  = nullptr;
    EXPECT_EQ (Case.Protocol->GetDriverName (Case.Protocol, (CHAR8 *)Case.Language, &Name), Case.Expected) << Shown;
    EXPECT_EQ (Case.Protocol->GetControllerName (Case.Protocol, In, nullptr, (CHAR8 *)Case.Language, &Name),
               Case.Expected)
      << Shown;
  }
  // The language is valid here, so the refusal can come only from the missing place for the
  // result.
  EXPECT_EQ (Name2->GetDriverName (Name2, (CHAR8 *)"en", nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Name2->GetControllerName (Name2, In, nullptr, (CHAR8 *)"en", nullptr), EFI_INVALID_PARAMETER);
  CHAR16 *Name = nullptr;
  EXPECT_EQ (Name2->GetControllerName (Name2, nullptr, nullptr, (CHAR8 *)"en", &Name), EFI_INVALID_PARAMETER);
  // The address of a local variable is neither null nor a handle. It must give
  // EFI_INVALID_PARAMETER, unlike a real handle the driver doesn't manage, which gives
  // EFI_UNSUPPORTED.
  EXPECT_EQ (Name2->GetControllerName (Name2, (EFI_HANDLE)&Name, nullptr, (CHAR8 *)"en", &Name),
             EFI_INVALID_PARAMETER);   // no handle at all
  EXPECT_EQ (Name2->GetControllerName (Name2, In, (EFI_HANDLE)&Name, (CHAR8 *)"en", &Name), EFI_INVALID_PARAMETER);
}

TEST_F (PlatformDriversTest, ControllerAndChildNames)
{
  EFI_SYSTEM_TABLE       *Table    = SystemTable ();
  std::vector<EFI_HANDLE> Children = Partitions ();
  // The table below indexes both children while it is being built, so the count has to be certain
  // first.
  ASSERT_EQ (Children.size (), 2u);
  EFI_HANDLE Collation = CollationHandle ();
  struct {
    const PLATFORM_DRIVER &Id;
    EFI_HANDLE       Controller;
    EFI_HANDLE       Child;
    std::u16string   Expected;
  } Cases[] = {
    { gConsoleDriver, Table->ConsoleInHandle, nullptr, u"Console input" },
    { gConsoleDriver, Table->ConsoleOutHandle, nullptr, u"Console output" },
    { gConsoleDriver, Table->StandardErrorHandle, nullptr, u"Standard error" },
    { gFileSystemDriver, Volume, nullptr, u"Host directory " + std::u16string (Scratch.begin (), Scratch.end ()) },
    { gDiskImageDriver, Disk, nullptr, u"Disk image " + std::u16string (DiskPath.begin (), DiskPath.end ()) },
    { gPartitionDriver, Disk, nullptr, u"Partitions of " + std::u16string (DiskPath.begin (), DiskPath.end ()) },
    { gPartitionDriver, Disk, Children[0], u"MBR partition 1" },
    { gPartitionDriver, Disk, Children[1], u"MBR partition 2" },
    { gCollationDriver, Collation, nullptr, u"Unicode collation (English)" },
    // Not its controller, not its child, or a device driver asked for a child.
    { gConsoleDriver, Disk, nullptr, u"status 3" },
    { gPartitionDriver, Volume, nullptr, u"status 3" },
    { gPartitionDriver, Disk, Volume, u"status 3" },
    { gPartitionDriver, Children[0], nullptr, u"status 3" },
    { gDiskImageDriver, Disk, Children[0], u"status 3" },
    { gCollationDriver, Table->ConsoleInHandle, nullptr, u"status 3" },
  };
  // Each case goes through ControllerName, so a refusal arrives as text and is compared in the
  // same way as a name.
  for (const auto &Case : Cases) {
    EXPECT_EQ (Narrow (ControllerName (Case.Id, Case.Controller, Case.Child)), Narrow (Case.Expected))
      << Narrow (Case.Expected) << " via " << ImageName (PlatformDriverHandle (Case.Id));
  }
  // Version 1 answers the same names in "eng".
  EFI_COMPONENT_NAME_PROTOCOL *Name1 = Names1 (gPartitionDriver);
  CHAR16                      *Name  = nullptr;
  ASSERT_EQ (Name1->GetControllerName (Name1, Disk, Children[1], (CHAR8 *)"eng", &Name), EFI_SUCCESS);
  EXPECT_EQ (Text (Name), u"MBR partition 2");
  // Every service handle is named by its driver.
  for (EFI_HANDLE Service : ServiceHandles ()) {
    // The driver of a service handle isn't known here, so every driver is asked and one name is
    // enough.
    bool Named = false;
    for (const DRIVER_CASE &Case : mDriverCases) {
      // With position 0, rfind looks only at the beginning of the text, so anything that doesn't
      // start with "status" counts as a name.
      Named = Named || ControllerName (*Case.Driver, Service).rfind (u"status", 0) != 0;
    }
    EXPECT_TRUE (Named);
  }
}

TEST_F (PlatformDriversTest, OpenRecordsShowDriversAndChildren)
{
  EFI_HANDLE Partition = PlatformDriverHandle (gPartitionDriver);
  // The partition driver holds the disk's block I/O BY_DRIVER and each partition BY_CHILD_CONTROLLER.
  EXPECT_EQ (OpensBy (Disk, &gEfiBlockIoProtocolGuid, Partition, EFI_OPEN_PROTOCOL_BY_DRIVER),
             std::vector<EFI_HANDLE> ({ Disk }));
  std::vector<EFI_HANDLE> Children = Partitions ();
  ASSERT_EQ (Children.size (), 2u);
  for (EFI_HANDLE Child : Children) {
    // The children must be complete block devices with partition information, not just entries in
    // the parent's open records.
    EXPECT_NE (Protocol<VOID> (Child, &gEfiPartitionInfoProtocolGuid), nullptr);
    EXPECT_NE (Protocol<VOID> (Child, &gEfiBlockIoProtocolGuid), nullptr);
  }
  // The disk image driver holds the disk's device path; the file system driver the volume's;
  // the console driver each console handle's; every service driver its service handle.
  EXPECT_EQ (OpensBy (Disk, &gEfiDevicePathProtocolGuid, PlatformDriverHandle (gDiskImageDriver),
                      EFI_OPEN_PROTOCOL_BY_DRIVER),
             std::vector<EFI_HANDLE> ({ Disk }));
  EXPECT_EQ (OpensBy (Volume, &gEfiDevicePathProtocolGuid, PlatformDriverHandle (gFileSystemDriver),
                      EFI_OPEN_PROTOCOL_BY_DRIVER),
             std::vector<EFI_HANDLE> ({ Volume }));
  EFI_SYSTEM_TABLE *Table = SystemTable ();
  for (EFI_HANDLE Console : { Table->ConsoleInHandle, Table->ConsoleOutHandle, Table->StandardErrorHandle }) {
    EXPECT_EQ (OpensBy (Console, &gEfiDevicePathProtocolGuid, PlatformDriverHandle (gConsoleDriver),
                        EFI_OPEN_PROTOCOL_BY_DRIVER),
               std::vector<EFI_HANDLE> ({ Console }));
  }
  // The protocol in each row is the one its driver holds BY_DRIVER. The service drivers hold the
  // service itself, where the console, disk and volume drivers above hold a device path.
  struct {
    const PLATFORM_DRIVER &Id;
    EFI_GUID        *Guid;
  } Services[] = {
    { gCollationDriver, &gEfiUnicodeCollation2ProtocolGuid },
    { gHiiDriver, &gEfiHiiDatabaseProtocolGuid },
    { gDevicePathDriver, &gEfiDevicePathToTextProtocolGuid },
    { gVariablesDriver, &gVariableLockProtocolGuid },
    { gSmbiosDriver, &gEfiSmbiosProtocolGuid },
    { gAcpiDriver, &gEfiAcpiTableProtocolGuid },
    { gRecordersDriver, &gEfiStatusCodeRuntimeProtocolGuid },
    { gDecompressDriver, &gEfiDecompressProtocolGuid },
  };
  for (const auto &Service : Services) {
    std::vector<EFI_HANDLE> Handles = HandlesWith (Service.Guid);
    // Exactly one handle may offer the service, otherwise the element taken below would be an
    // arbitrary one.
    ASSERT_EQ (Handles.size (), 1u) << ImageName (PlatformDriverHandle (Service.Id));
    // Comparing with a one-element list fails on a missing record as well as on a second one, and
    // on a record that names another controller.
    EXPECT_EQ (OpensBy (Handles[0], Service.Guid, PlatformDriverHandle (Service.Id), EFI_OPEN_PROTOCOL_BY_DRIVER),
               std::vector<EFI_HANDLE> ({ Handles[0] }))
      << ImageName (PlatformDriverHandle (Service.Id));
  }
}

TEST_F (PlatformDriversTest, ConnectingAManagedControllerStartsNothingNew)
{
  // Three snapshots are taken before connecting: handles with a device path, the partition
  // children and the number of opens on the disk. A driver started twice would disturb at least
  // one of them.
  std::vector<EFI_HANDLE> Before = HandlesWith (&gEfiDevicePathProtocolGuid);
  std::vector<EFI_HANDLE> Children = Partitions ();
  auto                    DiskOpens = OpenInfo (Disk, &gEfiBlockIoProtocolGuid).size ();

  // Each driver finds its own controller already started, and others' unsupported.
  EXPECT_EQ (Binding (gPartitionDriver)->Supported (Binding (gPartitionDriver), Disk, nullptr),
             EFI_ALREADY_STARTED);
  // Start has to refuse by itself too, as a caller may skip Supported; otherwise a second set of
  // children would appear.
  EXPECT_EQ (Binding (gPartitionDriver)->Start (Binding (gPartitionDriver), Disk, nullptr),
             EFI_ALREADY_STARTED);
  EXPECT_EQ (Binding (gDiskImageDriver)->Supported (Binding (gDiskImageDriver), Disk, nullptr),
             EFI_ALREADY_STARTED);
  EXPECT_EQ (Binding (gConsoleDriver)->Supported (Binding (gConsoleDriver),
                                                              SystemTable ()->ConsoleOutHandle, nullptr),
             EFI_ALREADY_STARTED);
  EXPECT_EQ (Binding (gConsoleDriver)->Supported (Binding (gConsoleDriver), Disk, nullptr),
             EFI_UNSUPPORTED);
  EXPECT_EQ (Binding (gPartitionDriver)->Supported (Binding (gPartitionDriver), Children[0],
                                                                nullptr),
             EFI_UNSUPPORTED);

  // EFI_NOT_FOUND is what ConnectController answers when no driver was started, so on a fully
  // managed disk it is the expected result and not a failure.
  EXPECT_EQ (BootServices ()->ConnectController (Disk, nullptr, nullptr, TRUE), EFI_NOT_FOUND);
  // ConnectController reads its list of driver images up to a null handle, so the last element
  // must stay.
  EFI_HANDLE Drivers[] = { PlatformDriverHandle (gPartitionDriver), nullptr };
  EXPECT_EQ (BootServices ()->ConnectController (Disk, Drivers, nullptr, FALSE), EFI_NOT_FOUND);
  ConnectAll ();
  // Vector equality covers order as well as content, so a handle removed and made again would be
  // noticed.
  EXPECT_EQ (HandlesWith (&gEfiDevicePathProtocolGuid), Before);
  EXPECT_EQ (Partitions (), Children);
  EXPECT_EQ (OpenInfo (Disk, &gEfiBlockIoProtocolGuid).size (), DiskOpens);
}

TEST_F (PlatformDriversTest, PartitionDriverStopsAndStartsItsChildren)
{
  EFI_HANDLE              Driver   = PlatformDriverHandle (gPartitionDriver);
  // Saved before the disconnects: the checks below need the old handles after the driver has
  // dropped them.
  std::vector<EFI_HANDLE> Children = Partitions ();
  ASSERT_EQ (Children.size (), 2u);

  // One child: it goes, the driver keeps the disk and the other child.
  ASSERT_EQ (BootServices ()->DisconnectController (Disk, nullptr, Children[0]), EFI_SUCCESS);
  EXPECT_FALSE (HandleIsValid (Children[0]));
  EXPECT_EQ (Partitions (), std::vector<EFI_HANDLE> ({ Children[1] }));
  // Stopping a single child must leave the BY_DRIVER record in place, or the driver would lose the
  // disk while it still has a child on it.
  EXPECT_EQ (OpensBy (Disk, &gEfiBlockIoProtocolGuid, Driver, EFI_OPEN_PROTOCOL_BY_DRIVER).size (), 1u);
  // A stale child is no child any more.
  EXPECT_EQ (BootServices ()->DisconnectController (Disk, nullptr, Children[0]), EFI_INVALID_PARAMETER);

  // The whole driver: the last child goes, and the driver lets go of the disk.
  ASSERT_EQ (BootServices ()->DisconnectController (Disk, Driver, nullptr), EFI_SUCCESS);
  EXPECT_FALSE (HandleIsValid (Children[1]));
  EXPECT_TRUE (OpensBy (Disk, &gEfiBlockIoProtocolGuid, Driver, EFI_OPEN_PROTOCOL_BY_DRIVER).empty ());
  EXPECT_NE (Protocol<VOID> (Disk, &gEfiBlockIoProtocolGuid), nullptr);   // the disk itself stays
  EXPECT_EQ (ControllerName (gPartitionDriver, Disk), u"status 3");
  // Supported now answers EFI_SUCCESS instead of EFI_ALREADY_STARTED. Without that change the
  // connect below would find no driver to start.
  EXPECT_EQ (Binding (gPartitionDriver)->Supported (Binding (gPartitionDriver), Disk, nullptr),
             EFI_SUCCESS);

  // Connecting reads the table again: two new children with their partition information.
  ASSERT_EQ (BootServices ()->ConnectController (Disk, nullptr, nullptr, TRUE), EFI_SUCCESS);
  std::vector<EFI_HANDLE> Again = Partitions ();
  ASSERT_EQ (Again.size (), 2u);
  for (EFI_HANDLE Child : Again) {
    // The new children must not reuse the old handles, so that a caller still holding one can't
    // reach a new partition by mistake.
    EXPECT_TRUE (std::find (Children.begin (), Children.end (), Child) == Children.end ());
    auto *BlockIo = Protocol<EFI_BLOCK_IO_PROTOCOL> (Child, &gEfiBlockIoProtocolGuid);
    ASSERT_NE (BlockIo, nullptr);
    // Blocks are counted from the start of the partition: 2048 blocks end at 2047, for the second
    // partition as well, although it starts at block 4096 of the disk.
    EXPECT_EQ (BlockIo->Media->LastBlock, 2047u);
  }
  EXPECT_EQ (Narrow (ControllerName (gPartitionDriver, Disk, Again[1])), "MBR partition 2");
  // A second connect has nothing left to start, which shows that the first one recorded the driver
  // as managing the disk again.
  EXPECT_EQ (BootServices ()->ConnectController (Disk, nullptr, nullptr, TRUE), EFI_NOT_FOUND);
}

TEST_F (PlatformDriversTest, DiskAndFileSystemDriversReallyStop)
{
  // The disk: every driver on it stops, the partitions first; block I/O leaves the handle.
  std::vector<EFI_HANDLE> Children = Partitions ();
  ASSERT_EQ (BootServices ()->DisconnectController (Disk, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ (Protocol<VOID> (Disk, &gEfiBlockIoProtocolGuid), nullptr);
  EXPECT_EQ (Protocol<VOID> (Disk, &gEfiDiskInfoProtocolGuid), nullptr);
  // The disk image driver holds the device path BY_DRIVER without taking it away when it stops.
  // The handle thus stays valid and the driver can be connected to it again.
  EXPECT_NE (Protocol<VOID> (Disk, &gEfiDevicePathProtocolGuid), nullptr);
  for (EFI_HANDLE Child : Children) {
    EXPECT_FALSE (HandleIsValid (Child));
  }
  EXPECT_EQ (ControllerName (gDiskImageDriver, Disk), u"status 3");
  // Connecting brings back the disk, then the partitions on it.
  ASSERT_EQ (BootServices ()->ConnectController (Disk, nullptr, nullptr, TRUE), EFI_SUCCESS);
  EXPECT_NE (Protocol<VOID> (Disk, &gEfiBlockIoProtocolGuid), nullptr);
  EXPECT_NE (Protocol<VOID> (Disk, &gEfiDiskInfoProtocolGuid), nullptr);
  // The partition driver needs the block I/O that the disk driver puts back on this same handle,
  // so one connect call has to start both, the disk driver first.
  EXPECT_EQ (Partitions ().size (), 2u);

  // The volume: the file system goes; a file opened before keeps working.
  auto *FileSystem = Protocol<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL> (Volume, &gEfiSimpleFileSystemProtocolGuid);
  ASSERT_NE (FileSystem, nullptr);
  EFI_FILE_PROTOCOL *Root = nullptr;
  ASSERT_EQ (FileSystem->OpenVolume (FileSystem, &Root), EFI_SUCCESS);
  ASSERT_EQ (BootServices ()->DisconnectController (Volume, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ (Protocol<VOID> (Volume, &gEfiSimpleFileSystemProtocolGuid), nullptr);
  // The scratch directory was the only volume, so with it stopped no handle in the machine offers
  // a file system.
  EXPECT_TRUE (HandlesWith (&gEfiSimpleFileSystemProtocolGuid).empty ());
  EFI_FILE_PROTOCOL *File = nullptr;
  // The directory was opened before the disconnect and the file is opened after it, so an open
  // root must outlive the protocol. The file on the host is hello.txt, so the lookup also has to
  // ignore case.
  ASSERT_EQ (Root->Open (Root, &File, (CHAR16 *)u"HELLO.TXT", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  char  Bytes[8] = {};
  // Size is 8 going in, the room available, and 5 coming out, the bytes read; the string below is
  // built from the second value.
  UINTN Size     = sizeof (Bytes);
  EXPECT_EQ (File->Read (File, &Size, Bytes), EFI_SUCCESS);
  EXPECT_EQ (std::string (Bytes, Size), "hello");
  File->Close (File);
  Root->Close (Root);
  ASSERT_EQ (BootServices ()->ConnectController (Volume, nullptr, nullptr, TRUE), EFI_SUCCESS);
  // The restarted driver must install the same interface as before, so a pointer obtained before
  // the stop is current again.
  EXPECT_EQ (Protocol<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL> (Volume, &gEfiSimpleFileSystemProtocolGuid), FileSystem);
}

TEST_F (PlatformDriversTest, ConsoleRefusesToStopAndServicesStay)
{
  // The console cannot stop: the system table points at it.
  EFI_SYSTEM_TABLE *Table = SystemTable ();
  for (EFI_HANDLE Console : { Table->ConsoleInHandle, Table->ConsoleOutHandle, Table->StandardErrorHandle }) {
    EXPECT_EQ (BootServices ()->DisconnectController (Console, nullptr, nullptr), EFI_UNSUPPORTED);
    // A refused stop must leave the driver's record in place: the driver still manages the handle.
    EXPECT_EQ (OpensBy (Console, &gEfiDevicePathProtocolGuid, PlatformDriverHandle (gConsoleDriver),
                        EFI_OPEN_PROTOCOL_BY_DRIVER)
                 .size (),
               1u);
  }
  // Output through the system table still has to work after three refused disconnects.
  EXPECT_EQ (Table->ConOut->OutputString (Table->ConOut, (CHAR16 *)u"still here"), EFI_SUCCESS);

  // A service driver lets go of its handle, the service stays; connecting takes it again.
  EFI_HANDLE Collation = CollationHandle ();
  EFI_HANDLE Driver    = PlatformDriverHandle (gCollationDriver);
  ASSERT_EQ (BootServices ()->DisconnectController (Collation, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_TRUE (OpensBy (Collation, &gEfiUnicodeCollation2ProtocolGuid, Driver, EFI_OPEN_PROTOCOL_BY_DRIVER).empty ());
  // Both the presence and the address matter: callers may have kept the pointer, so releasing the
  // handle must not replace the interface.
  EXPECT_EQ (Protocol<VOID> (Collation, &gEfiUnicodeCollation2ProtocolGuid), (VOID *)CollationProtocol2 ());
  EXPECT_EQ (ControllerName (gCollationDriver, Collation), u"status 3");
  ASSERT_EQ (BootServices ()->ConnectController (Collation, nullptr, nullptr, FALSE), EFI_SUCCESS);
  EXPECT_EQ (Narrow (ControllerName (gCollationDriver, Collation)), "Unicode collation (English)");

  // Released, a service gives way to an exclusive open; held again, it is taken back by a connect.
  ASSERT_EQ (BootServices ()->DisconnectController (HiiHandle (), nullptr, nullptr), EFI_SUCCESS);
  VOID *Interface = nullptr;
  ASSERT_EQ (BootServices ()->OpenProtocol (HiiHandle (), &gEfiHiiDatabaseProtocolGuid, &Interface, FirmwareImage (),
                                            nullptr, EFI_OPEN_PROTOCOL_EXCLUSIVE),
             EFI_SUCCESS);
  // While the exclusive open lasts, the driver can't open the protocol BY_DRIVER, so the connect
  // starts nothing.
  EXPECT_EQ (BootServices ()->ConnectController (HiiHandle (), nullptr, nullptr, FALSE), EFI_NOT_FOUND);
  // The agent and controller must be the same pair as in the open above, or the exclusive record
  // wouldn't be found and the next connect would fail as well.
  ASSERT_EQ (BootServices ()->CloseProtocol (HiiHandle (), &gEfiHiiDatabaseProtocolGuid, FirmwareImage (), nullptr),
             EFI_SUCCESS);
  EXPECT_EQ (BootServices ()->ConnectController (HiiHandle (), nullptr, nullptr, FALSE), EFI_SUCCESS);
}

TEST_F (PlatformDriversTest, DriverImagesCannotBeStartedOrUnloaded)
{
  // Driver images exist so that they can be listed and used as agents. Starting, unloading or
  // exiting one must fail and leave the handle in place, because the records of its controllers
  // depend on it.
  for (const DRIVER_CASE &Case : mDriverCases) {
    EFI_HANDLE Handle = PlatformDriverHandle (*Case.Driver);
    EXPECT_EQ (BootServices ()->StartImage (Handle, nullptr, nullptr), EFI_INVALID_PARAMETER) << Case.ImageName;
    EXPECT_EQ (BootServices ()->UnloadImage (Handle), EFI_UNSUPPORTED) << Case.ImageName;
    EXPECT_EQ (BootServices ()->Exit (Handle, EFI_SUCCESS, 0, nullptr), EFI_INVALID_PARAMETER) << Case.ImageName;
    EXPECT_TRUE (HandleIsValid (Handle)) << Case.ImageName;
  }
  // Installing again on the same machine makes no second set of drivers.
  size_t Count = HandlesWith (&gEfiDriverBindingProtocolGuid).size ();
  PlatformDriversInstall ();
  EXPECT_EQ (HandlesWith (&gEfiDriverBindingProtocolGuid).size (), Count);
  // A call on a binding that is none of ours is a misuse (fatal with --strict).
  SetExitThrows (true);
  // The copy has the right functions but lies at another address. A driver is recognised by the
  // address of its protocol, so this binding belongs to none.
  EFI_DRIVER_BINDING_PROTOCOL Forged = *Binding (gConsoleDriver);
  // In strict mode the misuse ends the machine. With SetExitThrows on, that end arrives as an
  // exception and the test process survives.
  EXPECT_THROW (Forged.Supported (&Forged, Disk, nullptr), MachineExitException);
  SetExitThrows (false);
}

// A machine brought up again in the same process gets drivers of its own.
TEST_F (PlatformDriversTest, ANewMachineGetsNewDriverHandles)
{
  // Ends the machine SetUp made; TearDown will later end the one brought up here.
  ConsoleFinish ();
  CoreTeardown ();
  Options Opts;
  Opts.Strict = true;
  Opts.Device<StorageOptions> ().Disks = { DiskPath };
  CoreInitialize (Opts);
  // PlatformDriversInstall isn't called this time: installing storage and asking for a driver must
  // be enough to create the records anew for every registered driver, not just for the storage
  // ones.
  StorageInstall ();
  EFI_HANDLE NewDisk = StorageDisks ()[0]->Handle;
  EXPECT_EQ (HandlesWith (&gEfiDriverBindingProtocolGuid).size (), std::size (mDriverCases));
  // The new partition driver must have two children on the new disk. Records kept from the first
  // machine would name handles that no longer exist.
  EXPECT_EQ (OpensBy (NewDisk, &gEfiBlockIoProtocolGuid, PlatformDriverHandle (gPartitionDriver),
                      EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER)
               .size (),
             2u);
  EXPECT_EQ (ImageName (PlatformDriverHandle (gConsoleDriver)), "ConsoleDriver");
  // No console was installed on this machine, so its driver has an image but no controllers, and
  // must not answer with a name remembered from the first machine.
  EXPECT_EQ (ControllerName (gConsoleDriver, NewDisk), u"status 3");
}

}  // namespace
}  // namespace hostfw
