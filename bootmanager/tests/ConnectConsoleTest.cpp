// Connecting controllers and consoles: device paths, USB short forms through PCI I/O, the console
// variables (never shortened by a failed connect), the system table's console entries, and the
// multi-instance routines.
#include "FakeDevices.h"

#include <Protocol/DriverBinding.h>
#include <Protocol/PciIo.h>
#include <Protocol/SimpleTextIn.h>
#include <Protocol/SimpleTextOut.h>

#include <hii/UefiUtilityLib.h>

#include <support/DevicePathLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <functional>
#include <set>

using namespace bmtest;

namespace {

// A driver that takes the controllers of Wanted and records every Start.
struct RECORDING_DRIVER {
  // The handle database keeps a pointer to this member once it is installed, so the struct has to
  // outlive the registration; that is why mDriver is a global and not a local of a test.
  EFI_DRIVER_BINDING_PROTOCOL Binding;
  std::set<EFI_HANDLE>        Wanted;
  std::vector<EFI_HANDLE>     Started;
  // Runs parallel to Started: entry N is the remaining path that came with start N, and is empty
  // when the start had none.
  std::vector<BYTES>          RemainingPaths;
  std::function<void (EFI_HANDLE)> OnStart;
};
RECORDING_DRIVER mDriver;

EFI_STATUS EFIAPI
DriverSupported (EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *)
{
  // Only the handle decides. A controller that was already started is accepted again, so one
  // controller can appear in Started more than once.
  return mDriver.Wanted.count (Controller) != 0 ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
DriverStart (EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *Remaining)
{
  mDriver.Started.push_back (Controller);
  // The path is copied because the caller's buffer need not outlive the call. A null path still
  // adds an entry, which keeps the two vectors the same length.
  mDriver.RemainingPaths.push_back (Remaining != nullptr ? PathBytes (Remaining) : BYTES {});
  // The callback runs after the start is recorded, so devices it adds, and any starts they cause,
  // come later in Started.
  if (mDriver.OnStart) {
    mDriver.OnStart (Controller);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
DriverStop (EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE, UINTN, EFI_HANDLE *)
{
  // DriverStart opens no protocol on the controller, so there is nothing to close here.
  return EFI_SUCCESS;
}

void
InstallRecordingDriver ()
{
  // This also empties Wanted, Started and OnStart, so a test must fill them in after this call,
  // not before.
  mDriver = {};
  // The last field, the driver's own handle, is null so that InstallProtocolInterface creates a
  // new handle and stores it there.
  mDriver.Binding = { DriverSupported, DriverStart, DriverStop, 0x10, gImageHandle, nullptr };
  ASSERT_EQ (gBS->InstallProtocolInterface (&mDriver.Binding.DriverBindingHandle, &gEfiDriverBindingProtocolGuid,
                                            EFI_NATIVE_INTERFACE, &mDriver.Binding),
             EFI_SUCCESS);
}

BYTES
MultiInstance (const std::vector<std::u16string> &Texts)
{
  EFI_DEVICE_PATH_PROTOCOL *Multi = nullptr;
  for (const std::u16string &Text : Texts) {
    BYTES Instance = PathFromText (Text);
    EFI_DEVICE_PATH_PROTOCOL *Grown = AppendDevicePathInstance (Multi, AsPath (Instance));
    // Every append returns a new allocation, so the previous path is released once it has been
    // copied into the longer one. On the first round Multi is still null.
    FreePool (Multi);
    Multi = Grown;
  }
  // The size covers all instances up to the final end node, not just the first instance.
  BYTES Bytes ((const UINT8 *)Multi, (const UINT8 *)Multi + GetDevicePathSize (Multi));
  FreePool (Multi);
  return Bytes;
}

TEST_F (BmMachineTest, MultiInstanceRoutines)
{
  const std::u16string A = u"PciRoot(0x0)/Pci(0x1,0x0)";
  const std::u16string B = u"PciRoot(0x0)/Pci(0x2,0x0)/Ctrl(0x0)";
  const std::u16string C = u"PciRoot(0x0)/Pci(0x3,0x0)";
  BYTES Multi = MultiInstance ({ A, B, C });
  EXPECT_TRUE (BmMultiPathContains (AsPath (Multi), AsPath (PathFromText (B))));
  // The path is only the front part of instance B, which ends in Ctrl(0x0). Containment needs a
  // whole instance to be equal, so this is no match.
  EXPECT_FALSE (BmMultiPathContains (AsPath (Multi), AsPath (PathFromText (u"PciRoot(0x0)/Pci(0x2,0x0)"))));
  EXPECT_FALSE (BmMultiPathContains (nullptr, AsPath (PathFromText (A))));
  EXPECT_FALSE (BmMultiPathContains (AsPath (Multi), nullptr));

  // An instance that is a prefix of the single path, and one the single path is a prefix of.
  EFI_DEVICE_PATH_PROTOCOL *Left = BmRemovePartialInstances (AsPath (Multi), AsPath (PathFromText (u"PciRoot(0x0)/Pci(0x2,0x0)")));
  // Pci(0x2,0x0) is a prefix of B, so B is dropped, while A and C part from it at the Pci node and
  // stay in their order.
  EXPECT_EQ (InstanceTexts (Left), (std::vector<std::u16string> { A, C }));
  FreePool (Left);
  Left = BmRemovePartialInstances (AsPath (Multi), AsPath (PathFromText (A + u"/Ctrl(0x5)")));
  // The other direction: A is a prefix of A/Ctrl(0x5), so this time A goes. B and C differ from it
  // at the Pci node.
  EXPECT_EQ (InstanceTexts (Left), (std::vector<std::u16string> { B, C }));
  FreePool (Left);
  BYTES One = MultiInstance ({ A });
  // Equal paths count as partial too. When the last instance is removed the result is null, not an
  // empty path.
  EXPECT_EQ (BmRemovePartialInstances (AsPath (One), AsPath (PathFromText (A))), nullptr);
  EXPECT_EQ (BmRemovePartialInstances (nullptr, AsPath (One)), nullptr);
}

TEST_F (BmMachineTest, ConnectDevicePathReachesEveryNode)
{
  AddDevice (u"PciRoot(0x0)/Pci(0x7,0x0)");
  FAKE_DEVICE *Leaf = AddDevice (u"PciRoot(0x0)/Pci(0x7,0x0)/Ctrl(0x1)");
  EFI_HANDLE Found = nullptr;
  // Every node present: ConnectController answers EFI_NOT_FOUND, which counts as success.
  EXPECT_EQ (BmConnectDevicePath (AsPath (Leaf->Path), &Found), EFI_SUCCESS);
  EXPECT_EQ (Found, Leaf->Handle);
  // A node no driver produces: no progress, EFI_NOT_FOUND.
  EXPECT_EQ (BmConnectDevicePath (AsPath (PathFromText (u"PciRoot(0x0)/Pci(0x7,0x0)/Ctrl(0x2)")), nullptr),
             EFI_NOT_FOUND);
  // Here the very first node is one that this test gave no handle. Only failure is required, not a
  // particular error code.
  EXPECT_NE (BmConnectDevicePath (AsPath (PathFromText (u"VenHw(12345678-1234-1234-1234-123456789ABC)")), nullptr),
             EFI_SUCCESS);
}

// A bus driver started with the rest of the path makes the child; the walk goes on to it.
TEST_F (BmMachineTest, ConnectDevicePathFollowsTheChildADriverMakes)
{
  FAKE_DEVICE *Bus = AddDevice (u"PciRoot(0x0)/Pci(0x8,0x0)");
  InstallRecordingDriver ();
  mDriver.Wanted  = { Bus->Handle };
  FAKE_DEVICE *Child = nullptr;
  mDriver.OnStart = [&Child] (EFI_HANDLE) {
    // The driver accepts the bus at each connect, so without this check a second start would add
    // another device with the same path.
    if (Child == nullptr) {
      Child = AddDevice (u"PciRoot(0x0)/Pci(0x8,0x0)/Ctrl(0x3)");
    }
  };
  EFI_HANDLE Found = nullptr;
  EXPECT_EQ (BmConnectDevicePath (AsPath (PathFromText (u"PciRoot(0x0)/Pci(0x8,0x0)/Ctrl(0x3)")), &Found), EFI_SUCCESS);
  ASSERT_NE (Child, nullptr);
  EXPECT_EQ (Found, Child->Handle);
  ASSERT_FALSE (mDriver.Started.empty ());
  EXPECT_EQ (mDriver.Started[0], Bus->Handle);
  // The bus handle covers PciRoot(0x0)/Pci(0x8,0x0), so of the three nodes only Ctrl(0x3) is left
  // for the driver.
  EXPECT_EQ (mDriver.RemainingPaths[0], PathFromText (u"Ctrl(0x3)"));
}

struct FAKE_PCI {
  EFI_PCI_IO_PROTOCOL Protocol;
  UINT8               ClassCode[3];   // programming interface, sub-class, base class
};
FAKE_PCI mPci[2];

EFI_STATUS EFIAPI
FakePciRead (EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset, UINTN Count, VOID *Buffer)
{
  // The protocol's address tells which fake is meant; whatever is not the first one is taken as
  // the second.
  FAKE_PCI *Pci = This == &mPci[0].Protocol ? &mPci[0] : &mPci[1];
  // Just one access is answered: three single bytes from the class code register. A caller that
  // reads it in another width or count sees EFI_UNSUPPORTED and so learns no class.
  if (Width != EfiPciIoWidthUint8 || Offset != PCI_CLASSCODE_OFFSET || Count != 3) {
    return EFI_UNSUPPORTED;
  }
  memcpy (Buffer, Pci->ClassCode, 3);
  return EFI_SUCCESS;
}

TEST_F (BmMachineTest, UsbShortFormConnectsUsbHostControllers)
{
  BYTES Wwid = PathFromText (u"UsbWwid(0x781,0x5567,0x0,\"1234\")");
  EXPECT_EQ (BmConnectUsbShortForm (AsPath (Wwid)), EFI_NOT_FOUND);   // no PCI I/O at all
  // A path that does not start with a USB short-form node is refused as a bad argument, which
  // differs from finding no controller.
  EXPECT_EQ (BmConnectUsbShortForm (AsPath (PathFromText (u"PciRoot(0x0)"))), EFI_INVALID_PARAMETER);

  // The base class is the last byte: 0x0C with sub-class 0x03 here against 0x01 with 0x06 below,
  // so the class check has to tell the two apart.
  mPci[0] = { {}, { 0x30, 0x03, 0x0C } };   // USB host controller (xHCI)
  mPci[1] = { {}, { 0x01, 0x06, 0x01 } };   // SATA
  FAKE_DEVICE *Usb  = AddDevice (u"PciRoot(0x0)/Pci(0x14,0x0)");
  FAKE_DEVICE *Sata = AddDevice (u"PciRoot(0x0)/Pci(0x1F,0x2)");
  for (int Index = 0; Index < 2; Index++) {
    mPci[Index].Protocol.Pci.Read = FakePciRead;
    (Index == 0 ? Usb : Sata)->WithProtocol (&gEfiPciIoProtocolGuid, &mPci[Index].Protocol);
  }
  EXPECT_EQ (BmConnectUsbShortForm (AsPath (Wwid)), EFI_NOT_FOUND);   // no driver takes it
  InstallRecordingDriver ();
  // The driver would take both controllers, so the absence of Sata from Started shows that the
  // class code kept it out, not a refusal by the driver.
  mDriver.Wanted = { Usb->Handle, Sata->Handle };
  EXPECT_EQ (BmConnectUsbShortForm (AsPath (Wwid)), EFI_SUCCESS);
  EXPECT_EQ (mDriver.Started, (std::vector<EFI_HANDLE> { Usb->Handle }));
  // The driver gets the complete short form as its remaining path, because the controller's own
  // path uses up none of it.
  EXPECT_EQ (mDriver.RemainingPaths[0], Wwid);
}

// ---- Console variables ----------------------------------------------------------------------

std::u16string
ConsoleInPath ()
{
  return PathText (GetHandleDevicePath (gST->ConsoleInHandle));
}

// hostfw's first boot writes the console variables; these tests start without them.
void
DeleteConsoleVariables ()
{
  for (const char16_t *Name : { u"ConIn", u"ConOut", u"ErrOut" }) {
    DeleteVariable (Name);
  }
}

TEST_F (BmMachineTest, ConsoleVariableKeepsInstancesThatDoNotConnect)
{
  DeleteConsoleVariables ();
  // A missing variable has its own status, separate from the EFI_NOT_FOUND of a variable in which
  // no instance connects.
  EXPECT_EQ (BmConnectConsoleVariable (BmConIn), EFI_UNSUPPORTED);
  const std::u16string Gone = u"PciRoot(0x0)/Pci(0x9,0x0)/Ctrl(0x0)";
  // The absent device comes first, so the walk must go on after a failure to reach the present
  // console; one connected instance is enough for success.
  BYTES ConIn = MultiInstance ({ Gone, ConsoleInPath () });
  PutVariable (u"ConIn", ConIn);
  EXPECT_EQ (BmConnectConsoleVariable (BmConIn), EFI_SUCCESS);
  BYTES After;
  ASSERT_TRUE (GetVariable (u"ConIn", &After));
  EXPECT_EQ (After, ConIn);   // the device may be back at the next boot

  BYTES OnlyGone = MultiInstance ({ Gone });
  PutVariable (u"ErrOut", OnlyGone);
  EXPECT_EQ (BmConnectConsoleVariable (BmErrOut), EFI_NOT_FOUND);
  ASSERT_TRUE (GetVariable (u"ErrOut", &After));
  EXPECT_EQ (After, OnlyGone);

  // Bytes that are no device path: nothing connected, nothing rewritten.
  const BYTES Garbage = { 0x01, 0x01, 0x02, 0x00, 0xFF };
  PutVariable (u"ConOut", Garbage);
  EXPECT_EQ (BmConnectConsoleVariable (BmConOut), EFI_NOT_FOUND);
  ASSERT_TRUE (GetVariable (u"ConOut", &After));
  EXPECT_EQ (After, Garbage);
}

TEST_F (BmMachineTest, DisplayOutputConnectsItsControllerWithChildren)
{
  DeleteConsoleVariables ();
  FAKE_DEVICE *Video = AddDevice (u"PciRoot(0x0)/Pci(0x2,0x0)");
  InstallRecordingDriver ();
  mDriver.Wanted = { Video->Handle };
  // No handle exists for the AcpiAdr output itself. Success has to come from its parent, the video
  // controller, which is the only handle the driver wants.
  PutVariable (u"ConOut", MultiInstance ({ u"PciRoot(0x0)/Pci(0x2,0x0)/AcpiAdr(0x80010100)" }));
  EXPECT_EQ (BmConnectConsoleVariable (BmConOut), EFI_SUCCESS);
  ASSERT_FALSE (mDriver.Started.empty ());
  EXPECT_EQ (mDriver.Started[0], Video->Handle);
  EXPECT_TRUE (HasVariable (u"ConOut"));
}

TEST_F (BmMachineTest, NoConsoleVariablesIsADeviceErrorAndLeavesTheTable)
{
  DeleteConsoleVariables ();
  // A copy by value, since the calls below work on the live table.
  EFI_SYSTEM_TABLE Before = *gST;
  EXPECT_EQ (BmConnectAllConsoles (), EFI_DEVICE_ERROR);
  EXPECT_EQ (gST->ConsoleInHandle, Before.ConsoleInHandle);
  EXPECT_EQ (gST->ConOut, Before.ConOut);
  EXPECT_EQ (gST->Hdr.CRC32, Before.Hdr.CRC32);
  EXPECT_EQ (BmConnectAllDevices (), EFI_DEVICE_ERROR);
}

TEST_F (BmMachineTest, SystemTableConsoleFollowsTheVariable)
{
  DeleteConsoleVariables ();
  EFI_HANDLE                      ConsoleIn = gST->ConsoleInHandle;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *TextIn    = gST->ConIn;
  // The first instance matches no device, so the table's entry can only come from the second.
  PutVariable (u"ConIn", MultiInstance ({ u"PciRoot(0x0)/Pci(0x9,0x0)", ConsoleInPath () }));
  // Already right: nothing changes.
  EXPECT_FALSE (BmUpdateSystemTableConsole (u"ConIn", &gEfiSimpleTextInProtocolGuid, &gST->ConsoleInHandle,
                                            (VOID **)&gST->ConIn));
  // Emptying both entries makes the next call look the console up again; the values saved above
  // tell whether it found the same one.
  gST->ConsoleInHandle = nullptr;
  gST->ConIn           = nullptr;
  EXPECT_EQ (BmConnectAllConsoles (), EFI_SUCCESS);
  EXPECT_EQ (gST->ConsoleInHandle, ConsoleIn);
  EXPECT_EQ (gST->ConIn, TextIn);
  UINT32 Crc = gST->Hdr.CRC32, Computed = 0;
  // The checksum is defined over the header with its own field as zero, so the field is cleared
  // for the calculation and put back afterwards.
  gST->Hdr.CRC32 = 0;
  gBS->CalculateCrc32 (gST, gST->Hdr.HeaderSize, &Computed);
  gST->Hdr.CRC32 = Crc;
  EXPECT_EQ (Crc, Computed);
  // A variable naming no present console: FALSE, the entries stay.
  PutVariable (u"ErrOut", MultiInstance ({ u"PciRoot(0x0)/Pci(0x9,0x0)" }));
  // Locals stand in for the table's fields, so a wrong update would show up here and leave the
  // real console alone.
  EFI_HANDLE Handle = nullptr;
  VOID      *Interface = nullptr;
  EXPECT_FALSE (BmUpdateSystemTableConsole (u"ErrOut", &gEfiSimpleTextOutProtocolGuid, &Handle, &Interface));
  EXPECT_EQ (Handle, nullptr);
}

}  // namespace
