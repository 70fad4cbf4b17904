// The console's handles as the system table and the handle database offer them.
#include "ConsoleTestSupport.h"

#include <cstring>

namespace hostfw {
namespace {

class ConsoleHandlesTest : public ConsoleFixture {};

// One row per console handle. Interface is the pointer the handle database must return for
// Protocol on Handle, and Vendor is the GUID its device path must carry.
struct CONSOLE_HANDLE_CASE {
  const char *Name;
  EFI_HANDLE  Handle;
  EFI_GUID   *Vendor;
  EFI_GUID   *Protocol;
  VOID       *Interface;
};

TEST_F (ConsoleHandlesTest, SystemTableHandlesAndDevicePaths)
{
  StartMachine ();
  CONSOLE_CONFIG Config;
  // The default configuration is enough here, as the test prints nothing and reads no keys.
  InstallConsole (Config);
  EFI_SYSTEM_TABLE  *Table    = SystemTable ();
  EFI_BOOT_SERVICES *Services = BootServices ();
  ASSERT_NE (Table, nullptr);
  ASSERT_EQ (Table->ConIn, ConsoleInProtocol ());
  ASSERT_EQ (Table->ConOut, ConsoleOutProtocol ());
  ASSERT_EQ (Table->StdErr, ConsoleErrorProtocol ());
  EXPECT_NE (Table->ConOut, Table->StdErr);   // two instances over one screen
  // Both instances point at one mode structure, so a cursor or attribute change made through
  // either shows in both.
  EXPECT_EQ (Table->ConOut->Mode, Table->StdErr->Mode);

  // The rows copy pointers out of the system table, so they can only be built once InstallConsole
  // has run.
  const CONSOLE_HANDLE_CASE Cases[] = {
    { "console in", Table->ConsoleInHandle, &gHostFwConsoleInDeviceGuid, &gEfiSimpleTextInProtocolGuid, Table->ConIn },
    { "console out", Table->ConsoleOutHandle, &gHostFwConsoleOutDeviceGuid, &gEfiSimpleTextOutProtocolGuid,
      Table->ConOut },
    { "standard error", Table->StandardErrorHandle, &gHostFwStandardErrorDeviceGuid, &gEfiSimpleTextOutProtocolGuid,
      Table->StdErr },
  };
  for (const CONSOLE_HANDLE_CASE &Case : Cases) {
    ASSERT_NE (Case.Handle, nullptr) << Case.Name;
    VOID *Interface = nullptr;
    ASSERT_EQ (Services->HandleProtocol (Case.Handle, Case.Protocol, &Interface), EFI_SUCCESS) << Case.Name;
    EXPECT_EQ (Interface, Case.Interface) << Case.Name;
    EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
    ASSERT_EQ (Services->HandleProtocol (Case.Handle, &gEfiDevicePathProtocolGuid, (VOID **)&Path), EFI_SUCCESS);
    // VenHw(guid) then the end node.
    EXPECT_EQ (Path->Type, HARDWARE_DEVICE_PATH) << Case.Name;
    EXPECT_EQ (Path->SubType, HW_VENDOR_DP) << Case.Name;
    // Length is two bytes, low byte first. A 4-byte node header plus a 16-byte GUID gives 20,
    // stored as 20 and 0: 20 | (0 << 8) = 20.
    EXPECT_EQ (Path->Length[0] | (Path->Length[1] << 8), (int)sizeof (VENDOR_DEVICE_PATH)) << Case.Name;
    EXPECT_EQ (memcmp (&((VENDOR_DEVICE_PATH *)Path)->Guid, Case.Vendor, sizeof (EFI_GUID)), 0) << Case.Name;
    // The end node starts right after those 20 bytes.
    const EFI_DEVICE_PATH_PROTOCOL *End = (const EFI_DEVICE_PATH_PROTOCOL *)((const UINT8 *)Path + 20);
    EXPECT_EQ (End->Type, END_DEVICE_PATH_TYPE) << Case.Name;
    EXPECT_EQ (End->SubType, END_ENTIRE_DEVICE_PATH_SUBTYPE) << Case.Name;
  }
  VOID *InEx = nullptr;
  // The console-in handle carries the extended input protocol next to the simple one checked
  // above.
  ASSERT_EQ (Services->HandleProtocol (Table->ConsoleInHandle, &gEfiSimpleTextInputExProtocolGuid, &InEx),
             EFI_SUCCESS);
  EXPECT_EQ (InEx, ConsoleInExProtocol ());

  // The table's checksum covers the new fields.
  UINT32 Stored = Table->Hdr.CRC32;
  // The checksum is defined with its own field as zero, so the field is cleared for the
  // calculation and put back afterwards.
  Table->Hdr.CRC32 = 0;
  UINT32 Computed  = 0;
  ASSERT_EQ (Services->CalculateCrc32 (Table, Table->Hdr.HeaderSize, &Computed), EFI_SUCCESS);
  Table->Hdr.CRC32 = Stored;
  EXPECT_EQ (Computed, Stored);
}

}  // namespace
}  // namespace hostfw
