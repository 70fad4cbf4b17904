/*
 * Brings up a hosted firmware for one test at a time and runs shell command handlers on it. SetUp
 * writes a partitioned disk image, starts the firmware and its drivers, points the global service
 * tables at them and installs a shell protocol whose output goes to the fixture. Run rebuilds the
 * command line behind the installed parameters protocol and calls the handler directly, with no
 * shell in between. The file-level state is shared by the protocol callbacks and the fixture, so
 * one machine can be up at a time, and TearDown has to undo it before the next SetUp.
 */
#include "Driver1Harness.h"

#include "devices/Devices.h"
#include "devices/collation/Collation.h"
#include "devices/console/Console.h"
#include "devices/devicepath/DevicePathProtocols.h"
#include "devices/drivers/PlatformDrivers.h"
#include "devices/hii/Hii.h"
#include "devices/runtime/Runtime.h"
#include "devices/storage/Storage.h"

#include <Protocol/BlockIo.h>
#include <Protocol/Shell.h>
#include <Protocol/ShellParameters.h>
#include <hii/HiiLib.h>
#include <shell/commands/groups/ShellCommandGroups.h>
#include <shell/commands/handleparsing/HandleParsingLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <unistd.h>

namespace driver1test {

namespace {

// Points at the running fixture's Output between SetUp and TearDown; while it is null,
// CaptureWriteFile drops the text but still reports success.
std::string                   *mCapture = nullptr;
EFI_SHELL_PROTOCOL             mShell;
EFI_SHELL_PARAMETERS_PROTOCOL  mParameters;
// Owns the argument strings that the pointers in mArgv refer to, so both have to outlive the
// handler's run.
std::vector<std::u16string>    mArgs;
std::vector<CHAR16 *>          mArgv;

EFI_STATUS EFIAPI
CaptureWriteFile (SHELL_FILE_HANDLE, UINTN *BufferSize, VOID *Buffer)
{
  const CHAR16 *Text = static_cast<const CHAR16 *> (Buffer);
  // BufferSize counts bytes, so it is halved to get characters; a NUL before that ends the text
  // early.
  for (UINTN Index = 0; Index < *BufferSize / sizeof (CHAR16) && Text[Index] != 0; Index++) {
    if (Text[Index] != u'\r' && mCapture != nullptr) {
      *mCapture += static_cast<char> (Text[Index] < 0x80 ? Text[Index] : '?');
    }
  }
  return EFI_SUCCESS;
}

// Names devices by their display numbers, as the shell's own naming is not the test's.
EFI_STATUS EFIAPI
NameByNumber (EFI_HANDLE Handle, EFI_SHELL_DEVICE_NAME_FLAGS, CHAR8 *, CHAR16 **Name)
{
  char Text[32];
  snprintf (Text, sizeof (Text), "Dev%X", (unsigned)HandleParsingHandleToIndex (Handle));
  *Name = static_cast<CHAR16 *> (AllocateZeroPool ((strlen (Text) + 1) * sizeof (CHAR16)));
  for (size_t Index = 0; Text[Index] != 0; Index++) {
    (*Name)[Index] = (CHAR16)Text[Index];
  }
  return EFI_SUCCESS;
}

// An MBR disk of 8192 blocks with two primary partitions.
std::vector<UINT8>
MbrDisk ()
{
  std::vector<UINT8> Image (8192 * 512, 0);
  // Stores the low byte first: 0xAA55 in two bytes becomes 0x55 at offset 510 and 0xAA at 511.
  auto Put = [&Image] (size_t Offset, UINT64 Value, size_t Size) {
    for (size_t Index = 0; Index < Size; Index++) {
      Image[Offset + Index] = (UINT8)(Value >> (8 * Index));
    }
  };
  Put (510, 0xAA55, 2);
  for (size_t Slot = 0; Slot < 2; Slot++) {
    Image[446 + 16 * Slot + 4] = 0x0C;
    // Start block and length of the slot's entry: slot 0 covers blocks 2048 to 4095 and slot 1
    // blocks 4096 to 6143, so both fit in the 8192 blocks without overlapping.
    Put (446 + 16 * Slot + 8, 2048 + 2048 * Slot, 4);
    Put (446 + 16 * Slot + 12, 2048, 4);
  }
  return Image;
}

}   // namespace

void
Driver1Machine::SetUp ()
{
  char Template[] = "/tmp/driver1-XXXXXX";
  ASSERT_NE (mkdtemp (Template), nullptr);
  Scratch                  = Template;
  std::string        Path  = Scratch + "/disk.img";
  std::vector<UINT8> Image = MbrDisk ();
  // The temporary stream is closed at the end of this statement, so the image is complete on disk
  // before the firmware is given its path.
  std::ofstream (Path, std::ios::binary).write ((const char *)Image.data (), (std::streamsize)Image.size ());

  hostfw::Options Opts;
  Opts.Strict      = true;
  Opts.Clock       = hostfw::ClockMode::Virtual;
  Opts.FileSystems = { Scratch };
  Opts.Disks       = { Path };
  hostfw::CoreInitialize (Opts);
  hostfw::PlatformDriversInstall ();
  hostfw::CONSOLE_CONFIG Console;
  Console.ScriptedKeys = ConsoleKeys;
  hostfw::ConsoleInstallWith (Console);
  hostfw::RuntimeInstall ();
  hostfw::CollationInstall ();
  hostfw::HiiInstall ();
  hostfw::StorageInstall ();
  hostfw::DevicePathProtocolsInstall ();
  ASSERT_EQ (hostfw::StorageDisks ().size (), 1u);
  Disk            = hostfw::StorageDisks ()[0]->Handle;
  PartitionDriver = hostfw::PlatformDriverHandle (hostfw::gPartitionDriver);
  ASSERT_NE (PartitionDriver, nullptr);

  // The libraries initialised below reach the firmware through these globals, so they have to be
  // set first.
  gST          = hostfw::SystemTable ();
  gBS          = hostfw::BootServices ();
  gRT          = hostfw::RuntimeServices ();
  gImageHandle = hostfw::FirmwareImage ();
  ASSERT_EQ (HiiLibInitialize (), EFI_SUCCESS);
  HandleParsingLibConstructor (gImageHandle, gST);
  const ShellCommandGroup &Group                  = ShellCommandGroups[ShellGroupDriver1];
  ShellCommandGroupHiiHandle[ShellGroupDriver1] = HiiAddPackageList (&Group.PackageListGuid, gImageHandle, Group.Package);
  ASSERT_NE (ShellCommandGroupHiiHandle[ShellGroupDriver1], nullptr);

  mCapture           = &Output;
  mShell             = {};
  mShell.WriteFile   = CaptureWriteFile;
  mShell.GetDeviceName = NameByNumber;
  mParameters        = {};
  // A copy is passed because the call takes the handle's address; as it is not null, the protocols
  // are added to the image handle instead of a new one.
  EFI_HANDLE Handle  = gImageHandle;
  ASSERT_EQ (gBS->InstallMultipleProtocolInterfaces (&Handle, &gEfiShellProtocolGuid, &mShell,
                                                     &gEfiShellParametersProtocolGuid, &mParameters, nullptr),
             EFI_SUCCESS);
}

void
Driver1Machine::TearDown ()
{
  // The shell protocols, strings and handle parsing are released while the firmware is still up;
  // CoreTeardown follows, and the scratch directory goes last.
  ShellLibCloseProtocols (gImageHandle);
  mCapture = nullptr;
  HiiRemovePackageList (ShellCommandGroupHiiHandle[ShellGroupDriver1]);
  ShellCommandGroupHiiHandle[ShellGroupDriver1] = nullptr;
  HandleParsingLibDestructor (gImageHandle, gST);
  hostfw::ConsoleFinish ();
  hostfw::CoreTeardown ();
  std::string Command = "rm -rf '" + Scratch + "'";
  [[maybe_unused]] int Ignored = system (Command.c_str ());
}

SHELL_STATUS
Driver1Machine::Run (ShellCommandHandler Handler, const char16_t *Name, const std::vector<std::u16string> &Arguments)
{
  mArgs.assign (1, Name);
  mArgs.insert (mArgs.end (), Arguments.begin (), Arguments.end ());
  mArgv.clear ();
  // The pointers are taken once mArgs is complete, since growing the vector could move the strings
  // and leave earlier pointers dangling.
  for (std::u16string &Argument : mArgs) {
    mArgv.push_back (const_cast<CHAR16 *> (Argument.c_str ()));
  }
  mParameters.Argv = mArgv.data ();
  mParameters.Argc = mArgv.size ();
  Output.clear ();
  return Handler (gImageHandle, gST);
}

std::vector<EFI_HANDLE>
Driver1Machine::Partitions (EFI_HANDLE Disk)
{
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
  UINTN                                Count   = 0;
  std::vector<EFI_HANDLE>              Out;
  // A disk without block I/O information gives an empty list, not a test failure.
  if (EFI_ERROR (gBS->OpenProtocolInformation (Disk, &gEfiBlockIoProtocolGuid, &Entries, &Count))) {
    return Out;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Entries[Index].Attributes == EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) {
      Out.push_back (Entries[Index].ControllerHandle);
    }
  }
  FreePool (Entries);
  return Out;
}

std::string
Driver1Machine::Shown (EFI_HANDLE Handle)
{
  char Text[32];
  snprintf (Text, sizeof (Text), "%02X", (unsigned)HandleParsingHandleToIndex (Handle));
  return Text;
}

std::u16string
Driver1Machine::Typed (EFI_HANDLE Handle)
{
  char Text[32];
  snprintf (Text, sizeof (Text), "%x", (unsigned)HandleParsingHandleToIndex (Handle));
  return std::u16string (Text, Text + strlen (Text));
}

}   // namespace driver1test
