// The driver-model command tests' configuration of the machine.
#include "shell/testmachine/Driver1Machine.h"

#include "devices/drivers/PlatformDrivers.h"
#include "devices/storage/Storage.h"

#include <Protocol/BlockIo.h>
#include <shell/commands/handleparsing/HandleParsingLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstdio>
#include <cstring>

namespace driver1test {

namespace {

// Names devices by their display numbers, as the shell's own naming is not the test's.
EFI_STATUS EFIAPI
NameByNumber (EFI_HANDLE Handle, EFI_SHELL_DEVICE_NAME_FLAGS, CHAR8 *, CHAR16 **Name)
{
  char Text[32];
  // Hexadecimal without padding: index 0x1F becomes "Dev1F".
  snprintf (Text, sizeof (Text), "Dev%X", (unsigned)HandleParsingHandleToIndex (Handle));
  *Name = static_cast<CHAR16 *> (AllocateZeroPool ((strlen (Text) + 1) * sizeof (CHAR16)));
  // The loop stops before the NUL, so the string's end comes from the zeroed pool.
  for (size_t Index = 0; Text[Index] != 0; Index++) {
    (*Name)[Index] = (CHAR16)Text[Index];
  }
  return EFI_SUCCESS;
}

}   // namespace

void
Driver1Machine::SetUp ()
{
  // The image has to be on the host before Boot attaches it as a disk. As it lies in the first
  // volume, the shell also sees it as a file.
  shelltest::MakeMbrDisk (FirstVolume / "disk.img");
  shelltest::SHELL_MACHINE Machine = { { FirstVolume.Path }, { FirstVolume / "disk.img" }, ConsoleKeys };
  Machine.ProtocolsOnImage         = true;
  Machine.HandleParsing            = true;
  Machine.Packages                 = { ShellGroupDriver1 };
  Boot (Machine);
  // Has to follow Boot, which clears the protocol table and fills in the shell's own
  // GetDeviceName.
  Shell->GetDeviceName = NameByNumber;
  // Guards the index 0 below.
  ASSERT_EQ (hostfw::StorageDisks ().size (), 1u);
  Disk            = hostfw::StorageDisks ()[0]->Handle;
  PartitionDriver = hostfw::PlatformDriverHandle (hostfw::gPartitionDriver);
  ASSERT_NE (PartitionDriver, nullptr);
}

SHELL_STATUS
Driver1Machine::Run (ShellCommandHandler Handler, const char16_t *Name, const std::vector<std::u16string> &Arguments)
{
  // Argv[0] is the command name, as a handler expects of a command line.
  std::vector<std::u16string> Argv (1, Name);
  Argv.insert (Argv.end (), Arguments.begin (), Arguments.end ());
  // The image handle replaces the null default of RunArgs because ProtocolsOnImage put the shell
  // protocols on that handle, where a command can find them.
  SHELL_STATUS Result = RunArgs (Handler, Argv, gImageHandle);
  Output              = WithoutCarriageReturns (Out);
  return Result;
}

std::vector<EFI_HANDLE>
Driver1Machine::Partitions (EFI_HANDLE Disk)
{
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
  UINTN                                Count   = 0;
  std::vector<EFI_HANDLE>              Out;
  // A handle without block I/O ends here with an empty list, not a test failure.
  if (EFI_ERROR (gBS->OpenProtocolInformation (Disk, &gEfiBlockIoProtocolGuid, &Entries, &Count))) {
    return Out;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    // Drivers that opened the disk in other ways are in the list too. For a by-child open,
    // ControllerHandle is the child, here the partition.
    if (Entries[Index].Attributes == EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) {
      Out.push_back (Entries[Index].ControllerHandle);
    }
  }
  // The entry array is pool that the caller owns; the handles copied out of it stay usable.
  FreePool (Entries);
  return Out;
}

std::string
Driver1Machine::Shown (EFI_HANDLE Handle)
{
  char Text[32];
  // Two digits at least, in capitals: index 10 gives "0A" here and "a" from Typed.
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
