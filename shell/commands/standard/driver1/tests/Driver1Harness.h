// A hosted machine with an MBR disk of two partitions and a file-system volume, on which the
// driver-model commands run with their Argv on the image handle and their output captured.
#pragma once

#include <shell/commands/standard/driver1/Driver1Commands.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace driver1test {

class Driver1Machine : public ::testing::Test {
protected:
  void SetUp () override;
  void TearDown () override;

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
  std::string Scratch;
  EFI_HANDLE  Disk            = nullptr;
  EFI_HANDLE  PartitionDriver = nullptr;
};

}   // namespace driver1test
