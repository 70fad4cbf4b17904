// drvcfg on a hosted machine with files: two test drivers with driver configuration (version 2
// and version 1), each managing controllers of its own through a real driver binding (the first
// controller of each gets a child), a handle with HII configuration access whose package list
// carries its device path, and a handle with neither protocol.
#include <shell/testmachine/ShellMachine.h>

#include "core/Core.h"
#include "devices/hii/Hii.h"

#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/DriverConfiguration.h>
#include <Protocol/HiiConfigAccess.h>
#include <Protocol/HiiDatabase.h>
#include <Protocol/UnicodeCollation.h>
#include <hii/HiiLib.h>
#include <shell/cmdlib/ShellCommandLib.h>
#include <shell/commands/groups/ShellCommandGroups.h>
#include <shell/commands/handleparsing/HandleParsingLib.h>
#include <shell/commands/standard/driver1/Driver1Commands.h>
#include <support/DevicePathLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <random>

namespace {

using Bytes = std::vector<UINT8>;
using shelltest::Narrow;

// The last two bytes are placeholders: VendorPath overwrites them with a tag and an id, and
// PathTags compares just the 14 bytes before them.
constexpr EFI_GUID kPathGuid = { 0x6D7C1E52, 0x0A3B, 0x4C8D, { 0x91, 0x2E, 0x5F, 0x40, 0x33, 0x21, 0x00, 0x00 } };
constexpr EFI_GUID kListGuid = { 0x2A9B61F0, 0x7C44, 0x4E1A, { 0xB5, 0x0D, 0x8E, 0x6F, 0x12, 0x34, 0x56, 0x78 } };
constexpr UINT8    kChildTag = 0xC0;   // Data4[6] of a child's path
constexpr UINT8    kHiiTag   = 0xA0;   // Data4[6] of the HII device's path

// Appends Value low byte first, the order HII headers use: 0x0100001C goes out as 1C 00 00 01.
void
Put32 (Bytes &Out, UINT32 Value)
{
  for (int Shift = 0; Shift < 32; Shift += 8) {
    Out.push_back ((UINT8)(Value >> Shift));
  }
}

// A hardware vendor path of kPathGuid with Data4[6] = Tag and Data4[7] = Id, and the end node.
Bytes
VendorPath (UINT8 Tag, UINT8 Id)
{
  EFI_GUID Guid = kPathGuid;
  Guid.Data4[6] = Tag;
  Guid.Data4[7] = Id;
  // The node is 20 bytes, a 4-byte header and the 16-byte GUID. With the 4-byte end node the whole
  // path takes 24 bytes, a size the fixture and the malformed-file test build on.
  Bytes Path    = { HARDWARE_DEVICE_PATH, HW_VENDOR_DP, sizeof (VENDOR_DEVICE_PATH), 0 };
  const UINT8 *Raw = reinterpret_cast<const UINT8 *> (&Guid);
  Path.insert (Path.end (), Raw, Raw + sizeof (Guid));
  Path.insert (Path.end (), { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0 });
  return Path;
}

// Prefixes Body with a package header: the low 24 bits hold the length including the 4 header
// bytes, the high 8 bits the type. For a GUID package holding "original" the body is 16 + 8 = 24
// bytes, so the length is 28.
Bytes
Package (UINT8 Type, const Bytes &Body)
{
  Bytes Out;
  Put32 (Out, (UINT32)(Body.size () + 4) | ((UINT32)Type << 24));
  Out.insert (Out.end (), Body.begin (), Body.end ());
  return Out;
}

// A GUID package of kListGuid holding Text.
Bytes
GuidPackage (const std::string &Text)
{
  Bytes Body (reinterpret_cast<const UINT8 *> (&kListGuid), reinterpret_cast<const UINT8 *> (&kListGuid) + 16);
  Body.insert (Body.end (), Text.begin (), Text.end ());
  return Package (EFI_HII_PACKAGE_TYPE_GUID, Body);
}

// Joins the packages behind a 20-byte list header and closes them with an end package. The total
// length is known only at the end, so a zero is written at offset 16 and replaced afterwards. One
// GUID package holding "original" gives 20 + 28 + 4 = 52 bytes.
Bytes
PackageList (const std::vector<Bytes> &Packages)
{
  Bytes Out (reinterpret_cast<const UINT8 *> (&kListGuid), reinterpret_cast<const UINT8 *> (&kListGuid) + 16);
  Put32 (Out, 0);
  for (const Bytes &Each : Packages) {
    Out.insert (Out.end (), Each.begin (), Each.end ());
  }
  Put32 (Out, 4 | ((UINT32)EFI_HII_PACKAGE_END << 24));
  const UINT32 Size = (UINT32)Out.size ();
  std::memcpy (Out.data () + 16, &Size, 4);
  return Out;
}

// Keeps zero bytes, as the string is built from a range and not from a C string, so binary files
// can be written and compared as text.
std::string
AsText (const Bytes &Data)
{
  return std::string (Data.begin (), Data.end ());
}

// ---- Test drivers ------------------------------------------------------------------------------

struct CALL {
  char        Kind;   // 'S' SetOptions, 'V' OptionsValid, 'F' ForceDefaults
  EFI_HANDLE  Controller;
  EFI_HANDLE  Child;
  std::string Language;
  UINT32      DefaultType;
};

// One fake driver: the protocols it publishes, the answers a test wants from it and a record of
// what reached it. The firmware holds the addresses of Binding, Config and ChildPath's bytes, so
// the object must stay in place and ChildPath must not be resized while they are installed.
struct TEST_DRIVER {
  EFI_DRIVER_BINDING_PROTOCOL        Binding = {};
  EFI_DRIVER_CONFIGURATION2_PROTOCOL Config  = {};
  EFI_HANDLE                         Handle  = nullptr;
  UINT8                              Id      = 0;     // Data4[7] >> 4 of the controllers it takes
  UINT32                             Action  = EfiDriverConfigurationActionNone;
  EFI_STATUS                         Result  = EFI_SUCCESS;   // of SetOptions and ForceDefaults
  EFI_HANDLE                         Invalid = nullptr;       // OptionsValid fails for it
  Bytes                              ChildPath;
  std::vector<CALL>                  Calls;
  std::vector<std::string>           Binds;   // "start", "stop", "stop child" as they came
};

// Drivers by Id - 1, filled by InstallDriver; the protocol callbacks find their driver here.
TEST_DRIVER *mDrivers[2] = {};

// Maps the This pointer of a callback back to its driver by comparing addresses with both embedded
// protocols, so one set of callbacks serves both drivers. Null when no registered driver owns the
// interface.
TEST_DRIVER *
DriverOf (const void *Interface)
{
  for (TEST_DRIVER *Driver : mDrivers) {
    if (Driver != nullptr && (Interface == &Driver->Binding || Interface == &Driver->Config)) {
      return Driver;
    }
  }
  return nullptr;
}

// The vendor GUID's last two bytes of Controller's path; false when it is not one of ours.
bool
PathTags (EFI_HANDLE Controller, UINT8 *Tag, UINT8 *Id)
{
  VOID *Interface = nullptr;
  if (EFI_ERROR (gBS->HandleProtocol (Controller, &gEfiDevicePathProtocolGuid, &Interface))) {
    return false;
  }
  // The node's 4-byte header comes first, then the GUID: bytes 4 to 17 must match kPathGuid, byte
  // 18 is the tag and byte 19 the id.
  const UINT8 *Path = static_cast<const UINT8 *> (Interface);
  if (Path[0] != HARDWARE_DEVICE_PATH || Path[1] != HW_VENDOR_DP || std::memcmp (Path + 4, &kPathGuid, 14) != 0) {
    return false;
  }
  *Tag = Path[4 + 14];
  *Id  = Path[4 + 15];
  return true;
}

// Accepts controllers with tag 0 whose id has the driver's number in its high four bits: 0x11 >> 4
// is 1, so V2 takes it, and 0x20 >> 4 is 2, so V1 does. The tag check turns away the child paths,
// the HII devices and the plain handle, which are vendor paths of the same GUID.
EFI_STATUS EFIAPI
BindingSupported (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *)
{
  UINT8 Tag = 0;
  UINT8 Id  = 0;
  return PathTags (Controller, &Tag, &Id) && Tag == 0 && (Id >> 4) == DriverOf (This)->Id ? EFI_SUCCESS
                                                                                         : EFI_UNSUPPORTED;
}

// Takes the controller by opening its device path BY_DRIVER, which is what makes the firmware
// count the driver as managing it. If that open fails, nothing is recorded and no child is made.
EFI_STATUS EFIAPI
BindingStart (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *)
{
  TEST_DRIVER *Driver    = DriverOf (This);
  VOID        *Interface = nullptr;
  EFI_STATUS   Status    = gBS->OpenProtocol (Controller, &gEfiDevicePathProtocolGuid, &Interface, Driver->Handle,
                                              Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Driver->Binds.push_back ("start");
  UINT8 Tag = 0;
  UINT8 Id  = 0;
  PathTags (Controller, &Tag, &Id);
  // Only ids ending in 0 get a child: 0x10 and 0x20 do, 0x11 does not, so the tests have
  // controllers of both sorts.
  if ((Id & 0xF) == 0) {
    EFI_HANDLE Child = nullptr;
    Status = gBS->InstallProtocolInterface (&Child, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                            Driver->ChildPath.data ());
    if (!EFI_ERROR (Status)) {
      // This second open links the child to the controller in the handle database; Children and
      // the firmware's disconnect find the child through such a link.
      Status = gBS->OpenProtocol (Controller, &gEfiDevicePathProtocolGuid, &Interface, Driver->Handle, Child,
                                  EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    }
  }
  return Status;
}

// The firmware stops a bus driver in two steps: first with the child handles, then with a count of
// 0 for the controller itself. Each step adds its own entry to Binds, so a test can check the
// order.
EFI_STATUS EFIAPI
BindingStop (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN Count, EFI_HANDLE *Children)
{
  TEST_DRIVER *Driver = DriverOf (This);
  for (UINTN Index = 0; Index < Count; Index++) {
    // The link to the parent is closed before the child's path is uninstalled. That path is the
    // one protocol Start put on the child, so removing it also ends the handle.
    gBS->CloseProtocol (Controller, &gEfiDevicePathProtocolGuid, Driver->Handle, Children[Index]);
    gBS->UninstallProtocolInterface (Children[Index], &gEfiDevicePathProtocolGuid, Driver->ChildPath.data ());
    Driver->Binds.push_back ("stop child");
  }
  if (Count == 0) {
    gBS->CloseProtocol (Controller, &gEfiDevicePathProtocolGuid, Driver->Handle, Controller);
    Driver->Binds.push_back ("stop");
  }
  return EFI_SUCCESS;
}

// Shows no user interface; it records the call and answers with the action and result the test has
// set. A null language is stored as "(null)" so that it can't be taken for an empty one.
EFI_STATUS EFIAPI
ConfigSetOptions (EFI_DRIVER_CONFIGURATION2_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child, CHAR8 *Language,
                  EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *Action)
{
  TEST_DRIVER *Driver = DriverOf (This);
  Driver->Calls.push_back ({ 'S', Controller, Child, Language != nullptr ? Language : "(null)", 0 });
  *Action = Driver->Action;
  return Driver->Result;
}

EFI_STATUS EFIAPI
ConfigOptionsValid (EFI_DRIVER_CONFIGURATION2_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child)
{
  TEST_DRIVER *Driver = DriverOf (This);
  Driver->Calls.push_back ({ 'V', Controller, Child, "", 0 });
  // Fails for the one controller named in Invalid; while that is null, every real controller
  // passes. Result plays no part here.
  return Controller == Driver->Invalid ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

// Answers with the same Action and Result as ConfigSetOptions, but records the default type in
// place of a language.
EFI_STATUS EFIAPI
ConfigForceDefaults (EFI_DRIVER_CONFIGURATION2_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child, UINT32 Type,
                     EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *Action)
{
  TEST_DRIVER *Driver = DriverOf (This);
  Driver->Calls.push_back ({ 'F', Controller, Child, "", Type });
  *Action = Driver->Action;
  return Driver->Result;
}

// Boots a machine with two fake drivers, three controllers, an HII device and a plain handle, and
// offers helpers to run drvcfg and look at the outcome. The protocols are installed by address, so
// the fixture's members hold the memory the firmware reads during a test.
class DrvCfgTest : public shelltest::ShellMachine {
protected:
  void SetUp () override
  {
    shelltest::SHELL_MACHINE Machine;
    Machine.FileSystems   = { FirstVolume.Path };
    Machine.Keys          = std::string (16, '\r');   // Enter for every prompt
    Machine.NoReboot      = true;
    Machine.HandleParsing = true;
    Machine.Groups        = { ShellGroupDriver1 };
    Boot (Machine);
    ASSERT_EQ (gBS->LocateProtocol (&gEfiHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<VOID **> (&Db)),
               EFI_SUCCESS);

    // Version 2 takes controllers 0x10 and 0x11, version 1 controller 0x20.
    InstallDriver (V2, 1, &gEfiDriverConfiguration2ProtocolGuid, "en-US;fr-FR");
    // Version 1 lists its languages as three-letter codes without separators, version 2 as tags
    // split by semicolons; the language tests depend on this difference.
    InstallDriver (V1, 2, &gEfiDriverConfigurationProtocolGuid, "engfra");
    const UINT8 Ids[] = { 0x10, 0x11, 0x20 };
    for (size_t Index = 0; Index < 3; Index++) {
      Paths[Index] = VendorPath (0, Ids[Index]);
      ASSERT_EQ (gBS->InstallProtocolInterface (&Controllers[Index], &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                                Paths[Index].data ()),
                 EFI_SUCCESS);
      // A null-terminated list naming one driver. It is connected explicitly, so the controller is
      // already managed when the test body starts.
      EFI_HANDLE Drivers[] = { Index < 2 ? V2.Handle : V1.Handle, nullptr };
      ASSERT_EQ (gBS->ConnectController (Controllers[Index], Drivers, nullptr, FALSE), EFI_SUCCESS);
    }
    // The starts made during setup are dropped, so that Binds later shows just what the command
    // under test caused.
    V2.Binds.clear ();
    V1.Binds.clear ();

    // The HII device: configuration access and a package list registered for it, which gets
    // its device path.
    HiiPath = VendorPath (kHiiTag, 0);
    ASSERT_EQ (gBS->InstallMultipleProtocolInterfaces (&HiiDevice, &gEfiDevicePathProtocolGuid, HiiPath.data (),
                                                       &gEfiHiiConfigAccessProtocolGuid, &Access, nullptr),
               EFI_SUCCESS);
    // This list is passed without a device path; the database adds one from HiiDevice, which is
    // why the path has to be installed on the handle first.
    Bytes List = PackageList ({ GuidPackage ("original") });
    ASSERT_EQ (Db->NewPackageList (Db, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *> (List.data ()), HiiDevice,
                                   &HiiList),
               EFI_SUCCESS);
    Original = Export (HiiList);
    // The added package is a 4-byte header and the 24-byte path: 52 + 4 + 24 = 80 bytes in the
    // export.
    ASSERT_EQ (Original.size (), List.size () + 4 + HiiPath.size ());

    // Tag 0x55 keeps both drivers from supporting this handle, and no configuration protocol is
    // installed on it.
    PlainPath = VendorPath (0x55, 0);
    ASSERT_EQ (gBS->InstallProtocolInterface (&Plain, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                              PlainPath.data ()),
               EFI_SUCCESS);
  }

  void TearDown () override
  {
    // The slots point at members of this fixture, which is destroyed after the test, so they must
    // not be left for the next one.
    mDrivers[0] = mDrivers[1] = nullptr;
    ShellMachine::TearDown ();
  }

  // Fills in and publishes one driver. Guid decides whether Config appears as version 1 or version
  // 2; the structure and callbacks are the same for both. Id must be 1 or 2, since it also selects
  // the slot in mDrivers.
  void InstallDriver (TEST_DRIVER &Driver, UINT8 Id, EFI_GUID *Guid, const char *Languages)
  {
    Driver.Id                    = Id;
    Driver.ChildPath             = VendorPath (kChildTag, Id);
    Driver.Binding.Supported     = BindingSupported;
    Driver.Binding.Start         = BindingStart;
    Driver.Binding.Stop          = BindingStop;
    Driver.Binding.Version       = 0x10;
    Driver.Config.SetOptions     = ConfigSetOptions;
    Driver.Config.OptionsValid   = ConfigOptionsValid;
    Driver.Config.ForceDefaults  = ConfigForceDefaults;
    Driver.Config.SupportedLanguages = const_cast<CHAR8 *> (Languages);
    ASSERT_EQ (gBS->InstallMultipleProtocolInterfaces (&Driver.Handle, &gEfiDriverBindingProtocolGuid, &Driver.Binding,
                                                       Guid, &Driver.Config, nullptr),
               EFI_SUCCESS);
    // The handle is null until the installation above creates it, so the binding can name it only
    // now. This and the mDrivers entry have to be in place before a controller is connected.
    Driver.Binding.DriverBindingHandle = Driver.Handle;
    Driver.Binding.ImageHandle         = Driver.Handle;
    mDrivers[Id - 1]                   = &Driver;
  }

  // Runs drvcfg with Line split at blanks; Text receives what it printed, without '\r'.
  SHELL_STATUS Run (const std::string &Line)
  {
    SHELL_STATUS Result = ShellMachine::Run (ShellCommandRunDrvCfg, Line);
    Text                = WithoutCarriageReturns (Out);
    return Result;
  }

  // Returns the database's bytes for one package list, or for all lists when Handle is null. The
  // first call passes no buffer and learns the size from EFI_BUFFER_TOO_SMALL; any other answer
  // gives an empty result.
  Bytes Export (EFI_HII_HANDLE Handle)
  {
    UINTN Size = 0;
    if (Db->ExportPackageLists (Db, Handle, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) {
      return {};
    }
    Bytes Out (Size);
    EXPECT_EQ (Db->ExportPackageLists (Db, Handle, &Size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *> (Out.data ())),
               EFI_SUCCESS);
    return Out;
  }

  // Replaces the HII device's GUID package.
  void ChangeHiiList (const std::string &Content)
  {
    Bytes List = PackageList ({ GuidPackage (Content) });
    ASSERT_EQ (Db->UpdatePackageList (Db, HiiList, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *> (List.data ())),
               EFI_SUCCESS);
    // Makes sure the content really differs, as otherwise a later check that an import restored
    // Original would pass without any import.
    ASSERT_NE (Export (HiiList), Original);
  }

  void WriteFile (const std::string &Name, const Bytes &Content)
  {
    shelltest::WriteHostFile (FirstVolume / Name, AsText (Content));
  }

  // Handles as the messages show them ("%02x") and as typed ("%x").
  static std::string Shown (EFI_HANDLE Handle)
  {
    char Out[16];
    snprintf (Out, sizeof (Out), "%02X", (unsigned)HandleParsingHandleToIndex (Handle));
    return Out;
  }
  static std::string Typed (EFI_HANDLE Handle)
  {
    char Out[16];
    snprintf (Out, sizeof (Out), "%x", (unsigned)HandleParsingHandleToIndex (Handle));
    return Out;
  }

  // The children that Driver created below Controller.
  static std::vector<EFI_HANDLE> Children (const TEST_DRIVER &Driver, EFI_HANDLE Controller)
  {
    // Asks the handle database, not the driver's own records, so it reflects links made with
    // BY_CHILD_CONTROLLER opens.
    UINTN       Count   = 0;
    EFI_HANDLE *Handles = nullptr;
    HandleParsingFindByRelationship (Driver.Handle, Controller, HandleRelationDevice | HandleRelationChild, &Count,
                                     &Handles);
    std::vector<EFI_HANDLE> Out (Handles, Handles + Count);
    FreePool (Handles);
    return Out;
  }
  // True while the handle database has Controller among those Driver manages; used to see whether
  // a stop or restart took effect beyond the printed text.
  static bool Manages (const TEST_DRIVER &Driver, EFI_HANDLE Controller)
  {
    UINTN       Count   = 0;
    EFI_HANDLE *Handles = nullptr;
    HandleParsingFindByRelationship (Driver.Handle, nullptr, HandleRelationDevice | HandleRelationController, &Count,
                                     &Handles);
    const bool Found = std::find (Handles, Handles + Count, Controller) != Handles + Count;
    FreePool (Handles);
    return Found;
  }

  // The expected text for one target, without a line end because some commands append a result to
  // it. The child part is left out when Child is null, and the language list is the driver's whole
  // string, such as "en-US;fr-FR".
  std::string Line (const TEST_DRIVER &Driver, EFI_HANDLE Controller, EFI_HANDLE Child = nullptr) const
  {
    std::string Out = "Driver[" + Shown (Driver.Handle) + "]  Ctrl[" + Shown (Controller) + "]  ";
    if (Child != nullptr) {
      Out += "Child[" + Shown (Child) + "]  ";
    }
    return Out + "Lang[" + (const char *)Driver.Config.SupportedLanguages + "]    Driver Configuration";
  }

  EFI_HII_DATABASE_PROTOCOL     *Db = nullptr;
  TEST_DRIVER                    V2;
  TEST_DRIVER                    V1;
  // Backing bytes of the controllers' installed device paths, in the order of Controllers; they
  // must not be resized or freed while installed.
  Bytes                          Paths[3];
  // Indexes 0 and 1 belong to V2 and index 2 to V1; 0 and 2 have a child, 1 has none.
  EFI_HANDLE                     Controllers[3] = {};
  Bytes                          HiiPath;
  EFI_HANDLE                     HiiDevice = nullptr;
  EFI_HII_CONFIG_ACCESS_PROTOCOL Access    = {};
  EFI_HII_HANDLE                 HiiList   = nullptr;
  Bytes                          Original;   // the HII device's export as registered
  Bytes                          PlainPath;
  EFI_HANDLE                     Plain = nullptr;   // neither configuration protocol
  std::string                    Text;
};

TEST_F (DrvCfgTest, ListsConfigAccessHandlesAndConfigurableControllers)
{
  // V1's line is expected ahead of V2's, although V2 was installed first.
  const std::string Drivers = Line (V1, Controllers[2]) + "\n" + Line (V2, Controllers[0]) + "\n" +
                              Line (V2, Controllers[1]) + "\n";
  ASSERT_EQ (Run ("drvcfg"), SHELL_SUCCESS);
  EXPECT_EQ (Text, "Handle[" + Shown (HiiDevice) + "]                        HII Config Access\n" + Drivers);
  ASSERT_EQ (Run ("drvcfg " + Typed (HiiDevice)), SHELL_SUCCESS);
  EXPECT_EQ (Text, "Handle[" + Shown (HiiDevice) + "]                        HII Config Access\n");
  // A handle argument that is no number lists the drivers only.
  ASSERT_EQ (Run ("drvcfg xyz"), SHELL_SUCCESS);
  EXPECT_EQ (Text, Drivers);
  // -c lists the children, and -s with it still only lists.
  const std::vector<EFI_HANDLE> Kids = Children (V2, Controllers[0]);
  // Controllers[1] has no child, so the listings below consist of a single line for the whole
  // driver.
  ASSERT_EQ (Kids.size (), 1u);
  for (const char *Options : { "-c", "-c -s" }) {
    ASSERT_EQ (Run (std::string ("drvcfg ") + Options + " " + Typed (V2.Handle)), SHELL_SUCCESS) << Options;
    EXPECT_EQ (Text, Line (V2, Controllers[0], Kids[0]) + "\n") << Options;
  }
  // Listing must not reach into the drivers: neither was asked to set, validate or force anything.
  EXPECT_TRUE (V2.Calls.empty ());
  EXPECT_TRUE (V1.Calls.empty ());
}

TEST_F (DrvCfgTest, ForceDefaultsAndValidateOptions)
{
  // The type is given in hexadecimal here and echoed as eight digits. With no controller named,
  // both of V2's controllers are handled, one call each, with no child.
  ASSERT_EQ (Run ("drvcfg -f 0x4000 " + Typed (V2.Handle)), SHELL_SUCCESS);
  const std::string Forced = " - Defaults forced.  Action Required is None\n";
  EXPECT_EQ (Text, "Force Default Configuration to DefaultType 00004000\n" + Line (V2, Controllers[0]) + Forced +
                     Line (V2, Controllers[1]) + Forced);
  ASSERT_EQ (V2.Calls.size (), 2u);
  for (const CALL &Call : V2.Calls) {
    EXPECT_EQ (Call.Kind, 'F');
    EXPECT_EQ (Call.DefaultType, 0x4000u);
    EXPECT_EQ (Call.Child, nullptr);
  }
  // Decimal; one controller; a child named.
  V2.Calls.clear ();
  const std::vector<EFI_HANDLE> Kids = Children (V2, Controllers[0]);
  // The handles after the type are driver, controller and child, in that order.
  ASSERT_EQ (Run ("drvcfg -f 2 " + Typed (V2.Handle) + " " + Typed (Controllers[0]) + " " + Typed (Kids[0])),
             SHELL_SUCCESS);
  ASSERT_EQ (V2.Calls.size (), 1u);
  EXPECT_EQ (V2.Calls[0].DefaultType, 2u);
  EXPECT_EQ (V2.Calls[0].Controller, Controllers[0]);
  EXPECT_EQ (V2.Calls[0].Child, Kids[0]);
  EXPECT_EQ (Text, "Force Default Configuration to DefaultType 00000002\n" + Line (V2, Controllers[0], Kids[0]) + Forced);

  // The driver's own failure must show in both the printed status and the command's result.
  V2.Result = EFI_DEVICE_ERROR;
  EXPECT_EQ (Run ("drvcfg -f 1 " + Typed (V2.Handle) + " " + Typed (Controllers[1])), SHELL_DEVICE_ERROR);
  EXPECT_EQ (Text, "Force Default Configuration to DefaultType 00000001\n" + Line (V2, Controllers[1]) +
                     " - Force of defaults failed.  Status = Device Error\n");

  // A failure on the first controller decides the result although the second passes.
  V2.Invalid = Controllers[0];
  EXPECT_EQ (Run ("drvcfg -v " + Typed (V2.Handle)), SHELL_DEVICE_ERROR);
  EXPECT_EQ (Text, "Validate Configuration Options\n" + Line (V2, Controllers[0]) +
                     " - Options not valid. Status = Device Error\n" + Line (V2, Controllers[1]) + " - Options valid\n");
}

TEST_F (DrvCfgTest, SetOptionsPerControllerChildAndDriver)
{
  struct Case {
    std::string Arguments;
    TEST_DRIVER *Driver;
    EFI_HANDLE   Controller;
    // Whether the call is expected to carry a child; the exact handle is checked through the
    // printed line.
    bool         Child;
    std::string  Language;
  };
  const std::string Drv2 = Typed (V2.Handle);
  const std::string Drv1 = Typed (V1.Handle);
  // Without -l the driver gets the first language it supports, "en-US" or "eng". With -l the
  // matching entry of its own list is passed on: "fr" reaches V2 as "fr-FR", and "fra" is cut out
  // of V1's "engfra".
  const Case        Cases[] = {
    { Drv2 + " " + Typed (Controllers[1]), &V2, Controllers[1], false, "en-US" },
    { "-l fr " + Drv2 + " " + Typed (Controllers[1]), &V2, Controllers[1], false, "fr-FR" },
    { Drv2 + " " + Typed (Controllers[0]) + " " + Typed (Children (V2, Controllers[0])[0]), &V2, Controllers[0], true,
      "en-US" },
    { Drv1 + " " + Typed (Controllers[2]), &V1, Controllers[2], false, "eng" },
    { "-l fra " + Drv1 + " " + Typed (Controllers[2]), &V1, Controllers[2], false, "fra" },
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE (Each.Arguments);
    // The drivers keep their records across cases, so the count of one below holds only after
    // clearing.
    Each.Driver->Calls.clear ();
    ASSERT_EQ (Run ("drvcfg -s " + Each.Arguments), SHELL_SUCCESS) << Text;
    ASSERT_EQ (Each.Driver->Calls.size (), 1u);
    const CALL &Call = Each.Driver->Calls[0];
    EXPECT_EQ (Call.Kind, 'S');
    EXPECT_EQ (Call.Controller, Each.Controller);
    EXPECT_EQ (Call.Child != nullptr, Each.Child);
    EXPECT_EQ (Call.Language, Each.Language);
    // The target's line before the driver's interface and again after it.
    const std::string Target = Line (*Each.Driver, Each.Controller, Call.Child);
    EXPECT_EQ (Text, "Set Configuration Options\n" + Target + Target + " - Options set.  Action Required is None\n");
  }

  // Options of the whole driver: no controller; the action is carried out per controller.
  V2.Calls.clear ();
  ASSERT_EQ (Run ("drvcfg -s " + Drv2), SHELL_SUCCESS);
  // The driver is called once for itself, although it manages two controllers.
  ASSERT_EQ (V2.Calls.size (), 1u);
  EXPECT_EQ (V2.Calls[0].Controller, nullptr);
  EXPECT_EQ (V2.Calls[0].Child, nullptr);
  EXPECT_EQ (Text, "Set Configuration Options\nDriver[" + Shown (V2.Handle) +
                     "]  Ctrl[--]  Lang[en-US;fr-FR]    Driver Configuration - Options set.  Action Required is "
                     "None\nNone\n");

  // The driver's status appears in the text only: access denied still ends the command with
  // SHELL_DEVICE_ERROR.
  V2.Result = EFI_ACCESS_DENIED;
  EXPECT_EQ (Run ("drvcfg -s " + Drv2 + " " + Typed (Controllers[1])), SHELL_DEVICE_ERROR);
  EXPECT_NE (Text.find (" - Options not set. Status = Access Denied\n"), std::string::npos) << Text;
}

TEST_F (DrvCfgTest, ActionsStopAndRestartTheController)
{
  // Stop: the driver lets go of the controller.
  V2.Action = EfiDriverConfigurationActionStopController;
  // The prompt is answered by one of the Enter keys queued in SetUp; without a key the command
  // would have nothing to go on with.
  ASSERT_EQ (Run ("drvcfg -s " + Typed (V2.Handle) + " " + Typed (Controllers[1])), SHELL_SUCCESS);
  EXPECT_NE (Text.find ("Action Required is Stop Controller\n\nPress [ENTER] to stop controller\nController stopped\n"),
             std::string::npos)
    << Text;
  // A single "stop" is right here, as Controllers[1] has no child to stop first.
  EXPECT_EQ (V2.Binds, (std::vector<std::string>{ "stop" }));
  EXPECT_FALSE (Manages (V2, Controllers[1]));

  // Restart: children and controller stopped, then the controller started again with its child.
  V2.Binds.clear ();
  V2.Action = EfiDriverConfigurationActionRestartController;
  // Uses -f where the stop case used -s, so the required action is seen to be carried out after
  // forced defaults as well.
  ASSERT_EQ (Run ("drvcfg -f 0 " + Typed (V2.Handle) + " " + Typed (Controllers[0])), SHELL_SUCCESS);
  EXPECT_NE (Text.find ("Action Required is Restart controller\n\nPress [ENTER] to restart controller\nController "
                        "restarted\n"),
             std::string::npos)
    << Text;
  // The order matters: the child goes before its controller, and the new start comes after both.
  EXPECT_EQ (V2.Binds, (std::vector<std::string>{ "stop child", "stop", "start" }));
  EXPECT_TRUE (Manages (V2, Controllers[0]));
  EXPECT_EQ (Children (V2, Controllers[0]).size (), 1u);

  // An action no driver may ask for: nothing is done or shown.
  V2.Binds.clear ();
  V2.Action = 7;
  // This works on Controllers[0] because the restart above left it managed by V2 again.
  ASSERT_EQ (Run ("drvcfg -s " + Typed (V2.Handle) + " " + Typed (Controllers[0])), SHELL_SUCCESS);
  EXPECT_TRUE (Text.ends_with (" - Options set.  Action Required is ")) << Text;
  EXPECT_TRUE (V2.Binds.empty ());
}

TEST_F (DrvCfgTest, PlatformRestartEndsTheMachine)
{
  V2.Action = EfiDriverConfigurationActionRestartPlatform;
  const std::string Command = "drvcfg -s " + Typed (V2.Handle) + " " + Typed (Controllers[0]);
  // The reset ends the process, so the command runs in a child process and the parent checks its
  // exit code and error output. The exit hook copies the captured console text to stderr, since
  // that is what the pattern is matched against. It is the raw text, hence the "\r\n" in the
  // pattern. The last two statements are reached only if the command comes back without a reset.
  EXPECT_EXIT (
    {
      // What the command printed before the reset, where the parent can read it.
      hostfw::RegisterExitHook ([this] { fprintf (stderr, "[%s]\n", StdOutText ().c_str ()); });
      Run (Command);
      fprintf (stderr, "drvcfg returned\n");
      std::exit (0);
    },
    ::testing::ExitedWithCode (hostfw::ExitReset),
    "Action Required is Restart platform\r\n\r\nPress \\[ENTER\\] to restart platform");
}

TEST_F (DrvCfgTest, ArgumentsAndFilesRefused)
{
  // Must exist before the cases run: one of them exports to this name and has to be refused.
  shelltest::WriteHostFile (FirstVolume / "exists.bin", "x");
  struct Case {
    std::string  Line;
    SHELL_STATUS Status;
    std::string  Text;
  };
  const std::string Drv2 = Typed (V2.Handle);
  // Each case pairs a command line with its exact status and message. A bare number after -f is
  // decimal, so "1F" is refused, and 0x100000000 is one more than 32 bits can hold. With -c, the
  // flag -i counts as unknown. The last case succeeds but prints nothing, and no file may come of
  // it.
  const Case        Cases[] = {
    { "drvcfg -i fs0:\\a.bin -o fs0:\\b.bin", SHELL_INVALID_PARAMETER, "drvcfg: Flags conflict with - '-i' and '-o'\n" },
    { "drvcfg -o fs0:\\exists.bin", SHELL_INVALID_PARAMETER, "drvcfg: File already exists - 'fs0:\\exists.bin'\n" },
    { "drvcfg -i fs0:\\missing.bin", SHELL_INVALID_PARAMETER, "drvcfg: File not found - 'fs0:\\missing.bin'\n" },
    { "drvcfg -f x", SHELL_INVALID_PARAMETER, "drvcfg: Bad value - 'x' for flag - '-f'\n" },
    { "drvcfg -f 1F " + Drv2, SHELL_INVALID_PARAMETER, "drvcfg: Bad value - '1F' for flag - '-f'\n" },
    { "drvcfg -f 0x100000000 " + Drv2, SHELL_INVALID_PARAMETER, "drvcfg: Bad value - '0x100000000' for flag - '-f'\n" },
    { "drvcfg -c -v -f 1", SHELL_INVALID_PARAMETER, "drvcfg: Flags conflict with - '-v' and '-f'\n" },
    { "drvcfg -c -v -s", SHELL_INVALID_PARAMETER, "drvcfg: Flags conflict with - '-v' and '-s'\n" },
    { "drvcfg -f 1 -s", SHELL_INVALID_PARAMETER, "drvcfg: Flags conflict with - '-s' and '-f'\n" },
    { "drvcfg -l", SHELL_INVALID_PARAMETER, "drvcfg: Missing argument for flag - '-l'\n" },
    { "drvcfg -o", SHELL_INVALID_PARAMETER, "drvcfg: Missing argument for flag - '-o'\n" },
    { "drvcfg 1 2 3 4", SHELL_INVALID_PARAMETER, "drvcfg: Too many arguments\n" },
    { "drvcfg 999", SHELL_INVALID_PARAMETER, "drvcfg: Handle - '999' not found\n" },
    { "drvcfg -c -i fs0:\\a.bin", SHELL_INVALID_PARAMETER, "drvcfg: Unknown flag - '-i'\n" },
    { "drvcfg " + Typed (Plain), SHELL_UNSUPPORTED, "Handle [" + Shown (Plain) + "] does not support configuration.\n" },
    { "drvcfg -v " + Typed (Plain), SHELL_UNSUPPORTED,
      "Validate Configuration Options\nHandle [" + Shown (Plain) + "] does not support configuration.\n" },
    { "drvcfg -o fs0:\\out.bin " + Typed (Plain), SHELL_UNSUPPORTED,
      "Handle [" + Shown (Plain) + "] does not support configuration.\n" },
    { "drvcfg -s -o fs0:\\out.bin", SHELL_SUCCESS, "" },
  };
  for (const Case &Each : Cases) {
    // Expectations that don't stop the test, so one wrong case doesn't hide those after it.
    EXPECT_EQ (Run (Each.Line), Each.Status) << Each.Line;
    EXPECT_EQ (Text, Each.Text) << Each.Line;
  }
  // Refusals must have no side effects: no driver was called, no output file was left behind and
  // the existing file kept its content.
  EXPECT_TRUE (V2.Calls.empty ());
  EXPECT_FALSE (shelltest::HostExists (FirstVolume / "out.bin"));
  EXPECT_EQ (shelltest::ReadHostFile (FirstVolume / "exists.bin"), "x");
}

TEST_F (DrvCfgTest, ExportThenImportRestoresThePackageLists)
{
  // One device's lists, back in through the device path they carry and through the handle.
  ASSERT_EQ (Run ("drvcfg -o fs0:\\dev.bin " + Typed (HiiDevice)), SHELL_SUCCESS);
  EXPECT_EQ (Text, "DrvCfg - operation complete.\n");
  EXPECT_EQ (shelltest::ReadHostFile (FirstVolume / "dev.bin"), AsText (Original));
  // The database is changed between export and import, so that getting Original back can only be
  // the import's work.
  ChangeHiiList ("changed");
  ASSERT_EQ (Run ("drvcfg -i fs0:\\dev.bin"), SHELL_SUCCESS);
  EXPECT_EQ (Text, "Handle[" + Shown (HiiDevice) + "] successfully updated from file.\nDrvCfg - operation complete.\n");
  EXPECT_EQ (Export (HiiList), Original);
  ChangeHiiList ("changed again");
  // With the handle given there is no line for the updated device, just the closing one; without
  // it, the device is found by its path and named.
  ASSERT_EQ (Run ("drvcfg -i fs0:\\dev.bin " + Typed (HiiDevice)), SHELL_SUCCESS);
  EXPECT_EQ (Text, "DrvCfg - operation complete.\n");
  EXPECT_EQ (Export (HiiList), Original);

  // Every list of the database, and back.
  const Bytes All = Export (nullptr);
  ASSERT_EQ (Run ("drvcfg -o fs0:\\all.bin"), SHELL_SUCCESS);
  EXPECT_EQ (shelltest::ReadHostFile (FirstVolume / "all.bin"), AsText (All));
  ChangeHiiList ("changed");
  ASSERT_EQ (Run ("drvcfg -i fs0:\\all.bin"), SHELL_SUCCESS);
  // Searched for and not compared in full, as a file with the whole database may bring messages
  // about other lists too.
  EXPECT_NE (Text.find ("Handle[" + Shown (HiiDevice) + "] successfully updated from file.\n"), std::string::npos) << Text;
  EXPECT_EQ (Export (nullptr), All);
}

// An export that fails after the file was created leaves no file, so the next try is not refused.
TEST_F (DrvCfgTest, FailedExportLeavesNoFile)
{
  // Has configuration access and a device path but no package list, so the handle is accepted and
  // the export itself fails.
  EFI_HANDLE                     Lonely     = nullptr;
  Bytes                          LonelyPath = VendorPath (kHiiTag, 7);
  EFI_HII_CONFIG_ACCESS_PROTOCOL LonelyAccess {};
  ASSERT_EQ (gBS->InstallMultipleProtocolInterfaces (&Lonely, &gEfiDevicePathProtocolGuid, LonelyPath.data (),
                                                     &gEfiHiiConfigAccessProtocolGuid, &LonelyAccess, nullptr),
             EFI_SUCCESS);
  EXPECT_EQ (Run ("drvcfg -o fs0:\\none.bin " + Typed (Lonely)), SHELL_DEVICE_ERROR);
  EXPECT_EQ (Text, "drvcfg: Handle [" + Shown (Lonely) + "] is not a valid Device\n");
  EXPECT_FALSE (shelltest::HostExists (FirstVolume / "none.bin"));
  // If the first try had left its file, this one would end with "File already exists" and
  // SHELL_INVALID_PARAMETER.
  EXPECT_EQ (Run ("drvcfg -o fs0:\\none.bin " + Typed (Lonely)), SHELL_DEVICE_ERROR);
  EXPECT_EQ (Text, "drvcfg: Handle [" + Shown (Lonely) + "] is not a valid Device\n");
  // The path and the access protocol are locals of this test, so they are uninstalled before their
  // memory goes away; the machine is torn down only later.
  EXPECT_EQ (gBS->UninstallMultipleProtocolInterfaces (Lonely, &gEfiDevicePathProtocolGuid, LonelyPath.data (),
                                                       &gEfiHiiConfigAccessProtocolGuid, &LonelyAccess, nullptr),
             EFI_SUCCESS);
}

TEST_F (DrvCfgTest, ImportOfAnUnknownDeviceIsSkipped)
{
  const Bytes Path    = VendorPath (kHiiTag, 9);
  // The device path package is added by hand because no handle stands behind this list. Id 9 with
  // the HII tag matches no path in the machine.
  const Bytes Unknown = PackageList ({ GuidPackage ("elsewhere"), Package (EFI_HII_PACKAGE_DEVICE_PATH, Path) });
  WriteFile ("unknown.bin", Unknown);
  ASSERT_EQ (Run ("drvcfg -i fs0:\\unknown.bin"), SHELL_SUCCESS);
  // The expected message contains the path as text, so the test converts it with the same library
  // options, display only and shortcuts allowed; the caller frees the string.
  CHAR16 *PathText = DevicePathToText (reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *> (Path.data ()), TRUE, TRUE);
  EXPECT_EQ (Text, "DevicePath '" + Narrow (PathText) + "' from file not found in HII DB. Skipped.\n"
                   "DrvCfg - operation complete.\n");
  FreePool (PathText);
  // Skipping an unknown list must leave the lists that do exist alone.
  EXPECT_EQ (Export (HiiList), Original);
  // A device without a package list of its path cannot take the file.
  EXPECT_EQ (Run ("drvcfg -i fs0:\\unknown.bin " + Typed (V2.Handle)), SHELL_UNSUPPORTED);
}

// Files that are no package lists: a message and no change, with and without a device handle.
TEST_F (DrvCfgTest, MalformedImportFilesChangeNothing)
{
  const Bytes Good = Original;   // header, GUID package, device-path package, end package
  // The package length is the three bytes after the 20-byte list header, low byte first. Here it
  // is 28, the GUID package holding "original".
  const size_t GuidLength = Good[20] | Good[21] << 8 | Good[22] << 16;
  // The device-path package starts at 20 + 28 = 48 and its header takes 4 bytes, so the path
  // begins at 52. The node's length field is then at 54, which is the PathAt + 2 used below.
  const size_t PathAt     = 20 + GuidLength + 4;   // the path's first node
  // Returns a copy of Good with some bytes overwritten and the size unchanged; at() throws if a
  // patch would run past the end.
  auto With = [&Good] (size_t Offset, std::initializer_list<UINT8> Patch) {
    Bytes Out = Good;
    for (UINT8 Byte : Patch) {
      Out.at (Offset++) = Byte;
    }
    return Out;
  };
  auto Cat = [] (Bytes Left, const Bytes &Right) {
    Left.insert (Left.end (), Right.begin (), Right.end ());
    return Left;
  };
  // A fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 Random (20);
  Bytes        Noise (1000);
  for (UINT8 &Byte : Noise) {
    Byte = (UINT8)Random ();
  }
  // One byte more than the file holds: 81 for the 80 bytes of Good, small enough for the two low
  // bytes of the length field.
  const UINT32 Past = (UINT32)Good.size () + 1;
  // Each file breaks one rule of the format. Patches at 16 hit the list's length and those at 20
  // the first package's length. The last byte of Good is the type of its end package, so changing
  // it leaves the list without an end. The last two cases start with a complete list, so a reader
  // that applied lists as it went would be caught.
  struct Case {
    const char *What;
    Bytes       File;
  } const Cases[] = {
    { "random bytes", Noise },
    { "a header only", Bytes (Good.begin (), Good.begin () + 20) },
    { "cut by one byte", Bytes (Good.begin (), Good.end () - 1) },
    { "cut inside a header", Bytes (Good.begin (), Good.begin () + 10) },
    { "list longer than the file", With (16, { (UINT8)Past, (UINT8)(Past >> 8), 0, 0 }) },
    { "list length beyond 32 bits' worth", With (16, { 0xFF, 0xFF, 0xFF, 0xFF }) },
    { "package longer than its list", With (20, { 0xF0, 0xFF, 0x00 }) },
    { "package shorter than its header", With (20, { 2, 0, 0 }) },
    { "package of length 0", With (20, { 0, 0, 0 }) },
    { "path node past its package", With (PathAt + 2, { 0xF0, 0x00 }) },
    { "no end package", With (Good.size () - 1, { EFI_HII_PACKAGE_TYPE_GUID }) },
    { "a good list, then a cut one", Cat (Good, Bytes (Good.begin (), Good.end () - 5)) },
    { "a good list, then bytes short of a header", Cat (Good, Bytes (7, 0)) },
  };
  // The database is moved away from Original first. Good is a copy of Original, so applying even
  // the intact first list of a file would show up as a difference from Before.
  ChangeHiiList ("changed");
  const Bytes Before = Export (HiiList);
  for (const Case &Each : Cases) {
    SCOPED_TRACE (Each.What);
    WriteFile ("bad.bin", Each.File);
    for (const std::string &Device : { std::string (), " " + Typed (HiiDevice) }) {
      EXPECT_EQ (Run ("drvcfg -i fs0:\\bad.bin" + Device), SHELL_INVALID_PARAMETER) << Device;
      EXPECT_EQ (Text, "drvcfg: Invalid argument - 'fs0:\\bad.bin'\n") << Device;
      EXPECT_EQ (Export (HiiList), Before) << Device;
    }
  }
  // An empty file holds no list: nothing to import, except for a device, which needs one.
  WriteFile ("empty.bin", {});
  // The same empty file succeeds without a handle and is refused with one.
  EXPECT_EQ (Run ("drvcfg -i fs0:\\empty.bin"), SHELL_SUCCESS);
  EXPECT_EQ (Text, "DrvCfg - operation complete.\n");
  EXPECT_EQ (Run ("drvcfg -i fs0:\\empty.bin " + Typed (HiiDevice)), SHELL_INVALID_PARAMETER);
  // A list of length 0 ends the file: what comes after it is not read.
  WriteFile ("ended.bin", Cat (Cat (Good, Bytes (20, 0)), Noise));
  ASSERT_EQ (Run ("drvcfg -i fs0:\\ended.bin"), SHELL_SUCCESS);
  // The good list ahead of the end mark was still applied, replacing the "changed" content set
  // earlier.
  EXPECT_EQ (Export (HiiList), Original);
}

}  // namespace
