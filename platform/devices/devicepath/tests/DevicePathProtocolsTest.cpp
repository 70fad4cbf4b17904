// hostfw's device-path protocols on a hosted core: found by GUID, the same text as the library,
// pool results that the caller frees, and the instance members.
#include "core/Core.h"
#include "devices/Devices.h"
#include "devices/devicepath/DevicePathProtocols.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace hostfw;

namespace {

// Each test runs on a core of its own: SetUp brings it up and looks the protocols up by GUID, as
// an image would, and TearDown takes it down. The three pointers are good only between the two.
class DevicePathProtocolsTest : public ::testing::Test {
protected:
  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL   *ToText    = nullptr;
  EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL *FromText  = nullptr;
  EFI_DEVICE_PATH_UTILITIES_PROTOCOL *Utilities = nullptr;

  void SetUp () override
  {
    Options Opts;
    Opts.Strict = true;
    Opts.Clock  = ClockMode::Virtual;
    // The core must be up before the install, which makes a handle, and before the boot services
    // are asked for anything.
    CoreInitialize (Opts);
    FirmwareGlobalsSet ();
    DevicePathProtocolsInstall ();
    // A fatal failure in SetUp keeps gtest from running the test body, so the tests use the three
    // pointers without checking them.
    ASSERT_NE (DevicePathProtocolsHandle (), nullptr);
    EFI_BOOT_SERVICES *Bs = BootServices ();
    ASSERT_EQ (Bs->LocateProtocol (&gEfiDevicePathToTextProtocolGuid, nullptr, (VOID **)&ToText), EFI_SUCCESS);
    ASSERT_EQ (Bs->LocateProtocol (&gEfiDevicePathFromTextProtocolGuid, nullptr, (VOID **)&FromText), EFI_SUCCESS);
    ASSERT_EQ (Bs->LocateProtocol (&gEfiDevicePathUtilitiesProtocolGuid, nullptr, (VOID **)&Utilities), EFI_SUCCESS);
  }

  void TearDown () override { CoreTeardown (); }

  // The text, freed through the boot services as any caller would.
  std::u16string Text (CHAR16 *Result)
  {
    // A std::u16string must not be built from a null pointer; the marker makes a failed conversion
    // show up as a plain text mismatch.
    if (Result == nullptr) {
      return u"<NULL>";
    }
    std::u16string Copy (Result);
    EXPECT_EQ (BootServices ()->FreePool (Result), EFI_SUCCESS);
    return Copy;
  }

  // Takes over Path: its bytes, end node included, are copied out and the pool is freed, so the
  // caller must not use or free Path afterwards. NULL gives an empty vector.
  std::vector<UINT8> Bytes (EFI_DEVICE_PATH_PROTOCOL *Path)
  {
    if (Path == nullptr) {
      return {};
    }
    UINTN              Size = Utilities->GetDevicePathSize (Path);
    const UINT8       *Raw  = reinterpret_cast<const UINT8 *> (Path);
    std::vector<UINT8> Copy (Raw, Raw + Size);
    EXPECT_EQ (BootServices ()->FreePool (Path), EFI_SUCCESS);
    return Copy;
  }
};

std::string
Narrow (const std::u16string &Text)
{
  // Cuts each UTF-16 unit to one char, which loses nothing for the ASCII text expected here.
  return std::string (Text.begin (), Text.end ());
}

TEST_F (DevicePathProtocolsTest, TextBothWays)
{
  EFI_DEVICE_PATH_PROTOCOL *Path = FromText->ConvertTextToDevicePath (u"PciRoot(0x0)/Pci(0x1F,0x0)/Uart(115200,8,N,1)/VenVt100()");
  ASSERT_NE (Path, nullptr);
  // The last two arguments are DisplayOnly and AllowShortcuts. With shortcuts the vendor node
  // prints as VenVt100(); without them, below, the same node prints as VenMsg with its GUID.
  EXPECT_EQ (Narrow (Text (ToText->ConvertDevicePathToText (Path, FALSE, TRUE))),
             "PciRoot(0x0)/Pci(0x1F,0x0)/Uart(115200,8,N,1)/VenVt100()");
  EXPECT_EQ (Narrow (Text (ToText->ConvertDevicePathToText (Path, TRUE, FALSE))),
             "PciRoot(0x0)/Pci(0x1F,0x0)/Uart(115200,8,N,1)/VenMsg(DFA66065-B419-11D3-9A2D-0090273FC14D)");
  // The second node alone.
  const EFI_DEVICE_PATH_PROTOCOL *Second =
    reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *> (reinterpret_cast<const UINT8 *> (Path) + 12);
  // PciRoot is an ACPI node of 12 bytes (4 of header, 4 of HID, 4 of UID), so Second points at the
  // Pci node inside Path, which is why Path is freed only after this.
  EXPECT_EQ (Narrow (Text (ToText->ConvertDeviceNodeToText (Second, FALSE, FALSE))), "Pci(0x1F,0x0)");
  EXPECT_EQ (BootServices ()->FreePool (Path), EFI_SUCCESS);

  EFI_DEVICE_PATH_PROTOCOL *Node = FromText->ConvertTextToDeviceNode (u"HD(1,GPT,12345678-9ABC-DEF0-0123-456789ABCDEF,0x800,0x1000)");
  ASSERT_NE (Node, nullptr);
  EXPECT_EQ (Node->Type, MEDIA_DEVICE_PATH);
  EXPECT_EQ (Node->SubType, MEDIA_HARDDRIVE_DP);
  // The low byte of the length: 4 header + 4 partition number + 8 start + 8 size + 16 signature +
  // 1 format + 1 signature type = 42.
  EXPECT_EQ (Node->Length[0], 42);
  EXPECT_EQ (Narrow (Text (ToText->ConvertDeviceNodeToText (Node, FALSE, FALSE))),
             "HD(1,GPT,12345678-9ABC-DEF0-0123-456789ABCDEF,0x800,0x1000)");
  EXPECT_EQ (BootServices ()->FreePool (Node), EFI_SUCCESS);

  EXPECT_EQ (ToText->ConvertDevicePathToText (nullptr, FALSE, FALSE), nullptr);
  EXPECT_EQ (FromText->ConvertTextToDevicePath (u""), nullptr);
  EXPECT_EQ (FromText->ConvertTextToDeviceNode (nullptr), nullptr);
  // A malformed path gives NULL, not a walk past its end.
  UINT8 Bad[] = { 1, 1, 0, 0, 0x7F, 0xFF, 4, 0 };
  // The first node gives its length as 0, less than its own 4-byte header; stepping by it would
  // never reach the end node at offset 4.
  EXPECT_EQ (ToText->ConvertDevicePathToText (reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *> (Bad), FALSE, FALSE), nullptr);
}

TEST_F (DevicePathProtocolsTest, UtilitiesAndInstances)
{
  EFI_DEVICE_PATH_PROTOCOL *A = FromText->ConvertTextToDevicePath (u"PciRoot(0)/Pci(1,0)");
  EFI_DEVICE_PATH_PROTOCOL *B = FromText->ConvertTextToDevicePath (u"PciRoot(0)/Pci(2,0)");
  ASSERT_NE (A, nullptr);
  ASSERT_NE (B, nullptr);
  // 12 bytes of PciRoot, 6 of Pci and 4 of end node.
  EXPECT_EQ (Utilities->GetDevicePathSize (A), 22u);
  EXPECT_FALSE (Utilities->IsDevicePathMultiInstance (A));

  EFI_DEVICE_PATH_PROTOCOL *Multi = Utilities->AppendDevicePathInstance (A, B);
  ASSERT_NE (Multi, nullptr);
  // Both end nodes are kept, the first as an end-of-instance node: 22 + 22 = 44.
  EXPECT_EQ (Utilities->GetDevicePathSize (Multi), 44u);
  EXPECT_TRUE (Utilities->IsDevicePathMultiInstance (Multi));
  EXPECT_EQ (Narrow (Text (ToText->ConvertDevicePathToText (Multi, FALSE, FALSE))),
             "PciRoot(0x0)/Pci(0x1,0x0),PciRoot(0x0)/Pci(0x2,0x0)");

  // Walk the instances: each comes back as a path of its own; the input stays as it was.
  std::vector<UINT8>        Before (reinterpret_cast<UINT8 *> (Multi), reinterpret_cast<UINT8 *> (Multi) + 44);
  // The call moves the pointer it is given, so a second one walks while Multi stays for the
  // comparison and the free.
  EFI_DEVICE_PATH_PROTOCOL *Cursor = Multi;
  std::vector<std::string>  Instances;
  UINTN                     Size = 0;
  // The first call leaves Cursor on the second instance, at offset 22; the second call sets it to
  // NULL, which ends the loop.
  while (Cursor != nullptr) {
    EFI_DEVICE_PATH_PROTOCOL *Instance = Utilities->GetNextDevicePathInstance (&Cursor, &Size);
    ASSERT_NE (Instance, nullptr);
    EXPECT_EQ (Size, 22u);
    Instances.push_back (Narrow (Text (ToText->ConvertDevicePathToText (Instance, FALSE, FALSE))));
    EXPECT_EQ (BootServices ()->FreePool (Instance), EFI_SUCCESS);
  }
  EXPECT_EQ (Instances, (std::vector<std::string>{ "PciRoot(0x0)/Pci(0x1,0x0)", "PciRoot(0x0)/Pci(0x2,0x0)" }));
  EXPECT_EQ (std::memcmp (Before.data (), Multi, 44), 0);
  Cursor = nullptr;
  // Size still holds 22 from the loop, so the 0 below shows that the call writes it even with no
  // instance left.
  EXPECT_EQ (Utilities->GetNextDevicePathInstance (&Cursor, &Size), nullptr);
  EXPECT_EQ (Size, 0u);

  EFI_DEVICE_PATH_PROTOCOL *Copy = Utilities->AppendDevicePathInstance (nullptr, A);
  // Bytes () frees both paths, so neither is in the list freed at the end.
  EXPECT_EQ (Bytes (Copy), Bytes (Utilities->DuplicateDevicePath (A)));

  EFI_DEVICE_PATH_PROTOCOL *Node = Utilities->CreateDeviceNode (MESSAGING_DEVICE_PATH, MSG_VLAN_DP, 6);
  ASSERT_NE (Node, nullptr);
  // A VLAN node is the 4-byte header and a 16-bit little-endian ID; 100 goes in the low byte, and
  // the text below needs the high byte to be 0.
  reinterpret_cast<UINT8 *> (Node)[4] = 100;
  EFI_DEVICE_PATH_PROTOCOL *WithVlan = Utilities->AppendDeviceNode (A, Node);
  EXPECT_EQ (Narrow (Text (ToText->ConvertDevicePathToText (WithVlan, FALSE, FALSE))),
             "PciRoot(0x0)/Pci(0x1,0x0)/Vlan(100)");
  EFI_DEVICE_PATH_PROTOCOL *Both = Utilities->AppendDevicePath (A, B);
  // Unlike the instances above, the joined path keeps one end node: 18 + 18 + 4 = 40.
  EXPECT_EQ (Utilities->GetDevicePathSize (Both), 40u);
  // A length of 2 cannot hold the 4-byte node header.
  EXPECT_EQ (Utilities->CreateDeviceNode (1, 1, 2), nullptr);

  for (VOID *Pool : { (VOID *)A, (VOID *)B, (VOID *)Multi, (VOID *)Node, (VOID *)WithVlan, (VOID *)Both }) {
    EXPECT_EQ (BootServices ()->FreePool (Pool), EFI_SUCCESS);
  }
}

}  // namespace
