// The driver-model command tests' configuration of the machine: an MBR disk of two partitions
// inside a file-system volume, the shell protocols on the image handle, devices named by their
// display numbers, the protocol-information library and the group's string package.
#pragma once

#include <shell/commands/standard/driver1/Driver1Commands.h>
#include <shell/testmachine/ShellMachine.h>

#include <string>
#include <vector>

namespace driver1test {

class Driver1Machine : public shelltest::ShellMachine {
protected:
  void SetUp () override;

  // Runs Handler with Name and Arguments as its command line; Output holds what it printed
  // (ASCII, carriage returns dropped).
  SHELL_STATUS Run (ShellCommandHandler Handler, const char16_t *Name, const std::vector<std::u16string> &Arguments);

  // The partitions the partition driver made of Disk (children that opened its block I/O).
  static std::vector<EFI_HANDLE> Partitions (EFI_HANDLE Disk);
  // A handle's display number in the form the messages print it ("%02x") and typed ("%x").
  static std::string Shown (EFI_HANDLE Handle);
  static std::u16string Typed (EFI_HANDLE Handle);

  std::string Output;
  std::string ConsoleKeys;   // keys the console gives, set before SetUp
  EFI_HANDLE  Disk            = nullptr;
  EFI_HANDLE  PartitionDriver = nullptr;
};

}   // namespace driver1test
