// dh -v with the protocol dumps of display, PCI, USB, driver-override and adapter-information
// instances of known content, and the name an image loaded from a firmware volume shows.
#include <shell/testmachine/Driver1Machine.h>

#include "devices/firmwarevolume/FirmwareVolume.h"
#include "devices/pci/PciBus.h"

#include <Protocol/AdapterInformation.h>
#include <Protocol/BlockIo.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/Edid.h>
#include <Protocol/GraphicsOutput.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/PciIo.h>
#include <Protocol/PciRootBridgeIo.h>
#include <Protocol/PlatformDriverOverride.h>
#include <Protocol/UsbIo.h>
#include <IndustryStandard/Acpi.h>
#include <shell/commands/handleparsing/HandleParsingLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

namespace driver1test {
namespace {

class DumpsTest : public Driver1Machine {
protected:
  void SetUp () override
  {
    Driver1Machine::SetUp ();
    hostfw::PciInstall ();
    hostfw::FirmwareVolumeInstall ();
  }
  void TearDown () override
  {
    hostfw::PciDefaultRegistersRemove ();
    hostfw::FirmwareVolumeForget ();
    Driver1Machine::TearDown ();
  }

  // What dh -v prints for Handle.
  std::string Verbose (EFI_HANDLE Handle)
  {
    EXPECT_EQ (Run (ShellCommandRunDh, u"dh", { u"-v", Typed (Handle) }), SHELL_SUCCESS);
    return Output;
  }
  std::string Brief (EFI_HANDLE Handle)
  {
    EXPECT_EQ (Run (ShellCommandRunDh, u"dh", { Typed (Handle) }), SHELL_SUCCESS);
    return Output;
  }

  static EFI_HANDLE Install (const EFI_GUID &Guid, VOID *Interface)
  {
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ (gBS->InstallProtocolInterface (&Handle, const_cast<EFI_GUID *> (&Guid), EFI_NATIVE_INTERFACE, Interface),
               EFI_SUCCESS);
    return Handle;
  }
};

// Text holds Part as a run of whole lines.
#define EXPECT_LINES(Text, Part) EXPECT_NE (("\n" + (Text)).find ("\n" + std::string (Part)), std::string::npos) << (Text)

std::vector<UINT8>
FileNodePath (const std::u16string &Name)
{
  const size_t       Length = 4 + (Name.size () + 1) * 2;
  std::vector<UINT8> Bytes  = { MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, (UINT8)Length, (UINT8)(Length >> 8) };
  for (char16_t C : Name) {
    Bytes.push_back ((UINT8)C);
    Bytes.push_back ((UINT8)(C >> 8));
  }
  Bytes.insert (Bytes.end (), { 0, 0, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0 });
  return Bytes;
}

// ---- Graphics output --------------------------------------------------------------------------

// Three modes: 0 and 2 answer QueryMode, 1 fails it.
EFI_STATUS EFIAPI
FakeQueryMode (EFI_GRAPHICS_OUTPUT_PROTOCOL *, UINT32 Number, UINTN *Size, EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info)
{
  static const UINT32 kResolutions[3][2] = { { 1024, 768 }, { 0, 0 }, { 800, 600 } };
  if (Number >= 3 || Number == 1) {
    return EFI_DEVICE_ERROR;
  }
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION Mode = {};
  Mode.HorizontalResolution                 = kResolutions[Number][0];
  Mode.VerticalResolution                   = kResolutions[Number][1];
  *Size                                     = sizeof (Mode);
  *Info = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *> (AllocateCopyPool (sizeof (Mode), &Mode));
  return EFI_SUCCESS;
}

TEST_F (DumpsTest, GraphicsOutputModeRecordAndResolutions)
{
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION Info = { 0, 1024, 768, PixelBltOnly, { 0xFF0000, 0xFF00, 0xFF, 0 }, 1056 };
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE    Mode = { 3, 0, &Info, sizeof (Info), 0x80000000, 0x300000 };
  EFI_GRAPHICS_OUTPUT_PROTOCOL         Gop  = { FakeQueryMode, nullptr, nullptr, &Mode };
  EFI_HANDLE                           Handle = Install (gEfiGraphicsOutputProtocolGuid, &Gop);

  EXPECT_NE (Brief (Handle).find ("GraphicsOutput(GraphicsOutput)"), std::string::npos) << Output;
  // Blt-only: the masks are not shown; mode 1 is left out, the others keep their numbers.
  EXPECT_LINES (Verbose (Handle), "  Max Mode..............: 0x00000003\n"
                                  "  Current Mode..........: 0x00000000\n"
                                  "  Frame Buffer Base.....: 0x0000000080000000\n"
                                  "  Frame Buffer Size.....: 0x0000000000300000\n"
                                  "  Mode Info Size........: 0x0000000000000024\n"
                                  "  Information\n"
                                  "    Version.............: 0x00000000\n"
                                  "    HorizontalResolution: 1024\n"
                                  "    VerticalResolution..: 768\n"
                                  "    Pixel Format........: PixelBltOnly\n"
                                  "    Pixels / Scan Line..: 1056\n"
                                  "    Pixel Info\n"
                                  "      RedMask...........: 0x00000000\n"
                                  "      GreenMask.........: 0x00000000\n"
                                  "      BlueMask..........: 0x00000000\n"
                                  "  Supported Resolution List\n"
                                  "    Resolution[0]:\n"
                                  "      Horizontal........: 1024\n"
                                  "      Vertical..........: 768\n"
                                  "    Resolution[2]:\n"
                                  "      Horizontal........: 800\n"
                                  "      Vertical..........: 600\n");
  EXPECT_EQ (Output.find ("Resolution[1]"), std::string::npos);

  Info.PixelFormat = PixelBitMask;
  EXPECT_LINES (Verbose (Handle), "    Pixel Format........: PixelBitMask\n"
                                  "    Pixels / Scan Line..: 1056\n"
                                  "    Pixel Info\n"
                                  "      RedMask...........: 0x00FF0000\n"
                                  "      GreenMask.........: 0x0000FF00\n"
                                  "      BlueMask..........: 0x000000FF\n");
  // A format the table does not name leaves the name empty.
  Info.PixelFormat = (EFI_GRAPHICS_PIXEL_FORMAT)9;
  EXPECT_LINES (Verbose (Handle), "    Pixel Format........: \n");
  gBS->UninstallProtocolInterface (Handle, &gEfiGraphicsOutputProtocolGuid, &Gop);
}

// ---- EDID -------------------------------------------------------------------------------------

TEST_F (DumpsTest, EdidSizesAndHexDumps)
{
  // 20 bytes: two lines; '%' and "%s" in the character column stay text.
  UINT8 Bytes[20] = { 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 'A', '%', 's', '{', '~', 'z', ' ', 0x1F,
                      0x10, '%', 'H', 0x80 };
  EFI_EDID_DISCOVERED_PROTOCOL Discovered = { sizeof (Bytes), Bytes };
  EFI_EDID_ACTIVE_PROTOCOL     Active     = { 0, nullptr };
  EFI_HANDLE                   Handle     = nullptr;
  ASSERT_EQ (gBS->InstallMultipleProtocolInterfaces (&Handle, &gEfiEdidDiscoveredProtocolGuid, &Discovered,
                                                     &gEfiEdidActiveProtocolGuid, &Active, nullptr),
             EFI_SUCCESS);
  const std::string Text = Verbose (Handle);
  EXPECT_LINES (Text, "  EDID Discovered Size : 0x00000014\n"
                      "  EDID Discovered Data :\n"
                      "    00000000: 00 FF FF FF FF FF FF 00-41 25 73 7B 7E 7A 20 1F  *........A%s..z .*\n"
                      "    00000010: 10 25 48 80                                      *.%H.*\n");
  // Empty: the size alone.
  EXPECT_LINES (Text, "  EDID Active Size : 0x00000000\n");
  EXPECT_EQ (Text.find ("EDID Active Data"), std::string::npos);

  EXPECT_NE (Brief (Handle).find ("EDIDDiscovered(EDIDDiscovered)"), std::string::npos) << Output;
  EXPECT_NE (Output.find ("EDIDActive(EDIDActive)"), std::string::npos) << Output;
  gBS->UninstallMultipleProtocolInterfaces (Handle, &gEfiEdidDiscoveredProtocolGuid, &Discovered,
                                            &gEfiEdidActiveProtocolGuid, &Active, nullptr);
}

// ---- PCI root bridge and PCI I/O --------------------------------------------------------------

TEST_F (DumpsTest, PlatformRootBridgeResources)
{
  EFI_HANDLE Bridge = hostfw::PciRootBridgeHandle ();
  ASSERT_NE (Bridge, nullptr);
  EXPECT_NE (Brief (Bridge).find ("PCIRootBridgeIO(PciRootBridgeIo)"), std::string::npos) << Output;
  EXPECT_LINES (Verbose (Bridge), "  ParentHandle..: 0\n"
                                  "  Segment #.....: 0\n"
                                  "  Attributes....: 0\n"
                                  "  Supports......: 8880\n"
                                  "   Type  Flag  Base              Limit             Gran\n"
                                  "   ====  ====  ================  ================  ====\n"
                                  "   MEM : 00    0000000020000000  000000002FFFFFFF  20\n"
                                  "   IO  : 00    0000000000000000  000000000000FFFF  00\n"
                                  "   BUS : 00    0000000000000000  00000000000000FF  00\n");
}

struct FakeBridge {
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL Protocol;
  std::vector<UINT8>              Resources;
};

EFI_STATUS EFIAPI
FailingAttributes (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, UINT64 *, UINT64 *)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
FakeConfiguration (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, VOID **Resources)
{
  *Resources = reinterpret_cast<FakeBridge *> (This)->Resources.data ();
  return EFI_SUCCESS;
}

VOID
AddDescriptor (std::vector<UINT8> &Bytes, UINT8 Type, UINT8 Flags, UINT64 Min, UINT64 Max, UINT64 Granularity)
{
  EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR D = {};
  D.Desc                              = ACPI_QWORD_ADDRESS_SPACE_DESCRIPTOR;
  D.Len                               = sizeof (D) - 3;
  D.ResType                           = Type;
  D.SpecificFlag                      = Flags;
  D.AddrSpaceGranularity              = Granularity;
  D.AddrRangeMin                      = Min;
  D.AddrRangeMax                      = Max;
  const UINT8 *At                     = reinterpret_cast<const UINT8 *> (&D);
  Bytes.insert (Bytes.end (), At, At + sizeof (D));
}

TEST_F (DumpsTest, RootBridgeWithAnOtherResourceTypeAndNoAttributes)
{
  FakeBridge Fake     = {};
  Fake.Protocol       = *hostfw::PciRootBridge ();
  Fake.Protocol.GetAttributes = FailingAttributes;
  Fake.Protocol.Configuration = FakeConfiguration;
  Fake.Protocol.SegmentNumber = 0x2A;
  AddDescriptor (Fake.Resources, ACPI_ADDRESS_SPACE_TYPE_IO, 0x03, 0x1000, 0x1FFF, 0);
  AddDescriptor (Fake.Resources, 0xC0, 0x01, 0x123456789A, 0x123456789B, 0x40);   // no label
  AddDescriptor (Fake.Resources, ACPI_ADDRESS_SPACE_TYPE_MEM, 0x06, 0x40000000, 0x4FFFFFFF, 64);
  Fake.Resources.push_back (0x47);   // another descriptor kind ends the walk
  AddDescriptor (Fake.Resources, ACPI_ADDRESS_SPACE_TYPE_BUS, 0, 0, 0x7F, 0);
  EFI_HANDLE Handle = Install (gEfiPciRootBridgeIoProtocolGuid, &Fake.Protocol);

  const std::string Text = Verbose (Handle);
  EXPECT_LINES (Text, "  Segment #.....: 2A\n"
                      "   Type  Flag  Base              Limit             Gran\n"
                      "   ====  ====  ================  ================  ====\n"
                      "   IO  : 03    0000000000001000  0000000000001FFF  0001    000000123456789A  000000123456789B  40\n"
                      "   MEM : 06    0000000040000000  000000004FFFFFFF  40\n");
  EXPECT_EQ (Text.find ("Attributes....:"), std::string::npos);
  EXPECT_EQ (Text.find ("BUS :"), std::string::npos);
  gBS->UninstallProtocolInterface (Handle, &gEfiPciRootBridgeIoProtocolGuid, &Fake.Protocol);
}

struct FakePciIo {
  EFI_PCI_IO_PROTOCOL Protocol;
  UINT8               Config[64];
};

EFI_STATUS EFIAPI
FakePciRead (EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset, UINTN Count, VOID *Buffer)
{
  if (Width != EfiPciIoWidthUint8 || Offset + Count > 64) {
    return EFI_UNSUPPORTED;
  }
  memcpy (Buffer, reinterpret_cast<FakePciIo *> (This)->Config + Offset, Count);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeLocation (EFI_PCI_IO_PROTOCOL *, UINTN *Segment, UINTN *Bus, UINTN *Device, UINTN *Function)
{
  *Segment  = 1;
  *Bus      = 0x3C;
  *Device   = 0x1F;
  *Function = 7;
  return EFI_SUCCESS;
}

TEST_F (DumpsTest, PciIoLocationIdentityAndHeader)
{
  FakePciIo Fake = {};
  Fake.Protocol.Pci.Read    = FakePciRead;
  Fake.Protocol.GetLocation = FakeLocation;
  Fake.Protocol.RomSize     = 0x18000;
  Fake.Protocol.RomImage    = (VOID *)(UINTN)0x7654321;
  for (UINT8 Index = 0; Index < 64; Index++) {
    Fake.Config[Index] = Index;
  }
  const UINT8 Identity[] = { 0xCD, 0xAB, 0x34, 0x12 };
  memcpy (Fake.Config, Identity, sizeof (Identity));
  Fake.Config[9]    = 0x30;   // programming interface
  Fake.Config[10]   = 0x03;   // sub-class
  Fake.Config[11]   = 0x0C;   // base class
  EFI_HANDLE Handle = Install (gEfiPciIoProtocolGuid, &Fake.Protocol);

  EXPECT_LINES (Verbose (Handle), "  Segment #.....: 01\n"
                                  "  Bus #.........: 3C\n"
                                  "  Device #......: 1F\n"
                                  "  Function #....: 07\n"
                                  "  ROM Size......: 18000\n"
                                  "  ROM Location..: 07654321\n"
                                  "  Vendor ID.....: ABCD\n"
                                  "  Device ID.....: 1234\n"
                                  "  Class Code....: 30 03 0C\n"
                                  "  Configuration Header :\n"
                                  "       CDAB3412040506070830030C0C0D0E0F\n"
                                  "       101112131415161718191A1B1C1D1E1F\n"
                                  "       202122232425262728292A2B2C2D2E2F\n"
                                  "       303132333435363738393A3B3C3D3E3F");
  // Not verbose: nothing beside the name.
  EXPECT_NE (Brief (Handle).find ("PCIIO "), std::string::npos) << Output;
  gBS->UninstallProtocolInterface (Handle, &gEfiPciIoProtocolGuid, &Fake.Protocol);
}

// ---- USB I/O ----------------------------------------------------------------------------------

EFI_STATUS EFIAPI
FakeInterface (EFI_USB_IO_PROTOCOL *, EFI_USB_INTERFACE_DESCRIPTOR *Descriptor)
{
  *Descriptor = { 9, 4, 2, 0, 1, USB_MASS_STORE_CLASS, USB_MASS_STORE_SCSI, 0x50, 0 };
  return EFI_SUCCESS;
}

TEST_F (DumpsTest, UsbIoInterfaceDescriptor)
{
  EFI_USB_IO_PROTOCOL Usb       = {};
  Usb.UsbGetInterfaceDescriptor = FakeInterface;
  EFI_HANDLE Handle             = Install (gEfiUsbIoProtocolGuid, &Usb);
  EXPECT_LINES (Verbose (Handle), "  Interface Number #.....: 02\n"
                                  "  Interface Class #......: 08\n"
                                  "  Interface Subclass #...: 06\n"
                                  "  Interface Protocol #...: 50");
  gBS->UninstallProtocolInterface (Handle, &gEfiUsbIoProtocolGuid, &Usb);
}

// ---- Bus-specific driver override -------------------------------------------------------------

struct FakeOverride {
  EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL Protocol;
  std::vector<EFI_HANDLE>                   Drivers;
};

EFI_STATUS EFIAPI
FakeGetDriver (EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL *This, EFI_HANDLE *Driver)
{
  const std::vector<EFI_HANDLE> &Drivers = reinterpret_cast<FakeOverride *> (This)->Drivers;
  size_t                         Next    = 0;
  if (*Driver != nullptr) {
    while (Next < Drivers.size () && Drivers[Next] != *Driver) {
      Next++;
    }
    Next++;
  }
  if (Next >= Drivers.size ()) {
    return EFI_NOT_FOUND;
  }
  *Driver = Drivers[Next];
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
RepeatingGetDriver (EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL *This, EFI_HANDLE *Driver)
{
  *Driver = reinterpret_cast<FakeOverride *> (This)->Drivers[0];
  return EFI_SUCCESS;
}

// A handle with a loaded image of file path Name.
struct ImageHandle {
  std::vector<UINT8>        Path;
  EFI_LOADED_IMAGE_PROTOCOL Image  = {};
  EFI_HANDLE                Handle = nullptr;
  explicit ImageHandle (const std::u16string &Name) : Path (FileNodePath (Name))
  {
    Image.FilePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *> (Path.data ());
    EXPECT_EQ (gBS->InstallProtocolInterface (&Handle, &gEfiLoadedImageProtocolGuid, EFI_NATIVE_INTERFACE, &Image),
               EFI_SUCCESS);
  }
  ~ImageHandle () { gBS->UninstallProtocolInterface (Handle, &gEfiLoadedImageProtocolGuid, &Image); }
};

// A PE32+ image whose CodeView record names Name: the PE header at 0x80, the debug directory at
// 0x400, the record at 0x500.
std::vector<UINT8>
ImageWithDebugName (const char *Name)
{
  std::vector<UINT8> Bytes (0x800, 0);
  auto Put16 = [&Bytes] (size_t Offset, UINT16 Value) { std::memcpy (&Bytes[Offset], &Value, 2); };
  auto Put32 = [&Bytes] (size_t Offset, UINT32 Value) { std::memcpy (&Bytes[Offset], &Value, 4); };
  Put16 (0, 0x5A4D);
  Put32 (60, 0x80);
  Put32 (0x80, 0x00004550);
  Put16 (0x84, 0xAA64);
  const size_t Optional = 0x80 + 24;
  Put16 (Optional, 0x20B);
  Put32 (Optional + 56, (UINT32)Bytes.size ());
  Put32 (Optional + 108, 16);
  Put32 (Optional + 112 + 6 * 8, 0x400);
  Put32 (Optional + 112 + 6 * 8 + 4, 28);
  Put32 (0x400 + 12, 2);
  Put32 (0x400 + 16, 64);
  Put32 (0x400 + 20, 0x500);
  std::memcpy (&Bytes[0x500], "RSDS", 4);
  std::memcpy (&Bytes[0x500 + 24], Name, std::strlen (Name) + 1);
  return Bytes;
}

// The debug file name lies inside the image: shown as text, never freed as pool memory.
TEST_F (DumpsTest, LoadedImageShowsTheDebugFileNameAsText)
{
  std::vector<UINT8> Bytes = ImageWithDebugName ("out/50%s.pdb");
  ImageHandle        Image (u"\\apps\\named.efi");
  Image.Image.ImageBase = Bytes.data ();
  Image.Image.ImageSize = Bytes.size ();
  for (int Round = 0; Round < 2; Round++) {
    EXPECT_LINES (Verbose (Image.Handle), "  PdbFileName...: out/50%s.pdb\n");
  }
  EXPECT_EQ (std::string ((const char *)&Bytes[0x500 + 24]), "out/50%s.pdb");
}

TEST_F (DumpsTest, DriverOverrideListsDriversUpToOneWithoutImage)
{
  ImageHandle  First (u"\\first.efi"), Second (u"\\drivers\\50%s.efi"), After (u"\\after.efi");
  EFI_HANDLE   Bare = Install (gEfiBlockIoProtocolGuid, nullptr);
  FakeOverride Fake = { { FakeGetDriver }, { First.Handle, Second.Handle, Bare, After.Handle } };
  EFI_HANDLE   Handle = Install (gEfiBusSpecificDriverOverrideProtocolGuid, &Fake.Protocol);

  EXPECT_LINES (Verbose (Handle), "     Drv[" + Shown (First.Handle) + "] File:\\first.efi     Drv[" +
                                    Shown (Second.Handle) + "] File:\\drivers\\50%s.efi\n");
  EXPECT_EQ (Output.find ("after.efi"), std::string::npos);

  // None to show: no dump at all; not verbose never shows one.
  Fake.Drivers = { Bare, First.Handle };
  EXPECT_EQ (Verbose (Handle).find ("Drv["), std::string::npos) << Output;
  Fake.Drivers = {};
  EXPECT_EQ (Verbose (Handle).find ("Drv["), std::string::npos) << Output;
  Fake.Drivers = { First.Handle };
  EXPECT_EQ (Brief (Handle).find ("Drv["), std::string::npos) << Output;
  // An instance that hands back the driver it was given ends the list instead of repeating it.
  Fake.Protocol.GetDriver = RepeatingGetDriver;
  const std::string Repeated = Verbose (Handle);
  EXPECT_EQ (Repeated.find ("Drv["), Repeated.rfind ("Drv[")) << Repeated;
  EXPECT_NE (Repeated.find ("File:\\first.efi"), std::string::npos) << Repeated;
  gBS->UninstallProtocolInterface (Handle, &gEfiBusSpecificDriverOverrideProtocolGuid, &Fake.Protocol);
  gBS->UninstallProtocolInterface (Bare, &gEfiBlockIoProtocolGuid, nullptr);
}

// ---- Adapter information ----------------------------------------------------------------------

constexpr EFI_GUID kUnknownType = { 0x3E1F0F1E, 0x5A4B, 0x4C3D, { 0x9E, 0x8F, 0x70, 0x61, 0x52, 0x43, 0x34, 0x25 } };

struct FakeAdapter {
  EFI_ADAPTER_INFORMATION_PROTOCOL     Protocol;
  EFI_STATUS                           TypesStatus = EFI_SUCCESS;
  std::vector<EFI_GUID>                Types;
  std::map<std::string, int>           Asked;   // GetInformation calls by type text
};

std::string
GuidKey (const EFI_GUID *Guid)
{
  return std::string (reinterpret_cast<const char *> (Guid), sizeof (EFI_GUID));
}

EFI_STATUS EFIAPI
FakeSupportedTypes (EFI_ADAPTER_INFORMATION_PROTOCOL *This, EFI_GUID **Types, UINTN *Count)
{
  FakeAdapter *Fake = reinterpret_cast<FakeAdapter *> (This);
  if (EFI_ERROR (Fake->TypesStatus)) {
    return Fake->TypesStatus;
  }
  *Types = static_cast<EFI_GUID *> (AllocateCopyPool (Fake->Types.size () * sizeof (EFI_GUID), Fake->Types.data ()));
  *Count = Fake->Types.size ();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeInformation (EFI_ADAPTER_INFORMATION_PROTOCOL *This, EFI_GUID *Type, VOID **Block, UINTN *Size)
{
  reinterpret_cast<FakeAdapter *> (This)->Asked[GuidKey (Type)]++;
  std::vector<UINT8> Bytes;
  if (CompareGuid (Type, &gEfiAdapterInfoMediaStateGuid)) {
    EFI_ADAPTER_INFO_MEDIA_STATE State = { EFI_NO_MEDIA };
    Bytes.assign ((UINT8 *)&State, (UINT8 *)&State + sizeof (State));
  } else if (CompareGuid (Type, &gEfiAdapterInfoNetworkBootGuid)) {
    Bytes = { 1, 0, 1, 1, 0, 0, 1, 0 };
  } else if (CompareGuid (Type, &gEfiAdapterInfoSanMacAddressGuid)) {
    Bytes.assign (32, 0);
    const UINT8 Mac[] = { 0x00, 0x1B, 0x21, 0xA0, 0xFE, 0x09 };
    memcpy (Bytes.data (), Mac, sizeof (Mac));
  } else if (CompareGuid (Type, &gEfiAdapterInfoUndiIpv6SupportGuid)) {
    Bytes = { 1 };
  } else if (CompareGuid (Type, &gEfiBlockIoProtocolGuid)) {
    Bytes = { 7, 7, 7 };
  } else {
    return EFI_DEVICE_ERROR;
  }
  *Block = AllocateCopyPool (Bytes.size (), Bytes.data ());
  *Size  = Bytes.size ();
  return EFI_SUCCESS;
}

TEST_F (DumpsTest, AdapterInformationTypesAndTheirData)
{
  EFI_GUID    DiskIo = {};
  EFI_GUID   *Found  = nullptr;
  ASSERT_EQ (HandleParsingGuidFromName (u"DiskIO", nullptr, &Found), EFI_SUCCESS);
  DiskIo             = *Found;
  FakeAdapter Fake;
  Fake.Protocol      = { FakeInformation, nullptr, FakeSupportedTypes };
  Fake.Types         = { gEfiAdapterInfoMediaStateGuid, gEfiAdapterInfoNetworkBootGuid, gEfiAdapterInfoSanMacAddressGuid,
                         gEfiAdapterInfoUndiIpv6SupportGuid, gEfiBlockIoProtocolGuid, kUnknownType, DiskIo };
  EFI_HANDLE Handle  = Install (gEfiAdapterInformationProtocolGuid, &Fake.Protocol);

  EXPECT_NE (Brief (Handle).find ("AdapterInfo(AdapterInfo)"), std::string::npos) << Output;
  EXPECT_TRUE (Fake.Asked.empty ());
  EXPECT_LINES (Verbose (Handle),
                "  Supported Information Types: \n"
                "    Guid[1] : D7C74207-A831-4A26-B1F5-D193065CE8B6 - gEfiAdapterInfoMediaStateGuid\n"
                "    MediaState: 0x0000000C - No Media\n"
                "    Guid[2] : 1FBD2960-4130-41E5-94AC-D2CF037FB37C - gEfiAdapterInfoNetworkBootGuid\n"
                "    iSsciIpv4BootCapablity : 1\n"
                "    iScsiIpv6BootCapablity : 0\n"
                "    FCoeBootCapablity      : 1\n"
                "    OffloadCapability      : 1\n"
                "    iScsiMpioCapability    : 0\n"
                "    iScsiIpv4Boot          : 0\n"
                "    iScsiIpv6Boot          : 1\n"
                "    FCoeBoot               : 0\n"
                "    Guid[3] : 114DA5EF-2CF1-4E12-9BBB-C470B55205D9 - gEfiAdapterInfoSanMacAddressGuid\n"
                "    SanMacAddress: 00-1B-21-A0-FE-09 \n"
                "    Guid[4] : 4BD56BE3-4975-4D8A-A0AD-C491204B5D4D - gEfiAdapterInfoUndiIpv6SupportGuid\n"
                "    UNDI IPv6 Supported: 1 \n"
                "    Guid[5] : 964E5B21-6459-11D2-8E39-00A0C969723B - BlockIO\n"
                "    The 'InformationType' - 964E5B21-6459-11D2-8E39-00A0C969723B can't be recongnized\n"
                "    Guid[6] : 3E1F0F1E-5A4B-4C3D-9E8F-706152433425 - UnknownInfoType\n"
                "    Guid[7] : CE345171-BA0B-11D2-8E4F-00A0C969723B - DiskIO\n"
                "      Unable to get information - Device Error\n");
  // An unknown type is never asked for.
  EXPECT_EQ (Fake.Asked.count (GuidKey (&kUnknownType)), 0u);
  EXPECT_EQ (Fake.Asked.size (), 6u);

  Fake.TypesStatus = EFI_DEVICE_ERROR;
  EXPECT_LINES (Verbose (Handle), "Unable to get supported types - Device Error\n");
  gBS->UninstallProtocolInterface (Handle, &gEfiAdapterInformationProtocolGuid, &Fake.Protocol);
}

// ---- Loaded images from a firmware volume and from a file ---------------------------------------

constexpr EFI_GUID kNamedFile   = { 0x51E3C0A2, 0x7D14, 0x4F0B, { 0xA1, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x71, 0x82 } };
constexpr EFI_GUID kUnnamedFile = { 0x51E3C0A3, 0x7D14, 0x4F0B, { 0xA1, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x71, 0x82 } };

std::vector<UINT8>
ImageFile ()
{
  std::ifstream Stream (UNLOADED_IMAGE, std::ios::binary);
  return std::vector<UINT8> (std::istreambuf_iterator<char> (Stream), {});
}

std::vector<UINT8>
UiSection (const std::u16string &Name)
{
  std::vector<UINT8> Bytes;
  for (char16_t C : Name) {
    Bytes.push_back ((UINT8)C);
    Bytes.push_back ((UINT8)(C >> 8));
  }
  Bytes.insert (Bytes.end (), { 0, 0 });
  return Bytes;
}

EFI_STATUS EFIAPI
NeverSupported (EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL *)
{
  return EFI_UNSUPPORTED;
}

TEST_F (DumpsTest, ImageNamesFromAVolumeAndFromAFile)
{
  const std::vector<UINT8> Bytes = ImageFile ();
  ASSERT_FALSE (Bytes.empty ());
  hostfw::FirmwareVolumeAddFile (kNamedFile, EFI_FV_FILETYPE_APPLICATION,
                                 { { EFI_SECTION_PE32, Bytes }, { EFI_SECTION_USER_INTERFACE, UiSection (u"Named%App") } });
  hostfw::FirmwareVolumeAddFile (kUnnamedFile, EFI_FV_FILETYPE_APPLICATION, { { EFI_SECTION_PE32, Bytes } });
  std::vector<UINT8> NamedPath   = hostfw::FirmwareVolumeFilePath (kNamedFile);
  std::vector<UINT8> UnnamedPath = hostfw::FirmwareVolumeFilePath (kUnnamedFile);
  std::vector<UINT8> FilePath    = FileNodePath (u"\\apps\\plain.efi");
  EFI_HANDLE         Named = nullptr, Unnamed = nullptr, Plain = nullptr;
  ASSERT_EQ (gBS->LoadImage (FALSE, gImageHandle, (EFI_DEVICE_PATH_PROTOCOL *)NamedPath.data (), nullptr, 0, &Named),
             EFI_SUCCESS);
  ASSERT_EQ (gBS->LoadImage (FALSE, gImageHandle, (EFI_DEVICE_PATH_PROTOCOL *)UnnamedPath.data (), nullptr, 0, &Unnamed),
             EFI_SUCCESS);
  ASSERT_EQ (gBS->LoadImage (FALSE, gImageHandle, (EFI_DEVICE_PATH_PROTOCOL *)FilePath.data (), (VOID *)Bytes.data (),
                             Bytes.size (), &Plain),
             EFI_SUCCESS);
  char Guid[40];
  snprintf (Guid, sizeof (Guid), "%08X-%04X-%04X-A12C-3D4E5F607182", kUnnamedFile.Data1, kUnnamedFile.Data2,
            kUnnamedFile.Data3);

  struct Case {
    EFI_HANDLE  Image;
    std::string Name;
  } Cases[] = {
    { Named, "Named%App" },
    { Unnamed, std::string ("FvFile(") + Guid + ")" },
    { Plain, "\\apps\\plain.efi" },
  };
  std::vector<EFI_DRIVER_BINDING_PROTOCOL> Bindings (3);
  for (size_t Index = 0; Index < 3; Index++) {
    const Case &Each = Cases[Index];
    SCOPED_TRACE (Each.Name);
    EXPECT_NE (Brief (Each.Image).find ("LoadedImage(" + Each.Name + ")"), std::string::npos) << Output;
    // Verbose: the name line only for a name from the volume; the path text either way.
    Verbose (Each.Image);
    EXPECT_EQ (Output.find ("  Name..........: Named%App\n") != std::string::npos, Index == 0) << Output;
    EXPECT_NE (Output.find ("  FilePath......: " + (Index == 2 ? Each.Name : "FvFile(" + std::string (Index == 0 ? "" : Guid))),
               std::string::npos) << Output;
    Bindings[Index]             = {};
    Bindings[Index].Supported   = NeverSupported;
    Bindings[Index].Version     = 0x10;
    Bindings[Index].ImageHandle = Each.Image;
    EFI_HANDLE Driver           = Each.Image;
    ASSERT_EQ (gBS->InstallProtocolInterface (&Driver, &gEfiDriverBindingProtocolGuid, EFI_NATIVE_INTERFACE,
                                              &Bindings[Index]),
               EFI_SUCCESS);
    Bindings[Index].DriverBindingHandle = Driver;
  }
  // The drivers table's image name column ends each row.
  ASSERT_EQ (Run (ShellCommandRunDrivers, u"drivers", {}), SHELL_SUCCESS);
  const std::string Table = Output;
  for (const Case &Each : Cases) {
    char Number[8];
    snprintf (Number, sizeof (Number), "%2X ", (unsigned)HandleParsingHandleToIndex (Each.Image));
    const size_t Row = Table.find (std::string ("\n") + Number);
    ASSERT_NE (Row, std::string::npos) << Table;
    const std::string Line = Table.substr (Row + 1, Table.find ('\n', Row + 1) - Row - 1);
    EXPECT_EQ (Line.substr (Line.size () - Each.Name.size ()), Each.Name) << Line;
  }
  // unload -v prints the same dump before it unloads.
  for (size_t Index = 0; Index < 3; Index++) {
    gBS->UninstallProtocolInterface (Cases[Index].Image, &gEfiDriverBindingProtocolGuid, &Bindings[Index]);
  }
  ASSERT_EQ (Run (ShellCommandRunUnload, u"unload", { u"-n", u"-v", Typed (Named) }), SHELL_SUCCESS);
  EXPECT_NE (Output.find ("  Name..........: Named%App\n  Revision......: "), std::string::npos) << Output;
  gBS->UnloadImage (Unnamed);
  gBS->UnloadImage (Plain);
}

}   // namespace
}   // namespace driver1test
